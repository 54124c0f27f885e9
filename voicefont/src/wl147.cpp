// The speech codec's decoder: frame fields, line spectral frequencies,
// excitation, pitch enhancer, synthesis and formant post-filter.
#include "voicefont/wl147.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_set>
#include <vector>

// Per-handle decoder state kept between frames: the last frame's line spectral frequencies, the
// past excitation (oldest first), the filter memories, the smoothed tilt and post-filter gain, and
// the last frame's subframe lags. mode and output16 come from Wl147Open, and post turns both the
// enhancer and the post-filter on or off.
struct Wl147Decoder {
    uint32_t mode = kWl147Mode147;
    bool output16 = true;
    bool post = true;
    // Left unset here; Wl147Open fills it before the handle is returned.
    float prevLsf[kWl147Order];
    float history[kWl147History] = {};
    float synthesis[kWl147Order] = {};  // past y, newest first
    float postNum[kWl147Order] = {};    // past y seen by the post-filter, newest first
    float postDen[kWl147Order] = {};    // past t, newest first
    // Smoothed lag-one correlation of the synthesized signal, updated once per subframe.
    float tilt = 0;
    // Starts at 2 and moves a sixteenth of the way toward each subframe's energy-matching target
    // on every sample.
    float gain = 2.0f;
    int lags[kWl147Subframes] = {};
};

