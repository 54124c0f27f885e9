// Engine, context and voice selection of a speech instance against the
// recording fake engine (registered as German and French) and the real
// American English engine.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "fake_engine.h"
#include "platform/hresult.h"
#include "platform/registry.h"
#include "server/client_inst.h"
#include "server/system.h"
#include "engine_rows.h"
#include "registry_setup.h"
#include "testdict_fixture.h"
#include "vc_test_env.h"

namespace {

using servertest::kBase;
using servertest::registerModule;
using servertest::setString;
using servertest::addContexts;
using servertest::addVoices;
using servertest::FakeCopy;

// American English (real, 1), German (fake, 2) and French (fake, 3). German
// has three contexts and two common ones, and a voice row with variants:
// Anna22 (variant), Anna, Hans, Anna8 (variant).
class SelectTest : public ::testing::Test {
protected:
    lcetest::TestDict dict;
    // Copies of the fake engine, written into the test directory and registered under the German
    // and French engine entries.
    FakeCopy german, french;
    std::unique_ptr<CTtsSystem> sys;
    std::shared_ptr<CClientInst> inst;

    void SetUp() override {
        // Registers two modules from the build directory. With the two fake ones these give the
        // three-engine table the tests expect.
        registerModule(std::string(VC_BIN_DIR) + "/VCENUC10.so");
        registerModule(std::string(VC_BIN_DIR) + "/VCENUG10.so");
        german.make(dict.env.path("fakegerman.so"));
        french.make(dict.env.path("fakefrench.so"));
        setString(plat::kRegLocalMachine, kBase + "Engines", "German", german.path);
        setString(plat::kRegLocalMachine, kBase + "Engines", "French", french.path);
        addContexts("DEU", "German", {{"Plain", "text"}, {"Mail", "email"}, {"Math", "math"}});
        // Contexts with no language: each engine lists them after its own.
        addContexts("common", nullptr, {{"CommonA", "ca"}, {"CommonB", "cb"}});
        // Anna22 and Anna8 share the voice name Anna, so they fold into one voice. "/v/ANNA.so"
        // differs from "/v/anna.so" only in case and is treated as a repeat in the pass info.
        addVoices("DEU", "German",
                  {{"Anna22", "Anna", "/v/anna22.so", "Female", "Adult", "22"},
                   {"Anna", "Anna", "/v/anna.so", "Female", "Adult", "11"},
                   {"Hans", "Hans", "/v/hans.so", "Male", "Elderly", "11"},
                   {"Anna8", "Anna", "/v/ANNA.so", "Female", "Adult", "8"}});
        create();
    }

    // Drops the instance before replacing the system, so the instance never outlives the system
    // that made it. A new system picks up registry rows added since the last one.
    void create() {
        inst.reset();
        sys = std::make_unique<CTtsSystem>();
        int32_t id = 0;
        ASSERT_EQ(sys->CreateInstance(&id, 0, nullptr), 0);
        inst = sys->FindInstance(id);
        ASSERT_NE(inst, nullptr);
    }

    // Instance first, then system, for the same reason as in create().
    void TearDown() override {
        inst.reset();
        sys.reset();
    }

