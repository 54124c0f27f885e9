// The interfaces an application speaks through: ITTSCentral and
// ITTSAttributes of a mode selected over the test manager, with the test's
// thread owning and pumping the mode window.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "sapi/audioctl.h"
#include "sapi/engine.h"
#include "sapi/inject_processor.h"
#include "sapi/mgrobject.h"
#include "sapi/mode.h"
#include "sapi/modeparts.h"
#include "sapi/phoneme_column.h"
#include "sapi/speaking.h"
#include "selected_mode.h"

using namespace sapi;
using sapitest::testModule;
using sapitest::voiceGuid;

namespace {

// The mode returns kNotNow while stopping, kBadCharSet for a refused character set or phonetic
// text, and kNoSuchKey for an unknown sink key.
constexpr HRESULT kNotNow = static_cast<HRESULT>(0x80040203u);
constexpr HRESULT kBadCharSet = static_cast<HRESULT>(0x80040208u);
constexpr HRESULT kNoSuchKey = static_cast<HRESULT>(0x80040209u);

// Overlapping matches count, because each search restarts one past the last hit: "aa" occurs twice
// in "aaa".
int count(const std::string& all, const std::string& part) {
    int n = 0;
    for (size_t at = all.find(part); at != std::string::npos; at = all.find(part, at + 1)) ++n;
    return n;
}

// Sizes are in bytes, two per char16_t: u"ab" gives 4, or 6 when the terminator is counted.
SDATA wideText(const std::u16string& s, bool withTerminator = false) {
    return SDATA{const_cast<char16_t*>(s.c_str()), static_cast<uint32_t>(2 * (s.size() + (withTerminator ? 1 : 0)))};
}
// The size leaves out the terminator.
SDATA ansiText(const std::string& s) { return SDATA{const_cast<char*>(s.c_str()), static_cast<uint32_t>(s.size())}; }

// Selects a mode through the fake manager for each test and hands out both forms of ITTSCentral
// and ITTSAttributes. The test keeps one reference to each sink, and TearDown checks that
// releasing the mode gives every other reference back.
class SapiCentral : public ::testing::Test {
protected:
    void SetUp() override {
        bufSink = new sapihost::RecordingBufSink();
        bufSink->AddRef();
        notifySink = new sapihost::RecordingNotifySinkW();
        notifySink->AddRef();
        // Both hooks come from the fake manager; setup stops if either is missing.
        fakeText = reinterpret_cast<int32_t (*)(char*, int32_t)>(fake.symbol("FakeMgrText"));
        setCurrent = reinterpret_cast<void (*)(int32_t, int32_t)>(fake.symbol("FakeMgrSetCurrent"));
        ASSERT_TRUE(fakeText && setCurrent);
        // Interfaces are taken only after the mode is selected.
        mode = m.select();
        centralW = m.central;
        centralA = m.get<ITTSCentralA>(IID_ITTSCentralA);
        attrW = m.get<ITTSAttributesW>(IID_ITTSAttributesW);
        attrA = m.get<ITTSAttributesA>(IID_ITTSAttributesA);
    }
    void TearDown() override {
        m.release();
        EXPECT_EQ(bufSink->references(), 1u);
        EXPECT_EQ(notifySink->references(), 1u);
        bufSink->Release();
        notifySink->Release();
    }
    // Asks the fake for the text's length with a null buffer, then fetches exactly that many
    // characters.
    std::string spoken() {
        std::string out(static_cast<size_t>(fakeText(nullptr, 0)), '\0');
        fakeText(out.data(), static_cast<int32_t>(out.size()));
        return out;
    }
    // Each pump pass starts another 4000 of playback once the last write has played, so audio
    // moves only while the window pumps; the wait gives up after 30000.
    bool playUntil(const std::function<bool()>& done) {
        return pump.pumpUntil(
            [&] {
                if (audio->waitPlayed(0)) audio->play(4000);
                return done();
            },
            30000);
    }
    // Done needs all three: TextDataDone logged, the status back to idle and the audio device
    // released.
    bool spokenOnce() {
        return count(bufSink->log.joined(), "TextDataDone") > 0 && mode->status()->GetStatus() == M_SPEECH_IDLE &&
               audio->claims() == 0;
    }
    void drain() { m.drain(); }
    // Flags default to 1, the form the tests use for tagged text.
    HRESULT textW(const std::u16string& s, uint32_t charSet = 0, uint32_t flags = 1) {
        return centralW->TextData(charSet, flags, wideText(s), bufSink, IID_ITTSBufNotifySink);
    }

