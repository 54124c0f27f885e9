// The synthesis loop of a speech instance over the scripted fake engine:
// sample formats, marker records on the wire, pauses, the end of the text,
// stage exclusion between instances, and the client's side of stop, pause,
// resume and notifications through a scripted client.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine_rows.h"
#include "script_client.h"
#include "server/client_inst.h"
#include "server/server_window.h"
#include "server/system.h"
#include "server/trace.h"
#include "svrif/interface.h"
#include "testdict_fixture.h"
#include "trace_state.h"
#include "wavefmt/wave_format.h"

namespace {

using lce::TtsMrkRecord;
using servertest::addContexts;
using servertest::addVoices;
using servertest::FakeCopy;
using servertest::kBase;
using servertest::ScriptClient;
using servertest::setString;

constexpr int32_t kOpen = 999999999;

TtsMrkRecord rec(uint32_t type, int32_t textPos, int32_t textLen, uint32_t pcmPos, uint32_t pcmLen,
                 uint32_t data = 0) {
    return TtsMrkRecord{type, textPos, textLen, pcmPos, pcmLen, data};
}

// A sounding unit: its message record over all samples and one phoneme.
std::vector<TtsMrkRecord> spoken(int32_t textLen, uint32_t samples) {
    return {rec(1, 0, textLen, 0, samples), rec(4, 0, textLen, 0, samples, 'a')};
}

class LoopTest : public ::testing::Test {
protected:
    lcetest::TestDict dict;
    FakeCopy fake;
    std::unique_ptr<CTtsSystem> sys;
    std::shared_ptr<CClientInst> inst;
    ScriptClient client;
    std::unique_ptr<CCallClientScope> bound;
    std::string text;

    void SetUp() override {
        fake.make(dict.env.path("fakegerman.so"));
        setString(plat::kRegLocalMachine, kBase + "Engines", "German", fake.path);
        setString(plat::kRegLocalMachine, kBase + "G2P\\DEU", "Language", "German");
        addContexts("DEU", "German", {{"Plain", "text"}});
        addVoices("DEU", "German", {{"Anna", "Anna", "/v/anna.so", "Female", "Adult", "10"}});
        sys = std::make_unique<CTtsSystem>();
        inst = make();
        bound = std::make_unique<CCallClientScope>(&client);
    }
    void TearDown() override {
        bound.reset();
        inst.reset();
        sys.reset();
    }
    std::shared_ptr<CClientInst> make() {
        int32_t id = 0;
        EXPECT_EQ(sys->CreateInstance(&id, 0, nullptr), 0);
        auto i = sys->FindInstance(id);
        EXPECT_NE(i, nullptr);
        EXPECT_EQ(i->SelectEngine(1, 0), 0);
        return i;
    }
    // The engine answers where in the block the unit ends (one block here).
    void unit(const std::string& t, const std::vector<int16_t>& pcm, const std::vector<TtsMrkRecord>& records) {
        text += t;
        fake.control.addUnit(t.c_str(), length(), pcm.data(), static_cast<int32_t>(pcm.size()), records.data(),
                             static_cast<int32_t>(records.size()));
    }
    void spokenUnit(const std::string& t, int32_t samples, int16_t value = 1000) {
        unit(t, std::vector<int16_t>(static_cast<size_t>(samples), value),
             spoken(static_cast<int32_t>(t.size()), static_cast<uint32_t>(samples)));
    }
    int32_t length() const { return static_cast<int32_t>(text.size()); }

