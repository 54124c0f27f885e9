#include "voicefont/unit_search.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>
#include <string>

#include "join_cost.h"
#include "voicefont/section_reader.h"

namespace {

using DescPtr = std::unique_ptr<CPhonDesc, void (*)(CPhonDesc*)>;

DescPtr newDesc() { return DescPtr(PhonDescNew(), PhonDescDestroy); }

uint32_t pruneLimit(const CSearchState& s) {
    return s.pruneSize >= 1.0f ? uint32_t(s.pruneSize) : 1u;
}

void clearList(CSearchState* s) {
    s->head = s->tail = nullptr;
    s->kept = 0;
}

void unlink(CSearchState* s, SearchNode* n) {
    (n->prev ? n->prev->next : s->head) = n->next;
    (n->next ? n->next->prev : s->tail) = n->prev;
    n->prev = n->next = nullptr;
}

void linkBefore(CSearchState* s, SearchNode* at, SearchNode* n) {
    n->next = at;
    n->prev = at ? at->prev : s->tail;
    (n->prev ? n->prev->next : s->head) = n;
    (at ? at->prev : s->tail) = n;
}

bool isProminent(const PhonEntry* e) { return e->prominence() == 2 || e->prominence() == 3; }

// The phoneme facts of the diphone at entry `first` of `seq`; 0 when the
// entries are missing.
int describePosition(CSearchState* s, const DbMContext* ctx, const CSelectionModel* model, const CPhonSeq* seq,
                     uint32_t first, uint32_t previousTone) {
    const PhonEntry* l = PhonSeqEntry(seq, first);
    const PhonEntry* r = PhonSeqEntry(seq, first + 1);
    if (!l || !r) return 0;
    s->kindL = ctx->phKind[l->symbol];
    s->kindR = ctx->phKind[r->symbol];
    s->pxR = ctx->phPX[r->symbol];
    s->prominentL = isProminent(l);
    s->prominentR = isProminent(r);
    s->phraseFinalL = l->fineSylPos() == 6 && l->syllableFinal();
    s->nearSentenceEnd = int32_t(PhonSeqCount(seq)) - int32_t(first) < 6;
    const DurRange* dl = DurPdfRange(&model->durations, ctx, l);
    const DurRange* dr = DurPdfRange(&model->durations, ctx, r);
    s->hasDurL = dl != nullptr;
    s->hasDurR = dr != nullptr;
    s->durL = dl ? *dl : DurRange();
    s->durR = dr ? *dr : DurRange();
    s->toneCell = *ToneMovementCell(&model->tones, previousTone, l->tone);
    return 1;
}

// The candidate as it stands for the search: a copy with the links cleared.
void fillNode(SearchNode* n, const SearchNode& c) {
    n->unit = c.unit;
    n->facts = c.facts;
    n->cost = c.cost;
    n->next = n->prev = n->back = n->forward = nullptr;
    n->hasJoinLeft = false;
    n->staged = true;
    n->referenced = false;
    n->kind = c.kind;
    n->position = c.position;
    n->vowelCtx[0] = n->vowelCtx[1] = nullptr;
}

// As fillNode from a fresh node, without making one per candidate.
void clearStaging(SearchNode* n) {
    n->unit = UnitRef();
    n->facts = UnitJoinFacts();
    n->cost = 0.0f;
    n->next = n->prev = n->back = n->forward = nullptr;
    n->hasJoinLeft = false;
    n->staged = false;
    n->referenced = false;
    n->kind = kNodeCleared;
    n->position = 0;
    n->vowelCtx[0] = n->vowelCtx[1] = nullptr;
}

// Database candidates of the pair in `target` into state p; -1 when the
// request failed, else the number of candidates inserted.
int databaseCandidates(CUnitSearch* s, uint32_t p, const CPhonDesc* target) {
    CSelectionModel* model = s->source.model;
    CSearchState& st = s->states[p];
    const CandidateEntry* list = nullptr;
    uint32_t n = 0;
    if (!TargetModelCandidates(model->target, s->source.ctx, s->source.cursor, target, &list, &n)) return -1;
    float* totals = nullptr;
    try {
        if (s->targetTotals.size() < n) s->targetTotals.resize(n);
        totals = s->targetTotals.data();
    } catch (const std::bad_alloc&) {
    }
    // With sums that only grow, a sum stopped early at the worst kept cost
    // x is dropped exactly when the whole sum exceeds x.
    const bool whole = totals && TargetModelListCosts(model->target, p, list, n, totals);
    int inserted = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const CandidateEntry& cand = list[i];
        const bool full = st.pruneMode == 0 && st.kept >= pruneLimit(st);
        const float x = full ? st.tail->cost : 0.0f;
        float cost;
        if (whole && !std::isnan(totals[i]) && (!full || !std::isnan(x))) {
            if (full && totals[i] > x) continue;
            cost = totals[i];
        } else {
            DistanceResult d = TargetModelEntryCost(model->target, p, cand.features, full, x);
            // A sum that reaches the worst kept cost exactly may still end
            // there: equal costs replace the worst one.
            if (full && d.stopped && d.total == x)
                d = TargetModelEntryCost(model->target, p, cand.features, false, 0.0f);
            if (full && (d.stopped || d.total > x)) continue;
            cost = d.total;
        }
        // Only what InsertCandidate copies: the rest stays cleared.
        model->staging.unit = cand.unit;
        model->staging.facts = cand.join;
        model->staging.cost = cost;
        model->staging.kind = kNodeDatabase;
        model->staging.position = p;
        if (InsertCandidate(&st, model->pool.get(), model->staging)) ++inserted;
    }
    return inserted;
}

