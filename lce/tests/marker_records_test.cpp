/*
 * Checks the marker records the core hands out. It covers TtsMrkPostProcess adjusting PCM
 * positions and lengths in place, the beep and DTMF tone lengths, copying records out of a marker
 * list with SdkLibGetMrkRecords, and the text log SdkLibDumpMarkers writes. Small helpers build
 * records of each type as R values that compare and print only type, pcmPos, pcmLen and data.
 * run() converts them to TtsMrkRecord and back around one post-processing call. The dump test
 * writes into a temporary folder from vctest::TestEnv and reads the log back.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lce/markers.h"
#include "vc_test_env.h"

using namespace lce;

namespace {

// O stands for a position not yet known; post-processing keeps it as is or produces it for markers
// moved behind the others.
constexpr uint32_t O = kMrkOpenPos;

// type, pcmPos, pcmLen, data; text positions play no part here.
struct R {
    uint32_t type, pos, len, data;
    // The defaulted comparison lets EXPECT_EQ compare whole vectors of R.
    bool operator==(const R&) const = default;
};

// Lets gtest print an R readably when a comparison fails.
void PrintTo(const R& r, std::ostream* os) {
    *os << "{" << r.type << "," << r.pos << "," << r.len << "," << r.data << "}";
}

R P(char phoneme, uint32_t pos, uint32_t len = 0) {
    return {kMrkPhoneme, pos, len, uint8_t(phoneme)};
}
R W(uint32_t pos, uint32_t len) {
    return {kMrkWord, pos, len, 0};
}
R B(uint32_t pos, uint32_t len = 0) {
    // Bookmarks all carry data 7, so only their positions and lengths matter.
    return {kMrkBookmark, pos, len, 7};
}
R M(uint32_t pos, uint32_t len, uint32_t data = kMsgText) {
    return {kMrkMessage, pos, len, data};
}

std::vector<R> run(const std::vector<R>& in, const TtsMrkRecordParams& params) {
    std::vector<TtsMrkRecord> recs;
    // Text positions go in as 0 and are not read back.
    for (const R& r : in) recs.push_back({r.type, 0, 0, r.pos, r.len, r.data});
    // Post-processing works in place and must report every record it was given.
    EXPECT_EQ(TtsMrkPostProcess(recs.data(), int32_t(recs.size()), params), int32_t(in.size()));
    std::vector<R> out;
    for (const TtsMrkRecord& r : recs) out.push_back({r.type, r.pcmPos, r.pcmLen, r.data});
    return out;
}

}  // namespace

TEST(MrkRecords, PostProcessing) {
    // Both parameter sets use rate 11 and speed 5. Under these a phoneme gets at least 102 samples
    // and each later record shifts 102 further on: 'b' at 30 becomes 132 and runs to 'c' at 300 +
    // 102, giving 270.
    const TtsMrkRecordParams cur{TtsMrkForm::Current, 11, 5};
    // In the earlier form the '-' also takes 102, so the shift doubles: 'b' at 60 moves to 264,
    // and its length is 400 + 204 − 264 = 340.
    const TtsMrkRecordParams old{TtsMrkForm::Earlier, 11, 5};
    struct Case {
        const char* what;
        TtsMrkRecordParams params;
        std::vector<R> in, out;
    } cases[] = {
        {"a phoneme 30 samples long is reported with 102, later ones 102 later; the last "
         "record gives the shift back and one pass moves the open phoneme behind it",
         cur,
         {M(0, 1000), P('a', 0), P('b', 30), P('c', 300), B(500, 200)},
         {M(0, 1000), P('a', 0, 102), P('b', 132, 270), B(500, 98), P('c', O)}},
        {"current form: '-' only moves with the shift", cur,
         {P('a', 0), P('-', 50), P('b', 60), P('c', 400)},
         {P('a', 0, 102), P('-', 50), P('b', 162, 340), P('c', O)}},
        {"earlier form: '-' is a phoneme like any", old,
         {P('a', 0), P('-', 50), P('b', 60), P('c', 400)},
         {P('a', 0, 102), P('-', 152, 102), P('b', 264, 340), P('c', O)}},
        {"fetched before generation: everything stays open", cur,
         {M(O, 0), W(O, 0), P('a', O), P('b', O), B(O)},
         {M(O, 0), W(O, 0), P('a', O), P('b', O), B(O)}},
        {"a beep at 11 kHz, speed 5", cur,
         {M(O, 0, 0x3510), {kMrkControl, O, 0, 0x350004}},
         {M(0, 13750, 0x3510), {kMrkControl, O, 0, 0x350004}}},
        {"a beep at 8 kHz, speed 9", {TtsMrkForm::Current, 8, 9},
         {M(O, 0, 0x3110)},
         {M(0, 2000, 0x3110)}},
        {"DTMF at 8 kHz, its pause included", {TtsMrkForm::Earlier, 8, 5},
         {M(O, 0, 0x3020)},
         {M(0, 2800, 0x3020)}},
        {"an empty word takes 102 samples from the next word only", cur,
         {W(100, 0), W(100, 500), W(600, 400)},
         {W(100, 102), W(202, 398), W(600, 400)}},
        {"a word shorter than 102 gives what it has, never more", cur,
         {W(100, 0), W(100, 50)},
         {W(100, 50), W(150, 0)}},
        {"the last record's length does not wrap below zero", cur,
         {P('a', 0), P('b', 30), B(40, 50)},
         {P('a', 0, 102), B(40, 0), P('b', O)}},
        {"positions beyond 2000000000 become open", cur,
         {B(3000000000u, 5), B(2000000000u, 5)},
         {B(O, 5), B(2000000000u, 5)}},
        {"one swap pass only", cur,
         {B(300), B(200), B(100)},
         {B(200), B(100), B(300)}},
    };
    // Tone lengths fill in messages fetched before generation, 13750 at 11 kHz and speed 5. An
    // empty word at 100 borrows 102 from the next, which then starts at 202 with 500 − 102 = 398,
    // and a bookmark of 50 after a 102 shift stops at 0. The swap case shows that one pass carries
    // only the largest position to the end.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(run(c.in, c.params), c.out);
    }
}

TEST(MrkRecords, ToneLengths) {
    // Every expected beep length here fits rate × 250 × (10 − speed), e.g. 22 × 250 × 9 = 49500,
    // which needs more than 16 bits; DTMF fits rate × 350.
    EXPECT_EQ(TtsBeepLength(11, 5), 13750);
    EXPECT_EQ(TtsBeepLength(22, 1), 49500);  // beyond 16 bits, still exact
    EXPECT_EQ(TtsBeepLength(0, 5), 0);
    EXPECT_EQ(TtsDtmfLength(8), 2800);
    EXPECT_EQ(TtsDtmfLength(22), 7700);
}

TEST(MrkRecords, GetRecordsFromTheList) {
    TtsMrkList list;
    TtsMrkRecord recs[8];
    // An empty list gives -1 in the current form and 0 records in the earlier one; a null list or
    // a null array gives -1 with default parameters.
    EXPECT_EQ(SdkLibGetMrkRecords(&list, recs, 8, {TtsMrkForm::Current}), -1);
    EXPECT_EQ(SdkLibGetMrkRecords(&list, recs, 8, {TtsMrkForm::Earlier}), 0);
    EXPECT_EQ(SdkLibGetMrkRecords(nullptr, recs, 8, {}), -1);
    EXPECT_EQ(SdkLibGetMrkRecords(&list, nullptr, 8, {}), -1);

    // This makes seven markers: one message and six bookmarks with data 100 to 105 at text
    // positions 0 to 5.
    TtsMrkListAddMessage(&list, 0, 20, kMsgText);
    for (int i = 0; i < 6; ++i) TtsMrkListAdd(&list, kMrkBookmark, i, 1, 100 + i);
    // The server's array can be smaller than the unit's markers: the room
    // given is honoured.
    recs[3].data = 0xDEAD;
    // With room for 3, only three records are written: the message, then bookmarks 100 and 101, so
    // recs[3] keeps its sentinel.
    EXPECT_EQ(SdkLibGetMrkRecords(&list, recs, 3, {}), 3);
    EXPECT_EQ(recs[3].data, 0xDEADu);
    EXPECT_EQ(recs[0].type, kMrkMessage);
    EXPECT_EQ(recs[2].data, 101u);
    EXPECT_EQ(recs[2].textPos, 1);
    // With room for 8, the count is the seven markers present.
    EXPECT_EQ(SdkLibGetMrkRecords(&list, recs, 8, {}), 7);
    TtsMrkListFreeBlocks(&list);
}

TEST(MrkDump, WritesOnlyIntoTheGivenFolder) {
    vctest::TestEnv env;
    TtsMrkList list;
    list.text = "Hello world";
    // With mask 0xFFFF set, all eight markers added below reach the log.
    TtsMrkListSetMask(&list, 0xFFFF);
    TtsMrkListAdd(&list, kMrkWord, 6, 5, 0);
    TtsMrkListAdd(&list, kMrkPhoneme, 6, 1, 'w');
    TtsMrkListAdd(&list, kMrkBookmark, 3, 0, 7);
    // Control data keeps the value in the upper 16 bits and the kind in the low ones, which the
    // log shows as pitch=7.
    TtsMrkListAddControl(&list, 2, 0, (uint32_t('7') << 16) | kCtlPitch);
    TtsMrkListAdd(&list, kMrkPause, 4, 0, 250);
    TtsMrkListAdd(&list, kMrkSilence, 4, 0, '3');
    TtsMrkListAdd(&list, kMrkReadMode, 4, 0, 2);
    TtsMrkListAddMessage(&list, 0, 11, 0x2001);
    // Pairs are pcmPos and pcmLen in walk order, which starts at the message even though it was
    // added last, so {0, 5000} lands on it.
    const uint32_t pcm[][2] = {{0, 5000}, {100, 200}, {110, 20}, {50, 0},
                               {40, 0},   {60, 0},    {60, 0},   {60, 0}};
    int i = 0;
    for (uint32_t h = list.head; h; h = TtsMrkNodeAt(&list, h)->next, ++i) {
        TtsMrkNodeAt(&list, h)->pcmPos = pcm[i][0];
        TtsMrkNodeAt(&list, h)->pcmLen = pcm[i][1];
    }

    // Null, empty and nonexistent folders all return false.
    EXPECT_FALSE(SdkLibDumpMarkers(&list, nullptr));
    EXPECT_FALSE(SdkLibDumpMarkers(&list, ""));
    EXPECT_FALSE(SdkLibDumpMarkers(&list, env.path("missing").c_str()));
    ASSERT_TRUE(SdkLibDumpMarkers(&list, env.dir().c_str()));
    const std::string expected =
        "\n\n*-- Logging of [8] markers:"
        "\nT=message at 0 [11 chars] [PCM=5000][Hello world]\nP[0..5000] msg=text type:32"
        "\nT=word at 6 [5 chars], pos=100, len=200 = <world>"
        "\nT=phon [w] at 110 [20]"
        "\nT=book [7] at 3 [0 chars][pcm:50]"
        "\nT=RTC at 2 [40 ms]pitch=7"
        "\nT=pause[250] at 4 [0]"
        "\nT=silence "
        "\nT=readmode[2] ";
    // The log is the file markers.log inside the given folder.
    EXPECT_EQ(vctest::readFile(env.path("markers.log")), expected);
    ASSERT_TRUE(SdkLibDumpMarkers(&list, env.dir().c_str()));  // appends
    // A second dump appends the same block rather than replacing the file.
    EXPECT_EQ(vctest::readFile(env.path("markers.log")), expected + expected);
    TtsMrkListFreeBlocks(&list);
}
