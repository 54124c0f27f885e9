#pragma once
// What the tag converters share: the word tables, caseless comparison,
// heap strings, the \Vce attribute list and the voice lookups through the
// manager object.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "vctts.h"

namespace plat {
class PrivateHeap;
}

namespace sapi {

inline constexpr char kEsc = '\x1b';

bool iequals(std::string_view a, std::string_view b);
// `head` is a beginning of `word` (any case); an empty head begins every word.
bool ibegins(std::string_view head, std::string_view word);

// A text field of a record, up to its first 0 or its size.
template <size_t N>
std::string_view field(const char (&text)[N]) {
    return {text, strnlen(text, N)};
}
// Copies at most N - 1 characters and terminates.
template <size_t N>
void setField(char (&dst)[N], std::string_view src) {
    const size_t n = src.size() < N - 1 ? src.size() : N - 1;
    if (n) std::memcpy(dst, src.data(), n);
    std::memset(dst + n, 0, N - n);
}

// A zero-filled block of the heap, released with the object; null when the
// heap is missing or out of memory.
class HeapText {
public:
    HeapText(plat::PrivateHeap* heap, size_t chars);
    ~HeapText();
    HeapText(const HeapText&) = delete;
    HeapText& operator=(const HeapText&) = delete;
    char* get() const { return p_; }
    size_t capacity() const { return n_; }
    explicit operator bool() const { return p_ != nullptr; }

private:
    plat::PrivateHeap* heap_;
    char* p_ = nullptr;
    size_t n_ = 0;
};

// Reads a number as the C library does: leading blanks and a sign allowed,
// the digits up to the first other character, saturating at the type's
// limits. False when no digit comes.
bool readNumber64(std::string_view text, int64_t& out);
bool readNumber32(std::string_view text, int32_t& out);

// ---- word tables -------------------------------------------------------

struct WordCode {
    const char* word;  // with its double quotes
    const char* code;
};

// The character words in table order with their escapes ("" for a word that
// becomes a single blank).
extern const WordCode kChrWords[17];
// The index of the first character word `element` begins (any case, an
// empty element the first word); -1 when none.
int32_t chrWordByBeginning(std::string_view element);
int32_t chrWordWhole(std::string_view element);

// \Vce attribute kinds in name order.
enum VceKind : int32_t { kLanguageAttr, kAccentAttr, kDialectAttr, kGenderAttr, kSpeakerAttr, kAgeAttr,
                         kStyleAttr, kModeAttr };
// The first attribute name that `name` begins (any case); -1 when none.
int32_t vceKind(std::string_view name);
// The words of a gender, age, style or mode value, quoted; null for others.
const char* const* vceWords(int32_t kind, size_t& count);
// The first value word `value` begins (any case); false when none.
bool vceWordByBeginning(int32_t kind, std::string_view value);
// The index of the value word equal to `value` (any case), -1 when none.
int32_t vceWordWhole(int32_t kind, std::string_view value);

// One attribute of a \Vce list: name "=" value, the value up to the next
// comma or the end of the list.
struct VceItem {
    std::string_view name, value;
    size_t valueAt;  // where the value begins in the list
};
// The items in order, the name ending at the item's first "=" (an item
// without "=" has an empty value and valueAt npos). At most `max` items are
// stored; answers the count of items.
size_t splitVceList(std::string_view list, VceItem* items, size_t max);
// A work copy of a \Vce list on the heap, cut into its items.
struct VceList {
    VceList(plat::PrivateHeap* heap, const char* list);
    explicit operator bool() const { return static_cast<bool>(copy); }
    HeapText copy;
    std::string_view text;
    std::vector<VceItem> items;
};
// The first item whose name begins `name` (any case); null when none.
const VceItem* firstItemNamed(const std::vector<VceItem>& items, std::string_view name);
// The typed name of a quoted value: from after the opening quote to the next
// quote, or to the value's end.
std::string_view quotedName(std::string_view value);
// The value begins with a double quote and the list from it on ends with one.
bool quoteRule(std::string_view list, const VceItem& item);

// One attribute of a \Vce list: its value (borrowed from the list) and the
// escape it made, kept on the heap.
class CVceAttr {
public:
    CVceAttr(plat::PrivateHeap* heap, std::string_view value) : heap_(heap), value_(value) {}
    virtual ~CVceAttr();
    CVceAttr(const CVceAttr&) = delete;
    CVceAttr& operator=(const CVceAttr&) = delete;

    std::string_view value() const { return value_; }
    // Keeps `escape` in a block of the value's length + 10; false when that
    // cannot be had or is too small.
    bool setEscape(std::string_view escape);
    std::string_view escape() const { return escape_ ? std::string_view(escape_) : std::string_view(); }

    char text[40] = {};  // the language matched or the voice typed
    int32_t code = 0;    // gender, style or mode code

private:
    plat::PrivateHeap* heap_;
    std::string_view value_;
    char* escape_ = nullptr;
};
class CVceLanguageAttr final : public CVceAttr { using CVceAttr::CVceAttr; };
class CVceGenderAttr final : public CVceAttr { using CVceAttr::CVceAttr; };
class CVceSpeakerAttr final : public CVceAttr { using CVceAttr::CVceAttr; };
class CVceStyleAttr final : public CVceAttr { using CVceAttr::CVceAttr; };
class CVceModeAttr final : public CVceAttr { using CVceAttr::CVceAttr; };

// ---- the manager -------------------------------------------------------

// Each call zeroes its record first, so a failed call reads as empty; false
// when the call fails or no manager exists.
bool mgrSysInfo(int32_t instance, TtsSysInfo& info);
bool mgrCurrentVoices(int32_t instance, TtsVoiceInfo& info);
bool mgrCurrentVoice(int32_t instance, TtsVoiceEntry& voice);
bool mgrCurrentEngine(int32_t instance, TtsEngineInfo& info);
bool mgrVoicesOfEngine(int32_t engine, TtsVoiceInfo& info);

int32_t engineRows(const TtsSysInfo& info);
// The first engine row whose language `typed` begins (any case); -1 when
// none. `sys` is filled.
int32_t installedLanguageRow(int32_t instance, std::string_view typed, TtsSysInfo& sys);
int32_t voiceCount(const TtsVoiceInfo& info);
// The engine index of the first row whose language equals `language` (any
// case); 0 when none.
int32_t engineOfLanguage(const TtsSysInfo& info, std::string_view language);
// The voices of the first engine whose language equals `language`; false
// (and an empty list) when none or a call fails.
bool voicesOfLanguage(int32_t instance, std::string_view language, TtsVoiceInfo& info);
// The first voice whose name equals (or, with `beginning`, begins with)
// `name`, any case; -1 when none.
int32_t findVoice(const TtsVoiceInfo& info, std::string_view name, bool beginning);
// The 1-based place of voice `index` among the voices of its gender.
int32_t placeInGender(const TtsVoiceInfo& info, int32_t index);

}  // namespace sapi
