// The Swedish module-table steps on track tables of their own.
#include <gtest/gtest.h>

#include <iconv.h>

#include <map>
#include <random>

#include "sws_rig.h"

namespace {

// Say-as names as a host lays them out in track 39, and their offsets.
struct Names {
    // Each name is stored with its terminating 0, and at maps it to its offset: "normal" at 0,
    // "number_cardinal" at 7.
    std::vector<uint8_t> bytes;
    std::map<std::string, uint32_t> at;
    explicit Names(std::initializer_list<const char*> names) {
        for (const char* n : names) {
            at[n] = uint32_t(bytes.size());
            bytes.insert(bytes.end(), n, n + std::strlen(n) + 1);
        }
    }
};

// "bogus" is a well-formed name that no say-as code exists for.
const Names kNames{"normal", "number_cardinal", "number_digit", "date_ymd", "bogus"};

SwsTables::Entry sayAs(const char* name, int32_t position) { return {kG2pSayAsKind, position, kNames.at.at(name)}; }

}  // namespace

TEST(SwsTrackTable, ElementSizesOfTheBuild) {
    SwsTables s;
    EXPECT_EQ(CTrackTable::ElementSize(s.t, 23), 2);
    EXPECT_EQ(CTrackTable::ElementSize(s.t, 17), 2);
    EXPECT_EQ(CTrackTable::ElementSize(s.t, 18), 24);
    for (int32_t id : {19, 39, 40, -1}) EXPECT_EQ(CTrackTable::ElementSize(s.t, id), 0xFFFF) << id;
    EXPECT_EQ(CTrackTable::ElementSize(23), 0xFFFF);  // the common build has no 23
    s.hostTrack(39, {'x', 0});
    s.text(6, "abc");
    // Each of these pairs involves track 39 or 40 and is refused, even 39 to 40, where both sides
    // report 0xFFFF.
    for (auto [from, to] : {std::pair{39, 8}, {6, 39}, {39, 40}})
        EXPECT_EQ(CTrackTable::Retype(s.t, from, to), kG2pElementSizesDiffer) << from << "->" << to;
    EXPECT_EQ(CTrackTable::Retype(s.t, 6, 8), kG2pOk);
}

TEST(SwsTrackTable, RemoveMovesTheLastTrackIntoThePlace) {
    SwsTables s;
    EXPECT_EQ(CTrackTable::Remove(nullptr, 6), kG2pTrackNullArgument);
    EXPECT_EQ(CTrackTable::Remove(s.t, 6), kG2pTrackNotFound);
    for (int32_t id : {6, 7, 8, 9}) s.text(id, std::string(1, char('a' + id)));
    // Track 7 sat at index 1; the last track, 9, moves there and keeps its text "j" ('a' + 9).
    ASSERT_EQ(CTrackTable::Remove(s.t, 7), kG2pOk);
    ASSERT_EQ(s.t->count, 3);
    EXPECT_EQ(s.t->items[1]->id, 9);
    EXPECT_EQ(s.text(9), "j");
    EXPECT_EQ(CTrackTable::Remove(s.t, 7), kG2pTrackNotFound);
    for (int32_t id : {9, 6, 8}) ASSERT_EQ(CTrackTable::Remove(s.t, id), kG2pOk) << id;
    EXPECT_EQ(s.t->count, 0);
    // Removing the last track frees the item array itself, and the next line shows the table still
    // takes tracks.
    EXPECT_EQ(s.t->items, nullptr);
    s.text(6, "again");  // an emptied table takes tracks again
    EXPECT_EQ(s.text(6), "again");
}

