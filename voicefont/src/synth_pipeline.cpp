#include "voicefont/synth_pipeline.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <iterator>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "item_runs.h"

// The search runs on a thread of its own, a few search units ahead of the
// signal, which takes their selected lists in order: it is handed what a
// search in line would have handed it, one description at a time, and a
// unit's first samples wait for its first search unit alone. The thread
// starts with the pipeline's first input and stays until the pipeline is
// freed; a reset withdraws what it searched and stops a search under way.
struct CSearchAhead {
    static constexpr uint32_t kSlots = 2;  // search units searched ahead
    struct Slot {
        CSelectedList list;
        int result = 0;  // TakeSelectedList's
    };
    std::mutex lock;
    std::condition_variable searchWake, signalWake;
    std::thread thread;
    std::atomic<bool> withdrawn{false};
    Slot slots[kSlots];
    uint32_t head = 0, count = 0;  // the searched lists not yet taken
    bool active = false;  // the unit's search belongs to the thread
    bool ended = false;   // the last list searched ended the unit's search
    bool busy = false;    // the thread is searching
    bool quit = false;
    bool searchWaits = false, signalWaits = false;
    // The signal's side: whether it searches in line (no thread could be
    // started), the list it takes from and, once it is the unit's last,
    // what the search gives after it.
    bool inLine = false;
    CSelectedList current;
    int after = 0;
};

namespace {

void searchWork(CSearchAhead* a, CUnitSearch* search) {
    std::unique_lock<std::mutex> hold(a->lock);
    for (;;) {
        a->searchWaits = true;
        a->searchWake.wait(hold, [a] { return a->quit || (a->active && !a->ended && a->count < a->kSlots); });
        a->searchWaits = false;
        if (a->quit) return;
        CSearchAhead::Slot& slot = a->slots[(a->head + a->count) % a->kSlots];
        a->busy = true;
        hold.unlock();
        int r;
        try {
            r = TakeSelectedList(search, &slot.list);
        } catch (...) {
            r = -1;  // memory ran out: the unit fails, as it would in line
        }
        hold.lock();
        a->busy = false;
        // A unit withdrawn meanwhile drops what was searched for it.
        if (!a->withdrawn.load(std::memory_order_relaxed)) {
            slot.result = r;
            ++a->count;
            a->ended = r != 0;
        }
        if (a->signalWaits) a->signalWake.notify_one();
    }
}

// Waits for the thread to end the search unit it is on; the lock is held.
void waitSearchIdle(CSearchAhead* a, std::unique_lock<std::mutex>& hold) {
    a->signalWaits = true;
    a->signalWake.wait(hold, [a] { return !a->busy; });
    a->signalWaits = false;
}

// Takes the search back from the thread, dropping what it searched ahead.
void withdrawSearch(CSearchAhead* a) {
    if (!a) return;
    {
        std::unique_lock<std::mutex> hold(a->lock);
        a->active = false;
        if (a->busy) {
            a->withdrawn.store(true, std::memory_order_relaxed);
            waitSearchIdle(a, hold);
            a->withdrawn.store(false, std::memory_order_relaxed);
        }
        a->head = a->count = 0;
        a->ended = false;
    }
    for (CSearchAhead::Slot& slot : a->slots) SelectedListClear(&slot.list);
    SelectedListClear(&a->current);
    a->after = 0;
}

// Lets the thread end the search unit it is on and start no other, keeping
// what it searched: after a failed pull the search's state (its failure
// text) holds still for the caller to read, and a pull after it goes on.
void pauseSearch(CSearchAhead* a) {
    if (!a) return;
    std::unique_lock<std::mutex> hold(a->lock);
    a->active = false;
    waitSearchIdle(a, hold);
}

void searchAheadFree(CSearchAhead* a) {
    if (!a) return;
    {
        std::lock_guard<std::mutex> hold(a->lock);
        a->quit = true;
        a->active = false;
        a->withdrawn.store(true, std::memory_order_relaxed);
    }
    a->searchWake.notify_one();
    if (a->thread.joinable()) a->thread.join();
    delete a;
}

bool makeSearchAhead(CSynthPipeline* p) {
    p->ahead = new (std::nothrow) CSearchAhead;
    if (!p->ahead) return false;
    p->search->withdrawn = &p->ahead->withdrawn;
    return true;
}

// Hands the search to the thread (started the first time); the lock is
// held. False when no thread could be started: the search stays in line.
bool activate(CSearchAhead* a, CUnitSearch* search) {
    if (a->active) return true;
    if (!a->thread.joinable()) {
        try {
            a->thread = std::thread(searchWork, a, search);
        } catch (const std::system_error&) {
            a->inLine = true;
            return false;
        }
    }
    a->active = true;
    if (a->searchWaits) a->searchWake.notify_one();
    return true;
}

// The next selected unit for the signal, as TakeNextSelectedUnit gives it.
int takeSelected(CSynthPipeline* p, const CPhonDesc** out) {
    CSearchAhead* a = p->ahead;
    if (!a || a->inLine) return TakeNextSelectedUnit(p->search, out);
    while (a->current.next >= a->current.items.size()) {
        // The search gives nothing after its unit's end or failure.
        if (a->after != 0) return a->after;
        std::unique_lock<std::mutex> hold(a->lock);
        // Once a pause is over.
        if (!activate(a, p->search)) {
            hold.unlock();
            return TakeNextSelectedUnit(p->search, out);
        }
        a->signalWaits = true;
        a->signalWake.wait(hold, [a] { return a->count > 0; });
        a->signalWaits = false;
        CSearchAhead::Slot& slot = a->slots[a->head];
        // The slot gets the list taken last, which the thread frees as it
        // fills the slot again.
        std::swap(a->current.items, slot.list.items);
        std::swap(a->current.next, slot.list.next);
        a->after = slot.result;
        a->head = (a->head + 1) % a->kSlots;
        --a->count;
        if (a->searchWaits && !a->ended) a->searchWake.notify_one();
    }
    return SelectedListTake(&a->current, out);
}

// The time scaler reads from the input ring and writes to the middle ring.
class RingPair final : public SampleRingIo {
public:
    explicit RingPair(SsuS* s) : s_(s) {}
    int Pop(SampleItem* item) override {
        const int r = SmplRingPop(s_->input, item);
        if (r == 1) read(1);
        return r;
    }
    int Push(const SampleItem& item) override { return SmplRingPush(s_->middle, item); }
    int PopMany(SampleItem* items, uint32_t n, uint32_t* moved) override {
        *moved = SmplRingPopMany(s_->input, items, n);
        read(*moved);
        return *moved == n ? 1 : 2;
    }
    int PushMany(const SampleItem* items, uint32_t n, uint32_t* moved) override {
        *moved = SmplRingPushMany(s_->middle, items, n);
        return *moved == n ? 1 : 3;
    }

private:
    void read(uint32_t n) { s_->untaggedInput -= std::min(n, s_->untaggedInput); }
    SsuS* s_;
};

const DbMContext* contextOf(const SsuS* s) { return s->pipeline ? s->pipeline->ctx : nullptr; }

// A question's end held back for its rise is at most this long, at the
// voice's own pace, and at most as long as at this pace when slower.
constexpr double kLongestHeldSeconds = 4.0, kSlowestHeldPace = 0.25;
// The sound before it that gives the sentence's middle pitch.
constexpr double kSpokenSeconds = 1.5;

// The first entry (1-based) of a yes/no question's end, whose pitch and
// that of everything after it rises; 0 for other sentences. The end is its
// last stressed syllable to the end, and at least the last two syllables,
// more the faster the speech (`rate` the time-scale factor): the rise needs
// voiced sound of its own, which a short closed last syllable ("cat") or
// fast speech would not give it.
uint32_t questionEndEntry(const CPhonSeq* seq, float rate) {
    if (!seq || seq->sentenceType != kSentenceQuestion) return 0;
    uint32_t last = PhonSeqCount(seq);
    while (last > 0 && PhonSeqEntry(seq, last)->symbol == kPauseSymbol) --last;
    if (last == 0) return 0;
    uint32_t k = last;
    for (uint32_t i = last; i > 0; --i) {
        const PhonEntry* e = PhonSeqEntry(seq, i);
        if (e->symbol == kPauseSymbol) break;
        if (e->prominence() >= 2) {
            k = i;
            break;
        }
    }
    // Back to the syllable's start, within the phrase.
    while (k > 1 && !PhonSeqEntry(seq, k)->syllableInitial() && PhonSeqEntry(seq, k - 1)->symbol != kPauseSymbol) --k;
    // Syllables the end holds at least: a pause on the way (a quotation's)
    // is held with them.
    const uint32_t least = 2 + uint32_t(std::clamp(std::isfinite(rate) ? rate - 1.0f : 0.0f, 0.0f, 3.0f));
    uint32_t syllables = 0;
    for (uint32_t i = k; i <= last; ++i) syllables += PhonSeqEntry(seq, i)->syllableInitial();
    while (k > 1 && syllables < least) {
        --k;
        while (k > 1 && !PhonSeqEntry(seq, k)->syllableInitial()) --k;
        syllables += PhonSeqEntry(seq, k)->syllableInitial();
    }
    return k;
}

float rateOf(const SsuS* s) { return float(DbMSampleRate(contextOf(s))); }

}  // namespace