    // A whole buffer generation: its bytes and the code that ended it. Out
    // int16_t: the bytes as a reply carries them, one per element.
    template <class Out = uint8_t>
    std::vector<uint8_t> generate(int32_t format, int32_t capacity, int32_t* ended = nullptr) {
        std::vector<uint8_t> all;
        std::vector<Out> buffer(static_cast<size_t>(capacity));
        int32_t n = 0, pos = 0, last = 0;
        int32_t r = inst->TtsGenPcmBuf(text.c_str(), length(), format, 0, capacity, buffer.data(), &n, &pos, &last);
        while (r == 0) {
            for (int32_t i = 0; i < n; ++i) {
                EXPECT_EQ(buffer[static_cast<size_t>(i)] & ~0xFF, 0) << "element " << i << " is not one byte";
                all.push_back(static_cast<uint8_t>(buffer[static_cast<size_t>(i)]));
            }
            r = inst->TtsGenNextPcmBuf(capacity, buffer.data(), format, &n, &last);
        }
        if (ended) *ended = r;
        return all;
    }
    // A whole speak call on the player path.
    std::vector<int16_t> speak(int32_t width = 2, int32_t type = 0, int32_t* ended = nullptr) {
        std::vector<int16_t> all;
        TtsPcmChunk chunk{};
        EXPECT_EQ(inst->TtsInstSetSpeakInput(1, text.c_str(), length(), 0), 0);
        int32_t n = 0, last = 0;
        int32_t r = inst->TtsInstGetPcmData(4000, chunk.samples, &n, width, type);
        while (r > 0) {
            all.insert(all.end(), chunk.samples, chunk.samples + n);
            r = inst->TtsInstGetNextPcmData(4000, chunk.samples, &n, &last, width, type);
        }
        if (ended) *ended = r;
        return all;
    }
};

// ---- sample formats ----

TEST_F(LoopTest, EveryFormatGivesItsExactBytes) {
    std::vector<int16_t> pcm{0, 1000, -1000, 32767, -32768, 256, -257, 5};
    // and a sweep over the whole range, longer than the encoders' blocks
    for (int32_t v = -32768; v < 32768; v += 53) pcm.push_back(static_cast<int16_t>(v));
    auto shifted = [&](int bits) {
        std::vector<int16_t> s;
        for (int16_t v : pcm) s.push_back(static_cast<int16_t>(v >> bits));
        return s;
    };
    std::vector<uint8_t> linear, mu(pcm.size()), a(pcm.size()), eight;
    for (int16_t v : pcm) {
        linear.push_back(static_cast<uint8_t>(static_cast<uint16_t>(v) & 0xFF));
        linear.push_back(static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8));
        eight.push_back(static_cast<uint8_t>(std::clamp(127 + v / 256, 0, 255)));
    }
    MuLawEncode(0, shifted(2).data(), mu.data(), pcm.size());
    ALawEncode(0, shifted(3).data(), a.data(), pcm.size());
    EXPECT_EQ(mu[0], 0xFF);  // silence
    EXPECT_EQ(a[0], 0xD5);
    const std::vector<uint8_t>* expected[] = {&linear, &mu, &a, &eight, &linear, &eight};
    for (int32_t format = 0; format <= 5; ++format) {
        SCOPED_TRACE(format);
        fake.control.reset();
        text.clear();
        unit("Hello.", pcm, spoken(6, static_cast<uint32_t>(pcm.size())));
        int32_t ended = 0;
        EXPECT_EQ(generate(format, 1000, &ended), *expected[format]);
        EXPECT_EQ(ended, -100);
        EXPECT_EQ(inst->GetSampleFormat(), format);
        fake.control.reset();
        text.clear();
        unit("Hello.", pcm, spoken(6, static_cast<uint32_t>(pcm.size())));
        EXPECT_EQ(generate<int16_t>(format, 4000, &ended), *expected[format]) << "as reply elements";
        EXPECT_EQ(ended, -100);
    }

    // The player's width and type.
    const struct {
        int32_t width, type;
        const std::vector<uint8_t>* codes;
    } player[] = {{1, 1, &eight}, {1, 6, &a}, {1, 7, &mu}};
    for (const auto& p : player) {
        SCOPED_TRACE(p.type);
        fake.control.reset();
        text.clear();
        unit("Hello.", pcm, spoken(6, static_cast<uint32_t>(pcm.size())));
        const std::vector<int16_t> got = speak(p.width, p.type);
        EXPECT_EQ(std::vector<int16_t>(p.codes->begin(), p.codes->end()), got);
    }
    fake.control.reset();
    text.clear();
    unit("Hello.", pcm, spoken(6, static_cast<uint32_t>(pcm.size())));
    EXPECT_EQ(speak(2, 6), pcm);
}

TEST_F(LoopTest, BuffersAreAskedByCapacityAndFilledUntil500BytesAreLeft) {
    // Units of 1900 samples: 3800 bytes each, so two fill 7600 of 8000.
    for (int i = 0; i < 3; ++i) spokenUnit("Unit" + std::to_string(i) + ". ", 1900);
    std::vector<uint8_t> buffer(8000);
    int32_t n = 0, pos = 0, last = 0;
    ASSERT_EQ(inst->TtsGenPcmBuf(text.c_str(), length(), 0, 0, 8000, buffer.data(), &n, &pos, &last), 0);
    EXPECT_EQ(fake.control.pcmRequest(0), 4000);
    EXPECT_EQ(n, 7600);
    EXPECT_EQ(last, 7777);

    // A changed format generates nothing; one out of range is refused.
    const int32_t before = [&] {
        int32_t k = 0;
        while (fake.control.pcmRequest(k) >= 0) ++k;
        return k;
    }();
    EXPECT_EQ(inst->TtsGenNextPcmBuf(8000, buffer.data(), 2, &n, &last), -39);
    EXPECT_EQ(inst->TtsGenNextPcmBuf(8000, buffer.data(), 6, &n, &last), -15);
    EXPECT_EQ(fake.control.pcmRequest(before), -1);
    EXPECT_EQ(inst->TtsGenNextPcmBuf(8000, buffer.data(), 0, &n, &last), 0);
    EXPECT_EQ(n, 3800);

    EXPECT_EQ(inst->TtsGenPcmBuf("x", 1, 6, 0, 8000, buffer.data(), &n, &pos, &last), -14);
    TtsErrInfo error{};
    inst->TtsInstGetLastErrMsg(&error);
    EXPECT_EQ(error.code, -14);
}

