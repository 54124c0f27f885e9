// Construction, the binding registry and the small setters.
#include <cstdlib>
#include <cstring>

#include "annotation/track_text.h"
#include "track_internal.h"
#include "tt_alloc.h"

namespace {

// Clears all four bytes, then copies at most three characters, so the fourth byte stays zero and
// the code is always terminated; "english" keeps "eng", and a null source leaves an empty code.
void copyCode(char* dst, const char* src) {
    std::memset(dst, 0, 4);
    if (src) std::strncpy(dst, src, 3);
}

}  // namespace

// True only when the span of exactly length bytes equals one of the listed names; "num" with
// length 3 does not match "number".
bool isNumberAlphabet(const char* alphabet, size_t length) {
    static const char* const kNumber[] = {"number", "ms", "QST", "Hz", "index"};
    for (const char* a : kNumber)
        if (std::strlen(a) == length && std::memcmp(a, alphabet, length) == 0) return true;
    return false;
}

// Takes the text between the first '(' and the next ')': "M(number)" gives "number" with length 6.
// For "O(number);PV(number)" only the first part's alphabet is returned. A name without both
// parentheses gives false.
bool nameAlphabet(const char* name, const char** alphabet, size_t* length) {
    const char* open = std::strchr(name, '(');
    if (!open) return false;
    const char* close = std::strchr(open + 1, ')');
    if (!close) return false;
    *alphabet = open + 1;
    *length = static_cast<size_t>(close - open - 1);
    return true;
}

CTrackText::CTrackText(const char* language, const char* country, int32_t capacity,
                       int32_t inputCharMode, char valueTerminator)
    : inputCharMode_(inputCharMode), capacity_(capacity) {
    copyCode(language_, language);
    copyCode(country_, country);
    // Values are read with the terminator, so the default string needs it too.
    setValueTerminator(valueTerminator);
}

// Of the bindings, only the name copies made by bindTrack are freed; fillText and buffer stay with
// whoever passed them in. Readers go first, since freeing them also drops pairCountLink_ when it
// points into a reader's pairs.
CTrackText::~CTrackText() {
    freeReadersFrom(0);
    for (int32_t i = 0; i < tracks_.allocated; ++i) ttFree(tracks_.entries[i].name);
    ttFree(tracks_.entries);
    freeEntries();
    clearPreset();
    ttFree(defaultHeader_);
}

// Compares whole names, so "O(number)" does not find a binding named "O(number);PV(number)";
// getTrack matches a single part.
TrackBinding* CTrackText::findExact(const char* nameList) {
    if (!nameList) return nullptr;
    for (int32_t i = 0; i < tracks_.allocated; ++i) {
        TrackBinding& b = tracks_.entries[i];
        if (b.name && std::strcmp(b.name, nameList) == 0) return &b;
    }
    return nullptr;
}