// --- the concatenation engine ------------------------------------------------

SsuS* SsuSNew(CSynthPipeline* p, uint32_t databaseRate, const CSynthBuild& build) {
    if (!p || databaseRate == 0) return nullptr;
    std::unique_ptr<SsuS, void (*)(SsuS*)> s(new (std::nothrow) SsuS, SsuSFree);
    if (!s) return nullptr;
    s->pipeline = p;
    try {
        s->data.units.assign(s->data.capacity, nullptr);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    for (CPhonDesc*& d : s->data.units)
        if (!(d = PhonDescNew())) return nullptr;
    if (!(s->data.sentence = PhonSeqNew())) return nullptr;
    PhonSeqSetShared(s->data.sentence, 1);
    const float ringRate = build.ringRate > 0.0f ? build.ringRate : float(databaseRate);
    const float wsolaKhz = build.wsolaRateKhz > 0.0f ? build.wsolaRateKhz : float(databaseRate) * 0.001f;
    try {
        s->held.reserve(size_t(double(databaseRate) * kLongestHeldSeconds));
        s->bendValues.reserve(s->held.capacity() + size_t(double(databaseRate) * kSpokenSeconds));
        s->spoken.assign(size_t(double(databaseRate) * kSpokenSeconds), 0.0f);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    s->prosody = UnitProsodyListNew();
    s->sb = SBBuffNew();
    s->input = SmplRingNew(ringRate, 0.1f);
    s->middle = SmplRingNew(ringRate, 0.1f);
    s->output = SmplRingNew(ringRate, 0.1f);
    s->wsola = WsolaNew(wsolaKhz);
    if (!s->prosody || !s->sb || !s->input || !s->middle || !s->output || !s->wsola) return nullptr;
    SsuSReset(s.get());
    SsuSResetTimeScaler(s.get());
    return s.release();
}

void SsuSFree(SsuS* s) {
    if (!s) return;
    for (CPhonDesc* d : s->data.units) PhonDescDestroy(d);
    PhonSeqSetShared(s->data.sentence, 0);
    PhonSeqDestroy(s->data.sentence);
    UnitProsodyListFree(s->prosody);
    SBBuffFree(s->sb);
    SmplRingFree(s->input);
    SmplRingFree(s->middle);
    SmplRingFree(s->output);
    WsolaFree(s->wsola);
    delete s;
}

void SsuSReset(SsuS* s) {
    if (!s) return;
    s->quietRun = s->quietAll = 0;
    s->fadeInLength = 0;
    s->afterClosure = false;
    s->silent = true;  // the unit starts from silence
    s->fadeInLeft = 0;
    s->endFaded = false;
    s->joinPitch = 0.0f;
    s->lastUnitItems = 0;
    std::fill(std::begin(s->cutRecent), std::end(s->cutRecent), 0.0f);
    s->cutLevel = s->cutPeak = 0.0f;
    s->cutRun = s->cutPending = 0;
    s->loudLeft = 0;
    s->tame = 1.0f;
    s->wantsLeastFirst = s->wantsLeastCount = 0;
    s->wantsGiven = 0;
    s->fadeCount = 0;
    s->inCut = false;
    s->cutFadeInLeft = 0;
    s->hold = SsuS::kNotHolding;
    s->held.clear();
    s->heldOut = s->heldBent = 0;
    s->spokenAt = s->spokenLength = 0;
    s->data.fill = s->data.read = s->data.scan = 0;
    s->data.status = kSsuDone;
    s->data.searchFailed = false;
    s->pendingJoins = -1;
    SBBuffReset(s->sb);
    UnitProsodyListReset(s->prosody);
    SmplRingReset(s->input);
    s->untaggedInput = 0;
    SmplRingReset(s->middle);
    SmplRingReset(s->output);
}

void SsuSResetTimeScaler(SsuS* s) {
    if (!s) return;
    WsolaReset(s->wsola);
    s->phonemeCounter = 0;
    s->previousSymbol = kPauseSymbol;
}

void SsuSSetTimeScaling(SsuS* s, bool on) {
    if (s) s->timeScaling = on;
}

void SsuSSetFactor(SsuS* s, float factor) {
    if (!s || !(factor > 0.0f) || !std::isfinite(factor)) return;
    s->factor = factor;
    WsolaSetFactor(s->wsola, factor);
}

void SsuSSetTolerance(SsuS* s, float tolerance) {
    if (s) s->tolerance = tolerance;
}

int RefillSBData(SsuS* s) {
    SBData& d = s->data;
    d.fill = d.read = d.scan = 0;
    const DbMContext* ctx = contextOf(s);
    const float margin = SBBuffMarginMs(s->sb) * 0.5f;
    // The units of a batch come from one search unit, whose sentence is
    // copied once for all of them.
    const CPhonSeq* copied = nullptr;
    while (d.scan < d.capacity) {
        CPhonDesc* desc = d.units[d.scan];
        // A failed search ends the unit's samples (the pull then fails once
        // what came before is out): what it left in the description is
        // never used.
        const CPhonDesc* item = nullptr;
        int r = d.searchFailed ? 1 : takeSelected(s->pipeline, &item);
        if (r == 0) {
            CPhonSeq* seq = item->seq ? d.sentence : nullptr;
            if (item->seq && item->seq != copied) {
                if (PhonSeqCopyInto(d.sentence, item->seq)) copied = item->seq;
                else r = -1;
            }
            if (r == 0 && PhonDescSet(desc, seq, item->first, item->count, item->remaining, item->unit) != 0) r = -1;
        }
        if (r < 0) d.searchFailed = true;
        bool usable = r == 0 && desc->unit;
        if (usable) {
            float before = 0.0f, after = 0.0f;
            usable = DbMExtendUnit(ctx, desc->unit, margin, &before, &after) && desc->unit->duration >= kShortestUnitMs;
        }
        // A unit under 20 ms ends the batch and is dropped; as the first of
        // a batch it ends the unit's samples.
        if (!usable) {
            if (d.fill > 0) return kSsuDone;
            d.status = kSsuNoUnits;
            return kSsuNoUnits;
        }
        ++d.fill;
        ++d.scan;
        if (desc->remaining == 0) return kSsuDone;
    }
    return kSsuBatchFull;
}

namespace {

// Joined inside a vowel, units whose pitches there differ by more than
// this are heard to jump: the first's end glides to the second's pitch over
// up to kJoinGlideMs (at the voice's own pace) and its second half. The
// second keeps its own pitch, which the search chose for its place: a
// statement's or a question's last syllable keeps its fall or its rise.
constexpr float kJoinPitchGap = 1.15f;
constexpr double kJoinGlideMs = 60.0;

// The pitch at a unit's edge phoneme where the glide may act: a vowel
// (in a trill or a voiced fricative the grains find no steady period, and
// the glide would roughen them) whose joins are measured; 0 otherwise.
float glidePitchOf(const DbMContext* ctx, const UnitJoinEdge& e) {
    return e.present && e.su && ctx->phKind[e.symbol] == 0 && e.pitch2 > 0.0f ? e.pitch2 : 0.0f;
}

// The unit just read joins the one before, whose items end the input ring:
// their end glides to its pitch when the join jumps and `glide`.
void glideIntoJoin(SsuS* s, const DbMContext* ctx, const UnitRef& unit, bool glide) {
    UnitJoinFacts facts;
    UnitJoinFactsOf(ctx, unit, &facts);
    const float from = s->joinPitch, to = glidePitchOf(ctx, facts.first);
    s->joinPitch = glidePitchOf(ctx, facts.last);
    if (!glide || !(from > 0.0f) || !(to > 0.0f)) return;
    const float ratio = to / from;
    if (ratio < kJoinPitchGap && ratio > 1.0f / kJoinPitchGap) return;
    CSmplRing* r = s->input;
    const double rate = double(rateOf(s));
    const uint32_t n = std::min({uint32_t(kJoinGlideMs * rate * 0.001), s->lastUnitItems / 2, r->count});
    if (n < 2) return;
    std::vector<float>& v = s->bendValues;
    try {
        v.resize(n);
    } catch (const std::bad_alloc&) {
        return;  // the join is left as it is
    }
    const uint32_t first = r->read + r->count - n;
    for (uint32_t i = 0; i < n; ++i) v[i] = r->items[(first + i) & r->mask].value;
    if (!GlidePitch(v.data(), n, float(rate), ratio, &s->bend, from)) return;
    for (uint32_t i = 0; i < n; ++i) r->items[(first + i) & r->mask].value = v[i];
}

// At a fast rate, the unit's own pitch steps are glided into where the
// unit is sped up (a pause is not). A yes/no question's units keep their
// pitch, as at a join. Squeezed as much as the rest, a glide would come out
// in grains far apart in it, whose periods differ and whose crossfades then
// repeat at neither: it is sped up by kGlideSqueeze at most, and the rest
// of the unit (up to kMostSqueeze) a little more, so that the unit keeps
// its length.
constexpr double kGlideSqueeze = 1.6, kMostSqueeze = 4.5;
void glideIntoSteps(SsuS* s, SBBuff* sb) {
    const SampleItem* items = sb->a->items;
    const uint32_t n = sb->a->length;
    auto fast = [](const SampleItem& it) { return it.factor > 128 && !(it.zero & kItemPause); };
    if (std::none_of(items, items + n, fast)) return;
    std::vector<float>& v = s->bendValues;
    std::vector<uint8_t>& sped = s->spedUp;
    try {
        v.resize(n);
        sped.resize(n);
    } catch (const std::bad_alloc&) {
        return;  // the unit goes out as it is
    }
    for (uint32_t i = 0; i < n; ++i) {
        v[i] = items[i].value;
        sped[i] = fast(items[i]);
    }
    if (GlideIntoSteps(v.data(), n, rateOf(s), sped.data(), &s->bend) == 0) return;
    SampleItem* out = sb->a->items;
    double lost = 0, rest = 0;  // output items the capped factors add; those of the rest
    for (uint32_t i = 0; i < n; ++i) {
        out[i].value = v[i];
        const double f = out[i].factor / 128.0;
        if (sped[i] == 2 && f > kGlideSqueeze) {
            lost += 1.0 / kGlideSqueeze - 1.0 / f;
            out[i].factor = FactorToItem(kGlideSqueeze);
        } else if (sped[i] == 1) {
            rest += 1.0 / f;
        }
    }
    if (!(lost > 0) || !(rest > lost)) return;
    const double more = rest / (rest - lost);
    for (uint32_t i = 0; i < n; ++i)
        if (sped[i] == 1) out[i].factor = FactorToItem(float(std::min(kMostSqueeze, out[i].factor / 128.0 * more)));
}

}  // namespace

int GetNextPolyphoneFromSB(SsuS* s) {
    SBData& d = s->data;
    const DbMContext* ctx = contextOf(s);
    if (d.read >= d.fill) {
        if (d.status == kSsuNoUnits) return kSsuEnd;
        s->pendingJoins = -1;
        if (RefillSBData(s) == kSsuNoUnits) return kSsuEnd;
        UnitProsodyListSetRate(s->prosody, s->runningRate);
        if (!UnitProsodyListCompute(s->prosody, d.units.data(), d.fill, ctx)) return kSsuError;
        s->runningRate = UnitProsodyListRate(s->prosody);
    }
    SBBuff* sb = s->sb;
    // Read where the batch holds it: the sentence is not copied per unit.
    CPhonDesc* desc = d.units[d.read];
    if (!UnitProsodyListTakeNext(s->prosody, &sb->prosody) || !desc->unit) return kSsuError;
    UnitRef unit = *desc->unit;
    const float rate = rateOf(s);
    SBBuffSetRate(sb, rate);
    if (!WsolaSetRate(s->wsola, rate * 0.001f)) return kSsuError;
    float before = 0.0f, after = 0.0f;
    if (!DbMExtendUnit(ctx, &unit, (SBBuffMarginMs(sb) - 6.85f) * 0.5f, &before, &after)) return kSsuError;
    SBBuffSetWidening(sb, before, after);
    UnitRefCopyInto(desc->unit, &unit);
    uint32_t count = 0;
    if (!DbMReadSegment(ctx, &unit, s->pipeline->cursor, &s->samples, &count)) return kSsuError;
    // A yes/no question's units keep their pitch: the rise that shapes its
    // end is measured against them.
    const uint32_t questionEnd = questionEndEntry(desc->seq, s->runningRate);
    glideIntoJoin(s, ctx, unit, questionEnd == 0);
    SBBuffReset(sb);
    if (!SBBuffSetTaggedSamples(sb, s->samples.data(), count, &s->phonemeCounter, &s->previousSymbol)) return kSsuError;
    if (const uint32_t end = questionEnd; end > 0 && desc->first > 0) {
        auto inUnit = [&](uint32_t entry) { return entry > uint32_t(desc->first) ? entry - uint32_t(desc->first) : 0; };
        const uint32_t last = UnitProsodyLastSyllable(desc->seq, ctx);
        SBBuffMarkQuestionEnd(sb, inUnit(end), last > 0 ? inUnit(last) : UINT32_MAX);
    }
    SBBuffFadeOut(sb, ctx);
    SBBuffFadeIn(sb, ctx);
    // The factors came with the samples: only a pause is left to stretch.
    if (SBBuffStretchesPause(sb) && !SBBuffChangeDurations(sb, s->tolerance)) return kSsuError;
    SBBuffMarkJoinMargins(sb, ctx, d.read == 0, d.read + 1 == d.fill);
    if (questionEnd == 0) glideIntoSteps(s, sb);
    s->lastUnitItems = sb->a->length;
    ++d.read;
    return kSsuDone;
}

int ReadOneSampleFromSDB(SsuS* s) {
    if (SBBuffExhausted(s->sb)) {
        const int r = GetNextPolyphoneFromSB(s);
        if (r != kSsuDone) return r;
        ++s->pendingJoins;
    }
    SampleItem item;  // zeros for a unit without samples
    SBBuffNextItem(s->sb, &item);
    return SmplRingPush(s->input, item) == 1 ? kSsuDone : kSsuError;
}

int FillInputBuffer(SsuS* s) {
    while (!SmplRingFull(s->input)) {
        // The rest of the unit in one move where it has samples left.
        SBBuff* sb = s->sb;
        if (!SBBuffExhausted(sb)) {
            sb->readPos += SmplRingPushMany(s->input, sb->a->items + sb->readPos, sb->a->length - sb->readPos);
            continue;
        }
        const int r = ReadOneSampleFromSDB(s);
        if (r == kSsuError) return kSsuError;
        if (r == kSsuEnd) return SmplRingEmpty(s->input) ? kSsuEnd : kSsuDone;
    }
    return kSsuDone;
}

int GetPolyphones(SsuS* s) {
    if (!SmplRingAtMostHalfFull(s->input)) return kSsuDone;
    const int r = FillInputBuffer(s);
    if (r == kSsuError) return kSsuError;
    if (s->pendingJoins > 0 && !JoinRingUnits(s->input, &s->pendingJoins, nullptr, &s->untaggedInput))
        return kSsuError;
    return r;
}

int ProcessInputBuffer(SsuS* s) {
    const int r = GetPolyphones(s);
    if (r == kSsuError) return kSsuError;
    if (r == kSsuEnd && SmplRingEmpty(s->middle)) return kSsuEnd;
    RingPair io(s);
    TimeScaleInputBuffer(s->wsola, &io, s->timeScaling);
    return kSsuDone;
}

namespace {

// Samples this close to zero are silence. Sound starts from a pause's
// silence or ends in it over a raised-cosine fade of a few milliseconds, so
// that neither the recorded edges nor a pause the synthesis inserts click;
// the unit's last sound dies away over a longer one.
constexpr float kQuietLevel = 24.0f;
// Faint noise after silence is not the sound to fade in: a pause's own,
// which its stretching at slow rates turns into a buzz just above silence,
// nor the recorded room noise a unit starts with before its first sound.
// The fade waits for the speech after it, which would otherwise come in
// with the fade half spent (a loud onset then steps at the pause's edge).
constexpr float kPauseNoiseLevel = 4 * kQuietLevel;
constexpr double kEdgeFadeMs = 8.0, kEndFadeMs = 20.0, kQuietMs = 2.0;
constexpr double kLongClosureMs = 30.0, kBurstFadeMs = 6.0;

uint32_t msToItems(const SsuS* s, double ms) { return std::max<uint32_t>(1, uint32_t(rateOf(s) * ms * 0.001)); }

float edgeGain(uint32_t k, uint32_t n) { return float(0.5 - 0.5 * std::cos(M_PI * (double(k) + 0.5) / double(n))); }

// The gains of a fade of n items, from the table kept for n (made the first
// time; a voice's fades have three lengths, and a fourth takes the first
// table's place); null when memory is short, the gains then made one by one.
const float* edgeGains(SsuS* s, uint32_t n) {
    SsuS::EdgeGains* slot = nullptr;
    for (SsuS::EdgeGains& e : s->edgeGains) {
        if (e.n == n) return e.gains.data();
        if (!slot && e.n == 0) slot = &e;
    }
    if (!slot) slot = &s->edgeGains[0];
    slot->n = 0;
    try {
        slot->gains.resize(n);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    for (uint32_t k = 0; k < n; ++k) slot->gains[k] = edgeGain(k, n);
    slot->n = n;
    return slot->gains.data();
}

// Fades out the `n` items that end `back` items before the ring's last one
// (as many of them as are still unread).
void fadeOutBefore(SsuS* s, uint32_t back, uint32_t n) {
    CSmplRing* r = s->output;
    if (back >= r->count) return;
    const uint32_t avail = std::min(n, r->count - back);
    const uint32_t endAt = r->read + r->count - back;  // one past the run
    const float* gains = edgeGains(s, n);
    for (uint32_t k = 0; k < avail; ++k) r->items[(endAt - 1 - k) & r->mask].value *= gains ? gains[k] : edgeGain(k, n);
    if (s->fadeCount < std::size(s->fades)) s->fades[s->fadeCount++] = {back, n};
}

// A fade that ends where the sound was already falling fast can leave a
// fall steeper than either: a sample still loud, then within a millisecond
// a stretch of kFallMs far below it. Where the fades made since the last
// look hold one, the sound up to that sample fades out as well. The fades
// are counted back from the ring's end, which has not moved since.
constexpr float kFallFrom = 700.0f, kFallRatio = 20.0f;
constexpr double kFallWithinMs = 1.0, kFallMs = 5.0;

void smoothFalls(SsuS* s) {
    CSmplRing* r = s->output;
    const uint32_t within = msToItems(s, kFallWithinMs), stretch = msToItems(s, kFallMs);
    auto at = [r](uint32_t fromEnd) { return std::fabs(r->items[(r->read + r->count - fromEnd) & r->mask].value); };
    const uint32_t fades = std::min<uint32_t>(s->fadeCount, uint32_t(std::size(s->fades)));
    for (uint32_t f = 0; f < fades; ++f) {
        const auto [back, n] = s->fades[f];
        // Items counted from the ring's end (1 the last): the fade's first
        // to its last, each against what follows it.
        for (int pass = 0; pass < 3; ++pass) {
            bool steep = false;
            for (uint32_t q = std::min(r->count, back + n + within); q > back && q > 1 && !steep; --q) {
                const float from = at(q);
                if (!(from >= kFallFrom)) continue;
                for (uint32_t j = q - 1; j + within >= q && j >= 1 && !steep; --j) {
                    float peak = 0.0f;
                    for (uint32_t m = j; m + stretch > j && m >= 1; --m) peak = std::max(peak, at(m));
                    if (peak * kFallRatio < from) {
                        const uint32_t kept = s->fadeCount;
                        fadeOutBefore(s, q - 1, n);
                        s->fadeCount = kept;
                        steep = true;
                    }
                }
            }
            if (!steep) break;
        }
    }
    s->fadeCount = 0;
}

// How many items from the one `k` before the ring's end on (at most k)
// are quiet, or all sound, like the first: runs that do not wrap, four
// items at a time.
uint32_t sameRun(const CSmplRing* r, uint32_t k, bool quiet) {
    uint32_t m = 0;
    while (m < k) {
        const uint32_t at = (r->read + r->count - (k - m)) & r->mask;
        const uint32_t run = std::min(k - m, r->capacity - at);
        const SampleItem* it = r->items.data() + at;
        auto differs = [&](uint32_t j) { return (std::fabs(it[j].value) < kQuietLevel) != quiet; };
        uint32_t j = 0;
#if defined(__SSE2__)
        // The same test in four lanes: a NaN is loud in both.
        const __m128 level = _mm_set1_ps(kQuietLevel), magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
        const int same = quiet ? 0xF : 0;
        for (; j + 4 <= run; j += 4) {
            const __m128 a = _mm_loadu_ps(reinterpret_cast<const float*>(it + j));
            const __m128 b = _mm_loadu_ps(reinterpret_cast<const float*>(it + j + 2));
            const __m128 v = _mm_and_ps(_mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)), magnitude);
            if (_mm_movemask_ps(_mm_cmplt_ps(v, level)) != same) break;
        }
#endif
        while (j + 4 <= run && !(differs(j) | differs(j + 1) | differs(j + 2) | differs(j + 3))) j += 4;
        for (; j < run; ++j)
            if (differs(j)) return m + j;
        m += run;
    }
    return m;
}

// Sound with no fade under way and no closure behind it: there a quiet
// item only counts towards a closure, so runs pass with the count alone.
// Walks from the item `k` before the ring's end (at most k items, in runs
// that do not wrap) and stops before one that does more: a pause's quiet
// item, or the quiet item that makes a closure. The number passed.
uint32_t steadyRun(SsuS* s, uint32_t k, uint32_t closure) {
    const CSmplRing* r = s->output;
    uint32_t m = 0, all = s->quietAll;
    while (m < k) {
        const uint32_t at = (r->read + r->count - (k - m)) & r->mask;
        const uint32_t run = std::min(k - m, r->capacity - at);
        const SampleItem* it = r->items.data() + at;
        uint32_t j = 0;
#if defined(__SSE2__)
        // Four at a time while no closure can end among them. The quiet
        // count after four is that of the quiet items that end them.
        static constexpr uint8_t kEndingQuiet[16] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 3, 4};
        const __m128 level = _mm_set1_ps(kQuietLevel), magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
        static_assert(offsetof(SampleItem, value) == 0 && offsetof(SampleItem, tag) == 4);
        const __m128i pauseBit =
            _mm_set1_epi32(int32_t(voicefont::items::imageOf(SampleItem{0.0f, 0, kItemPause, 0}) >> 32));
        for (; j + 4 <= run && all + 4 < closure; j += 4) {
            const __m128 a = _mm_loadu_ps(reinterpret_cast<const float*>(it + j));
            const __m128 b = _mm_loadu_ps(reinterpret_cast<const float*>(it + j + 2));
            const __m128 v = _mm_and_ps(_mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)), magnitude);
            const int quiet = _mm_movemask_ps(_mm_cmplt_ps(v, level));
            if (quiet == 0) {
                all = 0;
                continue;
            }
            const __m128i fields = _mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
            const int pause =
                _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(_mm_and_si128(fields, pauseBit), pauseBit)));
            if (quiet & pause) break;
            all = quiet == 0xF ? all + 4 : kEndingQuiet[quiet];
        }