namespace {

// Spacings between the three pulses, chosen by 3-bit fields of the position word.
constexpr int kOffsets[8] = {1, 4, 7, 10, 13, 16, 19, 22};
constexpr float kPi = 3.14159265358979f;

// Indexed by return code, starting at zero; Wl147ErrorText keeps the index in range.
const char* const kErrorTexts[] = {
    " Function terminated succesfully.",
    " Something went wrong.",
    " Invalid handle passed to function.",
    " Invalid pointer passed to function.",
    " Bad argument passed to function.",
    " Memory allocation error.",
    " Functionality not supported.",
    " Functionality not yet implemented.",
    " Busy.",
    " Format not supported.",
    " Option not supported.",
    " Need more data to proceed.",
};
const char kShortName[] = "WL147";
const char kLongName[] = "Wavelore(TM)147 Codec (7-14.7-16 kbps, 8-11-12 kHz)";

// Handles are checked against the decoders that are open, so that a stray
// pointer is refused before it is used.
std::mutex gLiveLock;
// Built on first use inside the function, so it exists before any open whatever order statics
// start in; every access holds gLiveLock.
std::unordered_set<const Wl147Decoder*>& live() {
    static std::unordered_set<const Wl147Decoder*> set;
    return set;
}
bool isLive(const Wl147Decoder* d) {
    std::lock_guard<std::mutex> lock(gLiveLock);
    return live().count(d) != 0;
}

// Reads fields least significant bit first, taking each byte's bits from the lowest upward and
// starting at bit 1 of byte 0.
class BitReader {
public:
    explicit BitReader(const uint8_t* bytes) : bytes_(bytes) {}
    unsigned read(int bits) {
        unsigned v = 0;
        // Example: a 3-bit read at position 1 of the byte 0x0E collects bits 1, 2 and 3 and
        // returns 7.
        for (int j = 0; j < bits; ++j, ++pos_) v |= unsigned((bytes_[pos_ >> 3] >> (pos_ & 7)) & 1u) << j;
        return v;
    }

private:
    const uint8_t* bytes_;
    unsigned pos_ = 1;  // bit 0 is not used
};

class BitWriter {
public:
    // Zeroes the whole frame first, so write only sets the one bits, in the order BitReader reads
    // them.
    explicit BitWriter(uint8_t* bytes) : bytes_(bytes) { std::memset(bytes, 0, kWl147FrameBytes); }
    void write(unsigned v, int bits) {
        for (int j = 0; j < bits; ++j, ++pos_)
            if ((v >> j) & 1u) bytes_[pos_ >> 3] = uint8_t(bytes_[pos_ >> 3] | (1u << (pos_ & 7)));
    }

private:
    uint8_t* bytes_;
    unsigned pos_ = 1;
};

float dot(const float* a, const float* b, int n) {
    float s = 0;
    for (int i = 0; i < n; ++i) s += a[i] * b[i];
    return s;
}

// The pitch enhancer over one frame: x points at the frame's first sample
// and has the frame-start history before it.
void enhance(const float* x, const int lags[kWl147Subframes], float* out) {
    for (int i = 0; i < kWl147Subframes; ++i) {
        const int s0 = i * kWl147SubframeSamples;
        const float* sub = x + s0;
        // Caps the lag, so the backward search reaches at most 200 samples back.
        const int t = std::min(lags[i], 197);
        const float e = dot(sub, sub, kWl147SubframeSamples);
        int back = 0, fwd = 0;
        float cBack = 0, cFwd = 0;
        for (int b = t - 3; b <= t + 3; ++b) {
            const float c = dot(sub, sub - b, kWl147SubframeSamples);
            // Only positive correlations are kept; an offset of 0 marks that no candidate was
            // found.
            if (c > cBack) cBack = c, back = b;
        }
        for (int f = t - 3; f <= t + 3; ++f) {
            // A forward copy that would read past the frame's last sample ends the search.
            if (s0 + kWl147SubframeSamples + f > kWl147FrameSamples) break;
            const float c = dot(sub, sub + f, kWl147SubframeSamples);
            if (c > cFwd) cFwd = c, fwd = f;
        }
        const float* shifted = nullptr;
        float c = 0, e2 = 0;
        if (back && fwd) {
            const float eb = dot(sub - back, sub - back, kWl147SubframeSamples);
            const float ef = dot(sub + fwd, sub + fwd, kWl147SubframeSamples);
            // c^2 / E' compared without dividing: forward wins a tie.
            if (cFwd * cFwd * eb >= cBack * cBack * ef) shifted = sub + fwd, c = cFwd, e2 = ef;
            else shifted = sub - back, c = cBack, e2 = eb;
        } else if (back) {
            shifted = sub - back, c = cBack, e2 = dot(shifted, shifted, kWl147SubframeSamples);
        } else if (fwd) {
            shifted = sub + fwd, c = cFwd, e2 = dot(shifted, shifted, kWl147SubframeSamples);
        }
        float p = 0, q = 1;
        // Enhances only when c^2 / (e * e2) exceeds 1/4.
        if (shifted && !(e * e2 >= 4 * c * c)) {
            // p is 0.25 * c / e2, capped at 0.25, and q makes the output energy q^2 * (e + 2pc +
            // p^2 e2) equal e. Example: e = e2 = 100 and c = 80 give p = 0.2, den = 136, q of
            // about 0.857 and a final p of about 0.171.
            p = e2 <= c ? 0.25f : 0.25f * c / e2;
            const float den = e + p * (p * e2 + 2 * c);
            q = (c + p * e2 <= 0 || !(den > 0)) ? 1.0f : std::sqrt(e / den);
            p *= q;
        }
        for (int n = 0; n < kWl147SubframeSamples; ++n)
            out[s0 + n] = shifted && p != 0 ? q * sub[n] + p * shifted[n] : sub[n];
    }
}

void shiftIn(float* mem, float v) {
    // Pushes v in as the newest of kWl147Order values and drops the oldest.
    std::memmove(mem + 1, mem, sizeof(float) * (kWl147Order - 1));
    mem[0] = v;
}

// Adds 0.5 and then truncates, so 1.6 gives 2, -1.7 gives -1 and -0.7 gives 0; out-of-range values
// saturate.
int16_t toPcm16(float v) {
    const float r = v + 0.5f;
    if (!(r == r)) return 0;  // a damaged frame's NaN
    if (r >= 32767.0f) return 32767;
    if (r <= -32768.0f) return -32768;
    return int16_t(r);  // toward zero
}

// Decodes one frame to float samples and updates all of d's state. The order of steps matters:
// prevLsf is read for interpolation before it is replaced, and each subframe reads history before
// it is appended to it.
void decode(Wl147Decoder* d, const uint8_t* bytes, float out[kWl147FrameSamples]) {
    Wl147Frame fr;
    Wl147Unpack(bytes, &fr);
    Wl147Lags(fr, d->lags);
    float lsf[kWl147Order];
    Wl147FrameLsf(fr, lsf);
    float a[kWl147Subframes][kWl147Order];
    for (int i = 0; i < kWl147Subframes; ++i) Wl147SubframeLpc(d->prevLsf, lsf, i, a[i]);
    std::memcpy(d->prevLsf, lsf, sizeof lsf);

    // The kept history, then the frame's excitation.
    float x[kWl147History + kWl147FrameSamples];
    // x keeps the history as it stood at frame start, which the enhancer reads behind the first
    // subframe.
    std::memcpy(x, d->history, sizeof d->history);
    for (int i = 0; i < kWl147Subframes; ++i) {
        float* sub = x + kWl147History + i * kWl147SubframeSamples;
        Wl147Excitation(d->history, d->lags[i], fr.gain[i], fr.sign[i], fr.position[i], sub);
        // Shifting after each subframe lets the adaptive part of later subframes see the earlier
        // subframes of this frame.
        std::memmove(d->history, d->history + kWl147SubframeSamples,
                     sizeof(float) * (kWl147History - kWl147SubframeSamples));
        std::memcpy(d->history + kWl147History - kWl147SubframeSamples, sub, sizeof(float) * kWl147SubframeSamples);
    }
    float ex[kWl147FrameSamples];
    if (d->post) enhance(x + kWl147History, d->lags, ex);
    else std::memcpy(ex, x + kWl147History, sizeof ex);

    for (int i = 0; i < kWl147Subframes; ++i) {
        const float* ak = a[i];
        float y[kWl147SubframeSamples];
        // The previous subframe's last output, used for the first lag-one product below.
        float prevY = d->synthesis[0];
        for (int n = 0; n < kWl147SubframeSamples; ++n) {
            float v = ex[i * kWl147SubframeSamples + n];
            // All-pole synthesis: each output is the excitation minus the coefficients times the
            // past outputs.
            for (int k = 0; k < kWl147Order; ++k) v -= ak[k] * d->synthesis[k];
            shiftIn(d->synthesis, v);
            y[n] = v;
        }
        float* o = out + i * kWl147SubframeSamples;
        if (!d->post) {
            std::memcpy(o, y, sizeof y);
            continue;
        }
        float num[kWl147Order], den[kWl147Order];
        float gn = 1, gd = 1;
        // Weights the coefficients by 0.65^k for the numerator and 0.75^k for the denominator,
        // with k counting from 1.
        for (int k = 0; k < kWl147Order; ++k) {
            gn *= 0.65f;
            gd *= 0.75f;
            num[k] = ak[k] * gn;
            den[k] = ak[k] * gd;
        }
        float energy = 0, k1 = 0;
        for (int n = 0; n < kWl147SubframeSamples; ++n) {
            energy += y[n] * y[n];
            k1 += (n ? y[n - 1] : prevY) * y[n];
        }
        // The normalized lag-one correlation of this subframe, or 0 when the subframe is silent.
        k1 = energy != 0 ? k1 / energy : 0;
        d->tilt = 0.75f * d->tilt + 0.25f * k1;
        float z[kWl147SubframeSamples];
        float zEnergy = 0;
        for (int n = 0; n < kWl147SubframeSamples; ++n) {
            float t = y[n];
            for (int k = 0; k < kWl147Order; ++k) t += num[k] * d->postNum[k] - den[k] * d->postDen[k];
            // postDen[0] still holds the previous t here, because t is shifted in only afterwards;
            // the term is weighted by the smoothed tilt.
            z[n] = t - 0.35f * d->tilt * d->postDen[0];
            shiftIn(d->postNum, y[n]);
            shiftIn(d->postDen, t);
            zEnergy += z[n] * z[n];
        }
        // The gain that would give z the energy of y, or 1 when either is silent.
        const float target = energy != 0 && zEnergy != 0 ? std::sqrt(energy / zEnergy) : 1.0f;
        for (int n = 0; n < kWl147SubframeSamples; ++n) {
            d->gain += (target - d->gain) / 16.0f;
            o[n] = d->gain * z[n] * 1.0625f;
        }
    }
}

}  // namespace

