#pragma once
// The speech codec of coded voice databases ("WL147"): a code-excited
// linear-prediction decoder of 40-byte frames (240 samples at 11025 Hz,
// 14.7 kbit/s), and the frame layout and building blocks the encoder of
// the voice writer shares with it. Coded files are outside input: damaged
// frames decode to some signal or fail, never crash.
#include <cstdint>
#include <cstdio>

// Result codes; Wl147ErrorText gives their texts.
enum Wl147Error : int32_t {
    kWl147Ok = 0,
    kWl147Failed = 1,
    kWl147BadHandle = 2,
    kWl147BadPointer = 3,
    kWl147BadArgument = 4,
    kWl147NoMemory = 5,
    kWl147NotSupported = 6,
    kWl147NotImplemented = 7,
    kWl147Busy = 8,
    kWl147BadFormat = 9,
    kWl147BadOption = 10,
    kWl147NeedMoreData = 11,
};

// Format word bits.
inline constexpr uint32_t kWl147Mode147 = 0x20000;   // 14.7 kbit/s, 11 kHz
inline constexpr uint32_t kWl147Mode16 = 0x40000;    // 16 kbit/s, 12 kHz
inline constexpr uint32_t kWl147Output16 = 0x2000;   // 16-bit output (else 8-bit)
inline constexpr uint32_t kWl147Formats = 0x62102;   // every bit the decoder knows
inline constexpr uint32_t kWl147VoiceFormat = 0x22102;  // what the voice fonts pass

inline constexpr int kWl147FrameBytes = 40;
inline constexpr int kWl147FrameSamples = 240;
inline constexpr int kWl147Subframes = 10;
inline constexpr int kWl147SubframeSamples = 24;
inline constexpr int kWl147Order = 16;
inline constexpr int kWl147History = 200;
inline constexpr int kWl147MinLag = 24;
inline constexpr int kWl147MaxLag = 200;
inline constexpr int kWl147Delay = 148;  // samples the decoded stream lags the speech
inline constexpr int kWl147Stages = 8;
inline constexpr int kWl147CodebookVectors = 224;

struct Wl147Decoder;

// What Wl147Open hands back, in the order of the codec's interface.
struct Wl147OpenInfo {
    Wl147Decoder* decoder = nullptr;
    int32_t reserved = 0;
    int32_t bitRate = 0;
    int32_t bitRateMax = 0;
    int32_t delayBytes = 0;      // codec delay in output bytes
    int32_t unused = 0;
    int32_t outFrameBytes = 0;
    int32_t inFrameBytes = 0;
    float inFrameBytesF = 0;
};

struct Wl147CodecInfo {
    uint32_t formats = 0;
    uint32_t options = 0;
    uint32_t version = 0;
    const char* longName = nullptr;
    const char* shortName = nullptr;
};

int32_t Wl147Open(uint32_t format, uint32_t options, Wl147OpenInfo* info);
// One frame: `inLength` bytes at `frame` (set to 40 on success), output
// room `outLength` bytes (set to the bytes written).
int32_t Wl147DecodeFrame(Wl147Decoder* decoder, uint32_t options, const uint8_t* frame, uint32_t* inLength,
                         void* out, uint32_t* outLength);
int32_t Wl147Close(Wl147Decoder* decoder);
int32_t Wl147GetInfo(Wl147CodecInfo* info);
const char* Wl147ErrorText(int32_t code);

// Speech samples s .. s + *n - 1 of an open coded file into `out` (room
// for *n samples); *n becomes the count delivered, cut at the file's end.
// 0, -1 when s lies beyond the last frame, -2 when the wanted range runs
// into an incomplete frame at the file's end, -3 for a decoding error.
int32_t Wl147DecodeSegment(FILE* file, uint32_t s, uint32_t* n, int16_t* out);

// Measurements only: decode without the pitch enhancer and the formant
// post-filter, so that the output is exactly what the encoder's analysis
// by synthesis aimed at.
void Wl147SetPostProcessing(Wl147Decoder* decoder, bool on);

// ---- Frame layout and the building blocks shared with the encoder ----

struct Wl147Frame {
    uint8_t lsf[kWl147Stages] = {};          // stage indices (5 bits, the last two 4)
    uint8_t lagCode[5] = {};                 // even subframes
    uint8_t lagDelta[5] = {};                // odd subframes, 2 bits
    uint16_t gain[kWl147Subframes] = {};     // 11 bits: adaptive gain index + 64 x amplitude index
    uint8_t sign[kWl147Subframes] = {};      // 3 bits
    uint16_t position[kWl147Subframes] = {}; // 9 bits
};

inline constexpr int kWl147StageBits[kWl147Stages] = {5, 5, 5, 5, 5, 5, 4, 4};
inline constexpr int kWl147StageFirst[kWl147Stages] = {0, 32, 64, 96, 128, 160, 192, 208};

void Wl147Unpack(const uint8_t bytes[kWl147FrameBytes], Wl147Frame* frame);
void Wl147Pack(const Wl147Frame& frame, uint8_t bytes[kWl147FrameBytes]);
// The lag of every subframe; codes and deltas that would leave 24..200
// are clamped into it.
void Wl147Lags(const Wl147Frame& frame, int lags[kWl147Subframes]);
// The odd subframe's lag after `previous` with delta d (0..3), clamped.
int Wl147OddLag(int previous, int delta);

extern const float kWl147Codebook[kWl147CodebookVectors][kWl147Order];
extern const float kWl147AdaptiveGains[64];
extern const int32_t kWl147PulseAmplitudes[32];

// Sum of the selected stage vectors, then at most two passes of neighbour
// exchanges.
void Wl147FrameLsf(const Wl147Frame& frame, float lsf[kWl147Order]);
// Line spectral frequencies (radians) to a_1..a_16 of A(z) = 1 + sum a_k z^-k.
void Wl147LsfToLpc(const float lsf[kWl147Order], float a[kWl147Order]);
// The coefficients of subframe i between the previous and current frame.
void Wl147SubframeLpc(const float previous[kWl147Order], const float current[kWl147Order], int i,
                      float a[kWl147Order]);
// Pulse positions of a position word.
void Wl147PulsePositions(uint16_t word, int positions[3]);
// One subframe's excitation from the history (oldest first) and its codes.
void Wl147Excitation(const float history[kWl147History], int lag, uint16_t gainWord, uint8_t sign,
                     uint16_t position, float out[kWl147SubframeSamples]);
