/*
 * Wraps one grapheme-to-phoneme session. The constructor builds a track table on a private heap,
 * creates the language module through its module table, adds the working tracks and binds them by
 * name to a CTrackText, and picks the output row from the output mode text. getTranscription
 * parses the input track list into a mask and finds the entry in that row whose input mask matches
 * exactly. It then runs the entry's load step (LoadText) and process step, and serializes through
 * the row's write step into a buffer from the caller's allocator. Converters reach the module
 * through drive, which runs a driver slot on the shared table_, and some retype a track id around
 * that call so the driver finds it.
 */
#include "g2p/instance.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "g2p/phonetic_scan.h"

namespace {

// Maps a track name, as written in a track list, to its bit in an input or output mask.
struct MaskName {
    const char* name;
    uint32_t bit;
};

// Only these names yield a bit. A name not listed gives 0, which TrackListMask treats as a refused
// list.
constexpr MaskName kMaskNames[] = {
    {"G(ASCII)", kG2pMaskGAscii}, {"G(TTS)", kG2pMaskG},         {"M(number)", kG2pMaskM},
    {"D(number)", kG2pMaskD},     {"Pos(TTS)", kG2pMaskPos},     {"PV(number)", kG2pMaskPV},
    {"O(number)", kG2pMaskO},     {"Morph(TTS)", kG2pMaskMorph}, {"Pm(TTS)", kG2pMaskPm},
    {"Pm(H&T)", kG2pMaskPmHt},    {"Pm(H&T+)", kG2pMaskPmHtPlus}, {"A(H&T+)", kG2pMaskAHtPlus},
    {"Pn(H&T+)", kG2pMaskPnHtPlus}, {"In(TTS)", kG2pMaskInTts},  {"In(H&T+)", kG2pMaskInHtPlus},
    {"Inton(TTS)", kG2pMaskInton},
};


// The track name, the fill string given to bindTrack, and the Track slot whose item buffer holds
// the bytes for that name.
struct Binding {
    const char* name;
    const char* fill;
    CG2pInstance::Track track;
};

// Several names share one buffer. Pm(TTS) and Pm(H&T) both write kString, and G(TTS) and Pm(H&T+)
// both write kGraphemes, so text parsed under one name is serialized under the other.
constexpr Binding kBindings[] = {
    {"G(TTS)", "~", CG2pInstance::kGraphemes},   {"Pm(TTS)", "~", CG2pInstance::kString},
    {"Pos(TTS)", "~", CG2pInstance::kPos},       {"Pm(H&T)", "", CG2pInstance::kString},
    {"Morph(TTS)", "~", CG2pInstance::kMorph},   {"M(number)", "0", CG2pInstance::kCounts},
    {"Pm(H&T+)", " ", CG2pInstance::kGraphemes}, {"A(H&T+)", " ", CG2pInstance::kPos},
    {"Pn(H&T+)", " ", CG2pInstance::kMorph},     {"Inton(TTS)", " ", CG2pInstance::kInton},
};

using I = CG2pInstance;

// Each entry pairs an exact input mask with the load and process steps. A zero mask ends the list.
// kT1 serves the rows keyed 0x1FE and 0x81FE and their SpeL6 variants.
constexpr G2pConverterEntry kT1[] = {
    {0x2, &I::LoadText, &I::ConvertGraphemes},     {0x100, &I::LoadText, &I::ConvertGraphemes},
    {0x104, &I::LoadText, &I::ConvertGraphemes},   {0x400, &I::LoadText, &I::ConvertHtPlusInput},
    {0x200, &I::LoadText, &I::ConvertHtInput},     {0x1FE, &I::LoadText, &I::ConvertNone},
    {0x196, &I::LoadText, &I::ConvertNone},
    // A full answer with its intonation (and Spanish SpeL6) track reads
    // back as it stands, as the plain full answer does.
    {0x8196, &I::LoadText, &I::ConvertNone},       {0x18196, &I::LoadText, &I::ConvertNone},
    {0, nullptr, nullptr},
};
// Inputs for the 0x400 row of the default table. Each input goes through the module's
// phoneme-string driver.
constexpr G2pConverterEntry kT3[] = {
    {0x1, &I::LoadText, &I::ConvertToHtPlus},   {0x2, &I::LoadText, &I::ConvertToHtPlus},
    {0x100, &I::LoadText, &I::ConvertToHtPlus}, {0x104, &I::LoadText, &I::ConvertToHtPlus},
    {0, nullptr, nullptr},
};
// Takes the same inputs as kT3 but goes through ConvertViaPhonemeDriver, which retypes the string
// track before driving.
constexpr G2pConverterEntry kT3Driver[] = {
    {0x1, &I::LoadText, &I::ConvertViaPhonemeDriver},   {0x2, &I::LoadText, &I::ConvertViaPhonemeDriver},
    {0x100, &I::LoadText, &I::ConvertViaPhonemeDriver}, {0x104, &I::LoadText, &I::ConvertViaPhonemeDriver},
    {0, nullptr, nullptr},
};

// Starts the framing sequences used here: kMark '/' around a transcription, kMark '@' before an
// accent code, and kMark '/' '~' opening an embedded transcription.
constexpr uint8_t kMark = 0x11;

}  // namespace

