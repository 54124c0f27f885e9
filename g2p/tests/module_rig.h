/*
 * Test fixture that loads a grapheme-to-phoneme shared module through the platform loader and
 * binds eight of its entry points by ordinals 1 to 8 in SetUp. It records every positive handle
 * that open() returns, and TearDown closes those handles before it frees the module. When the
 * module needs an output buffer it calls allocate, which takes the block from the fixture's
 * Answer, or returns null once refuse is set. Two free helpers check two more things: that the
 * ordinal and named exports give the same addresses, and that the vcregsvr tool adds the module's
 * registry key and then removes it.
 */
#pragma once
// A grapheme-to-phoneme module as the engine meets it: loaded with dlopen
// and bound by ordinal.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/module.h"
#include "vc_test_env.h"

// allocate appends each block it hands out to blocks, zero-filled. Once refuse is set, every later
// allocation returns null, which is how the tests see how transcription reports an allocator
// failure.
struct Answer {
    std::vector<std::string> blocks;
    bool refuse = false;
};

// This is the allocator callback passed to the module's open entry, and user is the fixture's
// Answer. Each call appends a string of size zero bytes and returns that string's data pointer.
inline void* allocate(uint32_t size, void* user) {
    auto* a = static_cast<Answer*>(user);
    if (a->refuse) return nullptr;
    a->blocks.emplace_back(size, '\0');
    return a->blocks.back().data();
}

// The fixture takes a module path and a default output-mode string. Subclasses pass both, because
// gtest builds fixtures through a default constructor.
class G2pModuleRig : public ::testing::Test {
protected:
    G2pModuleRig(std::string path, const char* mode) : path_(std::move(path)), mode_(mode) {}
    // A failed ASSERT inside bind returns only from bind, so SetUp goes on binding the other
    // entries. gtest still skips the test body after a fatal failure in SetUp.
    void SetUp() override {
        module_ = plat::moduleLoad(path_);
        ASSERT_NE(module_, nullptr) << plat::moduleError();
        bind(open_, 1);
        bind(close_, 2);
        bind(transcribe_, 3);
        bind(version_, 4);
        bind(caps_, 5);
        bind(setMode_, 6);
        bind(setUdct_, 7);
        bind(configUtf_, 8);
    }
    // Only handles still listed in handles_ are closed here. A test that closes a handle itself
    // removes it from the list first, so the handle is not closed twice.
    void TearDown() override {
        for (int32_t h : handles_) close_(h);
        plat::moduleFree(module_);
    }
    // The ordinal's address is cast straight to the member's function-pointer type, so the
    // declared signature must match the export.
    template <typename Fn>
    void bind(Fn& fn, uint32_t ordinal) {
        fn = reinterpret_cast<Fn>(plat::moduleOrdinal(module_, ordinal));
        ASSERT_NE(fn, nullptr) << ordinal;
    }
    // With no mode given, the fixture's default mode is used. Only positive handles are recorded,
    // so a refused open, which returns -1 in the tests, is never closed at teardown.
    int32_t open(const char* mode = nullptr) {
        if (!mode) mode = mode_;
        int32_t h = open_(0, 3, 3, nullptr, mode, &allocate, &answer_);
        if (h > 0) handles_.push_back(h);
        return h;
    }
    // The output is read only when the status is 0 and the pointer is non-null. In that case
    // exactly n bytes are copied; a failed call gives an empty string.
    std::pair<int32_t, std::string> transcribe(int32_t h, const std::string& text) {
        char* out = nullptr;
        int32_t n = 0;
        int32_t r = transcribe_(h, text.c_str(), 0, 0, &out, &n);
        return {r, r == 0 && out ? std::string(out, size_t(n)) : std::string()};
    }

    // 64 instances, the 65th refused, the first free slot reused, bad handles.
    void ExpectSixtyFourInstances() {
        // Each assertion relies on the opens before it, so slot numbers are checked in strict
        // sequence from 1 to 64.
        for (int i = 1; i <= 64; ++i) ASSERT_EQ(open(), i);
        EXPECT_EQ(open(), -1);
        // Handle 17 is closed directly, outside TearDown's list, so it is erased from handles_.
        // The reopened 17 is then recorded again by open.
        ASSERT_EQ(close_(17), 0);
        handles_.erase(std::find(handles_.begin(), handles_.end(), 17));
        EXPECT_EQ(open(), 17);  // the first free slot
        // Three bad handles are tried: 0, one past the last slot, and a negative value. Every
        // entry that takes a handle must reject each of them with status 2; setUdct_ is compared
        // on its low byte only.
        for (int32_t bad : {0, 65, -1}) {
            EXPECT_EQ(close_(bad), 2);
            EXPECT_EQ(transcribe(bad, "(x)").first, 2);
            EXPECT_EQ(setMode_(bad, mode_), 2);
            EXPECT_EQ(setUdct_(bad, 5) & 0xFF, 2);
            EXPECT_EQ(configUtf_(bad, nullptr, 0), 2);
        }
        // Once every recorded handle is closed the list is emptied, so TearDown closes nothing.
        // The next open then gets slot 1 again.
        for (int32_t h : handles_) EXPECT_EQ(close_(h), 0);
        handles_.clear();
        EXPECT_EQ(close_(1), 2);  // closed already
        EXPECT_EQ(open(), 1);
    }

