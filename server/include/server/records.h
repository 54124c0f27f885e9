#pragma once
// Records the server hands to clients about the system and its voices.
#include <cstddef>
#include <cstdint>

// TtsSysInfo, TtsVoiceEntry and TtsVoiceInfo are the application's records.
#include "vctts.h"

// Gender and age codes of a voice.
enum TtsVoiceGender : int32_t { kGenderFemale = 1, kGenderMale = 2, kGenderBaby = 4, kGenderChild = 8, kGenderNeutral = 16 };
enum TtsVoiceAge : int32_t {
    kAgeBaby = 1, kAgeToddler = 2, kAgeChild = 4, kAgeAdolescent = 8, kAgeAdult = 16, kAgeElderly = 32
};

constexpr int32_t kMaxVoiceEntries = TTS_VOICES_PER_ENGINE;
