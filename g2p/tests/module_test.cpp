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
#include "module_rig.h"
#include "vc_test_env.h"

namespace {

// The module under test sits in the build's binary directory, which VC_BIN_DIR names.
const std::string kModule = std::string(VC_BIN_DIR) + "/VCITIG10.so";
// This is the default output mode for every Module fixture. Tests that need a different one call
// setMode_ or pass a mode to open.
const char kFull[] =
    "T=\"Pm(TTS);G(TTS);Pos(TTS);Morph(TTS);Inton(TTS);M;D(number)[=0];O(number)[=0];PV(number)[=0]\"";

// Binds the rig to this module and mode through the default constructor that gtest requires.
class Module : public G2pModuleRig {
protected:
    Module() : G2pModuleRig(kModule, kFull) {}
};

}  // namespace

TEST_F(Module, OrdinalsAndNamesAgree) { ExpectG2pOrdinals(module_); }

TEST_F(Module, SixtyFourInstancesAndBadHandles) { ExpectSixtyFourInstances(); }

TEST_F(Module, OutputModeSwitching) {
    int32_t h = open();
    ASSERT_EQ(h, 1);
    // In the full mode the output must carry the Pos track and the transcription of the marked
    // span.
    const std::string unit = "([L=it,C=ITA,V=1.01,T=\"Pm(TTS);M(number)\"](\x05la casa\x05;1))";
    auto full = transcribe(h, unit);
    ASSERT_EQ(full.first, 0);
    EXPECT_NE(full.second.find("Pos(TTS)"), std::string::npos) << full.second;
    EXPECT_NE(full.second.find("'ka-sa"), std::string::npos) << full.second;

    // After the mode changes on the same handle, the output header names only the new list and the
    // Pos track is gone.
    ASSERT_EQ(setMode_(h, "T=\"Pm(H&T)\""), 0);
    auto plain = transcribe(h, unit);
    ASSERT_EQ(plain.first, 0);
    EXPECT_NE(plain.second.find("T=\"Pm(H&T)\""), std::string::npos) << plain.second;
    EXPECT_EQ(plain.second.find("Pos(TTS)"), std::string::npos) << plain.second;

    // A list that no row has is refused and changes nothing.
    EXPECT_EQ(setMode_(h, "T=\"Pos(TTS)\""), 1);
    // Transcribing again must give exactly the previous output, which shows the refused mode left
    // the handle untouched.
    auto still = transcribe(h, unit);
    ASSERT_EQ(still.first, 0);
    EXPECT_EQ(still.second, plain.second);

    // Only status codes are checked here. For setUdct_ and caps_ just the low byte of the returned
    // value is compared.
    EXPECT_EQ(configUtf_(h, "Pm(TTS)", 0), 1);
    EXPECT_EQ(configUtf_(h, nullptr, 0x4000), 0);
    EXPECT_EQ(setUdct_(h, 7) & 0xFF, 0);
    EXPECT_EQ(caps_(0, 0, 0) & 0xFF, 1);

    // While the allocator refuses, transcription returns status 1 instead of output.
    answer_.refuse = true;
    EXPECT_EQ(transcribe(h, unit).first, 1);
}

TEST_F(Module, AnInstanceWithAnUnknownOutputModeFailsUntilOneIsAccepted) {
    // Opening with a mode the module does not know still gives a handle. Transcription on that
    // handle fails until setMode_ installs a known list.
    int32_t h = open("T=\"SpeL6(TTS)\"");
    ASSERT_GT(h, 0);
    const std::string unit = "([T=\"Pm(TTS)\"](\x05" "casa\x05))";
    EXPECT_EQ(transcribe(h, unit).first, 1);
    ASSERT_EQ(setMode_(h, kFull), 0);
    EXPECT_EQ(transcribe(h, unit).first, 0);
}

TEST_F(Module, StartsAfreshWhenLoadedAgain) {
    const std::string unit = "([T=\"Pm(TTS)\"](\x05" "casa\x05))";
    // Each round frees the module and runs SetUp again, so the second round works on a fresh load
    // and must get handle 1 again. TearDown later frees the load made by the last SetUp.
    for (int round = 0; round < 2; ++round) {
        int32_t h = open();
        ASSERT_EQ(h, 1) << round;
        ASSERT_EQ(setMode_(h, "T=\"Pm(H&T)\""), 0);
        auto r = transcribe(h, unit);
        ASSERT_EQ(r.first, 0);
        EXPECT_NE(r.second.find("'ka.sa"), std::string::npos) << r.second;
        ASSERT_EQ(close_(h), 0);
        // h was closed by hand and the module is about to be unloaded, so the list is cleared.
        handles_.clear();
        plat::moduleFree(module_);
        SetUp();
    }
}

