/*
 * Reads a lexicon stored as a prefix tree in a bit stream and looks keys up in it. load parses the
 * whole image and checks its parameters, decoding trees and pointer tables before it marks the
 * lexicon loaded and gives it a new serial. A search maps each key byte to a class, starts at the
 * subtree of the first class and walks node by node with G2pTreeStep, adding up the entries it
 * passes to reach the entry index; a per-thread cache keeps the steps of the last search so that a
 * key sharing a prefix resumes from there. That index leads through a pointer table to stored
 * text, which may borrow a prefix of other stored text, and G2pTreeLookup writes the expanded text
 * into the work tracks.
 */
#include "g2p/tree_lexicon.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>

#include "byte_reader.h"

// Compares every loaded parameter; the per-variant lookups use it to run only on a lexicon built
// with their own preset.
bool G2pTreeSameParams(const G2pTreeParams& a, const G2pTreeParams& b) {
    return a.maxSymbols == b.maxSymbols && a.check == b.check && a.firstClasses == b.firstClasses &&
           a.endClass == b.endClass && a.chainBase == b.chainBase && a.firstNode == b.firstNode &&
           a.unit == b.unit && a.refWidth == b.refWidth && a.pointerWidth == b.pointerWidth &&
           a.refFirst == b.refFirst && a.refLast == b.refLast && a.fieldCount == b.fieldCount &&
           a.fieldSlot[0] == b.fieldSlot[0] && a.fieldSlot[1] == b.fieldSlot[1] &&
           a.separator == b.separator && a.german == b.german;
}

// Bits are taken from bit 0 upward in each 16-bit word and the first one read becomes bit 0 of the
// result: reading 3 bits at pos 14 takes bits 14 and 15 of word 0, then bit 0 of word 1. Running
// off the stream sets bad and yields 0.
uint32_t G2pTreeReadBits(const G2pTreeLexicon& t, G2pTreeCursor& c, int width) {
    uint32_t v = 0;
    for (int i = 0; i < width; ++i) {
        if (c.pos >= t.streamBits) {
            c.bad = true;
            return 0;
        }
        if ((t.stream[size_t(c.pos / 16)] >> (c.pos % 16)) & 1) v |= 1u << i;
        ++c.pos;
    }
    return v;
}

// Walks from the root, going to one on a 1 bit and to zero on a 0 bit, until a node whose one
// entry is the tree's leaf mark; that node's value is the decoded symbol.
uint32_t G2pTreeDecode(const G2pTreeLexicon& t, G2pTreeCursor& c, G2pTreeKind kind) {
    const G2pCodeTree& tr = t.tree[kind];
    size_t node = tr.root;
    // The loader keeps every tree acyclic, so a walk is at most count steps.
    for (size_t steps = 0; tr.one[node] != tr.leafMark; ++steps) {
        if (steps > tr.one.size()) {
            c.bad = true;
            return 0;
        }
        node = G2pTreeReadBits(t, c, 1) ? tr.one[node] : tr.zero[node];
        if (c.bad) return 0;
    }
    return tr.value[node];
}

// Pointers are packed w bits each, most significant first, read from bit 15 of a word downward:
// with w 10, entry 2 starts at bit 20, which is bit 11 of word 1.
bool G2pTreeEntryPointer(const G2pTreeLexicon& t, uint32_t n, uint32_t* value) {
    const int w = t.params.pointerWidth;
    if (n >= t.entryCount) return false;
    uint64_t bit = uint64_t(w) * n;
    uint32_t v = 0;
    for (int i = 0; i < w; ++i, ++bit) {
        if (bit / 16 >= t.pointers.size()) return false;
        v = v << 1 | ((t.pointers[size_t(bit / 16)] >> (15 - bit % 16)) & 1u);
    }
    *value = v;
    return true;
}

// With the german flag, bytes 0..32 are moved up before mapping and other bytes below 128 are
// lower-cased, so both cases share a class; a class of 255 means the byte has none.
uint8_t G2pTreeClassOf(const G2pTreeLexicon& t, uint8_t s) {
    if (t.params.german) {
        if (s <= 32) s = uint8_t(s + 223);
        else if (s < 128) s = uint8_t(std::tolower(s));
    }
    return t.classMap[s];
}

