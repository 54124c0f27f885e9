/*
 * Tests self-registration in three ways. The first loads the good and bad modules built from
 * regmod.cpp and calls their exported entry points. The second calls RegisterKeys and
 * UnregisterKeys directly with tables from BuildLceRegistration. The third runs the vcregsvr tool.
 * Each test checks the values written and which keys remain after unregistering.
 */
#include <gtest/gtest.h>

#include <cstdio>

#include "common/registry_key.h"
#include "common/selfreg.h"
#include "vc_test_env.h"

namespace {

std::string read(const std::string& key, const char* name) {
    CRegistryKey k(3, key.c_str());
    char data[260] = "";
    return k.GetValueByName(name, data) ? data : "<none>";
}

bool keyExists(const std::string& path) {
    plat::RegKey k = 0;
    if (plat::regOpenKey(plat::kRegLocalMachine, path, &k) != plat::kRegOk) return false;
    plat::regCloseKey(k);
    return true;
}

using RegFn = plat::HRESULT (*)();

// Loads the module from VC_TEST_DIR and frees it on destruction; call casts the named symbol to a
// function that takes no arguments and returns an HRESULT.
struct Loaded {
    explicit Loaded(const char* name) : m(plat::moduleLoad(std::string(VC_TEST_DIR) + "/" + name + ".so")) {}
    ~Loaded() { plat::moduleFree(m); }
    plat::HRESULT call(const char* fn) { return reinterpret_cast<RegFn>(plat::moduleSymbol(m, fn))(); }
    plat::ModuleHandle m;
};

TEST(SelfRegistration, ExpandsPlaceholdersInAnyCase) {
    vctest::TestEnv env;
    Loaded mod("vcregmodgood");
    ASSERT_NE(mod.m, nullptr);
    EXPECT_EQ(mod.call("DllRegisterServer"), plat::kSOk);
    const std::string file = std::string(VC_TEST_DIR) + "/vcregmodgood.so";
    char real[4096];
    ASSERT_TRUE(realpath(file.c_str(), real));
    const std::string first = "SOFTWARE\\Test\\Good\\First";
    // <CurFile> expands to the module's resolved path, and <CurDir> to its directory with a
    // trailing slash; the "ignored" suffix is dropped.
    EXPECT_EQ(read(first, "File"), real);
    std::string dir(real);
    EXPECT_EQ(read(first, "Dir"), dir.substr(0, dir.rfind('/') + 1));
    EXPECT_EQ(read(first, "Win"), env.dir() + "/speech");
    EXPECT_EQ(read("SOFTWARE\\Test\\Good\\Second", "Plain"), "as it stands");

    EXPECT_EQ(mod.call("DllUnregisterServer"), plat::kSOk);
    // Emptied parents are pruned up to and including SOFTWARE.
    EXPECT_FALSE(keyExists("SOFTWARE\\Test"));
    EXPECT_FALSE(keyExists("SOFTWARE"));
    // UnregisterKeys reports success even when nothing opens.
    EXPECT_EQ(mod.call("DllUnregisterServer"), plat::kSOk);  // nothing left to delete
}

TEST(SelfRegistration, FailureMidTableKeepsEarlierValues) {
    vctest::TestEnv env;
    Loaded mod("vcregmodbad");
    ASSERT_NE(mod.m, nullptr);
    // The second key's root 0 cannot be created, and the module returns this code.
    EXPECT_EQ(static_cast<uint32_t>(mod.call("DllRegisterServer")), 0x80040201u);
    EXPECT_NE(read("SOFTWARE\\Test\\Bad\\First", "File"), "<none>");
    // later keys are still created, but nothing more is written
    EXPECT_TRUE(keyExists("SOFTWARE\\Test\\Bad\\Third"));
    EXPECT_EQ(read("SOFTWARE\\Test\\Bad\\Third", "Late"), "<none>");
}

TEST(SelfRegistration, EngineKeyStaysWhileAnotherEngineIsInIt) {
    vctest::TestEnv env;
    LceRegistration enu{}, iti{};
    BuildLceRegistration("ENU", "American English", &enu);
    BuildLceRegistration("ITI", "Italian", &iti);
    ASSERT_TRUE(RegisterKeys(enu.keys, 4, "/kit/VCENUC10.so"));
    ASSERT_TRUE(RegisterKeys(iti.keys, 4, "/kit/VCITIC10.so"));
    // The base path is read back in different case and still matches.
    const std::string base = "SOFTWARE\\H&T\\TTS\\VOCANTRA\\v1.0\\";
    EXPECT_EQ(read(base + "Engines", "American English"), "/kit/VCENUC10.so");
    EXPECT_EQ(read(base + "Language", "ENU"), "American English");
    EXPECT_EQ(read(base + "TPP\\ENU", "Language"), "American English");
    EXPECT_EQ(read(base + "Voice\\ITI", "Language"), "Italian");

    UnregisterKeys(enu.keys, 4);
    // Engines stays because the Italian value is still in it, and TPP stays because of TPP\ITI.
    EXPECT_TRUE(keyExists(base + "Engines"));
    EXPECT_EQ(read(base + "Engines", "American English"), "<none>");
    EXPECT_FALSE(keyExists(base + "TPP\\ENU"));
    EXPECT_TRUE(keyExists(base + "TPP"));
    UnregisterKeys(iti.keys, 4);
    EXPECT_FALSE(keyExists("SOFTWARE"));
}

TEST(SelfRegistration, ToolRegistersEachModuleAndReportsFailures) {
    vctest::TestEnv env;
    std::string cmd = std::string(VC_BIN_DIR) + "/vcregsvr " + VC_TEST_DIR + "/vcregmodgood.so " + VC_TEST_DIR +
                      "/vcregmodbad.so " + VC_TEST_DIR + "/nothere.so";
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char buf[512];
    while (fgets(buf, sizeof buf, p)) out += buf;
    int status = pclose(p);
    // One failing module makes the tool's exit status nonzero, while the good module is still
    // registered.
    EXPECT_NE(status, 0);
    EXPECT_NE(out.find("vcregmodgood.so: registered"), std::string::npos) << out;
    EXPECT_NE(out.find("vcregmodbad.so: DllRegisterServer failed (0x80040201)"), std::string::npos) << out;
    EXPECT_NE(out.find("nothere.so: cannot find"), std::string::npos) << out;
    EXPECT_NE(read("SOFTWARE\\Test\\Good\\Second", "Plain"), "<none>");

    cmd = std::string(VC_BIN_DIR) + "/vcregsvr -u " + VC_TEST_DIR + "/vcregmodgood.so";
    p = popen(cmd.c_str(), "r");
    out.clear();
    while (fgets(buf, sizeof buf, p)) out += buf;
    EXPECT_EQ(pclose(p), 0);
    EXPECT_NE(out.find("unregistered"), std::string::npos);
    EXPECT_FALSE(keyExists("SOFTWARE\\Test\\Good"));
}

}  // namespace
