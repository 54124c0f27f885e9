// The stand-in that lets vctext run a language that has no voice font yet:
// a silent voice font.
#include <cstdint>
#include <cstring>
#include <new>

#include "lce/markers.h"
#include "lce/module_tables.h"
#include "platform/module.h"

namespace {

// Provides a voice font that holds up to 64 numbered voices and never produces sound. vfOpen hands
// out a handle that is a slot index plus one, every other call maps it back through voice(), and
// vfClose frees the slot for reuse. vfP2Tic copies the requested range of marker counts and
// phonemes into the voice's own buffers, gives each phoneme other than '-' a fixed duration, and
// points the caller's list at those buffers. That list therefore stays valid only until the next
// vfP2Tic or vfClose on the same handle. The setters and getters store and return per-voice
// settings with range checks.
constexpr int32_t kSlots = 64;
constexpr int32_t kCols = lce::kMrkColumnSize;

// ---- voice font ----

struct Voice {
    int32_t speaker = 1, speed = 5, pitch = 5, silence = 2, volume = 8, level = 0;
    char m[kCols], pm[kCols];
    int16_t durations[kCols];
};
Voice* g_voices[kSlots] = {};

// Maps a handle to its voice: handle 1 is slot 0, while 0, a negative handle, 65 or a freed slot
// give nullptr, which each exported call turns into -1.
Voice* voice(int32_t h) { return h >= 1 && h <= kSlots ? g_voices[h - 1] : nullptr; }

}  // namespace

VC_EXPORT int32_t vfOpen() {
    // Takes the lowest free slot. A failed allocation leaves the slot empty and returns -5, and -4
    // means all 64 slots are taken.
    for (int32_t i = 0; i < kSlots; ++i)
        if (!g_voices[i]) {
            g_voices[i] = new (std::nothrow) Voice;
            return g_voices[i] ? i + 1 : -5;
        }
    return -4;
}
VC_EXPORT int32_t vfClose(int32_t h) {
    Voice* v = voice(h);
    if (!v) return -1;
    delete v;
    g_voices[h - 1] = nullptr;
    return 0;
}
VC_EXPORT int32_t vfP2Tic(int32_t h, lce::VfPhonInput* input, lce::TtsMrkList* list) {
    Voice* v = voice(h);
    if (!v) return -1;
    if (!input || !list || !input->markerCounts || !input->phonemes) return -3;
    // Casting through uint16_t keeps only the low 16 bits, so a negative bound becomes a large
    // number and is refused by the check below.
    const int32_t first = static_cast<uint16_t>(input->first), last = static_cast<uint16_t>(input->last);
    if (last < first || first < 1 || last > kCols) return -3;
    // Clearing all three buffers first leaves zeros outside the requested range, so data from an
    // earlier call is never handed back.
    memset(v->m, 0, sizeof v->m);
    memset(v->pm, 0, sizeof v->pm);
    memset(v->durations, 0, sizeof v->durations);
    // first and last are 1-based and inclusive: first 3 and last 5 give n = 3 bytes copied from
    // index 2.
    const auto n = static_cast<size_t>(last - first + 1);
    memcpy(v->m + first - 1, input->markerCounts + first - 1, n);
    memcpy(v->pm + first - 1, input->phonemes + first - 1, n);
    int32_t total = 0;
    // With first 1, last 4 and phonemes "a-bc", three phonemes get 90 each and the total is 270.
    for (int32_t p = first; p <= last; ++p)
        if (v->pm[p - 1] != '-') total += (v->durations[p - 1] = 90);
    // The list points into the voice's own buffers rather than holding copies.
    list->phonemes = v->pm;
    list->markerCounts = v->m;
    list->durations = v->durations;
    list->first = first;
    list->last = last;
    list->capacity = kCols;
    list->total = total;
    return 0;
}
// A bad handle is reported before a null written pointer, and the buffer and its size are never
// touched.
VC_EXPORT int32_t vfGenPcm(int32_t h, int16_t*, int32_t, int32_t* written) {
    if (!voice(h)) return -1;
    if (!written) return -6;
    *written = 0;  // silent: every unit is over at once
    return 0;
}
// Accepts no range at all: an open handle gets -3 and an unknown one gets -1.
VC_EXPORT int32_t vfSetSynthRange(int32_t h, int32_t, int32_t) { return voice(h) ? -3 : -1; }
VC_EXPORT int32_t vfSetSegDb(int32_t, int32_t) { return 0; }
VC_EXPORT int32_t vfSetSpkr(int32_t h, int32_t speaker) {
    Voice* v = voice(h);
    if (!v) return -1;
    if (speaker < 1 || speaker > 9) return -2;
    v->speaker = speaker;
    // Choosing a speaker resets speed and pitch to 5, but volume and silence are kept.
    v->speed = v->pitch = 5;
    return 0;
}
VC_EXPORT int32_t vfTuneSpkr(int32_t h, int32_t speed, int32_t pitch) {
    Voice* v = voice(h);
    if (!v) return -1;
    // Out-of-range values are skipped rather than rejected, so passing 0 for one of the two
    // changes only the other.
    if (speed >= 1 && speed <= 9) v->speed = speed;
    if (pitch >= 1 && pitch <= 9) v->pitch = pitch;
    return 0;
}
VC_EXPORT int32_t vfGetSpkr(int32_t h, int32_t* speaker, int32_t* speed, int32_t* pitch) {
    Voice* v = voice(h);
    if (!v) return -1;
    if (speaker) *speaker = v->speaker;
    if (speed) *speed = v->speed;
    if (pitch) *pitch = v->pitch;
    return 0;
}
VC_EXPORT int32_t vfSetSil(int32_t h, int32_t step) {
    Voice* v = voice(h);
    if (!v) return -1;
    if (step < 0 || step > 9) return -2;
    v->silence = step;
    return 0;
}
VC_EXPORT int32_t vfGetSil(int32_t h, int32_t* step) {
    Voice* v = voice(h);
    if (!v) return -1;
    if (step) *step = v->silence;
    return 0;
}
VC_EXPORT int32_t vfSetVol(int32_t h, int32_t volume) {
    Voice* v = voice(h);
    if (!v) return -1;
    if (volume < 0 || volume > 9) return -2;
    v->volume = volume;
    return 0;
}
VC_EXPORT int32_t vfGetVol(int32_t h, int32_t* volume) {
    Voice* v = voice(h);
    if (!v) return -1;
    if (volume) *volume = v->volume;
    return 0;
}
// Codes 1 and 2 need no voice. For codes 97 to 99, record holds two int32_t pointers, the first of
// which points to a handle. Code 98 with the second pointer at -1 reads the level. With a value
// from 0 to 7 it stores the level but still returns -3, as codes 97, 99 and unknown codes do.
VC_EXPORT int32_t vfGetCaps(int32_t code, void* record) {
    if (!record) return -2;
    if (code == 1) return 0;
    if (code == 2) {
        const int16_t rate = 11;
        memcpy(record, &rate, sizeof rate);
        return 0;
    }
    if (code == 97 || code == 98 || code == 99) {
        int32_t* fields[2];
        memcpy(fields, record, sizeof fields);
        Voice* v = fields[0] ? voice(*fields[0]) : nullptr;
        if (!v) return -1;
        if (code == 98 && fields[1] && *fields[1] == -1) {
            *fields[1] = v->level;
            return 0;
        }
        if (code == 98 && fields[1] && *fields[1] >= 0 && *fields[1] <= 7) v->level = *fields[1];
    }
    return -3;
}
VC_EXPORT int32_t vfGetVersion() { return 0x0100; }