namespace {

// Rounds the position up to a multiple of unit: with unit 8, 13 becomes 16 and 16 stays.
void align(const G2pTreeLexicon& t, G2pTreeCursor& c) {
    const unsigned u = t.params.unit;
    c.pos = (c.pos + u - 1) / u * u;
}

// A child reference: 0 raw, 1..3 inline (kept as the negative count of nodes
// to pass), or a position. Returns the position, or 0 for inline with *inl set.
uint64_t readRef(const G2pTreeLexicon& t, G2pTreeCursor& c, int* inl) {
    *inl = 0;
    // Reference values count in units: value 5 with unit 8 is bit 40; value 0 means an explicit
    // refWidth-bit number follows.
    uint32_t v = G2pTreeDecode(t, c, kG2pTreeRef);
    if (v == 0) return uint64_t(G2pTreeReadBits(t, c, t.params.refWidth)) * t.params.unit;
    // Values 2 and 3 are inline only with the german flag; without it they are positions like any
    // other.
    if (v == 1 || (t.params.german && v <= 3)) {
        *inl = int(v);
        return 0;
    }
    return uint64_t(v) * t.params.unit;
}

// The node after the current one (cursor behind it), passing t - 1 more.
uint64_t inlineTarget(const G2pTreeLexicon& t, G2pTreeCursor& c, int inl) {
    // An inline child starts at the aligned end of the current node; inl 1 is that node itself,
    // inl 3 passes two nodes first.
    align(t, c);
    for (int i = 1; i < inl && !c.bad; ++i) G2pTreeSkipNode(t, c);
    return c.bad ? 0 : c.pos;
}

// Positions below the first node are none: the search's own results 0 and 1
// can never be taken for one.
uint64_t checked(const G2pTreeLexicon& t, const G2pTreeCursor& c, uint64_t pos) {
    // Zero is the search's no-match result, so a bad cursor or an out-of-range position reads as
    // no match.
    return c.bad || pos < t.params.firstNode || pos >= t.streamBits ? 0 : pos;
}

}  // namespace

// Parses a node without using it and leaves the cursor aligned after it. A code of chainBase or
// more is a chain of code-chainBase classes ending in a reference unless its last class is the end
// class; a smaller code is a list of that many children, the first class absolute and the rest as
// differences, each non-end child carrying a reference and, unless it is the last, a count.
void G2pTreeSkipNode(const G2pTreeLexicon& t, G2pTreeCursor& c) {
    const G2pTreeParams& P = t.params;
    uint32_t v = G2pTreeDecode(t, c, kG2pTreeNodeCode);
    int inl;
    if (v >= P.chainBase) {
        uint32_t cls = P.endClass;
        for (uint32_t i = 0; i < v - P.chainBase && !c.bad; ++i) cls = G2pTreeDecode(t, c, kG2pTreeClass);
        if (cls != P.endClass) readRef(t, c, &inl);
    } else {
        uint32_t cls = 0;
        for (uint32_t i = 0; i < v && !c.bad; ++i) {
            cls = i == 0 ? G2pTreeDecode(t, c, kG2pTreeClass) : cls + G2pTreeDecode(t, c, kG2pTreeClassDiff);
            if (cls == P.endClass) continue;
            readRef(t, c, &inl);
            if (i + 1 < v) G2pTreeDecode(t, c, kG2pTreeCount);
        }
    }
    align(t, c);
}

