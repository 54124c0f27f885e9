/*
 * Supplies what the tag converters share: caseless comparison, a heap-owned block, saturating
 * number reading, the word tables for \Chr and \Vce values, the splitting of a \Vce list into
 * items, and wrappers that fetch system, engine and voice records from the manager singleton.
 * Lookups by beginning take the typed text as a prefix of a table word and return the first match
 * in table order, so that order settles abbreviations.
 */
#include "tag_words.h"

#include <cctype>
#include <limits>

#include "platform/heap.h"
#include "sapi/mgrobject.h"

namespace sapi {

bool iequals(std::string_view a, std::string_view b) { return a.size() == b.size() && ibegins(a, b); }

bool ibegins(std::string_view head, std::string_view word) {
    if (head.size() > word.size()) return false;
    for (size_t i = 0; i < head.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(head[i])) != std::tolower(static_cast<unsigned char>(word[i])))
            return false;
    return true;
}

// Allocates only with a heap and a nonzero size; capacity stays 0 unless the block was had.
HeapText::HeapText(plat::PrivateHeap* heap, size_t chars) : heap_(heap) {
    if (heap_ && chars) p_ = static_cast<char*>(heap_->alloc(chars, true));
    if (p_) n_ = chars;
}

HeapText::~HeapText() {
    if (p_) heap_->free(p_);
}

// Digits accumulate unsigned and saturate at kLimit + 1, the magnitude of the int64 minimum; the
// test v > (kLimit + 1 - d) / 10 keeps v * 10 + d from passing it. So "-9223372036854775808" gives
// exactly the minimum and longer runs stay pinned, while "12ab" gives 12 and a lone sign gives
// false.
bool readNumber64(std::string_view text, int64_t& out) {
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    if (i >= text.size() || !std::isdigit(static_cast<unsigned char>(text[i]))) return false;
    constexpr uint64_t kLimit = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
    uint64_t v = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        const unsigned d = static_cast<unsigned>(text[i] - '0');
        v = v > (kLimit + 1 - d) / 10 ? kLimit + 1 : v * 10 + d;
    }
    if (negative) out = v > kLimit ? std::numeric_limits<int64_t>::min() : -static_cast<int64_t>(v);
    else out = v > kLimit ? std::numeric_limits<int64_t>::max() : static_cast<int64_t>(v);
    return true;
}

// Clamps the 64-bit result, so "3000000000" gives the int32 maximum.
bool readNumber32(std::string_view text, int32_t& out) {
    int64_t v = 0;
    if (!readNumber64(text, v)) return false;
    constexpr int64_t lo = std::numeric_limits<int32_t>::min(), hi = std::numeric_limits<int32_t>::max();
    out = static_cast<int32_t>(v < lo ? lo : v > hi ? hi : v);
    return true;
}

// ---- word tables -------------------------------------------------------

const WordCode kChrWords[17] = {
    {"\"normal\"", "\x1b\\chr=normal\\ "}, {"\"angry\"", ""},
    {"\"business\"", ""},                  {"\"calm\"", "\x1b\\chr=calm\\ "},
    {"\"depressed\"", ""},                 {"\"excited\"", "\x1b\\chr=excited\\ "},
    {"\"falsetto\"", ""},                  {"\"happy\"", ""},
    {"\"loud\"", ""},                      {"\"monotone\"", "\x1b\\chr=monotone\\ "},
    {"\"perky\"", ""},                     {"\"quiet\"", ""},
    {"\"sarcastic\"", ""},                 {"\"scared\"", ""},
    {"\"shout\"", ""},                     {"\"tense\"", ""},
    {"\"whisper\"", "\x1b\\chr=whisper\\ "},
};

// The element keeps its opening quote, so a quote followed by s picks "sarcastic" (12) before
// "scared" and "shout".
int32_t chrWordByBeginning(std::string_view element) {
    for (int32_t i = 0; i < 17; ++i)
        if (ibegins(element, kChrWords[i].word)) return i;
    return -1;
}

int32_t chrWordWhole(std::string_view element) {
    for (int32_t i = 0; i < 17; ++i)
        if (iequals(element, kChrWords[i].word)) return i;
    return -1;
}

