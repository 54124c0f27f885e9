#pragma once
// SAPI control tags of tagged text: recognising a tag and checking its
// parameter, and turning a checked tag into the preprocessor's escape
// sequences. Converters are made for one tag, convert once and are deleted;
// their work strings live on the text-control object's private heap.
#include <cstddef>
#include <cstdint>

#include "sapi/modedefaults.h"

namespace plat {
class PrivateHeap;
}

namespace sapi {

class CEngCommandTable;

// The value buffer of ParseTagParameter and the output of ConvertTagToEscape.
inline constexpr size_t kTagBufferChars = 2048;

enum TagIndex : int32_t {
    kTagCom = 0, kTagEmp, kTagMrk, kTagPau, kTagPit, kTagPrn, kTagPrt, kTagSpd,
    kTagVol, kTagCtx, kTagRst, kTagEng, kTagVce, kTagRms, kTagChr, kTagPro,
    kTagCount
};

// The voice a chunk's \Vce tags chose; all zero at the start of each chunk.
struct TagVoiceState {
    char language[40];  // empty: none
    char voice[40];     // empty: none
    int32_t gender;     // 1 female, 2 male, 0 none
};

void ClearTagVoiceState(TagVoiceState& state);

// The tag of `name` (three characters, any case); -1 when none.
int32_t FindTagIndex(const char* name);

// Checks the tag whose backslash is text[backslash], the range ending before
// text[end]. 1 with the value in `value` (kTagBufferChars); else 0. The
// parameter length is set when the tag is known and terminated. A known tag
// without its closing backslash (or with a parameter over 2047 characters)
// is overwritten with blanks up to the end of the range.
int32_t ParseTagParameter(char* text, int32_t backslash, int32_t end, const char* name, int32_t& tagIndex,
                          int32_t& paramLength, char* value, int32_t instance, CEngCommandTable* engTable,
                          plat::PrivateHeap* heap);

// Writes the escapes of a checked tag into `output` (kTagBufferChars,
// 0-terminated). 0; -1 for a \Mrk value over 2000 characters; -5 when the
// converter fails (the output is then empty).
int32_t ConvertTagToEscape(int32_t tagIndex, const char* value, char* output, int32_t instance,
                           CEngCommandTable* engTable, TagVoiceState& state, plat::PrivateHeap* heap,
                           ModeVoiceDefaults defaults);

// ---- converters ---------------------------------------------------------
// Convert clears the output, writes at most `capacity` characters with the
// terminator, and answers 0 or a nonzero code (an output that would not fit
// is a failure).

// The one value a converter reads, borrowed from its caller.
class CValueConv {
public:
    explicit CValueConv(const char* value) : value_(value ? value : "") {}

protected:
    const char* value_;
};

class CChrTagConv : CValueConv {
public:
    using CValueConv::CValueConv;
    // 1 when every element before a comma begins a character word and the
    // last is one.
    int32_t Check() const;
    int32_t Convert(char* output, size_t capacity) const;
};

class CCtxTagConv : CValueConv {
public:
    using CValueConv::CValueConv;
    int32_t Check() const;
    int32_t Convert(char* output, size_t capacity) const;
};

class CPrtTagConv : CValueConv {
public:
    using CValueConv::CValueConv;
    int32_t Convert(char* output, size_t capacity) const;
};

class CPauTagConv : CValueConv {
public:
    using CValueConv::CValueConv;
    int32_t Convert(char* output, size_t capacity) const;
};

class CVolTagConv : CValueConv {
public:
    using CValueConv::CValueConv;
    int32_t Convert(char* output, size_t capacity) const;
};

// \Pit and \Spd: the level for the language and gender the chunk's voice
// state points at; four blanks when the value is out of range, -1 when a
// manager call fails.
class CLevelTagConv : CValueConv {
public:
    int32_t Convert(char* output, size_t capacity) const;

protected:
    CLevelTagConv(const char* value, int32_t instance, const TagVoiceState& state, bool pitch)
        : CValueConv(value), instance_(instance), state_(state), pitch_(pitch) {}

private:
    int32_t instance_;
    TagVoiceState state_;
    bool pitch_;
};

class CPitTagConv : public CLevelTagConv {
public:
    CPitTagConv(const char* value, int32_t instance, const TagVoiceState& state)
        : CLevelTagConv(value, instance, state, true) {}
};

class CSpdTagConv : public CLevelTagConv {
public:
    CSpdTagConv(const char* value, int32_t instance, const TagVoiceState& state)
        : CLevelTagConv(value, instance, state, false) {}
};

// \Rst: back to the mode's language and voice.
class CRstTagConv {
public:
    CRstTagConv(int32_t instance, const ModeVoiceDefaults& defaults) : instance_(instance), defaults_(defaults) {}
    // The language a \Vce of the chunk switched to (may be empty or null).
    int32_t Convert(char* output, size_t capacity, const char* switchedLanguage) const;

private:
    int32_t instance_;
    ModeVoiceDefaults defaults_;
};

class CVceAttr;

// What the \Vce converters of tagged text and of injected text share: the
// borrowed attribute list, the manager instance, the heap for work strings
// and the five attribute objects, each present or absent.
class CVceAttributes {
public:
    CVceAttributes(const CVceAttributes&) = delete;
    CVceAttributes& operator=(const CVceAttributes&) = delete;

protected:
    CVceAttributes(const char* list, int32_t instance, plat::PrivateHeap* heap)
        : list_(list ? list : ""), instance_(instance), heap_(heap) {}
    ~CVceAttributes() { dropAttributes(); }
    void dropAttributes();

    enum Slot { kLanguage, kGender, kSpeaker, kStyle, kMode, kSlots };
    int32_t attributeCount_ = 0;
    int32_t styleFound_ = 0;
    int32_t modeFound_ = 0;
    const char* list_;
    int32_t instance_;
    plat::PrivateHeap* heap_;
    CVceAttr* attrs_[kSlots] = {};
};

// \Vce: language, gender, speaker, style and mode attributes.
class CVceTagConv : CVceAttributes {
public:
    CVceTagConv(const char* list, int32_t instance, plat::PrivateHeap* heap)
        : CVceAttributes(list, instance, heap) {}

    // The attribute-list check of tagged text: 1 acceptable, 0 not.
    int32_t Check() const;
    // Escapes in the fixed order language, gender, speaker, style, mode;
    // updates the chunk's voice state. 0, or -1 when work memory fails.
    int32_t Convert(char* output, size_t capacity, TagVoiceState& state);
    // Clears the state and fills it from the language, gender and speaker
    // attributes without making escapes.
    int32_t Resolve(TagVoiceState& state);

private:
    int32_t walk(TagVoiceState& state, bool makeEscapes);
};

}  // namespace sapi
