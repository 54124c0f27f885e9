// Generation, playback control, markers and remote files over the local
// socket, with the server in this process and the scripted fake engine.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "engine_rows.h"
#include "registry_setup.h"
#include "server/client_inst.h"
#include "server/procedures.h"
#include "server/rpc_local_server.h"
#include "server/system.h"
#include "svrif/interface.h"
#include "svrif/server_table.h"
#include "testdict_fixture.h"

namespace {

using namespace svrif;
using lce::TtsMrkRecord;
namespace fs = std::filesystem;

// What the client's callbacks saw.
struct Seen {
    std::atomic<int32_t> stop{0}, pause{0}, resume{0}, playPos{0}, breakPos{0};
    std::atomic<int32_t> lastBreak{-1};
    std::atomic<int32_t> play{0};  // what the play-position callback answers
    std::mutex lock;
    std::string writtenPath;
    std::vector<uint8_t> written;
    std::atomic<int32_t> writeAnswer{0};  // what the write-file callback answers
};

class GenProcedures : public ::testing::Test {
protected:
    lcetest::TestDict dict;
    servertest::FakeCopy fake;
    ServerTable table;
    std::unique_ptr<CRpcLocalServer> server;
    std::thread runner;
    Seen seen;
    std::unique_ptr<TtsClient> c;
    vcrpc::ContextHandle handle;
    int32_t id = 0;
    std::string text;
    std::string savedTmp;

    void SetUp() override {
        fake.make(dict.env.path("fakegerman.so"));
        servertest::setString(plat::kRegLocalMachine, servertest::kBase + "Engines", "German", fake.path);
        servertest::setString(plat::kRegLocalMachine, servertest::kBase + "G2P\\DEU", "Language", "German");
        servertest::addContexts("DEU", "German", {{"Plain", "text"}});
        servertest::addVoices("DEU", "German", {{"Anna", "Anna", "/v/anna.so", "Female", "Adult", "10"}});

        // The server's folder goes into a folder of this test.
        const char* tmp = getenv("TMPDIR");
        savedTmp = tmp ? tmp : "";
        fs::create_directories(dict.env.path("tmp"));
        setenv("TMPDIR", dict.env.path("tmp").c_str(), 1);
        RegisterServerProcedures(table);
        server = std::make_unique<CRpcLocalServer>(table);
        std::promise<ServerStartReport> started;
        auto report = started.get_future();
        runner = std::thread([this, &started] {
            server->Start([&started](ServerStartReport r) { started.set_value(r); });
        });
        ASSERT_EQ(report.get(), ServerStartReport::Published);

        c = std::make_unique<TtsClient>(server->Binding());
        c->onCallback<TtsCliStopOutput>([this](vcrpc::CallContext&, int32_t, int32_t) { return ++seen.stop, 0; });
        countPausesAndResumes();
        c->onCallback<TtsCliGetPlayPos>([this](vcrpc::CallContext&, int32_t) {
            ++seen.playPos;
            return seen.play.load();
        });
        c->onCallback<TtsCliSetBreakPos>([this](vcrpc::CallContext&, int32_t, int32_t type, int32_t) {
            ++seen.breakPos;
            seen.lastBreak = type;
            return 0;
        });
        c->onCallback<TtsCliNotify>([](vcrpc::CallContext&, int32_t, const TtsNotifyTable&, const TtsNotifyTable&,
                                       int32_t, int32_t, int32_t, int32_t) {});
        c->onCallback<TtsCliWriteFile>([this](vcrpc::CallContext&, const char* path, int32_t length,
                                              const uint8_t* bytes) {
            std::lock_guard<std::mutex> g(seen.lock);
            seen.writtenPath = path;
            seen.written.assign(bytes, bytes + length);
            return seen.writeAnswer.load();
        });
        TtsSysInfo info{};
        ASSERT_EQ(c->call<TtsServInitialize>(&handle, &id, 0, &info).value, 0);
        ASSERT_EQ(c->call<TtsServSelectEngine>(id, 1, 0).value, 0);
    }
    void countPausesAndResumes() {
        c->onCallback<TtsCliPauseOutput>([this](vcrpc::CallContext&, int32_t, int32_t) { return ++seen.pause, 0; });
        c->onCallback<TtsCliResumeOutput>([this](vcrpc::CallContext&, int32_t, int32_t) { return ++seen.resume, 0; });
    }
    // Two units of text, the first chunk fetched and the client playing it.
    void startSpeaking() {
        unit("Eins zwei. ", 8000);
        unit("Drei. ", 8000);
        auto chunk = std::make_unique<TtsPcmChunk>();
        ASSERT_EQ(c->call<TtsServSetSpeakInput>(id, text.c_str(), 1, length(), 0).value, 0);
        int32_t n = 0;
        ASSERT_GT(c->call<TtsServGetPcmData>(id, 4000, chunk.get(), &n, 2, 0).value, 0);
        c->call<TtsServSetStatus>(id, M_SYSTEM_SPEAK);
    }
    void TearDown() override {
        fake.control.holdPcm(0);
        if (!handle.null()) c->call<TtsServUninitialize>(&handle);
        c.reset();
        server->StopListening();
        runner.join();
        server->Stop();
        server.reset();
        ProceduresShutdown();
        EXPECT_TRUE(fs::is_empty(dict.env.path("tmp")));  // the folder went at shutdown
        if (savedTmp.empty()) unsetenv("TMPDIR");
        else setenv("TMPDIR", savedTmp.c_str(), 1);
    }