TEST_F(LoopTest, AnEmptyTextHasNoUnit) {
    std::vector<uint8_t> buffer(1000);
    int32_t n = 0, pos = 0, last = 0;
    EXPECT_EQ(inst->TtsGenPcmBuf("", 0, 0, 0, 1000, buffer.data(), &n, &pos, &last), -21);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(inst->MarkerList(), nullptr);
    // The next generation starts afresh.
    spokenUnit("Hi.", 10);
    EXPECT_EQ(generate(0, 1000).size(), 20u);
}

// ---- markers ----

TEST_F(LoopTest, MarkerPositionsOnTheWireCountOutputBytes) {
    for (const int32_t format : {0, 2}) {
        SCOPED_TRACE(format);
        fake.control.reset();
        text.clear();
        unit("Hello.", std::vector<int16_t>(1600, 7),
             {rec(1, 0, 6, 0, 1600), rec(4, 1, 2, 1000, 300, 0x20061), rec(8, 3, 0, kOpen, 0, 42)});
        std::vector<uint8_t> buffer(4000);
        int32_t n = 0, pos = 0, last = 0;
        ASSERT_EQ(inst->TtsGenPcmBuf(text.c_str(), length(), format, 0, 4000, buffer.data(), &n, &pos, &last), 0);
        const int32_t divisor = inst->GetSampleFormat() == 0 ? 1 : 2;
        ASSERT_EQ(inst->GetChunkRecordCount(), 3);
        TtsServMrkRecord r[3];
        for (int32_t i = 0; i < 3; ++i) inst->ConvertChunkRecord(&r[i], i, divisor);
        EXPECT_EQ(r[1].type, 4);
        EXPECT_EQ(r[1].pcmPos, format == 0 ? 2000 : 1000);
        EXPECT_EQ(r[1].pcmLen, format == 0 ? 600 : 300);
        EXPECT_EQ(r[1].data, 0x61);
        EXPECT_EQ(r[1].value2, 2);
        EXPECT_EQ(r[2].type, 8);
        EXPECT_EQ(r[2].pcmPos, kOpen);
        EXPECT_EQ(r[2].data, 42);
        // The player's form keeps samples.
        TtsServMrkRecord p{};
        inst->ConvertPlayerRecord(&p, 0);
        inst->ConvertPlayerRecord(&p, 1);
        EXPECT_EQ(p.pcmPos, 1000);
        EXPECT_EQ(p.pcmLen, 300);
        // Out of range: an empty record.
        inst->ConvertChunkRecord(&p, 7, 0);
        EXPECT_EQ(p.type, 0);
    }
}

TEST_F(LoopTest, PendingMarkersAreHandedOutOnceAndKeptUpTo100) {
    TtsServMrkRecord out[120];
    EXPECT_EQ(inst->TakePendingRecords(out, 120, nullptr), -1);
    // Units without PCM keep their bookmarks and real-time controls; a reset
    // message stands for volume, pitch and rate.
    unit("A. ", {}, {rec(1, 0, 3, 0, 0, 128), rec(8, 0, 1, 5, 0, 7), rec(16, 1, 1, 0, 0, 0x50002),
                     rec(2, 0, 1, 0, 0)});
    spokenUnit("B.", 50);
    speak();
    ASSERT_EQ(inst->GetMrkCount(), 5);
    int32_t base = -1;
    ASSERT_EQ(inst->TakePendingRecords(out, 120, &base), 5);
    const TtsServMrkRecord want[] = {{1024, 0, 0, 0, 0, 1, 0},
                                     {256, 0, 0, 0, 0, 2, 0},
                                     {512, 0, 0, 0, 0, 4, 0},
                                     {8, 0, 1, 5, 0, 7, 0},
                                     {256, 0, 0, 0, 0, 0x50002, 0}};
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(out[i].type, want[i].type);
        EXPECT_EQ(out[i].textPos, want[i].textPos);
        EXPECT_EQ(out[i].pcmPos, want[i].pcmPos);
        EXPECT_EQ(out[i].data, want[i].data);
        EXPECT_EQ(out[i].value2, 0);
    }
    EXPECT_EQ(inst->TakePendingRecords(out, 120, &base), -1);

    // 3 x 40 bookmarks: the area keeps 100.
    fake.control.reset();
    text.clear();
    std::vector<TtsMrkRecord> marks{rec(1, 0, 3, 0, 0)};
    for (uint32_t i = 0; i < 40; ++i) marks.push_back(rec(8, 0, 1, 0, 0, i));
    for (int i = 0; i < 3; ++i) unit("M. ", {}, marks);
    spokenUnit("End.", 20);
    speak();
    EXPECT_EQ(inst->GetMrkCount(), 100);
}

