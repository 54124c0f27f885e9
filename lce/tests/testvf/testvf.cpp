// A small voice font for tests. It has every vf export with the codes and
// ranges the engine relies on, gives each phoneme other than '-' a duration
// of 90, and "speaks" a unit as one short tone per phoneme (11 samples per
// duration unit, so 990 samples) followed by the unit's trailing silence
// (2205 samples per silence step). While it generates, it stamps the PCM
// positions and lengths into the nodes of the unit's marker list.
//
// Stamping: the n-th phoneme node of the chain is the n-th sounding position
// of the unit; any other node takes the position of the next phoneme node
// after it (the end of speech when none follows); a message node at the head
// covers the whole unit. Word and phoneme lengths run to the next node of
// the same type, the last one to the end of the unit.
//
// Test controls (not part of the interface): TestVfFail, TestVfArticulation
// and TestVfOpenCount.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>
#include <vector>

#include "lce/markers.h"
#include "lce/module_exports.h"
#include "platform/module.h"

namespace {

constexpr int32_t kSlots = 64;
constexpr int32_t kCols = lce::kMrkColumnSize;
constexpr int16_t kRateKhz = 11;
constexpr int32_t kSilenceStepSamples = 11025 / 5;  // 0.2 s
constexpr int16_t kPhonemeDuration = 90;
constexpr int32_t kSamplesPerDuration = 11;

enum : int32_t {
    kOk = 0,
    kBadHandle = -1,
    kOutOfRange = -2,
    kRefused = -3,
    kNoSlot = -4,
    kNoMemory = -5,
    kGenFailed = -6,
};

struct Segment {
    int32_t start;
    int32_t length;
    uint8_t phoneme;
};

struct Stamp {
    uint32_t node;
    uint32_t type;
    uint32_t pos;
    bool pause = false;  // a phoneme node of the pause '#'
};

struct Instance {
    int32_t speaker = 1, speed = 5, pitch = 5, silence = 2, volume = 8;
    int32_t articulation = 0;  // 0 fluent, 1 precise
    int32_t flag = 0;          // vfGetCaps 97
    int32_t level = 0;         // vfGetCaps 98

    // Column copies handed to the engine; position p at index p - 1.
    char m[kCols], pm[kCols], g[kCols], pos[kCols], morph[kCols], inton[kCols];
    int16_t durations[kCols];

    // The prepared unit. Silence, volume and pitch are taken when it is
    // prepared: the engine overrides the silence for one vfP2Tic call only.
    bool prepared = false;
    lce::TtsMrkList* list = nullptr;
    std::vector<Segment> segments;
    int32_t speechEnd = 0, total = 0, amplitude = 0, pitch0 = 5;

