// A mode speaking: the test thread owns and pumps the mode window, text
// enters through the audio control object, the recording destination plays
// when the test asks, and the test manager makes PCM and marker records.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "fake_access.h"
#include "host.h"
#include "platform/global_memory.h"
#include "platform/registry.h"
#include "sapi/audioctl.h"
#include "sapi/engine.h"
#include "sapi/inject_processor.h"
#include "sapi/mgrobject.h"
#include "sapi/mode.h"
#include "sapi/modeparts.h"
#include "sapi/mrklist.h"
#include "sapi/speaking.h"

using namespace sapi;
using sapitest::testModule;
using sapitest::voiceGuid;

namespace {

using Rec = std::array<int32_t, 8>;  // id, type, textPos, textLen, pcmPos, pcmLen, data, phoneme2

// Counts every occurrence of part in all. The search resumes one character past each hit, so
// overlapping hits count too: "aaa" holds "aa" twice. The tests use it to count log entries such
// as "TextDataDone".
int count(const std::string& all, const std::string& part) {
    int n = 0;
    for (size_t at = all.find(part); at != std::string::npos; at = all.find(part, at + 1)) ++n;
    return n;
}

// Each test gets a recording audio destination and a recording buffer sink, selects a mode over
// them, and resolves three test-manager functions that script PCM and marker records. TearDown
// then requires the module's object count to be back at zero.
class SapiSpeak : public ::testing::Test {
protected:
    // A poll interval of 1 keeps the speaking loop responsive under the test's pumping; TearDown
    // restores 100. The audio and sink are AddRef'ed so the fixture keeps its own reference while
    // the mode holds them.
    void SetUp() override {
        SetSpeakingPollInterval(1);
        audio = new sapihost::RecordingAudio();
        audio->AddRef();
        audio->acceptEverything();
        bufSink = new sapihost::RecordingBufSink();
        bufSink->AddRef();
        // These are looked up by name in the fake manager. The ASSERT below ends the test before
        // its body runs if any of them is missing.
        setPcm = reinterpret_cast<void (*)(int32_t)>(fake.symbol("FakeMgrSetPcmPerChar"));
        fakePcm = reinterpret_cast<int32_t (*)(uint8_t*, int32_t)>(fake.symbol("FakeMgrPcm"));
        script = reinterpret_cast<void (*)(const int32_t*, int32_t, int32_t, int32_t, int32_t)>(
            fake.symbol("FakeMgrScriptMarkers"));
        ASSERT_TRUE(setPcm && fakePcm && script);
    }
    // Order matters: the mode is released first, after its audio has finished, and only then are
    // the enumerator, sink and audio dropped. The object count is checked last, so any module
    // object still alive fails the test.
    void TearDown() override {
        if (central) release();
        if (enumW) enumW->Release();
        bufSink->Release();
        audio->Release();
        EXPECT_EQ(ModuleObjectCount(), 0);
        SetSpeakingPollInterval(100);
    }
    // Creates the enumerator through the engine class factory and keeps it in enumW so TearDown
    // can release it. It selects voice `voice` of engine 1 with the recording audio as
    // destination, then reaches the CMode through the central interface.
    CMode* select(int32_t voice = 1) {
        plat::IClassFactory* factory = nullptr;
        EXPECT_EQ(ModuleGetClassObject(kEngineClassId, plat::IID_IClassFactory, reinterpret_cast<void**>(&factory)),
                  plat::S_OK);
        EXPECT_EQ(factory->CreateInstance(nullptr, IID_ITTSEnumW, reinterpret_cast<void**>(&enumW)), plat::S_OK);
        factory->Release();
        EXPECT_EQ(enumW->Select(voiceGuid(1, voice), &central, audio->unknown()), plat::S_OK);
        mode = static_cast<CModeITTSCentralW*>(central)->mode();
        return mode;
    }
    // Waits, up to the 20000 limit, for the destination to report everything written as played;
    // only then are the references dropped.
    void release() {
        // The destination reports nothing more once the mode is gone.
        pump.pumpUntil([&] { return audio->waitPlayed(0); }, 20000);
        central->Release();
        central = nullptr;
        mode = nullptr;
    }
    // Flattens the records into 8 int32 fields each and queues them in the fake manager as its
    // next marker block. `reported` is the record count the manager will claim, and it may
    // disagree with records.size(). `result` is the return code, and `pending` is passed as 1 or
    // 0.
    void scriptBlock(const std::vector<Rec>& records, int32_t reported, int32_t result, bool pending = false) {
        std::vector<int32_t> fields;
        for (const Rec& r : records) fields.insert(fields.end(), r.begin(), r.end());
        script(fields.data(), static_cast<int32_t>(records.size()), reported, result, pending ? 1 : 0);
    }
    // Registers the ANSI text with the fixture's buffer sink as the text's sink.
    HRESULT speak(const std::string& text, uint32_t flags = 1) {
        return mode->audioCtl()->RegisterTextA(text.data(), static_cast<int32_t>(text.size()), flags, 0, bufSink);
    }
    // The number of thread handles the mode's thread receiver holds; it is 0 once nothing is
    // running.
    uint32_t threads() {
        uint32_t n = 0;
        mode->threadReceiver()->GetThreadHandleCount(&n);
        return n;
    }
    // Idle needs all four conditions at once: idle status, no audio claims, no threads, and at
    // least one TextDataDone in the sink's log. A test waiting on it therefore waits for the whole
    // utterance to wind down, not just for the sound to end.
    bool idle() {
        return mode->status()->GetStatus() == M_SPEECH_IDLE && audio->claims() == 0 && threads() == 0 &&
               count(bufSink->log.joined(), "TextDataDone") > 0;
    }
    // Plays while pumping until `done`.
    bool playUntil(const std::function<bool()>& done, uint64_t step = 4000) {
        // The destination only plays when told to. On each pump round, once everything written has
        // been played, it plays `step` more bytes, so playback advances in steps the test
        // controls. It returns false if `done` is not reached within the 30000 limit.
        return pump.pumpUntil(
            [&] {
                if (audio->waitPlayed(0)) audio->play(step);
                return done();
            },
            30000);
    }
    // Two calls: with a null buffer the first returns the size, and the second fills a buffer of
    // that size.
    std::vector<uint8_t> expectedPcm() {
        std::vector<uint8_t> out(static_cast<size_t>(fakePcm(nullptr, 0)));
        fakePcm(out.data(), static_cast<int32_t>(out.size()));
        return out;
    }
    // (time, value) of each line of the sink's log that starts with `what`.
    std::vector<std::pair<uint64_t, uint64_t>> events(const std::string& what) {
        // A line counts only when it starts with `what` followed by a space, so a longer event
        // name sharing the prefix is skipped. Numbers that fail to parse stay 0.
        std::vector<std::pair<uint64_t, uint64_t>> out;
        for (const std::string& line : bufSink->log.lines()) {
            if (line.rfind(what + " ", 0) != 0) continue;
            unsigned long long t = 0, v = 0;
            std::sscanf(line.c_str() + what.size() + 1, "%llu %llu", &t, &v);
            out.push_back({t, v});
        }
        return out;
    }

