// The Italian word lists and the scanner with the Italian settings.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ita_tpp.h"

namespace {

// Looks up one key in the Italian abbreviation list. The lookup takes a TppWordWork whose text
// points at a writable copy of the key, together with 1 and the key's length.
bool abbrev(const std::string& key) {
    std::string copy = key;
    TppWordWork w{};
    w.text = copy.data();
    return TppAbbrevLookup(ItaTppAbbrev, w, 1, static_cast<uint16_t>(copy.size()));
}

// Case variants, keys with inner periods, a slash or a colon, and a key without a final mark are
// all expected to be found as written.
TEST(ItaWordLists, Abbreviations) {
    for (const char* k : {"Sig.", "SIG.", "sig.", "Dott.", "n.", "A.", "Z.", "P.S:", "giri/min.",
                          "riprod.anast.", "Riprod.anast.", "Lab", "avv."})
        EXPECT_TRUE(abbrev(k)) << k;
    // The list has no "ecc.", and a key without its mark is another key.
    for (const char* k : {"ecc.", "Ecc.", "ECC.", "Sig", ".", "riprod.anast.x", "y.",
                          "abcdefghijklmn"})
        EXPECT_FALSE(abbrev(k)) << k;
    // Pins the size of the key table, so that an added or lost entry makes this test fail.
    EXPECT_EQ(ItaTppAbbrev.keysSize, 2685u);
}

// Character names are looked up from the decimal digits of a code. The lookup rewrites the buffer
// in place and moves last to the end of the name it wrote.
TEST(ItaWordLists, CharacterNames) {
    char text[256];
    TppWordWork w{};
    w.text = text;
    // Copies the code into the shared 256-byte buffer and returns the name, or an empty string
    // when the lookup fails; 160 and 127 are expected to have no name.
    auto name = [&](const char* code) -> std::string {
        std::strcpy(text, code);
        uint16_t last = static_cast<uint16_t>(std::strlen(code));
        if (!TppCharNameLookup(ItaTppCharNames, w, 1, last, sizeof text)) return "";
        return std::string(text, last);
    };
    EXPECT_EQ(name("224"), "'?a_at-'tSEn-to_'gra-ve");
    EXPECT_EQ(name("97"), "'?a");
    EXPECT_EQ(name("32"), "'spat-tsjo");
    EXPECT_EQ(name("160"), "");
    EXPECT_EQ(name("127"), "");
}

// ---- scanner ----------------------------------------------------------------------------

struct Feed {
    // Each answer is a result code paired with the text handed out with it. Answers are given in
    // order, one per read.
    std::vector<std::pair<int32_t, std::string>> answers;
    size_t at = 0;
    // The input callback. Once every answer has been used it reports 0 bytes and returns -5.
    // Otherwise it copies at most *count bytes (a longer answer is truncated), writes back the
    // number copied and returns the answer's code.
    static int32_t read(TppUserData u, char* buf, uint32_t* count) {
        auto* f = reinterpret_cast<Feed*>(u);
        if (f->at >= f->answers.size()) {
            *count = 0;
            return -5;
        }
        auto& a = f->answers[f->at++];
        uint32_t n = static_cast<uint32_t>(a.second.size());
        if (n > *count) n = *count;
        std::memcpy(buf, a.second.data(), n);
        *count = n;
        return a.first;
    }
};

// Each test gets a fresh lexer reading from a Feed, with allocation done through the C heap.
struct ItaScannerTest : ::testing::Test {
    TppResourceTable res;
    Feed feed;
    ita::CItaTppInput input;
    ita::CItaTppLexer lexer;

    void SetUp() override {
        // Zero-byte requests are raised to 1, so alloc and realloc still return a block that free
        // accepts.
        res.set(kTppResAlloc, +[](TppUserData, uint32_t n, int32_t) { return std::malloc(n ? n : 1); });
        res.set(kTppResRealloc, +[](TppUserData, void* p, uint32_t n) { return std::realloc(p, n ? n : 1); });
        res.set(kTppResFree, +[](TppUserData, void* p) { std::free(p); });
        ASSERT_TRUE(lexer.SetResources(&res));
        input.Configure(reinterpret_cast<TppUserData>(&feed), &Feed::read);
        lexer.SwitchInput(&input);
    }

