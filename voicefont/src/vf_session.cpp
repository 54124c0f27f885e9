#include "voicefont/vf_session.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstddef>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

using lce::TtsMrkNode;
using lce::TtsMrkNodeAt;

// Walks with a bound, so that a damaged (looping) chain cannot hold the
// session: no chain is longer than the pool holds.
template <typename F>
void walkFrom(const lce::TtsMrkList* list, uint32_t handle, F f) {
    uint32_t guard = lce::TtsMrkPoolCapacity(list);
    for (TtsMrkNode* n = TtsMrkNodeAt(list, handle); n && guard > 0; n = TtsMrkNodeAt(list, n->next), --guard) {
        if (!f(n)) return;
    }
}

uint32_t handleOf(const CMarkerTracker* t, const TtsMrkNode* n) { return lce::TtsMrkHandleOf(t->list, n); }

// The first phoneme node from `handle` on (itself included); 0 when none.
uint32_t phonemeFrom(const CMarkerTracker* t, uint32_t handle) {
    uint32_t found = 0;
    walkFrom(t->list, handle, [&](TtsMrkNode* n) {
        if (n->type != lce::kMrkPhoneme) return true;
        found = handleOf(t, n);
        return false;
    });
    return found;
}

uint32_t nextOf(const CMarkerTracker* t, uint32_t handle) {
    const TtsMrkNode* n = TtsMrkNodeAt(t->list, handle);
    return n ? n->next : 0;
}

uint16_t symbolOf(const CMarkerTracker* t, uint32_t handle) {
    const TtsMrkNode* n = TtsMrkNodeAt(t->list, handle);
    return n ? uint16_t(n->data & 0xFFFFu) : 0;
}

bool isTextMessage(const TtsMrkNode* n) { return n && (n->data & 0xFFu) == lce::kMsgText; }

void stamp(TtsMrkNode* n, uint32_t position) {
    n->pcmPos = position;
    n->pcmLen = 0;
}

// Each node of the type gets the distance to the next one of the type; the
// last the distance to `end`.
void lengthsOf(const CMarkerTracker* t, uint32_t type, uint32_t end) {
    TtsMrkNode* previous = nullptr;
    walkFrom(t->list, t->head, [&](TtsMrkNode* n) {
        if (n->type != type) return true;
        if (previous) previous->pcmLen = n->pcmPos - previous->pcmPos;
        previous = n;
        return true;
    });
    if (previous) previous->pcmLen = end - previous->pcmPos;
}

bool isPausePhoneme(const TtsMrkNode* n) { return n && n->type == lce::kMrkPhoneme && (n->data & 0xFFFFu) == '#'; }

// The deferred word nodes get their places now that the next transition is
// at `to`: after a pause, where the sound starts; otherwise spread over the
// phoneme they share with the word before them.
void placeDeferred(CMarkerTracker* t, uint32_t to) {
    if (!t->deferredFirst) return;
    const uint32_t from = t->deferredAt, until = t->cursor;
    uint32_t count = 0;
    auto deferred = [](const TtsMrkNode* n) { return n->type == lce::kMrkWord && n->pcmPos == kMrkUnstamped; };
    walkFrom(t->list, t->deferredFirst, [&](TtsMrkNode* n) {
        count += deferred(n);
        return handleOf(t, n) != until;
    });
    uint32_t k = 0;
    const uint32_t parts = t->deferredPause ? count : count + 1;
    walkFrom(t->list, t->deferredFirst, [&](TtsMrkNode* n) {
        if (deferred(n)) {
            stamp(n, from + uint32_t(uint64_t(to - from) * ++k / parts));
            ++t->stamped;
        }
        return handleOf(t, n) != until;
    });
    t->deferredFirst = 0;
}

}  // namespace

// --- marker tracker ----------------------------------------------------------