namespace {

// Indexed by VceKind, so this order must follow the enum.
constexpr const char* kAttrNames[] = {"language", "accent", "dialect", "gender", "speaker", "age", "style", "mode"};
constexpr const char* kGenderWords[] = {"\"male\"", "\"female\"", "\"neutral\""};
constexpr const char* kAgeWords[] = {"\"baby\"",       "\"toddler\"", "\"child\"",
                                     "\"adolescent\"", "\"adult\"",   "\"elderly\""};
constexpr const char* kStyleWords[] = {"\"business\"", "\"casual\"", "\"computer\"", "\"excited\"", "\"singsong\""};
constexpr const char* kModeWords[] = {"\"fluent\"", "\"precise\""};

}  // namespace

// name is the prefix here: "a" gives accent (1), not age (5), and an empty name gives language
// (0).
int32_t vceKind(std::string_view name) {
    for (int32_t i = 0; i < 8; ++i)
        if (ibegins(name, kAttrNames[i])) return i;
    return -1;
}

// Language, accent, dialect and speaker have no word list, so the two lookups below find nothing
// for them.
const char* const* vceWords(int32_t kind, size_t& count) {
    switch (kind) {
    case kGenderAttr: count = 3; return kGenderWords;
    case kAgeAttr: count = 6; return kAgeWords;
    case kStyleAttr: count = 5; return kStyleWords;
    case kModeAttr: count = 2; return kModeWords;
    default: count = 0; return nullptr;
    }
}

bool vceWordByBeginning(int32_t kind, std::string_view value) {
    size_t n = 0;
    const char* const* words = vceWords(kind, n);
    for (size_t i = 0; i < n; ++i)
        if (ibegins(value, words[i])) return true;
    return false;
}

int32_t vceWordWhole(int32_t kind, std::string_view value) {
    size_t n = 0;
    const char* const* words = vceWords(kind, n);
    for (size_t i = 0; i < n; ++i)
        if (iequals(value, words[i])) return static_cast<int32_t>(i);
    return -1;
}

// VceList calls this twice, first with max 0 to count the items. Every comma splits, inside quotes
// too, and an empty list gives one empty item. E.g. Gender="male",Age="adult" gives Gender with
// valueAt 7 and Age with valueAt 18.
size_t splitVceList(std::string_view list, VceItem* items, size_t max) {
    size_t count = 0, at = 0;
    for (;;) {
        size_t comma = list.find(',', at);
        if (comma == std::string_view::npos) comma = list.size();
        std::string_view item = list.substr(at, comma - at);
        const size_t eq = item.find('=');
        if (count < max) {
            if (eq == std::string_view::npos) items[count] = {item, {}, std::string_view::npos};
            else items[count] = {item.substr(0, eq), item.substr(eq + 1), at + eq + 1};
        }
        ++count;
        if (comma == list.size()) return count;
        at = comma + 1;
    }
}

// The items view this heap copy, not the caller's text. HeapText can be neither copied nor moved,
// so VceList cannot be either, and the views stay valid for its life. On allocation failure it
// holds no items and tests false.
VceList::VceList(plat::PrivateHeap* heap, const char* list) : copy(heap, std::strlen(list) + 1) {
    if (!copy) return;
    std::memcpy(copy.get(), list, copy.capacity() - 1);
    text = std::string_view(copy.get(), copy.capacity() - 1);
    items.resize(splitVceList(text, nullptr, 0));
    splitVceList(text, items.data(), items.size());
}

// Here the item's name is the prefix: an item named Gen matches gender, and one with an empty name
// matches any name.
const VceItem* firstItemNamed(const std::vector<VceItem>& items, std::string_view name) {
    for (const VceItem& item : items)
        if (ibegins(item.name, name)) return &item;
    return nullptr;
}

std::string_view quotedName(std::string_view value) {
    if (value.empty() || value[0] != '"') return {};
    value.remove_prefix(1);
    const size_t q = value.find('"');
    return q == std::string_view::npos ? value : value.substr(0, q);
}

// The last test reads the whole list's final byte, so in Gender="male",Age=adult the Gender item
// fails even though its own value is closed.
bool quoteRule(std::string_view list, const VceItem& item) {
    return item.valueAt != std::string_view::npos && !item.value.empty() && item.value[0] == '"' &&
           list.size() > item.valueAt && list.back() == '"';
}