    sapitest::Fake fake;
    // The pump is built for the fake manager's test module; it owns and pumps the mode window on
    // the test's thread.
    sapihost::WindowPump pump{testModule("vcfakemgr")};
    sapihost::RecordingAudio* audio = nullptr;
    sapihost::RecordingBufSink* bufSink = nullptr;
    ITTSEnumW* enumW = nullptr;
    ITTSCentralW* central = nullptr;
    CMode* mode = nullptr;
    void (*setPcm)(int32_t) = nullptr;
    int32_t (*fakePcm)(uint8_t*, int32_t) = nullptr;
    void (*script)(const int32_t*, int32_t, int32_t, int32_t, int32_t) = nullptr;
};

TEST_F(SapiSpeak, OneUtteranceRunsToTextDataDone) {
    select();
    ASSERT_EQ(speak("hello big world \\Mrk=5\\ end of it all"), 0);
    ASSERT_EQ(HandleInitSpeech(mode), 0);
    // Starting speech runs exactly one thread.
    EXPECT_EQ(threads(), 1u);
    ASSERT_TRUE(playUntil([&] { return idle(); })) << bufSink->log.joined();

    std::vector<uint8_t> want = expectedPcm();
    // More than 8000 bytes means at least three 4000-byte ring buffers.
    EXPECT_GT(want.size(), 8000u) << "several ring buffers, phonemes split between them";
    EXPECT_EQ(audio->data(), want);
    // Marker bookmarks count from 10000; each ring buffer ends with its own.
    std::vector<sapihost::Bookmark> marks = audio->bookmarks();
    ASSERT_FALSE(marks.empty());
    EXPECT_EQ(marks.front().id, 10000u);
    EXPECT_EQ(std::count_if(marks.begin(), marks.end(), [](auto& b) { return b.id == M_END_OF_PCMBUFUNIT; }), 
              static_cast<long>((want.size() + 3999) / 4000));
    EXPECT_EQ(marks.back().id, M_END_OF_PCMBUF);

    // Words and the bookmark are told as their sound plays, not before.
    auto words = events("WordPosition");
    // Seven words: hello, big, world, end, of, it, all.
    ASSERT_EQ(words.size(), 7u) << bufSink->log.joined();
    // The text positions are 0, 6 and 10, then 24 for "end": the 16 characters "hello big world ",
    // the 7 of the tag, and one blank. The PCM lower bounds count 300 bytes per character of sound
    // before each word. The tag makes none, so "end" gets 17 * 300.
    const uint64_t wordAt[4] = {0, 6, 10, 24};
    const uint64_t pcmAt[4] = {0, 6 * 300, 10 * 300, 17 * 300};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(words[i].second, wordAt[i]);
        EXPECT_GE(words[i].first, pcmAt[i]);
    }
    auto marksTold = events("BookMark");
    ASSERT_EQ(marksTold.size(), 1u);
    EXPECT_EQ(marksTold[0].second, 5u);
    // The bookmark sits after 16 characters of sound, so it may not be told before 16 * 300 bytes
    // have played.
    EXPECT_GE(marksTold[0].first, 16u * 300);
    EXPECT_EQ(count(bufSink->log.joined(), "TextDataDone"), 1);
    // Once the utterance is done, the mode no longer holds a text-control object.
    EXPECT_EQ(mode->audioCtl()->HasTxtCtrl(), 0);
}

