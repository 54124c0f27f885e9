// Reading an open segment database: candidate units, unit facts and samples.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "voicefont/segment_db.h"
#include "voicefont/speech_format.h"
#include "voicefont/wl147.h"

namespace {

// Chooses the PL speech or the unit's numbered database. It returns null when PL is absent or the
// index is out of range, and writes *coding only on success.
const DbMSpeechHeader* speechOf(const DbMContext* ctx, const UnitRef* unit, uint16_t* coding) {
    if (unit->plDatabase) {
        if (!ctx->pl.present) return nullptr;
        *coding = ctx->pl.codingType;
        return &ctx->pl.speech;
    }
    if (unit->database >= ctx->databases.size()) return nullptr;
    *coding = ctx->databases[unit->database].codingType;
    return &ctx->databases[unit->database].speech;
}

// utterance is 1-based. Any value outside the sequence list, whether from a file or a caller,
// gives null instead of an index.
const CPhonSeq* sequenceOf(const DbMContext* ctx, bool pl, uint16_t database, int64_t utterance) {
    const std::vector<std::unique_ptr<CPhonSeq>>* seqs;
    if (pl) {
        if (!ctx->pl.present) return nullptr;
        seqs = &ctx->pl.sequences;
    } else {
        if (database >= ctx->databases.size()) return nullptr;
        seqs = &ctx->databases[database].sequences;
    }
    if (utterance < 1 || uint64_t(utterance) > seqs->size()) return nullptr;
    return (*seqs)[size_t(utterance - 1)].get();
}

// The unit's first (which 0) or last (which 1) phoneme.
const PhonEntry* edgeOf(const DbMContext* ctx, const UnitRef* unit, int which) {
    const CPhonSeq* s = DbMGetUnitSequence(ctx, unit);
    if (!s || unit->phoneCount == 0) return nullptr;
    // The last phoneme is firstPhone + phoneCount - 1: firstPhone 4 with two phones gives 5.
    uint32_t n = which ? uint32_t(unit->firstPhone) + unit->phoneCount - 1 : unit->firstPhone;
    return PhonSeqEntry(s, n);
}

// Returns 0 when either phoneme is missing or the first has phPX 1. Otherwise it returns 1 when
// span exceeds the time from startTime to the next phoneme, and 2 when it does not. Example: start
// 100, next phoneme at 101.5, span 2 gives 1.
int firstPhoneSpan(const DbMContext* ctx, const CPhonSeq* s, uint16_t firstPhone, float startTime, float span) {
    const PhonEntry* first = PhonSeqEntry(s, firstPhone);
    const PhonEntry* next = PhonSeqEntry(s, uint32_t(firstPhone) + 1);
    if (!first || !next || ctx->phPX[first->symbol] == 1) return 0;
    return span > next->time - startTime ? 1 : 2;
}

void toSamples(const uint8_t* bytes, uint32_t count, int16_t* out) {
    // Read in place on a little-endian machine, the bytes already are the samples.
    if constexpr (std::endian::native == std::endian::little)
        if (static_cast<const void*>(bytes) == static_cast<const void*>(out)) return;
    // Samples are little-endian 16-bit. Converting in place is sound because sample i is written
    // only after its own two bytes have been read.
    for (uint32_t i = 0; i < count; ++i) out[i] = int16_t(uint16_t(bytes[2 * i] | bytes[2 * i + 1] << 8));
}

// `count` samples from sample `first` of the area, any coding: the coded
// speech through its stream, the others read by position.
bool readSamples(const plat::ReadOnlyFile* file, FILE* f, uint16_t coding, const DbMSpeechHeader& h, uint64_t first,
                 uint32_t count, int16_t* out) {
    // first and count are in samples, and the range must end within totalSamples.
    if (first + count > h.totalSamples) return false;
    if (coding == kCodingLinearPcm) {
        // Linear PCM sits at 2 bytes per sample from the sample area, so it is read straight into
        // the output and converted in place.
        if (!file || !file->read(h.sampleArea + 2 * first, out, size_t(count) * 2)) return false;
        toSamples(reinterpret_cast<const uint8_t*>(out), count, out);
        return true;
    }
    if (coding == kCodingScrambledPcm)
        return file && ReadScrambledSamples(*file, h.sampleArea, 2 * first, count, out) == 1;
    if (coding == kCodingSpeechCodec) {
        // The index is outside input too: a range the coded file does not
        // hold in full fails.
        if (!f || first > UINT32_MAX) return false;
        uint32_t n = count;
        // The decoder must deliver exactly count samples; a shorter result fails.
        return Wl147DecodeSegment(f, uint32_t(first), &n, out) == 0 && n == count;
    }
    return false;
}

}  // namespace