// How near `x` is to `symbol`: 0 the same class and voicing, 1 the same
// class, 2 the same kind, manner and stress class, 3 the same kind (vowel,
// consonant), 4 any other; -1 for the symbol itself, the dummy phoneme and,
// beyond its class, the pause '#', which never stand in.
int nearness(const DbMContext* ctx, uint8_t symbol, uint8_t x) {
    if (x == symbol || x == ctx->dummy) return -1;
    // A pause never turns into sound, nor sound into a pause, whatever class
    // the voice gives it.
    if (x == '#' || symbol == '#') return -1;
    if (ctx->phClass[x] == ctx->phClass[symbol]) return ctx->phVoicing[x] == ctx->phVoicing[symbol] ? 0 : 1;
    if (ctx->phKind[x] != ctx->phKind[symbol]) return 4;
    return ctx->phPX[x] == ctx->phPX[symbol] && ctx->phSU[x] == ctx->phSU[symbol] ? 2 : 3;
}

// Symbols of the voice of the given nearness to `symbol`, in alphabet order.
std::vector<uint8_t> nearSymbols(const DbMContext* ctx, uint8_t symbol, int lowest, int highest) {
    std::vector<uint8_t> out;
    for (int rank = lowest; rank <= highest; ++rank)
        for (char c : ctx->alphabetSymbols)
            if (nearness(ctx, symbol, uint8_t(c)) == rank) out.push_back(uint8_t(c));
    return out;
}

std::string symbolText(uint8_t x) {
    if (x > 32 && x < 127) return std::string(1, char(x));
    char b[8];
    std::snprintf(b, sizeof b, "\\x%02X", unsigned(x));
    return b;
}

// Whether the pair in `d` has a recording, without taking its candidates.
bool recorded(CUnitSearch* s, const CPhonDesc* d) {
    const CandidateEntry* list = nullptr;
    uint32_t n = 0;
    return TargetModelCandidates(s->source.model->target, s->source.ctx, s->source.cursor, d, &list, &n) && n > 0;
}