void MarkerTrackerInit(CMarkerTracker* t, const lce::TtsMrkList* list) {
    if (!t) return;
    const bool skip = t->skipGeminates;
    *t = CMarkerTracker();
    t->skipGeminates = skip;
    if (!list || !TtsMrkNodeAt(list, list->head)) return;
    t->list = list;
    t->head = t->cursor = list->head;
    int32_t phonemes = 0;
    walkFrom(list, list->head, [&](TtsMrkNode* n) {
        ++t->nodeCount;
        if (n->type == lce::kMrkPhoneme) {
            ++phonemes;
            t->lastPhoneme = handleOf(t, n);
        }
        return true;
    });
    if (t->lastPhoneme) {
        t->last = t->lastPhoneme;
        walkFrom(list, nextOf(t, t->lastPhoneme), [&](TtsMrkNode* n) {
            t->last = handleOf(t, n);
            return true;
        });
    }
    t->phonemesLeft = phonemes + 1;
}

void MarkerTrackerReset(CMarkerTracker* t) {
    if (!t || !t->head) return;
    walkFrom(t->list, t->head, [](TtsMrkNode* n) {
        stamp(n, kMrkUnstamped);
        return true;
    });
    t->cursor = t->head;
    t->lost = false;
    t->deferredFirst = 0;
}

void MarkerTrackerAdvance(CMarkerTracker* t, uint32_t position) {
    if (!t || !t->head) return;
    if (t->phonemesLeft-- <= 1) return;
    // Past the last phoneme node there is nothing to stamp from: the close
    // stamps the rest.
    if (t->lost) return;
    TtsMrkNode* cur = TtsMrkNodeAt(t->list, t->cursor);
    if (isTextMessage(cur)) {
        cur->pcmPos = t->position;
        ++t->stamped;
    }
    const uint16_t before = cur && cur->type == lce::kMrkPhoneme ? symbolOf(t, t->cursor) : uint16_t('>');
    uint32_t next = phonemeFrom(t, nextOf(t, t->cursor));
    if (next && t->skipGeminates && symbolOf(t, next) == '-') {
        next = phonemeFrom(t, nextOf(t, next));
        if (next && symbolOf(t, next) == before) next = phonemeFrom(t, nextOf(t, next));
    }
    if (!next) {
        t->lost = true;
        return;
    }
    placeDeferred(t, position);
    t->position = position;
    // A word starts with its sound: not in the pause before it, nor at the
    // same sample as the word before it.
    const bool pause = isPausePhoneme(TtsMrkNodeAt(t->list, next));
    bool word = false;
    walkFrom(t->list, nextOf(t, t->cursor), [&](TtsMrkNode* n) {
        if (n->type == lce::kMrkWord && (word || pause)) {
            if (!t->deferredFirst) t->deferredFirst = handleOf(t, n);
            t->deferredAt = position;
            t->deferredPause = pause;
        } else {
            stamp(n, position);
            ++t->stamped;
            word = word || n->type == lce::kMrkWord;
        }
        return handleOf(t, n) != next;
    });
    t->cursor = next;
}

void MarkerTrackerClose(CMarkerTracker* t, uint32_t end) {
    if (!t || !t->head) return;
    // Words before a last pause keep its place, as before.
    placeDeferred(t, t->deferredPause ? t->deferredAt : end);
    // A tracker that lost its cursor stamps the rest at its last position.
    if (t->phonemesLeft-- >= 1 || t->lost) {
        walkFrom(t->list, t->cursor, [&](TtsMrkNode* n) {
            stamp(n, t->position);
            ++t->stamped;
            return true;
        });
    }
    lengthsOf(t, lce::kMrkPhoneme, end);
    // Without phoneme nodes no word node was stamped: their lengths stay 0.
    if (t->lastPhoneme) lengthsOf(t, lce::kMrkWord, end);
    TtsMrkNode* head = TtsMrkNodeAt(t->list, t->head);
    if (isTextMessage(head)) head->pcmLen = end;
}

bool MarkerTrackerPauseAhead(const CMarkerTracker* t) {
    if (!t || !t->head || t->lost) return false;
    bool pause = false;
    walkFrom(t->list, nextOf(t, t->cursor), [&](TtsMrkNode* n) {
        if (n->type != lce::kMrkPhoneme && n->type != lce::kMrkPause) return true;
        pause = n->type == lce::kMrkPause;
        return false;
    });
    return pause;
}

// --- the worker ahead of the caller ------------------------------------------

