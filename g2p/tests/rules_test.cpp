#include "rule_rig.h"

TEST(RuleInterpreter, Smoke) {
    RuleRig rig(R"(
tracks 1
set 1
  rule 5 focus a do b
end
)");
    rig.put(1, "xax");
    EXPECT_TRUE(rig.apply(1));
    EXPECT_EQ(rig.get(1), "xbx");
}
