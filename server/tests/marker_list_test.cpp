/*
 * Unit tests for CMarkerList, CMarkerNode, CTextPosMap and the bookmark, unit, word and record
 * cursors, fed with engine marker records that the helpers below build. Most tests lay units in
 * with BeginUnit and AddUnitMarkers, usually closed by FinishUnit. They then check how the list
 * rescales pauses, plans output chunks, collects records and maps them for clients, sets stop
 * positions and walks notifications through played output. Record positions are in samples, while
 * node positions and play positions are in bytes, twice the samples, so a unit of 1000 samples
 * spans 2000 bytes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <vector>

#include "server/marker_list.h"

namespace {

using lce::TtsMrkRecord;

// Takes the sample position and length first, unlike the record's field order, so the helpers
// below can leave text positions and data at 0.
TtsMrkRecord rec(uint32_t type, uint32_t pcmPos, uint32_t pcmLen, uint32_t data = 0, int32_t textPos = 0,
                 int32_t textLen = 0) {
    return TtsMrkRecord{type, textPos, textLen, pcmPos, pcmLen, data};
}
// A message record spanning the whole unit; the unit byte lengths in these tests come out as twice
// its pcmLen.
TtsMrkRecord msg(uint32_t samples) { return rec(lce::kMrkMessage, 0, samples); }
TtsMrkRecord word(uint32_t pos, uint32_t len) { return rec(lce::kMrkWord, pos, len); }
TtsMrkRecord phon(uint32_t pos, uint32_t len) { return rec(lce::kMrkPhoneme, pos, len); }
// A pause carries its length in milliseconds in data and no samples; the list converts it at the
// unit's rate code.
TtsMrkRecord pause(uint32_t pos, uint32_t ms) { return rec(lce::kMrkPause, pos, 0, ms); }
// A bookmark carries its value in data and takes no samples.
TtsMrkRecord mark(uint32_t pos, uint32_t value) { return rec(lce::kMrkBookmark, pos, 0, value); }

// Appends a unit and stores its records as the synthesis loop does.
void startUnit(CMarkerList& list, const std::vector<TtsMrkRecord>& records, int32_t unitPos, int32_t code) {
    // Only the record count and the unit's text position vary here; the other arguments stay
    // fixed.
    list.BeginUnit(static_cast<int32_t>(records.size()), unitPos, 10, 0, 0, 0);
    // code is the rate code that pause lengths are converted with, as the first test shows.
    list.AddUnitMarkers(true, records.data(), code, 0, false);
}

// ... and lays it into the output after the units before it.
void addUnit(CMarkerList& list, const std::vector<TtsMrkRecord>& records, int32_t unitPos, int32_t code = 11) {
    startUnit(list, records, unitPos, code);
    list.FinishUnit();
}

TEST(MarkerListTest, PausesBecomePartOfTheUnitAtTheCodesRate) {
    const struct {
        int32_t code;
        uint32_t pauseSamples;  // 0: the engine's length stays
    } cases[] = {{7, 1440}, {8, 1600}, {10, 2000}, {11, 2205}, {22, 4410}, {16, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        CMarkerList list;
        const std::vector<TtsMrkRecord> records = {msg(11025), word(0, 5000), rec(lce::kMrkPause, 5000, 7, 200),
                                                   word(5000, 6025)};
        startUnit(list, records, 0, c.code);
        const TtsMrkRecord* items = list.GetChunkRecords(nullptr, nullptr, nullptr);
        ASSERT_NE(items, nullptr);
        EXPECT_EQ(items[2].pcmLen, c.pauseSamples ? c.pauseSamples : 7u);
        EXPECT_EQ(items[2].pcmPos, 5000u);
        // The word after the pause moves back by the converted length, and the unit's byte length
        // grows by twice that: at code 11, 2 * (11025 + 2205) = 26460.
        EXPECT_EQ(items[3].pcmPos, 5000u + c.pauseSamples);
        EXPECT_EQ(list.Head()->pcmLen, static_cast<int32_t>(2 * (11025 + c.pauseSamples)));
    }
}

TEST(MarkerListTest, FirstTimeRecordsKeepNoLengthAndGroupsShiftTheFirstTextPosition) {
    CMarkerList list;
    const std::vector<TtsMrkRecord> one = {rec(lce::kMrkMessage, 0, 100, 0, 30), word(0, 100)};
    list.BeginUnit(2, 0, 12, 5, 1, 0);  // closes an older group
    list.BeginUnit(2, 12, 20, 7, 1, 0);
    list.BeginUnit(2, 32, 8, 7, 0, 0);
    list.BeginUnit(2, 40, 9, 7, 0, 0);
    // With the last argument true, the records lose their sample lengths, yet the head still spans
    // 2 * 100 = 200 bytes from the message.
    list.AddUnitMarkers(true, one.data(), 11, 0, true);
    const TtsMrkRecord* items = list.GetChunkRecords(nullptr, nullptr, nullptr);
    // 8 + 20 of the group's older units, down to the one that ends a group.
    EXPECT_EQ(items[0].textPos, 2);
    EXPECT_EQ(items[0].pcmLen, 0u);
    EXPECT_EQ(items[1].pcmLen, 0u);
    EXPECT_EQ(list.Head()->pcmLen, 200);
}

TEST(MarkerListTest, GetItemAnswersInOrder) {
    const struct {
        const char* what;
        // limit is the item index answered with 1; readIndex is the next item read in sequence;
        // byteLimit is the play byte an item must lie below; index -1 asks for the next item in
        // sequence.
        int32_t limit, readIndex, byteLimit, index, result, readAfter;
    } cases[] = {
        {"explicit index", -1, 0, 0, 2, 0, 0},
        {"explicit index at the limit", 2, 0, 0, 2, 1, 0},
        {"explicit index beyond the count with a limit", 2, 0, 0, 9, 1, 0},
        {"explicit index beyond the count", -1, 0, 0, 3, -200, 0},
        {"read index at the end, explicit index", -1, 3, 0, 0, -200, 3},
        {"in sequence below the byte limit", -1, 1, 1000 + 2 * 200 + 1, -1, 0, 2},
        {"in sequence at the byte limit", -1, 1, 1000 + 2 * 200, -1, -200, 1},
        {"in sequence ignores the limit", 0, 1, 100000, -1, 0, 2},
        {"other negative index", -1, 0, 100000, -5, -200, 0},
    };
    // The items sit at bytes 1000, 1400 and 1600 (pcmStart plus twice pcmPos). Read in sequence
    // from readIndex 1, the word at 1400 comes back only when byteLimit exceeds 1400. Explicit
    // indexes leave readIndex where it was.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CMarkerNode node;
        node.items = {msg(900), word(200, 50), word(300, 50)};
        node.pcmStart = 1000;
        node.limit = c.limit;
        node.readIndex = c.readIndex;
        TtsMrkRecord out{};
        EXPECT_EQ(node.GetItem(c.byteLimit, c.index, &out), c.result);
        EXPECT_EQ(node.readIndex, c.readAfter);
        if (c.result == 0) {
            EXPECT_NE(out.type, 0u);
        }
    }
}

TEST(MarkerListTest, PhonemesBeyondTheWantedCountWaitForTheNextChunk) {
    CMarkerList list;
    const std::vector<TtsMrkRecord> r = {phon(0, 1500), phon(1500, 1500), phon(3000, 1500)};
    startUnit(list, r, 0, 11);
    int32_t n = 0;
    // The third phoneme runs from 3000 to 4500, so a 4000-sample chunk takes 1000 of it and leaves
    // 500 pending. Only the two whole phonemes are collected, and the next plan gives exactly the
    // 500 left.
    EXPECT_EQ(list.PlanChunk(11, 4000, &n, 0), 0);
    EXPECT_EQ(n, 4000);
    EXPECT_EQ(list.PendingPhonemeSamples(), 500);
    EXPECT_EQ(list.CollectedCount(), 2);
    EXPECT_EQ(list.PlanChunk(11, 4000, &n, 0), 0);
    EXPECT_EQ(n, 500);
}

TEST(MarkerListTest, ShortSpeechBeforeAPauseFollowsThePause) {
    // 100 ms at code 8: 800 samples.
    const struct {
        // With 50 samples of speech, the first plan already answers 100 and leaves n alone, and
        // the second answers 100 with the pause's 800 samples. With 100 samples, the first plan
        // answers 0 with those 100, and the second answers 100 and leaves n alone.
        uint32_t speech;
        int32_t firstResult, firstN, secondResult, secondN;
    } cases[] = {{50, 100, -7, 100, 800}, {100, 0, 100, 100, -7}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.speech);
        CMarkerList list;
        const std::vector<TtsMrkRecord> r = {phon(0, c.speech), pause(c.speech, 100)};
        startUnit(list, r, 0, 8);
        int32_t n = -7;
        EXPECT_EQ(list.PlanChunk(8, 4000, &n, 0), c.firstResult);
        EXPECT_EQ(n, c.firstN);
        n = -7;
        EXPECT_EQ(list.PlanChunk(8, 4000, &n, 0), c.secondResult);
        EXPECT_EQ(n, c.secondN);
    }
}

TEST(MarkerListTest, APauseLongerThanTheChunkComesInPieces) {
    CMarkerList list;
    const TtsMrkRecord r = pause(0, 500);  // 4000 samples at code 8
    startUnit(list, {r}, 0, 8);
    int32_t n = 0;
    // Each plan answers 100 for pause output: 1500 of the 4000 samples, leaving 2500 pending, then
    // 1500 again, then the last 1000.
    EXPECT_EQ(list.PlanChunk(8, 1500, &n, 0), 100);
    EXPECT_EQ(n, 1500);
    EXPECT_EQ(list.PendingPauseSamples(), 2500);
    EXPECT_EQ(list.PlanChunk(8, 1500, &n, 0), 100);
    EXPECT_EQ(list.PlanChunk(8, 1500, &n, 0), 100);
    EXPECT_EQ(n, 1000);
}

TEST(MarkerListTest, AtMostFiftyRecordsAreCollected) {
    CMarkerList list;
    std::vector<TtsMrkRecord> r = {msg(6000)};
    for (uint32_t i = 0; i < 60; ++i) r.push_back(word(i * 100, 100));
    startUnit(list, r, 0, 11);
    int32_t n = 0;
    // The unit has 61 records, a message and 60 words, but the collection stops at 50; the buffer
    // gets one spare entry past kMaxCollected.
    list.PlanChunk(11, 4000, &n, 0);
    std::vector<MarkerRecordEx> all(CMarkerList::kMaxCollected + 1);
    int32_t count = 0;
    list.GetCollected(all.data(), &count);
    EXPECT_EQ(count, 50);
    EXPECT_EQ(all[0].type, 1);
    EXPECT_EQ(all[1].type, 2);  // the first word
    MarkerRecordEx one;
    EXPECT_EQ(list.GetCollectedRecord(49, &one), 0);
    EXPECT_EQ(list.GetCollectedRecord(50, &one), -1);
    // FinishUnit collects afresh: its one message record.
    list.FinishUnit();
    EXPECT_EQ(list.CollectedCount(), 1);
}

TEST(MarkerListTest, FillPauseWaitsUntilTheOutputReachedThePause) {
    const std::vector<TtsMrkRecord> r = {msg(2000), phon(0, 1000), phon(1000, 1000), pause(2000, 100)};
    CMarkerList early, reached;
    startUnit(early, r, 0, 8);
    startUnit(reached, r, 0, 8);
    std::vector<int16_t> buf(4001, 7);
    int32_t n = 0;
    // The pause lies at sample 2000. At 1500 nothing is pending yet and FillPause writes nothing;
    // after that call PausePending reports 1, and the next FillPause gives the 800 samples of 100
    // ms at code 8.
    EXPECT_EQ(early.PausePending(1500), 0);
    EXPECT_EQ(early.FillPause(8, 1500, 4000, &n, buf.data()), 0);
    EXPECT_EQ(buf[0], 7);
    EXPECT_EQ(early.PausePending(1500), 1);
    EXPECT_EQ(early.FillPause(8, 1500, 4000, &n, buf.data()), 800);
    EXPECT_EQ(n, 800);

    std::fill(buf.begin(), buf.end(), int16_t{7});
    EXPECT_EQ(reached.PausePending(2000), 1);
    // At 2000 the pause is due at once; FillPause zeroes the first 4000 samples of the buffer, the
    // chunk size, and leaves the sentinel just past it.
    EXPECT_EQ(reached.FillPause(8, 2000, 4000, &n, buf.data()), 800);
    EXPECT_EQ(std::count(buf.begin(), buf.begin() + 4000, 0), 4000);
    EXPECT_EQ(buf[4000], 7);
}

TEST(MarkerListTest, UnitsFollowEachOtherInTheOutput) {
    CMarkerList list;
    addUnit(list, {msg(1000), word(0, 1000)}, 0);
    addUnit(list, {msg(500), word(0, 500)}, 10);
    // The first unit ends at byte 2000 and the second spans bytes 2000 to 3000; GetHeadUnit
    // reports the text position 10 given to addUnit.
    EXPECT_EQ(list.Oldest()->pcmEnd, 2000);
    EXPECT_EQ(list.GetUnitPcmStart(), 2000);
    EXPECT_EQ(list.GetUnitPcmEnd(), 3000);
    EXPECT_EQ(list.GetHeadUnit(), 10);
    EXPECT_EQ(list.GetChunkRecordCount(), 2);
    int32_t unit = -1;
    // Byte 2 lies in the oldest unit, whose text position 0 comes back.
    EXPECT_EQ(list.GetNodeUnit(&unit, 2), list.Oldest());
    EXPECT_EQ(unit, 0);
    // The unit at text position 10 goes, leaving the oldest as the only node, with no newer link.
    list.DropUnitsAfter(5);
    EXPECT_EQ(list.Head(), list.Oldest());
    EXPECT_EQ(list.Head()->newer, nullptr);
}

TEST(MarkerListTest, ContinueUnitLinksBothNeighboursToTheNewNode) {
    CMarkerList list;
    addUnit(list, {msg(100)}, 0);
    addUnit(list, {msg(100)}, 10);
    CMarkerNode* replaced = list.Head();
    // The new node takes the head's place, marked first, with the cursor on it.
    list.ContinueUnit(1, 10, 4, 0, 0, 0);
    CMarkerNode* node = list.Head();
    EXPECT_NE(node, replaced);
    EXPECT_EQ(list.Cursor(), node);
    EXPECT_TRUE(node->first);
    EXPECT_EQ(list.Oldest()->newer, node);
    EXPECT_EQ(node->older, list.Oldest());
}

// Three units of 1000 samples each; returns the list with the cursor on the
// first.
void threeUnits(CMarkerList& list) {
    for (int32_t u = 0; u < 3; ++u) addUnit(list, {msg(1000), word(0, 400), word(400, 600)}, u * 10);
}

TEST(MarkerListTest, SentenceStopInTheSecondUnitEndsAtItsEnd) {
    CMarkerList list;
    threeUnits(list);
    int32_t pos = 0;
    // Play byte 2500 lies in the second unit (bytes 2000 to 4000); a sentence stop with count 0
    // ends at that unit's end byte 4000 and moves the cursor there.
    EXPECT_EQ(list.SetBreakPos(1, 1, 0, 2500, &pos), 0);
    EXPECT_EQ(pos, 4000);
    EXPECT_EQ(list.BreakKind(), 1);
    CMarkerNode* second = list.Oldest()->newer;
    EXPECT_EQ(list.Cursor(), second);
    TtsMrkRecord r{};
    EXPECT_EQ(second->GetItem(0, 2, &r), 0);
    EXPECT_EQ(second->GetItem(0, 3, &r), 1);  // the limit answer at its end
    // One more sentence: the third unit's end; past the list: not yet made.
    EXPECT_EQ(list.SetBreakPos(2, 1, 1, 2500, &pos), 0);
    EXPECT_EQ(pos, 6000);
    EXPECT_EQ(list.SetBreakPos(2, 1, 2, 2500, &pos), -1);
}

TEST(MarkerListTest, WordStops) {
    // Unit from byte 1000: words of 100 samples at 0, 100, 200, 300, 400.
    const struct {
        int32_t play, count, result, pos, limit;
    } cases[] = {
        {1000 + 2 * 50, 1, 0, 1000 + 2 * 200, 2},   // end of the following word
        {1000 + 2 * 50, 0, 0, 1000 + 2 * 100, 2},   // start of the next word
        {1000 + 2 * 150, 3, 0, 1000 + 2 * 500, 5},  // exactly three words follow: the end of the last
        {1000 + 2 * 450, 0, -1, -7, -1},            // in the last word: the next starts in a later unit
        {1000 + 2 * 150, 4, -14, -7, -1},           // fewer than four
        {1000 + 2 * 100, 0, 0, 1000 + 2 * 100, 2},  // on a boundary: the word that starts there
        {1000 + 2 * 100, 1, 0, 1000 + 2 * 200, 2},  // ... and the end of that word
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.play << " " << c.count);
        CMarkerList list;
        addUnit(list, {msg(500)}, 0);
        std::vector<TtsMrkRecord> r = {msg(500)};
        for (uint32_t w = 0; w < 5; ++w) r.push_back(word(w * 100, 100));
        addUnit(list, r, 10);
        list.RewindCursor();
        int32_t pos = -7;
        // The head's limit becomes the item index of the word the stop is tied to: with the
        // message as item 0, the word at sample 100 is item 2 and the word at 400 is item 5; the
        // limit is -1 when no stop is set.
        EXPECT_EQ(list.SetBreakPos(1, 2, c.count, c.play, &pos), c.result);
        EXPECT_EQ(pos, c.pos);
        EXPECT_EQ(list.Head()->limit, c.limit);
    }
}

TEST(MarkerListTest, BookmarkStops) {
    CMarkerList list;
    addUnit(list, {msg(1000), mark(0, 5)}, 0);
    addUnit(list, {msg(1000), word(0, 300), mark(300, 6), mark(lce::kMrkOpenPos, 7)}, 10);
    addUnit(list, {}, 20);  // no records
    CMarkerNode* first = list.Oldest();
    CMarkerNode* second = first->newer;
    CMarkerNode* third = list.Head();
    int32_t pos = -7;
    // Bookmark 7 sits at kMrkOpenPos and 99 does not exist; both answer -1 and leave the head and
    // pos untouched.
    EXPECT_EQ(list.SetBreakPos(2, 3, 7, 0, &pos), -1);  // still open
    EXPECT_EQ(list.SetBreakPos(2, 3, 99, 0, &pos), -1);
    EXPECT_EQ(list.Head(), third);
    EXPECT_EQ(pos, -7);
    // SeekBookmark moves the head to the bookmark's unit. Value 5, at sample 0 of the first unit,
    // gives byte 0. Value 6, at sample 300 of the second unit, gives 2000 + 600 and limit 2, its
    // item index.
    EXPECT_EQ(list.SeekBookmark(5, &pos), 0);
    EXPECT_EQ(pos, 0);
    EXPECT_EQ(first->limit, -1);
    EXPECT_EQ(list.Head(), first);
    EXPECT_EQ(list.SeekBookmark(6, &pos), 0);
    EXPECT_EQ(pos, 2000 + 600);
    EXPECT_EQ(second->limit, 2);
    EXPECT_EQ(list.Head(), second);
    EXPECT_EQ(list.SetBreakPos(2, 9, 0, 0, &pos), 0);  // unknown unit kind
}

TEST(MarkerListTest, SamplesSinceUnitIgnoresItsThirdArgument) {
    CMarkerList list;
    EXPECT_EQ(list.SamplesSinceUnit(0, 100, 0), 0);  // no nodes
    threeUnits(list);
    list.SkipSamples(50, 1900);  // head: correction 100 bytes
    for (int32_t b : {0, 5000}) {
        // (100 + 999 - (2000 + 2000)) / 2, both older units counted.
        EXPECT_EQ(list.SamplesSinceUnit(0, 999, b), -1450);
        // Only the middle unit counts from position 10 on.
        EXPECT_EQ(list.SamplesSinceUnit(10, 999, b), (100 + 999 - 2000) / 2);
    }
}

TEST(MarkerListTest, ClientRecordsMapTypesAndPositions) {
    CMarkerList list;
    addUnit(list, {msg(1000)}, 0);
    const std::vector<TtsMrkRecord> r = {
        rec(lce::kMrkMessage, 0, 1000, 0, 1, 2),
        rec(lce::kMrkPhoneme, 10, 20, (3u << 16) | 65, 3, 1),
        rec(lce::kMrkControl, 30, 0, (9u << 16) | 2),
        rec(lce::kMrkControl, 30, 0, 1),
        rec(lce::kMrkControl, 30, 0, 4),
        rec(lce::kMrkControl, 30, 0, 8),
        rec(lce::kMrkSilence, 40, 50, 0),
        rec(lce::kMrkLanguage, 50, 0, 0),
        rec(lce::kMrkPause, 60, 0, 0),
        mark(70, 12),
    };
    addUnit(list, r, 100, 16);
    std::vector<MarkerRecordEx> out(r.size() + 1);
    EXPECT_EQ(list.BuildClientRecords(out.data(), 5, 1, 2), -200);
    const struct {
        int32_t type, data, extra;
    } want[] = {{1, 0, 0}, {4, 65, 3}, {256, (9 << 16) | 2, 0}, {1024, 1, 0}, {512, 4, 0},
                {0, 0, 0}, {16, 0, 0}, {32, 0, 0},          {8, 12, 0}};
    // The phoneme's data splits into 65 (low half) and 3 (high half, as extra). A control whose
    // high half is set keeps its whole data as type 256. Control 8 leaves a zero entry in its
    // slot. The language record takes no slot, so the pause and the bookmark move up one, and
    // out[9] keeps the zero the vector was made with.
    for (size_t i = 0; i < std::size(want); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(out[i].type, want[i].type);
        EXPECT_EQ(out[i].data, want[i].data);
        EXPECT_EQ(out[i].extra, want[i].extra);
    }
    EXPECT_EQ(out[1].textPos, 103);  // offset mode: the unit's text position
    EXPECT_EQ(out[1].pcmPos, (2000 + 10) / 2);
    EXPECT_EQ(out[1].pcmLen, 20);
    EXPECT_EQ(out[9].type, 0);  // nothing written for the language record
    list.BuildClientRecords(out.data(), 5, 0, 1);
    // With the third argument 0, the record's 3 is added to the 5 given instead of to the unit's
    // 100, giving 8.
    EXPECT_EQ(out[1].textPos, 8);
    EXPECT_EQ(list.BuildClientRecords(out.data(), 5, 0, 0), -200);  // a zero divisor writes nothing
}

TEST(MarkerListTest, NotificationsWalkTheCursorThroughThePlayedOutput) {
    CMarkerList list;
    addUnit(list, {msg(1000), word(0, 100), mark(200, 4), rec(lce::kMrkControl, 300, 0, (5u << 16) | 2)}, 0);
    addUnit(list, {rec(lce::kMrkMessage, 0, 1000, 0, 0, 9), rec(lce::kMrkPhoneme, 10, 20, (1u << 16) | 77)}, 10);
    const struct {
        int32_t play, result, index, message, value, recordType, recordData, recordPcm;
    } steps[] = {
        {300, 0, -9, -9, -9, -1, 0, 0},    // the first unit's message at 0: nothing written
        {300, 0, 5, 7004, -9, 2, 0, 0},    // word
        {300, -200, -9, -9, -9, -1, 0, 0}, // the bookmark lies at byte 400
        {1000, 0, 3, 7003, -9, 8, 4, 200},
        {1000, 0, 16, -9, 2, -1, 0, 0},  // real-time control: index and value only
        {2500, 0, 0, 7002, 10, 1, 0, 0},  // the next unit's message after a move
        {2500, 0, 4, 7005, -9, 4, 77, 2010},
        {2500, -200, -9, -9, -9, -1, 0, 0},
    };
    for (size_t i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE(i);
        const auto& s = steps[i];
        // -9 marks every field that the call leaves alone.
        MarkerEvent e{-9, -9, -9, nullptr};
        // Each call hands out the next record lying below the play byte. The bookmark at sample
        // 200 (byte 400) waits until play reaches 1000. The second unit's phoneme at sample 10
        // reports pcmPos 2010, the unit's start byte plus the record's samples.
        EXPECT_EQ(list.NextNotification(s.play, &e), s.result);
        EXPECT_EQ(e.index, s.index);
        EXPECT_EQ(e.message, s.message);
        EXPECT_EQ(e.value, s.value);
        if (s.recordType < 0) {
            EXPECT_EQ(e.record, nullptr);
            continue;
        }
        ASSERT_NE(e.record, nullptr);
        EXPECT_EQ(e.record->type, s.recordType);
        EXPECT_EQ(e.record->data, s.recordData);
        EXPECT_EQ(e.record->pcmPos, s.recordPcm);
    }
}

TEST(MarkerListTest, OperationsWithoutACallerInTheServer) {
    CMarkerList list;
    addUnit(list, {msg(1000), mark(100, 1)}, 0);
    addUnit(list, {msg(1000), word(0, 100), word(100, 100), mark(300, 2), word(400, 100)}, 10);
    CMarkerNode* first = list.Oldest();
    CMarkerNode* second = list.Head();
    int32_t pos = 0;
    // The cursor is on the first unit.
    EXPECT_EQ(list.LocateBookmark(1, 2, &pos), -1);
    list.SetHeadNode(second);
    // With the head on the second unit, bookmark 1 in the first unit answers -1 for a first
    // argument of 1. With a first argument of 2, an unknown value gives -14, and value 1 is found
    // at byte 2 * 100 = 200, moving the head back to the first unit.
    EXPECT_EQ(list.LocateBookmark(1, 1, &pos), -1);
    EXPECT_EQ(list.LocateBookmark(2, 9, &pos), -14);
    EXPECT_EQ(list.LocateBookmark(2, 1, &pos), 0);
    EXPECT_EQ(pos, 200);
    EXPECT_EQ(list.Head(), first);
    EXPECT_EQ(list.LocateBookmark(5, 1, &pos), 0);

    // Words around byte 2000 + 2 * 150 of the second unit.
    list.SetHeadNode(second);
    int32_t target[8] = {};
    // Play byte 2300 is sample 150 of the second unit, inside the word that starts at 100. One
    // step in direction 1 leaves 400 in target[4] and direction 2 leaves 0; three steps run past
    // the unit's words and give -14.
    EXPECT_EQ(list.StepUnits(1, 2, 1, 2300, target), 0);
    EXPECT_EQ(target[4], 400);
    EXPECT_EQ(list.StepUnits(2, 2, 1, 2300, target), 0);
    EXPECT_EQ(target[4], 0);
    EXPECT_EQ(list.StepUnits(1, 2, 3, 2300, target), -14);
    EXPECT_EQ(list.StepUnits(2, 1, 1, 2300, target), 0);
    EXPECT_EQ(list.Head(), first);
    list.ResetCursors();
    EXPECT_EQ(list.Head(), second);
    EXPECT_EQ(list.StepUnits(2, 1, 2, 2300, target), -14);

    list.SetHeadNode(second);
    EXPECT_EQ(list.SeekBookmarkInUnit(3), -14);
    // Bookmark 2 is the record at index 3. Seeking it starts the unit's byte range at the mark:
    // pcmStart 0 and pcmEnd 2 * (1000 - 300) = 1400, the samples left after it. GetCurrentItemPos
    // then reports sample 300 with 700 samples to go.
    EXPECT_EQ(list.SeekBookmarkInUnit(2), 0);
    EXPECT_EQ(second->readIndex, 3);
    EXPECT_EQ(second->pcmStart, 0);
    EXPECT_EQ(second->pcmEnd, 2 * (1000 - 300));
    int32_t at = 0, samples = 0;
    EXPECT_EQ(list.GetCurrentItemPos(1, &at, &samples), 0);
    EXPECT_EQ(at, 300);
    EXPECT_EQ(samples, 700);
    // RestartUnit gives back the full 2000 bytes. MoveHead steps to the older unit once and
    // answers -14 at the oldest.
    EXPECT_NE(list.RestartUnit(), nullptr);
    EXPECT_EQ(second->pcmEnd, 2000);
    EXPECT_EQ(list.MoveHead(-1), 0);
    EXPECT_EQ(list.MoveHead(-1), -14);
    EXPECT_EQ(list.Unused1(), 0);

    CTextPosMap map;
    int32_t index = 5;
    // An empty map answers -1; only the call with first argument 0 zeroes the index.
    EXPECT_EQ(map.MapPosition(1, 3, &index), -1);
    EXPECT_EQ(index, 5);
    EXPECT_EQ(map.MapPosition(0, 3, &index), -1);
    EXPECT_EQ(index, 0);
}

TEST(MarkerListTest, Cursors) {
    CMarkerList list;
    addUnit(list, {msg(1000), mark(100, 1)}, 0);
    addUnit(list, {msg(1000), word(0, 100), word(100, 100), word(200, 100)}, 10);
    list.RewindCursor();

    // Bookmark 1 lies at sample 100 of the first unit, so the cursor answers once with 100 and 0,
    // then 0 once done; value 2 is in neither unit.
    CBookmarkCursor bookmark(1, 2500, &list);
    int32_t a = -1, b = -1;
    EXPECT_EQ(bookmark.Next(&a, &b), 1);
    EXPECT_EQ(a, 100);
    EXPECT_EQ(b, 0);
    EXPECT_EQ(bookmark.Next(&a, &b), 0);
    CBookmarkCursor missing(2, 2500, &list);
    EXPECT_EQ(missing.Next(&a, &b), 0);
    EXPECT_EQ(missing.IsDone(), 1);

    CUnitCursor unit(1, 2500, &list);
    // The cursor with first argument 1 answers 0 once; 2 runs past the two units, and -1 is done
    // from the start.
    EXPECT_EQ(unit.Next(&a, nullptr), 1);
    EXPECT_EQ(a, 0);
    CUnitCursor tooFar(2, 2500, &list);
    EXPECT_EQ(tooFar.Next(&a, nullptr), 0);
    EXPECT_EQ(CUnitCursor(-1, 0, &list).IsDone(), 1);

    const struct {
        int32_t count, direction, pos, result, answer;
    } words[] = {
        {0, 1, 2000 + 2 * 150, 1, 100}, {1, 1, 2000 + 2 * 150, 1, 200}, {1, 2, 2000 + 2 * 150, 1, 0},
        {2, 1, 2000 + 2 * 150, 0, -1},  {0, 3, 2000, 0, -1},
    };
    // Play byte 2300 is sample 150, inside the head unit's word from 100 to 200. Count 0 in
    // direction 1 answers 100, count 1 answers the next word at 200, and direction 2 answers the
    // word at 0. Two words on runs past the last word, and direction 3 answers nothing.
    for (const auto& w : words) {
        SCOPED_TRACE(::testing::Message() << w.count << " " << w.direction);
        CWordCursor cursor(w.count, w.direction, w.pos, list.Head());
        int32_t answer = -1;
        EXPECT_EQ(cursor.Next(&answer, nullptr), w.result);
        EXPECT_EQ(answer, w.answer);
    }
}

TEST(MarkerListTest, RecordBookmarkCursorAnswersOnceAndKeepsTheAnswer) {
    TtsMrkRecord records[3] = {msg(10), mark(40, 3), mark(70, 4)};
    const TtsMrkRecord* pointers[3] = {&records[0], &records[1], &records[2]};
    // Built over record pointers, the cursor searches once for bookmark 4 and keeps the 70 it
    // found.
    CRecordBookmarkCursor cursor(4, 0, 3, pointers);
    int32_t pos = 0;
    EXPECT_EQ(cursor.Next(&pos, nullptr), 1);
    EXPECT_EQ(pos, 70);
    records[2].pcmPos = 99;  // a second search would see this
    pos = 0;
    EXPECT_EQ(cursor.Next(&pos, nullptr), 1);
    EXPECT_EQ(pos, 70);
    // The plain form after Reset.
    cursor.Reset(3, records);
    EXPECT_EQ(cursor.Next(&pos, nullptr), 1);
    EXPECT_EQ(pos, 99);
    records[0].type = 0;  // a first record of type 0: none
    cursor.Reset(3, records);
    EXPECT_EQ(cursor.Next(&pos, nullptr), 0);
    EXPECT_EQ(cursor.IsDone(), 1);
    // A negative count or null records leave the cursor done from the start.
    EXPECT_EQ(CRecordBookmarkCursor(4, 0, -1, pointers).IsDone(), 1);
    EXPECT_EQ(CRecordBookmarkCursor(4, 0, 3, nullptr).IsDone(), 1);
}

}  // namespace