#endif
        for (; j < run; ++j) {
            const bool quiet = std::fabs(it[j].value) < kQuietLevel;
            if (quiet && ((it[j].zero & kItemPause) || all + 1 == closure)) break;
            all = quiet ? all + 1 : 0;
        }
        m += j;
        if (j < run) break;
    }
    if (m > 0) {
        s->quietAll = all;
        s->quietRun = 0;
    }
    return m;
}

// Walks the `added` items last pushed into the output ring. Silence is a
// pause's quiet samples, and once in silence every quiet sample (a stop's
// closure after a pause, a quiet stretch inside a fade that began on a
// stray sample). Where a pause follows a closure whose burst the unit
// lacks, the sound ended where the closure began: the fade ends there, not
// at the pause. A closure inside speech as long as a short pause (two
// stops, or a unit's own long one) is heard as one: the sound before it
// fades out too, and the burst after it comes in over a fade short enough
// to keep it.
void gateOutput(SsuS* s, uint32_t added) {
    CSmplRing* r = s->output;
    const uint32_t fade = msToItems(s, kEdgeFadeMs), quiet = msToItems(s, kQuietMs);
    const uint32_t closure = msToItems(s, kLongClosureMs);
    auto quietAt = [r](uint32_t k) { return std::fabs(r->items[(r->read + r->count - k) & r->mask].value) < kQuietLevel; };
    for (uint32_t k = added; k > 0; --k) {
        // Sound with no fade under way, and silence that goes on, change
        // nothing but the counts: whole runs at once.
        if (!s->silent && s->fadeInLeft == 0 && !s->afterClosure) {
            if (const uint32_t m = steadyRun(s, k, closure); m > 0) {
                k -= m - 1;
                continue;
            }
        }
        if (s->silent && quietAt(k)) {
            const uint32_t m = sameRun(r, k, true);
            k -= m - 1;
            s->quietAll += m;
            s->quietRun += m;
            if (s->quietRun >= quiet) {
                s->fadeInLeft = 0;
                s->fadeInLength = fade;
            }
            continue;
        }
        SampleItem& item = r->items[(r->read + r->count - k) & r->mask];
        const bool quietItem = std::fabs(item.value) < kQuietLevel;
        s->quietAll = quietItem ? s->quietAll + 1 : 0;
        if (s->silent && !quietItem && std::fabs(item.value) < kPauseNoiseLevel)
            continue;
        if (quietItem && ((item.zero & kItemPause) || s->silent || s->fadeInLeft > 0)) {
            if (++s->quietRun == quiet && !s->silent) {
                // Sound that silence follows fades out.
                fadeOutBefore(s, k - 1 + std::max(quiet, s->quietAll), fade);
                s->silent = true;
            }
            if (s->quietRun >= quiet) {
                s->silent = true;
                s->fadeInLeft = 0;
                s->fadeInLength = fade;
            }
            continue;
        }
        if (quietItem) {
            if (s->quietAll == closure) {
                fadeOutBefore(s, k - 1 + closure, fade);
                s->fadeInLength = msToItems(s, kBurstFadeMs);
                s->fadeInLeft = 0;
                s->afterClosure = true;
            }
        } else if (s->afterClosure) {
            s->afterClosure = false;
            s->fadeInLeft = s->fadeInLength;
        }
        s->quietRun = 0;
        if (s->silent) s->fadeInLeft = s->fadeInLength = fade;
        s->silent = false;
        if (s->fadeInLeft > 0) {
            const float* gains = edgeGains(s, s->fadeInLength);
            const uint32_t k = s->fadeInLength - s->fadeInLeft--;
            item.value *= gains ? gains[k] : edgeGain(k, s->fadeInLength);
        }
    }
}

}  // namespace

