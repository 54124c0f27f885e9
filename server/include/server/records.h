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
