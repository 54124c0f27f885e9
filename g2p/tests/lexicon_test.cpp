/*
 * Exercises the lexicon runtime on lexicon files read from `LEX_DIR` and on lists packed inline
 * with `vclexpack`. `G2pLexLookup<K>` and `G2pLexLookupWith` fill five work slots from a span,
 * growing the span to the longest output field and padding with `~`, and a miss leaves both span
 * and slots alone. Other tests cover bit unpacking at every pointer width, the three span checks,
 * refusal of damaged or out-of-range files, the packer's line-numbered errors, a lexicon called
 * from a rule through `G2pLexProc`, and a fuzz run that checks writes never pass the room.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <random>

#include "g2p/lexicon.h"
#include "lexpack.h"
#include "rule_rig.h"

namespace {

G2pLexiconFile loadLexicon(const std::string& name) {
    // An unreadable file yields no bytes, and the load error then fails the test with the
    // lexicon's name.
    std::ifstream in(std::string(LEX_DIR) + "/" + name + ".vclx", std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    G2pLexiconFile f;
    std::string err = f.load(bytes);
    EXPECT_EQ(err, "") << name;
    return f;
}

// Five work slots with text at positions 1..n.
struct Slots {
    // The buffers start as blanks, so untouched positions read back as spaces.
    std::vector<std::vector<uint8_t>> buf{5, std::vector<uint8_t>(1500, ' ')};
    G2pWorkTracks w{};
    Slots() {
        for (int s = 0; s < 5; ++s) w.slot[G2pSlotIndex(s)] = buf[size_t(s)].data();
        w.room = 1498;
    }
    // Copies text to the start of a buffer, which lookups and span checks address from their first
    // position.
    void put(int slot, const std::string& text) {
        std::copy(text.begin(), text.end(), buf[size_t(slot)].begin());
    }
    std::string get(int slot, int n) const {
        return std::string(buf[size_t(slot)].begin(), buf[size_t(slot)].begin() + n);
    }
};

template <int K>
int lookup(const G2pLexiconFile& f, Slots& s, const std::string& word, int16_t& last) {
    // The word goes into slot 0 as well as slot 1, so later tests can see how slot 0 is padded
    // past the word.
    s.put(1, word);
    s.put(0, word);
    int16_t first = 1;
    last = int16_t(word.size());
    int hit = G2pLexLookup<K>(f.tables(), &s.w, &first, &last);
    EXPECT_EQ(first, 1);
    return hit;
}

}  // namespace

TEST(LexiconLookup, CommonWordsGrowTheSpanToTheLongestField) {
    G2pLexiconFile lex = loadLexicon("lex02");
    Slots s;
    int16_t last;
    ASSERT_EQ(lookup<2>(lex, s, "sono", last), 1);
    EXPECT_EQ(last, 6);
    // The end is 6 because `'so-no` is the longest field. Slot 2 is padded after `X\V`, and the
    // empty third field leaves only `~`.
    EXPECT_EQ(s.get(1, 6), "'so-no");
    EXPECT_EQ(s.get(2, 6), "X\\V~~~");
    EXPECT_EQ(s.get(3, 6), "~~~~~~");  // empty third field
    EXPECT_EQ(s.get(0, 6), "sono~~");
    EXPECT_EQ(s.get(4, 6), "    ~~");
    // o, n, o have the key codes 13, 12, 13: two bytes at 5 bits each.
    EXPECT_EQ(s.w.packedKey[0], 0x6B);
    EXPECT_EQ(s.w.packedKey[1], 0x1A);

    Slots e;
    ASSERT_EQ(lookup<2>(lex, e, "\x8A", last), 1);
    // A one-byte key still ends at 3, the length of its `X\V` field.
    EXPECT_EQ(last, 3);
    EXPECT_EQ(e.get(1, 3), "'E~");
    EXPECT_EQ(e.get(2, 3), "X\\V");

    Slots o;
    ASSERT_EQ(lookup<2>(lex, o, "sonno", last), 1);
    EXPECT_EQ(o.get(1, 7), "'son-no");
    EXPECT_EQ(o.get(2, 7), "N~~~~~~");
}

TEST(LexiconLookup, MissesLeaveTheSlotsAlone) {
    G2pLexiconFile lex = loadLexicon("lex02");
    // The words cover a missing word, a prefix, a blank inside, a longer word, a key past the
    // maximum length and an empty span.
    for (const char* word : {"ajax", "xyz", "son", "so no", "sonoo", "sonosonosonosono", ""}) {
        Slots s;
        int16_t last;
        EXPECT_EQ(lookup<2>(lex, s, word, last), 0) << word;
        EXPECT_EQ(last, int16_t(std::strlen(word))) << word;
        EXPECT_EQ(s.get(2, 5), "     ") << word;
    }
    // An entry of another member's build parameters is not taken.
    Slots s;
    int16_t last;
    // The same file does not hit when searched with member 10's parameters.
    EXPECT_EQ(lookup<10>(lex, s, "sono", last), 0);
}

TEST(LexiconLookup, FieldsGoToTheMembersSlots) {
    Slots s;
    int16_t last;
    ASSERT_EQ(lookup<3>(loadLexicon("lex03"), s, "girati", last), 1);
    // The end is 10: each of the three fields is 10 symbols long.
    EXPECT_EQ(last, 10);
    EXPECT_EQ(s.get(2, 10), "H1R~~~~~~~");
    EXPECT_EQ(s.get(1, 10), "dZi-'ra-ti");
    EXPECT_EQ(s.get(3, 10), "'dZi-ra-ti");

    // The abbreviations repeat pairs such as "tS" and "-t": stored compressed.
    G2pLexiconFile abbrev = loadLexicon("lex04");
    int pairs = 0;
    // Counts pair-table entries whose first byte is non-zero.
    for (int i = 0; i < abbrev.tables().pairCount; ++i) pairs += abbrev.tables().pairs[2 * i] != 0;
    EXPECT_GT(pairs, 2);
    Slots c;
    ASSERT_EQ(lookup<4>(abbrev, c, "cc", last), 1);
    // The expansion is 26 symbols long, so `last` is read back instead of fixed.
    EXPECT_EQ(c.get(1, last), "tSen-'ti-me-tri-'ku-bi-tSi");
    EXPECT_EQ(c.get(2, 2), "N~");

    // A prefix with '+' is one longer than its key.
    Slots p;
    ASSERT_EQ(lookup<7>(loadLexicon("lex07"), p, "anti", last), 1);
    EXPECT_EQ(last, 5);
    EXPECT_EQ(p.get(1, 5), "anti+");
    EXPECT_EQ(p.get(0, 5), "anti~");
    // Slot 3 keeps its first four positions and gets `~` only at the new fifth one.
    EXPECT_EQ(p.get(3, 5), "    ~");

    // Single characters: the length-1 class, no key bytes.
    G2pLexiconFile chars = loadLexicon("lex08");
    Slots d;
    // A one-symbol key is found through its length class alone, with no key bytes to compare.
    ASSERT_EQ(lookup<8>(chars, d, ".", last), 1);
    EXPECT_EQ(d.get(1, last), "'pun-to");
    Slots a;
    ASSERT_EQ(lookup<8>(chars, a, "\x85", last), 1);
    EXPECT_EQ(a.get(1, 1), "a");
    EXPECT_EQ(a.get(2, 1), "E");
}

TEST(LexiconLookup, FirstOfEqualKeysWins) {
    Slots s;
    int16_t last;
    // The list for lexicon 10 is expected to hold more than one `agonia` entry, and only the first
    // is returned.
    ASSERT_EQ(lookup<10>(loadLexicon("lex10"), s, "agonia", last), 1);
    EXPECT_EQ(s.get(1, last), "a-go-'ni-a");
}

TEST(LexiconLookup, RotatedCodesComeBack) {
    G2pLexiconFile lex = loadLexicon("lex12");
    Slots s;
    int16_t last;
    // The upper-case key still matches, and the output comes back with its stored code bytes
    // restored to 0x10.
    ASSERT_EQ(lookup<12>(lex, s, "MI\x9D", last), 1);
    EXPECT_EQ(s.get(1, last), "\x10mi-'la-no\x10");
    Slots k;
    ASSERT_EQ(lookup<12>(lex, k, "\x10" "A", last), 1);
    EXPECT_EQ(k.get(1, 2), "a~");
    // A blank passes the span check of lexicon 12 but is no key symbol here.
    Slots b;
    EXPECT_EQ(lookup<12>(lex, b, "M ", last), 0);
}

TEST(LexiconLookup, OutputThatDoesNotFitTheRoomIsAMiss) {
    G2pLexiconFile lex = loadLexicon("lex02");
    Slots s;
    s.w.room = 5;
    int16_t last;
    // The hit would need an end of 6 but only 5 fit, so it is a miss: `last` stays 4 and the slots
    // keep `sono` and blanks.
    EXPECT_EQ(lookup<2>(lex, s, "sono", last), 0);
    EXPECT_EQ(last, 4);
    EXPECT_EQ(s.get(1, 6), "sono  ");
    s.w.room = 6;
    EXPECT_EQ(lookup<2>(lex, s, "sono", last), 1);
}

namespace {

// A global, because the rule procedure is a plain function pointer and cannot carry the tables
// with it.
const G2pLexiconTables* gLex04 = nullptr;
bool lex4Proc(G2pRuleContext* ctx, int16_t* first, int16_t* last) {
    return G2pLexProc(ctx, 4, *gLex04, G2pLexLookup<4>, first, last);
}
// Index 3 is the procedure that `call 3` in the rule reaches; the other entries are empty.
const G2pRuleProc kLexProcs[] = {nullptr, nullptr, nullptr, lex4Proc};

}  // namespace

TEST(LexiconLookup, HitFromARuleNeverWritesIntoParkedText) {
    G2pLexiconFile lex = loadLexicon("lex04");
    gLex04 = &lex.tables();
    const char* source = "tracks 4\nset 1\n  rule 7 focus c c do call 3\nend\n";
    for (uint16_t capacity : {40, 30}) {
        RuleRig rig(source, kLexProcs, 4, capacity);
        G2pWorkTracks work{};
        // The lexicon's work slots 1, 0, 2 and 3 are bound to rig buffers 1 to 4, so the rig's
        // track 1 holds the lookup's slot 1.
        work.slot[G2pSlotIndex(1)] = rig.buf[1].data();
        work.slot[G2pSlotIndex(0)] = rig.buf[2].data();
        work.slot[G2pSlotIndex(2)] = rig.buf[3].data();
        work.slot[G2pSlotIndex(3)] = rig.buf[4].data();
        rig.ctx.work = &work;
        rig.put(1, "cc xyz");
        rig.apply(1);
        if (capacity == 40) {
            // With capacity 40 the two-symbol `cc` becomes the 26-symbol expansion and ` xyz`
            // follows it.
            EXPECT_EQ(rig.get(1), "tSen-'ti-me-tri-'ku-bi-tSi xyz");
            EXPECT_EQ(rig.ctx.lexiconHit[4], 1);
        } else {
            // The expansion would reach the parked " xyz": not taken.
            EXPECT_EQ(rig.get(1), "cc xyz");
            EXPECT_EQ(rig.ctx.lexiconHit[4], 0);
        }
    }
}

TEST(LexiconUnpack, WidthsFourToEighteenAcrossWordBoundaries) {
    std::mt19937 rng(99);
    for (int width = 4; width <= kG2pLexMaxPointerWidth; ++width) {
        std::vector<uint32_t> values(200);
        for (auto& v : values) v = rng() & ((1u << width) - 1);
        // An all-ones value at index 0 checks that the top bit of a word is kept.
        values[0] = (1u << width) - 1;  // all ones at a word start
        std::vector<uint16_t> words = vclexpack::packBits(values, width);
        for (uint32_t n = 0; n < values.size(); ++n) {
            uint32_t v = 0;
            ASSERT_TRUE(G2pLexUnpack(words.data(), uint32_t(words.size()), width, n, &v));
            ASSERT_EQ(v, values[n]) << "width " << width << " value " << n;
        }
        uint32_t v;
        // One 16-bit word holds only 16 / width values, so the index one past that, such as 5 for
        // width 4, is refused.
        EXPECT_FALSE(G2pLexUnpack(words.data(), 1, width, 16 / width + 1, &v));
    }
    uint32_t v;
    // A width above the maximum is refused before the words are read, so null words with zero
    // length do not matter.
    EXPECT_FALSE(G2pLexUnpack(nullptr, 0, kG2pLexMaxPointerWidth + 1, 0, &v));
}

TEST(LexiconSpanChecks, Ranges) {
    Slots s;
    // Positions 0 to 4 hold `a`, a blank, `b`, 0x10 and 0xFF.
    s.put(1, "a b\x10\xFF");
    EXPECT_TRUE(G2pLexSpanIsWord(&s.w, 0, 0));
    EXPECT_FALSE(G2pLexSpanIsWord(&s.w, 0, 2));
    EXPECT_TRUE(G2pLexSpanIsText(&s.w, 0, 2));
    // `b` and 0x10 are not text together, yet both codes are in the codes range, while 0xFF is
    // not.
    EXPECT_FALSE(G2pLexSpanIsText(&s.w, 2, 3));
    EXPECT_TRUE(G2pLexSpanIsCodes(&s.w, 2, 3));
    EXPECT_FALSE(G2pLexSpanIsCodes(&s.w, 4, 4));
    EXPECT_TRUE(G2pLexSpanIsWord(&s.w, 3, 2));  // empty range
}

TEST(LexiconFile, RejectsDamagedFiles) {
    vclexpack::Result r = vclexpack::pack("member 2\nsono\t'so-no\tX\n");
    ASSERT_TRUE(r.ok) << r.error;
    G2pLexiconFile f;
    EXPECT_EQ(f.load(r.bytes), "");
    for (size_t n = 0; n < r.bytes.size(); ++n) {
        // Every proper prefix of the file must be refused; the same file object is reused for each
        // load.
        std::vector<uint8_t> cut(r.bytes.begin(), r.bytes.begin() + long(n));
        EXPECT_NE(f.load(cut), "") << n;
    }
    std::vector<uint8_t> bad = r.bytes;
    bad[0] = 'X';
    EXPECT_EQ(f.load(bad), "not a lexicon file");
}

TEST(LexiconFile, RejectsEntryIndexesBeyondSixteenBits) {
    // One-symbol keys have no key bytes, so only the index limit stands
    // between these starts and an overflowing search range.
    auto file = [](uint32_t start, uint32_t end) {
        // A hand-built file with one bucket, no pairs and no keys, so only the bucket start and
        // end under test can make it fail.
        std::vector<uint8_t> b = {'V', 'C', 'L', 'X', 2, 0,
                                  1, 0, 5, 8, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0x20,  // parameters, 4-byte starts
                                  1, 0,                                   // one bucket
                                  0, 0,                                   // no pairs
                                  1, 0, 0, 0, 0,                          // outputs
                                  'a', 0, 1, 0, 0, 0,                     // maps
                                  0,                                      // key sizes
                                  0, 0};                                  // pointer and key base
        for (uint32_t v : {start, end})
            for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
        for (uint8_t x : {0, 0, 0, 0, 1, 0, 0, 0, 0, 0}) b.push_back(x);  // no keys, one word
        return b;
    };
    G2pLexiconFile f;
    // Start 0 and end 1 load, so each refusal below comes from the bounds alone.
    EXPECT_EQ(f.load(file(0, 1)), "");
    EXPECT_EQ(f.load(file(0x7FFFFFF0u, 0x80000000u)), "bad bucket starts");
    EXPECT_EQ(f.load(file(0, 0x8000)), "bad bucket starts");
}

TEST(LexiconPacker, ReportsErrorsWithTheLine) {
    struct E { const char* text; const char* error; };
    for (E e : std::vector<E>{
             {"member 2\nso no\tx\n", "line 2: key symbol outside the member's span check"},
             {"member 7\nanti\ta\tb\n", "line 2: too many fields"},
             {"member 2\n", "line 1: no entries"},
             {"member 99\n", "line 1: bad number '99'"},
         }) {
        vclexpack::Result r = vclexpack::pack(e.text);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.error, e.error);
    }
}

namespace {

G2pLexiconFile packInline(const std::string& source) {
    vclexpack::Result r = vclexpack::pack(source);
    EXPECT_TRUE(r.ok) << r.error;
    G2pLexiconFile f;
    EXPECT_EQ(f.load(r.bytes), "");
    return f;
}

}  // namespace

TEST(LexiconLookup, TextMembersTakeBlanks) {
    // A text member accepts blanks in keys, and an empty trailing field is allowed.
    G2pLexiconFile lex = packInline("member 5\n1 $\t'un-'dOl-la-ro\t\n1 kg\t'un-ki-lo-'gram-mo\tN\n");
    Slots s;
    int16_t last;
    ASSERT_EQ(lookup<5>(lex, s, "1 $", last), 1);
    EXPECT_EQ(s.get(1, last), "'un-'dOl-la-ro");
    EXPECT_EQ(s.get(2, 3), "~~~");  // empty part of speech
}

TEST(LexiconLookup, VoiceFontBuildReadsSeventeenBitPointersAndBlankTerminals) {
    // No `member` line, so every build parameter is given explicitly, including 17-bit pointers
    // and a blank as terminal mark.
    std::string source = "maxkey 8\nwidth 4\npointer 17\ncheck word\nfields 1 2\nseparator \"\nterminal 32\n";
    for (int i = 0; i < 40; ++i)
        source += "k" + std::string(1, char('a' + i % 8)) + std::string(1, char('a' + i / 8)) + "\tp" +
                  std::to_string(i) + "-pa-pa\tx\n";
    G2pLexiconFile lex = packInline(source);
    EXPECT_EQ(lex.tables().params.terminalMark, 32);
    // Index 17 gives the key `kbc` (17 mod 8 = 1, 17 / 8 = 2) and the expected output `p17-pa-pa`.
    for (int i : {0, 17, 39}) {
        Slots s;
        std::string key = "k" + std::string(1, char('a' + i % 8)) + std::string(1, char('a' + i / 8));
        s.put(1, key);
        int16_t first = 1, last = 3;
        ASSERT_EQ(G2pLexLookupWith(lex.tables(), &s.w, &first, &last), 1) << key;
        EXPECT_EQ(s.get(1, last), "p" + std::to_string(i) + "-pa-pa");
        EXPECT_EQ(s.get(2, 1), "x");
    }
}

TEST(LexiconFuzz, DamagedFilesAndRandomSpans) {
    vclexpack::Result packed = vclexpack::pack(
        "member 2\nsono\t'so-no\tX\\\\V\nsole\t'so-le\tN\ncasa\t'ka-sa\tN\na\ta\tE\n"
        "amico\ta-'mi-ko\tN\nsonno\t'son-no\tN\ncane\t'ka-ne\tN\n");
    ASSERT_TRUE(packed.ok) << packed.error;
    std::mt19937 rng(4242);
    const uint8_t pool[] = {'s', 'o', 'n', 'a', 'c', 'e', ' ', 0x8A, 5, 255};
    int loaded = 0, hits = 0;
    for (int i = 0; i < 4000; ++i) {
        std::vector<uint8_t> bytes = packed.bytes;
        // Zero to three random bytes are overwritten, so some rounds use the undamaged file.
        for (int n = int(rng() % 4); n > 0; --n) bytes[rng() % bytes.size()] = uint8_t(rng());
        G2pLexiconFile f;
        if (!f.load(bytes).empty()) continue;
        ++loaded;
        // Slots exactly as long as the room, so any write beyond it is caught.
        const int size = 24;
        std::vector<std::vector<uint8_t>> buf(5, std::vector<uint8_t>(size, ' '));
        G2pWorkTracks w{};
        for (int s = 0; s < 5; ++s) w.slot[G2pSlotIndex(s)] = buf[size_t(s)].data();
        w.room = size;
        int len = int(rng() % 8);
        // Spans of 0 to 7 symbols from a pool that mixes key letters with a blank, a high byte and
        // out-of-range codes.
        for (int k = 0; k < len; ++k) buf[1][size_t(k)] = pool[rng() % sizeof pool];
        int16_t first = 1, last = int16_t(len);
        hits += G2pLexLookupWith(f.tables(), &w, &first, &last);
        ASSERT_LE(last, size);
    }
    // Enough damaged files must load, and some lookups must hit, for the room check to mean
    // something.
    EXPECT_GT(loaded, 100);
    EXPECT_GT(hits, 0);
}