// Opens one reader per database and one for PL speech. Coded speech gets a FILE stream in files;
// the other codings get a ReadOnlyFile in speech, and the slot of the other kind stays unused. On
// any failure DbMCloseCursor releases whatever was opened.
DbMCursor* DbMOpenCursor(const DbMContext* ctx) {
    if (!ctx) return nullptr;
    DbMCursor* c = new (std::nothrow) DbMCursor();
    if (!c) return nullptr;
    // Coded speech is decoded from its stream; other speech is read by
    // position.
    auto open = [](const DbMSpeechHeader& h, uint16_t coding, plat::ReadOnlyFile* speech, FILE** file) {
        if (coding == kCodingSpeechCodec) return (*file = std::fopen(h.path.c_str(), "rb")) != nullptr;
        return speech->open(h.path);
    };
    try {
        c->databaseCount = ctx->databaseCount;
        c->files.assign(ctx->databases.size(), nullptr);
        c->speech.resize(ctx->databases.size());
        c->desc = PhonDescNew();
        bool ok = c->desc != nullptr;
        for (size_t n = 0; ok && n < ctx->databases.size(); ++n)
            ok = open(ctx->databases[n].speech, ctx->databases[n].codingType, &c->speech[n], &c->files[n]);
        if (ok && ctx->pl.present) ok = open(ctx->pl.speech, ctx->pl.codingType, &c->plSpeech, &c->plFile);
        if (ok) return c;
    } catch (const std::bad_alloc&) {
    }
    DbMCloseCursor(c);
    return nullptr;
}

// Accepts null. It closes every open stream and destroys the cursor's descriptor.
void DbMCloseCursor(DbMCursor* cursor) {
    if (!cursor) return;
    for (FILE* f : cursor->files)
        if (f) std::fclose(f);
    if (cursor->plFile) std::fclose(cursor->plFile);
    PhonDescDestroy(cursor->desc);
    delete cursor;
}

namespace {

// What the enumeration of the pair (a, b) depends on.
struct CandidateRequest {
    // filter turns the checks in DbMRejectCandidate on. wantedFinal and wantedInitial are the
    // first phoneme's syllable flags; pair is the PairIndex of the two symbols.
    int16_t filter = 0, wantedFinal = 0, wantedInitial = 0;
    uint32_t pair = 0;
};

CandidateRequest requestOf(const DbMContext* ctx, const PhonEntry* a, const PhonEntry* b) {
    CandidateRequest q;
    // Filtering applies only when the first phoneme has phPX 1, and a second symbol '?' turns it
    // off again.
    if (ctx->phPX[a->symbol] == 1) {
        q.filter = 1;
        q.wantedFinal = int16_t(a->syllableFinal());
        q.wantedInitial = int16_t(a->syllableInitial());
    }
    if (b->symbol == '?') q.filter = 0;
    q.pair = PairIndex(a->symbol, b->symbol, &ctx->alphabet, ctx->alphabetSize);
    return q;
}

}  // namespace