// Rebinding a name first empties its old slot, and the new binding takes the first free slot,
// which may be that one. Returns -1 for invalid input. Returns TT_ERR_MEMORY, also stored in
// lastError_, when allocation fails.
int32_t CTrackText::bindTrack(const char* name, TrackKind kind, const char* fillText, void* buffer,
                              uint32_t flags) {
    if (!name) return -1;
    if (TrackBinding* old = findExact(name)) {
        ttFree(old->name);
        *old = TrackBinding{};
        --tracks_.used;
    }
    const char* alphabet;
    size_t alphabetLength;
    if (!nameAlphabet(name, &alphabet, &alphabetLength)) return -1;
    // Index-pair tracks must be named from their O column, as in "O(number);PV(number)".
    if (kind == TRACK_PAIRS && name[0] != 'O') return -1;
    if (kind < TRACK_UBYTE || kind > TRACK_PAIRS) return -1;

    int32_t slot = -1;
    for (int32_t i = 0; i < tracks_.allocated; ++i)
        if (!tracks_.entries[i].name) {
            slot = i;
            break;
        }
    // With no free slot, the table grows by eight zeroed entries and the first new one is taken.
    if (slot < 0) {
        int32_t grown = tracks_.allocated + 8;
        void* p = ttRealloc(tracks_.entries, sizeof(TrackBinding) * static_cast<size_t>(grown));
        if (!p) return lastError_ = TT_ERR_MEMORY;
        tracks_.entries = static_cast<TrackBinding*>(p);
        for (int32_t i = tracks_.allocated; i < grown; ++i) tracks_.entries[i] = TrackBinding{};
        slot = tracks_.allocated;
        tracks_.allocated = grown;
    }
    char* copy = ttStrdup(name);
    if (!copy) return lastError_ = TT_ERR_MEMORY;

    TrackBinding& b = tracks_.entries[slot];
    b = TrackBinding{};
    b.name = copy;
    b.kind = kind;
    b.fillText = fillText;
    b.buffer = buffer;
    b.flags = flags;
    const char* fill = fillText ? fillText : "";
    if (kind == TRACK_PAIRS) {
        b.trackClass = TRACK_CLASS_NUMBER;
    } else if (isNumberAlphabet(alphabet, alphabetLength)) {
        b.trackClass = TRACK_CLASS_NUMBER;
        int32_t v = static_cast<int32_t>(std::atol(fill));
        if (kind == TRACK_UBYTE) b.fillValue = static_cast<uint8_t>(v);
        else if (kind == TRACK_SBYTE) b.fillValue = static_cast<int8_t>(v);
        else if (kind == TRACK_USHORT) b.fillValue = static_cast<uint16_t>(v);
        else b.fillValue = static_cast<int16_t>(v);
    } else if (kind == TRACK_UBYTE) {
        b.trackClass = (alphabetLength == 3 && std::memcmp(alphabet, "TTS", 3) == 0) ? TRACK_CLASS_TTS
                                                                                    : TRACK_CLASS_CHAR;
        // A character fill is the first byte of the fill text, or 0 when that text is empty or
        // null.
        b.fillValue = static_cast<uint8_t>(fill[0]);
    } else {
        // Bindings of class NONE stay bound and can be looked up, but serialize skips them.
        b.trackClass = TRACK_CLASS_NONE;
    }
    ++tracks_.used;
    return 0;
}

// Matches one ';'-separated part of a binding name that reads exactly name(alphabet). Name "PV"
// with alphabet "number" needs a 10-byte part, and matches the second part of
// "O(number);PV(number)". The count is handed out by address so the caller can update the
// binding's length.
int32_t CTrackText::getTrack(const char* name, const char* alphabet, TrackKind* kind,
                             const char** fillText, void** buffer, int32_t** count, uint32_t* flags) {
    if (!name || !alphabet) return -1;
    size_t nameLength = std::strlen(name), alphabetLength = std::strlen(alphabet);
    size_t partLength = nameLength + alphabetLength + 2;
    for (int32_t i = 0; i < tracks_.allocated; ++i) {
        TrackBinding& b = tracks_.entries[i];
        if (!b.name) continue;
        for (const char* part = b.name; *part;) {
            const char* end = std::strchr(part, ';');
            size_t length = end ? static_cast<size_t>(end - part) : std::strlen(part);
            if (length == partLength && std::memcmp(part, name, nameLength) == 0 &&
                part[nameLength] == '(' &&
                std::memcmp(part + nameLength + 1, alphabet, alphabetLength) == 0 &&
                part[partLength - 1] == ')') {
                if (kind) *kind = b.kind;
                if (fillText) *fillText = b.fillText;
                if (buffer) *buffer = b.buffer;
                if (count) *count = &b.count;
                if (flags) *flags = b.flags;
                return 0;
            }
            if (!end) break;
            part = end + 1;
        }
    }
    return -1;
}

int32_t CTrackText::getTrackByName(const char* nameList, TrackKind* kind, const char** fillText,
                                   void** buffer, uint32_t* flags) {
    TrackBinding* b = findExact(nameList);
    if (!b) return -1;
    if (kind) *kind = b->kind;
    if (fillText) *fillText = b->fillText;
    if (buffer) *buffer = b->buffer;
    if (flags) *flags = b->flags;
    return 0;
}