// ---- pauses and the end of the text ----

TEST_F(LoopTest, APauseOnlyUnitIsSilenceFromTheMarkerList) {
    spokenUnit("Hello. ", 500);
    unit("\x1bP100 ", {}, {rec(1, 0, 6, 0, 0), rec(32, 0, 6, 0, 0, 100)});
    int32_t freq = 0;
    inst->TtsInstGetFreq(&freq);
    const int64_t pause = PauseSamples(freq, 100);
    ASSERT_GT(pause, 0);
    int32_t ended = 0;
    const std::vector<int16_t> got = speak(2, 0, &ended);
    EXPECT_EQ(ended, -100);
    ASSERT_EQ(static_cast<int64_t>(got.size()), 500 + pause);
    EXPECT_EQ(std::count(got.begin(), got.begin() + 500, 1000), 500);
    EXPECT_EQ(std::count(got.begin() + 500, got.end(), 0), pause);
}

TEST_F(LoopTest, TheEndOfTheTextIsNotifiedOnce) {
    spokenUnit("One. ", 300);
    spokenUnit("Two.", 300);
    int32_t ended = 0;
    EXPECT_EQ(speak(2, 0, &ended).size(), 600u);
    EXPECT_EQ(ended, -100);
    ASSERT_EQ(client.notes.size(), 1u);
    EXPECT_EQ(client.notes[0], (std::array<int32_t, 4>{1, 7000, 2, 0}));
}

// ---- two instances ----

TEST_F(LoopTest, NoStageEverHasTwoHolders) {
    auto other = make();
    for (int i = 0; i < 60; ++i) spokenUnit("U" + std::to_string(i % 10) + ". ", 40);
    const std::string all = text;
    auto run = [&](CClientInst* in) {
        std::vector<uint8_t> buffer(200);
        int32_t n = 0, pos = 0, last = 0;
        int32_t r = in->TtsGenPcmBuf(all.c_str(), static_cast<int32_t>(all.size()), 0, 0, 200, buffer.data(), &n,
                                     &pos, &last);
        while (r == 0) r = in->TtsGenNextPcmBuf(200, buffer.data(), 0, &n, &last);
    };
    std::thread a(run, inst.get()), b(run, other.get());
    a.join();
    b.join();
    for (int32_t stage : {1, 2, 4}) {
        SCOPED_TRACE(stage);
        EXPECT_EQ(fake.control.stageHolders(stage), 1);
    }
}

// ---- stop, pause and resume through the client ----

TEST_F(LoopTest, AStopForALaterSentenceWaitsUntilItIsGenerated) {
    for (int i = 0; i < 4; ++i) spokenUnit("S" + std::to_string(i) + ". ", 100);
    TtsPcmChunk chunk{};
    ASSERT_EQ(inst->TtsInstSetSpeakInput(1, text.c_str(), length(), 0), 0);
    int32_t n = 0, last = 0;
    ASSERT_EQ(inst->TtsInstGetPcmData(4000, chunk.samples, &n, 2, 0), 100);
    EXPECT_EQ(inst->StopSpeechEx(1, 2), 0);
    EXPECT_TRUE(client.breaks.empty());
    EXPECT_EQ(inst->BreakRequest().type, 1);
    // The second sentence: still pending.
    ASSERT_EQ(inst->TtsInstGetNextPcmData(4000, chunk.samples, &n, &last, 2, 0), 100);
    EXPECT_TRUE(client.breaks.empty());
    // The third: handed over where the list puts it, and no longer pending.
    ASSERT_EQ(inst->TtsInstGetNextPcmData(4000, chunk.samples, &n, &last, 2, 0), 100);
    ASSERT_EQ(client.breaks.size(), 1u);
    EXPECT_EQ(client.breaks[0][0], 1);
    EXPECT_EQ(client.breaks[0][1], inst->MarkerList()->Head()->pcmEnd);
    EXPECT_EQ(inst->BreakRequest().type, 0);
}