    // The log line the fake engine writes for one call, so expected call sequences can be built by
    // concatenating lines.
    static std::string call(int32_t ordinal, int32_t handle, int32_t value) {
        return fakeengine::line(ordinal, handle, value);
    }
};

TEST_F(SelectTest, SelectingFillsThePassInfoAndStartsAtContextAndVoiceOne) {
    const TtsEngineTable table = sys->GetEngineList();
    ASSERT_EQ(table.count, 3);
    ASSERT_STREQ(table.records[1].language, "German");
    // Engine indices start at 1, so index 2 is records[1], German.
    ASSERT_EQ(inst->SelectEngine(2, 0), 0);
    EXPECT_EQ(inst->TtsInstGetEngine(), 2);
    EXPECT_STREQ(inst->Language(), "German");
    EXPECT_EQ(inst->Context(), 1);
    EXPECT_EQ(inst->Voice(), 1);

    const TtsPassInfo& p = *german.control.lastPassInfo();
    EXPECT_STREQ(p.g2pPath, table.records[1].g2pPath);
    const char* voices[] = {"/v/anna22.so", "/v/anna.so", "/v/hans.so"};  // "/v/ANNA.so" repeats one
    // Four voice rows but three paths, because the case-differing repeat is dropped. The slot
    // after the last path is empty.
    ASSERT_EQ(p.vfCount, 3);
    for (int i = 0; i < 3; ++i) EXPECT_STREQ(p.vfPaths[i], voices[i]);
    EXPECT_STREQ(p.vfPaths[3], "");
    const char* names[] = {"text", "email", "math", "ca", "cb"};
    // Three German contexts followed by the two common ones, each carried with its short name and
    // its path.
    ASSERT_EQ(p.ppCount, 5);
    for (int i = 0; i < 5; ++i) {
        EXPECT_STREQ(p.ppNames[i], names[i]);
        EXPECT_EQ(std::string(p.ppPaths[i]), std::string("/t/") + names[i] + ".so");
    }
    EXPECT_STREQ(p.ppNames[5], "");
    // The engine instance gets both dictionary engines and the frequency.
    const std::string log = german.log();
    // The engine instance is created with both dictionary engine handles as its final arguments.
    EXPECT_NE(log.find("," + std::to_string(inst->DictEngineA()) + "," + std::to_string(inst->DictEngineB()) + ")"),
              std::string::npos);
    const int32_t h = inst->Core()->Handle();
    // Ordinal 6 carries the frequency code, here the initial 10.
    EXPECT_NE(log.find(call(6, h, 10)), std::string::npos);
    // The system's engine description carries the current voice's gender.
    TtsEngineInfo description{};
    ASSERT_EQ(sys->GetEngineInfo(inst->Id(), 2, &description), 0);
    EXPECT_EQ(description.currentVoice, kGenderFemale);

    // Selecting it again changes nothing.
    ASSERT_EQ(inst->TtsInstSelectCtxModeEx(3), 0);
    ASSERT_EQ(inst->TtsInstSetFreq(8), 0);
    german.control.clearLog();
    CCoreObject* core = inst->Core();
    EXPECT_EQ(inst->SelectEngine(2, 0), 0);
    EXPECT_EQ(german.log(), "");
    EXPECT_EQ(inst->Core(), core);
    EXPECT_EQ(inst->Context(), 3);
    int32_t freq = 0;
    inst->TtsInstGetFreq(&freq);
    EXPECT_EQ(freq, 8);
}

TEST_F(SelectTest, ContextsOfTheLanguageThenTheCommonOnes) {
    ASSERT_EQ(inst->SelectEngine(2, 0), 0);
    const int32_t h = inst->Core()->Handle();
    german.control.clearLog();
    EXPECT_EQ(inst->TtsInstSelectCtxModeEx(5), 0);
    // Context 5 reaches the engine as 4, a zero-based number.
    EXPECT_EQ(german.log(), call(13, h, 4));
    EXPECT_EQ(inst->Context(), 5);
    // Only 1..5 exist: three German contexts and two common ones.
    for (int32_t bad : {6, 0, -1}) EXPECT_EQ(inst->TtsInstSelectCtxModeEx(bad), -14) << bad;
    // An engine answer of -898 becomes -14, while -7 is passed through. Neither changes the
    // current context.
    german.control.setResult(13, -898);
    EXPECT_EQ(inst->TtsInstSelectCtxModeEx(2), -14);
    german.control.setResult(13, -7);
    EXPECT_EQ(inst->TtsInstSelectCtxModeEx(2), -7);
    EXPECT_EQ(inst->Context(), 5);

    TtsCtxModeEntry cur{};
    ASSERT_EQ(inst->TtsInstGetCurrentCtxModeInfo(&cur), 0);
    EXPECT_EQ(cur.number, 5);
    EXPECT_STREQ(cur.text2, "cb");

    TtsCtxModeInfo info{};
    ASSERT_EQ(inst->TtsInstGetCtxModeInfoEx(2, &info), 0);
    EXPECT_STREQ(info.language, "German");
    // count holds the language's own contexts, the common ones follow as entries 4 and 5, and
    // entry 6 ends the list with number 0.
    EXPECT_EQ(info.count, 3);  // the common ones follow the count
    const char* commands[] = {"text", "email", "math", "ca", "cb"};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(info.contexts[i].number, i + 1);
        EXPECT_STREQ(info.contexts[i].text2, commands[i]);
    }
    EXPECT_STREQ(info.contexts[1].text1, "V1.0M");
    EXPECT_STREQ(info.contexts[1].text3, "Mail text");
    EXPECT_STREQ(info.contexts[1].text4, "Maker Mail");
    EXPECT_EQ(info.contexts[5].number, 0);
    // Engine indices 0 and 4 are outside the three engines. French has no context row, which gives
    // -32.
    EXPECT_EQ(inst->TtsInstGetCtxModeInfoEx(0, &info), -28);
    EXPECT_EQ(inst->TtsInstGetCtxModeInfoEx(4, &info), -28);
    EXPECT_EQ(inst->TtsInstGetCtxModeInfoEx(3, &info), -32);  // French has no contexts
}

