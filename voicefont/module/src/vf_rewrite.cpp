/*
 * Binds a unit's columns to the tracks of a rule interpreter, runs the voice's rewrite program
 * over them and then compacts the result. VfRewriteCreate loads the program's module once per
 * instance. VfRunRewrite binds the column buffers as tracks, resets the per-run state in
 * VfRewriteContext and calls the program's main, which in turn calls the procedures defined here
 * to save, restore, blank, fill and stress-letter spans of tracks or to look words up in a
 * lexicon. Those procedures share the context's save buffers, its kept flag and its lexicon
 * tables. Afterwards VfStripMarks removes marks, groups and repeats and moves their marker counts
 * onto the positions that stay. Positions are 1-based throughout, so position p is byte p-1 of a
 * track.
 */
#include "vfmodule/vf_rewrite.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

namespace {

// Fills positions that a restore or blank leaves empty, and most procedures treat it as no symbol.
constexpr uint8_t kEmpty = '~';

// Track k as the program numbers them (0..4) is interpreter track k + 1.
uint8_t* track(G2pRuleContext* c, int k) { return c->tracks[k + 1]; }

// Holds when 1 ≤ first ≤ last ≤ capacity; first=3 with last=2 fails.
bool inSpan(int16_t first, int16_t last) { return first >= 1 && last >= first && last <= kVfRewriteCapacity; }

// Copies the span into the buffer, at most kVfSavedSize-1 bytes, and always terminates. An invalid
// span saves an empty string. The result is always true.
bool save(G2pRuleContext* c, int k, uint8_t* to, int16_t first, int16_t last) {
    int n = 0;
    if (inSpan(first, last))
        for (int p = first; p <= last && n < kVfSavedSize - 1; ++p) to[n++] = track(c, k)[p - 1];
    to[n] = 0;
    return true;
}

bool restore(G2pRuleContext* c, int k, const uint8_t* from, int16_t first, int16_t* last) {
    // An empty span, where last is first-1, is accepted, so a saved string can be inserted.
    if (first < 1 || *last < first - 1) return false;
    int p = first;
    // Writing stops at the saved terminator, so a zero byte cannot be restored.
    for (const uint8_t* s = from; *s && p <= kVfRewriteCapacity; ++s, ++p) track(c, k)[p - 1] = *s;
    const int end = p - 1;  // last position written
    for (int q = p; q <= *last; ++q) track(c, k)[q - 1] = kEmpty;
    // A longer saved string grows the span, and every other bound track gets '~' in the new
    // positions so the tracks stay aligned. With first=2, last=3 and "abcd" saved, positions 2
    // through 5 are written, the other tracks get '~' at 4 and 5, and last becomes 5.
    if (end > *last) {
        for (int t = 0; t < kG2pMaxTracks; ++t)
            if (t != k && track(c, t))
                for (int q = *last + 1; q <= end; ++q) track(c, t)[q - 1] = kEmpty;
        *last = int16_t(end);
    }
    return true;
}

// Returns false on an invalid span and changes nothing.
bool blank(G2pRuleContext* c, int k, int16_t first, int16_t last) {
    if (!inSpan(first, last)) return false;
    std::memset(track(c, k) + first - 1, kEmpty, size_t(last - first + 1));
    return true;
}

bool isStressMark(uint8_t s) { return s == '"' || s == '\'' || s == '`'; }

// The symbol properties the stress letters use: the vowels of track 0 and
// the flagged symbols of track 2.
struct StressProps {
    const char* vowels;
    bool french;  // Z holds on flagged positions, the others become F
};
constexpr StressProps kEnuStress{"$AEIJOUY^aeiouy@\x91", false};
constexpr StressProps kFrfStress{"ieEAaOou$^\x81\x83\x88\x93\x94\x96", true};

bool isVowel(const StressProps& p, uint8_t s) { return s && std::strchr(p.vowels, s); }
// Track 2 symbols that are rewritten by the stress rules only while kept is set.
bool isFlagged(uint8_t s) { return s && std::strchr("+CMPSXcdpx", s); }

// A stress mark in track 0 starts a letter (Z, P or S) that is written into track 2 until a vowel
// has been passed or a blank or hyphen is met. With `'kat` and nothing flagged, track 2 becomes P,
// P, P, blank.
bool stressLetters(G2pRuleContext* c, const StressProps& props, int16_t first, int16_t last) {
    if (!inSpan(first, last)) return false;
    // VfRunRewrite sets kept to 0 for each run; only the program's other procedures can change it.
    const uint8_t kept = VfContextOf(c)->kept;
    uint8_t *t0 = track(c, 0), *t2 = track(c, 2);
    uint8_t letter = ' ';
    for (int p = first; p <= last; ++p) {
        const uint8_t s = t0[p - 1];
        if (s == ' ' || s == '-') letter = ' ';
        else if (s == '"') letter = 'Z';
        else if (s == '\'') letter = 'P';
        else if (s == '`') letter = 'S';
        if (props.french && letter == 'Z') {
            t2[p - 1] = 'Z';
        } else if (isFlagged(t2[p - 1]) && kept) {
            // On a flagged position Z stays Z; in English a P becomes S when the word holds a
            // hyphen and F otherwise; every other letter becomes F.
            t2[p - 1] = letter == 'Z' ? 'Z'
                      : letter == 'P' && !props.french ? (VfHyphenInWord(t0, first, last, int16_t(p)) ? 'S' : 'F')
                                                       : 'F';
        } else {
            t2[p - 1] = letter;
        }
        if (isVowel(props, s)) letter = ' ';
    }
    return true;
}

}  // namespace

