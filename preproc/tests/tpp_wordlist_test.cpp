/*
 * Tests the packed word lists of the text preprocessor: the abbreviation lookup and the
 * character-name lookup. The expected results come from the readable data files, from a hand
 * decoding of the packed layout, and from corrupted or narrowed lists. The `abbrev` and `name`
 * helpers place a key at 1-based text positions, the way the lookups read it. Each helper also
 * checks that the work struct's `found` flag agrees with the return value. `lines` supplies the
 * source entries, and `packedByHand`/`entriesByHand` locate a key without calling the lookup code.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "preproc/tpp_wordlist.h"

extern const TppWordList TppTestItiAbbrev;
extern const TppWordList TppTestItiCharNames;
extern const TppWordList TppTestSmallAbbrev;
extern const TppWordList TppTestSmallNames;

namespace {

std::vector<std::string> lines(const std::string& path) {
    // Binary mode keeps any trailing '\r' in an entry. A path that cannot be opened yields an
    // empty vector, which the tests' size assertions then catch.
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> out;
    std::string l;
    while (std::getline(in, l))
        if (!l.empty() && l[0] != '#') out.push_back(l);
    return out;
}

bool abbrev(const TppWordList& list, std::string key) {
    TppWordWork w{};
    // Positions are 1-based. For key "n." the text is "  n. x", so first = 3 and last = 4 cover
    // exactly 'n' and '.'. The blank on each side is not part of the key.
    std::string text = "  " + key + " x";
    w.text = text.data();
    uint16_t first = 3, last = static_cast<uint16_t>(2 + key.size());
    bool r = TppAbbrevLookup(list, w, first, last);
    EXPECT_EQ(r, w.found);
    EXPECT_EQ(text, "  " + key + " x");  // the text is only read
    return r;
}

// Looks a code up the way spell mode does: the digits in a buffer with room.
bool name(const TppWordList& list, const std::string& digits, std::string& out,
          uint32_t room = 100) {
    char buf[128];
    // The '#' fill marks every byte the lookup must leave alone. The digits sit at 1-based
    // positions 2..1+size, and `room` stays well inside the 128 bytes.
    std::memset(buf, '#', sizeof buf);
    std::memcpy(buf + 1, digits.data(), digits.size());
    TppWordWork w{};
    w.text = buf;
    uint16_t last = static_cast<uint16_t>(1 + digits.size());
    bool r = TppCharNameLookup(list, w, 2, last, room);
    EXPECT_EQ(r, w.found);
    if (r) {
        // On a hit the name replaces the digits from position 2, and `last` moves to the name's
        // final position.
        out.assign(buf + 1, last - 1);
        // The byte after the longer of the name and the digits must still be '#'.
        size_t end = std::max<size_t>(last, 1 + digits.size());
        EXPECT_EQ(buf[end], '#') << "wrote past the name";
    } else {
        EXPECT_EQ(std::string(buf + 1, digits.size()), digits) << "changed on a miss";
        EXPECT_EQ(last, 1 + digits.size());
    }
    return r;
}

TEST(PreprocItalianLists, PackedWithTheirBuildParameters) {
    const TppWordList& a = TppTestItiAbbrev;
    EXPECT_EQ(a.maxKeyLen, 13);
    EXPECT_EQ(a.codeBits, 6);
    EXPECT_EQ(a.groups, 48);
    EXPECT_EQ(a.recordSize, 102);
    EXPECT_EQ(a.keysSize, 2685u);
    // Bytes per key length with 6-bit codes: a key of length L stores ceil(6*(L-1)/8) bytes. For
    // example, L = 4 gives 18 bits, which is 3 bytes, and L = 13 gives 72 bits, which is 9 bytes.
    const uint8_t sizes[] = {0, 1, 2, 3, 3, 4, 5, 6, 6, 7, 8, 9, 9};
    EXPECT_EQ(std::memcmp(a.keySizes, sizes, 13), 0);
    EXPECT_EQ(a.firstMap['A'], 0);
    EXPECT_EQ(a.firstMap['a'], 26);
    EXPECT_EQ(a.firstMap['v'], 47);
    // 'w' starts no group, so its entry is 0xFF.
    EXPECT_EQ(a.firstMap['w'], 0xFF);
    EXPECT_EQ(a.codeMap['.'], 0);
    EXPECT_LT(a.codeMap['A'], a.codeMap['Z']);
    EXPECT_LT(a.codeMap['x'], a.codeMap['z']);
    EXPECT_EQ(a.codeMap['y'], 0xFF);
    const TppWordList& n = TppTestItiCharNames;
    EXPECT_EQ(n.groups, 9);
    EXPECT_EQ(n.codeBits, 4);
    EXPECT_EQ(n.recordSize, 12);
    EXPECT_EQ(n.nameOffsetBits, 11);
}

TEST(PreprocItalianLists, EveryAbbreviationIsFound) {
    auto keys = lines(VC_ITI_DATA "/abbrev.txt");
    ASSERT_EQ(keys.size(), 856u);
    for (auto& k : keys) EXPECT_TRUE(abbrev(TppTestItiAbbrev, k)) << k;
}

TEST(PreprocItalianLists, AbbreviationMisses) {
    const char* misses[] = {
        "abb",            // without its period
        "ABB",
        "Abb:",           // another final mark
        ".",              // a lone period
        "A",
        "y.",             // no key starts with y
        "ay.",            // y has no code
        "x.",
        "riprod.anast",   // 12 characters, no key of that length
        "RIPROD.ANAST.X", // 14 characters
        "ab b.",          // a blank
        "ab\tb.",
        "abb\xFF",
        "\xE0" "bb.",
    };
    for (const char* k : misses) EXPECT_FALSE(abbrev(TppTestItiAbbrev, k)) << k;
    // The shortest and the 13-character longest key are still found next to the misses.
    EXPECT_TRUE(abbrev(TppTestItiAbbrev, "n."));
    EXPECT_TRUE(abbrev(TppTestItiAbbrev, "riprod.anast."));
}

TEST(PreprocItalianLists, EveryCharacterNameComesBackExactly) {
    auto entries = lines(VC_ITI_DATA "/charnames.txt");
    ASSERT_EQ(entries.size(), 215u);
    for (auto& e : entries) {
        // Each entry is the decimal code, one blank, then the name, split at the first blank.
        std::string code = e.substr(0, e.find(' '));
        std::string want = e.substr(e.find(' ') + 1), got;
        EXPECT_TRUE(name(TppTestItiCharNames, code, got)) << code;
        EXPECT_EQ(got, want) << code;
    }
}

TEST(PreprocItalianLists, CharacterNameMisses) {
    std::string got;
    // Leading zeros, an empty code and non-digits all miss, as well as codes without an entry.
    for (const char* code : {"160", "127", "31", "0", "5", "256", "1000", "032", "", "1a"})
        EXPECT_FALSE(name(TppTestItiCharNames, code, got)) << code;
    EXPECT_TRUE(name(TppTestItiCharNames, "224", got));
    EXPECT_EQ(got, "'?a_at-'tSEn-to_'gra-ve");
}

// The Italian lists read by hand from the layout the module's data is in,
// without the lookup or the packer: a fault the two share (a code width, a
// count width, an offset that spans two words) shows here.
uint32_t le16(const uint8_t* p) { return p[0] | static_cast<uint32_t>(p[1]) << 8; }

// The codes of a key's characters after the first, `bits` each, most
// significant bit first, in `size` bytes.
std::vector<uint8_t> packedByHand(const TppWordList& l, const std::string& rest, uint32_t bits, uint32_t size) {
    std::vector<uint8_t> out(size, 0);
    // `at` counts bits from the start of `out`. With 6-bit codes, the second character's bits
    // begin at bit 6 of byte 0 and continue into byte 1.
    uint32_t at = 0;
    for (unsigned char c : rest)
        for (int b = static_cast<int>(bits) - 1; b >= 0; --b, ++at)
            if ((l.codeMap[c] >> b) & 1u) out[at / 8] |= static_cast<uint8_t>(0x80u >> (at % 8));
    return out;
}

// The entry indexes of a key in its length's block whose bytes match.
std::vector<uint32_t> entriesByHand(const TppWordList& l, const std::string& key, uint32_t countsAt,
                                    uint32_t countBytes, uint32_t block, uint32_t bits) {
    // Each key length L has its own record at (L-1)*recordSize.
    const uint8_t* rec = l.records + (key.size() - 1) * l.recordSize;
    auto count = [&](uint32_t g) {
        const uint8_t* p = rec + countsAt + g * countBytes;
        // Counts are little-endian 16-bit or single bytes. Group g's entries run from count(g) up
        // to, but not including, count(g+1).
        return countBytes == 2 ? le16(p) : p[0];
    };
    const uint32_t g = l.firstMap[static_cast<unsigned char>(key[0])];
    const uint32_t size = l.keySizes[key.size() - 1];
    const std::vector<uint8_t> want = packedByHand(l, key.substr(1), bits, size);
    std::vector<uint32_t> found;
    for (uint32_t i = count(g); i < count(g + 1); ++i) {
        // Entries are `size` bytes each from `block` on. The check stops before memcmp could read
        // past `keysSize`.
        if (block + (i + 1) * size > l.keysSize) {
            ADD_FAILURE() << key << ": its group runs past the key data";
            break;
        }
        if (std::memcmp(l.keys + block + i * size, want.data(), size) == 0) found.push_back(i);
    }
    return found;
}

TEST(PreprocItalianLists, ReadByHandFromTheirLayout) {
    const TppWordList& a = TppTestItiAbbrev;
    // Capitals are groups 0 to 25, small a to v 26 to 47; the characters
    // after the first have 6-bit codes in the order of their bytes.
    int lastCode = -1;
    for (int c = 0; c < 256; ++c) {
        // The expected group is 0 to 25 for capitals, 26 to 47 for 'a' to 'v', and 0xFF for every
        // other byte.
        const int group = c >= 'A' && c <= 'Z' ? c - 'A' : c >= 'a' && c <= 'v' ? 26 + c - 'a' : 0xFF;
        EXPECT_EQ(a.firstMap[c], group) << c;
        if (a.codeMap[c] == 0xFF) continue;
        EXPECT_LT(a.codeMap[c], 64) << c;
        // Codes must rise strictly with the byte value among the bytes that have one.
        EXPECT_GT(a.codeMap[c], lastCode) << c;
        lastCode = a.codeMap[c];
    }
    EXPECT_EQ(a.codeMap['.'], 0);
    EXPECT_EQ(a.codeMap['y'], 0xFF);
    for (const std::string& key : lines(VC_ITI_DATA "/abbrev.txt")) {
        // One-character keys store no bytes after the first, since keySizes[0] is 0.
        if (key.size() < 2) continue;
        const uint8_t* rec = a.records + (key.size() - 1) * a.recordSize;
        // An abbreviation record holds its key block offset at byte 2 and 49 two-byte counts (48
        // groups plus an end) from byte 4. That gives 4 + 98 = 102, the recordSize checked above.
        EXPECT_EQ(entriesByHand(a, key, 4, 2, le16(rec + 2), 6).size(), 1u) << key;
    }
    // The near misses must match no entry, whether by wrong final mark or wrong length.
    for (const std::string key : {"art", "Art:", "artt"}) {
        const uint8_t* rec = a.records + (key.size() - 1) * a.recordSize;
        EXPECT_TRUE(entriesByHand(a, key, 4, 2, le16(rec + 2), 6).empty()) << key;
    }

    const TppWordList& n = TppTestItiCharNames;
    std::function<std::string(uint8_t)> expand = [&](uint8_t b) {
        // A byte whose first pair slot holds `plainMark` stands for itself. Any other byte expands
        // to its two pair bytes, recursively.
        if (n.pairs[2 * b] == n.plainMark) return std::string(1, static_cast<char>(b));
        return expand(n.pairs[2 * b]) + expand(n.pairs[2 * b + 1]);
    };
    size_t spanning = 0;
    for (const std::string& line : lines(VC_ITI_DATA "/charnames.txt")) {
        const std::string digits = line.substr(0, line.find(' ')), want = line.substr(line.find(' ') + 1);
        const uint8_t* rec = n.records + (digits.size() - 1) * n.recordSize;
        // A name record has 10 one-byte counts (9 groups plus an end) from byte 2, the block
        // offset at byte 1, and the length's first entry number at byte 0. That gives 2 + 10 = 12,
        // the recordSize checked above.
        const std::vector<uint32_t> at = entriesByHand(n, digits, 2, 1, rec[1], 4);
        ASSERT_EQ(at.size(), 1u) << digits;
        const uint32_t bit = 11 * (rec[0] + at[0]);
        uint32_t offset = 0;
        // Offsets are 11 bits each, packed most significant bit first into 16-bit words.
        for (uint32_t b = bit; b < bit + 11; ++b)
            offset = offset << 1 | ((n.nameOffsets[b / 16] >> (15 - b % 16)) & 1u);
        // Entry 1 starts at bit 11 and ends at bit 21, so it spans words 0 and 1; the test needs
        // at least one such offset.
        spanning += bit / 16 != (bit + 10) / 16;
        std::string name;
        // The name's bytes are read up to `kTppNameEnd`, bounded by `namesSize`.
        for (uint32_t p = offset; p < n.namesSize && n.names[p] != kTppNameEnd; ++p) name += expand(n.names[p]);
        EXPECT_EQ(name, want) << digits;
    }
    EXPECT_GT(spanning, 0u) << "some offsets span two words";
}

TEST(PreprocCharNames, NeverWritePastTheRoomGiven) {
    std::string got;
    const std::string longName = "'?o_ma-'jus-ko-la_at-'tSEn-to_tSir-kon-'flEs-so";  // 212
    // A room of exactly the name's length succeeds, and one byte less fails with the buffer
    // untouched.
    EXPECT_FALSE(name(TppTestItiCharNames, "212", got, static_cast<uint32_t>(longName.size() - 1)));
    EXPECT_TRUE(name(TppTestItiCharNames, "212", got, static_cast<uint32_t>(longName.size())));
    EXPECT_EQ(got, longName);
    // A room of zero fails even for a code that exists.
    EXPECT_FALSE(name(TppTestItiCharNames, "97", got, 0));
}

TEST(PreprocCharNames, EmptyNameIsWrittenAsTilde) {
    std::string got;
    // An empty name is written as a single '~'. The small list also uses 10-bit offsets instead of
    // 11.
    ASSERT_TRUE(name(TppTestSmallNames, "65", got));
    EXPECT_EQ(got, "~");
    ASSERT_TRUE(name(TppTestSmallNames, "255", got));
    EXPECT_EQ(got, "ypsilon_mit_trema_und_noch_mehr");
    ASSERT_TRUE(name(TppTestSmallNames, "66", got));
    EXPECT_EQ(got, "be");
    EXPECT_EQ(TppTestSmallNames.nameOffsetBits, 10);
}

TEST(PreprocCharNames, CorruptPairTableFailsInsteadOfOverflowing) {
    TppWordList bad = TppTestItiCharNames;
    uint8_t pairs[512];
    std::memcpy(pairs, bad.pairs, sizeof pairs);
    for (int b = 0; b < 256; ++b)
        if (pairs[2 * b] != ' ') pairs[2 * b] = static_cast<uint8_t>(b);  // expands to itself
    bad.pairs = pairs;
    std::string got;
    int found = 0;
    for (int c = 32; c < 256; ++c) found += name(bad, std::to_string(c), got) ? 1 : 0;
    // Some names must now fail, rather than the lookup recursing or writing without bound.
    EXPECT_LT(found, 215);  // names with pair codes now fail

    TppWordList cut = TppTestItiCharNames;
    // With `namesSize` cut to 10, the name for 255 has no terminator inside the data.
    cut.namesSize = 10;  // names run past the data: no terminator
    EXPECT_FALSE(name(cut, "255", got));
    cut = TppTestItiCharNames;
    // With a single offset word, the offset of 255 lies beyond the readable words.
    cut.nameOffsetWords = 1;
    EXPECT_FALSE(name(cut, "255", got));
}

TEST(PreprocWideForm, SevenBitKeysUpToThirteenCharacters) {
    const TppWordList& l = TppTestSmallAbbrev;
    EXPECT_EQ(l.codeBits, 7);
    EXPECT_EQ(l.recordSize % 2, 0);
    // With 7-bit codes a 13-character key stores 12*7 = 84 bits, which rounds up to 11 bytes.
    EXPECT_EQ(l.keySizes[12], 11);
    for (const char* k : {"Dr.", "Nr.", "bzw.", "z.B.", "u.s.w.", "Abt.", "\xC4nd.", "abcdefghijkl."})
        EXPECT_TRUE(abbrev(l, k)) << k;
    // Keys differ by case, so lowercase or capitalised variants of listed keys miss, as does a
    // 14-character key.
    for (const char* k : {"Dr", "dr.", "bzw", "abcdefghijklm.", "z.b.", "\xE4nd."})
        EXPECT_FALSE(abbrev(l, k)) << k;
}

TEST(PreprocWordWork, BadIndexesFindNothing) {
    TppWordWork w{};
    char text[] = "Dr.";
    w.text = text;
    // The first position is 1-based, so 0 is refused, and so is a first position past the last.
    EXPECT_FALSE(TppAbbrevLookup(TppTestSmallAbbrev, w, 0, 3));
    EXPECT_FALSE(TppAbbrevLookup(TppTestSmallAbbrev, w, 3, 2));
    w.text = nullptr;
    EXPECT_FALSE(TppAbbrevLookup(TppTestSmallAbbrev, w, 1, 3));
    w.text = text;
    // `found` is cleared beforehand so the test shows that the lookup itself sets it. `lastIndex`
    // then reports the key's final position.
    w.found = false;
    EXPECT_TRUE(TppAbbrevLookup(TppTestSmallAbbrev, w, 1, 3));
    EXPECT_TRUE(w.found);
    EXPECT_EQ(w.lastIndex, 3);
}

}  // namespace