// Reads the node at pos for class c and returns 0 for no match, 1 when the end class matches, pos
// itself while a chain is only partly matched, or the next node's position. *skipped receives the
// entries under smaller siblings, which the caller adds to the entry index.
uint64_t G2pTreeStep(const G2pTreeLexicon& t, G2pTreeCursor& cur, uint64_t pos, uint8_t c,
                     uint16_t* chainProgress, uint32_t* skipped) {
    const G2pTreeParams& P = t.params;
    cur.pos = pos;
    *skipped = 0;
    const uint32_t v = G2pTreeDecode(t, cur, kG2pTreeNodeCode);
    if (cur.bad) return 0;
    int inl = 0;
    if (v >= P.chainBase) {
        const uint32_t k = v - P.chainBase;
        // chainProgress counts the classes of this chain already matched; a progress of k or more
        // cannot match again.
        if (*chainProgress >= k) return 0;
        uint32_t cls = 0;
        // Decodes from the chain's start up to the class now due: a progress of 2 reads three
        // classes and keeps the third.
        for (uint32_t i = 0; i <= *chainProgress; ++i) cls = G2pTreeDecode(t, cur, kG2pTreeClass);
        if (cur.bad || cls != c) return 0;
        if (++*chainProgress < k) return pos;
        *chainProgress = 0;
        if (c == P.endClass) return 1;
        uint64_t to = readRef(t, cur, &inl);
        return checked(t, cur, inl ? inlineTarget(t, cur, inl) : to);
    }
    uint32_t cls = 0;
    for (uint32_t i = 0; i < v; ++i) {
        cls = i == 0 ? G2pTreeDecode(t, cur, kG2pTreeClass) : cls + G2pTreeDecode(t, cur, kG2pTreeClassDiff);
        // Children are in ascending class order, so a larger class means c is absent.
        if (cur.bad || cls > c) return 0;
        const bool end = cls == P.endClass, lastChild = i + 1 == v;
        if (cls < c) {
            // An end child below c stands for one entry that ends at this node.
            if (end) {
                ++*skipped;
                continue;
            }
            readRef(t, cur, &inl);
            // A smaller last child has no count after it and no later sibling can match.
            if (lastChild) return 0;
            *skipped += G2pTreeDecode(t, cur, kG2pTreeCount);
            if (cur.bad) return 0;
            continue;
        }
        if (end) return 1;
        uint64_t to = readRef(t, cur, &inl);
        if (!inl) return checked(t, cur, to);
        // The child follows the node: read the rest of the node first.
        if (!lastChild) G2pTreeDecode(t, cur, kG2pTreeCount);
        // The same layout as SkipNode's list; these larger siblings' counts are not added, as
        // their entries come after the key's.
        for (uint32_t j = i + 1; j < v && !cur.bad; ++j) {
            cls += G2pTreeDecode(t, cur, kG2pTreeClassDiff);
            if (cls == P.endClass) continue;
            int ignored;
            readRef(t, cur, &ignored);
            if (j + 1 < v) G2pTreeDecode(t, cur, kG2pTreeCount);
        }
        return checked(t, cur, inlineTarget(t, cur, inl));
    }
    return 0;
}

namespace {

// Gives every successful load a distinct nonzero serial, so the per-thread cache can tell lexicons
// apart even at one address.
std::atomic<uint64_t> gTreeLoads{0};

// Where a search stands after a step: the node, the entries passed so far
// and the progress along a chain.
struct WalkState {
    uint64_t pos = 0;
    uint32_t index = 0;
    uint16_t progress = 0;
};

// The steps of the last search of this thread. Callers look up the spans
// start..e of a word for e = its end down to start, each key a prefix of
// the one before: the search resumes after the steps they share.
struct Walk {
    uint64_t serial = 0;  // of the lexicon walked; 0: nothing kept
    uint8_t first = 0;    // class of the first symbol
    int depth = 0;        // state[0..depth - 1] are kept
    // Only 64 steps are kept; a longer key resumes at most from step 63.
    static constexpr int kSteps = 64;
    uint8_t cls[kSteps] = {};
    WalkState state[kSteps];
};
// One cache per thread, so concurrent searches never share or overwrite it.
thread_local Walk tWalk;

// Position and entry index of the subtree of the first symbol's class c0;
// false when there is none.
bool firstState(const G2pTreeLexicon& t, uint8_t c0, WalkState* out) {
    const G2pTreeParams& P = t.params;
    uint32_t index = 0;
    size_t i = 0;
    // The entry index starts as the sum of the counts of all smaller first classes: classes 3, 5,
    // 9 with counts 10, 4, 7 and c0 9 give 14.
    for (; i < t.firstClass.size() && t.firstClass[i] < c0; ++i) index += t.firstCount[i];
    if (i == t.firstClass.size() || t.firstClass[i] != c0) return false;
    uint64_t pos = t.firstStart[i];
    const uint32_t special = P.german ? 3 : 1;
    // Starts up to 1, or up to 3 with the german flag, are inline: start s is the s-th node from
    // firstNode, reached by skipping s-1 nodes, and 0 gives the first node as well.
    if (pos <= special) {
        G2pTreeCursor cur;
        cur.pos = P.firstNode;
        for (uint64_t s = 1; s < pos && !cur.bad; ++s) G2pTreeSkipNode(t, cur);
        if (cur.bad) return false;
        pos = cur.pos;
    }
    *out = WalkState{pos, index, 0};
    return true;
}

}  // namespace

