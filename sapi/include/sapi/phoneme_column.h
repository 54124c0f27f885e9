#pragma once
// The phoneme column of a phonetic transcription: the transcription is a
// run of units, each a parenthesised annotation text, and the column is the
// text of each unit's "Pm(H&T+)" track from its '#' up to the next ')'.
#include <cstddef>
#include <cstdint>

namespace sapi {

using UnitAllocFn = void* (*)(size_t bytes);
using UnitFreeFn = void (*)(void* block);

// The unit starting at `at` (before `end`): its text, terminated, in a block
// from `alloc`, and the characters it took. A unit runs from `at` to the ')'
// that closes its first '('; text in double quotes (a backslash taking the
// next character with it) is passed over. Null when no whole unit is there.
char* ReadTranscriptionUnit(const char* at, const char* end, int32_t* taken, UnitAllocFn alloc);

// Appends every unit's column to `out` (terminated, within `capacity`
// bytes): 0, or -1 for a unit that cannot be read, a unit without the
// column, or a result that does not fit.
int32_t ExtractPhonemeColumn(const char* transcription, int32_t length, char* out, int32_t capacity);

}  // namespace sapi