TEST_F(SapiSpeak, FailedMarkerFetchesStillPlayEverything) {
    select();
    // Every marker fetch fails with -4. The sound must still play in full, but no word positions
    // can be told.
    fake.fail("TtsGetMrkRecords", -4);
    ASSERT_EQ(speak("one two three four five six seven"), 0);
    ASSERT_EQ(HandleInitSpeech(mode), 0);
    ASSERT_TRUE(playUntil([&] { return idle(); })) << bufSink->log.joined();
    EXPECT_EQ(audio->data(), expectedPcm());
    EXPECT_TRUE(events("WordPosition").empty());
}

TEST_F(SapiSpeak, DamagedRecordsEndWithoutAFault) {
    const int32_t big = 0x7FFFFFFF;
    struct Case {
        const char* what;
        std::vector<Rec> records;
        int32_t reported;
    } cases[] = {
        {"count beyond the block", {{0, 2, 0, 3, 0, 0, 0, 0}, {0, 4, 0, 1, 0, 300, 65, 3}}, 100000},
        {"negative count", {{0, 4, 0, 1, 0, 300, 65, 3}}, -5},
        {"negative lengths and positions", {{0, 2, -7, -3, -1, -1, 0, 0}, {0, 4, -9, 1, 0, -300, 65, 3}}, 2},
        {"oversized lengths", {{0, 16, big, big, big, big, 0, 0}, {0, 32, 0, 1, 0, big, 0, 0}}, 2},
        {"unknown types", {{0, 77, 0, 1, 0, 50, 0, 0}, {0, -1, 0, 1, 0, 50, 0, 0}}, 2},
        {"phoneme data past the symbols", {{0, 4, 0, 1, 0, 300, -1, 99999}}, 1},
    };
    select();
    // Wide text width, so positions pass through the width conversion in every case.
    mode->setTextWidth(2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clearing the log makes idle() wait for this case's own TextDataDone, not the previous
        // case's.
        bufSink->log.clear();
        // Each case scripts the same damaged block three times: with result 0, with result 111,
        // and marked pending. The utterance must still reach idle.
        scriptBlock(c.records, c.reported, 0);
        scriptBlock(c.records, c.reported, 111);
        scriptBlock(c.records, c.reported, 0, true);
        ASSERT_EQ(speak("damaged records here"), 0);
        ASSERT_EQ(HandleInitSpeech(mode), 0);
        ASSERT_TRUE(playUntil([&] { return idle(); })) << bufSink->log.joined();
    }
}

TEST_F(SapiSpeak, WidePositionsStayThirtyTwoBit) {
    select();
    // One PCM byte per character keeps the sound of the 40014-character text small.
    setPcm(1);
    mode->setTextWidth(2);
    mode->setVisualNotifications(0);
    std::string text(40010, ' ');
    text += "word";
    ASSERT_EQ(speak(text, 0), 0);
    // The map the wide text's conversion leaves: one byte a character.
    lce::CPosMap* map = mode->audioCtl()->GetPosMap();
    // Position 0 starts with one-byte characters, and the end-of-string entry sits at 40014, the
    // text's size.
    map->Record(0, 1);
    map->Record(static_cast<int32_t>(text.size()), lce::CPosMap::kEndOfString);
    ASSERT_EQ(HandleInitSpeech(mode), 0);
    ASSERT_TRUE(playUntil([&] { return idle(); }, 40000)) << bufSink->log.joined();
    auto words = events("WordPosition");
    ASSERT_FALSE(words.empty());
    // The last word begins after 40010 characters, which is 80020 in the wide positions. That is
    // above 65535, so a 16-bit truncation would show.
    EXPECT_EQ(words.back().second, 2u * 40010);
}

TEST_F(SapiSpeak, RefusedClaimLeavesNothingRunning) {
    select();
    // The destination refuses every claim with the generic failure code; HandleInitSpeech passes
    // it back unchanged.
    audio->failClaim(static_cast<HRESULT>(0x80004005u));
    ASSERT_EQ(speak("never spoken"), 0);
    EXPECT_EQ(HandleInitSpeech(mode), static_cast<HRESULT>(0x80004005u));
    EXPECT_EQ(mode->status()->GetStatus(), M_SPEECH_IDLE);
    EXPECT_EQ(threads(), 0u);
    // The manager's speech is stopped, and afterwards nothing is left: idle status, no threads, no
    // text control.
    EXPECT_NE(fake.callsOf("TtsStopSpeech"), "");
    EXPECT_EQ(mode->audioCtl()->HasTxtCtrl(), 0);
}

