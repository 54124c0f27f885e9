#pragma once
// The synthesis pipeline: a unit's synthesis string is parsed, cut into
// search units and its recorded units selected; the concatenation engine
// `SsuS` then reads the selected units batch by batch, prepares each in the
// segment buffer, joins neighbours by a cross-fade inside the input ring and
// time-scales the stream, handing out one sample item at a time.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "voicefont/phon_parser.h"
#include "voicefont/pitch_bend.h"
#include "voicefont/seg_buffer.h"
#include "voicefont/smpl_ring.h"
#include "voicefont/unit_prosody.h"
#include "voicefont/unit_search.h"
#include "voicefont/wsola.h"

// What differs between the two builds of the voice font. A rate of 0 means
// the database's sample rate.
struct CSynthBuild {
    float ringRate = 22050.0f;   // the rings hold 0.1 s at this rate
    float wsolaRateKhz = 22.05f;  // the rate the time scaler is created for
    bool skipGeminates = false;   // the marker tracker's skips of "-" and geminates
};
inline constexpr CSynthBuild kFirstBuild{};
inline constexpr CSynthBuild kSecondBuild{0.0f, 0.0f, true};

// Results of the engine's methods.
enum : int { kSsuError = 0, kSsuDone = 1, kSsuBatchFull = 4, kSsuNoUnits = 7, kSsuEnd = 8 };

inline constexpr uint32_t kSBDataCapacity = 1000;
inline constexpr float kShortestUnitMs = 20.0f;

// The current batch of selected units.
struct SBData {
    uint32_t capacity = kSBDataCapacity;
    uint32_t fill = 0, read = 0, scan = 0;
    std::vector<CPhonDesc*> units;  // capacity descriptions, owned
    // The batch's sentence, which its descriptions share (owned; marked
    // shared so that they neither free nor copy it).
    CPhonSeq* sentence = nullptr;
    int status = kSsuDone;          // kSsuNoUnits once a refill found none
    bool searchFailed = false;      // the search failed: no further batch
};

struct CSynthPipeline;

struct SsuS {
    CSynthPipeline* pipeline = nullptr;
    SBData data;
    CUnitProsodyList* prosody = nullptr;
    int32_t pendingJoins = -1;
    SBBuff* sb = nullptr;
    CSmplRing* input = nullptr;
    uint32_t untaggedInput = 0;  // items of the input ring known to hold no tail margin
    CSmplRing* middle = nullptr;
    CSmplRing* output = nullptr;
    WSOLA* wsola = nullptr;
    bool timeScaling = false;
    float factor = 1.0f;
    float tolerance = 0.001f;
    float runningRate = 1.0f;
    int32_t phonemeCounter = 0;
    uint8_t previousSymbol = '#';
    std::vector<int16_t> samples;  // the current unit's samples as read
    // The last unit's pitch at its last phoneme where it is a vowel whose
    // joins are measured, 0 otherwise, and the unit's items: where the next
    // unit starts at another pitch, its end glides there.
    float joinPitch = 0.0f;
    uint32_t lastUnitItems = 0;
    // The output's edges against silence: the quiet samples of a pause just seen,
    // whether the output is in silence, the fade-in still to give, whether
    // the unit's end was faded.
    uint32_t quietRun = 0;
    uint32_t quietAll = 0;  // quiet samples just seen, in a pause or not
    bool silent = true;
    uint32_t fadeInLeft = 0, fadeInLength = 0;
    bool afterClosure = false;  // in a long closure inside speech
    bool endFaded = false;
    // Sound cut off into a stretch far quieter than itself (a recorded
    // pause's low noise, a stop's closure): the last magnitudes given out
    // (oldest first), how many of them were seen out of such a stretch, its
    // level and that of the sound before it, whether the output is in one,
    // and the fade-in still to give where sound comes back.
    float cutRecent[64] = {};
    uint32_t cutRun = 0;
    uint32_t cutPending = 0;  // items at the ring's end not yet looked at
    float cutLevel = 0.0f, cutPeak = 0.0f;
    bool inCut = false;
    uint32_t cutFadeInLeft = 0;
    // A loud stretch brought down: items left to measure, the gains the
    // last windows want, and the gain. Of the wants, only those that no
    // later smaller one hides are kept, oldest first (a ring), each with
    // its number among the wants given: the first is the least of a window.
    uint32_t loudLeft = 0;
    float wantsLeast[512] = {};
    uint64_t wantsLeastAt[512] = {};
    uint32_t wantsLeastFirst = 0, wantsLeastCount = 0;
    uint64_t wantsGiven = 0;
    float tame = 1.0f;
    // The fades out made since the last look for a fall they left too
    // steep: where they end (items back from the ring's end) and how long.
    struct Fade {
        uint32_t back, n;
    };
    Fade fades[8];
    uint32_t fadeCount = 0;
    // A yes/no question's end, held back from the output from its first
    // sample until the unit's last so that its pitch can be raised; then
    // released. `heldBent` items from the start are the question's.
    enum HoldState : uint8_t { kNotHolding, kHolding, kReleasing, kHoldOverflowed };
    HoldState hold = kNotHolding;
    std::vector<SampleItem> held;
    size_t heldOut = 0;
    size_t heldBent = 0;
    std::vector<float> bendValues;  // a question's end, or a unit's end, being bent
    std::vector<uint8_t> spedUp;    // per item of a unit being bent: sped up
    // The sound last given out before it, for the sentence's middle pitch:
    // a ring of `spokenLength` values from `spokenAt`.
    std::vector<float> spoken;
    size_t spokenAt = 0, spokenLength = 0;
    // The edge fades' gains by length (a voice's few lengths), made once.
    struct EdgeGains {
        uint32_t n = 0;
        std::vector<float> gains;
    };
    EdgeGains edgeGains[3];
    PitchBendScratch bend;
};

