/*
 * Applies one set of bytecode rewrite rules from a rule module to a span of parallel symbol
 * tracks. G2pApplyRuleSet frames the span with boundary symbols and walks the set's rules in
 * order, sending simple rules to scanSimple and rule groups to scanGroup; both pick start
 * positions and call tryAt. tryAt rejects most positions through firstFails; otherwise attempt
 * builds a Matcher that matches the focus forward, the left context backward and the right context
 * forward, backtracking over choice points. Then action either rewrites the focus in place or
 * calls a procedure while the rest of the span is parked at the top of the buffer. SetRun holds
 * the state shared through the run: the last content position L, which moves as rewrites change
 * lengths, a track-1 symbol histogram used to skip rules, the read and write tracks, and the
 * backtrack budget. When the set finishes, the frame is removed, the two positions it borrowed are
 * restored and per-position counts are merged.
 */
#include "g2p/rules.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace {

// Result of matching one element: Abort means the rule itself is malformed
// or refers to something the module does not have; the attempt then fails
// as a whole, without backtracking.
enum class M { No, Yes, Abort };

// Closes each of a rule's four parts in code order: focus, left context, right context, action.
// attempt starts each part just past the previous terminator.
constexpr uint8_t kEnd = 0xFF;

// A max byte of 220 allows up to 2200 repetitions, and any other value is the limit itself. So a
// max of 0 takes nothing and succeeds only when min is 0.
int repMax(uint8_t max) { return max == 220 ? 2200 : max; }

// Backtracking over choice points takes time exponential in their number:
// a damaged or hostile module must not stall the run. Past these budgets a
// context that still needs to backtrack fails as malformed.
constexpr uint32_t kAttemptBacktracks = 1u << 16;
// The per-attempt budget is counted in Matcher::backtracks and the run-wide one in
// SetRun::backtracks, so many moderately costly attempts in one set also end the run.
constexpr uint32_t kRunBacktracks = 1u << 22;

// Declared ahead because Matcher keeps a reference to the run for its read track, span and shared
// backtrack budget.
struct SetRun;

// Matches the patterns of one rule attempt.
struct Matcher {
    SetRun& run;
    G2pRuleContext* c;
    const G2pRuleModule* m;
    int lo = 0, hi = 0;   // readable positions: the two boundaries and what lies between
    // Next position to read. It moves by dir only after a symbol is taken, so after a forward
    // focus it is one past the focus.
    int pos = 0;
    // +1 for the focus and the right context, -1 for the left context, which is read outward from
    // the focus.
    int dir = 1;
    // When set, read first passes over empty symbols. An unkeyed focus starts with it off, so its
    // first symbol is read exactly at the start position.
    bool skip = false;
    // Set by a track switch, so the next read looks at pos itself in the new track instead of
    // skipping its empties.
    bool noSkipOnce = false;
    // track is the one read now; a switch back (0xEE/0xF0) returns to prevTrack. Only one level of
    // switching is remembered.
    int track = 1;
    int prevTrack = 1;
    // Whether the focus is being matched. 0xEB and 0xF8 act only in the focus and are literals
    // elsewhere; 0xF5/0xF6 are literals in the focus; 0xF7 differs between the two.
    bool focus = true;
    // Backtracks used by this attempt, counted against kAttemptBacktracks.
    uint32_t backtracks = 0;

    Matcher(SetRun& r, G2pRuleContext* ctx);

    // Every code fetch is bounds-checked here, so truncated code makes callers return Abort
    // instead of reading past codeSize.
    bool byte(uint32_t off, uint8_t& b) const {
        if (off >= m->codeSize) return false;
        b = m->code[off];
        return true;
    }
    // Positions are 1-based: position p is index p - 1 in a track. Callers keep p inside the span.
    uint8_t sym(int t, int p) const { return c->tracks[t][p - 1]; }
    bool inSpan(int p) const { return p >= lo && p <= hi; }
    bool validTrack(int t) const { return t >= 1 && t <= m->trackCount; }

    // Steps over '~' when the skip step is on, then yields the position's symbol.
    bool read(uint8_t& s) {
        // The skip loop stops at the span's edge. If only empties remain, pos ends outside the
        // span and the read fails. read never consumes the symbol; callers move pos on success.
        if (skip && !noSkipOnce)
            while (inSpan(pos) && sym(track, pos) == kG2pEmpty) pos += dir;
        noSkipOnce = false;
        if (!inSpan(pos)) return false;
        s = sym(track, pos);
        return true;
    }

    // Rows are 1-based and columns start at kG2pBoundary, so the boundary symbol has column 0. A
    // row or symbol outside the table is treated as a malformed rule (Abort), not as a non-member.
    M classMember(int r, uint8_t s, bool& member) const {
        if (r < 1 || r > m->classCount || s < kG2pBoundary || s >= kG2pBoundary + kG2pClassColumns)
            return M::Abort;
        member = m->classes[(r - 1) * kG2pClassColumns + (s - kG2pBoundary)] != 0;
        return M::Yes;
    }
    M orderedMember(int r, uint8_t s, bool& member, uint8_t* index = nullptr) const {
        if (r < 1 || r > m->orderedCount || s < kG2pBoundary ||
            s >= kG2pBoundary + kG2pClassColumns)
            return M::Abort;
        // orderedIndex is laid out like orderedClasses and gives each member's index, which a
        // later 0xF8 in the action uses as a map column.
        size_t at = size_t(r - 1) * kG2pClassColumns + (s - kG2pBoundary);
        member = m->orderedClasses[at] != 0;
        if (index) *index = m->orderedIndex[at];
        return M::Yes;
    }
    bool validVariable(int v) const {
        // bindings is indexed from 1, so index 0 is never a variable. The bound is the smaller of
        // the fixed array size and the module's variable count.
        return v >= 1 && v <= kG2pMaxVariables && v <= m->variableCount;
    }
    M inRange(int v, uint8_t s, bool& ok) const {
        // Two bytes per variable: a kind and a 0-based row. Callers must have checked v with
        // validVariable first.
        uint8_t kind = m->variables[(v - 1) * 2], row = m->variables[(v - 1) * 2 + 1];
        // Kind 4 limits the variable to a class row and kind 5 to an ordered-class row; any other
        // kind accepts every symbol.
        if (kind == 4) return classMember(row + 1, s, ok);
        if (kind == 5) return orderedMember(row + 1, s, ok);
        ok = true;
        return M::Yes;
    }