TEST_F(SelectTest, VoicesVariantsAndFrequencies) {
    ASSERT_EQ(inst->SelectEngine(2, 0), 0);
    const int32_t h = inst->Core()->Handle();

    TtsVoiceInfo info{};
    ASSERT_EQ(inst->TtsInstGetVoiceInfo(&info), 0);
    EXPECT_STREQ(info.language, "German");
    // Two voices: Anna, with its variant rows folded in, and Hans. They are numbered in list
    // order.
    ASSERT_EQ(info.count, 2);
    EXPECT_EQ(info.voices[0].number, 1);
    EXPECT_STREQ(info.voices[0].name, "Anna");
    EXPECT_EQ(info.voices[0].gender, kGenderFemale);
    EXPECT_EQ(info.voices[0].age, kAgeAdult);
    EXPECT_STREQ(info.voices[0].version, "V1.0Anna");
    EXPECT_EQ(info.voices[1].number, 2);
    EXPECT_EQ(info.voices[1].gender, kGenderMale);
    EXPECT_EQ(info.voices[1].age, kAgeElderly);

    // Voice numbers to list positions (the selected voice maps to itself).
    const struct {
        int32_t number, in, result, out;
    } maps[] = {{2, 0, 0, 3}, {1, 0, 0, 1}, {5, 0, -40, 0}, {5, 7, 0, 7}};
    for (const auto& m : maps) {
        int32_t index = m.in;
        EXPECT_EQ(inst->MapVoiceId(m.number, &index), m.result) << m.number;
        EXPECT_EQ(index, m.out) << m.number;
    }

    german.control.clearLog();
    ASSERT_EQ(inst->TtsInstSelectVoice(2, 0), 0);
    // Voice 2 reaches the engine as 1, and the frequency 10 is sent again after it.
    EXPECT_EQ(german.log(), call(12, h, 1) + call(6, h, 10));
    EXPECT_EQ(inst->Voice(), 2);
    german.control.clearLog();
    EXPECT_EQ(inst->TtsInstSelectVoice(2, 0), 0);
    EXPECT_EQ(german.log(), "");
    EXPECT_EQ(inst->TtsInstSelectVoice(2, 0x100), 0);  // only the low byte counts
    EXPECT_EQ(german.log(), "");
    // With 1 in the low byte, voice 3 goes to the engine as 2, while Voice() keeps reporting 2.
    EXPECT_EQ(inst->TtsInstSelectVoice(3, 1), 0);
    EXPECT_EQ(german.log(), call(12, h, 2) + call(6, h, 10));
    EXPECT_EQ(inst->Voice(), 2);
    // -899 from the engine becomes -40, and -5 is passed through. The current voice stays 2 in
    // both cases.
    german.control.setResult(12, -899);
    EXPECT_EQ(inst->TtsInstSelectVoice(4, 0), -40);
    german.control.setResult(12, -5);
    EXPECT_EQ(inst->TtsInstSelectVoice(4, 0), -5);
    german.control.setResult(12, fakeengine::kNormal);
    EXPECT_EQ(inst->Voice(), 2);

    TtsVoiceEntry cur{};
    ASSERT_EQ(inst->TtsInstGetCurrentVoiceInfo(&cur), 0);
    EXPECT_STREQ(cur.name, "Anna");
    EXPECT_EQ(cur.number, 2);
    char uuid[256] = {};
    ASSERT_EQ(inst->TtsInstGetCurrentVoiceUuid(uuid), 0);
    EXPECT_STREQ(uuid, "{DEUAnna}");

    // The records of Anna offering a frequency; the main record wins.
    const struct {
        int32_t code, index;
    } freqs[] = {{8, 4}, {22, 1}, {11, 2}, {7, 99}};
    for (const auto& f : freqs) {
        int32_t index = 99;
        EXPECT_EQ(inst->FindVoiceForFreq(f.code, &index), 0);
        EXPECT_EQ(index, f.index) << f.code;
    }

    // By class: 1 male, 2 female; the n-th of the class.
    ASSERT_EQ(inst->TtsInstSelectVoice(1, 0), 0);
    EXPECT_EQ(inst->SelectVoiceByGender(1, 1), 0);
    EXPECT_EQ(inst->Voice(), 3);
    EXPECT_EQ(inst->SelectVoiceByGender(2, 1), 0);
    EXPECT_EQ(inst->Voice(), 2);
    for (const auto& [cls, n] : {std::pair{1, 2}, {4, 1}, {8, 1}, {3, 1}, {16, 1}})
        EXPECT_EQ(inst->SelectVoiceByGender(cls, n), -1) << cls << " " << n;
}

