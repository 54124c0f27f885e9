// \Rst and \Vce of tagged text.
#include <cstring>
#include <string>
#include <vector>

#include "platform/heap.h"
#include "sapi/eng_command.h"
#include "sapi/tag_convert.h"
#include "tag_words.h"

namespace sapi {

CVceAttr::~CVceAttr() {
    // setEscape takes escape_ from heap_, so the same heap frees it.
    if (escape_) heap_->free(escape_);
}

// The block is value_.size() + 10 bytes, and the escape must be shorter than that: with a
// four-character value, escapes of up to 13 characters fit. On refusal or a failed allocation the
// previous escape stays and false is returned; on success the old one is freed and replaced.
bool CVceAttr::setEscape(std::string_view escape) {
    const size_t size = value_.size() + 10;
    if (!heap_ || escape.size() >= size) return false;
    char* block = static_cast<char*>(heap_->alloc(size, true));
    if (!block) return false;
    std::memcpy(block, escape.data(), escape.size());
    if (escape_) heap_->free(escape_);
    escape_ = block;
    return true;
}

namespace {

// ESC "s", "m" for a male voice and "f" for any other, the voice's place
// among the voices of its gender, a blank.
std::string speakerEscape(const TtsVoiceInfo& voices, int32_t index) {
    // A gender-2 voice for which placeInGender gives 3 yields ESC, "sm3" and a blank.
    return std::string("\x1bs") + (voices.voices[index].gender == 2 ? "m" : "f") +
           std::to_string(placeInGender(voices, index)) + " ";
}

}  // namespace

// ---- \Rst ---------------------------------------------------------------

int32_t CRstTagConv::Convert(char* output, size_t capacity, const char* switchedLanguage) const {
    // Builds the escapes that take the engine back to the mode defaults: a fixed reset prefix,
    // then the default language, then the default voice. A non-empty language from an earlier
    // switch takes the engine's place in the comparison. Returns 0, or -1 with the output emptied
    // when room runs out, since each add after a failed one is skipped.
    EscWriter out(output, capacity);
    const std::string_view defaultLanguage = field(defaults_.language);
    TtsEngineInfo engine;
    mgrCurrentEngine(instance_, engine);
    std::string_view current = field(engine.language);
    // strnlen reads at most 40 characters of the switched language.
    if (switchedLanguage && *switchedLanguage) current = std::string_view(switchedLanguage, strnlen(switchedLanguage, 40));

    bool ok = out.add("\x1b%text \x1b\\chr=normal\\ \x1b" "F \x1b\\prn=RemoveAll\\ ");
    // The compare ignores case. When the languages match, blanks of the escape's exact length are
    // written instead (the language plus 6 for ESC, "[L=" and "] "), so the output has the same
    // length either way; "en-US" takes 11 characters in both branches.
    if (!iequals(current, defaultLanguage))
        ok = ok && out.add("\x1b[L=") && out.add(defaultLanguage) && out.add("] ");
    else
        ok = ok && out.add(std::string(defaultLanguage.size() + 6, ' '));

    TtsVoiceInfo voices;
    voicesOfLanguage(instance_, defaultLanguage, voices);
    int32_t index = -1;
    // The first voice of the default language whose number matches the default voice id is used.
    for (int32_t i = 0; i < voiceCount(voices) && index < 0; ++i)
        if (voices.voices[i].number == defaults_.voiceId) index = i;
    // Without the voice there is nothing to name: blanks keep the shape.
    ok = ok && out.add(index >= 0 ? speakerEscape(voices, index) : std::string(5, ' '));
    if (ok) return 0;
    if (output && capacity) output[0] = 0;
    return -1;
}

// ---- \Vce ---------------------------------------------------------------

void CVceAttributes::dropAttributes() {
    // Nulling each slot after the delete lets walk and the converters call this repeatedly and
    // refill the slots with new.
    for (CVceAttr*& attr : attrs_) {
        delete attr;
        attr = nullptr;
    }
}

// Returns 1 only when every comma-separated name=value item passes and the list ends without a
// trailing comma. An unknown name, a missing "=", a failed value, an empty list or a trailing
// comma gives 0.
int32_t CVceTagConv::Check() const {
    const std::string_view list(list_);
    size_t at = 0;
    for (;;) {
        // The name runs to the first "=" of the rest, past commas if need be.
        const size_t eq = list.find('=', at);
        if (eq == std::string_view::npos) return 0;
        const int32_t kind = vceKind(list.substr(at, eq - at));
        if (kind < 0) return 0;
        const size_t comma = list.find(',', eq + 1);
        const size_t stop = comma == std::string_view::npos ? list.size() : comma;
        // The third field is the value's offset in the whole list, which quoteRule works from.
        const VceItem item{list.substr(at, eq - at), list.substr(eq + 1, stop - eq - 1), eq + 1};
        bool ok = false;
        // Gender, style and mode accept a known word given by its beginning or a value that passes
        // the quote rule; age accepts only a word; any other name needs the quote rule.
        switch (kind) {
        case kGenderAttr:
        case kStyleAttr:
        case kModeAttr: ok = vceWordByBeginning(kind, item.value) || quoteRule(list, item); break;
        case kAgeAttr: ok = vceWordByBeginning(kind, item.value); break;
        default: ok = quoteRule(list, item); break;
        }
        if (!ok) return 0;
        if (comma == std::string_view::npos) return 1;
        at = comma + 1;
    }
}

// Escapes are joined in attrs_ slot order, not in the order of the tag's items, and empty ones are
// skipped. A walk error is returned before anything is written, and an overflow gives -1 with the
// output emptied.
int32_t CVceTagConv::Convert(char* output, size_t capacity, TagVoiceState& state) {
    const int32_t rc = walk(state, true);
    if (rc != 0) return rc;
    EscWriter out(output, capacity);
    bool ok = true;
    for (CVceAttr* attr : attrs_)
        if (attr && !attr->escape().empty()) ok = ok && out.add(attr->escape());
    dropAttributes();
    if (ok) return 0;
    if (output && capacity) output[0] = 0;
    return -1;
}

int32_t CVceTagConv::Resolve(TagVoiceState& state) {
    // Clearing first means the state holds only what this tag sets.
    ClearTagVoiceState(state);
    const int32_t rc = walk(state, false);
    dropAttributes();
    return rc;
}

// Parses list_ into items and applies them to state; with makeEscapes it also builds each
// attribute's engine escape. The first drop leaves every slot empty, so each new below replaces
// nothing. Returns -1 only when the list cannot be parsed, otherwise 0.
int32_t CVceTagConv::walk(TagVoiceState& state, bool makeEscapes) {
    dropAttributes();
    const VceList work(heap_, list_);
    if (!work) return -1;
    attributeCount_ = static_cast<int32_t>(work.items.size());

    // Mode and style matter only for escapes. Only the first item of each name is used, and a
    // value that is not a whole known word keeps the attribute without an escape.
    if (makeEscapes) {
        if (const VceItem* item = firstItemNamed(work.items, "mode")) {
            static constexpr const char* kModes[] = {"\x1b" "AF ", "\x1b" "AP "};
            modeFound_ = 1;
            attrs_[kMode] = new CVceModeAttr(heap_, item->value);
            const int32_t word = vceWordWhole(kModeAttr, item->value);
            if (word >= 0) attrs_[kMode]->setEscape(kModes[word]);
        }
        if (const VceItem* item = firstItemNamed(work.items, "style")) {
            // Words 0 and 1 map to empty escapes, which Convert leaves out.
            static constexpr const char* kStyles[] = {"", "", "\x1b\\chr=computer\\ ", "\x1b\\chr=excited\\ ",
                                                      "\x1b\\chr=singing\\ "};
            styleFound_ = 1;
            attrs_[kStyle] = new CVceStyleAttr(heap_, item->value);
            const int32_t word = vceWordWhole(kStyleAttr, item->value);
            if (word >= 0) attrs_[kStyle]->setEscape(kStyles[word]);
        }
    }

    bool languageTaken = false, genderTaken = false;
    for (const VceItem& item : work.items) {
        switch (vceKind(item.name)) {
        case kLanguageAttr: {
            // Only the first language item counts.
            if (languageTaken) break;
            const std::string_view typed = quotedName(item.value);
            CVceAttr* attr = attrs_[kLanguage] = new CVceLanguageAttr(heap_, item.value);
            languageTaken = true;
            // The escape is set before the installation check, so an uninstalled language still
            // leaves an escape for Convert, while the return below ends the walk without touching
            // state.
            if (makeEscapes) attr->setEscape("\x1b[L=" + std::string(typed) + "] ");
            TtsSysInfo sys;
            if (installedLanguageRow(instance_, typed, sys) < 0) return 0;
            setField(attr->text, typed);
            // A new language clears the voice and the gender.
            setField(state.language, typed);
            setField(state.voice, "");
            state.gender = 0;
            break;
        }
        case kGenderAttr: {
            if (genderTaken) break;
            CVceAttr* attr = attrs_[kGender] = new CVceGenderAttr(heap_, item.value);
            genderTaken = true;
            const int32_t word = vceWordWhole(kGenderAttr, item.value);
            if (word < 0) break;
            // Word 1 asks for gender 1 and every other word for gender 2; word 2 also counts as
            // neutral, and a neutral request never differs from a held gender.
            const int32_t requested = word == 1 ? 1 : 2;
            const bool neutral = word == 2;
            auto differs = [&](int32_t held) { return !neutral && requested != held; };
            bool made;
            // A language set in this tag always takes the request. Otherwise the request must
            // differ from the gender of the held voice (0 when that voice is not found), else from
            // the held gender; a held language alone takes it, and with nothing held the engine's
            // current voice is compared. With gender 1 held, a request for 1 changes nothing and a
            // request for 2 sets the male escape.
            if (languageTaken) {
                made = true;
            } else if (!field(state.voice).empty()) {
                TtsVoiceInfo voices;
                if (!field(state.language).empty()) voicesOfLanguage(instance_, field(state.language), voices);
                else mgrCurrentVoices(instance_, voices);
                const int32_t index = findVoice(voices, field(state.voice), false);
                made = differs(index >= 0 ? voices.voices[index].gender : 0);
            } else if (state.gender != 0) {
                made = differs(state.gender);
            } else if (!field(state.language).empty()) {
                made = true;
            } else {
                TtsVoiceEntry current;
                mgrCurrentVoice(instance_, current);
                made = differs(current.gender);
            }
            if (!made) break;
            attr->code = requested;
            if (makeEscapes) attr->setEscape(requested == 1 ? "\x1bsf1 " : "\x1bsm1 ");
            state.gender = requested;
            break;
        }
        case kSpeakerAttr: {
            const std::string_view typed = quotedName(item.value);
            TtsVoiceInfo voices;
            // Voices come from this tag's language, else from the state's language, else from the
            // engine's current voices.
            if (languageTaken) voicesOfLanguage(instance_, field(attrs_[kLanguage]->text), voices);
            else if (!field(state.language).empty()) voicesOfLanguage(instance_, field(state.language), voices);
            else mgrCurrentVoices(instance_, voices);
            const int32_t index = findVoice(voices, typed, true);
            if (index < 0) break;
            // A gender given in this tag must match the voice; when it does, the speaker's escape
            // takes the place of the gender's.
            if (genderTaken) {
                if (voices.voices[index].gender != attrs_[kGender]->code) break;
                delete attrs_[kGender];
                attrs_[kGender] = nullptr;
            }
            CVceAttr* attr = attrs_[kSpeaker] = new CVceSpeakerAttr(heap_, item.value);
            setField(attr->text, typed);
            if (makeEscapes) attr->setEscape(speakerEscape(voices, index));
            setField(state.voice, typed);
            state.gender = 0;
            // The first speaker that resolves ends the walk, so later items are not applied.
            return 0;
        }
        default: break;
        }
    }
    return 0;
}

}  // namespace sapi
