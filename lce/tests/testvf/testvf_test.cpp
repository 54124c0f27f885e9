// What the test voice font does beyond the contract every voice font keeps:
// its exact PCM and stamps, which engine tests may count on, its guards
// against bad arguments, and its test controls.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "vf_binding.h"

using namespace vftest;

namespace {

constexpr int32_t kPhonemeSamples = 990;  // duration 90, 11 samples each

// The fixture loads the module once for the whole suite and opens one handle per test in SetUp.
// TearDown disarms the failure controls and closes that handle, so every test starts from a fresh
// instance with default settings.
class TestVf : public ::testing::Test {
protected:
    // VF_MODULE_PATH comes from the build. The module stays loaded until TearDownTestSuite deletes
    // it.
    static void SetUpTestSuite() { vf_ = new VfModule(VF_MODULE_PATH); }
    static void TearDownTestSuite() {
        delete vf_;
        vf_ = nullptr;
    }
    void SetUp() override {
        // ASSERT in SetUp stops the test before its body runs, so no test calls through an unbound
        // entry.
        ASSERT_TRUE(vf_->complete()) << vf_->error();
        // These three exports are looked up by name, outside VfFuncTable. The casts must match
        // their exported signatures, or the calls below are undefined.
        fail_ = reinterpret_cast<void (*)(int32_t, int32_t)>(vf_->symbol("TestVfFail"));
        articulation_ = reinterpret_cast<int32_t (*)(int32_t)>(vf_->symbol("TestVfArticulation"));
        openCount_ = reinterpret_cast<int32_t (*)()>(vf_->symbol("TestVfOpenCount"));
        ASSERT_TRUE(fail_ && articulation_ && openCount_);
        h_ = vf().f.vfOpen();
        ASSERT_GT(h_, 0);
    }
    void TearDown() override {
        // Runs before vfClose, so that a failure a test armed with fail_ is reset before the close
        // and before the next test opens.
        fail_(0, 0);
        vf().f.vfClose(h_);
    }
    static const VfModule& vf() { return *vf_; }

    // Uses EXPECT rather than ASSERT because gtest's ASSERT can only return from a void function.
    // On failure the caller still gets whatever samples were produced.
    std::vector<int16_t> speak(Unit& unit, MarkerList& list) {
        // vfP2Tic answers 0 on success, as every call here expects.
        EXPECT_EQ(vf().p2tic(h_, &unit.input, &list.list), 0);
        Pcm run = generate(vf(), h_, 4000);
        EXPECT_EQ(run.error, 0);
        return run.samples;
    }

