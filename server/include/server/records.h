#pragma once
// Records the server hands to clients about the system and its voices.
#include <cstddef>
#include <cstdint>

// One engine row of TtsSysInfo.
struct TtsSysEngineRow {
    int32_t index;  // 1-based
    char modulePath[40];
    char language[40];
    char version[10];
    char pad[2];
};
static_assert(sizeof(TtsSysEngineRow) == 96);

// What a client learns of the system (2492 bytes).
struct TtsSysInfo {
    char product[40];
    char version[10];
    char pad[2];
    int32_t fixed[5];  // 1, 0, 1, 1, 0
    int32_t maxInstances;
    int32_t instanceCount;
    int32_t engineCount;
    int32_t reserved1;
    int32_t reserved2;
    TtsSysEngineRow engines[25];
};
static_assert(sizeof(TtsSysInfo) == 2492);
static_assert(offsetof(TtsSysInfo, fixed) == 52);
static_assert(offsetof(TtsSysInfo, instanceCount) == 76);
static_assert(offsetof(TtsSysInfo, reserved1) == 84);
static_assert(offsetof(TtsSysInfo, engines) == 92);

// Gender and age codes of a voice.
enum TtsVoiceGender : int32_t { kGenderFemale = 1, kGenderMale = 2, kGenderBaby = 4, kGenderChild = 8, kGenderNeutral = 16 };
enum TtsVoiceAge : int32_t {
    kAgeBaby = 1, kAgeToddler = 2, kAgeChild = 4, kAgeAdolescent = 8, kAgeAdult = 16, kAgeElderly = 32
};

struct TtsVoiceEntry {
    int32_t number;  // 1-based within the engine's language
    int32_t gender;  // enumerations: 32-bit here, 16-bit on the wire
    int32_t age;
    char name[40];
    char version[20];
};
static_assert(sizeof(TtsVoiceEntry) == 72);

constexpr int32_t kMaxVoiceEntries = 20;

struct TtsVoiceInfo {
    char language[40];
    int32_t count;
    TtsVoiceEntry voices[kMaxVoiceEntries];
};
static_assert(sizeof(TtsVoiceInfo) == 1484);

// Gender and age codes of a voice description's words; 0 for another word.
int32_t VoiceGenderCode(const char* word);
int32_t VoiceAgeCode(const char* word);

// The six speech settings in the instance's order.
struct TtsSpeechMode {
    int32_t volume;
    int32_t pitch;
    int32_t speed;
    int32_t speaker;
    int32_t silence;
    int32_t readMode;
};
static_assert(sizeof(TtsSpeechMode) == 24);

constexpr int32_t kNotifyEvents = 20;

// Which events reach a client and where (164 bytes). A value is a window
// handle or a callback address the client gave: kept, handed back, never used.
struct TtsNotifyTable {
    int32_t enabled[kNotifyEvents];
    int32_t value[kNotifyEvents];
    int32_t markerMask;
};
static_assert(sizeof(TtsNotifyTable) == 164);
static_assert(offsetof(TtsNotifyTable, markerMask) == 160);

// What an instance is set to (52 bytes).
struct TtsAppInfo {
    int32_t instanceId;
    int32_t unused;  // the slot's client value
    int32_t engineIndex;
    int32_t userDictCount;
    int32_t systemMode;
    int32_t speechMode[6];  // TtsSpeechMode order
    int32_t frequency;
    int32_t zero;
};
static_assert(sizeof(TtsAppInfo) == 52);
static_assert(offsetof(TtsAppInfo, frequency) == 44);

// One text context: version, short name, description, manufacturer.
struct TtsCtxModeEntry {
    int32_t number;  // 1-based
    char text1[16];
    char text2[20];
    char text3[80];
    char text4[40];
};
static_assert(sizeof(TtsCtxModeEntry) == 160);

constexpr int32_t kMaxCtxEntries = 32;

struct TtsCtxModeInfo {
    char language[40];
    int32_t count;
    TtsCtxModeEntry contexts[kMaxCtxEntries];
};
static_assert(sizeof(TtsCtxModeInfo) == 5164);
