/*
 * Maps pitch and speed values to levels 1 to 9 and back, using one row of nine thresholds per
 * language, and maps a volume value to a level from 0 to 9. The row is chosen by the index
 * FindLanguageIndex gives for the language, with row 0 as the fallback. Pitch also picks the
 * female or the male table by gender, while speed uses one table for every gender. Each converter
 * writes its result back through its reference argument and returns 0, or returns -1 and leaves
 * the argument as it was.
 */
#include "sapi/levels.h"

#include "sapi/modetable.h"

namespace sapi {

namespace {

using Row = int32_t[9];
using Table = Row[kLanguageSlots];

// Rows follow the language table's order; rows 14 and 15 carry the values of
// the unnamed rows, the rest stay 0.
constexpr Table kPitchFemale = {
    {115, 125, 130, 140, 150, 160, 170, 180, 190},  // American English
    {126, 133, 141, 150, 159, 168, 178, 189, 200},  // French
    {130, 135, 140, 150, 160, 170, 180, 190, 200},  // German
    {131, 140, 148, 157, 165, 176, 186, 196, 206},  // Italian
    {130, 139, 148, 157, 165, 174, 185, 196, 206},  // Dutch
    {160, 170, 180, 190, 200, 210, 220, 230, 250},  // Korean
    {141, 149, 158, 168, 178, 188, 200, 211, 223},  // Spanish
    {130, 140, 150, 160, 170, 180, 190, 200, 210},  // British English
    {130, 140, 150, 160, 170, 180, 190, 200, 210},  // Japanese
    {130, 140, 150, 160, 170, 180, 190, 200, 210},  // Mandarin Chinese
    {125, 133, 141, 149, 158, 168, 178, 188, 200},  // Russian
    {125, 133, 141, 149, 158, 168, 178, 188, 200},  // Arabic
    {130, 140, 150, 160, 170, 180, 190, 200, 210},  // Brazilian Portuguese
    {130, 140, 150, 160, 170, 180, 190, 200, 210},  // Mexican Spanish
    {130, 140, 150, 160, 170, 180, 190, 200, 210},
    {130, 140, 150, 160, 170, 180, 190, 200, 210},
};

// Used for every gender other than kFemaleColumn, including 0.
constexpr Table kPitchMale = {
    {60, 70, 80, 80, 80, 90, 100, 100, 110},         // American English
    {63, 67, 71, 75, 79, 84, 89, 94, 100},           // French
    {65, 70, 75, 80, 85, 90, 95, 100, 110},          // German
    {70, 73, 76, 81, 85, 91, 97, 103, 108},          // Italian
    {68, 72, 76, 81, 86, 91, 96, 102, 109},          // Dutch
    {80, 85, 90, 100, 105, 110, 115, 120, 130},      // Korean
    {79, 84, 89, 94, 100, 105, 112, 118, 125},       // Spanish
    {65, 70, 75, 80, 85, 90, 95, 100, 105},          // British English
    {75, 81, 87, 93, 100, 102, 109, 115, 123},       // Japanese
    {130, 140, 150, 160, 170, 180, 190, 200, 210},   // Mandarin Chinese
    {68, 70, 74, 79, 84, 89, 94, 100, 105},          // Russian
    {125, 133, 141, 149, 158, 168, 178, 188, 200},   // Arabic
    {130, 140, 150, 160, 170, 180, 190, 200, 210},   // Brazilian Portuguese
    {130, 140, 150, 160, 170, 180, 190, 200, 210},   // Mexican Spanish
    {130, 140, 150, 160, 170, 180, 190, 200, 210},
    {130, 140, 150, 160, 170, 180, 190, 200, 210},
};

// The row shared by the languages that have no speed row of their own; it is undefined after the
// table.
#define VC_SPEED_ROW {50, 90, 130, 150, 180, 280, 380, 480, 600}
constexpr Table kSpeed = {
    VC_SPEED_ROW,                                   // American English
    {50, 95, 140, 160, 190, 300, 400, 510, 630},    // French
    {40, 70, 100, 120, 140, 220, 300, 380, 470},    // German
    VC_SPEED_ROW, VC_SPEED_ROW, VC_SPEED_ROW, VC_SPEED_ROW, VC_SPEED_ROW, VC_SPEED_ROW, VC_SPEED_ROW,
    VC_SPEED_ROW, VC_SPEED_ROW, VC_SPEED_ROW,
    {45, 80, 110, 130, 155, 240, 330, 415, 520},    // Mexican Spanish
    VC_SPEED_ROW, VC_SPEED_ROW,
};
#undef VC_SPEED_ROW

// A null language, an unknown one, or an index outside the table all select row 0.
const Row& rowOf(const Table& table, const char* language) {
    const int32_t index = language ? FindLanguageIndex(language) : -1;
    return table[index >= 0 && index < kLanguageSlots ? index : 0];
}

const Row& pitchRow(const char* language, int32_t gender) {
    return rowOf(gender == kFemaleColumn ? kPitchFemale : kPitchMale, language);
}

// Both speed tables are the same.
const Row& speedRow(const char* language, int32_t) { return rowOf(kSpeed, language); }

int32_t valueToLevel(const Row& row, int32_t fixedLow, int32_t fixedHigh, int32_t& value) {
    if (value < 0) return -1;
    const int64_t v = value;
    // Computed in int64 so that adding or subtracting 20 cannot overflow.
    const bool inRow = v >= int64_t{row[0]} - 20 && v <= int64_t{row[8]} + 20;
    if (!inRow && (v < fixedLow || v > fixedHigh)) return -1;
    int32_t level = 9;
    for (int32_t i = 0; i < 9; ++i)
        if (row[i] >= value) {
            level = i + 1;
            break;
        }
    value = level;
    return 0;
}

// Level 0 is clamped to column 0 and levels above 9 to column 8. Example: level 3 on the female
// American English row gives column 2, which is 130.
int32_t levelToValue(const Row& row, int32_t& level) {
    if (level < 0) return -1;
    const int32_t column = level < 1 ? 0 : level > 9 ? 8 : level - 1;
    level = row[column];
    return 0;
}

}  // namespace

// The trailing unnamed argument is ignored; the fixed range is 50..400.
int32_t PitchValueToLevel(const char* language, int32_t gender, int32_t& value, int32_t) {
    return valueToLevel(pitchRow(language, gender), 50, 400, value);
}

int32_t SpeedValueToLevel(const char* language, int32_t gender, int32_t& value) {
    return valueToLevel(speedRow(language, gender), 50, 250, value);
}

int32_t PitchLevelToValue(const char* language, int32_t gender, int32_t& level) {
    return levelToValue(pitchRow(language, gender), level);
}

// The gender is passed through, but speedRow discards it.
int32_t SpeedLevelToValue(const char* language, int32_t gender, int32_t& level) {
    return levelToValue(speedRow(language, gender), level);
}

// 0 gives 0, and anything above 65535 gives 9. Other values give value / 7281 + 1, capped at 9.
// Examples: 30000 gives 4 + 1 = 5, and 65535 gives 10, which is capped to 9.
int32_t VolumeValueToLevel(uint64_t value) {
    if (value == 0) return 0;
    if (value > 65535) return 9;
    const uint64_t level = value / 7281 + 1;
    return level > 9 ? 9 : static_cast<int32_t>(level);
}

}  // namespace sapi
