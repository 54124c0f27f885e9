#pragma once
// The synthesis session of a voice-font instance. A unit is set with its
// synthesis string; its PCM is then pulled in blocks of 16-bit samples at
// the database's rate, each block passed through the volume stage, the unit
// ended by its trailing silence. While the samples go out, the unit's marker
// nodes get their PCM positions and lengths (counted in samples from the
// unit's first sample).
//
// How the voice-font module drives it, per text unit:
//   VfSessionSetInput(session, synthesisString)   once the string is made
//   VfSessionGenerate(session, buffer, bytes, &written, markerList)
//       again and again until it returns -1 (unit ended with this call) or
//       writes 0 bytes; the list is the unit's marker list, whose chain
//       (list->head) is read at the first call of the unit.
//   VfSessionSetSilence / VfSessionSetVolume between or during units.
// A session is driven by one thread at a time; its pipeline runs on a worker
// of its own, up to some seconds of speech ahead of the caller.
#include <cstdint>
#include <string>

#include "lce/markers.h"
#include "voicefont/synth_pipeline.h"
#include "voicefont/volume_stage.h"

inline constexpr uint32_t kMrkUnstamped = 0x7FFFFFFF;

struct CMarkerTracker {
    uint32_t stamped = 0;
    uint32_t nodeCount = 0;
    int32_t phonemesLeft = 0;
    const lce::TtsMrkList* list = nullptr;
    uint32_t head = 0;    // node handles
    uint32_t cursor = 0;  // the node stamped last
    bool lost = false;    // an advance ran past the last phoneme node
    uint32_t lastPhoneme = 0;
    uint32_t last = 0;  // 0 when the list has no phoneme node
    uint32_t position = 0;
    bool skipGeminates = false;
    // Word nodes whose phoneme had already begun another word (a one-vowel
    // word before the same vowel) or that came before a pause: their
    // positions wait for the next transition, from `deferredFirst` on.
    uint32_t deferredFirst = 0;
    uint32_t deferredAt = 0;
    bool deferredPause = false;
};

// Tracker steps, for the tests.
void MarkerTrackerInit(CMarkerTracker* t, const lce::TtsMrkList* list);
void MarkerTrackerReset(CMarkerTracker* t);  // every node unstamped
void MarkerTrackerAdvance(CMarkerTracker* t, uint32_t position);
void MarkerTrackerClose(CMarkerTracker* t, uint32_t end);
// From the node after the cursor: whether a pause node comes before the next
// phoneme node (never without a cursor).
bool MarkerTrackerPauseAhead(const CMarkerTracker* t);

// The worker that pulls a unit's sample items from the pipeline ahead of
// the caller, into a bounded queue (vf_session.cpp).
struct CVfAhead;

enum VfSessionState : uint8_t { kSessionIdle = 0, kSessionInputSet = 3, kSessionGenerating = 5, kSessionSilence = 6 };

struct CVfSession {
    CSynthPipeline* pipeline = nullptr;
    const DbMContext* ctx = nullptr;
    std::string input;
    CVolumeStage* volume = nullptr;
    uint8_t state = kSessionIdle;
    uint16_t silence = 2;
    uint16_t unitSilence = 2;  // the level in force when the unit was set
    uint32_t silenceLeft = 0;
    uint32_t sampleRate = 0;
    uint8_t tag = 62;
    CMarkerTracker tracker;
    uint32_t generated = 0;
    // The unit's samples could not all be made (the session went idle); the
    // search's `failure` says why when a pair had no recording.
    bool failed = false;
    // While a unit is set, the pipeline belongs to the worker: read
    // `pipeline->search->failure` only once `failed` is seen.
    CVfAhead* ahead = nullptr;
};

// Null when the pipeline or the volume stage cannot be made.
CVfSession* VfSessionCreate(const DbMContext* ctx, const CSynthBuild& build = kFirstBuild);
void VfSessionFree(CVfSession* s);
// 1, or 0 for a string under 2 characters, over 65535, or no memory (the
// session is then idle and the unit gives no samples).
int VfSessionSetInput(CVfSession* s, const std::string& synthesis);
// One block of at most capacity / 2 samples into `buffer`; *written gets the
// bytes written. Returns the bytes written, or -1 when the unit ended with
// this call.
int32_t VfSessionGenerate(CVfSession* s, int16_t* buffer, int32_t capacity, int32_t* written,
                          lce::TtsMrkList* list);
int VfSessionSetSilence(CVfSession* s, int32_t level);  // 1, 0 outside 0..9
int32_t VfSessionGetSilence(const CVfSession* s);
int VfSessionSetVolume(CVfSession* s, int32_t level);  // 1, 0 outside 0..9

// A pipeline sample as PCM: rounded, ties to even, saturating at +-32767.
int16_t VfSampleOf(float v);
// VfSampleOf of the items from the first on while their phoneme counter
// (tag bits 2..7) is `tag`, into out; how many.
uint32_t VfSteadySamples(const SampleItem* items, uint32_t n, uint8_t tag, int16_t* out);
// Whether phoneme tag t is ahead of the current tag c (both 0..63).
bool VfTagAhead(uint8_t t, uint8_t c);