    // One-position test shared by repetitions and groups.
    M test(uint8_t code, uint8_t arg, uint8_t s) {
        bool member = false;
        M r;
        switch (code) {
        case 0xEA:
            if (!validVariable(arg)) return M::Abort;
            // Passes while the variable is unbound or holds a different symbol; this test never
            // binds.
            return (c->bindings[arg] == 0 || s != c->bindings[arg]) ? M::Yes : M::No;
        // Both compare with the literal arg, and neither ever takes a boundary.
        case 0xF2: return (s != arg && s != kG2pBoundary) ? M::Yes : M::No;
        case 0xF3: return (s == arg && s != kG2pBoundary) ? M::Yes : M::No;
        // 0xF9 and 0xFB pass for non-members, 0xFA and 0xFC for members, of ordered or plain
        // classes respectively. A boundary always fails.
        case 0xF9: case 0xFA:
            if (s == kG2pBoundary) return M::No;
            if ((r = orderedMember(arg, s, member)) != M::Yes) return r;
            return (member == (code == 0xFA)) ? M::Yes : M::No;
        case 0xFB: case 0xFC:
            if (s == kG2pBoundary) return M::No;
            if ((r = classMember(arg, s, member)) != M::Yes) return r;
            return (member == (code == 0xFC)) ? M::Yes : M::No;
        // Binds on first use: an unbound variable takes s if s lies in its range, and later uses
        // must then equal it. bindingsMade tells the attempt to clear the bindings afterwards.
        case 0xFD: {
            if (!validVariable(arg)) return M::Abort;
            if (c->bindings[arg] != 0) return s == c->bindings[arg] ? M::Yes : M::No;
            bool ok = false;
            if ((r = inRange(arg, s, ok)) != M::Yes) return r;
            if (!ok) return M::No;
            c->bindings[arg] = s;
            c->bindingsMade = 1;
            return M::Yes;
        }
        // Unknown codes fail the position rather than aborting.
        default: return M::No;
        }
    }

    // Offset after the group tests that start at off and close with `close`.
    bool groupEnd(uint32_t off, uint8_t close, uint32_t& end) const {
        // Tests are fixed two-byte pairs, so the scan steps by two until it meets the close byte.
        // For example, tests at off and off+2 with the close at off+4 give end = off+5. kEnd, or
        // running off the code, means the group is unterminated.
        for (;;) {
            uint8_t b;
            if (!byte(off, b) || b == kEnd) return false;
            if (b == close) { end = off + 1; return true; }
            off += 2;
        }
    }

    // All group tests at position p. Track switches re-read p in another track.
    M group(uint32_t off, uint8_t close, int p) {
        // t is local, so track switches inside a group affect only this one position and never the
        // matcher's track. prev is -1 while there is no switch to undo.
        int t = track, prev = -1;
        for (;;) {
            uint8_t code, arg;
            if (!byte(off, code) || code == kEnd) return M::Abort;
            if (code == close) return M::Yes;
            if (!byte(off + 1, arg)) return M::Abort;
            off += 2;
            switch (code) {
            case 0xEF: case 0xF1:
                if (!validTrack(arg)) return M::Abort;
                prev = t;
                t = arg;
                // A boundary at p in the new track fails the group at once.
                if (sym(t, p) == kG2pBoundary) return M::No;
                break;
            case 0xEE: case 0xF0:
                // A switch back with no switch before it fails the position.
                if (prev < 0) return M::No;
                t = prev;
                prev = -1;
                break;
            case 0xEA: case 0xF2: case 0xF3: case 0xF9: case 0xFA: case 0xFB: case 0xFC:
            case 0xFD: {
                M r = test(code, arg, sym(t, p));
                if (r != M::Yes) return r;
                break;
            }
            default: break;  // ignored with its operand
            }
        }
    }

    // Reads one position and runs the group tests on it.
    M groupAt(uint32_t off, uint8_t close, bool stopAtBoundary) {
        uint8_t s;
        if (!read(s)) return M::No;
        if (stopAtBoundary && s == kG2pBoundary) return M::No;
        M r = group(off, close, pos);
        // On No, read may already have moved pos past empties; callers that go on restore it from
        // their own saved value.
        if (r == M::Yes) pos += dir;
        return r;
    }

    // Byte length of one context element, for walking over optional parts.
    bool elementEnd(uint32_t off, uint32_t& end) const {
        // Sizes follow the context layout. One-operand codes take two bytes; 0xED takes six (code,
        // min, max, test code, test arg, close); groups take a three-byte header (code, min, max)
        // followed by test pairs up to the close byte; literals take one byte.
        uint8_t b;
        if (!byte(off, b) || b == kEnd) return false;
        switch (b) {
        case 0xEA: case 0xEE: case 0xEF: case 0xF0: case 0xF1: case 0xF2: case 0xF3:
        case 0xF5: case 0xF6: case 0xF9: case 0xFA: case 0xFB: case 0xFC: case 0xFD:
            end = off + 2;
            return end <= m->codeSize;
        case 0xED:
            end = off + 6;
            return end <= m->codeSize;
        case 0xF4: case 0xF7:
            return groupEnd(off + 3, b, end);
        default:
            end = off + 1;
            return true;
        }
    }

    // From off (inside a choice part), finds the marker that matches: the
    // closing (kind, 0) at the same nesting level, or for an alternative
    // search the marker (0xF6, want). Returns the offset after the marker.
    bool findMarker(uint32_t off, uint8_t kind, int want, uint32_t& after, bool& found) const {
        // level counts choice parts opened during the search, so markers of nested parts are
        // passed over. For example, asking for alternative 3 of a part with two alternatives
        // reaches its closing (0xF6, 0) and reports found false, with after past that marker.
        int level = 0;
        found = false;
        for (;;) {
            uint8_t b, k;
            if (!byte(off, b) || b == kEnd) return false;
            if (b == 0xF5 || b == 0xF6) {
                if (!byte(off + 1, k)) return false;
                if (level == 0 && b == kind && (k == want || k == 0)) {
                    after = off + 2;
                    found = k == want;
                    return true;
                }
                // k 1 opens a nested part and k 0 closes one. Other k values at deeper levels
                // belong to nested alternatives and leave level unchanged.
                if (k == 1) ++level;
                else if (k == 0) --level;
                if (level < 0) return false;
            }
            uint32_t end;
            // The marker pair itself is stepped over by elementEnd as a two-byte element.
            if (!elementEnd(off, end)) return false;
            off = end;
        }
    }

    // Any element except the context choice markers.
    M element(uint32_t off, uint32_t& next);
    M matchFocus(uint32_t off, int start, bool keyed, uint32_t& end, int& e);
    M matchContext(uint32_t off, int start, int direction, uint32_t& end);
};

struct SetRun {
    G2pRuleContext* c;
    const G2pRuleModule* m;
    int first = 0;  // opening boundary
    int L = 0;      // last content position
    uint16_t hist[256] = {};
    int readTrack = 1, writeTrack = 1;
    bool result = false;
    bool ended = false;
    uint32_t backtracks = 0;

