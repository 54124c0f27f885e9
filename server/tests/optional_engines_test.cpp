/*
 * Tests the wrappers around three optionally loaded engine modules (text filter, language
 * recognizer, text interpreter) and the client-instance calls built on them. They use a fake
 * shared module whose call log, code list and settable results are reached through its exported
 * control functions. Each test points the machine registry values for the three engines at the
 * full or partial fake module, at a missing file or at nothing. It then checks return codes and
 * the exact log of calls the wrapper made. The partial module lacks some entry points, so the
 * tests also fix which error each call answers when a module or symbol is absent.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/registry.h"
#include "server/client_inst.h"
#include "server/config.h"
#include "server/system.h"
#include "server/optional_engines.h"
#include "server/records.h"
#include "testdict_fixture.h"

namespace {

// Writes one string value under the local-machine root; a failed ASSERT inside this void helper
// returns from the helper only, not from the calling test.
void setMachine(const std::string& path, const std::string& name, const std::string& data) {
    plat::RegKey k = 0;
    ASSERT_EQ(plat::regCreateKey(plat::kRegLocalMachine, path, &k), plat::kRegOk);
    plat::regSetString(k, name.c_str(), data);
    plat::regCloseKey(k);
}

// The partial build lacks some entry points, such as the filter's text getter and the
// interpreter's table activation, as the tests below rely on.
const std::string kFull = std::string(VC_TEST_DIR) + "/svrfakeoptional.so";
const std::string kPartial = std::string(VC_TEST_DIR) + "/svrfakeoptional_partial.so";

// Registers the fake module for all three engines and reaches its controls.
class OptionalTest : public ::testing::Test {
protected:
    lcetest::TestDict dict;  // an instance needs a dictionary engine
    vctest::TestEnv& env = dict.env;
    plat::ModuleHandle mod = nullptr;
    // Fake controls: log returns every call the wrappers made, one line each, and codes returns
    // the recognizer's code array as the module received it.
    const char* (*log)() = nullptr;
    const uint8_t* (*codes)() = nullptr;

    // Must run before the wrapper under test is built, since the wrappers find their module
    // through these registry values; the test loads the same path itself to reach the fake's
    // controls.
    void use(const std::string& path) {
        for (const char* v : {"Text Filter Engine", "Language Recognizer Engine", "Text Interpreter Engine"})
            setMachine(kCoreKeyPath, v, path);
        mod = plat::moduleLoad(path);
        ASSERT_NE(mod, nullptr);
        // Clears the fake's log and settings before any wrapper call, so each log check sees only
        // this test's calls.
        reinterpret_cast<void (*)()>(plat::moduleSymbol(mod, "FakeOptReset"))();
        log = reinterpret_cast<const char* (*)()>(plat::moduleSymbol(mod, "FakeOptLog"));
        codes = reinterpret_cast<const uint8_t* (*)()>(plat::moduleSymbol(mod, "FakeOptCodes"));
    }
    // Calls a setter exported by the fake, such as the code the recognizer reports or the buffer
    // size the interpreter asks for.
    void set(const char* control, int32_t value) {
        reinterpret_cast<void (*)(int32_t)>(plat::moduleSymbol(mod, control))(value);
    }
    void TearDown() override {
        if (mod) plat::moduleFree(mod);
    }
};

// One record per language in the given order; only the language field is filled and count ends at
// the number of names.
TtsEngineTable tableOf(std::initializer_list<const char*> languages) {
    TtsEngineTable t{};
    for (const char* l : languages) strcpy(t.records[t.count++].language, l);
    return t;
}

// The fake hands out filter handle 7 from Init and every later log line carries it; InputBuf
// passes only the first 5 characters ("hello") with mode 2, and the fake returns them upper-cased.
TEST_F(OptionalTest, TextFilterPassesTheFilterHandle) {
    use(kFull);
    CTextFilterEngine filter;
    ASSERT_TRUE(filter.IsLoaded());
    EXPECT_EQ(filter.Init(), 0);
    EXPECT_EQ(filter.FilterHandle(), 7);
    EXPECT_EQ(filter.InputBuf("hello there", 5, 2), 0);
    int32_t length = 0;
    const char* text = filter.GetFiltered(&length);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "HELLO");
    EXPECT_EQ(length, 5);
    EXPECT_EQ(filter.InputFile("/f.txt", 1), 0);
    EXPECT_EQ(filter.Reset(), 0);
    EXPECT_EQ(filter.Uninit(), 0);
    EXPECT_STREQ(log(), "init\ninput 7 hello 2\nget 7\nfile 7 /f.txt 1\nreset 7\nuninit 7\n");
}

// Init gathers codes from the table and the older-engines key: American English gives 16, Italian
// is in both sources yet counted once, German gives 6 and Klingon has no code, so three codes
// reach the module and the rest of the 20-byte array stays zero.
TEST_F(OptionalTest, RecognizerCodeTables) {
    use(kFull);
    // Older engines: one installed, one in the table, one unknown.
    const std::string older = CLangRecognizer::kOldEnginesKey;
    setMachine(older, "Italian", "x");
    setMachine(older, "German", "x");
    setMachine(older, "Klingon", "x");
    const TtsEngineTable table = tableOf({"American English", "Italian"});
    CLangRecognizer rec;
    int32_t handle = 0;
    EXPECT_EQ(rec.Init(&handle, &table), 0);
    EXPECT_EQ(handle, 3);
    EXPECT_EQ(rec.CodeCount(), 3);
    const uint8_t expected[20] = {16, 9, 6};
    EXPECT_EQ(memcmp(codes(), expected, 20), 0);

    set("FakeOptSetCode", 0x105);  // only the low byte counts
    int32_t code = 0;
    // GetLanguage reports the fake's code reduced to a byte, here 5, and CodeToName writes the
    // matching name into the buffer.
    EXPECT_EQ(rec.GetLanguage(handle, "bonjour", 7, 1, &code), 0);
    char name[40] = "unchanged";
    rec.CodeToName(code, name);
    EXPECT_STREQ(name, "French");
    for (const auto& [c, n] : {std::pair{16, "English"}, {11, "Dutch"}, {30, "Chinese"}, {72, "Nynorsk"}}) {
        rec.CodeToName(c, name);
        EXPECT_STREQ(name, n);
    }
    strcpy(name, "kept");
    // Codes without a name, inside the range (13, 19) or outside it (0, 73, 256), leave the buffer
    // as it was instead of clearing it.
    for (int32_t c : {13, 0, 19, 73, 256}) {
        rec.CodeToName(c, name);
        EXPECT_STREQ(name, "kept") << c;
    }
    EXPECT_EQ(rec.Uninit(handle), 0);
}

// CodeOf needs no module and matches whole names exactly: regional variants share a code (both
// Englishes give 16), while lower-case "german" and the bare "English" give 0.
TEST_F(OptionalTest, RecognizerNameTable) {
    for (const auto& [language, code] :
         {std::pair{"American English", 16}, {"British English", 16}, {"Mexican Spanish", 8}, {"Belgian Dutch", 11},
          {"Mandarin Chinese", 30}, {"Bokmal", 71}, {"Vietnamese", 36}, {"german", 0}, {"English", 0}})
        EXPECT_EQ(CLangRecognizer::CodeOf(language), code) << language;
}

// More than twenty codes are available here; the list stops at twenty, and Catalan's code lands in
// the last slot.
TEST_F(OptionalTest, RecognizerKeepsAtMostTwentyCodes) {
    use(kFull);
    const char* names[] = {"French",  "German",  "Korean",  "Japanese", "Italian", "Russian", "Danish",
                           "Finnish", "Swedish", "Arabic",  "Latin",    "Irish",   "Greek",   "Thai",
                           "Basque",  "Polish",  "Turkish", "Persian",  "Catalan", "Czech",   "Hebrew"};
    const std::string older = CLangRecognizer::kOldEnginesKey;
    for (const char* n : names) setMachine(older, n, "x");
    const TtsEngineTable table = tableOf({"American English"});
    CLangRecognizer rec;
    int32_t handle = 0;
    EXPECT_EQ(rec.Init(&handle, &table), 0);
    EXPECT_EQ(rec.CodeCount(), 20);
    EXPECT_EQ(codes()[19], CLangRecognizer::CodeOf("Catalan"));
}

// Every translation call is preceded by a reset of the text index, as the log shows; the fake
// needs 30 bytes, so capacity 20 gives kDestinationTooShort, while 40 succeeds and capacity comes
// back as the written length, 5 for "<abc>".
TEST_F(OptionalTest, InterpreterResetsTheIndexBeforeTranslating) {
    use(kFull);
    CTextInterpreter ti;
    int32_t handle = 0, table = 0;
    ASSERT_EQ(ti.Init(&handle), 0);
    char area[64], byte = 0, o1[64], o2[64], o3[64], o4[64];
    EXPECT_EQ(ti.LoadTable(handle, &table, area, &byte, "/r.tit", o1, o2, o3, o4), 0);
    EXPECT_EQ(table, 100);
    EXPECT_EQ(ti.SetTableActive(handle, table, 1), 0);
    set("FakeOptSetNeeded", 30);
    char dst[64];
    int32_t capacity = 20;
    EXPECT_EQ(ti.TranslateSentence(handle, "abc", 3, dst, &capacity, nullptr, 1), CTextInterpreter::kDestinationTooShort);
    capacity = 40;
    EXPECT_EQ(ti.TranslateSentence(handle, "abc", 3, dst, &capacity, nullptr, 1), 0);
    EXPECT_STREQ(dst, "<abc>");
    EXPECT_EQ(capacity, 5);
    capacity = 40;
    EXPECT_EQ(ti.Translate(handle, "d", 1, dst, &capacity, nullptr, 0), 0);
    int32_t pos = 0, len = 0;
    EXPECT_EQ(ti.GetTextIndex(handle, 4, &pos, &len), 0);
    EXPECT_EQ(pos, 8);
    EXPECT_EQ(ti.UnloadTable(handle, table), 0);
    EXPECT_EQ(ti.Uninit(handle), 0);
    EXPECT_STREQ(log(),
                 "ti init\nti load 5 /r.tit -> 100\nti active 5 100 1\n"
                 "ti resetindex 5\nti sentence 5 20 1\nti resetindex 5\nti sentence 5 40 1\n"
                 "ti resetindex 5\nti translate 5 40 0\nti index 5 4\nti unload 5 100\nti uninit 5\n");
}

// Without a module, or without an entry point, every call answers a code.
TEST_F(OptionalTest, MissingModulesAndEntryPointsGiveCodes) {
    // Three setups: no registry value at all (empty path), a value naming a missing file, and the
    // partial module, which is the only one that loads.
    for (const std::string& path : {std::string(), env.path("none.so"), kPartial}) {
        SCOPED_TRACE(path);
        if (path == kPartial) use(kPartial);
        else if (!path.empty()) for (const char* v : {"Text Filter Engine", "Language Recognizer Engine", "Text Interpreter Engine"})
            setMachine(kCoreKeyPath, v, path);
        const bool partial = path == kPartial;

        CTextFilterEngine filter;
        EXPECT_EQ(filter.IsLoaded(), partial);
        EXPECT_EQ(filter.Init(), partial ? 0 : kOptionalMissing);
        EXPECT_EQ(filter.InputBuf("a", 1, 1), partial ? 0 : kOptionalMissing);
        int32_t length = 9;
        // Null in all three setups, since the partial module lacks the text getter as well.
        EXPECT_EQ(filter.GetFiltered(&length), nullptr);
        EXPECT_EQ(filter.Reset(), partial ? 0 : kOptionalMissing);
        EXPECT_EQ(filter.Uninit(), partial ? 0 : kOptionalMissing);
        EXPECT_EQ(filter.InputFile("/f", 1), partial ? 0 : kOptionalMissing);

        CLangRecognizer rec;
        const TtsEngineTable table = tableOf({"Italian"});
        int32_t handle = -1, code = -1;
        EXPECT_EQ(rec.Init(&handle, &table), partial ? 0 : kOptionalMissing);
        // The partial module has no language getter either, so this answers kOptionalMissing in
        // every setup and leaves code untouched.
        EXPECT_EQ(rec.GetLanguage(handle, "x", 1, 0, &code), kOptionalMissing);
        EXPECT_EQ(code, -1);
        EXPECT_EQ(rec.Uninit(handle), partial ? 0 : kOptionalMissing);

        CTextInterpreter ti;
        int32_t tiHandle = 0, tableHandle = 0;
        // The interpreter answers -44 for a missing module, except for unload (-45) and sentence
        // translation (kNotTranslated).
        EXPECT_EQ(ti.Init(&tiHandle), partial ? 0 : -44);
        char area[64], byte = 0;
        EXPECT_EQ(ti.LoadTable(tiHandle, &tableHandle, area, &byte, "/r", area, area, area, area), partial ? 0 : -44);
        // Activation is missing even from the partial module, so this fails in all three setups.
        EXPECT_EQ(ti.SetTableActive(tiHandle, tableHandle, 1), -44);
        EXPECT_EQ(ti.UnloadTable(tiHandle, tableHandle), partial ? 0 : -45);
        int32_t capacity = 64;
        char dst[64];
        EXPECT_EQ(ti.TranslateSentence(tiHandle, "a", 1, dst, &capacity, nullptr, 1),
                  partial ? 0 : CTextInterpreter::kNotTranslated);
        int32_t pos = 0, len = 0;
        EXPECT_EQ(ti.GetTextIndex(tiHandle, 1, &pos, &len), partial ? 0 : kOptionalMissing);
        EXPECT_EQ(ti.ResetTextIndex(tiHandle), partial ? 0 : kOptionalMissing);
        EXPECT_EQ(ti.Uninit(tiHandle), partial ? 0 : kOptionalMissing);
    }
}

// The instance records at most 16 rule tables; the fake numbers tables from 100, so the first
// sixteen are 100 to 115.
TEST_F(OptionalTest, InstanceRuleTablesUseSixteenSlots) {
    use(kFull);
    CClientInst inst(std::make_shared<CModuleCache>(), std::make_shared<CEngineTableStore>(), 0);
    inst.TtsInstInitialize(6000);
    EXPECT_EQ(inst.TtsInstUnloadRuleTable(100), -45);  // no interpreter yet
    const std::string file = env.path("rules.tit");
    vctest::writeFile(file, "rules");
    int32_t table = 0;
    // A file that does not exist gives -1 and records nothing.
    EXPECT_EQ(inst.TtsInstLoadRuleTable(&table, env.path("none.tit").c_str()), -1);
    EXPECT_FALSE(inst.HasRuleTables());
    for (int32_t i = 0; i < 16; ++i) {
        ASSERT_EQ(inst.TtsInstLoadRuleTable(&table, file.c_str()), 0);
        EXPECT_EQ(table, 100 + i);
    }
    EXPECT_TRUE(inst.HasRuleTables());
    // The seventeenth is loaded and activated but not recorded.
    EXPECT_EQ(inst.TtsInstLoadRuleTable(&table, file.c_str()), 0);
    EXPECT_EQ(table, 116);
    EXPECT_NE(std::string(log()).find("ti active 5 116 1\n"), std::string::npos);
    // Table 116 was never recorded, so unloading it fails just like a repeated or negative handle.
    EXPECT_EQ(inst.TtsInstUnloadRuleTable(116), -45);
    EXPECT_EQ(inst.TtsInstUnloadRuleTable(105), 0);
    EXPECT_EQ(inst.TtsInstUnloadRuleTable(105), -45);
    EXPECT_EQ(inst.TtsInstUnloadRuleTable(-1), -45);
    // The slot freed by 105 now holds table 117.
    EXPECT_EQ(inst.TtsInstLoadRuleTable(&table, file.c_str()), 0);  // takes the freed slot
    EXPECT_EQ(inst.TtsInstUnloadRuleTable(117), 0);
    EXPECT_EQ(inst.TtsInstUnloadAllRuleTables(), 0);
    EXPECT_FALSE(inst.HasRuleTables());
    // The log begins with "ti init": the interpreter was initialised once, at the first load, not
    // by the earlier failed unload.
    EXPECT_EQ(std::string(log()).find("ti init"), 0u);
}

// No interpreter is kept after a failed load: the next load reads the registry again and reaches
// the partial module.
TEST_F(OptionalTest, InstanceWithoutInterpreterTriesAgain) {
    use(kPartial);
    setMachine(kCoreKeyPath, "Text Interpreter Engine", env.path("none.so"));
    CClientInst inst(std::make_shared<CModuleCache>(), std::make_shared<CEngineTableStore>(), 0);
    const std::string file = env.path("rules.tit");
    vctest::writeFile(file, "rules");
    int32_t table = -7;
    // On failure the output table handle is left as it was.
    EXPECT_EQ(inst.TtsInstLoadRuleTable(&table, file.c_str()), -44);
    EXPECT_EQ(table, -7);
    EXPECT_EQ(inst.TtsInstUnloadRuleTable(100), -45);
    // Unloading all tables with no interpreter still succeeds.
    EXPECT_EQ(inst.TtsInstUnloadAllRuleTables(), 0);
    // A module without TtsTI_SetTITActive loads but cannot activate.
    setMachine(kCoreKeyPath, "Text Interpreter Engine", kPartial);
    // The partial module loads but has no activation, so the load fails with -44 and no table is
    // recorded.
    EXPECT_EQ(inst.TtsInstLoadRuleTable(&table, file.c_str()), -44);
    EXPECT_FALSE(inst.HasRuleTables());
}

// After a failed filter call the instance uninitialises the filter and initialises it afresh on
// the next call; after a success it only resets it.
TEST_F(OptionalTest, InstanceFilterStartsAgainAfterAFailure) {
    use(kFull);
    CClientInst inst(std::make_shared<CModuleCache>(), std::make_shared<CEngineTableStore>(), 0);
    char out[16] = "";
    int32_t length = sizeof out;
    ASSERT_EQ(inst.TtsInstFiltInputText("hello", out, 1, &length), 0);
    EXPECT_STREQ(out, "HELLO");
    EXPECT_EQ(length, 5);
    length = 5;  // no room for the terminator
    strcpy(out, "keep");
    // -38 when the filtered text and its terminator do not fit; out keeps its old contents.
    EXPECT_EQ(inst.TtsInstFiltInputText("world", out, 2, &length), -38);
    EXPECT_STREQ(out, "keep");
    length = sizeof out;
    EXPECT_EQ(inst.TtsInstFiltInputText("again", out, 1, &length), 0);
    EXPECT_STREQ(log(),
                 "init\ninput 7 hello 1\nget 7\nreset 7\n"
                 "input 7 world 2\nget 7\nuninit 7\n"
                 "init\ninput 7 again 1\nget 7\nreset 7\n");
}

TEST_F(OptionalTest, InstanceFilterWithoutTextOrModule) {
    use(kPartial);  // no GetFilteredText
    CClientInst inst(std::make_shared<CModuleCache>(), std::make_shared<CEngineTableStore>(), 0);
    char out[16];
    int32_t length = sizeof out;
    // Without the text getter the call fails with -32 after init and input, and uninit follows, as
    // the log shows.
    EXPECT_EQ(inst.TtsInstFiltInputText("hello", out, 1, &length), -32);
    EXPECT_STREQ(log(), "init\ninput 7 hello 1\nuninit 7\n");
    setMachine(kCoreKeyPath, "Text Filter Engine", env.path("none.so"));
    // With no filter module at all, the same -32 comes back.
    EXPECT_EQ(inst.TtsInstFiltInputText("hello", out, 1, &length), -32);
}

// The code list is built from the engine table at the first language query only: replacing the
// table later changes neither the codes the module holds nor its single init.
TEST_F(OptionalTest, InstanceRecognizerBuildsItsCodesOnce) {
    use(kFull);
    setMachine(CLangRecognizer::kOldEnginesKey, "German", "x");
    auto engines = std::make_shared<CEngineTableStore>();
    engines->table = tableOf({"American English", "Italian"});
    CClientInst inst(std::make_shared<CModuleCache>(), engines, 0);
    set("FakeOptSetCode", 6);
    char name[40] = "";
    ASSERT_EQ(inst.TtsInstGetLanguage("hallo", 5, 1, name), 0);
    EXPECT_STREQ(name, "German");
    const uint8_t expected[20] = {16, 9, 6};
    EXPECT_EQ(memcmp(codes(), expected, 20), 0);
    engines->table = tableOf({"French"});
    set("FakeOptSetCode", 13);
    ASSERT_EQ(inst.TtsInstGetLanguage("?", 1, 0, name), 0);
    EXPECT_STREQ(name, "German");  // 13 has no name
    // One init for both queries, each on recognizer handle 3.
    EXPECT_STREQ(log(), "ilr init\nilr get 3 hallo 1\nilr get 3 ? 0\n");
}

// Without GetLanguage the instance answers -32 and leaves the name buffer as it was.
TEST_F(OptionalTest, InstanceRecognizerWithoutGetLanguage) {
    use(kPartial);
    CClientInst inst(std::make_shared<CModuleCache>(), std::make_shared<CEngineTableStore>(), 0);
    char name[40] = "kept";
    EXPECT_EQ(inst.TtsInstGetLanguage("x", 1, 0, name), -32);
    EXPECT_STREQ(name, "kept");
}

}  // namespace