// Units "One two three. " (words of 100 samples, bytes 0..600) and "Four
// five. " (bytes 600..1000), each one chunk; the first is generated and the
// client plays it. A stop after a later word is handed over as soon as that
// word is generated: at once when it is the unit's last.
TEST_F(LoopTest, AStopAfterALaterWordIsHandedOverOnceThatWordIsGenerated) {
    const struct {
        int32_t play, count;
        bool atOnce;     // placed by the request itself
        int32_t result;  // of the request
        int32_t position;
    } rows[] = {
        {2 * 50, 1, true, 0, 2 * 200},    // in "one": the end of "two"
        {2 * 150, 1, true, 0, 2 * 300},   // in "two": "three" ends the unit, and its end is known
        {2 * 50, 2, true, 0, 2 * 300},    // in "one": two words on, the unit's last
        {2 * 50, 0, true, 0, 2 * 100},    // the start of the next word
        {2 * 250, 1, false, -14, -1},     // in "three": no word follows in its unit
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.play) + "/" + std::to_string(row.count));
        fake.control.reset();
        text.clear();
        client.calls.clear();
        client.breaks.clear();
        unit("One two three. ", std::vector<int16_t>(300, 5),
             {rec(1, 0, 15, 0, 300), rec(2, 0, 3, 0, 100), rec(2, 4, 3, 100, 100), rec(2, 8, 5, 200, 100)});
        unit("Four five. ", std::vector<int16_t>(200, 5),
             {rec(1, 0, 11, 0, 200), rec(2, 0, 4, 0, 100), rec(2, 5, 4, 100, 100)});
        TtsPcmChunk chunk{};
        ASSERT_EQ(inst->TtsInstSetSpeakInput(1, text.c_str(), length(), 0), 0);
        int32_t n = 0, last = 0;
        ASSERT_EQ(inst->TtsInstGetPcmData(4000, chunk.samples, &n, 2, 0), 300);
        client.play = row.play;
        EXPECT_EQ(inst->StopSpeechEx(2, row.count), row.result);
        EXPECT_EQ(client.breaks.size(), row.atOnce ? 1u : 0u);
        while (inst->TtsInstGetNextPcmData(4000, chunk.samples, &n, &last, 2, 0) > 0) {
        }
        if (row.position < 0) {
            EXPECT_TRUE(client.breaks.empty());
        } else {
            ASSERT_EQ(client.breaks.size(), 1u);
            EXPECT_EQ(client.breaks[0], (std::array<int32_t, 2>{1, row.position}));
        }
        EXPECT_EQ(inst->BreakRequest().type, 0);
        inst->TtsInstEndSpeak();
    }
}

// Stop, pause and resume requests from a second connection while the loop
// generates: the requests stay pending (a far sentence, an absent bookmark)
// so the loop keeps retrying them beside the other thread.
TEST_F(LoopTest, RequestsFromAnotherConnectionMeetTheRunningLoopSafely) {
    for (int i = 0; i < 60; ++i)
        unit("Word word. ", std::vector<int16_t>(300, 5),
             {rec(1, 0, 11, 0, 300), rec(2, 0, 4, 0, 150), rec(2, 5, 4, 150, 150)});
    inst->SetStatus(M_SYSTEM_SPEAK);
    ScriptClient player;
    std::atomic<bool> done{false};
    size_t samples = 0;
    std::thread loop([&] {
        CCallClientScope scope(&player);
        samples = speak().size();
        done = true;
    });
    for (int32_t round = 0; !done; ++round) {
        client.play = (round * 97) % 36000;
        inst->StopSpeechEx(1, 1000);
        inst->PauseSpeechEx(3, 7);
        inst->TtsInstResumeSpeech();
        inst->ResumeSpeechEx(2, 1, 0);
    }
    loop.join();
    EXPECT_GT(samples, 0u);
    inst->SetStatus(M_SYSTEM_IDLE);
    inst->TtsInstEndSpeak();
}