// Indexed by the low six bits of a subframe's gain word.
const float kWl147AdaptiveGains[64] = {
    -245.43f, -122.71f, -61.357f, -30.679f, -15.339f, -7.6697f, -3.8348f, -2.3603f, -1.8559f, -1.5842f, -1.4136f,
    -1.2877f, -1.1933f, -1.1183f, -1.0539f, -0.9989f, -0.9487f, -0.9005f, -0.8556f, -0.8104f, -0.7664f, -0.7227f,
    -0.6783f, -0.6341f, -0.5887f, -0.5425f, -0.4952f, -0.4457f, -0.39f,   -0.3285f, -0.2542f, -0.1622f, 0.1622f,
    0.2542f,  0.3285f,  0.39f,    0.4457f,  0.4952f,  0.5425f,  0.5887f,  0.6341f,  0.6783f,  0.7227f,  0.7664f,
    0.8104f,  0.8556f,  0.9005f,  0.9487f,  0.9989f,  1.0539f,  1.1183f,  1.1933f,  1.2877f,  1.4136f,  1.5842f,
    1.8559f,  2.3603f,  3.8348f,  7.6697f,  15.339f,  30.679f,  61.357f,  122.71f,  245.43f,
};

// Indexed by the next five bits of the 11-bit gain word.
const int32_t kWl147PulseAmplitudes[32] = {2,    4,    7,    10,   14,   19,   25,   37,   50,   75,   110,
                                           135,  160,  180,  220,  270,  330,  400,  480,  580,  700,  850,
                                           1000, 1200, 1400, 1700, 2200, 3000, 4200, 6500, 9500, 13500};

