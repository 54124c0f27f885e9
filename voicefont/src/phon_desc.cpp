/*
 * Creates, copies and labels phoneme sequences (CPhonSeq), and bundles a sequence with a unit
 * reference and a first/count/remaining window in CPhonDesc. A sequence flagged shared is never
 * deleted or cleared here, and cloning it returns the same pointer, so a description holding it
 * aliases its owner's storage. In every other case a description owns its sequence and unit. The
 * copy and set functions make the allocations that may fail before they replace the target's
 * pointers. The derivation functions fill prosodic position fields from per-entry word codes and
 * stress values that the parser supplies.
 */
#include "voicefont/phon_desc.h"

#include <cstdio>
#include <memory>
#include <new>

// Every letter other than M, Q and W, 'S' included, gives a statement.
uint32_t SentenceTypeFromLetter(char letter) {
    switch (letter) {
    case 'M': return kSentenceOneWord;
    case 'Q': return kSentenceQuestion;
    case 'W': return kSentenceWord;
    default: return kSentenceStatement;
    }
}

char SentenceTypeLetter(uint32_t type) {
    static const char letters[] = {'S', 'Q', 'M', 'W'};
    // Indexes the table by the numeric type; any value of 4 or more gives '?'.
    return type < 4 ? letters[type] : '?';
}

char FineSylPosLetter(unsigned fineSylPos) {
    static const char letters[] = {'1', '2', 'I', 'M', 'F', 'P', 'L', 'X'};
    // Only the low three bits are used, so 9 gives the same letter as 1, '2'.
    return letters[fineSylPos & 7u];
}

char ProminenceLetter(unsigned prominence) {
    // 0 to 3 become their digit, 4 becomes 'X' and anything larger 'M'.
    if (prominence <= 3) return char('0' + prominence);
    return prominence == 4 ? 'X' : 'M';
}

// Entries.

PhonEntry* PhonEntryNew() { return new (std::nothrow) PhonEntry(); }

void PhonEntryFree(PhonEntry* e) { delete e; }

void PhonEntryInit(PhonEntry* e) {
    if (!e) return;
    e->symbol = '-';
    e->differentiator = 0;
    e->tone = 0;
    e->phraseSyllableCount = 0;
    e->time = -1.0f;
    e->pitch[0] = -48.0f;
    e->pitch[1] = 0.0f;
    e->pitch[2] = 0.0f;
    e->vqIndex = 0;
    // Only the top two bits of byteA and the top bit of byteB survive the reset.
    e->byteA &= 0xC0;
    e->byteB &= 0x80;
    e->byteC = 39;
    e->syllablesToPhraseEnd = 0;
    e->syllablesFromPhraseStart = 0;
}

// Sequences.

CPhonSeq* PhonSeqNew() { return new (std::nothrow) CPhonSeq(); }

void PhonSeqDestroy(CPhonSeq* s) {
    // A shared sequence is left to its owner, so destroying an aliased clone does nothing.
    if (s && !s->shared) delete s;
}

int PhonSeqClear(CPhonSeq* s) {
    if (!s || s->shared) return 0;
    // Swapping with an empty vector releases the capacity as well as the entries; the shared flag
    // is kept.
    std::vector<PhonEntry>().swap(s->entries);
    s->length = 0.0f;
    s->mode = 0;
    s->sentenceType = 0;
    return 1;
}

// Unlike PhonSeqClear, this also empties shared sequences and keeps mode and sentence type.
void PhonSeqEmpty(CPhonSeq* s) {
    if (!s) return;
    std::vector<PhonEntry>().swap(s->entries);
    s->length = 0.0f;
}