TEST_F(SelectTest, EngineCallsWithAnEngine) {
    ASSERT_EQ(inst->SelectEngine(2, 0), 0);
    // The engine ends its code-point list after the caller's maximum.
    std::vector<int16_t> ipa(500, -1);
    int32_t count = 0;
    EXPECT_EQ(inst->TtsInstHTP2IPA("a", ipa.data(), 500, &count), 0);
    EXPECT_EQ(count, 500);
    EXPECT_EQ(ipa[499], 7);
    TtsVoiceMode mode{};
    german.control.clearLog();
    // -2222 and -1111 are accepted and logged as ordinals 32 and 31, in that order. 0 is refused
    // with -14.
    EXPECT_EQ(inst->TtsInstVoiceMode(-2222, &mode), 0);
    EXPECT_EQ(inst->TtsInstVoiceMode(-1111, &mode), 0);
    EXPECT_EQ(inst->TtsInstVoiceMode(0, &mode), -14);
    const std::string log = german.log();
    EXPECT_EQ(log.substr(0, 3), "32(");
    EXPECT_NE(log.find("\n31("), std::string::npos);
    char about[300] = {};
    EXPECT_EQ(inst->TtsInstGetAboutText(about), 0);
    EXPECT_STREQ(about, "Fake engine");
}

// The frequency 22 is set before the engine exists. At selection, each code the engine refuses
// falls back in the order 22, 11, 8, and when all three are refused 22 is kept.
TEST_F(SelectTest, RefusedFrequenciesFallBackInOrder) {
    const struct {
        std::vector<int32_t> refused;
        int32_t stored;
    } cases[] = {{{22}, 11}, {{22, 11}, 8}, {{22, 11, 8}, 22}, {{}, 22}};
    for (const auto& c : cases) {
        // Clears the refusals and starts a new system, so each case selects from no engine.
        german.control.reset();
        for (int32_t r : c.refused) german.control.refuseRate(r);
        create();
        ASSERT_EQ(inst->TtsInstSetFreq(22), 0);
        ASSERT_EQ(inst->SelectEngine(2, 0), 0);
        int32_t freq = 0;
        inst->TtsInstGetFreq(&freq);
        EXPECT_EQ(freq, c.stored) << c.refused.size();
    }
    // With an engine the engine decides.
    german.control.refuseRate(10);
    EXPECT_EQ(inst->TtsInstSetFreq(10), -13);
    EXPECT_EQ(inst->TtsInstSetFreq(8), 0);
    int32_t freq = 0;
    inst->TtsInstGetFreq(&freq);
    EXPECT_EQ(freq, 8);
}