const G2pConverterEntry kG2pInputsToHt[] = {
    {0x1, &I::LoadText, &I::ConvertGraphemesToHt},   {0x2, &I::LoadText, &I::ConvertGraphemesToHt},
    {0x6, &I::LoadText, &I::ConvertGraphemesToHt},   {0x100, &I::LoadText, &I::ConvertGraphemesToHt},
    {0x104, &I::LoadText, &I::ConvertGraphemesToHt}, {0x400, &I::LoadText, &I::ConvertNone},
    {0x200, &I::LoadText, &I::ConvertNone},          {0, nullptr, nullptr},
};
const G2pConverterEntry kG2pInputsToAccents[] = {
    {0x1, &I::LoadText, &I::ConvertToAccents},   {0x2, &I::LoadText, &I::ConvertToAccents},
    {0x100, &I::LoadText, &I::ConvertToAccents}, {0x104, &I::LoadText, &I::ConvertToAccents},
    {0x400, &I::LoadText, &I::ConvertHtPlusToAccents}, {0, nullptr, nullptr},
};
const G2pConverterEntry kG2pInputsToPhrasing[] = {
    {0x1, &I::LoadText, &I::ConvertToPhrasing},   {0x2, &I::LoadText, &I::ConvertToPhrasing},
    {0x100, &I::LoadText, &I::ConvertToPhrasing}, {0x104, &I::LoadText, &I::ConvertToPhrasing},
    {0x800, &I::LoadText, &I::ConvertAccentsToPhrasing}, {0, nullptr, nullptr},
};
const G2pConverterEntry kG2pInputsToAllHtPlus[] = {
    {0x1, &I::LoadText, &I::ConvertToAllHtPlus},   {0x2, &I::LoadText, &I::ConvertToAllHtPlus},
    {0x100, &I::LoadText, &I::ConvertToAllHtPlus}, {0x104, &I::LoadText, &I::ConvertToAllHtPlus},
    {0x200, &I::LoadText, &I::ConvertRefused},     {0x400, &I::LoadText, &I::ConvertNone},
    {0, nullptr, nullptr},
};

// The default rows, used when the language supplies none. Each row holds an exact output mask, the
// write step and the accepted inputs, and a zero output mask ends the table.
const G2pConverterRow kG2pConverterTable[] = {
    {0x1FE, &I::WriteText, kT1, 0},  {0x81FE, &I::WriteText, kT1, 0}, {0x100, &I::WriteText, kG2pInputsToHt, 0},
    {0x200, &I::WriteText, kG2pInputsToHt, 0},  {0x204, &I::WriteText, kG2pInputsToHt, 0},  {0x400, &I::WriteText, kT3, 1},
    {0x800, &I::WriteText, kG2pInputsToAccents, 1},  {0x1000, &I::WriteText, kG2pInputsToPhrasing, 1}, {0x1C00, &I::WriteText, kG2pInputsToAllHtPlus, 1},
    {0, nullptr, nullptr, 0},
};