TEST(SwsSteps, EmptyInputStopsTheGraphemeDriver) {
    const struct {
        const char* text;
        bool empty;
    } cases[] = {{"", true}, {"    ", true}, {" a ", false}, {"\t", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        SwsTables s;
        s.text(6, c.text);
        // Only an empty or all-space text counts as empty; a tab does not.
        EXPECT_EQ(G2pSwsCheckEmptyInput(s.t), c.empty ? kG2pNothingToTranscribe : kG2pOk);
        // On empty input track 6 is renamed to 8 instead of being copied, so exactly one of the
        // two exists.
        EXPECT_EQ(s.item(c.empty ? 8 : 6) != nullptr, true);
        EXPECT_EQ(s.item(c.empty ? 6 : 8), nullptr);
    }
    SwsTables none;
    // A table without track 6 is not treated as empty.
    EXPECT_EQ(G2pSwsCheckEmptyInput(none.t), kG2pOk);
    // Through the driver: nothing else is touched and no track is added.
    SwsTables s;
    s.text(6, "   ");
    G2pModule* m = nullptr;
    ASSERT_EQ(G2pModuleCreate(0, 0, 0, kG2pHeapId, &m), kG2pOk);
    EXPECT_EQ(G2pSwsDriveGraphemes(m, s.t), kG2pNothingToTranscribe);
    // The driver stops after the check: track 8 keeps the original spaces and no other track
    // appears.
    EXPECT_EQ(s.t->count, 1);
    EXPECT_EQ(s.text(8), "   ");
    EXPECT_EQ(G2pSwsDriveGraphemes(nullptr, s.t), kG2pNullArgument);
    EXPECT_EQ(G2pSwsDriveGraphemes(m, nullptr), kG2pNullArgument);
    G2pModuleDestroy(m);
}

TEST(SwsSayAs, CodesOfTheTypeNames) {
    const struct {
        const char* name;
        uint32_t size;
        int result;
        const char* code;
    } cases[] = {
        {"normal", 2, 1, ""},           {"normal", 1, 0, nullptr},
        {"number_cardinal", 6, 1, "\x1EN1 "}, {"number_cardinal", 5, 0, nullptr},
        {"number_fraction", 8, 1, "\x1EN4 "}, {"date_md", 8, 1, "\x1E" "D7 "},
        {"date_year", 8, 1, "\x1E" "D8 "}, {"time_hms", 8, 1, "\x1ET4 "},
        {"Normal", 8, 0, nullptr},      {"number", 8, 0, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        char out[8] = "xxxxxxx";
        // size is the room in out, terminator included: "\x1EN1 " needs 6 bytes, so 5 returns 0
        // and leaves out untouched. Names match whole and case-sensitively.
        EXPECT_EQ(G2pSwsSayAsCode(c.name, c.size, out), c.result);
        EXPECT_STREQ(out, c.code ? c.code : "xxxxxxx");
    }
}

TEST(SwsSayAs, RegionsFromAnnotationsAndMarkers) {
    const struct {
        const char* what;
        std::string text;
        std::vector<SwsTables::Entry> entries;
        std::string result;
    } cases[] = {
        {"two annotations of one type", "12 34", {sayAs("number_cardinal", 0), sayAs("number_cardinal", 3)},
         "\x1EN1 12 34\x1F"},
        {"normal closes", "2024 abc", {sayAs("date_ymd", 0), sayAs("normal", 5)}, "\x1E" "D3 2024 \x1F" "abc"},
        {"another type closes and opens", "2024 12",
         {sayAs("date_ymd", 0), sayAs("number_digit", 5)}, "\x1E" "D3 2024 \x1F\x1EN2 12\x1F"},
        {"unknown names and other kinds pass", "12 34",
         {{7, 1, 0}, sayAs("bogus", 2), sayAs("number_digit", 3)}, "12 \x1EN2 34\x1F"},
        {"a phonetic region inside", "12 \x11/+a\x11/+ 34", {sayAs("number_cardinal", 0)},
         "\x1EN1 12 \x1F\x11/+a\x11/+\x1EN1  34\x1F"},
        {"an annotation inside a region changes the code only", "1 \x11/+ab\x11/+ 3",
         {sayAs("number_cardinal", 0), sayAs("number_digit", 5)},
         "\x1EN1 1 \x1F\x11/+ab\x11/+\x1EN2  3\x1F"},
        {"a marker wins a tie", "\x0F" "Ax\x0F" "Ax", {sayAs("number_cardinal", 0)}, "\x0F" "Ax\x0F" "Ax\x1EN1 \x1F"},
        {"no annotation", "a \x11/+b", {}, "a \x11/+b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SwsTables s;
        s.hostTrack(39, kNames.bytes);
        s.index(c.entries, uint16_t(c.text.size()));
        s.text(6, c.text);
        // On success the step returns the new length of track 6. For "12 34", the two annotations
        // of one type give a single region: 4 + 5 + 1 = 10 bytes.
        EXPECT_EQ(G2pSwsApplySayAs(s.t), c.result.size());
        EXPECT_EQ(s.text(6), c.result);
    }
}

// Positions read back through the rig carry an offset of 100. Entry 2, at 1, gains the 4 opening
// bytes: 105. Entry 4, at 4, also gains the closing byte inserted at 3: 109. The annotation at 0
// stays at 100.
TEST(SwsSayAs, PositionsOfLaterEntriesFollowTheInsertions) {
    SwsTables s;
    s.hostTrack(39, kNames.bytes);
    s.index({sayAs("number_cardinal", 0), {0x10, 1, 0}, sayAs("normal", 3), {0x10, 4, 0}}, 5);
    s.text(6, "12 ab");
    ASSERT_EQ(G2pSwsApplySayAs(s.t), 10u);
    EXPECT_EQ(s.text(6), "\x1EN1 12 \x1F" "ab");
    // Entries handled or passed after an insertion moved with the text.
    EXPECT_EQ(s.position(1), 100);
    EXPECT_EQ(s.position(2), 105);
    EXPECT_EQ(s.position(3), 107);
    EXPECT_EQ(s.position(4), 109);
}

TEST(SwsSayAs, MissingTracksAndAFullTrackChangeNothing) {
    for (int32_t missing : {39, 18, 6}) {
        SwsTables s;
        if (missing != 39) s.hostTrack(39, kNames.bytes);
        if (missing != 18) s.index({sayAs("number_cardinal", 0)}, 2);
        if (missing != 6) s.text(6, "12");
        // Any one of tracks 39, 18 or 6 missing makes the step fail before it changes anything.
        EXPECT_EQ(G2pSwsApplySayAs(s.t), kG2pTrackNotFound) << missing;
    }
    // Room for the opening code but not for the closing one.
    SwsTables s;
    s.hostTrack(39, kNames.bytes);
    s.index({sayAs("number_cardinal", 0)}, 2);
    // A capacity of 6 holds "\x1EN1 12" exactly, but not the closing byte, so the whole step is
    // undone.
    s.text(6, "12", 6);
    EXPECT_EQ(G2pSwsApplySayAs(s.t), kG2pBufferTooSmall);
    EXPECT_EQ(s.text(6), "12");
    EXPECT_EQ(s.position(1), 100);
}

// Host tracks with any positions, kinds and name offsets: the step either
// fits its insertions into track 6 or leaves every track as it was.
TEST(SwsSayAs, RandomHostTracks) {
    std::mt19937 rng(5311);
    const char* bits[] = {"12", " ", "ab", "\x11/+", "\x0F" "A", "\x0F" "S", "\x11/", "x"};
    const std::vector<uint32_t> offsets = {kNames.at.at("normal"), kNames.at.at("number_cardinal"),
                                           kNames.at.at("date_ymd"), kNames.at.at("bogus"), 3, 9999};
    for (int round = 0; round < 500; ++round) {
        std::string text;
        for (int i = int(rng() % 12); i > 0; --i) text += bits[rng() % 8];
        std::vector<SwsTables::Entry> entries;
        for (int i = int(rng() % 6); i > 0; --i)
            entries.push_back({rng() % 3 ? kG2pSayAsKind : uint32_t(rng()), int32_t(rng() % 40) - 5,
                               offsets[rng() % offsets.size()]});
        SwsTables s;
        s.hostTrack(39, kNames.bytes);
        s.index(entries, uint16_t(text.size()));
        // The capacity is 1 to 16 bytes more than the text, so the insertions sometimes fit and
        // sometimes do not.
        const uint16_t capacity = uint16_t(text.size() + rng() % 16 + 1);
        s.text(6, text, capacity);
        const G2pErrorCode rc = G2pSwsApplySayAs(s.t);
        if (rc == kG2pBufferTooSmall) {
            EXPECT_EQ(s.text(6), text);
            for (size_t e = 0; e < entries.size(); ++e) EXPECT_EQ(s.position(e + 1), 100 + entries[e].position);
        } else {
            ASSERT_LE(rc, capacity) << round;
            EXPECT_EQ(s.text(6).size(), rc);
        }
    }
}

TEST(SwsWideText, CharactersToTheirByte) {
    const struct {
        char16_t code;
        int byte;  // -1: none
    } cases[] = {{u'a', 'a'},   {0x7F, 0x7F},  {0xA0, 0xA0},  {0xE5, 0xE5},  {0x20AC, 0x80}, {0x20A0, 0x80},
                 {0x2019, 0x92}, {0x0178, 0x9F}, {0x017D, 0x8E}, {0x8E, 0x8E},  {0x81, 0x81},   {0x83, -1},
                 {0x0100, -1},  {0x2122, 0x99}, {0xFFFF, -1}};
    for (const auto& c : cases) {
        uint8_t b = 0;
        // 0x20AC and 0x20A0 both give 0x80. The units 0x8E and 0x81 keep their own value, while
        // 0x83, 0x0100 and 0xFFFF have no byte.
        EXPECT_EQ(G2pWideCharToAnsi(c.code, &b), c.byte >= 0) << int(c.code);
        if (c.byte >= 0) {
            EXPECT_EQ(b, c.byte) << int(c.code);
        }
    }
}

TEST(SwsWideText, ConversionStatusesAndTheNeededSize) {
    auto convert = [](const std::u16string& text, uint32_t room, G2pErrorCode* rc) {
        std::string out(room, 'x');
        uint32_t size = room;
        *rc = G2pSwsConvertWideText(text.c_str(), &size, room ? out.data() : nullptr, nullptr);
        return std::pair{out.substr(0, std::min<size_t>(out.size(), size ? size - 1 : 0)), size};
    };
    G2pErrorCode rc;
    // size comes back as the bytes written plus the terminator: "1 EUR " is 6, so 7.
    EXPECT_EQ(convert(u"1\u20AC", 64, &rc), (std::pair{std::string("1 EUR "), 7u}));
    EXPECT_EQ(rc, kG2pOk);
    EXPECT_EQ(convert(u"\u20A0", 64, &rc).first, " EUR ");
    EXPECT_EQ(convert(u"a\u0100b", 64, &rc).first, "ab");
    EXPECT_EQ(rc, kG2pTextCharsDropped);
    // Too small: the buffer is zeroed and the size needed comes back.
    std::string out(4, 'x');
    uint32_t size = 4;
    EXPECT_EQ(G2pSwsConvertWideText(u"1\u20AC", &size, out.data(), nullptr), kG2pTextTooSmall);
    EXPECT_EQ(size, 7u);
    // On kG2pTextTooSmall the whole given buffer is set to 0 rather than partly filled.
    EXPECT_EQ(out, std::string(4, '\0'));
    size = 7;
    std::string fits(7, 'x');
    EXPECT_EQ(G2pSwsConvertWideText(u"1\u20AC", &size, fits.data(), nullptr), kG2pOk);
    EXPECT_EQ(fits, std::string("1 EUR \0", 7));
    // The position map: where each code unit's text begins.
    int32_t map[8];
    size = 32;
    char buffer[32];
    EXPECT_EQ(G2pSwsConvertWideText(u"\u00E5\u0100\u20ACx", &size, buffer, map), kG2pTextCharsDropped);
    // The map holds two entries per code unit. U+0100 is dropped and gets -1. The euro begins at
    // 1, and its 5 bytes push "x" to 6.
    EXPECT_EQ(std::vector<int32_t>(map, map + 8), (std::vector<int32_t>{0, 0, -1, -1, 1, 1, 6, 6}));
}

// Each byte's text against the rules of the table; code page 437 codes
// against the system's converter.
TEST(SwsWideText, TheTextTableRuleByRule) {
    std::map<int, std::string> fixed;
    for (int b = 0x20; b <= 0x7E; ++b) fixed[b] = std::string(1, char(b));
    // Bytes with text that the table spells out; every byte in none has no entry; all others fall
    // to the code page 437 rule.
    for (int b : {0x09, 0x0A, 0x0D, 0xA0, 0xA4, 0xB6}) fixed[b] = " ";
    for (int b : {0x0F, 0x10, 0x11, 0x1E, 0x1F, 0xA7}) fixed[b] = ".";
    const std::pair<int, const char*> words[] = {
        {0x80, " EUR "}, {0x89, " promille "}, {0x99, " varum\x84rke "}, {0xA5, " yen "},
        {0xA9, " upphovsr\x84ttigheter "}, {0xAE, " registrerat varum\x84rke "}, {0xB0, " grader "},
        {0xB1, " plus minus "}, {0xB2, " upph\x94jt till tv\x86 "}, {0xB3, " upph\x94jt till tre "},
        {0xB5, " mikro "}, {0xB9, " upph\x94jt till en "}, {0x85, "..."}, {0xBE, "3/4"},
        {0x82, ","}, {0x84, "\""}, {0x93, "\""}, {0x94, "\""}, {0x88, "^"}, {0x8B, "<"}, {0x9B, ">"},
        {0x91, "`"}, {0x92, "'"}, {0xB4, "'"}, {0x95, "-"}, {0x96, "-"}, {0x97, "-"}, {0xAD, "-"},
        {0x98, "~"}, {0xA6, "|"}, {0xD7, "x"}, {0x8A, "S"}, {0x9A, "s"}, {0x9F, "Y"}, {0xDD, "Y"},
        {0xFD, "y"}, {0xC3, "A"}, {0xE3, "a"}, {0xD5, "O"}, {0xF5, "o"}, {0xD0, "D"}, {0xF0, "d"},
        {0xDE, "t"}, {0xFE, "t"}, {0xDF, "s"}, {0xD8, "\x9D"}, {0x8C, "\x9D"}, {0xF8, "\x9B"}, {0x9C, "\x9B"},
    };
    for (auto [b, w] : words) fixed[b] = w;
    std::vector<int> none = {0x7F, 0x81, 0x86, 0x87, 0x8D, 0x8E, 0x8F, 0x90, 0x9D, 0x9E, 0xA8, 0xAF, 0xB7, 0xB8, 0xF7};
    for (int b = 0; b <= 0x1D; ++b)
        if (!fixed.count(b)) none.push_back(b);

    iconv_t cd = iconv_open("CP437", "CP1252");
    ASSERT_NE(cd, iconv_t(-1));
    auto cp437 = [&](int b) -> int {
        char in = char(b), out = 0;
        char *ip = &in, *op = &out;
        size_t il = 1, ol = 1;
        // Resets the converter's state so that each byte is converted on its own.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        // Returns -1 when the byte has no code page 437 counterpart, otherwise the converted byte.
        return iconv(cd, &ip, &il, &op, &ol) == size_t(-1) ? -1 : uint8_t(out);
    };
    const G2pAnsiTextTable table = G2pSwsAnsiTextTable();
    int byRule7 = 0;
    for (int b = 0; b < 256; ++b) {
        SCOPED_TRACE(b);
        const char* got = table[b];
        if (fixed.count(b)) {
            ASSERT_NE(got, nullptr);
            EXPECT_EQ(std::string(got), fixed[b]);
        } else if (std::find(none.begin(), none.end(), b) != none.end()) {
            EXPECT_EQ(got, nullptr);
        } else {
            int code = cp437(b);
            // An upper-case byte in the 0xC0..0xDE block without its own code page 437 code uses
            // the code of its lower-case form, 0x20 higher.
            if (code < 0 && b >= 0xC0 && b <= 0xDE) code = cp437(b + 0x20);
            ASSERT_GE(code, 0x80) << "every other byte has a code page 437 code";
            ASSERT_NE(got, nullptr);
            EXPECT_EQ(std::string(got), std::string(1, char(code)));
            ++byRule7;
        }
    }
    iconv_close(cd);
    // The count pins down how many bytes this rule covers, so a byte moved into or out of the
    // fixed table shows up here.
    EXPECT_EQ(byRule7, 61);
    EXPECT_EQ(std::string(table[0xC0]), "\x85");  // À as à
    EXPECT_EQ(std::string(table[0xC5]), "\x8F");
}

TEST(SwsWideText, TheTrackStepRetriesWithABiggerBuffer) {
    G2pModule* m = nullptr;
    ASSERT_EQ(G2pModuleCreate(0, 0, 0, kG2pHeapId, &m), kG2pOk);
    // The step needs a begun rule context on the module.
    ASSERT_EQ(G2pRuleContextBegin(m), kG2pOk);
    {
        SwsTables s;  // no track 23: nothing to do
        EXPECT_EQ(G2pSwsWideTextToTrack(m, s.t, 23, 6), kG2pOk);
        EXPECT_EQ(s.t->count, 0);
    }
    {
        // Five bytes from one code unit: more than three per unit.
        SwsTables s;
        // Each euro becomes 5 bytes, more than the 3 per unit first allowed. The step retries with
        // a larger buffer, drops track 23 and makes track 6 with the full span capacity.
        s.wide(u"\u20AC\u20AC");
        EXPECT_EQ(G2pSwsWideTextToTrack(m, s.t, 23, 6), kG2pOk);
        EXPECT_EQ(s.item(23), nullptr);
        EXPECT_EQ(s.text(6), " EUR  EUR ");
        EXPECT_EQ(s.item(6)->capacity, kG2pSpanCapacity);
    }
    {
        // Text that does not fit an existing track 6 leaves both tracks.
        SwsTables s;
        s.wide(u"abc\u20AC");
        // " EUR " after "abc" needs 8 bytes plus the terminator, one more than track 6's capacity
        // of 8.
        s.text(6, "old", 8);
        EXPECT_EQ(G2pSwsWideTextToTrack(m, s.t, 23, 6), kG2pBufferTooSmall);
        EXPECT_NE(s.item(23), nullptr);
        EXPECT_EQ(s.text(6), "old");
    }
    {
        // A track 23 full to its capacity has no room for the ending 0.
        SwsTables s;
        // A capacity of 2 code units holds "ab" with no room for a terminating 0.
        s.wide(u"ab", 2);
        EXPECT_EQ(G2pSwsWideTextToTrack(m, s.t, 23, 6), kG2pBufferTooSmall);
        EXPECT_NE(s.item(23), nullptr);
    }
    G2pModuleDestroy(m);
}

TEST(SwsSteps, CountsKeepTheirSumThroughTheRules) {
    G2pModule* m = nullptr;
    ASSERT_EQ(G2pModuleCreate(0, 0, 0, kG2pHeapId, &m), kG2pOk);
    // Without a context the sum has no bound tracks to read.
    EXPECT_EQ(G2pSwsSumCounts(m), kG2pInternalError);  // no context, no binding
    ASSERT_EQ(G2pRuleContextBegin(m), kG2pOk);
    SwsTables s;
    s.text(8, "abcd");
    s.text(12, std::string("\1\0\3\1", 4));
    ASSERT_EQ(G2pBindInputTrack(m, s.t, 8, 1), kG2pOk);
    // Track 8 alone is not enough; the counts come from track 12.
    EXPECT_EQ(G2pSwsSumCounts(m), kG2pInternalError);  // track 12 not bound yet
    ASSERT_EQ(G2pBindInputTrack(m, s.t, 12, 5), kG2pOk);
    ASSERT_EQ(G2pSpanFromTracks(m), kG2pOk);
    // The counts 1, 0, 3, 1 add up to 5, which is kept as the module's total.
    ASSERT_EQ(G2pSwsSumCounts(m), kG2pOk);
    EXPECT_EQ(m->countSum, 5u);
    auto* c = static_cast<uint8_t*>(s.item(12)->data);
    // After the change the counts add up to 3. Balancing puts the missing 2 on the last position:
    // 1 + 2 = 3.
    c[2] = 1;  // 5 before the rules, 3 after: the last position gains 2
    ASSERT_EQ(G2pSwsBalanceCounts(m), kG2pOk);
    EXPECT_EQ(std::vector<int>(c, c + 4), (std::vector<int>{1, 0, 1, 3}));
    c[0] = 2;  // raised
    // A sum above the kept total (2 + 0 + 1 + 3 = 6 > 5) is not balanced but reported as an
    // internal error.
    EXPECT_EQ(G2pSwsBalanceCounts(m), kG2pInternalError);
    G2pModuleDestroy(m);
}

TEST(SwsSteps, TheContextKeepsTheModuleHeap) {
    G2pSwsData data;
    data.finish();
    // The program is set only while the module is created and cleared before the context begins.
    G2pSetProgram(&data.program);
    G2pModule* m = nullptr;
    ASSERT_EQ(G2pModuleCreate(0, 0, 0, kG2pHeapId, &m), kG2pOk);
    G2pSetProgram(nullptr);
    ASSERT_EQ(G2pRuleContextBegin(m), kG2pOk);
    // The context uses the heap id the module was created with.
    EXPECT_EQ(m->ctx->heap, kG2pHeapId);
    G2pModuleDestroy(m);
}
