// The unit search on the synthetic voice.
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "model_fixture.h"
#include "search_fixture.h"
#include "synthetic_voice.h"
#include "voicefont/unit_search.h"

namespace {

using vftest::searchModel;
using vftest::section;

// Opens the synthetic voice with extra model text appended to its ini text and wraps the opened
// context in a SearchRig; each test calls openWith before it touches rig.
class UnitSearch : public vftest::VoiceTest {
protected:
    // Declared before rig, so rig, which is built from record's context, is destroyed first.
    vftest::Record record;
    std::unique_ptr<vftest::SearchRig> rig;

    // The fixture's voice is copied, so text appended here never reaches a later call; false when
    // the voice does not open or the rig holds no search, which ContinuityWeight relies on for
    // refused values.
    bool openWith(const std::string& modelText) {
        vcvoice::VoiceBuild v = voice;
        v.iniText += modelText;
        record = open(v);
        if (!record) return false;
        rig = std::make_unique<vftest::SearchRig>(record->context);
        return rig->search != nullptr;
    }
};

TEST_F(UnitSearch, SelectedListsOfSearchUnits) {
    ASSERT_TRUE(openWith(searchModel()));
    struct Case {
        const char* name;
        const char* text;
        std::vector<std::vector<int>> items;  // first, count, remaining, utterance, firstPhone, pl
    };
    // In the forced case remaining counts down 2, 1, 0 over the three items, so only the last item
    // of the search unit carries 0; the empty text still ends with 1 and yields no items.
    const Case cases[] = {
        {"two diphones of one recording merge", "#ka<", {{1, 3, 0, 2, 1, 0}}},
        {"a lone chunk with remaining 0", "#a<", {{1, 2, 0, -1, 1, 0}}},
        {"a forced unit of four phonemes", "#{{1}}#as<",
         {{1, 4, 2, 1, 1, 1}, {4, 2, 1, -1, -1, 0}, {5, 2, 0, -1, -1, 0}}},
        {"nothing to speak", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int end = 0;
        const auto items = rig->selectAll(c.text, &end);
        EXPECT_EQ(end, 1);
        ASSERT_EQ(items.size(), c.items.size());
        for (size_t i = 0; i < items.size(); ++i) {
            const std::vector<int>& want = c.items[i];
            EXPECT_EQ(items[i].first, want[0]) << i;
            EXPECT_EQ(items[i].count, want[1]) << i;
            EXPECT_EQ(items[i].remaining, want[2]) << i;
            // A negative utterance or firstPhone in the table leaves that field unchecked.
            if (want[3] >= 0) {
                EXPECT_EQ(items[i].unit.utterance, want[3]) << i;
            }
            if (want[4] >= 0) {
                EXPECT_EQ(items[i].unit.firstPhone, want[4]) << i;
            }
            EXPECT_EQ(items[i].unit.plDatabase, want[5]) << i;
            // Each item's phoneCount must equal its count.
            EXPECT_EQ(items[i].unit.phoneCount, want[1]) << i;
        }
    }
}

// "#{{1}}#as<" gives five positions, and the forced unit spans states 0 to 2: one first node, an
// empty middle state, and one last node that links back to the first.
TEST_F(UnitSearch, ForcedUnitHoldsItsFirstAndLastPositions) {
    ASSERT_TRUE(openWith(searchModel()));
    rig->input("#{{1}}#as<");
    ASSERT_EQ(RunForwardPass(rig->search), 0);
    CUnitSearch* s = rig->search;
    ASSERT_EQ(s->positions, 5u);
    ASSERT_EQ(s->states[0].kept, 1u);
    EXPECT_EQ(s->states[0].head->kind, kNodeForcedFirst);
    EXPECT_EQ(s->states[1].head, nullptr);
    ASSERT_EQ(s->states[2].kept, 1u);
    EXPECT_EQ(s->states[2].head->kind, kNodeForcedLast);
    EXPECT_EQ(s->states[2].head->back, s->states[0].head);
    // All three positions under the forced unit share its join mode and compare nothing on their
    // left.
    for (uint32_t p : {0u, 1u, 2u}) {
        EXPECT_EQ(s->states[p].joinMode.kind, kNodeForcedLast) << p;
        EXPECT_FALSE(s->states[p].joinMode.compareLeft) << p;
    }
    // The database position after the unit compares no durations on its left.
    EXPECT_EQ(s->states[3].joinMode.kind, kNodeDatabase);
    EXPECT_FALSE(s->states[3].joinMode.compareLeft);
    EXPECT_TRUE(s->states[3].joinMode.compareRight);
    // Every database node found its way back to the unit.
    for (SearchNode* n = s->states[3].head; n; n = n->next) EXPECT_EQ(n->back, s->states[2].head);
}

// Values from 0 to 1 are taken as written, an unreadable value reads as 0, a missing section
// leaves 0.5, and 1.5, -0.1 or nan refuse to create the search.
TEST_F(UnitSearch, ContinuityWeight) {
    struct Case {
        const char* section;
        bool created;
        float q;
    };
    const Case cases[] = {
        {"[CONTINUITY Q]\n0.25\n", true, 0.25f}, {"[CONTINUITY Q]\n1\n", true, 1.0f},
        {"[CONTINUITY Q]\n0\n", true, 0.0f},     {"[CONTINUITY Q]\nhigh\n", true, 0.0f},
        {"[OTHER]\n0.3\n", true, 0.5f},          {"", true, 0.5f},
        {"[CONTINUITY Q]\n1.5\n", false, 0},     {"[CONTINUITY Q]\n-0.1\n", false, 0},
        {"[CONTINUITY Q]\nnan\n", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.section);
        // A refused value shows up as openWith returning false.
        ASSERT_EQ(openWith(searchModel(c.section)), c.created);
        if (c.created) {
            EXPECT_FLOAT_EQ(rig->search->continuityQ, c.q);
        }
    }
}

TEST_F(UnitSearch, JoinOnlyWeightLeavesTheFirstPositionFree) {
    ASSERT_TRUE(openWith(searchModel("[CONTINUITY Q]\n1\n", vftest::kJoinFeature0Only)));
    rig->input("#a?si#<");
    ASSERT_EQ(RunForwardPass(rig->search), 0);
    ASSERT_GE(rig->search->states[0].kept, 1u);
    // No join precedes the first position, so under a join-only weight its nodes cost nothing.
    for (SearchNode* n = rig->search->states[0].head; n; n = n->next) EXPECT_EQ(n->cost, 0.0f);
    // Join costs alone pick the recording that holds the whole sentence.
    const auto items = rig->selectAll("#sa?k#<");
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].unit.utterance, 3);
    // "#sa?k#" is six phones, so one item of count 6 means the whole sentence came from recording
    // 3.
    EXPECT_EQ(items[0].count, 6);
}

