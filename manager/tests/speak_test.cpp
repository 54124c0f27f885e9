// Speaking on the output channels against the scripted server, played on the
// fast null audio back end: arbitration between speakers of this and other
// processes, synchronous and asynchronous speech, and the calls that stop,
// pause, resume and identify.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "mgr_test.h"
#include "script_server.h"
#include "vctts.h"

using namespace mgrtest;
using namespace svrif;
using vcrpc::CallContext;

namespace {

// Samples in every chunk that give() hands out; each chunk is filled completely.
constexpr int32_t kSamples = 4000;

// One ordered record of what happened: server calls of interest and events
// the application received.
struct Happening {
    // The instance the record belongs to; find() treats 0 as matching any instance.
    int32_t instance;
    int what;  // a procedure number, or a message 7000..7013
    // Detail compared exactly by find(): the speak type for 38, the engine for 39, dict*10+on for
    // 8, the error code for 46, and 0 for events.
    int32_t value;
};

// The speech of every instance as the scripted server produces it.
struct Stage {
    std::mutex m;
    std::condition_variable cv;
    std::vector<Happening> log;
    // Per-instance state of the scripted server, keyed by instance handle; operator[] makes a
    // missing entry 0, so an unknown instance reads channel 0, status 0, no token and no chunks
    // left.
    std::map<int32_t, int32_t> channel, status, token, chunks;
    // async makes CheckSystemMode answer 1 for mode 512, endless keeps give() from running out,
    // and interruptible makes GetInterrupt answer 1; tests change them through set() so the lock
    // is held.
    std::set<int32_t> async, endless, interruptible;
    // The answer GetSpeakType gives every instance; tests change it between calls to choose which
    // arbitration rule applies.
    int32_t speakType = 2;
    // The engine SelectEngine last chose, reported back by GetCurrentEngineInfo; identification
    // tests expect it to be 2 again afterwards.
    int32_t engine = 2;
    std::string language = "english";
    // The UTF-16 text the last ConvertUnicode call received, exactly as long as the length it was
    // given.
    std::u16string converted;

