/*
 * Loads a preprocessor module, binds its six entry points by ordinal into a TppFuncTable and
 * creates an engine core instance around that table. A test must call host() first, usually from
 * SetUp. After that, pump() turns one pumped core message into a Unit read back through the core's
 * unit info, message parts and marker count, and all() pumps a queued text to its end. TearDown
 * destroys the core before unloading the module, because the table points into the module. The g2p
 * callbacks registered before creation are stubs that report success.
 */
#pragma once
// A preprocessor module driven by the engine's synthesis core, as an engine
// drives it: bound by ordinal, given the core's resources, its messages pumped.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "lce/core.h"
#include "lce/g2p_funcs.h"
#include "platform/module.h"

namespace tpptest {

// pump() fills this from the core: the pump result, the first byte of the unit kind, the text of
// the first message part, the text span, the marker count and the core's unitState.
struct Unit {
    int32_t result;
    uint32_t kind;
    std::string text;
    int32_t textPos, textLen;
    int32_t markers;
    uint8_t state;
    std::string name;  // the preprocessor a switch message asks for
};

class EngineHost : public ::testing::Test {
protected:
    // Loads the named module of the kit folder and creates a core around it.
    void host(const char* module) {
        // The g2p functions are installed before SdkLibCreate, so the core is created with the
        // stubs in place.
        ASSERT_EQ(SdkLibSetG2pFuncs(g2pOpen, g2pOpen, g2pClose, g2pTranscribe, nullptr, g2pSetMode, 0, g2pConfig),
                  0);
        mod = plat::moduleLoad(std::string(VC_BIN_DIR) + "/" + module);
        ASSERT_NE(mod, nullptr) << plat::moduleError();
        TppFuncTable tpp{};
        // Ordinals 1 to 6 are bound in turn to close, command, get-message, open, set-resources
        // and version.
        tpp.stdClose = reinterpret_cast<StdCloseFn>(plat::moduleOrdinal(mod, 1));
        tpp.stdCommand = reinterpret_cast<StdCommandFn>(plat::moduleOrdinal(mod, 2));
        tpp.stdGetMessage = reinterpret_cast<StdGetMessageFn>(plat::moduleOrdinal(mod, 3));
        tpp.stdOpen = reinterpret_cast<StdOpenFn>(plat::moduleOrdinal(mod, 4));
        tpp.stdSetResources = reinterpret_cast<StdSetResourcesFn>(plat::moduleOrdinal(mod, 5));
        tpp.stdVers = reinterpret_cast<StdVersFn>(plat::moduleOrdinal(mod, 6));
        ASSERT_EQ(SdkLibCreate(&inst, nullptr, &tpp), 0);
        // A core created with the module holds a preprocessor handle of at least 1.
        EXPECT_GE(inst->tppHandle, 1);
    }
    void TearDown() override {
        if (inst) SdkLibDestroy(inst);
        if (mod) plat::moduleFree(mod);
    }

    Unit pump() {
        Unit u{};
        u.result = SdkLibPumpTppMessage(inst);
        // When the result is neither a unit (0) nor a switch request, only the result is filled
        // in.
        if (u.result != 0 && u.result != kPumpSwitchTpp) return u;
        uint8_t* kind = nullptr;
        char* name = nullptr;
        EXPECT_EQ(SdkLibGetUnitInfo(inst, &kind, &u.textPos, &u.textLen, &name), 0);
        // A null kind pointer gives kind 0.
        u.kind = kind ? kind[0] : 0;
        if (name) u.name = name;
        const TppMessage* m = inst->message;
        // Text is copied only from a message that has at least one part with data.
        if (m && m->count > 0 && m->parts[0].data) u.text.assign(m->parts[0].data, m->parts[0].length);
        SdkLibGetMrkNo(inst, &u.markers);
        u.state = inst->unitState;
        return u;
    }

    // Queues a complete text and pumps it to its end.
    std::vector<Unit> all(const char* text) {
        // Pumps at most 50 times. It stops without recording on kPumpNoMoreInput, and stops after
        // recording any unit whose result is not 0, such as a switch.
        EXPECT_EQ(SdkLibQueueText(inst, text, static_cast<int32_t>(std::strlen(text)), kQueueComplete), 0);
        std::vector<Unit> units;
        for (int i = 0; i < 50; ++i) {
            Unit u = pump();
            if (u.result == kPumpNoMoreInput) return units;
            units.push_back(u);
            if (u.result != 0) return units;
        }
        ADD_FAILURE() << "the text never ends";
        return units;
    }

    plat::ModuleHandle mod = nullptr;
    SdkLibInst* inst = nullptr;

private:
    // The stubs return fixed values and never look at their arguments.
    static int32_t g2pOpen(int32_t, int32_t, int32_t, void*, const char*, G2pAllocFn, void*) { return 1; }
    static int32_t g2pClose(int32_t) { return 0; }
    static int32_t g2pTranscribe(int32_t, const char*, int32_t, int32_t, char**, int32_t*) { return 1; }
    static int32_t g2pSetMode(int32_t, const char*) { return 0; }
    static int32_t g2pConfig(int32_t, const char*, int32_t) { return 0; }
};

}  // namespace tpptest
