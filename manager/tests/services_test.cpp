// Text, marker and dictionary services against the scripted server: what the
// library sends, what it copies back, and what it refuses without a call.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "mgr_test.h"
#include "script_server.h"
#include "vctts.h"

using namespace mgrtest;
using namespace svrif;
using vcrpc::CallContext;

namespace {

// Base fixture for the service tests: a test scripts its handlers on server first, then calls
// start(). TearDown runs before the members are destroyed, so an open instance is closed while the
// scripted server is still running.
struct Services : ::testing::Test {
    vctest::TestEnv env;
    ScriptServer server;
    int32_t h = 0;

    // Handlers are scripted first; then the server is published and an
    // instance opened.
    void start() {
        ASSERT_TRUE(server.publish());
        TtsSysInfo info{};
        // TtsInitialize stores the new instance in h, and TearDown takes a nonzero h to mean an
        // instance is open.
        ASSERT_EQ(TtsInitialize(&h, 0, &info), 0);
    }
    void TearDown() override {
        if (h) TtsUninitialize(h);
    }
};

// The wire record for position i: text position i, PCM position 1000+i with a PCM length of 10,
// data 70+i and a second value 80+i. The mapping tests check each field by its offset from i.
TtsServMrkRecord wireRecord(int32_t type, int32_t i) {
    return TtsServMrkRecord{type, i, 1, 1000 + i, 10, 70 + i, 80 + i};
}

// ---- markers -----------------------------------------------------------------

struct MgrMarkers : Services {
    // Each handler call takes the next batch and the next result by index. Once either list runs
    // out, the call gets an empty batch or -100.
    std::vector<std::vector<TtsServMrkRecord>> batches;  // one per call, then none
    std::vector<int32_t> results;
    size_t call = 0;

    // Handlers must be set before publishing, so the handler is installed before start(). It reads
    // batches and results through this at each call, not at install time.
    void script() {
        server.handle<TtsServGetMrkRecords>(
            [this](CallContext&, int32_t, int32_t* count, std::vector<TtsServMrkRecord>* out, int32_t* pos) {
                // Post-increment means the first call reads index 0, so a test with one batch sees
                // it once and empty lists after that.
                const size_t k = call++;
                *out = k < batches.size() ? batches[k] : std::vector<TtsServMrkRecord>{};
                *count = static_cast<int32_t>(out->size());
                *pos = 4242;
                // -100 marks a call past the scripted results. Tests that expect it check that the
                // library hands the server's code back unchanged and leaves the caller's output
                // alone.
                return k < results.size() ? results[k] : int32_t{-100};
            });
        start();
    }
};

TEST_F(MgrMarkers, RecordsAreMappedIntoAHandedOutBlock) {
    // The fifth field, the PCM length, is 0 here, where wireRecord gives 10. That turns r[1]'s
    // position into TTS_MRK_NO_POSITION, while its data 11 and value2 12 survive.
    TtsServMrkRecord phonemeAt{TTS_MRK_PHONEME, 3, 1, 500, 0, 11, 12};
    batches = {{wireRecord(TTS_MRK_SILENCE, 0), phonemeAt, wireRecord(TTS_MRK_PHONEME, 2),
                wireRecord(TTS_MRK_BOOKMARK, 3), wireRecord(TTS_MRK_OTHER, 4), wireRecord(TTS_MRK_WORD, 5),
                wireRecord(TTS_MRK_RATE, 6)}};
    results = {0};
    script();
    // count goes in as 10 and must come back as 7, the number the server returned.
    int32_t block = 0, count = 10, pos = 0;
    ASSERT_EQ(TtsGetMrkRecords(h, &block, &count, &pos), 0);
    ASSERT_EQ(count, 7);
    EXPECT_EQ(pos, 4242);
    // The block is sized by the seven records returned, not by the ten asked for.
    ASSERT_EQ(VcGlobalSize(block), 7u * sizeof(TtsMrkRecordEx));
    auto* r = static_cast<TtsMrkRecordEx*>(VcGlobalLock(block));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r[0].type, TTS_MRK_SILENCE) << "type 16 stays 16";
    EXPECT_EQ(r[0].pcmPos, 1000);
    EXPECT_EQ(r[1].pcmPos, TTS_MRK_NO_POSITION) << "a phoneme of PCM length 0 has no position";
    EXPECT_EQ(r[1].data, 11);
    EXPECT_EQ(r[1].value2, 12);
    // This is the same type as r[1] but with a PCM length of 10, so its position 1000+2 is kept.
    EXPECT_EQ(r[2].pcmPos, 1002);
    // Expectations per index: a phoneme keeps data and value2; a bookmark keeps data 73 but loses
    // 83; a rate keeps 76 but loses 86; silence, other and word records lose both.
    struct {
        int i;
        int32_t type, data, value2;
    } expected[] = {{0, 16, 0, 0},   {2, 4, 72, 82},    {3, 8, 73, 0},
                    {4, 4096, 0, 0}, {5, 2, 0, 0},      {6, 512, 76, 0}};
    for (const auto& e : expected) {
        // id is 0 in every mapped record.
        EXPECT_EQ(r[e.i].id, 0);
        EXPECT_EQ(r[e.i].type, e.type) << e.i;
        EXPECT_EQ(r[e.i].data, e.data) << e.i;
        EXPECT_EQ(r[e.i].value2, e.value2) << e.i;
        EXPECT_EQ(r[e.i].textPos, e.i);
    }
    // On success, unlock answers 0 and free answers 1, the same codes MgrGlobalMem checks.
    EXPECT_EQ(VcGlobalUnlock(block), 0);
    EXPECT_EQ(VcGlobalFree(block), 1);
}