    // Records under the lock and wakes every waiter, so each waitFor checks its predicate again
    // for every new record.
    void note(int32_t id, int what, int32_t value = 0) {
        std::lock_guard<std::mutex> g(m);
        log.push_back({id, what, value});
        cv.notify_all();
    }
    // Waits (at most 20 s) until something of this kind has happened.
    bool waitFor(int32_t id, int what, int32_t value = 0) {
        std::unique_lock<std::mutex> g(m);
        // Returns false if 20 s pass with no match; the predicate runs with m held, as find
        // requires.
        return cv.wait_for(g, std::chrono::seconds(20), [&] { return find(id, what, value) >= 0; });
    }
    // The index of the first such happening, -1 for none (call under m).
    int find(int32_t id, int what, int32_t value = 0) const {
        // Scans from the start, so when something happens more than once the earliest index is
        // returned, which the order checks rely on.
        for (size_t i = 0; i < log.size(); ++i)
            if ((id == 0 || log[i].instance == id) && log[i].what == what && log[i].value == value)
                return static_cast<int>(i);
        return -1;
    }
    // Locked wrapper around find for test bodies; -1 means it has not happened yet.
    int indexOf(int32_t id, int what, int32_t value = 0) {
        std::lock_guard<std::mutex> g(m);
        return find(id, what, value);
    }
    void set(std::set<int32_t>& s, int32_t id, bool on) {
        std::lock_guard<std::mutex> g(m);
        if (on)
            s.insert(id);
        else
            s.erase(id);
    }
    // Fills a chunk for the instance: 0 when its speech has ended.
    int32_t give(int32_t id, TtsPcmChunk* chunk, int32_t* count) {
        std::lock_guard<std::mutex> g(m);
        // An instance that is not endless and has no chunks left has finished speaking; each
        // SetSpeakInput refills it to two chunks.
        if (!endless.count(id) && chunks[id] <= 0) {
            *count = 0;
            return 0;
        }
        --chunks[id];
        // A non-zero ramp that repeats every 50 samples, so the played data is never silence.
        for (int32_t i = 0; i < kSamples; ++i) chunk->samples[i] = static_cast<int16_t>(1000 + (i % 50));
        *count = kSamples;
        return kSamples;
    }
};

// Lets the plain callback reach the current fixture's stage; TearDown clears it, so events that
// arrive after the test are dropped.
Stage* g_stage = nullptr;

// The message number itself is logged as what, with value 0, which is how tests find
// TTS_MSG_FIRST_BUFFER and TTS_MSG_SPEAK_END.
void onEvent(int32_t instance, uint32_t message, uintptr_t, intptr_t) {
    if (g_stage) g_stage->note(instance, static_cast<int>(message));
}

void script(ScriptServer& server, Stage& st) {
    server.answer(66, 1);  // no jump target: play once
    server.answer(12, 1);  // the instance is free
    server.handle<TtsServSetSpeakInput>(
        [&st](CallContext&, int32_t id, const char*, int32_t device, int32_t, int32_t type) {
            {
                std::lock_guard<std::mutex> g(st.m);
                st.channel[id] = device;
                // Every new text yields two chunks of speech before its end, unless the instance
                // is endless.
                st.chunks[id] = 2;
            }
            // Logged after the state is stored and outside the lock, since note takes m itself;
            // the value is the type argument, for example 1 for converted UTF-16 text.
            st.note(id, 38, type);
            return int32_t{0};
        });
    server.handle<TtsServGetDevInfo>([&st](CallContext&, int32_t id, int32_t* device, int32_t* freq) {
        std::lock_guard<std::mutex> g(st.m);
        *device = st.channel[id];
        *freq = 11;
    });
    server.handle<TtsServGetPcmData>(
        [&st](CallContext&, int32_t id, int32_t, TtsPcmChunk* chunk, int32_t* count, int32_t, int32_t) {
            const int32_t r = st.give(id, chunk, count);
            // Logged as 42 after the chunk is given; tests treat the first 42 of an instance as
            // the moment its playback data was first fetched.
            st.note(id, 42);
            return r;
        });
    server.handle<TtsServGetNextPcmData>([&st](CallContext&, int32_t id, int32_t, TtsPcmChunk* chunk, int32_t* count,
                                               int32_t* flag, int32_t, int32_t) {
        *flag = 0;
        int32_t r = st.give(id, chunk, count);
        // The empty result becomes TTS_ERR_END_OF_PCM and is logged as 46 with that code, which
        // marks the end of an instance's speech in the log.
        if (r == 0) {
            r = TTS_ERR_END_OF_PCM;
            st.note(id, 46, r);
        }
        return r;
    });
    server.handle<TtsServGetMrkData>(
        [](CallContext&, int32_t, int32_t* count, std::vector<TtsServMrkRecord>*, int32_t*) {
            // There are never markers: a request for all of them gets -1, any other count gets
            // -200, and count is always set to 0.
            const int32_t r = *count == TTS_MRK_ALL ? -1 : -200;
            *count = 0;
            return r;
        });
    server.handle<TtsServGetSpeakType>([&st](CallContext&, int32_t id) {
        // Logged before the lock is taken because note locks m itself; the two-process test waits
        // for this 54 to know the child has reached arbitration.
        st.note(id, 54);
        std::lock_guard<std::mutex> g(st.m);
        return st.speakType;
    });
    server.handle<TtsServGetInterrupt>([&st](CallContext&, int32_t id, int32_t* out) {
        std::lock_guard<std::mutex> g(st.m);
        *out = st.interruptible.count(id) ? 1 : 0;
    });
    server.handle<TtsServCheckSystemMode>([&st](CallContext&, int32_t id, int32_t mode) {
        std::lock_guard<std::mutex> g(st.m);
        // Only mode 512 asked for an instance in async answers 1; every other query answers 0.
        return mode == 512 && st.async.count(id) ? int32_t{1} : int32_t{0};
    });
    server.handle<TtsServSetCallback>([&st](CallContext&, int32_t id, int32_t, int32_t token) {
        std::lock_guard<std::mutex> g(st.m);
        st.token[id] = token;
        return int32_t{0};
    });
    server.handle<TtsServGetNotifyInfo>([&st](CallContext&, int32_t id, TtsNotifyTable* w, TtsNotifyTable* c) {
        std::lock_guard<std::mutex> g(st.m);
        *w = TtsNotifyTable{};
        *c = TtsNotifyTable{};
        // Once a token is registered, events 2 and 13 are enabled in the second table with that
        // token, the same two bits open() passes to TtsSetCallback; without a token both tables
        // stay empty.
        if (int32_t t = st.token[id]) {
            for (int e : {2, 13}) {
                c->enabled[e] = 1;
                c->value[e] = t;
            }
        }
        return int32_t{0};
    });
    server.handle<TtsServSetStatus>([&st](CallContext&, int32_t id, int32_t s) {
        std::lock_guard<std::mutex> g(st.m);
        st.status[id] = s;
    });
    server.handle<TtsServGetStatus>([&st](CallContext&, int32_t id) {
        std::lock_guard<std::mutex> g(st.m);
        // An instance whose status was never set reads 0.
        return st.status[id];
    });
    server.handle<TtsServSelectEngine>([&st](CallContext&, int32_t id, int32_t engine, int32_t) {
        // Logged with the requested engine before it is stored, so the log shows every switch in
        // order.
        st.note(id, 39, engine);
        std::lock_guard<std::mutex> g(st.m);
        st.engine = engine;
        return int32_t{0};
    });
    server.handle<TtsServGetCurrentEngineInfo>([&st](CallContext&, int32_t, TtsEngineInfo* info) {
        std::lock_guard<std::mutex> g(st.m);
        info->engineIndex = st.engine;
        return int32_t{0};
    });
    server.handle<TtsServGetLanguage>([&st](CallContext&, int32_t, const char*, int32_t, int16_t, char* name) {
        std::lock_guard<std::mutex> g(st.m);
        // The name is written into at most 40 bytes, terminator included.
        std::snprintf(name, 40, "%s", st.language.c_str());
        return int32_t{0};
    });
    server.handle<TtsServGetUsrDictList>([](CallContext&, int32_t, TtsUsrDictList* list) {
        *list = TtsUsrDictList{};
        // Two dictionaries, 7 enabled and 8 disabled; the identification tests expect 70 and 80
        // before the speech and 71 after it.
        list->count = 2;
        list->ids[0] = 7;
        list->ids[1] = 8;
        list->statuses[0] = 1;
        list->statuses[1] = 0;
        return int32_t{0};
    });
    server.handle<TtsServEnableUsrDict>([&st](CallContext&, int32_t id, int32_t dict, int32_t on) {
        // Encoded as dict*10+on: 70 is dictionary 7 off, 71 is 7 on, 80 is 8 off.
        st.note(id, 8, dict * 10 + on);
        return int32_t{0};
    });
    server.handle<TtsServConvertUnicode>([&st](CallContext&, int32_t, std::span<char> out, const char16_t* text,
                                               int32_t* length, TtsSegMap*, int32_t) {
        std::lock_guard<std::mutex> g(st.m);
        // Keeps the text at the exact length passed, so zero characters the manager turned into
        // spaces show up here.
        st.converted.assign(text, static_cast<size_t>(*length));
        // Narrows each code unit into out, stopping one short of its size; no terminator is
        // written.
        for (int32_t i = 0; i < *length && static_cast<size_t>(i) + 1 < out.size(); ++i)
            out[static_cast<size_t>(i)] = static_cast<char>(text[i]);
        return int32_t{0};
    });
}

struct MgrSpeak : ::testing::Test {
    vctest::TestEnv env;
    ScriptServer server;
    Stage st;
    int32_t reserved = 0;
    std::vector<int32_t> handles;