    void histRemove(int from, int to) {
        for (int p = from; p <= to; ++p) {
            uint16_t& h = hist[c->tracks[1][p - 1]];
            if (h) --h;
        }
    }
    void histAdd(int from, int to) {
        for (int p = from; p <= to; ++p) ++hist[c->tracks[1][p - 1]];
    }
    void addCount(int p, int n) {
        if (!c->valueTrack || n == 0) return;
        uint8_t& v = c->valueTrack[p - 1];
        v = uint8_t(std::min(255, v + n));
    }
    int count(int p) const { return c->valueTrack ? c->valueTrack[p - 1] : 0; }
    void setCount(int p, uint8_t n) {
        if (c->valueTrack) c->valueTrack[p - 1] = n;
    }
    // Moves positions from..to (inclusive) to start at dest in every track.
    void move(int from, int to, int dest) {
        if (to < from) return;
        size_t n = size_t(to - from + 1);
        for (int t = 1; t <= m->trackCount; ++t)
            std::memmove(c->tracks[t] + dest - 1, c->tracks[t] + from - 1, n);
        if (c->valueTrack) std::memmove(c->valueTrack + dest - 1, c->valueTrack + from - 1, n);
    }

    void overflow() {
        c->overflow = 1;
        ended = true;
        result = true;
    }

    // Whether an unkeyed attempt of rule at p fails on the focus's first
    // symbol. Such an attempt is then not made; what it would have left
    // behind in the context is left the same.
    bool cannotStart(int rule, int p) {
        if (!m->focusLead) return false;
        const int16_t lead = m->focusLead[rule - 1];
        if (lead < 0 || p < first || p > L + 1 || c->tracks[readTrack][p - 1] == lead) return false;
        passOver();
        return true;
    }
    // What an attempt that fails on its first symbol leaves behind.
    void passOver() {
        c->focusToEnd = 0;
        c->memberIndex = 0;
        if (c->bindingsMade) {
            std::memset(c->bindings, 0, size_t(std::min<int>(m->variableCount, kG2pMaxVariables)) + 1);
            c->bindingsMade = 0;
        }
        c->applied = 0;
    }
    int16_t leadOf(int rule) const { return m->focusLead ? m->focusLead[rule - 1] : int16_t(-1); }
    // The first position from p up to `to` whose symbol in the read track is
    // s; to + 1 when there is none.
    int nextWith(uint8_t s, int p, int to) const {
        if (p > to) return p;
        const uint8_t* t = c->tracks[readTrack];
        const void* hit = std::memchr(t + p - 1, s, size_t(to - p + 1));
        return hit ? int(static_cast<const uint8_t*>(hit) - t) + 1 : to + 1;
    }
    // The last position from p down to `from` with symbol s; from - 1 when
    // there is none.
    int previousWith(uint8_t s, int p, int from) const {
        if (p < from) return p;
        const uint8_t* t = c->tracks[readTrack];
        const void* hit = memrchr(t + from - 1, s, size_t(p - from + 1));
        return hit ? int(static_cast<const uint8_t*>(hit) - t) + 1 : from - 1;
    }
    enum FirstTest { kPasses, kFails, kUnsure };
    inline FirstTest firstTest(uint8_t code, uint8_t arg, uint8_t s) const;
    inline bool firstFails(uint32_t off, int start, bool keyed) const;
    // An attempt; those that fail on their first symbol cost no matcher.
    bool tryAt(int rule, int p, bool keyed, uint32_t focusOff, int& advance) {
        if (firstFails(focusOff, keyed ? p + 1 : p, keyed)) {
            advance = 0;
            passOver();
            return false;
        }
        return attempt(rule, p, keyed, focusOff, advance);
    }
    bool attempt(int rule, int p, bool keyed, uint32_t focusOff, int& advance);
    bool action(int rule, uint32_t off, int s, int e, int& advance);
    bool plainAction(int rule, uint32_t off, int s, int e, int& advance);
    bool callProc(uint8_t k, int s, int e, int& advance);
    void scanSimple(int rule, int type, uint32_t off, bool& applied);
    void scanGroup(int rule, int type, bool& applied);
};

// The matcher may read from the opening boundary at first to the closing boundary at L + 1, so
// contexts can test boundaries. L is taken when the matcher is built, which is once per attempt.
Matcher::Matcher(SetRun& r, G2pRuleContext* ctx) : run(r), c(ctx), m(ctx->module) {
    lo = r.first;
    hi = r.L + 1;
}

M Matcher::element(uint32_t off, uint32_t& next) {
    uint8_t b, a = 0, s;
    if (!byte(off, b)) return M::Abort;
    // next defaults to one byte past off; operand() reads the argument and moves next to two.
    next = off + 1;
    auto operand = [&]() {
        if (!byte(off + 1, a)) return false;
        next = off + 2;
        return true;
    };
    switch (b) {
    // In the focus a boundary never satisfies a variable test; in contexts it may. The test here
    // never binds.
    case 0xEA:
        if (!operand()) return M::Abort;
        if (!validVariable(a)) return M::Abort;
        if (!read(s)) return M::No;
        if (focus && s == kG2pBoundary) return M::No;
        if (test(0xEA, a, s) != M::Yes) return M::No;
        pos += dir;
        return M::Yes;
    // Takes the rest of the span: pos jumps to the closing boundary, so the focus ends at L + 1,
    // and focusToEnd later adds one to a procedure's advance. Outside the focus this byte is
    // compared as a literal.
    case 0xEB:
        if (!focus) break;
        pos = hi;
        c->focusToEnd = 1;
        return M::Yes;
    // Skips empties in the current direction, whatever skip says.
    case 0xEC:
        while (inSpan(pos) && sym(track, pos) == kG2pEmpty) pos += dir;
        return M::Yes;
    // Greedy, with no backtracking. It takes as many single-test positions as it can up to max,
    // stopping at a boundary or at the first failure with pos restored, then succeeds only if at
    // least min were taken. For example, min 1 and max 3 of 0xF3 x over x x y takes two and
    // succeeds.
    case 0xED: {
        uint8_t mn, mx, code, arg, close;
        if (!byte(off + 1, mn) || !byte(off + 2, mx) || !byte(off + 3, code) ||
            !byte(off + 4, arg) || !byte(off + 5, close) || close != 0xED)
            return M::Abort;
        next = off + 6;
        int n = 0, max = repMax(mx);
        while (n < max) {
            int save = pos;
            if (!read(s) || s == kG2pBoundary) { pos = save; break; }
            M r = test(code, arg, s);
            if (r == M::Abort) return r;
            if (r == M::No) { pos = save; break; }
            pos += dir;
            ++n;
        }
        return n >= mn ? M::Yes : M::No;
    }
    // Returns to the track before the last switch; noSkipOnce keeps the next read at the same
    // position.
    case 0xEE: case 0xF0:
        if (!operand()) return M::Abort;
        track = prevTrack;
        noSkipOnce = true;
        return M::Yes;
    case 0xEF: case 0xF1:
        if (!operand()) return M::Abort;
        if (!validTrack(a)) return M::Abort;
        prevTrack = track;
        track = a;
        noSkipOnce = true;
        return M::Yes;
    case 0xF2: case 0xF3: case 0xF9: case 0xFA: case 0xFB: case 0xFC: case 0xFD: {
        if (!operand()) return M::Abort;
        if (!read(s)) return M::No;
        M r = test(b, a, s);
        if (r == M::Yes) pos += dir;
        return r;
    }
    // A group repeated greedily like 0xED; each round tests one position and never takes a
    // boundary.
    case 0xF4: {
        uint8_t mn, mx;
        uint32_t end;
        if (!byte(off + 1, mn) || !byte(off + 2, mx) || !groupEnd(off + 3, 0xF4, end))
            return M::Abort;
        next = end;
        int n = 0, max = repMax(mx);
        while (n < max) {
            int save = pos;
            M r = groupAt(off + 3, 0xF4, true);
            if (r == M::Abort) return r;
            if (r == M::No) { pos = save; break; }
            ++n;
        }
        return n >= mn ? M::Yes : M::No;
    }
    // In the focus these choice markers are ordinary literals. matchContext handles them itself
    // and never passes them here.
    case 0xF5: case 0xF6:
        if (!focus) return M::Abort;  // handled by matchContext
        break;
    // In the focus a group has no min/max header and tests exactly one position, which may be a
    // boundary.
    case 0xF7: {
        if (!focus) return M::Abort;  // handled by matchContext
        uint32_t end;
        if (!groupEnd(off + 1, 0xF7, end)) return M::Abort;
        next = end;
        return groupAt(off + 1, 0xF7, false);
    }
    // Focus only. An ordered-class member test that also records the member's index for the
    // action's 0xF8 map lookup.
    case 0xF8: {
        if (!focus) break;
        if (!operand()) return M::Abort;
        if (!read(s)) return M::No;
        bool member = false;
        uint8_t index = 0;
        M r = orderedMember(a, s, member, &index);
        if (r != M::Yes) return r;
        if (!member) return M::No;
        c->memberIndex = index;
        pos += dir;
        return M::Yes;
    }
    // A part terminator where an element was expected.
    case kEnd:
        return M::Abort;
    default:
        break;
    }
    // A literal; only a literal 14 matches a boundary.
    if (!read(s) || s != b) return M::No;
    pos += dir;
    return M::Yes;
}