// Track 0 and track 2 have one save buffer each, so a second save replaces the first before it is
// restored.
bool VfSaveTrack0(G2pRuleContext* c, int16_t* first, int16_t* last) {
    return save(c, 0, VfContextOf(c)->savedA, *first, *last);
}
bool VfSaveTrack2(G2pRuleContext* c, int16_t* first, int16_t* last) {
    return save(c, 2, VfContextOf(c)->savedB, *first, *last);
}
bool VfRestoreTrack0(G2pRuleContext* c, int16_t* first, int16_t* last) {
    return restore(c, 0, VfContextOf(c)->savedA, *first, last);
}
bool VfRestoreTrack2(G2pRuleContext* c, int16_t* first, int16_t* last) {
    return restore(c, 2, VfContextOf(c)->savedB, *first, last);
}

bool VfCopyTrack1To0(G2pRuleContext* c, int16_t* first, int16_t* last) {
    if (!inSpan(*first, *last)) return false;
    std::memcpy(track(c, 0) + *first - 1, track(c, 1) + *first - 1, size_t(*last - *first + 1));
    return true;
}

bool VfBlankTrack1(G2pRuleContext* c, int16_t* first, int16_t* last) { return blank(c, 1, *first, *last); }
bool VfBlankTrack4(G2pRuleContext* c, int16_t* first, int16_t* last) { return blank(c, 4, *first, *last); }

// The last non-empty symbol fills the whole span, so "a~b~" becomes "bbbb". An all-empty span
// returns false.
bool VfSpreadLastTrack2(G2pRuleContext* c, int16_t* first, int16_t* last) {
    if (!inSpan(*first, *last)) return false;
    uint8_t* t = track(c, 2);
    for (int p = *last; p >= *first; --p)
        if (t[p - 1] != kEmpty) {
            std::memset(t + *first - 1, t[p - 1], size_t(*last - *first + 1));
            return true;
        }
    return false;
}

// The morph value at each stress mark or 'G' in track 0 is copied to the next position whose track
// 0 symbol is not empty. The last position itself is never a source.
bool VfShiftStressMorph(G2pRuleContext* c, int16_t* first, int16_t* last) {
    if (!inSpan(*first, *last)) return false;
    uint8_t *t0 = track(c, 0), *t3 = track(c, 3);
    for (int i = *first; i < *last; ++i) {
        if (!(isStressMark(t0[i - 1]) || t0[i - 1] == 'G') || t3[i - 1] == kEmpty) continue;
        for (int j = i + 1; j <= *last; ++j)
            if (t0[j - 1] != kEmpty) {
                t3[j - 1] = t3[i - 1];
                break;
            }
    }
    return true;
}