// A pair the voice never recorded: the candidates of the nearest recorded
// pair. First stand-ins of the same class (R replaced, then L, then both);
// then one phone kept and the other, which the voice records elsewhere,
// replaced by ever farther phones, so that at most its half is off. A phone
// the voice never records has only its class to stand in. -1 failure, else
// the count (0: none at all).
int backOffCandidates(CUnitSearch* s, uint32_t p, const CPhonDesc* chunk) {
    const DbMContext* ctx = s->source.ctx;
    const uint32_t first = uint32_t(chunk->first);
    const PhonEntry* l = PhonSeqEntry(chunk->seq, first);
    const PhonEntry* r = PhonSeqEntry(chunk->seq, first + 1);
    if (!l || !r) return -1;
    const uint8_t l0 = l->symbol, r0 = r->symbol;
    DescPtr alt(PhonDescClone(chunk), PhonDescDestroy);
    if (!alt || !alt->seq) return -1;
    PhonEntry* al = PhonSeqEntry(alt->seq, first);
    PhonEntry* ar = PhonSeqEntry(alt->seq, first + 1);
    auto tryPair = [&](uint8_t a, uint8_t b) {
        al->symbol = a;
        ar->symbol = b;
        const int n = databaseCandidates(s, p, alt.get());
        const uint16_t key = uint16_t(l0 << 8 | r0);
        if (n > 0 && s->trace && s->substituted.insert(key).second)
            s->trace("no recording holds [" + symbolText(l0) + " " + symbolText(r0) + "]: spoken as [" +
                     symbolText(a) + " " + symbolText(b) + "]");
        return n;
    };
    // Whether `x` is recorded beside any phone, on the side `left` says.
    auto recordedAnywhere = [&](uint8_t x, bool left) {
        for (char c : ctx->alphabetSymbols) {
            al->symbol = left ? x : uint8_t(c);
            ar->symbol = left ? uint8_t(c) : x;
            if (recorded(s, alt.get())) return true;
        }
        return false;
    };
    for (int rank = 0; rank <= 1; ++rank) {
        const std::vector<uint8_t> ls = nearSymbols(ctx, l0, rank, rank), rs = nearSymbols(ctx, r0, rank, rank);
        for (uint8_t b : rs)
            if (int n = tryPair(l0, b); n != 0) return n;
        for (uint8_t a : ls)
            if (int n = tryPair(a, r0); n != 0) return n;
    }
    const std::vector<uint8_t> lc = nearSymbols(ctx, l0, 0, 1), rc = nearSymbols(ctx, r0, 0, 1);
    for (uint8_t a : lc)
        for (uint8_t b : rc)
            if (int n = tryPair(a, b); n != 0) return n;
    // R's first half replaced when R is recorded before some phone, else
    // L's second half when L is recorded after one.
    if (recordedAnywhere(r0, false))
        for (uint8_t b : nearSymbols(ctx, r0, 2, 4))
            if (int n = tryPair(l0, b); n != 0) return n;
    if (recordedAnywhere(l0, true))
        for (uint8_t a : nearSymbols(ctx, l0, 2, 4))
            if (int n = tryPair(a, r0); n != 0) return n;
    // Two pauses in a row, which voices never record: a pause out of any
    // recording's edge, before the closure of a voiceless stop where the
    // voice has one, so that the pause stays silent.
    if (l0 == '#' && r0 == '#') {
        std::vector<uint8_t> quiet, rest;
        for (char c : ctx->alphabetSymbols) {
            const uint8_t x = uint8_t(c);
            if (x == ctx->dummy || x == '#') continue;
            const bool stop = ctx->phKind[x] == 1 && ctx->phVoicing[x] == 2 && ctx->phPX[x] == 0;
            (stop ? quiet : rest).push_back(x);
        }
        for (const auto* list : {&quiet, &rest})
            for (uint8_t x : *list)
                if (int n = tryPair('#', x); n != 0) return n;
    }
    return 0;
}

void resetStates(CUnitSearch* s) {
    for (uint32_t p = 0; p < s->positions && p < s->states.size(); ++p) {
        CSearchState& st = s->states[p];
        st.desc.reset();
        clearList(&st);
        st.joinMode = JoinMode();
    }
    s->positions = s->position = 0;
    s->unprominentSeen = s->prominentSeen = false;
    s->pathStart = nullptr;
}

void freeSelected(std::vector<DescPtr>* list) {
    // Later items refer to the first item's sentence; only it frees it.
    std::vector<DescPtr>& l = *list;
    for (size_t i = 1; i < l.size(); ++i)
        if (l[i] && l[0] && l[i]->seq == l[0]->seq) l[i]->seq = nullptr;
    l.clear();
}

void clearSelected(CUnitSearch* s) {
    freeSelected(&s->selected);
    s->readPosition = 0;
    s->valid = false;
}

bool withdrawn(const CUnitSearch* s) { return s->withdrawn && s->withdrawn->load(std::memory_order_relaxed); }

