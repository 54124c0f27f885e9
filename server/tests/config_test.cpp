/*
 * Checks how the server reads its configuration from the registry. It covers the engine table
 * built from what the modules' own DllRegisterServer writes, and how edited or broken values
 * change that table. It also covers key-name splitting, the maintenance calls on the Engines and
 * SDK keys, and the voice and text-preprocessor language lists. The fixture opens a server window
 * with the trace pane at warning level, so a test can look for a warning through TracePaneText.
 * Most tests register modules, edit values, then read or rebuild and compare a one-line-per-engine
 * summary string.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/event_loop.h"
#include "platform/hresult.h"
#include "platform/module.h"
#include "platform/registry.h"
#include "server/config.h"
#include "server/server_window.h"
#include "server/trace.h"
#include "vc_test_env.h"

namespace {

// Key under which the registered modules keep their Engines, G2P, Voice and TPP keys; CTtsConfig
// is built on the shorter root, and the Data key sits directly under that root.
const std::string kBase = "SOFTWARE\\H&T\\TTS\\VOCANTRA\\v1.0\\";
// Full paths to the two core modules, used as Engines value data so a value points at a loadable
// library.
const std::string kEnu = std::string(VC_BIN_DIR) + "/VCENUC10.so";
const std::string kIti = std::string(VC_BIN_DIR) + "/VCITIC10.so";

// Creates any missing keys along the path before writing; a failed create ends this helper early
// through ASSERT_EQ, so no value is written.
void setString(plat::RegKey root, const std::string& path, const std::string& name, const std::string& data) {
    plat::RegKey k = 0;
    ASSERT_EQ(plat::regCreateKey(root, path, &k), plat::kRegOk);
    plat::regSetString(k, name.c_str(), data);
    plat::regCloseKey(k);
}
void setMachine(const std::string& path, const std::string& name, const std::string& data) {
    setString(plat::kRegLocalMachine, path, name, data);
}

// Loads the library, calls its exported DllRegisterServer and unloads it again, so the module
// fills the registry itself as it would when installed.
void registerModule(const std::string& dir, const char* file) {
    plat::ModuleHandle m = plat::moduleLoad(dir + "/" + file);
    ASSERT_NE(m, nullptr) << file << ": " << plat::moduleError();
    auto reg = reinterpret_cast<plat::HRESULT (*)()>(plat::moduleSymbol(m, "DllRegisterServer"));
    ASSERT_NE(reg, nullptr);
    EXPECT_EQ(reg(), plat::kSOk) << file;
    plat::moduleFree(m);
}

// Keeps only the text after the last slash, so "/a/b/VCENUC10.so" gives "VCENUC10.so" and
// summaries do not depend on VC_BIN_DIR.
std::string fileOf(const char* path) {
    const char* slash = strrchr(path, '/');
    return slash ? slash + 1 : path;
}

// One line per engine: language, version, module file, G2P file, data folder.
std::string summary(const TtsEngineTable& t) {
    std::string out;
    // Only the first count records are printed; an empty data folder still leaves the final
    // separator, as in "Italian|V1.10|VCITIC10.so|VCITIG10.so|".
    for (int32_t i = 0; i < t.count; ++i) {
        const TtsEngineRecord& r = t.records[i];
        out += std::string(r.language) + "|" + r.version + "|" + fileOf(r.modulePath) + "|" + fileOf(r.g2pPath) +
               "|" + r.dataDir + "\n";
    }
    return out;
}

// Each test has its own registry and a window whose pane shows warnings.
class ConfigTest : public ::testing::Test {
protected:
    vctest::TestEnv env;
    plat::EventLoop loop{[] { return int64_t{0}; }};
    // The window must exist before the trace command sets the pane to warnings; TearDown closes it
    // again.
    void SetUp() override {
        ServerMainWindow(loop, false);
        ServerWindowCommand(kTraceWarning);
    }
    void TearDown() override { ServerWindowClose(); }

    // The C modules are the engines and the G modules supply the G2P paths; registering all four
    // gives the two-engine table the edge cases start from.
    void registerRealModules() {
        for (const char* m : {"VCENUC10.so", "VCITIC10.so", "VCENUG10.so", "VCITIG10.so"})
            registerModule(VC_BIN_DIR, m);
    }
    // Builds a new CTtsConfig on every call, so no read depends on an earlier one; the read's
    // result is returned only when asked for.
    std::string read(int32_t* result = nullptr) {
        TtsEngineTable t{};
        CTtsConfig config("SOFTWARE\\H&T\\TTS");
        const int32_t r = config.ReadEngineTable(&t);
        if (result) *result = r;
        return summary(t);
    }
};

TEST_F(ConfigTest, EngineTableFromTheModulesOwnRegistration) {
    registerRealModules();
    int32_t r = 0;
    EXPECT_EQ(read(&r),
              "American English|V1.20|VCENUC10.so|VCENUG10.so|\n"
              "Italian|V1.10|VCITIC10.so|VCITIG10.so|\n");
    // With no Data values set, both records have empty data folders.
    EXPECT_EQ(r, 1);
}

TEST_F(ConfigTest, EngineTableEdgeCases) {
    const std::string engines = kBase + "Engines";
    const std::string data = "SOFTWARE\\H&T\\TTS\\Data";
    const std::string vf = std::string(VC_TEST_DIR) + "/lcetestvf.so";
    const struct Case {
        const char* name;
        std::function<void()> setup;
        int32_t result;
        std::string table;
        const char* paneHas;
    } cases[] = {
        {"one module under two names",
         [&] { setMachine(engines, "English Copy", kEnu); },
         1,
         "American English|V1.20|VCENUC10.so|VCENUG10.so|\nItalian|V1.10|VCITIC10.so|VCITIG10.so|\n"
         "English Copy|V1.20|VCENUC10.so||\n",
         nullptr},
        {"modules that cannot describe an engine",
         [&] {
             // American English is deleted and written again last, so the expected table lists
             // Italian first: records follow value order, and the three values that cannot
             // describe an engine add no record.
             plat::RegKey k = 0;
             plat::regOpenKey(plat::kRegLocalMachine, engines, &k);
             plat::regDeleteValue(k, "American English");
             plat::regCloseKey(k);
             setMachine(engines, "Nowhere", "/no/such/module.so");
             setMachine(engines, "Voice Font", vf);  // no ordinal table
             setMachine(engines, "Preprocessor", std::string(VC_BIN_DIR) + "/VCENUT10.so");  // 5 is not the description
             setMachine(engines, "American English", kEnu);
         },
         1, "Italian|V1.10|VCITIC10.so|VCITIG10.so|\nAmerican English|V1.20|VCENUC10.so|VCENUG10.so|\n", nullptr},
        {"21 engines",
         [&] {
             // Lang101 to Lang119 plus the two registered values make 21, one past the limit, so
             // Lang119 is the value that must be left out and reported.
             for (int i = 1; i <= 19; ++i) setMachine(engines, "Lang" + std::to_string(100 + i), kEnu);
         },
         1, "", "Engines: 21 values, only the first 20 are read"},
        {"a G2P module of no engine's language",
         [&] {
             // The G2P path is matched by the Language value: XYZ names no engine's language and
             // adds nothing, and once ITI loses its Language value, Italian keeps its engine but
             // gets an empty G2P path.
             setMachine(kBase + "G2P\\XYZ", "Language", "Klingon");
             setMachine(kBase + "G2P\\XYZ", "Name", "/x/VCXYZG10.so");
             plat::RegKey k = 0;
             plat::regOpenKey(plat::kRegLocalMachine, kBase + "G2P\\ITI", &k);
             plat::regDeleteValue(k, "Language");
             plat::regCloseKey(k);
         },
         1, "American English|V1.20|VCENUC10.so|VCENUG10.so|\nItalian|V1.10|VCITIC10.so||\n", nullptr},
        {"data folders",
         [&] {
             // Going by the expected table, the V1.30 folder reaches the V1.20 engine, while V2.00
             // does not reach V1.10, a name without "$" gives no match, and Swedish has no engine.
             setMachine(data, "American English$V1.30", "/data/enu");  // same first two characters
             setMachine(data, "Italian$V1.10$build 7", "NOT USED");
             setMachine(data, "Italian$V2.00", "/data/iti2");  // another version: no match
             setMachine(data, "Italian", "/data/no-dollar");
             setMachine(data, "Swedish$V1.20", "/data/sws");
         },
         1, "American English|V1.20|VCENUC10.so|VCENUG10.so|/data/enu\nItalian|V1.10|VCITIC10.so|VCITIG10.so|\n",
         nullptr},
        {"values too long for their fields are skipped, not cut",
         [&] {
             // The 40-character language does not fit a 40-byte field with its terminator, and the
             // path exceeds 256 bytes; each value is dropped whole with a warning, so the table
             // equals the plain two-engine one.
             setMachine(engines, std::string(40, 'L'), kEnu);
             setMachine(engines, "Long Path", "/" + std::string(300, 'p') + "/VCENUC10.so");
             setMachine(data, "Italian$V1.10", "/" + std::string(90, 'd'));
         },
         1, "American English|V1.20|VCENUC10.so|VCENUG10.so|\nItalian|V1.10|VCITIC10.so|VCITIG10.so|\n",
         "skipped: longer than"},
        {"no G2P key: no engine is known",
         [&] {
             // Every value of both G2P sub-keys is removed before the keys themselves, then the
             // G2P key; without it the read returns 0 and an empty table, even though the Engines
             // values remain.
             for (const char* code : {"ENU", "ITI"}) {
                 plat::RegKey k = 0;
                 plat::regOpenKey(plat::kRegLocalMachine, kBase + "G2P\\" + code, &k);
                 plat::regDeleteValue(k, "Language");
                 plat::regDeleteValue(k, "Name");
                 plat::regDeleteValue(k, "Original Language");
                 plat::regDeleteValue(k, "Version");
                 plat::regDeleteValue(k, "Current Version");
                 plat::regCloseKey(k);
                 plat::regDeleteKey(plat::kRegLocalMachine, kBase + "G2P\\" + code);
             }
             plat::regDeleteKey(plat::kRegLocalMachine, kBase + "G2P");
         },
         0, "", nullptr},
    };
    // Each case gets its own environment, a reopened window set to warnings and freshly registered
    // modules, so no case sees another case's edits.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vctest::TestEnv own;
        ServerWindowClose();
        ServerMainWindow(loop, false);
        ServerWindowCommand(kTraceWarning);
        registerRealModules();
        c.setup();
        // Starts at -1 so a read that never sets the result fails the check.
        int32_t r = -1;
        const std::string table = read(&r);
        EXPECT_EQ(r, c.result);
        // This case has no expected text, so it checks the line count and the last name that fits
        // instead.
        if (std::string(c.name) == "21 engines") {
            // American English, Italian, Lang101..Lang118 fill the 20 places.
            EXPECT_EQ(std::count(table.begin(), table.end(), '\n'), 20);
            EXPECT_NE(table.find("Lang118|V1.20"), std::string::npos);
            EXPECT_EQ(table.find("Lang119"), std::string::npos);
        } else {
            EXPECT_EQ(table, c.table);
        }
        if (c.paneHas) {
            EXPECT_NE(TracePaneText().find(c.paneHas), std::string::npos) << TracePaneText();
        }
    }
}

// The registry cannot hold two Engines values with one language name, so a
// second version of a language reaches the table through a derived reader.
class TwoVersions : public CTtsConfig {
public:
    explicit TwoVersions(bool both) : CTtsConfig("SOFTWARE\\H&T\\TTS"), both_(both) {}
    // Runs the normal read and then adds one more entry by hand while room is left under
    // kMaxEngines; it returns 0 whatever the base read returned.
    int32_t ReadEngines() override {
        CTtsConfig::ReadEngines();
        if (both_ && m_entryCount < kMaxEngines) {
            Entry& e = m_entries[static_cast<size_t>(m_entryCount++)];
            e.language = "American English";
            e.version = "V1.30";
            e.modulePath = "/opt/VCENUC13.so";
        }
        return 0;
    }

private:
    bool both_;
};

// The Data value names V1.30. With both versions, entry 2 matches it exactly and gets the folder
// while record 0 gets none; with one version, FindEntry gives 0 for V1.30 and record 0 gets the
// folder.
TEST_F(ConfigTest, DataFolderGoesToTheExactVersionFirst) {
    registerRealModules();
    setMachine("SOFTWARE\\H&T\\TTS\\Data", "American English$V1.30", "/data/enu130");
    for (bool both : {true, false}) {
        TwoVersions config(both);
        TtsEngineTable t{};
        ASSERT_EQ(config.ReadEngineTable(&t), 1);
        EXPECT_EQ(config.FindEntry("American English", "V1.30"), both ? 2 : 0);
        EXPECT_EQ(config.FindEntry("American English", "V2.00"), -1);
        // A language that differs only in case finds no entry.
        EXPECT_EQ(config.FindEntry("american english", "V1.20"), -1);  // languages compare exactly
        EXPECT_STREQ(t.records[0].dataDir, both ? "" : "/data/enu130");
        if (both) {
            EXPECT_STREQ(t.records[2].dataDir, "/data/enu130");
        }
    }
}

// Per the cases, text without "$" gives -1 and empty parts; the third part is filled only when
// there are four parts.
TEST(ConfigSplit, KeyNames) {
    const struct { const char* text; int32_t result; const char *p1, *p2, *p3; } cases[] = {
        {"", 0, "", "", ""},
        {"Italian", -1, "", "", ""},
        {"Italian$V1.10", 0, "Italian", "V1.10", ""},
        {"Italian$V1.10$x", 0, "Italian", "V1.10", ""},
        {"Italian$V1.10$x$y", 0, "Italian", "V1.10", "x"},
        {"$V1", 0, "", "V1", ""},
    };
    for (const auto& c : cases) {
        std::string a, b, d;
        EXPECT_EQ(CTtsConfig::SplitKeyName(c.text, &a, &b, &d), c.result) << c.text;
        EXPECT_EQ(a, c.p1) << c.text;
        EXPECT_EQ(b, c.p2) << c.text;
        EXPECT_EQ(d, c.p3) << c.text;
    }
}

TEST_F(ConfigTest, OperationsTheServerDoesNotCall) {
    const std::string engines = "SOFTWARE\\H&T\\TTS\\Engines";
    setMachine(engines, "American English$V1.20", "/m/enu.so");
    setMachine(engines, "American English$V1.30", "/m/enu.so");
    setMachine(engines, "Old", "NOT USED");
    setMachine(engines, "Italian$V1.10", "/m/iti.so");
    CTtsConfig config("SOFTWARE\\H&T\\TTS");
    EXPECT_EQ(config.CleanEngineList(), 1);
    plat::RegKey k = 0;
    ASSERT_EQ(plat::regOpenKey(plat::kRegLocalMachine, engines, &k), plat::kRegOk);
    std::string v;
    EXPECT_NE(plat::regGetString(k, "American English$V1.20", &v), plat::kRegOk);
    EXPECT_EQ(plat::regGetString(k, "American English$V1.30", &v), plat::kRegOk);
    EXPECT_NE(plat::regGetString(k, "Old", &v), plat::kRegOk);
    EXPECT_EQ(plat::regGetString(k, "Italian$V1.10", &v), plat::kRegOk);
    plat::regCloseKey(k);
    EXPECT_EQ(CTtsConfig("SOFTWARE\\None").CleanEngineList(), 0);

    // Record 0 names a missing module and record 2 has no G2P path, so only record 1 survives,
    // moved to the front with count 1.
    TtsEngineTable t{};
    t.count = 3;
    const std::string real = kEnu;
    snprintf(t.records[0].modulePath, 256, "/no/such.so");
    snprintf(t.records[0].g2pPath, 256, "%s", real.c_str());
    snprintf(t.records[1].modulePath, 256, "%s", real.c_str());
    snprintf(t.records[1].g2pPath, 256, "%s", real.c_str());
    snprintf(t.records[1].language, 40, "kept");
    snprintf(t.records[2].modulePath, 256, "%s", real.c_str());
    EXPECT_EQ(config.DropMissingEngines(&t), 1);
    EXPECT_EQ(t.count, 1);
    EXPECT_STREQ(t.records[0].language, "kept");

    // Only the help value is checked. The key stays open across the delete, and the second lookup
    // through it must then fail.
    EXPECT_EQ(config.WriteSdkValues("VCENU", "s", "d", "h"), 0);
    ASSERT_EQ(plat::regOpenKey(plat::kRegLocalMachine, "SOFTWARE\\H&TTTSSDK\\Help", &k), plat::kRegOk);
    EXPECT_EQ(plat::regGetString(k, "VCENU", &v), plat::kRegOk);
    EXPECT_EQ(v, "h");
    EXPECT_EQ(config.DeleteSdkValue("VCENU"), 0);
    EXPECT_NE(plat::regGetString(k, "VCENU", &v), plat::kRegOk);
    plat::regCloseKey(k);
}

// ---- the language lists ----

void describeVoice(const std::string& clsid, const std::string& name, bool complete, const char* voiceId) {
    // Class details go under the classes root; an incomplete voice lacks only its Age value, and
    // Voice ID is written only when given.
    const std::string key = "CLSID\\" + clsid + "\\MiscInfo";
    const std::pair<const char*, std::string> values[] = {
        {"Name", "/v/" + name + ".so"}, {"Voice Type", "Female"}, {"Age", "Adult"}, {"Data File", "/v/data"},
        {"Version", "V1.00"},           {"Voice", name},          {"Frequency", "11"},
    };
    for (const auto& [n, d] : values)
        if (complete || strcmp(n, "Age") != 0) setString(plat::kRegClassesRoot, key, n, d);
    if (voiceId) setString(plat::kRegClassesRoot, key, "Voice ID", voiceId);
}

// Linear search of the current voice or preprocessor list by code; -1 when no entry has that code.
int32_t indexOf(const char* kind, const std::string& code) {
    if (std::string(kind) == "Voice") {
        auto list = VoiceListGet();
        for (int32_t i = 0; i < list->count; ++i)
            if (list->entries[static_cast<size_t>(i)].code == code) return i;
    } else {
        auto list = TppListGet();
        for (int32_t i = 0; i < list->count; ++i)
            if (list->entries[static_cast<size_t>(i)].code == code) return i;
    }
    return -1;
}

TEST_F(ConfigTest, VoiceAndPreprocessorLists) {
    registerModule(VC_BIN_DIR, "VCENUC10.so");  // Language\ENU, TPP\ENU, Voice\ENU with "Language"
    registerModule(VC_BIN_DIR, "VCENUT10.so");  // its class under TPP\ENU
    const std::string voices = kBase + "Voice\\ENU";
    // Three voice values point at classes described below; Broken is written without Age, so only
    // Betty and Frank remain.
    setMachine(voices, "Betty", "{B}");
    setMachine(voices, "Broken", "{X}");  // no "Age": skipped
    setMachine(voices, "Frank", "{F}");
    describeVoice("{B}", "Betty", true, "BETTY-01");
    describeVoice("{X}", "Broken", false, nullptr);
    describeVoice("{F}", "Frank", true, nullptr);
    setMachine(kBase + "Voice\\ITI", "Language", "Italian");
    setMachine(kBase + "Voice\\ITI", "Nobody", "{NONE}");
    setMachine(kBase + "TPP\\common", "Common Text", "{C}");
    setString(plat::kRegClassesRoot, "CLSID\\{C}\\MiscInfo", "Name", "/t/common.so");
    LanguageListsRebuild();

    const int32_t enu = indexOf("Voice", "ENU");
    ASSERT_GE(enu, 0);
    // Two languages: ENU from the registered module and ITI from the hand-written Language value.
    EXPECT_EQ(VoiceLanguageCount(), 2);
    EXPECT_EQ(VoiceCount(enu), 2);
    char buf[256];
    EXPECT_EQ(VoiceLanguageName(enu, buf, sizeof buf), 1);
    EXPECT_STREQ(buf, "American English");
    EXPECT_EQ(VoiceLanguageVersion(enu, buf, sizeof buf), 1);
    EXPECT_STREQ(buf, "V1.00");
    VoiceDescription d{};
    ASSERT_EQ(GetVoiceDescription(enu, 0, &d), 1);
    EXPECT_STREQ(d.keyName, "Betty");
    EXPECT_STREQ(d.name, "/v/Betty.so");
    EXPECT_STREQ(d.voiceType, "Female");
    EXPECT_STREQ(d.voiceId, "BETTY-01");
    ASSERT_EQ(GetVoiceDescription(enu, 1, &d), 1);
    EXPECT_STREQ(d.keyName, "Frank");
    EXPECT_STREQ(d.voiceId, "");
    // An index past the last voice, or a null output, gives 0 instead of a description.
    EXPECT_EQ(GetVoiceDescription(enu, 2, &d), 0);
    EXPECT_EQ(GetVoiceDescription(enu, 0, nullptr), 0);
    EXPECT_EQ(GetVoiceClassId(enu, 1, buf, sizeof buf), 1);
    EXPECT_STREQ(buf, "{F}");

    const int32_t iti = indexOf("Voice", "ITI");
    EXPECT_EQ(VoiceCount(iti), 1);  // the head stays, invalid
    EXPECT_EQ(VoiceListGet()->entries[static_cast<size_t>(iti)].head->IsValid(), 0);
    // Language indexes out of range give -1 from the count and 0 from the name call.
    EXPECT_EQ(VoiceCount(5), -1);
    EXPECT_EQ(VoiceLanguageName(-1, buf, sizeof buf), 0);

    const int32_t common = indexOf("TPP", "common");
    const int32_t tppEnu = indexOf("TPP", "ENU");
    ASSERT_GE(common, 0);
    ASSERT_GE(tppEnu, 0);
    // With no Language value, the call returns 0 but still writes the sub-key name into the
    // buffer.
    EXPECT_EQ(TppLanguageName(common, buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "common");
    EXPECT_EQ(TppCount(common), 1);  // its class lacks four values
    EXPECT_EQ(TppLanguageName(tppEnu, buf, sizeof buf), 1);
    EXPECT_STREQ(buf, "American English");
    TppDescription t{};
    ASSERT_EQ(GetTppDescription(tppEnu, 0, &t), 1);
    EXPECT_STREQ(t.keyName, "CTX_TEXT");
    EXPECT_STREQ(t.command, "Text");
    EXPECT_STREQ(t.version, "V1.00");
    EXPECT_NE(std::string(t.name).find("VCENUT10.so"), std::string::npos);
}

// Only ENU exists here, so it is language 0 in every check below.
TEST_F(ConfigTest, ListsFollowTheRegistryAtEachRebuild) {
    const std::string voices = kBase + "Voice\\ENU";
    setMachine(voices, "Betty", "{B}");
    describeVoice("{B}", "Betty", true, nullptr);
    LanguageListsRebuild();
    EXPECT_EQ(VoiceCount(0), 1);

    setMachine(voices, "Frank", "{F}");
    describeVoice("{F}", "Frank", true, nullptr);
    // Twenty-five characters exceed the 19-character limit the warning below reports, so this
    // voice is dropped when the lists are rebuilt.
    setMachine(voices, std::string(25, 'K'), "{F}");  // key name too long for its field
    EXPECT_EQ(VoiceCount(0), 1);  // the list in use stays as built
    LanguageListsRebuild();
    EXPECT_EQ(VoiceCount(0), 2);
    EXPECT_NE(TracePaneText().find("skipped: longer than 19 characters"), std::string::npos);

    // Twenty-one TPP sub-keys give a list capped at 20 and a warning naming the count.
    for (int i = 0; i < 21; ++i) setMachine(kBase + "TPP\\L" + std::to_string(10 + i), "Language", "x");
    LanguageListsRebuild();
    EXPECT_EQ(TppLanguageCount(), 20);
    EXPECT_NE(TracePaneText().find("TPP: 21 sub-keys, those past the first 20 are ignored"), std::string::npos);
}

}  // namespace