    void SetUp() override {
        // Selects the null audio back end for every instance the test opens; TearDown unsets it
        // again.
        setenv("VC_WAVEOUT", "null:200", 1);
        // The stage has to be reachable before any instance can send an event.
        g_stage = &st;
        script(server, st);
        // Stops the test at once if the scripted server cannot be offered to clients.
        ASSERT_TRUE(server.publish());
    }
    void TearDown() override {
        // Every instance open() made is closed, even when the test failed early.
        for (int32_t h : handles) TtsUninitialize(h);
        g_stage = nullptr;
        unsetenv("VC_WAVEOUT");
    }
    int32_t open() {
        int32_t h = 0;
        TtsSysInfo info{};
        EXPECT_EQ(TtsInitialize(&h, 0, &info), 0);
        handles.push_back(h);
        // Bits 2 and 13 select the two event kinds that GetNotifyInfo enables once a token is set.
        EXPECT_EQ(TtsSetCallback(h, (1 << 2) | (1 << 13), onEvent), 0);
        return h;
    }
    int32_t speak(int32_t h, int32_t channel, const char* text = "Hello world") {
        // The length is the byte length of the text without its terminator, with flag 0.
        return TtsSpeakText(h, channel, text, static_cast<int32_t>(std::strlen(text)), 0, &reserved);
    }
};

TEST_F(MgrSpeak, BadArgumentsAreRefusedWithoutAServerCall) {
    const int32_t h = open();
    const size_t before = server.calls().size();
    // Channels 0, 65 and -1 are each refused before anything but a failure report reaches the
    // server.
    for (int32_t channel : {0, 65, -1}) EXPECT_EQ(speak(h, channel), TTS_ERR_BAD_ARGUMENT) << channel;
    EXPECT_EQ(TtsSpeakText(h, 1, nullptr, 5, 0, &reserved), TTS_ERR_BAD_ARGUMENT);
    EXPECT_EQ(TtsSpeakText(h, 1, "Hello", 5, 0, nullptr), TTS_ERR_BAD_ARGUMENT);
    EXPECT_EQ(TtsSpeakPhonString(h, 0, 0, 5, "h@lo"), TTS_ERR_BAD_ARGUMENT);
    EXPECT_EQ(TtsAppendText(h, nullptr, 5), TTS_ERR_BAD_ARGUMENT);
    // Only the failure reports (procedure 99) reached the server.
    for (size_t i = before; i < server.calls().size(); ++i) EXPECT_EQ(server.calls()[i].proc, 99);
    // After the section is entered a failure leaves it and the instance idle.
    EXPECT_EQ(TtsSpeakText(h, 1, "Hello", 5, 3, &reserved), TTS_ERR_OUT_OF_RANGE);
    // Flag 3 is rejected only inside the section, so procedures 50 and 51 each ran once and the
    // report 99 was the last call.
    EXPECT_EQ(server.count(50), 1);
    EXPECT_EQ(server.count(51), 1);
    EXPECT_EQ(server.calls().back().proc, 99);
    // A zero length is reported as no text rather than as a bad argument.
    EXPECT_EQ(TtsSpeakText(h, 1, "Hello", 0, 0, &reserved), TTS_ERR_NO_TEXT);
    // The channel was given back: it can be had again at once.
    st.speakType = 1;
    // Type 1 answers busy on a held channel, so this success shows the failures above released
    // channel 1.
    EXPECT_EQ(speak(h, 1), 0);
}

TEST_F(MgrSpeak, ASynchronousSpeechPlaysAndEndsWithItsFinishEvent) {
    const int32_t h = open();
    // Without async the speech is synchronous: the call returns only after playback has ended.
    ASSERT_EQ(speak(h, 2), 0);
    const int first = st.indexOf(h, TTS_MSG_FIRST_BUFFER);
    const int end = st.indexOf(h, TTS_MSG_SPEAK_END);
    ASSERT_GE(first, 0);
    ASSERT_GE(end, 0) << "7001 arrives before the synchronous call returns";
    // The first-buffer event comes before the finish event in the log.
    EXPECT_LT(first, end);
    // The instance status is back at 0 once the speech has ended.
    EXPECT_EQ(st.status[h], 0);
    EXPECT_EQ(server.count(51), 1) << "the section is left once";
    // Nothing holds the channel any more.
    st.speakType = 1;
    EXPECT_EQ(speak(h, 2), 0);
}

TEST_F(MgrSpeak, Utf16OfSevenBytesIsThreeCharacters) {
    const int32_t h = open();
    const char16_t text[] = u"abcd";
    // Flag 2 marks the text as UTF-16; of its 7 bytes the odd last one is dropped, which leaves
    // three code units.
    ASSERT_EQ(TtsSpeakText(h, 1, text, 7, 2, &reserved), 0);
    EXPECT_EQ(st.converted, u"abc");
    EXPECT_GE(st.indexOf(h, 38, 1), 0) << "the converted text goes as engine code";
}

// Zero characters end a UTF-16 text only at its end; inside it one reads as
// a space, so nothing after it is dropped.
TEST_F(MgrSpeak, ZeroCharactersInsideUtf16TextSeparateWords) {
    const int32_t h = open();
    struct Case {
        std::u16string text;
        std::u16string converted;
    } cases[] = {
        {std::u16string(u"one\0two", 7), u"one two"},
        {std::u16string(u"one\0\0two\0\0", 10), u"one  two"},
        {std::u16string(u"\0one", 4), u" one"},
    };
    for (const Case& k : cases) {
        st.converted.clear();
        // The length is given in bytes, twice the number of code units, and the literal's trailing
        // zero is not counted.
        ASSERT_EQ(TtsSpeakText(h, 1, k.text.data(), static_cast<int32_t>(2 * k.text.size()), 2, &reserved), 0);
        EXPECT_EQ(st.converted, k.converted);
    }
}

TEST_F(MgrSpeak, AnAsynchronousSpeechReturnsAtOnceAndASecondIsRefused) {
    const int32_t h = open();
    // async makes the call return at once; endless keeps the player busy until it is cleared.
    st.set(st.async, h, true);
    st.set(st.endless, h, true);
    ASSERT_EQ(speak(h, 7), 0);
    // The test waits on the event rather than on the call, which does not wait for playback.
    ASSERT_TRUE(st.waitFor(h, TTS_MSG_FIRST_BUFFER));
    EXPECT_EQ(st.indexOf(h, TTS_MSG_SPEAK_END), -1);
    EXPECT_EQ(speak(h, 8), TTS_ERR_NOT_IN_STATUS) << "its player is still playing";
    // Clearing endless lets give() run dry, so playback reaches its end and the finish event
    // follows.
    st.set(st.endless, h, false);
    ASSERT_TRUE(st.waitFor(h, TTS_MSG_SPEAK_END));
}

TEST_F(MgrSpeak, SpeakTypeOneOnAHeldChannelIsBusyAndTypeFourTakesItOver) {
    const int32_t a = open();
    const int32_t b = open();
    st.set(st.async, a, true);
    st.set(st.endless, a, true);
    // a holds channel 5 with an asynchronous speech that never ends.
    ASSERT_EQ(speak(a, 5), 0);
    ASSERT_TRUE(st.waitFor(a, TTS_MSG_FIRST_BUFFER));
    st.speakType = 1;
    // Type 1 never takes a channel someone else holds.
    EXPECT_EQ(speak(b, 5), TTS_ERR_DEVICE_BUSY);
    // Type 4: an owner that may not be interrupted keeps the channel...
    st.speakType = 4;
    EXPECT_EQ(speak(b, 5), TTS_ERR_DEVICE_BUSY);
    EXPECT_EQ(st.indexOf(a, TTS_MSG_SPEAK_END), -1);
    // ...one that may is stopped, and the newcomer plays.
    st.set(st.interruptible, a, true);
    EXPECT_EQ(speak(b, 5), 0);
    // The stopped speaker gave the channel back at the end of its playback;
    // its finish event follows on its own thread.
    EXPECT_TRUE(st.waitFor(a, TTS_MSG_SPEAK_END));
    // a's playback had begun before b's text reached the server, so b's input came after the
    // takeover.
    EXPECT_LT(st.indexOf(a, TTS_MSG_FIRST_BUFFER), st.indexOf(b, 38));
}

TEST_F(MgrSpeak, SpeakersOfTwoProcessesTakeTurnsOnAChannel) {
    const int32_t a = open();
    st.set(st.async, a, true);
    st.set(st.endless, a, true);
    ASSERT_EQ(speak(a, 3), 0);
    ASSERT_TRUE(st.waitFor(a, TTS_MSG_FIRST_BUFFER));
    // The child runs speaker_main on channel 3; its first line is "ok <handle>".
    ClientProcess child("vcmgr_speaker", {"3"});
    const std::string opened = child.line();
    ASSERT_EQ(opened.rfind("ok ", 0), 0u) << opened;
    // The handle of the child's instance, read after the three characters "ok ".
    const int32_t b = std::atoi(opened.c_str() + 3);
    // The other process asks for its speak type, then waits for the channel.
    ASSERT_TRUE(st.waitFor(b, 54));
    // The child has sent no text yet: it is blocked on the channel that a holds.
    EXPECT_EQ(st.indexOf(b, 38), -1);
    // Ending a's speech frees channel 3, and the child's synchronous call then returns 0.
    st.set(st.endless, a, false);
    EXPECT_EQ(child.line(), "spoke 0");
    const int endA = st.indexOf(a, 46, TTS_ERR_END_OF_PCM);
    ASSERT_GE(endA, 0);
    EXPECT_LT(endA, st.indexOf(b, 38)) << "the second speaker's text goes in after the first's playback";
    EXPECT_LT(endA, st.indexOf(b, 42));
    child.finish();
}

TEST_F(MgrSpeak, AKilledSpeakersChannelServesTheNext) {
    const int32_t h = open();
    ClientProcess child("vcmgr_speaker", {"4"});
    const std::string opened = child.line();
    ASSERT_EQ(opened.rfind("ok ", 0), 0u) << opened;
    const int32_t other = std::atoi(opened.c_str() + 3);
    // The child's speech never ends, so it still holds channel 4 when it is killed.
    st.set(st.endless, other, true);
    // A 42 shows the child is playing and therefore holds the channel.
    ASSERT_TRUE(st.waitFor(other, 42));
    child.kill();
    st.speakType = 1;
    // Type 1 is refused on a held channel; this success shows the dead owner no longer blocks it.
    EXPECT_EQ(speak(h, 4), 0);
    // Its owner entry still names the dead speaker: type 4 takes a free
    // channel without asking about it.
    st.speakType = 4;
    EXPECT_EQ(speak(h, 4), 0);
}

TEST_F(MgrSpeak, StopPauseAndResumeGoToTheServer) {
    const int32_t h = open();
    // Kind 4 and a negative last value are out of range and rejected locally, so no call 58 is
    // made.
    EXPECT_EQ(TtsStopSpeechEx(h, 0, 4, 1), TTS_ERR_OUT_OF_RANGE);
    EXPECT_EQ(TtsStopSpeechEx(h, 0, 1, -1), TTS_ERR_OUT_OF_RANGE);
    EXPECT_EQ(server.count(58), 0);
    EXPECT_EQ(TtsStopSpeechEx(h, 0, 0, 0), 0);
    EXPECT_EQ(server.count(57), 1) << "kind 0 is a plain stop";
    EXPECT_EQ(TtsStopSpeechEx(h, 0, 2, 3), 0);
    EXPECT_EQ(server.count(58), 1);
    // Pause passes the server's -22 back unchanged.
    server.answer(59, -22);
    EXPECT_EQ(TtsPauseSpeech(h, 0), -22);
    EXPECT_EQ(TtsPauseSpeechEx(h, 0, 1, 1), 0);
    EXPECT_EQ(TtsResumeSpeech(h, 0), 0);
    EXPECT_EQ(TtsResumeSpeechEx(h, 0, 0, 0, 0), 0);
    // TtsResumeSpeech and TtsResumeSpeechEx with kind 0 both go to procedure 61; kind 1 goes to
    // 62.
    EXPECT_EQ(server.count(61), 2);
    EXPECT_EQ(TtsResumeSpeechEx(h, 0, 1, 2, 1), 0);
    EXPECT_EQ(server.count(62), 1);
    // Refused by the gate: "not now".
    server.answer(94, 0);
    // A gate answer of 0 makes stop, pause, resume and append all return TTS_ERR_NOT_NOW.
    for (int32_t r : {TtsStopSpeech(h, 0), TtsPauseSpeech(h, 0), TtsResumeSpeech(h, 0), TtsAppendText(h, "x", 1)})
        EXPECT_EQ(r, TTS_ERR_NOT_NOW);
}

TEST_F(MgrSpeak, IdentificationSpeaksInTheFoundEngineThenGoesBack) {
    const int32_t h = open();
    // The last argument 1 asks for identification; the current engine is 2, the stage default.
    ASSERT_EQ(TtsSpeakTextEx(h, 1, "Hello world", 11, 0, 0, 1), 0);
    EXPECT_EQ(st.engine, 2) << "the previous engine again";
    // The switch to engine 1 is logged before the first PCM fetch and the switch back to 2 after
    // it.
    const int toEnglish = st.indexOf(h, 39, 1);
    const int back = st.indexOf(h, 39, 2);
    ASSERT_GE(toEnglish, 0);
    EXPECT_LT(toEnglish, st.indexOf(h, 42));
    EXPECT_GT(back, st.indexOf(h, 42));
    // The dictionaries were off for the other engine, and are as they were.
    EXPECT_LT(st.indexOf(h, 8, 70), st.indexOf(h, 42));
    EXPECT_LT(st.indexOf(h, 8, 80), st.indexOf(h, 42));
    EXPECT_GT(st.indexOf(h, 8, 71), st.indexOf(h, 42));
}

TEST_F(MgrSpeak, AnAsynchronousIdentifiedSpeechRestoresOnceItEnds) {
    const int32_t h = open();
    st.set(st.async, h, true);
    ASSERT_EQ(TtsSpeakTextEx(h, 1, "Hello world", 11, 0, 0, 1), 0);
    // The engine is restored only after playback, so the test waits for the finish event.
    ASSERT_TRUE(st.waitFor(h, TTS_MSG_SPEAK_END));
    EXPECT_EQ(st.engine, 2);
    // Dictionary 7 was switched back on.
    EXPECT_GE(st.indexOf(h, 8, 71), 0);
}

TEST_F(MgrSpeak, IdentificationInTheSameEngineChangesNothing) {
    const int32_t h = open();
    // With engine 1 already current, nothing is switched.
    st.engine = 1;
    ASSERT_EQ(TtsSpeakTextEx(h, 1, "Hello world", 11, 0, 0, 1), 0);
    EXPECT_EQ(st.indexOf(h, 8, 70), -1) << "no dictionary is switched off";
    // A value of 3 in the argument before the identification flag is out of range.
    EXPECT_EQ(TtsSpeakTextEx(h, 1, "Hello world", 11, 0, 3, 0), TTS_ERR_OUT_OF_RANGE);
    EXPECT_EQ(TtsSpeakTextEx(h, 1, nullptr, 11, 0, 0, 0), TTS_ERR_BAD_ARGUMENT);
}

}  // namespace