M Matcher::matchFocus(uint32_t off, int start, bool keyed, uint32_t& end, int& e) {
    focus = true;
    pos = start;
    dir = 1;
    // A keyed focus passes over empties after the key on its first read; an unkeyed one reads
    // exactly at start. From the second element on, empties are always skipped.
    skip = keyed;
    noSkipOnce = false;
    track = prevTrack = run.readTrack;
    for (;;) {
        uint8_t b;
        if (!byte(off, b)) return M::Abort;
        // end points past the terminator, at the left context. e is one past the last position the
        // focus took.
        if (b == kEnd) {
            end = off + 1;
            e = pos;
            return M::Yes;
        }
        uint32_t next;
        M r = element(off, next);
        if (r != M::Yes) return r;
        off = next;
        skip = true;
    }
}

M Matcher::matchContext(uint32_t off, int start, int direction, uint32_t& end) {
    focus = false;
    pos = start;
    dir = direction;
    skip = true;
    noSkipOnce = false;
    track = prevTrack = run.readTrack;
    // Each call empties the choice stack, so the left context's choice points are gone before the
    // right context starts. Backtracking never crosses parts or reaches back into the focus.
    c->choiceDepth = 0;

    // The stack fills from index 1. Each choice point keeps the read state at the moment it is
    // pushed, which restore puts back.
    auto push = [&](const G2pChoicePoint& cp) {
        if (c->choiceDepth >= kG2pMaxChoicePoints) return false;
        G2pChoicePoint& top = c->choice[++c->choiceDepth];
        top = cp;
        top.position = int16_t(pos);
        top.skipStep = int16_t(skip ? dir : 0);
        top.readTrack = uint8_t(track);
        top.prevTrack = uint8_t(prevTrack);
        return true;
    };
    auto restore = [&](const G2pChoicePoint& cp) {
        pos = cp.position;
        skip = cp.skipStep != 0;
        track = cp.readTrack;
        prevTrack = cp.prevTrack;
        noSkipOnce = false;
    };

    for (;;) {
        uint8_t b, k = 0;
        if (!byte(off, b)) return M::Abort;
        M r = M::Yes;
        // end is left at the terminator itself; attempt starts the next part at end + 1.
        if (b == kEnd) {
            end = off;
            c->choiceDepth = 0;
            return M::Yes;
        }
        if (b == 0xF5 || b == 0xF6) {
            if (!byte(off + 1, k)) return M::Abort;
            // k 1 opens a part. An optional part (0xF5) is first tried as absent: matching goes on
            // after its close, and on backtrack it resumes inside the part once. Alternatives
            // (0xF6) begin with the first, which follows the open marker directly.
            if (k == 1) {
                G2pChoicePoint cp;
                cp.kind = b;
                cp.resume = off + 2;
                cp.alternative = 1;
                if (!push(cp)) return M::Abort;
                if (b == 0xF5) {
                    // Tried first as absent.
                    uint32_t after;
                    bool found;
                    if (!findMarker(off + 2, 0xF5, 0, after, found)) return M::Abort;
                    off = after;
                } else {
                    off += 2;
                }
            } else if (k == 0 || b == 0xF5) {
                off += 2;
            } else {
                // End of a taken alternative: go past the closing marker.
                uint32_t after;
                bool found;
                if (!findMarker(off + 2, 0xF6, 0, after, found)) return M::Abort;
                off = after;
            }
            continue;
        }
        // A context group. Its min positions must match first; a choice point then lets
        // backtracking add one position at a time up to max, so the shortest match is tried first.
        if (b == 0xF7) {
            uint8_t mn, mx;
            uint32_t gend;
            if (!byte(off + 1, mn) || !byte(off + 2, mx) || !groupEnd(off + 3, 0xF7, gend))
                return M::Abort;
            for (int i = 0; i < mn && r == M::Yes; ++i) r = groupAt(off + 3, 0xF7, true);
            if (r == M::Yes) {
                G2pChoicePoint cp;
                cp.kind = 0xF7;
                cp.count = mn;
                cp.max = uint16_t(repMax(mx));
                cp.group = off + 3;
                cp.resume = gend;
                if (!push(cp)) return M::Abort;
                off = gend;
                continue;
            }
        } else {
            uint32_t next;
            r = element(off, next);
            if (r == M::Yes) {
                off = next;
                continue;
            }
        }
        if (r == M::Abort) return r;

        // Backtrack to the most recent choice point that still has a way on.
        for (;;) {
            if (c->choiceDepth == 0) return M::No;
            if (++backtracks > kAttemptBacktracks || ++run.backtracks > kRunBacktracks) return M::Abort;
            G2pChoicePoint& cp = c->choice[c->choiceDepth];
            // The optional part is now tried as present, from the state saved at its open marker.
            // It is popped, so it is tried only once.
            if (cp.kind == 0xF5) {
                restore(cp);
                off = cp.resume;
                --c->choiceDepth;
                break;
            }
            // Moves to the next alternative. When findMarker reaches the closing marker instead,
            // the part is exhausted and popped.
            if (cp.kind == 0xF6) {
                uint32_t after;
                bool found;
                if (!findMarker(cp.resume, 0xF6, cp.alternative + 1, after, found)) return M::Abort;
                if (!found) {
                    --c->choiceDepth;
                    continue;
                }
                restore(cp);
                cp.alternative++;
                cp.resume = after;
                off = after;
                break;
            }
            // 0xF7: one more position.
            if (cp.count >= cp.max) {
                --c->choiceDepth;
                continue;
            }
            // Extends from where the previous extension ended, since cp.position is updated after
            // each success.
            restore(cp);
            M g = groupAt(cp.group, 0xF7, true);
            if (g == M::Abort) return g;
            if (g == M::No) {
                --c->choiceDepth;
                continue;
            }
            cp.count++;
            cp.position = int16_t(pos);
            off = cp.resume;
            break;
        }
    }
}