// Scans right and then left from position until a word boundary ('#', blank or byte 25) and looks
// for '-'. The start position itself is not tested, and a start on a boundary returns false. In
// "ab-c" from position 1, position 3 is found.
bool VfHyphenInWord(const uint8_t* t0, int16_t first, int16_t last, int16_t position) {
    auto stops = [&](int p) { return t0[p - 1] == '#' || t0[p - 1] == ' ' || t0[p - 1] == 25; };
    for (int p = position; p < last && !stops(p);)
        if (t0[++p - 1] == '-') return true;
    for (int p = position; p > first && !stops(p);)
        if (t0[--p - 1] == '-') return true;
    return false;
}

bool VfStressLetters(G2pRuleContext* c, int16_t* first, int16_t* last) {
    return stressLetters(c, kEnuStress, *first, *last);
}

bool VfFrenchStressLetters(G2pRuleContext* c, int16_t* first, int16_t* last) {
    return stressLetters(c, kFrfStress, *first, *last);
}

// Leading empties take the first symbol found; later empties copy the one before them, so "~~a~b"
// becomes "aaaab". The result is true only if something was filled.
bool VfFillFromBefore(G2pRuleContext* c, int16_t* first, int16_t* last) {
    if (!inSpan(*first, *last)) return false;
    uint8_t* t = track(c, 0);
    int p = *first;
    while (p <= *last && t[p - 1] == kEmpty) ++p;
    if (p > *last) return false;
    bool filled = p > *first;
    std::memset(t + *first - 1, t[p - 1], size_t(p - *first));
    for (; p <= *last; ++p)
        if (t[p - 1] == kEmpty) {
            t[p - 1] = t[p - 2];
            filled = true;
        }
    return filled;
}

// Only positions first through last are changed; the result tells whether any blank was found.
bool VfBlankToHyphen(G2pRuleContext* c, int16_t* first, int16_t* last) {
    if (!inSpan(*first, *last)) return false;
    bool changed = false;
    for (uint8_t* s = track(c, 0) + *first - 1; s < track(c, 0) + *last; ++s)
        if (*s == ' ') {
            *s = '-';
            changed = true;
        }
    return changed;
}

// Entries are 17 bits wide, so entry n starts at bit 17n, which is word n + n/16 at bit offset
// n%16. For n=1, the low 15 bits of word 1 are shifted left by 2 and the top 2 bits of word 2 are
// added.
bool VfLex4Unpack(const uint16_t* words, uint32_t wordCount, uint32_t n, uint32_t* value) {
    const uint64_t w = uint64_t(n) + n / 16;
    const uint32_t b = n % 16;
    // Every entry reaches into the word after its first.
    if (!words || !value || w + 1 >= wordCount) return false;
    const uint32_t high = words[w] & ((1u << (16 - b)) - 1);
    *value = (high << (b + 1)) + (uint32_t(words[w + 1]) >> (15 - b));
    return true;
}

template <int K>
bool VfLexProc(G2pRuleContext* c, int16_t* first, int16_t* last) {
    static_assert(K >= 1 && K <= kVfLexiconCount);
    const G2pLexiconTables* t = VfContextOf(c)->lexicons[K];
    const VfLexWidths& w = kVfEnuLexicons[K];
    // The hit flag is cleared first, so a refused lookup reads as a miss.
    c->lexiconHit[K] = 0;
    // The lookup runs only when the table exists, its widths match this lexicon's entry and the
    // span fits its maxSpan.
    if (!t || t->params.keyWidth != w.keyBits || t->params.pointerWidth != w.pointerBits ||
        *last - *first + 1 > w.maxSpan)
        return false;
    return G2pLexProc(c, K, *t, G2pLexLookupWith, first, last);
}
// Each K from 1 to 7 is instantiated in this file, so callers elsewhere use these without seeing
// the template body.
template bool VfLexProc<1>(G2pRuleContext*, int16_t*, int16_t*);
template bool VfLexProc<2>(G2pRuleContext*, int16_t*, int16_t*);
template bool VfLexProc<3>(G2pRuleContext*, int16_t*, int16_t*);
template bool VfLexProc<4>(G2pRuleContext*, int16_t*, int16_t*);
template bool VfLexProc<5>(G2pRuleContext*, int16_t*, int16_t*);
template bool VfLexProc<6>(G2pRuleContext*, int16_t*, int16_t*);
template bool VfLexProc<7>(G2pRuleContext*, int16_t*, int16_t*);

