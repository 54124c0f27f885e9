/*
 * Checks the server's engine module layer against the recording fake engine. CModuleCache loads an
 * engine module by kind and path, CCoreObject forwards each of its calls to one exported ordinal,
 * and the fake's log shows which ordinal ran and with which arguments. Each test loads the fake
 * itself in SetUp and reads and steers its state through fakeengine::Control, relying on the
 * cache's loads of the same file reaching that state. Further tests cover the PCM trace lines,
 * refusing a module without ordinal 37, and the reference-counted, doubly linked module list kept
 * per kind.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "fake_engine.h"
#include "platform/event_loop.h"
#include "server/engine_module.h"
#include "server/server_window.h"
#include "server/system.h"
#include "server/trace.h"
#include "vc_test_env.h"

namespace {

using fakeengine::line;

const std::string kFake = std::string(VC_TEST_DIR) + "/svrfakeengine.so";
// This second build of the fake leaves ordinal 37 out of its export table.
const std::string kFakeNo37 = std::string(VC_TEST_DIR) + "/svrfakeengine_no37.so";

// True while a module file is mapped into the process.
bool mapped(const std::string& path) {
    // Each line of the process's memory map names the mapped file, so a substring hit on any line
    // means the file is still loaded.
    std::ifstream maps("/proc/self/maps");
    std::string l;
    while (std::getline(maps, l))
        if (l.find(path) != std::string::npos) return true;
    return false;
}

// The fixture keeps its own handle on the fake so the Control stays bound for the whole test,
// whatever the cache loads and releases.
class EngineModuleTest : public ::testing::Test {
protected:
    vctest::TestEnv env;
    fakeengine::Control fake;
    plat::ModuleHandle control = nullptr;

    void SetUp() override {
        // An ASSERT failing in SetUp stops the test before its body runs.
        control = plat::moduleLoad(kFake);
        ASSERT_NE(control, nullptr) << plat::moduleError();
        ASSERT_TRUE(fake.bind(control));
        // Clears what an earlier test left in the fake, so each test starts with an empty log and
        // all 64 instance slots free.
        fake.reset();
    }
    // Frees only the fixture's handle; each test releases the cache's own references itself.
    void TearDown() override { plat::moduleFree(control); }
};

TEST_F(EngineModuleTest, EverySlotCallsItsOrdinalWithItsArgumentsInOrder) {
    CModuleCache cache;
    // Kind 2 needs ordinal 37 to load; the test further down shows kind 1 binding only the first
    // 15 ordinals.
    CEngineModule* module = cache.GetEngineModule(2, kFake.c_str());
    ASSERT_NE(module, nullptr);
    std::string log;
    {
        CCoreObject core(module);
        EXPECT_EQ(core.Handle(), -1);
        // Ordinal 14 gets the handle pointer first, whose printed form varies, so only the prefix
        // "14(" and the suffix ",3,4)" are checked.
        ASSERT_EQ(core.CreateInstance(3, 4), 0);
        // The fake hands out the lowest free slot, and after the reset in SetUp that is 0.
        EXPECT_EQ(core.Handle(), 0);  // engines hand out 0 to 63
        const std::string created = fake.log();
        EXPECT_EQ(created.rfind("14(", 0), 0u);
        EXPECT_NE(created.find(",3,4)\n"), std::string::npos);
        fake.clearLog();

        // Captured after creation so every expected line carries the live handle.
        const int32_t h = core.Handle();
        // Without a scripted unit GetTtsUnit would answer 9 (more text) instead of the 0 every row
        // below expects.
        fake.addUnit("text", 4, nullptr, 0, nullptr, 0);
        TtsPassInfo pass{};
        char text[64] = "text";
        int32_t n = 5, v[6] = {}, lenOut = 0;
        // HTP2IPA with maximum 8 writes 8 codes and a 0 at index 8, so the list needs 9 entries.
        int16_t pcm[16], mouth[8], ipa[9] = {0x61, 0};  // the engine ends the list after 8
        TtsEngineInfo info{};
        TtsMrkRequest request{};
        TtsVoiceMode mode{};
        lce::TtsSegMap map{};
        lce::TtsIpaSymbols symbols{};
        char16_t wide[4] = u"ab";
        char out[64];
        struct Case {
            std::function<int32_t()> call;
            std::string expected;
        };
        // Each row pairs one CCoreObject call with the single log line its ordinal should write.
        // Calls that take no handle log none. Argument values are chosen so that the fake's normal
        // answer is 0; for example, SetFreq uses 11, one of the accepted rates 8, 10, 11 and 22.
        const std::vector<Case> cases = {
            {[&] { return core.PassInfo(&pass); }, line(2, &pass)},
            {[&] { return core.GetTtsUnit(text, 1, &n); }, line(27, h, text, 1, &n)},
            {[&] { return core.LingProcess(); }, line(35, h)},
            {[&] { return core.ProsodyHndl(); }, line(34, h)},
            {[&] { return core.SetFreq(11); }, line(6, h, 11)},
            {[&] { return core.GetLipSync(0x41, mouth); }, line(29, 0x41, mouth)},
            {[&] { return core.SetMode(1, 2, 3, 4, 5, 6); }, line(8, h, 1, 2, 3, 4, 5, 6)},
            {[&] { return core.GetMode(&v[0], &v[1], &v[2], &v[3], &v[4], &v[5]); },
             line(7, h, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5])},
            {[&] { return core.GetAboutText(out); }, line(3, out)},
            {[&] { return core.GetEngineInfo(&info); }, line(5, &info)},
            {[&] { return core.SetDefParm(); }, line(30, h)},
            {[&] { return core.GetMrkNo(&n); }, line(11, h, &n)},
            {[&] { return core.GetMrkRecords(&request, &n); }, line(10, h, &request, &n)},
            {[&] { return core.SetSynthRange(100, 200); }, line(16, h, 100, 200)},
            {[&] { return core.UnInit(); }, line(1)},
            {[&] { return core.HT2HTP(text, &n, out, &lenOut, 1); }, line(20, h, text, &n, out, &lenOut, 1)},
            {[&] { return core.HTP2IPA(text, ipa, 8, &n); }, line(21, text, ipa, 8, &n)},
            {[&] { return core.GetLoadedPP(&n); }, line(37, h, &n)},
            {[&] { return core.IPA2HTP(ipa, out, 64, &lenOut); }, line(22, ipa, out, 64, &lenOut)},
            {[&] { return core.ConvEscCmdToEsc(7, 8, 9); }, line(23, 7, 8, 9)},
            {[&] { return core.UnicodeToTtsCode(wide, 2, out, 1, &map, 9); }, line(25, wide, 2, out, 1, &map, 9)},
            {[&] { return core.TtsCodeToUnicode(text, 2, wide, 0, &map, 9); }, line(26, text, 2, wide, 0, &map, 9)},
            {[&] { return core.SetVoiceMode(&mode); }, line(31, h, &mode)},
            {[&] { return core.GetVoiceMode(&mode); }, line(32, h, &mode)},
            {[&] { return core.GetIPASymbols(&symbols, ipa, out); }, line(19, &symbols, ipa, out)},
            {[&] { return core.LpGenG2PStr(2, 1, out, &lenOut); }, line(24, h, 2, 1, out, &lenOut)},
            {[&] { return core.SpeakPhonetic(text, &n); }, line(33, h, text, &n)},
            {[&] { return core.GetCapacity(v); }, line(4, v)},
            {[&] { return core.SelectVoiceFont(2); }, line(12, h, 2)},
            {[&] { return core.SelectPP(3); }, line(13, h, 3)},
            {[&] { return core.TsCheckWord(text, out, &n); }, line(17, text, out, &n)},
            {[&] {
                 // The request is the size of pcm; the current unit holds no samples, so the fake
                 // copies none and still answers 0.
                 n = 16;
                 return core.GetPcmData(pcm, &n);
             },
             line(28, h, pcm, &n)},
        };
        // Clearing before each call makes the comparison demand exactly one line per call.
        for (const Case& c : cases) {
            fake.clearLog();
            EXPECT_EQ(c.call(), 0) << c.expected;
            EXPECT_EQ(fake.log(), c.expected);
        }
        // A forced result comes back unchanged.
        fake.setResult(13, -898);
        // A forced result replaces the normal answer on every later call of ordinal 13, not just
        // the next one.
        EXPECT_EQ(core.SelectPP(99), -898);

        // The marker mode first refreshes the kept engine description.
        fake.clearLog();
        EXPECT_EQ(core.SetMrkMode(511), 0);
        // Ordinal 5 writes into the core object's kept description, which is why the expected line
        // uses the address of EngineInfo().
        EXPECT_EQ(std::string(fake.log()), line(5, &core.EngineInfo()) + line(9, h, 511));
        EXPECT_STREQ(core.EngineInfo().product, "Fake Engine");

        // An explicit delete forgets the handle: the destructor passes -1.
        fake.clearLog();
        // Ordinal 15 gets the live handle here, and the fake frees that slot.
        EXPECT_EQ(core.DeleteInstance(), 0);
        EXPECT_EQ(core.Handle(), -1);
        EXPECT_EQ(fake.liveInstances(), 0);
        fake.clearLog();
    }
    // After the explicit delete the destructor still calls ordinal 15; the fake answers 0 for -1
    // and frees nothing.
    EXPECT_EQ(std::string(fake.log()), line(15, -1));
    // Drops the cache's reference taken at the start of the test.
    cache.ReleaseEngineModule(2, module);
}

// Without an explicit delete the destructor passes the live handle 0, which frees the engine's
// slot.
TEST_F(EngineModuleTest, DestructorDeletesTheEngineInstance) {
    CModuleCache cache;
    CEngineModule* module = cache.GetEngineModule(2, kFake.c_str());
    ASSERT_NE(module, nullptr);
    {
        CCoreObject core(module);
        ASSERT_EQ(core.CreateInstance(1, 2), 0);
        EXPECT_EQ(fake.liveInstances(), 1);
        fake.clearLog();
    }
    EXPECT_EQ(std::string(fake.log()), line(15, 0));
    EXPECT_EQ(fake.liveInstances(), 0);
    cache.ReleaseEngineModule(2, module);
}

TEST_F(EngineModuleTest, PcmBlocksAreTracedOnlyWhenSamplesCame) {
    // The clock always returns 0.
    plat::EventLoop loop{[] { return int64_t{0}; }};
    ServerMainWindow(loop, false);
    // The debug level lets the "Debug" lines reach the trace pane, tagged with the registered
    // instance 6001.
    ServerWindowCommand(kTraceDebug);
    TraceAddInstance(6001);
    const int16_t samples[5] = {1, 2, 3, 4, 5};
    // Two marker records; their first field is the type that the checks below read back as 1 and
    // 0.
    const lce::TtsMrkRecord marks[2] = {{1, 0, 1, 0, 5, 0}, {2, 0, 1, 0, 5, 0}};
    // One unit consuming 1 byte, with 5 samples and 2 markers.
    fake.addUnit("x", 1, samples, 5, marks, 2);

    CModuleCache cache;
    CEngineModule* module = cache.GetEngineModule(2, kFake.c_str());
    ASSERT_NE(module, nullptr);
    {
        CCoreObject core(module);
        // Tags this object's trace lines with the instance registered above.
        core.SetInstanceId(6001);
        ASSERT_EQ(core.CreateInstance(1, 2), 0);
        char text[] = "x";
        int32_t n = 1;
        ASSERT_EQ(core.GetTtsUnit(text, 1, &n), 0);
        // The scripted markers: the count, then at most the capacity.
        ASSERT_EQ(core.GetMrkNo(&n), 0);
        EXPECT_EQ(n, 2);
        lce::TtsMrkRecord got[2] = {};
        // A capacity of 1 copies only the first of the two records; got[1] stays zeroed.
        TtsMrkRequest request{0, got};
        n = 1;
        ASSERT_EQ(core.GetMrkRecords(&request, &n), 0);
        EXPECT_EQ(n, 1);
        EXPECT_EQ(got[0].type, 1u);
        EXPECT_EQ(got[1].type, 0u);
        int16_t pcm[8] = {};
        // Of the 5 samples, 3 are asked for and 3 come; then 8 are asked for and only the
        // remaining 2 come, so pcm[1] is the fifth sample, 5; then 0 come.
        n = 3;
        EXPECT_EQ(core.GetPcmData(pcm, &n), 0);
        EXPECT_EQ(n, 3);
        n = 8;
        EXPECT_EQ(core.GetPcmData(pcm, &n), 0);
        EXPECT_EQ(n, 2);
        EXPECT_EQ(pcm[1], 5);
        n = 8;
        EXPECT_EQ(core.GetPcmData(pcm, &n), 0);
        EXPECT_EQ(n, 0);
    }
    const std::string pane = TracePaneText();
    EXPECT_NE(pane.find("6001:Debug:Number of samples generated: 3\n"), std::string::npos) << pane;
    EXPECT_NE(pane.find("6001:Debug:Number of samples generated: 2\n"), std::string::npos);
    // The call that returned no samples writes no trace line.
    EXPECT_EQ(pane.find("generated: 0"), std::string::npos);
    // Cleanup runs in reverse order of setup: module, trace instance, window.
    cache.ReleaseEngineModule(2, module);
    TraceRemoveInstance(6001);
    ServerWindowClose();
}

TEST_F(EngineModuleTest, ModuleWithoutOrdinal37FailsAndIsUnloaded) {
    CModuleCache cache;
    // The failed bind returns null, leaves kind 2's list empty and unmaps the file.
    EXPECT_EQ(cache.GetEngineModule(2, kFakeNo37.c_str()), nullptr);
    EXPECT_EQ(cache.GetModuleList(2), nullptr);
    EXPECT_FALSE(mapped(kFakeNo37));
    // Bound with 15 ordinals the same file loads.
    CEngineModule* small = cache.GetEngineModule(1, kFakeNo37.c_str());
    ASSERT_NE(small, nullptr);
    EXPECT_NE(small->GetProc(15), nullptr);
    EXPECT_EQ(small->GetProc(16), nullptr);
    cache.ReleaseEngineModule(1, small);
    // Releasing the last reference unmaps the file.
    EXPECT_FALSE(mapped(kFakeNo37));
    // Other kinds are refused; a missing file is no module.
    EXPECT_EQ(cache.GetEngineModule(3, kFake.c_str()), nullptr);
    EXPECT_EQ(cache.GetEngineModule(2, (env.dir() + "/none.so").c_str()), nullptr);
}

TEST_F(EngineModuleTest, OnePathIsSharedAndTwoSpellingsLoadTwice) {
    CModuleCache cache;
    CEngineModule* a = cache.GetEngineModule(2, kFake.c_str());
    // The same path text returns the same object and raises its count to 2.
    CEngineModule* b = cache.GetEngineModule(2, kFake.c_str());
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a->GetRefCount(), 2);
    // The cache compares path text, so "/./" counts as a new path and loads a second module, which
    // is linked after the head.
    const std::string other = std::string(VC_TEST_DIR) + "/./svrfakeengine.so";
    CEngineModule* c = cache.GetEngineModule(2, other.c_str());
    ASSERT_NE(c, nullptr);
    EXPECT_NE(c, a);
    EXPECT_EQ(c->GetRefCount(), 1);
    EXPECT_EQ(a->GetNext(), c);
    EXPECT_EQ(c->GetPrev(), a);
    // FindByPath walks the list from a and matches the exact text.
    EXPECT_EQ(a->FindByPath(other.c_str()), c);

    // Releasing the head's last reference makes its successor the head.
    cache.ReleaseEngineModule(2, a);
    EXPECT_EQ(cache.GetModuleList(2), a);
    cache.ReleaseEngineModule(2, a);
    EXPECT_EQ(cache.GetModuleList(2), c);
    EXPECT_EQ(c->GetPrev(), nullptr);
    // A module of another list, or none, is left alone.
    EXPECT_EQ(cache.ReleaseEngineModule(1, c), 1);
    EXPECT_EQ(c->GetRefCount(), 1);
    EXPECT_EQ(cache.ReleaseEngineModule(2, nullptr), 1);
    cache.ReleaseEngineModule(2, c);
    // The last reference of the only module empties the list.
    EXPECT_EQ(cache.GetModuleList(2), nullptr);
}

// Three spellings of one file give three modules linked in load order.
TEST_F(EngineModuleTest, ReleasingAMiddleModuleRelinksItsNeighbours) {
    CModuleCache cache;
    const std::string paths[3] = {kFake, std::string(VC_TEST_DIR) + "/./svrfakeengine.so",
                                  std::string(VC_TEST_DIR) + "//svrfakeengine.so"};
    CEngineModule* m[3];
    for (int i = 0; i < 3; ++i) ASSERT_NE(m[i] = cache.GetEngineModule(2, paths[i].c_str()), nullptr);
    cache.ReleaseEngineModule(2, m[1]);
    EXPECT_EQ(m[0]->GetNext(), m[2]);
    EXPECT_EQ(m[2]->GetPrev(), m[0]);
    cache.ReleaseEngineModule(2, m[2]);
    // Releasing the tail clears its predecessor's next link.
    EXPECT_EQ(m[0]->GetNext(), nullptr);
    cache.ReleaseEngineModule(2, m[0]);
}

}  // namespace