    // Generation.
    bool started = false;
    int32_t done = 0;
    size_t segment = 0;
    std::vector<Stamp> stamps;
    size_t nextStamp = 0;
    uint32_t lastWord = 0, lastPhoneme = 0;
};

Instance* g_slots[kSlots];
int32_t g_open = 0;

// Test controls: an operation made to fail, and how many more times.
struct Fail {
    int32_t times = 0;  // < 0: always
} g_fail[4];            // 1 vfOpen, 2 vfP2Tic, 3 vfGenPcm

bool failing(int op) {
    Fail& f = g_fail[op];
    if (f.times == 0) return false;
    if (f.times > 0) --f.times;
    return true;
}

Instance* instanceOf(int32_t handle) {
    if (handle < 1 || handle > kSlots) return nullptr;
    return g_slots[handle - 1];
}

// A short deterministic tone: a triangle wave whose period follows the
// phoneme and the pitch, whose height follows the volume.
int16_t toneSample(const Segment& s, int32_t offset, int32_t amplitude, int32_t pitch) {
    int32_t period = std::max(8, 16 + 2 * (s.phoneme % 24) - 2 * (pitch - 5));
    int32_t half = period / 2;
    int32_t j = offset % period;
    int32_t v = j < half ? -amplitude + 2 * amplitude * j / half
                         : amplitude - 2 * amplitude * (j - half) / (period - half);
    return static_cast<int16_t>(v);
}

// Resets the chain's positions and works out where each node goes.
bool planStamps(Instance* in) {
    in->stamps.clear();
    in->nextStamp = 0;
    in->lastWord = in->lastPhoneme = 0;
    lce::TtsMrkList* list = in->list;
    uint32_t limit = lce::TtsMrkPoolCapacity(list);
    try {
        size_t sounding = 0;
        for (uint32_t h = list ? list->head : 0, n = 0; h && n < limit; ++n) {
            lce::TtsMrkNode* node = lce::TtsMrkNodeAt(list, h);
            if (!node) break;
            node->pcmPos = lce::kMrkOpenPos;
            node->pcmLen = 0;
            uint32_t at = 0;
            if (node->type == lce::kMrkPhoneme)
                at = sounding < in->segments.size() ? uint32_t(in->segments[sounding++].start)
                                                    : uint32_t(in->speechEnd);
            in->stamps.push_back({h, node->type, at, node->type == lce::kMrkPhoneme && (node->data & 0xFFFF) == '#'});
            h = node->next;
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    // Every other node starts where the next phoneme node does; a word
    // ahead of a pause where the sound after the pause does.
    uint32_t next = uint32_t(in->speechEnd), afterPause = next;
    bool pauseNext = false;
    for (size_t i = in->stamps.size(); i-- > 0;) {
        Stamp& s = in->stamps[i];
        if (s.type == lce::kMrkPhoneme) {
            if (s.pause) afterPause = next;
            pauseNext = s.pause;
            next = s.pos;
        } else {
            s.pos = s.type == lce::kMrkWord && pauseNext ? afterPause : next;
        }
    }
    if (!in->stamps.empty() && in->stamps[0].type == lce::kMrkMessage) in->stamps[0].pos = 0;
    return true;
}

void setLength(lce::TtsMrkList* list, uint32_t handle, uint32_t end) {
    if (lce::TtsMrkNode* n = lce::TtsMrkNodeAt(list, handle)) n->pcmLen = end - n->pcmPos;
}

// Stamps the nodes whose position the samples have reached; at the end of
// the unit, all of them and the lengths that run to the end.
void applyStamps(Instance* in) {
    lce::TtsMrkList* list = in->list;
    bool finished = in->done >= in->total;
    for (; in->nextStamp < in->stamps.size(); ++in->nextStamp) {
        const Stamp& s = in->stamps[in->nextStamp];
        if (!finished && int64_t(s.pos) >= in->done) break;
        lce::TtsMrkNode* n = lce::TtsMrkNodeAt(list, s.node);
        if (!n) continue;
        n->pcmPos = s.pos;
        n->pcmLen = 0;
        if (s.type == lce::kMrkWord) {
            setLength(list, in->lastWord, s.pos);
            in->lastWord = s.node;
        } else if (s.type == lce::kMrkPhoneme) {
            setLength(list, in->lastPhoneme, s.pos);
            in->lastPhoneme = s.node;
        }
    }
    if (!finished) return;
    uint32_t end = uint32_t(in->total);
    setLength(list, in->lastWord, end);
    setLength(list, in->lastPhoneme, end);
    in->lastWord = in->lastPhoneme = 0;
    if (!in->stamps.empty() && in->stamps[0].type == lce::kMrkMessage)
        setLength(list, in->stamps[0].node, end);
}

struct VoiceModeRequest {
    int32_t* handle;
    int32_t* value;
};

}  // namespace

VC_EXPORT int32_t vfOpen() {
    int32_t slot = 0;
    while (slot < kSlots && g_slots[slot]) ++slot;
    if (slot == kSlots) return kNoSlot;
    if (failing(1)) return kNoMemory;
    auto* in = new (std::nothrow) Instance;
    if (!in) return kNoMemory;
    try {
        in->segments.reserve(kCols);
    } catch (const std::bad_alloc&) {
        delete in;
        return kNoMemory;
    }
    g_slots[slot] = in;
    ++g_open;
    return slot + 1;
}

VC_EXPORT int32_t vfClose(int32_t handle) {
    Instance* in = instanceOf(handle);
    if (!in) return kBadHandle;
    delete in;
    g_slots[handle - 1] = nullptr;
    --g_open;
    return kOk;
}

VC_EXPORT int32_t vfP2Tic(int32_t handle, lce::VfPhonInput* input, lce::TtsMrkList* list) {
    Instance* in = instanceOf(handle);
    if (!in) return kBadHandle;
    if (!input || !list) return kRefused;
    int32_t first = static_cast<uint16_t>(input->first);
    int32_t last = static_cast<uint16_t>(input->last);
    if (last < first) return kRefused;
    // Positions outside the columns, or a missing column, would be read or
    // written out of bounds.
    if (first < 1 || last > kCols) return kRefused;
    const char* from[] = {input->markerCounts, input->phonemes,    input->graphemes,
                          input->partOfSpeech, input->morphology, input->intonation};
    for (const char* c : from)
        if (!c) return kRefused;
    if (failing(2)) return kRefused;

    char* to[] = {in->m, in->pm, in->g, in->pos, in->morph, in->inton};
    size_t n = size_t(last - first + 1);
    for (size_t c = 0; c < std::size(to); ++c) {
        std::memset(to[c], 0, kCols);
        std::memcpy(to[c] + first - 1, from[c] + first - 1, n);
    }
    for (int32_t p = first; p < last; ++p) {
        if (in->pm[p - 1] == 0x11 && in->pm[p] == '/') in->pm[p - 1] = in->pm[p] = ' ';
    }

    std::memset(in->durations, 0, sizeof in->durations);
    in->segments.clear();  // capacity reserved at open: no allocation here
    int32_t total = 0, at = 0;
    for (int32_t p = first; p <= last; ++p) {
        if (in->pm[p - 1] == '-') continue;
        in->durations[p - 1] = kPhonemeDuration;
        total += kPhonemeDuration;
        int32_t len = kPhonemeDuration * kSamplesPerDuration;
        in->segments.push_back({at, len, static_cast<uint8_t>(in->pm[p - 1])});
        at += len;
    }

    list->phonemes = in->pm;
    list->markerCounts = in->m;
    list->durations = in->durations;
    list->first = first;
    list->last = last;
    list->capacity = kCols;
    list->total = total;

    in->prepared = true;
    in->list = list;
    in->speechEnd = at;
    in->total = at + in->silence * kSilenceStepSamples;
    in->amplitude = 1000 * in->volume;
    in->pitch0 = in->pitch;
    in->started = false;
    in->done = 0;
    in->segment = 0;
    return kOk;
}

VC_EXPORT int32_t vfGenPcm(int32_t handle, int16_t* buffer, int32_t samples, int32_t* written) {
    Instance* in = instanceOf(handle);
    if (!in) return kBadHandle;
    if (!written) return kGenFailed;
    *written = 0;
    if (!in->prepared || samples <= 0) return kOk;
    if (!buffer || failing(3)) {
        *written = kGenFailed;
        return kGenFailed;
    }
    if (!in->started) {
        if (!planStamps(in)) {
            *written = kGenFailed;
            return kGenFailed;
        }
        in->started = true;
    }
    int32_t n = std::min(samples, in->total - in->done);
    for (int32_t i = 0; i < n; ++i) {
        int32_t at = in->done + i;
        while (in->segment < in->segments.size() &&
               at >= in->segments[in->segment].start + in->segments[in->segment].length)
            ++in->segment;
        if (in->segment < in->segments.size()) {
            const Segment& s = in->segments[in->segment];
            buffer[i] = toneSample(s, at - s.start, in->amplitude, in->pitch0);
        } else {
            buffer[i] = 0;  // trailing silence
        }
    }
    if (n > 0) {
        in->done += n;
        applyStamps(in);
    }
    *written = n;
    return kOk;
}

VC_EXPORT int32_t vfSetSynthRange(int32_t handle, int32_t, int32_t) {
    return instanceOf(handle) ? kRefused : kBadHandle;
}

VC_EXPORT int32_t vfSetSegDb(int32_t, int32_t) { return kOk; }

VC_EXPORT int32_t vfSetSpkr(int32_t handle, int32_t speaker) {
    Instance* in = instanceOf(handle);
    if (!in) return kBadHandle;
    if (speaker < 1 || speaker > 9) return kOutOfRange;
    in->speaker = speaker;
    in->speed = in->pitch = 5;
    return kOk;
}

VC_EXPORT int32_t vfTuneSpkr(int32_t handle, int32_t speed, int32_t pitch) {
    Instance* in = instanceOf(handle);
    if (!in) return kBadHandle;
    if (speed >= 1 && speed <= 9) in->speed = speed;
    if (pitch >= 1 && pitch <= 9) in->pitch = pitch;
    return kOk;
}

VC_EXPORT int32_t vfGetSpkr(int32_t handle, int32_t* speaker, int32_t* speed, int32_t* pitch) {
    Instance* in = instanceOf(handle);
    if (!in) return kBadHandle;
    if (speaker) *speaker = in->speaker;
    if (speed) *speed = in->speed;
    if (pitch) *pitch = in->pitch;
    return kOk;
}

VC_EXPORT int32_t vfSetSil(int32_t handle, int32_t step) {
    Instance* in = instanceOf(handle);
    if (!in) return kBadHandle;
    if (step < 0 || step > 9) return kOutOfRange;
    in->silence = step;
    return kOk;
}

VC_EXPORT int32_t vfGetSil(int32_t handle, int32_t* step) {
    Instance* in = instanceOf(handle);
    if (!in) return kBadHandle;
    if (step) *step = in->silence;
    return kOk;
}

VC_EXPORT int32_t vfSetVol(int32_t handle, int32_t volume) {
    Instance* in = instanceOf(handle);
    if (!in) return kBadHandle;
    if (volume < 0 || volume > 9) return kOutOfRange;
    in->volume = volume;
    return kOk;
}

VC_EXPORT int32_t vfGetVol(int32_t handle, int32_t* volume) {
    Instance* in = instanceOf(handle);
    if (!in) return kBadHandle;
    if (volume) *volume = in->volume;
    return kOk;
}

VC_EXPORT int32_t vfGetCaps(int32_t code, void* record) {
    if (!record) return kOutOfRange;
    switch (code) {
    case 1:
        return kOk;
    case 2: {
        int16_t rate = kRateKhz;
        std::memcpy(record, &rate, sizeof rate);
        return kOk;
    }
    case 97:
    case 98:
    case 99: {
        auto* r = static_cast<VoiceModeRequest*>(record);
        Instance* in = r->handle ? instanceOf(*r->handle) : nullptr;
        if (!in) return kBadHandle;
        if (!r->value) return kOutOfRange;
        int32_t v = *r->value;
        if (code == 97) {
            if (v == -1)
                *r->value = in->flag;
            else if (v == 0 || v == 1)
                in->flag = v;
        } else if (code == 98) {
            if (v == -1) {
                *r->value = in->level;
                return kOk;
            }
            if (v >= 0 && v <= 7) in->level = v;
        } else {
            in->articulation = v != 0 ? 1 : 0;
        }
        return kRefused;
    }
    default:
        return kRefused;
    }
}

VC_EXPORT int32_t vfGetVersion(int32_t* major, int32_t* minor, int32_t* build, char* name,
                               int32_t size) {
    static const char kName[] = "lcetestvf";
    if (major) *major = 1;
    if (minor) *minor = 0;
    if (build) *build = 1;
    if (name && size > 0) {
        size_t n = std::min(sizeof kName - 1, size_t(size) - 1);
        std::memcpy(name, kName, n);
        name[n] = 0;
    }
    return 1;
}

// --- test controls ---------------------------------------------------------

// Makes operation op (1 vfOpen: -5, 2 vfP2Tic: -3, 3 vfGenPcm: -6) fail the
// next `times` calls (< 0: always, 0: no more); op 0 clears every failure.
VC_EXPORT void TestVfFail(int32_t op, int32_t times) {
    if (op == 0) {
        for (Fail& f : g_fail) f = Fail{};
    } else if (op >= 1 && op <= 3) {
        g_fail[op].times = times;
    }
}

// The articulation vfGetCaps 99 last set (0 fluent, 1 precise); -1 bad handle.
VC_EXPORT int32_t TestVfArticulation(int32_t handle) {
    Instance* in = instanceOf(handle);
    return in ? in->articulation : -1;
}

VC_EXPORT int32_t TestVfOpenCount() { return g_open; }

VC_VF_EXPORTS_MATCH_THEIR_SLOTS();
