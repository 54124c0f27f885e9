#pragma once
// Beep and DTMF tones, made with recursive sine oscillators at the output
// rate for the tone units of the input text.
#include <cstdint>

namespace lce {

// Per-instance tone state; lives in the core record. Beeps and DTMF tones
// share the length and the counter.
struct ToneState {
    int32_t beepCoef;
    int16_t beepPrev, beepCur;
    int32_t rowCoef, colCoef;
    int16_t rowPrev, rowCur, colPrev, colCur;
    int32_t pause;    // DTMF lead-in samples still to write
    int32_t length;   // tone samples (wider than 16 bits: 22 kHz at a slow speed passes 32767)
    int32_t counter;  // tone samples written
};

// Sets up a beep for a key '0'..'9', 'A'..'C' (any other key plays 698 Hz);
// speed 1..9 sets its length. -1 for a rate of 0 or below, else 0.
int32_t GenBeepTone(ToneState* s, int32_t rateKhz, int key, int32_t speed);
// Writes up to `samples` beep samples scaled by gain percent; the number
// written, 0 once the tone is complete. The last half-cycle is silenced.
int32_t GenBeepRun(ToneState* s, int16_t* out, int32_t samples, int32_t gain);
// Sets up a DTMF tone for '0'..'9', 'A'..'D', 'E' (star), 'F' (hash), either
// case; any other key plays '1'. -1 for a rate of 0 or below, else 0.
int32_t GenDtmfTone(ToneState* s, int32_t rateKhz, int key);
// Writes up to `samples` samples: 50 ms of silence, then 300 ms of tone.
int32_t GenDtmfRun(ToneState* s, int16_t* out, int32_t samples, int32_t gain);

}  // namespace lce
