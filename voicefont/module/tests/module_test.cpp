// The American English voice-font module through its exports: instances,
// settings and capabilities, rate tags from control markers, word lengths,
// ordinals and registration.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "voice_env.h"
#include "platform/registry.h"
#include "vc_test_env.h"
#include "vf_binding.h"
#include "vfmodule/vf_module.h"
#include "voicefont/vf_session.h"

namespace {

using vftest::MarkerList;
using vftest::Unit;

// Returns "<no key>" or "<no value>" instead of failing, so a mismatch in EXPECT_EQ shows which of
// the two was absent.
std::string regValue(plat::RegKey root, const std::string& path, const char* name) {
    plat::RegKey k = 0;
    std::string v;
    if (plat::regOpenKey(root, path, &k) != plat::kRegOk) return "<no key>";
    if (plat::regGetString(k, name, &v) != plat::kRegOk) v = "<no value>";
    plat::regCloseKey(k);
    return v;
}

// True only when the key opens; the handle is closed again at once.
bool keyExists(plat::RegKey root, const std::string& path) {
    plat::RegKey k = 0;
    if (plat::regOpenKey(root, path, &k) != plat::kRegOk) return false;
    plat::regCloseKey(k);
    return true;
}

// The class id that registration writes as the voice's value and under CLSID; the registration
// test reads both places.
const char* const kClassId = "{1226B150-4A80-11d3-9B69-00A0C967A2D1}";

// The module is loaded once for the whole suite. Each test asserts that every export resolved,
// skips when the voice data is not built, and registers the voice again, so registry changes left
// by an earlier test (a redirected data folder, an unregistration) do not carry over.
class VfModule : public ::testing::Test {
protected:
    static void SetUpTestSuite() { vf_ = new vftest::VfModule(VF_MODULE_PATH); }
    static void TearDownTestSuite() {
        delete vf_;
        vf_ = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(vf_->complete());
        if (!vftest::voiceDataBuilt("enu11.ini")) GTEST_SKIP() << "the voices are not built";
        ASSERT_EQ(vftest::registerVoice(), 0);
    }
    // Closes every handle that open() recorded, so a failed assertion still frees its instance
    // slots for the next test.
    void TearDown() override {
        for (int32_t h : handles_) f().vfClose(h);
    }
    const VfFuncTable& f() const { return vf_->f; }
    // Only positive results are recorded; failures come back as negative codes.
    int32_t open() {
        const int32_t h = f().vfOpen();
        if (h > 0) handles_.push_back(h);
        return h;
    }

