// Tone movements, duration ranges and pitch anchors.
#include "voicefont/prosodic_tables.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "model_text.h"

using voicefont::LineTokens;
using voicefont::ParseFloat;
using voicefont::SubSectionLines;

namespace {

// Sentence-type names, in the order of the sentence-type codes: entry s names the PANCHORS
// sub-section loaded into sets[s], and a sentence's sentenceType picks that set.
const char* const kSentenceTypeNames[kAnchorSentenceTypes] = {"STATEMENT", "QUESTION", "MONOWORD", "WORD"};
// Anchor-class names. The position of a name is the class code that PitchAnchorsAssign stores in
// classes and that indexes AnchorSet::records, so this order must match the class constants.
const char* const kAnchorClassNames[kAnchorClasses] = {
    "DEFAULT_ACC",  "DEFAULT_UNACC", "EXTERN_FIRST",    "EXTERN_PENULT",     "EXTERN_LAST",
    "INTERN_FIRST", "INTERN_LAST",   "EXTERN_LAST_ACC", "EXTERN_PENULT_ACC",
};

// An unknown feature name gives kDurNone, which makes DurPdfLoad reject the whole table.
uint8_t durKindFromName(const std::string& name) {
    if (name == "CLASS") return kDurClass;
    if (name == "VOICING") return kDurVoicing;
    if (name == "ACCENT") return kDurAccent;
    if (name == "PROM") return kDurProm;
    if (name == "PHRASEFINAL") return kDurPhraseFinal;
    return kDurNone;
}

// The index of a value character of a dimension; -1 when it has none.
int durIndexOfChar(const CDurPdfTable* t, int dim, uint8_t c) {
    // Cell 0 of the two-valued kinds is never reached from a character, since 'N' maps to 1 and
    // 'Y' to 2. For prominence, any character other than '1' to '3' shares cell 0.
    switch (t->kind[dim]) {
        case kDurClass: return t->classMap ? CharIndexOf(t->classMap.get(), c) : -1;
        case kDurVoicing:
        case kDurAccent:
        case kDurPhraseFinal: return c == 'N' ? 1 : c == 'Y' ? 2 : -1;
        case kDurProm: return c == '1' ? 1 : c == '2' ? 2 : c == '3' ? 3 : 0;
        default: return -1;
    }
}

// Row-major layout. For example, sizes {3,4,3} and idx {1,2,0} give (1*4+2)*3+0 = 18. A negative
// or too-large index on any dimension yields null rather than a cell.
DurRange* cellAt(CDurPdfTable* t, const int idx[3]) {
    for (int d = 0; d < 3; ++d)
        if (idx[d] < 0 || uint32_t(idx[d]) >= t->size[d]) return nullptr;
    return &t->cells[(size_t(idx[0]) * t->size[1] + size_t(idx[1])) * t->size[2] + size_t(idx[2])];
}

// Prominence 0 or 1 is unaccented and 2 or 3 is accented. Anything above 3 takes the neighbour's
// class: the previous entry in the forward pass, the next one in the backward pass.
uint8_t byProminence(unsigned prominence, uint8_t neighbour) {
    if (prominence <= 1) return kDefaultUnacc;
    if (prominence <= 3) return kDefaultAcc;
    return neighbour;
}

}  // namespace

// Any other letter maps to 0, so unknown letters share row and column 0 of the tone table.
uint32_t ToneCodeFromLetter(char letter) {
    switch (letter) {
        case 'L': return 1;
        case 'R': return 2;
        case 'H': return 3;
        case 'F': return 4;
        default: return 0;
    }
}

