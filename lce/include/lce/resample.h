#pragma once
// Fixed-ratio sample-rate converter from 11 kHz to 8 kHz: every 44 input
// samples give 32 output samples (the 11025 Hz stream is taken as 11000 Hz),
// through eight polyphase rows of one 352-tap linear-phase low-pass filter.
#include <cstdint>

namespace lce {

inline constexpr int kResampleTaps = 44;

// Per-instance converter state; lives in the core record.
struct ResampleState {
    int32_t history[kResampleTaps];  // input samples times 2, a ring
    uint8_t newest;                  // ring slot of the newest sample
    int16_t phase;                   // 0..31; the row is phase % 8
};

// The block being converted. Each conversion call has its own, so instances
// converting at the same time never share a cursor.
struct ResampleInput {
    const int16_t* data;
    int32_t count;
    int32_t read;  // samples read so far; may pass count (see ResampleReadInput)
};

// The coefficient row of a phase (0..7) in units of 1/512, newest input
// first, and its gain: an output is (sum of row x input) * gain / 2^21.
const int32_t* ResampleRow(int phase);
int32_t ResampleGain(int phase);

void ResampleReset(ResampleState* state);
// The next input sample; past the end of the block the last one again
// (0 for an empty block). Every call counts.
int16_t ResampleReadInput(ResampleInput* in);
// One 8 kHz sample; reads one or two input samples.
int16_t Resample11To8(ResampleState* state, ResampleInput* in);
// Converts a block of n samples into out, which holds outCapacity samples;
// returns the number written (0 for n <= 0). Phase and history carry over to
// the next block.
int32_t SdkLibResample(ResampleState* state, const int16_t* in, int32_t n, int16_t* out,
                       int32_t outCapacity);

}  // namespace lce