TEST_F(MgrMarkers, TheLastBlockGives111AndAValidHandle) {
    batches = {{wireRecord(TTS_MRK_WORD, 0)}};
    results = {TTS_MRK_LAST_BLOCK};
    script();
    int32_t block = 0, count = 5, pos = 0;
    // TTS_MRK_LAST_BLOCK is passed back as the result, yet count and the block are filled just as
    // for 0.
    ASSERT_EQ(TtsGetMrkRecords(h, &block, &count, &pos), TTS_MRK_LAST_BLOCK);
    EXPECT_EQ(count, 1);
    ASSERT_NE(VcGlobalLock(block), nullptr);
    EXPECT_EQ(VcGlobalFree(block), 1);
    // A failing call leaves the caller's handle alone.
    int32_t kept = block;
    // No batch or result is left, so the handler returns -100, and kept, still holding the freed
    // handle's value, must not be overwritten.
    EXPECT_EQ(TtsGetMrkRecords(h, &kept, &count, &pos), -100);
    EXPECT_EQ(kept, block);
}

TEST_F(MgrMarkers, AllPendingWithNothingPendingLeavesTheSet) {
    script();
    // TTS_MRK_ALL as the count selects the set form. With no batches scripted, the first call
    // already returns -100.
    TtsMrkRecordSet set;
    // The 0xab fill makes any byte the library writes show up in the memcmp below.
    std::memset(&set, 0xab, sizeof set);
    TtsMrkRecordSet before = set;
    int32_t count = TTS_MRK_ALL, pos = 0;
    EXPECT_EQ(TtsGetMrkRecords(h, &set, &count, &pos), -100);
    EXPECT_EQ(std::memcmp(&set, &before, sizeof set), 0);
}

TEST_F(MgrMarkers, MoreThanASetComeInOrderOverTwoCalls) {
    std::vector<TtsServMrkRecord> many;
    // 150 records in one batch are more than the 100 a set holds, so 50 are left over.
    for (int i = 0; i < 150; ++i) many.push_back(wireRecord(TTS_MRK_BOOKMARK, i));
    batches = {many};
    results = {0};
    script();
    // Guard records around the set catch a write past it.
    struct {
        TtsMrkRecordSet set;
        int32_t guard[8];
    } out;
    // The 0x5a fill makes every guard word 0x5a5a5a5a unless something writes past the set.
    std::memset(&out, 0x5a, sizeof out);
    int32_t count = TTS_MRK_ALL, pos = 0;
    ASSERT_EQ(TtsGetMrkRecords(h, &out.set, &count, &pos), 0);
    EXPECT_EQ(out.set.count, 100);
    // reserved must read 0 although the fill put 0x5a bytes there, so the library writes it.
    EXPECT_EQ(out.set.reserved, 0);
    EXPECT_EQ(out.set.records[0].textPos, 0);
    EXPECT_EQ(out.set.records[99].textPos, 99);
    for (int32_t g : out.guard) EXPECT_EQ(g, 0x5a5a5a5a);
    count = TTS_MRK_ALL;
    // The handler now gives an empty batch and -100. A result of 0 shows the fifty kept records
    // are delivered without that answer.
    ASSERT_EQ(TtsGetMrkRecords(h, &out.set, &count, &pos), 0) << "the kept records come without new ones";
    EXPECT_EQ(out.set.count, 50);
    EXPECT_EQ(out.set.records[0].textPos, 100);
    EXPECT_EQ(out.set.records[49].textPos, 149);
    // data of 70+149 shows the kept records carry all their fields, not only their positions.
    EXPECT_EQ(out.set.records[49].data, 70 + 149);
    count = TTS_MRK_ALL;
    // With nothing kept, the server's -100 comes through.
    EXPECT_EQ(TtsGetMrkRecords(h, &out.set, &count, &pos), -100) << "nothing left";
}

TEST_F(MgrMarkers, NullArgumentsAndNoConnection) {
    int32_t block = 0, count = 1, pos = 0;
    // Handle 6000 is used without any TtsInitialize: the library answers TTS_ERR_NO_SERVER before
    // the scripted server is even published.
    EXPECT_EQ(TtsGetMrkRecords(6000, &block, &count, &pos), TTS_ERR_NO_SERVER);
    script();
    // A null block or position is refused inside the library: neither procedure 32 nor procedure
    // 99 is counted.
    EXPECT_EQ(TtsGetMrkRecords(h, nullptr, &count, &pos), TTS_ERR_BAD_ARGUMENT);
    EXPECT_EQ(TtsGetMrkRecords(h, &block, &count, nullptr), TTS_ERR_BAD_ARGUMENT);
    EXPECT_EQ(server.count(32), 0);
    EXPECT_EQ(server.count(99), 0) << "marker failures are not reported";
}

