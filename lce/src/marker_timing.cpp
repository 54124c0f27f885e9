/*
 * Rebuilds a marker chain around the phoneme column and stamps each phoneme node with a phoneme
 * index. SdkLibTimeMarkers reads per-position marker counts and moves that many nodes from the old
 * chain in front of each position's new phoneme node. It then frees what is left, clears all
 * timing and calls SdkLibCodePhonemeIndex. That walk matches table symbols in the column, longest
 * first, and writes each symbol's index into the upper 16 bits of the matching phoneme nodes'
 * data, keeping the phoneme byte in the lower 16. Positions are 1-based, while the column and
 * count arrays are indexed from 0.
 */
#include <algorithm>
#include <iterator>

#include "lce/markers.h"

namespace lce {

namespace {

// Phoneme symbols of one or two bytes with their indexes. Different symbols may share an index:
// "tS" and "CS" share 99, and "dZ" and "GZ" share 55.
constexpr TtsPhonemeSymbol kEnuSymbols[] = {
    {{'#'}, 1, 1},       {{'$'}, 1, 2},       {{'?'}, 1, 5},       {{'@'}, 1, 46},
    {{'A'}, 1, 27},      {{'o'}, 1, 27},      {{'C', 'S'}, 2, 99}, {{'D'}, 1, 13},
    {{'E'}, 1, 14},      {{'G', 'Z'}, 2, 55}, {{'I'}, 1, 24},      {{'J'}, 1, 58},
    {{'L'}, 1, 78},      {{'N'}, 1, 83},      {{'O'}, 1, 86},      {{'R'}, 1, 95},
    {{'S'}, 1, 35},      {{'T'}, 1, 36},      {{'U'}, 1, 37},      {{'Y'}, 1, 45},
    {{'Z'}, 1, 41},      {{'^'}, 1, 42},      {{'a'}, 1, 7},       {{'b'}, 1, 50},
    {{'d', 'Z'}, 2, 55}, {{'d'}, 1, 54},      {{'e'}, 1, 21},      {{'f'}, 1, 63},
    {{'g'}, 1, 64},      {{'h'}, 1, 65},      {{'i'}, 1, 68},      {{'j'}, 1, 72},
    {{'k'}, 1, 74},      {{'l'}, 1, 77},      {{'m'}, 1, 80},      {{'n'}, 1, 81},
    {{'p'}, 1, 90},      {{'r'}, 1, 34},      {{'s'}, 1, 96},      {{'t', 'S'}, 2, 99},
    {{'t'}, 1, 98},      {{'u'}, 1, 103},     {{'v'}, 1, 109},     {{'w'}, 1, 110},
    {{'y'}, 1, 29},      {{'z'}, 1, 114},     {{0x91}, 1, 6},      {{0xE6}, 1, 6},
    {{0xA4}, 1, 82},
};

// The longest symbol of the table that starts at column index i.
const TtsPhonemeSymbol* matchSymbol(const TtsPhonemeIndexTable& table, const unsigned char* col,
                                    int32_t i) {
    // The longest match wins and, among equal lengths, the first in the table; at "tS" both "t"
    // and "tS" match and "tS" is kept. Symbols that would run past kMrkColumnSize are not tried.
    const TtsPhonemeSymbol* best = nullptr;
    for (size_t k = 0; k < table.count; ++k) {
        const TtsPhonemeSymbol& s = table.symbols[k];
        if (s.length == 0 || i + s.length > kMrkColumnSize) continue;
        if (best && best->length >= s.length) continue;
        if (std::equal(s.bytes, s.bytes + s.length, col + i)) best = &s;
    }
    return best;
}

}  // namespace

// The last value is the highest column index that SdkLibCodePhonemeIndex walks to, further capped
// at kMrkColumnSize - 1.
const TtsPhonemeIndexTable kPhonemeIndexEnu = {kEnuSymbols, std::size(kEnuSymbols), 1278};

void SdkLibCodePhonemeIndex(TtsMrkList* list, char* phonemes, uint32_t chain, int32_t first,
                            int32_t last, const TtsPhonemeIndexTable& table) {
    if (!list || !phonemes) return;
    auto* col = reinterpret_cast<unsigned char*>(phonemes);
    // Zeroes the byte after position last (1-based); the walk skips a 0, and with the ENU symbols
    // holding no 0 byte, no match runs into it. This changes the caller's buffer.
    col[std::clamp(last, 0, kMrkColumnSize - 1)] = 0;

    // The index given to phoneme nodes passed over without a match; it starts at 1 and becomes
    // each matched symbol's index.
    uint32_t current = 1;
    uint32_t cursor = chain;
    // One budget serves every assign call, so the whole walk visits at most the pool's capacity of
    // nodes.
    uint32_t budget = TtsMrkPoolCapacity(list);  // a damaged chain still ends

    // Gives the node at the cursor that carries the byte at index pos the
    // index; phoneme nodes passed on the way get the current index.
    auto assign = [&](int32_t pos, uint16_t index) {
        while (cursor && budget) {
            --budget;
            TtsMrkNode* n = TtsMrkNodeAt(list, cursor);
            if (!n) {
                cursor = 0;
                return;
            }
            cursor = n->next;
            if (n->type != kMrkPhoneme) continue;
            // A phoneme node whose byte differs from the column byte is taken as passed: it keeps
            // its byte and gets the index of the last matched symbol.
            if ((n->data & 0xFFFF) != col[pos]) {
                n->data = (n->data & 0xFFFF) | (current << 16);
                continue;
            }
            n->data = (n->data & 0xFFFF) | (uint32_t(index) << 16);
            current = index;
            return;
        }
    };

    int32_t end = std::min(table.walkEnd, kMrkColumnSize - 1);
    // first is 1-based, so the walk starts at index first - 1; it stops early once the chain runs
    // out.
    for (int32_t i = std::max(first - 1, 0); i <= end && cursor;) {
        const TtsPhonemeSymbol* s = col[i] ? matchSymbol(table, col, i) : nullptr;
        if (!s) {
            ++i;
            continue;
        }
        // Example: over the column "tSi" and phoneme nodes t, S, i, "tS" matches at 0, so t and S
        // get 99; then "i" matches and i gets 68. A symbol longer than two bytes assigns its first
        // and last bytes, and the nodes passed between them get its index.
        assign(i, s->index);
        if (s->length == 2) assign(i + 1, s->index);
        if (s->length > 2) assign(i + s->length - 1, s->index);
        i += s->length;
    }
}

// Returns the new node count, or -1 when an array is missing or a phoneme node cannot be
// allocated; in that case the whole chain goes back to the pool and the list is left empty.
int32_t SdkLibTimeMarkers(TtsMrkList* list, const TtsPhonemeIndexTable& table) {
    if (!list || !list->phonemes || !list->markerCounts) return -1;
    auto* counts = reinterpret_cast<unsigned char*>(list->markerCounts);
    const auto* phon = reinterpret_cast<const unsigned char*>(list->phonemes);
    // Positions first..last are 1-based and are cut to 1..kMrkColumnSize.
    int32_t first = std::max(list->first, 1);
    int32_t last = std::min(list->last, kMrkColumnSize);

    // Markers before the first sounding position belong to the first position.
    const TtsMrkNode* headNode = TtsMrkNodeAt(list, list->head);
    if (first <= last) {
        // When the chain starts with a message and the first position has no markers, the first
        // later position that has some hands all of them to the first. The leading nodes then go
        // in before the first phoneme and not before a later one.
        if (headNode && headNode->type == kMrkMessage) {
            if (counts[first - 1] == 0) {
                for (int32_t p = first + 1; p <= last; ++p) {
                    if (counts[p - 1]) {
                        counts[first - 1] = counts[p - 1];
                        counts[p - 1] = 0;
                        break;
                    }
                }
            }
        } else if (phon[first - 1] == '#' && first < last && counts[first]) {
            // Moved, not copied: a copy would claim these nodes twice and
            // shift every later marker one position early.
            counts[first - 1] = uint8_t(counts[first - 1] + counts[first]);
            counts[first] = 0;
        }
    }

    uint32_t old = list->head;
    uint32_t newHead = 0, newTail = 0;
    auto append = [&](uint32_t h, TtsMrkNode* n) {
        n->next = 0;
        if (newTail)
            TtsMrkNodeAt(list, newTail)->next = h;
        else
            newHead = h;
        newTail = h;
    };

    for (int32_t p = first; p <= last; ++p) {
        // m is a reference, so the caller's counts are used up in place and read 0 afterwards for
        // every position whose nodes were found.
        unsigned char& m = counts[p - 1];
        while (m > 0 && old) {
            TtsMrkNode* n = TtsMrkNodeAt(list, old);
            if (!n) {
                old = 0;
                break;
            }
            uint32_t h = old;
            old = n->next;
            append(h, n);
            --m;
        }
        // A phoneme node is added for a position only when phoneme markers are in the mask, and
        // '-' positions get none; its data holds the phoneme byte alone until the index walk.
        if ((list->mask & kMrkPhoneme) && phon[p - 1] != '-') {
            uint32_t h = TtsMrkPoolAllocHandle(list);
            // Allocation failed. The unclaimed old nodes are linked back on, so that the reset
            // frees the new and old nodes together.
            if (!h) {
                if (newTail)
                    TtsMrkNodeAt(list, newTail)->next = old;
                else
                    newHead = old;
                list->head = newHead;
                TtsMrkListReset(list, list->text);
                return -1;
            }
            TtsMrkNode* n = TtsMrkNodeAt(list, h);
            n->type = kMrkPhoneme;
            n->data = phon[p - 1];
            append(h, n);
        }
    }
    // Nodes that no position claimed go back to the pool rather than being
    // lost until the core closes.
    TtsMrkPoolFree(list, old);

    list->head = newHead;
    list->tail = newTail;
    int32_t count = 0;
    // Timing is cleared on every node, moved markers included, and the count is taken afresh.
    for (uint32_t h = newHead; h;) {
        TtsMrkNode* n = TtsMrkNodeAt(list, h);
        n->pcmPos = kMrkOpenPos;
        n->pcmLen = 0;
        ++count;
        h = n->next;
    }
    list->count = count;
    // first and last are passed unclamped; SdkLibCodePhonemeIndex bounds them itself.
    SdkLibCodePhonemeIndex(list, list->phonemes, newHead, list->first, list->last, table);
    return count;
}

}  // namespace lce
