/*
 * Resamples 16-bit audio so that eleven input samples become eight output samples. Each call to
 * Resample11To8 produces one output. It reads one or two samples through ResampleReadInput into
 * the ring buffer held in ResampleState, then filters them with the coefficient row for the
 * current phase of eight and scales the sum by that phase's gain. Over one cycle of eight outputs,
 * kReads consumes eleven inputs. The eight rows are built at compile time from four given rows.
 * SdkLibResample runs this over a buffer, and ResampleReset zeroes the history and phase so a new
 * stream starts from silence.
 */
#include "lce/resample.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace lce {

namespace {

// A coefficient num/den in units of 1/512; den divides 512.
constexpr int32_t F(int32_t num, int32_t den = 1) {
    // Example: F(3, 8) is 3 * 64 = 192, which is 0.375 in these units; den must divide 512 or the
    // integer division drops part of the value.
    return num * (512 / den);
}

constexpr auto kRow0 = std::to_array<int32_t>({
    F(3, 8), F(3, 8), F(-17, 16), F(7, 8), F(129, 256), F(-7, 4), F(3, 2), F(5, 8), F(-3),
    F(5, 2), F(3, 4), F(-17, 4), F(17, 4), F(5, 8), F(-7), F(15, 2), F(31, 128), F(-12), F(15),
    F(-5, 4), F(-28), F(66), F(144), F(48), F(-31), F(9, 2), F(12), F(-12), F(3), F(6), F(-7),
    F(9, 4), F(3), F(-9, 2), F(7, 4), F(15, 8), F(-3), F(5, 4), F(65, 64), F(-7, 4), F(7, 8),
    F(33, 64), F(-33, 32), F(17, 32)});
constexpr auto kRow1 = std::to_array<int32_t>({
    F(3, 4), F(-3, 8), F(-5, 8), F(5, 4), F(-3, 4), F(-33, 32), F(9, 4), F(-5, 4), F(-3, 2),
    F(7, 2), F(-5, 2), F(-31, 16), F(6), F(-17, 4), F(-5, 2), F(9), F(-127, 16), F(-7, 2), F(18),
    F(-20), F(-15, 2), F(112), F(124), F(9, 2), F(-24), F(65, 4), F(15, 64), F(-10), F(17, 2),
    F(-63, 128), F(-6), F(5), F(-3, 4), F(-7, 2), F(7, 2), F(-5, 8), F(-63, 32), F(9, 4),
    F(-9, 16), F(-9, 8), F(3, 2), F(-7, 16), F(-9, 16), F(3, 4)});
constexpr auto kRow2 = std::to_array<int32_t>({
    F(5, 8), F(-15, 16), F(3, 16), F(9, 8), F(-7, 4), F(31, 64), F(7, 4), F(-5, 2), F(65, 64),
    F(5, 2), F(-17, 4), F(63, 32), F(7, 2), F(-7), F(15, 4), F(5), F(-12), F(65, 8), F(10),
    F(-31), F(33), F(144), F(80), F(-24), F(-15, 2), F(17), F(-9), F(-5, 2), F(17, 2), F(-6),
    F(-33, 32), F(5), F(-15, 4), F(-3, 8), F(3), F(-5, 2), F(-3, 128), F(15, 8), F(-7, 4),
    F(7, 64), F(17, 16), F(-513, 512), F(33, 256), F(17, 32)});
constexpr auto kRow6 = std::to_array<int32_t>({
    F(5, 8), F(-7, 64), F(-7, 8), F(5, 4), F(-5, 16), F(-3, 2), F(17, 8), F(-3, 4), F(-33, 16),
    F(7, 2), F(-3, 2), F(-3), F(6), F(-5, 2), F(-17, 4), F(9), F(-5), F(-7), F(18), F(-14),
    F(-17), F(96), F(136), F(18), F(-28), F(14), F(33, 8), F(-12), F(7), F(7, 4), F(-6), F(9, 2),
    F(5, 8), F(-127, 32), F(3), F(5, 32), F(-5, 2), F(33, 16), F(-31, 512), F(-3, 2), F(5, 4),
    F(-33, 256), F(-3, 4), F(3, 4)});
// Each row must supply exactly one coefficient per tap, because the filter loop reads
// kResampleTaps entries from every phase row.
static_assert(kRow0.size() == kResampleTaps && kRow1.size() == kResampleTaps &&
              kRow2.size() == kResampleTaps && kRow6.size() == kResampleTaps);

// Input samples read before each output of a cycle of eight.
constexpr int kReads[8] = {2, 1, 1, 2, 1, 1, 2, 1};

// Wraps the 8-phase table so a constexpr function can build and return it whole.
struct Rows {
    int32_t r[8][kResampleTaps];
};

// Phases 3, 4, 5 and 7 are the rows of 2, 1, 0 and 6 reversed.
constexpr Rows makeRows() {
    Rows rows{};
    const std::array<int32_t, kResampleTaps>* given[8] = {&kRow0, &kRow1, &kRow2, &kRow2,
                                                          &kRow1, &kRow0, &kRow6, &kRow6};
    for (int p = 0; p < 8; ++p) {
        // Example: phase 5 takes kRow0, and its tap j reads kRow0[kResampleTaps - 1 - j], so its
        // first tap is kRow0's last coefficient.
        bool reversed = p == 3 || p == 4 || p == 5 || p == 7;
        for (int j = 0; j < kResampleTaps; ++j)
            rows.r[p][j] = (*given[p])[reversed ? kResampleTaps - 1 - j : j];
    }
    return rows;
}

constexpr Rows kRows = makeRows();

constexpr int32_t kGains[8] = {9829, 9807, 9725, 9725, 9807, 9829, 9744, 9744};

// Rounds acc * gain / 2^21 to nearest, halves away from zero, and saturates:
// the filter's gain can reach 2.1 on extreme input.
int16_t scale(int64_t acc, int32_t gain) {
    bool negative = acc <= 0;
    int64_t p = (negative ? -acc : acc) * gain;
    // Adding bit 20 rounds to nearest. For acc 1000 and gain 9829, p is 9,829,000; p >> 21 is 4
    // and bit 20 is set, so r is 5 (exact value 4.69). A zero acc takes the negative branch and
    // still gives 0.
    int64_t r = (p >> 21) + ((p >> 20) & 1);
    if (negative) r = -r;
    return int16_t(std::clamp<int64_t>(r, INT16_MIN, INT16_MAX));
}

}  // namespace