// A unit's items depend on its synthesis string alone (the settings that
// change a unit's sound are in the string, volume and silence are applied
// on the caller's side): a worker pulls them while the caller passes the
// previous block on. The queue is a ring of items; whoever pulls writes
// only past the items handed over, the caller reads only those, and the
// counts move under the lock. A caller that finds the queue empty pulls
// itself unless the worker is pulling: it never waits for a worker that
// has yet to be woken or scheduled.
struct CVfAhead {
    // About six seconds of speech: the worker goes on through the caller's
    // slow spells (a round trip per block, a busy machine) and has a lead
    // for its own (a search batch).
    static constexpr uint32_t kCapacity = 65536;
    static constexpr uint32_t kMask = kCapacity - 1;
    // The worker's pulls between two hand-overs: short, as a caller may
    // wait for one to end.
    static constexpr uint32_t kBatch = 512;
    // The room that wakes a full worker: wake-ups cost, so they are few.
    static constexpr uint32_t kWakeRoom = kCapacity / 2;
    // The items that wake a caller waiting within a unit: a buffer is many
    // blocks, each a call, so a caller that waits for one comes back for the
    // next at once, and a wake-up per block cost both threads a trip through
    // the kernel each.
    static constexpr uint32_t kCallerLead = 16 * kBatch;
    struct FreeItems {
        void operator()(SampleItem* p) const { ::operator delete(p); }
    };
    // Raw storage (the items are written before they are read): no page is
    // touched before it is used. Null when memory ran out.
    std::unique_ptr<SampleItem, FreeItems> items{
        static_cast<SampleItem*>(::operator new(kCapacity * sizeof(SampleItem), std::nothrow))};
    std::mutex lock;
    std::condition_variable workerWake, callerWake;
    uint32_t read = 0, count = 0;
    int end = -1;         // the pull's result that ended the unit; -1 while it goes on
    bool active = false;  // a unit is set
    bool busy = false;    // someone is pulling: the pipeline is theirs
    bool quit = false;
    bool workerWaits = false, callerWaits = false;
    // The items a waiting caller asked for: it is woken when they are
    // there, not at every batch (each wake-up costs both threads a trip
    // through the kernel).
    uint32_t callerWants = 1;
    std::thread thread;  // none when it could not be started: the caller pulls
    bool canMake() const { return active && end < 0 && !busy && count + kBatch <= kCapacity; }
    // Whether a waiting caller has what it waits for: its items, the unit's
    // end, or a worker that makes no more.
    bool callerCanGo() const { return count >= callerWants || end >= 0 || !canMake(); }
};