// ---- conversions ----------------------------------------------------------------

struct MgrConv : Services {};

TEST_F(MgrConv, NothingModeTouchesNothingAndUnknownModesAreRefused) {
    start();
    TtsConvRequest q;
    std::memset(&q, 0x33, sizeof q);
    TtsConvRequest before = q;
    // TTS_CONV_NOTHING returns 0 and leaves every byte of the 0x33-filled request as it was.
    EXPECT_EQ(TtsConvString(h, &q, TTS_CONV_NOTHING), 0);
    EXPECT_EQ(std::memcmp(&q, &before, sizeof q), 0);
    // Zero, negative and large unknown modes are all answered with TTS_ERR_OUT_OF_RANGE.
    for (int32_t mode : {0, -1, -889, 7777}) EXPECT_EQ(TtsConvString(h, &q, mode), TTS_ERR_OUT_OF_RANGE) << mode;
    EXPECT_EQ(TtsConvString(h, nullptr, TTS_CONV_NOTHING), TTS_ERR_BAD_ARGUMENT);
    // The last code procedure 99 recorded for h is the null request's TTS_ERR_BAD_ARGUMENT.
    EXPECT_EQ(server.lastError(h), TTS_ERR_BAD_ARGUMENT);
}

TEST_F(MgrConv, PhoneticLengthsAboveTheArraysAreRefusedWithoutACall) {
    server.handle<TtsServHTP2IPA>([](CallContext&, int32_t, const char*, char16_t* ipa, int32_t, int32_t* count) {
        ipa[0] = u'a';
        *count = 1;
        return int32_t{0};
    });
    start();
    // Buffers of 2049 let the refused length be passed without the buffers themselves being too
    // short.
    std::vector<char> htp(2049, 'a');
    std::vector<char16_t> ipa(2049);
    int32_t n = 0;
    // 2048 is the largest length that reaches procedure 95, and the handler's count of 1 comes
    // back in n.
    EXPECT_EQ(TtsConvHTP2IPA(h, htp.data(), ipa.data(), 2048, &n), 0);
    EXPECT_EQ(server.count(95), 1) << "2048 reaches the server";
    EXPECT_EQ(n, 1);
    EXPECT_EQ(TtsConvHTP2IPA(h, htp.data(), ipa.data(), 2049, &n), TTS_ERR_BAD_ARGUMENT);
    EXPECT_EQ(TtsConvIPA2HTP(h, ipa.data(), htp.data(), 2049, &n), TTS_ERR_BAD_ARGUMENT);
    // In the request, field 0 is the IPA buffer and field 1 the HTP buffer. The length sits in
    // field 5 for IPA to HTP and in field 6 for HTP to IPA. Both 2049 cases stop in the library,
    // so procedures 95 and 96 stay at 1 and 0.
    TtsConvRequest q{};
    q.field[0].ptr = ipa.data();
    q.field[1].ptr = htp.data();
    q.field[5].value = 2049;
    EXPECT_EQ(TtsConvString(h, &q, TTS_CONV_IPA_TO_HTP), TTS_ERR_BAD_ARGUMENT);
    q.field[6].value = 2049;
    EXPECT_EQ(TtsConvString(h, &q, TTS_CONV_HTP_TO_IPA), TTS_ERR_BAD_ARGUMENT);
    EXPECT_EQ(server.count(95), 1);
    EXPECT_EQ(server.count(96), 0);
}

TEST_F(MgrConv, HtpToIpaIsCutOrPaddedToTheHtpLength) {
    server.handle<TtsServHTP2IPA>([](CallContext&, int32_t, const char*, char16_t* ipa, int32_t, int32_t* count) {
        for (int i = 0; i < 3; ++i) ipa[i] = static_cast<char16_t>(u'x' + i);
        *count = 3;
        return int32_t{0};
    });
    start();
    std::vector<char16_t> ipa(8, u'#');
    char htp[] = "abcde";
    TtsConvRequest q{};
    q.field[0].ptr = ipa.data();
    q.field[1].ptr = htp;
    // The HTP length is 5, while the handler writes only three IPA characters.
    q.field[6].value = 5;
    ASSERT_EQ(TtsConvString(h, &q, TTS_CONV_HTP_TO_IPA), 0);
    EXPECT_EQ(q.field[5].value, 3);
    // The IPA buffer gets the three characters, zeros up to the HTP length of 5, and keeps its '#'
    // fill beyond that. Field 5 reports 3.
    EXPECT_EQ(std::u16string(ipa.begin(), ipa.end()), std::u16string(u"xyz\0\0###", 8));
}