// Field order: one code per stage of kWl147StageBits bits, five pairs of an 8-bit lag code and a
// 2-bit delta, then for each subframe an 11-bit gain word, 3 sign bits and a 9-bit position word.
void Wl147Unpack(const uint8_t bytes[kWl147FrameBytes], Wl147Frame* f) {
    BitReader r(bytes);
    for (int s = 0; s < kWl147Stages; ++s) f->lsf[s] = uint8_t(r.read(kWl147StageBits[s]));
    for (int p = 0; p < 5; ++p) {
        f->lagCode[p] = uint8_t(r.read(8));
        f->lagDelta[p] = uint8_t(r.read(2));
    }
    for (int i = 0; i < kWl147Subframes; ++i) {
        f->gain[i] = uint16_t(r.read(11));
        f->sign[i] = uint8_t(r.read(3));
        f->position[i] = uint16_t(r.read(9));
    }
}

// Writes the same fields in the same order and widths as Wl147Unpack; a value wider than its field
// loses its high bits.
void Wl147Pack(const Wl147Frame& f, uint8_t bytes[kWl147FrameBytes]) {
    BitWriter w(bytes);
    for (int s = 0; s < kWl147Stages; ++s) w.write(f.lsf[s], kWl147StageBits[s]);
    for (int p = 0; p < 5; ++p) {
        w.write(f.lagCode[p], 8);
        w.write(f.lagDelta[p], 2);
    }
    for (int i = 0; i < kWl147Subframes; ++i) {
        w.write(f.gain[i], 11);
        w.write(f.sign[i], 3);
        w.write(f.position[i], 9);
    }
}

// delta runs from 0 to 3 and normally gives previous - 2 to previous + 1; at the edges it counts
// up from 24 or down from 201. Example: previous 100 with delta 3 gives 101, and previous 200 with
// delta 0 gives 201 before the clamp.
int Wl147OddLag(int previous, int delta) {
    int lag;
    if (previous == 24 || previous == 25) lag = 24 + delta;
    else if (previous == 200) lag = 201 - delta;
    else lag = previous + delta - 2;
    return std::clamp(lag, kWl147MinLag, kWl147MaxLag);
}

// Each pair fills two subframes: an absolute lag (the minimum plus the code), then its neighbour
// relative to it, so lags 0 to 9 are written.
void Wl147Lags(const Wl147Frame& f, int lags[kWl147Subframes]) {
    for (int p = 0; p < 5; ++p) {
        lags[2 * p] = std::min(kWl147MinLag + int(f.lagCode[p]), kWl147MaxLag);
        lags[2 * p + 1] = Wl147OddLag(lags[2 * p], f.lagDelta[p] & 3);
    }
}

void Wl147FrameLsf(const Wl147Frame& f, float lsf[kWl147Order]) {
    for (int k = 0; k < kWl147Order; ++k) lsf[k] = 0;
    for (int s = 0; s < kWl147Stages; ++s) {
        // Each stage's code picks a row from that stage's part of the shared codebook, which
        // starts at kWl147StageFirst; the mask keeps the code within the stage's rows.
        const int v = kWl147StageFirst[s] + (f.lsf[s] & ((1 << kWl147StageBits[s]) - 1));
        for (int k = 0; k < kWl147Order; ++k) lsf[k] += kWl147Codebook[v][k];
    }
    // Two adjacent-swap passes; each pass carries the largest value not yet placed to its final
    // slot.
    for (int pass = 0; pass < 2; ++pass)
        for (int k = 0; k + 1 < kWl147Order; ++k)
            if (lsf[k] > lsf[k + 1]) std::swap(lsf[k], lsf[k + 1]);
}