// Adds to the default rows two more output masks that use kT1, and sends the 0x400 row through
// kT3Driver.
const G2pConverterRow kG2pSpeL6ConverterTable[] = {
    {0x1FE, &I::WriteText, kT1, 0},
    {0x81FE, &I::WriteText, kT1, 0},
    {0x101FE, &I::WriteText, kT1, 0},
    {0x181FE, &I::WriteText, kT1, 0},
    {0x100, &I::WriteText, kG2pInputsToHt, 0},
    {0x200, &I::WriteText, kG2pInputsToHt, 0},
    {0x204, &I::WriteText, kG2pInputsToHt, 0},
    {0x400, &I::WriteText, kT3Driver, 1},
    {0x800, &I::WriteText, kG2pInputsToAccents, 1},
    {0x1000, &I::WriteText, kG2pInputsToPhrasing, 1},
    {0x1C00, &I::WriteText, kG2pInputsToAllHtPlus, 1},
    {0, nullptr, nullptr, 0},
};

// Matches the default table except that the 0x400 row goes through kT3Driver.
const G2pConverterRow kG2pPhonemeDriverConverterTable[] = {
    {0x1FE, &I::WriteText, kT1, 0},  {0x81FE, &I::WriteText, kT1, 0},      {0x100, &I::WriteText, kG2pInputsToHt, 0},
    {0x200, &I::WriteText, kG2pInputsToHt, 0},  {0x204, &I::WriteText, kG2pInputsToHt, 0},       {0x400, &I::WriteText, kT3Driver, 1},
    {0x800, &I::WriteText, kG2pInputsToAccents, 1},  {0x1000, &I::WriteText, kG2pInputsToPhrasing, 1},      {0x1C00, &I::WriteText, kG2pInputsToAllHtPlus, 1},
    {0, nullptr, nullptr, 0},
};

uint32_t G2pTrackNameBit(const char* name) {
    // A null name counts as unknown and gets the same 0 as an unlisted one.
    if (!name) return 0;
    for (const MaskName& m : kMaskNames)
        if (std::strcmp(m.name, name) == 0) return m.bit;
    return 0;
}

