/*
 * Tests the seven HTP/IPA inventories and the conversions and records built from them. The table
 * tests pin each inventory's counts, group starts and lip-sync sizes, check the declared limits
 * against the rows themselves, and check every row's IPA against a chart, both conversion
 * directions and both finders. The conversion tests pin greedy longest matching, the result codes,
 * null handling, and that output never passes the caller's maximum, terminator included. The
 * record tests check the 5-unit IPA rows and the 40-byte text slots that GetIpaSymbols fills. The
 * lip-sync tests check each code's mouth values and that a repeated code resolves to its first
 * row.
 */
#include "lce/ipa.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

using lce::HtpIpaTable;

// The seven inventories that every all-language test walks.
const HtpIpaTable* const kAll[] = {&lce::kHtpIpaENU, &lce::kHtpIpaITI, &lce::kHtpIpaSWS,
                                    &lce::kHtpIpaFRF, &lce::kHtpIpaGED, &lce::kHtpIpaSPE,
                                    &lce::kHtpIpaDUB};

// The output is four code units per input character plus one. The string is built from the count
// the call reports, not from a terminator.
std::u16string ToIpa(const HtpIpaTable& inv, const std::string& htp, int32_t* result = nullptr) {
    std::vector<char16_t> out(htp.size() * 4 + 1);
    int32_t count = -5;
    int32_t r = lce::HtpToIpa(inv, htp.data(), int32_t(htp.size()), out.data(), int32_t(out.size()), &count);
    if (result) *result = r;
    return std::u16string(out.data(), size_t(count));
}

// Same as ToIpa in the other direction; the string length comes from the reported byte length.
std::string ToHtp(const HtpIpaTable& inv, const std::u16string& ipa, int32_t* result = nullptr) {
    std::vector<char> out(ipa.size() * 4 + 1);
    int32_t length = -5;
    int32_t r = lce::IpaToHtp(inv, ipa.data(), int32_t(ipa.size()), out.data(), int32_t(out.size()), &length);
    if (result) *result = r;
    return std::string(out.data(), size_t(length));
}

// Symbol IPA arrays are fixed-size and zero-padded; this drops the zeros to leave the symbol's
// code points.
std::u16string Ipa(const lce::HtpSymbol& s) {
    std::u16string v;
    for (char16_t c : s.ipa)
        if (c) v += c;
    return v;
}

// ------------------------------------------------------------ inventories

TEST(HtpIpaTables, SizesGroupsAndTables) {
    // Expected shape per language: row count, longest HTP text in bytes, most code points in one
    // row, five group starts (-1 appears for FRF and SPE), filled lip-sync rows and declared
    // lip-sync rows.
    struct {
        const char* language;
        int32_t count, maxHtp, maxIpa;
        int32_t groups[5];
        int32_t lipFilled, lipRows;
    } cases[] = {
        {"ENU", 53, 3, 3, {0, 11, 16, 41, 44}, 43, 50}, {"ITI", 71, 4, 4, {0, 7, 16, 59, 62}, 29, 50},
        {"SWS", 57, 3, 3, {0, 18, 20, 43, 47}, 42, 42}, {"FRF", 49, 4, 2, {0, -1, 16, 38, 40}, 36, 50},
        {"GED", 56, 3, 3, {0, 15, 18, 44, 47}, 43, 50}, {"SPE", 42, 3, 3, {0, -1, 5, 29, 31}, 34, 50},
        {"DUB", 58, 4, 3, {0, 19, 22, 46, 49}, 40, 50},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        const HtpIpaTable* inv = lce::FindHtpIpaTable(c.language);
        ASSERT_NE(inv, nullptr);
        EXPECT_EQ(inv->Count(), c.count);
        EXPECT_EQ(inv->maxHtpLength, c.maxHtp);
        EXPECT_EQ(inv->maxCodePoints, c.maxIpa);
        // The five group starts must match exactly and in order.
        EXPECT_EQ(std::vector<int32_t>(inv->groupStart, inv->groupStart + 5), std::vector<int32_t>(c.groups, c.groups + 5));
        // lipSync holds only the filled rows, while lipSyncRows is the declared row count, so the
        // two can differ (ENU has 43 of 50).
        EXPECT_EQ(int32_t(inv->lipSync.size()), c.lipFilled);
        EXPECT_EQ(inv->lipSyncRows, c.lipRows);

        // The declared limits are the table's own, and HTP texts are unique.
        size_t longest = 0;
        int32_t most = 0;
        std::set<std::string> seen;
        for (const auto& s : inv->symbols) {
            longest = std::max(longest, std::strlen(s.htp));
            most = std::max(most, int32_t(Ipa(s).size()));
            // Rows with empty HTP text, such as SWS row 45, are left out of the uniqueness check.
            if (*s.htp) {
                EXPECT_TRUE(seen.insert(s.htp).second) << s.htp;
            }
        }
        EXPECT_EQ(int32_t(longest), c.maxHtp);
        EXPECT_EQ(most, c.maxIpa);
    }
    // The lookup ignores case, and a prefix of a name ("EN") finds nothing.
    EXPECT_EQ(lce::FindHtpIpaTable("enu"), &lce::kHtpIpaENU);
    EXPECT_EQ(lce::FindHtpIpaTable("XYZ"), nullptr);
    EXPECT_EQ(lce::FindHtpIpaTable("EN"), nullptr);
}

// Rows that cannot come back the way they went, by the tables' own making.
struct Ambiguous {
    const char* language;
    int32_t index;
    const char* why;
};
// Rows the round-trip test skips. Each entry names its language and row index, with the reason
// taken from the tables themselves.
const Ambiguous kAmbiguous[] = {
    {"SWS", 45, "empty HTP text and no code points: takes part in no conversion"},
    {"SWS", 46, "'2 shares U+02CC with the toneme 2, which comes first in index order"},
};