    // fake, pump and audio are bound from m, which is declared first so it is built before them.
    sapitest::SelectedMode m;
    sapitest::Fake& fake = m.fake;
    sapihost::WindowPump& pump = m.pump;
    sapihost::RecordingAudio* audio = m.audio;
    sapihost::RecordingBufSink* bufSink = nullptr;
    sapihost::RecordingNotifySinkW* notifySink = nullptr;
    ITTSCentralW* centralW = nullptr;
    ITTSCentralA* centralA = nullptr;
    ITTSAttributesW* attrW = nullptr;
    ITTSAttributesA* attrA = nullptr;
    CMode* mode = nullptr;
    int32_t (*fakeText)(char*, int32_t) = nullptr;
    void (*setCurrent)(int32_t, int32_t) = nullptr;
};

// ---- TextData ----------------------------------------------------------------

TEST_F(SapiCentral, TaggedWideTextIsSpokenWithItsNotificationsInOrder) {
    uint32_t key = 0;
    ASSERT_EQ(centralW->Register(notifySink, IID_ITTSNotifySinkW, &key), plat::S_OK);
    // Positions count bytes of the wide text: "world" starts at character 14, hence WordPosition
    // 28 and a text width of 2.
    ASSERT_EQ(textW(u"Hello \\Mrk=5\\ world"), plat::S_OK);
    ASSERT_TRUE(playUntil([&] { return spokenOnce(); })) << bufSink->log.joined();
    // The tag reaches the engine as its mark escape, with the blanks around it kept.
    EXPECT_EQ(spoken(), "Hello \x1b\\mrk=5\\ world");

    std::vector<std::string> lines = bufSink->log.lines();
    std::vector<std::string> kinds;
    // WordPosition and BookMark keep their last field, the position or the mark number; other
    // lines keep only their kind.
    for (const std::string& l : lines) {
        std::string kind = l.substr(0, l.find(' '));
        if (kind == "WordPosition" || kind == "BookMark") kind = l.substr(0, l.find(' ')) + " " + l.substr(l.rfind(' ') + 1);
        kinds.push_back(kind);
    }
    EXPECT_EQ(kinds, (std::vector<std::string>{"TextDataStarted", "WordPosition 0", "BookMark 5", "WordPosition 28",
                                               "TextDataDone"}))
        << bufSink->log.joined();
    // The registered notification sink hears one AudioStart.
    EXPECT_EQ(count(notifySink->log.joined(), "AudioStart"), 1);
    EXPECT_EQ(mode->textWidth(), 2);
}

// Each row sets a status and picks the form, character set and sink interface, then expects one
// result; character set 1 is IPA and 2 engine phonetic.
TEST_F(SapiCentral, TextDataMatrixOfFormsCharacterSetsAndStatuses) {
    const std::u16string wideOk = u"ab";
    const std::string ansiOk = "ab";
    struct Case {
        const char* what;
        bool wide;
        uint32_t charSet;
        int32_t status;
        HRESULT expected;
        bool badIid = false;
    } cases[] = {
        {"wide text while stopping", true, 0, M_SPEECH_STOPPING, kNotNow},
        {"ANSI text while stopping", false, 0, M_SPEECH_STOPPING, kNotNow},
        {"wide character set 3", true, 3, M_SPEECH_IDLE, kBadCharSet},
        {"ANSI character set 3", false, 3, M_SPEECH_IDLE, kBadCharSet},
        {"ANSI IPA", false, 1, M_SPEECH_IDLE, plat::E_NOTIMPL},
        {"wide, wrong sink interface", true, 0, M_SPEECH_IDLE, plat::E_INVALIDARG, true},
        {"ANSI, wrong sink interface", false, 0, M_SPEECH_IDLE, plat::E_INVALIDARG, true},
        {"wide text while paused joins the queue", true, 0, M_SPEECH_PAUSE, plat::S_OK},
        {"ANSI phonetic while paused idle", false, 2, M_SPEECH_PAUSEIDLE, plat::S_OK},
        {"wide phonetic while paused idle", true, 2, M_SPEECH_PAUSEIDLE, plat::S_OK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        mode->status()->SetStatus(c.status);
        const IID& iid = c.badIid ? IID_ITTSNotifySinkW : IID_ITTSBufNotifySink;
        HRESULT rc = c.wide ? centralW->TextData(c.charSet, 0, wideText(wideOk), bufSink, iid)
                            : centralA->TextData(c.charSet, 0, ansiText(ansiOk), bufSink, iid);
        EXPECT_EQ(rc, c.expected);
        // Resetting and draining bring the mode back to idle, so no row sees the previous row's
        // queue.
        mode->ResetSpeaking();
        drain();
        EXPECT_EQ(bufSink->references(), 1u) << "the call's reference is given back";
    }
}

TEST_F(SapiCentral, NullAndEmptyTextsAreDoneAtOnce) {
    // Null text: told directly, in both forms; the wide form checks the sink
    // interface even then, the ANSI form does not.
    EXPECT_EQ(centralW->TextData(0, 0, SDATA{nullptr, 0}, bufSink, IID_ITTSBufNotifySink), plat::S_OK);
    EXPECT_EQ(centralW->TextData(0, 0, SDATA{nullptr, 0}, bufSink, IID_ITTSNotifySinkA), plat::E_INVALIDARG);
    EXPECT_EQ(centralA->TextData(0, 0, SDATA{nullptr, 0}, bufSink, IID_ITTSNotifySinkA), plat::S_OK);
    EXPECT_EQ(centralA->TextData(0, 0, ansiText(""), bufSink, IID_ITTSNotifySinkA), plat::S_OK);
    // Three pairs, one for each accepted call; the refused wide call logs nothing, and no drain is
    // needed because these are told at once.
    EXPECT_EQ(bufSink->log.joined(),
              "TextDataStarted 0\nTextDataDone 0 0\nTextDataStarted 0\nTextDataDone 0 0\n"
              "TextDataStarted 0\nTextDataDone 0 0\n");
    bufSink->log.clear();

    // An empty wide text posts: every registered sink hears AudioStart and
    // AudioStop, also one after an empty slot, and the text's sink is let go
    // once it has been told.
    auto* second = new sapihost::RecordingNotifySinkA();
    second->AddRef();
    uint32_t k0 = 0, k1 = 0, k2 = 0;
    ASSERT_EQ(centralW->Register(notifySink, IID_ITTSNotifySinkW, &k0), plat::S_OK);
    // Registering the same sink twice and removing the second leaves an empty slot between the
    // other two.
    ASSERT_EQ(centralW->Register(notifySink, IID_ITTSNotifySinkW, &k1), plat::S_OK);
    ASSERT_EQ(centralA->Register(second, IID_ITTSNotifySinkA, &k2), plat::S_OK);
    ASSERT_EQ(centralW->UnRegister(k1), plat::S_OK);
    ASSERT_EQ(textW(u""), plat::S_OK);
    // Before the drain, the queued text still holds the sink.
    EXPECT_GT(bufSink->references(), 1u);
    drain();
    EXPECT_EQ(bufSink->log.joined(), "TextDataStarted 0\nTextDataDone 0 0\n");
    // The first sink hears once, its second registration being gone.
    EXPECT_EQ(notifySink->log.joined(), "AudioStart 0\nAudioStop 0\n");
    EXPECT_EQ(second->log.joined(), "AudioStart 0\nAudioStop 0\n");
    EXPECT_EQ(bufSink->references(), 1u);
    EXPECT_EQ(centralW->UnRegister(k2), plat::S_OK);
    EXPECT_EQ(second->references(), 1u);
    second->Release();
}

TEST_F(SapiCentral, PhoneticAndIpaTexts) {
    // Engine phonetic text whose size counts the terminator meets a 0 byte.
    EXPECT_EQ(centralW->TextData(2, 0, wideText(u"ab", true), bufSink, IID_ITTSBufNotifySink), kBadCharSet);
    // A blank in engine phonetic text is refused in both forms, and no reference is kept.
    EXPECT_EQ(centralW->TextData(2, 0, wideText(u"a "), bufSink, IID_ITTSBufNotifySink), kBadCharSet);
    EXPECT_EQ(centralA->TextData(2, 0, ansiText("a "), bufSink, IID_ITTSBufNotifySink), kBadCharSet);
    EXPECT_EQ(bufSink->references(), 1u);

    // IPA becomes the engine's phonetic alphabet and is spoken as such.
    ASSERT_EQ(textW(u"h\u025Bl\u0254", 1, 0), plat::S_OK);
    ASSERT_TRUE(playUntil([&] { return spokenOnce(); })) << bufSink->log.joined();
    EXPECT_EQ(spoken(), "\x1b/+hElO \x1b/+");
    // An IPA text the library cannot convert is refused, not dropped.
    EXPECT_EQ(textW(u"\u4E00", 1, 0), -39);
}

TEST_F(SapiCentral, PauseResumeAndResetWhileIdle) {
    // Reset and resume while idle change nothing.
    EXPECT_EQ(centralW->AudioReset(), plat::S_OK);
    EXPECT_EQ(centralW->AudioResume(), plat::S_OK);
    EXPECT_EQ(mode->status()->GetStatus(), M_SPEECH_IDLE);

    // Paused with nothing queued: resuming returns to idle.
    EXPECT_EQ(centralA->AudioPause(), plat::S_OK);
    EXPECT_EQ(mode->status()->GetStatus(), M_SPEECH_PAUSEIDLE);
    EXPECT_EQ(centralA->AudioResume(), plat::S_OK);
    EXPECT_EQ(mode->status()->GetStatus(), M_SPEECH_IDLE);
    EXPECT_EQ(audio->claims(), 0);

    // Paused, then text: it waits, and the resume speaks it.
    EXPECT_EQ(centralW->AudioPause(), plat::S_OK);
    ASSERT_EQ(textW(u"queued words"), plat::S_OK);
    drain();
    // Until the resume nothing is played or notified, even after a drain.
    EXPECT_EQ(audio->bytesWritten(), 0u);
    EXPECT_EQ(bufSink->log.joined(), "");
    EXPECT_EQ(centralW->AudioResume(), plat::S_OK);
    ASSERT_TRUE(playUntil([&] { return spokenOnce(); })) << bufSink->log.joined();
    EXPECT_EQ(spoken(), "queued words");
}

TEST_F(SapiCentral, PositionAndFileTimeComeFromTheAudioObject) {
    uint64_t position = 99;
    EXPECT_EQ(centralW->PosnGet(nullptr), plat::E_INVALIDARG);
    EXPECT_EQ(centralA->PosnGet(&position), plat::S_OK);
    // Before anything plays, the position is 0.
    EXPECT_EQ(position, 0u);
    FILETIME time{};
    // Both calls on the same position must agree, since the time comes from the audio object.
    EXPECT_EQ(centralA->ToFileTime(&position, &time), audio->ToFileTime(&position, &time));
}

// ---- Register ----------------------------------------------------------------

TEST_F(SapiCentral, RegisterFillsThirtyTwoSlotsWithKeysFrom9000) {
    // key starts at 1 so that the failed calls are seen to zero it.
    uint32_t key = 1;
    EXPECT_EQ(centralW->Register(notifySink, IID_ITTSNotifySinkW, nullptr), plat::E_INVALIDARG);
    EXPECT_EQ(centralW->Register(nullptr, IID_ITTSNotifySinkW, &key), plat::E_NOINTERFACE);
    EXPECT_EQ(centralW->Register(notifySink, IID_ITTSBufNotifySink, &key), plat::E_NOINTERFACE);
    EXPECT_EQ(key, 0u);
    // Keys run from 9000 to 9031 in slot order.
    for (uint32_t i = 0; i < 32; ++i) {
        ASSERT_EQ(centralW->Register(notifySink, IID_ITTSNotifySinkW, &key), plat::S_OK);
        EXPECT_EQ(key, 9000 + i);
    }
    // The test's own reference plus one for each registration: 1 + 32.
    EXPECT_EQ(notifySink->references(), 33u);
    // The ANSI form shares the table, so a 33rd registration through it finds no slot.
    EXPECT_EQ(centralA->Register(notifySink, IID_ITTSNotifySinkW, &key), plat::E_OUTOFMEMORY);
    EXPECT_EQ(key, 0u);
    // The keys just below and just above the range.
    for (uint32_t bad : {8999u, 9032u}) EXPECT_EQ(centralW->UnRegister(bad), kNoSuchKey);
    // A key freed through one form is gone for the other.
    EXPECT_EQ(centralA->UnRegister(9007), plat::S_OK);
    EXPECT_EQ(centralW->UnRegister(9007), kNoSuchKey);
    ASSERT_EQ(centralW->Register(notifySink, IID_ITTSNotifySinkW, &key), plat::S_OK);
    EXPECT_EQ(key, 9007u) << "the first empty slot";
    // The central object's last release lets every sink go.
}

// ---- Inject --------------------------------------------------------------------

TEST_F(SapiCentral, InjectWhileSpeakingStaysPendingAndIsReplaced) {
    // A speaking status makes the inject wait instead of running at once.
    mode->status()->SetStatus(M_SPEECH_SPEAK);
    ASSERT_EQ(centralW->Inject(u"\\Pro=1\\"), plat::S_OK);
    ASSERT_EQ(centralW->Inject(u"\\Pro=1\\\\Pro=0\\"), plat::S_OK);
    // takePendingInject moves the pending processor out, so later checks see none unless another
    // inject is stored.
    std::unique_ptr<CInjectProcessor> pending = mode->takePendingInject();
    ASSERT_TRUE(pending);
    EXPECT_EQ(std::strlen(pending->commands()), 2u) << "the second replaced the first";
    // A failed parse leaves nothing pending, yet answers S_OK (wide) or the
    // parse's result (ANSI).
    EXPECT_EQ(centralW->Inject(u"\\Pro=1\\ trailing"), plat::S_OK);
    EXPECT_FALSE(mode->takePendingInject());
    EXPECT_EQ(centralA->Inject("\\Pro=1\\ trailing"), -1);
    // A null text is refused.
    EXPECT_EQ(centralW->Inject(nullptr), plat::E_INVALIDARG);
    mode->status()->SetStatus(M_SPEECH_IDLE);

    // Idle: carried out at once.
    ASSERT_EQ(centralA->Inject("\\Pro=1\\"), 0);
    EXPECT_FALSE(mode->takePendingInject());
}

TEST_F(SapiCentral, InjectedAttributesNotifyAndResetClearsTheCaches) {
    uint32_t key = 0;
    ASSERT_EQ(centralW->Register(notifySink, IID_ITTSNotifySinkW, &key), plat::S_OK);
    ASSERT_EQ(centralW->Inject(u"\\Pit=120\\"), plat::S_OK);
    // The drain delivers the posted notification to the sink.
    drain();
    // PitchSet is not implemented, the notification comes all the same.
    EXPECT_EQ(notifySink->log.joined(), "AttribChanged 1\n");
    notifySink->log.clear();

    ASSERT_EQ(centralW->Inject(u"\\Spd=200\\"), plat::S_OK);
    drain();
    // Speed is told twice for one tag.
    EXPECT_EQ(notifySink->log.joined(), "AttribChanged 2\nAttribChanged 2\n");
    uint32_t speed = 0;
    ASSERT_EQ(attrW->SpeedGet(&speed), plat::S_OK);
    // SpeedGet gives back the exact value the tag set.
    EXPECT_EQ(speed, 200u);

    // Clearing the fake's log leaves only the reset's calls to search.
    fake.reset();
    ASSERT_EQ(centralW->Inject(u"\\Rst\\"), plat::S_OK);
    // The reset empties cache entry 2 and sends the engine one fixed speech mode.
    EXPECT_EQ(mode->cachedAttribute(2), -1);
    EXPECT_NE(fake.callsOf("TtsSetSpeechMode").find("TtsSetSpeechMode " + std::to_string(mode->instance()) +
                                                     " 1 9 -1 5 5 -1 -1"),
              std::string::npos)
        << fake.log();
}

// ---- Phoneme ---------------------------------------------------------------------

TEST_F(SapiCentral, PhonemeRefusals) {
    SDATA out{nullptr, 0};
    std::u16string big(10001, u'a');
    SDATA bigText{big.data(), 10001};
    const std::u16string hi = u"hi";
    const SDATA wideHi = wideText(hi);
    struct Case {
        const char* what;
        bool wide;
        uint32_t charSet;
        SDATA text;
        SDATA* out;
        int32_t status;
        HRESULT expected;
    } cases[] = {
        {"10001 bytes", true, 2, bigText, &out, M_SPEECH_SPEAK, plat::E_OUTOFMEMORY},
        {"while speaking", true, 2, wideHi, &out, M_SPEECH_SPEAK, plat::E_FAIL},
        {"ANSI while paused", false, 2, ansiText("hi"), &out, M_SPEECH_PAUSE, plat::E_FAIL},
        {"no out block", true, 2, wideHi, nullptr, M_SPEECH_IDLE, plat::E_INVALIDARG},
        {"size 0", false, 2, SDATA{const_cast<char*>("hi"), 0}, &out, M_SPEECH_IDLE, plat::E_INVALIDARG},
        {"wide text set", true, 0, wideHi, &out, M_SPEECH_IDLE, plat::E_NOTIMPL},
        {"ANSI text set", false, 0, ansiText("hi"), &out, M_SPEECH_IDLE, plat::E_NOTIMPL},
        {"ANSI IPA", false, 1, ansiText("hi"), &out, M_SPEECH_IDLE, plat::E_NOTIMPL},
        {"wide set 3", true, 3, wideHi, &out, M_SPEECH_IDLE, plat::E_FAIL},
    };
    // The oversized row fails with E_OUTOFMEMORY even while speaking, so size is checked before
    // status; every refusal leaves out.pData null.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        mode->status()->SetStatus(c.status);
        HRESULT rc = c.wide ? centralW->Phoneme(c.charSet, 0, c.text, c.out) : centralA->Phoneme(c.charSet, 0, c.text, c.out);
        EXPECT_EQ(rc, c.expected);
        EXPECT_EQ(out.pData, nullptr);
    }
    mode->status()->SetStatus(M_SPEECH_IDLE);
    // An engine failure while making the phonetic string becomes E_FAIL and allocates nothing.
    fake.fail("TtsGenPhonString", -4);
    EXPECT_EQ(centralW->Phoneme(2, 0, wideText(u"hi"), &out), plat::E_FAIL);
    EXPECT_EQ(out.pData, nullptr);
}

TEST_F(SapiCentral, PhonemeGivesThePhonemeColumnInEachForm) {
    SDATA out{nullptr, 0};
    // Each word of the column starts with "#", and the quotes and parenthesis around odd do not
    // reach it.
    ASSERT_EQ(centralW->Phoneme(2, 0, wideText(u"hello \"odd)\" world"), &out), plat::S_OK);
    // Sizes are in bytes, so they are halved for char16_t; the block is the caller's to free with
    // CoTaskMemFree.
    EXPECT_EQ(std::u16string(static_cast<char16_t*>(out.pData), out.dwSize / 2), u"#hEllO#Odd#wOrld");
    plat::CoTaskMemFree(out.pData);

    // Character set 1 returns the column in IPA.
    ASSERT_EQ(centralW->Phoneme(1, 0, wideText(u"shoe"), &out), plat::S_OK);
    EXPECT_EQ(std::u16string(static_cast<char16_t*>(out.pData), out.dwSize / 2), u"#sh\u0254\u025B");
    plat::CoTaskMemFree(out.pData);

    // Tagged text: the tags become engine escapes, which carry no phonemes.
    ASSERT_EQ(centralA->Phoneme(2, 1, ansiText("tag \\Mrk=3\\ here"), &out), plat::S_OK);
    EXPECT_EQ(std::string(static_cast<char*>(out.pData), out.dwSize), "#tAg#hErE");
    plat::CoTaskMemFree(out.pData);
}

TEST(SapiPhonemeColumn, UnitsAndTheirColumns) {
    struct Case {
        const char* transcription;
        int32_t capacity;
        int32_t result;
        const char* column;
    } cases[] = {
        {"(\"a\";Pm(H&T+)(#a))(\"b\";Pm(H&T+)(#bE))", 100, 0, "#a#bE"},
        {"(\"x)y\";Pm(H&T+)(#k))", 100, 0, "#k"},             // a quoted ')' is text
        {"(\"x\\\")\";Pm(H&T+)(#k))", 100, 0, "#k"},          // an escaped quote stays quoted
        {"(\"a\";Pm(H&T+)(#abc))", 5, 0, "#abc"},               // exactly fits with its terminator
        {"(\"a\";Pm(H&T+)(#abc))", 4, -1, ""},
        {"(\"a\";Wd(x)(#a))", 100, -1, ""},                     // no phoneme track
        {"(\"a\";Pm(H&T+)(a))", 100, -1, ""},                   // no '#'
        {"(\"a\";Pm(H&T+)(#a)", 100, -1, ""},                   // the unit never closes
        {"(\"a\";Pm(H&T+)(#a)) tail", 100, -1, ""},             // text that is no unit
        {"", 100, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.transcription);
        // Each buffer is capacity + 8 bytes of 'Z', so the byte at capacity shows whether anything
        // was written past the limit.
        std::vector<char> out(static_cast<size_t>(c.capacity) + 8, 'Z');
        EXPECT_EQ(ExtractPhonemeColumn(c.transcription, static_cast<int32_t>(std::strlen(c.transcription)), out.data(),
                                       c.capacity),
                  c.result);
        // On failure the output's content is not checked.
        if (c.result == 0) {
            EXPECT_STREQ(out.data(), c.column);
        }
        EXPECT_EQ(out[static_cast<size_t>(c.capacity)], 'Z') << "nothing written past the capacity";
    }
    int32_t taken = 0;
    // The end pointer is 9 characters in, at the end of the string; only the first balanced unit
    // is read, into memory from the given allocator, hence std::free.
    char* unit = ReadTranscriptionUnit("(a(b))(c)", "(a(b))(c)" + 9, &taken, std::malloc);
    ASSERT_NE(unit, nullptr);
    EXPECT_STREQ(unit, "(a(b))");
    // taken counts the unit's characters, 6 for "(a(b))".
    EXPECT_EQ(taken, 6);
    std::free(unit);
}

// ---- ModeGet -----------------------------------------------------------------------

TEST_F(SapiCentral, ModeGetMapsAgeGenderAndStyle) {
    // setCurrent switches the fake manager's engine and voice; each row checks age, gender,
    // speaker, language and mode id.
    struct Case {
        int32_t engine, voice;
        uint16_t age, gender;
        const char16_t* speaker;
    } cases[] = {
        {1, 1, 30, 1, u"Anna"},   // adult female
        {1, 2, 30, 2, u"Bert"},
        {1, 3, 70, 1, u"Cleo"},   // elderly
        {1, 4, 3, 2, u"Kid"},     // age code 4; gender 8 leaves the field
        {3, 1, 14, 1, u"Dora"},   // age code 8
        {3, 2, 6, 0, u"Neo"},     // age code 2; neutral
    };
    TTSMODEINFOW info{};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.voice);
        setCurrent(c.engine, c.voice);
        ASSERT_EQ(centralW->ModeGet(&info), plat::S_OK);
        EXPECT_EQ(info.wAge, c.age);
        if (c.voice != 4) {
            EXPECT_EQ(info.wGender, c.gender);
        }
        EXPECT_EQ(std::u16string(info.szSpeaker), c.speaker);
        EXPECT_EQ(info.LanguageID, 0x0409);
        EXPECT_EQ(info.gModeID, voiceGuid(c.engine, c.voice));
    }
    EXPECT_EQ(centralW->ModeGet(nullptr), plat::E_INVALIDARG);

    // Style levels map to names, and levels 0, 1 and 9 all give Casual.
    const std::pair<int32_t, const char*> styles[] = {{0, "Casual"}, {1, "Casual"}, {2, "Monotone"}, {4, "Whisper"},
                                                      {7, "Singsong"}, {9, "Casual"}};
    for (const auto& [level, style] : styles) {
        // vm carries the level in its second field; speaker and mode id stay those of the last
        // setCurrent, engine 3 voice 2.
        TtsVoiceMode vm{1, level, 0, 1, -1, 0};
        mode->manager()->SetVoiceMode(mode->instance(), &vm);
        TTSMODEINFOA a{};
        ASSERT_EQ(centralA->ModeGet(&a), plat::S_OK);
        EXPECT_STREQ(a.szStyle, style);
        EXPECT_STREQ(a.szSpeaker, "Neo");
        EXPECT_EQ(a.gModeID, voiceGuid(3, 2));
    }

    // No row for the engine's language and voice: the description stays.
    setCurrent(1, 1);
    ASSERT_EQ(centralW->ModeGet(&info), plat::S_OK);
    const std::u16string before = info.szModeName;
    // Engine 7 has no row, so the previous description and speaker are kept.
    setCurrent(7, 1);
    ASSERT_EQ(centralW->ModeGet(&info), plat::S_OK);
    EXPECT_EQ(std::u16string(info.szModeName), before);
    EXPECT_EQ(std::u16string(info.szSpeaker), u"Anna");
}