// Each failed step returns at once and leaves ready_ false with only the earlier parts built. The
// order matters: the heap and table come first, then the module table, the module, the tracks, the
// item pointers and the bindings.
CG2pInstance::CG2pInstance(const G2pLanguage& language, int32_t udict, int32_t inputMode, int32_t outputMode,
                           const char* outputModeText, G2pAllocFn alloc, void* user)
    : language_(language),
      udict_(udict),
      inputMode_(inputMode),
      outputMode_(outputMode),
      outputModeText_(outputModeText ? outputModeText : ""),
      alloc_(alloc),
      user_(user),
      capacity_(language.capacity),
      converters_(language.converters ? language.converters : kG2pConverterTable) {
    text_ = new (std::nothrow) CTrackText(language.language, language.country, capacity_, inputMode, '\0');
    if (!text_) return;
    heap_ = G2pHeapOpen();
    if (CTrackTable::Create(0, heap_, &table_) != kG2pOk) return;
    // Language-supplied element sizes and module table replace the defaults. Without a module
    // table, table 1 is requested.
    if (language.elementSizes) table_->sizes = language.elementSizes;
    if (language.moduleTable) moduleTable_ = language.moduleTable;
    else if (G2pGetModuleTable(1, &moduleTable_) != kG2pOk) return;
    auto create = reinterpret_cast<G2pModuleCreateFn>(moduleTable_->slot[kG2pSlotCreate]);
    if (!create || create(0, 0, 0, heap_, &module_) != kG2pOk) return;
    const int32_t inton = language.intonationTrack;
    // Adds every working track at full capacity. The SpeL6 track is added only when the language
    // asks for it.
    for (int32_t id : {7, 8, 10, 9, inton, kG2pTrackSpeL6, 12}) {
        if (id == kG2pTrackSpeL6 && !language.speL6Track) continue;
        if (CTrackTable::Add(table_, id, uint16_t(capacity_)) != kG2pOk) return;
    }
    // The item for ids[t] lands in items_[t], so this order must follow the Track enumerators that
    // index items_.
    const int32_t ids[kTrackCount] = {8, 7, 9, 10, inton, 12};
    for (int t = 0; t < kTrackCount; ++t) {
        uint16_t cap;
        if (CTrackTable::Get(table_, ids[t], &items_[t], &cap) != kG2pOk) return;
    }
    // Any binding the text refuses stops construction before ready_ is set.
    for (const Binding& b : kBindings)
        if (text_->bindTrack(b.name, TRACK_UBYTE, b.fill, items_[b.track]->data, 0) != 0) return;
    if (language.speL6Track) {
        uint16_t cap;
        if (CTrackTable::Get(table_, kG2pTrackSpeL6, &speL6_, &cap) != kG2pOk ||
            text_->bindTrack(kG2pSpeL6Name, TRACK_UBYTE, " ", speL6_->data, 0) != 0)
            return;
    }
    text_->setInputCharMode(inputMode_);
    text_->setOutputCharMode(outputMode_);
    text_->setCapacity(capacity_);
    int32_t n = 0;
    char** names = nullptr;
    // If the output mode text does not parse, row_ and the track spec are left as they were. If it
    // parses but no row matches, row_ becomes null and every getTranscription call then fails in
    // FindConverter.
    if (text_->parseTrackSpec(&n, &names, outputModeText_.c_str(), 1) == 0) {
        row_ = FindOutputRow(TrackListMask(names, n, TRACK_WRITE));
        text_->setTrackSpec(outputModeText_.c_str());
    }
    // Reached even when the output mode text did not parse.
    ready_ = true;
}

// Destroys the module through its slot before the table and heap it was created on. The heap is
// checked only after the table is gone.
CG2pInstance::~CG2pInstance() {
    if (module_ && moduleTable_) {
        auto destroy = reinterpret_cast<G2pModuleDestroyFn>(moduleTable_->slot[kG2pSlotDestroy]);
        if (destroy) destroy(module_);
    }
    CTrackTable::Destroy(table_);
    G2pHeapCheck(heap_);
    delete text_;
}

uint8_t* CG2pInstance::track(Track t) const {
    // Returns null when the item was never fetched because construction stopped early.
    return items_[t] ? static_cast<uint8_t*>(items_[t]->data) : nullptr;
}

uint16_t CG2pInstance::trackLength(Track t) const { return items_[t] ? items_[t]->length : 0; }

// Looks up any track id in the table, not only those in items_, and returns 0 when the id is
// absent.
uint16_t CG2pInstance::lengthOfId(int32_t id) const {
    G2pTrackItem* item;
    uint16_t cap;
    return CTrackTable::Get(table_, id, &item, &cap) == kG2pOk ? item->length : 0;
}

// Clears flagBit on all tracks, sets it on each listed name, and ORs their bits. For example
// {"G(TTS)", "Pm(TTS)"} gives kG2pMaskG | kG2pMaskPm, and a repeated name adds nothing. An unknown
// name returns 0 at once and leaves the flags already set in place.
uint32_t CG2pInstance::TrackListMask(char** names, int32_t count, uint32_t flagBit) {
    text_->clearAllTrackFlags(flagBit);
    uint32_t mask = 0;
    for (int32_t i = 0; i < count; ++i) {
        text_->setTrackFlags(names[i], flagBit);
        uint32_t bit = G2pTrackNameBit(names[i]);
        // The SpeL6 name counts only when this instance has a SpeL6 track.
        if (!bit && speL6_ && std::strcmp(names[i], kG2pSpeL6Name) == 0) bit = kG2pMaskSpeL6;
        if (!bit) return 0;
        mask |= bit;
    }
    return mask;
}