// Returns the entry index of the key's n bytes, or -1. The first byte is consumed by firstState,
// and steps 1..n match the remaining bytes and then the end class.
int32_t G2pTreeSearch(const G2pTreeLexicon& t, const uint8_t* key, int n) {
    if (!t.loaded() || n < 1) return -1;
    const G2pTreeParams& P = t.params;
    const uint8_t c0 = G2pTreeClassOf(t, key[0]);
    if (c0 == 255) return -1;
    Walk& w = tWalk;
    // The cache is dropped for another lexicon, an empty cache or another first class; serial is
    // zeroed first so a failed firstState leaves it empty.
    if (w.serial != t.serial() || w.depth == 0 || w.first != c0) {
        w.serial = 0;
        if (!firstState(t, c0, &w.state[0])) return -1;
        w.serial = t.serial();
        w.first = c0;
        w.depth = 1;
    }
    // Step k reads symbol k (the end class after the last one); state[k] is
    // where it left the walk.
    int k = 1;
    while (k < w.depth && k < n && w.cls[k] == G2pTreeClassOf(t, key[k])) ++k;
    // Cuts the cache to the shared prefix: with steps kept for a 4-byte key and a new key that
    // differs at byte 2, k stops at 2 and the walk resumes from state[1].
    w.depth = k;
    WalkState st = w.state[k - 1];
    G2pTreeCursor cur;
    for (; k <= n; ++k) {
        const uint8_t c = k < n ? G2pTreeClassOf(t, key[k]) : P.endClass;
        // An end class inside the key can never be matched.
        if (c == 255 || (k < n && c == P.endClass)) return -1;
        uint32_t skipped = 0;
        st.pos = G2pTreeStep(t, cur, st.pos, c, &st.progress, &skipped);
        if (st.pos == 0 || cur.bad) return -1;
        st.index += skipped;
        // Reaching a word end counts only at the end of the key and with an index below
        // entryCount.
        if (st.pos == 1) return k == n && st.index < t.entryCount ? int32_t(st.index) : -1;
        // Steps are appended only when they extend the kept ones without a gap.
        if (k < n && k == w.depth && k < Walk::kSteps) {
            w.cls[k] = c;
            w.state[k] = st;
            w.depth = k + 1;
        }
    }
    return -1;
}

namespace {

// The stored text of the entry at p expanded into out[at..]; the new length,
// or -1. *next: where the following entry begins.
int expandStored(const G2pTreeLexicon& t, uint32_t p, uint8_t* out, int at, int room, uint32_t* next) {
    const G2pTreeParams& P = t.params;
    auto isRef = [&](uint8_t b) { return b >= P.refFirst && b <= P.refLast; };
    if (p >= t.outputs.size()) return -1;
    uint32_t q = p + 1;
    while (q < t.outputs.size() && t.outputs[q] != kG2pLexEndCode && !isRef(t.outputs[q])) ++q;
    if (q >= t.outputs.size()) return -1;  // the text runs off the table
    *next = t.outputs[q] == kG2pLexEndCode ? q + 1 : q;
    int n = at;
    for (uint32_t i = p; i < q; ++i) {
        if (n == room) return -1;
        out[n++] = t.outputs[i];
    }
    for (int i = at; i < n; ++i) {
        // A byte with a pair row becomes its two bytes, and the first of them is expanded again
        // until it has no row; pairs has 255 rows, so byte 255 is never looked up.
        while (out[i] != 255 && t.pairs[out[i]][0] != 0) {
            if (n == room) return -1;
            const uint8_t* e = t.pairs[out[i]];
            std::memmove(out + i + 2, out + i + 1, size_t(n - i - 1));
            out[i] = e[0];
            out[i + 1] = e[1];
            ++n;
        }
    }
    return n;
}

}  // namespace