// ---- ITTSAttributes ----------------------------------------------------------------

TEST_F(SapiCentral, AttributesRefuseWhatTheyDoNotDo) {
    uint32_t v = 0;
    // Setting pitch and real-time values is not supported in either form, and null outputs are
    // refused.
    EXPECT_EQ(attrW->PitchSet(100), plat::E_NOTIMPL);
    EXPECT_EQ(attrA->PitchSet(100), plat::E_NOTIMPL);
    EXPECT_EQ(attrW->RealTimeGet(&v), plat::E_NOTIMPL);
    EXPECT_EQ(attrA->RealTimeSet(100), plat::E_NOTIMPL);
    EXPECT_EQ(attrW->PitchGet(nullptr), plat::E_INVALIDARG);
    EXPECT_EQ(attrA->PitchGet(nullptr), plat::E_INVALIDARG);
    EXPECT_EQ(attrA->SpeedGet(nullptr), plat::E_INVALIDARG);
    EXPECT_EQ(attrW->VolumeGet(nullptr), plat::E_INVALIDARG);
    // Outside the speeds of levels 1 (50) and 9 (600), and neither 0 nor -1.
    EXPECT_EQ(attrW->SpeedSet(49), plat::E_UNEXPECTED);
    EXPECT_EQ(attrA->SpeedSet(601), plat::E_UNEXPECTED);
    // The engine's pitch level 5 for the female column of American English.
    uint16_t pitch = 0;
    EXPECT_EQ(attrA->PitchGet(&pitch), plat::S_OK);
    EXPECT_EQ(pitch, 150);
}

