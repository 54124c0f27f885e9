/*
 * Generates beep and DTMF tones as 16-bit samples using integer recursive oscillators. GenBeepTone
 * or GenDtmfTone seeds ToneState for one key at a rate given in kHz. The matching Run call then
 * fills output buffers over as many calls as needed until the sample counter reaches the tone
 * length, after which it returns 0. Each oscillator step computes the next sine sample as 2cos(w)
 * times the current one minus the previous, in Q15.
 */
#include "lce/tones.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "lce/markers.h"

namespace lce {

namespace {

constexpr int32_t kBeepHz[13] = {440, 493, 523, 587, 659, 698, 783,
                                 880, 987, 1046, 1174, 1318, 1396};

// Oscillator start values for a frequency: cos and sin scaled by 32768,
// truncated toward zero.
struct Osc {
    int16_t cos, sin;
};

// Example at 8 kHz and 440 Hz: w is about 0.3456 rad, giving a cos of 30830 and a sin of 11099.
Osc oscillator(int32_t hz, int32_t rateKhz) {
    double w = 2 * std::numbers::pi * hz / (rateKhz * 1000.0);
    return {int16_t(std::trunc(std::cos(w) * 32768)), int16_t(std::trunc(std::sin(w) * 32768))};
}

int16_t saturate(int64_t v) {
    return int16_t(std::clamp<int64_t>(v, INT16_MIN, INT16_MAX));
}

int64_t step(int16_t cur, int32_t coef, int16_t prev) {
    // Adding 0x4000 before the 15-bit shift rounds to nearest. Starting from cur = sin(w) and prev
    // = 0, the sequence continues as sin(2w), sin(3w) and so on, scaled by 32768.
    return ((int64_t(cur) * coef + 0x4000) >> 15) - prev;
}

void dtmfPair(int key, int32_t& row, int32_t& col) {
    // These are the row and column frequencies of the standard DTMF keypad.
    switch (key) {
    case '2': row = 697, col = 1336; break;
    case '3': row = 697, col = 1477; break;
    case '4': row = 770, col = 1209; break;
    case '5': row = 770, col = 1336; break;
    case '6': row = 770, col = 1477; break;
    case '7': row = 852, col = 1209; break;
    case '8': row = 852, col = 1336; break;
    case '9': row = 852, col = 1477; break;
    case '0': row = 941, col = 1336; break;
    case 'A': case 'a': row = 697, col = 1633; break;
    case 'B': case 'b': row = 770, col = 1633; break;
    case 'C': case 'c': row = 852, col = 1633; break;
    case 'D': case 'd': row = 941, col = 1633; break;
    case 'E': case 'e': row = 941, col = 1209; break;  // star
    case 'F': case 'f': row = 941, col = 1477; break;  // hash
    default: row = 697, col = 1209; break;             // '1' and unknown keys
    }
}

}  // namespace

int32_t GenBeepTone(ToneState* s, int32_t rateKhz, int key, int32_t speed) {
    if (!s || rateKhz <= 0) return -1;
    // Digits give notes 0-9, and A-C in either case give 10-12. A key whose note falls outside
    // 0-12, such as 'D', plays note 5 at 698 Hz.
    int note = key - '0';
    if (key >= 'A' && key <= 'C') note = 10 + key - 'A';
    if (key >= 'a' && key <= 'c') note = 10 + key - 'a';
    if (note < 0 || note > 12) note = 5;
    Osc o = oscillator(kBeepHz[note], rateKhz);
    // The coefficient holds 2cos(w) in Q15, which can exceed the int16 range, so it is stored as
    // int32.
    s->beepCoef = 2 * o.cos;
    s->beepCur = o.sin;
    s->beepPrev = 0;
    s->length = TtsBeepLength(rateKhz, speed);
    // The counter restarts, so a new tone replaces one that was still running.
    s->counter = 0;
    return 0;
}

int32_t GenBeepRun(ToneState* s, int16_t* out, int32_t samples, int32_t gain) {
    if (!s || !out || samples <= 0 || s->counter >= s->length) return 0;
    int32_t written = 0;
    int32_t runStart = 0;  // first sample of the current run of one sign
    bool runPositive = false;
    while (written < samples) {
        int16_t v = saturate(step(s->beepCur, s->beepCoef, s->beepPrev));
        s->beepPrev = s->beepCur;
        s->beepCur = v;
        // Zero samples count with the negative run.
        bool positive = v > 0;
        // A run restarts at each sign change and at the start of every call, so the silenced tail
        // never reaches back into an earlier buffer.
        if (written == 0 || positive != runPositive) {
            runStart = written;
            runPositive = positive;
        }
        // gain is a percentage: 100 passes the oscillator level unchanged.
        out[written++] = saturate(int64_t(v) * gain / 100);
        if (++s->counter == s->length) {
            // End on silence rather than in the middle of a half-cycle.
            std::fill(out + runStart, out + written, int16_t(0));
            break;
        }
    }
    return written;
}

int32_t GenDtmfTone(ToneState* s, int32_t rateKhz, int key) {
    if (!s || rateKhz <= 0) return -1;
    int32_t rowHz, colHz;
    dtmfPair(key, rowHz, colHz);
    Osc row = oscillator(rowHz, rateKhz), col = oscillator(colHz, rateKhz);
    s->rowCoef = 2 * row.cos;
    s->colCoef = 2 * col.cos;
    s->rowCur = row.sin;
    s->colCur = col.sin;
    s->rowPrev = s->colPrev = 0;
    // The tone is 50 ms of silence followed by 300 ms of tone; at 8 kHz that is 400 pause samples
    // and 2400 tone samples.
    s->pause = rateKhz * 50;
    s->length = rateKhz * 300;
    s->counter = 0;
    return 0;
}

int32_t GenDtmfRun(ToneState* s, int16_t* out, int32_t samples, int32_t gain) {
    if (!s || !out || samples <= 0 || s->counter >= s->length) return 0;
    int32_t written = 0;
    while (written < samples) {
        if (s->pause > 0) {
            out[written++] = 0;
            --s->pause;
            continue;
        }
        // Each oscillator wraps to 16 bits and is held to 16383 from above,
        // which settles its amplitude near 16383 after the first cycle.
        int16_t r = std::min<int16_t>(int16_t(step(s->rowCur, s->rowCoef, s->rowPrev)), 16383);
        s->rowPrev = s->rowCur;
        s->rowCur = r;
        int16_t c = std::min<int16_t>(int16_t(step(s->colCur, s->colCoef, s->colPrev)), 16383);
        s->colPrev = s->colCur;
        s->colCur = c;
        // Each part is scaled by gain / 50, then mixed as 60% column and 40% row. With both parts
        // at 16383 and gain 50, this gives 9829 + 6553 = 16382.
        int32_t colPart = saturate(int64_t(c) * gain / 50);
        int32_t rowPart = saturate(int64_t(r) * gain / 50);
        out[written++] = saturate(int64_t(colPart) * 60 / 100 + int64_t(rowPart) * 40 / 100);
        // Only tone samples advance the counter, so the total output over all calls is the pause
        // plus length samples.
        if (++s->counter == s->length) break;
    }
    return written;
}

}  // namespace lce
