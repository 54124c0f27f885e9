// A speech instance's status gate, settings, notification tables, system
// mode and user dictionaries, without an engine.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <thread>
#include <string>

#include "server/client_inst.h"
#include "server/server_window.h"
#include "server/system.h"
#include "server/trace.h"
#include "testdict_fixture.h"
#include "trace_state.h"

namespace {

// Every named status plus the bare numbers 6 and 99. No row lists 6 or 99, so every function in
// the table must be refused in them.
constexpr int32_t kAllStatuses[] = {M_SYSTEM_IDLE,     M_SYSTEM_SPEAK,    M_SYSTEM_PAUSE,   M_SYSTEM_GENERATE,
                                    M_SYSTEM_GENBUF,   M_SYSTEM_GENPHON,  M_SYSTEM_SPEAKEND, M_SYSTEM_STOPPED,
                                    M_SYSTEM_STOPEND,  M_SYSTEM_READYSPEAK, M_SYSTEM_GENNOTEXT, 6, 99};

// Each function number in a row is tried in every status of kAllStatuses, and the gate must answer
// 1 exactly when that status is in the row's allowed set. For example, function 27 expects 1 in
// M_SYSTEM_PAUSE and M_SYSTEM_SPEAK, and 0 in M_SYSTEM_IDLE.
TEST(InstanceStatus, AllowedCallsByStatus) {
    // Shared by the long row of eleven functions, all of which run only while idle or when
    // generation has no text.
    const std::set<int32_t> idleOrNoText{M_SYSTEM_IDLE, M_SYSTEM_GENNOTEXT};
    const struct {
        std::set<int32_t> functions;
        std::set<int32_t> allowed;
    } table[] = {
        {{2}, {M_SYSTEM_SPEAK, M_SYSTEM_PAUSE, M_SYSTEM_GENERATE, M_SYSTEM_GENBUF, M_SYSTEM_GENNOTEXT}},
        {{7}, {M_SYSTEM_GENERATE, M_SYSTEM_GENBUF, M_SYSTEM_GENNOTEXT}},
        {{8, 9, 10, 29, 30, 31, 33, 37, 40, 44, 78}, idleOrNoText},
        {{24, 25, 39}, {M_SYSTEM_SPEAK}},
        {{26}, {M_SYSTEM_PAUSE}},
        {{27}, {M_SYSTEM_PAUSE, M_SYSTEM_SPEAK}},
        {{36, 61}, {M_SYSTEM_IDLE}},
        {{38}, {M_SYSTEM_IDLE, M_SYSTEM_SPEAK, M_SYSTEM_PAUSE, M_SYSTEM_GENERATE, M_SYSTEM_GENBUF,
                M_SYSTEM_GENNOTEXT}},
    };
    for (const auto& row : table)
        for (int32_t f : row.functions)
            for (int32_t status : kAllStatuses) {
                // A new status object for each case, so a status set in one case cannot carry into
                // the next.
                CClientInstStatus s(6000);
                s.SetStatus(status);
                // count() on a set gives 0 or 1, which is directly the value the gate is expected
                // to return.
                EXPECT_EQ(s.IsFuncAllowed(f), row.allowed.count(status) ? 1 : 0)
                    << "function " << f << " in " << StatusName(status);
            }
    // Numbers outside the table run in every status.
    for (int32_t f : {0, 3, 1, 45, 79, -1})
        for (int32_t status : kAllStatuses) {
            // Function numbers in no row, including a negative one, must pass the gate in every
            // status, named or not.
            CClientInstStatus s(6000);
            s.SetStatus(status);
            EXPECT_EQ(s.IsFuncAllowed(f), 1) << f << " in " << status;
        }
}

TEST(InstanceStatus, NamesAndOnlyChangesAreTraced) {
    EXPECT_STREQ(StatusName(M_SYSTEM_READYSPEAK), "M_SYSTEM_READYSPEAK");
    EXPECT_STREQ(StatusName(M_SYSTEM_STOPEND), "M_SYSTEM_STOPEND");
    // Numbers without a name, including negatives, get the literal "UNKOWN" as spelled here, and
    // the trace line checked below carries the same spelling.
    EXPECT_STREQ(StatusName(6), "UNKOWN");
    EXPECT_STREQ(StatusName(-1), "UNKOWN");

    // Adds the Debug bit to the process-wide check marks, which start as Svr Info only. Without it
    // the status lines would not reach the pane. The bit is not cleared afterwards.
    svr::traceState().checkedLevels |= TraceLevelMask(kTraceDebug);
    svr::traceState().windowExists = true;  // the pane keeps lines only with a window
    // TraceOutput drops a line for an id that has no instance item or whose item is unchecked, so
    // the id must be registered, checked, before any status is set.
    TraceAddInstance(6123);
    CClientInstStatus s(6123);
    // Counts every occurrence by restarting the search one character after each hit.
    auto count = [](const std::string& text, const std::string& what) {
        size_t n = 0;
        for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
        return n;
    };
    const std::string marker = "Status set to: M_SYSTEM_GENBUF";
    // The pane is shared by the whole process and may already hold such lines, so only the
    // increase is compared.
    const size_t before = count(TracePaneText(), marker);
    s.SetStatus(M_SYSTEM_GENBUF);
    // Setting the same status a second time must add no line: the count below rises by exactly
    // one.
    s.SetStatus(M_SYSTEM_GENBUF);
    EXPECT_EQ(s.GetStatus(), M_SYSTEM_GENBUF);
    EXPECT_EQ(count(TracePaneText(), marker), before + 1);
    // An unnamed status is still stored and traced, under the UNKOWN name.
    s.SetStatus(77);
    EXPECT_NE(TracePaneText().find("Status set to: UNKOWN"), std::string::npos);
    // Removing the instance traces "Delete Instance" first and then erases its item, so the state
    // is left as it was found.
    TraceRemoveInstance(6123);
}

TEST(InstanceSettings, SpeechModeRangesOrderAndReset) {
    CSpeechMode m;
    TtsSpeechMode got{};
    // A fresh object must equal kDefaults byte for byte.
    m.Get(&got);
    EXPECT_EQ(memcmp(&got, &CSpeechMode::kDefaults, sizeof got), 0);
    // Volume is stored before the speed fails; pitch after it is not.
    EXPECT_EQ(m.Set(0, {5, 7, 12, -1, -1, -1}), -14);
    m.Get(&got);
    EXPECT_EQ(got.volume, 5);
    EXPECT_EQ(got.speed, 5);
    EXPECT_EQ(got.pitch, 5);
    // Speaker comes before speed: both a bad speaker and a bad pitch stop early.
    EXPECT_EQ(m.Set(0, {-1, -1, 3, 0, -1, -1}), -14);
    m.Get(&got);
    EXPECT_EQ(got.speed, 5);
    // Accepted ranges by field: volume 0..9, pitch 1..9, speed 1..9, speaker 1..9, silence 0..9,
    // readMode 0..3. Each row pushes one field just past its bound. -2 is refused because only -1
    // means "keep".
    const struct {
        TtsSpeechMode mode;
        int32_t result;
    } ranges[] = {
        {{0, 1, 1, 1, 0, 0}, 0},     {{9, 9, 9, 9, 9, 3}, 0},     {{10, -1, -1, -1, -1, -1}, -14},
        {{-1, 0, -1, -1, -1, -1}, -14}, {{-1, -1, 0, -1, -1, -1}, -14}, {{-1, -1, -1, 10, -1, -1}, -14},
        {{-1, -1, -1, -1, 10, -1}, -14}, {{-1, -1, -1, -1, -1, 4}, -14}, {{-2, -1, -1, -1, -1, -1}, -14},
    };
    for (const auto& r : ranges) EXPECT_EQ(m.Set(0, r.mode), r.result) << r.mode.volume << " " << r.mode.readMode;
    // A first argument of 1 ignores the fields and restores the defaults: volume 8, pitch 5, speed
    // 5, speaker 1, silence 2, readMode 2.
    EXPECT_EQ(m.Set(1, {-1, -1, -1, -1, -1, -1}), 0);
    m.Get(&got);
    const TtsSpeechMode defaults{8, 5, 5, 1, 2, 2};
    EXPECT_EQ(memcmp(&got, &defaults, sizeof got), 0);
}

TEST(InstanceSettings, NotifyMaskMapAndCallbackDisable) {
    // Maps each mask bit to its table index. The map is not in order: 0x10 and 0x20 go to 5 and 4,
    // 0x80 jumps to 8, 0x1000 goes to 10, and 0x200..0x800 go to 13..15. Indices 7, 11 and 12 have
    // no bit.
    const struct {
        uint32_t bit;
        int32_t index;
    } map[] = {{0x1, 0},  {0x2, 1},   {0x4, 2},   {0x8, 3},   {0x10, 5},  {0x20, 4},   {0x40, 6},
               {0x80, 8}, {0x100, 9}, {0x200, 13}, {0x400, 14}, {0x800, 15}, {0x1000, 10}};
    for (const auto& m : map) {
        EXPECT_EQ(CNotifyState::IndexOfBit(m.bit), m.index) << m.bit;
        CNotifyState n;
        // A single-bit mask on the window target must enable only the mapped index and store 77
        // there, leaving every other entry 0.
        ASSERT_EQ(n.Set(static_cast<int32_t>(m.bit), 77, CNotifyState::kWindow), 0);
        TtsNotifyTable w{}, c{};
        n.Get(&w, &c);
        for (int32_t i = 0; i < kNotifyEvents; ++i) {
            EXPECT_EQ(w.enabled[i], i == m.index ? 1 : 0) << m.bit << " " << i;
            EXPECT_EQ(w.value[i], i == m.index ? 77 : 0);
        }
        // Both tables report a marker mask of 255 whichever entry was set.
        EXPECT_EQ(w.markerMask, 255);
        EXPECT_EQ(c.markerMask, 255);
    }
    // 0x2000 is the first bit past the thirteen mapped ones.
    EXPECT_EQ(CNotifyState::IndexOfBit(0x2000), -1);

    CNotifyState n;
    n.Set(0x1FFF | 0x2000, 5, CNotifyState::kCallback);  // bits past the 13th are ignored
    // On the callback target, value 0 disables the entry: index 5 ends up with both enabled and
    // value 0.
    n.Set(0x10, 0, CNotifyState::kCallback);
    TtsNotifyTable w{}, c{};
    n.Get(&w, &c);
    for (int32_t i = 0; i < kNotifyEvents; ++i) {
        // The indices reached by the thirteen mapped bits. Every one is enabled on the callback
        // table except 5, and the window table stays untouched.
        const bool mapped = i <= 6 || i == 8 || i == 9 || i == 10 || (i >= 13 && i <= 15);
        EXPECT_EQ(c.enabled[i], mapped && i != 5 ? 1 : 0) << i;
        EXPECT_EQ(w.enabled[i], 0);
    }
    EXPECT_EQ(c.value[5], 0);
    // A window entry is enabled even with value 0.
    n.Set(0x10, 0, CNotifyState::kWindow);
    n.Get(&w, &c);
    EXPECT_EQ(w.enabled[5], 1);
    // A target number other than window or callback is refused with -14.
    EXPECT_EQ(n.Set(1, 1, 3), -14);
}

TEST(InstanceSettings, SystemModeFlagsAndSpeakType) {
    COutputFlags f;
    // A fresh object holds the flag word 256 and speak type 1.
    EXPECT_EQ(f.GetFlags(), 256);
    EXPECT_EQ(f.GetSpeakType(), 1);
    const struct {
        int32_t flags, speakType;
    } cases[] = {{0x2 | 0x4, 2}, {0x4 | 0x8, 4}, {0x1 | 0x2, 1}, {0x8 | 0x200, 1}, {0x2, 2}, {0x200, 2}};
    for (const auto& c : cases) {
        f.Set(c.flags);
        EXPECT_EQ(f.GetFlags(), c.flags);
        EXPECT_EQ(f.GetSpeakType(), c.speakType) << c.flags;
    }
    // Test answers 1 if any bit of its argument is set. The last word was 0x200, so 0x208 gives 1
    // although 0x8 alone gives 0.
    EXPECT_EQ(f.Test(0x200), 1);
    EXPECT_EQ(f.Test(0x8), 0);
    EXPECT_EQ(f.Test(0x208), 1);
}

// A system with one instance created with client value 31 and no engine selected.
class InstanceTest : public ::testing::Test {
protected:
    // Writes dictionary files, gives their paths, and is armed in the tests to make the dictionary
    // engine fail with a chosen code.
    lcetest::TestDict dict;
    std::unique_ptr<CTtsSystem> sys;
    std::shared_ptr<CClientInst> inst;