TEST_F(SelectTest, AFailedSelectionKeepsThePreviousEngine) {
    ASSERT_EQ(inst->SelectEngine(2, 0), 0);
    ASSERT_EQ(inst->TtsInstSelectCtxModeEx(2), 0);
    CCoreObject* core = inst->Core();
    CEngineModule* module = core->Module();
    // Every refused selection must leave the German engine, core, module, context and cache
    // exactly as they were, with the engine still answering calls.
    auto check = [&](const char* step) {
        EXPECT_EQ(inst->TtsInstGetEngine(), 2) << step;
        EXPECT_EQ(inst->Core(), core) << step;
        EXPECT_EQ(core->Module(), module) << step;
        EXPECT_STREQ(inst->Language(), "German") << step;
        EXPECT_EQ(inst->Context(), 2) << step;
        EXPECT_EQ(german.control.liveInstances(), 1) << step;
        EXPECT_EQ(french.control.liveInstances(), 0) << step;
        // Only the German module stays in the cache.
        CEngineModule* list = sys->GetModuleList(2);
        ASSERT_NE(list, nullptr) << step;
        EXPECT_EQ(list, module) << step;
        EXPECT_EQ(list->GetNext(), nullptr) << step;
        EXPECT_EQ(module->GetRefCount(), 1) << step;
        // The kept engine still answers.
        german.control.clearLog();
        EXPECT_EQ(inst->TtsInstSelectCtxModeEx(2 + 1), 0) << step;
        EXPECT_EQ(inst->TtsInstSelectCtxModeEx(2), 0) << step;
    };
    // Failures in order: indices 0 and 4 are out of range (-28), French has no contexts (-32) and
    // then no voices (-40), a pass info refused with -5 is passed through, and an engine instance
    // refused with -26 gives -25.
    EXPECT_EQ(inst->SelectEngine(0, 0), -28);
    check("index 0");
    EXPECT_EQ(inst->SelectEngine(4, 0), -28);
    check("index 4");
    EXPECT_EQ(inst->SelectEngine(3, 0), -32);
    check("no context row");
    addContexts("FRA", "French", {{"Plain", "text"}, {"Mail", "email"}});
    // Rereads the registry rows added just above, so the existing system sees them.
    LanguageListsRebuild();
    EXPECT_EQ(inst->SelectEngine(3, 0), -40);
    check("no voices");
    addVoices("FRA", "French", {{"Marie", "Marie", "/v/marie.so", "Female", "Adult", "11"}});
    LanguageListsRebuild();
    french.control.setResult(2, -5);
    EXPECT_EQ(inst->SelectEngine(3, 0), -5);
    check("pass info refused");
    french.control.setResult(2, fakeengine::kNormal);
    french.control.setResult(14, -26);
    EXPECT_EQ(inst->SelectEngine(3, 0), -25);
    check("no engine instance");
    french.control.setResult(14, fakeengine::kNormal);

    // Then the change of language carries the context's short name over.
    const int32_t dictionary = [&] {
        int32_t h = 0;
        // Of no language yet, so that it fits every engine it meets.
        lcetest::TestDict::Header unnamed;
        unnamed.language = "Unknown";
        EXPECT_EQ(inst->TtsInstLoadUsrDict(&h, dict.write("d.txt", {{"alpha", "a"}}, unnamed).c_str(), 0), 0);
        return h;
    }();
    // A language no engine has gives 3 and changes nothing.
    EXPECT_EQ(inst->ChangeLanguage("Klingon"), 3);
    EXPECT_EQ(inst->TtsInstGetEngine(), 2);
    french.control.clearLog();
    // The name matches regardless of case. Context 2 is kept through its short name, which is
    // "email" in both languages, and the voice goes back to 1.
    EXPECT_EQ(inst->ChangeLanguage("FRENCH"), 0);
    EXPECT_EQ(inst->TtsInstGetEngine(), 3);
    EXPECT_STREQ(inst->Language(), "French");
    EXPECT_EQ(inst->Context(), 2);
    EXPECT_EQ(inst->Voice(), 1);
    const int32_t h = inst->Core()->Handle();
    EXPECT_NE(french.log().find(call(13, h, 1)), std::string::npos);
    EXPECT_NE(french.log().find(call(9, h, 511)), std::string::npos);
    // The German engine instance is released, and the cache holds only the French module.
    EXPECT_EQ(german.control.liveInstances(), 0);
    EXPECT_EQ(sys->GetModuleList(2), inst->Core()->Module());
    EXPECT_EQ(sys->GetModuleList(2)->GetNext(), nullptr);
    // A dictionary loaded before the selections still works.
    EXPECT_EQ(inst->TtsInstAddUsrDictEntry(dictionary, "beta", "b"), 0);

    // A module that has gone.
    plat::moduleFree(german.module);
    german.module = nullptr;
    std::filesystem::remove(german.path);
    EXPECT_EQ(inst->SelectEngine(2, 0), -32);
    EXPECT_EQ(inst->TtsInstGetEngine(), 3);
}