int G2pTreeEntryText(const G2pTreeLexicon& t, uint32_t entry, uint8_t* out, int room) {
    const G2pTreeParams& P = t.params;
    uint32_t p;
    if (!G2pTreeEntryPointer(t, entry, &p)) return -1;
    // Follow the references forward, then build the text back from the end
    // of the chain: each text is a prefix of the next one's plus its own rest.
    constexpr int kMaxChain = kG2pTreeMaxChain;
    // Start of the stored text at each link of the chain, entry first.
    uint32_t at[kMaxChain];
    int depth = 0;
    for (;;) {
        if (depth == kMaxChain || p >= t.outputs.size()) return -1;
        at[depth++] = p;
        uint8_t b = t.outputs[p];
        // A text that does not begin with a reference code ends the chain.
        if (b < P.refFirst || b > P.refLast) break;
        uint32_t q = p + 1;
        while (q < t.outputs.size() && t.outputs[q] != kG2pLexEndCode &&
               !(t.outputs[q] >= P.refFirst && t.outputs[q] <= P.refLast))
            ++q;
        if (q >= t.outputs.size()) return -1;
        p = t.outputs[q] == kG2pLexEndCode ? q + 1 : q;
    }
    uint32_t next;
    int n = expandStored(t, at[depth - 1], out, 0, room, &next);
    for (int d = depth - 2; d >= 0 && n >= 0; --d) {
        // The reference code tells how much of the later text to keep: with refFirst 200, code 203
        // keeps 5 bytes, and the stored text, code first, is written after them.
        const int keep = t.outputs[at[d]] - (P.refFirst - 1) + 1;
        if (keep > n) return -1;
        n = expandStored(t, at[d], out, keep, room, &next);
        if (n < 0) return -1;
        // Drop the reference code itself.
        std::memmove(out + keep, out + keep + 1, size_t(n - keep - 1));
        --n;
    }
    if (n >= 0 && P.german)
        for (int i = 0; i < n; ++i)
            if (out[i] > 237) out[i] = uint8_t(out[i] + 33);
    return n;
}

int G2pTreeLookup(const G2pTreeLexicon& t, G2pWorkTracks* w, int16_t* first, int16_t* last) {
    if (!t.loaded()) return 0;
    const G2pTreeParams& P = t.params;
    // Converts the 1-based span to 0-based: first 3 and last 7 give f 2, l 6 and n 5.
    const int f = *first - 1, l = *last - 1, n = l - f + 1;
    if (f < 0 || n < 1 || n > P.maxSymbols || n > kG2pKeyBufferSize) return 0;
    const uint8_t* s1 = w->slot[G2pSlotIndex(1)];
    if (!s1) return 0;
    bool ok = P.check == G2pLexSpanCheck::Codes ? G2pLexSpanIsCodes(w, int16_t(f), int16_t(l))
                                                : G2pLexSpanIsWord(w, int16_t(f), int16_t(l));
    if (!ok) return 0;
    // The key is the span's bytes in slot 1; only on success is *last rewritten, from the end
    // G2pLexWriteFields reports.
    const int32_t e = G2pTreeSearch(t, s1 + f, n);
    if (e < 0) return 0;
    const int len = G2pTreeEntryText(t, uint32_t(e), w->expansion, kG2pExpansionSize);
    if (len < 0) return 0;
    const int end = G2pLexWriteFields(w, len, f, l, P.fieldCount, P.fieldSlot, P.separator);
    if (end < 0) return 0;
    *last = int16_t(end + 1);
    return 1;
}

namespace {
// Runs the lookup only on a lexicon whose parameters equal the preset; any other lexicon gives 0,
// as if the key were absent.
int lookupAs(const G2pTreeParams& want, const G2pTreeLexicon& t, G2pWorkTracks* w, int16_t* first,
             int16_t* last) {
    return G2pTreeSameParams(t.params, want) ? G2pTreeLookup(t, w, first, last) : 0;
}
}  // namespace

int G2pSwsLex3Lookup(const G2pTreeLexicon& t, G2pWorkTracks* w, int16_t* first, int16_t* last) {
    return lookupAs(kG2pSwsTree3, t, w, first, last);
}
int G2pSwsLex8Lookup(const G2pTreeLexicon& t, G2pWorkTracks* w, int16_t* first, int16_t* last) {
    return lookupAs(kG2pSwsTree8, t, w, first, last);
}
int G2pSwsLex9Lookup(const G2pTreeLexicon& t, G2pWorkTracks* w, int16_t* first, int16_t* last) {
    return lookupAs(kG2pSwsTree9, t, w, first, last);
}
int G2pGedLex5Lookup(const G2pTreeLexicon& t, G2pWorkTracks* w, int16_t* first, int16_t* last) {
    return lookupAs(kG2pGedTree5, t, w, first, last);
}