const G2pConverterRow* CG2pInstance::FindOutputRow(uint32_t mask) const {
    // The first row with an exactly equal mask wins. Because the loop stops at the zero
    // terminator, a mask of 0 never matches.
    for (const G2pConverterRow* r = converters_; r->outputMask; ++r)
        if (r->outputMask == mask) return r;
    return nullptr;
}

const G2pConverterEntry* CG2pInstance::FindConverter(const G2pConverterRow* row, uint32_t inputMask) {
    // The terminator is reset before the null check, so it happens even when there is no row.
    text_->setValueTerminator('\0');
    if (!row) return nullptr;
    for (const G2pConverterEntry* e = row->inputs; e->inputMask; ++e)
        if (e->inputMask == inputMask) return e;
    return nullptr;
}

void CG2pInstance::ClearTracks(uint8_t fill) {
    for (int t = 0; t < kTrackCount; ++t)
        if (items_[t]) std::memset(items_[t]->data, t == kCounts ? 0 : fill, items_[t]->capacity);
    // The SpeL6 item is not in items_, so it is cleared separately here. SetTrackLengths does not
    // reach it.
    if (speL6_) std::memset(speL6_->data, fill, speL6_->capacity);
}

void CG2pInstance::SetTrackLengths(uint16_t length) {
    for (G2pTrackItem* item : items_)
        if (item) item->length = length;
}

// Clears every track to spaces and parses the text into the bound tracks. It then sets the span to
// 1..length, with the length clamped to 0..capacity_: -1 gives 0, and capacity_+5 gives capacity_.
// A non-zero parse result makes getTranscription fail before processing.
int32_t CG2pInstance::LoadText(const char* text) {
    ClearTracks(' ');
    int32_t r = text_->parse(text);
    int32_t n = text_->getLength();
    first_ = 1;
    last_ = uint16_t(n < 0 ? 0 : n > capacity_ ? capacity_ : n);
    // For ANSI languages, bytes 0x80 and above in the string span are mapped through inputCodeMap.
    if (language_.ansiText)
        for (uint8_t* s = track(kString); s && s < track(kString) + last_; ++s)
            if (*s >= 0x80) *s = inputCodeMap(*s);
    return r;
}

int32_t CG2pInstance::WriteText(char** out) {
    // Serializes up to last_. getTranscription releases the returned text with std::free.
    return text_->serialize(out, last_, nullptr);
}

// True only when every byte lies in 14..175. An empty span passes.
bool CG2pInstance::CheckInternalCodes(const uint8_t* data, int32_t length) {
    for (int32_t i = 0; i < length; ++i)
        if (data[i] < 14 || data[i] > 175) return false;
    return true;
}

G2pErrorCode CG2pInstance::drive(int slot) {
    // An empty slot gives kG2pNotImplemented without touching the tracks.
    auto fn = reinterpret_cast<G2pDriverFn>(moduleTable_->slot[slot]);
    if (!fn) return kG2pNotImplemented;
    // What the scanners count from here on is this run's own.
    G2pTakeBrokenSegments();
    return fn(module_, table_);
}

// Fails on bytes outside the internal code range and on a bad embedded transcription. The driver's
// own return is ignored, so failure after driving comes only from broken segments. On success the
// span becomes the string's new length.
int32_t CG2pInstance::ConvertGraphemes() {
    SetTrackLengths(last_);
    if (!CheckInternalCodes(track(kString), last_)) return 1;
    if (G2pEmbeddedTranscription(this) != 0) return 1;
    drive(kG2pSlotDriveGraphemes);
    // Phonetic input that does not parse fails the unit: it is never dropped unheard.
    if (G2pTakeBrokenSegments()) return 1;
    setSpan(1, trackLength(kString));
    return 0;
}

// Runs the grapheme conversion and then the ModuleA driver. The second driver's return is also
// ignored.
int32_t CG2pInstance::ConvertGraphemesToHt() {
    if (int32_t r = ConvertGraphemes()) return r;
    drive(kG2pSlotDriveModuleA);
    setSpan(1, trackLength(kString));
    return 0;
}