// A list of three: costs in, order out.
TEST(UnitSearchInsert, BoundedList) {
    struct Case {
        const char* name;
        std::vector<float> costs;
        std::vector<int> order;  // indexes into costs, head first
    };
    // With room for three, {1, 2, 3, 0} first fills cost 1, 2, 3, then cost 0 drops index 2 (cost
    // 3) and goes to the head, giving 3, 0, 1; an equal cost goes before its equals, so a second 3
    // displaces the first one.
    const Case cases[] = {
        {"ascending", {3, 1, 2}, {1, 2, 0}},
        {"equal costs: the newest first", {1, 1, 1}, {2, 1, 0}},
        {"a greater cost appends", {1, 2, 5}, {0, 1, 2}},
        {"full: the worst is replaced", {1, 2, 3, 0}, {3, 0, 1}},
        {"full: an equal worst cost replaces the worst", {1, 2, 3, 3}, {0, 1, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CSearchState st;
        // Caps the list at three kept nodes.
        st.pruneSize = 3.0f;
        CNodePool pool;
        std::vector<SearchNode*> nodes;
        for (size_t i = 0; i < c.costs.size(); ++i) {
            SearchNode cand;
            cand.cost = c.costs[i];
            // The utterance field tags each node with its index in costs so the order can be read
            // back.
            cand.unit.utterance = int32_t(i);
            ASSERT_NE(InsertCandidate(&st, &pool, cand), nullptr);
        }
        std::vector<int> got;
        for (SearchNode* n = st.head; n; n = n->next) {
            got.push_back(n->unit.utterance);
            // Checks the double links: each node's successor points back to it, and the last node
            // is the tail.
            EXPECT_EQ(n->next ? n->next->prev : st.tail, n);
        }
        EXPECT_EQ(got, c.order);
        EXPECT_EQ(st.kept, got.size());
    }
}

// Two predecessors of equal cost must resolve to the one at the head of the list.
TEST_F(UnitSearch, EqualPredecessorsKeepTheEarlierOne) {
    ASSERT_TRUE(openWith(searchModel()));
    // The two predecessors are alike, so their join costs and sums are too.
    rig->input("#am<");
    ASSERT_EQ(RunForwardPass(rig->search), 0);
    CUnitSearch* s = rig->search;
    ASSERT_EQ(s->positions, 2u);
    CSearchState& first = s->states[0];
    SearchNode twin;
    twin.unit = first.head->unit;
    twin.kind = kNodeDatabase;
    InsertCandidate(&first, rig->model->pool.get(), twin);
    ASSERT_GE(first.kept, 2u);
    for (SearchNode* n = first.head; n; n = n->next) n->cost = 1.0f;
    // Clearing the back links means any link found afterwards was set by this ExpandPosition call.
    for (SearchNode* n = s->states[1].head; n; n = n->next) n->back = nullptr;
    ExpandPosition(s, 1);
    for (SearchNode* n = s->states[1].head; n; n = n->next) EXPECT_EQ(n->back, first.head);
}

// 300 strings of up to 39 characters drawn from phones and markup, with a fixed seed so a failing
// string recurs; the search must end with 1 or -1 and never yield an item below position 1 or
// shorter than two phones.
TEST_F(UnitSearch, RandomStringsEndCleanly) {
    ASSERT_TRUE(openWith(searchModel()));
    const std::string alphabet = "#aiskm?_'\"*-%<{}12 \\TQr";
    std::mt19937 random(29);
    for (int i = 0; i < 300; ++i) {
        std::string text;
        const size_t length = random() % 40;
        for (size_t k = 0; k < length; ++k) text += alphabet[random() % alphabet.size()];
        SCOPED_TRACE(text);
        int end = 0;
        const auto items = rig->selectAll(text, &end);
        EXPECT_TRUE(end == 1 || end == -1);
        for (const auto& it : items) {
            EXPECT_GE(it.first, 1);
            EXPECT_GE(it.count, 2);
            EXPECT_EQ(it.unit.phoneCount, it.count);
        }
    }
}

// Collects each line the search traces; traceInto is assigned to the search's trace hook below.
std::vector<std::string> g_traced;
void traceInto(const std::string& line) { g_traced.push_back(line); }

// A pair no recording holds is spoken from the nearest recorded one, so no
// search unit is passed over; a phone the voice never recorded, with no
// other of its class, fails the search and says which pair.
TEST_F(UnitSearch, UnrecordedPairsBackOffAndAMissingPhoneFails) {
    ASSERT_TRUE(openWith(searchModel()));
    struct Case {
        const char* text;
        // For "#ma#ka<", firsts 1 to 4 mean every pair position is spoken, none skipped.
        std::vector<int> firsts;  // of the items, in order: every position spoken
        std::vector<std::string> traced;
    };
    const Case cases[] = {
        // "#m" keeps the pause and replaces m's first half (m is recorded
        // after a), "a#" replaces a's second half: a pause never sounds.
        {"#ma#ka<", {1, 2, 3, 4}, {"no recording holds [# m]: spoken as [# s]", "no recording holds [a #]: spoken as [i #]"}},
        {"#mm#<", {1, 2, 3},
         {"no recording holds [# m]: spoken as [# s]", "no recording holds [m m]: spoken as [m a]",
          "no recording holds [m #]: spoken as [k #]"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        g_traced.clear();
        // Clearing substituted lets each case trace its pairs again; otherwise pairs traced by an
        // earlier search stay silent, as the check after the loop shows.
        rig->search->substituted.clear();
        rig->search->trace = traceInto;
        int end = 0;
        const auto items = rig->selectAll(c.text, &end);
        EXPECT_EQ(end, 1);
        // A search that succeeds leaves failure empty even when it substituted pairs.
        EXPECT_EQ(rig->search->failure, "");
        std::vector<int> firsts;
        for (const auto& it : items) firsts.push_back(it.first);
        EXPECT_EQ(firsts, c.firsts);
        EXPECT_EQ(g_traced, c.traced);
    }
    // Each pair is traced once per search.
    g_traced.clear();
    // Substituted was not cleared, so the same pairs trace nothing this time.
    rig->selectAll("#mm#<");
    EXPECT_TRUE(g_traced.empty());

    // A voice built without any k: "#ka<" has no pair to back off to, so the search ends with -1
    // and names the pair.
    vcvoice::VoiceBuild v = vftest::build(vftest::manifestWithoutK());
    v.iniText += searchModel();
    record = open(v);
    ASSERT_TRUE(record);
    rig = std::make_unique<vftest::SearchRig>(record->context);
    ASSERT_NE(rig->search, nullptr);
    int end = 0;
    EXPECT_FALSE(rig->selectAll("#ka<", &end).size() > 0);
    EXPECT_EQ(end, -1);
    EXPECT_EQ(rig->search->failure,
              "no recording holds [# k] or a pair that may stand in for it");
    // The voice speaks what it has.
    EXPECT_FALSE(rig->selectAll("#as<", &end).empty());
    EXPECT_EQ(end, 1);
    // The successful search after the failed one resets failure to empty.
    EXPECT_EQ(rig->search->failure, "");
}

}  // namespace
