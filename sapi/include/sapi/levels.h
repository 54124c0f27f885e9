#pragma once
// SAPI pitch (Hz) and speed (words per minute) values against the engine's
// levels 1..9, per language (row of the language table) and voice gender.
#include <cstdint>

namespace sapi {

// The gender column: 1 selects the female pitch column and the second speed
// table, anything else the other.
inline constexpr int32_t kFemaleColumn = 1;

// 0 with the level in place of the value; -1 for a negative value or one
// outside both the row's range (20 beyond its ends) and the fixed range.
// A language not in the table uses row 0.
int32_t PitchValueToLevel(const char* language, int32_t gender, int32_t& value, int32_t unused = 0);
int32_t SpeedValueToLevel(const char* language, int32_t gender, int32_t& value);
// 0 with the row's value for the level in place of the level; -1 for a
// negative level. Level 0 reads as 1 and levels above 9 as 9, as the engine
// reads them.
int32_t PitchLevelToValue(const char* language, int32_t gender, int32_t& level);
int32_t SpeedLevelToValue(const char* language, int32_t gender, int32_t& level);

// The engine's volume level for a SAPI volume: 0 for 0, n / 7281 + 1 up to
// 65535 but at most 9, 9 above.
int32_t VolumeValueToLevel(uint64_t value);

}  // namespace sapi