bool IsAmbiguous(const HtpIpaTable& inv, int32_t i) {
    for (const auto& a : kAmbiguous)
        if (std::string(inv.language) == a.language && a.index == i) return true;
    return false;
}

// For every row except the ambiguous ones, the HTP text converts fully to the row's IPA, that IPA
// converts back to the same text, and both FindHtp and FindIpa return the row's own index.
TEST(HtpIpaTables, EverySymbolConvertsBothWays) {
    for (const HtpIpaTable* inv : kAll) {
        SCOPED_TRACE(inv->language);
        for (int32_t i = 0; i < inv->Count(); ++i) {
            if (IsAmbiguous(*inv, i)) continue;
            const lce::HtpSymbol& s = inv->symbols[size_t(i)];
            SCOPED_TRACE(s.htp);
            int32_t r1 = -9, r2 = -9;
            std::u16string ipa = ToIpa(*inv, s.htp, &r1);
            EXPECT_EQ(r1, lce::kPhonAllConverted);
            EXPECT_EQ(ipa, Ipa(s));
            EXPECT_EQ(ToHtp(*inv, ipa, &r2), s.htp);
            EXPECT_EQ(r2, lce::kPhonAllConverted);
            EXPECT_EQ(inv->FindHtp(s.htp, int32_t(std::strlen(s.htp))), i);
            EXPECT_EQ(inv->FindIpa(ipa.data(), int32_t(ipa.size())), i);
        }
    }
}

// The example transcriptions are written in the inventory's own symbols, so
// whole words exercise the greedy choice between overlapping symbols
// ("e+:" and "e+", "t&S:" and "t&S", "'2" and "'").
TEST(HtpIpaTables, ExampleTranscriptionsConvertWholeBothWays) {
    // Only rows that have a transcription take part. Each transcription must convert fully in both
    // directions and come back unchanged.
    for (const HtpIpaTable* inv : kAll) {
        SCOPED_TRACE(inv->language);
        for (const lce::HtpSymbol& s : inv->symbols) {
            if (!s.transcription) continue;
            int32_t r1 = -9, r2 = -9;
            std::u16string ipa = ToIpa(*inv, s.transcription, &r1);
            EXPECT_EQ(r1, lce::kPhonAllConverted) << s.transcription;
            EXPECT_EQ(ToHtp(*inv, ipa, &r2), s.transcription);
            EXPECT_EQ(r2, lce::kPhonAllConverted) << s.transcription;
        }
    }
}

// These pin what the two listed SWS rows do.
TEST(HtpIpaTables, AmbiguousRowsBehaveAsTheTableMakesThem) {
    const HtpIpaTable& sws = lce::kHtpIpaSWS;
    int32_t r = 0;
    // "'2" is the longest match, so it gives U+02CC.
    EXPECT_EQ(ToIpa(sws, "'2", &r), u"\u02CC");
    // Going back, U+02CC matches row "2" first, because it comes before "'2" in index order.
    EXPECT_EQ(ToHtp(sws, u"\u02CC", &r), "2");
    // The empty row never matches, not even a 0 code point.
    EXPECT_EQ(sws.FindHtp("", 0), -1);
    // A lone zero code point matches nothing and gives kPhonNothing with empty output.
    EXPECT_EQ(ToHtp(sws, std::u16string(1, u'\0'), &r), "");
    EXPECT_EQ(r, lce::kPhonNothing);
    // A zero between two letters is skipped, and the two letters still convert, so the result is
    // kPhonPartSkipped.
    EXPECT_EQ(ToHtp(sws, std::u16string{u'a', u'\0', u'a'}, &r), "aa");
    EXPECT_EQ(r, lce::kPhonPartSkipped);
}

// Every symbol of every inventory with the IPA letters of its sound, as the
// IPA chart writes them; the conversions (TtsConvString, the speech-API
// forms, the American English module) all read these tables.
struct ChartEntry {
    const char* htp;
    const char16_t* ipa;
};
struct Chart {
    const HtpIpaTable* inv;
    std::vector<ChartEntry> entries;
};