const int32_t* ResampleRow(int phase) {
    // The double modulo maps any phase, negative ones included, into 0..7: -3 % 8 is -3, plus 8
    // gives 5, and 5 % 8 is 5.
    return kRows.r[((phase % 8) + 8) % 8];
}

int32_t ResampleGain(int phase) {
    return kGains[((phase % 8) + 8) % 8];
}

void ResampleReset(ResampleState* state) {
    // A null state is ignored. Clearing the history makes the first outputs filter over silence.
    if (!state) return;
    std::memset(state->history, 0, sizeof state->history);
    state->newest = 0;
    state->phase = 0;
}

int16_t ResampleReadInput(ResampleInput* in) {
    // read advances even when there is no data, so a caller's loop on read still ends. Past the
    // last sample, the last sample is returned again.
    int32_t i = in->read++;
    if (!in->data || in->count <= 0) return 0;
    return in->data[std::min(i, in->count - 1)];
}

int16_t Resample11To8(ResampleState* state, ResampleInput* in) {
    // phase counts to 32, but only phase % 8 selects the read count, the row and the gain.
    int p = state->phase % 8;
    for (int r = 0; r < kReads[p]; ++r) {
        // newest is advanced before each store, so it always indexes the latest sample; the oldest
        // of the kResampleTaps slots is overwritten.
        state->newest = uint8_t((state->newest + 1) % kResampleTaps);
        state->history[state->newest] = int32_t(ResampleReadInput(in)) * 2;
    }
    // Coefficients in 1/512 on doubled samples: the sum is acc * 1024.
    int64_t sum = 0;
    int slot = state->newest;
    // Tap j pairs with the sample j steps before newest, walking the ring backwards and wrapping
    // from slot 0 to the top.
    for (int j = 0; j < kResampleTaps; ++j) {
        sum += int64_t(kRows.r[p][j]) * state->history[slot];
        slot = slot ? slot - 1 : kResampleTaps - 1;
    }
    state->phase = int16_t((state->phase + 1) % 32);
    // sum >> 10 removes the 1024 factor (an arithmetic shift, so negative sums round down). scale
    // then applies the phase gain in units of 2^-21.
    return scale(sum >> 10, kGains[p]);
}

int32_t SdkLibResample(ResampleState* state, const int16_t* in, int32_t n, int16_t* out,
                       int32_t outCapacity) {
    // Each call starts a new cursor at in[0], while the filter history and phase carry over from
    // earlier calls. The loop stops once all n inputs have been read or outCapacity outputs are
    // written, and the return value counts outputs. If the final output needs two reads with one
    // input left, the second read repeats the last sample.
    if (!state || !in || !out || n <= 0) return 0;
    ResampleInput cursor{in, n, 0};
    int32_t written = 0;
    while (cursor.read < n && written < outCapacity) out[written++] = Resample11To8(state, &cursor);
    return written;
}

}  // namespace lce