// The real engine with its grapheme-to-phoneme module and preprocessor, the
// test voice font and the test dictionary engine.
TEST_F(SelectTest, TheRealAmericanEnglishEngine) {
    // A third module, followed by a voice using the test voice font that offers codes 11 and 8.
    registerModule(std::string(VC_BIN_DIR) + "/VCENUT10.so");
    addVoices("ENU", "American English",
              {{"Betty", "Betty", lcetest::testModule("lcetestvf"), "Female", "Adult", "11 8"}});
    // A new system, so the added rows are seen.
    create();
    ASSERT_EQ(inst->SelectEngine(1, 0), 0);
    EXPECT_STREQ(inst->Language(), "American English");
    TtsVoiceInfo voices{};
    ASSERT_EQ(inst->TtsInstGetVoiceInfo(&voices), 0);
    ASSERT_EQ(voices.count, 1);
    EXPECT_STREQ(voices.voices[0].name, "Betty");
    TtsCtxModeInfo contexts{};
    ASSERT_EQ(inst->TtsInstGetCtxModeInfoEx(1, &contexts), 0);
    EXPECT_GE(contexts.count, 1);
    EXPECT_STREQ(contexts.contexts[0].text2, "Text");
    EXPECT_EQ(inst->TtsInstSelectCtxModeEx(1), 0);

    // With an engine, Get returns exactly what Set stored, in the field order volume, pitch,
    // speed, speaker, silence, readMode.
    const TtsSpeechMode set{3, 6, 4, 2, 1, 1};
    ASSERT_EQ(inst->TtsInstSetSpeechMode(0, &set), 0);
    TtsSpeechMode got{};
    ASSERT_EQ(inst->TtsInstGetSpeechMode(&got), 0);
    EXPECT_EQ(got.volume, 3);
    EXPECT_EQ(got.pitch, 6);
    EXPECT_EQ(got.speed, 4);
    EXPECT_EQ(got.speaker, 2);
    EXPECT_EQ(got.silence, 1);
    EXPECT_EQ(got.readMode, 1);
    char about[400] = {};
    EXPECT_EQ(inst->TtsInstGetAboutText(about), 0);
    EXPECT_NE(about[0], 0);
    // 8 is accepted because Betty offers it.
    EXPECT_EQ(inst->TtsInstSetFreq(8), 0);
}

}  // namespace