TEST_F(MgrConv, ToEngineCodeTakesTwoBytesACharacterAndFillsTheList) {
    server.handle<TtsServConvertUnicode>([](CallContext&, int32_t, std::span<char> out, const char16_t* text,
                                            int32_t* length, TtsSegMap* map, int32_t) {
        // Every character becomes two bytes.
        int32_t n = 0;
        // The loop stops while a pair plus one byte still fits below out.size(), so the handler
        // never fills the server's buffer to its end.
        for (int32_t i = 0; i < *length && 2 * n + 2 < static_cast<int32_t>(out.size()); ++i) {
            out[static_cast<size_t>(2 * i)] = static_cast<char>(text[i]);
            out[static_cast<size_t>(2 * i + 1)] = '+';
            n = i + 1;
        }
        *length = 2 * n;
        map->count = n;
        for (int32_t i = 0; i < n; ++i) {
            map->position[i] = 2 * i;
            map->width[i] = 2;
        }
        return int32_t{0};
    });
    start();
    std::vector<char> out(32, '#');
    TtsSegNode nodes[6] = {};
    // Six nodes are linked 0 to 5, and the last has a null next from the zero initialisation.
    for (int i = 0; i < 5; ++i) nodes[i].next = &nodes[i + 1];
    // The 77 in the third member must come back unchanged as list.reserved.
    TtsSegList list{&nodes[0], nullptr, 77, 0};
    TtsConvRequest q{};
    // For TTS_CONV_TO_ENGINE, field 0 is the UTF-16 text, 1 its length, 2 the output, 3 the output
    // length returned, and 4 the position list.
    q.field[0].ptr = const_cast<char16_t*>(u"abc");
    q.field[1].value = 3;
    q.field[2].ptr = out.data();
    q.field[4].ptr = &list;
    ASSERT_EQ(TtsConvString(h, &q, TTS_CONV_TO_ENGINE), 0);
    EXPECT_EQ(q.field[3].value, 6);
    // out was filled with '#', so STREQ passes only if the byte after "a+b+c+" is zero.
    EXPECT_STREQ(out.data(), "a+b+c+");
    EXPECT_EQ(list.count, 3);
    EXPECT_EQ(list.reserved, 77);
    // Node 2 takes the third segment: position 2*2 = 4 and width 2.
    EXPECT_EQ(nodes[2].position, 4);
    EXPECT_EQ(nodes[2].width, 2);
    // Nodes 0 to 2 are used, and end is left at node 4.
    EXPECT_EQ(list.end, &nodes[4]) << "two places after the last node used";
}

TEST_F(MgrConv, APositionListFollowsTheCallersLinksAndACountAbove50IsHeld) {
    server.handle<TtsServConvertTtsCode>([](CallContext&, int32_t, const char*, int32_t, char16_t* out, int32_t,
                                            TtsSegMap* map, int32_t) {
        out[0] = u'Q';
        // The handler claims a count of 1000, far more than the three nodes the caller links.
        map->count = 1000;
        for (int i = 0; i < TTS_SEGMAP_SEGMENTS; ++i) map->position[i] = i;
        return int32_t{0};
    });
    start();
    std::vector<char16_t> out(16, u'#');
    TtsSegNode nodes[3] = {};
    nodes[0].next = &nodes[1];
    nodes[1].next = &nodes[2];
    TtsSegList list{&nodes[0], nullptr, 0, 0};
    TtsConvRequest q{};
    q.field[0].ptr = out.data();
    q.field[1].value = 16;
    q.field[2].ptr = const_cast<char*>("q");
    q.field[3].value = 1;
    q.field[4].ptr = &list;
    ASSERT_EQ(TtsConvString(h, &q, TTS_CONV_TO_UTF16), 0);
    // Field 1 goes in as the capacity 16 and comes back as the length 1.
    EXPECT_EQ(q.field[1].value, 1);
    EXPECT_EQ(out[0], u'Q');
    EXPECT_EQ(out[1], u'\0') << "the buffer is cleared for its capacity";
    // The count stops at the three linked nodes. Node 2 gets position 2, and end is null because
    // node 2's next is null.
    EXPECT_EQ(list.count, 3);
    EXPECT_EQ(nodes[2].position, 2);
    EXPECT_EQ(list.end, nullptr);
}