// ---- the manager -------------------------------------------------------

bool mgrSysInfo(int32_t instance, TtsSysInfo& info) {
    std::memset(&info, 0, sizeof info);
    ttsMgrObject* mgr = GetMgrSingleton();
    return mgr && mgr->GetSysInfo(instance, &info) == 0;
}

bool mgrCurrentVoices(int32_t instance, TtsVoiceInfo& info) {
    std::memset(&info, 0, sizeof info);
    ttsMgrObject* mgr = GetMgrSingleton();
    return mgr && mgr->GetVoiceInfo(instance, &info) == 0;
}

bool mgrCurrentVoice(int32_t instance, TtsVoiceEntry& voice) {
    std::memset(&voice, 0, sizeof voice);
    ttsMgrObject* mgr = GetMgrSingleton();
    return mgr && mgr->GetCurrentVoiceInfo(instance, &voice) == 0;
}

bool mgrCurrentEngine(int32_t instance, TtsEngineInfo& info) {
    std::memset(&info, 0, sizeof info);
    ttsMgrObject* mgr = GetMgrSingleton();
    return mgr && mgr->GetCurrentEngineInfo(instance, &info) == 0;
}

bool mgrVoicesOfEngine(int32_t engine, TtsVoiceInfo& info) {
    std::memset(&info, 0, sizeof info);
    ttsMgrObject* mgr = GetMgrSingleton();
    if (mgr && mgr->GetVoiceInfoEx(engine, &info) == 0) return true;
    // Zeroed again after a failed call, so the record is empty whatever the call left in it.
    std::memset(&info, 0, sizeof info);
    return false;
}

// Clamps the manager's count into 0..TTS_SYSINFO_ENGINE_ROWS, which bounds every loop over engine
// rows.
int32_t engineRows(const TtsSysInfo& info) {
    return info.engineCount < 0 ? 0 : info.engineCount > TTS_SYSINFO_ENGINE_ROWS ? TTS_SYSINFO_ENGINE_ROWS
                                                                                  : info.engineCount;
}

int32_t voiceCount(const TtsVoiceInfo& info) {
    return info.count < 0 ? 0 : info.count > TTS_VOICES_PER_ENGINE ? TTS_VOICES_PER_ENGINE : info.count;
}

// The result of mgrSysInfo is not checked: a failed call leaves sys zeroed, so no row is searched
// and -1 comes back. typed is matched as a prefix of a row's language.
int32_t installedLanguageRow(int32_t instance, std::string_view typed, TtsSysInfo& sys) {
    mgrSysInfo(instance, sys);
    for (int32_t i = 0; i < engineRows(sys); ++i)
        if (ibegins(typed, field(sys.engines[i].language))) return i;
    return -1;
}

// Answers the row's engine index, not the row number.
int32_t engineOfLanguage(const TtsSysInfo& info, std::string_view language) {
    for (int32_t i = 0; i < engineRows(info); ++i)
        if (iequals(field(info.engines[i].language), language)) return info.engines[i].index;
    return 0;
}

bool voicesOfLanguage(int32_t instance, std::string_view language, TtsVoiceInfo& info) {
    std::memset(&info, 0, sizeof info);
    TtsSysInfo sys;
    if (!mgrSysInfo(instance, sys)) return false;
    const int32_t engine = engineOfLanguage(sys, language);
    return engine != 0 && mgrVoicesOfEngine(engine, info);
}

int32_t findVoice(const TtsVoiceInfo& info, std::string_view name, bool beginning) {
    for (int32_t i = 0; i < voiceCount(info); ++i) {
        const std::string_view voice = field(info.voices[i].name);
        if (beginning ? ibegins(name, voice) : iequals(name, voice)) return i;
    }
    return -1;
}

// Counts the voices 0..index that share voice index's gender, itself included: genders male,
// female, male give voice 2 place 2. A negative index gives 0.
int32_t placeInGender(const TtsVoiceInfo& info, int32_t index) {
    int32_t place = 0;
    for (int32_t i = 0; i <= index && i < voiceCount(info); ++i)
        if (info.voices[i].gender == info.voices[index].gender) ++place;
    return place;
}

}  // namespace sapi