TEST_F(SapiSpeak, TextAddedWhileSpeakingNeedsNoNewThread) {
    select();
    sapihost::RecordingBufSink* second = new sapihost::RecordingBufSink();
    second->AddRef();
    ASSERT_EQ(speak("first text is long enough to take a while"), 0);
    ASSERT_EQ(HandleInitSpeech(mode), 0);
    // One full 4000-byte buffer is played first, so the second text arrives while speech is under
    // way.
    ASSERT_TRUE(playUntil([&] { return audio->bytesPlayed() >= 4000; }));
    std::string more = "and a second one \\Mrk=7\\ too";
    EXPECT_EQ(mode->audioCtl()->RegisterTextA(more.data(), static_cast<int32_t>(more.size()), 1, 0, second),
              kTextAppended);
    EXPECT_EQ(threads(), 1u);
    ASSERT_TRUE(playUntil([&] { return idle(); })) << bufSink->log.joined();
    EXPECT_EQ(audio->data(), expectedPcm());
    EXPECT_EQ(count(bufSink->log.joined(), "TextDataDone"), 1);
    EXPECT_EQ(count(second->log.joined(), "TextDataStarted"), 1) << second->log.joined();
    // The appended text's bookmark comes through the queued-text table.
    // It is placed before the text's own sound, while the first text's sink
    // is still the current one.
    EXPECT_EQ(events("BookMark").size(), 1u) << bufSink->log.joined();
    // The fixture only tracks bufSink, so the second sink is released here.
    second->Release();
}

TEST_F(SapiSpeak, PauseAndResumeContinueWithTheNextBuffer) {
    select();
    ASSERT_EQ(speak("pause me in the middle of this rather long sentence please"), 0);
    ASSERT_EQ(HandleInitSpeech(mode), 0);
    ASSERT_TRUE(playUntil([&] { return audio->bytesPlayed() >= 4000; }));
    auto* notifyW = new sapihost::RecordingNotifySinkW();
    // Registers a notify sink in slot 0 to watch the audio stop and start.
    mode->setNotifySink(0, notifyW, true);
    // The test sets the paused status itself before pausing the speech.
    mode->status()->SetStatus(M_SPEECH_PAUSE);
    ASSERT_EQ(mode->PauseSpeech(), 0);
    // The stop the destination reports reaches the sinks; the status stays.
    ASSERT_TRUE(pump.pumpUntil([&] { return count(notifyW->log.joined(), "AudioStop") == 1; }, 20000));
    EXPECT_EQ(mode->status()->GetStatus(), M_SPEECH_PAUSE);
    ASSERT_EQ(mode->ResumeSpeech(), 0);
    mode->status()->SetStatus(M_SPEECH_SPEAK);
    ASSERT_TRUE(playUntil([&] { return idle(); })) << bufSink->log.joined();
    // Every byte of the PCM is played once after the resume, with nothing lost or repeated across
    // the pause.
    EXPECT_EQ(audio->data(), expectedPcm());
    mode->setNotifySink(0, nullptr, true);
}

// Only paused speech resumes: idle or speaking, a resume is refused and
// neither claims nor starts the audio object.
TEST_F(SapiSpeak, AResumeWhenNotPausedIsRefusedAndTouchesNoAudio) {
    // Idle: the resume is refused with -1 and claims nothing from the mode or the audio.
    select();
    EXPECT_EQ(mode->ResumeSpeech(), -1);
    EXPECT_EQ(mode->claimCount(), 0);
    EXPECT_EQ(audio->claims(), 0);
    ASSERT_EQ(speak("resume me while I am still speaking this sentence"), 0);
    ASSERT_EQ(HandleInitSpeech(mode), 0);
    ASSERT_TRUE(playUntil([&] { return audio->bytesPlayed() >= 4000; }));
    ASSERT_EQ(mode->status()->GetStatus(), M_SPEECH_SPEAK);
    // The counts are taken mid-speech so the second refused resume can be shown to change neither.
    const int32_t claims = mode->claimCount(), audioClaims = audio->claims();
    EXPECT_EQ(mode->ResumeSpeech(), -1);
    EXPECT_EQ(mode->claimCount(), claims);
    EXPECT_EQ(audio->claims(), audioClaims);
    ASSERT_TRUE(playUntil([&] { return idle(); })) << bufSink->log.joined();
    EXPECT_EQ(audio->data(), expectedPcm());
}