TEST_F(MgrConv, PhoneticTextStaysWithinTheCallersSize) {
    server.handle<TtsServGenPhonString>([](CallContext&, int32_t, const char* text, int32_t, int32_t, char* out,
                                           int32_t kind, int32_t* size) {
        std::string r = std::string(text) + "@" + std::to_string(kind);
        // The handler refuses with -38 when the size it receives is below the result's length,
        // which is 7 for "hello@2".
        if (*size < static_cast<int32_t>(r.size())) return int32_t{-38};
        std::memcpy(out, r.data(), r.size());
        *size = static_cast<int32_t>(r.size());
        return int32_t{0};
    });
    start();
    char out[16];
    std::memset(out, '#', sizeof out);
    int32_t size = 10;
    ASSERT_EQ(TtsGenPhonString(h, "hello", 5, 0, out, 2, &size), 0);
    EXPECT_STREQ(out, "hello@2");
    EXPECT_EQ(size, 7);
    // The terminator needs its byte: a result as long as the buffer, or
    // longer, does not fit, and nothing cut is handed out.
    size = 8;
    // A size of 8 leaves room for the seven characters and a terminator.
    ASSERT_EQ(TtsGenPhonString(h, "hello", 5, 0, out, 2, &size), 0);
    EXPECT_STREQ(out, "hello@2");
    // Room 7 would pass the handler's check if sent as it is. So -38 here shows the library gives
    // the server less than the caller's size, and on failure it sets size to 0 and out to an empty
    // string.
    for (int32_t room : {7, 6}) {
        SCOPED_TRACE(room);
        std::memset(out, '#', sizeof out);
        size = room;
        EXPECT_EQ(TtsGenPhonString(h, "hello", 5, 0, out, 2, &size), -38);
        EXPECT_EQ(size, 0);
        EXPECT_STREQ(out, "");
    }
    EXPECT_EQ(TtsGenPhonString(h, "x", 1, 0, out, 2, nullptr), TTS_ERR_BAD_ARGUMENT);
    // Procedure 94 now answers 0 instead of its default 1, and the library refuses with
    // TTS_ERR_NOT_IN_STATUS.
    server.answer(94, 0);
    size = 10;
    EXPECT_EQ(TtsGenPhonString(h, "x", 1, 0, out, 2, &size), TTS_ERR_NOT_IN_STATUS);
    // The four counted calls of procedure 73 match the sizes 10, 8, 7 and 6. The null size and the
    // out-of-status call were not counted.
    EXPECT_EQ(server.count(73), 4);
    server.answer(94, 1);  // in status again, so that the instance closes
}

TEST_F(MgrConv, LanguageOfATextByKind) {
    std::string seen;
    server.handle<TtsServConvertUnicode>([](CallContext&, int32_t, std::span<char> out, const char16_t* text,
                                            int32_t* length, TtsSegMap*, int32_t) {
        for (int32_t i = 0; i < *length; ++i) out[static_cast<size_t>(i)] = static_cast<char>(text[i]);
        return int32_t{0};
    });
    server.handle<TtsServGetLanguage>(
        [&seen](CallContext&, int32_t, const char* text, int32_t length, int16_t, char* name) {
            seen = std::string(text) + "/" + std::to_string(length);
            std::memcpy(name, "American English", 16);
            return int32_t{0};
        });
    start();
    char name[40];
    // The third argument is the text's kind, and 3 is out of range. Kind 0 with length 0 gives
    // TTS_ERR_NO_TEXT, and a null name is refused; none of these reaches procedure 89.
    EXPECT_EQ(TtsGetLanguage(h, "abc", 3, 3, 0, name), TTS_ERR_OUT_OF_RANGE);
    EXPECT_EQ(TtsGetLanguage(h, "abc", 0, 0, 0, name), TTS_ERR_NO_TEXT);
    EXPECT_EQ(TtsGetLanguage(h, "abc", 0, 3, 0, nullptr), TTS_ERR_BAD_ARGUMENT);
    EXPECT_EQ(server.count(89), 0);
    // The handler builds seen with std::string(text), which reads to a terminator. Getting "abc"
    // from "abcdef" shows the library sends exactly the three bytes asked for, terminated.
    ASSERT_EQ(TtsGetLanguage(h, "abcdef", 1, 3, 0, name), 0);
    EXPECT_EQ(seen, "abc/3");
    EXPECT_STREQ(name, "American English");
    // UTF-16 of odd byte length: the last byte is ignored; with no engine
    // selected, the first is selected.
    ASSERT_EQ(TtsGetLanguage(h, u"hey", 2, 5, 0, name), 0);
    // Kind 2 goes through the ConvertUnicode handler, which copies characters and leaves the
    // length at 2, so the language procedure sees "he" and 2. Only this call adds to procedure 39.
    EXPECT_EQ(seen, "he/2");
    EXPECT_EQ(server.count(39), 1);
}

// ---- dictionaries -------------------------------------------------------------

struct MgrDict : Services {};

TEST_F(MgrDict, WordAndTranscriptionLimits) {
    start();
    const std::string w40(40, 'w'), w41(41, 'w');
    EXPECT_EQ(TtsAddUsrDictEntry(h, 8000, w40.c_str(), "t"), 0);
    EXPECT_EQ(server.count(0), 1) << "a 40-character word reaches the server";
    // A 41-character word or a 1025-byte transcription gives TTS_ERR_TOO_LONG; 40 and 1024 are the
    // limits.
    EXPECT_EQ(TtsAddUsrDictEntry(h, 8000, w41.c_str(), "t"), TTS_ERR_TOO_LONG);
    EXPECT_EQ(TtsAddUsrDictEntry(h, 8000, "w", std::string(1025, 't').c_str()), TTS_ERR_TOO_LONG);
    EXPECT_EQ(TtsUpdateUsrDictEntry(h, 8000, -1, w41.c_str(), "t"), TTS_ERR_TOO_LONG);
    // Index -1 names the entry by its word, so a null word is refused.
    EXPECT_EQ(TtsDeleteUsrDictEntry(h, 8000, -1, nullptr), TTS_ERR_BAD_ARGUMENT);
    char word[41] = {}, trans[1025];
    std::memcpy(word, w41.data(), 40);
    std::string longWord = w41;
    EXPECT_EQ(TtsGetUsrDictEntry(h, 8000, -1, longWord.data(), trans), TTS_ERR_BAD_ARGUMENT) << "-39, not -35";
    // Kind 2 is refused by TtsGenUsrDict.
    EXPECT_EQ(TtsGenUsrDict(h, "a.txt", 2, "a.dic"), TTS_ERR_BAD_ARGUMENT);
    EXPECT_EQ(server.count(0), 1);
    // None of procedures 65, 2, 20 or 11 is counted: every refusal above stays in the library.
    EXPECT_EQ(server.count(65) + server.count(2) + server.count(20) + server.count(11), 0);
    EXPECT_EQ(server.lastError(h), TTS_ERR_BAD_ARGUMENT);
}