// Frames the span in place. With e = 10, the text moves to 2..11, kMark '/' goes at 0..1 and
// 12..13, and the length becomes 14. That needs capacity_ of at least 16.
int32_t CG2pInstance::ConvertHtInput() {
    const int e = last_;
    // The framed string must fit the track, with the place for the
    // interpreter's framing that the drivers need.
    if (e + 4 > capacity_ - 2) return 1;
    uint8_t* s = track(kString);
    std::memmove(s + 2, s, size_t(e));
    s[0] = kMark;
    s[1] = '/';
    s[e + 2] = kMark;
    s[e + 3] = '/';
    SetTrackLengths(uint16_t(e + 4));
    drive(kG2pSlotDriveGraphemes);
    setSpan(1, trackLength(kString));
    return 0;
}

// Copies the graphemes span (1-based first_..last_) over the string track. The string track is
// driven under the HtPlus id, and only the driver's status decides failure.
int32_t CG2pInstance::ConvertHtPlusInput() {
    SetTrackLengths(last_);
    CTrackTable::Retype(table_, kG2pTrackString, kG2pTrackHtPlus);
    uint8_t* to = track(kString);
    const uint8_t* from = track(kGraphemes);
    if (last_ >= first_) std::memcpy(to + first_ - 1, from + first_ - 1, size_t(last_ - first_ + 1));
    G2pErrorCode rc = drive(kG2pSlotDriveGraphemes);
    // The driver gives the string back its id; make sure of it on failure too.
    CTrackTable::Retype(table_, kG2pTrackHtPlus, kG2pTrackString);
    if (rc != kG2pOk) return 1;
    setSpan(1, trackLength(kString));
    return 0;
}

// The driver leaves its result under the HtPlus id. Retyping it to the graphemes id lets the write
// step and the span read it.
int32_t CG2pInstance::ConvertToHtPlus() {
    SetTrackLengths(last_);
    G2pErrorCode rc = drive(kG2pSlotDrivePhonemeString);
    CTrackTable::Retype(table_, kG2pTrackHtPlus, kG2pTrackGraphemes);
    if (rc != kG2pOk || G2pTakeBrokenSegments()) return 1;
    setSpan(1, trackLength(kGraphemes));
    return 0;
}

int32_t CG2pInstance::ConvertViaPhonemeDriver() {
    SetTrackLengths(last_);
    // Checks the slot before any retyping, so an empty slot fails with every id unchanged.
    if (!moduleTable_->slot[kG2pSlotDrivePhonemeString]) return 1;
    CTrackTable::Retype(table_, kG2pTrackString, kG2pTrackRaw);
    G2pErrorCode rc = drive(kG2pSlotDrivePhonemeString);
    // The tracks get their ids back on every road, or the next request
    // would not find them.
    CTrackTable::Retype(table_, kG2pTrackRaw, kG2pTrackString);
    CTrackTable::Retype(table_, kG2pTrackHtPlus, kG2pTrackGraphemes);
    if (rc != kG2pOk || G2pTakeBrokenSegments()) return 1;
    setSpan(1, trackLength(kGraphemes));
    return 0;
}

// Blanks each kMark '@' triple and each '*' in the string span. The scan stops two bytes before
// last_ so the three-byte check stays inside the span, and i skips the blanked triple.
void CG2pInstance::BlankMarkers() {
    uint8_t* s = track(kString);
    if (!s) return;
    for (int i = first_ ? first_ - 1 : 0; i < int(last_) - 2; ++i) {
        if (s[i] == kMark && s[i + 1] == '@') {
            s[i] = s[i + 1] = s[i + 2] = ' ';
            i += 2;
        } else if (s[i] == '*') {
            s[i] = ' ';
        }
    }
}

// Conversions to A(H&T+) and Pn(H&T+) need module-table slots 16 and 17,
// which no module of the kind fills.
int32_t CG2pInstance::ConvertToAccents() { return 1; }
int32_t CG2pInstance::ConvertToPhrasing() { return 1; }
int32_t CG2pInstance::ConvertToAllHtPlus() { return 1; }
int32_t CG2pInstance::ConvertHtPlusToAccents() { return 1; }
int32_t CG2pInstance::ConvertAccentsToPhrasing() { return 1; }
// The loaded tracks already hold the requested output and are written back as parsed.
int32_t CG2pInstance::ConvertNone() { return 0; }
// Lets a row list an input only to refuse it with 1.
int32_t CG2pInstance::ConvertRefused() { return 1; }