TEST_F(SapiSpeak, SinksBehindAHoleHearEverything) {
    select();
    auto* notifyW = new sapihost::RecordingNotifySinkW();
    // The sink goes in slot 1 with slot 0 empty; it must still get every notification.
    mode->setNotifySink(1, notifyW, true);
    ASSERT_EQ(speak("hole"), 0);
    ASSERT_EQ(HandleInitSpeech(mode), 0);
    // The attribute change goes through the mode window's queue, and pumping delivers it as
    // "AttribChanged 2".
    plat::PostMessage(mode->window(), WM_NSATTRIBCHANGED, 2, 0);
    ASSERT_TRUE(playUntil([&] { return idle(); }));
    // The stop is reported by hand after playback, and the test waits until the sink has seen it.
    mode->SetAudioStop(0);
    ASSERT_TRUE(pump.pumpUntil([&] { return count(notifyW->log.joined(), "AudioStop") == 1; }, 20000));
    std::string log = notifyW->log.joined();
    EXPECT_EQ(count(log, "AudioStart"), 1) << log;
    EXPECT_EQ(count(log, "AttribChanged 2"), 1) << log;
    EXPECT_GT(count(log, "Visual"), 0) << log;
    mode->setNotifySink(1, nullptr, true);
}

TEST_F(SapiSpeak, VisualOffStopsVisualsAndIsNoBookmark) {
    select();
    auto* notifyW = new sapihost::RecordingNotifySinkW();
    mode->setNotifySink(0, notifyW, true);
    ASSERT_EQ(speak("ab /visualbookmarks=no/ cd"), 0);
    ASSERT_EQ(HandleInitSpeech(mode), 0);
    ASSERT_TRUE(playUntil([&] { return idle(); }));
    std::string log = notifyW->log.joined();
    // Log entries end in the character code and 2. 'a' is shown before the switch; 'c', after it,
    // is not.
    EXPECT_GT(count(log, " 97 2\n"), 0) << log;  // 'a'
    EXPECT_EQ(count(log, " 99 2\n"), 0) << log;  // 'c' comes after the switch
    // The /visualbookmarks=no/ switch produces no BookMark event.
    EXPECT_TRUE(events("BookMark").empty());
    mode->setNotifySink(0, nullptr, true);
}

TEST_F(SapiSpeak, InjectAppliedWhenTheEngineHasReadTheText) {
    select();
    auto inject = std::make_unique<CInjectProcessor>(nullptr, -1, mode->voiceDefaults());
    int32_t state[130] = {}, speed = 0, pitch = 0, volume = 0, reset = 0;
    ASSERT_EQ(inject->Parse("\\RmS=0\\", state, mode->instance(), speed, pitch, volume, reset), 0);
    mode->setPendingInject(std::move(inject));
    ASSERT_EQ(speak("inject after this"), 0);
    ASSERT_EQ(HandleInitSpeech(mode), 0);
    ASSERT_TRUE(playUntil([&] { return idle(); }));
    std::string log = fake.log();
    size_t gen = log.find("TtsGenNextPcmBuf");
    // The parsed setting shows up as a TtsSetSpeechMode call for this mode's instance. It must
    // come after the first TtsGenNextPcmBuf, meaning the engine had already read the text.
    size_t applied = log.find("TtsSetSpeechMode " + std::to_string(mode->instance()) + " 0 -1 -1 -1 -1 -1 2");
    ASSERT_NE(applied, std::string::npos) << log;
    EXPECT_LT(gen, applied);
    // Once applied, the pending inject is gone from the mode.
    EXPECT_EQ(mode->takePendingInject(), nullptr);
}

TEST_F(SapiSpeak, RingHoldsAtMostNMinusTwoBuffers) {
    select();
    // A large capacity keeps the destination from limiting production, so only the ring does.
    audio->setCapacity(1000000);
    ASSERT_EQ(mode->audioCtl()->ringCount(), 12);
    ASSERT_EQ(speak(std::string(200, 'x')), 0);
    ASSERT_EQ(HandleInitSpeech(mode), 0);
    // With 12 ring buffers, production stops at 10, two fewer than the ring holds, and no free
    // buffer is left.
    ASSERT_TRUE(pump.pumpUntil([&] { return mode->audioCtl()->produced() == 10; }, 20000));
    EXPECT_EQ(mode->audioCtl()->HasFreeBuf(), 0);
    // Releasing one buffer by hand frees exactly one.
    mode->audioCtl()->ReleaseBuf();
    EXPECT_EQ(mode->audioCtl()->HasFreeBuf(), 1);
    // The consumed count is stepped back by one after the manual release, before speech is allowed
    // to finish.
    mode->audioCtl()->setConsumed(mode->audioCtl()->consumed() - 1);
    ASSERT_TRUE(playUntil([&] { return idle(); }, 40000));
}

TEST_F(SapiSpeak, ReleasedWhileSpeaking) {
    select();
    ASSERT_EQ(speak("released in the middle of all this speaking and more words"), 0);
    ASSERT_EQ(HandleInitSpeech(mode), 0);
    ASSERT_TRUE(playUntil([&] { return audio->bytesPlayed() >= 4000; }));
    // The window handle is kept so the test can check after the release that the window was
    // destroyed.
    plat::HWND window = mode->window();
    release();
    EXPECT_FALSE(pump.api()->isWindow(window));
    EXPECT_EQ(audio->claims(), 0);
    // Reports still on their way find no mode and do no harm.
    pump.pump();
}

