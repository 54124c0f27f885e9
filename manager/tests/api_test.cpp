// The exports' common shape against the scripted server: argument checks,
// the gate, returned and raised results, reports of the last error, and the
// ordinals the library is bound by.
#include <gtest/gtest.h>

#include <cstring>

#include "mgr_test.h"
#include "platform/module.h"
#include "sapi/mgrimport.h"
#include "script_server.h"
#include "vctts.h"

using namespace mgrtest;

namespace {

// Publishes the scripted server and opens one instance, which must see two engines. TearDown
// closes the instance only when h is nonzero, so tests that close it themselves set h to 0.
struct MgrApi : ::testing::Test {
    vctest::TestEnv env;
    ScriptServer server;
    int32_t h = 0;

    void SetUp() override {
        ASSERT_TRUE(server.publish());
        TtsSysInfo info{};
        ASSERT_EQ(TtsInitialize(&h, 0, &info), 0);
        ASSERT_EQ(info.engineCount, 2);
    }
    void TearDown() override {
        if (h) TtsUninitialize(h);
    }
    int callsOf(int proc) { return server.count(proc); }
};

// The table's initialisers make the eight calls in order, each with a null record. The server sees
// one call to procedure 99 per refused export, and none to procedure 16.
TEST_F(MgrApi, NullRecordsAreRefusedAndReported) {
    TtsErrInfo err{};
    int32_t v = 0;
    struct Case {
        const char* what;
        int32_t got;
    } cases[] = {
        {"TtsGetEngineInfo", TtsGetEngineInfo(h, 1, nullptr)},
        {"TtsGetAppInfo", TtsGetAppInfo(h, nullptr)},
        {"TtsGetVoiceInfo", TtsGetVoiceInfo(h, nullptr)},
        {"TtsGetCurrentVoiceUuid", TtsGetCurrentVoiceUuid(h, nullptr)},
        {"TtsGetSpeechMode", TtsGetSpeechMode(h, &v, &v, &v, nullptr, &v, &v)},
        {"TtsGetVisual", TtsGetVisual(h, 3, nullptr)},
        {"TtsGetVoiceMode", TtsGetVoiceMode(h, nullptr)},
        {"TtsSetVoiceMode", TtsSetVoiceMode(h, nullptr)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.got, TTS_ERR_BAD_ARGUMENT) << c.what;
    }
    EXPECT_EQ(server.count(16), 0) << "the procedure is never called";
    ASSERT_EQ(TtsGetLastErrMsg(h, &err), 0);
    EXPECT_EQ(err.code, TTS_ERR_BAD_ARGUMENT);
    EXPECT_EQ(server.count(99), 8);
}

// These refusals never reach procedure 99. TtsSetCmdSymbol accepts 127 but refuses 128, and only
// the accepted call reaches procedure 71.
TEST_F(MgrApi, ExportsThatDoNotReport) {
    // Null records of these give -39 without a word to the server.
    char uuid[TTS_VOICE_UUID_TEXT];
    EXPECT_EQ(TtsGetVoiceUuid(1, 1, nullptr, uuid), TTS_ERR_BAD_ARGUMENT);
    EXPECT_EQ(TtsGetVoiceInfoEx(1, nullptr), TTS_ERR_BAD_ARGUMENT);
    EXPECT_EQ(TtsInitGetSysInfo(nullptr), TTS_ERR_BAD_ARGUMENT);
    EXPECT_EQ(TtsSetCmdSymbol(h, 128), TTS_ERR_OUT_OF_RANGE);
    EXPECT_EQ(server.count(99), 0);
    EXPECT_EQ(TtsSetCmdSymbol(h, 127), 0);
    EXPECT_EQ(server.count(71), 1);
}

// With two engines, indices 0 and 3 are refused locally and recorded as the last error.
TEST_F(MgrApi, SelectEngineIsBoundedByTheEngineCount) {
    EXPECT_EQ(TtsSelectEngine(h, 0, 0), TTS_ERR_BAD_ENGINE);
    EXPECT_EQ(TtsSelectEngine(h, 3, 0), TTS_ERR_BAD_ENGINE);
    EXPECT_EQ(server.count(39), 0);
    EXPECT_EQ(server.lastError(h), TTS_ERR_BAD_ENGINE);
    // The last index, and a negative one, are the server's to judge.
    EXPECT_EQ(TtsSelectEngine(h, 2, 0), 0);
    EXPECT_EQ(TtsSelectEngine(h, -1, 0), 0);
    EXPECT_EQ(server.count(39), 2);
    EXPECT_EQ(server.count(94), 2) << "through the gate";
}

// The engine count is fixed at TtsInitialize. Later sys-info calls report 5, but index 3 stays out
// of bounds.
TEST_F(MgrApi, InitGetSysInfoLeavesTheEngineCount) {
    server.engineCount(5);
    TtsSysInfo info{};
    EXPECT_EQ(TtsInitGetSysInfo(&info), 0);
    EXPECT_EQ(info.engineCount, 5);
    EXPECT_EQ(TtsGetSysInfo(h, &info), 0);
    EXPECT_EQ(TtsSelectEngine(h, 3, 0), TTS_ERR_BAD_ENGINE) << "still the count of TtsInitialize";
}

// answer(94, x) scripts procedure 94's reply. A reply of 0 gives TTS_ERR_NOT_IN_STATUS, a negative
// reply is returned as it stands and reaches neither procedure 41 nor 48, and 1 lets the call
// through.
TEST_F(MgrApi, TheGateRefusesOrFails) {
    server.answer(94, 0);
    EXPECT_EQ(TtsSelectVoice(h, 1), TTS_ERR_NOT_IN_STATUS);
    EXPECT_EQ(server.lastError(h), TTS_ERR_NOT_IN_STATUS);
    EXPECT_EQ(TtsUninitialize(h), TTS_ERR_NOT_IN_STATUS);
    EXPECT_EQ(server.openInstances(), 1) << "a refused close keeps the instance";
    server.answer(94, -27);
    EXPECT_EQ(TtsSetFreq(h, 11), -27);
    EXPECT_EQ(server.count(41) + server.count(48), 0);
    server.answer(94, 1);
    EXPECT_EQ(TtsSetFreq(h, 11), 0);
}

// Procedure 40's -31 is recorded as the last error. Procedure 41's -40 is returned but leaves the
// last error at -31. A failed about text leaves the caller's buffer unchanged.
TEST_F(MgrApi, RaisedResultsAreReportedReturnedOnesAreNot) {
    server.answer(40, -31);
    EXPECT_EQ(TtsSelectCtxModeEx(h, 1), -31);
    EXPECT_EQ(server.lastError(h), -31);
    server.answer(41, -40);
    EXPECT_EQ(TtsSelectVoice(h, 9), -40);
    EXPECT_EQ(server.lastError(h), -31) << "a returned result is the server's to record";
    server.answer(86, -32);
    char about[TTS_ABOUT_TEXT] = "untouched";
    EXPECT_EQ(TtsGetAboutText(h, about), -32);
    EXPECT_STREQ(about, "untouched") << "copied out only on success";
}

// With an instance open, each of the eight unsupported calls reports once. Once the instance is
// closed, a call on handle 6000 still answers TTS_ERR_NOT_SUPPORTED but reports nothing.
TEST_F(MgrApi, UnsupportedExportsRecordOnlyWhenConnected) {
    EXPECT_EQ(TtsGetMrkMode(h, 1), TTS_ERR_NOT_SUPPORTED);
    EXPECT_EQ(server.lastError(h), TTS_ERR_NOT_SUPPORTED);
    for (int32_t r : {TtsSetMrkMode(h, 1), TtsSelectCtxMode(h, 1, 2), TtsSetSpeedUpMode(h, 1, 2),
                      TtsGetCtxData(h, 1, 2, 3), TtsGetCtxModeInfo(h, 1), TtsEnableCtxMode(h, 1, 2),
                      TtsDisableCtxMode(h, 1, 2)})
        EXPECT_EQ(r, TTS_ERR_NOT_SUPPORTED);
    EXPECT_EQ(server.count(99), 8);
    EXPECT_EQ(TtsUninitialize(h), 0);
    h = 0;
    EXPECT_EQ(TtsGetMrkMode(6000, 1), TTS_ERR_NOT_SUPPORTED);
    EXPECT_EQ(server.count(99), 8);
}

TEST_F(MgrApi, CurrentVoiceInfoIsCopiedEvenWhenItFails) {
    server.answer(76, -31);
    TtsVoiceEntry voice;
    // Filling with 0x5A exposes any byte the call leaves unwritten.
    std::memset(&voice, 0x5A, sizeof voice);
    EXPECT_EQ(TtsGetCurrentVoiceInfo(h, &voice), -31);
    EXPECT_EQ(voice.number, 1);
    EXPECT_STREQ(voice.name, "Anna");
    EXPECT_EQ(voice.version[19], 0) << "all 72 bytes come from the call";
}

// A 300-character text copied into a buffer of TTS_ABOUT_TEXT plus 1 bytes gives 299 characters
// and a terminator, and byte 300 keeps its 'x'.
TEST_F(MgrApi, TextsStayWithinTheCallersField) {
    server.aboutText(std::string(300, 'a'));
    char about[TTS_ABOUT_TEXT + 1];
    std::memset(about, 'x', sizeof about);
    ASSERT_EQ(TtsGetAboutText(h, about), 0);
    EXPECT_EQ(std::strlen(about), 299u);
    EXPECT_EQ(about[300], 'x');
}

TEST_F(MgrApi, VoicesOfAnEngineWithoutAnInstance) {
    TtsVoiceInfo voices{};
    // Engine 2's voices are answered without selecting it on an instance. Engine 9 is beyond the
    // count.
    ASSERT_EQ(TtsGetVoiceInfoEx(2, &voices), 0);
    EXPECT_STREQ(voices.language, "German");
    EXPECT_EQ(voices.count, 1);
    EXPECT_STREQ(voices.voices[0].name, "Greta");
    EXPECT_EQ(TtsGetVoiceInfoEx(9, &voices), TTS_ERR_BAD_ENGINE);
}

void callbackA(int32_t, uint32_t, uintptr_t, intptr_t) {}
void callbackB(int32_t, uint32_t, uintptr_t, intptr_t) {}

// Tokens are read from the calls to procedure 23. Registering the same function again yields the
// same positive token, a different function yields a different one, and null yields 0.
TEST_F(MgrApi, CallbacksTravelAsTokens) {
    EXPECT_EQ(TtsSetCallback(h, 0x11, callbackA), 0);
    EXPECT_EQ(TtsSetCallback(h, 0x11, callbackB), 0);
    EXPECT_EQ(TtsSetCallback(h, 0x11, callbackA), 0);
    EXPECT_EQ(TtsSetCallback(h, 0x11, nullptr), 0);
    std::vector<int32_t> tokens;
    for (const auto& c : server.calls())
        if (c.proc == 23) tokens.push_back(c.value);
    ASSERT_EQ(tokens.size(), 4u);
    EXPECT_GT(tokens[0], 0);
    EXPECT_GT(tokens[1], 0);
    EXPECT_NE(tokens[0], tokens[1]);
    EXPECT_EQ(tokens[2], tokens[0]);
    EXPECT_EQ(tokens[3], 0);
}

// Once the server is stopped, every call, including TtsUninitialize, gives TTS_ERR_NO_SERVER. h is
// cleared so TearDown does not close the instance again.
TEST_F(MgrApi, ALostServerIs46) {
    server.stop();
    int32_t freq = 0;
    EXPECT_EQ(TtsGetFreq(h, &freq), TTS_ERR_NO_SERVER);
    TtsErrInfo err{};
    EXPECT_EQ(TtsGetLastErrMsg(h, &err), TTS_ERR_NO_SERVER);
    EXPECT_EQ(TtsUninitialize(h), TTS_ERR_NO_SERVER);
    h = 0;
}

// Names and ordinals of every export.
const std::pair<uint32_t, const char*> kExports[] = {
    {1, "TtsAddUsrDictEntry"}, {2, "TtsAppendText"}, {3, "TtsDeleteUsrDictEntry"}, {4, "TtsEnableNotify"},
    {5, "TtsEnableUsrDict"}, {6, "TtsGenUsrDict"}, {7, "TtsGenNextPcmBuf"}, {8, "TtsGenPcmBuf"},
    {9, "TtsGenPcmBufEx"}, {10, "TtsGenPcmFile"}, {11, "TtsGetAppInfo"}, {12, "TtsGetChannelStatus"},
    {13, "TtsGetCtxModeInfoEx"}, {14, "TtsGetEngineInfo"}, {15, "TtsGetFreq"}, {16, "TtsGetIdentity"},
    {17, "TtsGetLastErrMsg"}, {18, "TtsGetSpeechMode"}, {19, "TtsGetUsrDictEntry"}, {20, "TtsGetUsrDictInfo"},
    {21, "TtsGetVoiceInfo"}, {22, "TtsInitialize"}, {23, "TtsLoadUsrDict"}, {24, "TtsPauseSpeech"},
    {25, "TtsPauseSpeechEx"}, {26, "TtsResumeSpeech"}, {27, "TtsResumeSpeechEx"}, {28, "TtsSaveUsrDict"},
    {29, "TtsSelectCtxModeEx"}, {30, "TtsSelectEngine"}, {31, "TtsSelectVoice"}, {32, "TtsSetCallback"},
    {33, "TtsSetFreq"}, {34, "TtsSetSpeechMode"}, {35, "TtsSetCmdSymbol"}, {36, "TtsSetSystemMode"},
    {37, "TtsSpeakText"}, {38, "TtsStopSpeech"}, {39, "TtsStopSpeechEx"}, {40, "TtsUninitialize"},
    {41, "TtsUnloadAllUsrDict"}, {42, "TtsUnloadUsrDict"}, {43, "TtsUpdateUsrDictEntry"},
    {44, "TtsGenPhonString"}, {45, "TtsGetCurrentCtxModeInfo"}, {46, "TtsGetCurrentEngineInfo"},
    {47, "TtsGetCurrentVoiceInfo"}, {48, "TtsGetCurrentVoiceUuid"}, {49, "TtsGetUsrDictList"},
    {50, "TtsGetVoiceMode"}, {51, "TtsGetVoiceUuid"}, {52, "TtsGetVisual"}, {53, "TtsGetVoiceInfoEx"},
    {54, "TtsInitGetSysInfo"}, {55, "TtsSetVoiceMode"}, {56, "TtsGetSysInfo"}, {57, "TtsGetAboutText"},
    {59, "TtsGetMrkRecords"}, {60, "TtsConvString"}, {61, "TtsSpeakPhonString"}, {62, "TtsLoadRuleTable"},
    {63, "TtsUnloadRuleTable"}, {64, "TtsUnloadAllRuleTables"}, {65, "TtsGetLanguage"}, {66, "TtsGetMrkMode"},
    {67, "TtsSelectCtxMode"}, {68, "TtsSetMrkMode"}, {69, "TtsSetSpeedUpMode"}, {70, "TtsGetCtxData"},
    {71, "TtsGetCtxModeInfo"}, {72, "TtsEnableCtxMode"}, {73, "TtsDisableCtxMode"}, {74, "TtsGetIPASymbol"},
    {75, "TtsConvHTP2IPA"}, {76, "TtsConvIPA2HTP"}, {77, "TtsConvHT2HTP"}, {78, "TtsSpeakTextEx"},
    {79, "TtsGetInstanceStatus"},
};

// Loads the built library and checks that each of the 78 names resolves at its ordinal to the same
// address as by name. Ordinals 58 and 80 resolve to nothing.
TEST(MgrApiOrdinals, EveryExportBindsByItsOrdinal) {
    const std::string lib = std::string(VC_BIN_DIR) + "/libVCMGR10.so";
    plat::ModuleHandle m = plat::moduleLoad(lib);
    ASSERT_NE(m, nullptr) << plat::moduleError();
    ASSERT_EQ(std::size(kExports), 78u);
    for (const auto& [ordinal, name] : kExports) {
        void* byName = plat::moduleSymbol(m, name);
        ASSERT_NE(byName, nullptr) << name;
        EXPECT_EQ(plat::moduleOrdinal(m, ordinal), byName) << name;
    }
    EXPECT_EQ(plat::moduleOrdinal(m, 58), nullptr);
    EXPECT_EQ(plat::moduleOrdinal(m, 80), nullptr);
    plat::moduleFree(m);
}

TEST(MgrApiOrdinals, TheEngineModuleBindsItsImports) {
    const std::string lib = std::string(VC_BIN_DIR) + "/libVCMGR10.so";
    sapi::MgrImports imports;
    std::string why;
    plat::ModuleHandle kept = nullptr;
    ASSERT_TRUE(sapi::bindManagerLibrary(lib, &imports, &why, &kept)) << why;
    int bound = 0;
// Expanded once per import in VC_MGR_IMPORTS, adding 1 for each import pointer that was bound.
#define VC_COUNT(ord, name, params) bound += imports.name != nullptr;
    VC_MGR_IMPORTS(VC_COUNT)
#undef VC_COUNT
    EXPECT_EQ(bound, 47);
    EXPECT_NE(imports.VcWindowApi, nullptr);
    // Moveable memory from the library's own table.
    int32_t block = imports.VcGlobalLock ? VcGlobalAlloc(16) : 0;
    ASSERT_GT(block, 0);
    EXPECT_NE(imports.VcGlobalLock(block), nullptr);
    EXPECT_EQ(imports.VcGlobalUnlock(block), 0);
    EXPECT_EQ(imports.VcGlobalFree(block), 1);
    // A second free of the same block answers 0.
    EXPECT_EQ(imports.VcGlobalFree(block), 0);
    plat::moduleFree(kept);
}

}  // namespace