// Units "First. " (0..7), "Mark. " (7..13, bookmark 42 at sample 40) and
// "Last." (13..18), 100 samples each; the first two are generated and the
// client plays the second.
TEST_F(LoopTest, ResumeByUnitKindAndType) {
    const struct {
        int32_t type, kind, count;
        int32_t status;
        int32_t result;
        size_t stops;
        int32_t target;
    } rows[] = {
        {1, 0, 0, M_SYSTEM_SPEAK, 0, 1, 0},     // from the beginning
        {2, 0, 0, M_SYSTEM_PAUSE, 0, 1, 0},     //
        {2, 1, 0, M_SYSTEM_SPEAK, 0, 1, 7},     // the unit being played
        {2, 1, 5, M_SYSTEM_SPEAK, -14, 0, 0},   // not that many units back
        {2, 3, 42, M_SYSTEM_SPEAK, 0, 1, 7},    // a generated bookmark
        {2, 3, 99, M_SYSTEM_SPEAK, -14, 0, 0},  // none such
        {1, 1, 1, M_SYSTEM_SPEAK, 0, 1, 13},    // one unit further on, read ahead
        {1, 3, 42, M_SYSTEM_SPEAK, 0, 1, 7},    // a bookmark of the unit being generated: in that unit
        {2, 2, 0, M_SYSTEM_SPEAK, -14, 0, 0},   // units without words
        {1, 2, 0, M_SYSTEM_SPEAK, -14, 1, 0},   // read on to the end: goes on where it was
        {1, 4, 0, M_SYSTEM_SPEAK, -14, 0, 0},   // no such kind: the client is not asked
        {3, 1, 0, M_SYSTEM_SPEAK, -14, 0, 0},   // no such type
        {1, 1, -1, M_SYSTEM_SPEAK, -14, 0, 0},  // a negative count
        {1, 0, 0, M_SYSTEM_IDLE, -22, 0, 0},    // neither speaking nor paused
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.type) + "/" + std::to_string(row.kind) + "/" + std::to_string(row.count));
        TtsPcmChunk chunk{};
        fake.control.reset();
        text.clear();
        spokenUnit("First. ", 100);
        unit("Mark. ", std::vector<int16_t>(100, 3), {rec(1, 0, 6, 0, 100), rec(8, 0, 1, 40, 0, 42)});
        spokenUnit("Last.", 100);
        ASSERT_EQ(inst->TtsInstSetSpeakInput(1, text.c_str(), length(), 0), 0);
        int32_t n = 0, last = 0;
        ASSERT_GT(inst->TtsInstGetPcmData(4000, chunk.samples, &n, 2, 0), 0);
        ASSERT_GT(inst->TtsInstGetNextPcmData(4000, chunk.samples, &n, &last, 2, 0), 0);
        client.calls.clear();
        client.notes.clear();
        client.play = 220;  // inside the second unit
        inst->SetStatus(row.status);
        EXPECT_EQ(inst->ResumeSpeechEx(row.type, row.kind, row.count), row.result);
        EXPECT_EQ(client.count("stop"), row.stops);
        if (row.result == 0) {
            ASSERT_EQ(client.notes.size(), 1u);
            EXPECT_EQ(client.notes[0], (std::array<int32_t, 4>{15, 7012, 0, 0}));
            EXPECT_TRUE(inst->ResumeRequest().pending);
            EXPECT_EQ(inst->ResumeRequest().unitKind, row.kind);
            EXPECT_EQ(inst->ResumeRequest().target, row.target);
        }
        if (row.kind == 4) {
            EXPECT_TRUE(client.calls.empty());
        }
        if (row.kind == 3 && row.result == 0) {
            EXPECT_EQ(inst->ResumeRequest().skip, 40);
        }
        inst->SetStatus(M_SYSTEM_IDLE);
        inst->TtsInstEndSpeak();
    }
}

TEST_F(LoopTest, AClientWhoseCallbacksFailLeavesTheInstanceUsable) {
    spokenUnit("One. ", 100);
    spokenUnit("Two.", 100);
    client.fail = -1727;  // the call to the client failed
    int32_t ended = 0;
    EXPECT_EQ(speak(2, 0, &ended).size(), 200u);
    EXPECT_EQ(ended, -1727);  // the end-of-text notification failed
    EXPECT_EQ(inst->StopSpeechEx(1, 0), -22);
    inst->SetStatus(M_SYSTEM_SPEAK);
    EXPECT_EQ(inst->ResumeSpeechEx(1, 0, 0), -22);
    inst->SetStatus(M_SYSTEM_IDLE);

    // A placed break whose hand-over fails gives the client's code.
    client.fail = 0;
    fake.control.reset();
    text.clear();
    spokenUnit("One. ", 100);
    spokenUnit("Two.", 100);
    TtsPcmChunk chunk{};
    ASSERT_EQ(inst->TtsInstSetSpeakInput(1, text.c_str(), length(), 0), 0);
    int32_t n = 0;
    ASSERT_EQ(inst->TtsInstGetPcmData(4000, chunk.samples, &n, 2, 0), 100);
    struct FailingBreak : ScriptClient {
        int32_t SetBreakPos(int32_t, int32_t) override { return -1727; }
    } failing;
    {
        CCallClientScope scope(&failing);
        EXPECT_EQ(inst->StopSpeechEx(1, 0), -1727);
    }
    EXPECT_EQ(inst->BreakRequest().type, 0);

    // Without any client bound, the callbacks fail but nothing breaks.
    bound.reset();
    fake.control.reset();
    text.clear();
    spokenUnit("Again.", 30);
    EXPECT_EQ(generate(0, 1000, &ended).size(), 60u);
    EXPECT_EQ(ended, kNoCallClient);
}