// Rows set a speed and expect the level sent to the engine, where -1 means no check, and the value
// read back.
TEST_F(SapiCentral, SpeedSetKeepsTheExactValueWhileTheLevelHolds) {
    struct Case {
        uint32_t set;
        int32_t level;
        uint32_t reported;
    } cases[] = {
        {0, 1, 50},             // level 1, cache cleared
        {0xFFFFFFFFu, 9, 600},  // -1: level 9
        {150, 4, 150},
        {200, -1, 200},         // between two table values: reported unchanged
    };
    const std::string inst = std::to_string(mode->instance());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.set);
        // Resetting before each row leaves only this row's calls in the log.
        fake.reset();
        ASSERT_EQ(attrW->SpeedSet(c.set), plat::S_OK);
        if (c.level > 0) {
            // The row's level must appear in the speech mode the engine receives.
            EXPECT_NE(fake.callsOf("TtsSetSpeechMode").find(" 1 8 1 " + std::to_string(c.level) + " 5 2 2"),
                      std::string::npos)
                << fake.log();
        }
        uint32_t speed = 0;
        ASSERT_EQ(attrA->SpeedGet(&speed), plat::S_OK);
        EXPECT_EQ(speed, c.reported);
    }
    // Once the engine's level moves, the table value of the new level.
    mode->manager()->SetSpeechMode(mode->instance(), 0, -1, -1, 9, -1, -1, -1);
    uint32_t speed = 0;
    ASSERT_EQ(attrW->SpeedGet(&speed), plat::S_OK);
    EXPECT_EQ(speed, 600u);
}

