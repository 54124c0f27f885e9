// The German preprocessor driven by the engine's synthesis core: the core
// binds it by ordinal, hands it its resources and pumps its messages.
#include <thread>

#include "engine_host.h"

using namespace lce;
using tpptest::Unit;

namespace {

class PreprocEngineTest : public tpptest::EngineHost {
protected:
    // Each test gets a fresh core over the module that SetUp loads.
    void SetUp() override { host("VCGEDT10.so"); }
};

TEST_F(PreprocEngineTest, UnitsAndTonesReachTheCore) {
    // The literal is split after \x1B because otherwise the B3 that follows would be read as more
    // hex digits of the escape.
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
    // The tone unit starts at 11, the length of "Guten Tag. ", where its escape begins.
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
    // With read mode 1 each word is its own unit, and the blank in front of a word goes with it.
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
    // kQueueNew drops the rest of the first text, and the empty kQueueEnd marks the new text
    // complete.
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

namespace {

// Engines of two languages may share one preprocessor module and run on their
// own threads: each core must see exactly the units it would see alone.
TEST_F(PreprocEngineTest, TwoCoresOnTwoThreadsShareTheModule) {
    // Both texts are split after \x1B for the same reason as above.
    const char* texts[2] = {"Guten Tag. Wie geht es dir heute? Danke, gut.",
                            "Erster Satz hier. \x1B" "B3 Zweiter Satz dort. Dritter."};
    auto cutAlone = [&](const char* text) {
        std::vector<std::string> units;
        for (const Unit& u : all(text)) units.push_back(u.text);
        return units;
    };
    // The expected cuts are taken on the fixture's core on this thread, before either worker
    // starts.
    const std::vector<std::string> expected[2] = {cutAlone(texts[0]), cutAlone(texts[1])};
    // Workers create their cores from a copy of the fixture core's table, so both bind the one
    // loaded module.
    TppFuncTable tpp = inst->tpp;
    std::vector<std::string> failures[2];
    auto worker = [&](int k) {
        SdkLibInst* core = nullptr;
        if (SdkLibCreate(&core, nullptr, &tpp) != 0) {
            failures[k].push_back("create");
            return;
        }
        // Each thread runs 150 rounds and records the number of each round that cuts differently.
        // The results are checked only after both threads have joined.
        for (int round = 0; round < 150; ++round) {
            SdkLibQueueText(core, texts[k], static_cast<int32_t>(strlen(texts[k])), kQueueComplete);
            std::vector<std::string> units;
            for (int i = 0; i < 20; ++i) {
                const int32_t r = SdkLibPumpTppMessage(core);
                // Any nonzero result ends a round. Each result-0 message adds its first part's
                // text, or an empty string if it has none.
                if (r != 0) break;
                const TppMessage* m = core->message;
                units.emplace_back(m && m->count > 0 && m->parts[0].data ? std::string(m->parts[0].data, m->parts[0].length)
                                                                         : std::string());
            }
            if (units != expected[k]) failures[k].push_back("round " + std::to_string(round));
        }
        SdkLibDestroy(core);
    };
    std::thread a(worker, 0), b(worker, 1);
    a.join();
    b.join();
    // gtest builds the streamed message only when a check fails, so front() is read only from a
    // vector that is not empty.
    EXPECT_TRUE(failures[0].empty()) << failures[0].front();
    EXPECT_TRUE(failures[1].empty()) << failures[1].front();
}

}  // namespace
