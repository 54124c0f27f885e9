#include "voicefont/unit_prosody.h"

#include <cmath>
#include <new>

#include "voicefont/seg_buffer.h"
#include "voicefont/segment_db.h"

namespace {

// The phoneme features' kinds of vowel and consonant.
constexpr uint8_t kVowelKind = 0, kConsonantKind = 1;

float factorOf(float source, float target) { return source != 0.0f && target > 0.0f ? source / target : 1.0f; }

// Where the unit starts or ends inside its outer phoneme; a phoneme boundary
// on the wrong side of the unit's edge leaves all or nothing of it inside.
float extension(float inside, uint8_t symbol, float unitDuration) {
    if (inside >= 0.0f) return inside;
    return symbol == 'x' ? 0.0f : unitDuration;
}

int computeSourceSide(CUnitProsody* r, const UnitRef* unit, const DbMContext* ctx) {
    const CPhonSeq* rec = DbMGetUnitSequence(ctx, unit);
    if (!rec) return 0;
    const uint32_t first = unit->firstPhone;
    for (uint32_t i = 0; i < r->count; ++i) {
        if (!PhonSeqPhoneDuration(rec, first + i, &r->source[i])) return 0;
        r->factor[i] = factorOf(r->source[i], r->target[i]);
    }
    if (r->count == 0) return 1;
    const PhonEntry* head = PhonSeqEntry(rec, first);
    const PhonEntry* second = PhonSeqEntry(rec, first + 1);
    const PhonEntry* last = PhonSeqEntry(rec, first + r->count - 1);
    if (!head || !last) return 0;
    // A one-phoneme unit lies wholly inside that phoneme.
    r->leftExtension = second ? extension(second->time - unit->startTime, head->symbol, unit->duration)
                              : unit->duration;
    r->rightExtension = extension(unit->startTime + unit->duration - last->time, last->symbol, unit->duration);
    return 1;
}

}  // namespace

int PhonSeqPhoneDuration(const CPhonSeq* s, uint32_t k, float* out) {
    const PhonEntry* e = PhonSeqEntry(s, k);
    if (!e || !out) return 0;
    const PhonEntry* next = PhonSeqEntry(s, k + 1);
    float end = next ? next->time : s->length;
    *out = end <= 0.0f || e->time == -1.0f ? 0.0f : end - e->time;
    return 1;
}

uint32_t UnitProsodyLastSyllable(const CPhonSeq* seq, const DbMContext* ctx) {
    if (!seq || !ctx) return 0;
    uint32_t k = PhonSeqCount(seq);
    auto kind = [&](uint32_t i) { return ctx->phKind[PhonSeqEntry(seq, i)->symbol]; };
    while (k > 0 && PhonSeqEntry(seq, k)->symbol == kPauseSymbol) --k;
    while (k > 1 && kind(k) != kVowelKind && PhonSeqEntry(seq, k - 1)->symbol != kPauseSymbol) --k;
    if (k == 0 || kind(k) != kVowelKind) return 0;
    while (k > 1 && kind(k - 1) == kConsonantKind) --k;
    return k;
}