// Volume packs two 16-bit channels into one value.
TEST_F(SapiCentral, VolumeSetAndGet) {
    // After selection the engine runs at level 9.
    uint32_t volume = 0;
    ASSERT_EQ(attrW->VolumeGet(&volume), plat::S_OK);
    EXPECT_EQ(volume, 0xFFFFFFFFu);

    struct Case {
        uint32_t set;
        int32_t level;
        uint32_t reported;
    } cases[] = {
        {0x0000FFFFu, 9, 0xFFFFFFFFu},  // the silent channel takes the other's value
        {0, 0, 0},
        {0x10001000u, 1, 0x10001000u},
        {0x0000FFFEu, 9, 0xFFFEFFFEu},
        {7282u, 2, 7282u * 0x10001u},
    };
    // Each row pairs a set value with the level sent and the value read back; a value with an
    // empty high half reads back with the low half copied into it, as 7282 does.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.set);
        fake.reset();
        ASSERT_EQ(attrA->VolumeSet(c.set), plat::S_OK);
        EXPECT_NE(fake.callsOf("TtsSetSpeechMode").find(" 1 " + std::to_string(c.level) + " 1 5 5 2 2"),
                  std::string::npos)
            << fake.log();
        ASSERT_EQ(attrW->VolumeGet(&volume), plat::S_OK);
        EXPECT_EQ(volume, c.reported);
    }
    // Without a cached value the engine's level is read.
    mode->setCachedAttribute(3, -1);
    mode->manager()->SetSpeechMode(mode->instance(), 0, 3, -1, -1, -1, -1, -1);
    ASSERT_EQ(attrW->VolumeGet(&volume), plat::S_OK);
    EXPECT_EQ(volume, 21843u * 0x10001u);
    // A failed engine read returns its code unchanged.
    fake.fail("TtsGetSpeechMode", -12);
    EXPECT_EQ(attrW->VolumeGet(&volume), -12);
}

TEST_F(SapiCentral, VolumeSetBeforeAnyGetKeepsTheEnginesOtherValues) {
    uint32_t key = 0;
    ASSERT_EQ(centralW->Register(notifySink, IID_ITTSNotifySinkW, &key), plat::S_OK);
    fake.reset();
    const std::string inst = std::to_string(mode->instance());
    // The first logged call is the manager's own. VolumeSet's call changes only the first two
    // values and keeps the last five the manager set, so it read them from the engine first.
    mode->manager()->SetSpeechMode(mode->instance(), 0, -1, 3, 7, 2, 4, 1);
    ASSERT_EQ(attrW->VolumeSet(0xFFFFFFFFu), plat::S_OK);
    EXPECT_EQ(fake.callsOf("TtsSetSpeechMode"), "TtsSetSpeechMode " + inst + " 0 -1 3 7 2 4 1\n" +
                                                    "TtsSetSpeechMode " + inst + " 1 9 3 7 2 4 1\n");
    drain();
    // Once drained, the registered sink is told of the volume change.
    EXPECT_EQ(notifySink->log.joined(), "AttribChanged 3\n");
}

}  // namespace