TEST_F(SapiSpeak, RegisteringText) {
    select();
    CAudioCtlObj* ctl = mode->audioCtl();
    // Empty text is reported as kTextEmpty; a null pointer with length 5 returns 0, but queues
    // nothing.
    EXPECT_EQ(ctl->RegisterTextA("", 0, 0, 0, bufSink), kTextEmpty);
    EXPECT_EQ(ctl->RegisterTextA(nullptr, 5, 0, 0, bufSink), 0);
    EXPECT_EQ(ctl->HasTxtCtrl(), 0);
    // Beyond what the text-control object takes: nothing is queued.
    std::string huge(100001, 'a');
    // 100001 characters exceed the text-control object at once.
    EXPECT_EQ(ctl->RegisterTextA(huge.data(), static_cast<int32_t>(huge.size()), 0, 0, bufSink), plat::E_OUTOFMEMORY);
    EXPECT_EQ(ctl->HasTxtCtrl(), 0);

    std::string part(90000, 'b');
    ASSERT_EQ(ctl->RegisterTextA(part.data(), 90000, 0, 0, bufSink), 0);
    // 90000 characters are followed by 9000 more, which are appended to the same text control.
    ASSERT_EQ(ctl->RegisterTextA(part.data(), 9000, 0, 0, bufSink), kTextAppended);
    // 100000 characters are the text-control object's limit ...
    EXPECT_EQ(ctl->RegisterTextA(part.data(), 2000, 0, 0, bufSink), plat::E_OUTOFMEMORY);
    // Adding 2000 to 99000 would reach 101000 and is refused, leaving two items and 99000 bytes.
    EXPECT_EQ(ctl->totalBytes(), 99000);
    EXPECT_EQ(ctl->textItems().size(), 2u);
    ctl->InitPlayOut();
    // ... and 200000 bytes the utterance's.
    ASSERT_EQ(ctl->RegisterTextA(part.data(), 90000, 0, 0, nullptr), 0);
    // After InitPlayOut the same 99000 characters are accepted again, this time with no sink.
    ASSERT_EQ(ctl->RegisterTextA(part.data(), 9000, 0, 0, nullptr), kTextAppended);
    std::string over(110000, 'c');
    EXPECT_EQ(ctl->RegisterTextA(over.data(), 110000, 0, 0, nullptr), plat::E_OUTOFMEMORY);
    // The refused 110000 characters leave the byte total at 99000.
    EXPECT_EQ(ctl->totalBytes(), 99000);
    ctl->InitPlayOut();
    // A negative length is rejected as invalid.
    EXPECT_EQ(ctl->RegisterTextA(part.data(), -1, 0, 0, nullptr), plat::E_INVALIDARG);
}

TEST_F(SapiSpeak, TextFilters) {
    // Each filter works in place on a writable copy of the input.
    select(3);  // the language's second female voice
    CAudioCtlObj* ctl = mode->audioCtl();
    struct Case {
        std::string in, out;
        int which;  // 0 blanks of pronunciations, 1 engine commands, 2 trailing ESC N
    } cases[] = {
        {"say @Prn=new york=n u j o r k@ now", "say @Prn=new york=n_u_j_o_r_k@ now", 0},
        {"@prn=a=b c", "@prn=a=b c", 0},
        {"x\x1b#05y\x1bq03z\x1b@12", "x    y    z    ", 1},
        {"a\x1b&1b", "a   b", 1},
        {"a\x1b#17b", "a\x1b#17b", 1},
        {"\x1b" "f    rest", "\x1b" "f\x1bsf2rest", 1},
        {"Done. \x1bN5  ", "Done\x1bN5.", 2},
        {"Done! \x1bN5  ", "Done! \x1bN5  ", 2},
        {"Done. \x1bN5 more", "Done. \x1bN5 more", 2},
    };
    for (const Case& c : cases) {
        std::vector<char> text(c.in.begin(), c.in.end());
        // The filters take a bare char pointer, so the copy is terminated with eight spare zero
        // bytes after the text.
        text.resize(text.size() + 8, '\0');
        if (c.which == 0) ctl->FixPrnBlanks(text.data());
        else if (c.which == 1) ctl->FilterContextCmds(text.data());
        else ctl->MoveTrailingEscN(text.data());
        EXPECT_EQ(std::string(text.data()), c.out) << c.in;
    }
}

