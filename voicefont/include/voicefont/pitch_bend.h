#pragma once
// The rise at the end of a yes/no question. The recorded units carry their
// own pitch, and a question's last syllables often come from statements:
// their stretch is then raised pitch-synchronously (overlap-add of grains
// cut at pitch marks, laid closer together), with a factor that grows
// smoothly from 1, so that the stretch keeps its length, its joins to what
// came before and its marker positions.
#include <cstdint>
#include <vector>

struct PitchBendScratch {
    std::vector<float> f0;         // per analysis frame, 0 where unvoiced
    std::vector<float> level;      // per analysis frame: RMS of the smoothed sound
    std::vector<float> clarity;    // per analysis frame: how well the sound repeats at its period
    float loud = 0.0f;             // the level of the loud voiced frames
    std::vector<int32_t> marks;    // analysis marks
    std::vector<uint8_t> voiced;   // per mark
    std::vector<float> out, weight;
    std::vector<float> smooth, sorted, around;
};

// Pitch per frame of `hop` samples (the frame k is centred near k x hop),
// 0 where a frame is unvoiced or too quiet. Into scratch->f0. Pitches are
// looked for from `lowest` to `highest` Hz where given (above 0), within
// the 60 to 450 Hz of any voice.
void PitchTrackFrames(const float* x, uint32_t n, float rate, uint32_t hop, PitchBendScratch* scratch,
                      float lowest = 0.0f, float highest = 0.0f);

// The middle pitch of the voiced frames of x[0..n); 0 when too little is
// voiced.
float MiddlePitch(const float* x, uint32_t n, float rate, PitchBendScratch* scratch);

// How much the end of x[0..n) (a question's last stressed syllable to its
// end) must be raised: 0 when its end already lies well above its own
// middle pitch and above `sentenceMiddle` (the middle pitch of the whole
// sentence, 0 when not known), or too little of it is voiced; else the rise
// factor minus 1.
float QuestionRiseNeeded(const float* x, uint32_t n, float rate, PitchBendScratch* scratch,
                         float sentenceMiddle = 0.0f);

// Raises the pitch of x[0..n) in place toward a contour that runs smoothly
// from the pitch its voiced sound starts on to 1 + rise times the one it
// ends on, reached where its last voiced stretch ends: sound below the
// contour is raised to it, none is lowered, and the last 100 ms of voiced
// sound keep to the raised end whatever their length; the length and the unvoiced
// sounds are kept. `tempo` is the speech's time-scale factor: above 1 (fast
// speech) the rise is confined to the end of the stretch, and is full no
// earlier than `lastSyllable`, where the last syllable starts (n or more
// when not known). 1, or 0 when nothing was changed (too little voiced, a
// rise of 0 or less, memory).
int BendPitchUp(float* x, uint32_t n, float rate, float rise, PitchBendScratch* scratch, float tempo = 1.0f,
                uint32_t lastSyllable = UINT32_MAX);

// Leads the pitch of x[0..n) smoothly from its own at the start to
// `factor` times its own at the end: where two units of unlike pitch are
// joined inside voiced sound, the first's end glides to the second's pitch,
// with no jump at the join. The factor is held within 1.6 either way; the
// length and the unvoiced sounds are kept. 1, or 0 when nothing was changed
// (no voiced sound, a factor of 1, memory). `near`, where given (above 0),
// is a pitch known to lie within 1.5 times x's own either way: only there
// is its pitch looked for.
int GlidePitch(float* x, uint32_t n, float rate, float factor, PitchBendScratch* scratch, float near = 0.0f);

// A voice's source may step from one syllable's pitch to the next within a
// few milliseconds; fast speech squeezes the movements around such a step
// into the same 10 ms, and the ear hears a jump. Where x[0..n) steps by an
// eighth or more between two held pitches at a sample whose `fast` is set
// (sped up), the sound before the step glides into it over up to 60 ms, as
// a join's does: the sound after the step, and all of it elsewhere, is
// kept, and so are the length and the unvoiced sounds. The samples that
// glided get 2 in `fast`. The number of steps glided into (0 on bad input
// or memory).
int GlideIntoSteps(float* x, uint32_t n, float rate, uint8_t* fast, PitchBendScratch* scratch);