// How a focus's first element (code, arg) takes the symbol s when it tests
// one symbol without side effects; kUnsure for every other element, which
// the matcher has to decide.
inline SetRun::FirstTest SetRun::firstTest(uint8_t code, uint8_t arg, uint8_t s) const {
    // Rows or symbols outside the tables give kUnsure, so the matcher, not this shortcut, reports
    // them as malformed.
    auto member = [&](const uint8_t* rows, uint16_t count, bool want) {
        if (s == kG2pBoundary) return kFails;
        if (arg < 1 || arg > count || s < kG2pBoundary || s >= kG2pBoundary + kG2pClassColumns) return kUnsure;
        const bool in = rows[size_t(arg - 1) * kG2pClassColumns + (s - kG2pBoundary)] != 0;
        return in == want ? kPasses : kFails;
    };
    switch (code) {
    case 0xF2: return s != arg && s != kG2pBoundary ? kPasses : kFails;
    case 0xF3: return s == arg && s != kG2pBoundary ? kPasses : kFails;
    case 0xF9: case 0xFA: return member(m->orderedClasses, m->orderedCount, code == 0xFA);
    case 0xFB: case 0xFC: return member(m->classes, m->classCount, code == 0xFC);
    case 0xEA: case 0xEB: case 0xEC: case 0xED: case 0xEE: case 0xEF: case 0xF0: case 0xF1: case 0xF4:
    case 0xF7: case 0xF8: case 0xFD: case kEnd:
        return kUnsure;
    // Matches element: every code it treats as a literal in the focus, including 0xF5, 0xF6 and
    // 0xFE, is compared directly.
    default:  // a literal
        return s == code ? kPasses : kFails;
    }
}

// Whether the focus's first element fails on the first symbol it reads
// (read as the matcher reads it). Most attempts end there, and this answers
// without setting a matcher up; false whenever the matcher has to decide.
inline bool SetRun::firstFails(uint32_t off, int start, bool keyed) const {
    // Requires the operand byte to exist even for a literal, leaving truncated code to the
    // matcher.
    if (off + 1 >= m->codeSize) return false;
    const uint8_t* t = c->tracks[readTrack];
    const int hi = L + 1;
    int p = start;
    // Mirrors matchFocus: only a keyed focus skips empties before its first read, and a read
    // outside the span is left to the matcher.
    if (keyed)
        while (p >= first && p <= hi && t[p - 1] == kG2pEmpty) ++p;
    if (p < first || p > hi) return false;
    return firstTest(m->code[off], m->code[off + 1], t[p - 1]) == kFails;
}

bool SetRun::attempt(int rule, int p, bool keyed, uint32_t focusOff, int& advance) {
    Matcher mt(*this, c);
    advance = 0;
    c->focusToEnd = 0;
    c->memberIndex = 0;
    bool applied = false;
    uint32_t leftOff, rightOff, actionOff;
    int e = 0;
    // For a keyed rule the key at p counts as part of the rewritten span s..e-1 but is not tested
    // here; the scan chose p because it holds the key.
    int s = p;
    // The focus goes first so its bindings constrain both contexts, and e may not pass the closing
    // boundary. The left context reads leftward from s - 1 and the right context from e; each part
    // starts one past the previous terminator.
    if (mt.matchFocus(focusOff, keyed ? p + 1 : p, keyed, leftOff, e) == M::Yes &&
        e <= L + 1 &&
        mt.matchContext(leftOff, s - 1, -1, rightOff) == M::Yes &&
        mt.matchContext(rightOff + 1, e, 1, actionOff) == M::Yes) {
        c->focusLength = int16_t(e - s);
        applied = action(rule, actionOff + 1, s, e, advance);
    }
    // Bindings last one attempt: whether it applied or not, they are cleared from index 0 through
    // the last variable.
    if (c->bindingsMade) {
        int n = std::min<int>(m->variableCount, kG2pMaxVariables);
        std::memset(c->bindings, 0, size_t(n) + 1);
        c->bindingsMade = 0;
    }
    c->applied = applied;
    return applied;
}

bool SetRun::action(int rule, uint32_t off, int s, int e, int& advance) {
    if (off >= m->codeSize) return false;
    if (m->code[off] != 0xFE) return plainAction(rule, off, s, e, advance);
    if (off + 1 >= m->codeSize) return false;
    uint8_t k = m->code[off + 1];
    int focusLen = e - s;
    // 0xFE with k 1 or 2 keeps the text and reports it applied, with advance focus length - 1 so a
    // forward scan resumes just after the focus; k 2 also ends the set. k 0 never applies, and
    // other k call procedure k.
    if (k == 1 || k == 2) {
        advance = focusLen - 1;
        if (k == 2) ended = true;
        result = true;
        return true;
    }
    if (k == 0) return false;
    return callProc(k, s, e, advance);
}

