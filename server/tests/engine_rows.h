/*
 * Writes the registry rows that the server tests read. Each add helper registers listings under
 * kBase's TPP or Voice key for a language code and puts each listing's details in its class's
 * MiscInfo key under the classes root. FakeCopy loads a separate copy of the fake, so its Control
 * sees only calls made to that copy.
 */
#pragma once
// Engine rows of the test registry shared by the server tests: text contexts
// and voices of a language, and fake engine copies under their own paths.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "fake_engine.h"
#include "platform/module.h"
#include "registry_setup.h"

namespace servertest {

// Each pair is a value name and its data, written under CLSID\{class}\MiscInfo.
inline void setValues(const std::string& classId, const std::vector<std::pair<const char*, std::string>>& values) {
    for (const auto& [n, d] : values) setString(plat::kRegClassesRoot, "CLSID\\" + classId + "\\MiscInfo", n, d);
}

// A row of text contexts: listing name, command.
inline void addContexts(const std::string& code, const char* language,
                 const std::vector<std::pair<std::string, std::string>>& contexts) {
    const std::string row = kBase + "TPP\\" + code;
    // A null language leaves the row without a Language value.
    if (language) setString(plat::kRegLocalMachine, row, "Language", language);
    for (const auto& [name, command] : contexts) {
        // For code "de" and name "A" the class is "{deA}", its Name is "/t/<command>.so" and its
        // Version is "V1.0A".
        const std::string cls = "{" + code + name + "}";
        setString(plat::kRegLocalMachine, row, name, cls);
        setValues(cls, {{"Name", "/t/" + command + ".so"},
                        {"Description", name + " text"},
                        {"Command", command},
                        {"Manufacturer", "Maker " + name},
                        {"Version", "V1.0" + name.substr(0, 1)}});
    }
}

struct VoiceRow {
    std::string listing, voice, path, type, age, freq;
};

inline void addVoices(const std::string& code, const char* language, const std::vector<VoiceRow>& voices) {
    const std::string row = kBase + "Voice\\" + code;
    setString(plat::kRegLocalMachine, row, "Language", language);
    for (const VoiceRow& v : voices) {
        // The Version gets up to the first four characters of the listing; a shorter listing is
        // used whole.
        const std::string cls = "{" + code + v.listing + "}";
        setString(plat::kRegLocalMachine, row, v.listing, cls);
        setValues(cls, {{"Name", v.path},
                        {"Voice Type", v.type},
                        {"Age", v.age},
                        {"Data File", "/v/data"},
                        {"Version", "V1.0" + v.listing.substr(0, 4)},
                        {"Voice", v.voice},
                        {"Frequency", v.freq}});
    }
}

// A fake engine copy under its own path, with its controls.
struct FakeCopy {
    std::string path;
    plat::ModuleHandle module = nullptr;
    fakeengine::Control control;

    // copy_file throws if a file already exists at the target. A failed ASSERT returns only from
    // make.
    void make(const std::string& where) {
        path = where;
        std::filesystem::copy_file(std::string(VC_TEST_DIR) + "/svrfakeengine.so", path);
        module = plat::moduleLoad(path);
        ASSERT_NE(module, nullptr);
        ASSERT_TRUE(control.bind(module));
        control.reset();
    }
    // Frees the copy only if make got as far as loading it.
    ~FakeCopy() {
        if (module) plat::moduleFree(module);
    }
    std::string log() { return control.log(); }
};

}  // namespace servertest