VfRewriteContext* VfRewriteCreate(const VfRewriteProgram* program) {
    // A module is required, and its build parameters must be known, before anything is allocated.
    if (!program || !program->module || !G2pFindBuildParams(program->moduleName)) return nullptr;
    auto* ctx = new (std::nothrow) VfRewriteContext;
    if (!ctx) return nullptr;
    ctx->program = program;
    ctx->file = new (std::nothrow) G2pRuleModuleFile;
    // The module is loaded with the program's procedure table; on failure the partly built context
    // is freed.
    if (!ctx->file || ctx->file->load(program->module, program->moduleSize, program->procs, kVfProcCount) !=
                          G2pRuleFileError::Ok) {
        VfRewriteFree(ctx);
        return nullptr;
    }
    return ctx;
}

void VfRewriteFree(VfRewriteContext* ctx) {
    if (!ctx) return;
    delete ctx->file;
    delete ctx;
}

int16_t VfRunRewrite(VfRewriteContext* ctx, char* pm, char* g, char* pos, char* morph, char* inton, char* m,
                     std::string* out, char* work) {
    if (!ctx || !pm || !g || !pos || !morph || !inton || !m || !out) return 0;
    out->clear();
    const G2pRuleModule& module = ctx->file->module();
    // A program with work tracks and no work buffer returns 0 without running.
    if (module.trackCount >= kVfWorkTrackPrograms && !work) return 0;
    char* columns[] = {pm, g, pos, morph, inton, work};
    const int bound = module.trackCount >= kVfWorkTrackPrograms ? 6 : 5;
    G2pRuleContext& r = ctx->rules;
    G2pSelectRuleModule(&r, &module, *G2pFindBuildParams(ctx->program->moduleName));
    r.capacity = kVfRewriteCapacity;
    r.applied = 0;
    r.overflow = 0;
    r.readTrack = r.writeTrack = 1;
    // Every track is unbound first, so a sixth track from a previous run never stays bound.
    for (int t = 0; t < kG2pMaxTracks; ++t) r.tracks[t + 1] = nullptr;
    for (int t = 0; t < bound; ++t) {
        r.tracks[t + 1] = reinterpret_cast<uint8_t*>(columns[t]);
        if (t < 5) {
            // The phoneme and grapheme columns trade slots: t=0 uses G2pSlotIndex(1) and t=1 uses
            // G2pSlotIndex(0).
            ctx->work.slot[G2pSlotIndex(t == 0 ? 1 : t == 1 ? 0 : t)] = r.tracks[t + 1];
            ctx->work.lastWritten[t] = 0;
        }
    }
    // The marker counts are the value track the rules read.
    r.valueTrack = reinterpret_cast<uint8_t*>(m);
    r.work = &ctx->work;
    ctx->markerCounts = reinterpret_cast<uint8_t*>(m);
    ctx->kept = 0;
    std::memset(r.lexiconHit, 0, sizeof r.lexiconHit);

    // A unit longer than the interpreter's span is refused whole rather
    // than cut: the caller reports it.
    const size_t length = strnlen(pm, kVfColumnSize);
    // The span must leave room for two positions past the unit.
    if (length > size_t(kVfRewriteCapacity - 2)) return 0;
    if (bound == 6) {
        // Nothing of an earlier unit is left in the work column.
        std::memset(work, kEmpty, length);
        std::memset(work + length, 0, size_t(kVfColumnSize) - length);
    }
    int16_t last = int16_t(length);
    // The program may lengthen or shorten the unit through last.
    if (last > 0) ctx->program->main(ctx, &last);
    // An overflow or a negative length becomes 0, which makes the caller refuse the unit.
    if (r.overflow || last < 0) last = 0;
    out->assign(pm, size_t(last));
    return last;
}

