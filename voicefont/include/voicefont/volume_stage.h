#pragma once
// The volume stage of the synthesis session: ten levels, 30 ms ramps
// between them, volume markers of the unit taking effect at their sample.
#include <cstdint>
#include <vector>

#include "lce/markers.h"

inline constexpr int kVolumeLevels = 10;
extern const float kVolumeGain[kVolumeLevels];

enum VolumeRamp : uint8_t { kRampSteady = 1, kRampRising = 2, kRampFalling = 3 };

struct CVolumeStage {
    int32_t rateKhz = 0;
    uint8_t mode = kRampSteady;
    uint16_t steps = 0;
    uint16_t length = 0;  // L: 30 ms of samples
    float target = 1.0f;
    uint16_t level = 8;
    float start = 1.0f;
    float current = 1.0f;
    std::vector<float> rising, falling;  // [0..L]
    std::vector<std::pair<uint32_t, uint16_t>> events;  // block index, level; reused
};

// Null for a rate that is not positive or out of memory.
CVolumeStage* VolumeStageNew(uint32_t sampleRate, uint16_t level);
void VolumeStageFree(CVolumeStage* stage);
int VolumeStageSetRate(CVolumeStage* stage, uint32_t sampleRate);  // 1, 0 bad rate or memory
// Starts a ramp from the current gain to the level's gain (10 or more: 9).
void VolumeStageSetLevel(CVolumeStage* stage, uint16_t level);
// Scales `n` samples whose first lies at position `b` of the unit; volume
// markers of `list` at positions b..b+n-1 change the level at their sample.
void VolumeStageApply(CVolumeStage* stage, int16_t* samples, uint32_t n, const lce::TtsMrkList* list, uint32_t b,
                      bool firstBlock);
