// The Swedish preprocessor driven by the engine's synthesis core, with the
// engine's own table of eleven resources (whose entry 8 is no function).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "lce/core.h"
#include "lce/g2p_funcs.h"
#include "platform/module.h"

using namespace lce;

namespace {

int32_t g2pOpen(int32_t, int32_t, int32_t, void*, const char*, G2pAllocFn, void*) { return 1; }
int32_t g2pClose(int32_t) { return 0; }
int32_t g2pTranscribe(int32_t, const char*, int32_t, int32_t, char**, int32_t*) { return 1; }
int32_t g2pSetMode(int32_t, const char*) { return 0; }
int32_t g2pConfig(int32_t, const char*, int32_t) { return 0; }

struct Unit {
    int32_t result;
    uint32_t kind;
    std::string text;
    int32_t textPos, textLen;
    int32_t markers;
    uint8_t state;
};

class SwsEngineTest : public ::testing::Test {
protected:
    plat::ModuleHandle mod = nullptr;
    SdkLibInst* inst = nullptr;

    void SetUp() override {
        ASSERT_EQ(SdkLibSetG2pFuncs(g2pOpen, g2pOpen, g2pClose, g2pTranscribe, nullptr, g2pSetMode, 0, g2pConfig), 0);
        mod = plat::moduleLoad(std::string(VC_BIN_DIR) + "/VCSWST10.so");
        ASSERT_NE(mod, nullptr) << plat::moduleError();
        TppFuncTable tpp{};
        tpp.stdClose = reinterpret_cast<StdCloseFn>(plat::moduleOrdinal(mod, 1));
        tpp.stdCommand = reinterpret_cast<StdCommandFn>(plat::moduleOrdinal(mod, 2));
        tpp.stdGetMessage = reinterpret_cast<StdGetMessageFn>(plat::moduleOrdinal(mod, 3));
        tpp.stdOpen = reinterpret_cast<StdOpenFn>(plat::moduleOrdinal(mod, 4));
        tpp.stdSetResources = reinterpret_cast<StdSetResourcesFn>(plat::moduleOrdinal(mod, 5));
        tpp.stdVers = reinterpret_cast<StdVersFn>(plat::moduleOrdinal(mod, 6));
        ASSERT_EQ(SdkLibCreate(&inst, nullptr, &tpp), 0);
        EXPECT_GE(inst->tppHandle, 1);
    }
    void TearDown() override {
        if (inst) SdkLibDestroy(inst);
        if (mod) plat::moduleFree(mod);
    }

    Unit pump() {
        Unit u{};
        u.result = SdkLibPumpTppMessage(inst);
        if (u.result != 0) return u;
        uint8_t* kind = nullptr;
        char* name = nullptr;
        EXPECT_EQ(SdkLibGetUnitInfo(inst, &kind, &u.textPos, &u.textLen, &name), 0);
        u.kind = kind ? kind[0] : 0;
        const TppMessage* m = inst->message;
        if (m && m->count > 0 && m->parts[0].data) u.text.assign(m->parts[0].data, m->parts[0].length);
        SdkLibGetMrkNo(inst, &u.markers);
        u.state = inst->unitState;
        return u;
    }
};

TEST_F(SwsEngineTest, PassagesAndSymbolWordsReachTheCore) {
    const char text[] = "Hej. \x1B[TE]abc\x1B[\\TE] \xE5t \x1BN7ost.";
    ASSERT_EQ(SdkLibQueueText(inst, text, static_cast<int32_t>(strlen(text)), kQueueComplete), 0);
    std::vector<Unit> units;
    for (int i = 0; i < 20; ++i) {
        Unit u = pump();
        if (u.result == kPumpNoMoreInput) break;
        ASSERT_EQ(u.result, 0);
        units.push_back(u);
    }
    ASSERT_EQ(units.size(), 2u);
    EXPECT_EQ(units[0].text, "Hej.");
    EXPECT_EQ(units[1].kind, kMsgText);
    EXPECT_EQ(units[1].text, "\x1E" "teabc\x1F" "te \x86t ost.");
    EXPECT_EQ(units[1].textPos, 5);
    EXPECT_EQ(units[1].markers, 2);  // the message and the bookmark
}

TEST_F(SwsEngineTest, ANewTextCountsFromItsStart) {
    const char first[] = "Ett. Tv\xE5.";
    ASSERT_EQ(SdkLibQueueText(inst, first, static_cast<int32_t>(strlen(first)), kQueueComplete), 0);
    EXPECT_EQ(pump().text, "Ett.");
    EXPECT_EQ(pump().text, "Tv\x86.");
    EXPECT_EQ(pump().result, kPumpNoMoreInput);
    ASSERT_EQ(SdkLibQueueText(inst, "Tre.", 4, kQueueComplete), 0);
    const Unit u = pump();
    EXPECT_EQ(u.text, "Tre.");
    EXPECT_EQ(u.textPos, 0);
}

}  // namespace