namespace {

std::string offered(FakeCopy& fake, CClientInst& inst) {
    int32_t pp = 0;
    char language[CTextInput::kLanguageNameSize] = {};
    inst.TextInput()->ReadUnit(&pp, language);
    const char* t = fake.control.text(0);
    return t ? t : "<none>";
}

TEST_F(SelectTest, TheUtteranceIsSetUpAppendedAndEnded) {
    // With no engine, InitSpeak answers -41. With no text input, AppendText answers -32.
    EXPECT_EQ(inst->TtsInstInitSpeak("Hello", 5), -41);
    EXPECT_EQ(inst->TtsInstAppendText("Hello", 5), -32);
    ASSERT_EQ(inst->SelectEngine(2, 0), 0);
    const int32_t h = inst->Core()->Handle();
    german.control.clearLog();
    ASSERT_EQ(inst->TtsInstInitSpeak("Hello", 5), 0);
    EXPECT_NE(german.log().find(call(9, h, 511)), std::string::npos);
    ASSERT_NE(inst->TextInput(), nullptr);
    // Appending while generation has no text moves the status to M_SYSTEM_GENBUF.
    inst->SetStatus(M_SYSTEM_GENNOTEXT);
    EXPECT_EQ(inst->TtsInstAppendText(" world", 6), 0);
    EXPECT_EQ(inst->TtsInstGetStatus(), M_SYSTEM_GENBUF);
    EXPECT_EQ(inst->TtsInstAppendText(nullptr, 3), -14);
    // Appended text joins the first text into one unit.
    EXPECT_EQ(offered(german, *inst), "Hello world");
    EXPECT_FALSE(inst->TextTranslated());

    // A new utterance ends the pending one.
    german.control.reset();
    ASSERT_EQ(inst->TtsInstInitSpeak("Again", 5), 0);
    EXPECT_EQ(offered(german, *inst), "Again");
    // Ending the utterance drops the text input, so a later append gets -32.
    EXPECT_EQ(inst->TtsInstEndSpeak(), 0);
    EXPECT_EQ(inst->TextInput(), nullptr);
    EXPECT_EQ(inst->TtsInstAppendText("x", 1), -32);
    // An empty utterance is accepted. ExitGenBuf then marks the buffer ended and drops the text
    // input.
    ASSERT_EQ(inst->TtsInstInitSpeak("", 0), 0);
    EXPECT_FALSE(inst->GenBufEnded());
    EXPECT_EQ(inst->TtsInstExitGenBuf(), 0);
    EXPECT_TRUE(inst->GenBufEnded());
    EXPECT_EQ(inst->TextInput(), nullptr);
}

TEST_F(SelectTest, RuleTablesTranslateTheTextGrowingTheBufferWhenShort) {
    const std::string interpreter = std::string(VC_TEST_DIR) + "/svrfakeoptional.so";
    // The interpreter path is read from the core key, so this value must be set before the rule
    // table is loaded.
    setString(plat::kRegLocalMachine, kCoreKeyPath, "Text Interpreter Engine", interpreter);
    plat::ModuleHandle m = plat::moduleLoad(interpreter);
    ASSERT_NE(m, nullptr);
    // Hooks exported by the fake interpreter: its call log, a reset, and the buffer size it will
    // require.
    auto optLog = reinterpret_cast<const char* (*)()>(plat::moduleSymbol(m, "FakeOptLog"));
    auto optReset = reinterpret_cast<void (*)()>(plat::moduleSymbol(m, "FakeOptReset"));
    auto setNeeded = reinterpret_cast<void (*)(int32_t)>(plat::moduleSymbol(m, "FakeOptSetNeeded"));
    ASSERT_TRUE(optLog && optReset && setNeeded);
    optReset();

    ASSERT_EQ(inst->SelectEngine(2, 0), 0);
    int32_t table = 0;
    const std::string rules = dict.env.path("rules.tit");
    vctest::writeFile(rules, "rules\n");
    ASSERT_EQ(inst->TtsInstLoadRuleTable(&table, rules.c_str()), 0);

    // 3 + 1010 + 2000 = 3013. The buffer is offered at 1013, then 2013, then 3013, and the first
    // two are answered as too short. The log must show the three sizes in that order.
    setNeeded(3 + 1010 + 2000);  // two answers "too short" first
    ASSERT_EQ(inst->TtsInstInitSpeak("abc", 3), 0);
    EXPECT_TRUE(inst->TextTranslated());
    EXPECT_EQ(offered(german, *inst), "<abc>");
    const std::string log = optLog();
    size_t at = 0;
    for (const char* capacity : {" 1013 1", " 2013 1", " 3013 1"}) {
        at = log.find(capacity, at);
        EXPECT_NE(at, std::string::npos) << capacity << "\n" << log;
    }

    // An interpreter that never has room: the text goes in as it came.
    german.control.reset();
    // No buffer is ever large enough, so translation is given up and the text goes in unchanged.
    setNeeded(0x7FFFFFFF);
    ASSERT_EQ(inst->TtsInstInitSpeak("plain", 5), 0);
    EXPECT_FALSE(inst->TextTranslated());
    EXPECT_EQ(offered(german, *inst), "plain");
    // Rule tables, instance and system are released before the module handle loaded here is freed.
    inst->TtsInstUnloadAllRuleTables();
    inst.reset();
    sys.reset();
    plat::moduleFree(m);
}

}  // namespace