namespace {

using Reader = G2pByteReader;

// Every node index inside the tree and every node reached once from the root.
bool validTree(const G2pCodeTree& tr) {
    const size_t n = tr.one.size();
    if (n == 0 || tr.root >= n) return false;
    std::vector<uint8_t> seen(n, 0);
    std::vector<size_t> todo{tr.root};
    while (!todo.empty()) {
        size_t i = todo.back();
        todo.pop_back();
        // A node reached twice means a shared subtree or a cycle; refusing both is what bounds the
        // walk in G2pTreeDecode.
        if (seen[i]++) return false;
        if (tr.one[i] == tr.leafMark) continue;
        if (tr.one[i] >= n || tr.zero[i] >= n) return false;
        todo.push_back(tr.one[i]);
        todo.push_back(tr.zero[i]);
    }
    return true;
}

}  // namespace

// Returns an empty string on success, otherwise a reason; loaded_ is cleared first so a failed
// load leaves the lexicon unusable for searches.
std::string G2pTreeLexicon::load(const uint8_t* data, size_t size) {
    loaded_ = false;
    if (!data) return "no data";
    Reader r{data, size};
    const uint8_t* magic = r.bytes(4);
    if (!magic || std::memcmp(magic, "VCTL", 4) != 0) return "not a tree lexicon file";
    // Only version 1 is read; a zero caused by a short file is reported as truncation.
    if (r.uint(2) != 1) return r.ok ? "unsupported tree lexicon version" : "truncated";
    G2pTreeParams& P = params;
    P.maxSymbols = uint8_t(r.uint(1));
    P.check = G2pLexSpanCheck(r.uint(1));
    P.firstClasses = uint8_t(r.uint(1));
    P.endClass = uint8_t(r.uint(1));
    P.chainBase = uint8_t(r.uint(1));
    P.firstNode = r.uint(4);
    P.unit = uint8_t(r.uint(1));
    P.refWidth = uint8_t(r.uint(1));
    P.pointerWidth = uint8_t(r.uint(1));
    P.refFirst = uint8_t(r.uint(1));
    P.refLast = uint8_t(r.uint(1));
    P.fieldCount = uint8_t(r.uint(1));
    P.fieldSlot[0] = uint8_t(r.uint(1));
    P.fieldSlot[1] = uint8_t(r.uint(1));
    P.separator = uint8_t(r.uint(1));
    P.german = r.uint(1) != 0;
    if (!r.ok) return "truncated";
    if (P.maxSymbols < 1 || P.maxSymbols >= kG2pKeyBufferSize ||
        (P.check != G2pLexSpanCheck::Word && P.check != G2pLexSpanCheck::Codes) || P.endClass == 255 ||
        P.chainBase == 0 || P.firstNode < 4 || P.unit < 1 || P.unit > 16 || P.refWidth < 1 ||
        P.refWidth > 24 || P.pointerWidth < 1 || P.pointerWidth > 24 || P.refFirst <= kG2pLexEndCode ||
        P.refLast < P.refFirst || P.fieldCount < 1 || P.fieldCount > 2 || P.fieldSlot[0] > 4 ||
        P.fieldSlot[1] > 4)
        return "bad parameters";

    const uint8_t* map = r.bytes(256);
    const uint32_t nFirst = r.uint(2);
    const uint8_t* classes = r.bytes(nFirst);
    if (!r.ok) return "truncated";
    // Copied only after the truncation check, since map is read from the input.
    std::memcpy(classMap, map, 256);
    if (nFirst == 0 || nFirst > P.firstClasses) return "bad first classes";
    firstClass.assign(classes, classes + nFirst);
    firstCount.resize(nFirst);
    firstStart.resize(nFirst);
    for (auto& c : firstCount) c = uint16_t(r.uint(2));
    for (auto& s : firstStart) s = r.uint(4);
    const uint32_t words = r.uint(4);
    const uint8_t* sw = r.bytes(uint64_t(words) * 2);
    if (!r.ok) return "truncated";
    stream.resize(words);
    // Stream words are stored little-endian, two bytes each.
    for (uint32_t i = 0; i < words; ++i) stream[i] = uint16_t(sw[2 * i] | sw[2 * i + 1] << 8);
    streamBits = uint64_t(words) * 16;
    uint64_t total = 0;
    for (uint32_t i = 0; i < nFirst; ++i) {
        if (firstClass[i] == 255 || firstClass[i] == P.endClass || (i && firstClass[i] <= firstClass[i - 1]))
            return "bad first classes";
        const uint32_t special = P.german ? 3 : 1;
        // A start above the inline range must point into the node area of the stream.
        if (firstStart[i] > special && (firstStart[i] < P.firstNode || firstStart[i] >= streamBits))
            return "bad first start";
        total += firstCount[i];
    }
    if (P.firstNode >= streamBits) return "bad first node";

    for (int k = 0; k < kG2pTrees; ++k) {
        G2pCodeTree& tr = tree[k];
        // The count tree's mark is 0xFFFF so that its node indexes and values may pass 255; the
        // other trees use 0xFF and values up to 255.
        tr.leafMark = k == kG2pTreeCount ? 0xFFFF : 0xFF;
        const uint32_t count = r.uint(2);
        tr.root = uint16_t(r.uint(2));
        if (!r.ok) return "truncated";
        // Keeping count at or below the mark ensures no real node index equals it.
        if (count == 0 || count > uint32_t(tr.leafMark)) return "bad decoding tree";
        tr.one.resize(count);
        tr.zero.resize(count);
        tr.value.assign(count, 0);
        for (uint32_t i = 0; i < count; ++i) {
            tr.one[i] = uint16_t(r.uint(2));
            tr.zero[i] = uint16_t(r.uint(2));
        }
        if (k == kG2pTreeRef) {
            const uint32_t rw = r.uint(4);
            const uint8_t* b = r.bytes(uint64_t(rw) * 2);
            if (!r.ok) return "truncated";
            // Reference values are packed refWidth bits each, low bit first, and must all fit in
            // the rw words given.
            if (uint64_t(rw) * 16 < uint64_t(count) * P.refWidth) return "bad reference values";
            for (uint32_t i = 0; i < count; ++i)
                for (int j = 0; j < P.refWidth; ++j) {
                    uint64_t bit = uint64_t(i) * P.refWidth + uint64_t(j);
                    const size_t wi = size_t(bit / 16);
                    if ((uint32_t(b[2 * wi] | b[2 * wi + 1] << 8) >> (bit % 16)) & 1) tr.value[i] |= 1u << j;
                }
        } else {
            for (auto& v : tr.value) v = r.uint(2);
            if (k != kG2pTreeCount)
                for (auto v : tr.value)
                    if (v > 255) return "bad decoding tree";
        }
        if (!r.ok) return "truncated";
        if (!validTree(tr)) return "bad decoding tree";
    }

    entryCount = r.uint(4);
    const uint32_t pw = r.uint(4);
    const uint8_t* pb = r.bytes(uint64_t(pw) * 2);
    if (!r.ok) return "truncated";
    // The total must equal the sum of the first classes' counts, which firstState relies on for
    // its indexes.
    if (entryCount != total) return "bad entry counts";
    if (uint64_t(pw) * 16 < uint64_t(entryCount) * P.pointerWidth) return "bad entry pointers";
    pointers.resize(pw);
    for (uint32_t i = 0; i < pw; ++i) pointers[i] = uint16_t(pb[2 * i] | pb[2 * i + 1] << 8);
    const uint32_t outSize = r.uint(4);
    const uint8_t* ob = r.bytes(outSize);
    const uint8_t* pairBytes = r.bytes(255 * 2);
    if (!r.ok) return "truncated";
    // Trailing bytes are refused, so the image must end exactly after the pair table.
    if (r.left) return "data after the end";
    outputs.assign(ob, ob + outSize);
    std::memcpy(pairs, pairBytes, sizeof pairs);
    // Every entry pointer must land inside the output table before the lexicon is marked loaded.
    for (uint32_t e = 0; e < entryCount; ++e) {
        uint32_t p = 0;
        if (!G2pTreeEntryPointer(*this, e, &p) || p >= outSize) return "bad entry pointers";
    }
    // The serial changes only on success, which invalidates every thread's cached walk for this
    // object.
    serial_ = ++gTreeLoads;
    loaded_ = true;
    return "";
}