struct CSearchAhead;

struct CSynthPipeline {
    const DbMContext* ctx = nullptr;
    CPhonStringParser* parser = nullptr;
    DbMCursor* cursor = nullptr;
    CSsuBorders* chunker = nullptr;
    CSelectionModel* model = nullptr;
    CUnitSearch* search = nullptr;
    SsuS* ssus = nullptr;
    // The search on a thread of its own, ahead of the signal; null where
    // the signal searches in line.
    CSearchAhead* ahead = nullptr;
    uint8_t pruneMode = 0;
    float pruneValues[2] = {30.0f, 0.0f};
};

// Null when any part cannot be made (the parser not bound to the voice's
// alphabet, no SSU_BORDERS, a model section missing, or memory).
CSynthPipeline* SynthPipelineCreate(const DbMContext* ctx, uint8_t pruneMode, const float pruneValues[2],
                                    const CSynthBuild& build = kFirstBuild);
void SynthPipelineFree(CSynthPipeline* p);
// Forgets the search, the chunker and the engine's state (a search under
// way on its thread stops first).
void SynthPipelineReset(CSynthPipeline* p);
// Whether the search runs ahead on its own thread (the default) or in line
// with the signal; the samples are the same either way. Resets the
// pipeline; 0 when memory is short (the search then stays in line).
int SynthPipelineSetSearchAhead(CSynthPipeline* p, bool on);
// The synthesis string to read from; parsing starts at its beginning, and
// the search at once, ahead of the first pull (after a reset).
void SynthPipelineSetInput(CSynthPipeline* p, std::string text);
// 1 an item, 2 the unit has no more samples, 0 error (also at the end of a unit
// whose search failed).
int SynthPipelinePullRefilling(CSynthPipeline* p, SampleItem* item);
// Inline where the output ring is more than half full, as it is for most
// samples: then the pull would neither refill it nor fail.
inline int SynthPipelinePull(CSynthPipeline* p, SampleItem* item) {
    if (p && item && p->ssus && !SmplRingAtMostHalfFull(p->ssus->output)) return SmplRingPop(p->ssus->output, item);
    return SynthPipelinePullRefilling(p, item);
}

// The concatenation engine.
SsuS* SsuSNew(CSynthPipeline* p, uint32_t databaseRate, const CSynthBuild& build);
void SsuSFree(SsuS* s);
void SsuSReset(SsuS* s);
void SsuSResetTimeScaler(SsuS* s);  // before each unit
void SsuSSetTimeScaling(SsuS* s, bool on);
void SsuSSetFactor(SsuS* s, float factor);
void SsuSSetTolerance(SsuS* s, float tolerance);

// The method chain; each gives kSsuDone, kSsuEnd or kSsuError.
int GetESmpl(SsuS* s, SampleItem* item);  // kSsuDone with an item
int FillOutputBuffer(SsuS* s);
int ProcessInputBuffer(SsuS* s);
int GetPolyphones(SsuS* s);
int FillInputBuffer(SsuS* s);
int ReadOneSampleFromSDB(SsuS* s);
int GetNextPolyphoneFromSB(SsuS* s);
// kSsuDone, kSsuBatchFull, or kSsuNoUnits when the batch is empty.
int RefillSBData(SsuS* s);
// Fades the output's edges against silence over the `added` items last
// pushed into the output ring, carrying its state on to the next call.
void SsuSGateEdges(SsuS* s, uint32_t added);
// Fades the sound before a sudden fall into a stretch far quieter than it
// and the sound that rises out of one: `added` items were last pushed into
// the output ring; the last few are looked at when more follow, or when
// `last` (the unit's end) is set.
void SsuSFadeCuts(SsuS* s, uint32_t added, bool last);