void Wl147LsfToLpc(const float lsf[kWl147Order], float a[kWl147Order]) {
    // P(z) has the odd-numbered frequencies and the root -1, Q(z) the
    // even-numbered ones and the root 1; A(z) = (P(z) + Q(z)) / 2.
    float p[kWl147Order + 2] = {1}, q[kWl147Order + 2] = {1};
    for (int j = 0; j < kWl147Order / 2; ++j) {
        const float cp = -2.0f * std::cos(lsf[2 * j]);
        const float cq = -2.0f * std::cos(lsf[2 * j + 1]);
        const int top = 2 * j + 2;
        // Runs from the top down so p[k - 1] and p[k - 2] still hold the previous product; each
        // step multiplies by 1 + c z^-1 + z^-2.
        for (int k = top; k >= 1; --k) {
            p[k] += cp * p[k - 1] + (k >= 2 ? p[k - 2] : 0.0f);
            q[k] += cq * q[k - 1] + (k >= 2 ? q[k - 2] : 0.0f);
        }
    }
    // Multiplies P by (1 + z^-1) and Q by (1 - z^-1), averages them and drops the leading 1.
    for (int k = 1; k <= kWl147Order; ++k) a[k - 1] = 0.5f * ((p[k] + p[k - 1]) + (q[k] - q[k - 1]));
}

void Wl147SubframeLpc(const float previous[kWl147Order], const float current[kWl147Order], int i,
                      float a[kWl147Order]) {
    float lsf[kWl147Order];
    if (i >= kWl147Subframes - 1) {
        std::memcpy(lsf, current, sizeof lsf);
    } else {
        // Weight (i + 1) / 10: subframe 4 sits halfway between the two frames, and the last
        // subframe takes current exactly.
        const float w = float(i + 1) / 10.0f;
        for (int k = 0; k < kWl147Order; ++k) lsf[k] = (1.0f - w) * previous[k] + w * current[k];
    }
    Wl147LsfToLpc(lsf, a);
}

// The word's three 3-bit fields give the first pulse's eighth of the subframe and the spacings to
// the second and third pulses, all wrapping at the subframe's end. Example: word 83 (fields 3, 2,
// 1) puts the first pulse at 3/8 of the subframe, the second 7 samples later and the third 4 after
// that.
void Wl147PulsePositions(uint16_t word, int positions[3]) {
    positions[0] = (word % 8) * kWl147SubframeSamples / 8;
    positions[1] = (positions[0] + kOffsets[(word / 8) % 8]) % kWl147SubframeSamples;
    positions[2] = (positions[1] + kOffsets[(word / 64) % 8]) % kWl147SubframeSamples;
}

void Wl147Excitation(const float history[kWl147History], int lag, uint16_t gainWord, uint8_t sign,
                     uint16_t position, float out[kWl147SubframeSamples]) {
    const float g = kWl147AdaptiveGains[gainWord % 64];
    const float amplitude = float(kWl147PulseAmplitudes[(gainWord / 64) % 32]);
    // The clamp keeps from inside history; a lag shorter than the subframe repeats its last lag
    // samples.
    lag = std::clamp(lag, 1, kWl147History);
    const float* from = history + kWl147History - lag;
    for (int n = 0; n < kWl147SubframeSamples; ++n) out[n] = g * from[n % lag];
    int pos[3];
    Wl147PulsePositions(position, pos);
    // A set sign bit j adds the amplitude at pulse j and a clear one subtracts it; pulses at the
    // same position add up.
    for (int j = 0; j < 3; ++j) out[pos[j]] += (sign >> j) & 1u ? amplitude : -amplitude;
}

