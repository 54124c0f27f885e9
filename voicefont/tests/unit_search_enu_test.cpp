// The unit search on the American English voice as the build makes it
// (skipped when the voices are not built).
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "enu_voice.h"
#include "search_fixture.h"

namespace {

using vftest::Recording;
using vftest::recordings;

class UnitSearchEnu : public ::testing::Test {
protected:
    vftest::EnuRecord record;
    std::unique_ptr<vftest::SearchRig> rig;

    void SetUp() override {
        if (!vftest::enuVoiceBuilt()) GTEST_SKIP() << "the voices are not built";
        record = vftest::openEnu();
        ASSERT_TRUE(record);
        rig = std::make_unique<vftest::SearchRig>(record->context);
        ASSERT_NE(rig->search, nullptr);
    }
};

TEST_F(UnitSearchEnu, CorpusSentencesSelectTheirOwnRecordings) {
    const std::vector<Recording> all = recordings();
    ASSERT_GE(all.size(), 10u);
    int own = 0;
    std::string report;
    for (size_t i = 0; i < 10; ++i) {
        const Recording& r = all[i * (all.size() / 10)];
        int end = 0;
        const auto items = rig->selectAll(r.synthesis, &end);
        EXPECT_EQ(end, 1) << r.synthesis;
        bool ok = !items.empty();
        for (size_t k = 0; k < items.size(); ++k) {
            const UnitRef& u = items[k].unit;
            if (u.plDatabase || u.database != r.database || u.utterance != r.utterance) ok = false;
            // Merged: no two neighbours of one search unit continue each
            // other (a search unit's last item has remaining 0).
            if (k > 0 && items[k - 1].remaining > 0 && items[k - 1].unit.utterance == u.utterance &&
                items[k - 1].unit.firstPhone + items[k - 1].unit.phoneCount == u.firstPhone + 1)
                ok = false;
        }
        if (ok) {
            ++own;
        } else {
            report += r.synthesis + " (" + std::to_string(items.size()) + " items)\n";
        }
    }
    EXPECT_GE(own, 8) << report;
}

TEST_F(UnitSearchEnu, UnrecordedPairStillHasAUnitEverywhere) {
    // The r-coloured vowel J is recorded only before r: J-l backs off to a
    // recorded pair of the same class and voicing.
    const std::string text = "#\"bJl*\"sed#<";
    int end = 0;
    const auto items = rig->selectAll(text, &end);
    EXPECT_EQ(end, 1);
    EXPECT_TRUE(vftest::coversSentence(items, 8)) << items.size();
}

}  // namespace