bool SetRun::plainAction(int rule, uint32_t off, int s, int e, int& advance) {
    int focusLen = e - s;
    int outLen = m->outLength[rule - 1];
    int pad = 0;
    // With 0xE9 first, an output shorter than the focus is padded to the focus length, and each
    // 0xEC in the action writes pad empties. For example, focus length 3 with outLen 1 gives pad 2
    // and outLen 3.
    if (m->code[off] == 0xE9) {
        ++off;
        if (outLen < focusLen) {
            pad = focusLen - outLen;
            outLen = focusLen;
        }
    }
    // Check every reference before anything is changed.
    for (uint32_t i = off;;) {
        if (i >= m->codeSize) return false;
        uint8_t b = m->code[i];
        if (b == kEnd) break;
        if (b == 0xEE || b == 0xF0 || b == 0xEF || b == 0xF1 || b == 0xF8 || b == 0xFD ||
            b == 0xFE) {
            if (i + 1 >= m->codeSize) return false;
            uint8_t a = m->code[i + 1];
            // A track switch must name an existing track, a map lookup needs a valid row and a
            // member index recorded by the focus, and a variable must be in range.
            if ((b == 0xEF || b == 0xF1) && (a < 1 || a > m->trackCount)) return false;
            if (b == 0xF8 && (a < 1 || a > m->mapRows || c->memberIndex < 1 ||
                              c->memberIndex > m->mapWidth))
                return false;
            if (b == 0xFD && (a < 1 || a > kG2pMaxVariables || a > m->variableCount)) return false;
            i += 2;
        } else {
            ++i;
        }
    }

    int delta = outLen - focusLen;
    // The grown span plus its closing boundary must stay below capacity. For example, capacity
    // 100, L 97 and delta 2 give 99 >= 99, an overflow, which ends the run and still counts as
    // applied.
    if (delta > 0 && L + delta >= c->capacity - 1) {
        overflow();
        return true;
    }
    // The histogram follows track 1 only. The old focus comes out here and the new output is added
    // back below.
    histRemove(s, e - 1);
    if (delta < 0) {
        // Counts of the dropped positions s + outLen..e - 1 are summed and, after the shift, added
        // to the position now right after the output. For example, with s 5, e 8 and outLen 1, the
        // counts of 6 and 7 go to position 6, which then holds what was at 8.
        int gone = 0;
        for (int p = s + outLen; p < e; ++p) gone += count(p);
        move(e, L + 1, s + outLen);
        addCount(s + outLen, gone);
    } else if (delta > 0) {
        move(e, L + 1, e + delta);
        for (int p = e; p < e + delta; ++p) {
            for (int t = 1; t <= m->trackCount; ++t) c->tracks[t][p - 1] = kG2pEmpty;
            setCount(p, 0);
        }
    }
    L += delta;

    int out = s, t = writeTrack;
    // Writes past s + outLen - 1 are dropped, so the output never exceeds outLen.
    auto put = [&](uint8_t x) {
        if (out < s + outLen) c->tracks[t][out - 1] = x;
        ++out;
    };
    for (uint32_t i = off; m->code[i] != kEnd;) {
        uint8_t b = m->code[i];
        uint8_t a = (i + 1 < m->codeSize) ? m->code[i + 1] : 0;
        switch (b) {
        case 0xEC:
            for (int j = 0; j < pad; ++j) put(kG2pEmpty);
            ++i;
            break;
        // Switches inside the action change only the track written, starting from the set's write
        // track.
        case 0xEE: case 0xF0: t = writeTrack; i += 2; break;
        case 0xEF: case 0xF1: t = a; i += 2; break;
        case 0xF8: put(m->mapTable[size_t(a - 1) * size_t(m->mapWidth) + c->memberIndex - 1]); i += 2; break;
        case 0xFD: put(c->bindings[a]); i += 2; break;
        // Other 0xFE pairs are passed over in the action.
        case 0xFE: i += 2; break;
        default: put(b); ++i; break;
        }
    }
    histAdd(s, s + outLen - 1);
    // The forward scan resumes at p + outLen, just after the output.
    advance = outLen - 1;
    result = true;
    return true;
}

bool SetRun::callProc(uint8_t k, int s, int e, int& advance) {
    // k indexes procs from 0 and must be below procCount with a non-null entry.
    if (k >= m->procCount || !m->procs || !m->procs[k]) return false;
    int cap = c->capacity;
    int parked = L + 2 - e;       // the rest of the span with its closing boundary
    // The rest of the span is parked at the top of the buffer and capacity is lowered, so the
    // procedure, which may run rule sets of its own, stays below it. For example, capacity 100, L
    // 20 and e 10 move positions 10..21 (12 with the boundary) to 89..100, and capacity becomes
    // 88.
    int lowered = cap - parked;
    if (e - 1 >= lowered - 1) {   // no room for the procedure's own framing
        overflow();
        return true;
    }
    histRemove(s, e - 1);
    move(e, L + 1, lowered + 1);
    if (c->valueTrack)
        for (int p = e; p <= std::min(L + 1, lowered); ++p) setCount(p, 0);
    c->capacity = uint16_t(lowered);
    c->procDepth++;
    // ruleSetRan is cleared so that afterwards it shows whether the procedure ran a rule set,
    // which then has already merged counts itself.
    c->ruleSetRan = 0;
    // focusToEnd is saved and put back because a rule set run inside the procedure overwrites it.
    int16_t keepToEnd = c->focusToEnd;
    // The procedure gets the focus as s..e-1 and returns the last position of its output through
    // last16.
    int16_t first16 = int16_t(s), last16 = int16_t(e - 1);
    bool ok = m->procs[k](c, &first16, &last16);
    c->focusToEnd = keepToEnd;
    c->procDepth--;
    int last = last16;
    // Overflow inside the procedure, or output reaching the parked area, ends the run.
    if (c->overflow || last >= lowered - 1) {
        c->capacity = uint16_t(cap);
        overflow();
        return true;
    }
    // A last below s - 1 is taken as empty output.
    if (last < s - 1) last = s - 1;
    if (!c->ruleSetRan && c->valueTrack) {
        // Counts of positions the procedure removed stay with the span.
        int gone = 0;
        for (int p = last + 1; p <= e - 1; ++p) {
            gone += count(p);
            setCount(p, 0);
        }
        // Positions the procedure dropped are cleared, and their counts go to the last output
        // position, or to position last + 1 when track 2 holds a boundary there. Positions the
        // procedure added get count 0.
        bool boundaryAfter = m->trackCount >= 2 && c->tracks[2][last] == kG2pBoundary;
        addCount(boundaryAfter ? last + 1 : last, gone);
        for (int p = e; p <= last; ++p) setCount(p, 0);
    }
    histAdd(s, last);
    // advance is last - s when the procedure succeeded, plus one when the focus ran to the span's
    // end.
    advance = (ok ? last - s : 0) + (c->focusToEnd ? 1 : 0);
    // Unpark the rest of the span directly after the procedure's output.
    addCount(lowered + 1, count(last + 1));
    move(lowered + 1, lowered + parked, last + 1);
    c->capacity = uint16_t(cap);
    // The closing boundary lands at last + parked, so the last content position is one before it.
    // For example, last 12 and parked 12 put the boundary at 24 and L at 23.
    L = last + parked - 1;
    if (ok) result = true;
    return ok;
}

