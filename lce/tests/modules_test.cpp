/*
 * Tests the module manager that loads the grapheme-to-phoneme module, voice fonts and
 * preprocessors from the paths in a TtsPassInfo, using stub shared objects from VC_TEST_DIR. SetUp
 * stores a pass info with one g2p module, two voice-font slots (the second a stub lacking
 * vfSetSpkr) and three named preprocessors; a test that changes a path stores it again. TearDown
 * calls LceFreeModules so each test starts with nothing loaded. Loads are reference-counted per
 * slot, and whether a module is still mapped is read from /proc/self/maps.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "lce/g2p_funcs.h"
#include "lce/modules.h"
#include "vc_test_env.h"

namespace {

// Path of a stub module: VC_TEST_DIR/<name>.so.
std::string stub(const char* name) { return std::string(VC_TEST_DIR) + "/" + name + ".so"; }

// Whether a module file is mapped into this process right now.
bool mapped(const std::string& path) {
    // On Linux a module counts as loaded while its path appears in this process's memory map.
    return vctest::readFile("/proc/self/maps").find(path) != std::string::npos;
}

class ModuleManager : public ::testing::Test {
protected:
    void SetUp() override {
        info_ = std::make_unique<TtsPassInfo>();
        // Zeroed before the fixed-size name and path fields are filled with strcpy.
        memset(info_.get(), 0, sizeof(TtsPassInfo));
        strcpy(info_->g2pPath, stub("lcestubg2p").c_str());
        strcpy(info_->vfPaths[0], stub("lcestubvf").c_str());
        strcpy(info_->vfPaths[1], stub("lcestubvfbad").c_str());
        info_->vfCount = 2;
        const char* names[] = {"german", "swedish", "broken"};
        // german and swedish share one stub; broken names a failing one.
        const char* mods[] = {"lcestubpp", "lcestubpp", "lcestubppbad"};
        for (int i = 0; i < 3; ++i) {
            strcpy(info_->ppNames[i], names[i]);
            strcpy(info_->ppPaths[i], stub(mods[i]).c_str());
        }
        info_->ppCount = 3;
        // Hands the configuration to the manager before any module is loaded.
        LceStorePassInfo(info_.get());
    }
    void TearDown() override { LceFreeModules(); }
    std::unique_ptr<TtsPassInfo> info_;
};

TEST_F(ModuleManager, GraphemeModuleIsCountedAndFreedWithItsLastUser) {
    EXPECT_EQ(LceLoadG2p(7), 0);
    // Two loads of the same module give two references.
    EXPECT_EQ(LceLoadG2p(7), 0);
    EXPECT_EQ(LceGetModules()->g2pRefs, 2);
    EXPECT_NE(SdkLibG2pFuncs().g2pOpen, nullptr);
    // The engine argument given to the load is passed on to the function table.
    EXPECT_EQ(SdkLibG2pFuncs().udictEngine, 7);
    LceReleaseG2p();
    EXPECT_EQ(LceGetModules()->g2pRefs, 1);
    // Still mapped while one reference remains, unmapped once the count reaches zero.
    EXPECT_TRUE(mapped(stub("lcestubg2p")));
    LceReleaseG2p();
    EXPECT_EQ(LceGetModules()->g2pRefs, 0);
    EXPECT_FALSE(mapped(stub("lcestubg2p")));
}

TEST_F(ModuleManager, GraphemeModuleFailures) {
    strcpy(info_->g2pPath, stub("lcestubg2pbad").c_str());
    LceStorePassInfo(info_.get());
    // -701 for a stub that opens but fails, leaving no reference and no module; -700 below for a
    // file that cannot be opened.
    EXPECT_EQ(LceLoadG2p(0), -701);
    EXPECT_EQ(LceGetModules()->g2pRefs, 0);
    EXPECT_EQ(LceGetModules()->g2pModule, nullptr);
    strcpy(info_->g2pPath, "/nonexistent/g2p.so");
    LceStorePassInfo(info_.get());
    EXPECT_EQ(LceLoadG2p(0), -700);
    // -4 when the function pointers given are null.
    EXPECT_EQ(SdkLibSetG2pFuncs(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr), -4);
}

TEST_F(ModuleManager, VoiceFontSlotIsSharedAndBindsAllEntries) {
    VfFuncTable a{}, b{};
    EXPECT_EQ(LceAcquireVoiceFont(0, &a), 0);
    EXPECT_EQ(LceAcquireVoiceFont(0, &b), 0);
    // Both acquirers get byte-identical tables from the one loaded module.
    EXPECT_EQ(memcmp(&a, &b, sizeof a), 0);
    EXPECT_NE(a.vfSetSpkr, nullptr);
    EXPECT_NE(a.vfGetCaps, nullptr);
    EXPECT_EQ(LceGetModules()->vf[0].refs, 2);
    LceReleaseVoiceFont(0);
    EXPECT_TRUE(mapped(stub("lcestubvf")));
    LceReleaseVoiceFont(0);
    EXPECT_FALSE(mapped(stub("lcestubvf")));
    LceReleaseVoiceFont(-1);  // "none": ignored
}

TEST_F(ModuleManager, VoiceFontFailures) {
    VfFuncTable f{};
    EXPECT_EQ(LceAcquireVoiceFont(1, &f), -801);  // lacks vfSetSpkr
    EXPECT_EQ(LceGetModules()->vf[1].module, nullptr);
    EXPECT_EQ(LceGetModules()->vf[1].refs, 0);
    EXPECT_EQ(LceAcquireVoiceFont(1, &f), -801);  // loads the file again
    // -800 for slots at or beyond vfCount, which is 2 here.
    EXPECT_EQ(LceAcquireVoiceFont(2, &f), -800);  // not configured
    EXPECT_EQ(LceAcquireVoiceFont(20, &f), -800);
    EXPECT_EQ(LceBindVoiceFont(0), -800);         // no module loaded
}

TEST_F(ModuleManager, FindsPreprocessorsByNameInAnyCase) {
    int32_t found = -1;
    TppFuncTable f{};
    EXPECT_EQ(LceAcquirePp(0, &f), 0);
    EXPECT_NE(f.stdOpen, nullptr);
    EXPECT_EQ(LceFindPp("GERMAN", 0, &found, &f), -903);
    EXPECT_EQ(found, -1);
    // Names match regardless of case: "Swedish" finds index 1 and takes a reference there.
    EXPECT_EQ(LceFindPp("Swedish", 0, &found, &f), 0);
    EXPECT_EQ(found, 1);
    EXPECT_EQ(LceGetModules()->pp[1].refs, 1);
    EXPECT_STREQ(f.stdVers(), "stub");
    found = -1;
    // -1 for an unknown name, -901 for a preprocessor whose module fails; found stays -1 in both.
    EXPECT_EQ(LceFindPp("klingon", 1, &found, &f), -1);
    EXPECT_EQ(LceFindPp("broken", 1, &found, &f), -901);
    EXPECT_EQ(found, -1);
    // -900 for an index outside the three configured.
    EXPECT_EQ(LceAcquirePp(5, &f), -900);
}

TEST_F(ModuleManager, HandsOutSixtyFourInstanceSlotsLowestFirst) {
    auto* fake = reinterpret_cast<CLceInstance*>(&info_);
    int32_t h = -1;
    for (int i = 0; i < kLceMaxInstances; ++i) {
        // Free slots are handed out in ascending order, 0 through kLceMaxInstances - 1.
        ASSERT_TRUE(LceAllocInstanceSlot(&h, fake));
        EXPECT_EQ(h, i);
    }
    EXPECT_FALSE(LceAllocInstanceSlot(&h, fake));
    LceFreeInstanceSlot(9);
    CLceInstance* found = nullptr;
    // A freed slot is no longer found, and the next allocation reuses the lowest free slot, 9.
    EXPECT_FALSE(LceFindInstance(9, &found));
    EXPECT_TRUE(LceAllocInstanceSlot(&h, fake));
    EXPECT_EQ(h, 9);
    EXPECT_TRUE(LceFindInstance(9, &found));
}

TEST_F(ModuleManager, FreeingTheTableUnloadsEverything) {
    VfFuncTable v{};
    TppFuncTable p{};
    ASSERT_EQ(LceLoadG2p(0), 0);
    ASSERT_EQ(LceAcquireVoiceFont(0, &v), 0);
    ASSERT_EQ(LceAcquirePp(0, &p), 0);
    // One call releases every loaded module, whatever its reference count, and leaves an empty
    // table.
    LceFreeModules();
    EXPECT_FALSE(mapped(stub("lcestubg2p")));
    EXPECT_FALSE(mapped(stub("lcestubvf")));
    EXPECT_FALSE(mapped(stub("lcestubpp")));
    EXPECT_EQ(LceGetModules()->vfCount, 0);  // a new table is empty
}

}  // namespace