// Checks the pointer, options and format before allocating; the format must select exactly one of
// the two modes. The decoder joins the live set before info is filled, so the other calls accept
// the handle as soon as it is returned.
int32_t Wl147Open(uint32_t format, uint32_t options, Wl147OpenInfo* info) {
    if (!info) return kWl147BadPointer;
    if (options != 0) return kWl147BadOption;
    if (format == 0 || (format & ~kWl147Formats) != 0) return kWl147BadFormat;
    const uint32_t mode = format & (kWl147Mode147 | kWl147Mode16);
    if (mode != kWl147Mode147 && mode != kWl147Mode16) return kWl147BadFormat;
    Wl147Decoder* d = new (std::nothrow) Wl147Decoder();
    if (!d) return kWl147NoMemory;
    d->mode = mode;
    d->output16 = (format & kWl147Output16) != 0;
    // Frequencies spread evenly below pi, used as the previous frame when the first frame is
    // interpolated.
    for (int i = 0; i < kWl147Order; ++i) d->prevLsf[i] = float(i + 1) * kPi / 17.0f;
    try {
        std::lock_guard<std::mutex> lock(gLiveLock);
        live().insert(d);
    } catch (const std::bad_alloc&) {
        delete d;
        return kWl147NoMemory;
    }
    const int bytesPerSample = d->output16 ? 2 : 1;
    *info = Wl147OpenInfo();
    info->decoder = d;
    info->bitRate = info->bitRateMax = mode == kWl147Mode16 ? 16000 : 14700;
    info->delayBytes = kWl147Delay * 2;
    info->outFrameBytes = kWl147FrameSamples * bytesPerSample;
    info->inFrameBytes = kWl147FrameBytes;
    info->inFrameBytesF = float(kWl147FrameBytes);
    return kWl147Ok;
}

// Checks run in order: handle, pointers, options, output room, then input length, so a too-small
// output is reported before missing input. On success it consumes exactly one frame and sets both
// lengths.
int32_t Wl147DecodeFrame(Wl147Decoder* d, uint32_t options, const uint8_t* frame, uint32_t* inLength, void* out,
                         uint32_t* outLength) {
    if (!isLive(d)) return kWl147BadHandle;
    if (!frame || !inLength || !out || !outLength) return kWl147BadPointer;
    if (options != 0) return kWl147BadOption;
    const uint32_t outBytes = uint32_t(kWl147FrameSamples) * (d->output16 ? 2u : 1u);
    if (*outLength < outBytes) return kWl147BadArgument;
    if (*inLength < uint32_t(kWl147FrameBytes)) return kWl147NeedMoreData;
    if (d->mode != kWl147Mode147) return kWl147NotSupported;  // its tables are not known
    float samples[kWl147FrameSamples];
    decode(d, frame, samples);
    auto* bytes = static_cast<uint8_t*>(out);
    for (int n = 0; n < kWl147FrameSamples; ++n) {
        const int16_t v = toPcm16(samples[n]);
        if (d->output16) {
            bytes[2 * n] = uint8_t(uint16_t(v));
            bytes[2 * n + 1] = uint8_t(uint16_t(v) >> 8);
        } else {
            // 8-bit output keeps the high byte, offset by 128 so that zero becomes 128.
            bytes[n] = uint8_t((v >> 8) + 128);
        }
    }
    *inLength = kWl147FrameBytes;
    *outLength = outBytes;
    return kWl147Ok;
}

int32_t Wl147Close(Wl147Decoder* d) {
    {
        std::lock_guard<std::mutex> lock(gLiveLock);
        // Erases under the lock before deleting, so a second close of the same handle returns
        // kWl147BadHandle.
        if (!live().erase(d)) return kWl147BadHandle;
    }
    delete d;
    return kWl147Ok;
}

int32_t Wl147GetInfo(Wl147CodecInfo* info) {
    if (!info) return kWl147BadPointer;
    info->formats = kWl147Formats;
    info->options = 0;
    info->version = 0x50001;
    info->longName = kLongName;
    info->shortName = kShortName;
    return kWl147Ok;
}

const char* Wl147ErrorText(int32_t code) {
    // A negative or too-large code gets a fixed text instead of indexing the table.
    if (code < 0 || code > kWl147NeedMoreData) return "Unknown error";
    return kErrorTexts[code];
}

void Wl147SetPostProcessing(Wl147Decoder* d, bool on) {
    // An unknown handle is ignored without an error.
    if (isLive(d)) d->post = on;
}

namespace {

void decoderError(int32_t code) {
    std::printf("%s Decoder error / %s\r", kShortName, Wl147ErrorText(code));
    std::fflush(stdout);
}

}  // namespace

