/*
 * Converts the values of single inject tags into the forms the processor records: words for
 * character and context, a millisecond string for pauses, a dictionary entry and numeric levels.
 * Each converter reads its own value_ string. Convert methods report 0 on success and -1 on
 * failure, while CVceInjectConv::Check reports 1 for valid and 0 otherwise. CVceInjectConv checks
 * a voice attribute list against installed languages and voices, and Resolve reduces it to one
 * InjectVoiceChoice through the attrs_ slots, which it clears before and after use.
 */
#include "sapi/inject_conv.h"

#include <cstring>
#include <string>
#include <vector>

#include "platform/heap.h"
#include "sapi/levels.h"
#include "tag_words.h"

namespace sapi {

namespace {

// Writes `text` and its terminator when both fit; else an empty output and -1.
int32_t put(char* output, size_t capacity, std::string_view text) {
    // A null output or zero capacity fails without writing; text needs one byte more than its
    // length, so capacity 5 takes at most four characters.
    if (!output || capacity == 0) return -1;
    if (text.size() >= capacity) {
        output[0] = 0;
        return -1;
    }
    if (!text.empty()) std::memcpy(output, text.data(), text.size());
    output[text.size()] = 0;
    return 0;
}

// Drops the first and last character, here the quotes, so "calm" becomes calm; word must hold at
// least two characters.
std::string_view unquoted(std::string_view word) { return word.substr(1, word.size() - 2); }

}  // namespace

// The part before a comma is matched with ibegins, and the part after it, or the whole value when
// there is no comma, with iequals; a match after the comma replaces one before it. When nothing
// matches, the empty word is written and the result is still 0.
int32_t CChrInjectConv::Convert(char* output, size_t capacity) const {
    static constexpr const char* kWords[] = {"\"normal\"", "\"calm\"", "\"monotone\"", "\"whisper\""};
    const std::string_view value(value_);
    std::string_view word;
    const size_t comma = value.find(',');
    if (comma != std::string_view::npos)
        for (const char* w : kWords)
            if (ibegins(value.substr(0, comma), w)) {
                word = unquoted(w);
                break;
            }
    const std::string_view rest = comma == std::string_view::npos ? value : value.substr(comma + 1);
    for (const char* w : kWords)
        if (iequals(rest, w)) word = unquoted(w);
    return put(output, capacity, word);
}

// Only the listed forms pass, compared with iequals, and each is written as its code, copied as
// text; anything else clears the output and fails.
int32_t CCtxInjectConv::Convert(char* output, size_t capacity) const {
    static constexpr WordCode kWords[] = {
        {"\"unknown\"", "normal"}, {"\"normal\"", "normal"}, {"normal", "normal"},
        {"\"address\"", "address"}, {"\"c\"", "02"},         {"\"document\"", "03"},
        {"\"e-mail\"", "email"},    {"\"email\"", "email"},  {"\"numbers\"", "05"},
        {"\"spreadsheet\"", "06"},
    };
    const std::string_view value(value_);
    for (const WordCode& w : kWords)
        if (iequals(value, w.word)) return put(output, capacity, w.code);
    if (output && capacity) output[0] = 0;
    return -1;
}

int32_t CPauInjectConv::Convert(char* output, size_t capacity) const {
    const std::string_view value(value_);
    // A value of 0 gives an empty output and success.
    if (value == "0") return put(output, capacity, "");
    int32_t ms = 0;
    // Other values must read as a number of at least 1 and are capped, so 25000000 is written as
    // 10000000.
    if (!readNumber32(value, ms) || ms < 1) {
        if (output && capacity) output[0] = 0;
        return -1;
    }
    return put(output, capacity, std::to_string(ms > 10000000 ? 10000000 : ms));
}

int32_t CPrnInjectConv::Convert(InjectPronEntry& entry) const {
    // Zeroing terminates both strings and leaves next null, which the processor relies on when it
    // copies the entry into its list.
    std::memset(&entry, 0, sizeof entry);
    const std::string_view value(value_);
    const size_t eq = value.find('=');
    // Text without = is a word with an empty pronunciation.
    const std::string_view word = value.substr(0, eq);
    const std::string_view pron = eq == std::string_view::npos ? std::string_view() : value.substr(eq + 1);
    // Cut entries would add a different word to the dictionary.
    if (word.size() >= sizeof entry.word || pron.size() >= sizeof entry.pron) return -1;
    if (!word.empty()) std::memcpy(entry.word, word.data(), word.size());
    if (!pron.empty()) std::memcpy(entry.pron, pron.data(), pron.size());
    return 0;
}

int32_t CLevelInjectConv::Convert(int32_t& level) const {
    int32_t v = 0;
    if (!readNumber32(value_, v)) return -1;
    // The number goes through the pitch or speed mapping for language_ and gender_; a nonzero
    // result fails, otherwise level takes v after the call.
    if ((pitch_ ? PitchValueToLevel(language_, gender_, v) : SpeedValueToLevel(language_, gender_, v)) != 0)
        return -1;
    level = v;
    return 0;
}

int32_t CVolInjectConv::Convert(int32_t& level) const {
    // A value of 0 passes through as level 0; other values must be at least 1 before
    // VolumeValueToLevel sees them.
    if (std::strcmp(value_, "0") == 0) {
        level = 0;
        return 0;
    }
    int64_t n = 0;
    if (!readNumber64(value_, n) || n < 1) return -1;
    level = VolumeValueToLevel(static_cast<uint64_t>(n));
    return 0;
}

// ---- \Vce ---------------------------------------------------------------

int32_t CVceInjectConv::Check() {
    // Returns 1 only when every item has a value and passes the check for its kind; any other
    // attribute name fails.
    const std::string_view list(list_);
    // splitVceList is called once with no buffer to size the vector, then again to fill it.
    std::vector<VceItem> items(splitVceList(list, nullptr, 0));
    splitVceList(list, items.data(), items.size());
    bool languageSeen = false;
    std::memset(language_, 0, sizeof language_);
    for (const VceItem& item : items) {
        if (item.valueAt == std::string_view::npos) return 0;
        const int32_t kind = vceKind(item.name);
        switch (kind) {
        case kLanguageAttr: {
            // The language must be installed; the name the system stores for it replaces
            // language_, so a later speaker is sought among that language's voices.
            if (!quoteRule(list, item)) return 0;
            const std::string_view typed = quotedName(item.value);
            TtsSysInfo sys;
            const int32_t row = installedLanguageRow(instance_, typed, sys);
            if (row < 0) return 0;
            setField(language_, field(sys.engines[row].language));
            languageSeen = true;
            break;
        }
        case kAccentAttr:
        case kDialectAttr:
            if (!quoteRule(list, item)) return 0;
            break;
        case kSpeakerAttr: {
            if (!quoteRule(list, item)) return 0;
            TtsVoiceInfo voices;
            // Before any language item, speakers are sought among the current voices.
            if (languageSeen) voicesOfLanguage(instance_, field(language_), voices);
            else mgrCurrentVoices(instance_, voices);
            if (findVoice(voices, quotedName(item.value), true) < 0) return 0;
            break;
        }
        case kGenderAttr:
        case kAgeAttr:
        case kStyleAttr:
        case kModeAttr:
            // These need a word that vceWordByBeginning accepts.
            if (!vceWordByBeginning(kind, item.value)) return 0;
            break;
        default: return 0;
        }
    }
    return 1;
}

int32_t CVceInjectConv::Resolve(InjectVoiceChoice& choice) {
    // Mode and style come from the first item with that name, wherever it sits. Language, gender
    // and speaker are taken in list order, and a found speaker ends the scan and discards the
    // gender. Returns -1 only when the list cannot be built.
    std::memset(&choice, 0, sizeof choice);
    dropAttributes();
    const VceList work(heap_, list_);
    if (!work) return -1;
    attributeCount_ = static_cast<int32_t>(work.items.size());

    if (const VceItem* item = firstItemNamed(work.items, "mode")) {
        modeFound_ = 1;
        attrs_[kMode] = new CVceModeAttr(heap_, item->value);
        // A vceWordWhole result of -1 gives code 0, so only whole-word matches set a mode.
        attrs_[kMode]->code = vceWordWhole(kModeAttr, item->value) + 1;
    }
    if (const VceItem* item = firstItemNamed(work.items, "style")) {
        // business and casual have no code of their own
        static constexpr int32_t kCodes[] = {0, 0, 0, 1, 2, 3};
        styleFound_ = 1;
        attrs_[kStyle] = new CVceStyleAttr(heap_, item->value);
        // Word index 2 gives kCodes[3] = 1, and a failed match (-1) gives kCodes[0] = 0.
        attrs_[kStyle]->code = kCodes[vceWordWhole(kStyleAttr, item->value) + 1];
    }

    bool languageTaken = false, genderTaken = false, speakerTaken = false;
    for (const VceItem& item : work.items) {
        const int32_t kind = vceKind(item.name);
        // A language after a speaker is ignored. The language text is kept even when it is not
        // installed, but then the scan stops and later items are not read.
        if (kind == kLanguageAttr && !languageTaken && !speakerTaken) {
            const std::string_view typed = quotedName(item.value);
            CVceAttr* attr = attrs_[kLanguage] = new CVceLanguageAttr(heap_, item.value);
            setField(attr->text, typed);
            languageTaken = true;
            TtsSysInfo sys;
            if (installedLanguageRow(instance_, typed, sys) < 0) break;
        } else if (kind == kGenderAttr && !genderTaken && !speakerTaken) {
            CVceAttr* attr = attrs_[kGender] = new CVceGenderAttr(heap_, item.value);
            genderTaken = true;
            const int32_t word = vceWordWhole(kGenderAttr, item.value);
            if (word < 0) continue;
            // Word 1 requests 1 and every other word requests 2. With no language, the code is set
            // only when the word is not 2 and the request differs from the current voice: word 0
            // with a current gender of 1 gives code 2.
            const int32_t requested = word == 1 ? 1 : 2;
            bool set = languageTaken;
            if (!set && word != 2) {
                TtsVoiceEntry current;
                mgrCurrentVoice(instance_, current);
                set = requested != current.gender;
            }
            if (set) attr->code = requested;
        } else if (kind == kSpeakerAttr && !speakerTaken) {
            speakerTaken = true;
            const std::string_view typed = quotedName(item.value);
            TtsVoiceInfo voices;
            if (languageTaken) voicesOfLanguage(instance_, field(attrs_[kLanguage]->text), voices);
            else mgrCurrentVoices(instance_, voices);
            const int32_t index = findVoice(voices, typed, true);
            if (index < 0) continue;
            if (genderTaken && voices.voices[index].gender != attrs_[kGender]->code) continue;
            delete attrs_[kGender];
            attrs_[kGender] = nullptr;
            CVceAttr* attr = attrs_[kSpeaker] = new CVceSpeakerAttr(heap_, item.value);
            setField(attr->text, typed);
            break;
        }
    }

    if (attrs_[kLanguage]) setField(choice.language, field(attrs_[kLanguage]->text));
    if (attrs_[kSpeaker]) setField(choice.voice, field(attrs_[kSpeaker]->text));
    if (attrs_[kGender]) choice.gender = attrs_[kGender]->code;
    if (attrs_[kStyle]) choice.style = attrs_[kStyle]->code;
    if (attrs_[kMode]) choice.mode = attrs_[kMode]->code;
    dropAttributes();
    return 0;
}

}  // namespace sapi
