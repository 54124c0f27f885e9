// The synthesis session's volume stage.
#include <cmath>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "marker_fixture.h"
#include "voicefont/volume_stage.h"

namespace {

struct StageFree {
    void operator()(CVolumeStage* s) const { VolumeStageFree(s); }
};
using Stage = std::unique_ptr<CVolumeStage, StageFree>;

using List = vftest::MarkerList;

// A list of volume markers: (PCM position, level) in list order.
List volumeMarkers(const std::vector<std::pair<uint32_t, uint16_t>>& events) {
    std::vector<vftest::NodeSpec> nodes;
    for (const auto& [pos, level] : events) nodes.push_back({lce::kMrkControl, uint32_t(level) << 16 | lce::kCtlVolume, pos});
    return vftest::markerList(nodes);
}

TEST(SessionVolume, RampTakesThirtyMilliseconds) {
    Stage s(VolumeStageNew(11025, 8));
    ASSERT_TRUE(s);
    EXPECT_EQ(s->length, 330);
    VolumeStageSetLevel(s.get(), 4);
    std::vector<int16_t> block(400, 10000);
    VolumeStageApply(s.get(), block.data(), uint32_t(block.size()), nullptr, 5000, false);
    EXPECT_GT(block[0], 9800);
    EXPECT_NEAR(block[329], 2500, 25);
    for (size_t i = 1; i < block.size(); ++i) EXPECT_LE(block[i], block[i - 1]) << i;
    for (size_t i = 330; i < block.size(); ++i) EXPECT_EQ(block[i], 2500) << i;
    EXPECT_EQ(s->mode, kRampSteady);
    // Rising back takes as long.
    VolumeStageSetLevel(s.get(), 8);
    std::vector<int16_t> up(331, 10000);
    VolumeStageApply(s.get(), up.data(), uint32_t(up.size()), nullptr, 5400, false);
    EXPECT_LT(up[0], 2600);
    EXPECT_EQ(up[330], 10000);
}

TEST(SessionVolume, LevelsAndSaturation) {
    struct Case {
        uint16_t level;
        int16_t in, out;
    };
    const Case cases[] = {
        {8, -32768, -32767}, {8, 1234, 1234}, {0, 30000, 0}, {4, -3, 0}, {6, 32767, 16383}, {9, 10000, 14160},
    };
    for (const Case& c : cases) {
        Stage s(VolumeStageNew(22050, c.level));
        ASSERT_TRUE(s);
        // Blocks of 1 and of 19: wide steps and what is left after them.
        for (size_t n : {size_t(1), size_t(19)}) {
            std::vector<int16_t> v(n, c.in);
            VolumeStageApply(s.get(), v.data(), uint32_t(n), nullptr, 0, true);
            for (size_t i = 0; i < n; ++i) EXPECT_EQ(v[i], c.out) << c.level << " " << c.in << " " << i;
        }
    }
    EXPECT_EQ(VolumeStageNew(0, 8), nullptr);
}

TEST(SessionVolume, TopLevelLimitsBelowFullScale) {
    // Level 9 (and above) amplifies: the loudest samples bend below full
    // scale, keeping their order, instead of saturating into a flat run.
    for (uint16_t level : {uint16_t(9), uint16_t(12)}) {
        Stage s(VolumeStageNew(11025, level));
        ASSERT_TRUE(s);
        std::vector<int16_t> v = {18000, 22000, 26000, 30000, 32767, -32768, -30000};
        VolumeStageApply(s.get(), v.data(), uint32_t(v.size()), nullptr, 0, true);
        for (size_t i = 0; i < v.size(); ++i) {
            EXPECT_LT(std::abs(int(v[i])), 31000) << level << " " << i;
            EXPECT_GT(std::abs(int(v[i])), 25000) << level << " " << i;
        }
        for (size_t i = 1; i < 5; ++i) EXPECT_GT(v[i], v[i - 1]) << i;
        EXPECT_LT(v[5], v[6]);
    }
}

TEST(SessionVolume, MarkersTakeEffectAtTheirSample) {
    Stage s(VolumeStageNew(11025, 8));
    // At the first sample of a unit the gain jumps; of two markers at one
    // sample the last wins; markers of other blocks do nothing here.
    List list = volumeMarkers({{0, 2}, {0, 4}, {50, 6}, {900, 0}});
    std::vector<int16_t> block(100, 8000);
    VolumeStageApply(s.get(), block.data(), 100, list.get(), 0, true);
    EXPECT_EQ(block[0], 2000);
    EXPECT_EQ(block[49], 2000);
    EXPECT_GT(block[51], 2000);  // rising towards level 6
    EXPECT_LT(block[99], 4000);
    // Next block: the marker at 900 starts a falling ramp at its sample.
    std::vector<int16_t> next(500, 8000);
    VolumeStageApply(s.get(), next.data(), 500, list.get(), 800, false);
    EXPECT_GT(next[0], block[99]);  // the ramp goes on across blocks
    EXPECT_GT(next[99], next[0]);
    EXPECT_LT(next[101], next[99]);
    EXPECT_EQ(next[430], 0);
}

}  // namespace
