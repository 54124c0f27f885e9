#include <gtest/gtest.h>
#include "detail.h"
#include "g2penu/enu.h"
using namespace g2penu;
using namespace g2penu::detail;
TEST(Scratch, Compiles) { EXPECT_EQ(TtsCodeOf("e&I"), 'e'); }