CPhonSeq* PhonSeqClone(CPhonSeq* s) {
    if (!s) return nullptr;
    // Shared sequences are not copied: the caller gets the same pointer, which PhonSeqDestroy will
    // never delete.
    if (s->shared) return s;
    try {
        return new CPhonSeq(*s);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

// Copies entries, length, mode and sentence type but not the shared flag, which stays with the
// target.
int PhonSeqCopyInto(CPhonSeq* dst, const CPhonSeq* src) {
    if (!dst || !src) return 0;
    if (dst == src) return 1;
    try {
        dst->entries = src->entries;
    } catch (const std::bad_alloc&) {
        return 0;
    }
    dst->length = src->length;
    dst->mode = src->mode;
    dst->sentenceType = src->sentenceType;
    return 1;
}

// Cannot truncate for sequences built with PhonSeqAppend, which stops at 0xFFFF entries.
uint16_t PhonSeqCount(const CPhonSeq* s) { return s ? uint16_t(s->entries.size()) : 0; }
float PhonSeqLength(const CPhonSeq* s) { return s ? s->length : 0.0f; }
void PhonSeqSetLength(CPhonSeq* s, float length) {
    if (s) s->length = length;
}
uint32_t PhonSeqMode(const CPhonSeq* s) { return s ? s->mode : 0; }
void PhonSeqSetMode(CPhonSeq* s, uint32_t mode) {
    if (s) s->mode = mode;
}
uint32_t PhonSeqSentenceType(const CPhonSeq* s) { return s ? s->sentenceType : 0; }
void PhonSeqSetSentenceType(CPhonSeq* s, uint32_t type) {
    if (s) s->sentenceType = type;
}
int16_t PhonSeqShared(const CPhonSeq* s) { return s ? s->shared : 0; }
void PhonSeqSetShared(CPhonSeq* s, int16_t shared) {
    if (s) s->shared = shared;
}

int PhonSeqCopyEntry(const CPhonSeq* s, uint32_t n, PhonEntry* out) {
    const PhonEntry* e = PhonSeqEntry(s, n);
    // Returns 2, not 0, when the entry or the output is missing.
    if (!e || !out) return 2;
    *out = *e;
    return 1;
}

float PhonSeqRate(const CPhonSeq* s, uint32_t n) {
    const PhonEntry* e = PhonSeqEntry(s, n);
    return e ? e->rate : -1.0f;
}

int PhonSeqAppend(CPhonSeq* s, PhonEntry e) {
    // The count is 16-bit.
    if (!s || s->entries.size() >= 0xFFFF) return 0;
    try {
        s->entries.push_back(e);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    return 1;
}

// n is a 1-based position and the search starts at its neighbour: with symbols a - - b, n = 1,
// forward and symbol '-', positions 2 and 3 are skipped and entry 4 is returned.
const PhonEntry* PhonSeqSkipSymbol(const CPhonSeq* s, uint32_t n, int direction, uint8_t symbol) {
    if (!s) return nullptr;
    int64_t i = int64_t(n) + (direction ? 1 : -1);
    const int64_t count = int64_t(s->entries.size());
    while (i >= 1 && i <= count) {
        if (s->entries[size_t(i - 1)].symbol != symbol) return &s->entries[size_t(i - 1)];
        i += direction ? 1 : -1;
    }
    return nullptr;
}

int PhonSeqSetFrameDur(CPhonSeq*, float) {
    std::printf("Function XPT__SetFrameDur CURRENTLY NOT SUPPORTED!\n");
    return 0;
}

int PhonSeqPutFrame(CPhonSeq*, uint32_t, float) {
    std::printf("Function XPT__PutFrame CURRENTLY NOT SUPPORTED!\n");
    return 0;
}

// Derivations.

namespace {

// Caps phrase syllable counts at 255 for the 8-bit fields.
uint8_t saturate(unsigned v) { return v > 255 ? 255 : uint8_t(v); }

}  // namespace

// w holds one word code per entry. An entry is a phrase boundary when it is the first or the last
// entry, when it is not code 1 and the next one is, or when it and the next are both code 3 and
// word-final, and it ends a syllable.
void PhonSeqDeriveSyllables(CPhonSeq* s, const uint8_t* w) {
    if (!s || !w || s->entries.empty()) return;
    std::vector<PhonEntry>& e = s->entries;
    const size_t n = e.size();
    std::vector<bool> boundary(n, false);
    boundary[0] = boundary[n - 1] = true;
    for (size_t i = 1; i + 1 < n; ++i) {
        boundary[i] = (w[i] != 1 && w[i + 1] == 1) ||
                      (e[i].syllableFinal() && e[i].sylPosInWord() == 3 && e[i + 1].sylPosInWord() == 3 &&
                       w[i] == 3 && w[i + 1] == 3);
    }
    for (size_t i = 1; i + 1 < n; ++i) {
        if (!e[i].syllableFinal()) e[i].setBoundaryAfter(0);
        else if (e[i].sylPosInWord() != 3) e[i].setBoundaryAfter(1);
        else e[i].setBoundaryAfter(w[i] == 3 ? 3 : 2);
    }
    unsigned counter = 0;
    // Counts syllable-final entries from i up to the next boundary, the entry itself included. For
    // five entries with boundaries at 0 and 4 and syllable ends at 1 and 3, the counts are 0, 2,
    // 1, 1, 0.
    for (size_t i = n; i-- > 0;) {
        counter = boundary[i] ? 0 : counter + e[i].syllableFinal();
        e[i].syllablesToPhraseEnd = saturate(counter);
    }
    counter = 0;
    e[0].syllablesFromPhraseStart = 0;
    for (size_t i = 1; i < n; ++i) {
        // The reset follows the boundary flag of the previous entry, so the count restarts just
        // after each boundary.
        counter = boundary[i - 1] ? 0 : counter + e[i].syllableInitial();
        e[i].syllablesFromPhraseStart = saturate(counter);
    }
    e[n - 1].setPhrasePosInSentence(1);
    if (n >= 2) {
        e[n - 2].setPhrasePosInSentence(1);
        unsigned pos = 1;
        // Walks back from the third-last entry: the last phrase stays 1, and every entry from the
        // last inner boundary back gets 2.
        for (size_t i = n - 2; i-- > 0;) {
            if (boundary[i]) pos = 2;
            e[i].setPhrasePosInSentence(pos);
        }
        // Entry 0 is always a boundary, so it takes its neighbour's value instead of 2.
        e[0].setPhrasePosInSentence(e[1].phrasePosInSentence());
    }
    for (PhonEntry& x : e) x.setSylPosInSentence(2);
    e[0].setSylPosInSentence(1);
    // Entries up to and including the first syllable end get 1; the loop further down gives
    // entries back to the last syllable start 3, and everything between keeps 2.
    for (size_t i = 1; i < n; ++i) {
        e[i].setSylPosInSentence(1);
        if (e[i].syllableFinal()) break;
    }
    e[n - 1].setSylPosInSentence(3);
    for (size_t i = n - 1; i-- > 1;) {
        e[i].setSylPosInSentence(3);
        if (e[i].syllableInitial()) break;
    }
    // With d = 5 and f = 2 the threshold is 21/10 = 2, so neither edge test fires and v stays 3.
    // The exact counts are checked after that, and the tests on f override those on d: d = 0 with
    // f = 1 gives 5.
    for (PhonEntry& x : e) {
        const unsigned d = x.syllablesFromPhraseStart, f = x.syllablesToPhraseEnd;
        const unsigned tenth3 = 3 * (d + f) / 10;  // floor(0.3 (d + e)) without rounding error
        unsigned v = 3;
        if (d < tenth3) v = 2;
        if (f < tenth3) v = 4;
        if (d == 0) v = 0;
        else if (d == 1) v = 1;
        if (f == 1) v = 5;
        else if (f == 0) v = 6;
        x.setFineSylPos(v);
        x.phraseSyllableCount = int16_t(d + f + 1);
    }
}

// The forward pass gives the first run of code-1 entries 1, later code-1 entries 3 and code-2
// entries 2. The backward pass gives the last run of code-3 entries 5 and earlier ones 4. Entries
// with other codes keep their old value.
void PhonSeqMarkWordPositions(CPhonSeq* s, const uint8_t* w) {
    if (!s || !w || s->entries.empty()) return;
    std::vector<PhonEntry>& e = s->entries;
    const size_t n = e.size();
    // 0 before the first run, 1 inside it, 2 after it.
    int run = 0;
    for (size_t i = 1; i < n; ++i) {
        if (w[i] == 1) {
            if (run == 2) {
                e[i].setWordPosInSentence(3);
            } else {
                e[i].setWordPosInSentence(1);
                run = 1;
            }
        } else {
            if (run == 1) run = 2;
            if (w[i] == 2) e[i].setWordPosInSentence(2);
        }
    }
    run = 0;
    for (size_t i = n; i-- > 0;) {
        if (w[i] == 3) {
            if (run == 2) {
                e[i].setWordPosInSentence(4);
            } else {
                e[i].setWordPosInSentence(5);
                run = 1;
            }
        } else if (run == 1) {
            run = 2;
        }
    }
    e[0].setWordPosInSentence(1);
    e[n - 1].setWordPosInSentence(5);
}

// stress needs one value per entry. Accent 2 overrides stress, so its prominence is 3.
void PhonSeqDeriveProminence(CPhonSeq* s, const uint8_t* stress) {
    if (!s || !stress) return;
    for (size_t i = 0; i < s->entries.size(); ++i) {
        PhonEntry& x = s->entries[i];
        if (x.accent() == 2) x.setProminence(3);
        else x.setProminence(stress[i] == 3 ? 2 : stress[i] == 2 ? 1 : 0);
    }
}

// Fills runs of unknown (negative) times linearly between two known times. Times 100, -1, -1, 160
// give a gap of 3 and a step of 20, which fills in 120 and 140. A run is filled only when the
// earlier known time is above zero.
void PhonSeqInterpolateTimes(CPhonSeq* s) {
    if (!s) return;
    std::vector<PhonEntry>& e = s->entries;
    size_t last = 0;  // 0-based index of the last entry with a known time
    float lastTime = -1.0f;
    for (size_t i = 0; i < e.size(); ++i) {
        const float t = e[i].time;
        if (t < 0.0f) continue;
        const size_t gap = i - last;
        if (gap > 1 && lastTime > 0.0f) {
            const float step = (t - lastTime) / float(gap);
            for (size_t k = 1; k < gap; ++k) e[last + k].time = lastTime + float(k) * step;
        }
        last = i;
        lastTime = t;
    }
}

// A word-type sentence whose second entry already has the sentence-final syllable position holds
// one syllable, and it is relabelled as one-word.
void PhonSeqRefineSentenceType(CPhonSeq* s) {
    if (s && s->sentenceType == kSentenceWord && s->entries.size() >= 2 &&
        s->entries[1].sylPosInSentence() == 3)
        s->sentenceType = kSentenceOneWord;
}

// Unit references.

UnitRef* UnitRefNew() { return new (std::nothrow) UnitRef(); }
void UnitRefFree(UnitRef* u) { delete u; }
UnitRef* UnitRefClone(const UnitRef* u) { return u ? new (std::nothrow) UnitRef(*u) : nullptr; }
void UnitRefCopyInto(UnitRef* dst, const UnitRef* src) {
    if (dst && src) *dst = *src;
}
void UnitRefClear(UnitRef* u) {
    // Resets the unit to a value-initialised UnitRef.
    if (u) *u = UnitRef();
}

// Phonetic descriptions.

CPhonDesc* PhonDescNew() {
    // The unique_ptr frees the description if building it throws; if a member allocation fails,
    // PhonDescDestroy frees whichever members were made.
    std::unique_ptr<CPhonDesc> d(new (std::nothrow) CPhonDesc());
    if (!d) return nullptr;
    d->seq = PhonSeqNew();
    d->unit = UnitRefNew();
    if (!d->seq || !d->unit) {
        PhonDescDestroy(d.release());
        return nullptr;
    }
    return d.release();
}

CPhonDesc* PhonDescClone(const CPhonDesc* d) {
    if (!d) return nullptr;
    std::unique_ptr<CPhonDesc> c(new (std::nothrow) CPhonDesc(*d));
    if (!c) return nullptr;
    // The copy constructor copied the source's pointers; they are nulled first so that a failed
    // clone does not destroy the source's members.
    c->seq = nullptr;
    c->unit = nullptr;
    if ((d->seq && !(c->seq = PhonSeqClone(d->seq))) || (d->unit && !(c->unit = UnitRefClone(d->unit)))) {
        PhonDescDestroy(c.release());
        return nullptr;
    }
    return c.release();
}

int PhonDescCopyInto(CPhonDesc* dst, const CPhonDesc* src) {
    if (!dst || !src) return 0;
    if (dst == src) return 1;
    // Prepare everything that may fail before changing the target.
    CPhonSeq* newSeq = nullptr;
    bool copySeq = false;
    // An identical pointer needs nothing. A missing source sequence is handled after the
    // allocations, by dropping the target's.
    if (src->seq && dst->seq != src->seq) {
        // A shared target belongs to its owner and is never written: the
        // description takes its own sequence instead.
        if (!dst->seq || dst->seq->shared) {
            if (!(newSeq = PhonSeqClone(src->seq))) return 0;
        } else {
            copySeq = true;
        }
    }
    UnitRef* newUnit = nullptr;
    // A unit is allocated only when the target lacks one; an existing unit is overwritten in
    // place.
    if (src->unit && !dst->unit && !(newUnit = UnitRefNew())) {
        if (newSeq) PhonSeqDestroy(newSeq);
        return 0;
    }
    if (copySeq && !PhonSeqCopyInto(dst->seq, src->seq)) {
        UnitRefFree(newUnit);
        return 0;
    }
    if (newSeq) {
        // If the old sequence is shared, PhonSeqDestroy leaves it alone, so the owner's copy
        // survives the swap.
        PhonSeqDestroy(dst->seq);
        dst->seq = newSeq;
    } else if (!src->seq) {
        PhonSeqDestroy(dst->seq);
        dst->seq = nullptr;
    }
    if (newUnit) dst->unit = newUnit;
    if (src->unit) {
        UnitRefCopyInto(dst->unit, src->unit);
    } else {
        UnitRefFree(dst->unit);
        dst->unit = nullptr;
    }
    dst->first = src->first;
    dst->count = src->count;
    dst->remaining = src->remaining;
    return 1;
}

// Returns -1 on failure and 0 on success, unlike PhonDescCopyInto's 0/1. A null seq drops the
// description's sequence. A shared seq is aliased, because its clone is the same pointer.
int PhonDescSet(CPhonDesc* d, CPhonSeq* seq, int16_t first, int16_t count, uint16_t remaining,
                const UnitRef* unit) {
    if (!d) return -1;
    CPhonSeq* newSeq = nullptr;
    const bool replace = seq != d->seq;
    // A sequence of the description's own takes the copy in its room: a
    // description filled again and again allocates nothing.
    const bool inPlace = replace && seq && !seq->shared && d->seq && !d->seq->shared;
    // Reaching here with seq null leaves newSeq null, so the replace branch below stores null.
    if (replace && seq && !inPlace && !(newSeq = PhonSeqClone(seq))) return -1;
    UnitRef* newUnit = nullptr;
    if (unit && !d->unit && !(newUnit = UnitRefNew())) {
        if (newSeq) PhonSeqDestroy(newSeq);
        return -1;
    }
    if (inPlace) {
        if (!PhonSeqCopyInto(d->seq, seq)) {
            UnitRefFree(newUnit);
            return -1;
        }
    } else if (replace) {
        PhonSeqDestroy(d->seq);
        d->seq = newSeq;
    }
    if (unit) {
        if (newUnit) d->unit = newUnit;
        UnitRefCopyInto(d->unit, unit);
    } else {
        UnitRefFree(d->unit);
        d->unit = nullptr;
    }
    d->first = first;
    d->count = count;
    d->remaining = remaining;
    return 0;
}

void PhonDescSetRemaining(CPhonDesc* d, uint16_t remaining) {
    if (d) d->remaining = remaining;
}
void PhonDescSetCount(CPhonDesc* d, int16_t count) {
    if (d) d->count = count;
}
CPhonSeq* PhonDescSeq(const CPhonDesc* d) { return d ? d->seq : nullptr; }
int16_t PhonDescFirst(const CPhonDesc* d) { return d ? d->first : 0; }
int16_t PhonDescCount(const CPhonDesc* d) { return d ? d->count : 0; }

int PhonDescCopySeq(const CPhonDesc* d, CPhonSeq* out) {
    return d && d->seq ? PhonSeqCopyInto(out, d->seq) : 0;
}

int PhonDescCopyUnit(const CPhonDesc* d, UnitRef* out) {
    if (!d || !d->unit || !out) return 0;
    *out = *d->unit;
    return 1;
}

// The caller takes ownership of the returned sequence, and the description is left without one.
CPhonSeq* PhonDescDetachSeq(CPhonDesc* d) {
    if (!d) return nullptr;
    CPhonSeq* s = d->seq;
    d->seq = nullptr;
    return s;
}

int PhonDescReset(CPhonDesc* d) {
    if (!d) return 0;
    // A description without a sequence stays without one. If the new allocation fails, nothing has
    // been changed yet and 0 is returned.
    if (d->seq) {
        CPhonSeq* fresh = PhonSeqNew();
        if (!fresh) return 0;
        PhonSeqDestroy(d->seq);
        d->seq = fresh;
    }
    UnitRefClear(d->unit);
    d->first = 0;
    d->count = 0;
    d->remaining = 0;
    return 1;
}

void PhonDescDestroy(CPhonDesc* d) {
    if (!d) return;
    // A shared sequence is not deleted, so it outlives the description.
    PhonSeqDestroy(d->seq);
    UnitRefFree(d->unit);
    delete d;
}