// 0: positions built; 1: nothing (more) to search or a failure; 2: a pair
// without any recording (`failure` names it).
int buildCandidates(CUnitSearch* s) {
    const DbMContext* ctx = s->source.ctx;
    CSelectionModel* model = s->source.model;
    // The last search unit's nodes are all dead: their blocks are taken again.
    if (model->pool) model->pool->Recycle();
    clearStaging(&model->staging);
    uint32_t previousTone = 0, p = 0;
    bool failed = false, first = true;
    for (;;) {
        if (withdrawn(s)) return 1;
        DescPtr chunk = p > 0 && s->spare ? std::move(s->spare) : newDesc();
        if (!chunk) return 1;
        int32_t distance = 0;
        const int r = GetNextSsu(s->source.chunker, chunk.get(), &distance);
        if (r == 0) return 1;
        if (r == 2) break;
        if (failed) {
            // The rest of the search unit is read and dropped.
            const bool end = chunk->remaining == 0;
            s->spare = std::move(chunk);
            if (end) break;
            continue;
        }
        if (!model->pool) model->pool.reset(new (std::nothrow) CNodePool);
        if (!model->pool || !chunk->seq || chunk->first <= 0) return 1;
        PhonSeqRefineSentenceType(chunk->seq);
        const bool forced = chunk->unit != nullptr;
        const uint32_t span = forced ? std::max<uint32_t>(chunk->unit->phoneCount, 2) - 1 : 1;
        // A search unit holds at most kMaxSearchPositions positions; a
        // forced unit that would reach beyond them is refused.
        if (p + span > kMaxSearchPositions) return 1;
        CSearchState& st = s->states[p];
        const uint32_t firstEntry = uint32_t(chunk->first);
        if (!describePosition(&st, ctx, model, chunk->seq, firstEntry, previousTone)) return 1;
        const PhonEntry* l = PhonSeqEntry(chunk->seq, firstEntry);
        if (l->syllableFinal()) previousTone = l->tone;
        if (!TargetModelPosition(model->target, ctx, chunk.get(), p)) return 1;
        clearList(&st);
        const bool last = chunk->remaining == 0;
        if (!forced) {
            st.joinMode = JoinMode{kNodeDatabase, true, true};
            int n = databaseCandidates(s, p, chunk.get());
            if (n == 0) n = backOffCandidates(s, p, chunk.get());
            if (n < 0) return 1;
            if (n == 0) {
                const PhonEntry* r = PhonSeqEntry(chunk->seq, firstEntry + 1);
                s->failure = "no recording holds [" + symbolText(l->symbol) + " " + symbolText(r ? r->symbol : 0) +
                             "] or a pair that may stand in for it";
                return 2;
            }
            (p == 0 ? st.desc : s->spare) = std::move(chunk);
            ++p;
        } else {
            const JoinMode jm{kNodeForcedLast, false, false};
            st.joinMode = jm;
            clearStaging(&model->staging);
            model->staging.unit = *chunk->unit;
            UnitJoinFactsOf(ctx, model->staging.unit, &model->staging.facts);
            model->staging.cost = 0.0f;
            model->staging.position = p;
            if (span == 1) {
                model->staging.kind = kNodeDatabase;
                InsertCandidate(&st, model->pool.get(), model->staging);
            } else {
                chunk->count = int16_t(chunk->unit->phoneCount);
                model->staging.kind = kNodeForcedFirst;
                SearchNode* head = InsertCandidate(&st, model->pool.get(), model->staging);
                for (uint32_t i = 1; i < span; ++i) {
                    CSearchState& cov = s->states[p + i];
                    clearList(&cov);
                    cov.desc.reset();
                    cov.joinMode = jm;
                    if (!describePosition(&cov, ctx, model, chunk->seq, firstEntry + i, previousTone)) return 1;
                }
                model->staging.kind = kNodeForcedLast;
                model->staging.position = p + span - 1;
                SearchNode* tail = InsertCandidate(&s->states[p + span - 1], model->pool.get(), model->staging);
                if (tail) tail->back = head;
                if (!head || !tail) failed = true;
            }
            (p == 0 ? st.desc : s->spare) = std::move(chunk);
            p += span;
        }
        s->positions = p;
        if (first) {
            s->mode = PhonSeqMode(st.desc->seq);
            first = false;
        }
        if (last) break;
    }
    s->positions = p;
    if (failed || p == 0) return failed ? 0 : 1;
    for (uint32_t i = 0; i + 1 < p; ++i) {
        CSearchState& a = s->states[i];
        CSearchState& b = s->states[i + 1];
        if (a.joinMode.kind == kNodeForcedLast && b.joinMode.kind == kNodeDatabase) b.joinMode.compareLeft = false;
        if (a.joinMode.kind == kNodeDatabase && b.joinMode.kind == kNodeForcedLast) a.joinMode.compareRight = false;
    }
    return 0;
}