// Parses the input's track list and turns it into a read mask. It finds the matching entry in
// row_, loads the input, and runs the entry's process step, or its external function when there is
// none. It serializes through row_->write and copies the text into a buffer from alloc_. On
// success *outLength excludes the terminator.
int32_t CG2pInstance::getTranscription(const char* input, char** out, int32_t* outLength) {
    if (!alloc_ || !input || !out || !outLength) return 1;
    text_->setInputCharMode(inputMode_);
    int32_t n = 0;
    char** names = nullptr;
    if (text_->parseTrackSpec(&n, &names, input, 0) != 0) return 1;
    const uint32_t inputMask = TrackListMask(names, n, TRACK_READ);
    const G2pConverterEntry* entry = FindConverter(row_, inputMask);
    if (!entry) return 1;
    if (!entry->load || (this->*entry->load)(input) != 0) return 1;
    const int32_t r = entry->process ? (this->*entry->process)() : entry->external ? entry->external(this) : 1;
    // A failing step reports its low byte, or 1 when that byte is zero: 0x102 gives 2 and 0x100
    // gives 1.
    if (r != 0) return (r & 0xFF) ? r & 0xFF : 1;
    char* written = nullptr;
    if (!row_->write || (this->*row_->write)(&written) != 0 || !written) {
        std::free(written);
        return 1;
    }
    const size_t size = std::strlen(written);
    // The size plus its terminator must fit the allocator's uint32_t argument.
    void* buffer = size < UINT32_MAX ? alloc_(uint32_t(size + 1), user_) : nullptr;
    if (!buffer) {
        std::free(written);
        return 1;
    }
    std::memcpy(buffer, written, size + 1);
    std::free(written);
    *out = static_cast<char*>(buffer);
    *outLength = int32_t(size);
    return 0;
}

// Saves which bound names carry the write flag, then tries the new list. A matching row replaces
// row_ and the stored text. An unmatched list puts the saved flags back. A list that does not
// parse returns before any flag changes.
int32_t CG2pInstance::setOutputMode(const char* outputModeText) {
    if (!outputModeText) return 1;
    text_->setInputCharMode(inputMode_);
    // A list that is refused leaves the tracks written as they were.
    constexpr size_t kNames = sizeof kBindings / sizeof kBindings[0] + 1;
    const char* names_[kNames];
    for (size_t i = 0; i + 1 < kNames; ++i) names_[i] = kBindings[i].name;
    names_[kNames - 1] = speL6_ ? kG2pSpeL6Name : nullptr;
    uint32_t before[kNames] = {};
    for (size_t i = 0; i < kNames; ++i) {
        TrackKind kind;
        const char* fill;
        void* buffer;
        uint32_t flags = 0;
        if (names_[i] && text_->getTrackByName(names_[i], &kind, &fill, &buffer, &flags) == 0)
            before[i] = flags & TRACK_WRITE;
    }
    int32_t n = 0;
    char** names = nullptr;
    if (text_->parseTrackSpec(&n, &names, outputModeText, 1) != 0) return 1;
    const G2pConverterRow* row = FindOutputRow(TrackListMask(names, n, TRACK_WRITE));
    if (row) {
        row_ = row;
        outputModeText_ = outputModeText;
        return 0;
    }
    text_->clearAllTrackFlags(TRACK_WRITE);
    for (size_t i = 0; i < kNames; ++i)
        if (before[i]) text_->setTrackFlags(names_[i], TRACK_WRITE);
    return 1;
}

int32_t CG2pInstance::configUtf(const char* header, int32_t flags) {
    // Bit 0x4000 sets sevenBit_ even when no header is given. The flags reach the text only after
    // it accepts the header.
    sevenBit_ = (flags & 0x4000) != 0;
    if (!header) return 0;
    if (text_->setDefaultHeader(header) != 0) return 1;
    text_->setFlags(uint32_t(flags));
    return 0;
}