const Chart kCharts[] = {
    {&lce::kHtpIpaENU, {  // American English
        {"i", u"i"}, {"I", u"ɪ"}, {"E", u"ɛ"}, {"@", u"æ"}, {"A", u"ɑ"}, {"^", u"ʌ"}, {"O", u"ɔ"},
        {"U", u"ʊ"}, {"u", u"u"}, {"$", u"ə"}, {"E0", u"ɜ"}, {"e&I", u"e͡ɪ"}, {"O&I", u"ɔ͡ɪ"},
        {"a&I", u"a͡ɪ"}, {"a&U", u"a͡ʊ"}, {"o&U", u"o͡ʊ"}, {"j", u"j"}, {"w", u"w"}, {"R+", u"ɻ"},
        {"l", u"l"}, {"p", u"p"}, {"t", u"t"}, {"k", u"k"}, {"b", u"b"}, {"d", u"d"}, {"g", u"ɡ"},
        {"?", u"ʔ"}, {"f", u"f"}, {"T", u"θ"}, {"s", u"s"}, {"S", u"ʃ"}, {"v", u"v"}, {"D", u"ð"},
        {"z", u"z"}, {"Z", u"ʒ"}, {"h", u"h"}, {"t&S", u"t͡ʃ"}, {"d&Z", u"d͡ʒ"}, {"m", u"m"}, {"n", u"n"},
        {"nK", u"ŋ"}, {".", u"."}, {"'", u"ˈ"}, {"'2", u"ˌ"}, {"\"", u"ʺ"}, {"#", u"#"}, {"_", u" "},
        {"*.", u"*."}, {"*,", u"*,"}, {"*!", u"*!"}, {"*?", u"*?"}, {"*;", u"*;"}, {"*:", u"*:"},
    }},
    {&lce::kHtpIpaITI, {  // Italian
        {"a", u"a"}, {"e", u"e"}, {"E", u"ɛ"}, {"i", u"i"}, {"o", u"o"}, {"O", u"ɔ"}, {"u", u"u"},
        {"a&i", u"a͡i"}, {"e&i", u"e͡i"}, {"E&i", u"ɛ͡i"}, {"o&i", u"o͡i"}, {"O&i", u"ɔ͡i"},
        {"o&u", u"o͡u"}, {"a&u", u"a͡u"}, {"e&u", u"e͡u"}, {"E&u", u"ɛ͡u"}, {"j", u"j"}, {"w", u"w"},
        {"r", u"r"}, {"r:", u"rː"}, {"p", u"p"}, {"b", u"b"}, {"t", u"t"}, {"d", u"d"}, {"k", u"k"},
        {"g", u"ɡ"}, {"p:", u"pː"}, {"b:", u"bː"}, {"t:", u"tː"}, {"d:", u"dː"}, {"k:", u"kː"},
        {"g:", u"ɡː"}, {"f", u"f"}, {"v", u"v"}, {"s", u"s"}, {"z", u"z"}, {"S", u"ʃ"}, {"f:", u"fː"},
        {"v:", u"vː"}, {"s:", u"sː"}, {"S:", u"ʃː"}, {"t&S", u"t͡ʃ"}, {"d&Z", u"d͡ʒ"}, {"t&s", u"t͡s"},
        {"d&z", u"d͡z"}, {"t&S:", u"t͡ʃː"}, {"d&Z:", u"d͡ʒː"}, {"t&s:", u"t͡sː"}, {"d&z:", u"d͡zː"},
        {"m", u"m"}, {"n", u"n"}, {"n~", u"ɲ"}, {"m:", u"mː"}, {"n:", u"nː"}, {"n~:", u"ɲː"}, {"l", u"l"},
        {"l~", u"ʎ"}, {"l:", u"lː"}, {"l~:", u"ʎː"}, {".", u"."}, {"'", u"ˈ"}, {"'2", u"ˌ"}, {"\"", u"ʺ"},
        {"#", u"#"}, {"_", u" "}, {"*.", u"*."}, {"*,", u"*,"}, {"*!", u"*!"}, {"*?", u"*?"}, {"*;", u"*;"},
        {"*:", u"*:"},
    }},
    {&lce::kHtpIpaSWS, {  // Swedish
        {"i:", u"iː"}, {"I", u"ɪ"}, {"y:", u"yː"}, {"Y", u"ʏ"}, {"e+:", u"øː"}, {"e+", u"ø"}, {"e:", u"eː"},
        {"e", u"e"}, {"E:", u"ɛː"}, {"E", u"ɛ"}, {"A:", u"ɑː"}, {"a", u"a"}, {"u0:", u"ʉː"}, {"o0", u"ɵ"},
        {"u:", u"uː"}, {"U", u"ʊ"}, {"o:", u"oː"}, {"O", u"ɔ"}, {"a&U", u"ɑ͡ʊ"}, {"e&U", u"ø͡ʊ"},
        {"p", u"p"}, {"b", u"b"}, {"t", u"t"}, {"d", u"d"}, {"t+", u"ʈ"}, {"d+", u"ɖ"}, {"k", u"k"},
        {"g", u"ɡ"}, {"m", u"m"}, {"n", u"n"}, {"n+", u"ɳ"}, {"nK", u"ŋ"}, {"f", u"f"}, {"V", u"v"},
        {"s", u"s"}, {"s+", u"ʂ"}, {"r", u"r"}, {"C", u"ɕ"}, {"h", u"h"}, {"h6~", u"ɧ"}, {"j", u"j"},
        {"l", u"l"}, {"l+", u"ɭ"}, {"2", u"ˌ"}, {"'", u"ˈ"}, {"'2", u"ˌ"}, {".", u"."}, {"\"", u"ʺ"},
        {"#", u"#"}, {"_", u" "}, {"*.", u"*."}, {"*,", u"*,"}, {"*!", u"*!"}, {"*?", u"*?"}, {"*;", u"*;"},
        {"*:", u"*:"},
    }},
    {&lce::kHtpIpaFRF, {  // French
        {"i", u"i"}, {"e", u"e"}, {"E", u"ɛ"}, {"a", u"a"}, {"A", u"ɑ"}, {"O", u"ɔ"}, {"o", u"o"},
        {"u", u"u"}, {"y", u"y"}, {"e+", u"ø"}, {"E+", u"œ"}, {"$", u"ə"}, {"E%~", u"ɛ̃"}, {"A%~", u"ɑ̃"},
        {"O%~", u"ɔ̃"}, {"E+%~", u"œ̃"}, {"p", u"p"}, {"b", u"b"}, {"t", u"t"}, {"d", u"d"}, {"k", u"k"},
        {"g", u"ɡ"}, {"?", u"ʔ"}, {"f", u"f"}, {"v", u"v"}, {"s", u"s"}, {"z", u"z"}, {"S", u"ʃ"},
        {"Z", u"ʒ"}, {"m", u"m"}, {"n", u"n"}, {"n~", u"ɲ"}, {"nK", u"ŋ"}, {"l", u"l"}, {"R", u"ʀ"},
        {"j", u"j"}, {"w", u"w"}, {"h\\", u"ɥ"}, {".", u"."}, {"'", u"ˈ"}, {"\"", u"ʺ"}, {"#", u"#"},
        {"_", u" "}, {"*.", u"*."}, {"*,", u"*,"}, {"*!", u"*!"}, {"*?", u"*?"}, {"*;", u"*;"},
        {"*:", u"*:"},
    }},
    {&lce::kHtpIpaGED, {  // German
        {"a", u"a"}, {"a:", u"aː"}, {"E", u"ɛ"}, {"e:", u"eː"}, {"I", u"ɪ"}, {"i:", u"iː"}, {"O", u"ɔ"},
        {"o:", u"oː"}, {"U", u"ʊ"}, {"u:", u"uː"}, {"Y", u"ʏ"}, {"y:", u"yː"}, {"e+", u"ø"}, {"E+", u"œ"},
        {"$", u"ə"}, {"a&u", u"a͡u"}, {"O&y", u"ɔ͡y"}, {"a&i", u"a͡i"}, {"p", u"p"}, {"b", u"b"},
        {"t", u"t"}, {"d", u"d"}, {"k", u"k"}, {"g", u"ɡ"}, {"f", u"f"}, {"v", u"v"}, {"s", u"s"},
        {"S", u"ʃ"}, {"z", u"z"}, {"Z", u"ʒ"}, {"C", u"ç"}, {"x", u"x"}, {"h", u"h"}, {"j", u"j"},
        {"l", u"l"}, {"R", u"ʀ"}, {"m", u"m"}, {"n", u"n"}, {"nK", u"ŋ"}, {"?", u"ʔ"}, {"t&s", u"t͡s"},
        {"p&f", u"p͡f"}, {"t&S", u"t͡ʃ"}, {"d&Z", u"d͡ʒ"}, {".", u"."}, {"'", u"ˈ"}, {"'2", u"ˌ"},
        {"\"", u"ʺ"}, {"#", u"#"}, {"_", u" "}, {"*.", u"*."}, {"*,", u"*,"}, {"*!", u"*!"}, {"*?", u"*?"},
        {"*;", u"*;"}, {"*:", u"*:"},
    }},
    {&lce::kHtpIpaSPE, {  // Spanish
        {"i", u"i"}, {"e", u"e"}, {"a", u"a"}, {"o", u"o"}, {"u", u"u"}, {"p", u"p"}, {"b", u"b"},
        {"t", u"t"}, {"d", u"d"}, {"k", u"k"}, {"g", u"ɡ"}, {"m", u"m"}, {"n", u"n"}, {"n~", u"ɲ"},
        {"r", u"r"}, {"r6", u"ɾ"}, {"B", u"β"}, {"f", u"f"}, {"T", u"θ"}, {"D", u"ð"}, {"s", u"s"},
        {"J", u"ʝ"}, {"x", u"x"}, {"G", u"ɣ"}, {"j", u"j"}, {"w", u"w"}, {"l", u"l"}, {"t&S", u"t͡ʃ"},
        {"d&Z", u"d͡ʒ"}, {".", u"."}, {"'", u"ˈ"}, {"\"", u"ʺ"}, {"#", u"#"}, {"_", u" "}, {"*.", u"*."},
        {"*,", u"*,"}, {"*!", u"*!"}, {"*?", u"*?"}, {"*!\\", u"*¡"}, {"*?\\", u"*¿"}, {"*;", u"*;"},
        {"*:", u"*:"},
    }},
    {&lce::kHtpIpaDUB, {  // Belgian Dutch
        {"a", u"a"}, {"A", u"ɑ"}, {"e", u"e"}, {"E", u"ɛ"}, {"i", u"i"}, {"I", u"ɪ"}, {"o", u"o"},
        {"O", u"ɔ"}, {"u", u"u"}, {"y", u"y"}, {"^", u"ʌ"}, {"E:", u"ɛː"}, {"$", u"ə"}, {"e+", u"ø"},
        {"A%~", u"ɑ̃"}, {"O%~", u"ɔ̃"}, {"E%~", u"ɛ̃"}, {"E+%~", u"œ̃"}, {"E+", u"œ"}, {"E&i", u"ɛ͡i"},
        {"^&y", u"ʌ͡y"}, {"A&u", u"ɑ͡u"}, {"j", u"j"}, {"w", u"w"}, {"r", u"r"}, {"p", u"p"}, {"b", u"b"},
        {"t", u"t"}, {"d", u"d"}, {"k", u"k"}, {"g", u"ɡ"}, {"f", u"f"}, {"v", u"v"}, {"s", u"s"},
        {"z", u"z"}, {"S", u"ʃ"}, {"Z", u"ʒ"}, {"x", u"x"}, {"G", u"ɣ"}, {"h", u"h"}, {"m", u"m"},
        {"n", u"n"}, {"nK", u"ŋ"}, {"n~", u"ɲ"}, {"l", u"l"}, {"?", u"ʔ"}, {".", u"."}, {"'", u"ˈ"},
        {"'2", u"ˌ"}, {"\"", u"ʺ"}, {"#", u"#"}, {"_", u" "}, {"*.", u"*."}, {"*,", u"*,"}, {"*!", u"*!"},
        {"*?", u"*?"}, {"*;", u"*;"}, {"*:", u"*:"},
    }},
};