void SetRun::scanSimple(int rule, int type, uint32_t off, bool& applied) {
    // Types 1 to 4 are keyed, with the key byte just before the focus code. Odd types scan forward
    // and even types backward. Types 1, 2, 5 and 6 apply at every match; the others stop after the
    // first.
    const bool keyed = type <= 4;
    const bool forward = type % 2 == 1;
    const bool all = type == 1 || type == 2 || type == 5 || type == 6;
    uint8_t key = 0;
    if (keyed) {
        if (off >= m->codeSize) return;
        key = m->code[off++];
    }
    const int left = m->leftLength[rule - 1], right = m->rightLength[rule - 1];
    // Start positions leave room for the rule's left-context length after the opening boundary;
    // for example, first 1 and left 2 give from 4. top is recomputed each time because L changes
    // as rules apply.
    const int from = first + 1 + left;
    auto top = [&]() { return keyed ? L - right : L + 1 - right; };
    // Only positions that hold the key, or the symbol the focus must begin
    // with, are tried; passing over the others leaves what failing there
    // would have left.
    const int lead = keyed ? key : leadOf(rule);
    // Or, for the other unkeyed rules, the positions whose symbol the
    // focus's first element does not refuse.
    const bool tested = !keyed && lead < 0 && off + 1 < m->codeSize;
    const uint8_t code = tested ? m->code[off] : 0, arg = tested ? m->code[off + 1] : 0;
    auto refused = [&](int p) { return firstTest(code, arg, c->tracks[readTrack][p - 1]) == kFails; };
    int adv = 0;
    if (forward) {
        for (int p = from; !ended;) {
            if (lead >= 0) {
                const int q = nextWith(uint8_t(lead), p, top());
                // Skipped positions of an unkeyed rule call passOver, so the context looks as
                // after a failed attempt; skipped positions of a keyed rule leave the context as
                // it is.
                if (!keyed && q > p) passOver();
                p = q;
            } else if (tested) {
                int q = p;
                for (const int to = top(); q <= to && refused(q);) ++q;
                if (q > p) passOver();
                p = q;
            }
            if (p > top()) break;
            int lastBefore = L;
            int next = p + 1;
            if (tryAt(rule, p, keyed, off, adv)) {
                applied = true;
                if (!all) break;
                // If advance leaves next at or before p while the span did not shrink, the scan
                // steps one position to make progress. After a deletion, such as an empty output
                // (advance -1, so next = p), retrying at p reads the symbols that moved into it.
                next = p + adv + 1;
                if (next <= p && L >= lastBefore) next = p + 1;  // always make progress
            }
            p = next;
        }
    } else {
        // A backward scan ignores advance and always steps one position left, applying again at
        // each match when the type allows.
        for (int p = top(); p >= from && !ended; --p) {
            if (lead >= 0) {
                const int q = previousWith(uint8_t(lead), p, from);
                if (!keyed && q < p) passOver();
                p = q;
                if (p < from) break;
            } else if (tested) {
                int q = p;
                while (q >= from && refused(q)) --q;
                if (q < p) passOver();
                p = q;
                if (p < from) break;
            }
            if (tryAt(rule, p, keyed, off, adv)) {
                applied = true;
                if (!all) break;
            }
        }
    }
}

void SetRun::scanGroup(int rule, int type, bool& applied) {
    // Types 9 to 16; odd types scan forward. Types 9 to 12 try every member at a position, while
    // 13 to 16 stop at the first member that applies. Types 11, 12, 15 and 16 end the scan after
    // the first position where one applied.
    const bool forward = type % 2 == 1;
    const bool everyMember = type <= 12;
    const bool firstOnly = type == 11 || type == 12 || type == 15 || type == 16;
    // The members are the head rule and the groupSize rules after it, capped at the last rule. The
    // head's left and right lengths bound the scan for all of them.
    const int lastMember = std::min<int>(rule + m->groupSize[rule - 1], m->ruleCount);
    const int left = m->leftLength[rule - 1], right = m->rightLength[rule - 1];
    const int from = first + 1 + left;

    // Tries the members at p; true when one applied, with the largest advance.
    auto atPosition = [&](int p, int& best) {
        bool any = false;
        best = INT_MIN;
        for (int r = rule; r <= lastMember && !ended; ++r) {
            // A member is skipped when its key1 symbol is absent from track 1 or its lead symbol
            // is not at p. Members are always tried unkeyed, from their own code offset.
            if (!hist[m->key1[r - 1]] || cannotStart(r, p)) continue;
            int adv = 0;
            if (tryAt(r, p, false, m->ruleCode[r - 1], adv)) {
                any = true;
                // When several members apply, the largest advance decides where a forward scan
                // resumes, and later members see the text earlier ones rewrote.
                best = std::max(best, adv);
                if (!everyMember) break;
            }
        }
        return any;
    };
    int best = 0;
    if (forward) {
        for (int p = from; !ended && p <= L + 1 - right;) {
            int lastBefore = L;
            int next = p + 1;
            if (atPosition(p, best)) {
                applied = true;
                if (firstOnly) break;
                next = p + best + 1;
                if (next <= p && L >= lastBefore) next = p + 1;
            }
            p = next;
        }
    } else {
        for (int p = L + 1 - right; p >= from && !ended; --p) {
            if (atPosition(p, best)) {
                applied = true;
                if (firstOnly) break;
            }
        }
    }
}

// Required tables must be non-null and the track count in range; optional tables are required only
// when their counts are nonzero. focusLead is optional and is checked where it is used.
bool validModule(const G2pRuleModule* m) {
    return m && m->trackCount >= 1 && m->trackCount <= kG2pMaxTracks && m->setFirst &&
           m->setLast && m->ruleCode && m->leftLength && m->rightLength && m->outLength &&
           m->skipIfApplied && m->groupSize && m->key1 && m->key2 && m->code &&
           (m->classCount == 0 || m->classes) &&
           (m->orderedCount == 0 || (m->orderedClasses && m->orderedIndex)) &&
           (m->mapRows == 0 || (m->mapTable && m->mapWidth > 0)) &&
           (m->variableCount == 0 || m->variables);
}

}  // namespace

// A linear search of kG2pBuilds by exact name; returns null for a null or unknown name.
const G2pBuildParams* G2pFindBuildParams(const char* moduleName) {
    if (!moduleName) return nullptr;
    for (const G2pBuildParams& b : kG2pBuilds)
        if (std::strcmp(b.moduleName, moduleName) == 0) return &b;
    return nullptr;
}

// For each rule, records the literal its code starts with, or -1 when it starts with an operation
// or its offset lies outside the code. Scans use these leads only for unkeyed attempts, to skip
// start positions without that symbol.
std::vector<int16_t> G2pFocusLeads(const G2pRuleModule& m) {
    std::vector<int16_t> leads(m.ruleCount, -1);
    if (!m.ruleCode || !m.code) return leads;
    for (uint16_t r = 0; r < m.ruleCount; ++r) {
        const uint32_t off = m.ruleCode[r];
        if (off >= m.codeSize) continue;
        const uint8_t b = m.code[off];
        // Every other code is an operation of the focus, not a literal the
        // first position is compared with (0xF5, 0xF6 and 0xFE are literals
        // inside a focus).
        const bool literal = b < 0xEA || b == 0xF5 || b == 0xF6 || b == 0xFE;
        if (literal) leads[r] = b;
    }
    return leads;
}

