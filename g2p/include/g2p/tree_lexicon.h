#pragma once
// Tree lexicons: the words form a character tree packed as a bit stream of
// fixed prefix codes; each entry points at a pair-compressed output, and
// neighbouring outputs can share their start.
#include <cstdint>
#include <string>
#include <vector>

#include "g2p/lexicon.h"

// Build parameters of one tree lexicon.
struct G2pTreeParams {
    uint8_t maxSymbols;
    G2pLexSpanCheck check;
    uint8_t firstClasses;   // at most this many classes begin a key
    uint8_t endClass;       // the class after the last key symbol
    uint8_t chainBase;      // node codes from here on are chains
    uint32_t firstNode;     // stream position of the first node
    uint8_t unit;           // alignment of nodes and unit of positions, in bits
    uint8_t refWidth;       // reference values and raw position fields
    uint8_t pointerWidth;   // entry pointers
    uint8_t refFirst, refLast;  // output codes that refer to the following entry
    uint8_t fieldCount;     // 1 or 2
    uint8_t fieldSlot[2];
    uint8_t separator;
    bool german;  // lowered keys, codes 0..32 shifted up, inline references 1..3, outputs remapped
};

// The most entry texts one entry's text draws on through references; the
// reader refuses a longer chain and the packer writes none.
inline constexpr int kG2pTreeMaxChain = 64;

inline constexpr G2pTreeParams kG2pSwsTree3{28, G2pLexSpanCheck::Word, 33, 18, 49, 1024, 4, 17, 17,
                                            123, 142, 2, {1, 2}, '&', false};
inline constexpr G2pTreeParams kG2pSwsTree8{22, G2pLexSpanCheck::Word, 29, 8, 39, 1010, 2, 19, 17,
                                            123, 142, 2, {2, 1}, '&', false};
inline constexpr G2pTreeParams kG2pSwsTree9{19, G2pLexSpanCheck::Word, 30, 7, 39, 1072, 2, 19, 17,
                                            33, 33, 1, {2, 0}, 0, false};
inline constexpr G2pTreeParams kG2pGedTree5{29, G2pLexSpanCheck::Codes, 26, 8, 31, 952, 2, 19, 18,
                                            46, 61, 2, {1, 2}, '#', true};

bool G2pTreeSameParams(const G2pTreeParams& a, const G2pTreeParams& b);

// One static prefix-code tree: node i is {one[i], zero[i]}; a node whose
// `one` is the leaf mark (0xFF, or 0xFFFF in the entry-count tree) is a leaf
// with value[i].
struct G2pCodeTree {
    std::vector<uint16_t> one, zero;
    std::vector<uint32_t> value;
    uint16_t root = 0;
    uint16_t leafMark = 0xFF;
};

enum G2pTreeKind { kG2pTreeNodeCode, kG2pTreeClass, kG2pTreeClassDiff, kG2pTreeCount, kG2pTreeRef, kG2pTrees };

// The tables of one tree lexicon, loaded from its file ("VCTL").
class G2pTreeLexicon {
public:
    // Empty on success, else what is wrong with the file.
    std::string load(const uint8_t* data, size_t size);
    std::string load(const std::vector<uint8_t>& b) { return load(b.data(), b.size()); }
    bool loaded() const { return loaded_; }
    // Differs for every load of every lexicon of the process.
    uint64_t serial() const { return serial_; }

    G2pTreeParams params{};
    uint8_t classMap[256] = {};
    std::vector<uint8_t> firstClass;
    std::vector<uint16_t> firstCount;
    std::vector<uint32_t> firstStart;
    std::vector<uint16_t> stream;
    uint64_t streamBits = 0;
    G2pCodeTree tree[kG2pTrees];
    uint32_t entryCount = 0;
    std::vector<uint16_t> pointers;
    std::vector<uint8_t> outputs;
    uint8_t pairs[255][2] = {};

private:
    bool loaded_ = false;
    uint64_t serial_ = 0;
};

// The stream cursor of one lookup.
struct G2pTreeCursor {
    uint64_t pos = 0;
    bool bad = false;  // a read left the stream or a table
};

uint32_t G2pTreeReadBits(const G2pTreeLexicon& t, G2pTreeCursor& c, int width);  // least significant bit first
uint32_t G2pTreeDecode(const G2pTreeLexicon& t, G2pTreeCursor& c, G2pTreeKind kind);
// Entry pointer n (big-endian bit string); false beyond the table.
bool G2pTreeEntryPointer(const G2pTreeLexicon& t, uint32_t n, uint32_t* value);
// The class of key symbol s, 255 for none.
uint8_t G2pTreeClassOf(const G2pTreeLexicon& t, uint8_t s);
// Reads one whole node and leaves the cursor aligned behind it.
void G2pTreeSkipNode(const G2pTreeLexicon& t, G2pTreeCursor& c);
// At the node at pos, for class c: the next position, 1 (key found) or 0
// (not found).
uint64_t G2pTreeStep(const G2pTreeLexicon& t, G2pTreeCursor& cur, uint64_t pos, uint8_t c,
                     uint16_t* chainProgress, uint32_t* skipped);
// The entry index of the key symbols, or -1.
int32_t G2pTreeSearch(const G2pTreeLexicon& t, const uint8_t* key, int n);
// The full output text of an entry into out (room bytes); its length, or -1.
int G2pTreeEntryText(const G2pTreeLexicon& t, uint32_t entry, uint8_t* out, int room);

// The lookup (positions from 1, the template's contract): 1 on a hit.
int G2pTreeLookup(const G2pTreeLexicon& t, G2pWorkTracks* w, int16_t* first, int16_t* last);
int G2pSwsLex3Lookup(const G2pTreeLexicon& t, G2pWorkTracks* w, int16_t* first, int16_t* last);
int G2pSwsLex8Lookup(const G2pTreeLexicon& t, G2pWorkTracks* w, int16_t* first, int16_t* last);
int G2pSwsLex9Lookup(const G2pTreeLexicon& t, G2pWorkTracks* w, int16_t* first, int16_t* last);
int G2pGedLex5Lookup(const G2pTreeLexicon& t, G2pWorkTracks* w, int16_t* first, int16_t* last);
