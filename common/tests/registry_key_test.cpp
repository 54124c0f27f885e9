/*
 * Exercises CRegistryKey through keys built with the plat registry calls in a fresh test
 * environment. The tests cover how the value count taken at open limits and then grows the name
 * scan, and how empty, unopened and missing keys read nothing. They also check that a value too
 * long for the buffer ends the scan, and how the case-sensitive and server options change name
 * lookups.
 */
#include <gtest/gtest.h>
#include <cstring>
#include <string>

#include "common/registry_key.h"
#include "vc_test_env.h"

namespace {

// Writes Value1..ValueN with data1..dataN; a failed ASSERT returns only from this helper.
void fillKey(const char* path, int values) {
    plat::RegKey k = 0;
    ASSERT_EQ(plat::regCreateKey(plat::kRegLocalMachine, path, &k), plat::kRegOk);
    for (int i = 1; i <= values; ++i) {
        std::string n = "Value" + std::to_string(i);
        plat::regSetString(k, n.c_str(), "data" + std::to_string(i));
    }
    plat::regCloseKey(k);
}

TEST(RegistryKey, ScanGoesPastTheCountTakenAtOpen) {
    vctest::TestEnv env;
    fillKey("SOFTWARE\\Big", 60);
    CRegistryKey key(3, "software\\big");
    ASSERT_TRUE(key.IsOpen());
    // The count taken at open stops at 50, although the key holds 60 values.
    EXPECT_EQ(key.ValueCount(), 50);
    char data[260];
    // The lower-case path opened the key and the upper-case name still matched, and the scan went
    // past the 50 values counted at open.
    EXPECT_EQ(key.GetValueByName("VALUE55", data), 1);
    EXPECT_STREQ(data, "data55");
    EXPECT_EQ(key.ValueCount(), 50 + 54);  // grown by every value passed over
    EXPECT_EQ(key.GetValueByName("Missing", data), 0);
    char name[260];
    // Indexes are zero-based in the order written, so 59 is Value60 and 60 is past the end.
    EXPECT_EQ(key.GetValueByIndex(59, name, data), 1);
    EXPECT_STREQ(name, "Value60");
    EXPECT_EQ(key.GetValueByIndex(60, name, data), 0);
}

TEST(RegistryKey, EmptyKeyAndUnopenedKeysReadNothing) {
    vctest::TestEnv env;
    fillKey("SOFTWARE\\Empty", 0);
    CRegistryKey empty(3, "SOFTWARE\\Empty");
    EXPECT_TRUE(empty.IsOpen());
    char name[260], data[260];
    EXPECT_EQ(empty.GetValueByName("anything", data), 0);
    // a value added later is still not found: the count at open was 0
    fillKey("SOFTWARE\\Empty", 1);
    EXPECT_EQ(empty.GetValueByName("Value1", data), 0);
    // Roots 0 and 5 give a key that never opens, and both reads return 0.
    for (int root : {0, 5}) {
        CRegistryKey none(root, "SOFTWARE\\Empty");
        EXPECT_FALSE(none.IsOpen());
        EXPECT_EQ(none.GetValueByName("Value1", data), 0);
        EXPECT_EQ(none.GetValueByIndex(0, name, data), 0);
    }
    CRegistryKey missing(3, "SOFTWARE\\Nowhere");
    EXPECT_FALSE(missing.IsOpen());
}

TEST(RegistryKey, OversizedValueEndsTheScan) {
    vctest::TestEnv env;
    plat::RegKey k = 0;
    plat::regCreateKey(plat::kRegLocalMachine, "SOFTWARE\\Long", &k);
    plat::regSetString(k, "a", "1");
    plat::regSetString(k, "big", std::string(300, 'x'));
    plat::regSetString(k, "c", "3");
    plat::regSetDword(k, "d", 0x41);
    plat::regCloseKey(k);
    CRegistryKey key(3, "SOFTWARE\\Long");
    // The 300-character value does not fit, so only "a" is counted.
    EXPECT_EQ(key.ValueCount(), 1);
    char data[260];
    EXPECT_EQ(key.GetValueByName("a", data), 1);
    EXPECT_EQ(key.GetValueByName("c", data), 0);  // the long value stops it
    char name[260];
    // The dword 0x41 is read as its bytes, giving "A" and then a zero.
    EXPECT_EQ(key.GetValueByIndex(3, name, data), 1);  // non-string data ends with a zero
    EXPECT_STREQ(data, "A");
}

TEST(RegistryKey, CaseSensitiveBuildWithSmallBuffers) {
    vctest::TestEnv env;
    fillKey("SOFTWARE\\Sapi", 2);
    CRegistryKey::Options o;
    // All three buffers shrink to 80 bytes; data is sized to match.
    o.nameBuffer = o.dataBuffer = o.byNameBuffer = 80;
    o.caseSensitive = true;
    CRegistryKey key(3, "SOFTWARE\\Sapi", o);
    char data[80];
    EXPECT_EQ(key.GetValueByName("value2", data), 0);
    EXPECT_EQ(key.GetValueByName("Value2", data), 1);
}

TEST(RegistryKey, ServerBuildReadsByNameUpTo255Characters) {
    vctest::TestEnv env;
    plat::RegKey k = 0;
    ASSERT_EQ(plat::regCreateKey(plat::kRegLocalMachine, "SOFTWARE\\Srv", &k), plat::kRegOk);
    plat::regSetString(k, "fits", std::string(255, 'f'));
    plat::regSetString(k, "long", std::string(256, 'l'));
    plat::regCloseKey(k);
    CRegistryKey key(3, "SOFTWARE\\Srv", CRegistryKey::ServerBuild());
    char data[260];
    EXPECT_EQ(key.GetValueByName("FITS", data), 1);
    EXPECT_EQ(strlen(data), 255u);
    // By name, 255 characters plus the terminating zero fit, and 256 do not.
    EXPECT_EQ(key.GetValueByName("long", data), 0);
    char name[260];
    EXPECT_EQ(key.GetValueByIndex(1, name, data), 1);  // by index: 260 bytes as before
}

}  // namespace