// Each DATA line holds a previous-tone letter, a tone letter and four numbers. The table is built
// in a local copy and copied out only on success, so a failed load leaves *table unchanged. A
// repeated letter pair keeps its last line.
int ToneMovementLoad(CToneMovementTable* table, const CVoiceIni* ini) {
    std::vector<std::string> lines;
    if (!table || !SubSectionLines(ini, "TONE_MOVEMENTS", "DATA", &lines)) return 0;
    CToneMovementTable t;
    size_t n = 0;
    for (; n < lines.size(); ++n) {
        std::vector<std::string> tok = LineTokens(lines[n]);
        // The first line with fewer than two tokens ends the data, and later lines are ignored.
        if (tok.size() < 2) break;
        ToneCell cell;
        for (int k = 0; k < 4; ++k)
            if (tok.size() < size_t(3 + k) || !ParseFloat(tok[2 + k], &cell.pair[k / 2][k % 2])) return 0;
        t.cells[ToneCodeFromLetter(tok[0][0])][ToneCodeFromLetter(tok[1][0])] = cell;
    }
    // Zero means the very first line already had fewer than two tokens.
    if (n == 0) return 0;
    *table = t;
    return 1;
}

const ToneCell* ToneMovementCell(const CToneMovementTable* table, uint32_t previousTone, uint32_t tone) {
    if (!table) return nullptr;
    // Codes above 4 fall back to row or column 0, so a non-null table always yields a cell.
    return &table->cells[previousTone <= 4 ? previousTone : 0][tone <= 4 ? tone : 0];
}

// The first three FEATURES lines define the three dimensions, each as a kind name and an alphabet
// of one-character values. The DATA lines then give a low/high range for value combinations. Every
// combination of the alphabets must end up with a range, or nothing is stored.
int DurPdfLoad(CDurPdfTable* table, const CVoiceIni* ini) {
    std::vector<std::string> lines;
    if (!table || !SubSectionLines(ini, "DUR_PDF", "FEATURES", &lines) || lines.size() < 3) return 0;
    CDurPdfTable t;
    for (int d = 0; d < 3; ++d) {
        std::vector<std::string> tok = LineTokens(lines[d]);
        if (tok.size() < 2 || tok[1].size() > 254) return 0;
        t.kind[d] = durKindFromName(tok[0]);
        t.alphabet[d] = tok[1];
        if (t.kind[d] == kDurNone) return 0;
        // Only the first CLASS dimension builds the class map; any later CLASS dimension reuses
        // it.
        if (t.kind[d] == kDurClass && !t.classMap) {
            t.classMap = std::make_unique<CCharIndexMap>();
            CharIndexMapFromString(t.classMap.get(), tok[1]);
        }
    }
    for (int d = 0; d < 3; ++d)
        t.size[d] = t.kind[d] == kDurClass ? uint32_t(t.classMap->count) + 1 : t.kind[d] == kDurProm ? 4 : 3;
    // Cells not set by a data line keep the default DurRange; the final check rejects any cell
    // whose low or high is -1.
    t.cells.assign(size_t(t.size[0]) * t.size[1] * t.size[2], DurRange());
    if (!SubSectionLines(ini, "DUR_PDF", "DATA", &lines)) return 0;
    for (const std::string& line : lines) {
        std::vector<std::string> tok = LineTokens(line);
        if (tok.size() < 3) return 0;
        int idx[3];
        for (int d = 0; d < 3; ++d) {
            // A value must be a single character from its dimension's alphabet.
            if (tok[d].size() != 1 || t.alphabet[d].find(tok[d][0]) == std::string::npos) return 0;
            idx[d] = durIndexOfChar(&t, d, uint8_t(tok[d][0]));
        }
        DurRange* cell = cellAt(&t, idx);
        if (!cell) return 0;
        DurRange r;
        // A line with a valid key but missing or unparsable numbers leaves the cell as it was
        // without failing, so only the final check catches it. A repeated key keeps its last valid
        // range.
        if (tok.size() >= 5 && ParseFloat(tok[3], &r.low) && ParseFloat(tok[4], &r.high)) *cell = r;
    }
    // Every combination of the alphabets must have its range.
    for (char c0 : t.alphabet[0])
        for (char c1 : t.alphabet[1])
            for (char c2 : t.alphabet[2]) {
                const int idx[3] = {durIndexOfChar(&t, 0, uint8_t(c0)), durIndexOfChar(&t, 1, uint8_t(c1)),
                                    durIndexOfChar(&t, 2, uint8_t(c2))};
                const DurRange* cell = cellAt(&t, idx);
                if (!cell || cell->low == -1.0f || cell->high == -1.0f) return 0;
            }
    *table = std::move(t);
    return 1;
}