// Every chart entry must exist in the inventory with exactly the chart's IPA, and every row with
// HTP text must appear in the chart. The two checks together make the chart and the table cover
// the same symbols.
TEST(HtpIpaTables, EverySymbolHasTheIpaOfItsSound) {
    for (const Chart& chart : kCharts) {
        const HtpIpaTable& inv = *chart.inv;
        SCOPED_TRACE(inv.language);
        std::set<std::string> inChart;
        for (const ChartEntry& e : chart.entries) {
            inChart.insert(e.htp);
            const int32_t i = inv.FindHtp(e.htp, int32_t(std::strlen(e.htp)));
            ASSERT_GE(i, 0) << e.htp;
            EXPECT_EQ(Ipa(inv.symbols[size_t(i)]), std::u16string(e.ipa)) << e.htp;
        }
        for (const lce::HtpSymbol& s : inv.symbols) {
            if (*s.htp) {
                EXPECT_TRUE(inChart.count(s.htp)) << s.htp << " is missing from the chart";
            }
        }
    }
}

// --------------------------------------------------------- conversions

TEST(HtpToIpa, GreedyLongestSymbols) {
    // From these cases, 0 is the result when everything converts (the round-trip test expects
    // kPhonAllConverted for "e&I"), 1 when some input is skipped ("pxt" loses x), and -1 when
    // nothing converts or the input is empty.
    const HtpIpaTable& enu = lce::kHtpIpaENU;
    struct {
        const char* htp;
        std::u16string ipa;
        int32_t result;
    } cases[] = {
        {"e&I", u"e\u0361\u026A", 0},
        {"E0", u"\u025C", 0},
        {"x", u"", -1},
        {"pxt", u"pt", 1},
        {"", u"", -1},
        {"#'fe&Il#", u"#\u02C8fe\u0361\u026Al#", 0},
        {"*.*,", u"*.*,", 0},
        {"O&", u"\u0254", 1},  // the tie bar alone is no symbol
        {"\"", u"\u02BA", 0},
    };
    for (const auto& c : cases) {
        int32_t r = -9;
        EXPECT_EQ(ToIpa(enu, c.htp, &r), c.ipa) << c.htp;
        EXPECT_EQ(r, c.result) << c.htp;
    }
    int32_t r = 0;
    // The four-character Italian symbol wins over "t&S" followed by a stray ":".
    EXPECT_EQ(ToIpa(lce::kHtpIpaITI, "t&S:", &r), u"t\u0361\u0283\u02D0");
    EXPECT_EQ(r, 0);
    // Greedy matching takes "d&z:" first and then the shorter "d&z" for the rest.
    EXPECT_EQ(ToIpa(lce::kHtpIpaITI, "d&z:d&z", &r), u"d\u0361z\u02D0d\u0361z");
}

