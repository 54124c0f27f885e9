#include <gtest/gtest.h>

#include "platform/module.h"

namespace {

std::string testModule(int id) { return std::string(VC_TEST_DIR) + "/vctestmod" + std::to_string(id) + ".so"; }

TEST(Module, BindsByOrdinalAndByName) {
    auto m = plat::moduleLoad(testModule(1));
    ASSERT_NE(m, nullptr) << plat::moduleError();
    auto byName = reinterpret_cast<int (*)(int)>(plat::moduleSymbol(m, "addOne"));
    auto byOrdinal = reinterpret_cast<int (*)(int)>(plat::moduleOrdinal(m, 7));
    ASSERT_NE(byName, nullptr);
    EXPECT_EQ(byName, byOrdinal);
    EXPECT_EQ(byOrdinal(41), 42);
    EXPECT_EQ(plat::moduleOrdinal(m, 8), nullptr);
    EXPECT_NE(plat::moduleError().find("ordinal 8"), std::string::npos);
    EXPECT_EQ(plat::moduleSymbol(m, "noSuchExport"), nullptr);
    EXPECT_TRUE(plat::moduleFree(m));
}

TEST(Module, EachCopyCallsItsOwnCode) {
    auto a = plat::moduleLoad(testModule(1));
    auto b = plat::moduleLoad(testModule(2));
    ASSERT_TRUE(a && b);
    auto whoA = reinterpret_cast<int (*)()>(plat::moduleOrdinal(a, 1));
    auto whoB = reinterpret_cast<int (*)()>(plat::moduleOrdinal(b, 1));
    EXPECT_EQ(whoA(), 110);
    EXPECT_EQ(whoB(), 220);
    plat::moduleFree(a);
    plat::moduleFree(b);
}

TEST(Module, KnowsItsOwnPathAndCountsReferences) {
    auto m1 = plat::moduleLoad(testModule(2));
    auto m2 = plat::moduleLoad(testModule(2));
    ASSERT_TRUE(m1 && m2);
    EXPECT_EQ(m1, m2);
    auto ownPath = reinterpret_cast<const char* (*)()>(plat::moduleSymbol(m1, "ownPath"));
    EXPECT_NE(std::string(ownPath()).find("/vctestmod2.so"), std::string::npos);
    EXPECT_TRUE(plat::moduleFree(m1));
    // still loaded through the second reference
    EXPECT_NE(plat::moduleSymbol(m2, "whoAmI"), nullptr);
    EXPECT_TRUE(plat::moduleFree(m2));
    EXPECT_FALSE(plat::moduleFree(m2));
}

TEST(Module, ReportsLoadFailure) {
    EXPECT_EQ(plat::moduleLoad(std::string(VC_TEST_DIR) + "/missing.so"), nullptr);
    EXPECT_FALSE(plat::moduleError().empty());
}

}  // namespace