// Derives each dimension's index from the phoneme the same way the alphabet characters map.
// Voicing value 2 lands on the 'N' cell and 0 or 1 on 'Y'. Accent 1 or 2 maps to itself.
// Prominence 0 or 4 maps to cell 0, 1 to 3 to itself, and higher values to no cell. Phrase-final
// is 'N' when fineSylPos is at most 4. The dummy symbol, an unmapped value or a missing range
// gives null.
const DurRange* DurPdfRange(const CDurPdfTable* table, const DbMContext* ctx, const PhonEntry* e) {
    if (!table || !ctx || !e || table->cells.empty() || e->symbol == ctx->dummy) return nullptr;
    int idx[3];
    for (int d = 0; d < 3; ++d) {
        int i = -1;
        switch (table->kind[d]) {
            case kDurClass: i = CharIndexOf(table->classMap.get(), ctx->phClass[e->symbol]); break;
            case kDurVoicing: {
                const uint8_t v = ctx->phVoicing[e->symbol];
                i = v == 2 ? 1 : v <= 1 ? 2 : -1;
                break;
            }
            case kDurAccent: i = e->accent() == 1 ? 1 : e->accent() == 2 ? 2 : -1; break;
            case kDurProm: {
                const unsigned p = e->prominence();
                i = p == 0 || p == 4 ? 0 : p <= 3 ? int(p) : -1;
                break;
            }
            case kDurPhraseFinal: i = e->fineSylPos() <= 4 ? 1 : 2; break;
            default: break;
        }
        idx[d] = i;
    }
    // The cast only reuses cellAt's index check; the cell is only read.
    const DurRange* cell = cellAt(const_cast<CDurPdfTable*>(table), idx);
    if (!cell || cell->low == -1.0f || cell->high == -1.0f) return nullptr;
    return cell;
}

// Each of the four sentence types needs a non-empty PANCHORS sub-section of lines holding a class
// name and four numbers. The presence of the EXTERN_LAST_ACC, EXTERN_PENULT_ACC and EXTERN_PENULT
// records picks the scheme, and any other mix fails. The table changes only when all four sets
// load.
int PitchAnchorsLoad(CPitchAnchorTable* table, const CVoiceIni* ini) {
    if (!table) return 0;
    AnchorSet sets[kAnchorSentenceTypes];
    for (int s = 0; s < kAnchorSentenceTypes; ++s) {
        std::vector<std::string> lines;
        if (!SubSectionLines(ini, "PANCHORS", kSentenceTypeNames[s], &lines) || lines.empty()) return 0;
        for (const std::string& line : lines) {
            std::vector<std::string> tok = LineTokens(line);
            int cls = -1;
            for (int c = 0; c < kAnchorClasses; ++c)
                if (tok[0] == kAnchorClassNames[c]) cls = c;
            if (cls < 0 || tok.size() < 5) return 0;
            // A repeated class name overwrites the earlier values.
            AnchorRecord& r = sets[s].records[cls];
            for (int k = 0; k < 4; ++k)
                if (!ParseFloat(tok[1 + k], &r.values[k])) return 0;
            r.given = 1;
        }
        const bool lastAcc = sets[s].records[kExternLastAcc].given, penultAcc = sets[s].records[kExternPenultAcc].given,
                   penult = sets[s].records[kExternPenult].given;
        if (lastAcc && penultAcc && !penult) sets[s].scheme = 1;
        else if (!lastAcc && !penultAcc && !penult) sets[s].scheme = 2;
        else if (!lastAcc && !penultAcc && penult) sets[s].scheme = 0;
        else return 0;
    }
    for (int s = 0; s < kAnchorSentenceTypes; ++s) table->sets[s] = sets[s];
    // Old class assignments are dropped, so PitchAnchorsOf gives null until the next
    // PitchAnchorsAssign.
    table->classes.clear();
    return 1;
}

