/*
 * Tests CInjectProcessor end to end against the fake manager. Parse reads backslash-delimited tags
 * from the text, writes speed, pitch, volume, the reset flag and the state words, and builds one
 * command character per applied tag, readable through commands(). Apply then carries those
 * commands out through the manager singleton, stopping at the first failure. Pauses go through the
 * sleep hook set by SetInjectSleep, which here records each pause with the fake's call log at that
 * moment. Each test reads the fake's per-function call log to see which calls Apply made and in
 * what order.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "sapi/inject_processor.h"
#include "tagconv_fixture.h"

using namespace sapi;

namespace {

// A pause's length and the fake's log when it happened, showing which manager calls came before
// the pause.
struct Pause {
    int32_t ms;
    std::string logSoFar;
};
std::vector<Pause> g_pauses;
sapitest::Fake* g_fake = nullptr;
// Stands in for the real sleep. It depends on g_fake, which SetUp sets before any processor is
// made.
void recordPause(int32_t ms) { g_pauses.push_back({ms, g_fake->log()}); }

// The user dictionary number that the processor is built with and that the tests fill.
constexpr int32_t kDict = 8001;

size_t lines(const std::string& log) { return static_cast<size_t>(std::count(log.begin(), log.end(), '\n')); }

class InjectProcessor : public sapitest::TagFixture {
protected:
    void SetUp() override {
        TagFixture::SetUp();
        g_fake = &fake;
        g_pauses.clear();
        // The previous hook is kept and put back in TearDown, so later tests sleep as before.
        previousSleep = SetInjectSleep(recordPause);
    }
    void TearDown() override {
        SetInjectSleep(previousSleep);
        TagFixture::TearDown();
    }
    // Uses the fixture's heap unless a test passes its own, to prove the processor outlives it.
    std::unique_ptr<CInjectProcessor> make(plat::PrivateHeap* h = nullptr) {
        return std::make_unique<CInjectProcessor>(h ? h : &heap, kDict, defaults("American English", 1));
    }
    // Outputs are zeroed and every state word is set to 7 first, so each test can see which words
    // Parse changed.
    int32_t parse(CInjectProcessor& p, const std::string& text) {
        speed = pitch = volume = reset = 0;
        std::fill(std::begin(state), std::end(state), 7);
        return p.Parse(text.c_str(), state, instance, speed, pitch, volume, reset);
    }
    // Prefixes the instance number the way the fake logs each call.
    std::string in(const std::string& rest) { return std::to_string(instance) + " " + rest; }
    TtsVoiceMode voiceMode() {
        TtsVoiceMode mode{};
        GetMgrSingleton()->GetVoiceMode(instance, &mode);
        return mode;
    }

    InjectSleepFn previousSleep = nullptr;
    int32_t state[kInjectStateWords];
    int32_t speed = 0, pitch = 0, volume = 0, reset = 0;
};

// Rst deletes every user dictionary entry one by one, passing -1 and the word. The pause comes
// after the engine, voice and speech mode are selected again. Commands keep their tag order:
// reset, then pause.
TEST_F(InjectProcessor, ResetThenPause) {
    for (const char* w : {"one", "two", "three", "four", "five"})
        ASSERT_EQ(GetMgrSingleton()->AddUsrDictEntry(instance, kDict, w, "x"), 0);
    auto p = make();
    ASSERT_EQ(parse(*p, "\\Rst\\\\Pau=5\\"), 0);
    EXPECT_EQ(reset, 1);
    EXPECT_STREQ(p->commands(), "05");
    EXPECT_EQ(state[0], 0);  // the caller's pending flag is its own to set
    EXPECT_EQ(state[2], 1);  // the reset
    EXPECT_EQ(state[4], 5);  // the pause
    EXPECT_EQ(p->Apply(), 0);

    char word[41] = {}, trans[1025] = {};
    EXPECT_NE(GetMgrSingleton()->GetUsrDictEntry(instance, kDict, 0, word, trans), 0) << "dictionary emptied";
    std::string deletes;
    for (const char* w : {"one", "two", "three", "four", "five"})
        deletes += "TtsDeleteUsrDictEntry " + in("8001 -1 \"") + w + "\"\n";
    EXPECT_EQ(fake.callsOf("TtsDeleteUsrDictEntry"), deletes);
    ASSERT_EQ(g_pauses.size(), 1u);
    EXPECT_EQ(g_pauses[0].ms, 5);
    const std::string& before = g_pauses[0].logSoFar;
    EXPECT_NE(before.find("TtsSelectEngine " + in("1 1")), std::string::npos);
    EXPECT_NE(before.find("TtsSelectVoice " + in("1")), std::string::npos);
    EXPECT_NE(before.find("TtsSetSpeechMode " + in("1 9 -1 -1 -1 -1 -1")), std::string::npos);
}

// The entries are copied off the given heap during Parse: that heap is destroyed before Apply
// runs. Each of the two codes adds the whole chain, so four adds are logged.
TEST_F(InjectProcessor, PronunciationsOutliveTheGivenHeap) {
    auto given = std::make_unique<plat::PrivateHeap>();
    auto p = make(given.get());
    ASSERT_EQ(parse(*p, "\\Prn=tomato=t@m\\\\Prn=potato=p@t\\\\Prn=" + std::string(50, 'w') + "=x\\"), 0);
    EXPECT_STREQ(p->commands(), "AA");  // the 50-character word has no effect
    EXPECT_EQ(p->pronunciationCount(), 2);
    given.reset();
    EXPECT_EQ(p->Apply(), 0);
    // Each code adds the whole chain (the second time the words are there).
    const std::string both = "TtsAddUsrDictEntry " + in("8001 \"tomato\" \"t@m\"\n") + "TtsAddUsrDictEntry " +
                             in("8001 \"potato\" \"p@t\"\n");
    EXPECT_EQ(fake.callsOf("TtsAddUsrDictEntry"), both + both);
}

// A speed tag alone yields no command, so Apply has nothing to do. A trailing blank makes Parse
// return -1, though the settings before it are still written. Text with no tags, or a null text,
// returns -1, and an unknown tag is skipped.
TEST_F(InjectProcessor, OutputsAndTheEndOfTheText) {
    auto p = make();
    EXPECT_EQ(parse(*p, "\\Spd=150\\"), 0);
    EXPECT_EQ(speed, 150);
    EXPECT_STREQ(p->commands(), "");
    EXPECT_EQ(p->Apply(), -1);  // nothing to do

    p = make();
    EXPECT_EQ(parse(*p, "\\Spd=150\\\\Pit=90\\\\Vol=0\\ "), -1);  // a trailing blank
    EXPECT_EQ(speed, 150);
    EXPECT_EQ(pitch, 90);
    EXPECT_EQ(volume, 0);

    p = make();
    EXPECT_EQ(parse(*p, "text only"), -1);
    EXPECT_EQ(parse(*p, "\\Xyz\\\\Vol=65535\\"), 0);
    EXPECT_EQ(volume, 65535);
    EXPECT_EQ(p->Parse(nullptr, state, instance, speed, pitch, volume, reset), -1);
}

// One hundred tags fit. A 101st fails the whole parse.
TEST_F(InjectProcessor, AtMostAHundredCommands) {
    std::string text;
    for (int i = 0; i < 100; ++i) text += "\\Pro=1\\";
    auto p = make();
    EXPECT_EQ(parse(*p, text), 0);
    EXPECT_EQ(std::strlen(p->commands()), 100u);
    p = make();
    EXPECT_EQ(parse(*p, text + "\\Pro=1\\"), -1);
}

// Tag names ignore case, and Rst takes no value. Other values must pass their converter's check,
// so spd=0, pau=0 and an unquoted or unknown Ctx value fail. A Prn value needs its '=' before any
// blank.
TEST_F(InjectProcessor, RecognizedTags) {
    struct Case {
        const char* tag;
        int32_t ok, kind;
    } cases[] = {
        {"rst", 1, kInjectRst},
        {"RST", 1, kInjectRst},
        {"rst=1", 0, 0},
        {"spd=0", 0, 0},
        {"spd=5x", 1, kInjectSpd},
        {"vol=0", 1, kInjectVol},
        {"rms=2", 0, 0},
        {"pau=0", 0, 0},
        {"pau=10000001", 0, 0},
        {"pau=10000000", 1, kInjectPau},
        {"chr=\"calm\",\"loud\"", 1, kInjectChr},
        {"chr=\"calm\",\"lou\"", 0, 0},
        {"ctx=\"document\"", 1, kInjectCtx},
        {"ctx=normal", 1, kInjectCtx},
        {"ctx=\"web\"", 0, 0},
        {"pro=1", 1, kInjectPro},
        {"prn=a b", 0, 0},
        {"prn=a=b c", 0, 0},
        {"prn=a b=c", 1, kInjectPrn},
        {"prn=", 0, 0},
        {"vce=gender=\"male\"", 1, kInjectVce},
        {"vce=speaker=\"Hans\"", 0, 0},  // not a voice of the current engine
        {"xyz=1", 0, 0},
        {"pitch", 0, 0},
    };
    auto p = make();
    char value[64];
    for (const Case& c : cases) {
        int32_t kind = -9;
        EXPECT_EQ(p->RecognizeTag(c.tag, std::strlen(c.tag), kind, value, sizeof value), c.ok) << c.tag;
        if (c.ok) {
            EXPECT_EQ(kind, c.kind) << c.tag;
        }
    }
    int32_t kind = 0;
    // A value buffer of 3 bytes cannot hold "100" with its terminator.
    EXPECT_EQ(p->RecognizeTag("pau=100", 7, kind, value, 3), 0);  // the value must fit
}

// RmS=0 reaches TtsSetSpeechMode. The document context reads the voice mode only once, and the Chr
// tag leaves the level at 3. Ctx=normal sets reserved to 1 through TtsSelectCtxModeEx, and address
// sets it to 2.
TEST_F(InjectProcessor, SettingsThroughTheManager) {
    auto p = make();
    ASSERT_EQ(parse(*p, "\\RmS=0\\\\Chr=\"calm\",\"whisper\"\\\\Ctx=\"document\"\\"), 0);
    EXPECT_EQ(p->Apply(), 0);
    EXPECT_EQ(fake.callsOf("TtsSetSpeechMode"), "TtsSetSpeechMode " + in("0 -1 -1 -1 -1 -1 2\n"));
    EXPECT_EQ(lines(fake.callsOf("TtsGetVoiceMode")), 1u) << "the document context does nothing";
    EXPECT_EQ(voiceMode().level, 3);

    p = make();
    ASSERT_EQ(parse(*p, "\\Pro=0\\\\Ctx=normal\\"), 0);
    EXPECT_EQ(p->Apply(), 0);
    EXPECT_EQ(voiceMode().level, 4);
    EXPECT_EQ(voiceMode().reserved, 1);
    EXPECT_EQ(fake.callsOf("TtsSelectCtxModeEx"), "TtsSelectCtxModeEx " + in("2\n"));

    p = make();
    ASSERT_EQ(parse(*p, "\\Ctx=\"address\"\\"), 0);
    EXPECT_EQ(p->Apply(), 0);
    EXPECT_EQ(voiceMode().reserved, 2);
    // One context is kept: both codes apply the last one.
    p = make();
    ASSERT_EQ(parse(*p, "\\Ctx=\"address\"\\\\Ctx=\"e-mail\"\\"), 0);
    EXPECT_EQ(p->Apply(), 0);
    EXPECT_EQ(voiceMode().reserved, 1);
    const std::string email = "TtsSelectCtxModeEx " + in("3\n");
    EXPECT_EQ(fake.callsOf("TtsSelectCtxModeEx"), "TtsSelectCtxModeEx " + in("2\n") + email + email);
}

// gender male picks Bert, voice 2, and style and mode set the level and the articulation. German
// and Hans select engine 2, then that voice.
TEST_F(InjectProcessor, VoiceChoice) {
    auto p = make();
    ASSERT_EQ(parse(*p, "\\Vce=gender=\"male\",style=\"excited\",mode=\"precise\"\\"), 0);
    EXPECT_EQ(p->Apply(), 0);
    EXPECT_EQ(fake.callsOf("TtsSelectVoice"), "TtsSelectVoice " + in("2\n"));  // Bert
    EXPECT_EQ(voiceMode().level, 6);
    EXPECT_EQ(voiceMode().articulation, 2);

    p = make();
    ASSERT_EQ(parse(*p, "\\Vce=language=\"German\",speaker=\"Hans\"\\"), 0);
    EXPECT_EQ(p->Apply(), 0);
    EXPECT_NE(fake.log().find("TtsSelectEngine " + in("2 1\nTtsGetVoiceInfoEx 2 ptr\nTtsSelectVoice ") + in("2\n")),
              std::string::npos);

    // A language taken by its beginning names no engine when applied.
    p = make();
    ASSERT_EQ(parse(*p, "\\Vce=language=\"Germ\"\\"), 0);
    // Check accepts the beginning of a language name, but Apply needs the full name, so "Germ"
    // fails here.
    EXPECT_EQ(p->Apply(), -1);
}

TEST_F(InjectProcessor, AnEntryThatComesBackEndsTheClearing) {
    // The library hands out 40 characters of a longer word, by which the
    // entry cannot be deleted: it would come back for ever.
    ASSERT_EQ(GetMgrSingleton()->AddUsrDictEntry(instance, kDict, std::string(45, 'w').c_str(), "x"), 0);
    auto p = make();
    ASSERT_EQ(parse(*p, "\\Rst\\"), 0);
    // Clearing stops after a single delete attempt, and Apply fails without selecting the engine
    // again.
    EXPECT_EQ(p->Apply(), -1);
    EXPECT_EQ(lines(fake.callsOf("TtsDeleteUsrDictEntry")), 1u);
    EXPECT_EQ(fake.callsOf("TtsSelectEngine"), "");
}

// A failing TtsSetSpeechMode stops Apply before its pause, so no sleep is recorded. With deletes
// failing instead, a reset fails before any engine is selected.
TEST_F(InjectProcessor, ApplyStopsAtTheFirstFailure) {
    fake.fail("TtsSetSpeechMode", -14);
    auto p = make();
    ASSERT_EQ(parse(*p, "\\RmS=1\\\\Pau=5\\"), 0);
    EXPECT_EQ(p->Apply(), -1);
    EXPECT_TRUE(g_pauses.empty());

    fake.fail("TtsSetSpeechMode", 0);
    fake.fail("TtsDeleteUsrDictEntry", -35);
    ASSERT_EQ(GetMgrSingleton()->AddUsrDictEntry(instance, kDict, "word", "x"), 0);
    p = make();
    ASSERT_EQ(parse(*p, "\\Rst\\"), 0);
    EXPECT_EQ(p->Apply(), -1);
    EXPECT_EQ(fake.callsOf("TtsSelectEngine"), "");
}

}  // namespace