// Here "*" alone matches nothing, because only the two-point forms such as "*." are symbols. A
// lone tie bar also matches nothing, and one between p and t is dropped with result 1.
TEST(IpaToHtp, GreedyLongestSymbols) {
    const HtpIpaTable& enu = lce::kHtpIpaENU;
    struct {
        std::u16string ipa;
        const char* htp;
        int32_t result;
    } cases[] = {
        {u"*.", "*.", 0},
        {u"*", "", -1},
        {u"e\u0361\u026A", "e&I", 0},
        {u"\u0361", "", -1},
        {u"p\u0361t", "pt", 1},
        {u"#\u02C8fe\u0361\u026Al#", "#'fe&Il#", 0},
        {u"", "", -1},
    };
    for (const auto& c : cases) {
        int32_t r = -9;
        EXPECT_EQ(ToHtp(enu, c.ipa, &r), c.htp);
        EXPECT_EQ(r, c.result) << c.htp;
    }
    int32_t r = 0;
    EXPECT_EQ(ToHtp(lce::kHtpIpaITI, u"t\u0361\u0283\u02D0", &r), "t&S:");
    EXPECT_EQ(r, 0);
    // French symbols hold at most two code points, so a three-point diphthong
    // of another language falls apart.
    EXPECT_EQ(ToHtp(lce::kHtpIpaFRF, u"e\u0361i", &r), "ei");
    EXPECT_EQ(r, lce::kPhonPartSkipped);
    // A two-point sequence still fits within French's limit and maps to the four-byte "E+%~".
    EXPECT_EQ(ToHtp(lce::kHtpIpaFRF, u"\u0153\u0303", &r), "E+%~");
    EXPECT_EQ(r, 0);
}

// IpaToHtpZ reads until a zero code point. The reported length leaves out the terminator (4 for
// "t&S'"), and a null length pointer is accepted.
TEST(IpaToHtp, ZeroTerminatedForm) {
    const char16_t ipa[] = {0x0074, 0x0361, 0x0283, 0x02C8, 0};
    char out[16];
    int32_t length = -1;
    EXPECT_EQ(lce::IpaToHtpZ(lce::kHtpIpaENU, ipa, out, sizeof out, &length), 0);
    EXPECT_STREQ(out, "t&S'");
    EXPECT_EQ(length, 4);
    EXPECT_EQ(lce::IpaToHtpZ(lce::kHtpIpaENU, ipa, out, sizeof out, nullptr), 0);
    const char16_t empty[] = {0};
    // Empty input and null input both give -1. For null input the test also checks that the length
    // is set to 0.
    EXPECT_EQ(lce::IpaToHtpZ(lce::kHtpIpaENU, empty, out, sizeof out, &length), -1);
    EXPECT_EQ(lce::IpaToHtpZ(lce::kHtpIpaENU, nullptr, out, sizeof out, &length), -1);
    EXPECT_EQ(length, 0);
}

// Null input or output gives -1 and resets a given count to 0. A null count pointer alone also
// gives -1.
TEST(PhoneticConversions, NullArgumentsGiveNothing) {
    const HtpIpaTable& enu = lce::kHtpIpaENU;
    char16_t ipa[8];
    char htp[8];
    int32_t n = 7;
    EXPECT_EQ(lce::HtpToIpa(enu, nullptr, 1, ipa, 8, &n), -1);
    EXPECT_EQ(n, 0);
    n = 7;
    EXPECT_EQ(lce::HtpToIpa(enu, "p", 1, nullptr, 8, &n), -1);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(lce::HtpToIpa(enu, "p", 1, ipa, 8, nullptr), -1);
    const char16_t p[] = {u'p'};
    n = 7;
    EXPECT_EQ(lce::IpaToHtp(enu, nullptr, 1, htp, 8, &n), -1);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(lce::IpaToHtp(enu, p, 1, nullptr, 8, &n), -1);
    EXPECT_EQ(lce::IpaToHtp(enu, p, 1, htp, 8, nullptr), -1);
}