// Packs the request into one number, five values per pair: 0 when unfiltered, else 1 + 2 *
// wantedFinal + wantedInitial. Example: pair 83, final 1, initial 0 gives 83 * 5 + 3 = 418.
int DbMCandidateKey(const DbMContext* ctx, const CPhonDesc* target, uint32_t* key) {
    if (!ctx || !target || !target->seq || !key) return 0;
    const PhonEntry* a = PhonSeqEntry(target->seq, uint32_t(std::max<int>(target->first, 0)));
    const PhonEntry* b = a ? PhonSeqEntry(target->seq, uint32_t(target->first) + 1) : nullptr;
    if (!a || !b) return 0;
    const CandidateRequest q = requestOf(ctx, a, b);
    *key = q.pair * 5 + (q.filter ? 1u + 2u * uint32_t(q.wantedFinal) + uint32_t(q.wantedInitial) : 0u);
    return 1;
}

// The cursor keeps its own clone of target, freeing the previous one, so the caller may change or
// free target afterwards. If the phonemes are missing it returns 0 before the enumeration state is
// reset. This must succeed before DbMNextCandidate runs.
int DbMGetCandidates(const DbMContext* ctx, DbMCursor* c, const CPhonDesc* target) {
    if (!ctx || !c || !target || !target->seq) return 0;
    CPhonDesc* clone = PhonDescClone(target);
    if (!clone) return 0;
    PhonDescDestroy(c->desc);
    c->desc = clone;
    const PhonEntry* a = PhonSeqEntry(clone->seq, uint32_t(std::max<int>(clone->first, 0)));
    const PhonEntry* b = a ? PhonSeqEntry(clone->seq, uint32_t(clone->first) + 1) : nullptr;
    if (!a || !b) return 0;
    const CandidateRequest q = requestOf(ctx, a, b);
    c->firstCall = 1;
    c->filter = q.filter;
    c->wantedFinal = q.wantedFinal;
    c->wantedInitial = q.wantedInitial;
    c->pair = q.pair;
    c->total = 0;
    // total counts this pair's records summed over all databases.
    for (const DbMDatabase& db : ctx->databases) c->total += db.lookup.RecordsOf(c->pair);
    c->served = c->position = 0;
    c->database = 0;
    return 1;
}

// Returns 1 to reject and 0 to keep. A record is rejected when its first phoneme is missing or
// differs in syllable-final flag, when an initial is wanted and the phoneme is not
// syllable-initial or its span test with 2.0 gives 1, or when its duration is under 5.0.
int DbMRejectCandidate(const DbMContext* ctx, const DbMCursor* c, const DbMLookupRecord& rec, uint16_t database) {
    const PhonEntry* e = PhonSeqEntry(sequenceOf(ctx, false, database, rec.utterance), rec.firstPhone);
    if (!e || int16_t(e->syllableFinal()) != c->wantedFinal) return 1;
    if (c->wantedInitial == 1 && (e->syllableInitial() == 0 || DbMFirstPhoneSpan(ctx, rec, database, 2.0f) == 1))
        return 1;
    return rec.duration < 5.0f ? 1 : 0;
}