TEST_F(LoopTest, AResumedSpeakCallStartsAtTheBookmark) {
    auto script = [&] {
        fake.control.reset();
        text.clear();
        spokenUnit("First. ", 100);
        unit("Mark. ", std::vector<int16_t>(100, 3), {rec(1, 0, 6, 0, 100), rec(8, 0, 1, 40, 0, 42)});
        spokenUnit("Last.", 100, 5);
    };
    script();
    TtsPcmChunk chunk{};
    ASSERT_EQ(inst->TtsInstSetSpeakInput(1, text.c_str(), length(), 0), 0);
    int32_t n = 0, last = 0;
    ASSERT_EQ(inst->TtsInstGetPcmData(4000, chunk.samples, &n, 2, 0), 100);
    ASSERT_EQ(inst->TtsInstGetNextPcmData(4000, chunk.samples, &n, &last, 2, 0), 100);
    EXPECT_EQ(inst->IsJumpControlOn(), 1);
    inst->SetStatus(M_SYSTEM_PAUSE);
    client.play = 220;
    ASSERT_EQ(inst->ResumeSpeechEx(2, 3, 42), 0);
    inst->SetStatus(M_SYSTEM_SPEAK);

    // The text is read again from its start; the first unit is passed over
    // and the samples before the bookmark are dropped.
    ASSERT_EQ(inst->IsJumpControlOn(), 0);
    script();
    ASSERT_EQ(inst->TtsInstGetPcmData(4000, chunk.samples, &n, 2, 0), 60);
    EXPECT_EQ(chunk.samples[0], 3);
    EXPECT_FALSE(inst->ResumeRequest().pending);
    ASSERT_EQ(inst->TtsInstGetNextPcmData(4000, chunk.samples, &n, &last, 2, 0), 100);
    EXPECT_EQ(chunk.samples[0], 5);
}

TEST_F(LoopTest, EngineFailuresPassThroughAndFreeTheStage) {
    spokenUnit("One.", 100);
    fake.control.queueResult(28, -32);
    std::vector<uint8_t> buffer(1000);
    int32_t n = 0, pos = 0, last = 0;
    svr::traceState().checkedLevels |= TraceLevelMask(kTraceMajor);
    svr::traceState().windowExists = true;  // the pane keeps lines only with a window
    TraceAddInstance(inst->Id());
    EXPECT_EQ(inst->TtsGenPcmBuf(text.c_str(), length(), 0, 0, 1000, buffer.data(), &n, &pos, &last), -32);
    // The server says so itself, not only through the client's answer.
    EXPECT_NE(TracePaneText().find("GetPcmData failed (-32)"), std::string::npos) << TracePaneText();
    TraceRemoveInstance(inst->Id());
    // The synthesis stage was given back: another instance gets it.
    auto other = make();
    fake.control.reset();
    text.clear();
    spokenUnit("Two.", 10);
    EXPECT_EQ(other->TtsGenPcmBuf(text.c_str(), length(), 0, 0, 1000, buffer.data(), &n, &pos, &last), 0);
    EXPECT_EQ(n, 20);
}

