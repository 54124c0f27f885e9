// A module assembled by the vcrasm tool at build time.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "g2p/rule_module_file.h"
#include "g2p/rules.h"

// Loads the module that vcrasm assembled into the file TENS_VCRM names and selects it with the
// VCITIG10 build parameters. It then applies set 3 from position 1 over track 1, which rewrites 23
// and 71 and leaves the single 8 alone.
TEST(RuleModuleBuiltByTool, TensWords) {
    std::ifstream in(TENS_VCRM, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    G2pRuleModuleFile file;
    ASSERT_EQ(file.load(bytes), G2pRuleFileError::Ok);
    std::vector<uint8_t> track(1500, ' '), value(1500, 0);
    G2pRuleContext ctx;
    G2pSelectRuleModule(&ctx, &file.module(), *G2pFindBuildParams("VCITIG10"));
    ctx.tracks[1] = track.data();
    ctx.valueTrack = value.data();
    const std::string in1 = "23 e 71 e 8";
    std::copy(in1.begin(), in1.end(), track.begin());
    int16_t last = int16_t(in1.size());
    EXPECT_TRUE(G2pApplyRuleSet(&ctx, 3, 1, &last));
    EXPECT_EQ(std::string(track.begin(), track.begin() + last), "ven-ti-3 e set-tan-ta-1 e 8");
}