    void SetUp() override {
        sys = std::make_unique<CTtsSystem>();
        int32_t id = 0;
        ASSERT_EQ(sys->CreateInstance(&id, 31, nullptr), 0);
        inst = sys->FindInstance(id);
        ASSERT_NE(inst, nullptr);
    }

    // Reads the code and module the instance last recorded.
    TtsErrInfo lastError() {
        TtsErrInfo e{};
        inst->TtsInstGetLastErrMsg(&e);
        return e;
    }
    // Writes the entries to a file, loads it as a user dictionary, and returns the handle.
    int32_t load(const std::string& file, const lcetest::Entries& entries) {
        int32_t h = 0;
        EXPECT_EQ(inst->TtsInstLoadUsrDict(&h, dict.write(file, entries).c_str(), 0), 0);
        return h;
    }
};

TEST_F(InstanceTest, SettingsWithoutAnEngine) {
    // Frequency: the status gate, the code set, kept unchecked.
    const struct {
        int32_t status, code, result, stored;
    } freq[] = {{M_SYSTEM_SPEAK, 11, -29, 10}, {M_SYSTEM_IDLE, 9, -13, 10}, {M_SYSTEM_IDLE, 22, 0, 22},
                {M_SYSTEM_PAUSE, 7, 0, 7},     {M_SYSTEM_IDLE, 0, -13, 7}};
    // Rows run in order, and each stored code carries into the next row. In SPEAK the gate refuses
    // with -29 and the initial 10 stays. Codes 9 and 0 are refused with -13. 22 and then 7 (while
    // paused) are stored.
    for (const auto& f : freq) {
        inst->SetStatus(f.status);
        EXPECT_EQ(inst->TtsInstSetFreq(f.code), f.result) << f.code;
        int32_t code = 0;
        inst->TtsInstGetFreq(&code);
        EXPECT_EQ(code, f.stored);
    }
    inst->SetStatus(M_SYSTEM_IDLE);

    // Accepted symbol codes are 1..127. The last accepted one, 127, is what CmdSymbol reports.
    for (const auto& [code, result] : {std::pair{0, -14}, {1, 0}, {127, 0}, {128, -14}, {-1, -14}})
        EXPECT_EQ(inst->TtsInstSetCmdSymbol(code), result) << code;
    EXPECT_EQ(inst->CmdSymbol(), 127);

    TtsSpeechMode mode{3, -1, -1, -1, -1, 1};
    EXPECT_EQ(inst->TtsInstSetSpeechMode(0, &mode), 0);
    // Set succeeded and stored the values, as the app info below shows, but reading them back
    // without an engine gives -41.
    EXPECT_EQ(inst->TtsInstGetSpeechMode(&mode), -41);
    inst->TtsInstSetSystemMode(0x8 | 0x2);
    EXPECT_EQ(inst->TtsInstCheckSystemMode(8), 1);
    EXPECT_EQ(inst->SpeakType(), 2);
    inst->TtsInstSetRealTextMode(2);
    EXPECT_EQ(inst->TtsInstGetRealTextMode(), 2);

    TtsAppInfo app;
    // Filling with 0x55 first shows any field the call leaves unwritten, which is why app.zero is
    // checked.
    memset(&app, 0x55, sizeof app);
    ASSERT_EQ(inst->TtsInstGetAppInfo(&app), 0);
    EXPECT_EQ(app.instanceId, inst->Id());
    EXPECT_EQ(app.unused, 31);  // the client value of the slot
    EXPECT_EQ(app.engineIndex, 0);
    EXPECT_EQ(app.userDictCount, 0);
    // 0x8 | 0x2 as set above.
    EXPECT_EQ(app.systemMode, 0xA);
    const int32_t speech[6] = {3, 5, 5, 1, 2, 1};
    EXPECT_EQ(memcmp(app.speechMode, speech, sizeof speech), 0);
    // 7 is the last code accepted in the frequency table, because the final row, 0, was refused.
    EXPECT_EQ(app.frequency, 7);
    EXPECT_EQ(app.zero, 0);

    int32_t device = 0;
    EXPECT_EQ(inst->TtsInstGetDevice(&device), 0);
    EXPECT_EQ(device, 1);
    EXPECT_EQ(inst->SupportsPhonString(), 1);
}

// With no engine, the conversions and engine queries answer -41. Context and current-voice calls
// answer -14 instead, and the engine index reads 0.
TEST_F(InstanceTest, ConversionsAndEngineCallsNeedAnEngine) {
    char text[64] = "a";
    int32_t n = 1, m = 0;
    int16_t ipa[8] = {};
    char16_t wide[4] = u"a";
    TtsVoiceMode vm{};
    EXPECT_EQ(inst->TtsInstConvHT2HTP(text, &n, text, &m, 0), -41);
    EXPECT_EQ(inst->TtsInstHTP2IPA("a", ipa, 8, &n), -41);
    EXPECT_EQ(inst->TtsInstIPA2HTP(ipa, text, 8, &n), -41);
    EXPECT_EQ(inst->TtsInstConvEscCmd(0, 0, 0), -41);
    EXPECT_EQ(inst->TtsInstConvertUnicode(wide, 1, text, 0, nullptr), -41);
    EXPECT_EQ(inst->TtsInstConvertTtsCode(text, 1, wide, 0, nullptr), -41);
    EXPECT_EQ(inst->TtsInstGetIPASymbol(nullptr, nullptr, nullptr), -41);
    EXPECT_EQ(inst->TtsInstGenG2PStr(0, 0, text, &n), -41);
    EXPECT_EQ(inst->TtsInstGetAboutText(text), -41);
    EXPECT_EQ(inst->TtsInstVoiceMode(-2222, &vm), -41);
    EXPECT_EQ(inst->TtsInstGetVisual(1, ipa), -41);
    EXPECT_EQ(inst->TtsInstGetEngine(), 0);
    EXPECT_EQ(inst->TtsInstSelectCtxModeEx(1), -14);
    TtsVoiceEntry v{};
    EXPECT_EQ(inst->TtsInstGetCurrentVoiceInfo(&v), -14);
}

// Engine codes -14, -16, -300, 0 and 1 map to 0. Each listed code that has no specific client code
// maps to -32.
TEST_F(InstanceTest, MapDictEngineErrorTable) {
    const struct {
        int32_t engine, client;
    } table[] = {{-13, -18}, {-10, -37}, {-7, -36}, {-6, -24}, {-5, -3},  {-2, -1},  {-14, 0},
                 {-16, 0},   {-300, 0},  {0, 0},    {1, 0},    {-15, -32}, {-12, -32}, {-11, -32},
                 {-9, -32},  {-8, -32},  {-4, -32}, {-3, -32}, {-1, -32}};
    for (const auto& t : table) {
        // A -20 from the API module is recorded first, so a zero answer visibly leaves the earlier
        // error in place.
        inst->ErrorInfo()->SetError(-20, kErrModuleApi);
        EXPECT_EQ(inst->MapDictEngineError(t.engine), t.client) << t.engine;
        const TtsErrInfo e = lastError();
        // A zero answer records nothing.
        EXPECT_EQ(e.code, t.client == 0 ? -20 : t.client) << t.engine;
        EXPECT_STREQ(e.module, t.client == 0 ? kErrModuleApi : kErrModuleDictionary);
    }
}

TEST_F(InstanceTest, DictionaryOperationsMapTheEngineAnswers) {
    const int32_t h = load("d.txt", {{"alpha", "a1"}, {"beta", "b1"}});
    // The first user dictionary of an instance gets handle 8000.
    EXPECT_EQ(h, 8000);
    EXPECT_EQ(inst->TtsInstEnableUsrDict(h, 0), 0);
    EXPECT_EQ(inst->TtsInstEnableUsrDict(h, 1), 0);
    // An unknown handle is refused with -19, and that code is recorded.
    EXPECT_EQ(inst->TtsInstEnableUsrDict(9999, 1), -19);
    EXPECT_EQ(lastError().code, -19);

    // Adds: checks before the engine, then its answers.
    const std::string word41(41, 'w'), trans1025(1025, 't');
    const struct {
        const char* word;
        const char* trans;
        int32_t engine;  // 0: the engine answers normally
        int32_t result;
        int32_t recorded;  // the last error after it
    } adds[] = {
        {nullptr, "x", 0, -14, -14}, {"w", nullptr, 0, -14, -14}, {word41.c_str(), "x", 0, -35, -35},
        {"w", trans1025.c_str(), 0, -35, -35}, {"gamma", "g1", 0, 0, 0}, {"delta", "d", -10, -37, -37},
        // The engine's own code is recorded as it maps.
        {"delta", "d", -8, -35, -32}, {"delta", "d", -3, -4, -32}, {"delta", "d", -7, -36, -36},
        {"delta", "d", -11, -32, -32},
    };
    for (const auto& a : adds) {
        // Arms the test dictionary to answer with the row's engine code. Rows with 0 leave it
        // answering normally.
        if (a.engine) dict.fail(10, a.engine, 1);
        // For engine -8 and -3 the returned code (-35, -4) differs from the recorded one (-32).
        EXPECT_EQ(inst->TtsInstAddUsrDictEntry(h, a.word, a.trans), a.result) << a.engine;
        if (a.result != 0) {
            EXPECT_EQ(lastError().code, a.recorded) << a.engine;
            EXPECT_STREQ(lastError().module, kErrModuleDictionary);
        }
    }
    EXPECT_EQ(inst->TtsInstAddUsrDictEntry(9999, "w", "x"), -19);
    const std::string word40(40, 'w');
    EXPECT_EQ(inst->TtsInstAddUsrDictEntry(h, word40.c_str(), "x"), 0);

    char word[41] = {}, trans[1024] = {};
    ASSERT_EQ(inst->TtsInstGetUsrDictEntry(h, 0, word, trans), 0);
    EXPECT_NE(word[0], 0);
    EXPECT_NE(trans[0], 0);
    // Index 500 is past the entries and gives -34, which is also recorded.
    EXPECT_EQ(inst->TtsInstGetUsrDictEntry(h, 500, word, trans), -34);
    EXPECT_EQ(lastError().code, -34);
    EXPECT_EQ(inst->TtsInstGetUsrDictEntry(h, 0, word, nullptr), -14);
    dict.fail(7, -2, 1);
    // The engine's -2 maps to -1, as in the map table.
    EXPECT_EQ(inst->TtsInstGetUsrDictEntry(h, 0, word, trans), -1);

    // With index -1 the entry is found by its word. A word that is not present gives -1, and a
    // null word gives -14.
    EXPECT_EQ(inst->TtsInstUpdateUsrDictEntry(h, -1, "gamma", "g2"), 0);
    EXPECT_EQ(inst->TtsInstUpdateUsrDictEntry(h, -1, nullptr, "x"), -14);
    EXPECT_EQ(inst->TtsInstUpdateUsrDictEntry(h, 500, "x", "y"), -34);
    EXPECT_EQ(inst->TtsInstUpdateUsrDictEntry(h, -1, "nothing", "y"), -1);

    EXPECT_EQ(inst->TtsInstDeleteUsrDictEntry(h, -1, "gamma"), 0);
    // The entry is gone after the first delete, so a second one gets -1.
    EXPECT_EQ(inst->TtsInstDeleteUsrDictEntry(h, -1, "gamma"), -1);
    EXPECT_EQ(inst->TtsInstDeleteUsrDictEntry(h, -1, nullptr), -14);

    TtsUsrDictInfo info{};
    EXPECT_EQ(inst->TtsInstGetUsrDictInfo(h, &info), 0);
    EXPECT_EQ(inst->TtsInstGetUsrDictInfo(9999, &info), -19);
    EXPECT_EQ(lastError().code, -32) << "the engine's -1 is recorded as it maps";
    EXPECT_STREQ(lastError().module, kErrModuleDictionary);
    EXPECT_EQ(inst->TtsInstGetUsrDictInfo(h, nullptr), -14);
    TtsUsrDictList list{};
    EXPECT_EQ(inst->TtsInstGetUsrDictList(&list), 0);
    // Only the dictionary loaded above is listed.
    EXPECT_EQ(list.count, 1);

    // A null path gives -2, and an engine -6 on save maps to -24.
    EXPECT_EQ(inst->TtsInstSaveUsrDict(h, nullptr), -2);
    EXPECT_EQ(inst->TtsInstSaveUsrDict(h, dict.env.path("saved.dct").c_str()), 0);
    dict.fail(11, -6, 1);
    EXPECT_EQ(inst->TtsInstSaveUsrDict(h, dict.env.path("saved.dct").c_str()), -24);
    EXPECT_EQ(inst->TtsInstSaveUsrDict(9999, dict.env.path("saved.dct").c_str()), -19);

    dict.fail(6, -11, 1);
    // The engine's -11 on unload maps to -32. A second dictionary, loaded empty, then unloads once
    // and is unknown the second time.
    EXPECT_EQ(inst->TtsInstUnloadUsrDict(h), -32);
    const int32_t again = load("e.txt", {});
    EXPECT_EQ(inst->TtsInstUnloadUsrDict(again), 0);
    EXPECT_EQ(inst->TtsInstUnloadUsrDict(again), -19);
}

// The section is not owned by a thread: a leave from another thread releases it, and an extra
// leave still lets the next enter hold it.
TEST_F(InstanceTest, TheSectionMayBeLeftByAnotherThread) {
    inst->EnterSection();
    EXPECT_TRUE(inst->SectionHeld());
    std::thread([&] { inst->LeaveSection(); }).join();
    EXPECT_FALSE(inst->SectionHeld());
    // Leaving again lets nobody in twice.
    inst->LeaveSection();
    inst->EnterSection();
    EXPECT_TRUE(inst->SectionHeld());
    inst->LeaveSection();
    inst->EnterAppendSection();
    inst->LeaveCriticalSection();
}

// Both events start signalled. PcmGenEventReset is true exactly while the PCM event is reset by
// ResetPcmGenEvent, and false again after SetPcmGenEvent.
TEST_F(InstanceTest, EventsStartSignalledAndThePcmFlagFollowsTheEvent) {
    EXPECT_TRUE(inst->StopEvent().isSet());
    EXPECT_TRUE(inst->PcmEvent().isSet());
    EXPECT_FALSE(inst->PcmGenEventReset());
    inst->ResetPcmGenEvent();
    EXPECT_FALSE(inst->PcmEvent().isSet());
    EXPECT_TRUE(inst->PcmGenEventReset());
    inst->SetPcmGenEvent();
    // wait(0) returns at once, and it returns true because the event is signalled.
    EXPECT_TRUE(inst->PcmEvent().wait(0));
    EXPECT_FALSE(inst->PcmGenEventReset());
    // rfind with position 0 can only match at the start, so this checks that the name begins with
    // "Stop ".
    EXPECT_NE(inst->StopEventName().rfind("Stop ", 0), std::string::npos);
    EXPECT_NE(inst->PcmEventName().rfind("Pcm Data ", 0), std::string::npos);
}

}  // namespace