namespace {

// Up to `room` items of the pipeline into the queue's slots from `at` on;
// how many. *end gets the result that ended the unit, if it ended.
uint32_t pullInto(CSynthPipeline* p, SampleItem* queue, uint32_t at, uint32_t room, int* end) {
    CSmplRing* out = p->ssus->output;
    uint32_t made = 0;
    while (made < room) {
        // The items above half the output ring come out without a refill
        // (see SynthPipelinePull): copied where they lie.
        if (!SmplRingAtMostHalfFull(out)) {
            uint32_t run = std::min(out->count - out->capacity / 2, room - made);
            out->count -= run;
            while (run > 0) {
                const uint32_t to = (at + made) & CVfAhead::kMask;
                const uint32_t span = std::min({run, out->capacity - out->read, CVfAhead::kCapacity - to});
                std::memcpy(queue + to, out->items.data() + out->read, span * sizeof(SampleItem));
                out->read = (out->read + span) & out->mask;
                made += span;
                run -= span;
            }
            continue;
        }
        SampleItem item;
        const int r = SynthPipelinePullRefilling(p, &item);
        if (r != 1) {
            *end = r;
            break;
        }
        queue[(at + made) & CVfAhead::kMask] = item;
        ++made;
    }
    return made;
}

// Up to `room` items, by whichever thread pulls; the lock is held on entry
// and exit.
void pullBatch(CVfAhead* a, CSynthPipeline* p, std::unique_lock<std::mutex>& hold, uint32_t room) {
    // An empty queue starts again from its first slot (the caller reads
    // no slot while it has none), so the pages in use follow the lead, not
    // the unit's length.
    if (a->count == 0) a->read = 0;
    const uint32_t at = a->read + a->count;
    room = std::min(room, CVfAhead::kCapacity - a->count);
    a->busy = true;
    hold.unlock();
    int end = -1;
    uint32_t made = 0;
    try {
        made = pullInto(p, a->items.get(), at, room, &end);
    } catch (...) {
        // Memory ran out inside the pipeline: the unit fails.
        end = 0;
    }
    hold.lock();
    a->busy = false;
    // A unit withdrawn meanwhile (a new one, or the end) drops what was made.
    if (a->active) {
        a->count += made;
        a->end = end;
    }
}

void aheadWork(CVfAhead* a, CSynthPipeline* p) {
    std::unique_lock<std::mutex> hold(a->lock);
    for (;;) {
        a->workerWaits = true;
        a->workerWake.wait(hold, [a] { return a->quit || (a->canMake() && a->count <= CVfAhead::kWakeRoom); });
        a->workerWaits = false;
        while (!a->quit && a->canMake()) {
            pullBatch(a, p, hold, CVfAhead::kBatch);
            if (a->callerWaits && a->callerCanGo()) a->callerWake.notify_one();
        }
        if (a->quit) return;
    }
}

// Takes the pipeline back from the worker and empties the queue.
void aheadStop(CVfAhead* a) {
    if (!a) return;
    std::unique_lock<std::mutex> hold(a->lock);
    a->active = false;
    a->callerWaits = true;
    a->callerWake.wait(hold, [a] { return !a->busy; });
    a->callerWaits = false;
    a->read = a->count = 0;
    a->end = -1;
}

// The pipeline, with its new unit set, goes to the worker (started at the
// first unit).
void aheadStart(CVfAhead* a, CSynthPipeline* p) {
    std::unique_lock<std::mutex> hold(a->lock);
    a->active = true;
    if (!a->thread.joinable() && !a->quit) {
        try {
            a->thread = std::thread(aheadWork, a, p);
        } catch (const std::system_error&) {
            // No thread: the caller pulls as it goes.
            a->quit = true;
        }
    }
    if (a->workerWaits) a->workerWake.notify_one();
}

void aheadFree(CVfAhead* a) {
    if (!a) return;
    {
        std::lock_guard<std::mutex> hold(a->lock);
        a->quit = true;
        a->active = false;
    }
    a->workerWake.notify_one();
    if (a->thread.joinable()) a->thread.join();
    delete a;
}

// Items at hand, from *at on, pulling up to `want` itself when there are
// none and the worker is not pulling; 0 when the unit ended, *end then
// telling how. A caller that waits for the worker is woken when `wake`
// items (at least `want`) are there.
uint32_t aheadTake(CVfAhead* a, CSynthPipeline* p, uint32_t want, uint32_t wake, uint32_t* at, int* end) {
    std::unique_lock<std::mutex> hold(a->lock);
    while (a->count == 0 && a->end < 0) {
        if (!a->busy) {
            pullBatch(a, p, hold, want);
            // The worker may have waited for the pipeline.
            if (a->workerWaits && a->canMake() && a->count <= CVfAhead::kWakeRoom) a->workerWake.notify_one();
            continue;
        }
        // A worker that is pulling goes on to the items asked for (its
        // batches are short): the caller takes them in one wake-up.
        a->callerWants = std::min(std::max(want, wake), CVfAhead::kCapacity - CVfAhead::kBatch);
        a->callerWaits = true;
        a->callerWake.wait(hold, [a] { return !a->busy || a->count >= a->callerWants || a->end >= 0; });
        a->callerWaits = false;
    }
    *at = a->read;
    *end = a->end;
    return a->count;
}

// The first k items taken are used.
void aheadRelease(CVfAhead* a, uint32_t k) {
    if (k == 0) return;
    std::lock_guard<std::mutex> hold(a->lock);
    const bool wake = a->count > CVfAhead::kWakeRoom && a->count - k <= CVfAhead::kWakeRoom;
    a->read = (a->read + k) & CVfAhead::kMask;
    a->count -= k;
    if (wake && a->workerWaits && a->canMake()) a->workerWake.notify_one();
}

}  // namespace

// --- session -----------------------------------------------------------------