// The caller's maximum bounds the output, its terminator included: one
// code point can become three HTP characters and one character three code
// points, so an output sized by the input's length could overflow.
TEST(PhoneticConversions, TheMaximumIsNeverOverrun) {
    const HtpIpaTable& enu = lce::kHtpIpaENU;
    {
        // "e&I" needs 3 code points; the buffer holds 2 and the terminator.
        char16_t out[6];
        std::fill(std::begin(out), std::end(out), u'#');
        int32_t count = -1;
        // With a maximum of 3, there is room for 2 code points plus the terminator. "p" fits, but
        // "e&I" needs 3, so it is skipped; the output is "p" then 0, and out[3] is left untouched.
        EXPECT_EQ(lce::HtpToIpa(enu, "pe&I", 4, out, 3, &count), lce::kPhonPartSkipped);
        EXPECT_EQ(count, 1);
        EXPECT_EQ(std::u16string(out, 2), (std::u16string{u'p', 0}));
        EXPECT_EQ(out[3], u'#');
        // Alone, "e&I" doesn't fit in 3, so only the terminator is written and the count is 0.
        EXPECT_EQ(lce::HtpToIpa(enu, "e&I", 3, out, 3, &count), lce::kPhonNothing);
        EXPECT_EQ(count, 0);
        EXPECT_EQ(out[0], 0);
        // A maximum of 4 holds all three code points and the terminator at out[3], and out[4]
        // keeps its fill.
        EXPECT_EQ(lce::HtpToIpa(enu, "e&I", 3, out, 4, &count), lce::kPhonAllConverted);
        EXPECT_EQ(count, 3);
        EXPECT_EQ(out[3], 0);
        EXPECT_EQ(out[4], u'#');
        // A maximum of 0 leaves room for nothing, so the result is kPhonNothing.
        EXPECT_EQ(lce::HtpToIpa(enu, "p", 1, out, 0, &count), lce::kPhonNothing);
        EXPECT_EQ(out[4], u'#');
    }
    {
        // One code point, U+02CC, becomes "'2"; two of them need 4 bytes and
        // a NUL.
        const char16_t ipa[] = {0x02CC, 0x02CC};
        char out[8];
        std::memset(out, '#', sizeof out);
        int32_t length = -1;
        // With 4 bytes, the first "'2" (2 bytes) fits. The second would need 2 more plus the NUL,
        // which makes 5, so it is skipped; the length is 2 and out[3] is untouched.
        EXPECT_EQ(lce::IpaToHtp(enu, ipa, 2, out, 4, &length), lce::kPhonPartSkipped);
        EXPECT_EQ(length, 2);
        EXPECT_STREQ(out, "'2");
        EXPECT_EQ(out[3], '#');
        // Five bytes is exactly "'2'2" plus the NUL at out[4], so out[5] keeps its fill.
        EXPECT_EQ(lce::IpaToHtp(enu, ipa, 2, out, 5, &length), lce::kPhonAllConverted);
        EXPECT_STREQ(out, "'2'2");
        EXPECT_EQ(out[5], '#');
        std::memset(out, '#', sizeof out);
        // With 2 bytes, even one "'2" plus its NUL (3 bytes) doesn't fit. Only out[0] is written,
        // as the terminator.
        EXPECT_EQ(lce::IpaToHtp(enu, ipa, 2, out, 2, &length), lce::kPhonNothing);
        EXPECT_EQ(out[0], '\0');
        EXPECT_EQ(out[1], '#');
        const char16_t three[] = {0x0074, 0x0361, 0x0283, 0};
        // "t&S" and its NUL fill the 4 bytes exactly.
        EXPECT_EQ(lce::IpaToHtpZ(enu, three, out, 4, &length), lce::kPhonAllConverted);
        EXPECT_STREQ(out, "t&S");
        EXPECT_EQ(lce::IpaToHtp(enu, ipa, 2, out, 0, &length), lce::kPhonNothing);
        EXPECT_EQ(out[4], '#');
    }
}

// -------------------------------------------------------- symbol record

std::vector<std::string> SlotTexts(const char* slot) {
    // A slot holds up to three NUL-terminated texts in a row: HTP text, example and transcription.
    // Reading stops at three texts or at the slot's end, and an empty text still counts as one.
    std::vector<std::string> parts;
    size_t at = 0;
    while (at < size_t(lce::kSymbolTextSize) && parts.size() < 3) {
        std::string part(slot + at);
        at += part.size() + 1;
        parts.push_back(part);
    }
    return parts;
}

TEST(IpaSymbols, AmericanEnglishLayout) {
    const HtpIpaTable& enu = lce::kHtpIpaENU;
    lce::TtsIpaSymbols rec;
    // The buffer holds 5 code units per symbol for 53 symbols, a terminating 0, and 4 guard units
    // filled with 0x7777 to catch overruns.
    std::vector<char16_t> ipa(5 * 53 + 1 + 4, 0x7777);
    std::vector<char> text(lce::kSymbolTexts * lce::kSymbolTextSize + 4, '#');
    // GetIpaSymbols returns 1 on success and 0 for any null argument.
    ASSERT_EQ(lce::GetIpaSymbols(enu, &rec, ipa.data(), text.data()), 1);
    EXPECT_EQ(rec.count, 53);
    EXPECT_EQ(std::vector<int32_t>(rec.groupStart, rec.groupStart + 5), (std::vector<int32_t>{0, 11, 16, 41, 44}));

    // Each row takes 5 units, with the code points first and zeros after. The checks cover row 0,
    // row 11 (the start of group 1) with three points, and the last row 52 with two.
    EXPECT_EQ(std::u16string(ipa.data(), 5), (std::u16string{0x69, 0, 0, 0, 0}));
    EXPECT_EQ(std::u16string(ipa.data() + 5 * 11, 5), (std::u16string{0x65, 0x361, 0x26A, 0, 0}));
    EXPECT_EQ(std::u16string(ipa.data() + 5 * 52, 5), (std::u16string{0x2A, 0x3A, 0, 0, 0}));
    // A single 0 follows the last row, and the first guard unit after it is untouched.
    EXPECT_EQ(ipa[5 * 53], 0);
    EXPECT_EQ(ipa[5 * 53 + 1], 0x7777);

    // The test addresses text slots with a literal 40-byte stride. Slot 0 holds HTP text, example
    // and transcription; slot 44 (the start of group 4) has an empty transcription.
    EXPECT_EQ(SlotTexts(text.data()), (std::vector<std::string>{"i", "f(ee)l", "#'fil#"}));
    EXPECT_EQ(SlotTexts(text.data() + 40 * 44), (std::vector<std::string>{"\"", "sentence accent", ""}));
    // Row 41 has no transcription, so its slot is the HTP text, the example and then zero bytes.
    EXPECT_EQ(std::string(text.data() + 40 * 41, 17), std::string(".\0syllable break\0", 17));
    // Slots past the 53 symbols, up to the 4000-byte end, are all zero, and the guard byte at 4000
    // is untouched.
    for (int i = 53 * 40; i < 100 * 40; ++i) ASSERT_EQ(text[size_t(i)], 0) << i;
    EXPECT_EQ(text[4000], '#');

    EXPECT_EQ(lce::GetIpaSymbols(enu, nullptr, ipa.data(), text.data()), 0);
    EXPECT_EQ(lce::GetIpaSymbols(enu, &rec, nullptr, text.data()), 0);
    EXPECT_EQ(lce::GetIpaSymbols(enu, &rec, ipa.data(), nullptr), 0);
}

