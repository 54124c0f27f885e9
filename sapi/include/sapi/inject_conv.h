#pragma once
// The values of injected tags turned into settings: a character word, a
// context word, a pause, a pronunciation entry and a voice choice. Each
// converter is made for one value, used once and deleted.
#include <cstddef>
#include <cstdint>

#include "sapi/tag_convert.h"

namespace sapi {

// One pronunciation of an injected \Prn tag.
struct InjectPronEntry {
    char word[50];
    char pron[200];
    InjectPronEntry* next;
};

struct InjectVoiceChoice {
    char language[40];  // as typed; empty: none
    char voice[40];     // as typed; empty: none
    int32_t gender;     // 1 female, 2 male, 0 none
    int32_t style;      // 1 computer, 2 excited, 3 singsong, 0 none
    int32_t mode;       // 1 fluent, 2 precise, 0 none
};

// "normal", "calm", "monotone", "whisper" or nothing; 0, or -1 when the word
// does not fit.
class CChrInjectConv : CValueConv {
public:
    using CValueConv::CValueConv;
    int32_t Convert(char* output, size_t capacity) const;
};

// The context word the processor selects; -1 for a word it does not know or
// one that does not fit.
class CCtxInjectConv : CValueConv {
public:
    using CValueConv::CValueConv;
    int32_t Convert(char* output, size_t capacity) const;
};

// Milliseconds in decimal (at most 10000000), empty for "0"; -1 for a number
// below 1 or one that does not fit.
class CPauInjectConv : CValueConv {
public:
    using CValueConv::CValueConv;
    int32_t Convert(char* output, size_t capacity) const;
};

// Word and pronunciation split at the first "="; -1 (the entry cleared) when
// the word is over 49 or the pronunciation over 199 characters.
class CPrnInjectConv : CValueConv {
public:
    using CValueConv::CValueConv;
    int32_t Convert(InjectPronEntry& entry) const;
};

// SAPI pitch, speed and volume values as engine levels (0 with the level,
// or -1). Nothing uses them yet.
class CLevelInjectConv : CValueConv {
public:
    int32_t Convert(int32_t& level) const;

protected:
    CLevelInjectConv(const char* value, const char* language, int32_t gender, bool pitch)
        : CValueConv(value), language_(language), gender_(gender), pitch_(pitch) {}

private:
    const char* language_;
    int32_t gender_;
    bool pitch_;
};

class CPitInjectConv : public CLevelInjectConv {
public:
    CPitInjectConv(const char* value, const char* language, int32_t gender)
        : CLevelInjectConv(value, language, gender, true) {}
};

class CSpdInjectConv : public CLevelInjectConv {
public:
    CSpdInjectConv(const char* value, const char* language, int32_t gender)
        : CLevelInjectConv(value, language, gender, false) {}
};

class CVolInjectConv : CValueConv {
public:
    using CValueConv::CValueConv;
    int32_t Convert(int32_t& level) const;
};

class CVceInjectConv : CVceAttributes {
public:
    CVceInjectConv(const char* list, int32_t instance, plat::PrivateHeap* heap)
        : CVceAttributes(list, instance, heap) {}

    // 1 when every attribute is known and its value fits what is installed.
    int32_t Check();
    // 0 with the choice filled, -1 when work memory fails.
    int32_t Resolve(InjectVoiceChoice& choice);

    // The installed language the check found (empty until then).
    const char* validatedLanguage() const { return language_; }

private:
    char language_[40] = {};
};

}  // namespace sapi
