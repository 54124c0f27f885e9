#pragma once
// The values of injected tags turned into settings: a character word, a
// context word, a pause, a pronunciation entry and a voice choice. Each
// converter is made for one value, used once and deleted.
#include <cstddef>
#include <cstdint>

namespace plat {
class PrivateHeap;
}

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
class CChrInjectConv {
public:
    explicit CChrInjectConv(const char* value) : value_(value) {}
    int32_t Convert(char* output, size_t capacity) const;

private:
    const char* value_;
};

// The context word the processor selects; -1 for a word it does not know or
// one that does not fit.
class CCtxInjectConv {
public:
    explicit CCtxInjectConv(const char* value) : value_(value) {}
    int32_t Convert(char* output, size_t capacity) const;

private:
    const char* value_;
};

// Milliseconds in decimal (at most 10000000), empty for "0"; -1 for a number
// below 1 or one that does not fit.
class CPauInjectConv {
public:
    explicit CPauInjectConv(const char* value) : value_(value) {}
    int32_t Convert(char* output, size_t capacity) const;

private:
    const char* value_;
};

// Word and pronunciation split at the first "="; -1 (the entry cleared) when
// the word is over 49 or the pronunciation over 199 characters.
class CPrnInjectConv {
public:
    explicit CPrnInjectConv(const char* value) : value_(value) {}
    int32_t Convert(InjectPronEntry& entry) const;

private:
    const char* value_;
};

// SAPI pitch, speed and volume values as engine levels (0 with the level,
// or -1). Nothing uses them yet.
class CPitInjectConv {
public:
    CPitInjectConv(const char* value, const char* language, int32_t gender)
        : value_(value), language_(language), gender_(gender) {}
    int32_t Convert(int32_t& level) const;

private:
    const char* value_;
    const char* language_;
    int32_t gender_;
};

class CSpdInjectConv {
public:
    CSpdInjectConv(const char* value, const char* language, int32_t gender)
        : value_(value), language_(language), gender_(gender) {}
    int32_t Convert(int32_t& level) const;

private:
    const char* value_;
    const char* language_;
    int32_t gender_;
};

class CVolInjectConv {
public:
    explicit CVolInjectConv(const char* value) : value_(value) {}
    int32_t Convert(int32_t& level) const;

private:
    const char* value_;
};

class CVceAttr;

class CVceInjectConv {
public:
    CVceInjectConv(const char* list, int32_t instance, plat::PrivateHeap* heap);
    ~CVceInjectConv();
    CVceInjectConv(const CVceInjectConv&) = delete;
    CVceInjectConv& operator=(const CVceInjectConv&) = delete;

    // 1 when every attribute is known and its value fits what is installed.
    int32_t Check();
    // 0 with the choice filled, -1 when work memory fails.
    int32_t Resolve(InjectVoiceChoice& choice);

    // The installed language the check found (empty until then).
    const char* validatedLanguage() const { return language_; }

private:
    enum Slot { kLanguage, kGender, kSpeaker, kStyle, kMode, kSlots };
    void dropAttributes();

    int32_t attributeCount_ = 0;
    int32_t styleFound_ = 0;
    int32_t modeFound_ = 0;
    const char* list_;
    char language_[40] = {};
    int32_t instance_;
    plat::PrivateHeap* heap_;
    CVceAttr* attrs_[kSlots] = {};
};

}  // namespace sapi