    struct Unit {
        int32_t result;
        std::string text, tokens;
    };
    // Runs one yylex call and records its result, its text and the tokens as space-separated
    // "kind:value" pairs. It frees the token list and the text before returning.
    Unit scan() {
        TppText* t = TppTextCreate(&res);
        TppTokenList list;
        Unit u{lexer.yylex(t, &list), t->text ? t->text : "", ""};
        for (TppMarkerNode* n = list.first; n; n = TppTokenNext(n))
            u.tokens += (u.tokens.empty() ? "" : " ") + std::to_string(n->kind) + ":" +
                        std::to_string(n->value);
        TppTokenListFree(&list, &res);
        TppTextFree(&t);
        return u;
    }
    // Feeds the whole text as one answer with code 0, then scans until a unit returns 0. A final
    // unit with result 0 and no text is not kept, and 100 units without an end count as a failure.
    std::vector<Unit> all(const std::string& text) {
        feed.answers.push_back({0, text});
        std::vector<Unit> us;
        for (int i = 0; i < 100; ++i) {
            Unit u = scan();
            if (u.result == 0 && u.text.empty()) return us;
            us.push_back(u);
            if (u.result == 0) return us;
        }
        ADD_FAILURE() << "no end";
        return us;
    }
};

// The one-byte string the tests put in front of each control sequence.
const std::string E = "\x1b";

TEST_F(ItaScannerTest, ThreePeriodsGiveOneMarkAndASentenceEnd) {
    auto us = all("Bene... Poi");
    ASSERT_EQ(us.size(), 2u);
    EXPECT_EQ(us[0].text, "Bene...");
    EXPECT_EQ(us[1].text, "Poi");
}

TEST_F(ItaScannerTest, AddressesAreWords) {
    auto us = all("Scrivi a mario@posta.it oggi");
    ASSERT_EQ(us.size(), 1u);
    EXPECT_EQ(us[0].tokens.find("4:"), std::string::npos) << us[0].tokens;
}

TEST_F(ItaScannerTest, RegionValuesAreTheItalianOnes) {
    auto us = all("a " + E + "/xyz" + E + "/ b");
    ASSERT_FALSE(us.empty());
    EXPECT_NE(us[0].tokens.find("4:1"), std::string::npos) << us[0].tokens;
    EXPECT_NE(us[0].tokens.find("4:0"), std::string::npos) << us[0].tokens;
}

TEST_F(ItaScannerTest, LongFormWithATabIsSkipped) {
    auto us = all("a" + E + "\\RATE\t=5\\b " + E + "\\RATE = 5\\c");
    ASSERT_EQ(us.size(), 1u);
    EXPECT_EQ(us[0].tokens, "2:0 3:0 8:5 3:0");
}

TEST_F(ItaScannerTest, OnlyTheEndAnswerEndsTheInput) {
    // The test expects neither the empty answer nor the answer with -2 to end the input: the two
    // scans in between return -1, and the texts of both non-empty answers come out as one unit.
    feed.answers = {{0, "Ciao"}, {0, ""}, {-2, ""}, {0, " tutti"}};
    EXPECT_EQ(scan().result, -1);
    EXPECT_EQ(scan().result, -1);
    Unit u = scan();
    EXPECT_EQ(u.text, "Ciao tutti");
}

TEST_F(ItaScannerTest, ResetClearsAndRestoreResumesARegion) {
    // Restoring the phonetic region puts the lexer in its phonetic start condition, and the test
    // reads spell back as 1. Restoring with no region leaves the terminator condition, and
    // Reset(true) returns to the normal one.
    lexer.Restore(ita::kItaRegionPhonetic, 2, 1, 0);
    TppScanState s = lexer.State();
    EXPECT_EQ(s.startCondition, kTppScPhonetic);
    EXPECT_EQ(s.spell, 1);
    lexer.Restore(ita::kItaRegionNone, 3, 0, 0);
    EXPECT_EQ(lexer.State().startCondition, kTppScTerminator);
    lexer.Reset(true);
    EXPECT_EQ(lexer.State().startCondition, kTppScNormal);
}

}  // namespace
