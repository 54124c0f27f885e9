/*
 * Packs a tab-separated word list into one tree lexicon byte image. pack hands each source line to
 * Packer::entry or Packer::directive, and then Packer::write runs a fixed pipeline. classify maps
 * key symbols to classes, sorts the entries and rejects duplicates; buildRoots and build turn the
 * sorted entries into chain and branch nodes; assignRefs, buildCodes and layOut decide how
 * children are reached, derive Huffman codes and place each node in a bit stream; outputTexts
 * shares prefixes and pair-compresses the outputs; serialize writes it all. Each step reads fields
 * the earlier ones set, and every check fails through a thrown Error that pack turns into
 * Result::error.
 */
#include "treepack.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <memory>
#include <queue>
#include <set>
#include <sstream>
#include <stdexcept>

#include "g2p/tree_lexicon.h"
#include "lexpack.h"

namespace vctreepack {

// Describes the source syntax and the built layout; the limits it states are the ones
// Packer::entry, Packer::directive, classify and build enforce.
const char* formatHelp() {
    return R"(Tree lexicon source, one line each:

  member SWS 3|8|9 | member GED 5   the lexicon's build parameters (first)
  KEY<TAB>FIELD[<TAB>FIELD]         an entry; the fields are joined with the
                                    member's separator ('&' Swedish 3 and 8,
                                    '#' German 5; Swedish 9 has one field)
  # ...                             comment (a line without a tab)

In keys and fields \xHH is the byte HH, \t a tab and \\ a backslash. Keys are
unique (German keys compare lowered). Outputs are not empty, hold no byte 5 and
none of the member's reference codes; German outputs may hold 15..237.

What is built: the class map (classes in ascending symbol order, the member's
end class left out), the first classes with their entry counts and subtree
starts, and the tree in depth-first order: a node with one child becomes a
chain node, others branch nodes; the first child of a node follows it inline
(German: the second and third too, when the children before them are single
nodes), every other child is a raw position. The five prefix codes (node code,
class, class difference, entry count, child reference) are Huffman codes of
what the tree uses. An entry's text that shares two or more leading bytes with
the next entry's text refers to it; the rest is pair-compressed over byte
codes that no output uses.
)";
}

namespace {

// Derived from std::runtime_error so the catch in pack receives every failure raised through fail.
struct Error : std::runtime_error {
    using std::runtime_error::runtime_error;
};
// Every validation goes through here, so the first bad line aborts the whole pack with no partial
// output.
[[noreturn]] void fail(const std::string& m) { throw Error(m); }

using Bits = std::vector<bool>;

// Writes bits least significant first into 16-bit words: bit number pos lands in word pos/16 at
// bit pos%16, so raw(5, 3) writes 1, 0, 1 as bits 0..2 of the first word. pos counts the bits
// written, and a word is added only when a bit is written into it.
struct BitWriter {
    std::vector<uint16_t> words;
    uint64_t pos = 0;
    void bit(bool b) {
        if (pos / 16 >= words.size()) words.push_back(0);
        if (b) words[size_t(pos / 16)] |= uint16_t(1u << (pos % 16));
        ++pos;
    }
    void bits(const Bits& b) {
        for (bool x : b) bit(x);
    }
    // Writes the low width bits of v, lowest first; higher bits are dropped.
    void raw(uint32_t v, int width) {
        for (int i = 0; i < width; ++i) bit((v >> i) & 1);
    }
    // Pads with zero bits up to the next multiple of u, so u must not be zero. Example: pos 13
    // with u 8 adds three bits and leaves pos at 16.
    void alignTo(unsigned u) {
        while (pos % u) bit(false);
    }
};

// A Huffman code over the values used, as a decoding tree and a code table.
struct Code {
    // Child node indices of each internal node for a 1 bit (one) and a 0 bit (zero); in a leaf,
    // one holds leafMark and zero is unused.
    std::vector<uint16_t> one, zero;
    // The coded value of each leaf, and 0 for internal nodes.
    std::vector<uint32_t> value;
    uint16_t root = 0;
    // Code word of each value, with the bit nearest the root first; true follows one and false
    // follows zero.
    std::map<uint32_t, Bits> bits;