TEST_F(SapiSpeak, SplitPhonemeAndPauseDebt) {
    select();
    // A phoneme still growing at the end of the first buffer, a pause
    // running past the second.
    std::vector<Rec> first = {{0, 2, 0, 2, 0, 0, 0, 0}, {0, 4, 0, 1, 0, 1000, 65, 7}, {0, 4, 1, 1, 1000, 0, 66, 8}};
    std::vector<Rec> grown = first;
    grown[2][5] = 2500;
    grown.push_back({0, 32, 2, 1, 3500, 3000, 0, 0});
    scriptBlock(first, 3, 0);
    scriptBlock(grown, 4, 0);
    // Builds the first marker list and restarts identifiers at 10000 before any audio is sent.
    mode->CreateFirstMrkList();
    mode->ResetBookmarkIds();
    std::vector<uint8_t> pcm(4000, 1);
    // All 2000 bytes fit inside the first phoneme and the growing one.
    ASSERT_EQ(mode->SendAudioIfCan(pcm.data(), 2000), 0);
    EXPECT_EQ(audio->bytesWritten(), 2000u);
    // Switches to the refreshed block, in which the growing phoneme has its full length.
    mode->GenNextMrkList();
    ASSERT_EQ(mode->SendAudioIfCan(pcm.data(), 4000), 0);
    // 1500 more of the phoneme, then 2500 of the pause; 500 owed.
    EXPECT_EQ(audio->bytesWritten(), 6000u);
    ASSERT_EQ(mode->SendAudioIfCan(pcm.data(), 300), 0);
    // The 300 bytes come out of the 500 owed, reaching 6300.
    EXPECT_EQ(audio->bytesWritten(), 6300u);
    ASSERT_EQ(mode->SendAudioIfCan(pcm.data(), 300), 0);
    EXPECT_EQ(audio->bytesWritten(), 6600u) << "bytes past the records are played too";
    std::vector<uint32_t> ids;
    for (auto& b : audio->bookmarks()) ids.push_back(b.id);
    // Word, phoneme (twice), the growing phoneme, its continuation (twice);
    // the pause has none.
    EXPECT_EQ(ids, (std::vector<uint32_t>{10000, 10001, 10001, 10002, 10003, 10003}));
}

// Scripts 100 bookmark records with values 1001 to 1100, then a block holding one more bookmark,
// 9999.
TEST_F(SapiSpeak, HundredQueuedBookmarksAtMost) {
    select();
    std::vector<Rec> marks;
    for (int i = 1; i <= 100; ++i) marks.push_back({0, 8, 0, 1, 0, 0, 1000 + i, 0});
    scriptBlock(marks, 100, 0, true);
    scriptBlock({{0, 8, 0, 1, 0, 0, 9999, 0}}, 1, 0, true);
    mode->GenMrkListAndNotifyInQueue();
    mode->GenMrkListAndNotifyInQueue();
    auto all = audio->bookmarks();
    // The queued-bookmark table holds 100, so the 101st is not placed; the last identifier is the
    // base plus 99.
    EXPECT_EQ(all.size(), 100u);
    EXPECT_EQ(all.back().id, M_QUEUED_BOOKMARK_BASE + 99);
    EXPECT_EQ(mode->queuedBookmark(0), 1001u);
    // The earlier ones are still told.
    mode->setCurrentSink(bufSink);
    // Telling a bookmark needs a current sink and the speaking status; both are undone at the end.
    mode->status()->SetStatus(M_SPEECH_SPEAK);
    EXPECT_EQ(HandleAudioBookMark(mode->window(), M_QUEUED_BOOKMARK_BASE + 3), 0);
    EXPECT_EQ(events("BookMark").at(0).second, 1004u);
    // Telling queued bookmark 3 gives its value 1004 and empties its slot.
    EXPECT_EQ(mode->queuedBookmark(3), 0u);
    mode->status()->SetStatus(M_SPEECH_IDLE);
    mode->setCurrentSink(nullptr);
}

// ---- pieces without a mode ----

struct OwnBlocks {
    // Wraps the platform's global-memory calls so the marker list can lock, unlock, size and free
    // blocks. Free is turned into 1 or 0.
    static MrkBlockMemory memory() {
        MrkBlockMemory m;
        m.lock = [](int32_t h) { return plat::globalLock(h); };
        m.unlock = [](int32_t h) { return plat::globalUnlock(h); };
        m.free = [](int32_t h) { return plat::globalFree(h) ? 1 : 0; };
        m.size = [](int32_t h) { return plat::globalSize(h); };
        return m;
    }
    // Each record takes 32 bytes, eight int32 fields, copied into a newly allocated global block.
    static int32_t block(const std::vector<Rec>& records) {
        int32_t h = plat::globalAlloc(static_cast<uint32_t>(records.size() * 32));
        auto* p = static_cast<int32_t*>(plat::globalLock(h));
        for (size_t i = 0; i < records.size(); ++i) std::memcpy(p + 8 * i, records[i].data(), 32);
        plat::globalUnlock(h);
        return h;
    }
};