void SsuSGateEdges(SsuS* s, uint32_t added) {
    gateOutput(s, added);
    s->fadeCount = 0;
}

namespace {

// A fall from sound of at least kCutFrom, within a millisecond, to a
// stretch of kCutMs whose peak lies kCutRatio (18 dB) below the sound's is a
// cut, whatever the stretch's own level: the pauses of recorded voices hold
// low noise, above the silence the gate knows. The sound before it fades
// out over the edge fade; the sound that rises out of the stretch comes in
// over the burst's fade.
constexpr float kCutFrom = 500.0f, kCutRatio = 8.0f, kCutRise = 4.0f;
constexpr double kCutMs = 3.0;
constexpr uint32_t kCutBefore = 11;  // 1 ms at the voices' rate

// No 20 ms is louder than this (RMS): where units meet loud, the sound
// around is brought down, smoothly, to it.
constexpr double kLoudestRms = 32768.0 * 0.3758;  // -8.5 dBFS
constexpr double kLoudWindowMs = 20.0, kTameMs = 3.0;

// The output ring's items counted back from its end (1 the last), whose
// ends do not move during a pass of the checks below.
struct ItemsBack {
    SampleItem* items;
    uint32_t end, mask;
    SampleItem& operator()(uint32_t fromEnd) const { return items[(end - fromEnd) & mask]; }
};

// The squares of the window last measured in a pass, in fixed point: their
// sum, the item it starts at (0: none yet) and that item's square.
struct LoudWindow {
    int64_t sum = 0, leaving = 0;
    uint32_t at = 0;
};

// The engine's fields that a pass of the checks changes at every item, held
// apart while it runs (so that they stay in registers) and put back after.
struct CheckPass {
    uint32_t loudLeft, wantsFirst, wantsCount, cutRun;
    uint64_t wantsGiven;
    float tame;
    bool inCut;
    LoudWindow loud;

