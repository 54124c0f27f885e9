// Tone movements, duration ranges and pitch anchors with their assignment.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "model_fixture.h"
#include "voicefont/prosodic_tables.h"

namespace {

using vftest::iniOf;
using vftest::section;

TEST(ToneMove, CellsAndTheEndOfTheList) {
    auto ini = iniOf(section("TONE_MOVEMENTS", "[DATA]\nL H 1 2 3 4\nH Z 5 6 7 8\nX\nF F 9 9 9 9\nL H -1 2 -3 4.5\n"));
    CToneMovementTable t;
    ASSERT_EQ(ToneMovementLoad(&t, ini.get()), 1);
    const ToneCell* c = ToneMovementCell(&t, 1, 3);
    EXPECT_FLOAT_EQ(c->pair[0][0], 1);
    EXPECT_FLOAT_EQ(c->pair[1][1], 4);
    EXPECT_FLOAT_EQ(ToneMovementCell(&t, 3, 0)->pair[0][1], 6);  // 'Z' is tone 0
    // The third line lacks its second letter: the lines after it are not read.
    EXPECT_FLOAT_EQ(ToneMovementCell(&t, 4, 4)->pair[0][0], 0);
    EXPECT_FLOAT_EQ(ToneMovementCell(&t, 9, 9)->pair[0][0], 0);  // codes above 4 count as 0

    auto later = iniOf(section("TONE_MOVEMENTS", "[DATA]\nL H 1 2 3 4\nL H -1 2 -3 4.5\n"));
    ASSERT_EQ(ToneMovementLoad(&t, later.get()), 1);
    EXPECT_FLOAT_EQ(ToneMovementCell(&t, 1, 3)->pair[1][1], 4.5f);

    for (const char* body : {"[DATA]\nL\nL H 1 2 3 4\n", "[DATA]\n", "[DATA]\nL H 1 2 3\n", "[DATA]\nL H 1 2 x 4\n",
                             "[OTHER]\nL H 1 2 3 4\n"}) {
        CToneMovementTable bad;
        EXPECT_EQ(ToneMovementLoad(&bad, iniOf(section("TONE_MOVEMENTS", body)).get()), 0) << body;
    }
}

// DUR_PDF over CLASS "ab", VOICING "NY" and PROM "0123", complete unless a
// line is left out.
std::string durPdf(const std::string& voicing = "NY", const std::string& skip = "", const std::string& extra = "") {
    std::string data = extra;
    for (char c : std::string("ab"))
        for (char v : voicing)
            for (char p : std::string("0123")) {
                std::string key = {c, ' ', v, ' ', p};
                if (key == skip) continue;
                const int low = (c - 'a') * 100 + (v == 'Y') * 10 + (p - '0');
                data += key + " " + std::to_string(low) + " " + std::to_string(low + 50) + "\n";
            }
    return section("DUR_PDF", "[FEATURES]\nCLASS ab\nVOICING " + voicing + "\nPROM 0123\n[DATA]\n" + data);
}

TEST(DurPdf, CompleteTableAndRanges) {
    CDurPdfTable t;
    // A line of three tokens sets nothing and the list goes on.
    ASSERT_EQ(DurPdfLoad(&t, iniOf(durPdf("NY", "", "a N 1\n")).get()), 1);
    EXPECT_EQ(t.size[0], 3u);
    EXPECT_EQ(t.size[1], 3u);
    EXPECT_EQ(t.size[2], 4u);

    DbMContext ctx;
    ctx.dummy = '_';
    ctx.phClass['p'] = 'b';
    ctx.phVoicing['p'] = 0;  // voiced: 'Y'
    ctx.phClass['q'] = 'z';  // a class outside the table
    ctx.phVoicing['q'] = 2;
    ctx.phClass['_'] = '#';
    ctx.phVoicing['_'] = 3;
    PhonEntry e;
    e.symbol = 'p';
    e.setProminence(2);
    const DurRange* r = DurPdfRange(&t, &ctx, &e);
    ASSERT_NE(r, nullptr);
    EXPECT_FLOAT_EQ(r->low, 112);
    EXPECT_FLOAT_EQ(r->high, 162);
    e.setProminence(4);  // counts as 0
    ASSERT_NE(DurPdfRange(&t, &ctx, &e), nullptr);
    EXPECT_FLOAT_EQ(DurPdfRange(&t, &ctx, &e)->low, 110);
    // Outside the table: prominence above 4, a class missing from the map,
    // an unset voicing, the dummy phoneme.
    e.setProminence(5);
    EXPECT_EQ(DurPdfRange(&t, &ctx, &e), nullptr);
    e.setProminence(1);
    e.symbol = 'q';
    EXPECT_EQ(DurPdfRange(&t, &ctx, &e), nullptr);
    e.symbol = 'r';
    EXPECT_EQ(DurPdfRange(&t, &ctx, &e), nullptr);
    e.symbol = '_';
    EXPECT_EQ(DurPdfRange(&t, &ctx, &e), nullptr);
}

TEST(DurPdf, IncompleteOrImpossibleTablesFail) {
    const std::vector<std::string> bad = {
        durPdf("NY", "b Y 3"),                   // a combination without its range
        durPdf("NY", "b Y 3", "b Y 3 1\n"),     // ... whose only line lacks a number
        durPdf("NYX"),                           // VOICING can never hold 'X'
        durPdf("NY", "", "c N 1 1 2\n"),        // a class outside the alphabet
        durPdf("NY", "", "a\n"),                 // a line without tokens 1 and 2
        section("DUR_PDF", "[FEATURES]\nCLASS ab\nVOICING NY\n[DATA]\n"),
        section("DUR_PDF", "[FEATURES]\nCLASS ab\nLOUDNESS NY\nPROM 0123\n[DATA]\n"),
        section("OTHER", "[FEATURES]\n"),
    };
    for (const std::string& file : bad) {
        CDurPdfTable t;
        EXPECT_EQ(DurPdfLoad(&t, iniOf(file).get()), 0) << file;
    }
}

const char* const kTypes[] = {"STATEMENT", "QUESTION", "MONOWORD", "WORD"};

std::string panchors(const std::string& statementSpecials) {
    std::string body;
    for (const char* type : kTypes) {
        body += std::string("[") + type + "]\nDEFAULT_ACC 1 2 3 4\nDEFAULT_UNACC 5 6 7 8\nEXTERN_FIRST 9 9 9 9\n"
                "EXTERN_LAST 10 10 10 10 ignored\nINTERN_FIRST 11 11 11 11\nINTERN_LAST 12 12 12 12\n";
        body += std::string(type) == "STATEMENT" ? statementSpecials : "EXTERN_PENULT 13 13 13 13\n";
    }
    return section("PANCHORS", body);
}

TEST(Panchors, SchemeFollowsTheSpecialClassesGiven) {
    struct Case {
        std::string specials;
        int scheme;  // -1: the load fails
    };
    const std::vector<Case> cases = {
        {"EXTERN_PENULT 13 13 13 13\n", 0},
        {"EXTERN_LAST_ACC 14 14 14 14\nEXTERN_PENULT_ACC 15 15 15 15\n", 1},
        {"", 2},
        {"EXTERN_LAST_ACC 14 14 14 14\n", -1},
        {"EXTERN_PENULT_ACC 15 15 15 15\n", -1},
        {"EXTERN_PENULT 1 1 1 1\nEXTERN_LAST_ACC 14 14 14 14\nEXTERN_PENULT_ACC 15 15 15 15\n", -1},
        {"EXTERN_MIDDLE 1 1 1 1\n", -1},
        {"EXTERN_PENULT 13 13 13\n", -1},
    };
    for (const Case& c : cases) {
        CPitchAnchorTable t;
        const int ok = PitchAnchorsLoad(&t, iniOf(panchors(c.specials)).get());
        EXPECT_EQ(ok, c.scheme >= 0 ? 1 : 0) << c.specials;
        if (ok) {
            EXPECT_EQ(t.sets[0].scheme, c.scheme);
            EXPECT_EQ(t.sets[1].scheme, 0);
            EXPECT_FLOAT_EQ(t.sets[0].records[kExternLast].values[3], 10);
        }
    }
    // Every sentence type must be there, each with lines.
    CPitchAnchorTable t;
    std::string noWord = panchors("");
    noWord.replace(noWord.find("[WORD]"), 6, "[WORDS]");
    EXPECT_EQ(PitchAnchorsLoad(&t, iniOf(noWord).get()), 0);
    EXPECT_EQ(PitchAnchorsLoad(&t, iniOf(section("PANCHORS", "[STATEMENT]\n[QUESTION]\n")).get()), 0);
}

struct Syl {
    unsigned sylPosInSentence, fineSylPos, prominence, phrasePos;
};

CPhonSeq sentence(const std::vector<Syl>& syllables, uint32_t type = kSentenceStatement) {
    CPhonSeq s;
    s.sentenceType = type;
    for (const Syl& y : syllables) {
        PhonEntry e;
        e.symbol = 'a';
        e.setSyllableFinal(1);
        e.setSylPosInSentence(y.sylPosInSentence);
        e.setFineSylPos(y.fineSylPos);
        e.setProminence(y.prominence);
        e.setPhrasePosInSentence(y.phrasePos);
        s.entries.push_back(e);
    }
    return s;
}

std::vector<int> classesOf(const CPitchAnchorTable& t, uint32_t n) {
    std::vector<int> c;
    for (uint32_t i = 1; i <= n; ++i) {
        const AnchorRecord* r = PitchAnchorsOf(&t, i);
        EXPECT_NE(r, nullptr);
        c.push_back(r ? int(r - t.sets[t.sentenceType].records) : -1);
    }
    return c;
}

TEST(Panchors, AssignmentBySchemes) {
    // First syllable, three inner ones (accented, accented, unaccented), the
    // penultimate accented, an inheriting one and the last.
    const CPhonSeq s = sentence({{1, 2, 0, 0}, {0, 3, 2, 0}, {0, 3, 3, 0}, {0, 3, 1, 0}, {0, 5, 2, 1}, {0, 3, 4, 0},
                                 {3, 6, 0, 0}});
    CPitchAnchorTable t;
    ASSERT_EQ(PitchAnchorsLoad(&t, iniOf(panchors("EXTERN_LAST_ACC 14 14 14 14\nEXTERN_PENULT_ACC 15 15 15 15\n")).get()), 1);
    ASSERT_EQ(PitchAnchorsAssign(&t, &s), 1);
    // Counted back from the penultimate: the first accented is the last
    // accent, the next one the penultimate accent, earlier ones stay.
    EXPECT_EQ(classesOf(t, 7), (std::vector<int>{kExternFirst, kDefaultAcc, kExternPenultAcc, kDefaultUnacc,
                                                  kExternLastAcc, kExternLast, kExternLast}));
    EXPECT_FLOAT_EQ(PitchAnchorsOf(&t, 5)->values[0], 14);
    EXPECT_EQ(PitchAnchorsOf(&t, 8), nullptr);
    EXPECT_EQ(PitchAnchorsOf(&t, 0), nullptr);

    ASSERT_EQ(PitchAnchorsLoad(&t, iniOf(panchors("EXTERN_PENULT 13 13 13 13\n")).get()), 1);
    ASSERT_EQ(PitchAnchorsAssign(&t, &s), 1);
    EXPECT_EQ(classesOf(t, 7), (std::vector<int>{kExternFirst, kDefaultAcc, kDefaultAcc, kDefaultUnacc, kExternPenult,
                                                  kExternPenult, kExternLast}));
    ASSERT_EQ(PitchAnchorsLoad(&t, iniOf(panchors("")).get()), 1);
    ASSERT_EQ(PitchAnchorsAssign(&t, &s), 1);
    EXPECT_EQ(classesOf(t, 7), (std::vector<int>{kExternFirst, kDefaultAcc, kDefaultAcc, kDefaultUnacc, kDefaultAcc,
                                                  kDefaultAcc, kExternLast}));
    // Another sentence type reads its own table (scheme 0 here).
    const CPhonSeq q = sentence({{0, 0, 2, 0}, {0, 6, 2, 0}}, kSentenceQuestion);
    ASSERT_EQ(PitchAnchorsAssign(&t, &q), 1);
    EXPECT_EQ(classesOf(t, 2), (std::vector<int>{kInternFirst, kInternLast}));
    EXPECT_EQ(t.sentenceType, kSentenceQuestion);
}

}  // namespace
