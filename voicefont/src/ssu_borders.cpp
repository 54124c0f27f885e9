// The chunker: cuts each parsed sentence at the voice's border phonemes and
// hands out one target per pair of neighbouring phonemes.
#include <new>

#include "voicefont/phon_parser.h"

namespace {

uint32_t intervalLength(const CSsuBorders* c) {
    return uint32_t(c->positions[c->interval + 1] - c->positions[c->interval]);
}

}  // namespace

CSsuBorders* CSsuBordersCreate(const DbMContext* db, CPhonStringParser* parser) {
    if (!db || !db->ini || !parser) return nullptr;
    VoiceIniCursor* h = VoiceIniFindSection(db->ini, "SSU_BORDERS");
    if (!h) return nullptr;
    const char* line = VoiceIniNextLine(db->ini, h);
    CSsuBorders* c = new (std::nothrow) CSsuBorders();
    if (c) {
        c->parser = parser;
        c->borders = line ? line : "";
    }
    // The cursor handle is freed whether or not the chunker could be allocated; a section with no
    // line leaves the border set empty, so each sentence is one interval.
    VoiceIniFreeHandle(h);
    return c;
}

void CSsuBordersReset(CSsuBorders* c) {
    if (!c) return;
    c->sentence.reset();
    c->positions.clear();
    c->interval = 0;
    c->offset = 0;
    c->forced.clear();
    c->nextForced = 0;
}

void CSsuBordersFree(CSsuBorders* c) { delete c; }

int FindSsuBorders(CSsuBorders* c) {
    if (!c || !c->sentence) return 0;
    const uint32_t n = PhonSeqCount(c->sentence.get());
    // Entries are 1-based: the positions start at entry 1, end at entry n and rise strictly
    // between. For example, n = 5 with a border symbol at entry 3 gives {1,3,5}, which is two
    // intervals of length 2.
    c->positions.assign(1, 1);
    for (uint32_t k = 2; k < n; ++k) {
        bool inner = false;
        // An entry strictly inside a forced unit (neither its first nor its last) never becomes a
        // border, so the whole unit stays in one interval.
        for (const ParserForcedUnit& f : c->forced)
            inner |= k > f.position && k + 1 < uint32_t(f.position) + f.unit.phoneCount;
        if (!inner && c->borders.find(char(PhonSeqEntry(c->sentence.get(), k)->symbol)) != std::string::npos)
            c->positions.push_back(uint16_t(k));
    }
    c->positions.push_back(uint16_t(n));
    c->interval = 0;
    c->offset = 0;
    c->nextForced = 0;
    // A one-entry sentence would give {1,1}, an interval of length 0, and is refused.
    return n >= 2 ? 1 : 0;
}

int GetNextSsu(CSsuBorders* c, CPhonDesc* out, int32_t* distance) {
    if (!c || !out || !distance) return 0;
    try {
        for (;;) {
            if (c->sentence) {
                // Finished intervals are skipped. A forced unit can push the offset past the
                // length, which the >= test also catches.
                while (c->interval + 1 < c->positions.size() && c->offset >= intervalLength(c)) {
                    ++c->interval;
                    c->offset = 0;
                    if (c->interval + 1 < c->positions.size() && intervalLength(c) == 0) return 0;
                }
                if (c->interval + 1 < c->positions.size()) break;
            }
            auto seq = std::make_unique<CPhonSeq>();
            const int r = ParsePhonString(c->parser, seq.get());
            // A parser result of 2 is passed through unchanged; any other result except 1 ends
            // with 0.
            if (r != 1) return r == 2 ? 2 : 0;
            if (PhonSeqCount(seq.get()) == 0) continue;  // nothing to speak in it
            c->sentence = std::move(seq);
            c->forced.clear();
            ParserForcedUnit f;
            while (ParserNextForced(c->parser, &f) == 1) c->forced.push_back(f);
            if (!FindSsuBorders(c)) return 0;
        }
    } catch (const std::bad_alloc&) {
        return 0;
    }
    const uint32_t n = PhonSeqCount(c->sentence.get());
    const uint32_t length = intervalLength(c);
    const uint32_t b = c->positions[c->interval] + c->offset;
    // The target is the pair b, b+1. The remaining count is the pairs still left in the interval:
    // for interval 1..3 the first call gives b=1 with 1 remaining, the next gives b=2 with 0.
    if (PhonDescSet(out, c->sentence.get(), int16_t(b), 2, uint16_t(length - c->offset - 1), nullptr) != 0) return 0;
    if (c->nextForced < c->forced.size() && c->forced[c->nextForced].position == b) {
        const ParserForcedUnit& f = c->forced[c->nextForced++];
        if (PhonDescSet(out, out->seq, int16_t(b), 2, out->remaining, &f.unit) != 0) return 0;
        // The forced unit replaces the pair, and its other phoneCount-2 pairs are skipped together
        // with the increment below.
        c->offset += uint32_t(f.unit.phoneCount) - 2;
    }
    // The distance runs to the next forced unit's start, or to the sentence's end when none is
    // left.
    const uint32_t next = c->nextForced < c->forced.size() ? c->forced[c->nextForced].position : n;
    *distance = int32_t(next) - int32_t(b) - 1;
    ++c->offset;
    return 1;
}