    // Leaves come first, in ascending value order, and then one internal node is added per merge.
    // The queue orders by weight and then by node index, so ties resolve the same way every time.
    // Example: frequencies {1:5, 2:1, 3:1} give leaves 0..2. Node 3 joins leaves 1 and 2, and node
    // 4 joins node 3 (one side) and leaf 0, so value 1 gets 0, value 2 gets 11 and value 3 gets
    // 10.
    void build(const std::map<uint32_t, uint64_t>& freq, uint16_t leafMark, const char* what) {
        one.clear();
        zero.clear();
        value.clear();
        bits.clear();
        if (freq.empty()) {  // never read; one leaf keeps the tree well formed
            one.push_back(leafMark);
            zero.push_back(0);
            value.push_back(0);
            return;
        }
        // n values need 2n-1 nodes with indices 0..2n-2, and all of them must stay below leafMark
        // so that no internal index reads as a leaf. With leafMark 0xFF, at most 128 distinct
        // values fit.
        if (freq.size() * 2 - 1 > leafMark) fail(std::string("too many distinct ") + what);
        using Item = std::pair<uint64_t, int>;  // weight, node
        std::priority_queue<Item, std::vector<Item>, std::greater<Item>> q;
        for (auto& [v, n] : freq) {
            one.push_back(leafMark);
            zero.push_back(0);
            value.push_back(v);
            q.push({n, int(one.size() - 1)});
        }
        while (q.size() > 1) {
            Item a = q.top();
            q.pop();
            Item b = q.top();
            q.pop();
            one.push_back(uint16_t(a.second));
            zero.push_back(uint16_t(b.second));
            value.push_back(0);
            q.push({a.first + b.first, int(one.size() - 1)});
        }
        // With one distinct value the root is that leaf and its code is empty, so writing it adds
        // no bits.
        root = uint16_t(q.top().second);
        // Walks the tree with an explicit stack, extending the path with true for one and false
        // for zero until a leaf records its code.
        std::vector<std::pair<int, Bits>> todo{{root, {}}};
        while (!todo.empty()) {
            auto [n, b] = todo.back();
            todo.pop_back();
            if (one[size_t(n)] == leafMark) {
                bits[value[size_t(n)]] = b;
                continue;
            }
            Bits b1 = b, b0 = b;
            b1.push_back(true);
            b0.push_back(false);
            todo.push_back({one[size_t(n)], b1});
            todo.push_back({zero[size_t(n)], b0});
        }
    }
};

// A tree node as layOut writes it. A chain holds a run of classes that all entries below share,
// followed by at most one child. A branch holds one class per child, in ascending order because it
// is built from sorted entries.
struct Node {
    bool chain = false;
    std::vector<uint8_t> cls;    // chain classes, or the classes of the children
    std::vector<int> child;      // per child (a chain has one): node, or -1 for none
    std::vector<uint32_t> count; // entries below each child of a branch
    std::vector<int> ref;        // per child: 0 raw, 1..3 inline
    // Bit position of the node in the stream, set in layOut's first pass and read by emitRef and
    // serialize.
    uint64_t pos = 0;
};

struct Entry {
    std::vector<uint8_t> classes;  // with the end class
    std::vector<uint8_t> text;     // full output, stored codes
    // Source line number, used in the duplicate-key message.
    size_t line = 0;
};

// Collects the member parameters and the entries while the source is read, then builds the file in
// write. keys[i] and entries[i] are pushed together; after classify sorts entries, only
// entries[i].classes carries the key.
struct Packer {
    // Zero until directive copies one of the predefined parameter sets; entry and write refuse to
    // run before that.
    G2pTreeParams p{};
    bool haveMember = false;
    std::vector<Entry> entries;
    std::vector<std::vector<uint8_t>> keys;  // normalised
    std::vector<Node> nodes;