TEST_F(MgrDict, EntriesNamedByIndexSendAnEmptyWord) {
    std::vector<std::string> words;
    // The handler records the word each delete sends, so the order of the two calls below is
    // checked.
    server.handle<TtsServDeleteUsrDictEntry>([&words](CallContext&, int32_t, int32_t, int32_t, const char* word) {
        words.push_back(word);
        return int32_t{0};
    });
    server.handle<TtsServGetUsrDictEntry>(
        [](CallContext&, int32_t, int32_t, int32_t index, char* word, char* trans) {
            // For a real index the handler fills all 40 bytes of the word with no terminator.
            if (index != -1) std::memset(word, 'f', 40);  // a word filling its field
            std::memset(trans, 'p', 1024);
            return int32_t{0};
        });
    start();
    EXPECT_EQ(TtsDeleteUsrDictEntry(h, 8000, 3, "given"), 0);
    EXPECT_EQ(TtsDeleteUsrDictEntry(h, 8000, -1, "given"), 0);
    // Index 3 sends an empty word, while -1 sends the given one.
    EXPECT_EQ(words, (std::vector<std::string>{"", "given"}));
    char word[42], trans[1026];
    std::memset(word, '#', sizeof word);
    std::memset(trans, '#', sizeof trans);
    // An empty word with index 0 asks for the entry by its index.
    word[0] = '\0';
    ASSERT_EQ(TtsGetUsrDictEntry(h, 8000, 0, word, trans), 0);
    // The library ends the word after 40 bytes and the transcription after 1024, and leaves the
    // following byte as '#'.
    EXPECT_EQ(std::string(word), std::string(40, 'f'));
    EXPECT_EQ(word[41], '#');
    EXPECT_EQ(std::string(trans), std::string(1024, 'p'));
    EXPECT_EQ(trans[1025], '#');
}

TEST(MgrDictUnconnected, RuleTablesSayNotNowDictionariesNoServer) {
    vctest::TestEnv env;
    // With no instance, rule table unloads answer TTS_ERR_NOT_NOW, while dictionary unloads answer
    // TTS_ERR_NO_SERVER.
    EXPECT_EQ(TtsUnloadRuleTable(6000, 1), TTS_ERR_NOT_NOW);
    EXPECT_EQ(TtsUnloadAllRuleTables(6000), TTS_ERR_NOT_NOW);
    EXPECT_EQ(TtsUnloadUsrDict(6000, 8000), TTS_ERR_NO_SERVER);
    EXPECT_EQ(TtsUnloadAllUsrDict(6000), TTS_ERR_NO_SERVER);
}

TEST_F(MgrDict, LocalModePassesPaths) {
    std::string path;
    server.handle<TtsServLoadUsrDict>([&path](CallContext&, int32_t, int32_t* dict, const char* p) {
        path = p;
        *dict = 8001;
        return int32_t{0};
    });
    start();
    int32_t dict = 0;
    // The server opens the path on its own side: the library does not look.
    ASSERT_EQ(TtsLoadUsrDict(h, &dict, "/nowhere/user.dic"), 0);
    EXPECT_EQ(dict, 8001);
    EXPECT_EQ(path, "/nowhere/user.dic");
    // Procedure 90 is not called, because in local mode only the path is sent.
    EXPECT_EQ(server.count(90), 0);
}

// ---- a server elsewhere ----------------------------------------------------------

struct MgrDictRemote : ::testing::Test {
    vctest::TestEnv env;
    ScriptServer server;
    int32_t h = 0;
    std::filesystem::path dir;