// --- stripping ---------------------------------------------------------------

namespace {

// One position's symbol from each column it is stripped with, plus its marker count, held in an
// int so sums can exceed 255 before they are clamped.
struct Pos {
    char pm, g, pos, inton, work;
    int count;
};

bool isMark(char c) { return c && std::strchr("*'\"-%~<", c); }

// Moves counts that lose their position to the kept position before them,
// or, when none is kept before, to the next kept one.
void dropGroups(std::vector<Pos>& v, char open, char close, bool* unclosed) {
    std::vector<Pos> out;
    int pending = 0;
    for (size_t i = 0; i < v.size();) {
        if (v[i].pm != open) {
            out.push_back(v[i]);
            out.back().count += pending;
            pending = 0;
            ++i;
            continue;
        }
        size_t j = i + 1;
        while (j < v.size() && v[j].pm != close) ++j;
        if (j == v.size()) {
            *unclosed = true;
            return;
        }
        int sum = 0;
        for (size_t k = i; k <= j; ++k) sum += v[k].count;
        if (out.empty()) pending += sum;
        else out.back().count += sum;
        i = j + 1;
    }
    if (pending && !out.empty()) out.back().count += pending;
    v.swap(out);
}

}  // namespace

// The column length comes from pm, capped at kVfColumnSize-1. Compacted columns are written back
// and the new length is returned. The morph column is not among the arguments and keeps its bytes.
int32_t VfStripMarks(char* pm, char* g, char* pos, char* inton, char* m, char* work) {
    if (!pm || !g || !pos || !inton || !m) return 0;
    const size_t n = strnlen(pm, size_t(kVfColumnSize - 1));
    std::vector<Pos> v;
    v.reserve(n);
    // m is read unsigned, so counts from 128 to 255 stay positive.
    for (size_t i = 0; i < n; ++i) v.push_back({pm[i], g[i], pos[i], inton[i], work ? work[i] : '\0', uint8_t(m[i])});

    // 1: marks go; their counts go on to the next position.
    {
        std::vector<Pos> out;
        int carry = 0;
        for (const Pos& p : v) {
            if (isMark(p.pm)) {
                carry += p.count;
                continue;
            }
            out.push_back(p);
            out.back().count += carry;
            carry = 0;
        }
        // Counts of trailing marks go to the last kept position; a unit made only of marks ends
        // empty.
        if (carry && !out.empty()) out.back().count += carry;
        v.swap(out);
    }
    // 2, 3: groups go; an unclosed one empties the column.
    bool unclosed = false;
    dropGroups(v, '[', ']', &unclosed);
    if (!unclosed) dropGroups(v, '\\', '\\', &unclosed);
    if (unclosed) v.clear();
    // 4: a repeated symbol goes, its count to the one it repeats.
    {
        std::vector<Pos> out;
        int pending = 0;
        for (size_t i = 0; i < v.size(); ++i) {
            // Compares with the input's previous symbol, so a run "aaa" all merges into its first
            // symbol. With counts 1, 2, 0 for "aab", the result is "ab" with 3, 0. A leading '<'
            // is dropped the same way.
            const bool repeat = i > 0 && v[i].pm == v[i - 1].pm;
            if (repeat || (i == 0 && v[i].pm == '<')) {
                if (out.empty()) pending += v[i].count;
                else out.back().count += v[i].count;
                continue;
            }
            out.push_back(v[i]);
            out.back().count += pending;
            pending = 0;
        }
        v.swap(out);
    }
    for (size_t i = 0; i < v.size(); ++i) {
        pm[i] = v[i].pm;
        g[i] = v[i].g;
        pos[i] = v[i].pos;
        inton[i] = v[i].inton;
        if (work) work[i] = v[i].work;
        // Counts are clamped to one byte.
        m[i] = char(std::min(v[i].count, 255));
    }
    // m is cleared past the new length. The other columns keep their old bytes there, with pm
    // terminated.
    for (size_t i = v.size(); i < n; ++i) m[i] = 0;
    pm[v.size()] = 0;
    return int32_t(v.size());
}