    // Applies to German keys only: bytes up to 32 move up by 223 (15 becomes 238, 32 becomes 255)
    // and ASCII letters are lowered. Keys that differ only in ASCII case therefore collide as
    // duplicates in classify.
    uint8_t norm(uint8_t s) const {
        if (!p.german) return s;
        if (s <= 32) return uint8_t(s + 223);
        return s < 128 ? uint8_t(std::tolower(s)) : s;
    }
    // The inclusive byte range that outputTexts writes as prefix-reference codes.
    bool isRef(uint8_t b) const { return b >= p.refFirst && b <= p.refLast; }

    // Accepts exactly "member NAME NUMBER", once, before any entry; any other word list fails.
    void directive(const std::vector<std::string>& w, size_t line) {
        if (w[0] != "member" || w.size() != 3) fail("unknown statement '" + w[0] + "'");
        if (!entries.empty() || haveMember) fail("member comes once, before the entries");
        if (w[1] == "SWS" && w[2] == "3") p = kG2pSwsTree3;
        else if (w[1] == "SWS" && w[2] == "8") p = kG2pSwsTree8;
        else if (w[1] == "SWS" && w[2] == "9") p = kG2pSwsTree9;
        else if (w[1] == "GED" && w[2] == "5") p = kG2pGedTree5;
        else fail("no tree lexicon " + w[1] + " " + w[2]);
        haveMember = true;
        (void)line;
    }

    // Column 0 is the key and the remaining columns are fields. The key is checked against the
    // span on its raw bytes and stored normalised, while the fields are joined with p.separator
    // into one stored output. Example for German: output byte 20 is stored as 243, just as norm
    // does for keys.
    void entry(const std::string& line, size_t lineNo) {
        if (!haveMember) fail("member first");
        std::vector<std::string> cols = vclexpack::split(line, '\t');
        std::string key = vclexpack::unescape(cols[0]);
        if (key.empty()) fail("empty key");
        if (key.size() > p.maxSymbols) fail("key longer than the member's maximum");
        // The Codes span check allows key bytes 15..237; any other check allows 33..254.
        const int lo = p.check == G2pLexSpanCheck::Codes ? 15 : 33;
        const int hi = p.check == G2pLexSpanCheck::Codes ? 237 : 254;
        std::vector<uint8_t> k;
        for (char c : key) {
            const uint8_t s = uint8_t(c);
            if (s < lo || s > hi) fail("key symbol outside the member's span check");
            k.push_back(norm(s));
        }
        if (cols.size() < 2) fail("entry without fields");
        if (cols.size() - 1 > p.fieldCount) fail("too many fields");
        Entry e;
        e.line = lineNo;
        for (size_t i = 1; i < cols.size(); ++i) {
            std::string f = vclexpack::unescape(cols[i]);
            if (i > 1) e.text.push_back(p.separator);
            for (char c : f) {
                uint8_t b = uint8_t(c);
                // A nonzero separator may not appear inside a field, since the joined output uses
                // it between fields.
                if (p.separator && b == p.separator) fail("a field holds the separator");
                if (p.german) {
                    if (b < 15 || b > 237) fail("output byte outside 15..237");
                    if (b <= 32) b = uint8_t(b + 223);
                } else if (b < 15 || b == 255) {
                    fail("output byte outside 15..254");
                }
                // Reference codes are reserved for outputTexts and are kept out of compress's free
                // codes, so no output may hold them.
                if (isRef(b)) fail("output byte is a reference code");
                e.text.push_back(b);
            }
        }
        if (e.text.empty()) fail("empty output");
        if (e.text.size() > size_t(kG2pExpansionSize)) fail("output longer than the expansion buffer");
        keys.push_back(k);
        entries.push_back(e);
    }

    // Runs the steps in dependency order: classes before nodes, preorder before references,
    // references before codes (the reference code counts them), codes before layout, and layout
    // before serialize, which reads node positions.
    std::vector<uint8_t> write() {
        if (!haveMember) fail("no member");
        if (entries.empty()) fail("no entries");
        uint8_t classMap[256];
        classify(classMap);
        const Roots roots = buildRoots();
        // Depth-first order, in which the nodes are written.
        std::vector<int> order;
        // Each root's subtree is listed parent first, with children in class order, and the roots
        // follow in first-class order.
        for (int r : roots.nodes) preorder(r, order);
        assignRefs(order);
        Code code[kG2pTrees];
        buildCodes(code);
        const BitWriter stream = layOut(order, code);
        Texts texts;
        outputTexts(&texts);
        return serialize(classMap, roots, stream, code, texts);
    }