// An unknown name reports length 0, the same as an empty track.
int32_t CTrackText::getTrackLength(const char* nameList) {
    TrackBinding* b = findExact(nameList);
    return b ? b->count : 0;
}

// Adds the bits and leaves the others set; returns -1 when no binding has exactly this name.
int32_t CTrackText::setTrackFlags(const char* nameList, uint32_t bits) {
    TrackBinding* b = findExact(nameList);
    if (!b) return -1;
    b->flags |= bits;
    return 0;
}

int32_t CTrackText::clearTrackFlags(const char* nameList, uint32_t bits) {
    TrackBinding* b = findExact(nameList);
    if (!b) return -1;
    b->flags &= ~bits;
    return 0;
}

// Only slots holding a binding are changed; empty slots are left as they are.
void CTrackText::setAllTrackFlags(uint32_t bits) {
    for (int32_t i = 0; i < tracks_.allocated; ++i)
        if (tracks_.entries[i].name) tracks_.entries[i].flags |= bits;
}

void CTrackText::clearAllTrackFlags(uint32_t bits) {
    for (int32_t i = 0; i < tracks_.allocated; ++i)
        if (tracks_.entries[i].name) tracks_.entries[i].flags &= ~bits;
}

int32_t CTrackText::setInputCharMode(int32_t mode) {
    inputCharMode_ = mode;
    return 0;
}

int32_t CTrackText::setOutputCharMode(int32_t mode) {
    outputCharMode_ = mode;
    return 0;
}

int32_t CTrackText::setCapacity(int32_t positions) {
    capacity_ = positions;
    return 0;
}

// The default string is rebuilt only when the terminator changes; with terminator ';' it becomes
// "=0;".
void CTrackText::setValueTerminator(char terminator) {
    if (terminator == valueTerminator_) return;
    valueTerminator_ = terminator;
    defaultValue_[0] = '=';
    defaultValue_[1] = '0';
    defaultValue_[2] = terminator;
    defaultValue_[3] = 0;
}

void CTrackText::setLanguage(const char* language, const char* country) {
    copyCode(language_, language);
    copyCode(country_, country);
}

void CTrackText::getLanguage(char* language, char* country) const {
    if (language) std::memcpy(language, language_, 4);
    if (country) std::memcpy(country, country_, 4);
}

// Pointers are nulled and the count reset, so a later call, as from the destructor, frees nothing
// twice.
void CTrackText::freeEntries() {
    for (int32_t i = 0; i < entryCount_; ++i) {
        ttFree(entries_[i]);
        entries_[i] = nullptr;
    }
    entryCount_ = 0;
}

// Frees the spec, its sorted form, and the three class name lists with every name in them. Null
// pointers and zero counts are left behind, so the preset reads as absent.
void CTrackText::clearPreset() {
    ttFree(presetSpec_);
    ttFree(presetSorted_);
    presetSpec_ = presetSorted_ = nullptr;
    for (int c = 0; c < 3; ++c) {
        for (int32_t i = 0; i < presetCounts_[c]; ++i) ttFree(presetLists_[c][i]);
        ttFree(presetLists_[c]);
        presetLists_[c] = nullptr;
        presetCounts_[c] = 0;
    }
}

// Pops readers from the top while the top one's level is at least level. A reader of lower level
// stops the loop, even if readers of higher level lie beneath it.
void CTrackText::freeReadersFrom(int32_t level) {
    while (readerCount_ > 0 && readerLevel_[readerCount_ - 1] >= level) {
        ColumnReader*& r = readers_[--readerCount_];
        if (r) {
            // Both links are cleared when they point into the pairs about to be freed, so neither
            // is left pointing at released memory.
            if (r->pairs && pairCountLink_ == &r->pairs->pairCount) pairCountLink_ = pairRecordCount_ = nullptr;
            ttFree(r->pairs);
            ttFree(r);
            r = nullptr;
        }
    }
}
