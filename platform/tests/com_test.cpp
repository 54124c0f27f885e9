/*
 * Tests GUID text parsing and printing, making objects from a registered in-process server module,
 * unloading that module with CoFreeUnusedLibraries, the codes and error text for failed creation,
 * and the vcregsvr registration tool. Each COM test first builds a vctest::TestEnv, then registers
 * or writes the class's InprocServer32 entry. It watches the module's life through dlopen with
 * RTLD_NOLOAD, which only finds a module that is already mapped.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "comtestmod.h"
#include "platform/com.h"
#include "platform/registry.h"
#include "vc_test_env.h"

namespace {

using namespace plat;

// Absolute path, because comRegisterInprocServer refuses relative module paths with E_INVALIDARG.
const std::string kModule = std::string(VC_TEST_DIR) + "/vccomtestmod.so";

// Widens byte by byte, which is only right for ASCII text; every GUID string here is ASCII.
std::u16string wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// Whether the module is mapped (asking adds a reference, given back at once).
bool mapped(const std::string& path) {
    // RTLD_NOLOAD never loads the module, and the dlclose returns the reference it took, so the
    // check itself never keeps the module mapped.
    void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (h) dlclose(h);
    return h != nullptr;
}

// Written out field by field, so that the readers are checked against
// something other than themselves.
constexpr GUID kEngine{0x35E3A7E2, 0x5EEC, 0x11D3, {0x8C, 0x54, 0x00, 0x08, 0xC7, 0x3C, 0x62, 0x0A}};
// Checked at compile time. The text has a lower-case "11d3", so makeGuid must also accept
// lower-case digits.
static_assert(makeGuid("{35E3A7E2-5EEC-11d3-8C54-0008C73C620A}") == kEngine);

TEST(ComGuid, TextReadsInEitherCaseAndWritesUpperCase) {
    // Upper, lower and mixed case must all give the same GUID through both the wide and the narrow
    // reader.
    for (const char* text : {"{35E3A7E2-5EEC-11d3-8C54-0008C73C620A}", "{35E3A7E2-5EEC-11D3-8C54-0008C73C620A}",
                             "{35e3a7e2-5eec-11d3-8c54-0008c73c620a}"}) {
        GUID g{};
        EXPECT_EQ(CLSIDFromString(wide(text).c_str(), &g), S_OK) << text;
        EXPECT_EQ(g, kEngine) << text;
        EXPECT_TRUE(guidFromString(text, &g)) << text;
        EXPECT_EQ(g, kEngine) << text;
    }
    EXPECT_EQ(guidToString(kEngine), "{35E3A7E2-5EEC-11D3-8C54-0008C73C620A}");
    // 38 characters of braced GUID plus the terminator; StringFromGUID2 returns the count with the
    // terminator included.
    char16_t buf[39];
    EXPECT_EQ(StringFromGUID2(kEngine, buf, 39), 39);
    EXPECT_EQ(std::u16string(buf), u"{35E3A7E2-5EEC-11D3-8C54-0008C73C620A}");
    EXPECT_EQ(StringFromGUID2(kEngine, buf, 38), 0);  // no room for the terminator
    GUID back{};
    // The printed text must read back to the same GUID.
    EXPECT_EQ(CLSIDFromString(buf, &back), S_OK);
    EXPECT_EQ(back, kEngine);
}

TEST(ComGuid, MalformedTextIsRefused) {
    const char* bad[] = {
        "35E3A7E2-5EEC-11d3-8C54-0008C73C620A",     // no braces
        "{35E3A7E2-5EEC-11d3-8C54-0008C73C620A",    // no closing brace
        "35E3A7E2-5EEC-11d3-8C54-0008C73C620A}",    // no opening brace
        "{35E3A7G2-5EEC-11d3-8C54-0008C73C620A}",   // bad hex digit
        "{35E3A7E2-5EEC-11d3-8C54-0008C73C620}",    // one digit short
        "{35E3A7E2-5EEC-11d3-8C54-0008C73C620AB}",  // one digit more
        "{35E3A7E2-5EEC-11d3-8C54+0008C73C620A}",   // wrong separator
        "{35E3A7E25EEC-11d3-8C54-0008C73C620A-}",   // separator moved
        "{ 5E3A7E2-5EEC-11d3-8C54-0008C73C620A}",   // blank
        "",
    };
    for (const char* text : bad) {
        // Starts as kEngine so that a refused parse can be seen to leave the output untouched.
        GUID g = kEngine;
        EXPECT_EQ(CLSIDFromString(wide(text).c_str(), &g), CO_E_CLASSSTRING) << text;
        EXPECT_FALSE(guidFromString(text, &g)) << text;
        EXPECT_EQ(g, kEngine) << text;  // untouched
    }
    GUID g{};
    // A null string is an argument error, not a malformed class string.
    EXPECT_EQ(CLSIDFromString(nullptr, &g), E_INVALIDARG);
}

TEST(Com, MakesARegisteredClassAndTheSweepUnloadsItsModule) {
    vctest::TestEnv env;
    ASSERT_EQ(comRegisterInprocServer(kTestAdderClass, kModule), S_OK);
    // The second cycle shows the module loads again after the sweep unmapped it.
    for (int cycle = 0; cycle < 2; ++cycle) {
        ITestAdder* a = nullptr;
        ASSERT_EQ(CoCreateInstance(kTestAdderClass, nullptr, IID_ITestAdder, reinterpret_cast<void**>(&a)), S_OK)
            << comError();
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->Add(2, 40), 42);
        EXPECT_EQ(a->Live(), 1) << "cycle " << cycle;  // the reloaded module starts afresh

        // Task memory crosses the module boundary both ways.
        char* copy = nullptr;
        ASSERT_EQ(a->Copy("crossing", &copy), S_OK);
        EXPECT_STREQ(copy, "crossing");
        CoTaskMemFree(copy);
        // A zero-size task block allocated here and freed inside the module.
        a->Free(CoTaskMemAlloc(0));

        // The live Adder keeps g_objects at 1, so DllCanUnloadNow answers S_FALSE and the sweep
        // must leave the module mapped.
        CoFreeUnusedLibraries();
        EXPECT_TRUE(mapped(kModule)) << "an object is alive";
        a->Release();
        CoFreeUnusedLibraries();
        // With the last object gone, objects and locks are both 0, so the sweep unmaps the module.
        EXPECT_FALSE(mapped(kModule)) << "cycle " << cycle;
    }
}

TEST(Com, ServerLockKeepsTheModule) {
    vctest::TestEnv env;
    ASSERT_EQ(comRegisterInprocServer(kTestAdderClass, kModule), S_OK);
    IClassFactory* f = nullptr;
    ASSERT_EQ(CoGetClassObject(kTestAdderClass, IID_IClassFactory, reinterpret_cast<void**>(&f)), S_OK);
    EXPECT_EQ(f->LockServer(1), S_OK);
    // The factory is not counted by DllCanUnloadNow, so only the lock keeps the module here.
    CoFreeUnusedLibraries();
    EXPECT_TRUE(mapped(kModule));
    EXPECT_EQ(f->LockServer(0), S_OK);
    // The lock count is already 0, and LockServer refuses to unlock below it.
    EXPECT_EQ(f->LockServer(0), E_FAIL);
    f->Release();
    CoFreeUnusedLibraries();
    EXPECT_FALSE(mapped(kModule));
}

TEST(Com, CreationFailuresAreClear) {
    vctest::TestEnv env;
    // Each case overwrites this one class's default value before trying to create it.
    const GUID unknownClass = makeGuid("{12345678-1111-2222-0102-030405060708}");
    struct Case {
        const char* what;
        std::string path;  // empty: leave the class unregistered
        HRESULT expect;
        const char* errorMentions;
    } cases[] = {
        {"unregistered", "", REGDB_E_CLASSNOTREG, "not registered"},
        {"relative path", "vccomtestmod.so", CO_E_DLLNOTFOUND, "not absolute"},
        {"missing file", env.path("nothing.so"), CO_E_DLLNOTFOUND, "cannot load"},
        {"not a module", env.registry(), CO_E_DLLNOTFOUND, "cannot load"},
        {"no entry point", std::string(VC_TEST_DIR) + "/vccomnofactory.so", CO_E_ERRORINDLL, "DllGetClassObject"},
    };
    for (const Case& c : cases) {
        if (!c.path.empty()) {
            // Written directly: the registration call refuses relative paths.
            RegKey k = 0;
            ASSERT_EQ(regCreateKey(kRegClassesRoot, "CLSID\\" + guidToString(unknownClass) + "\\InprocServer32", &k),
                      kRegOk);
            ASSERT_EQ(regSetString(k, "", c.path), kRegOk);
            regCloseKey(k);
        }
        // Non-null start, so the test shows that every failure clears the output.
        void* out = reinterpret_cast<void*>(1);
        EXPECT_EQ(CoCreateInstance(unknownClass, nullptr, IID_IUnknown, &out), c.expect) << c.what;
        EXPECT_EQ(out, nullptr) << c.what;
        // Each failure leaves a message in comError naming its cause.
        EXPECT_NE(comError().find(c.errorMentions), std::string::npos) << c.what << ": " << comError();
    }
    // A key without the module's path names nothing.
    ASSERT_EQ(comUnregisterInprocServer(unknownClass), S_OK);
    RegKey k = 0;
    ASSERT_EQ(regCreateKey(kRegClassesRoot, "CLSID\\" + guidToString(unknownClass) + "\\InprocServer32", &k), kRegOk);
    regCloseKey(k);
    void* out = nullptr;
    EXPECT_EQ(CoCreateInstance(unknownClass, nullptr, IID_IUnknown, &out), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(comRegisterInprocServer(unknownClass, "relative.so"), E_INVALIDARG);
}

TEST(Com, TheServerRefusesWhatItDoesNotServe) {
    vctest::TestEnv env;
    ASSERT_EQ(comRegisterInprocServer(kTestAdderClass, kModule), S_OK);
    const IID otherInterface = makeGuid("{58B2CEB1-B3F2-4768-A479-DC38AC18FACA}");
    // handOut makes an Adder, its QueryInterface refuses the interface, and the Release deletes it
    // again.
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(CoCreateInstance(kTestAdderClass, nullptr, otherInterface, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    ITestAdder* outer = nullptr;
    ASSERT_EQ(CoCreateInstance(kTestAdderClass, nullptr, IID_ITestAdder, reinterpret_cast<void**>(&outer)), S_OK);
    // A non-null outer is refused before any object is made.
    EXPECT_EQ(CoCreateInstance(kTestAdderClass, outer, IID_IUnknown, &out), CLASS_E_NOAGGREGATION);
    // Only the outer object is still counted, so the refused objects are not leaked.
    EXPECT_EQ(outer->Live(), 1);  // the refused objects were never made or are gone
    outer->Release();
    EXPECT_EQ(CoCreateInstance(kTestAdderClass, nullptr, IID_IUnknown, nullptr), E_INVALIDARG);
    CoFreeUnusedLibraries();
    // Every object and the factory are released, so the module is unmapped.
    EXPECT_FALSE(mapped(kModule));
}

TEST(Com, RegistrationToolWritesAndRemovesTheEntry) {
    vctest::TestEnv env;
    const std::string tool = std::string(VC_BIN_DIR) + "/vcregsvr";
    // Given in lower case, while the key is expected in upper case, as guidToString writes it.
    const std::string cls = "{0dddb0d5-004d-4efa-a31a-2ef8c7881566}";
    const std::string key = "CLSID\\{0DDDB0D5-004D-4EFA-A31A-2EF8C7881566}\\InprocServer32";
    auto run = [&](const std::string& args) {
        // Runs from VC_TEST_DIR so that a relative module name resolves there. A child killed by a
        // signal gives -1.
        int st = system(("cd " + std::string(VC_TEST_DIR) + " && " + tool + " " + args + " >/dev/null 2>&1").c_str());
        return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    };
    auto registered = [&]() {
        RegKey k = 0;
        std::string path;
        if (regOpenKey(kRegClassesRoot, key, &k) != kRegOk) return std::string("<none>");
        regGetString(k, "", &path);
        regCloseKey(k);
        return path;
    };
    // A relative module name is written as the module's full path.
    ASSERT_EQ(run("--inproc " + cls + " vccomtestmod.so"), 0);
    char full[PATH_MAX];
    // realpath gives the same canonical path the tool is expected to write.
    ASSERT_NE(realpath(kModule.c_str(), full), nullptr);
    EXPECT_EQ(registered(), full);
    void* out = nullptr;
    // kTestAdderClass is the class registered by the tool under cls.
    ASSERT_EQ(CoCreateInstance(kTestAdderClass, nullptr, IID_IUnknown, &out), S_OK) << comError();
    static_cast<IUnknown*>(out)->Release();
    CoFreeUnusedLibraries();

    EXPECT_EQ(run("-u --inproc " + cls + " " + kModule), 0);
    EXPECT_EQ(registered(), "<none>");
    RegKey k = 0;
    // Unregistering removes the whole CLSID key, not only InprocServer32.
    EXPECT_EQ(regOpenKey(kRegClassesRoot, "CLSID\\{0DDDB0D5-004D-4EFA-A31A-2EF8C7881566}", &k), kRegNotFound);

    // Refused: a malformed class id, a module that serves no classes, one that is not there.
    EXPECT_EQ(run("--inproc 0DDDB0D5-004D-4EFA-A31A-2EF8C7881566 " + kModule), 2);
    EXPECT_EQ(run("--inproc " + cls + " " + std::string(VC_TEST_DIR) + "/vccomnofactory.so"), 1);
    EXPECT_EQ(run("--inproc " + cls + " " + env.path("absent.so")), 1);
    EXPECT_EQ(run("--inproc " + cls), 2);
    EXPECT_EQ(registered(), "<none>");
}

}  // namespace
