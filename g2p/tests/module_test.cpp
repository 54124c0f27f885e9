// VCITIG10 as the engine meets it: loaded with dlopen, bound by ordinal (and
// by name through the engine's module manager), registered with vcregsvr.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "annotation/track_text.h"
#include "lce/core.h"
#include "lce/g2p_funcs.h"
#include "lce/modules.h"
#include "platform/module.h"
#include "vc_test_env.h"

namespace {

const std::string kModule = std::string(VC_BIN_DIR) + "/VCITIG10.so";
const char kFull[] =
    "T=\"Pm(TTS);G(TTS);Pos(TTS);Morph(TTS);Inton(TTS);M;D(number)[=0];O(number)[=0];PV(number)[=0]\"";

struct Answer {
    std::vector<std::string> blocks;
    bool refuse = false;
};

void* allocate(uint32_t size, void* user) {
    auto* a = static_cast<Answer*>(user);
    if (a->refuse) return nullptr;
    a->blocks.emplace_back(size, '\0');
    return a->blocks.back().data();
}

class Module : public ::testing::Test {
protected:
    void SetUp() override {
        module_ = plat::moduleLoad(kModule);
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
    void TearDown() override {
        for (int32_t h : handles_) close_(h);
        plat::moduleFree(module_);
    }
    template <typename Fn>
    void bind(Fn& fn, uint32_t ordinal) {
        fn = reinterpret_cast<Fn>(plat::moduleOrdinal(module_, ordinal));
        ASSERT_NE(fn, nullptr) << ordinal;
    }
    int32_t open(const char* mode = kFull) {
        int32_t h = open_(0, 3, 3, nullptr, mode, &allocate, &answer_);
        if (h > 0) handles_.push_back(h);
        return h;
    }
    std::pair<int32_t, std::string> transcribe(int32_t h, const std::string& text) {
        char* out = nullptr;
        int32_t n = 0;
        int32_t r = transcribe_(h, text.c_str(), 0, 0, &out, &n);
        return {r, r == 0 && out ? std::string(out, size_t(n)) : std::string()};
    }

    plat::ModuleHandle module_ = nullptr;
    Answer answer_;
    std::vector<int32_t> handles_;
    int32_t (*open_)(int32_t, int32_t, int32_t, void*, const char*, void* (*)(uint32_t, void*), void*) = nullptr;
    int32_t (*close_)(int32_t) = nullptr;
    int32_t (*transcribe_)(int32_t, const char*, int32_t, int32_t, char**, int32_t*) = nullptr;
    int32_t (*version_)(int32_t*, int32_t*, int32_t*, char*, int32_t) = nullptr;
    int32_t (*caps_)(int32_t, int32_t, int32_t) = nullptr;
    int32_t (*setMode_)(int32_t, const char*) = nullptr;
    int32_t (*setUdct_)(int32_t, int32_t) = nullptr;
    int32_t (*configUtf_)(int32_t, const char*, int32_t) = nullptr;
};

}  // namespace

TEST_F(Module, OrdinalsAndNamesAgree) {
    for (auto [ordinal, name] : std::vector<std::pair<uint32_t, const char*>>{
             {1, "g2pOpen"}, {2, "g2pClose"}, {3, "g2pGetTranscription"}, {4, "g2pGetVersion"},
             {5, "g2pGetCaps"}, {6, "g2pSetOutputMode"}, {7, "g2pSetUDCT_Engine"}, {8, "g2pConfigUTF"},
             {97, "DllRegisterServer"}, {98, "DllUnregisterServer"}})
        EXPECT_EQ(plat::moduleOrdinal(module_, ordinal), plat::moduleSymbol(module_, name)) << name;
    EXPECT_EQ(plat::moduleOrdinal(module_, 9), nullptr);
}

TEST_F(Module, SixtyFourInstancesAndBadHandles) {
    for (int i = 1; i <= 64; ++i) ASSERT_EQ(open(), i);
    EXPECT_EQ(open(), -1);
    ASSERT_EQ(close_(17), 0);
    handles_.erase(std::find(handles_.begin(), handles_.end(), 17));
    EXPECT_EQ(open(), 17);  // the first free slot
    for (int32_t bad : {0, 65, -1}) {
        EXPECT_EQ(close_(bad), 2);
        EXPECT_EQ(transcribe(bad, "(x)").first, 2);
        EXPECT_EQ(setMode_(bad, kFull), 2);
        EXPECT_EQ(setUdct_(bad, 5) & 0xFF, 2);
        EXPECT_EQ(configUtf_(bad, nullptr, 0), 2);
    }
    for (int32_t h : handles_) EXPECT_EQ(close_(h), 0);
    handles_.clear();
    EXPECT_EQ(close_(1), 2);  // closed already
    EXPECT_EQ(open(), 1);
}

TEST_F(Module, OutputModeSwitching) {
    int32_t h = open();
    ASSERT_EQ(h, 1);
    const std::string unit = "([L=it,C=ITA,V=1.01,T=\"Pm(TTS);M(number)\"](\x05la casa\x05;1))";
    auto full = transcribe(h, unit);
    ASSERT_EQ(full.first, 0);
    EXPECT_NE(full.second.find("Pos(TTS)"), std::string::npos) << full.second;
    EXPECT_NE(full.second.find("'ka-sa"), std::string::npos) << full.second;

    ASSERT_EQ(setMode_(h, "T=\"Pm(H&T)\""), 0);
    auto plain = transcribe(h, unit);
    ASSERT_EQ(plain.first, 0);
    EXPECT_NE(plain.second.find("T=\"Pm(H&T)\""), std::string::npos) << plain.second;
    EXPECT_EQ(plain.second.find("Pos(TTS)"), std::string::npos) << plain.second;

    // A list that no row has is refused and changes nothing.
    EXPECT_EQ(setMode_(h, "T=\"Pos(TTS)\""), 1);
    auto still = transcribe(h, unit);
    ASSERT_EQ(still.first, 0);
    EXPECT_EQ(still.second, plain.second);

    EXPECT_EQ(configUtf_(h, "Pm(TTS)", 0), 1);
    EXPECT_EQ(configUtf_(h, nullptr, 0x4000), 0);
    EXPECT_EQ(setUdct_(h, 7) & 0xFF, 0);
    EXPECT_EQ(caps_(0, 0, 0) & 0xFF, 1);

    answer_.refuse = true;
    EXPECT_EQ(transcribe(h, unit).first, 1);
}

TEST_F(Module, AnInstanceWithAnUnknownOutputModeFailsUntilOneIsAccepted) {
    int32_t h = open("T=\"SpeL6(TTS)\"");
    ASSERT_GT(h, 0);
    const std::string unit = "([T=\"Pm(TTS)\"](\x05" "casa\x05))";
    EXPECT_EQ(transcribe(h, unit).first, 1);
    ASSERT_EQ(setMode_(h, kFull), 0);
    EXPECT_EQ(transcribe(h, unit).first, 0);
}

TEST_F(Module, StartsAfreshWhenLoadedAgain) {
    const std::string unit = "([T=\"Pm(TTS)\"](\x05" "casa\x05))";
    for (int round = 0; round < 2; ++round) {
        int32_t h = open();
        ASSERT_EQ(h, 1) << round;
        ASSERT_EQ(setMode_(h, "T=\"Pm(H&T)\""), 0);
        auto r = transcribe(h, unit);
        ASSERT_EQ(r.first, 0);
        EXPECT_NE(r.second.find("'ka-sa"), std::string::npos) << r.second;
        ASSERT_EQ(close_(h), 0);
        handles_.clear();
        plat::moduleFree(module_);
        SetUp();
    }
}

TEST_F(Module, Version) {
    int32_t major = -1, minor = -1, build = -1;
    char path[512];
    ASSERT_EQ(version_(&major, &minor, &build, path, sizeof path), 0);
    EXPECT_EQ(major, 4);
    EXPECT_EQ(minor, 0);
    EXPECT_EQ(build, 1);
    EXPECT_EQ(std::string(path), plat::modulePath(module_));
    char small[8];
    ASSERT_EQ(version_(nullptr, nullptr, nullptr, small, sizeof small), 0);
    EXPECT_EQ(std::strlen(small), 7u);
    using VersionFn = const void* (*)();
    auto info = reinterpret_cast<VersionFn>(plat::moduleSymbol(module_, "VcModuleVersion"));
    ASSERT_NE(info, nullptr);
    uint32_t signature;
    std::memcpy(&signature, info(), 4);
    EXPECT_EQ(signature, 0xFEEF04BDu);
}

TEST(ModuleRegistration, VcregsvrWritesAndRemovesTheG2pKey) {
    vctest::TestEnv env;
    const std::string tool = std::string(VC_BIN_DIR) + "/vcregsvr";
    ASSERT_EQ(std::system((tool + " " + kModule + " > /dev/null").c_str()), 0);
    std::string reg = vctest::readFile(env.registry());
    const std::string key = "[HKEY_LOCAL_MACHINE\\SOFTWARE\\H&T\\TTS\\Vocantra\\V1.0\\G2P\\ITI]";
    ASSERT_NE(reg.find(key), std::string::npos) << reg;
    for (const std::string line : {"\"Language\"=\"Italian\"", "\"Original Language\"=\"Italian\"",
                                   "\"Current Version\"=\"4.0\"", "\"TTS Version\"=\"Vocantra V1.0\""})
        EXPECT_NE(reg.find(line), std::string::npos) << line << "\n" << reg;
    EXPECT_NE(reg.find("\"Name\"=\"" + kModule + "\""), std::string::npos) << reg;
    ASSERT_EQ(std::system((tool + " -u " + kModule + " > /dev/null").c_str()), 0);
    reg = vctest::readFile(env.registry());
    EXPECT_EQ(reg.find("G2P\\ITI"), std::string::npos) << reg;
}

// The engine core with the module loaded through its module manager: a unit
// serialised by the engine's writer comes back transcribed and is parsed
// into the engine's columns.
TEST(ModuleWithEngine, EngineSerialisedUnitComesBackTranscribed) {
    auto info = std::make_unique<TtsPassInfo>();
    std::memset(info.get(), 0, sizeof *info);
    std::strcpy(info->g2pPath, kModule.c_str());
    LceStorePassInfo(info.get());
    ASSERT_EQ(LceLoadG2p(0), 0);
    SdkLibInst* inst = nullptr;
    ASSERT_EQ(SdkLibCreate(&inst, nullptr, nullptr), 0);
    ASSERT_GT(inst->g2pHandle, 0);

    const std::string text = "la casa";
    std::memcpy(inst->pmColumn, text.data(), text.size());
    std::memset(inst->mColumn, 0, text.size());
    inst->mColumn[3] = 1;
    inst->first = 1;
    inst->last = int16_t(text.size());
    char* sent = nullptr;
    ASSERT_EQ(SdkLibSerializeUnit(inst, &sent), 0);
    ASSERT_NE(sent, nullptr);

    const G2pFuncTable& g = SdkLibG2pFuncs();
    char* result = nullptr;
    int32_t length = 0;
    EXPECT_EQ(g.g2pGetTranscription(inst->g2pHandle, sent, 0, 0, &result, &length) & 0xFF, 0) << sent;
    std::free(sent);
    ASSERT_NE(result, nullptr);
    std::string answer(result, size_t(length));
    ASSERT_EQ(SdkLibParseUnit(inst, answer.c_str()), 0) << answer;
    EXPECT_EQ(inst->last, 9);
    EXPECT_EQ(std::string(inst->pmColumn, 9), "la 'ka-sa");
    EXPECT_EQ(std::string(inst->posColumn, 9), "R~ N~~~~~");
    EXPECT_EQ(std::string(inst->gColumn, 9), "la casa~~");
    // The marker count stays with its position.
    EXPECT_EQ(inst->mColumn[3], 1);

    SdkLibDestroy(inst);
    LceReleaseG2p();
    LceFreeModules();
}
