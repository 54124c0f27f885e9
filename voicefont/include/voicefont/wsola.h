#pragma once
// Waveform-similarity overlap-add time scaler. Every step reads g input
// samples (g = factor x N) and writes N, choosing where to continue in the
// input by correlation with what it wrote last, so the pitch is kept. The
// factor comes with the samples (their time-scale factor in 1/128).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "voicefont/sig_frame.h"
#include "voicefont/sig_helpers.h"

// The rings the time scaler reads from and writes to.
class SampleRingIo {
public:
    virtual ~SampleRingIo() = default;
    virtual int Pop(SampleItem* item) = 0;         // 1 an item, 2 empty
    virtual int Push(const SampleItem& item) = 0;  // 1 written, 3 full
    // Block forms: up to n items in order; *moved gets how many. 1 all of
    // them, 2 (pop) input ran dry / 3 (push) output full, 0 failure.
    virtual int PopMany(SampleItem* items, uint32_t n, uint32_t* moved);
    virtual int PushMany(const SampleItem* items, uint32_t n, uint32_t* moved);
};

struct WSOLA {
    float rateKhz = 22.05f;
    float frameMs = 7.0f;
    int32_t n = 0;  // output hop, half the window
    float toleranceMs = 4.0f;
    int32_t t = 0;  // search tolerance
    float factor = 1.0f;  // effective: g / n
    int32_t g = 0;  // input hop
    int32_t windowLength = 0;
    int32_t bestPos[2] = {0, 0};
    int32_t frameLength = 0;  // L = 2T + S + 3N
    int32_t searchStart = 0;  // S
    int32_t carried = 0;      // L - g
    std::vector<float> window;
    int32_t current = 0, previous = 1, toggle = 0;
    // The frames' items, each frame l of them from at[k] on: a frame goes
    // on from the previous one's hop, and only the newest frame moves to
    // the track's start when it reaches the end.
    static constexpr size_t kTrackFrames = 8;
    std::vector<SampleItem> track;
    int32_t at[2] = {0, 0};
    CSigFrame half[2], quarter[2];
    int32_t endCount = 0, inCount = 0, outCount = 0;
    CFirFilter fir;
    // Whether halfV[k] and quarterV[k] hold frame k decimated: a frame's
    // decimation serves the next step too, where it is the previous frame.
    bool decimated[2] = {false, false};
    int32_t shift = 0;  // the hop by which the current frame went on from the previous one
    // Where fullV[k] holds values other than small whole numbers: [from, to).
    int32_t oddFrom[2] = {0, 0}, oddTo[2] = {0, 0};
    // The values of frame k and of its decimated forms as plain arrays of
    // doubles with kPad zeros on either side, which is what the filter and
    // the correlation read; `split` is the filter's work space.
    static constexpr int32_t kPad = 7;
    std::vector<double> fullV[2], halfV[2], quarterV[2];
    std::vector<double> split;
    std::vector<SampleItem> hop;  // one step's output, N items
    // Slowing down: the last clear pitch period found (0 none yet), and the
    // work space of the search for it.
    int32_t period = 0;
    std::vector<double> lagMatch, lagAhead;
    // The period held was taken less than surely at over 1.6 times the one
    // held before it: maybe two periods of a creak taken for one.
    bool periodDoubtful = false;
    // Slowing down noise: whether this step's grain is noise, laid with a
    // drawn sign, and the sign the last grain was laid with (every grain
    // after it keeps that sign until noise draws another).
    bool noisy = false;
    float sign = 1.0f, nextSign = 1.0f;
    // At factor 1: how many items in a row up to the current frame's end
    // are plain (factor 1, no question's end), and how many have come
    // since the last of a pause.
    int64_t plainRun = 0, sincePause = 0;
};

WSOLA* WsolaNew(float rateKhz);  // null when out of memory or for a bad rate
void WsolaFree(WSOLA* w);
void WsolaReset(WSOLA* w);
int WsolaSetRate(WSOLA* w, float rateKhz);  // 1, or 0 for a bad rate or no memory
int WsolaSetFrameMs(WSOLA* w, float ms);
int WsolaSetToleranceMs(WSOLA* w, float ms);
void WsolaSetFactor(WSOLA* w, float factor);  // ignored at 0 or below
// One step: with time scaling on, N samples (none once the input has run
// dry); off, one sample moved as it is. 1, or 0 when the output ring is full
// or the input ring fails.
int TimeScaleInputBuffer(WSOLA* w, SampleRingIo* io, bool timeScaling);