    // Network mode is chosen through setNetwork, and the server listens on a named-pipe transport
    // instead of publishing.
    void start() {
        setNetwork("Location", "Network");
        setNetwork("Protocol", "ncacn_np");
        ASSERT_TRUE(server.listen("ncacn_np", "\\pipe\\H&TVCV1"));
        TtsSysInfo info{};
        ASSERT_EQ(TtsInitialize(&h, 0, &info), 0);
        // The process id keeps the directories of concurrent test processes apart.
        dir = std::filesystem::path(::testing::TempDir()) / ("mgrdict." + std::to_string(getpid()));
        std::filesystem::create_directories(dir);
    }
    void TearDown() override {
        if (h) TtsUninitialize(h);
        std::error_code ec;
        // The error_code overload keeps a failed cleanup from throwing in TearDown.
        if (!dir.empty()) std::filesystem::remove_all(dir, ec);
    }
    std::string file(const std::string& name, const std::string& bytes) {
        std::string p = (dir / name).string();
        // The temporary stream is closed at the end of the statement, so the file is complete
        // before its path is used.
        std::ofstream(p, std::ios::binary) << bytes;
        return p;
    }
    static std::string contents(const std::string& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
};

// The length 12 takes the literal's eleven bytes plus its closing NUL, so the data holds two NULs
// as well as CR LF and a 0xff byte.
const std::string kBinary("DIC\0\r\n\xff end", 12);

TEST_F(MgrDictRemote, FilesAreSentWhole) {
    struct Got {
        std::string name, bytes;
        int32_t kind;
    };
    std::vector<Got> got;
    server.handle<TtsServLoadClientFile>([&got](CallContext&, int32_t, int32_t* handle, const char* name,
                                                int32_t length, const uint8_t* bytes, int32_t kind) {
        // The bytes are copied by length, so embedded NULs survive.
        got.push_back({name, std::string(reinterpret_cast<const char*>(bytes), static_cast<size_t>(length)), kind});
        *handle = 8000 + static_cast<int32_t>(got.size());
        return int32_t{0};
    });
    start();
    const std::string p = file("user.dic", kBinary);
    int32_t dict = 0, table = 0;
    ASSERT_EQ(TtsLoadUsrDict(h, &dict, p.c_str()), 0);
    ASSERT_EQ(TtsLoadRuleTable(h, &table, p.c_str()), 0);
    EXPECT_EQ(dict, 8001);
    EXPECT_EQ(table, 8002);
    ASSERT_EQ(got.size(), 2u);
    // Only the file name, without its directory, reaches the server. The bytes arrive unchanged,
    // and the kind is 0 for a dictionary and 1 for a rule table.
    EXPECT_EQ(got[0].name, "user.dic");
    EXPECT_EQ(got[0].bytes, kBinary);
    EXPECT_EQ(got[0].kind, 0);
    EXPECT_EQ(got[1].kind, 1);
}

TEST_F(MgrDictRemote, MissingAndOversizedFilesMakeNoCall) {
    start();
    int32_t dict = 0;
    EXPECT_EQ(TtsLoadUsrDict(h, &dict, (dir / "missing.dic").c_str()), TTS_ERR_NO_FILE);
    EXPECT_EQ(TtsGenUsrDict(h, (dir / "missing.txt").c_str(), 0, (dir / "out.dic").c_str()), TTS_ERR_NO_FILE);
    // kFileMax + 1 bytes is one byte over the limit.
    const std::string big = file("big.dic", std::string(kFileMax + 1, 'x'));
    EXPECT_EQ(TtsLoadRuleTable(h, &dict, big.c_str()), TTS_ERR_FILE_TOO_LARGE);
    // Missing and oversized files are refused before any call.
    EXPECT_EQ(server.count(90) + server.count(91), 0);
}

TEST_F(MgrDictRemote, CompiledAndSavedDictionariesComeBackToTheirPath) {
    std::string source;
    server.handle<TtsServGenRemoteUsrDict>([&source](CallContext& c, int32_t, const char* name, const char* text,
                                                     int32_t length, int32_t, const char* dictName,
                                                     const char* path) {
        source = std::string(name) + "|" + std::string(text, static_cast<size_t>(length)) + "|" + dictName;
        // The callback's value is the client's answer to the write. Returning it makes a failed
        // write the procedure's result.
        return vcrpc::callback<TtsCliWriteFile>(c, path, static_cast<int32_t>(kBinary.size()),
                                                reinterpret_cast<const uint8_t*>(kBinary.data()))
            .value;
    });
    server.handle<TtsServSaveRemoteUsrDict>([](CallContext& c, int32_t, int32_t, const char*, const char* path) {
        const std::string saved = "saved";
        return vcrpc::callback<TtsCliWriteFile>(c, path, 5, reinterpret_cast<const uint8_t*>(saved.data())).value;
    });
    start();
    const std::string src = file("words.txt", "one\r\ntwo\r\n");
    const std::string target = (dir / "words.dic").string();
    ASSERT_EQ(TtsGenUsrDict(h, src.c_str(), 1, target.c_str()), 0);
    // The source goes to the server under its base name, with CR LF turned into LF, and the
    // dictionary is also named by its base name.
    EXPECT_EQ(source, "words.txt|one\ntwo\n|words.dic");
    EXPECT_EQ(contents(target), kBinary);
    const std::string old = file("old.dic", "previous contents");
    ASSERT_EQ(TtsSaveUsrDict(h, 8001, old.c_str()), 0);
    EXPECT_EQ(contents(old), "saved");
    // Three entries remain: words.txt, words.dic and old.dic.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 3) << "no temporary file is left";
}

// A network save treats the target as a local save does: its mode is kept,
// a read-only file is refused (and the caller told), a link is followed.
TEST_F(MgrDictRemote, SavedCopiesKeepModeRefuseReadOnlyAndFollowLinks) {
    server.handle<TtsServSaveRemoteUsrDict>([](CallContext& c, int32_t, int32_t, const char*, const char* path) {
        const std::string saved = "saved";
        return vcrpc::callback<TtsCliWriteFile>(c, path, 5, reinterpret_cast<const uint8_t*>(saved.data())).value;
    });
    start();
    // The lambda returns the permission bits, or 0 when stat fails.
    auto mode = [](const std::string& p) {
        struct stat st {};
        return stat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0u;
    };
    const std::string priv = file("private.dic", "old");
    ASSERT_EQ(chmod(priv.c_str(), 0600), 0);
    ASSERT_EQ(TtsSaveUsrDict(h, 8001, priv.c_str()), 0);
    EXPECT_EQ(contents(priv), "saved");
    EXPECT_EQ(mode(priv), 0600u);

    const std::string locked = file("locked.dic", "old");
    ASSERT_EQ(chmod(locked.c_str(), 0444), 0);
    // The write callback answers TTS_ERR_NO_FILE, the handler returns it, and the old contents
    // stay.
    EXPECT_EQ(TtsSaveUsrDict(h, 8001, locked.c_str()), TTS_ERR_NO_FILE);
    EXPECT_EQ(contents(locked), "old");

    const std::string target = file("target.dic", "old");
    ASSERT_EQ(chmod(target.c_str(), 0640), 0);
    const std::string link = (dir / "link.dic").string();
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    ASSERT_EQ(TtsSaveUsrDict(h, 8001, link.c_str()), 0);
    // The link stays a link; the write went to its target, which keeps 0640.
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(contents(target), "saved");
    EXPECT_EQ(mode(target), 0640u);

    const std::string fresh = (dir / "fresh.dic").string();
    ASSERT_EQ(TtsSaveUsrDict(h, 8001, fresh.c_str()), 0);
    EXPECT_EQ(mode(fresh), 0600u);  // a new copy is private
}

TEST_F(MgrDictRemote, TheServerCannotWriteAnyOtherPath) {
    std::string elsewhere;
    std::vector<int32_t> answers;
    server.handle<TtsServSaveRemoteUsrDict>(
        [&](CallContext& c, int32_t, int32_t, const char*, const char*) {
            answers.push_back(vcrpc::callback<TtsCliWriteFile>(c, elsewhere.c_str(), 1,
                                                               reinterpret_cast<const uint8_t*>("x"))
                                  .value);
            return int32_t{0};
        });
    server.handle<TtsServLoadClientFile>([&](CallContext& c, int32_t, int32_t*, const char*, int32_t,
                                             const uint8_t*, int32_t) {
        // Outside a compile or save call nothing is written at all.
        answers.push_back(
            vcrpc::callback<TtsCliWriteFile>(c, elsewhere.c_str(), 1, reinterpret_cast<const uint8_t*>("x")).value);
        return int32_t{0};
    });
    start();
    // elsewhere is set after start, and both lambdas capture it by reference, so they read it at
    // call time.
    elsewhere = (dir / "planted").string();
    const std::string target = (dir / "mine.dic").string();
    ASSERT_EQ(TtsSaveUsrDict(h, 8001, target.c_str()), 0);
    const std::string p = file("user.dic", "d");
    int32_t dict = 0;
    ASSERT_EQ(TtsLoadUsrDict(h, &dict, p.c_str()), 0);
    // Both writes are answered TTS_ERR_NO_FILE: one asked during a save for a different path, the
    // other during a plain load.
    EXPECT_EQ(answers, (std::vector<int32_t>{TTS_ERR_NO_FILE, TTS_ERR_NO_FILE}));
    EXPECT_FALSE(std::filesystem::exists(elsewhere));
    // target does not exist because nothing wrote it, although the save returned the handler's 0.
    EXPECT_FALSE(std::filesystem::exists(target));
}

// ---- moveable memory through the library's exports ----------------------------

TEST(MgrGlobalMem, BadHandlesAreRefused) {
    // Zero, negative and the largest int32 all serve as handles that name no block.
    for (int32_t bad : {0, -1, -12345, 0x7fffffff}) {
        EXPECT_EQ(VcGlobalLock(bad), nullptr) << bad;
        EXPECT_EQ(VcGlobalUnlock(bad), -1) << bad;
        EXPECT_EQ(VcGlobalFree(bad), 0) << bad;
        EXPECT_EQ(VcGlobalSize(bad), 0u) << bad;
    }
    const int32_t h = VcGlobalAlloc(64);
    ASSERT_GT(h, 0);
    auto* p = static_cast<unsigned char*>(VcGlobalLock(h));
    ASSERT_NE(p, nullptr);
    // The last byte of a new 64-byte block reads 0.
    EXPECT_EQ(p[63], 0);
    EXPECT_EQ(VcGlobalUnlock(h), 0);
    // A second unlock without a lock in between fails with -1.
    EXPECT_EQ(VcGlobalUnlock(h), -1) << "not locked any more";
    EXPECT_EQ(VcGlobalFree(h), 1);
    EXPECT_EQ(VcGlobalFree(h), 0) << "freed twice";
    EXPECT_EQ(VcGlobalLock(h), nullptr);
    const int32_t next = VcGlobalAlloc(8);
    // The handle from a new allocation differs from the freed h.
    EXPECT_NE(next, h) << "a stale handle never names a new block";
    EXPECT_EQ(VcGlobalFree(next), 1);
}

}  // namespace