    // The first classes, the entries under each and their subtrees.
    struct Roots {
        // The distinct first classes, in ascending order.
        std::vector<uint8_t> firsts;
        std::vector<size_t> from;  // one more than firsts: the end
        // Root node index of each first class's subtree.
        std::vector<int> nodes;
    };
    // The output texts with their entry pointers and byte pairs.
    struct Texts {
        // All stored output texts back to back; each entry's pointer is its offset here.
        std::vector<uint8_t> outputs;
        // Entry offsets packed at p.pointerWidth bits each.
        std::vector<uint16_t> pointerWords;
        // For each pair code, the two bytes it stands for; codes that are not used as pair codes
        // stay 0, 0.
        uint8_t pairs[255][2] = {};
    };

    // Classes in ascending symbol order, the end class left out; the
    // entries sorted by their classes.
    void classify(uint8_t classMap[256]) {
        // Only symbols that occur in keys get a class; all others map to 255, the "no class" mark.
        std::set<uint8_t> syms;
        for (auto& k : keys) syms.insert(k.begin(), k.end());
        std::fill(classMap, classMap + 256, 255);
        int next = 0;
        for (uint8_t s : syms) {
            // Skipping endClass keeps that value free for the appended terminator. Example:
            // endClass 1 with symbols a and b gives a→0 and b→2.
            if (next == p.endClass) ++next;
            if (next >= 255) fail("more than 254 key symbols");
            classMap[s] = uint8_t(next++);
        }
        // Every class sequence ends with endClass, so when one key is a prefix of another they
        // still differ at that position.
        for (size_t i = 0; i < entries.size(); ++i) {
            for (uint8_t s : keys[i]) entries[i].classes.push_back(classMap[s]);
            entries[i].classes.push_back(p.endClass);
        }
        // Compared by hand: GCC 12 warns falsely on vector's operator< here.
        std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
            const size_t n = std::min(a.classes.size(), b.classes.size());
            for (size_t i = 0; i < n; ++i)
                if (a.classes[i] != b.classes[i]) return a.classes[i] < b.classes[i];
            return a.classes.size() < b.classes.size();
        });
        // Equal normalised keys give equal class sequences, which the sort places side by side.
        // Because the sort is stable, the error names the later source line.
        for (size_t i = 1; i < entries.size(); ++i)
            if (entries[i].classes == entries[i - 1].classes)
                fail("line " + std::to_string(entries[i].line) + ": duplicate key");
    }

    Roots buildRoots() {
        Roots r;
        // Entries are sorted, so each first class covers one contiguous run. Example: first
        // classes 1, 1, 2 give firsts {1, 2} and from {0, 2, 3}.
        for (size_t i = 0; i < entries.size(); ++i)
            if (i == 0 || entries[i].classes[0] != entries[i - 1].classes[0]) {
                r.firsts.push_back(entries[i].classes[0]);
                r.from.push_back(i);
            }
        r.from.push_back(entries.size());
        if (r.firsts.size() > p.firstClasses) fail("more first classes than the member has");
        for (size_t i = 0; i < r.firsts.size(); ++i) {
            // serialize writes each of these counts in two bytes.
            if (r.from[i + 1] - r.from[i] > 0xFFFF) fail("more than 65535 entries under one first class");
            // Class 0 is shared by the whole run, so each subtree starts at depth 1.
            r.nodes.push_back(build(r.from[i], r.from[i + 1], 1));
        }
        return r;
    }

    // How each child is referred to.
    void assignRefs(const std::vector<int>& order) {
        // Walking the preorder backwards visits each child before its parent, so each subtree size
        // is complete when it is added to the parent's.
        std::vector<size_t> subtreeSize(nodes.size(), 1);
        for (auto it = order.rbegin(); it != order.rend(); ++it)
            for (int c : nodes[size_t(*it)].child)
                if (c >= 0) subtreeSize[size_t(*it)] += subtreeSize[size_t(c)];
        for (Node& n : nodes) {
            n.ref.assign(n.child.size(), 0);
            bool singlesBefore = true;
            int seen = 0;
            // seen counts only real children; end-class children (-1) take no reference.
            for (size_t j = 0; j < n.child.size(); ++j) {
                if (n.child[j] < 0) continue;
                ++seen;
                // In preorder the first child is written straight after its parent, so it is
                // always inline (1). For German, the second and third child are inline too while
                // every earlier child's subtree is a single node, since then nothing else lies
                // between them. All other children get 0 and are reached by raw position.
                if (seen == 1) n.ref[j] = 1;
                else if (p.german && seen <= 3 && singlesBefore) n.ref[j] = seen;
                singlesBefore = singlesBefore && subtreeSize[size_t(n.child[j])] == 1;
            }
        }
    }

    // Prefix codes of what the nodes use.
    void buildCodes(Code* code) const {
        // The counts must cover exactly the values emit writes, since emit looks each code up with
        // at().
        std::map<uint32_t, uint64_t> fNode, fClass, fDiff, fCount, fRef;
        for (const Node& n : nodes) {
            // A chain of 3 classes with chainBase 200 counts as node code 203, and a branch with 4
            // children counts as 4. build keeps branch sizes below chainBase, so the two never
            // overlap.
            ++fNode[n.chain ? p.chainBase + uint32_t(n.cls.size()) : uint32_t(n.cls.size())];
            for (size_t j = 0; j < n.cls.size(); ++j) {
                // Chain classes and a branch's first class are coded whole; later branch classes
                // are coded as the rise from the previous one, which is positive because children
                // are ascending.
                if (n.chain || j == 0) ++fClass[n.cls[j]];
                else ++fDiff[uint32_t(n.cls[j] - n.cls[j - 1])];
                // A chain has one reference, after its last class, when it has a child; a branch
                // has one reference per child that is not the end class.
                if (n.child[n.chain ? 0 : j] >= 0 && (!n.chain || j + 1 == n.cls.size()))
                    ++fRef[uint32_t(n.ref[n.chain ? 0 : j])];
                // No count is written for end-class children or for the last child.
                if (!n.chain && n.cls[j] != p.endClass && j + 1 < n.cls.size()) ++fCount[n.count[j]];
            }
        }
        code[kG2pTreeNodeCode].build(fNode, 0xFF, "node codes");
        code[kG2pTreeClass].build(fClass, 0xFF, "classes");
        code[kG2pTreeClassDiff].build(fDiff, 0xFF, "class differences");
        // Counts can take many distinct values, so their tree uses 0xFFFF as the leaf mark; each
        // 0xFF tree holds at most 128 distinct values.
        code[kG2pTreeCount].build(fCount, 0xFFFF, "entry counts");
        code[kG2pTreeRef].build(fRef, 0xFF, "references");
    }

    // Two passes: positions first (sizes do not depend on them), then the
    // stream with the raw positions filled in.
    BitWriter layOut(const std::vector<int>& order, const Code* code) {
        BitWriter s;
        for (int pass = 0; pass < 2; ++pass) {
            // Pass 1 starts again from an empty stream; the only bits that differ from pass 0 are
            // the raw positions it writes.
            s = BitWriter{};
            while (s.pos < p.firstNode) s.bit(false);
            for (int id : order) {
                Node& n = nodes[size_t(id)];
                // In pass 0 the raw positions are still 0, but emitRef writes them at a fixed
                // width, so every node lands at the same position in pass 1.
                if (pass == 0) n.pos = s.pos;
                emit(n, code, s);
                // Padding to p.unit after each node lets emitRef store positions counted in units.
                s.alignTo(p.unit);
            }
            // A node may take no bits at all (one-letter keys under codes of
            // one value each); every node must still start inside the stream.
            if (s.pos / 16 >= s.words.size()) s.words.push_back(0);
        }
        const uint64_t streamBits = uint64_t(s.words.size()) * 16;
        // A raw reference holds pos/unit in refWidth bits. Example: unit 8 with refWidth 16 allows
        // positions below 524288 bits.
        for (const Node& n : nodes)
            if (n.pos / p.unit >= (uint64_t(1) << p.refWidth) || streamBits > 0xFFFFFFFFu)
                fail("the tree is too large for the member's positions");
        return s;
    }

    // Output texts: shared prefixes with the next entry, then pairs.
    void outputTexts(Texts* t) const {
        const size_t N = entries.size();
        std::vector<int> refCode(N, 0);
        std::vector<std::vector<uint8_t>> rest(N);
        // m is the number of leading bytes shared with the next entry's text; the last entry
        // shares none.
        for (size_t i = 0; i < N; ++i) {
            const auto& a = entries[i].text;
            size_t m = 0;
            if (i + 1 < N) {
                const auto& b = entries[i + 1].text;
                while (m < a.size() && m < b.size() && a[m] == b[m]) ++m;
            }
            if (m >= 2) {
                // k is m - 1, capped at the number of reference codes, and the first k + 1 bytes
                // are dropped from the stored rest. Example: refFirst 10, refLast 12 and texts
                // abcdx and abcdy give m 4, k 3, code 12 and rest x; with m 2 the code is 10 and
                // two bytes are dropped.
                const int k = int(std::min<size_t>(m - 1, size_t(p.refLast - p.refFirst + 1)));
                refCode[i] = p.refFirst - 1 + k;
                rest[i].assign(a.begin() + k + 1, a.end());
            } else {
                rest[i] = a;
            }
        }
        // A run of entries each referring to the next is cut where the
        // reader would follow more texts than it does.
        for (size_t i = N, texts = 0; i-- > 0;) {
            // texts counts, from the back, the entries from i to the end of its run of references.
            // Example with kG2pTreeMaxChain 3, entries 0..3 referring and entry 4 not: i 4, 3, 2
            // give 1, 2, 3. i 1 gives 4 and is cut back to its full text, so i 0 gives 2.
            texts = refCode[i] ? texts + 1 : 1;
            if (texts > size_t(kG2pTreeMaxChain)) {
                refCode[i] = 0;
                rest[i] = entries[i].text;
                texts = 1;
            }
        }
        // Pair compression runs after the cuts so it sees the final texts, and it rewrites rest in
        // place.
        compress(rest, t->pairs);
        std::vector<uint32_t> pointers;
        for (size_t i = 0; i < N; ++i) {
            pointers.push_back(uint32_t(t->outputs.size()));
            // A referring entry's stored text starts with its reference code.
            if (refCode[i]) t->outputs.push_back(uint8_t(refCode[i]));
            t->outputs.insert(t->outputs.end(), rest[i].begin(), rest[i].end());
            // An end code follows entry i only when it is the last entry or entry i+1 has no
            // reference code.
            if (i + 1 == N || !refCode[i + 1]) t->outputs.push_back(kG2pLexEndCode);
        }
        // Example: pointerWidth 16 allows up to 65536 bytes of outputs.
        if (t->outputs.size() > (size_t(1) << p.pointerWidth)) fail("output texts too large for the entry pointers");
        t->pointerWords = vclexpack::packBits(pointers, p.pointerWidth);
    }

    // Writes in a fixed order: six opening bytes, the member parameters, the class map, the first
    // classes with their entry counts and root positions, the node stream, the five code trees,
    // the entry pointers, the outputs and the 255 pair slots.
    std::vector<uint8_t> serialize(const uint8_t classMap[256], const Roots& roots, const BitWriter& s,
                                   const Code* code, const Texts& t) const {
        const size_t N = entries.size();
        const std::vector<uint8_t>& firsts = roots.firsts;
        const std::vector<size_t>& from = roots.from;
        std::vector<uint8_t> b = {'V', 'C', 'T', 'L', 1, 0};
        // Writes the low bytes of v, least significant first: put(0x1234, 2) appends 0x34 and then
        // 0x12.
        auto put = [&](uint32_t v, int bytes) {
            for (int k = 0; k < bytes; ++k) b.push_back(uint8_t(v >> (8 * k)));
        };
        for (uint32_t v : {uint32_t(p.maxSymbols), uint32_t(p.check), uint32_t(p.firstClasses),
                           uint32_t(p.endClass), uint32_t(p.chainBase)})
            put(v, 1);
        // firstNode is the only parameter written in four bytes.
        put(p.firstNode, 4);
        for (uint32_t v : {uint32_t(p.unit), uint32_t(p.refWidth), uint32_t(p.pointerWidth), uint32_t(p.refFirst),
                           uint32_t(p.refLast), uint32_t(p.fieldCount), uint32_t(p.fieldSlot[0]),
                           uint32_t(p.fieldSlot[1]), uint32_t(p.separator), uint32_t(p.german)})
            put(v, 1);
        b.insert(b.end(), classMap, classMap + 256);
        put(uint32_t(firsts.size()), 2);
        b.insert(b.end(), firsts.begin(), firsts.end());
        for (size_t i = 0; i < firsts.size(); ++i) put(uint32_t(from[i + 1] - from[i]), 2);
        for (size_t i = 0; i < firsts.size(); ++i) put(i == 0 ? 0 : uint32_t(nodes[size_t(roots.nodes[i])].pos), 4);
        // The stream length in 16-bit words, followed by the words.
        put(uint32_t(s.words.size()), 4);
        for (uint16_t w : s.words) put(w, 2);
        // Each code tree is written as its node count, its root index, the one and zero child of
        // every node, and then its leaf values.
        for (int k = 0; k < kG2pTrees; ++k) {
            const Code& c = code[k];
            put(uint32_t(c.one.size()), 2);
            put(c.root, 2);
            for (size_t i = 0; i < c.one.size(); ++i) {
                put(c.one[i], 2);
                put(c.zero[i], 2);
            }
            // Reference values are packed at p.refWidth bits each instead of two bytes each.
            if (k == kG2pTreeRef) {
                BitWriter rv;
                for (uint32_t v : c.value) rv.raw(v, p.refWidth);
                put(uint32_t(rv.words.size()), 4);
                for (uint16_t w : rv.words) put(w, 2);
            } else {
                for (uint32_t v : c.value) put(v, 2);
            }
        }
        put(uint32_t(N), 4);
        put(uint32_t(t.pointerWords.size()), 4);
        for (uint16_t w : t.pointerWords) put(w, 2);
        put(uint32_t(t.outputs.size()), 4);
        b.insert(b.end(), t.outputs.begin(), t.outputs.end());
        // All 255 slots are written, including the unused ones.
        for (auto& pr : t.pairs) {
            b.push_back(pr[0]);
            b.push_back(pr[1]);
        }
        return b;
    }

    // The node for entries lo..hi-1, which agree on their first d classes.
    int build(size_t lo, size_t hi, size_t d) {
        Node n;
        // The entries are sorted and share their first depth classes, so if the first and last
        // entry agree at depth, every entry between them does too.
        auto single = [&](size_t depth) {
            return entries[lo].classes[depth] == entries[hi - 1].classes[depth];
        };
        // Limits a chain so that its node code, chainBase plus its length, stays within 255.
        // Example: chainBase 250 allows five classes.
        const size_t maxChain = size_t(255 - p.chainBase);
        // A chain ends at the end class, with no child, or where the entries first differ or the
        // chain is full; the remainder becomes its one child, built at the new depth. Every
        // sequence ends with endClass, so the class at d + 1 exists whenever the class at d is not
        // endClass.
        if (single(d)) {
            n.chain = true;
            int child = -1;
            for (;;) {
                const uint8_t c = entries[lo].classes[d];
                n.cls.push_back(c);
                if (c == p.endClass) break;
                ++d;
                if (!single(d) || n.cls.size() == maxChain) {
                    child = build(lo, hi, d);
                    break;
                }
            }
            n.child.push_back(child);
        } else {
            // Each run of entries with the same class at depth d becomes one child, and a branch
            // has at least two because its first and last entries differ here. An end-class run is
            // a single entry, since duplicates are rejected, and has no subtree.
            for (size_t i = lo; i < hi;) {
                size_t j = i;
                while (j < hi && entries[j].classes[d] == entries[i].classes[d]) ++j;
                const uint8_t c = entries[i].classes[d];
                n.cls.push_back(c);
                n.count.push_back(uint32_t(j - i));
                if (j - i > 0xFFFF) fail("more than 65535 entries under one child");
                n.child.push_back(c == p.endClass ? -1 : build(i, j, d + 1));
                i = j;
            }
            // Node codes from chainBase up denote chains, so a branch must have fewer children
            // than chainBase.
            if (n.cls.size() >= p.chainBase) fail("a node has more children than the member's node codes hold");
        }
        // Children are pushed before their parent, so node indices do not follow the layout order;
        // preorder supplies that order.
        nodes.push_back(n);
        return int(nodes.size() - 1);
    }

    // Lists a node, then each real child's subtree in class order; the recursion depth follows the
    // tree's depth.
    void preorder(int id, std::vector<int>& order) const {
        order.push_back(id);
        for (int c : nodes[size_t(id)].child)
            if (c >= 0) preorder(c, order);
    }

    void emitRef(const Node& n, size_t j, const Code* code, BitWriter& s) const {
        s.bits(code[kG2pTreeRef].bits.at(uint32_t(n.ref[j])));
        // Only raw references carry a position, written in units of p.unit at p.refWidth bits.
        if (n.ref[j] == 0) s.raw(uint32_t(nodes[size_t(n.child[j])].pos / p.unit), p.refWidth);
    }

    void emit(const Node& n, const Code* code, BitWriter& s) const {
        const uint32_t v = n.chain ? p.chainBase + uint32_t(n.cls.size()) : uint32_t(n.cls.size());
        s.bits(code[kG2pTreeNodeCode].bits.at(v));
        if (n.chain) {
            for (uint8_t c : n.cls) s.bits(code[kG2pTreeClass].bits.at(c));
            if (n.child[0] >= 0) emitRef(n, 0, code, s);
            return;
        }
        for (size_t j = 0; j < n.cls.size(); ++j) {
            if (j == 0) s.bits(code[kG2pTreeClass].bits.at(n.cls[0]));
            else s.bits(code[kG2pTreeClassDiff].bits.at(uint32_t(n.cls[j] - n.cls[j - 1])));
            // An end-class child has neither a reference nor an entry count.
            if (n.cls[j] == p.endClass) continue;
            emitRef(n, j, code, s);
            if (j + 1 < n.cls.size()) s.bits(code[kG2pTreeCount].bits.at(n.count[j]));
        }
    }

    // Byte-pair encoding over codes that no output, reference or end uses.
    void compress(std::vector<std::vector<uint8_t>>& texts, uint8_t (*pairs)[2]) const {
        // The codes free for pairs are 1..254 minus every byte in any text, the end code and the
        // reference range; 0 and 255 are never offered.
        std::set<uint8_t> used;
        for (auto& t : texts) used.insert(t.begin(), t.end());
        std::vector<uint8_t> free;
        for (int c = 1; c <= 254; ++c)
            if (!used.count(uint8_t(c)) && c != kG2pLexEndCode && !isRef(uint8_t(c))) free.push_back(uint8_t(c));
        for (const vclexpack::PairCode& pc : vclexpack::pairEncode(texts, free)) {
            // pairs is indexed by pair code, so only the codes that pairEncode returns are filled.
            pairs[pc.code][0] = pc.first;
            pairs[pc.code][1] = pc.second;
        }
    }
};


}  // namespace

// Reads the whole source and then builds. The first thrown error ends the pack and its message
// goes to res.error; ok is set only once write has returned.
Result pack(const std::string& text) {
    Result res;
    Packer pk;
    try {
        vclexpack::readSource(
            text, [&](const std::string& line, size_t n) { pk.entry(line, n); },
            [&](const std::vector<std::string>& w, size_t n) { pk.directive(w, n); });
        res.bytes = pk.write();
        res.ok = true;
    } catch (const std::runtime_error& e) {
        res.error = e.what();
    }
    return res;
}

}  // namespace vctreepack