    explicit CheckPass(const SsuS* s)
        : loudLeft(s->loudLeft), wantsFirst(s->wantsLeastFirst), wantsCount(s->wantsLeastCount),
          cutRun(s->cutRun), wantsGiven(s->wantsGiven), tame(s->tame), inCut(s->inCut) {}
    void putBack(SsuS* s) const {
        s->loudLeft = loudLeft;
        s->wantsLeastFirst = wantsFirst;
        s->wantsLeastCount = wantsCount;
        s->cutRun = cutRun;
        s->wantsGiven = wantsGiven;
        s->tame = tame;
        s->inCut = inCut;
    }
};

// Adds a want and gives the least of the last `window` wants (those before
// the reset count as 1, which no want exceeds).
float pushWant(SsuS* s, CheckPass& p, float want, uint32_t window) {
    constexpr uint32_t kRing = uint32_t(std::size(SsuS{}.wantsLeast));
    const uint64_t at = p.wantsGiven++;
    auto slot = [&p](uint32_t i) { return (p.wantsFirst + i) % kRing; };
    while (p.wantsCount > 0 && !(s->wantsLeast[slot(p.wantsCount - 1)] < want)) --p.wantsCount;
    while (p.wantsCount > 0 && s->wantsLeastAt[p.wantsFirst] + window <= at) {
        p.wantsFirst = slot(1);
        --p.wantsCount;
    }
    const uint32_t end = slot(p.wantsCount++);
    s->wantsLeast[end] = want;
    s->wantsLeastAt[end] = at;
    return s->wantsLeast[p.wantsFirst];
}

// A square in fixed point (1/65536 of the unit, truncated), so that a
// window's sum slides by whole numbers and never drifts; a square too large
// to hold (or a NaN) counts as one that puts any window above the limit.
int64_t fixedSquare(float v) {
    constexpr double kCap = double(int64_t(1) << 38);
    const double square = double(v) * v;
    return square < kCap ? int64_t(square * 65536.0) : int64_t(1) << 54;
}

// The gain for the item `k` before the ring's end: the least, over the
// `window` items long windows that hold it, of kLoudestRms over a window's
// RMS where that is louder (its samples then reach above kLoudestRms),
// followed smoothly, by `step` an item.
// Each window is measured as it comes, before any of it is brought down.
float tameGain(SsuS* s, CheckPass& p, const ItemsBack& items, uint32_t k, uint32_t window, float step) {
    auto at = [&items](uint32_t fromEnd) { return items(fromEnd).value; };
    if (k > window && std::fabs(at(k - window)) > kLoudestRms) p.loudLeft = 2 * window + 1;
    float want = 1.0f;
    if (p.loudLeft > 0) {
        --p.loudLeft;
        // The window from this item on, slid from the last item's where
        // that was measured in this pass (nothing in it has changed since).
        const uint32_t m = std::min(k, window);
        LoudWindow& w = p.loud;
        if (w.at == k + 1) {
            w.sum -= w.leaving;
            if (k >= window) w.sum += fixedSquare(at(k - window + 1));
        } else {
            w.sum = 0;
            for (uint32_t j = k; j + m > k; --j) w.sum += fixedSquare(at(j));
        }
        w.at = k;
        w.leaving = fixedSquare(at(k));
        // A window well under the limit is told by that sum alone (its
        // truncation and the order of adding move it by far less than the
        // margin). One near it is summed in four lanes, and only one that
        // is still near or above the limit is summed in order, which sets
        // the gain.
        constexpr double kLimit = kLoudestRms * kLoudestRms;
        if (double(w.sum) >= kLimit * 65536.0 * double(m) * (1 - 1e-6)) {
            auto square = [&at](uint32_t j) { return double(at(j)) * at(j); };
            double a = 0, b = 0, c = 0, d = 0;
            uint32_t i = 0;
            for (; i + 4 <= m; i += 4) {
                a += square(k - i);
                b += square(k - i - 1);
                c += square(k - i - 2);
                d += square(k - i - 3);
            }
            for (; i < m; ++i) a += square(k - i);
            if ((a + b) + (c + d) >= kLimit * double(m) * (1 - 1e-9)) {
                double e = 0;
                for (uint32_t j = k; j + m > k; --j) e += square(j);
                const double rms = m > 0 ? std::sqrt(e / double(m)) : 0.0;
                if (rms > kLoudestRms) want = float(kLoudestRms / rms);
            }
        }
    }
    const float least = pushWant(s, p, want, window);
    if (p.loudLeft > 0 || p.tame < 1.0f) want = least;
    // Down within a few milliseconds, before the loud sound, and up as
    // slowly.
    p.tame = want < p.tame ? std::max(want, p.tame - step) : std::min(want, p.tame + step);
    return p.tame;
}

// The gate's fades reach back over a closure and its fade, or over the
// quiet before a pause: the items are looked at once the gate is done with
// them, as far back as the output ring holds unread items.
constexpr double kCutLagMs = 70.0;

// The largest of each `window` (1 to 64) values of `x` that end at the
// positions from `from` on (at least window - 1) up to `size`, into `peak`
// at those positions, for two windows at once: maxima of runs doubled in
// length, and where a run is the longest power of two in a window, two
// such runs that cover it. `a` and `b` are scratch of x's length.
void slidingPeaks(const float* x, uint32_t size, const uint32_t window[2], const uint32_t from[2],
                  float* __restrict const peak[2], float* __restrict a, float* __restrict b) {
    const float* level = x;
    for (uint32_t run = 1;; run *= 2) {
        for (int w = 0; w < 2; ++w) {
            if (run > window[w] || run * 2 <= window[w]) continue;
            // Wide indices, so that the loads behind stay contiguous (a
            // 32-bit difference could wrap).
            float* __restrict out = peak[w];
            const size_t back = window[w] - run;
            for (size_t i = from[w]; i < size; ++i) out[i] = std::max(level[i], level[i - back]);
        }
        if (run * 2 > std::max(window[0], window[1])) return;
        float* __restrict next = level == a ? b : a;
        for (uint32_t i = 0; i < run; ++i) next[i] = level[i];
        for (size_t i = run; i < size; ++i) next[i] = std::max(level[i], level[i - run]);
        level = next;
    }
}

// A NaN counts as loud.
float magnitudeOf(float v) { return std::fabs(v) < 1e9f ? std::fabs(v) : 1e9f; }

// The float that a magnitude must exceed to be louder than kLoudestRms.
const float kLoudestFloat = [] {
    const float f = float(kLoudestRms);
    return double(f) > kLoudestRms ? std::nextafter(f, 0.0f) : f;
}();

#if defined(__SSE2__)
// The magnitudes of four items.
__m128 magnitudes4(const SampleItem* it) {
    static_assert(offsetof(SampleItem, value) == 0 && sizeof(SampleItem) == 8);
    const __m128 a = _mm_loadu_ps(reinterpret_cast<const float*>(it));
    const __m128 b = _mm_loadu_ps(reinterpret_cast<const float*>(it + 2));
    return _mm_and_ps(_mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)), _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF)));
}
#endif