TEST_F(Module, Version) {
    int32_t major = -1, minor = -1, build = -1;
    char path[512];
    // The path buffer receives the module's own file path, which is compared with the loader's
    // view of that path.
    ASSERT_EQ(version_(&major, &minor, &build, path, sizeof path), 0);
    EXPECT_EQ(major, 4);
    EXPECT_EQ(minor, 0);
    EXPECT_EQ(build, 1);
    EXPECT_EQ(std::string(path), plat::modulePath(module_));
    // With an 8-byte buffer the path is cut to 7 characters and a terminator, and null version
    // pointers are accepted.
    char small[8];
    ASSERT_EQ(version_(nullptr, nullptr, nullptr, small, sizeof small), 0);
    EXPECT_EQ(std::strlen(small), 7u);
    using VersionFn = const void* (*)();
    // The block starts with a 32-bit signature. It is copied out with memcpy rather than read
    // through a cast pointer.
    auto info = reinterpret_cast<VersionFn>(plat::moduleSymbol(module_, "VcModuleVersion"));
    ASSERT_NE(info, nullptr);
    uint32_t signature;
    std::memcpy(&signature, info(), 4);
    EXPECT_EQ(signature, 0xFEEF04BDu);
}

TEST(ModuleRegistration, VcregsvrWritesAndRemovesTheG2pKey) { ExpectG2pRegistration(kModule, "ITI", "Italian"); }

// The engine core with the module loaded through its module manager: a unit
// serialised by the engine's writer comes back transcribed and is parsed
// into the engine's columns.
TEST(ModuleWithEngine, EngineSerialisedUnitComesBackTranscribed) {
    // The pass info is zeroed, given the module path, and stored in the engine core before
    // LceLoadG2p loads the module through the module manager.
    auto info = std::make_unique<TtsPassInfo>();
    std::memset(info.get(), 0, sizeof *info);
    std::strcpy(info->g2pPath, kModule.c_str());
    LceStorePassInfo(info.get());
    ASSERT_EQ(LceLoadG2p(0), 0);
    SdkLibInst* inst = nullptr;
    // The created instance must come with a positive G2P handle.
    ASSERT_EQ(SdkLibCreate(&inst, nullptr, nullptr), 0);
    ASSERT_GT(inst->g2pHandle, 0);

    const std::string text = "la casa";
    // The Pm column gets the text, and mColumn gets a single marker count of 1 at index 3. The
    // span runs from 1 to the text length.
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
    // The call goes through the engine's function table instead of the rig's ordinals, and only
    // the low byte is taken as the status.
    EXPECT_EQ(g.g2pGetTranscription(inst->g2pHandle, sent, 0, 0, &result, &length) & 0xFF, 0) << sent;
    // The caller releases the serialised unit with std::free.
    std::free(sent);
    ASSERT_NE(result, nullptr);
    std::string answer(result, size_t(length));
    ASSERT_EQ(SdkLibParseUnit(inst, answer.c_str()), 0) << answer;
    // After parsing, the span is 9 positions long, and the G and Pos columns are padded to that
    // length with tildes.
    EXPECT_EQ(inst->last, 9);
    EXPECT_EQ(std::string(inst->pmColumn, 9), "la 'ka-sa");
    EXPECT_EQ(std::string(inst->posColumn, 9), "R~ N~~~~~");
    EXPECT_EQ(std::string(inst->gColumn, 9), "la casa~~");
    // The marker count stays with its position.
    EXPECT_EQ(inst->mColumn[3], 1);

    // Phonetic input after a word the rules lengthen: the next word keeps its
    // marker count.
    const std::string mixed = "casa \x11/+'ka . za\x11/+ casa";  // the blanks go
    std::memcpy(inst->pmColumn, mixed.data(), mixed.size());
    // All counts are reset. Then the first word gets 1, and the last word gets 2 at the index
    // where it starts in the input.
    std::memset(inst->mColumn, 0, sizeof inst->mColumn);
    inst->mColumn[0] = 1;
    inst->mColumn[mixed.rfind("casa")] = 2;
    inst->last = int16_t(mixed.size());
    ASSERT_EQ(SdkLibSerializeUnit(inst, &sent), 0);
    result = nullptr;
    EXPECT_EQ(g.g2pGetTranscription(inst->g2pHandle, sent, 0, 0, &result, &length) & 0xFF, 0) << sent;
    std::free(sent);
    ASSERT_NE(result, nullptr);
    answer.assign(result, size_t(length));
    ASSERT_EQ(SdkLibParseUnit(inst, answer.c_str()), 0) << answer;
    const std::string pm(inst->pmColumn, size_t(inst->last));
    // The phonetic segment keeps its marks and the blanks around it, while both plain words are
    // transcribed.
    EXPECT_EQ(pm, "'ka-sa  \x11/'ka-za \x11/ 'ka-sa  ") << answer;
    // The counts are compared over the whole parsed span: 1 at index 0, 2 where the last
    // transcribed word starts, and 0 everywhere else.
    std::vector<int> counts(inst->mColumn, inst->mColumn + inst->last), want(size_t(inst->last), 0);
    want[0] = 1;
    want[pm.rfind("'ka-sa")] = 2;
    EXPECT_EQ(counts, want) << answer;

    // Teardown runs in the reverse order of setup: the instance first, then the G2P module, then
    // the modules.
    SdkLibDestroy(inst);
    LceReleaseG2p();
    LceFreeModules();
}
