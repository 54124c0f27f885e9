#pragma once
// Numeric helpers of the concatenation engine and the time scaler: windows,
// the join search, the half-band decimator and the overlap-add stretcher.
#include <cstdint>
#include <vector>

#include "voicefont/sig_frame.h"

// Generates a cos(theta + k delta), a sin(theta + k delta) by rotation.
struct Rotator {
    double cosDelta = 1, sinDelta = 0;
    double re = 1, im = 0;  // a cos(theta), a sin(theta)
    double delta = 0, amplitude = 1;
};
void RotatorInit(Rotator* r, double amplitude, double theta, double delta);
void RotatorStep(Rotator* r);

// Windows of n points; each replaces the vector's contents. 1, or 0 when
// out of memory.
int WindowCosSquared(std::vector<float>* w, uint32_t n);  // cos^2(-(n-1)pi/2n + i pi/n)
int WindowBump(std::vector<float>* w, uint32_t n);        // raised cosine over an odd n
int WindowFallingHalf(std::vector<float>* w, uint32_t n);
int WindowRisingHalf(std::vector<float>* w, uint32_t n);
// Multiplies the values of the frame's first items by the window.
void WindowApply(CSigFrame* f, const std::vector<float>& w);

// The join search's decimation by 2; empty below 5 points.
int DecimateForJoin(const std::vector<float>& x, std::vector<float>* out);  // 1 or 0

// What a join search scored, for those who check its bounds.
struct JoinSearchTrace {
    bool coarse = false;  // the decimated window existed
    uint32_t coarseSignal = 0, coarseHead = 0, coarseWindow = 0;
    int32_t a0 = 0, a1 = 0, b0 = 0, b1 = 0;  // last full-rate ranges scored (capped)
};

// The join search's work buffers, kept by a caller that searches again and
// again so that a search allocates nothing.
struct JoinSearchScratch {
    std::vector<float> tail2, head2, win2;
    std::vector<double> tail, head, win, tailNorm, headNorm;
};

// Scores tail offsets a in [a0, a1) against head offsets b in [b0, b1) by
// normalised cross-correlation; (0, 0) when no candidate scores above -1.
void ScoreJoinOffsets(const std::vector<float>& tail, const std::vector<float>& head, const std::vector<float>& win,
                      int32_t a0, int32_t a1, int32_t b0, int32_t b1, int32_t* a, int32_t* b,
                      JoinSearchTrace* trace = nullptr, JoinSearchScratch* scratch = nullptr);
// Coarse-to-fine search of the offsets in tail and head where the window
// matches best. 1, or 0 when out of memory (offsets 0).
int FindBestJoinOffset(const std::vector<float>& tail, const std::vector<float>& head, const std::vector<float>& win,
                       int32_t* a, int32_t* b, JoinSearchTrace* trace = nullptr, JoinSearchScratch* scratch = nullptr);

// Symmetric 8-tap half-band filter.
struct CFirFilter {
    float c[4] = {0.6265668795f, -0.1834091131f, 0.0835092962f, -0.0445888653f};
};
// Items start..end of src, filtered and taken every second one, become dst
// (which grows when needed). 1, or 0 for a bad range or no memory.
int FirDecimate(const CFirFilter* fir, const CSigFrame* src, int32_t start, int32_t end, CSigFrame* dst);

// Stretches `in` by ratio rho (output length / input length) by overlap-add
// of windowed blocks, taken again and again reversed where it lengthens.
// `tolerance` (s) sets the block length. 1, or 0 for a bad ratio or no memory.
int OlaTimeStretch(const CSigFrame* in, CSigFrame* out, float tolerance, float rho);