// Resets per-module state: overflow, procedure depth, choice stack and bindings. bindingsMade is
// left set, so the first attempt or pass-over clears the bindings once more.
void G2pSelectRuleModule(G2pRuleContext* ctx, const G2pRuleModule* module,
                         const G2pBuildParams& build) {
    ctx->module = module;
    ctx->capacity = build.capacity;
    ctx->ruleSentinel = build.ruleSentinel;
    ctx->overflow = 0;
    ctx->procDepth = 0;
    std::memset(ctx->bindings, 0, sizeof ctx->bindings);
    ctx->bindingsMade = 1;
    ctx->choiceDepth = 0;
}

bool G2pApplyRuleSet(G2pRuleContext* ctx, uint16_t set, int16_t first, int16_t* last) {
    if (!ctx || !last) return false;
    const G2pRuleModule* m = ctx->module;
    if (!validModule(m)) return false;
    for (int t = 1; t <= m->trackCount; ++t)
        if (!ctx->tracks[t]) return false;
    const int f = first, l = *last;
    // first is 1-based, and the span may be empty (last = first - 1).
    if (f < 1 || l < f - 1) return false;
    // Framing needs position last + 2, so capacity must be at least last + 2. Otherwise, or after
    // an earlier overflow, the overflow is recorded and the span reported empty.
    if (ctx->overflow || l + 2 > ctx->capacity) {
        // No room to frame the span: the run cannot go on.
        ctx->overflow = 1;
        ctx->ruleSetRan = 1;
        *last = int16_t(f - 1);
        return false;
    }
    int firstRule = 0, lastRule = 0;
    // An unknown set or an empty rule range returns false before the span is touched.
    if (set >= 1 && set <= m->setCount) {
        firstRule = m->setFirst[set - 1];
        lastRule = std::min<int>(m->setLast[set - 1], m->ruleCount);
    }
    if (firstRule < 1 || firstRule > lastRule) {
        ctx->ruleSetRan = 1;
        return false;
    }

    SetRun run;
    run.c = ctx;
    run.m = m;
    run.first = f;

    // Frame: boundaries around the span. The two positions the frame takes
    // over after the span are put back when it is removed.
    const int tracks = m->trackCount;
    // tracks[t][l] and tracks[t][l + 1] are positions l + 1 and l + 2, which the shift and the
    // closing boundary take over.
    uint8_t after1[kG2pMaxTracks + 2], after2[kG2pMaxTracks + 2];
    for (int t = 1; t <= tracks; ++t) {
        after1[t] = ctx->tracks[t][l];
        after2[t] = ctx->tracks[t][l + 1];
    }
    const int afterCount = run.count(l + 1);
    const int afterCount2 = run.count(l + 2);
    // For example, first 3 and last 7: content 3..7 moves to 4..8, the boundaries go to 3 and 9,
    // and L becomes 8.
    run.move(f, l, f + 1);
    for (int t = 1; t <= tracks; ++t) {
        ctx->tracks[t][f - 1] = kG2pBoundary;
        ctx->tracks[t][l + 1] = kG2pBoundary;
    }
    run.setCount(f, 0);
    run.setCount(l + 2, 0);
    run.L = l + 1;

    ctx->readTrack = ctx->writeTrack = 1;
    run.histAdd(f + 1, run.L);
    // Both boundaries count, so rules keyed on the boundary pass the histogram check.
    run.hist[kG2pBoundary] = 2;

    for (int r = firstRule; r <= lastRule && !run.ended;) {
        if (r > m->ruleCount) break;
        uint32_t off = m->ruleCode[r - 1];
        // ruleCode is 1-based into code. The byte before it gives the rule type, and values above
        // 100 are taken as the type minus 100.
        if (off < 1 || off > m->codeSize) { ++r; continue; }
        int type = m->code[off - 1];
        if (type > 100) type -= 100;
        int next = r + 1;
        bool applied = false;
        if (type >= 1 && type <= 8) {
            // A simple rule is scanned only when its key1 and key2 symbols both occur in track 1.
            // When it applied, types 3 to 8 also skip skipIfApplied further rules.
            if (run.hist[m->key1[r - 1]] && run.hist[m->key2[r - 1]]) {
                run.scanSimple(r, type, off, applied);
                if (applied && type >= 3) next += m->skipIfApplied[r - 1];
            }
        } else if (type >= 9 && type <= 16) {
            run.scanGroup(r, type, applied);
            // Group types move past their members. Types 11, 12, 15 and 16 skip skipIfApplied
            // rules instead when one applied.
            if (type == 11 || type == 12 || type == 15 || type == 16)
                next += applied ? m->skipIfApplied[r - 1] : m->groupSize[r - 1];
            else
                next += m->groupSize[r - 1];
        } else if (type == 99 && off + 1 < m->codeSize) {
            // Type 99 switches the read and write tracks for the rest of the set, ignoring track
            // numbers out of range.
            int a = m->code[off], b = m->code[off + 1];
            if (a >= 1 && a <= tracks && b >= 1 && b <= tracks) {
                run.readTrack = a;
                run.writeTrack = b;
                ctx->readTrack = uint8_t(a);
                ctx->writeTrack = uint8_t(b);
            }
        }
        // After an overflow the loop jumps to lastRule + 1, or to ruleSentinel if that is larger.
        // An end by action code 2 stops the loop through its condition.
        r = run.ended && ctx->overflow ? std::max<int>(ctx->ruleSentinel, lastRule + 1) : next;
    }

    ctx->ruleSetRan = 1;
    // On overflow the span is reported empty and true is returned.
    if (ctx->overflow) {
        *last = int16_t(f - 1);
        return true;
    }
    // Unframe: content back one position to the left.
    const int L = run.L;
    // The boundaries' counts are merged into the content: the opening one onto the first position,
    // the closing one onto the last. For example, first 3 and L 10: content 4..10 returns to 3..9
    // and newLast is 9.
    const int opening = run.count(f), closing = run.count(L + 1);
    run.move(f + 1, L, f);
    const int newLast = L - 1;
    for (int t = 1; t <= tracks; ++t) {
        // Puts back the two positions after the span that the frame borrowed.
        ctx->tracks[t][newLast] = after1[t];
        ctx->tracks[t][newLast + 1] = after2[t];
    }
    if (newLast >= f) {
        run.setCount(newLast + 1, 0);
        run.setCount(newLast + 2, uint8_t(afterCount2));
        run.addCount(f, opening);
        run.addCount(newLast, closing);
        // At top level the count saved from position last + 1 joins the last content position;
        // inside a procedure it is restored to the position after the span.
        if (ctx->procDepth == 0) run.addCount(newLast, afterCount);
        else run.setCount(newLast + 1, uint8_t(afterCount));
    } else {
        // With an empty result the saved counts are restored, and both boundary counts go to the
        // position after the span.
        run.setCount(newLast + 1, uint8_t(afterCount));
        run.setCount(newLast + 2, uint8_t(afterCount2));
        run.addCount(newLast + 1, opening + closing);
    }
    *last = int16_t(newLast);
    // True when any action reported an application during the run.
    return run.result;
}