// Decodes *n samples starting at sample s into out and sets *n to the count written. Returns 0 on
// success, -1 when s lies past the last whole frame, -2 for an incomplete or shrinking stream, and
// -3 for bad arguments, seek failures or decoder errors. The file position is moved.
int32_t Wl147DecodeSegment(FILE* file, uint32_t s, uint32_t* n, int16_t* out) {
    if (!file || !n || (*n && !out)) return -3;
    if (fseeko(file, 0, SEEK_END) != 0) return -3;
    const off_t size = ftello(file);
    if (size < 0) return -3;
    const uint64_t frames = uint64_t(size) / kWl147FrameBytes;
    const uint64_t tail = uint64_t(size) % kWl147FrameBytes;
    const uint64_t f = s / kWl147FrameSamples;
    if (frames == 0 || f > frames - 1) return -1;

    Wl147OpenInfo info;
    int32_t rc = Wl147Open(kWl147VoiceFormat, 0, &info);
    if (rc != kWl147Ok) {
        decoderError(rc);
        return -3;
    }
    // The delay in samples; that many leading decoded samples are skipped, so out[0] is the
    // decoded sample s + delay.
    const uint64_t delay = uint64_t(info.delayBytes) / 2;
    // A request running into an incomplete last frame: the file ends inside
    // the frame it needs.
    const uint64_t wantedEnd = uint64_t(s) + *n + delay;  // one past the last decoded sample wanted
    if (tail != 0 && *n != 0 && wantedEnd > frames * kWl147FrameSamples) {
        if (tail != 1) {
            std::printf(" \n");
            std::printf(" Incomplete stream : not enough data for decoder to proceed ...  \n");
            std::fflush(stdout);
        }
        Wl147Close(info.decoder);
        return -2;
    }
    // Samples left after s once the delay is taken off; the request is cut to this count, or to 0
    // when it is negative.
    const int64_t room = int64_t(frames * kWl147FrameSamples) - int64_t(delay) - int64_t(s);
    const uint64_t c = std::min<uint64_t>(*n, room > 0 ? uint64_t(room) : 0);
    // Decoding starts up to ten frames before the one holding s, so the history and filter state
    // entering frame f come from real data; the extra output is discarded.
    const uint64_t m = f > 10 ? f - 10 : 0;
    // The last frame needed holds decoded sample s + c + delay - 1, capped at the last whole
    // frame; with nothing to copy only frame f is decoded.
    const uint64_t h = c == 0 ? f : std::min<uint64_t>((s + c + delay - 1) / kWl147FrameSamples, frames - 1);

    int32_t result = 0;
    try {
        std::vector<int16_t> work;
        work.reserve(size_t((h - m + 1) * kWl147FrameSamples));
        uint64_t skip = delay;
        if (fseeko(file, off_t(m * kWl147FrameBytes), SEEK_SET) != 0) result = -3;
        for (uint64_t k = m; result == 0 && k <= h; ++k) {
            uint8_t bytes[kWl147FrameBytes];
            const size_t got = std::fread(bytes, 1, sizeof bytes, file);
            if (got == 0) break;
            if (got < sizeof bytes) {
                if (got != 1) {
                    std::printf(" \n");
                    std::printf(" Incomplete stream : not enough data for decoder to proceed ...  \n");
                    std::fflush(stdout);
                }
                result = -2;
                break;
            }
            int16_t pcm[kWl147FrameSamples];
            uint32_t inLength = kWl147FrameBytes, outLength = sizeof pcm;
            rc = Wl147DecodeFrame(info.decoder, 0, bytes, &inLength, pcm, &outLength);
            if (rc != kWl147Ok) {
                decoderError(rc);
                result = -3;
                break;
            }
            // Drops the delay's samples from the front of the output, spanning several frames when
            // the delay is longer than one.
            uint64_t from = std::min<uint64_t>(skip, kWl147FrameSamples);
            skip -= from;
            work.insert(work.end(), pcm + from, pcm + kWl147FrameSamples);
        }
        // The offset of sample s within work.
        const uint64_t first = s - m * kWl147FrameSamples;
        if (result == 0 && c != 0 && first + c > work.size()) result = -2;  // the file shrank under us
        if (result == 0) {
            if (c != 0)
                std::copy(work.begin() + ptrdiff_t(first), work.begin() + ptrdiff_t(first + c), out);
            *n = uint32_t(c);
        }
    } catch (const std::bad_alloc&) {
        result = -3;
    }
    // The decoder is closed on every path after a successful open; a failed close turns only a
    // success into -3.
    rc = Wl147Close(info.decoder);
    if (rc != kWl147Ok && result == 0) {
        decoderError(rc);
        result = -3;
    }
    return result;
}
