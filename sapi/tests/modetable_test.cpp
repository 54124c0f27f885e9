/*
 * Checks the SAPI mode table built from the fake voice manager. It covers the language name
 * lookups, the conversion of ranks into orders, the rows made per voice with their names and size
 * limits, and the matching and find calls over those rows. Fixture tests first shape the fake's
 * engines and voices, then call build(), which destroys and recreates the manager singleton so the
 * table is rebuilt from the fake as it stands. Most expectations loop over a table of cases and
 * stream the case's text or numbers into the failure message.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "fake_access.h"
#include "sapi/mgrobject.h"
#include "sapi/modetable.h"

using namespace sapi;

namespace {

// Puts the primary ID in the low bits and the sub ID from bit 10 up, so langId(0x09, 1) is 0x09 |
// 0x400 = 0x0409, the value FindModeA reports for American English further down.
constexpr uint16_t langId(uint16_t primary, uint16_t sub) { return static_cast<uint16_t>(primary | (sub << 10)); }

// The buffer holds 38 characters plus a terminator, and the string takes exactly 38, so whatever
// sits at index 38 plays no part in comparisons.
std::string guidText(int32_t engine, int32_t voice) {
    char text[39];
    fakemgr::voiceGuidText(engine, voice, text);
    return std::string(text, 38);
}

// Indices 18 to 49 exist but have empty names, while 50 and negative indices are out of range and
// give null; empty and out-of-range slots both report sub ID 255.
TEST(LanguageTable, Lookups) {
    EXPECT_STREQ(GetLanguageName(0), "American English");
    EXPECT_STREQ(GetLanguageName(17), "Danish");
    EXPECT_STREQ(GetLanguageName(18), "");
    EXPECT_STREQ(GetLanguageName(49), "");
    EXPECT_EQ(GetLanguageName(50), nullptr);
    EXPECT_EQ(GetLanguageName(-1), nullptr);
    EXPECT_EQ(FindLanguageIndex("British English"), 7);
    EXPECT_EQ(FindLanguageIndex("british english"), -1);  // exact match only
    EXPECT_EQ(GetPrimaryLangId(15), 0x1D);
    EXPECT_EQ(GetPrimaryLangId(50), 0);
    EXPECT_EQ(GetSubLangId(11), 3);  // the first Arabic triple
    EXPECT_EQ(GetSubLangId(13), 2);
    EXPECT_EQ(GetSubLangId(18), 255);
    EXPECT_EQ(GetSubLangId(-1), 255);

    struct Case {
        uint16_t primary, sub;
        const char* name;  // null: -1
    } cases[] = {
        {0x09, 2, "British English"}, {0x09, 0, "American English"}, {0x09, 1, "American English"},
        {0x01, 3, "Arabic"},          {0x01, 1, "Arabic"},           {0x01, 2, nullptr},
        {0x0A, 2, "Mexican Spanish"}, {0x13, 2, "Belgian Dutch"},    {0x7F, 0, nullptr},
        {0x09, 3, nullptr},
    };
    // A null expected name means the pair must be refused with -1: Arabic accepts sub IDs 3 and 1
    // but not 2, and English maps both 0 and 1 to American English but refuses 3.
    for (const Case& c : cases) {
        const char* name = nullptr;
        int32_t rc = LanguageNameFromLangId(c.primary, c.sub, &name);
        if (c.name) {
            EXPECT_EQ(rc, 0) << c.primary << "/" << c.sub;
            EXPECT_STREQ(name, c.name);
        } else {
            EXPECT_EQ(rc, -1) << c.primary << "/" << c.sub;
        }
    }
}

// Ranks by field position in the record (0 engine ID ... 13 engine features).
TTSMODEINFORANK ranks(std::initializer_list<std::pair<int, uint32_t>> set) {
    TTSMODEINFORANK r{};
    // Treats the rank record as consecutive uint32_t fields starting at dwEngineID, so index i
    // writes the i-th field (5 is the language rank).
    uint32_t* field = &r.dwEngineID;
    for (auto [i, v] : set) field[i] = v;
    return r;
}
// Indices into the rank record for ranks(); the gaps are fields these tests do not rank.
enum { kEngine = 0, kMfg = 1, kModeId = 3, kLanguage = 5, kSpeaker = 7, kStyle = 8, kGender = 9 };

// The highest rank's field gets order 14 and the next gets 13, and a tie goes to the earlier field
// (engine 3 and language 3 give 14 and 13). Unranked fields stay 0, and 0xFFFFFFFF reads as -1, so
// the maker ends at order 1 below language.
TEST(RankCriteria, OrdersAreDistinctAndEarlierFieldsWin) {
    struct Case {
        TTSMODEINFORANK rank;
        int32_t orders[14];
    } cases[] = {
        {ranks({}), {}},
        {ranks({{kLanguage, 5}}), {0, 0, 0, 0, 0, 14}},
        {ranks({{kEngine, 3}, {kLanguage, 3}}), {14, 0, 0, 0, 0, 13}},
        {ranks({{kMfg, 1}, {kLanguage, 2}}), {0, 13, 0, 0, 0, 14}},
        {ranks({{kMfg, 0xFFFFFFFFu}, {kLanguage, 1}}), {0, 1, 0, 0, 0, 14}},  // compared signed
    };
    for (const Case& c : cases) {
        int32_t orders[14];
        RankCriteria(c.rank, orders);
        for (int i = 0; i < 14; ++i) EXPECT_EQ(orders[i], c.orders[i]) << "field " << i;
    }
}

// The fake is a member, so each test configures it before build(); TearDown destroys the singleton
// so no table carries into the next test.
class ModeTableTest : public ::testing::Test {
protected:
    void build() {
        DestroyMgrSingleton();
        CreateMgrSingleton();
    }
    void TearDown() override { DestroyMgrSingleton(); }
    // Reads the shared table without a bounds check, which is why tests assert the row count
    // before calling it.
    const ModeEntry& row(int i) { return modeTable().rows[i]; }
    sapitest::Fake fake;
};

// Rows of the standard scene: 0 Anna, 1 Bert, 2 Cleo, 3 Kid, 4 Baby (ENU),
// 5 Greta, 6 Hans (GED), 7 Dora, 8 Neo (ENV).
TEST_F(ModeTableTest, OneRowPerVoiceWithNamesAgesAndGenders) {
    // The fake's standard scene: three engines with nine voices in all, as listed above.
    build();
    ASSERT_EQ(modeTable().count, 9);
    // Female numbers run per language across engines, so Dora, the first female of ENV, is #3
    // after Anna and Cleo of ENU; a mode number is the row index plus one.
    struct Case {
        int engine, voice, gender, age;
        const char* name;
    } cases[] = {
        {1, 1, 1, 30, "H&T Vocantra (Anna) American English (ENU) Female #1"},
        {1, 2, 2, 30, "H&T Vocantra (Bert) American English (ENU) Male #1"},
        {1, 3, 1, 70, "H&T Vocantra (Cleo) American English (ENU) Female #2"},
        {1, 4, 0, 3, "H&T Vocantra (Kid) American English (ENU) Neutral #0"},
        {1, 5, 0, 1, "H&T Vocantra (Baby) American English (ENU) Neutral #0"},
        {2, 1, 1, 30, "H&T Vocantra (Greta) German (GED) Female #1"},
        {2, 2, 2, 70, "H&T Vocantra (Hans) German (GED) Male #1"},
        {3, 1, 1, 14, "H&T Vocantra (Dora) American English (ENV) Female #3"},
        {3, 2, 0, 6, "H&T Vocantra (Neo) American English (ENV) Neutral #1"},
    };
    for (int i = 0; i < 9; ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(row(i).modeNumber, i + 1);
        EXPECT_EQ(row(i).engineIndex, c.engine);
        EXPECT_EQ(row(i).voiceId, c.voice);
        EXPECT_EQ(row(i).gender, c.gender) << c.name;
        EXPECT_EQ(row(i).age, c.age) << c.name;
        EXPECT_STREQ(row(i).modeName, c.name);
        EXPECT_EQ(row(i).voiceGuid, guidText(c.engine, c.voice));
    }
    EXPECT_EQ(CountVoicesOfGender(3, 1, 1), 3);
    EXPECT_EQ(CountVoicesOfGender(3, 8, 1), 0);
    EXPECT_EQ(CountVoicesOfGender(9, 1, 1), 0);
}

// Two engines of the same language keep one female count, so Gwen in the second engine is #2.
TEST_F(ModeTableTest, SameLanguageFemalesInTwoEnginesAreNumbered) {
    fake.clearEngines();
    fake.addVoice(fake.addEngine("British English", "ENG"), "Fay", 1, 16);
    fake.addVoice(fake.addEngine("British English", "ENH"), "Gwen", 1, 16);
    build();
    ASSERT_EQ(modeTable().count, 2);
    EXPECT_STREQ(row(0).modeName, "H&T Vocantra (Fay) British English (ENG) Female #1");
    EXPECT_STREQ(row(1).modeName, "H&T Vocantra (Gwen) British English (ENH) Female #2");
}

// Three engines of 20 male Swedish voices make 60, capped at kMaxModes. Rows 0 to 39 hold the
// first two engines, row 49 is the tenth voice (V9, voiceId 10) of engine 3, and the male number
// reaches 50.
TEST_F(ModeTableTest, SixtyVoicesMakeFiftyRows) {
    fake.clearEngines();
    for (int e = 0; e < 3; ++e) {
        int32_t engine = fake.addEngine("Swedish", ("SW" + std::to_string(e)).c_str());
        for (int v = 0; v < 20; ++v) fake.addVoice(engine, ("V" + std::to_string(v)).c_str(), 2, 16);
    }
    build();
    ASSERT_EQ(modeTable().count, kMaxModes);
    EXPECT_EQ(row(49).modeNumber, 50);
    EXPECT_EQ(row(49).engineIndex, 3);
    EXPECT_EQ(row(49).voiceId, 10);
    EXPECT_STREQ(row(49).modeName, "H&T Vocantra (V9) Swedish (SW2) Male #50");
}

TEST_F(ModeTableTest, CountsBeyondTheRecordsAreHeldToTheirRoom) {
    // The fake claims more engines and voices than it has records; the table still stops at
    // kMaxModes, and the call log must hold no voice-info request for index 26.
    fake.reportCounts(40, 30);  // 40 engines and 30 voices each, claimed
    build();
    EXPECT_EQ(modeTable().count, kMaxModes);  // 20 + 20 + 10: the rows behind the claim are empty
    EXPECT_EQ(fake.callsOf("TtsGetVoiceInfoEx 26"), "");  // never past the 25 rows
}

// The voice name is cut to 19 characters, the 39-character language is kept whole, and the mode
// name is cut to 79. That is 14 + 19 + 2 + 39 = 74 characters before " (", so the cut keeps only
// three letters of the code.
TEST_F(ModeTableTest, LongNamesAreCut) {
    fake.clearEngines();
    const std::string longLanguage(39, 'L'), longVoice(39, 'v'), longCode(9, 'C');
    fake.addVoice(fake.addEngine(longLanguage.c_str(), longCode.c_str()), longVoice.c_str(), 1, 16);
    build();
    ASSERT_EQ(modeTable().count, 1);
    EXPECT_EQ(std::string(row(0).voiceName), longVoice.substr(0, 19));
    EXPECT_EQ(std::string(row(0).language), longLanguage);
    std::string expected = "H&T Vocantra (" + longVoice.substr(0, 19) + ") " + longLanguage;
    EXPECT_EQ(std::string(row(0).modeName), (expected + " (" + longCode + ") Female #1").substr(0, 79));
}

TEST_F(ModeTableTest, FailingLookupsLeaveRowsOutOrBlank) {
    // A failing GUID lookup keeps all nine rows but leaves their GUID text empty, so Anna's GUID
    // finds nothing.
    fake.fail("TtsGetVoiceUuid", -40);
    build();
    ASSERT_EQ(modeTable().count, 9);
    EXPECT_STREQ(row(0).voiceGuid, "");
    GUID anna;
    ASSERT_TRUE(plat::guidFromString(guidText(1, 1), &anna));
    EXPECT_EQ(FindModeByGuid(anna), -1);

    // Clears the GUID failure before failing voice info, which leaves no rows, so even empty
    // criteria find no mode.
    fake.reset();
    fake.fail("TtsGetVoiceInfoEx", -28);
    build();
    EXPECT_EQ(modeTable().count, 0);
    TTSMODEINFOA criteria{}, found{};
    EXPECT_EQ(FindModeA(&criteria, nullptr, &found), kNoModeFound);
}

// The defaults mean no criterion: language and gender 0, empty texts, no mode GUID (-1) and an
// all-zero rank, with row checked only when rc is 0.
struct MatchCase {
    const char* what;
    uint16_t language = 0;
    uint16_t gender = 0;
    const char* speaker = "";
    const char* mfg = "";
    const char* product = "";
    const char* modeName = "";
    int modeGuidRow = -1;  // the mode GUID of that row
    TTSMODEINFORANK rank{};
    int32_t rc = 0;
    int32_t row = -1;
};

// Unranked, a language picks the row with the greatest short code (ENV over ENU gives row 7);
// speaker, maker and mode name ignore case. With ranks, the lowercase maker no longer matches and
// language decides (row 5), and an unknown mode name fails even beside a valid GUID.
TEST_F(ModeTableTest, MatchersWithoutAndWithRanks) {
    build();
    const char* gretaName = "h&t vocantra (GRETA) German (GED) Female #1";
    const MatchCase cases[] = {
        {.what = "American English: greatest short code", .language = langId(0x09, 1), .row = 7},
        {.what = "sublanguage 0", .language = langId(0x09, 0), .row = 7},
        {.what = "gender only from the chosen row on", .language = langId(0x09, 1), .gender = 2, .row = 7},
        {.what = "speaker refines", .language = langId(0x09, 1), .speaker = "NEO", .row = 8},
        {.what = "German male", .language = langId(0x07, 1), .gender = 2, .row = 6},
        {.what = "German speaker", .language = langId(0x07, 1), .speaker = "hans", .row = 6},
        {.what = "British English: no rows", .language = langId(0x09, 2), .rc = -1},
        {.what = "unknown language", .language = langId(0x09, 3), .rc = -1},
        {.what = "primary 0: no particular row", .language = langId(0, 1), .row = -1},
        {.what = "our maker in any case", .language = langId(0x07, 1), .mfg = "HALVORSEN & TIDE", .row = 5},
        {.what = "another maker", .mfg = "Other", .rc = -1},
        {.what = "another product", .product = "Other", .rc = -1},
        {.what = "mode GUID", .modeGuidRow = 2, .row = 2},
        {.what = "unknown mode name beats a GUID", .modeName = "nothing", .modeGuidRow = 2, .rc = -1},
        {.what = "mode name", .modeName = gretaName, .row = 5},
        {.what = "ranked language only", .language = langId(0x07, 1), .rank = ranks({{kLanguage, 1}}), .row = 5},
        {.what = "ranked language then maker", .language = langId(0x07, 1), .mfg = "Halvorsen & Tide",
         .rank = ranks({{kMfg, 1}, {kLanguage, 2}}), .row = 0},
        {.what = "ranked maker mismatch after language", .language = langId(0x07, 1), .mfg = "halvorsen & tide",
         .rank = ranks({{kMfg, 1}, {kLanguage, 2}}), .row = 5},
        {.what = "ranked maker mismatch first", .mfg = "Other", .rank = ranks({{kMfg, 1}}), .rc = -1},
        {.what = "ranked unknown mode GUID first", .rank = ranks({{kModeId, 1}}), .rc = -1},
        {.what = "ranked speaker", .speaker = "greta", .rank = ranks({{kSpeaker, 1}}), .row = 5},
        {.what = "ranked gender then language", .language = langId(0x07, 1), .gender = 2,
         .rank = ranks({{kLanguage, 1}, {kGender, 2}}), .row = 6},
        {.what = "ranked language then gender", .language = langId(0x07, 1), .gender = 2,
         .rank = ranks({{kLanguage, 2}, {kGender, 1}}), .row = 6},
        {.what = "ranked gender alone", .gender = 2, .rank = ranks({{kGender, 1}}), .row = 1},
        {.what = "ranked style: nothing chosen", .rank = ranks({{kStyle, 1}}), .row = -1},
    };
    for (const MatchCase& c : cases) {
        TTSMODEINFOA a{};
        TTSMODEINFOW w{};
        a.LanguageID = w.LanguageID = c.language;
        a.wGender = w.wGender = c.gender;
        // Copies the text into both records; the wide copy widens byte by byte and gets its
        // terminator from the zeroed record.
        auto set = [](auto& narrowField, auto& wideField, const char* text) {
            std::snprintf(narrowField, sizeof narrowField, "%s", text);
            for (size_t i = 0; text[i]; ++i) wideField[i] = static_cast<char16_t>(text[i]);
        };
        set(a.szSpeaker, w.szSpeaker, c.speaker);
        set(a.szMfgName, w.szMfgName, c.mfg);
        set(a.szProductName, w.szProductName, c.product);
        set(a.szModeName, w.szModeName, c.modeName);
        if (c.modeGuidRow >= 0) {
            GUID g;
            // Takes the mode GUID from that row's voice GUID text in the built table.
            ASSERT_TRUE(plat::guidFromString(modeTable().rows[c.modeGuidRow].voiceGuid, &g));
            a.gModeID = w.gModeID = g;
        }
        // 99 is outside the table, so an index the call never writes is caught.
        int32_t rowA = 99, rowW = 99;
        EXPECT_EQ(MatchModeA(a, &c.rank, &rowA), c.rc) << c.what;
        EXPECT_EQ(MatchModeW(w, &c.rank, &rowW), c.rc) << c.what;
        if (c.rc == 0) {
            EXPECT_EQ(rowA, c.row) << c.what;
            EXPECT_EQ(rowW, c.row) << c.what;
        }
    }
}

TEST_F(ModeTableTest, FindFillsTheRecord) {
    build();
    // A null criteria or null output record is refused with E_INVALIDARG.
    EXPECT_EQ(FindModeA(nullptr, nullptr, nullptr), plat::E_INVALIDARG);
    TTSMODEINFOA criteria{}, found;
    EXPECT_EQ(FindModeA(&criteria, nullptr, nullptr), plat::E_INVALIDARG);
    criteria.LanguageID = langId(0x09, 1);
    // Fills the output with 0x5A so any byte the call leaves unset shows up, as checked at
    // szMfgName[17], one past the terminator of the 16-character maker name.
    std::memset(&found, 0x5A, sizeof found);
    ASSERT_EQ(FindModeA(&criteria, nullptr, &found), 0);
    EXPECT_EQ(found.gEngineID, kEngineId);
    EXPECT_STREQ(found.szMfgName, "Halvorsen & Tide");
    EXPECT_STREQ(found.szProductName, "H&T Speech Vocantra");
    EXPECT_EQ(plat::guidToString(found.gModeID), guidText(3, 1));
    EXPECT_STREQ(found.szModeName, "H&T Vocantra (Dora) American English (ENV) Female #3");
    EXPECT_EQ(found.LanguageID, 0x0409);
    EXPECT_STREQ(found.szDialect, "Standard");
    EXPECT_STREQ(found.szSpeaker, "Dora");
    EXPECT_STREQ(found.szStyle, "Casual");
    EXPECT_EQ(found.wGender, 1);
    EXPECT_EQ(found.wAge, 30);  // whatever the voice's age (Dora is 14)
    EXPECT_EQ(found.dwFeatures, 1023u);
    EXPECT_EQ(found.dwInterfaces, 15u);
    EXPECT_EQ(found.dwEngineFeatures, 0u);
    EXPECT_EQ(found.szMfgName[17], 0);  // cleared behind the texts

    TTSMODEINFOW wide{}, foundW{};
    // A language of 0 picks no particular row, so the result is row 0, Anna.
    wide.LanguageID = 0;  // no particular row: row 0
    ASSERT_EQ(FindModeW(&wide, nullptr, &foundW), 0);
    EXPECT_EQ(std::u16string(foundW.szSpeaker), u"Anna");
    EXPECT_EQ(std::u16string(foundW.szDialect), u"Standard");
    EXPECT_EQ(plat::guidToString(foundW.gModeID), guidText(1, 1));
    EXPECT_EQ(foundW.LanguageID, 0x0409);

    wide.LanguageID = langId(0x09, 2);
    EXPECT_EQ(FindModeW(&wide, nullptr, &foundW), kNoModeFound);
    // An explicitly passed empty table finds nothing whatever the criteria.
    ModeTable empty{};
    EXPECT_EQ(FindModeA(&criteria, nullptr, &found, empty), kNoModeFound);
}

TEST_F(ModeTableTest, FindOnRowsOfUnknownLanguageAndBrazilian) {
    // A hand-built table sets only gender and texts, which tests rows whose language has no known
    // ID.
    ModeTable t{};
    auto add = [&](const char* language, const char* code, int32_t gender) {
        ModeEntry& r = t.rows[t.count++];
        r.gender = gender;
        std::snprintf(r.voiceName, sizeof r.voiceName, "%s", code);
        std::snprintf(r.language, sizeof r.language, "%s", language);
        std::snprintf(r.shortCode, sizeof r.shortCode, "%s", code);
    };
    add("Klingon", "KA", 1);
    add("Klingon", "kc", 1);
    add("Klingon", "KB", 1);
    TTSMODEINFOA criteria{}, found{};
    ASSERT_EQ(FindModeA(&criteria, nullptr, &found, t), 0);
    EXPECT_EQ(found.LanguageID, 0);
    // Among KA, kc and KB, compared without case, kc is greatest, so it becomes the speaker while
    // LanguageID stays 0.
    EXPECT_STREQ(found.szSpeaker, "kc");  // the greatest short code of row 0's language, any case
    // Resetting count reuses row 0; add overwrites the fields it sets.
    t.count = 0;
    add("Brazilian Portuguese", "PTB", 1);
    ASSERT_EQ(FindModeA(&criteria, nullptr, &found, t), 0);
    // The Brazilian row has gender 1 yet reports wGender 2, and its language is langId(0x16, 1),
    // that is 0x0416.
    EXPECT_EQ(found.wGender, 2);
    EXPECT_EQ(found.LanguageID, langId(0x16, 1));
}

}  // namespace
