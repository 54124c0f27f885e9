#include <gtest/gtest.h>

#include <string>

#include "sapi/tag_precheck.h"

namespace {

using sapi::CTagPreCheck;

std::string check(std::string text, const char* language = "English") {
    const bool dbcs = std::string(language) == "Japanese" ||
                      std::string(language) == "Mandarin Chinese";
    auto pc = dbcs ? CTagPreCheck(0) : CTagPreCheck();
    EXPECT_EQ(pc.Check(text.data(), int32_t(text.size()), language), 1);
    return text;
}

std::string blanks(size_t n) { return std::string(n, ' '); }

struct Case {
    std::string in, out;
};

TEST(TagPreCheck, RemovesWhatIsNotATagAndJoinsWords) {
    const Case cases[] = {
        {"one\\Pau=100\\two", "one\\Pau=100\\two"},
        {"one\\Pau=1x0\\two", "onetwo" + blanks(9)},
        {"one \\Xyz\\ two", "one" + blanks(7) + "two"},
        {"a\\\\b", "a\\\\b"},
        {"abc\\Pau=100", "abc" + blanks(8)},
        {"\\Xyz\\two", blanks(5) + "two"},
        {"one\\Xyz\\", "one" + blanks(5)},
        {"one\\Xyz\\\r\ntwo", "one" + blanks(5) + "\r\ntwo"},
        // The moved stretch stops at the next backslash: a tag after it stays.
        {"a\\Xy\\b\\Emp\\c", "ab    \\Emp\\c"},
        // A removed sequence inside the moved stretch moves with it.
        {"a\\Xy\\b\\Q\\c", "ab   c    "},
        {"x\\RmS=5\\y", "x\\RmS=5\\y"},
        {"\\Ctx=normal\\", "\\Ctx=normal\\"},
        {"\\Ctx=\"email\"\\", "\\Ctx=\"email\"\\"},
        {"\\Ctx=email\\", blanks(11)},
        {"\\Com=\"x\"\\", "\\Com=\"x\"\\"},
    };
    for (const auto& c : cases) EXPECT_EQ(check(c.in), c.out) << c.in;
}

// Each validator with a body that passes and bodies that do not.
TEST(TagPreCheck, Validators) {
    struct V {
        const char* body;
        bool valid;
    };
    const V cases[] = {
        {"Chr=\"calm\"", true},        {"chr=\"a\",\"b\"", true},   {"Chr=\"a\",\"", false},
        {"Chr=\"a\"x", false},         {"Chr=\"", false},           {"Chr=calm", false},
        {"Prt=\"N\"", true},           {"Prt=\"N\"x", false},       {"Prt=N", false},
        {"Emp", true},                 {"Rst", true},               {"Emp=1", false},
        {"Eng:*V5", true},             {"Eng;x:*V5", true},         {"Eng;", false},
        {"Eng", false},                {"Eng=*V5", false},          {"Mrk=12", true},
        {"Vol=", false},               {"Spd=1 0", false},          {"Pit=-1", false},
        {"Pro=0", true},               {"Pro=1", true},             {"Pro=2", false},
        {"Pro=10", false},             {"Prn=a=b", true},           {"Prn=ab", true},
        {"Prn==b", false},             {"Prn=a=", false},           {"Prn=a=b=c", false},
        {"Prn=", false},               {"Vce=Language=\"English\"", true},
        {"vce=gender=\"female\",age=\"adult\"", true},
        {"Vce=Gender =\"female\"", false},
        {"Vce=Gender=\"female\",", false},
        {"Vce=Gender=\"female\"x", false},
        {"Vce=Color=\"red\"", false},  {"Vce==Gender=\"x\"", false}, {"Vce=Gender=x\"y\"", false},
        {"Ab", false},                 {"Abc", false},
    };
    for (const auto& c : cases) {
        const std::string in = "a \\" + std::string(c.body) + "\\ b";
        const std::string out = check(in);
        EXPECT_EQ(out == in, c.valid) << c.body;
        if (!c.valid) {
            EXPECT_EQ(out, "a " + blanks(in.size() - 4) + " b") << c.body;
        }
    }
}

TEST(TagPreCheck, TagLongerThan512IsRemoved) {
    for (size_t span : {511u, 512u, 513u}) {
        // "\Mrk=" and digits up to the closing backslash at `span`.
        const std::string in = "\\Mrk=" + std::string(span - 5, '1') + "\\";
        EXPECT_EQ(check(in) == in, span <= 512) << span;
    }
}

TEST(TagPreCheck, DoubleByteSecondBytesAreNotBoundaries) {
    // 0x83 0x5C is one Japanese character whose second byte is the backslash.
    const std::string kana = "\x83\\";
    const Case cases[] = {
        {"x" + kana + "y", "x" + kana + "y"},
        {kana + "\\Pau=10\\" + kana, kana + "\\Pau=10\\" + kana},
        // The protected byte is part of a removed sequence: blanked with it.
        {"\\Pau=1" + kana + "\\", blanks(9)},
    };
    for (const auto& c : cases) EXPECT_EQ(check(c.in, "Japanese"), c.out) << c.in;
    // Mandarin lead 0xB0; the same bytes in a single-byte text are a boundary.
    EXPECT_EQ(check("a\xB0\\b", "Mandarin Chinese"), "a\xB0\\b");
    EXPECT_EQ(check("a\xB0\\b"), "a\xB0  ");
    // A 0x04 of the caller's stays one.
    EXPECT_EQ(check("a\x04z\x83\\", "Japanese"), "a\x04z\x83\\");
}

TEST(TagPreCheck, DoubleByteLanguagesHaveNoCom) {
    const std::string in = "a \\Com=\"x\"\\ b";
    EXPECT_EQ(check(in, "Japanese"), "a " + blanks(9) + " b");
    EXPECT_EQ(check(in, "Mandarin Chinese"), "a " + blanks(9) + " b");
    EXPECT_EQ(check(in), in);
}

TEST(TagPreCheck, LengthBoundsTheWalk) {
    std::string text = "ab\\Xyz\\cd";
    CTagPreCheck pc;
    // Only "ab\Xy" is the text: its backslash has no partner within it.
    EXPECT_EQ(pc.Check(text.data(), 5, "English"), 1);
    EXPECT_EQ(text, "ab   z\\cd");
    EXPECT_EQ(pc.Check(nullptr, 5, "English"), 1);
    EXPECT_EQ(pc.Check(text.data(), 0, nullptr), 1);
}

}  // namespace