// Returns 1 with out filled, 2 when the pair's records are used up, and 0 on error. served counts
// records visited across all databases. position is the 1-based place within the current
// database's slice.
int DbMNextCandidate(const DbMContext* ctx, DbMCursor* c, CPhonDesc* out) {
    if (!ctx || !c || !out) return 0;
    // Moves on when position passes the current database's count. Example: with 2 records in
    // database 0 and 3 in database 1, positions 1 and 2 are read in database 0, then position 3
    // becomes position 1 of database 1. Databases with no records for the pair are skipped.
    auto advance = [&] {
        while (c->database < ctx->databases.size() &&
               c->position > ctx->databases[c->database].lookup.RecordsOf(c->pair)) {
            c->position = 1;
            ++c->database;
        }
        return c->database < ctx->databases.size();
    };
    auto recordAt = [&]() -> const DbMLookupRecord& {
        const DbMLookup& l = ctx->databases[c->database].lookup;
        return l.records[l.firstRecord[c->pair] + c->position - 1];
    };
    ++c->served;
    ++c->position;
    if (c->served > c->total) return 2;
    const DbMLookupRecord* taken = nullptr;
    if (!c->filter) {
        if (!advance()) return 0;
        taken = &recordAt();
    } else {
        // Each rejected record still counts as served, so total bounds the scan.
        while (c->served <= c->total && advance()) {
            const DbMLookupRecord& rec = recordAt();
            if (!DbMRejectCandidate(ctx, c, rec, c->database)) {
                taken = &rec;
                c->firstCall = 0;
                break;
            }
            ++c->position;
            ++c->served;
        }
        // When the first call after DbMGetCandidates finds nothing acceptable, it steps back one
        // record and returns the last one visited. Example: with 3 records all rejected it returns
        // the third. Later calls end with 2.
        if (!taken) {
            if (!c->firstCall) return 2;
            // Every candidate was rejected: the first call still takes the last.
            c->firstCall = 0;
            --c->served;
            --c->position;
            if (c->database >= ctx->databases.size()) return 0;
            taken = &recordAt();
        }
    }
    CPhonSeq* seq = const_cast<CPhonSeq*>(sequenceOf(ctx, false, c->database, taken->utterance));
    UnitRef unit;
    unit.voice = int16_t(ctx->voice);
    unit.utterance = int32_t(taken->utterance);
    unit.firstPhone = taken->firstPhone;
    unit.phoneCount = 2;
    unit.startTime = taken->startTime;
    unit.duration = taken->duration;
    unit.database = c->database;
    unit.tag = 0;
    unit.plDatabase = 0;
    // Units from the lookup always cover two phonemes. The remaining count passed on is total -
    // served.
    if (!seq || PhonDescSet(out, seq, int16_t(taken->firstPhone), 2, uint16_t(c->total - c->served), &unit) != 0)
        return 0;
    return 1;
}

// k is a 1-based PL record index. It is kept in tag, where DbMReadSegment uses it to find the
// unit's entry in the PL offset table.
int DbMGetPlUnit(const DbMContext* ctx, uint32_t k, UnitRef* out) {
    if (!ctx || !out || !ctx->pl.present || k == 0 || k > ctx->pl.lookup.recordCount) return 0;
    const DbMPlRecord& r = ctx->pl.lookup.records[k - 1];
    *out = UnitRef();
    out->voice = 0;
    out->utterance = int32_t(r.utterance);
    out->firstPhone = r.firstPhone;
    out->phoneCount = r.phoneCount;
    out->startTime = r.startTime;
    out->duration = r.duration;
    out->tag = k;
    out->plDatabase = 1;
    return 1;
}

const CPhonSeq* DbMGetUnitSequence(const DbMContext* ctx, const UnitRef* unit) {
    if (!ctx || !unit) return nullptr;
    return sequenceOf(ctx, unit->plDatabase != 0, unit->database, unit->utterance);
}

CPhonSeq* DbMGetUnitSequence(DbMContext* ctx, const UnitRef* unit) {
    return const_cast<CPhonSeq*>(DbMGetUnitSequence(static_cast<const DbMContext*>(ctx), unit));
}

int DbMGetEdgePitch(const DbMContext* ctx, const UnitRef* unit, int which, float* pitch) {
    const PhonEntry* e = ctx && unit && pitch ? edgeOf(ctx, unit, which) : nullptr;
    if (!e) return 0;
    *pitch = ctx->phSU[e->symbol] == 1 ? e->pitch[2] : -48.0f;
    return 1;
}

int DbMGetEdgeVq(const DbMContext* ctx, const UnitRef* unit, int which, uint8_t* symbol, int16_t* code) {
    const PhonEntry* e = ctx && unit && symbol && code ? edgeOf(ctx, unit, which) : nullptr;
    if (!e) return 0;
    *symbol = e->symbol;
    *code = ctx->phSU[e->symbol] == 1 ? e->vqIndex : ctx->defaultVqCode;
    return 1;
}