int16_t VfSampleOf(float v) {
    if (std::isnan(v)) return 0;
    // Rounded to nearest, ties to even; beyond the 16-bit range it saturates.
    const double x = std::clamp(double(v), -32767.0, 32767.0);
#if defined(__SSE2__)
    // The conversion rounds in the current mode, as nearbyint does, without
    // a call per sample.
    return int16_t(_mm_cvtsd_si32(_mm_set_sd(x)));
#else
    return int16_t(std::nearbyint(x));
#endif
}

// Four at a time: the clamp in float is the clamp in double (its bounds
// are floats), and the conversion rounds the same value in the same mode.
uint32_t VfSteadySamples(const SampleItem* items, uint32_t n, uint8_t tag, int16_t* out) {
    uint32_t m = 0;
#if defined(__SSE2__)
    static_assert(sizeof(SampleItem) == 8 && offsetof(SampleItem, tag) == 4);
    const __m128i want = _mm_set1_epi32(int32_t(tag) << 2), counter = _mm_set1_epi32(0xFC);
    const __m128 lo = _mm_set1_ps(-32767.0f), hi = _mm_set1_ps(32767.0f);
    for (; m + 4 <= n; m += 4) {
        const __m128 a = _mm_loadu_ps(reinterpret_cast<const float*>(items + m));
        const __m128 b = _mm_loadu_ps(reinterpret_cast<const float*>(items + m + 2));
        const __m128i tags = _mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(tags, counter), want)) != 0xFFFF) break;
        const __m128 v = _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0));
        // NaN gives 0.
        const __m128 c = _mm_and_ps(_mm_min_ps(_mm_max_ps(v, lo), hi), _mm_cmpord_ps(v, v));
        const __m128i i = _mm_cvtps_epi32(c);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + m), _mm_packs_epi32(i, i));
    }
#endif
    for (; m < n && uint8_t(items[m].tag >> 2) == tag; ++m) out[m] = VfSampleOf(items[m].value);
    return m;
}

bool VfTagAhead(uint8_t t, uint8_t c) {
    t &= 63;
    c &= 63;
    for (int i = 0; i < 64 && (t == 63 || c == 63); ++i) {
        t = uint8_t((t + 1) & 63);
        c = uint8_t((c + 1) & 63);
    }
    if (t == 63 || c == 63) return false;
    return ((t + 1) & 63) > c;
}

CVfSession* VfSessionCreate(const DbMContext* ctx, const CSynthBuild& build) {
    if (!ctx) return nullptr;
    std::unique_ptr<CVfSession, void (*)(CVfSession*)> s(new (std::nothrow) CVfSession, VfSessionFree);
    if (!s) return nullptr;
    s->ctx = ctx;
    s->sampleRate = DbMSampleRate(ctx);
    s->tracker.skipGeminates = build.skipGeminates;
    const float prune[2] = {30.0f, 0.0f};
    s->pipeline = SynthPipelineCreate(ctx, 0, prune, build);
    if (!s->pipeline) return nullptr;
    SsuSSetTimeScaling(s->pipeline->ssus, true);
    SsuSSetFactor(s->pipeline->ssus, 1.0f);
    SsuSSetTolerance(s->pipeline->ssus, 0.001f);
    s->volume = VolumeStageNew(s->sampleRate, 8);
    if (!s->volume) return nullptr;
    s->ahead = new (std::nothrow) CVfAhead;
    if (!s->ahead || !s->ahead->items) return nullptr;
    return s.release();
}

void VfSessionFree(CVfSession* s) {
    if (!s) return;
    // The worker goes first: it may be using the pipeline.
    aheadFree(s->ahead);
    SynthPipelineFree(s->pipeline);
    VolumeStageFree(s->volume);
    delete s;
}

int VfSessionSetInput(CVfSession* s, const std::string& synthesis) {
    if (!s) return 0;
    aheadStop(s->ahead);
    s->state = kSessionIdle;
    s->tag = 63;
    MarkerTrackerInit(&s->tracker, nullptr);
    s->generated = 0;
    s->silenceLeft = 0;
    s->failed = false;
    if (synthesis.size() < 2 || synthesis.size() > 65535) return 0;
    SsuSResetTimeScaler(s->pipeline->ssus);
    SynthPipelineReset(s->pipeline);
    try {
        s->input = synthesis;
    } catch (const std::bad_alloc&) {
        return 0;
    }
    SynthPipelineSetInput(s->pipeline, s->input);
    // A silence level set for this unit alone and restored before its
    // samples are pulled still counts.
    s->unitSilence = s->silence;
    s->state = kSessionInputSet;
    aheadStart(s->ahead, s->pipeline);
    return 1;
}