// For each inventory, parts[0] is the HTP text and the transcription matches when present. The
// example's byte length equals its UTF-8 character count, and each IPA row is the symbol's four
// units plus a zero.
TEST(IpaSymbols, EveryTextFitsWholeInTheEngineCode) {
    for (const HtpIpaTable* inv : kAll) {
        SCOPED_TRACE(inv->language);
        lce::TtsIpaSymbols rec;
        std::vector<char16_t> ipa(5 * 100 + 1);
        std::vector<char> text(lce::kSymbolTexts * lce::kSymbolTextSize);
        ASSERT_EQ(lce::GetIpaSymbols(*inv, &rec, ipa.data(), text.data()), 1);
        EXPECT_EQ(rec.count, inv->Count());
        for (int32_t i = 0; i < inv->Count(); ++i) {
            const lce::HtpSymbol& s = inv->symbols[size_t(i)];
            const char* slot = text.data() + i * lce::kSymbolTextSize;
            auto parts = SlotTexts(slot);
            ASSERT_GE(parts.size(), 2u);
            EXPECT_EQ(parts[0], s.htp);
            // One byte per character: no text was cut, none lost a letter.
            auto chars = [](const char* utf8) {
                size_t n = 0;
                // Counts UTF-8 characters by skipping continuation bytes (those matching
                // 10xxxxxx). For example, "él" is 3 bytes but 2 characters.
                for (; *utf8; ++utf8) n += (static_cast<unsigned char>(*utf8) & 0xC0) != 0x80;
                return n;
            };
            EXPECT_EQ(parts[1].size(), chars(s.example)) << s.example;
            if (s.transcription) {
                EXPECT_EQ(parts[2], s.transcription);
            }
            for (int j = 0; j < 5; ++j)
                EXPECT_EQ(ipa[size_t(i * 5 + j)], j < 4 ? s.ipa[j] : 0);
        }
        EXPECT_EQ(ipa[size_t(inv->Count() * 5)], 0);
    }
}

TEST(IpaSymbols, AccentedTextsAreWindows1252) {
    lce::TtsIpaSymbols rec;
    std::vector<char16_t> ipa(5 * 100 + 1);
    std::vector<char> text(lce::kSymbolTexts * lce::kSymbolTextSize);
    ASSERT_EQ(lce::GetIpaSymbols(lce::kHtpIpaFRF, &rec, ipa.data(), text.data()), 1);
    // Accented letters in examples come out as single Windows-1252 bytes, as in FRF row 1 and SWS
    // row 47.
    EXPECT_EQ(SlotTexts(text.data() + 40 * 1)[1], "(\xE9)l\xE9ment");
    ASSERT_EQ(lce::GetIpaSymbols(lce::kHtpIpaSWS, &rec, ipa.data(), text.data()), 1);
    EXPECT_EQ(SlotTexts(text.data() + 40 * 47)[1], "stavelsegr\xE4ns, sammans\xE4ttningsgr\xE4ns");
    // The row with no HTP text still describes itself.
    EXPECT_EQ(std::string(text.data() + 40 * 45, 24), std::string("\0grav accent (accent 2)\0", 24));
}

// ------------------------------------------------------------- lip sync

TEST(LipSync, AmericanEnglish) {
    const HtpIpaTable& enu = lce::kHtpIpaENU;
    int16_t m[8];
    // GetLipSync fills 8 mouth values and returns 0 for a known code. It returns -1 for an unknown
    // or negative code and for a null output.
    ASSERT_EQ(lce::GetLipSync(enu, 0x91, m), 0);
    EXPECT_EQ(std::vector<int16_t>(m, m + 8), (std::vector<int16_t>{200, 128, 156, 200, 161, 128, 98, 48}));
    ASSERT_EQ(lce::GetLipSync(enu, 0x74, m), 0);
    // 256 appears as a mouth value; the row test allows values up to 256.
    EXPECT_EQ(m[6], 256);
    EXPECT_EQ(lce::GetLipSync(enu, 0x7E, m), -1);
    EXPECT_EQ(lce::GetLipSync(enu, -1, m), -1);
    EXPECT_EQ(lce::GetLipSync(enu, 0x69, nullptr), -1);
    // Code 0 finds one of the empty rows.
    std::fill(std::begin(m), std::end(m), 99);
    // ENU fills 43 of its 50 declared rows, so code 0 matches an unfilled row, and all 8 values
    // come back zero.
    ASSERT_EQ(lce::GetLipSync(enu, 0, m), 0);
    EXPECT_EQ(std::vector<int16_t>(m, m + 8), std::vector<int16_t>(8, 0));
}

