/*
 * Loads the fake manager library into the test process, points VC_SAPI_MANAGER at the same file,
 * and resolves the fake's control exports into typed function pointers that tests call to script
 * engines, inject failures and read the call log. Fake resets the fake when constructed and again
 * before freeing the library, so each test starts from the standard scene.
 */
#pragma once
// Reaches the recording manager library that the module binds in tests.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "fakemgr/fakemgr.h"
#include "platform/com.h"
#include "platform/module.h"
#include "sapi/mgrimport.h"
#include "vc_test_env.h"

namespace sapitest {

// Builds a library path in the test directory, e.g. "vcfakemgr" gives VC_TEST_DIR followed by
// "/vcfakemgr.so".
inline std::string testModule(const char* name) { return std::string(VC_TEST_DIR) + "/" + name + ".so"; }

// The identifier of a voice of the fake's scene, as a GUID.
inline plat::GUID voiceGuid(int32_t engine, int32_t voice) {
    // Room for the 38 characters of GUID text plus a terminator; only the first 38 are parsed.
    char text[39];
    fakemgr::voiceGuidText(engine, voice, text);
    plat::GUID g{};
    plat::guidFromString(std::string(text, 38), &g);
    return g;
}

class Fake {
public:
    Fake() {
        // The module binds once per process, always the full fake.
        setenv("VC_SAPI_MANAGER", testModule("vcfakemgr").c_str(), 1);
        lib_ = plat::moduleLoad(testModule("vcfakemgr"));
        if (!lib_) throw std::runtime_error(plat::moduleError());
        sym(reset, "FakeMgrReset");
        sym(logFn, "FakeMgrLog");
        sym(fail, "FakeMgrFail");
        sym(clearEngines, "FakeMgrClearEngines");
        sym(addEngine, "FakeMgrAddEngine");
        sym(addVoice, "FakeMgrAddVoice");
        sym(reportCounts, "FakeMgrReportCounts");
        sym(openInstances, "FakeMgrOpenInstances");
        sym(refuseFreq, "FakeMgrRefuseFreq");
        reset();
    }
    ~Fake() {
        reset();
        plat::moduleFree(lib_);
    }
    std::string log() const {
        // The first call with a null buffer only asks for the length; the second gets one more
        // byte for the terminator, and the string is trimmed to the length it reports.
        std::string out(static_cast<size_t>(logFn(nullptr, 0)) + 1, '\0');
        out.resize(static_cast<size_t>(logFn(out.data(), static_cast<int32_t>(out.size()))));
        return out;
    }
    // The lines of one export.
    std::string callsOf(const std::string& name) const {
        std::string all = log(), out;
        size_t at = 0;
        while (at < all.size()) {
            size_t end = all.find('\n', at);
            std::string line = all.substr(at, end - at);
            // Keeps lines that are the name alone or start with the name and a space, so an export
            // whose name merely starts with another's is not counted with it.
            if (line.rfind(name + " ", 0) == 0 || line == name) out += line + "\n";
            at = end + 1;
        }
        return out;
    }

    void* symbol(const char* name) const { return plat::moduleSymbol(lib_, name); }

    fakemgr::ResetFn reset;
    fakemgr::LogFn logFn;
    fakemgr::FailFn fail;
    fakemgr::ClearEnginesFn clearEngines;
    fakemgr::AddEngineFn addEngine;
    fakemgr::AddVoiceFn addVoice;
    fakemgr::ReportCountsFn reportCounts;
    fakemgr::OpenInstancesFn openInstances;
    fakemgr::RefuseFreqFn refuseFreq;

private:
    template <class T>
    void sym(T& fn, const char* name) {
        // Construction fails at once on any missing export, so no member is left null.
        fn = reinterpret_cast<T>(plat::moduleSymbol(lib_, name));
        if (!fn) throw std::runtime_error(std::string("fake lacks ") + name);
    }
    vctest::TestEnv env_;
    plat::ModuleHandle lib_ = nullptr;
};

}  // namespace sapitest
