#pragma once
// Every test starts from the default hooks with a counting allocator and
// ends with nothing loaded and nothing left allocated.
#include <gtest/gtest.h>

#include <string>

#include "udct_fixture.h"
#include "udict/loader.h"
#include "vc_test_env.h"

class UDctTest : public ::testing::Test {
protected:
    void SetUp() override {
        udtest::ResetHooks();
        udtest::AllocSpy::Install();
    }
    void TearDown() override {
        UDctFreeDict(nullptr, 0);
        EXPECT_EQ(udtest::AllocSpy::live, 0) << "blocks left allocated";
        udtest::ResetHooks();
    }
    std::string Write(const std::string& name, const std::string& bytes) {
        std::string p = env_.path(name);
        vctest::writeFile(p, bytes);
        return p;
    }
    std::string WriteImage(const std::string& name, const udtest::Image& m) { return Write(name, udtest::Serialize(m)); }
    UDctError Load(const std::string& path, int16_t* id, int mode = 0) {
        return UDctLoad(nullptr, path.c_str(), mode, id);
    }
    // Nothing loaded, and at most a retired record (record and header) kept.
    void ExpectNothingLoaded() {
        EXPECT_EQ(UDctRegFind(0), 0);
        EXPECT_LE(udtest::AllocSpy::live, 2);
        UDctRegLists l = UDctRegGetLists();
        if (l.retired) {
            EXPECT_EQ(l.retired->words.start, nullptr);
            EXPECT_EQ(l.retired->transcriptions.start, nullptr);
            EXPECT_EQ(l.retired->index.start, nullptr);
            EXPECT_EQ(l.retired->buckets.start, nullptr);
        }
    }

    vctest::TestEnv env_;
};