// A unit the engine refuses is passed over, as the speech goes on, but not
// in silence: the trace names it at once, and the end of the generation
// answers -23, the instance's last error, where it would answer -100. A
// phonetic string with a refused unit fails with the same code.
TEST_F(LoopTest, ARefusedUnitFailsTheEndAndTheSpeechGoesOn) {
    spokenUnit("One. ", 100, 7);
    spokenUnit("Two.", 50, 9);
    fake.control.queueResult(35, -101);  // the linguistic stage refuses "One."
    svr::traceState().checkedLevels |= TraceLevelMask(kTraceMajor);
    svr::traceState().windowExists = true;
    TraceAddInstance(inst->Id());
    int32_t ended = 0;
    const std::vector<uint8_t> bytes = generate(2, 1000, &ended);
    EXPECT_EQ(ended, -23);
    EXPECT_EQ(bytes.size(), 50u) << "the second unit's 50 samples";
    EXPECT_NE(TracePaneText().find("refused the text unit at 0 (5 characters, code -101)"), std::string::npos)
        << TracePaneText();
    TtsErrInfo error{};
    inst->TtsInstGetLastErrMsg(&error);
    EXPECT_EQ(error.code, -23);
    // After the end, the next call still says so.
    int32_t n = 0, last = 0;
    std::vector<uint8_t> more(1000);
    EXPECT_EQ(inst->TtsGenNextPcmBuf(1000, more.data(), 2, &n, &last), -23);

    // The player's path alike.
    fake.control.reset();
    text.clear();
    spokenUnit("One. ", 100, 7);
    spokenUnit("Two.", 50, 9);
    fake.control.queueResult(35, -101);
    const std::vector<int16_t> heard = speak(2, 0, &ended);
    EXPECT_EQ(ended, -23);
    EXPECT_EQ(heard.size(), 50u);

    // The next text starts clean.
    fake.control.reset();
    text.clear();
    spokenUnit("Three.", 30);
    generate(2, 1000, &ended);
    EXPECT_EQ(ended, -100);

    fake.control.reset();
    text.clear();
    spokenUnit("Hello. ", 10);
    inst->SetStatus(M_SYSTEM_IDLE);
    fake.control.queueResult(24, -32);
    char out[64] = {};
    int32_t capacity = sizeof out;
    EXPECT_EQ(inst->TtsInstGenPhonString(text.c_str(), length(), 0, out, 2, &capacity), -23);
    EXPECT_NE(TracePaneText().find("refused the text unit at 0 (7 characters, code -32): no phonetic string"),
              std::string::npos)
        << TracePaneText();
    EXPECT_EQ(inst->TtsInstGetStatus(), M_SYSTEM_IDLE);
    TraceRemoveInstance(inst->Id());
}

// ---- phonetic output ----

TEST_F(LoopTest, PhoneticStrings) {
    char out[64] = {};
    int32_t capacity = sizeof out;
    EXPECT_EQ(inst->TtsInstGenPhonString("", 0, 0, out, 2, &capacity), -21);
    EXPECT_EQ(inst->TtsInstGetStatus(), M_SYSTEM_IDLE);

    spokenUnit("Hello. ", 10);
    spokenUnit("World.", 10);
    capacity = sizeof out;
    ASSERT_EQ(inst->TtsInstGenPhonString(text.c_str(), length(), 0, out, 2, &capacity), 0);
    EXPECT_EQ(std::string(out, static_cast<size_t>(capacity)), "Hello. World.");
    EXPECT_EQ(inst->TtsInstGetStatus(), M_SYSTEM_IDLE);
    EXPECT_NE(std::string(fake.log()).find("24("), std::string::npos);

    // Not while busy.
    inst->SetStatus(M_SYSTEM_SPEAK);
    EXPECT_EQ(inst->TtsInstGenPhonString("x", 1, 0, out, 2, &capacity), -29);
    EXPECT_EQ(inst->PrepareSpeakPhonString(1, 0, 1, "x"), -29);
    inst->SetStatus(M_SYSTEM_IDLE);

    // Speaking a prepared string.
    fake.control.reset();
    unit("", std::vector<int16_t>(120, 9), spoken(3, 120));
    ASSERT_EQ(inst->PrepareSpeakPhonString(1, 0, 3, "a-b"), 0);
    EXPECT_EQ(inst->TtsInstGetStatus(), M_SYSTEM_READYSPEAK);
    ASSERT_EQ(inst->TtsInstSpeakPhonString(), 0);
    std::vector<int16_t> pcm(4000);
    EXPECT_EQ(inst->TtsInstGetPhonPcmData(4000, pcm.data()), 120);
    EXPECT_EQ(pcm[119], 9);
    EXPECT_EQ(inst->TtsInstGetPhonPcmData(4000, pcm.data()), -100);
    EXPECT_EQ(inst->TtsInstSpeakPhonString(), -21);  // the string is used up
    EXPECT_EQ(inst->GenPhonPcmFile(0, 0, nullptr, nullptr, 0, 0), 0);
}

// The transcription reads on after a language tag.
TEST_F(LoopTest, ALanguageTagDoesNotEndTheTranscription) {
    const std::string all = "Word \x1b[L=German]Mehr Text.";
    fake.control.addUnit("Word ", 5, nullptr, 0, nullptr, 0);
    fake.control.addAnswer(9, 5, nullptr, 0);   // more text wanted
    fake.control.addAnswer(10, 0, nullptr, 0);  // nothing left before the tag
    fake.control.addUnit("Mehr Text.", 10, nullptr, 0, nullptr, 0);
    char out[64] = {};
    int32_t capacity = sizeof out;
    ASSERT_EQ(inst->TtsInstGenPhonString(all.c_str(), static_cast<int32_t>(all.size()), 0, out, 2, &capacity), 0);
    EXPECT_EQ(std::string(out, static_cast<size_t>(capacity)), "Word Mehr Text.");
    EXPECT_STREQ(inst->Language(), "German");
}

}  // namespace
