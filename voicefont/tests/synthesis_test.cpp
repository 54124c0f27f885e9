// The synthesis pipeline and the synthesis session on the synthetic voice.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "marker_fixture.h"
#include "model_fixture.h"
#include "synthesis_fixture.h"
#include "synthetic_voice.h"

namespace {

using lce::kMrkMessage;
using lce::kMrkPause;
using lce::kMrkPhoneme;
using lce::kMrkWord;
using vftest::NodeSpec;

constexpr uint32_t kTextMessage = lce::kMsgText;

NodeSpec phoneme(char symbol) { return {kMrkPhoneme, uint8_t(symbol), 0}; }

class Synthesis : public vftest::VoiceTest {
protected:
    vftest::Record record;

    // The synthetic voice, with `extra` manifest lines, and its model.
    bool openVoice(const std::string& extra = "") {
        vcvoice::VoiceBuild v = vftest::build(vftest::edit(vftest::manifest(), "pl LINEAR_PCM_16BIT", extra + "pl LINEAR_PCM_16BIT"));
        v.iniText += vftest::searchModel();
        record = open(v);
        return record != nullptr;
    }
    vftest::Session session(const CSynthBuild& build = kFirstBuild) {
        return vftest::Session(VfSessionCreate(record->context, build));
    }
    vftest::Pipeline pipeline(const CSynthBuild& build = kFirstBuild) {
        const float prune[2] = {30.0f, 0.0f};
        return vftest::Pipeline(SynthPipelineCreate(record->context, 0, prune, build));
    }
};

bool hasSound(const std::vector<SampleItem>& items) {
    return std::any_of(items.begin(), items.end(), [](const SampleItem& i) { return std::fabs(i.value) > 100.0f; });
}

TEST_F(Synthesis, ConcatUnitsEndWhereTheSearchEnds) {
    // An utterance whose only unit lasts 16 ms.
    ASSERT_TRUE(openVoice("utt #:4 m:6:I i:6:F #:4\n"));
    vftest::Pipeline p = pipeline();
    ASSERT_TRUE(p);
    struct Case {
        const char* name;
        const char* text;
        bool sound;
    };
    const Case cases[] = {
        {"nothing to speak", "", false},
        {"unrecorded pairs are spoken from near ones", "#amma#<", true},
        {"a recorded sentence", "#kasi#<", true},
        {"a first unit under 20 ms ends the unit's samples", "#mi#kasi#<", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int end = 0;
        const std::vector<SampleItem> items = vftest::pullAll(p.get(), c.text, &end);
        EXPECT_EQ(end, 2);
        EXPECT_EQ(hasSound(items), c.sound) << items.size();
        if (!c.sound) {
            EXPECT_TRUE(items.empty());
        }
        // Once ended, a unit stays ended.
        SampleItem item;
        EXPECT_EQ(SynthPipelinePull(p.get(), &item), 2);
    }
    // A failed search (here a selected list it believes in but does not
    // hold) ends the unit's samples as an error; the failure is never taken
    // as a unit, nor as the end of the unit.
    SsuSResetTimeScaler(p->ssus);
    SynthPipelineReset(p.get());
    p->search->valid = true;
    SynthPipelineSetInput(p.get(), "#kasi#<");
    SampleItem item;
    EXPECT_EQ(SynthPipelinePull(p.get(), &item), 0);
    EXPECT_EQ(p->ssus->data.fill, 0u);
    EXPECT_TRUE(p->ssus->data.searchFailed);
    EXPECT_EQ(SynthPipelinePull(p.get(), &item), 0);

    // A short unit opening a later batch ends it: what comes after is the
    // first batch alone.
    const std::vector<SampleItem> alone = vftest::pullAll(p.get(), "#kasi#<");
    const std::vector<SampleItem> cut = vftest::pullAll(p.get(), "#kasi#mi#kasi#<");
    ASSERT_EQ(cut.size(), alone.size());
    for (size_t i = 0; i < cut.size(); ++i) ASSERT_EQ(cut[i].value, alone[i].value) << i;
}

// The search on its own thread hands the signal what a search in line
// hands it: the same items, over units of many search units and after a
// unit withdrawn while its search runs ahead; a pipeline freed then stops it.
TEST_F(Synthesis, SearchAheadGivesTheItemsOfTheSearchInLine) {
    ASSERT_TRUE(openVoice("utt #:4 m:6:I i:6:F #:4\n"));
    std::string longText = "#";
    for (int i = 0; i < 40; ++i) longText += i % 3 ? "kasi#" : "amasi#";
    longText += "<";
    const std::string texts[] = {longText, "#kasi#<", "#amma#kasi#<", "#mi#kasi#<", "#kasi#mi#<", ""};
    struct Pulled {
        std::vector<SampleItem> items;
        int end = -1;
        bool operator==(const Pulled& o) const {
            return end == o.end && items.size() == o.items.size() &&
                   (items.empty() || std::memcmp(items.data(), o.items.data(), items.size() * sizeof(SampleItem)) == 0);
        }
    };
    auto pull = [](CSynthPipeline* p, const std::string& text) {
        Pulled out;
        out.items = vftest::pullAll(p, text, &out.end);
        return out;
    };
    vftest::Pipeline inLine = pipeline();
    ASSERT_TRUE(inLine);
    ASSERT_EQ(SynthPipelineSetSearchAhead(inLine.get(), false), 1);
    std::vector<Pulled> expected;
    for (const std::string& text : texts) expected.push_back(pull(inLine.get(), text));
    ASSERT_GT(expected[0].items.size(), 100000u);

    vftest::Pipeline ahead = pipeline();
    ASSERT_TRUE(ahead);
    for (int round = 0; round < 2; ++round)
        for (size_t i = 0; i < std::size(texts); ++i) {
            SCOPED_TRACE(texts[i]);
            EXPECT_TRUE(pull(ahead.get(), texts[i]) == expected[i]);
        }
    // Withdrawn after `cut` items, while the search runs ahead or has just
    // been started; then freed with a search under way.
    auto start = [&](CSynthPipeline* p, uint32_t cut) {
        SsuSResetTimeScaler(p->ssus);
        SynthPipelineReset(p);
        SynthPipelineSetInput(p, longText);
        SampleItem item;
        for (uint32_t k = 0; k < cut; ++k) ASSERT_EQ(SynthPipelinePull(p, &item), 1);
    };
    for (const uint32_t cut : {0u, 1u, 3000u, 50000u}) {
        SCOPED_TRACE(cut);
        start(ahead.get(), cut);
        EXPECT_TRUE(pull(ahead.get(), texts[1]) == expected[1]);
        start(ahead.get(), cut);
        vftest::Pipeline freed = pipeline();
        ASSERT_TRUE(freed);
        start(freed.get(), cut);
    }
    // Switched in line mid-unit and back.
    start(ahead.get(), 3000);
    ASSERT_EQ(SynthPipelineSetSearchAhead(ahead.get(), false), 1);
    EXPECT_TRUE(pull(ahead.get(), texts[0]) == expected[0]);
    ASSERT_EQ(SynthPipelineSetSearchAhead(ahead.get(), true), 1);
    EXPECT_TRUE(pull(ahead.get(), texts[0]) == expected[0]);
}

TEST_F(Synthesis, ConcatJoinsEveryMarginAndCountsPhonemes) {
    ASSERT_TRUE(openVoice());
    for (const CSynthBuild& build : {kFirstBuild, kSecondBuild}) {
        vftest::Pipeline p = pipeline(build);
        ASSERT_TRUE(p);
        EXPECT_EQ(p->ssus->input->capacity, build.ringRate > 0 ? 4096u : 2048u);
        // Units of three recordings, joined inside the vowels and the nasal.
        int end = 0;
        const std::vector<SampleItem> items = vftest::pullAll(p.get(), "#kamasi#<", &end);
        EXPECT_EQ(end, 2);
        ASSERT_TRUE(hasSound(items));
        uint32_t flagged = 0, counter = 0;
        for (const SampleItem& i : items) {
            if (i.tag & kTagJoinFlags) ++flagged;
            counter = std::max<uint32_t>(counter, i.tag >> 2);
        }
        EXPECT_EQ(flagged, 0u);
        // # k a m a s i #: seven changes of phoneme.
        EXPECT_GE(counter, 6u);
        EXPECT_LE(counter, 7u);
    }
}

TEST_F(Synthesis, SessionTrailingSilence) {
    ASSERT_TRUE(openVoice());
    vftest::Session s = session();
    ASSERT_TRUE(s);
    ASSERT_EQ(VfSessionSetSilence(s.get(), 0), 1);
    ASSERT_EQ(VfSessionSetInput(s.get(), "#kasi#<"), 1);
    const vftest::UnitPcm speech = vftest::generate(s.get(), nullptr);
    ASSERT_TRUE(speech.ended);
    const size_t n = speech.samples.size();
    ASSERT_GT(n, 1500u);
    struct Case {
        const char* name;
        int32_t level;       // set before the unit
        int32_t levelAfter;  // set after the unit was set
        size_t zeros;
    };
    const Case cases[] = {
        {"level 2 at 11025 Hz", 2, 2, 4410},
        {"level 0", 0, 0, 0},
        {"level 9", 9, 9, 19845},
        {"the level when the unit is set counts", 2, 0, 4410},
        {"a later level waits for the next unit", 0, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VfSessionSetSilence(s.get(), c.level);
        ASSERT_EQ(VfSessionSetInput(s.get(), "#kasi#<"), 1);
        VfSessionSetSilence(s.get(), c.levelAfter);
        const vftest::UnitPcm pcm = vftest::generate(s.get(), nullptr);
        EXPECT_TRUE(pcm.ended);
        ASSERT_EQ(pcm.samples.size(), n + c.zeros);
        EXPECT_TRUE(std::equal(speech.samples.begin(), speech.samples.end(), pcm.samples.begin()));
        EXPECT_TRUE(std::all_of(pcm.samples.begin() + long(n), pcm.samples.end(), [](int16_t v) { return v == 0; }));
    }
    // 1500 speech samples left and room for 4000: the block holds them and
    // 2500 zeros; the unit ends with the rest of the silence.
    VfSessionSetSilence(s.get(), 2);
    ASSERT_EQ(VfSessionSetInput(s.get(), "#kasi#<"), 1);
    std::vector<int16_t> head(n - 1500), block(4000);
    int32_t written = 0;
    EXPECT_EQ(VfSessionGenerate(s.get(), head.data(), int32_t(2 * head.size()), &written, nullptr), 2 * int32_t(head.size()));
    EXPECT_EQ(VfSessionGenerate(s.get(), block.data(), 8000, &written, nullptr), 8000);
    EXPECT_EQ(block[1499], speech.samples[n - 1]);
    EXPECT_TRUE(std::all_of(block.begin() + 1500, block.end(), [](int16_t v) { return v == 0; }));
    EXPECT_EQ(VfSessionGenerate(s.get(), block.data(), 8000, &written, nullptr), -1);
    EXPECT_EQ(written, 2 * 1910);
    EXPECT_EQ(VfSessionGenerate(s.get(), block.data(), 8000, &written, nullptr), 0);
    EXPECT_EQ(written, 0);
}

// A unit gives the same samples whatever the block sizes (and so however far
// its items are made ahead of the blocks); a unit replaced or dropped part
// way leaves nothing in the next one.
TEST_F(Synthesis, SessionSamplesDoNotDependOnBlocksOrWhatCameBefore) {
    ASSERT_TRUE(openVoice());
    std::string longText = "#";
    for (int i = 0; i < 60; ++i) longText += i % 3 ? "kasi#" : "amasi#";
    longText += "<";
    const std::string shortText = "#kasi#<";
    // Each alone, in one block, from a session of its own.
    auto alone = [&](const std::string& text) {
        vftest::Session t = session();
        VfSessionSetSilence(t.get(), 0);
        EXPECT_EQ(VfSessionSetInput(t.get(), text), 1);
        return vftest::generate(t.get(), nullptr, 1u << 20).samples;
    };
    const std::vector<int16_t> whole = alone(longText), part = alone(shortText);
    // Past the queue's room (65,536 items) twice over.
    ASSERT_GT(whole.size(), 140000u);

    vftest::Session s = session();
    ASSERT_TRUE(s);
    VfSessionSetSilence(s.get(), 0);
    for (const uint32_t block : {1u, 5u, 1999u, 2000u, 16384u, 100000u}) {
        SCOPED_TRACE(block);
        ASSERT_EQ(VfSessionSetInput(s.get(), longText), 1);
        const vftest::UnitPcm pcm = vftest::generate(s.get(), nullptr, block);
        EXPECT_TRUE(pcm.ended);
        EXPECT_TRUE(pcm.samples == whole);
    }
    for (const uint32_t cut : {0u, 1u, 3000u, 40000u, 100000u}) {
        SCOPED_TRACE(cut);
        ASSERT_EQ(VfSessionSetInput(s.get(), longText), 1);
        std::vector<int16_t> head(std::max(cut, 1u));
        int32_t written = 0;
        if (cut > 0) VfSessionGenerate(s.get(), head.data(), int32_t(2 * cut), &written, nullptr);
        ASSERT_EQ(VfSessionSetInput(s.get(), shortText), 1);
        const vftest::UnitPcm pcm = vftest::generate(s.get(), nullptr, 2000);
        EXPECT_TRUE(pcm.ended);
        EXPECT_TRUE(pcm.samples == part);
    }
    // A session freed while its unit is under way.
    for (const uint32_t cut : {0u, 2000u}) {
        vftest::Session t = session();
        ASSERT_TRUE(t);
        ASSERT_EQ(VfSessionSetInput(t.get(), longText), 1);
        std::vector<int16_t> head(2000);
        int32_t written = 0;
        if (cut > 0) {
            EXPECT_EQ(VfSessionGenerate(t.get(), head.data(), int32_t(2 * cut), &written, nullptr), 4000);
        }
    }
}

TEST_F(Synthesis, SessionRefusesWhatCannotBeSpoken) {
    ASSERT_TRUE(openVoice());
    vftest::Session s = session();
    ASSERT_TRUE(s);
    int16_t block[64];
    int32_t written = -1;
    for (const std::string& text : {std::string(), std::string("<"), std::string(70000, 'a')}) {
        EXPECT_EQ(VfSessionSetInput(s.get(), text), 0);
        EXPECT_EQ(VfSessionGenerate(s.get(), block, 128, &written, nullptr), 0);
        EXPECT_EQ(written, 0);
    }
    EXPECT_EQ(VfSessionSetSilence(s.get(), 10), 0);
    EXPECT_EQ(VfSessionSetVolume(s.get(), -1), 0);
    EXPECT_EQ(VfSessionGetSilence(s.get()), 2);
    EXPECT_EQ(VfSessionGenerate(s.get(), block, 1, &written, nullptr), 0);
}

// A unit whose samples cannot be made (the voice lacks the phone k
// entirely) ends as a failure without its trailing silence; what came
// before it was spoken, and the next unit speaks again.
TEST_F(Synthesis, SessionFailsAUnitItCannotSpeak) {
    vcvoice::VoiceBuild v = vftest::build(vftest::manifestWithoutK());
    v.iniText += vftest::searchModel();
    record = open(v);
    ASSERT_TRUE(record);
    vftest::Session s = session();
    ASSERT_TRUE(s);
    for (const char* text : {"#ka#<", "#ama#ka#<"}) {
        SCOPED_TRACE(text);
        ASSERT_EQ(VfSessionSetInput(s.get(), text), 1);
        const vftest::UnitPcm pcm = vftest::generate(s.get(), nullptr);
        EXPECT_TRUE(pcm.ended);
        EXPECT_TRUE(s->failed);
        EXPECT_NE(s->pipeline->search->failure.find("[# k]"), std::string::npos) << s->pipeline->search->failure;
        EXPECT_TRUE(std::all_of(pcm.samples.begin(), pcm.samples.end(), [](int16_t x) { return x == 0; }) ==
                    (std::string(text) == "#ka#<"));
    }
    ASSERT_EQ(VfSessionSetInput(s.get(), "#amasi#<"), 1);
    const vftest::UnitPcm pcm = vftest::generate(s.get(), nullptr);
    EXPECT_TRUE(pcm.ended);
    EXPECT_FALSE(s->failed);
    EXPECT_GT(pcm.samples.size(), 4410u);
}

TEST_F(Synthesis, SessionStampsMarkers) {
    ASSERT_TRUE(openVoice());
    vftest::Session s = session();
    ASSERT_TRUE(s);
    // # k | pause | a s i #: the block ends right after the first sample of "a".
    const std::vector<NodeSpec> specs = {{kMrkMessage, kTextMessage, 0},
                                         {kMrkWord, 0, 0},
                                         phoneme('#'),
                                         phoneme('k'),
                                         {kMrkPause, 0, 0},
                                         {kMrkWord, 0, 0},
                                         phoneme('a'),
                                         phoneme('s'),
                                         phoneme('i'),
                                         phoneme('#')};
    vftest::MarkerList list = vftest::markerList(specs);
    ASSERT_EQ(VfSessionSetInput(s.get(), "#kasi#<"), 1);
    const vftest::UnitPcm pcm = vftest::generate(s.get(), list.get());
    ASSERT_TRUE(pcm.ended);
    const auto nodes = vftest::nodesOf(list.get());
    const uint32_t total = uint32_t(pcm.samples.size());
    ASSERT_GE(pcm.blocks.size(), 2u);
    const uint32_t a = nodes[6]->pcmPos;
    EXPECT_EQ(pcm.blocks[0], a + 1);
    EXPECT_EQ(nodes[4]->pcmPos, a);
    EXPECT_EQ(nodes[5]->pcmPos, a);
    // Phoneme nodes in order; lengths to the next one, the last to the end
    // of the trailing silence.
    EXPECT_EQ(nodes[2]->pcmPos, 0u);
    EXPECT_LT(nodes[2]->pcmPos, nodes[3]->pcmPos);
    EXPECT_LT(nodes[3]->pcmPos, a);
    EXPECT_LT(a, nodes[7]->pcmPos);
    EXPECT_LT(nodes[7]->pcmPos, nodes[8]->pcmPos);
    // The time scaler keeps back the end of the last pause: the close may
    // stamp it.
    EXPECT_LE(nodes[8]->pcmPos, nodes[9]->pcmPos);
    EXPECT_EQ(nodes[2]->pcmLen, nodes[3]->pcmPos);
    EXPECT_EQ(nodes[6]->pcmLen, nodes[7]->pcmPos - a);
    EXPECT_EQ(nodes[9]->pcmPos + nodes[9]->pcmLen, total);
    // The first word starts with its sound, after the lead-in pause.
    EXPECT_EQ(nodes[1]->pcmPos, nodes[3]->pcmPos);
    EXPECT_EQ(nodes[1]->pcmLen, a - nodes[3]->pcmPos);
    EXPECT_EQ(nodes[5]->pcmLen, total - a);
    EXPECT_EQ(nodes[0]->pcmPos, 0u);
    EXPECT_EQ(nodes[0]->pcmLen, total);

    // Without phoneme nodes nothing gets a position; the message node
    // still gets the unit's length, the words keep length 0.
    vftest::MarkerList plain = vftest::markerList({{kMrkMessage, kTextMessage, 0}, {kMrkWord, 0, 0}, {kMrkWord, 0, 0}});
    ASSERT_EQ(VfSessionSetInput(s.get(), "#kasi#<"), 1);
    const vftest::UnitPcm again = vftest::generate(s.get(), plain.get());
    for (const lce::TtsMrkNode* n : vftest::nodesOf(plain.get())) EXPECT_EQ(n->pcmPos, kMrkUnstamped);
    EXPECT_EQ(vftest::nodesOf(plain.get())[0]->pcmLen, again.samples.size());
    EXPECT_EQ(vftest::nodesOf(plain.get())[1]->pcmLen, 0u);
    EXPECT_EQ(vftest::nodesOf(plain.get())[2]->pcmLen, 0u);

    // Blocks cut short at the pause, or small ones, carry the samples of
    // one uncut run: none lost or repeated where a block ends.
    EXPECT_EQ(pcm.samples, again.samples);
    vftest::MarkerList small = vftest::markerList(specs);
    ASSERT_EQ(VfSessionSetInput(s.get(), "#kasi#<"), 1);
    const vftest::UnitPcm bits = vftest::generate(s.get(), small.get(), 5);
    EXPECT_EQ(bits.samples, again.samples);
    EXPECT_EQ(vftest::nodesOf(small.get())[6]->pcmPos, a);
}

TEST(SessionTracker, AdvancesSkipsAndClose) {
    // Transitions at 0, 100, 200 and 300, closed at 1000; -1: unstamped.
    struct Case {
        const char* name;
        bool skip;
        std::string symbols;  // phoneme nodes after the message node
        std::vector<int64_t> positions;
    };
    const Case cases[] = {
        {"one node per transition", false, "a-as", {0, 100, 200, 300}},
        {"the geminate across '-' has no transition of its own", true, "a-asi", {0, 100, 100, 100, 200}},
        {"'-' without a geminate", true, "a-si", {0, 100, 100, 200}},
        {"a skip past the last node: the close stamps the rest", true, "ka-a", {0, 100, 100, 100}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<NodeSpec> specs = {{kMrkMessage, kTextMessage, 0}};
        for (char ch : c.symbols) specs.push_back(phoneme(ch));
        vftest::MarkerList list = vftest::markerList(specs);
        CMarkerTracker t;
        t.skipGeminates = c.skip;
        MarkerTrackerInit(&t, list.get());
        MarkerTrackerReset(&t);
        for (uint32_t p : {0u, 100u, 200u, 300u}) MarkerTrackerAdvance(&t, p);
        MarkerTrackerClose(&t, 1000);
        const auto nodes = vftest::nodesOf(list.get());
        ASSERT_EQ(nodes.size(), c.positions.size() + 1);
        for (size_t i = 0; i < c.positions.size(); ++i) {
            EXPECT_EQ(int64_t(nodes[i + 1]->pcmPos), c.positions[i]) << i;
        }
        EXPECT_EQ(nodes.back()->pcmPos + nodes.back()->pcmLen, 1000u);
        EXPECT_EQ(nodes[0]->pcmLen, 1000u);
    }
    // A tracker that lost its cursor touches no node until the close.
    vftest::MarkerList list = vftest::markerList({{kMrkMessage, kTextMessage, 0}, phoneme('a'), phoneme('-'),
                                                  phoneme('a'), {kMrkPause, 0, 0}, {kMrkWord, 0, 0}});
    CMarkerTracker t;
    t.skipGeminates = kSecondBuild.skipGeminates;
    MarkerTrackerInit(&t, list.get());
    MarkerTrackerReset(&t);
    MarkerTrackerAdvance(&t, 0);
    MarkerTrackerAdvance(&t, 50);
    EXPECT_TRUE(t.lost);
    MarkerTrackerAdvance(&t, 80);
    EXPECT_FALSE(MarkerTrackerPauseAhead(&t));
    const auto nodes = vftest::nodesOf(list.get());
    for (size_t i = 2; i < nodes.size(); ++i) EXPECT_EQ(nodes[i]->pcmPos, kMrkUnstamped) << i;
    MarkerTrackerClose(&t, 400);
    for (size_t i = 1; i < nodes.size(); ++i) EXPECT_EQ(nodes[i]->pcmPos, 0u) << i;
    // A tracker without a list does nothing.
    CMarkerTracker empty;
    MarkerTrackerInit(&empty, nullptr);
    MarkerTrackerReset(&empty);
    MarkerTrackerAdvance(&empty, 5);
    MarkerTrackerClose(&empty, 10);
    EXPECT_FALSE(MarkerTrackerPauseAhead(&empty));
}

// Word nodes get the position where their sound starts: after a pause
// they wait for the next transition, and words that share a phoneme (a
// one-vowel word before the same vowel, written once) share it out.
TEST(SessionTracker, WordsStartWithTheirSound) {
    struct Case {
        const char* name;
        std::string nodes;  // after the message node: W a word, others phonemes
        std::vector<uint32_t> transitions;
        std::vector<uint32_t> words;  // positions of the word nodes in order
    };
    const Case cases[] = {
        {"the first word after the lead-in", "W#ka#", {0, 100, 200, 300}, {100}},
        {"a word before a pause inside", "#kaW#pa#", {0, 100, 200, 300, 400, 500}, {400}},
        {"two words on one vowel", "#WWap#", {0, 100, 200, 300}, {100, 150}},
        {"three words on one vowel", "#WWWa#", {0, 90, 180}, {90, 120, 150}},
        {"shared vowel at the end of the unit", "#WWa", {0, 100}, {100, 550}},
        {"a soundless word before the last pause keeps its place", "#Wa W#", {0, 100, 200}, {100, 200}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<NodeSpec> specs = {{kMrkMessage, kTextMessage, 0}};
        for (char ch : c.nodes)
            if (ch != ' ') specs.push_back(ch == 'W' ? NodeSpec{kMrkWord, 0, 0} : phoneme(ch));
        vftest::MarkerList list = vftest::markerList(specs);
        CMarkerTracker t;
        MarkerTrackerInit(&t, list.get());
        MarkerTrackerReset(&t);
        for (uint32_t p : c.transitions) MarkerTrackerAdvance(&t, p);
        MarkerTrackerClose(&t, 1000);
        std::vector<uint32_t> words;
        for (const lce::TtsMrkNode* n : vftest::nodesOf(list.get()))
            if (n->type == kMrkWord) {
                words.push_back(n->pcmPos);
                EXPECT_GT(n->pcmLen, 0u);
                EXPECT_LE(n->pcmPos + n->pcmLen, 1000u);
            }
        EXPECT_EQ(words, c.words);
    }
}

TEST(SessionSamples, RoundingSaturationAndTags) {
    const std::pair<float, int16_t> samples[] = {
        {0.5f, 0},          {1.5f, 2},           {-2.5f, -2},        {100.49f, 100},
        {40000.0f, 32767},  {-40000.0f, -32767}, {-32768.0f, -32767}, {NAN, 0},
        {INFINITY, 32767},
    };
    for (const auto& [in, out] : samples) EXPECT_EQ(VfSampleOf(in), out) << in;
    struct Tag {
        uint8_t t, c;
        bool ahead;
    };
    const Tag tags[] = {
        {0, 63, true}, {5, 4, true}, {3, 4, false}, {0, 62, false}, {63, 62, true}, {10, 4, true}, {4, 60, false},
    };
    for (const Tag& g : tags) EXPECT_EQ(VfTagAhead(g.t, g.c), g.ahead) << int(g.t) << " " << int(g.c);
}

// The block conversion gives VfSampleOf's samples wherever the edge cases
// fall in its blocks, and stops at the first item of another counter.
TEST(SessionSamples, SteadyRunsGiveTheOneAtATimeSamples) {
    const float values[] = {0.5f,     1.5f,      -2.5f,     100.49f,  40000.0f,  -40000.0f, -32768.0f, NAN,
                            INFINITY, -INFINITY, 32767.5f,  -32767.5f, 32766.5f, -0.0f,     2.5f,      -1.5f,
                            3.49f,    -7.51f,    32767.0f,  1e-30f,    -NAN,     12345.5f,  -12346.5f};
    constexpr size_t kN = sizeof values / sizeof values[0];
    for (size_t stop = 0; stop <= kN; ++stop) {
        std::vector<SampleItem> items(kN);
        for (size_t i = 0; i < kN; ++i)
            items[i] = SampleItem{values[i], uint8_t((i == stop ? 6 : 5) << 2 | i % 4), 0, int16_t(i)};
        for (size_t from : {size_t(0), size_t(1), size_t(3)}) {
            if (from > kN) continue;
            std::vector<int16_t> out(kN, 777);
            const uint32_t m = VfSteadySamples(items.data() + from, uint32_t(kN - from), 5, out.data());
            EXPECT_EQ(m, stop >= from ? stop - from : kN - from) << stop << " " << from;
            for (size_t i = 0; i < kN - from; ++i)
                EXPECT_EQ(out[i], i < m ? VfSampleOf(values[from + i]) : 777) << stop << " " << from << " " << i;
        }
    }
}

// The output gate item by item, as it fades: the oracle for the gate's runs.
struct GateByItem {
    uint32_t fade, quiet, closure, burst;
    uint32_t quietRun = 0, quietAll = 0, fadeInLeft = 0, fadeInLength = 0;
    bool silent = true, afterClosure = false;
    std::vector<SampleItem> items;  // all pushed; those from `out` on are in the ring
    size_t out = 0;

    explicit GateByItem(float rate) {
        auto ms = [rate](double v) { return std::max<uint32_t>(1, uint32_t(rate * v * 0.001)); };
        fade = ms(8.0), quiet = ms(2.0), closure = ms(30.0), burst = ms(6.0);
    }
    static float gain(uint32_t k, uint32_t n) {
        return float(0.5 - 0.5 * std::cos(M_PI * (double(k) + 0.5) / double(n)));
    }
    void fadeOutBefore(uint32_t back, uint32_t n) {
        const size_t count = items.size() - out;
        if (back >= count) return;
        const size_t end = items.size() - back;
        for (uint32_t k = 0; k < std::min<size_t>(n, count - back); ++k) items[end - 1 - k].value *= gain(k, n);
    }
    void gate(uint32_t added) {
        for (uint32_t k = added; k > 0; --k) {
            SampleItem& item = items[items.size() - k];
            const bool q = std::fabs(item.value) < 24.0f;
            quietAll = q ? quietAll + 1 : 0;
            // Faint noise after silence waits for the sound.
            if (silent && !q && std::fabs(item.value) < 96.0f) continue;
            if (q && ((item.zero & kItemPause) || silent || fadeInLeft > 0)) {
                if (++quietRun == quiet && !silent) {
                    fadeOutBefore(k - 1 + std::max(quiet, quietAll), fade);
                    silent = true;
                }
                if (quietRun >= quiet) {
                    silent = true;
                    fadeInLeft = 0;
                    fadeInLength = fade;
                }
                continue;
            }
            if (q && quietAll == closure) {
                fadeOutBefore(k - 1 + closure, fade);
                fadeInLength = burst;
                fadeInLeft = 0;
                afterClosure = true;
            } else if (!q && afterClosure) {
                afterClosure = false;
                fadeInLeft = fadeInLength;
            }
            quietRun = 0;
            if (silent) fadeInLeft = fadeInLength = fade;
            silent = false;
            if (fadeInLeft > 0) item.value *= gain(fadeInLength - fadeInLeft--, fadeInLength);
        }
    }
};

// Sound, quiet stretches shorter and longer than a closure, pauses, NaNs
// and values at the quiet level, pushed and read in blocks that wrap the
// ring: every item and the gate's state as the item-by-item gate has them.
TEST_F(Synthesis, OutputGateMatchesTheGateItemByItem) {
    ASSERT_TRUE(openVoice());
    vftest::Pipeline p = pipeline();
    ASSERT_TRUE(p);
    SsuS* s = p->ssus;
    CSmplRing* r = s->output;
    for (uint32_t seed = 1; seed <= 12; ++seed) {
        SCOPED_TRACE(seed);
        SsuSReset(s);
        GateByItem want(float(DbMSampleRate(record->context)));
        std::mt19937 rng(seed);
        auto pick = [&rng](uint32_t n) { return uint32_t(rng() % n); };
        // Runs of one kind, some long enough to make a closure or a pause.
        std::vector<SampleItem> stream;
        while (stream.size() < 40000) {
            const uint32_t kind = pick(6), length = 1 + pick(kind == 0 ? 60 : 2 * want.closure);
            for (uint32_t i = 0; i < length; ++i) {
                SampleItem item;
                switch (kind) {
                    case 0:
                    case 1: item.value = float(int(pick(16000)) - 8000); break;  // sound, with chance zeros
                    case 2: item.value = float(int(pick(47)) - 23) + 0.5f * float(pick(2)); break;
                    case 3: item.value = pick(4) ? 23.99f : (pick(2) ? 24.0f : -0.0f); break;
                    case 4: item.value = pick(50) ? float(int(pick(40)) - 20) : NAN; break;
                    default: item.value = float(int(pick(30)) - 15); break;
                }
                item.zero = kind == 5 || (kind == 4 && pick(3) == 0) ? kItemPause : 0;
                item.tag = uint8_t(pick(256));
                stream.push_back(item);
            }
        }
        size_t at = 0;
        while (at < stream.size()) {
            const uint32_t room = r->capacity - r->count;
            const uint32_t n = std::min<uint32_t>(uint32_t(stream.size() - at), 1 + pick(room));
            ASSERT_EQ(SmplRingPushMany(r, stream.data() + at, n), n);
            want.items.insert(want.items.end(), stream.begin() + long(at), stream.begin() + long(at + n));
            at += n;
            SsuSGateEdges(s, n);
            want.gate(n);
            std::vector<SampleItem> got(pick(r->count + 1));
            SmplRingPopMany(r, got.data(), uint32_t(got.size()));
            if (!got.empty()) {
                ASSERT_EQ(std::memcmp(got.data(), want.items.data() + want.out, got.size() * sizeof(SampleItem)), 0)
                    << "items " << want.out << "+" << got.size();
            }
            want.out += got.size();
            ASSERT_EQ(s->quietRun, want.quietRun);
            ASSERT_EQ(s->quietAll, want.quietAll);
            ASSERT_EQ(s->silent, want.silent);
            ASSERT_EQ(s->fadeInLeft, want.fadeInLeft);
            ASSERT_EQ(s->fadeInLength, want.fadeInLength);
            ASSERT_EQ(s->afterClosure, want.afterClosure);
        }
    }
}

// Sound cut off into a stretch of low noise (a recorded pause) or into a
// short closure comes to it over a fade, and out of it over a short one;
// sound that falls gradually, and quiet that is not much below the sound
// before it, are passed as they are, in any blocks.
TEST_F(Synthesis, SuddenFallsIntoQuietAreFaded) {
    ASSERT_TRUE(openVoice());
    vftest::Pipeline p = pipeline();
    ASSERT_TRUE(p);
    SsuS* s = p->ssus;
    CSmplRing* r = s->output;
    const double rate = DbMSampleRate(record->context);
    const size_t ms = size_t(rate / 1000);
    auto vowel = [&](size_t n, double level) {
        std::vector<float> v(n);
        for (size_t i = 0; i < n; ++i)
            v[i] = float(level * (0.7 * std::sin(2 * M_PI * 210 * double(i) / rate) +
                                  0.3 * std::sin(2 * M_PI * 630 * double(i) / rate + 0.4)));
        return v;
    };
    auto noise = [](size_t n, int peak, uint32_t seed) {
        std::mt19937 rng(seed);
        std::vector<float> v(n);
        for (float& x : v) x = float(int(rng() % uint32_t(2 * peak + 1)) - peak);
        return v;
    };
    auto join = [](std::vector<std::vector<float>> parts) {
        std::vector<float> all;
        for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
        return all;
    };
    // Through the cut fades alone, pushed and read in blocks of `block`.
    auto faded = [&](const std::vector<float>& in, uint32_t block) {
        SsuSReset(s);
        SmplRingReset(r);
        std::vector<float> out;
        for (size_t at = 0; at < in.size();) {
            const uint32_t n = uint32_t(std::min<size_t>({block, in.size() - at, r->capacity - r->count}));
            for (uint32_t k = 0; k < n; ++k) SmplRingPush(r, SampleItem{in[at + k], 0, 0, 0});
            at += n;
            SsuSFadeCuts(s, n, at == in.size());
            // What the gate has seen may go; what it may still fade stays.
            while (r->count > r->capacity / 2) {
                SampleItem item;
                SmplRingPop(r, &item);
                out.push_back(item.value);
            }
        }
        for (SampleItem item; SmplRingPop(r, &item) == 1;) out.push_back(item.value);
        return out;
    };
    // The largest fall within 1 ms from a sample into the 5 ms after, in dB.
    auto largestFall = [&](const std::vector<float>& v) {
        double worst = 0;
        for (size_t i = 0; i + 6 * ms < v.size(); ++i) {
            const double from = std::fabs(v[i]);
            if (from < 1036) continue;
            for (size_t j = i + 1; j <= i + ms; ++j) {
                double peak = 0;
                for (size_t k = j; k < j + 5 * ms; ++k) peak = std::max(peak, double(std::fabs(v[k])));
                worst = std::max(worst, 20 * std::log10(from / std::max(peak, 1.0)));
            }
        }
        return worst;
    };
    struct Case {
        const char* name;
        std::vector<float> in;
        bool cut;
        size_t last = 0;  // the sound after the quiet
    };
    const size_t pause = 60 * ms, closure = 12 * ms;
    std::vector<float> gradual = vowel(80 * ms, 9000);
    for (size_t i = 0; i < 30 * ms; ++i) gradual[gradual.size() - 1 - i] *= float(double(i) / double(30 * ms));
    const Case cases[] = {
        {"into a recorded pause", join({vowel(80 * ms, 9000), noise(pause, 45, 1), vowel(80 * ms, 9000)}), true, 80 * ms},
        {"into a short closure", join({vowel(80 * ms, 6000), std::vector<float>(closure, 0.0f), vowel(40 * ms, 6000)}),
         true, 40 * ms},
        {"into a closure of faint noise", join({vowel(60 * ms, 3000), noise(closure, 12, 2), vowel(60 * ms, 3000)}),
         true, 60 * ms},
        {"a gradual fall", join({gradual, noise(pause, 45, 3), vowel(40 * ms, 9000)}), false},
        {"quiet speech", join({vowel(80 * ms, 400), noise(pause, 5, 4), vowel(40 * ms, 400)}), false},
        {"a dip that is no cut", join({vowel(80 * ms, 9000), vowel(20 * ms, 1500), vowel(40 * ms, 9000)}), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<float> once = faded(c.in, uint32_t(c.in.size()));
        ASSERT_EQ(once.size(), c.in.size());
        for (uint32_t block : {1u, 7u, 333u}) EXPECT_EQ(faded(c.in, block), once) << "blocks of " << block;
        if (!c.cut) {
            EXPECT_EQ(once, c.in);
            continue;
        }
        EXPECT_GT(largestFall(c.in), 30.0);
        EXPECT_LT(largestFall(once), 30.0);
        // Faded, not cut short: the sound well before the fall, and well
        // after the rise, are as they were.
        EXPECT_TRUE(std::equal(once.begin(), once.begin() + long(40 * ms), c.in.begin()));
        EXPECT_TRUE(std::equal(once.end() - long(20 * ms), once.end(), c.in.end() - long(20 * ms)));
        // Sound rises out of the quiet over a short fade.
        const size_t rise = c.in.size() - c.last;
        EXPECT_LT(std::fabs(once[rise]), 0.1 * std::fabs(c.in[rise]));
        EXPECT_EQ(once[rise + 7 * ms], c.in[rise + 7 * ms]);
    }
}

TEST_F(Synthesis, SessionFuzzRandomSynthesisStrings) {
    ASSERT_TRUE(openVoice());
    vftest::Session first = session(), second = session(kSecondBuild);
    ASSERT_TRUE(first && second);
    // Half the strings are sentences of recorded words with random marks,
    // rate tags and stray bytes; half are pieces in any order.
    const std::vector<std::string> words = {"kasi", "ama", "ka", "si", "mas", "\"ka", "'sa", "kam"};
    const std::vector<std::string> pieces = {"#", "a", "i", "s", "k", "m", "?", "_", "'", "\"", "*", "-", "%#%",
                                             "<", "{{1}}", "\\r0.3\\", "\\r3.2\\", "\\TQ\\", "\\"};
    std::mt19937 random(2029);
    auto any = [&](const std::vector<std::string>& v) { return v[random() % v.size()]; };
    int spoken = 0;
    for (int i = 0; i < 160; ++i) {
        std::string text;
        if (i % 2) {
            for (size_t k = random() % 24; k > 0; --k)
                text += random() % 8 ? any(pieces) : std::string(1, char(random() % 256));
        } else {
            for (size_t sentence = 1 + random() % 3; sentence > 0; --sentence) {
                text += "#";
                for (size_t k = 1 + random() % 5; k > 0; --k) {
                    if (k > 1 || random() % 2) text += any(words);
                    const uint32_t r = random() % 10;
                    text += r < 6 ? "*" : r < 7 ? "%#%" : r < 8 ? any(pieces) : r < 9 ? "\\r2.0\\" : "-";
                }
                text += "#<";
            }
        }
        SCOPED_TRACE(text);
        std::vector<NodeSpec> specs = {{kMrkMessage, kTextMessage, 0}};
        const char kinds[] = "aks-#";
        for (size_t k = random() % 12; k > 0; --k) {
            const uint32_t r = random() % 7;
            specs.push_back(r < 5 ? phoneme(kinds[r]) : NodeSpec{r == 5 ? kMrkPause : kMrkWord, 0, 0});
        }
        vftest::MarkerList list = vftest::markerList(specs);
        CVfSession* s = (i % 4 < 2 ? second : first).get();
        VfSessionSetSilence(s, int32_t(random() % 3));
        if (VfSessionSetInput(s, text) != 1) continue;
        const vftest::UnitPcm pcm = vftest::generate(s, list.get(), 1 + random() % 3000);
        EXPECT_TRUE(pcm.ended || pcm.blocks.back() == 0);
        EXPECT_LT(pcm.samples.size(), 400000u);
        if (std::any_of(pcm.samples.begin(), pcm.samples.end(), [](int16_t v) { return v != 0; })) ++spoken;
        for (const lce::TtsMrkNode* n : vftest::nodesOf(list.get()))
            EXPECT_TRUE(n->pcmPos == kMrkUnstamped || n->pcmPos <= pcm.samples.size());
    }
    EXPECT_GE(spoken, 10);
}

}  // namespace
