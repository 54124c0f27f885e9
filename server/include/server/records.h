#pragma once
// Records the server hands to clients about the system and its voices.
#include <cstddef>
#include <cstdint>

// TtsSysInfo, TtsVoiceEntry and TtsVoiceInfo are the application's records.
#include "vcrecords.h"

// Gender and age codes of a voice.
enum TtsVoiceGender : int32_t { kGenderFemale = 1, kGenderMale = 2, kGenderBaby = 4, kGenderChild = 8, kGenderNeutral = 16 };
enum TtsVoiceAge : int32_t {
    kAgeBaby = 1, kAgeToddler = 2, kAgeChild = 4, kAgeAdolescent = 8, kAgeAdult = 16, kAgeElderly = 32
};

constexpr int32_t kMaxVoiceEntries = TTS_VOICES_PER_ENGINE;
constexpr int32_t kNotifyEvents = TTS_NOTIFY_EVENTS;
constexpr int32_t kMaxCtxEntries = TTS_CONTEXTS_PER_ENGINE;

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