void updateVowelFlags(CUnitSearch* s, const CSearchState& st) {
    if (st.phraseFinalL) return;
    if (st.kindL == 0) (st.prominentL ? s->prominentSeen : s->unprominentSeen) = true;
    if (st.kindR == 0) (st.prominentR ? s->prominentSeen : s->unprominentSeen) = true;
}

void updateVowelContext(CUnitSearch* s, const CSearchState& st, SearchNode* n, const SearchNode* p) {
    if (st.phraseFinalL) {
        n->vowelCtx[0] = n->vowelCtx[1] = nullptr;
        s->prominentSeen = s->unprominentSeen = false;
        return;
    }
    switch (st.kindL) {
        case 0: {
            const int own = st.prominentL ? 1 : 0;
            n->vowelCtx[own] = n;
            n->vowelCtx[1 - own] = p->vowelCtx[1 - own];
            break;
        }
        case 1:
            n->vowelCtx[0] = p->vowelCtx[0];
            n->vowelCtx[1] = p->vowelCtx[1];
            if (st.kindR == 0) n->vowelCtx[st.prominentR ? 1 : 0] = nullptr;
            break;
        default: n->vowelCtx[0] = n->vowelCtx[1] = nullptr;
    }
}

// P's features as the left side of the join into position `st`, computed
// once; null when its unit does not exist.
const uint8_t* leftFeatures(CUnitSearch* s, const CSearchState& prev, const CSearchState& st, SearchNode* p) {
    if (p->hasJoinLeft) return p->joinLeft;
    JoinSide side;
    side.unit = &p->unit;
    side.right = false;
    side.forced = prev.joinMode.kind == kNodeForcedLast;
    side.compareDurations = prev.joinMode.compareRight;
    side.range = prev.hasDurR ? &prev.durR : nullptr;
    side.consonantVowel = st.kindL != 0 && st.kindR != 1;
    const int same = st.prominentR ? 1 : 0;
    side.vowelSame = p->vowelCtx[same] ? &p->vowelCtx[same]->unit : nullptr;
    side.vowelOther = p->vowelCtx[1 - same] ? &p->vowelCtx[1 - same]->unit : nullptr;
    side.facts = &p->facts;
    side.vowelSameFacts = p->vowelCtx[same] ? &p->vowelCtx[same]->facts : nullptr;
    side.vowelOtherFacts = p->vowelCtx[1 - same] ? &p->vowelCtx[1 - same]->facts : nullptr;
    if (!JoinFeatures(s->join, s->source.ctx, side, p->joinLeft)) return nullptr;
    p->hasJoinLeft = true;
    return p->joinLeft;
}

}  // namespace

SearchNode* CNodePool::Take() {
    if (used_ >= kNodeBlockSize) {
        if (block_ + 1 < blocks_.size()) {
            ++block_;
        } else {
            try {
                blocks_.emplace_back(new SearchNode[kNodeBlockSize]);
            } catch (const std::bad_alloc&) {
                return nullptr;
            }
            block_ = blocks_.size() - 1;
        }
        used_ = 0;
    }
    return &blocks_[block_][used_++];
}

CSelectionModel* SelectionModelCreate(const DbMContext* ctx, const CVoiceIni* ini) {
    std::unique_ptr<CSelectionModel> m(new (std::nothrow) CSelectionModel);
    if (!m || !ctx) return nullptr;
    m->target = TargetModelCreate(ctx, ini);
    if (!m->target || !DurPdfLoad(&m->durations, ini) || !ToneMovementLoad(&m->tones, ini)) {
        SelectionModelDestroy(m.release());
        return nullptr;
    }
    return m.release();
}

void SelectionModelDestroy(CSelectionModel* m) {
    if (!m) return;
    TargetModelDestroy(m->target);
    delete m;
}