TEST(SapiMrkList, StepsThroughRecordsByType) {
    std::vector<Rec> recs = {{0, 2, 0, 3, 0, 0, 0, 0},   {0, 256, 0, 0, 0, 0, 0, 0}, {0, 4, 0, 1, 0, 120, 65, 7},
                             {0, 999, 0, 0, 0, 50, 0, 0}, {0, 8, 4, 5, 0, 0, 42, 0},  {0, 16, 0, 1, 0, 80, 0, 0},
                             {0, 4, 0, 1, 0, 0, 66, 8}};
    // The list is built over the seven records, with seven reported.
    CMrkList list(OwnBlocks::memory(), OwnBlocks::block(recs), 0, 7, 0);
    MrkStep m;
    struct Want {
        int32_t rc, type, length, data;
    } want[] = {{0, 2, 0, 0}, {0, 256, 0, 0}, {0, 4, 120, 65}, {0, 8, 0, 42}, {0, 16, 80, 0}, {-2000, 4, 0, 66},
                {-2000, 4, 0, 66}};
    int32_t id = 10000;
    for (const Want& w : want) {
        int32_t rc = list.GetNextMrk(id, m);
        EXPECT_EQ(rc, w.rc);
        EXPECT_EQ(m.type, w.type);
        EXPECT_EQ(m.pcmLen, w.length);
        EXPECT_EQ(m.data, w.data);
        // Each record that succeeds takes an identifier, except type 256: word 10000, phoneme
        // 10001, bookmark 10002, type 16 10003.
        if (rc == 0 && w.type != 256) ++id;
    }
    TtsMrkRecordEx r{};
    EXPECT_EQ(list.GetTagInfo(10002, r), 0);  // the bookmark
    EXPECT_EQ(r.data, 42);
    EXPECT_EQ(list.GetTagInfo(10001, r), -1) << "behind the search point";
    EXPECT_EQ(list.GetTagInfo(50000, r), kMrkNoMore);
    // A refreshed block keeps the identifiers placed; the phoneme has grown.
    recs[6][5] = 90;
    // The replacement block gives the last phoneme a length of 90. The record at index 4 still
    // carries identifier 10002.
    list.ReplaceBlock(OwnBlocks::block(recs));
    EXPECT_EQ(list.GetNextMrk(10005, m), 0);
    EXPECT_EQ(m.pcmLen, 90);
    EXPECT_EQ(list.GetNextMrk(10006, m), kMrkNoMore);
    ASSERT_TRUE(list.recordAt(4, r));
    EXPECT_EQ(r.id, 10002);
}

TEST(SapiMrkList, CountHeldToTheBlock) {
    std::vector<Rec> recs = {{0, 16, 0, 1, 0, 10, 0, 0}};
    for (int32_t reported : {1, 5, 100000, -3}) {
        // The block holds one record, so any reported count above 1 is cut to 1 and a negative
        // count gives 0.
        CMrkList list(OwnBlocks::memory(), OwnBlocks::block(recs), 0, reported, 0);
        EXPECT_EQ(list.count(), reported < 0 ? 0 : 1);
    }
    // Spot checks on the phoneme symbol table.
    EXPECT_STREQ(kPhonemeSymbols[1], "#");
    EXPECT_STREQ(kPhonemeSymbols[52], "c`");
    EXPECT_STREQ(kPhonemeSymbols[67], "h\\");
    EXPECT_STREQ(kPhonemeSymbols[145], "z~");
}

TEST(SapiRing, BufferCountFromTheRegistry) {
    vctest::TestEnv env;
    struct Case {
        const char* value;
        int32_t n;
    } cases[] = {{"5", 12}, {"40", 40}, {"500", 128}, {"many", 12}, {nullptr, 12}};
    for (const Case& c : cases) {
        plat::RegKey k = 0;
        // Writes or deletes the Number value under the buffer key before each read.
        ASSERT_EQ(plat::regCreateKey(plat::kRegLocalMachine, "SOFTWARE\\H&T\\TTS\\V6.0\\SAPI\\Buffer", &k),
                  plat::kRegOk);
        if (c.value) plat::regSetString(k, "Number", c.value);
        else plat::regDeleteValue(k, "Number");
        plat::regCloseKey(k);
        EXPECT_EQ(ReadRingBufferCount(), c.n) << (c.value ? c.value : "missing");
    }
}

TEST(SapiPosMap, CharCountPerString) {
    lce::CPosMap map;
    // String 1: four one-byte characters from byte 0, then two-byte characters from byte 4, up to
    // byte 10. String 2: two-byte characters from byte 0.
    map.Append(0, 1);
    map.Append(4, 2);
    map.Append(10, 3);  // "abcd" then three two-byte characters
    map.Append(0, 2);
    map.Append(6, 3);
    EXPECT_EQ(CharCount(map, 4, 1), 4);
    // Byte 8 of string 1 is 4 one-byte characters plus (8 - 4) / 2 = 2 two-byte characters, giving
    // 6.
    EXPECT_EQ(CharCount(map, 8, 1), 6);
    EXPECT_EQ(CharCount(map, 4, 2), 2);
    // A negative byte count gives 0, and so does string 3, which the map does not have.
    EXPECT_EQ(CharCount(map, -1, 1), 0);
    EXPECT_EQ(CharCount(map, 4, 3), 0);
}

}  // namespace