    vctest::TestEnv env_;
    std::vector<int32_t> handles_;
    static vftest::VfModule* vf_;
};
vftest::VfModule* VfModule::vf_ = nullptr;

// Slots run from 1 to 64 and -4 means all are taken; after 10 and then 3 are closed, the next two
// opens return 3 and then 10, the lowest free slot first, and a third open finds none.
TEST_F(VfModule, SixtyFourInstancesAndTheLowestFreeSlotFirst) {
    for (int i = 0; i < 64; ++i) ASSERT_EQ(open(), i + 1);
    EXPECT_EQ(f().vfOpen(), -4);
    EXPECT_EQ(f().vfClose(10), 0);
    EXPECT_EQ(f().vfClose(3), 0);
    EXPECT_EQ(f().vfOpen(), 3);
    EXPECT_EQ(f().vfOpen(), 10);
    EXPECT_EQ(f().vfOpen(), -4);
}

TEST_F(VfModule, OpenFailsWithoutItsData) {
    // The registered folder holds no voice.
    plat::RegKey k = 0;
    // Points the data folder at the test's empty directory, so the registered voice is found by
    // name but its data is not.
    ASSERT_EQ(plat::regCreateKey(plat::kRegLocalMachine, "SOFTWARE\\H&T\\TTS\\Vocantra\\V1.0\\Data\\ENU", &k), 0);
    ASSERT_EQ(plat::regSetString(k, "Elvane", env_.dir() + "/"), 0);
    plat::regCloseKey(k);
    EXPECT_EQ(f().vfOpen(), -5);
    // Names are compared exactly.
    ASSERT_EQ(vftest::registerVoice(), 0);
    ASSERT_EQ(plat::regCreateKey(plat::kRegLocalMachine, "SOFTWARE\\H&T\\TTS\\Vocantra\\V1.0\\Data\\ENU", &k), 0);
    ASSERT_EQ(plat::regDeleteValue(k, "Elvane"), 0);
    ASSERT_EQ(plat::regSetString(k, "elvane", std::string(VC_BIN_DIR) + "/"), 0);
    plat::regCloseKey(k);
    EXPECT_EQ(f().vfOpen(), -5);
}

TEST_F(VfModule, HandlesRangesAndCapabilities) {
    const int32_t h = open();
    ASSERT_EQ(h, 1);
    int32_t a = 0, b = 0, c = 0;
    struct Case {
        const char* what;
        std::function<int32_t()> call;
        int32_t rc;
    };
    int32_t value = -1, handle = h;
    vftest::VoiceModeRequest mode{&handle, &value};
    int32_t rate = 0;
    char name[8] = {};
    int32_t major = 0, minor = 0, build = 0;
    // Expected codes: -1 for a handle that is out of range or not open, -2 for an out-of-range
    // value or a null pointer, and -3 for an unknown capability code or a synthesis range.
    const Case cases[] = {
        {"close 0", [&] { return f().vfClose(0); }, -1},
        {"close 65", [&] { return f().vfClose(65); }, -1},
        {"close -1", [&] { return f().vfClose(-1); }, -1},
        {"close 2 (empty)", [&] { return f().vfClose(2); }, -1},
        {"silence 10", [&] { return f().vfSetSil(h, 10); }, -2},
        {"volume 10", [&] { return f().vfSetVol(h, 10); }, -2},
        {"speaker 0", [&] { return f().vfSetSpkr(h, 0); }, -2},
        {"tune 0 12", [&] { return f().vfTuneSpkr(h, 0, 12); }, 0},
        {"range", [&] { return f().vfSetSynthRange(h, 0, 10); }, -3},
        {"range, bad handle", [&] { return f().vfSetSynthRange(65, 0, 10); }, -1},
        {"caps null", [&] { return f().vfGetCaps(2, nullptr); }, -2},
        {"caps 1", [&] { return f().vfGetCaps(1, &rate); }, 0},
        {"caps 2", [&] { return f().vfGetCaps(2, &rate); }, 0},
        {"caps 94", [&] { return f().vfGetCaps(94, &rate); }, -3},
        {"set mode 4", [&] { value = 4; return f().vfGetCaps(98, &mode); }, -3},
        {"query 0x10062", [&] { value = -1; return f().vfGetCaps(0x10062, &mode); }, 0},
        {"version", [&] { return vf_->version(&major, &minor, &build, name, sizeof name); }, 20000},
    };
    for (const Case& k : cases) EXPECT_EQ(k.call(), k.rc) << k.what;
    // Both caps calls write rate; the 11 is what caps 2 wrote last.
    EXPECT_EQ(rate, 11);
    // The rejected set-mode call left value at 4, the query's lambda set it to -1, and the query
    // then wrote 4 back.
    EXPECT_EQ(value, 4);
    EXPECT_STREQ(name, "vf60");
    // The three version parts are combined into one number so a single comparison checks all of
    // them.
    EXPECT_EQ(major * 100000 + minor * 10000 + build, 220000);
    // Nothing out of range changed a setting.
    ASSERT_EQ(f().vfGetSpkr(h, &a, &b, &c), 0);
    // The calls answered with -2 left the speaker at 1, the speed at 5, the pitch at 5 and the
    // silence at 2.
    EXPECT_EQ(std::vector<int32_t>({a, b, c}), std::vector<int32_t>({1, 5, 5}));
    ASSERT_EQ(f().vfGetSil(h, &a), 0);
    EXPECT_EQ(a, 2);

    // Mode 0 reads back as -1; setting a mode clears the code-97 flag.
    EXPECT_EQ(vf_->mode(98, h, &(value = 0)), -3);
    EXPECT_EQ(vf_->mode(98, h, &(value = -1)), 0);
    EXPECT_EQ(value, -1);
    EXPECT_EQ(vf_->mode(97, h, &(value = 1)), -3);
    EXPECT_EQ(vf_->mode(98, h, &(value = 2)), -3);
    EXPECT_EQ(vf_->mode(97, h, &(value = -1)), -3);
    EXPECT_EQ(value, 0);

    // The version name is cut, without a terminator, to the room given.
    char small[3] = {'x', 'x', 'x'};
    // Null pointers for the numeric parts are accepted; only the first 2 of the 3 bytes are
    // written.
    vf_->version(nullptr, nullptr, nullptr, small, 2);
    EXPECT_EQ(std::string(small, 3), "vfx");

    // A null buffer or count is a failed generation.
    int16_t pcm[8];
    // Preset to 5 so the check shows the call overwrote it with the error code.
    int32_t written = 5;
    EXPECT_EQ(f().vfGenPcm(h, nullptr, 8, &written), -6);
    EXPECT_EQ(written, -6);
    EXPECT_EQ(f().vfGenPcm(h, pcm, 8, nullptr), -6);
}

// A control marker's data: subtype in the low half, value in the high half.
uint32_t control(uint16_t subtype, char value) { return subtype | (uint32_t(uint8_t(value)) << 16); }

// Each case puts all its markers on position 2, the 'a' of "#a#<". Tracing "two rate markers": '2'
// writes a tag after the opening '#', and '9' finds that tag still last in the output, so it
// replaces the tag before speed 9 is written. Pitch is stored as the character minus 48, so '3'
// gives 3, while volume takes the raw value, so 6 gives 6. Rate '0' is 0 after the same
// subtraction, which lies outside 1..9, so the speed stays 5.
TEST_F(VfModule, ControlMarkersWriteRateTagsAndSettings) {
    const VfLanguage& enu = *VfFindLanguage("ENU");
    const VfLanguage& iti = *VfFindLanguage("ITI");
    struct Case {
        const char* what;
        const VfLanguage* lang;
        std::vector<std::pair<uint16_t, char>> markers;  // all at position 2
        bool speakerChanged;
        std::string synthesis;
        int16_t speed, pitch, volume;
    };
    const Case cases[] = {
        {"rate 7", &enu, {{4, '7'}}, false, "#\\r2.1\\a#<", 7, 5, 8},
        {"rate 7, second table", &iti, {{4, '7'}}, false, "#\\r1.8\\a#<", 7, 5, 8},
        {"two rate markers", &enu, {{4, '2'}, {4, '9'}}, false, "#\\r3.2\\a#<", 9, 5, 8},
        {"rate outside 1..9", &enu, {{4, '0'}}, false, "#a#<", 5, 5, 8},
        {"pitch and volume", &enu, {{2, '3'}, {1, 6}}, false, "#a#<", 5, 3, 6},
        {"speaker changed", &enu, {}, true, "#\\r1.0\\a#<", 5, 5, 8},
        {"speaker changed, then a rate", &enu, {{4, '8'}}, true, "#\\r2.7\\a#<", 8, 5, 8},
    };
    for (const Case& c : cases) {
        MarkerList list;
        for (auto [sub, v] : c.markers) lce::TtsMrkListAddControl(&list.list, 0, 0, control(sub, v));
        // One count per character of "#a#<"; only index 1 carries markers.
        const char counts[] = {0, char(c.markers.size()), 0, 0};
        VfUnitSettings s;
        s.speakerChanged = c.speakerChanged;
        uint32_t node = list.list.head;
        EXPECT_EQ(VfBuildSynthesis(*c.lang, "#a#<", counts, &list.list, &node, &s), c.synthesis) << c.what;
        EXPECT_EQ(std::vector<int16_t>({s.speed, s.pitch, s.volume}),
                  std::vector<int16_t>({c.speed, c.pitch, c.volume}))
            << c.what;
        // A changed speaker is cleared once the '#' after which its tag is written has been
        // copied.
        EXPECT_FALSE(s.speakerChanged) << c.what;
        // The walk reaches the end of the chain whenever every marker was consumed.
        EXPECT_EQ(node, 0u) << c.what;
    }
    // A sentence's first marker (a rate escape before its first word) lands
    // on its type tag, or on the pause that opens a statement: the rate tag
    // follows the tag and the pause, where the parser takes it.
    struct Opening {
        const char* rewritten;
        const char* before;  // what the rate tag follows
        const char* after;
    };
    // With the count on position 1, the tag or the opening pause, the rate tag waits until the
    // whole opening has been copied.
    for (const VfLanguage* lang : {&enu, &iti})
        for (const Opening& o : {Opening{"\\TQ\\#a#<", "\\TQ\\#", "a#<"}, Opening{"#a#<", "#", "a#<"}}) {
            MarkerList list;
            lce::TtsMrkListAddControl(&list.list, 0, 0, control(4, '1'));
            const char counts[] = {1, 0, 0, 0, 0, 0, 0, 0};
            VfUnitSettings s;
            s.speakerChanged = true;
            uint32_t node = list.list.head;
            EXPECT_EQ(VfBuildSynthesis(*lang, o.rewritten, counts, &list.list, &node, &s),
                      std::string(o.before) + VfRateTag(*lang, 1) + o.after)
                << lang->code << " " << o.rewritten;
        }
}

TEST_F(VfModule, RateMarkerOfAUnitSetsTheSpeed) {
    const int32_t h = open();
    ASSERT_GT(h, 0);
    // Tuning and then choosing speaker 3 leaves the pitch at 5, as the check below shows; only the
    // rate marker moves the speed.
    ASSERT_EQ(f().vfTuneSpkr(h, 8, 2), 0);
    ASSERT_EQ(f().vfSetSpkr(h, 3), 0);
    Unit unit("#h$-'lo#");
    MarkerList list;
    lce::TtsMrkListAddControl(&list.list, 0, 0, control(4, '7'));
    // m is the marker column, so index 1 gives the single control marker to the second character.
    unit.m[1] = 1;
    ASSERT_EQ(f().vfP2Tic(h, &unit.input, &list.list), 0);
    int32_t speaker = 0, speed = 0, pitch = 0;
    ASSERT_EQ(f().vfGetSpkr(h, &speaker, &speed, &pitch), 0);
    EXPECT_EQ(std::vector<int32_t>({speaker, speed, pitch}), std::vector<int32_t>({3, 7, 5}));
    // The unit still speaks, at its new rate.
    vftest::Pcm pcm = vftest::generate(*vf_, h, 4000);
    EXPECT_EQ(pcm.error, 0);
    EXPECT_GT(pcm.samples.size(), 2u * vftest::kSilenceStepSamples);
    // A unit without nodes speaks too.
    Unit plain("#h$-'lo#");
    MarkerList empty;
    ASSERT_EQ(f().vfP2Tic(h, &plain.input, &empty.list), 0);
    EXPECT_GT(vftest::generate(*vf_, h, 4000).samples.size(), 2u * vftest::kSilenceStepSamples);
}

// A voice's speech file cut short in place under an open instance (an
// installer writing over it) fails that instance's unit with an error; the
// process goes on, and an instance opened after reads the voice anew.
TEST_F(VfModule, ASpeechFileCutShortUnderAnInstanceFailsItsUnitNotTheProcess) {
    namespace fs = std::filesystem;
    // The voice as built, its speech files copied (they are cut) and the
    // rest linked.
    const fs::path voice = env_.path("voice");
    // The speech files are copied so that truncating them leaves the built voice alone; everything
    // else is linked.
    fs::create_directories(voice / "VCENU1F1");
    fs::create_directory_symlink(fs::path(VC_BIN_DIR) / "ini", voice / "ini");
    std::vector<fs::path> speech;
    for (const auto& e : fs::directory_iterator(fs::path(VC_BIN_DIR) / "VCENU1F1")) {
        const fs::path to = voice / "VCENU1F1" / e.path().filename();
        if (e.path().extension() == ".pcm") {
            fs::copy_file(e.path(), to);
            speech.push_back(to);
        } else {
            fs::create_symlink(e.path(), to);
        }
    }
    ASSERT_FALSE(speech.empty());
    plat::RegKey k = 0;
    // The data folder now points at the copy; the next test's SetUp registers the built folder
    // again.
    ASSERT_EQ(plat::regCreateKey(plat::kRegLocalMachine, "SOFTWARE\\H&T\\TTS\\Vocantra\\V1.0\\Data\\ENU", &k), 0);
    ASSERT_EQ(plat::regSetString(k, "Elvane", voice.string() + "/"), 0);
    plat::regCloseKey(k);

    const int32_t h = open();
    ASSERT_GT(h, 0);
    Unit first("#h$-'lo#");
    MarkerList list;
    ASSERT_EQ(f().vfP2Tic(h, &first.input, &list.list), 0);
    const vftest::Pcm before = vftest::generate(*vf_, h, 4000);
    EXPECT_EQ(before.error, 0);
    EXPECT_GT(before.samples.size(), 2u * vftest::kSilenceStepSamples);

    // Each speech file is cut to 64 bytes in place while instance h is still open.
    for (const fs::path& p : speech) ASSERT_EQ(truncate(p.c_str(), 64), 0);
    Unit second("#h$-'lo#");
    MarkerList list2;
    ASSERT_EQ(f().vfP2Tic(h, &second.input, &list2.list), 0);
    // -6 is the same failed-generation code that the null-buffer calls returned earlier.
    EXPECT_EQ(vftest::generate(*vf_, h, 4000).error, -6);

    // A new instance sees the changed files: its open or its unit fails.
    const int32_t h2 = open();
    // A new instance fails either when it opens, with -5, or when it generates.
    if (h2 > 0) {
        Unit third("#h$-'lo#");
        MarkerList list3;
        ASSERT_EQ(f().vfP2Tic(h2, &third.input, &list3.list), 0);
        EXPECT_NE(vftest::generate(*vf_, h2, 4000).error, 0);
    } else {
        EXPECT_EQ(h2, -5);
    }
}

// Whatever bytes and marker counts the engine sends, a unit is refused or
// spoken to its end.
TEST_F(VfModule, RandomColumnsAreSpokenOrRefused) {
    const int32_t h = open();
    ASSERT_GT(h, 0);
    // A fixed seed makes every round reproducible.
    std::mt19937 rng(11);
    const std::string phones = "#'`\" -~.,?!$@^aeiouyIEJOUYbdfghjklmnprstvwzCDGNSTZ \x11/[]\\<*%";
    for (int round = 0; round < 12; ++round) {
        // Most rounds stay under 120 bytes; the last reaches up to 1270 so that long units are
        // exercised too. Odd rounds take any byte from 1 to 255, never 0, and even rounds draw
        // from the phoneme alphabet.
        const size_t n = 1 + rng() % (round == 11 ? 1270 : 120);
        std::string pm;
        for (size_t i = 0; i < n; ++i)
            pm += round % 2 ? char(1 + rng() % 255) : phones[rng() % phones.size()];
        Unit unit(pm);
        MarkerList list;
        for (size_t i = 0; i < n; i += 1 + rng() % 7) {
            // Every 1 to 7 positions a character gets 1 to 3 markers, and exactly that many nodes
            // are added for it.
            unit.m[i] = char(1 + rng() % 3);
            for (int k = 0; k < unit.m[i]; ++k)
                if (rng() % 4 == 0) lce::TtsMrkListAddControl(&list.list, int32_t(i), 1, control(4, char('0' + rng() % 11)));
                else lce::TtsMrkListAdd(&list.list, lce::kMrkWord, int32_t(i), 1, uint32_t(k));
        }
        const int32_t rc = f().vfP2Tic(h, &unit.input, &list.list);
        // A refusal (-3) is allowed, but the generation that follows must still end without an
        // error.
        ASSERT_TRUE(rc == 0 || rc == -3) << rc;
        const vftest::Pcm pcm = vftest::generate(*vf_, h, 3000);
        EXPECT_EQ(pcm.error, 0) << "round " << round;
    }
}

// lastWord carries over between calls. In the first pass word 1 gets 4410 - 0 = 4410, while word 2
// stays at 0 because word 3 has no position yet; once word 3 is at 9000, word 2 gets 9000 - 4410 =
// 4590.
TEST_F(VfModule, WordLengthsRunToTheNextWord) {
    MarkerList list;
    for (uint32_t w = 1; w <= 3; ++w) lce::TtsMrkListAdd(&list.list, lce::kMrkWord, 0, 1, w);
    std::vector<lce::TtsMrkNode*> words = list.nodes();
    ASSERT_EQ(words.size(), 3u);
    for (auto* n : words) n->pcmPos = lce::kMrkOpenPos;
    uint32_t lastWord = 0;
    words[0]->pcmPos = 0;
    words[1]->pcmPos = 4410;
    VfStampWordLengths(&list.list, &lastWord);
    EXPECT_EQ(words[0]->pcmLen, 4410u);
    EXPECT_EQ(words[1]->pcmLen, 0u);  // the third has no position yet
    words[2]->pcmPos = 9000;
    VfStampWordLengths(&list.list, &lastWord);
    EXPECT_EQ(words[0]->pcmLen, 4410u);
    EXPECT_EQ(words[1]->pcmLen, 4590u);
    EXPECT_EQ(words[2]->pcmLen, 0u);
}

// A one-vowel word before the same vowel ("ha approvato") shares that
// vowel with the next word: the word before it gets its length once the
// next word has its place inside the vowel, never 0.
TEST_F(VfModule, WordsOnOneVowelGetLengthsAsTheyArePlaced) {
    MarkerList list;
    lce::TtsMrkListAdd(&list.list, lce::kMrkMessage, 0, 12, lce::kMsgText);
    lce::TtsMrkListAdd(&list.list, lce::kMrkPhoneme, 0, 1, '#');
    lce::TtsMrkListAdd(&list.list, lce::kMrkWord, 0, 2, 1);
    lce::TtsMrkListAdd(&list.list, lce::kMrkWord, 3, 9, 2);
    for (char c : std::string("ap#")) lce::TtsMrkListAdd(&list.list, lce::kMrkPhoneme, 3, 1, uint8_t(c));
    std::vector<lce::TtsMrkNode*> n = list.nodes();
    ASSERT_EQ(n.size(), 7u);
    n.erase(n.begin());  // the message
    // The tracker stamps positions as the PCM advances; VfStampWordLengths turns those positions
    // into lengths after each step.
    CMarkerTracker t;
    MarkerTrackerInit(&t, &list.list);
    MarkerTrackerReset(&t);
    uint32_t lastWord = 0;
    MarkerTrackerAdvance(&t, 0);
    MarkerTrackerAdvance(&t, 1000);  // into the shared a
    VfStampWordLengths(&list.list, &lastWord);
    EXPECT_EQ(n[1]->pcmPos, 1000u);
    EXPECT_EQ(n[2]->pcmPos, kMrkUnstamped);
    MarkerTrackerAdvance(&t, 2000);  // into p
    VfStampWordLengths(&list.list, &lastWord);
    // Word 2 is placed at 1500, inside the shared vowel, which gives word 1 the length 1500 - 1000
    // = 500.
    EXPECT_EQ(n[2]->pcmPos, 1500u);
    EXPECT_EQ(n[1]->pcmLen, 500u);
    MarkerTrackerAdvance(&t, 3000);
    MarkerTrackerClose(&t, 5000);
    EXPECT_EQ(n[1]->pcmLen, 500u);
    // Closing at 5000 gives the last word 5000 - 1500 = 3500.
    EXPECT_EQ(n[2]->pcmLen, 3500u);
}

TEST_F(VfModule, OrdinalsFollowTheNames) {
    const char* names[] = {"vfClose", "vfGenPcm", "vfGetCaps", "vfGetSil", "vfGetSpkr", "vfGetVersion",
                           "vfGetVol", "vfOpen", "vfP2Tic", "vfSetSegDb", "vfSetSil", "vfSetSpkr",
                           "vfSetSynthRange", "vfSetVol", "vfTuneSpkr"};
    plat::ModuleHandle m = plat::moduleLoad(VF_MODULE_PATH);
    ASSERT_NE(m, nullptr);
    // Ordinals 1 to 15 follow the exports in name order; 97 and 98 are the register and unregister
    // entries.
    for (uint32_t i = 0; i < 15; ++i) EXPECT_EQ(plat::moduleOrdinal(m, i + 1), plat::moduleSymbol(m, names[i])) << names[i];
    EXPECT_EQ(plat::moduleOrdinal(m, 97), plat::moduleSymbol(m, "DllRegisterServer"));
    EXPECT_EQ(plat::moduleOrdinal(m, 98), plat::moduleSymbol(m, "DllUnregisterServer"));
    plat::moduleFree(m);
}

TEST_F(VfModule, RegistrationWritesThreeKeysAndPrunesThem) {
    const std::string voice = "SOFTWARE\\H&T\\TTS\\Vocantra\\V1.0\\Voice\\ENU";
    const std::string data = "SOFTWARE\\H&T\\TTS\\Vocantra\\V1.0\\Data\\ENU";
    const std::string info = std::string("CLSID\\") + kClassId + "\\MiscInfo";
    EXPECT_EQ(regValue(plat::kRegLocalMachine, voice, "Elvane"), kClassId);
    EXPECT_EQ(regValue(plat::kRegLocalMachine, data, "Elvane"), std::string(VC_BIN_DIR) + "/");
    const std::pair<const char*, std::string> values[] = {
        {"Age", "Adult"},       {"Data File", "None"}, {"Name", VF_MODULE_PATH}, {"Voice Type", "Female"},
        {"Frequency", "11"},    {"Voice", "Elvane"},   {"Version", "V1.00"}};
    for (const auto& [name, v] : values) EXPECT_EQ(regValue(plat::kRegClassesRoot, info, name), v) << name;

    plat::ModuleHandle m = plat::moduleLoad(VF_MODULE_PATH);
    ASSERT_NE(m, nullptr);
    auto unreg = reinterpret_cast<plat::HRESULT (*)()>(plat::moduleSymbol(m, "DllUnregisterServer"));
    ASSERT_NE(unreg, nullptr);
    // Removes the voice key, the data key and the CLSID entry, including its MiscInfo values
    // written by SetUp's registration.
    EXPECT_EQ(unreg(), 0);
    plat::moduleFree(m);
    EXPECT_FALSE(keyExists(plat::kRegLocalMachine, voice));
    EXPECT_FALSE(keyExists(plat::kRegLocalMachine, data));
    EXPECT_FALSE(keyExists(plat::kRegClassesRoot, std::string("CLSID\\") + kClassId));
    // Without its data folder the voice does not open.
    EXPECT_EQ(f().vfOpen(), -5);
}

}  // namespace