    static VfModule* vf_;
    void (*fail_)(int32_t, int32_t) = nullptr;
    int32_t (*articulation_)(int32_t) = nullptr;
    int32_t (*openCount_)() = nullptr;
    // The instance under test, opened in SetUp. It is positive once the assert there has passed.
    int32_t h_ = 0;
};

VfModule* TestVf::vf_ = nullptr;

// Copies n samples starting at from. There is no bounds check: from + n must not exceed v.size().
// The tests assert the run length before slicing.
std::vector<int16_t> slice(const std::vector<int16_t>& v, size_t from, size_t n) {
    return {v.begin() + long(from), v.begin() + long(from + n)};
}

// With silence step 1, "ab-a" gives 3 tones of 990 samples: 'a', 'b', then 'a' again, because '-'
// adds none. After them come 2205 zero samples, for 5175 in all.
TEST_F(TestVf, SpeaksATonePerPhonemeThenTheSilence) {
    ASSERT_EQ(vf().f.vfSetSil(h_, 1), 0);
    Unit unit("ab-a");
    MarkerList list;
    std::vector<int16_t> pcm = speak(unit, list);
    ASSERT_EQ(pcm.size(), size_t(3 * kPhonemeSamples + kSilenceStepSamples));

    std::vector<int16_t> a = slice(pcm, 0, kPhonemeSamples);
    std::vector<int16_t> b = slice(pcm, kPhonemeSamples, kPhonemeSamples);
    EXPECT_EQ(*std::max_element(a.begin(), a.end()), 8000);  // volume 8
    EXPECT_EQ(*std::min_element(a.begin(), a.end()), -8000);
    // Different phonemes give different tones.
    EXPECT_NE(a, b);
    EXPECT_EQ(slice(pcm, 2 * kPhonemeSamples, kPhonemeSamples), a);  // '-' has no sound
    EXPECT_TRUE(std::all_of(pcm.begin() + 3 * kPhonemeSamples, pcm.end(), [](int16_t s) { return s == 0; }));

    // Pitch changes the tone, volume its height.
    ASSERT_EQ(vf().f.vfTuneSpkr(h_, -1, 8), 0);
    // The -1 speed in vfTuneSpkr keeps the speed, so the length must not change while the pitch
    // does.
    ASSERT_EQ(vf().f.vfSetVol(h_, 3), 0);
    std::vector<int16_t> again = speak(unit, list);
    ASSERT_EQ(again.size(), pcm.size());
    std::vector<int16_t> a2 = slice(again, 0, kPhonemeSamples);
    EXPECT_EQ(*std::max_element(a2.begin(), a2.end()), 3000);
    EXPECT_NE(a2, a);

    // Volume 0 silences every sample, not only the tail.
    ASSERT_EQ(vf().f.vfSetVol(h_, 0), 0);
    std::vector<int16_t> quiet = speak(unit, list);
    EXPECT_TRUE(std::all_of(quiet.begin(), quiet.end(), [](int16_t s) { return s == 0; }));
}

// "#hElo-wOrld#" has 11 sounding positions, since '-' has no sound: 11 × 990 = 10890 samples. The
// default silence step 2 adds 2 × 2205, for 15300 in all.
TEST_F(TestVf, StampsPhonemeStartsAndRunsLengthsToTheNextOfTheirType) {
    SpokenUnit u;
    ASSERT_EQ(u.prepare(vf(), h_), 0);
    Pcm run = generate(vf(), h_, 500);
    ASSERT_EQ(run.error, 0);
    const uint32_t speech = 11 * kPhonemeSamples, total = speech + 2 * kSilenceStepSamples;
    ASSERT_EQ(run.samples.size(), total);

    // M W1 # h E l o B W2 w O r l d #
    std::vector<lce::TtsMrkNode*> nodes = u.list.nodes();
    // 15 nodes: the message, W1, 5 phonemes "#hElo", the bookmark, W2, and 6 phonemes "wOrld#".
    ASSERT_EQ(nodes.size(), 15u);
    struct Want {
        uint32_t type, pos, len;
    };
    // The first word starts with its sound, after the pause.
    std::vector<Want> want = {{lce::kMrkMessage, 0, total}, {lce::kMrkWord, kPhonemeSamples, 4 * kPhonemeSamples}};
    for (uint32_t k = 0; k < 5; ++k) want.push_back({lce::kMrkPhoneme, k * kPhonemeSamples, kPhonemeSamples});
    // The bookmark sits at the soundless '-' and so takes the position where 'w' begins, 4950,
    // with no length.
    want.push_back({lce::kMrkBookmark, 5 * kPhonemeSamples, 0});
    // W2 has no later word, so it runs to the end of the run.
    want.push_back({lce::kMrkWord, 5 * kPhonemeSamples, total - 5 * kPhonemeSamples});
    for (uint32_t k = 5; k < 11; ++k) want.push_back({lce::kMrkPhoneme, k * kPhonemeSamples, kPhonemeSamples});
    // The closing '#' runs to the end of the run, trailing silence included: 15300 − 9900 = 5400,
    // which is 990 plus 4410.
    want.back().len = total - 10 * kPhonemeSamples;
    for (size_t i = 0; i < nodes.size(); ++i) {
        EXPECT_EQ(nodes[i]->type, want[i].type) << "node " << i;
        EXPECT_EQ(nodes[i]->pcmPos, want[i].pos) << "node " << i;
        EXPECT_EQ(nodes[i]->pcmLen, want[i].len) << "node " << i;
    }
}

TEST_F(TestVf, WithoutPhonemeNodesTheMarkersGoToTheEndOfSpeech) {
    // The comment's mask drops phoneme nodes, leaving the message, two words and the bookmark.
    SpokenUnit u(0xFFFB);  // words, no phonemes
    ASSERT_EQ(u.prepare(vf(), h_), 0);
    Pcm run = generate(vf(), h_, 4000);
    ASSERT_EQ(run.error, 0);
    const uint32_t speech = 11 * kPhonemeSamples, total = uint32_t(run.samples.size());
    std::vector<lce::TtsMrkNode*> nodes = u.list.nodes();
    ASSERT_EQ(nodes.size(), 4u);
    EXPECT_EQ(nodes[0]->pcmPos, 0u);
    EXPECT_EQ(nodes[0]->pcmLen, total);
    // With no phoneme node to tie to, the three nodes after the message are all stamped where
    // speech ends, at 10890.
    for (size_t i = 1; i < 4; ++i) EXPECT_EQ(nodes[i]->pcmPos, speech) << i;
    EXPECT_EQ(u.word(1)->pcmLen, 0u);
    // Word 2 is the last word, so its length covers the trailing silence: total − 10890.
    EXPECT_EQ(u.word(2)->pcmLen, total - speech);
}

TEST_F(TestVf, TakesTheSilenceWhenTheUnitIsPrepared) {
    // The engine drops the silence for one vfP2Tic call and then restores it.
    ASSERT_EQ(vf().f.vfSetSil(h_, 0), 0);
    Unit unit("#ab#");
    MarkerList list;
    ASSERT_EQ(vf().p2tic(h_, &unit.input, &list.list), 0);
    // The step set after vfP2Tic does not affect this run. The expected length, 4 × 990 = 3960,
    // has no silence tail, so step 0 from before preparing still applies.
    ASSERT_EQ(vf().f.vfSetSil(h_, 2), 0);
    Pcm run = generate(vf(), h_, 4000);
    ASSERT_EQ(run.error, 0);
    EXPECT_EQ(run.samples.size(), size_t(4 * kPhonemeSamples));
}

TEST_F(TestVf, CopiesTheUnitsPositionsOnly) {
    // Places "ab-" at positions 3 to 5, which are indexes 2 to 4.
    Unit unit("ab-", 3);
    // 'z' bytes lie outside the unit, at indexes 0, 1 and 5, and must not reach the copy.
    std::memset(unit.pm, 'z', 2);
    unit.pm[5] = 'z';
    unit.m[2] = 4;
    MarkerList list;
    ASSERT_EQ(vf().p2tic(h_, &unit.input, &list.list), 0);
    EXPECT_EQ(list.list.first, 3);
    EXPECT_EQ(list.list.last, 5);
    // The copy keeps the unit at the same indexes and leaves zero bytes around it.
    EXPECT_EQ(std::string(list.list.phonemes, 7), std::string("\0\0ab-\0\0", 7));
    EXPECT_EQ(std::string(list.list.markerCounts, 4), std::string("\0\0\4\0", 4));
    const int16_t durations[] = {0, 0, 90, 90, 0, 0};
    EXPECT_TRUE(std::equal(std::begin(durations), std::end(durations), list.list.durations));
    // 90 for 'a', 90 for 'b', and 0 for '-': 180.
    EXPECT_EQ(list.list.total, 180);
}

TEST_F(TestVf, ReplacesOnlyWholeSlashPairs) {
    // A pair needs both bytes inside the unit.
    Unit unit("\x11x/a\x11/\x11");
    unit.pm[7] = '/';
    MarkerList list;
    ASSERT_EQ(vf().p2tic(h_, &unit.input, &list.list), 0);
    EXPECT_EQ(std::string(list.list.phonemes, 8), std::string("\x11x/a  \x11\0", 8));
}

// Each case spoils one field of a valid "#a#" unit. Every refusal must be -3 and must leave the
// list without a phoneme column.
TEST_F(TestVf, RefusesPositionsOutsideTheColumnsAndMissingColumns) {
    struct Case {
        const char* what;
        void (*spoil)(Unit&);
    };
    const Case cases[] = {
        {"first 0", [](Unit& u) { u.input.first = 0; }},
        {"last 1281", [](Unit& u) { u.input.last = 1281; }},
        {"no M", [](Unit& u) { u.input.markerCounts = nullptr; }},
        {"no Pm", [](Unit& u) { u.input.phonemes = nullptr; }},
        {"no G", [](Unit& u) { u.input.graphemes = nullptr; }},
        {"no Pos", [](Unit& u) { u.input.partOfSpeech = nullptr; }},
        {"no Morph", [](Unit& u) { u.input.morphology = nullptr; }},
        {"no Inton", [](Unit& u) { u.input.intonation = nullptr; }},
    };
    for (const Case& c : cases) {
        Unit unit("#a#");
        c.spoil(unit);
        MarkerList list;
        EXPECT_EQ(vf().p2tic(h_, &unit.input, &list.list), -3) << c.what;
        EXPECT_EQ(list.list.phonemes, nullptr) << c.what;
    }
    // 1280 positions are accepted while 1281 is refused, so the column holds 1280. Every 'a' lasts
    // 90, for a total of 115200.
    Unit full(std::string(1280, 'a'));
    MarkerList list;
    EXPECT_EQ(vf().p2tic(h_, &full.input, &list.list), 0);
    EXPECT_EQ(list.list.total, 1280 * 90);
}

TEST_F(TestVf, GuardsItsOutputs) {
    Unit unit("#a#");
    MarkerList list;
    ASSERT_EQ(vf().p2tic(h_, &unit.input, &list.list), 0);
    int16_t pcm[16];
    int32_t written = -1;
    // A null count pointer is refused with -6 and nothing else.
    EXPECT_EQ(vf().f.vfGenPcm(h_, pcm, 16, nullptr), -6);
    // A null sample buffer is refused too, and -6 is also written to the count.
    EXPECT_EQ(vf().f.vfGenPcm(h_, nullptr, 16, &written), -6);
    EXPECT_EQ(written, -6);
    // An empty block is no end of the unit.
    EXPECT_EQ(vf().f.vfGenPcm(h_, pcm, 0, &written), 0);
    EXPECT_EQ(written, 0);
    EXPECT_EQ(vf().f.vfGenPcm(h_, pcm, 16, &written), 0);
    EXPECT_EQ(written, 16);

    // Getters given null outputs still answer 0.
    EXPECT_EQ(vf().f.vfGetSpkr(h_, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(vf().f.vfGetSil(h_, nullptr), 0);
    EXPECT_EQ(vf().f.vfGetVol(h_, nullptr), 0);
    for (int32_t code : {97, 98, 99}) {
        // The voice-mode record needs both pointers. A null handle pointer is refused with -1 and
        // a null value pointer with -2, for each of the three codes.
        VoiceModeRequest noHandle{nullptr, &written};
        EXPECT_EQ(vf().f.vfGetCaps(code, &noHandle), -1) << code;
        VoiceModeRequest noValue{&h_, nullptr};
        EXPECT_EQ(vf().f.vfGetCaps(code, &noValue), -2) << code;
    }
}

TEST_F(TestVf, ControlsMakeOperationsFail) {
    // h_ from SetUp is already counted, so the count is read first and compared against.
    const int32_t before = openCount_();
    // (1, 1) fails only the next vfOpen: the second open succeeds.
    fail_(1, 1);
    EXPECT_EQ(vf().f.vfOpen(), -5);
    int32_t h = vf().f.vfOpen();
    ASSERT_GT(h, 0);
    EXPECT_EQ(openCount_(), before + 1);
    EXPECT_EQ(vf().f.vfClose(h), 0);
    EXPECT_EQ(openCount_(), before);

    Unit unit("#a#");
    MarkerList list;
    // (2, 1) fails one vfP2Tic with -3, again without filling the list. The retry succeeds.
    fail_(2, 1);
    EXPECT_EQ(vf().p2tic(h_, &unit.input, &list.list), -3);
    EXPECT_EQ(list.list.phonemes, nullptr);
    ASSERT_EQ(vf().p2tic(h_, &unit.input, &list.list), 0);

    int16_t pcm[16];
    int32_t written = 0;
    // (3, -1) keeps vfGenPcm failing on every call until (3, 0) disarms it.
    fail_(3, -1);
    EXPECT_EQ(vf().f.vfGenPcm(h_, pcm, 16, &written), -6);
    EXPECT_EQ(written, -6);
    EXPECT_EQ(vf().f.vfGenPcm(h_, pcm, 16, &written), -6);
    fail_(3, 0);
    EXPECT_EQ(vf().f.vfGenPcm(h_, pcm, 16, &written), 0);
    EXPECT_EQ(written, 16);

    EXPECT_EQ(articulation_(h_), 0);  // fluent when opened
    // Any nonzero value sets articulation to 1 and 0 clears it, although code 99 always answers
    // -3.
    for (auto [value, want] : {std::pair(1, 1), std::pair(0, 0), std::pair(5, 1)}) {
        int32_t v = value;
        EXPECT_EQ(vf().mode(99, h_, &v), -3);
        EXPECT_EQ(articulation_(h_), want) << value;
    }
}

TEST_F(TestVf, NamesItsVersion) {
    int32_t major = 0, minor = 0, build = 0;
    char name[16];
    // The return value is the build number, 1 here.
    EXPECT_EQ(vf().version(&major, &minor, &build, name, sizeof name), 1);
    EXPECT_EQ(std::string(name), "lcetestvf");
    std::memset(name, 'x', sizeof name);
    // A size of 4 keeps 3 characters and the terminator.
    vf().version(nullptr, nullptr, nullptr, name, 4);
    EXPECT_EQ(std::string(name), "lce");
    std::memset(name, 'x', sizeof name);
    // A size of 0 writes nothing, not even a terminator.
    vf().version(nullptr, nullptr, nullptr, name, 0);
    EXPECT_EQ(name[0], 'x');
}

}  // namespace
