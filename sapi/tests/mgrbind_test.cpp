/*
 * Tests how the manager library's imports are bound, how the manager singleton opens and closes
 * its instance, and how the ttsMgrObject wrapper passes and answers calls. It also tests the
 * fixed-size registry of live modes. Each test gets a sapitest::Fake that logs every library call
 * as one text line. The Fake can fail a named import with a chosen code and counts open instances.
 * Most checks compare that log with exact strings, so argument order and formatting matter.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "fake_access.h"
#include "sapi/mgrobject.h"
#include "sapi/modetable.h"

using namespace sapi;
using sapitest::testModule;

namespace {

// One Fake per test, so logs, injected failures and instance counts never leak between tests.
class MgrBind : public ::testing::Test {
protected:
    sapitest::Fake fake;
};

TEST_F(MgrBind, BindsAllImportsOrNone) {
    MgrImports imports;
    std::string why;
    plat::ModuleHandle kept = nullptr;
    // Asking for the kept module handle gives the caller a reference it must free, which the next
    // line does.
    ASSERT_TRUE(bindManagerLibrary(testModule("vcfakemgr"), &imports, &why, &kept)) << why;
    plat::moduleFree(kept);
    int bound = 0;
// VC_MGR_IMPORTS expands the macro once per import, passing ordinal, name and parameters. This
// counts every non-null member, so any import left unbound shows up against kMgrImportCount.
#define COUNT_BOUND(ord, name, params) bound += imports.name != nullptr;
    VC_MGR_IMPORTS(COUNT_BOUND)
#undef COUNT_BOUND
    EXPECT_EQ(bound, kMgrImportCount);
    EXPECT_TRUE(imports.VcGlobalLock && imports.VcGlobalUnlock && imports.VcGlobalFree && imports.VcWindowApi);
    // The library's own window layer, a table this module can use.
    ASSERT_NE(imports.VcWindowApi, nullptr);
    // The library's window table must be at least as large as this module's plat::WindowApi, so
    // every field read through it exists.
    EXPECT_GE(imports.VcWindowApi->size, sizeof(plat::WindowApi));

    // Each broken library must fail, and the reason must name what was missing: an ordinal, an
    // export name, or the load itself.
    struct Case {
        std::string path, missing;
    } cases[] = {
        {testModule("vcfakemgr_noord"), "ordinal 53"},
        {testModule("vcfakemgr_noname"), "VcGlobalFree"},
        {testModule("no_such_manager"), "cannot load"},
    };
    for (const Case& c : cases) {
        MgrImports partial;
        // Seeding one member with a bound pointer checks that a failed bind clears imports it had
        // already filled.
        partial.TtsSelectVoice = imports.TtsSelectVoice;  // must be cleared
        EXPECT_FALSE(bindManagerLibrary(c.path, &partial, &why)) << c.path;
        EXPECT_NE(why.find(c.missing), std::string::npos) << why;
        EXPECT_EQ(partial.TtsSelectVoice, nullptr);
        EXPECT_EQ(partial.TtsGetVoiceInfoEx, nullptr);
    }
}

// A block from the library's VcGlobalAlloc is locked, unlocked and freed through the bound table.
// Freeing it again is refused with 0, and locking a freed handle yields null.
TEST_F(MgrBind, MarkerBlocksGoBackToTheLibrarysTable) {
    const MgrImports* lib = managerImports();
    ASSERT_NE(lib, nullptr) << managerImportError();
    auto alloc = reinterpret_cast<int32_t (*)(uint32_t)>(fake.symbol("VcGlobalAlloc"));
    int32_t handle = alloc(64);
    ASSERT_GT(handle, 0);
    EXPECT_NE(lib->VcGlobalLock(handle), nullptr);
    EXPECT_EQ(lib->VcGlobalUnlock(handle), 0);
    EXPECT_EQ(lib->VcGlobalFree(handle), 1);
    EXPECT_EQ(lib->VcGlobalFree(handle), 0);  // refused: already freed
    EXPECT_EQ(lib->VcGlobalLock(handle), nullptr);
}

// Destroying before anything is created logs nothing. Creating twice returns the same marker and
// initializes once. The fake hands out instance 6001. Destroying twice uninitializes that instance
// only once and clears the singleton.
TEST_F(MgrBind, SingletonOpensOneInstanceAndClosesItOnce) {
    DestroyMgrSingleton();  // nothing made yet: harmless
    EXPECT_EQ(fake.log(), "");
    CreatedMarker* marker = CreateMgrSingleton();
    ASSERT_NE(marker, nullptr);
    ASSERT_NE(GetMgrSingleton(), nullptr);
    EXPECT_EQ(CreateMgrSingleton(), marker);
    EXPECT_EQ(fake.callsOf("TtsInitialize"), "TtsInitialize ptr 0 ptr\n");
    EXPECT_EQ(fake.openInstances(), 1);
    EXPECT_EQ(MgrSingletonInstance(), 6001);

    DestroyMgrSingleton();
    DestroyMgrSingleton();
    EXPECT_EQ(fake.callsOf("TtsUninitialize"), "TtsUninitialize 6001\n");
    EXPECT_EQ(fake.openInstances(), 0);
    EXPECT_EQ(GetMgrSingleton(), nullptr);
}

// With TtsInitialize failing, the singleton still exists with instance 0, and the mode table still
// lists 9 modes, since building it needs no instance.
TEST_F(MgrBind, SingletonIsCompleteWhenTheLibraryCannotStart) {
    fake.fail("TtsInitialize", -46);
    CreateMgrSingleton();
    EXPECT_NE(GetMgrSingleton(), nullptr);
    EXPECT_EQ(MgrSingletonInstance(), 0);
    EXPECT_EQ(modeTable().count, 9);  // the table needs no instance
    DestroyMgrSingleton();
}

// The wrapper rewrites some arguments on their way through. GetEngineInfo is sent with 6000 in
// front, and the defaults and dictionary-entry calls insert -1. GetVisual keeps only the low 16
// bits, so 0x12345 goes out as 0x2345, which is 9029. GenPcmBuf passes its text as a pointer, and
// GenPcmFile appends a pointer argument.
TEST_F(MgrBind, WrapperFixesArgumentsAsDocumented) {
    ttsMgrObject mgr;
    TtsEngineInfo engine;
    char visual[16];
    std::vector<char> pcm(4000);
    int32_t bytes = 0, callerOffset = -5;
    struct Case {
        std::function<int32_t()> call;
        std::string line;
    } cases[] = {
        {[&] { return mgr.GetEngineInfo(2, &engine); }, "TtsGetEngineInfo 6000 2 ptr"},
        {[&] { return mgr.SetSpeechModeDefaults(6001, 1, 2, 3, 4, 5, 6); }, "TtsSetSpeechMode 6001 -1 1 2 3 4 5 6"},
        {[&] { return mgr.SetSpeechMode(6001, 0, 9, -1, 5, 5, 2, 2); }, "TtsSetSpeechMode 6001 0 9 -1 5 5 2 2"},
        {[&] { return mgr.UpdateUsrDictEntry(6001, 8001, "word", "w3rd"); },
         "TtsUpdateUsrDictEntry 6001 8001 -1 \"word\" \"w3rd\""},
        {[&] { return mgr.DeleteUsrDictEntry(6001, 8001, "word"); }, "TtsDeleteUsrDictEntry 6001 8001 -1 \"word\""},
        {[&] { return mgr.GetVisual(6001, 0x12345, visual); }, "TtsGetVisual 6001 9029 ptr"},
        {[&] { return mgr.GenPcmBuf(6001, "hi", 2, 0, 1, 4000, pcm.data(), &bytes, &callerOffset); },
         "TtsGenPcmBuf 6001 ptr 2 0 1 4000 ptr ptr ptr"},
        {[&] { return mgr.GenPcmFile(6001, "hi", 2, "/tmp/x.wav", 1, 2, 3); },
         "TtsGenPcmFile 6001 \"hi\" 2 \"/tmp/x.wav\" 1 2 3 ptr"},
        {[&] { return mgr.SelectEngine(6001, 3, 0); }, "TtsSelectEngine 6001 3 0"},
    };
    // Resetting before each call leaves exactly one log line to compare.
    for (const Case& c : cases) {
        fake.reset();
        EXPECT_EQ(c.call(), 0) << c.line;
        EXPECT_EQ(fake.log(), c.line + "\n");
    }
    // GenPcmBuf hands the library a text offset of its own, so the caller's -5 is never written.
    EXPECT_EQ(callerOffset, -5);  // the library's text offset stays with the wrapper
}

// Every call still reaches the library, as the log shows. SelectVoice, SetSystemMode, GetIdentity
// and InitGetSysInfo answer 0 even when it fails with -40, while SelectEngine and GetFreq return
// the -40.
TEST_F(MgrBind, SomeOperationsAnswerZeroWhateverTheLibrarySays) {
    ttsMgrObject mgr;
    char identity[5][40];
    TtsSysInfo info;
    for (const char* name : {"TtsSelectVoice", "TtsSetSystemMode", "TtsGetIdentity", "TtsInitGetSysInfo",
                             "TtsSelectEngine", "TtsGetFreq"})
        fake.fail(name, -40);
    int32_t freq = 0;
    EXPECT_EQ(mgr.SelectVoice(6001, 7), 0);
    EXPECT_EQ(mgr.SetSystemMode(6001, 512), 0);
    EXPECT_EQ(mgr.GetIdentity(identity), 0);
    EXPECT_EQ(mgr.InitGetSysInfo(&info), 0);
    EXPECT_EQ(mgr.SelectEngine(6001, 1, 0), -40);  // the others pass failures on
    EXPECT_EQ(mgr.GetFreq(6001, &freq), -40);
    EXPECT_EQ(fake.log(),
              "TtsSelectVoice 6001 7\nTtsSetSystemMode 6001 512\nTtsGetIdentity ptr\nTtsInitGetSysInfo ptr\n"
              "TtsSelectEngine 6001 1 0\nTtsGetFreq 6001 ptr\n");
    EXPECT_EQ(mgr.Load(), 0);
}

// The registry has kLiveModeSlots slots. Addresses inside a char buffer serve as distinct mode
// pointers, and the test only compares them. Registering takes a slot even for a duplicate, and
// unregistering frees one matching slot.
TEST(LiveModes, RegistryCases) {
    char storage[kLiveModeSlots + 2];
    auto mode = [&](int i) { return reinterpret_cast<CMode*>(&storage[i]); };
    EXPECT_EQ(IsLiveMode(nullptr), 0);  // also while slots are empty
    EXPECT_EQ(IsLiveMode(mode(0)), 0);

    RegisterLiveMode(mode(0));
    RegisterLiveMode(mode(0));
    UnregisterLiveMode(mode(0));
    EXPECT_EQ(IsLiveMode(mode(0)), 1);  // the second slot still holds it
    UnregisterLiveMode(mode(0));
    EXPECT_EQ(IsLiveMode(mode(0)), 0);
    UnregisterLiveMode(mode(0));  // not there: nothing
    EXPECT_EQ(IsLiveMode(nullptr), 0);

    // This registers one more mode than there are slots, so the last is silently dropped. Freeing
    // slot 3 lets a later registration in.
    for (int i = 0; i <= kLiveModeSlots; ++i) RegisterLiveMode(mode(i));
    EXPECT_EQ(IsLiveMode(mode(kLiveModeSlots - 1)), 1);
    EXPECT_EQ(IsLiveMode(mode(kLiveModeSlots)), 0);  // full: dropped
    UnregisterLiveMode(mode(3));
    RegisterLiveMode(mode(kLiveModeSlots + 1));  // takes the freed slot
    EXPECT_EQ(IsLiveMode(mode(kLiveModeSlots + 1)), 1);
    // Unregistering every address, including ones never held, must leave the registry empty and do
    // no harm.
    for (int i = 0; i < kLiveModeSlots + 2; ++i) UnregisterLiveMode(mode(i));
    EXPECT_EQ(IsLiveMode(mode(kLiveModeSlots + 1)), 0);
}

}  // namespace