// Calls `f(items, count, done)` on the `count` items from the one `fromEnd`
// before the ring's end on, in runs that do not wrap, until it gives fewer
// than it was handed; what it gave in all.
template <class F>
uint32_t inRuns(const ItemsBack& items, uint32_t fromEnd, uint32_t count, F f) {
    uint32_t m = 0;
    while (m < count) {
        const uint32_t at = (items.end - (fromEnd - m)) & items.mask;
        const uint32_t run = std::min(count - m, items.mask + 1 - at);
        const uint32_t done = f(items.items + at, run, m);
        m += done;
        if (done < run) break;
    }
    return m;
}

// How many of the `count` items from the one `fromEnd` before the ring's
// end on come before the first louder than kLoudestRms.
uint32_t quieterRun(const ItemsBack& items, uint32_t fromEnd, uint32_t count) {
    return inRuns(items, fromEnd, count, [](const SampleItem* it, uint32_t run, uint32_t) {
        uint32_t j = 0;
#if defined(__SSE2__)
        const __m128 loud = _mm_set1_ps(kLoudestFloat);
        while (j + 4 <= run && _mm_movemask_ps(_mm_cmpgt_ps(magnitudes4(it + j), loud)) == 0) j += 4;
#endif
        while (j < run && !(std::fabs(it[j].value) > kLoudestFloat)) ++j;
        return j;
    });
}

// The magnitudes of the `count` items from the one `fromEnd` before the
// ring's end on, into `out`.
void magnitudesOf(const ItemsBack& items, uint32_t fromEnd, uint32_t count, float* out) {
    inRuns(items, fromEnd, count, [out](const SampleItem* it, uint32_t run, uint32_t done) {
        float* o = out + done;
        uint32_t j = 0;
#if defined(__SSE2__)
        // minps gives its second operand for a NaN.
        const __m128 cap = _mm_set1_ps(1e9f);
        for (; j + 4 <= run; j += 4) _mm_storeu_ps(o + j, _mm_min_ps(magnitudes4(it + j), cap));
#endif
        for (; j < run; ++j) o[j] = magnitudeOf(it[j].value);
        return run;
    });
}

// Whether a stretch of `cut` magnitudes may end among the last `n` of
// `size` (at most kSize; magnitudes, never NaN) and be a cut: only where
// `cut` of them in a row lie under an eighth of the loudest of all, which is
// loud enough to fall into one. Far cheaper than the peaks, which it spares
// most blocks: the runs are found in bit sets, by ANDing each with itself
// shifted.
template <uint32_t kSize>
bool mayEndCut(const float* magnitude, uint32_t size, uint32_t n, uint32_t cut) {
    float loudest = 0.0f;
    uint32_t i = 0;
#if defined(__SSE2__)
    __m128 most = _mm_setzero_ps(), most2 = _mm_setzero_ps();
    for (; i + 8 <= size; i += 8) {
        most = _mm_max_ps(most, _mm_loadu_ps(magnitude + i));
        most2 = _mm_max_ps(most2, _mm_loadu_ps(magnitude + i + 4));
    }
    float lanes[4];
    _mm_storeu_ps(lanes, _mm_max_ps(most, most2));
    loudest = std::max(std::max(lanes[0], lanes[1]), std::max(lanes[2], lanes[3]));
#endif
    for (; i < size; ++i) loudest = std::max(loudest, magnitude[i]);
    if (!(loudest >= kCutFrom)) return false;
    // Bit i: magnitude i is under an eighth of the loudest; then, after
    // each step, the end of a run of that many such magnitudes.
    uint64_t runs[(kSize + 63) / 64];
    const uint32_t words = (size + 63) / 64;
    for (uint32_t w = 0; w < words; ++w) {
        const uint32_t from = w * 64, to = std::min(size, from + 64);
        uint64_t bits = 0;
        i = from;
#if defined(__SSE2__)
        const __m128 ratio = _mm_set1_ps(kCutRatio), limit = _mm_set1_ps(loudest);
        for (; i + 4 <= to; i += 4) {
            const int under = _mm_movemask_ps(_mm_cmplt_ps(_mm_mul_ps(_mm_loadu_ps(magnitude + i), ratio), limit));
            bits |= uint64_t(uint32_t(under)) << (i - from);
        }
#endif
        for (; i < to; ++i) bits |= uint64_t(magnitude[i] * kCutRatio < loudest) << (i - from);
        runs[w] = bits;
    }
    // Runs of `length` or more, from runs of `by` and of `length` - `by`
    // (1 to 63), ANDed from the top word down.
    auto lengthen = [&runs, words](uint32_t by) {
        for (uint32_t w = words; w-- > 0;) runs[w] &= (runs[w] << by) | (w > 0 ? runs[w - 1] >> (64 - by) : 0);
    };
    uint32_t length = 1;
    for (; length * 2 <= cut; length *= 2) lengthen(length);
    if (cut > length) lengthen(cut - length);
    for (i = size - n; i < size; i = (i / 64 + 1) * 64) {
        const uint32_t w = i / 64, to = std::min(size - w * 64, 64u);
        const uint64_t wanted = (to == 64 ? ~uint64_t(0) : (uint64_t(1) << to) - 1) & (~uint64_t(0) << (i % 64));
        if (runs[w] & wanted) return true;
    }
    return false;
}