// Copies the string span into the graphemes track, replacing each section opened by kMark '/' '~'
// with its parsed transcription. The section ends at the next such opener or at the end. The track
// list comes from the first '(' to the last ')', and the first of Pm(H&T+), Pm(TTS) and Pm(H&T)
// found in it is parsed straight into the graphemes track. The result is framed with kMark '/'
// (plus '+' for H&T+) and copied back over the string span.
int32_t G2pEmbeddedTranscription(CG2pInstance* in) {
    const int cap = in->capacity();
    uint8_t* src = in->track(CG2pInstance::kString);
    uint8_t* dst = in->track(CG2pInstance::kGraphemes);
    const int s = in->spanFirst() ? in->spanFirst() - 1 : 0;  // indexes from here on
    const int e = in->spanLast();                              // one past the span
    if (!src || !dst || e < s) return 1;
    // The zero stops the scan at the span's end.
    if (e < cap) src[e] = 0;
    auto isOpen = [&](int k) {
        return k + 2 < cap && src[k] == kMark && src[k + 1] == '/' && src[k + 2] == '~';
    };
    int i = s, o = s;
    // Copying stops when fewer than three bytes of room are left.
    while (i < cap && src[i] != 0 && cap - o >= 3) {
        if (!isOpen(i)) {
            dst[o++] = src[i++];
            continue;
        }
        int k = i + 3;
        while (k < cap - 2 && src[k] != 0 && !isOpen(k)) ++k;
        std::string inner(reinterpret_cast<const char*>(src + i + 3), size_t(k - (i + 3)));
        // Skips the closing opener. At the end of the text i stays at k.
        i = isOpen(k) ? k + 3 : k;
        // For "x(Pm(TTS) ab)" the track list kept is "(Pm(TTS) ab)".
        const size_t open = inner.find('('), close = inner.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close < open) return 1;
        inner = inner.substr(open, close - open + 1);

        CTrackText embedded(in->language().language, in->language().country, cap, in->inputMode(), '\0');
        int32_t n = 0;
        char** names = nullptr;
        if (embedded.parseTrackSpec(&n, &names, inner.c_str(), 0) != 0) return 1;
        const char* chosen = nullptr;
        for (const char* want : {"Pm(H&T+)", "Pm(TTS)", "Pm(H&T)"}) {
            for (int32_t j = 0; j < n && !chosen; ++j)
                if (std::strcmp(names[j], want) == 0) chosen = want;
            if (chosen) break;
        }
        if (!chosen) return 1;  // nothing would be filled
        const bool plus = std::strcmp(chosen, "Pm(H&T+)") == 0;
        const int head = plus ? 3 : 2;
        // The parse writes straight into the track, never past the room
        // left for the closing mark.
        const int room = cap - o - head - head;
        // The room leaves a frame's worth of bytes at each end. With cap 200, o 50 and head 3, the
        // room is 144.
        if (room < 0) return 1;
        dst[o] = kMark;
        dst[o + 1] = '/';
        if (plus) dst[o + 2] = '+';
        if (embedded.bindTrack(chosen, TRACK_UBYTE, plus ? " " : "~", dst + o + head, TRACK_READ) != 0) return 1;
        embedded.setCapacity(room);
        if (embedded.parse(inner.c_str()) != 0) return 1;
        const int32_t len = embedded.getLength();
        if (len < 0 || len > room) return 1;
        o += head + len;
        dst[o++] = kMark;
        dst[o++] = '/';
        if (plus) dst[o++] = '+';
    }
    std::memcpy(src + s, dst + s, size_t(o - s));
    // A shorter result is padded with spaces up to the old span end.
    for (int k = o; k < e; ++k) src[k] = ' ';
    // A longer result keeps all of itself: the span follows it.
    if (o > e) {
        in->SetTrackLengths(uint16_t(o));
        in->setSpan(uint16_t(s + 1), uint16_t(o));
    }
    return 0;
}