    // A sounding unit of `samples` samples: its message, a word over all of
    // it and a phoneme at sample `phonemeAt`.
    void unit(const std::string& t, int32_t samples, uint32_t phonemeAt = 0) {
        text += t;
        const int32_t n = static_cast<int32_t>(t.size());
        const std::vector<int16_t> pcm(static_cast<size_t>(samples), 1000);
        const std::vector<TtsMrkRecord> records{
            {1, 0, n, 0, static_cast<uint32_t>(samples), 0},
            {2, 0, n, 0, static_cast<uint32_t>(samples), 0},
            {4, 0, n, phonemeAt, 10, 'a'}};
        fake.control.addUnit(t.c_str(), static_cast<int32_t>(text.size()), pcm.data(), samples, records.data(),
                             static_cast<int32_t>(records.size()));
    }
    int32_t length() const { return static_cast<int32_t>(text.size()); }
    int32_t status() { return c->call<TtsServGetStatus>(id).value; }
    int32_t lastError() {
        TtsErrInfo e{};
        c->call<TtsServGetLastErrMsg>(id, &e);
        return e.code;
    }
    int32_t gen(int32_t format, int32_t capacity, int32_t* count = nullptr) {
        auto chunk = std::make_unique<TtsPcmChunk>();
        int32_t n = 0, last = 0;
        const int32_t r = c->call<TtsServGenPcmBuf>(id, text.c_str(), length(), format, 0, capacity, chunk.get(), &n,
                                                     &last)
                              .value;
        if (count) *count = n;
        return r;
    }
    int32_t next(int32_t format, int32_t capacity) {
        auto chunk = std::make_unique<TtsPcmChunk>();
        int32_t n = 0, last = 0;
        return c->call<TtsServGenNextPcmBuf>(id, capacity, chunk.get(), format, &n, &last).value;
    }
};

TEST_F(GenProcedures, EdgeCases) {
    struct Case {
        const char* name;
        std::function<void()> run;
    };
    const Case cases[] = {
        {"capacities outside 1000 to 4200 and an empty text",
         [&] {
             unit("Hallo. ", 3000);
             EXPECT_EQ(gen(0, 999), -14);
             EXPECT_EQ(gen(0, 4201), -14);
             text.clear();
             EXPECT_EQ(gen(0, 1000), -21);
             EXPECT_EQ(status(), M_SYSTEM_IDLE);
             EXPECT_EQ(lastError(), -21);
         }},
        {"a next chunk with nothing generated, and one asking too much",
         [&] {
             EXPECT_EQ(next(0, 4000), -21);
             unit("Hallo. ", 6000);
             ASSERT_EQ(gen(0, 1000), 0);
             EXPECT_EQ(next(0, 999), -39);
             EXPECT_EQ(next(0, 4201), -39);
             EXPECT_EQ(lastError(), -39);
         }},
        {"byte positions of formats 3 and 4",
         [&] {
             for (const auto& [format, divisor] : {std::pair{3, 2}, {4, 1}}) {
                 SCOPED_TRACE(format);
                 fake.control.reset();
                 text.clear();
                 unit("Hallo. ", 1500, 400);
                 ASSERT_EQ(gen(format, 4000), 0);
                 std::vector<TtsServMrkRecord> records;
                 int32_t n = 0, pos = -1;
                 ASSERT_EQ(c->call<TtsServGetMrkRecords>(id, &n, &records, &pos).value, 0);
                 ASSERT_EQ(records.size(), static_cast<size_t>(n));
                 bool found = false;
                 for (const TtsServMrkRecord& m : records)
                     if (m.type == 4) {
                         EXPECT_EQ(m.pcmPos, 800 / divisor);
                         found = true;
                     }
                 EXPECT_TRUE(found);
                 c->call<TtsServStopSpeech>(id, 0);
             }
         }},
        {"all pending markers with none pending",
         [&] {
             std::vector<TtsServMrkRecord> records{TtsServMrkRecord{}};
             int32_t n = 7777, pos = 0;
             EXPECT_EQ(c->call<TtsServGetMrkRecords>(id, &n, &records, &pos).value, -1);
             EXPECT_TRUE(records.empty());
             n = 7777;
             EXPECT_EQ(c->call<TtsServGetMrkData>(id, &n, &records, &pos).value, -1);
             EXPECT_TRUE(records.empty());
         }},
        {"a pause by no unit pauses the output and keeps speaking",
         [&] {
             c->call<TtsServSetStatus>(id, M_SYSTEM_SPEAK);
             const int32_t before = seen.pause;
             EXPECT_EQ(c->call<TtsServPauseSpeechEx>(id, 0, 0, 0).value, 0);
             EXPECT_EQ(seen.pause, before + 1);
             EXPECT_EQ(status(), M_SYSTEM_SPEAK);
             EXPECT_EQ(c->call<TtsServPauseSpeechEx>(id, 0, 4, 1).value, -14);
             EXPECT_EQ(c->call<TtsServPauseSpeechEx>(id, 0, 2, -1).value, -14);
             c->call<TtsServSetStatus>(id, M_SYSTEM_IDLE);
             EXPECT_EQ(c->call<TtsServPauseSpeechEx>(id, 0, 0, 0).value, -22);
         }},
        {"a client file of a kind that cannot be loaded is refused, not stored",
         [&] {
             const uint8_t contents[] = {'a', 'b', 'c'};
             for (int32_t kind : {2, 7, -1}) {
                 int32_t h = -5;
                 EXPECT_EQ(c->call<TtsServLoadClientFile>(id, &h, "notes.txt", 3, contents, kind).value, -39);
             }
             EXPECT_FALSE(fs::exists(RemoteFilesFolder() + "/" + std::to_string(id) + "_notes.txt"));
         }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        fake.control.reset();
        text.clear();
        k.run();
        c->call<TtsServStopSpeech>(id, 0);
        c->call<TtsServSetStatus>(id, M_SYSTEM_IDLE);
    }
}

TEST_F(GenProcedures, GenerationRunsToTheEndAndAppendsInTheGap) {
    int32_t appended = c->call<TtsServAppendText>(id, "x", 1).value;
    EXPECT_EQ(appended, -32);  // no utterance yet
    EXPECT_EQ(c->call<TtsServAppendText>(id, "x", 0).value, -21);
    unit("Eins. ", 1200);
    unit("Zwei. ", 1200);
    ASSERT_EQ(gen(0, 4000), 0);
    int32_t r = 0, chunks = 1;
    while ((r = next(0, 4000)) == 0) ++chunks;
    EXPECT_EQ(r, -100);
    EXPECT_EQ(status(), M_SYSTEM_GENNOTEXT);
    EXPECT_EQ(next(0, 4000), -100);
    // More text for the ended generation makes it run again.
    EXPECT_EQ(c->call<TtsServAppendText>(id, "Drei. ", 6).value, 0);
    EXPECT_EQ(status(), M_SYSTEM_GENBUF);
    EXPECT_EQ(c->call<TtsServStopSpeech>(id, 0).value, 0);
    EXPECT_EQ(status(), M_SYSTEM_IDLE);
}

// The chunks on the wire: every output byte in its own element, in order,
// and nothing after the count.
TEST_F(GenProcedures, ChunksCarryEachByteInAnElementAndZerosAfterIt) {
    std::vector<int16_t> pcm(3100);
    for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<int16_t>(static_cast<int32_t>(i) * 21 - 31000);
    text = "Eins. ";
    const auto samples = static_cast<uint32_t>(pcm.size());
    const std::vector<TtsMrkRecord> records{{1, 0, 6, 0, samples, 0}, {2, 0, 6, 0, samples, 0}, {4, 0, 6, 0, 10, 'a'}};
    fake.control.addUnit(text.c_str(), length(), pcm.data(), static_cast<int32_t>(pcm.size()), records.data(),
                         static_cast<int32_t>(records.size()));
    std::vector<uint8_t> expected;
    for (int16_t v : pcm) {
        expected.push_back(static_cast<uint8_t>(static_cast<uint16_t>(v) & 0xFF));
        expected.push_back(static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8));
    }
    std::vector<uint8_t> got;
    auto chunk = std::make_unique<TtsPcmChunk>();
    int32_t n = 0, last = 0, chunks = 0;
    auto take = [&] {
        ++chunks;
        ASSERT_GT(n, 0);
        ASSERT_LE(n, 4000);
        for (int32_t i = 0; i < n; ++i) {
            ASSERT_EQ(chunk->samples[i] & ~0xFF, 0) << "chunk " << chunks << " element " << i;
            got.push_back(static_cast<uint8_t>(chunk->samples[i]));
        }
        for (int32_t i = n; i < kTtsPcmChunkElements; ++i)
            ASSERT_EQ(chunk->samples[i], 0) << "chunk " << chunks << " element " << i;
    };
    ASSERT_EQ(c->call<TtsServGenPcmBuf>(id, text.c_str(), length(), 0, 0, 4000, chunk.get(), &n, &last).value, 0);
    take();
    int32_t r = 0;
    while ((r = c->call<TtsServGenNextPcmBuf>(id, 4000, chunk.get(), 0, &n, &last).value) == 0) take();
    EXPECT_EQ(r, -100);
    EXPECT_GE(chunks, 2);
    EXPECT_EQ(got, expected);
}

// A buffer's pieces in one call give what the same pieces give one call
// each: the bytes, the result that ended the buffer, its last-chunk flag and
// the markers asked for after it; over units that end inside pieces, with
// phonemes on either side of piece edges, in 16- and 8-bit formats and in
// capacities ending on a short piece, or on one too short to be asked for.
TEST_F(GenProcedures, APiecesCallGivesWhatItsPiecesGiveOneCallEach) {
    EXPECT_NE(c->binding().serverFlags() & kHelloPieceCalls, 0);
    struct Buffer {
        std::vector<uint8_t> bytes;
        int32_t result, last, chunkResult, chunkPos, pendingResult, pendingPos;
        std::vector<std::array<int32_t, 7>> chunkMarkers, pendingMarkers;
        bool operator==(const Buffer&) const = default;
    };
    auto rows = [](const std::vector<TtsServMrkRecord>& records) {
        std::vector<std::array<int32_t, 7>> out;
        for (const TtsServMrkRecord& m : records)
            out.push_back({m.type, m.textPos, m.textLen, m.pcmPos, m.pcmLen, m.data, m.value2});
        return out;
    };
    auto speak = [&](int32_t format, int32_t capacity, bool inOneCall) {
        fake.control.reset();
        text.clear();
        unit("Eins. ", 5200, 1800);
        unit("Zwei. ", 2100, 2050);
        unit("Drei. ", 9000, 4100);
        std::vector<Buffer> buffers;
        EXPECT_EQ(gen(format, 4000), 0);
        for (int calls = 0; calls < 100; ++calls) {
            Buffer b{};
            if (inOneCall) {
                b.bytes.resize(static_cast<size_t>(capacity), 0xEE);
                int32_t count = 0;
                b.result = c->call<TtsServGenNextPcmPieces>(id, capacity, format, b.bytes.data(), &count, &b.last)
                               .value;
                EXPECT_TRUE(std::all_of(b.bytes.begin() + count, b.bytes.end(), [](uint8_t x) { return x == 0; }));
                b.bytes.resize(static_cast<size_t>(count));
            } else {
                auto chunk = std::make_unique<TtsPcmChunk>();
                for (int32_t rest = capacity; rest > 0 && b.result == 0; rest -= 4000) {
                    int32_t count = 0;
                    b.last = 0;
                    b.result = c->call<TtsServGenNextPcmBuf>(id, std::min(rest, 4000), chunk.get(), format, &count,
                                                             &b.last)
                                   .value;
                    if (b.result == 0)
                        for (int32_t i = 0; i < count; ++i) b.bytes.push_back(static_cast<uint8_t>(chunk->samples[i]));
                }
            }
            std::vector<TtsServMrkRecord> records;
            int32_t n = 0;
            b.chunkResult = c->call<TtsServGetMrkRecords>(id, &n, &records, &b.chunkPos).value;
            b.chunkMarkers = rows(records);
            n = 7777;
            b.pendingResult = c->call<TtsServGetMrkData>(id, &n, &records, &b.pendingPos).value;
            b.pendingMarkers = rows(records);
            buffers.push_back(b);
            if (b.result != 0) break;
        }
        c->call<TtsServStopSpeech>(id, 0);
        return buffers;
    };
    for (const int32_t format : {0, 3, 1}) {
        for (const int32_t capacity : {64000, 9500, 4000, 4500}) {
            SCOPED_TRACE(testing::Message() << "format " << format << ", capacity " << capacity);
            const std::vector<Buffer> each = speak(format, capacity, false);
            ASSERT_FALSE(each.empty());
            EXPECT_NE(each.back().result, 0);
            EXPECT_TRUE(speak(format, capacity, true) == each);
        }
    }
    // Nothing is made for an instance that generates nothing.
    fake.control.reset();
    std::vector<uint8_t> bytes(8000);
    int32_t count = -1, last = -1;
    EXPECT_EQ(c->call<TtsServGenNextPcmPieces>(id, 8000, 0, bytes.data(), &count, &last).value, -21);
    EXPECT_EQ(count, 0);
    // More than the largest buffer is refused before anything is made.
    bytes.resize(kTtsPcmPiecesMax + 1);
    EXPECT_NE(c->call<TtsServGenNextPcmPieces>(id, static_cast<int32_t>(bytes.size()), 0, bytes.data(), &count,
                                                &last)
                  .status,
              vcrpc::Status::Ok);
}

TEST_F(GenProcedures, AStopWaitsForTheChunkBeingMadeAndEndsTheGeneration) {
    for (int i = 0; i < 6; ++i) unit("Satz. ", 3000);
    ASSERT_EQ(gen(0, 1000), 0);
    fake.control.holdPcm(1);
    auto held = std::async(std::launch::async, [&] { return next(0, 4000); });
    fake.control.awaitHeld();
    // The stop from another thread of the client waits for that chunk.
    auto stop = std::async(std::launch::async, [&] { return c->call<TtsServStopSpeech>(id, 0).value; });
    EXPECT_NE(stop.wait_for(std::chrono::milliseconds(0)), std::future_status::ready);
    fake.control.holdPcm(0);
    EXPECT_EQ(held.get(), 0);
    EXPECT_EQ(stop.get(), 0);
    EXPECT_EQ(status(), M_SYSTEM_IDLE);
    EXPECT_EQ(next(0, 4000), -21);
    // A new generation starts clean.
    EXPECT_EQ(gen(0, 1000), 0);
}

TEST_F(GenProcedures, PauseResumeAndStopReachTheClientsCallbacks) {
    ASSERT_NO_FATAL_FAILURE(startSpeaking());

    EXPECT_EQ(c->call<TtsServResumeSpeech>(id, 0).value, -22);
    EXPECT_EQ(c->call<TtsServPauseSpeech>(id, 0).value, 0);
    EXPECT_EQ(seen.pause, 1);
    EXPECT_EQ(status(), M_SYSTEM_PAUSE);
    EXPECT_EQ(c->call<TtsServPauseSpeech>(id, 0).value, -22);
    EXPECT_EQ(c->call<TtsServResumeSpeech>(id, 0).value, 0);
    EXPECT_EQ(seen.resume, 1);
    EXPECT_EQ(status(), M_SYSTEM_SPEAK);

    // A stop after the current word asks the play position and hands the
    // client the break.
    EXPECT_EQ(c->call<TtsServStopSpeechEx>(id, 2, 0).value, 0);
    EXPECT_GE(seen.playPos, 1);
    EXPECT_EQ(seen.breakPos, 1);
    EXPECT_EQ(seen.lastBreak, 1);

    // A plain stop while speaking stops the output and waits for the event
    // the client sets.
    c->call<TtsServSetStopEvent>(id);
    c->call<TtsServSetStatus>(id, M_SYSTEM_SPEAK);
    EXPECT_EQ(c->call<TtsServStopSpeech>(id, 0).value, 0);
    EXPECT_EQ(seen.stop, 1);
    c->call<TtsServEndSpeak>(id);
    c->call<TtsServSetStopEvent>(id);
    EXPECT_EQ(status(), M_SYSTEM_IDLE);
    EXPECT_EQ(c->call<TtsServStopSpeechEx>(id, 2, 1).value, -22);
}

// A playing client reports its own resume or pause before it answers the
// callback, and may pause or resume again before that answer reaches the
// server (the handler of the resumed event pausing, say). The later
// request's status stands, so the instance can still be resumed or paused.
TEST_F(GenProcedures, APauseOrResumeBeforeTheClientsAnswerToTheOtherStands) {
    ASSERT_NO_FATAL_FAILURE(startSpeaking());

    // A callback that reports its status as the player does, then asks
    // for the other request (once).
    std::atomic<bool> nested{false};
    std::atomic<int32_t> inner{1};
    auto within = [&](int32_t reported, auto other) {
        return [&, reported, other](vcrpc::CallContext&, int32_t inst, int32_t) {
            if (nested.exchange(true)) return 0;
            c->call<TtsServSetStatus>(inst, reported);
            inner = c->call<typename decltype(other)::type>(inst, 0).value;
            return 0;
        };
    };
    const struct {
        const char* name;
        bool outerResumes;
    } cases[] = {{"a pause inside the answer to a resume", true}, {"a resume inside the answer to a pause", false}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        const int32_t from = k.outerResumes ? M_SYSTEM_PAUSE : M_SYSTEM_SPEAK;
        if (status() != from) {
            ASSERT_EQ(k.outerResumes ? c->call<TtsServPauseSpeech>(id, 0).value : c->call<TtsServResumeSpeech>(id, 0).value,
                      0);
        }
        ASSERT_EQ(status(), from);
        nested = false;
        inner = 1;
        if (k.outerResumes)
            c->onCallback<TtsCliResumeOutput>(within(M_SYSTEM_SPEAK, std::type_identity<TtsServPauseSpeech>{}));
        else
            c->onCallback<TtsCliPauseOutput>(within(M_SYSTEM_PAUSE, std::type_identity<TtsServResumeSpeech>{}));
        EXPECT_EQ(k.outerResumes ? c->call<TtsServResumeSpeech>(id, 0).value : c->call<TtsServPauseSpeech>(id, 0).value,
                  0);
        EXPECT_EQ(inner, 0);
        // Back where it began: the inner request came last.
        EXPECT_EQ(status(), from);
        countPausesAndResumes();
    }
    // Still speaking after both, and paused and resumed as usual.
    EXPECT_EQ(c->call<TtsServPauseSpeech>(id, 0).value, 0);
    EXPECT_EQ(status(), M_SYSTEM_PAUSE);
    EXPECT_EQ(c->call<TtsServResumeSpeech>(id, 0).value, 0);
    EXPECT_EQ(status(), M_SYSTEM_SPEAK);
}

// "Stop after the next word" while the first word plays: the word after it
// is the unit's last, made already, so the break at its end goes to the
// player at once (not into the next unit), and only once.
TEST_F(GenProcedures, AStopAfterTheUnitsLastWordReachesThePlayerAtOnce) {
    text += "Eins zwei. ";
    const std::vector<int16_t> pcm(4000, 1000);
    const std::vector<TtsMrkRecord> records{{1, 0, 11, 0, 4000, 0}, {2, 0, 4, 0, 2000, 0}, {2, 5, 4, 2000, 2000, 0}};
    fake.control.addUnit("Eins zwei. ", length(), pcm.data(), 4000, records.data(), 3);
    unit("Drei. ", 4000);
    auto chunk = std::make_unique<TtsPcmChunk>();
    ASSERT_EQ(c->call<TtsServSetSpeakInput>(id, text.c_str(), 1, length(), 0).value, 0);
    int32_t n = 0, last = 0;
    ASSERT_EQ(c->call<TtsServGetPcmData>(id, 4000, chunk.get(), &n, 2, 0).value, 4000);
    c->call<TtsServSetStatus>(id, M_SYSTEM_SPEAK);

    seen.play = 2 * 1000;  // inside "Eins"
    EXPECT_EQ(c->call<TtsServStopSpeechEx>(id, 2, 1).value, 0);
    EXPECT_EQ(seen.playPos, 1);
    EXPECT_EQ(seen.breakPos, 1);
    EXPECT_EQ(seen.lastBreak, 1);
    ASSERT_GT(c->call<TtsServGetNextPcmData>(id, 4000, chunk.get(), &n, &last, 2, 0).value, 0);
    EXPECT_EQ(seen.breakPos, 1);
    c->call<TtsServSetStopEvent>(id);
    c->call<TtsServEndSpeak>(id);
}

TEST_F(GenProcedures, RemoteFilesStayInTheServersFolder) {
    const fs::path folder = RemoteFilesFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
    const uint8_t contents[] = {'x'};
    for (const char* bad : {"../x", "a/b", "", "..", ".", "a\nb"}) {
        SCOPED_TRACE(bad);
        int32_t h = 0;
        EXPECT_EQ(c->call<TtsServLoadClientFile>(id, &h, bad, 1, contents, 2).value, -39);
        EXPECT_EQ(lastError(), -39);
        EXPECT_EQ(c->call<TtsServGenRemoteUsrDict>(id, bad, "x", 1, 0, "out.dct", "/client/out.dct").value, -39);
        EXPECT_EQ(c->call<TtsServGenRemoteUsrDict>(id, "src.txt", "x", 1, 0, bad, "/client/out.dct").value, -39);
        EXPECT_EQ(c->call<TtsServSaveRemoteUsrDict>(id, 8000, bad, "/client/out.dct").value, -39);
    }
    // Nothing beside the folder either.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.parent_path()), fs::directory_iterator()), 1);
    EXPECT_TRUE(fs::is_empty(folder));

    // Compiled here, the dictionary reaches the client under its own path.
    const std::string source = dict.write("source.txt", {});
    std::ifstream in(source, std::ios::binary);
    const std::string sourceText((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(c->call<TtsServGenRemoteUsrDict>(id, "src.txt", sourceText.c_str(),
                                               static_cast<int32_t>(sourceText.size()), 0, "out.dct",
                                               "/client/side/out.dct")
                  .value,
              0);
    const std::string local = dict.env.path("local.dct");
    ASSERT_EQ(TtsSystemGet()->GenUsrDict(id, source.c_str(), 0, local.c_str()), 0);
    std::ifstream compiled(local, std::ios::binary);
    const std::vector<uint8_t> expected((std::istreambuf_iterator<char>(compiled)), std::istreambuf_iterator<char>());
    {
        std::lock_guard<std::mutex> g(seen.lock);
        EXPECT_EQ(seen.writtenPath, "/client/side/out.dct");
        EXPECT_EQ(seen.written, expected);
    }
    EXPECT_FALSE(fs::exists(folder / (std::to_string(id) + "_out.dct")));
    EXPECT_TRUE(fs::exists(folder / (std::to_string(id) + "_src.txt")));

    // The instance's files go with it.
    ASSERT_EQ(c->call<TtsServUninitialize>(&handle).value, 0);
    EXPECT_TRUE(fs::is_empty(folder));
    EXPECT_TRUE(fs::exists(folder));
}

// The client's answer to the file it is sent is the result: a save that
// the client could not write (a full disk, a read-only file) is no success.
TEST_F(GenProcedures, AFileTheClientCannotWriteFailsTheCall) {
    const std::string source = dict.write("source.txt", {});
    std::ifstream in(source, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto gen = [&] {
        return c->call<TtsServGenRemoteUsrDict>(id, "src.txt", text.c_str(), static_cast<int32_t>(text.size()), 0,
                                                 "out.dct", "/client/out.dct")
            .value;
    };
    seen.writeAnswer = -2;
    EXPECT_EQ(gen(), -2);
    seen.writeAnswer = 0;
    EXPECT_EQ(gen(), 0);
}

// A file beyond a quota is refused as one the server has no room for (-38,
// "Not enough space !"), not as one it cannot create.
constexpr int32_t kNoRoom = -38;

TEST_F(GenProcedures, RemoteFilesHaveAQuotaPerInstance) {
    const std::vector<uint8_t> small(10, 'x');
    int32_t h = 0;
    auto load = [&](const std::string& name, const std::vector<uint8_t>& bytes) {
        return c->call<TtsServLoadClientFile>(id, &h, name.c_str(), static_cast<int32_t>(bytes.size()), bytes.data(), 0)
            .value;
    };
    // The files do not load as dictionaries; they are kept all the same.
    for (int i = 0; i < 16; ++i) load("f" + std::to_string(i), small);
    EXPECT_EQ(std::distance(fs::directory_iterator(RemoteFilesFolder()), fs::directory_iterator()), 16);
    EXPECT_EQ(load("one-more", small), kNoRoom);
    EXPECT_FALSE(fs::exists(RemoteFilesFolder() + "/" + std::to_string(id) + "_one-more"));
    TtsErrInfo err{};
    ASSERT_EQ(c->call<TtsServGetLastErrMsg>(id, &err).value, 0);
    EXPECT_EQ(err.code, kNoRoom);
    EXPECT_STREQ(err.message, "Not enough space !");
    // A file sent again replaces itself and needs no room of its own.
    EXPECT_NE(load("f3", small), kNoRoom);
    // Bytes count too.
    for (int i = 0; i < 16; ++i) fs::remove(RemoteFilesFolder() + "/" + std::to_string(id) + "_f" + std::to_string(i));
    const std::vector<uint8_t> big(svrif::kFileMax, 'y');
    for (int i = 0; i < 4; ++i) EXPECT_NE(load("big" + std::to_string(i), big), kNoRoom) << i;
    EXPECT_EQ(load("big4", big), kNoRoom);
}

// What all instances of one client keep there together is bounded too:
// four instances at their own quota hold what one client may.
TEST_F(GenProcedures, RemoteFilesHaveAQuotaPerClient) {
    const std::vector<uint8_t> small(10, 'x');
    std::vector<vcrpc::ContextHandle> handles(4);
    std::vector<int32_t> ids{id};
    for (auto& h : handles) {
        TtsSysInfo info{};
        int32_t more = 0;
        ASSERT_EQ(c->call<TtsServInitialize>(&h, &more, 0, &info).value, 0);
        ids.push_back(more);
    }
    auto load = [&](int32_t who, const std::string& name) {
        int32_t h = 0;
        return c->call<TtsServLoadClientFile>(who, &h, name.c_str(), static_cast<int32_t>(small.size()), small.data(), 0)
            .value;
    };
    for (size_t k = 0; k < 4; ++k)
        for (int i = 0; i < 16; ++i) EXPECT_NE(load(ids[k], "f" + std::to_string(i)), kNoRoom) << k << " " << i;
    EXPECT_EQ(load(ids[4], "one-more"), kNoRoom);
    EXPECT_FALSE(fs::exists(RemoteFilesFolder() + "/" + std::to_string(ids[4]) + "_one-more"));
    // An instance's files go with it, and make room for the others.
    ASSERT_EQ(c->call<TtsServUninitialize>(&handles[0]).value, 0);
    EXPECT_NE(load(ids[4], "one-more"), kNoRoom);
    for (size_t k = 1; k < handles.size(); ++k) EXPECT_EQ(c->call<TtsServUninitialize>(&handles[k]).value, 0);
}

// What all clients keep there together is bounded too: files and bytes
// of other clients' instances count against a newcomer, who may still take
// what is kept back for clients keeping none; one keeping some may not.
TEST_F(GenProcedures, RemoteFilesHaveAQuotaForTheServer) {
    const std::vector<uint8_t> small(10, 'x');
    auto load = [&](const std::string& name) {
        int32_t h = 0;
        return c->call<TtsServLoadClientFile>(id, &h, name.c_str(), static_cast<int32_t>(small.size()), small.data(), 0)
            .value;
    };
    const std::string folder = RemoteFilesFolder();
    auto other = [&](int i) { return folder + "/" + std::to_string(9000 + i / 16) + "_f" + std::to_string(i); };
    for (int i = 0; i < 256; ++i) std::ofstream(other(i)) << 'x';
    EXPECT_EQ(load("mine"), kNoRoom);
    EXPECT_FALSE(fs::exists(folder + "/" + std::to_string(id) + "_mine"));
    fs::remove(other(0));
    EXPECT_NE(load("mine"), kNoRoom);
    // Keeping one now, the client has no part of the 32 kept back.
    EXPECT_EQ(load("more"), kNoRoom);
    for (int i = 1; i < 33; ++i) fs::remove(other(i));
    EXPECT_EQ(load("more"), kNoRoom);
    fs::remove(other(33));
    EXPECT_NE(load("more"), kNoRoom);
    // 224 MiB of another's (sparse: its size is what counts), all that is
    // not kept back.
    for (int i = 34; i < 40; ++i) fs::remove(other(i));
    const std::string big = folder + "/9100_big";
    std::ofstream(big).close();
    fs::resize_file(big, 224u << 20);
    EXPECT_EQ(load("again"), kNoRoom);
    fs::remove(big);
    EXPECT_NE(load("again"), kNoRoom);
}

// A server that was killed leaves its folder; the next one removes it, and
// never a folder of a server that still runs.
TEST_F(GenProcedures, AKilledServersFolderIsRemovedByTheNext) {
    const fs::path tmp = dict.env.path("tmp");
    const fs::path dead = tmp / "vcsvr10-2147483647-abcdef";  // no such process
    const fs::path alive = tmp / ("vcsvr10-" + std::to_string(getpid()) + "-other");
    fs::create_directories(dead);
    fs::create_directories(alive);
    std::ofstream(dead / "6000_words.txt") << "left";
    RemoteFilesClose();
    RemoteFilesOpen();
    EXPECT_FALSE(fs::exists(dead));
    EXPECT_TRUE(fs::exists(alive));
    fs::remove(alive);
}

}  // namespace