    std::string path_;
    const char* mode_;
    plat::ModuleHandle module_ = nullptr;
    Answer answer_;
    std::vector<int32_t> handles_;
    // SetUp fills these pointers from ordinals 1 to 8 in the order they are declared, and each
    // test calls the entries with these signatures.
    int32_t (*open_)(int32_t, int32_t, int32_t, void*, const char*, void* (*)(uint32_t, void*), void*) = nullptr;
    int32_t (*close_)(int32_t) = nullptr;
    int32_t (*transcribe_)(int32_t, const char*, int32_t, int32_t, char**, int32_t*) = nullptr;
    int32_t (*version_)(int32_t*, int32_t*, int32_t*, char*, int32_t) = nullptr;
    int32_t (*caps_)(int32_t, int32_t, int32_t) = nullptr;
    int32_t (*setMode_)(int32_t, const char*) = nullptr;
    int32_t (*setUdct_)(int32_t, int32_t) = nullptr;
    int32_t (*configUtf_)(int32_t, const char*, int32_t) = nullptr;
};


// The exports by ordinal are the exports by name.
inline void ExpectG2pOrdinals(plat::ModuleHandle module) {
    // Each ordinal in the table must resolve to the same address as the export with the paired
    // name, and ordinal 9 must resolve to nothing.
    for (auto [ordinal, name] : std::vector<std::pair<uint32_t, const char*>>{
             {1, "g2pOpen"}, {2, "g2pClose"}, {3, "g2pGetTranscription"}, {4, "g2pGetVersion"},
             {5, "g2pGetCaps"}, {6, "g2pSetOutputMode"}, {7, "g2pSetUDCT_Engine"}, {8, "g2pConfigUTF"},
             {97, "DllRegisterServer"}, {98, "DllUnregisterServer"}})
        EXPECT_EQ(plat::moduleOrdinal(module, ordinal), plat::moduleSymbol(module, name)) << name;
    EXPECT_EQ(plat::moduleOrdinal(module, 9), nullptr);
}

// vcregsvr writes the module's G2P\<code> key with its five values and
// removes it again.
inline void ExpectG2pRegistration(const std::string& module, const std::string& code, const std::string& language) {
    // The tool's console output is thrown away and only its exit status is checked. Its effect is
    // read back from the registry file that env names.
    vctest::TestEnv env;
    const std::string tool = std::string(VC_BIN_DIR) + "/vcregsvr";
    ASSERT_EQ(std::system((tool + " " + module + " > /dev/null").c_str()), 0);
    std::string reg = vctest::readFile(env.registry());
    // The key is matched as a bracketed section header, with code as its last path component.
    const std::string key = "[HKEY_LOCAL_MACHINE\\SOFTWARE\\H&T\\TTS\\Vocantra\\V1.0\\G2P\\" + code + "]";
    ASSERT_NE(reg.find(key), std::string::npos) << reg;
    // Language and Original Language must both equal the given language, while the two version
    // values are fixed strings.
    for (const std::string& line : {"\"Language\"=\"" + language + "\"", "\"Original Language\"=\"" + language + "\"",
                                   std::string("\"Current Version\"=\"4.0\""), std::string("\"TTS Version\"=\"Vocantra V1.0\"")})
        EXPECT_NE(reg.find(line), std::string::npos) << line << "\n" << reg;
    // Name must hold the module path exactly as it was passed to the tool.
    EXPECT_NE(reg.find("\"Name\"=\"" + module + "\""), std::string::npos) << reg;
    // After unregistering with -u, no text containing the G2P path followed by code may remain,
    // whether as a header or a value line.
    ASSERT_EQ(std::system((tool + " -u " + module + " > /dev/null").c_str()), 0);
    reg = vctest::readFile(env.registry());
    EXPECT_EQ(reg.find("G2P\\" + code), std::string::npos) << reg;
}