void fadeCuts(SsuS* s, uint32_t added, bool last) {
    CSmplRing* r = s->output;
    const uint32_t fade = msToItems(s, kEdgeFadeMs), burst = msToItems(s, kBurstFadeMs);
    constexpr uint32_t kKept = uint32_t(std::size(SsuS{}.cutRecent));
    // The stretch and the millisecond before it, among the magnitudes kept.
    const uint32_t cut = std::min(msToItems(s, kCutMs), kKept - kCutBefore);
    const uint32_t lag = last ? 0 : msToItems(s, kCutLagMs);
    constexpr uint32_t kWants = uint32_t(std::size(SsuS{}.wantsLeast));
    const uint32_t window = std::min(msToItems(s, kLoudWindowMs), kWants - 1);
    const float step = 1.0f / float(msToItems(s, kTameMs));
    const ItemsBack items{r->items.data(), r->read + r->count, r->mask};
    // What is kept of the windows below holds for this pass only: between
    // passes the gate may change the items not yet looked at.
    CheckPass p(s);
    // Items read out before they were looked at are gone.
    uint32_t k = std::min(s->cutPending + added, r->count);
    // In blocks: first the gains, which look only at items not yet reached,
    // and each item's magnitude after its gain; then, after the magnitudes
    // kept from before, the largest of each stretch and of the millisecond
    // of sound before it, all at once; then the cuts, in order.
    const uint32_t kept = cut + kCutBefore - 1;
    constexpr uint32_t kBlock = 512, kSize = kKept + kBlock;
    float magnitude[kSize], stretch[kSize], before[kSize + kKept], scratchA[kSize], scratchB[kSize];
    uint8_t mayCut[kBlock];
    while (k > lag) {
        const uint32_t n = std::min(k - lag, kBlock), size = kept + n;
        std::memcpy(magnitude, s->cutRecent + kKept - kept, kept * sizeof(float));
        for (uint32_t j = 0; j < n;) {
            // Far from loud sound, with no gain but 1 among the wants, the
            // gain stays 1 up to the item whose window reaches loud sound
            // (an item whose window passes the ring's end reaches none).
            if (p.loudLeft == 0 && p.tame == 1.0f && p.wantsCount == 1 && s->wantsLeast[p.wantsFirst] == 1.0f) {
                const uint32_t from = j, reaching = k > window ? std::min(n, k - window) : 0;
                j = n;
                if (from < reaching) {
                    const uint32_t quiet = from + quieterRun(items, k - from - window, reaching - from);
                    if (quiet < reaching) j = quiet;
                }
                magnitudesOf(items, k - from, j - from, magnitude + kept + from);
                if (j > from) {
                    p.wantsGiven += j - from;
                    s->wantsLeastAt[p.wantsFirst] = p.wantsGiven - 1;
                    continue;
                }
            }
            SampleItem& item = items(k - j);
            if (const float g = tameGain(s, p, items, k - j, window, step); g < 1.0f) item.value *= g;
            magnitude[kept + j] = magnitudeOf(item.value);
            ++j;
        }
        if (mayEndCut<kSize>(magnitude, size, n, cut)) {
            // The sound before a stretch ends `cut` items before the stretch.
            const uint32_t windows[2] = {cut, kCutBefore}, firsts[2] = {kept, kept - cut};
            float* const peaks[2] = {stretch, before + cut};
            slidingPeaks(magnitude, size, windows, firsts, peaks, scratchA, scratchB);
            for (uint32_t j = 0; j < n; ++j) {
                const float loud = before[kept + j], quiet = stretch[kept + j];
                mayCut[j] = (loud >= kCutFrom) & (quiet * kCutRatio < loud);
            }
        } else {
            std::memset(mayCut, 0, n);
        }
        for (uint32_t j = 0; j < n; ++j, --k) {
            if (!p.inCut && s->cutFadeInLeft == 0 && p.cutRun + 1 >= cut + kCutBefore) {
                // Between cuts, only a stretch that may be one changes anything.
                const uint32_t from = j;
                const void* next = std::memchr(mayCut + j, 1, n - j);
                j = next ? uint32_t(static_cast<const uint8_t*>(next) - mayCut) : n;
                p.cutRun += j - from;
                k -= j - from;
                if (j == n) break;
            }
            const float a = magnitude[kept + j];
            if (p.inCut) {
                // Sound is back where it rises well above the stretch, or to a
                // level the stretch did not reach.
                if (a > std::min(kCutRise * std::max(s->cutPeak, kQuietLevel), s->cutLevel / kCutRatio)) {
                    p.inCut = false;
                    s->cutFadeInLeft = burst;
                }
            } else if (++p.cutRun >= cut + kCutBefore) {
                // The last `cut` magnitudes are the stretch, the kCutBefore
                // before them the sound. Only loud sound can fall into a cut.
                if (mayCut[j]) {
                    fadeOutBefore(s, k - 1 + cut, fade);
                    p.inCut = true;
                    s->cutLevel = before[kept + j];
                    s->cutPeak = stretch[kept + j];
                    p.cutRun = 0;
                }
            }
            if (s->cutFadeInLeft > 0) {
                const float* gains = edgeGains(s, burst);
                const uint32_t at = burst - s->cutFadeInLeft--;
                items(k).value *= gains ? gains[at] : edgeGain(at, burst);
            }
        }
        const uint32_t newest = std::min(n, kKept);
        std::memmove(s->cutRecent, s->cutRecent + newest, (kKept - newest) * sizeof(float));
        std::memcpy(s->cutRecent + kKept - newest, magnitude + size - newest, newest * sizeof(float));
    }
    s->cutPending = k;
    p.putBack(s);
}

}  // namespace

void SsuSFadeCuts(SsuS* s, uint32_t added, bool last) {
    fadeCuts(s, added, last);
    smoothFalls(s);
}