// Each table's filled rows must hold exactly these codes in this order, with every mouth value at
// most 256.
TEST(LipSync, EveryLanguagesCodesInRowOrder) {
    struct {
        const HtpIpaTable* inv;
        std::vector<uint16_t> codes;
    } cases[] = {
        {&lce::kHtpIpaENU, {0x69, 0x49, 0x45, 0x91, 0x61, 0x5E, 0x41, 0x6F, 0x55, 0x75, 0x24, 0x65, 0x4A, 0x79, 0x59,
                               0x40, 0x4F, 0x6A, 0x77, 0x72, 0x6C, 0x70, 0x74, 0x43, 0x6B, 0x62, 0x64, 0x47, 0x67, 0x3F,
                               0x66, 0x54, 0x73, 0x53, 0x76, 0x44, 0x7A, 0x5A, 0x68, 0x6D, 0x6E, 0x4E, 0x23}},
        {&lce::kHtpIpaITI, {0x61, 0x65, 0x45, 0x69, 0x6F, 0x4F, 0x75, 0x6A, 0x77, 0x72, 0x6C, 0x4C, 0x70, 0x62, 0x74,
                               0x64, 0x6B, 0x67, 0x3F, 0x66, 0x76, 0x73, 0x7A, 0x53, 0x5A, 0x6D, 0x6E, 0xA4, 0x23}},
        {&lce::kHtpIpaSWS, {0x69, 0x49, 0x79, 0x59, 0x78, 0x58, 0x65, 0x45, 0x7A, 0x5A, 0x61, 0x41, 0x71, 0x51,
                               0x75, 0x55, 0x6F, 0x4F, 0x6A, 0x6C, 0x4C, 0x72, 0x70, 0x74, 0x54, 0x6B, 0x62, 0x64,
                               0x44, 0x67, 0x66, 0x73, 0x53, 0x43, 0x76, 0x68, 0x48, 0x6D, 0x6E, 0x47, 0x4E, 0x23}},
        {&lce::kHtpIpaFRF, {0x69, 0x65, 0x45, 0x41, 0x61, 0x4F, 0x41, 0x6F, 0x55, 0x75, 0x24, 0x65,
                               0x4A, 0x79, 0x59, 0x40, 0x4F, 0x6A, 0x77, 0x72, 0x6C, 0x70, 0x70, 0x74,
                               0x6B, 0x62, 0x64, 0x67, 0x3F, 0x66, 0x54, 0x73, 0x53, 0x76, 0x44, 0x23}},
        {&lce::kHtpIpaGED, {0x61, 0x41, 0x65, 0x45, 0x69, 0x49, 0x6F, 0x4F, 0x75, 0x55, 0x81, 0x9A, 0x99, 0x5E, 0x24,
                               0x59, 0x4A, 0x40, 0x6A, 0x6C, 0x72, 0x52, 0x77, 0x68, 0x70, 0x74, 0x6B, 0x62, 0x64,
                               0x67, 0x3F, 0x66, 0x73, 0x53, 0x87, 0x78, 0x76, 0x7A, 0x5A, 0x6D, 0x6E, 0x4E, 0x23}},
        {&lce::kHtpIpaSPE, {0x61, 0x65, 0x69, 0x6F, 0x75, 0x6A, 0x77, 0x52, 0x72, 0x6C, 0x70, 0x62,
                               0x74, 0x64, 0x6B, 0x67, 0x3F, 0x42, 0x66, 0x7A, 0x44, 0x73, 0x59, 0x78,
                               0x47, 0x6D, 0x6E, 0xF1, 0x74, 0x5A, 0x64, 0x59, 0x6A, 0x23}},
        {&lce::kHtpIpaDUB, {0x61, 0x41, 0x65, 0x45, 0x49, 0x69, 0x6F, 0x4F, 0x75, 0x5E, 0x79, 0x30, 0x24, 0x40,
                               0x59, 0x4A, 0x77, 0x57, 0x6A, 0x6C, 0x52, 0x70, 0x54, 0x6B, 0x42, 0x44, 0x47, 0x66,
                               0x73, 0x53, 0x78, 0x76, 0x7A, 0x5A, 0x67, 0x68, 0x6D, 0x6E, 0x4E, 0x23}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.inv->language);
        ASSERT_EQ(c.inv->lipSync.size(), c.codes.size());
        for (size_t r = 0; r < c.codes.size(); ++r) {
            const lce::LipSyncRow& row = c.inv->lipSync[r];
            EXPECT_EQ(row.code, c.codes[r]) << r;
            for (uint16_t v : row.mouth) EXPECT_LE(v, 256);
            // A code that occurs twice is found in its first row only.
            size_t first = 0;
            while (c.codes[first] != c.codes[r]) ++first;
            int16_t m[8];
            ASSERT_EQ(lce::GetLipSync(*c.inv, c.codes[r], m), 0);
            for (int j = 0; j < 8; ++j) EXPECT_EQ(m[j], c.inv->lipSync[first].mouth[j]);
            // Rows with code 0x23 must give all zeros, and every other code at least one nonzero
            // value.
            if (c.codes[r] == 0x23) {
                EXPECT_EQ(std::vector<int16_t>(m, m + 8), std::vector<int16_t>(8, 0));
            } else {
                EXPECT_NE(std::vector<int16_t>(m, m + 8), std::vector<int16_t>(8, 0));
            }
        }
        int16_t m[8];
        EXPECT_EQ(lce::GetLipSync(*c.inv, 0x7E, m), -1);
        // Only a table with unfilled rows answers code 0.
        EXPECT_EQ(lce::GetLipSync(*c.inv, 0, m), c.inv->lipSyncRows > int32_t(c.codes.size()) ? 0 : -1);
    }
}

}  // namespace