int UnitProsodyCompute(CUnitProsody* r, const CPhonDesc* unit, const DbMContext* ctx) {
    if (!r || !unit || !unit->seq || unit->first < 0) return 0;
    const uint16_t n = unit->count > 0 ? uint16_t(unit->count) : 0;
    try {
        r->target.assign(n, 0.0f);
        r->source.assign(n, 0.0f);
        r->factor.assign(n, 1.0f);
        r->symbols.assign(n, 0);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    r->count = n;
    r->leftExtension = r->rightExtension = -1.0f;
    const uint32_t first = uint32_t(unit->first);
    for (uint32_t i = 0; i < n; ++i) {
        const PhonEntry* e = PhonSeqEntry(unit->seq, first + i);
        if (!e) return 0;
        r->symbols[i] = e->symbol;
        PhonSeqPhoneDuration(unit->seq, first + i, &r->target[i]);
    }
    if (unit->unit) {
        if (!computeSourceSide(r, unit->unit, ctx)) return 0;
    } else {
        r->source.assign(n, -1.0f);
    }
    // A rate tag holds for the phonemes after it that have no duration of
    // their own, across units, until the next tag. Fast speech still
    // lengthens the last syllable of a sentence that ends falling, as
    // speakers do: there it is sped up by the square root of the rate only,
    // which leaves its vowel voicing enough to carry the fall. (A yes/no
    // question's end is raised over its last syllables as they come.)
    const uint32_t lastSyllable =
        unit->seq->sentenceType == kSentenceQuestion ? 0 : UnitProsodyLastSyllable(unit->seq, ctx);
    for (uint32_t i = 0; i < n; ++i) {
        if (r->target[i] > 0.0f) continue;
        float rate = PhonSeqRate(unit->seq, first + i);
        if (rate != -1.0f) r->runningRate = rate;
        r->factor[i] = r->runningRate;
        if (lastSyllable > 0 && first + i >= lastSyllable && r->factor[i] > 1.0f &&
            PhonSeqEntry(unit->seq, first + i)->symbol != kPauseSymbol)
            r->factor[i] = std::sqrt(r->factor[i]);
    }
    return 1;
}

int UnitProsodyCopy(CUnitProsody* dst, const CUnitProsody* src) {
    if (!dst || !src) return 0;
    if (dst == src) return 1;
    try {
        *dst = *src;
    } catch (const std::bad_alloc&) {
        return 0;
    }
    return 1;
}

uint16_t UnitProsodyCount(const CUnitProsody* r) { return r ? r->count : 0; }

float UnitProsodyFactor(const CUnitProsody* r, uint32_t i) { return r && i < r->count ? r->factor[i] : 1.0f; }

uint8_t UnitProsodySymbol(const CUnitProsody* r, uint32_t i) { return r && i < r->count ? r->symbols[i] : 0; }

float UnitProsodySpan(const CUnitProsody* r, uint32_t i) {
    if (!r || i >= r->count) return 0.0f;
    if (i == 0) return r->leftExtension;
    if (i + 1 == r->count) return r->rightExtension;
    return r->source[i];
}

CUnitProsodyList* UnitProsodyListNew() {
    CUnitProsodyList* l = new (std::nothrow) CUnitProsodyList();
    if (!l) return nullptr;
    try {
        l->records.resize(l->capacity);
    } catch (const std::bad_alloc&) {
        delete l;
        return nullptr;
    }
    return l;
}

void UnitProsodyListFree(CUnitProsodyList* l) { delete l; }

void UnitProsodyListReset(CUnitProsodyList* l) {
    if (l) l->writePos = l->readPos = l->count = 0;
}

void UnitProsodyListSetRate(CUnitProsodyList* l, float rate) {
    if (l) l->runningRate = rate;
}

float UnitProsodyListRate(const CUnitProsodyList* l) { return l ? l->runningRate : 1.0f; }

int UnitProsodyListCompute(CUnitProsodyList* l, const CPhonDesc* const* units, uint32_t n, const DbMContext* ctx) {
    if (!l || (n > 0 && !units)) return 0;
    UnitProsodyListReset(l);
    if (n > l->capacity || l->records.size() < l->capacity) return 0;
    for (uint32_t i = 0; i < n; ++i) {
        CUnitProsody& r = l->records[l->writePos];
        r.runningRate = l->runningRate;
        if (!UnitProsodyCompute(&r, units[i], ctx)) return 0;
        l->runningRate = r.runningRate;
        ++l->writePos;
        ++l->count;
    }
    for (uint32_t i = 1; i < l->count; ++i) {
        CUnitProsody& left = l->records[i - 1];
        CUnitProsody& right = l->records[i];
        // Only two recorded units share a phoneme; a unit without one has
        // no halves to add.
        if (left.count == 0 || right.count == 0 || left.rightExtension < 0.0f || right.leftExtension < 0.0f)
            continue;
        const float both = left.rightExtension + right.leftExtension;
        const uint32_t k = left.count - 1u;
        left.source[k] = both;
        right.source[0] = both;
        if (left.target[k] > 0.0f) left.factor[k] = factorOf(both, left.target[k]);
        if (right.target[0] > 0.0f) right.factor[0] = factorOf(both, right.target[0]);
    }
    return 1;
}

int UnitProsodyListTakeNext(CUnitProsodyList* l, CUnitProsody* out) {
    if (!l || l->readPos >= l->count) return 0;
    if (!UnitProsodyCopy(out, &l->records[l->readPos])) return 0;
    ++l->readPos;
    return 1;
}