namespace {

// The unit's last sound, before the quiet items that end the ring.
void fadeOutEnd(SsuS* s) {
    CSmplRing* r = s->output;
    uint32_t back = 0;
    while (back < r->count && std::fabs(r->items[(r->read + r->count - 1 - back) & r->mask].value) < kQuietLevel)
        ++back;
    fadeOutBefore(s, back, msToItems(s, kEndFadeMs));
}

// Moves the time scaler's items on: to the output up to a question's end,
// from there into the held items. The number that reached the output.
uint32_t moveOut(SsuS* s) {
    CSmplRing* m = s->middle;
    CSmplRing* o = s->output;
    uint32_t moved = 0;
    // Runs that do not wrap, each up to the next question's end.
    while (s->hold != SsuS::kHolding && m->count > 0 && !SmplRingFull(o)) {
        uint32_t run = std::min({m->count, m->capacity - m->read, o->capacity - o->count});
        const SampleItem* items = m->items.data() + m->read;
        if (s->hold == SsuS::kNotHolding) {
            const uint32_t k = uint32_t(voicefont::items::FindBits(
                items, run, voicefont::items::imageOf(SampleItem{0.0f, 0, kItemQuestionEnd, 0})));
            if (k == 0) {
                s->hold = SsuS::kHolding;
                break;
            }
            run = k;
        }
        SmplRingPushMany(o, items, run);
        m->read = (m->read + run) & m->mask;
        m->count -= run;
        moved += run;
    }
    if (s->hold != SsuS::kHolding) return moved;
    // As long as at the voice's own pace: slow speech holds more samples.
    const double pace = std::isfinite(s->runningRate) ? std::clamp(double(s->runningRate), kSlowestHeldPace, 1.0) : 1.0;
    const size_t most = size_t(double(rateOf(s)) * kLongestHeldSeconds / pace);
    for (; m->count > 0; m->read = (m->read + 1) & m->mask, --m->count) {
        const SampleItem& item = m->items[m->read];
        bool kept = s->held.size() < most;
        if (kept) {
            try {
                s->held.push_back(item);
            } catch (const std::bad_alloc&) {
                kept = false;
            }
        }
        if (!kept) {
            // Too long to hold: it goes out as it is.
            s->hold = SsuS::kHoldOverflowed;
            break;
        }
        if (item.zero & kItemQuestionEnd) s->heldBent = s->held.size();
    }
    return moved;
}

// Keeps the `added` items last pushed into the output.
void keepSpoken(SsuS* s, uint32_t added) {
    const CSmplRing* r = s->output;
    const size_t size = s->spoken.size();
    if (size == 0) return;
    const uint32_t n = std::min<uint32_t>(added, r->count);
    // Written on from the end, in runs that wrap neither ring; once full,
    // the ring starts where the next value goes.
    size_t end = (s->spokenAt + s->spokenLength) % size;
    for (uint32_t k = n; k > 0;) {
        const uint32_t at = (r->read + r->count - k) & r->mask;
        const uint32_t run = uint32_t(std::min<size_t>({k, r->capacity - at, size - end}));
        const SampleItem* from = r->items.data() + at;
        float* to = s->spoken.data() + end;
        for (uint32_t j = 0; j < run; ++j) to[j] = from[j].value;
        k -= run;
        end += run;
        if (end == size) end = 0;
    }
    if (s->spokenLength + n < size) {
        s->spokenLength += n;
    } else {
        s->spokenLength = size;
        s->spokenAt = end;
    }
}

// Raises the held question's end where its units do not rise already.
void bendHeldValues(SsuS* s) {
    std::vector<float>& v = s->bendValues;
    const float rate = rateOf(s);
    // The sentence's middle pitch: of what went out before the end, and the end.
    v.resize(s->spokenLength + s->heldBent);
    for (size_t i = 0; i < s->spokenLength; ++i) v[i] = s->spoken[(s->spokenAt + i) % s->spoken.size()];
    for (size_t i = 0; i < s->heldBent; ++i) v[s->spokenLength + i] = s->held[i].value;
    const float middle = MiddlePitch(v.data(), uint32_t(v.size()), rate, &s->bend);
    v.erase(v.begin(), v.begin() + long(s->spokenLength));
    const float rise = QuestionRiseNeeded(v.data(), uint32_t(v.size()), rate, &s->bend, middle);
    uint32_t last = 0;
    while (last < v.size() && !(s->held[last].zero & kItemLastSyllable)) ++last;
    if (rise > 0.0f && BendPitchUp(v.data(), uint32_t(v.size()), rate, rise, &s->bend, s->runningRate, last))
        for (size_t i = 0; i < v.size(); ++i) s->held[i].value = v[i];
}

void bendHeld(SsuS* s) {
    // A held end longer than the room reserved for it may find no memory:
    // it then goes out unbent.
    try {
        bendHeldValues(s);
    } catch (const std::bad_alloc&) {
    }
}

// As many held items as the output takes; the number moved.
uint32_t releaseHeld(SsuS* s) {
    uint32_t moved = 0;
    while (s->heldOut < s->held.size() && SmplRingPush(s->output, s->held[s->heldOut]) == 1) {
        ++s->heldOut;
        ++moved;
    }
    if (s->heldOut == s->held.size()) {
        s->held.clear();
        s->heldOut = s->heldBent = 0;
        if (s->hold == SsuS::kReleasing) s->hold = SsuS::kNotHolding;
    }
    return moved;
}

}  // namespace

int FillOutputBuffer(SsuS* s) {
    while (!SmplRingFull(s->output)) {
        if (s->hold == SsuS::kReleasing || (s->hold == SsuS::kHoldOverflowed && !s->held.empty())) {
            const uint32_t moved = releaseHeld(s);
            gateOutput(s, moved);
            smoothFalls(s);
            fadeCuts(s, moved, false);
            smoothFalls(s);
            continue;
        }
        const int r = ProcessInputBuffer(s);
        if (r == kSsuError) return kSsuError;
        if (r == kSsuEnd) {
            if (s->hold == SsuS::kHolding) {
                bendHeld(s);
                s->hold = SsuS::kReleasing;
                continue;
            }
            if (!s->endFaded) {
                fadeCuts(s, 0, true);
                fadeOutEnd(s);
                smoothFalls(s);
            }
            s->endFaded = true;
            return SmplRingEmpty(s->output) ? kSsuEnd : kSsuDone;
        }
        const uint32_t moved = moveOut(s);
        keepSpoken(s, moved);
        gateOutput(s, moved);
        smoothFalls(s);
        fadeCuts(s, moved, false);
        smoothFalls(s);
    }
    return kSsuDone;
}

int GetESmpl(SsuS* s, SampleItem* item) {
    if (!s || !item) return kSsuError;
    if (SmplRingAtMostHalfFull(s->output)) {
        const int r = FillOutputBuffer(s);
        if (r == kSsuError) return kSsuError;
    }
    return SmplRingPop(s->output, item) == 1 ? kSsuDone : kSsuEnd;
}

// --- the pipeline ------------------------------------------------------------

CSynthPipeline* SynthPipelineCreate(const DbMContext* ctx, uint8_t pruneMode, const float pruneValues[2],
                                    const CSynthBuild& build) {
    if (!ctx || !ctx->ini) return nullptr;
    std::unique_ptr<CSynthPipeline, void (*)(CSynthPipeline*)> p(new (std::nothrow) CSynthPipeline,
                                                                 SynthPipelineFree);
    if (!p) return nullptr;
    p->ctx = ctx;
    p->pruneMode = pruneMode;
    if (pruneValues) std::copy(pruneValues, pruneValues + 2, p->pruneValues);
    p->parser = CPhonStringParserCreate(ctx);
    if (!p->parser || !ParserSetAlphabet(p->parser, ctx)) return nullptr;
    ParserSetDifferentiators(p->parser, ctx);
    p->cursor = DbMOpenCursor(ctx);
    p->chunker = CSsuBordersCreate(ctx, p->parser);
    p->model = SelectionModelCreate(ctx, ctx->ini);
    if (!p->cursor || !p->chunker || !p->model) return nullptr;
    p->search = UnitSearchCreate({ctx, p->cursor, p->chunker, p->model});
    if (!p->search) return nullptr;
    for (CSearchState& st : p->search->states) {
        st.pruneMode = p->pruneMode;
        st.pruneSize = p->pruneValues[0];
        st.pruneSecond = p->pruneValues[1];
    }
    p->ssus = SsuSNew(p.get(), DbMSampleRate(ctx), build);
    if (!p->ssus || !makeSearchAhead(p.get())) return nullptr;
    return p.release();
}

void SynthPipelineFree(CSynthPipeline* p) {
    if (!p) return;
    // The search thread goes first: it may be searching.
    searchAheadFree(p->ahead);
    SsuSFree(p->ssus);
    UnitSearchDestroy(p->search);
    SelectionModelDestroy(p->model);
    CSsuBordersFree(p->chunker);
    DbMCloseCursor(p->cursor);
    CPhonStringParserFree(p->parser);
    delete p;
}

void SynthPipelineReset(CSynthPipeline* p) {
    if (!p) return;
    withdrawSearch(p->ahead);
    UnitSearchReset(p->search);
    CSsuBordersReset(p->chunker);
    SsuSReset(p->ssus);
}

int SynthPipelineSetSearchAhead(CSynthPipeline* p, bool on) {
    if (!p) return 0;
    searchAheadFree(p->ahead);
    p->ahead = nullptr;
    p->search->withdrawn = nullptr;
    SynthPipelineReset(p);
    return !on || makeSearchAhead(p);
}

void SynthPipelineSetInput(CSynthPipeline* p, std::string text) {
    if (!p) return;
    // The parser is the search's.
    withdrawSearch(p->ahead);
    ParserSetInput(p->parser, std::move(text));
    // The search starts at once, while the signal is yet to be asked.
    if (CSearchAhead* a = p->ahead; a && !a->inLine) {
        std::lock_guard<std::mutex> hold(a->lock);
        activate(a, p->search);
    }
}

int SynthPipelinePullRefilling(CSynthPipeline* p, SampleItem* item) {
    if (!p || !item) return 0;
    switch (GetESmpl(p->ssus, item)) {
        case kSsuDone: return 1;
        // A phrase the search could not make is not passed over as spoken.
        case kSsuEnd: return p->ssus->data.searchFailed ? 0 : 2;
        default: pauseSearch(p->ahead); return 0;
    }
}