int32_t VfSessionGenerate(CVfSession* s, int16_t* buffer, int32_t capacity, int32_t* written,
                          lce::TtsMrkList* list) {
    if (written) *written = 0;
    if (!s || !buffer || capacity <= 0 || s->state == kSessionIdle) return 0;
    const uint32_t n = uint32_t(capacity) / 2;
    if (n == 0) return 0;
    const uint32_t before = s->generated;
    const bool first = before == 0;
    if (s->state == kSessionInputSet) {
        s->state = kSessionGenerating;
        MarkerTrackerInit(&s->tracker, list);
        MarkerTrackerReset(&s->tracker);
    }
    uint32_t count = 0;
    if (s->state == kSessionGenerating) {
        bool pause = false;
        // One sample out; whether a pause comes next, which ends the block.
        auto emit = [&](const SampleItem& item) {
            const int16_t v = VfSampleOf(item.value);
            const uint8_t t = uint8_t(item.tag >> 2);
            if (t != s->tag && VfTagAhead(t, s->tag)) {
                if (s->generated > 0) pause = MarkerTrackerPauseAhead(&s->tracker);
                MarkerTrackerAdvance(&s->tracker, s->generated);
                s->tag = t;
            }
            buffer[count++] = v;
            ++s->generated;
        };
        CVfAhead* a = s->ahead;
        while (count < n && !pause) {
            uint32_t at = 0;
            int r = -1;
            // A unit's first block goes as soon as it is there.
            const uint32_t wake = s->generated == 0 ? 0 : CVfAhead::kCallerLead;
            const uint32_t ready = aheadTake(a, s->pipeline, n - count, wake, &at, &r);
            if (ready == 0) {
                if (r == 2) {
                    s->state = kSessionSilence;
                    s->silenceLeft = uint32_t(double(s->sampleRate) * s->unitSilence * 0.2);
                    MarkerTrackerClose(&s->tracker, s->generated + s->silenceLeft);
                } else {
                    // What was made goes out; the rest of the unit is lost.
                    s->failed = true;
                    s->state = kSessionIdle;
                }
                break;
            }
            const uint32_t run = std::min(ready, n - count);
            const SampleItem* items = a->items.get();
            uint32_t k = 0;
            while (k < run && !pause) {
                // Items of the phoneme already stamped need no marker work:
                // a plain loop up to the first of another.
                const uint32_t i = (at + k) & CVfAhead::kMask;
                const uint32_t span = std::min(run - k, CVfAhead::kCapacity - i);
                const uint32_t m = VfSteadySamples(items + i, span, s->tag, buffer + count);
                count += m;
                s->generated += m;
                k += m;
                if (m < span) {
                    emit(items[i + m]);
                    ++k;
                }
            }
            aheadRelease(a, k);
        }
    }
    if (s->state == kSessionSilence) {
        const uint32_t zeros = std::min(n - count, s->silenceLeft);
        std::fill(buffer + count, buffer + count + zeros, int16_t(0));
        count += zeros;
        s->silenceLeft -= zeros;
        if (s->silenceLeft == 0) s->state = kSessionIdle;
    }
    if (written) *written = int32_t(2 * count);
    VolumeStageApply(s->volume, buffer, count, list, before, first);
    return s->state == kSessionIdle ? -1 : int32_t(2 * count);
}

int VfSessionSetSilence(CVfSession* s, int32_t level) {
    if (!s || level < 0 || level > 9) return 0;
    s->silence = uint16_t(level);
    return 1;
}

int32_t VfSessionGetSilence(const CVfSession* s) { return s ? s->silence : 0; }

int VfSessionSetVolume(CVfSession* s, int32_t level) {
    if (!s || level < 0 || level > 9) return 0;
    VolumeStageSetLevel(s->volume, uint16_t(level));
    return 1;
}
