// The German preprocessor driven by the engine's synthesis core: the core
// binds it by ordinal, hands it its resources and pumps its messages.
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

class PreprocEngineTest : public ::testing::Test {
protected:
    plat::ModuleHandle mod = nullptr;
    SdkLibInst* inst = nullptr;

    void SetUp() override {
        ASSERT_EQ(SdkLibSetG2pFuncs(g2pOpen, g2pOpen, g2pClose, g2pTranscribe, nullptr, g2pSetMode, 0, g2pConfig), 0);
        mod = plat::moduleLoad(std::string(VC_BIN_DIR) + "/VCGEDT10.so");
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

TEST_F(PreprocEngineTest, UnitsAndTonesReachTheCore) {
    const char text[] = "Guten Tag. \x1B" "B3 Auf \x1BN42Wiedersehen.";
    ASSERT_EQ(SdkLibQueueText(inst, text, static_cast<int32_t>(strlen(text)), kQueueComplete), 0);
    std::vector<Unit> units;
    for (int i = 0; i < 20; ++i) {
        Unit u = pump();
        if (u.result == kPumpNoMoreInput) break;
        ASSERT_EQ(u.result, 0);
        units.push_back(u);
    }
    ASSERT_EQ(units.size(), 3u);
    EXPECT_EQ(units[0].kind, kMsgText);
    EXPECT_EQ(units[0].text, "Guten Tag.");
    EXPECT_EQ(units[0].textPos, 0);
    EXPECT_EQ(units[1].kind, kMsgBeep);
    EXPECT_EQ(units[1].state, kUnitTone);
    EXPECT_EQ(units[1].textPos, 11);
    EXPECT_EQ(units[2].kind, kMsgText);
    EXPECT_EQ(units[2].text, "Auf Wiedersehen.");
    EXPECT_EQ(units[2].markers, 2);  // the message and the bookmark
}

TEST_F(PreprocEngineTest, ReadModeAndMaskThroughTheCore) {
    ASSERT_EQ(SdkLibSetReadMode(inst, 1), 0);
    EXPECT_EQ(SdkLibGetReadMode(inst), 1);
    ASSERT_EQ(SdkLibSetMrkMode(inst, 0xFFFB), 0);  // words too
    const char text[] = "eins zwei";
    ASSERT_EQ(SdkLibQueueText(inst, text, 9, kQueueComplete), 0);
    Unit a = pump(), b = pump();
    EXPECT_EQ(a.text, "eins");
    EXPECT_EQ(a.markers, 2);
    EXPECT_EQ(b.text, " zwei");
    EXPECT_EQ(pump().result, kPumpNoMoreInput);
}

TEST_F(PreprocEngineTest, ANewTextDropsTheUnitInProgress) {
    const char first[] = "Eins. Zwei. Drei.";
    ASSERT_EQ(SdkLibQueueText(inst, first, static_cast<int32_t>(strlen(first)), kQueueComplete), 0);
    EXPECT_EQ(pump().text, "Eins.");
    ASSERT_EQ(SdkLibQueueText(inst, "Neu.", 4, kQueueNew), 0);
    ASSERT_EQ(SdkLibQueueText(inst, "", 0, kQueueEnd), 0);
    EXPECT_EQ(pump().text, "Neu.");
    EXPECT_EQ(pump().result, kPumpNoMoreInput);
    // And a text after the end starts afresh, its positions from 0.
    ASSERT_EQ(SdkLibQueueText(inst, "Noch.", 5, kQueueComplete), 0);
    const Unit u = pump();
    EXPECT_EQ(u.text, "Noch.");
    EXPECT_EQ(u.textPos, 0);
    EXPECT_EQ(pump().result, kPumpNoMoreInput);
}

}  // namespace