// Gives each entry of the sentence an anchor class, for at most kMaxSentencePhonemes entries.
// Scheme 1 scans backwards; the other schemes scan forwards. Every failure leaves classes empty.
int PitchAnchorsAssign(CPitchAnchorTable* table, const CPhonSeq* sentence) {
    if (!table) return 0;
    table->classes.clear();
    if (!sentence || sentence->sentenceType >= uint32_t(kAnchorSentenceTypes)) return 0;
    const uint32_t n = std::min<uint32_t>(PhonSeqCount(sentence), kMaxSentencePhonemes);
    try {
        table->classes.resize(n);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    table->sentenceType = sentence->sentenceType;
    const uint8_t scheme = table->sets[table->sentenceType].scheme;
    // An entry with nothing to inherit from counts as unaccented.
    if (scheme != 1) {
        // Rules are tried in order, and the first match wins. For example, two plain entries with
        // prominence 2 then 5 both get DEFAULT_ACC, the second by inheriting from the first. Only
        // scheme 0 produces EXTERN_PENULT.
        uint8_t previous = kDefaultUnacc;
        for (uint32_t i = 0; i < n; ++i) {
            const PhonEntry& e = sentence->entries[i];
            uint8_t c;
            if (e.sylPosInSentence() == 1) c = kExternFirst;
            else if (e.sylPosInSentence() == 3) c = kExternLast;
            else if (e.fineSylPos() == 0) c = kInternFirst;
            else if (scheme == 0 && e.fineSylPos() == 5 && e.phrasePosInSentence() == 1) c = kExternPenult;
            else if (e.fineSylPos() == 6) c = kInternLast;
            else c = byProminence(e.prominence(), previous);
            table->classes[i] = previous = c;
        }
        return 1;
    }
    // Backwards from the sentence end, each entry inherits from the following one.
    uint8_t next = kDefaultUnacc;
    int counter = 0;
    bool penultSeen = false;
    for (uint32_t i = n; i-- > 0;) {
        const PhonEntry& e = sentence->entries[i];
        uint8_t c = byProminence(e.prominence(), next);
        if (e.sylPosInSentence() == 1) c = kExternFirst;
        else if (e.sylPosInSentence() == 3) c = kExternLast;
        else if (e.fineSylPos() == 0) c = kInternFirst;
        else if (e.fineSylPos() == 5) penultSeen = true;
        else if (e.fineSylPos() == 6) c = kInternLast;
        // Once the penultimate position has been passed, the counter counts syllable-final entries
        // with prominence 2 or 3. Accented default entries get EXTERN_LAST_ACC while the count is
        // 1 and EXTERN_PENULT_ACC while it is 2, and stay DEFAULT_ACC beyond that.
        if (e.fineSylPos() == 5 || penultSeen) {
            if (e.syllableFinal() && (e.prominence() == 2 || e.prominence() == 3)) ++counter;
            if (c == kDefaultAcc && counter == 1) c = kExternLastAcc;
            else if (c == kDefaultAcc && counter == 2) c = kExternPenultAcc;
        }
        table->classes[i] = next = c;
    }
    return 1;
}

// n counts from 1, so n = 1 reads entry 0's class. It gives null for 0, past the assigned entries,
// or when no valid sentence type has been assigned.
const AnchorRecord* PitchAnchorsOf(const CPitchAnchorTable* table, uint32_t n) {
    if (!table || n == 0 || n > table->classes.size() || table->sentenceType >= uint32_t(kAnchorSentenceTypes))
        return nullptr;
    return &table->sets[table->sentenceType].records[table->classes[n - 1]];
}