int DbMGetPitches(const DbMContext* ctx, const UnitRef* unit, uint32_t n, float out[3]) {
    // n is 1-based within the unit, so n = 1 is firstPhone. PL units are refused.
    if (!ctx || !unit || !out || unit->plDatabase || n == 0 || n > unit->phoneCount) return 0;
    const PhonEntry* e = PhonSeqEntry(DbMGetUnitSequence(ctx, unit), uint32_t(unit->firstPhone) + n - 1);
    if (!e) return 0;
    for (int i = 0; i < 3; ++i) out[i] = e->pitch[i];
    return 1;
}

// Span test for a unit; the overload below applies it to a lookup record of a given database.
int DbMFirstPhoneSpan(const DbMContext* ctx, const UnitRef* unit, float span) {
    if (!ctx || !unit || unit->plDatabase) return 0;
    return firstPhoneSpan(ctx, DbMGetUnitSequence(ctx, unit), unit->firstPhone, unit->startTime, span);
}

int DbMFirstPhoneSpan(const DbMContext* ctx, const DbMLookupRecord& rec, uint16_t database, float span) {
    if (!ctx) return 0;
    return firstPhoneSpan(ctx, sequenceOf(ctx, false, database, rec.utterance), rec.firstPhone, rec.startTime, span);
}

// Widens the unit at each edge whose phoneme has phPX 1 and is not '#'. The start stops at the
// first phoneme's time, and the end stops at the next phoneme's time, or at the sequence length
// after the last. Returns 1 with no change for a zero margin or a PL unit.
int DbMExtendUnit(const DbMContext* ctx, UnitRef* unit, float margin, float* before, float* after) {
    if (!ctx || !unit || !before || !after) return 0;
    *before = *after = 0.0f;
    if (margin == 0.0f || unit->plDatabase) return 1;
    const CPhonSeq* s = DbMGetUnitSequence(ctx, unit);
    const PhonEntry* first = edgeOf(ctx, unit, 0);
    const PhonEntry* last = edgeOf(ctx, unit, 1);
    if (!s || !first || !last) return 0;
    const bool widenStart = first->symbol != '#' && ctx->phPX[first->symbol] == 1;
    const bool widenEnd = last->symbol != '#' && ctx->phPX[last->symbol] == 1;
    if (widenStart) {
        const float t = first->time;
        // Example: start 100, margin 10 and first phoneme at 95 give start 95 and 5 more duration.
        // In that clamped case *before stays 0; it reports margin only when the full margin fits.
        if (unit->startTime - margin > t) {
            unit->startTime -= margin;
            unit->duration += margin;
            *before = margin;
        } else {
            unit->duration += unit->startTime - t;
            unit->startTime = t;
        }
    }
    if (widenEnd) {
        const PhonEntry* next = PhonSeqEntry(s, uint32_t(unit->firstPhone) + unit->phoneCount);
        const float g = next ? next->time : PhonSeqLength(s);
        // Example: start 100, duration 50, margin 10 and limit 155 give duration 55 and *after 5.
        if (unit->startTime + unit->duration + margin < g) {
            unit->duration += margin;
            *after = margin;
        } else {
            *after = g - unit->startTime - unit->duration;
            unit->duration = g - unit->startTime;
        }
    }
    return 1;
}