CUnitSearch* UnitSearchCreate(const CSearchSource& source) {
    if (!source.ctx || !source.cursor || !source.chunker || !source.model) return nullptr;
    float q = 0.5f;
    {
        CSectionReader reader;
        if (SectionReaderOpen(&reader, "CONTINUITY", source.ctx->ini)) {
            float v;
            if (ReadSectionFloat(&reader, "CONTINUITY Q", 0, 0, &v)) q = v;
        }
    }
    if (!(q >= 0.0f && q <= 1.0f)) return nullptr;
    std::unique_ptr<CUnitSearch> s(new (std::nothrow) CUnitSearch);
    if (!s) return nullptr;
    try {
        s->states.resize(kMaxSearchPositions);
        s->selected.reserve(64);
        s->predecessors.reserve(64);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    s->source = source;
    s->continuityQ = q;
    s->join = JoinModelCreate(source.ctx->ini);
    if (!s->join) return nullptr;
    return s.release();
}

void UnitSearchDestroy(CUnitSearch* s) {
    if (!s) return;
    clearSelected(s);
    resetStates(s);
    if (s->source.model) s->source.model->pool.reset();
    JoinModelDestroy(s->join);
    delete s;
}

void UnitSearchReset(CUnitSearch* s) {
    if (!s) return;
    s->failure.clear();
    clearSelected(s);
    resetStates(s);
}

SearchNode* InsertCandidate(CSearchState* st, CNodePool* pool, const SearchNode& c) {
    SearchNode* n = nullptr;
    if (st->pruneMode == 0 && st->kept >= pruneLimit(*st) && st->tail) {
        n = st->tail;
        unlink(st, n);
        --st->kept;
    } else {
        n = pool ? pool->Take() : nullptr;
        if (!n) return nullptr;
    }
    fillNode(n, c);
    if (!st->head) {
        st->head = st->tail = n;
    } else if (n->cost > st->tail->cost) {
        linkBefore(st, nullptr, n);
    } else {
        SearchNode* at = st->head;
        while (at && at->cost < n->cost) at = at->next;
        linkBefore(st, at, n);
    }
    ++st->kept;
    return n;
}

int RunForwardPass(CUnitSearch* s) {
    if (const int r = buildCandidates(s); r != 0) return r == 2 ? -1 : 1;
    s->prominentSeen = s->unprominentSeen = false;
    for (uint32_t k = 0; k < s->positions; ++k) {
        if (withdrawn(s)) return 1;
        ExpandPosition(s, k);
    }
    return 0;
}

void ExpandPosition(CUnitSearch* s, uint32_t k) {
    if (k >= s->positions) return;
    // Every prosody mode is weighted alike: a negative join weight would
    // reward bad joins.
    const float q = s->continuityQ;
    CSearchState& st = s->states[k];
    if (k == 0) {
        for (SearchNode* n = st.head; n; n = n->next) n->cost *= 1.0f - q;
        updateVowelFlags(s, st);
        return;
    }
    CSearchState& prev = s->states[k - 1];
    // Cleared before the nodes, so every node of the position selects its
    // join weights from the same flags.
    if (st.phraseFinalL) s->prominentSeen = s->unprominentSeen = false;
    const DbMContext* ctx = s->source.ctx;
    JoinConditions c;
    c.previousRHasPX = prev.pxR != 0;
    c.forced = st.joinMode.kind == kNodeForcedLast;
    c.consonantVowel = st.kindL != 0 && st.kindR != 1;
    c.rProminent = st.prominentR;
    c.nearSentenceEnd = st.nearSentenceEnd;
    // The counted predecessors in list order, their costs and features side
    // by side, for every node of the position to walk (their features are
    // made once either way, and making them changes nothing else).
    std::vector<CUnitSearch::Predecessor>& preds = s->predecessors;
    bool listed = true;
    preds.clear();
    try {
        for (SearchNode* p = prev.head; p; p = p->next)
            if (p->kind == kNodeForcedLast || p->kind == kNodeDatabase)
                preds.push_back({p, p->cost, q > 0.0f ? leftFeatures(s, prev, st, p) : nullptr});
    } catch (const std::bad_alloc&) {
        listed = false;
    }
    for (SearchNode* n = st.head; n; n = n->next) {
        if (n->kind == kNodeForcedLast) {
            if (n->back) {
                n->cost = n->back->cost;
                n->vowelCtx[0] = n->back->vowelCtx[0];
                n->vowelCtx[1] = n->back->vowelCtx[1];
            }
            continue;
        }
        JoinSide right;
        right.unit = &n->unit;
        right.facts = &n->facts;
        right.forced = c.forced;
        right.compareDurations = st.joinMode.compareLeft;
        right.range = st.hasDurL ? &st.durL : nullptr;
        right.tone = &st.toneCell;
        alignas(4) uint8_t rightBytes[kJoinFeatureBytes];
        if (!JoinFeatures(s->join, ctx, right, rightBytes)) continue;
        c.prominentSeen = s->prominentSeen;
        c.unprominentSeen = s->unprominentSeen;
        JoinModelSelect(s->join, c);
        const std::vector<JoinStep>& steps = JoinModelSteps(s->join);
        const voicefont::joins::VqRow vq(rightBytes, ctx);
        SearchNode* back = nullptr;
        float best = 0.0f;
        auto visit = [&](SearchNode* p, float cost, const uint8_t* left) __attribute__((always_inline)) {
            if (back && !(cost < best)) return;
            if (q <= 0.0f) {
                // Joins do not count: the cheapest predecessor wins.
                best = cost;
                back = p;
                return;
            }
            if (!left) return;
            if (!back) {
                best = voicefont::joins::Cost(steps, ctx, rightBytes, left, false, 0.0f, vq).total * q + cost;
                back = p;
                return;
            }
            // The threshold only cuts the sum short; the sums themselves
            // decide, so that equal sums keep the earlier predecessor
            // whatever the rounding of the threshold.
            const float t = (best - cost) / q;
            const DistanceResult d = voicefont::joins::Cost(steps, ctx, rightBytes, left, true, t, vq);
            if (!d.stopped && d.total * q + cost < best) {
                best = d.total * q + cost;
                back = p;
            }
        };
        if (listed) {
            for (const CUnitSearch::Predecessor& x : preds) visit(x.node, x.cost, x.left);
        } else {
            for (SearchNode* p = prev.head; p; p = p->next)
                if (p->kind == kNodeForcedLast || p->kind == kNodeDatabase)
                    visit(p, p->cost, q > 0.0f ? leftFeatures(s, prev, st, p) : nullptr);
        }
        if (back) {
            n->back = back;
            updateVowelContext(s, st, n, back);
            n->cost = (1.0f - q) * n->cost + best;
            back->referenced = true;
        }
    }
    updateVowelFlags(s, st);
    for (SearchNode* p = prev.head; p; p = p->next) p->hasJoinLeft = false;
}

SearchNode* PickBestPath(CUnitSearch* s) {
    s->pathStart = nullptr;
    if (s->positions == 0) return nullptr;
    SearchNode* best = nullptr;
    for (SearchNode* n = s->states[s->positions - 1].head; n; n = n->next)
        if (!best || n->cost < best->cost) best = n;
    if (!best) return nullptr;
    SearchNode* n = best;
    n->forward = nullptr;
    n->referenced = true;
    while (n->back) {
        n->back->forward = n;
        n->back->referenced = true;
        n = n->back;
    }
    // A path that does not reach the first position skipped a gap: the
    // search unit has no complete path.
    if (n->position != 0) return nullptr;
    s->pathStart = n;
    return n;
}

int BuildSelectedList(CUnitSearch* s) {
    clearSelected(s);
    if (!s->pathStart || s->positions == 0 || !s->states[0].desc) return 0;
    const CPhonDesc* head = s->states[0].desc.get();
    CPhonSeq* sentence = PhonSeqClone(head->seq);
    if (!sentence || sentence == head->seq) return 0;
    int32_t c = head->first;
    UnitRef merged;
    bool have = false;
    bool ok = true;
    auto emit = [&] {
        DescPtr d(new (std::nothrow) CPhonDesc, PhonDescDestroy);
        if (d) d->unit = UnitRefClone(&merged);
        if (!d || !d->unit) {
            ok = false;
            d.reset();
        } else {
            d->seq = sentence;
            d->first = int16_t(c);
            d->count = int16_t(merged.phoneCount);
        }
        try {
            s->selected.push_back(std::move(d));
        } catch (const std::bad_alloc&) {
            ok = false;
        }
        c += int32_t(merged.phoneCount) - 1;
    };
    for (SearchNode* n = s->pathStart; n; n = n->forward) {
        if (n->kind == kNodeForcedLast) continue;
        const UnitRef& u = n->unit;
        if (!have) {
            merged = u;
            have = true;
            continue;
        }
        if (!merged.plDatabase && u.plDatabase == merged.plDatabase && u.database == merged.database &&
            u.voice == merged.voice && u.utterance == merged.utterance &&
            uint32_t(merged.firstPhone) + merged.phoneCount == uint32_t(u.firstPhone) + 1) {
            merged.phoneCount = uint16_t(merged.phoneCount + u.phoneCount - 1);
            merged.duration += u.duration;
            continue;
        }
        emit();
        merged = u;
    }
    if (have) emit();
    // The first item owns the sentence; without one nobody would free it.
    if (s->selected.empty() || !s->selected[0]) {
        PhonSeqDestroy(sentence);
        for (auto& d : s->selected)
            if (d) d->seq = nullptr;
        s->selected.clear();
        return ok ? 1 : 0;
    }
    const size_t m = s->selected.size();
    for (size_t i = 0; i < m; ++i)
        if (s->selected[i]) s->selected[i]->remaining = uint16_t(m - i - 1);
    return 1;
}

int GetNextSelectedUnit(CUnitSearch* s, CPhonDesc* out) {
    if (!s || !out) return -1;
    const CPhonDesc* item = nullptr;
    const int r = TakeNextSelectedUnit(s, &item);
    if (r != 0) return r;
    return PhonDescCopyInto(out, item) ? 0 : -1;
}

namespace {

// Nodes, descriptions and per-position state of a search unit whose list
// is built: nothing reads them again, and a long sentence's would stay with
// the instance after it. A few blocks and positions are kept for the next.
void releaseSearchUnit(CUnitSearch* s) {
    resetStates(s);
    CSelectionModel* model = s->source.model;
    if (model->pool) model->pool->Trim(kNodeBlocksKept);
    TargetModelTrim(model->target, kTargetPositionsKept);
}

// Searches search units until one has a selected list: 0, else as
// TakeNextSelectedUnit.
int searchUntilSelected(CUnitSearch* s) {
    while (!s->valid) {
        clearSelected(s);
        resetStates(s);
        if (const int r = RunForwardPass(s); r != 0) return r < 0 ? -1 : 1;
        // Every position has candidates, so only a forced unit that could not
        // be placed breaks the path; its phrase is not passed over in silence.
        if (!PickBestPath(s)) {
            s->failure = "a search unit has no complete path";
            return -1;
        }
        if (!BuildSelectedList(s)) return -1;
        releaseSearchUnit(s);
        s->valid = !s->selected.empty();
        s->readPosition = 0;
    }
    return 0;
}

// The item at `k` of `list`, -1 when there is none.
int itemAt(const std::vector<DescPtr>& list, size_t k, const CPhonDesc** out) {
    const CPhonDesc* item = k < list.size() ? list[k].get() : nullptr;
    if (!item) {
        std::printf("Index=%d\n", int(k));
        return -1;
    }
    *out = item;
    return 0;
}

}  // namespace

int TakeNextSelectedUnit(CUnitSearch* s, const CPhonDesc** out) {
    if (!s || !out) return -1;
    if (const int r = searchUntilSelected(s); r != 0) return r;
    if (itemAt(s->selected, s->readPosition, out) != 0) return -1;
    if (++s->readPosition >= s->selected.size()) s->valid = false;
    return 0;
}

void SelectedListClear(CSelectedList* l) {
    if (!l) return;
    freeSelected(&l->items);
    l->next = 0;
}

int SelectedListTake(CSelectedList* l, const CPhonDesc** out) {
    if (!l || !out || itemAt(l->items, l->next, out) != 0) return -1;
    ++l->next;
    return 0;
}

int TakeSelectedList(CUnitSearch* s, CSelectedList* out) {
    if (!s || !out) return -1;
    SelectedListClear(out);
    if (const int r = searchUntilSelected(s); r != 0) return r;
    // What an item missing at the list's start would give at once.
    const CPhonDesc* item = nullptr;
    if (itemAt(s->selected, s->readPosition, &item) != 0) return -1;
    std::swap(out->items, s->selected);
    out->next = s->readPosition;
    s->readPosition = 0;
    s->valid = false;
    return 0;
}