// Reads kScrambleStateSize bytes at sampleArea + position to seed the ring, then 2 * count bytes
// right after them. The bytes are descrambled with the position, which is a byte offset truncated
// to 32 bits. Returns 1 on success and 0 on failure.
int ReadScrambledSamples(const plat::ReadOnlyFile& file, uint64_t sampleArea, uint64_t position, uint32_t count,
                         int16_t* out) {
    if (!file.valid() || (count && !out)) return 0;
    const uint64_t at = sampleArea + position;
    const size_t n = size_t(count) * 2;
    uint8_t state[voicefont::kScrambleStateSize];
    // Descrambled in the caller's buffer, then read as little-endian
    // samples in place.
    uint8_t* bytes = reinterpret_cast<uint8_t*>(out);
    // Guards the position sum against wrapping before the state block is read.
    if (at > UINT64_MAX - sizeof state || !file.read(at, state, sizeof state) ||
        !file.read(at + sizeof state, bytes, n))
        return 0;
    voicefont::ScrambleRing ring;
    voicefont::DescrambleInit(&ring, state);
    voicefont::DescrambleSamples(&ring, bytes, n, uint32_t(position));
    toSamples(bytes, count, out);
    return 1;
}

// Finds a unit's sample range and reads it into samples, which only ever grows; *count gives the
// number of valid samples. Returns 1 on success. *count is zeroed first, so a failure reports no
// samples.
int DbMReadSegment(const DbMContext* ctx, const UnitRef* unit, DbMCursor* cursor, std::vector<int16_t>* samples,
                   uint32_t* count) {
    if (count) *count = 0;
    if (!ctx || !unit || !cursor || !samples || !count) return 0;
    uint16_t coding = 0;
    const DbMSpeechHeader* h = speechOf(ctx, unit, &coding);
    if (!h) return 0;
    uint64_t first;
    uint64_t length;
    FILE* f;
    const plat::ReadOnlyFile* speech;
    if (unit->plDatabase) {
        const uint32_t k = unit->tag;
        // A PL unit runs from its entry's offset to the next entry that has samples, or to
        // totalSamples. Example: offsets [0, none, 500] with tag 1 give samples 0 to 500.
        if (k == 0 || k > h->entryCount || h->offsets[k - 1] == voicefont::kSpeechNoSamples) return 0;
        first = h->offsets[k - 1];
        uint64_t end = h->totalSamples;
        for (uint32_t j = k; j < h->entryCount; ++j)
            if (h->offsets[j] != voicefont::kSpeechNoSamples) {
                end = h->offsets[j];
                break;
            }
        if (end < first) return 0;
        length = end - first;
        f = cursor->plFile;
        speech = &cursor->plSpeech;
    } else {
        if (unit->database >= cursor->files.size()) return 0;
        const double rate = DbMSampleRate(ctx);
        // Times are scaled by rate / 1000, so at 16000 Hz a start of 250 lies 4000 samples past
        // the utterance's offset.
        const double start = std::floor(rate * double(unit->startTime) * 0.001);
        const double len = std::floor(rate * double(unit->duration) * 0.001);
        // Times come from the file or the caller: anything outside the
        // speech data is refused before it is used as an index.
        if (!(start >= 0.0) || !(len >= 0.0) || start > double(UINT32_MAX) || len > double(UINT32_MAX)) return 0;
        if (unit->utterance < 1 || uint32_t(unit->utterance) > h->entryCount) return 0;
        const uint32_t o = h->offsets[size_t(unit->utterance - 1)];
        if (o == voicefont::kSpeechNoSamples) return 0;
        first = uint64_t(o) + uint64_t(start);
        length = uint64_t(len);
        f = cursor->files[unit->database];
        speech = unit->database < cursor->speech.size() ? &cursor->speech[unit->database] : nullptr;
    }
    // Both branches end with the same test, so no read reaches past the speech data.
    if (first + length > h->totalSamples) return 0;
    try {
        if (samples->size() < length) samples->resize(size_t(length));
    } catch (const std::bad_alloc&) {
        return 0;
    }
    if (!readSamples(speech, f, coding, *h, first, uint32_t(length), samples->data())) return 0;
    *count = uint32_t(length);
    return 1;
}

uint32_t DbMFindUtterance(const DbMContext*, uint16_t, const char*, int) { return 0; }
