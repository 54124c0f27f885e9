// The engine modules driven through their ordinal tables, as the host drives
// them, with the test voice font, the recording grapheme-to-phoneme module,
// a text preprocessor and the in-memory dictionary engine.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "../testdict/testdict_fixture.h"
#include "engine_api.h"
#include "platform/registry.h"

using namespace lce;
using lcetest::EngineApi;

namespace {

constexpr int32_t kNoDict = -1;

std::string testModule(const std::string& name) { return lcetest::testModule(name); }

// Copies a built module under another name, so that two slots load two
// different files whose mappings a test can tell apart.
std::string copyModule(const std::string& from, const std::string& to) {
    // Overwrites any earlier copy, so repeated runs can reuse the same target path.
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
    return to;
}

// Scans the process's memory map for any line containing the path, which is how tests see whether
// a module is still loaded. It matches substrings, so a path contained in another path also
// counts.
bool mapped(const std::string& path) {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line))
        if (line.find(path) != std::string::npos) return true;
    return false;
}

template <size_t N>
void put(char (&field)[N], const std::string& text) {
    // Zeroes the whole field and copies at most N - 1 bytes, so the field stays terminated and
    // longer text is cut.
    memset(field, 0, N);
    memcpy(field, text.data(), std::min(text.size(), N - 1));
}

// The host's set-up record in builder form: one grapheme-to-phoneme path, voice font paths by
// slot, and preprocessors as short name and path pairs.
struct Config {
    std::string g2p;
    std::vector<std::string> vf;
    std::vector<std::pair<std::string, std::string>> pp;  // short name, path

    // Builds a zeroed TtsPassInfo on the heap and fills it from the vectors; slots past the
    // vectors stay empty.
    std::unique_ptr<TtsPassInfo> info() const {
        auto p = std::make_unique<TtsPassInfo>();
        memset(p.get(), 0, sizeof *p);
        put(p->g2pPath, g2p);
        for (size_t i = 0; i < vf.size(); ++i) put(p->vfPaths[i], vf[i]);
        for (size_t i = 0; i < pp.size(); ++i) {
            put(p->ppNames[i], pp[i].first);
            put(p->ppPaths[i], pp[i].second);
        }
        // The counts come from the vectors, so PassInfo sees exactly the filled slots. Tests that
        // need bad counts change them after info().
        p->vfCount = static_cast<int32_t>(vf.size());
        p->ppCount = static_cast<int32_t>(pp.size());
        return p;
    }
};

// The recording grapheme-to-phoneme module's log.
struct G2pLog {
    // Loads its own handle on the recording module and resets its log, so the log holds only what
    // this test's engine sends through the module.
    G2pLog() : mod(plat::moduleLoad(testModule("lcerecg2p"))) {
        if (!mod) throw std::runtime_error(plat::moduleError());
        log = reinterpret_cast<int32_t (*)(char*, int32_t)>(plat::moduleSymbol(mod, "RecG2pLog"));
        reinterpret_cast<void (*)()>(plat::moduleSymbol(mod, "RecG2pReset"))();
    }
    ~G2pLog() { plat::moduleFree(mod); }
    std::string text() const {
        // The first call with a null buffer returns the log's length; the second reads into length
        // + 1 bytes, and the terminator is then dropped.
        std::string s(static_cast<size_t>(log(nullptr, 0)) + 1, '\0');
        log(s.data(), static_cast<int32_t>(s.size()));
        s.resize(s.size() - 1);
        return s;
    }
    plat::ModuleHandle mod;
    int32_t (*log)(char*, int32_t);
};

// Members are built in declaration order, dict, g2p, api and cfg, and destroyed in reverse, so the
// engine is uninitialised and freed before the log module and the dictionary environment go away.
class Engine : public ::testing::Test {
protected:
    // Loads the German engine by default; EnglishEngine passes "ENU" instead.
    explicit Engine(const std::string& code = "GED") : api(lcetest::engineModule(code)) {}

    void SetUp() override {
        cfg.g2p = testModule("lcerecg2p");
        cfg.vf = {testModule("lcetestvf")};
        // Two preprocessor slots load the same scripted module under different names, so switching
        // by name can be tested without a second module.
        cfg.pp = {{"script", testModule("lcescripttpp")}, {"other", testModule("lcescripttpp")}};
    }
    // Builds a fresh record for each call; the record lives until the call returns.
    int32_t passInfo() { return api.PassInfo(cfg.info().get()); }
    // Creates an instance and returns its handle, which stays -1 if the engine does not set it.
    int32_t create() {
        int32_t h = -1;
        EXPECT_EQ(api.CreateInstance(&h, 11, 12), 0);
        return h;
    }

    // Reads the next unit and runs it through to its PCM; the samples made.
    int32_t speakUnit(int32_t h, std::vector<TtsMrkRecord>* records = nullptr) {
        if (api.LingProcess(h) != 0 || api.ProsodyHndl(h) != 0) return -1;
        int32_t n = 0;
        if (api.GetMrkNo(h, &n) != 0) return -1;
        if (records && n > 0) {
            records->assign(static_cast<size_t>(n), TtsMrkRecord{});
            TtsMrkRequest req{0, records->data()};
            int32_t count = n;
            if (api.GetMrkRecords(h, &req, &count) != 0) return -1;
            records->resize(static_cast<size_t>(count));
        }
        int32_t total = 0;
        std::vector<int16_t> buf(4000);
        for (int round = 0; round < 10000; ++round) {
            int32_t samples = static_cast<int32_t>(buf.size());
            if (api.GetPcmData(h, buf.data(), &samples) != 0) return -1;
            if (samples == 0) break;
            total += samples;
        }
        return total;
    }

    lcetest::TestDict dict;
    G2pLog g2p;
    EngineApi api;
    Config cfg;
};

// ---- the road of a text ----

// With the German text preprocessor of the build when there is one (the
// scripted one otherwise): what holds for any preprocessor that cuts units at
// sentence ends.
TEST_F(Engine, TwoSentencesGiveTwoUnitsWithPcmAndMarkers) {
    // LCE_TEST_TPP is the text preprocessor chosen by the build, replacing the scripted one in
    // slot 0.
    cfg.pp[0] = {"text", LCE_TEST_TPP};
    ASSERT_EQ(passInfo(), 0);
    const int32_t h = create();
    ASSERT_EQ(h, 0);
    ASSERT_EQ(api.SetMrkMode(h, 511), 0);  // every marker kind, words included

    std::string text = "Guten Tag. Wie geht's?";
    const auto size = static_cast<int32_t>(text.size());
    int32_t length = size;
    // Type 1 starts a new text. The length goes in as the text size and comes back as the end of
    // the first unit.
    ASSERT_EQ(api.GetTtsUnit(h, text.data(), 1, &length), 0);
    const int32_t firstEnd = length;
    EXPECT_GE(firstEnd, 10);  // "Guten Tag." and perhaps the blank after it
    EXPECT_LT(firstEnd, 13);
    std::vector<TtsMrkRecord> first;
    EXPECT_GT(speakUnit(h, &first), 0);

    length = 0;
    // Type 3 asks for the next unit of the same text, and the last unit ends at the text size.
    ASSERT_EQ(api.GetTtsUnit(h, text.data(), 3, &length), 0);
    EXPECT_EQ(length, size);
    std::vector<TtsMrkRecord> second;
    EXPECT_GT(speakUnit(h, &second), 0);

    length = 0;
    EXPECT_EQ(api.GetTtsUnit(h, text.data(), 3, &length), 10);  // no unit left

    // Each unit has its message record and one word record per word, with
    // text positions inside the unit's sentence.
    const std::pair<int32_t, int32_t> spans[] = {{0, firstEnd}, {firstEnd, size}};
    const std::vector<TtsMrkRecord>* units[] = {&first, &second};
    for (int u = 0; u < 2; ++u) {
        SCOPED_TRACE(u);
        const auto [from, to] = spans[u];
        int messages = 0;
        std::vector<std::string> words;
        for (const TtsMrkRecord& r : *units[u]) {
            if (r.type == kMrkMessage) ++messages;
            if (r.type != kMrkWord) continue;
            ASSERT_GE(r.textPos, from);
            ASSERT_LE(r.textPos + r.textLen, to);
            words.push_back(text.substr(static_cast<size_t>(r.textPos), static_cast<size_t>(r.textLen)));
        }
        EXPECT_EQ(messages, 1);
        ASSERT_EQ(words.size(), 2u);
        EXPECT_EQ(words[0].substr(0, 3), u == 0 ? "Gut" : "Wie");
        EXPECT_EQ(words[1].substr(0, 3), u == 0 ? "Tag" : "geh");
        // Within each unit, marker records are in order of PCM position.
        for (size_t i = 1; i < units[u]->size(); ++i) EXPECT_LE((*units[u])[i - 1].pcmPos, (*units[u])[i].pcmPos);
    }

    // The grapheme-to-phoneme module saw German annotation text of both sentences.
    const std::string log = g2p.text();
    EXPECT_NE(log.find("open 0 T=\"Pm(TTS);G(TTS);Pos(TTS);Morph(TTS);M;"), std::string::npos) << log;
    EXPECT_NE(log.find("L=de,C=DEU"), std::string::npos) << log;
    for (const char* word : {"Guten", "Tag", "Wie", "geht"})
        EXPECT_NE(log.find(word), std::string::npos) << word;
    EXPECT_EQ(api.DeleteInstance(h), 0);
}

// A message the preprocessor fails to build is an error of the unit read,
// not the end of the text; the units after it are still read.
TEST_F(Engine, AFailedMessageIsReportedAndReadingGoesOn) {
    ASSERT_EQ(passInfo(), 0);
    const int32_t h = create();
    // The "#fail" token makes the scripted preprocessor fail the second sentence. That read
    // returns a negative code, and the next read still gives the third sentence, ending at the
    // text size.
    std::string text = "One. Two #fail. Three.";
    int32_t length = static_cast<int32_t>(text.size());
    ASSERT_EQ(api.GetTtsUnit(h, text.data(), 1, &length), 0);
    EXPECT_GT(speakUnit(h), 0);
    length = 0;
    EXPECT_LT(api.GetTtsUnit(h, text.data(), 3, &length), 0);
    length = 0;
    ASSERT_EQ(api.GetTtsUnit(h, text.data(), 3, &length), 0);
    EXPECT_EQ(length, static_cast<int32_t>(text.size()));
    EXPECT_GT(speakUnit(h), 0);
    length = 0;
    EXPECT_EQ(api.GetTtsUnit(h, text.data(), 3, &length), 10);
    EXPECT_EQ(api.DeleteInstance(h), 0);
}

TEST_F(Engine, TextInPiecesAsksForMore) {
    ASSERT_EQ(passInfo(), 0);
    const int32_t h = create();
    std::string part1 = "Guten ";
    int32_t length = static_cast<int32_t>(part1.size());
    // A piece without a sentence end returns 9, asking for more text instead of giving a unit.
    EXPECT_EQ(api.GetTtsUnit(h, part1.data(), 1, &length), 9);
    std::string part2 = "Tag. Wie";
    length = static_cast<int32_t>(part2.size());
    // Type 2 continues the text. The unit ends at 10, counted over the whole text: "Guten " is 6
    // and "Tag." is 4.
    EXPECT_EQ(api.GetTtsUnit(h, part2.data(), 2, &length), 0);
    EXPECT_EQ(length, 10);
    EXPECT_GT(speakUnit(h), 0);
    // The rest becomes a unit once the text is declared complete.
    length = 0;
    // Type 3 declares the text complete, so the rest " Wie" becomes a unit ending at 6 + 8 = 14.
    EXPECT_EQ(api.GetTtsUnit(h, part2.data(), 3, &length), 0);
    EXPECT_EQ(length, 14);
    EXPECT_EQ(api.DeleteInstance(h), 0);
}

TEST_F(Engine, TextSwitchesThePreprocessorByName) {
    ASSERT_EQ(passInfo(), 0);
    const int32_t h = create();
    int32_t pp = -1;
    ASSERT_EQ(api.GetLoadedPP(h, &pp), 0);
    EXPECT_EQ(pp, 0);

    // The \tpp= sequence names the second slot, "other", in a different case than it was set up
    // with.
    std::string text = "Hallo.\x1b\\tpp=OTHER\\ Welt.";
    int32_t length = static_cast<int32_t>(text.size());
    ASSERT_EQ(api.GetTtsUnit(h, text.data(), 1, &length), 0);
    EXPECT_GT(speakUnit(h), 0);
    length = 0;
    EXPECT_EQ(api.GetTtsUnit(h, text.data(), 2, &length), 8);
    EXPECT_EQ(length, 18);  // up to and with the switch sequence
    ASSERT_EQ(api.GetLoadedPP(h, &pp), 0);
    EXPECT_EQ(pp, 1);

    // The host sends the rest to the new preprocessor.
    std::string rest = text.substr(18);
    length = static_cast<int32_t>(rest.size());
    EXPECT_EQ(api.GetTtsUnit(h, rest.data(), 1, &length), 0);
    EXPECT_GT(speakUnit(h), 0);

    // A name that is unknown, or the one in use, switches nothing.
    for (const char* name : {"nowhere", "other"}) {
        std::string t = std::string("\x1b\\tpp=") + name + "\\";
        length = static_cast<int32_t>(t.size());
        EXPECT_EQ(api.GetTtsUnit(h, t.data(), 1, &length), 8) << name;
        EXPECT_EQ(length, static_cast<int32_t>(t.size()));
        ASSERT_EQ(api.GetLoadedPP(h, &pp), 0);
        EXPECT_EQ(pp, 1) << name;
    }
    EXPECT_EQ(api.DeleteInstance(h), 0);
}

// ---- dictionaries ----

TEST_F(Engine, DictionaryLookupsFollowTheInstanceThatLastReadText) {
    ASSERT_EQ(passInfo(), 0);
    // The host opens the dictionary engines in the same module the engine loaded.
    plat::ModuleHandle dm = plat::moduleLoad(testModule("lcetestdict"));
    ASSERT_NE(dm, nullptr);
    // Ordinal 1 opens a dictionary engine and ordinal 2 loads a dictionary into it; the first load
    // becomes dictionary 0 and the second dictionary 1.
    auto openEngine = reinterpret_cast<int16_t (*)(int16_t)>(plat::moduleOrdinal(dm, 1));
    auto load = reinterpret_cast<int16_t (*)(int16_t, const char*, int16_t)>(plat::moduleOrdinal(dm, 2));
    const int16_t e1 = openEngine(16), e2 = openEngine(16);
    ASSERT_GT(e1, 0);
    ASSERT_GT(e2, 0);
    // The two engines give the same words different transcriptions, so a lookup shows which engine
    // answered.
    ASSERT_GE(load(e1, dict.write("other1.txt", {{"keep", "k1"}}).c_str(), 0), 0);
    ASSERT_GE(load(e1, dict.write("user1.txt", {{"Wort", "v@rt1"}}).c_str(), 0), 0);
    ASSERT_GE(load(e2, dict.write("other2.txt", {{"keep", "k2"}}).c_str(), 0), 0);
    ASSERT_GE(load(e2, dict.write("user2.txt", {{"Wort", "v@rt2"}}).c_str(), 0), 0);

    auto check = [&](const char* word) {
        char out[256];
        int32_t n = sizeof out;
        const int32_t r = api.TsCheckWord(word, out, &n);
        return r == 0 ? std::string(out, static_cast<size_t>(n)) : "<" + std::to_string(r) + ">";
    };
    int32_t h1 = -1, h2 = -1;
    // The third argument is the dictionary engine, and creating an instance makes that engine
    // current for TsCheckWord.
    ASSERT_EQ(api.CreateInstance(&h1, 0, e1), 0);
    EXPECT_EQ(check("Wort"), "v@rt1");  // the instance created last
    ASSERT_EQ(api.CreateInstance(&h2, 0, e2), 0);
    EXPECT_EQ(check("Wort"), "v@rt2");
    std::string text = "Ein Wort.";
    int32_t length = static_cast<int32_t>(text.size());
    // Reading text makes the reading instance's engine current again, even though h2 was created
    // later.
    ASSERT_EQ(api.GetTtsUnit(h1, text.data(), 1, &length), 0);
    EXPECT_EQ(check("Wort"), "v@rt1");  // the instance that read text last

    // Dictionary 1 of the current engine is emptied; the other engine keeps its words.
    EXPECT_EQ(api.RemoveAllDctEntries(), 0);
    EXPECT_EQ(check("Wort"), "");
    EXPECT_EQ(check("keep"), "k1");
    length = static_cast<int32_t>(text.size());
    ASSERT_EQ(api.GetTtsUnit(h2, text.data(), 1, &length), 0);
    EXPECT_EQ(check("Wort"), "v@rt2");
    EXPECT_EQ(api.DeleteInstance(h1), 0);
    EXPECT_EQ(api.DeleteInstance(h2), 0);
    plat::moduleFree(dm);
}

TEST_F(Engine, DictionaryCommandsInTheTextReachTheUserDictionary) {
    // Skipped unless LCE_TEST_TPP names the VCGEDT10 module.
    if (std::string(LCE_TEST_TPP).find("VCGEDT10") == std::string::npos)
        GTEST_SKIP() << "needs the real preprocessor";
    cfg.pp[0] = {"text", LCE_TEST_TPP};
    ASSERT_EQ(passInfo(), 0);
    plat::ModuleHandle dm = plat::moduleLoad(testModule("lcetestdict"));
    ASSERT_NE(dm, nullptr);
    auto openEngine = reinterpret_cast<int16_t (*)(int16_t)>(plat::moduleOrdinal(dm, 1));
    auto load = reinterpret_cast<int16_t (*)(int16_t, const char*, int16_t)>(plat::moduleOrdinal(dm, 2));
    const int16_t e = openEngine(16);
    ASSERT_GE(load(e, dict.write("base.txt", {{"keep", "k"}}).c_str(), 0), 0);
    ASSERT_GE(load(e, dict.write("user.txt", {{"alt", "a1"}}).c_str(), 0), 0);  // dictionary 1
    int32_t h = -1;
    ASSERT_EQ(api.CreateInstance(&h, 0, e), 0);
    auto check = [&](const char* word) {
        char out[256];
        int32_t n = sizeof out;
        const int32_t r = api.TsCheckWord(word, out, &n);
        return r == 0 ? std::string(out, static_cast<size_t>(n)) : "<" + std::to_string(r) + ">";
    };
    // An add command and a delete command travel inside the spoken text.
    std::string text = "Ein \x1b\\prn=Brot=bro:t\\ und \x1b\\prn=alt\\ Wasser. Ende.";
    int32_t length = static_cast<int32_t>(text.size());
    // Reading the unit carries out both commands: Brot is added to dictionary 1 and alt is deleted
    // from it, before any speech is made.
    ASSERT_EQ(api.GetTtsUnit(h, text.data(), 1, &length), 0);
    EXPECT_EQ(check("Brot"), "bro:t");
    EXPECT_EQ(check("alt"), "");
    EXPECT_EQ(api.DeleteInstance(h), 0);
    plat::moduleFree(dm);
}

// ---- the export frame ----

TEST_F(Engine, InstanceExportsBeforeSetUpAndWithBadHandles) {
    char text[32] = "x";
    int32_t n = 1, a = 0, b = 0, c = 0, d = 0, e = 0, f = 0;
    int16_t pcm[8];
    TtsMrkRecord rec[2];
    TtsMrkRequest req{0, rec};
    TtsVoiceMode mode{};
    char out[64];
    // Each export that takes an instance handle, called with arguments valid in themselves, so
    // that only the handle decides the result.
    const std::vector<std::pair<const char*, std::function<int32_t(int32_t)>>> calls = {
        {"SetFreq", [&](int32_t h) { return api.SetFreq(h, 11); }},
        {"GetMode", [&](int32_t h) { return api.GetMode(h, &a, &b, &c, &d, &e, &f); }},
        {"SetMode", [&](int32_t h) { return api.SetMode(h, -1, -1, -1, -1, -1, -1); }},
        {"SetMrkMode", [&](int32_t h) { return api.SetMrkMode(h, 255); }},
        {"GetMrkRecords", [&](int32_t h) { n = 2; return api.GetMrkRecords(h, &req, &n); }},
        {"GetMrkNo", [&](int32_t h) { return api.GetMrkNo(h, &n); }},
        {"SelectVoiceFont", [&](int32_t h) { return api.SelectVoiceFont(h, 0); }},
        {"SelectPP", [&](int32_t h) { return api.SelectPP(h, 0); }},
        {"DeleteInstance", [&](int32_t h) { return api.DeleteInstance(h); }},
        {"SetSynthRange", [&](int32_t h) { return api.SetSynthRange(h, 0, 10); }},
        {"HT2HTP", [&](int32_t h) { n = 64; return api.HT2HTP(h, text, &a, out, &n, 0); }},
        {"LpGenG2PStr", [&](int32_t h) { n = 64; return api.LpGenG2PStr(h, 1, 0, out, &n); }},
        {"GetTtsUnit", [&](int32_t h) { n = 1; return api.GetTtsUnit(h, text, 1, &n); }},
        {"GetPcmData", [&](int32_t h) { n = 8; return api.GetPcmData(h, pcm, &n); }},
        {"SetDefParm", [&](int32_t h) { return api.SetDefParm(h); }},
        {"SetVoiceMode", [&](int32_t h) { return api.SetVoiceMode(h, &mode); }},
        {"GetVoiceMode", [&](int32_t h) { return api.GetVoiceMode(h, &mode); }},
        {"SpeakPhonetic", [&](int32_t h) { return api.SpeakPhonetic(h, text, &n); }},
        {"ProsodyHndl", [&](int32_t h) { return api.ProsodyHndl(h); }},
        {"LingProcess", [&](int32_t h) { return api.LingProcess(h); }},
        {"GetLoadedPP", [&](int32_t h) { return api.GetLoadedPP(h, &n); }},
    };
    // Before PassInfo, every one of them gives -22, even for handle 0.
    for (const auto& [name, call] : calls) EXPECT_EQ(call(0), -22) << name << " before set-up";
    ASSERT_EQ(passInfo(), 0);
    const int32_t h = create();
    ASSERT_EQ(h, 0);
    // After set-up, handles outside 0..63 give -14, and an in-range slot without an instance gives
    // -22.
    for (const auto& [name, call] : calls) {
        EXPECT_EQ(call(64), -14) << name;
        EXPECT_EQ(call(-2), -14) << name;
        EXPECT_EQ(call(3), -22) << name;
    }
    // Deleting handle -1 returns 0.
    EXPECT_EQ(api.DeleteInstance(-1), 0);
    EXPECT_EQ(api.DeleteInstance(h), 0);
}

TEST_F(Engine, GuardedPointersAndValueChecks) {
    int32_t n = 4;
    char text[16] = "a";
    char out[64];
    int16_t ipa[8] = {0x61, 0};
    int16_t mouth[8];
    TtsSegMap map;
    // Pointer and value checks come before the instance is looked up, so
    // they hold with any handle, set up or not.
    const std::vector<std::pair<const char*, std::function<int32_t()>>> cases = {
        {"PassInfo", [&] { return api.PassInfo(nullptr); }},
        {"GetAboutText", [&] { return api.GetAboutText(nullptr); }},
        {"GetCapacity", [&] { return api.GetCapacity(nullptr); }},
        {"GetEngineInfo", [&] { return api.GetEngineInfo(nullptr); }},
        {"GetMrkRecords request", [&] { return api.GetMrkRecords(64, nullptr, &n); }},
        {"GetMrkRecords count", [&] { TtsMrkRecord r[1]; TtsMrkRequest q{0, r}; return api.GetMrkRecords(64, &q, nullptr); }},
        {"GetMrkNo", [&] { return api.GetMrkNo(64, nullptr); }},
        {"CreateInstance", [&] { return api.CreateInstance(nullptr, 1, 2); }},
        {"TsCheckWord word", [&] { return api.TsCheckWord(nullptr, out, &n); }},
        {"TsCheckWord out", [&] { return api.TsCheckWord("w", nullptr, &n); }},
        {"TsCheckWord length", [&] { return api.TsCheckWord("w", out, nullptr); }},
        {"GetIPASymbols", [&] { return api.GetIPASymbols(nullptr, ipa, out); }},
        {"HT2HTP text", [&] { return api.HT2HTP(64, nullptr, &n, out, &n, 0); }},
        {"HT2HTP out", [&] { return api.HT2HTP(64, text, &n, nullptr, &n, 0); }},
        {"HTP2IPA in", [&] { return api.HTP2IPA(nullptr, ipa, 8, &n); }},
        {"HTP2IPA out", [&] { return api.HTP2IPA("a", nullptr, 8, &n); }},
        {"IPA2HTP in", [&] { return api.IPA2HTP(nullptr, out, 8, &n); }},
        {"IPA2HTP out", [&] { return api.IPA2HTP(ipa, nullptr, 8, &n); }},
        {"LpGenG2PStr", [&] { return api.LpGenG2PStr(64, 1, 0, nullptr, &n); }},
        {"UnicodeToTtsCode", [&] { return api.UnicodeToTtsCode(u"a", 1, nullptr, 1, &map, 0); }},
        {"TtsCodeToUnicode", [&] { return api.TtsCodeToUnicode("a", 1, nullptr, 1, &map, 0); }},
        {"GetTtsUnit text", [&] { return api.GetTtsUnit(64, nullptr, 1, &n); }},
        {"GetTtsUnit type 4", [&] { return api.GetTtsUnit(64, text, 4, &n); }},
        {"GetTtsUnit type 0", [&] { return api.GetTtsUnit(64, text, 0, &n); }},
        {"GetPcmData", [&] { return api.GetPcmData(64, nullptr, &n); }},
        {"GetLipSync", [&] { return api.GetLipSync(1, nullptr); }},
        {"SetVoiceMode", [&] { return api.SetVoiceMode(64, nullptr); }},
        {"GetVoiceMode", [&] { return api.GetVoiceMode(64, nullptr); }},
    };
    // Value checks with their own codes: frequencies 7 and 16 give -13, and voice font and
    // preprocessor indexes outside 0..19 give -899 and -898.
    const std::vector<std::tuple<const char*, std::function<int32_t()>, int32_t>> values = {
        {"SetFreq 7", [&] { return api.SetFreq(64, 7); }, -13},
        {"SetFreq 16", [&] { return api.SetFreq(64, 16); }, -13},
        {"SelectVoiceFont 20", [&] { return api.SelectVoiceFont(64, 20); }, -899},
        {"SelectVoiceFont -1", [&] { return api.SelectVoiceFont(64, -1); }, -899},
        {"SelectPP 20", [&] { return api.SelectPP(64, 20); }, -898},
        {"SelectPP -1", [&] { return api.SelectPP(64, -1); }, -898},
    };
    // The two rounds, before and after PassInfo, show that these checks do not depend on set-up.
    for (int round = 0; round < 2; ++round) {
        for (const auto& [name, call] : cases) EXPECT_EQ(call(), -39) << name;
        for (const auto& [name, call, code] : values) EXPECT_EQ(call(), code) << name;
        ASSERT_EQ(passInfo(), 0);
    }
    // ConvEscCmdToEsc returns 0 for these arguments, including the negative ones.
    EXPECT_EQ(api.ConvEscCmdToEsc(0, 0, 0), 0);
    EXPECT_EQ(api.ConvEscCmdToEsc(-1, 7, 99), 0);
    // An unknown lip-sync code gives -1.
    EXPECT_EQ(api.GetLipSync(-1, mouth), -1);
}

TEST_F(Engine, ResultsOfTheCoreAsExportCodes) {
    ASSERT_EQ(passInfo(), 0);
    const int32_t h = create();
    // No unit read yet: the core refuses.
    EXPECT_EQ(api.ProsodyHndl(h), -32);
    TtsMrkRecord rec[4];
    TtsMrkRequest req{0, rec};
    int32_t count = 4;
    EXPECT_EQ(api.GetMrkRecords(h, &req, &count), -32);  // no markers
    // The refused call leaves the count as it was passed in.
    EXPECT_EQ(count, 4);
    EXPECT_EQ(api.SetMrkMode(h, 0), -32);  // the message bit is required
    EXPECT_EQ(api.SetMrkMode(h, 0x100), -32);  // only the low 8 bits count
    // 0x101 has 0x01 in its low 8 bits, so it is accepted where 0x100 was not.
    EXPECT_EQ(api.SetMrkMode(h, 0x101), 0);
    EXPECT_EQ(api.SetFreq(h, 22), -13);      // not with an 11 kHz voice
    EXPECT_EQ(api.SetFreq(h, 8), 0);
    int32_t n = 0;
    // An empty phonetic text gives -21.
    EXPECT_EQ(api.SpeakPhonetic(h, "", &n), -21);
    EXPECT_EQ(api.SetSynthRange(h, 0, 100), -32);  // the voice font never takes a range
    char out[64];
    n = sizeof out;
    EXPECT_EQ(api.HT2HTP(h, "no phonetic track", &n, out, &n, 0), -32);
    n = sizeof out;
    EXPECT_EQ(api.LpGenG2PStr(h, 1, 0, out, &n), -32);  // no text unit
    EXPECT_EQ(api.GetMrkNo(h, &n), 0);
    EXPECT_EQ(n, 0);
    int16_t mouth[8];
    // Looking up the code of the German table's second lip-sync entry yields that entry's first
    // mouth value.
    EXPECT_EQ(api.GetLipSync(static_cast<int16_t>(kHtpIpaGED.lipSync[1].code), mouth), 0);
    EXPECT_EQ(mouth[0], static_cast<int16_t>(kHtpIpaGED.lipSync[1].mouth[0]));
    TtsVoiceMode vm{};
    EXPECT_EQ(api.GetVoiceMode(h, &vm), 0);
    EXPECT_EQ(vm.articulation, 1);
    vm.articulation = 2;
    vm.level = -1;
    vm.flag = 0;
    EXPECT_EQ(api.SetVoiceMode(h, &vm), 0);
    EXPECT_EQ(api.GetVoiceMode(h, &vm), 0);
    EXPECT_EQ(vm.articulation, 2);

    int32_t vol, spk, speed, pitch, sil, mode;
    // The arguments are volume, speaker, speed, pitch, silence and mode in that order. With -1 in
    // the last place, the mode reads back as 2.
    EXPECT_EQ(api.SetMode(h, 3, 2, 7, 4, 1, -1), 0);
    EXPECT_EQ(api.GetMode(h, &vol, &spk, &speed, &pitch, &sil, &mode), 0);
    EXPECT_EQ(vol, 3);
    EXPECT_EQ(spk, 2);
    EXPECT_EQ(speed, 7);
    EXPECT_EQ(pitch, 4);
    EXPECT_EQ(sil, 1);
    EXPECT_EQ(mode, 2);  // "sentence"
    EXPECT_EQ(api.SetMode(h, 99, -1, -1, -1, -1, -1), 0);  // refused by the voice, not reported
    // SetDefParm restores the defaults, read back as volume 8 and speed 5.
    EXPECT_EQ(api.SetDefParm(h), 0);
    EXPECT_EQ(api.GetMode(h, &vol, &spk, &speed, &pitch, &sil, &mode), 0);
    EXPECT_EQ(vol, 8);
    EXPECT_EQ(speed, 5);
    EXPECT_EQ(api.DeleteInstance(h), 0);
}

TEST_F(Engine, MarkerRecordCountIsTheCapacity) {
    ASSERT_EQ(passInfo(), 0);
    const int32_t h = create();
    ASSERT_EQ(api.SetMrkMode(h, 255), 0);
    std::string text = "Ein langer Satz mit vielen Worten.";
    int32_t length = static_cast<int32_t>(text.size());
    ASSERT_EQ(api.GetTtsUnit(h, text.data(), 1, &length), 0);
    ASSERT_EQ(api.LingProcess(h), 0);
    ASSERT_EQ(api.ProsodyHndl(h), 0);
    int32_t all = 0;
    ASSERT_EQ(api.GetMrkNo(h, &all), 0);
    ASSERT_GT(all, 8);
    // One record more than exist, with a canary in slot 3, so any write past the capacity shows.
    std::vector<TtsMrkRecord> recs(static_cast<size_t>(all) + 1);
    const TtsMrkRecord canary{0xDEAD, 1, 2, 3, 4, 5};
    recs[3] = canary;
    TtsMrkRequest req{0, recs.data()};
    // A capacity of 3 returns 3 and leaves slot 3 alone. A capacity above the total comes back as
    // the total.
    int32_t count = 3;
    ASSERT_EQ(api.GetMrkRecords(h, &req, &count), 0);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(recs[3].type, canary.type);  // nothing past the capacity
    count = all + 1;
    ASSERT_EQ(api.GetMrkRecords(h, &req, &count), 0);
    EXPECT_EQ(count, all);
    EXPECT_EQ(api.DeleteInstance(h), 0);
}

// ---- set-up, instances and teardown ----

TEST_F(Engine, SecondPassInfoChangesNothing) {
    ASSERT_EQ(passInfo(), 0);
    // The second record points at paths that do not exist. PassInfo still returns 0 and instances
    // are still created, so the first record's paths stay in use.
    Config other = cfg;
    other.g2p = "/nowhere/g2p.so";
    other.vf = {"/nowhere/vf.so"};
    EXPECT_EQ(api.PassInfo(other.info().get()), 0);
    const int32_t h = create();
    EXPECT_EQ(h, 0);
    EXPECT_EQ(api.DeleteInstance(h), 0);
}

TEST_F(Engine, PassInfoCountsAndMissingDictionaryEngine) {
    auto info = cfg.info();
    // 21 voice fonts and a negative preprocessor count are both refused with -14.
    info->vfCount = 21;
    EXPECT_EQ(api.PassInfo(info.get()), -14);
    info->vfCount = 1;
    info->ppCount = -1;
    EXPECT_EQ(api.PassInfo(info.get()), -14);
    info->ppCount = 2;
    // A missing dictionary engine makes PassInfo fail with -32 and leaves the engine not set up.
    lcetest::setString(lcetest::kCoreKey, "Dictionary Engine", "/nowhere/dict.so");
    EXPECT_EQ(api.PassInfo(info.get()), -32);
    int32_t n;
    EXPECT_EQ(api.GetMrkNo(0, &n), -22);  // still not set up
    lcetest::setString(lcetest::kCoreKey, "Dictionary Engine", testModule("lcetestdict"));
    // After that failure, a PassInfo with a valid dictionary engine succeeds.
    EXPECT_EQ(api.PassInfo(info.get()), 0);
    EXPECT_EQ(api.GetMrkNo(0, &n), -22);  // set up, slot empty
}

TEST_F(Engine, CreationFailuresLeaveNothingBehind) {
    struct Case {
        const char* what;
        Config cfg;
        int32_t code;
    };
    const std::string vf = testModule("lcetestvf"), pp = testModule("lcescripttpp");
    // Each case breaks one part of creation and expects its own code: -700 and -701 for the
    // grapheme-to-phoneme module, -800 and -801 for the voice font, -32 with no preprocessor.
    const std::vector<Case> cases = {
        {"no g2p module", {"/nowhere/g2p.so", {vf}, {{"script", pp}}}, -700},
        {"g2p module lacks an export", {testModule("lcestubg2pbad"), {vf}, {{"script", pp}}}, -701},
        {"no voice font", {testModule("lcerecg2p"), {}, {{"script", pp}}}, -800},
        {"voice font lacks an export", {testModule("lcerecg2p"), {testModule("lcestubvfbad")}, {{"script", pp}}}, -801},
        {"no preprocessor", {testModule("lcerecg2p"), {vf}, {}}, -32},
    };
    for (const Case& c : cases) {
        // Each case loads the engine afresh, and its destructor's UnInit clears it before the next
        // case.
        EngineApi e(lcetest::engineModule("GED"));
        ASSERT_EQ(e.PassInfo(c.cfg.info().get()), 0) << c.what;
        // h starts at 5 to show that a failed creation sets it to -1.
        int32_t h = 5;
        EXPECT_EQ(e.CreateInstance(&h, 1, 2), c.code) << c.what;
        EXPECT_EQ(h, -1) << c.what;
        int32_t n;
        EXPECT_EQ(e.GetMrkNo(0, &n), -22) << c.what;  // the slot is free again
        EXPECT_FALSE(mapped(vf)) << c.what;  // a voice font taken before the failure is let go
    }
}

TEST_F(Engine, AllSlotsTakenAndTeardownAfterTheLast) {
    ASSERT_EQ(passInfo(), 0);
    std::vector<int32_t> handles;
    // 64 instances get handles 0 to 63 in order. The 65th is refused with -26 and its handle is
    // set to -1.
    for (int32_t i = 0; i < 64; ++i) {
        int32_t h = -5;
        ASSERT_EQ(api.CreateInstance(&h, 1, 2), 0) << i;
        EXPECT_EQ(h, i);
        handles.push_back(h);
    }
    int32_t h = 7;
    EXPECT_EQ(api.CreateInstance(&h, 1, 2), -26);
    EXPECT_EQ(h, -1);
    for (int32_t x : handles) ASSERT_EQ(api.DeleteInstance(x), 0);
    // Deleting the last instance also unloads the voice font.
    EXPECT_FALSE(mapped(testModule("lcetestvf"))) << "torn down with the last instance";

    // Creating again works, with or without the host passing its record again.
    h = create();
    EXPECT_EQ(h, 0);
    std::string text = "Noch einmal.";
    int32_t length = static_cast<int32_t>(text.size());
    ASSERT_EQ(api.GetTtsUnit(h, text.data(), 1, &length), 0);
    EXPECT_GT(speakUnit(h), 0);
    EXPECT_EQ(api.DeleteInstance(h), 0);
    ASSERT_EQ(passInfo(), 0);
    h = create();
    EXPECT_EQ(h, 0);

    // UnInit tears down whatever is left; the engine can be set up again.
    EXPECT_EQ(api.UnInit(), 0);
    int32_t n;
    EXPECT_EQ(api.GetMrkNo(h, &n), -22);
    ASSERT_EQ(passInfo(), 0);
    h = create();
    EXPECT_EQ(h, 0);
    EXPECT_EQ(api.DeleteInstance(h), 0);
}

TEST_F(Engine, VoiceFontSlotsFollowTheIndex) {
    ASSERT_EQ(passInfo(), 0);
    const int32_t h = create();
    // Other engines than American English: each index is its own slot.
    EXPECT_EQ(api.SelectVoiceFont(h, 0), 0);
    EXPECT_EQ(api.SelectVoiceFont(h, 19), -800);  // no path in slot 19
    EXPECT_EQ(api.SelectVoiceFont(h, 1), -800);
    std::string text = "Noch da.";
    int32_t length = static_cast<int32_t>(text.size());
    ASSERT_EQ(api.GetTtsUnit(h, text.data(), 1, &length), 0);
    EXPECT_GT(speakUnit(h), 0);  // the old voice is still in use
    EXPECT_EQ(api.DeleteInstance(h), 0);
}

// Loads the ENU module, whose voice font indexes map onto slots differently from the other
// engines.
class EnglishEngine : public Engine {
protected:
    EnglishEngine() : Engine("ENU") {}
};

TEST_F(EnglishEngine, VariantIndexesShareSlotTwo) {
    vctest::TestEnv& env = dict.env;
    const std::string built = testModule("lcetestvf");
    // Three copies of one module under different paths, so the memory map shows which slot is
    // loaded.
    const std::string a = copyModule(built, env.path("vfA.so"));
    const std::string b = copyModule(built, env.path("vfB.so"));
    const std::string c = copyModule(built, env.path("vfC.so"));
    cfg.vf = {a, b, c};
    ASSERT_EQ(passInfo(), 0);
    const int32_t h = create();
    EXPECT_TRUE(mapped(a));
    // This engine refuses index 13 with -899.
    EXPECT_EQ(api.SelectVoiceFont(h, 13), -899);
    EXPECT_EQ(api.SelectVoiceFont(h, 0), 0);  // the current index: nothing reloaded
    // Indexes 5 and 7 both load slot 2 (vfC), 1 loads slot 1 (vfB), and 12 followed by 0 ends on
    // slot 0 (vfA). In the switches checked, the previous file is unloaded.
    EXPECT_EQ(api.SelectVoiceFont(h, 5), 0);
    EXPECT_TRUE(mapped(c));
    EXPECT_FALSE(mapped(a));
    EXPECT_EQ(api.SelectVoiceFont(h, 7), 0);
    EXPECT_TRUE(mapped(c));
    EXPECT_EQ(api.SelectVoiceFont(h, 1), 0);
    EXPECT_TRUE(mapped(b));
    EXPECT_FALSE(mapped(c));
    EXPECT_EQ(api.SelectVoiceFont(h, 12), 0);
    EXPECT_EQ(api.SelectVoiceFont(h, 0), 0);
    EXPECT_TRUE(mapped(a));
    EXPECT_FALSE(mapped(c));
    EXPECT_FALSE(mapped(b));
    EXPECT_EQ(api.DeleteInstance(h), 0);
    // Deleting the instance unloads its last voice font.
    EXPECT_FALSE(mapped(a));
}

// ---- conversions and inventories ----

TEST_F(Engine, UnicodeConversionsStayInsideTheCallersLength) {
    TtsSegMap map;
    // The 0x55 pattern marks map fields the call leaves unwritten.
    memset(&map, 0x55, sizeof map);
    // Exactly as many bytes as characters, then a canary.
    char out[7];
    memset(out, '#', sizeof out);
    // Six characters become six bytes, with ü and ß as single bytes. out[6] keeps its canary
    // because no terminator is written.
    ASSERT_EQ(api.UnicodeToTtsCode(u"Grüße!", 6, out, 1, &map, 0), 0);
    EXPECT_EQ(std::string(out, 6), "Gr\xfc\xdf" "e!");
    EXPECT_EQ(out[6], '#');
    EXPECT_EQ(map.count, 1);
    EXPECT_EQ(map.position[0], 0);
    EXPECT_EQ(map.width[0], 1);
    EXPECT_EQ(map.width[1], 3);
    EXPECT_EQ(map.position[1], 6);
    EXPECT_EQ(map.width[2], 0);
    // Mode 0 only checks, and writes an empty output.
    ASSERT_EQ(api.UnicodeToTtsCode(u"ab", 2, out, 0, &map, 0), 0);
    EXPECT_EQ(out[0], '\0');
    // An empty input gives -32.
    EXPECT_EQ(api.UnicodeToTtsCode(u"", 0, out, 1, &map, 0), -32);
    // The server's conversion modes convert too.
    ASSERT_EQ(api.UnicodeToTtsCode(u"Grüß", 4, out, -888, &map, 0), 0);
    EXPECT_EQ(std::string(out, 4), "Gr\xfc\xdf");

    char16_t wide[5];
    for (auto& w : wide) w = u'#';
    memset(&map, 0x55, sizeof map);
    // The reverse conversion writes 4 code units with no terminator, and sets the map count to 0.
    ASSERT_EQ(api.TtsCodeToUnicode("Gr\xfc\xdf", 4, wide, 1, &map, 0), 0);
    EXPECT_EQ(std::u16string(wide, 4), u"Grüß");
    EXPECT_EQ(wide[4], u'#');
    EXPECT_EQ(map.count, 0);
    ASSERT_EQ(api.TtsCodeToUnicode("ab", 2, wide, -999, &map, 0), 0);
    EXPECT_EQ(std::u16string(wide, 2), u"ab");
    EXPECT_EQ(map.width[0], 0);
    memset(&map, 0x55, sizeof map);
    EXPECT_EQ(api.TtsCodeToUnicode("", 0, wide, 1, &map, 0), -32);
    EXPECT_EQ(map.count, 0);  // filled before the failure
}

TEST_F(Engine, PhoneticAlphabetOfTheLanguage) {
    TtsIpaSymbols summary{};
    // The phonetic-alphabet buffers are sized for 100 entries.
    std::vector<int16_t> ipa(5 * 100 + 1);
    std::vector<char> texts(100 * 40);
    ASSERT_EQ(api.GetIPASymbols(&summary, ipa.data(), texts.data()), 0);
    EXPECT_EQ(summary.count, kHtpIpaGED.Count());
    int16_t cp[8];
    int32_t n = 0;
    // "a:" converts to two code points, the first 0x61.
    EXPECT_EQ(api.HTP2IPA("a:", cp, 8, &n), 0);
    EXPECT_EQ(n, 2);
    EXPECT_EQ(cp[0], 0x61);
    char htp[8];
    const int16_t in[] = {0x61, 0x02D0, 0x0444, 0};
    // Returns 2, the length of the HTP text written.
    EXPECT_EQ(api.IPA2HTP(in, htp, 8, &n), 2);  // the Cyrillic letter is skipped
    EXPECT_STREQ(htp, "a:");
}

// ---- the seven engines ----

struct EngineCase {
    const char* code;
    const char* product;
    const char* version;
    const char* language;
    const char* variant;
    const char* country;
};

TEST(Engines, AllSevenLoadRegisterDescribeAndCreate) {
    const EngineCase cases[] = {
        {"ENU", "Vocantra SDK 1.20 for American English", "1.20", "American English", "Standard", "U.S.A."},
        {"ITI", "Vocantra SDK 1.10 for Italian", "1.10", "Italian", "Standard", "Italy"},
        {"SWS", "Vocantra SDK 1.20 for Swedish", "1.20", "Swedish", "Standard", "Sweden"},
        {"FRF", "VCT32 SDK 1.10 for French", "1.10", "French", "Standard", "France"},
        {"GED", "Vocantra SDK 1.20 for German", "1.20", "German", "Standard", "Germany"},
        {"SPE", "Vocantra SDK 1.20 for Spanish", "1.20", "Spanish", "Spanish", "Spain"},
        {"DUB", "Vocantra SDK 1.10 for Belgian Dutch", "1.10", "Belgian Dutch", "Standard", "Belgium"},
    };
    lcetest::TestDict dict;
    Config cfg{testModule("lcerecg2p"), {testModule("lcetestvf")}, {{"script", testModule("lcescripttpp")}}};
    for (const EngineCase& c : cases) {
        SCOPED_TRACE(c.code);
        const std::string path = lcetest::engineModule(c.code);
        // Each language loads its own module, and EngineApi's destructor runs UnInit and frees it
        // at the end of the iteration.
        EngineApi e(path);
        // Every ordinal of the table is bound.
#define LCE_API(ord, fn) EXPECT_NE(e.fn, nullptr) << #fn;
#include "engine_api_list.h"
#undef LCE_API
        ASSERT_NE(e.Register, nullptr);
        // Register writes two registry values, read back here: under Engines, the language name
        // maps to the module path, and under Language, the code maps to the language name.
        ASSERT_EQ(e.Register(), plat::kSOk);
        plat::RegKey key = 0;
        ASSERT_EQ(plat::regOpenKey(plat::kRegLocalMachine, "SOFTWARE\\H&T\\TTS\\Vocantra\\V1.0\\Engines", &key),
                  plat::kRegOk);
        std::string value;
        EXPECT_EQ(plat::regGetString(key, c.language, &value), plat::kRegOk);
        EXPECT_EQ(value, path);
        plat::regCloseKey(key);
        ASSERT_EQ(plat::regOpenKey(plat::kRegLocalMachine, "SOFTWARE\\H&T\\TTS\\Vocantra\\V1.0\\Language", &key),
                  plat::kRegOk);
        EXPECT_EQ(plat::regGetString(key, c.code, &value), plat::kRegOk);
        EXPECT_EQ(value, c.language);
        plat::regCloseKey(key);

        TtsEngineInfo info;
        // The fill of 0x7F shows which fields the engine leaves alone; currentVoice is one of
        // them.
        memset(&info, 0x7F, sizeof info);
        ASSERT_EQ(e.GetEngineInfo(&info), 0);
        EXPECT_STREQ(info.product, c.product);
        EXPECT_STREQ(info.version, c.version);
        EXPECT_EQ(info.engineIndex, 0);
        EXPECT_STREQ(info.language, c.language);
        EXPECT_STREQ(info.variant, c.variant);
        EXPECT_STREQ(info.country, c.country);
        EXPECT_EQ(info.one, 1);
        EXPECT_EQ(info.currentVoice, 0x7F7F7F7F);  // the host's to fill
        EXPECT_STREQ(info.text1, "");
        EXPECT_STREQ(info.text2, "C3");

        char about[kLceAboutSize];
        ASSERT_EQ(e.GetAboutText(about), 0);
        EXPECT_NE(strstr(about, "Vocantra"), nullptr);
        const char* span = strstr(about, "*/");
        ASSERT_NE(span, nullptr);
        EXPECT_NE(strstr(span + 2, "*/"), nullptr);
        // The first capacity entry is 1 and the other three sum to 0.
        int32_t capacity[4] = {9, 9, 9, 9};
        ASSERT_EQ(e.GetCapacity(capacity), 0);
        EXPECT_EQ(capacity[0], 1);
        EXPECT_EQ(capacity[1] + capacity[2] + capacity[3], 0);

        ASSERT_EQ(e.PassInfo(cfg.info().get()), 0);
        int32_t h = -1;
        ASSERT_EQ(e.CreateInstance(&h, 1, 2), 0);
        EXPECT_EQ(h, 0);
        EXPECT_EQ(e.DeleteInstance(h), 0);
        EXPECT_EQ(e.Unregister(), plat::kSOk);
    }
}

TEST(Engines, MarkerFormsDifferByLanguage) {
    // A unit without markers: 0 records in Italian, a refusal in American English.
    lcetest::TestDict dict;
    Config cfg{testModule("lcerecg2p"), {testModule("lcetestvf")}, {{"script", testModule("lcescripttpp")}}};
    // With no markers read, ITI returns 0 and sets n to 0, while ENU returns -32 and leaves n at
    // 5.
    for (const auto& [code, result, count] : {std::tuple{"ITI", 0, 0}, std::tuple{"ENU", -32, 5}}) {
        SCOPED_TRACE(code);
        EngineApi e(lcetest::engineModule(code));
        ASSERT_EQ(e.PassInfo(cfg.info().get()), 0);
        int32_t h = -1;
        ASSERT_EQ(e.CreateInstance(&h, 1, 2), 0);
        TtsMrkRecord rec[5];
        TtsMrkRequest req{0, rec};
        int32_t n = 5;
        EXPECT_EQ(e.GetMrkRecords(h, &req, &n), result);
        EXPECT_EQ(n, count);
        EXPECT_EQ(e.DeleteInstance(h), 0);
    }
}

// ---- threads ----

TEST_F(Engine, InstancesOnSeveralThreads) {
    ASSERT_EQ(passInfo(), 0);
    constexpr int kThreads = 4;
    std::vector<int32_t> handles;
    // Instances are created on the main thread first, one per worker.
    for (int i = 0; i < kThreads; ++i) handles.push_back(create());
    std::vector<int32_t> failures(kThreads, 0);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        // Each worker uses only its own handle for text and speech, and alongside that creates and
        // deletes an extra instance, so creation and deletion run on four threads at once.
        // Failures go into per-thread counters, so no counter is written by two threads.
        threads.emplace_back([&, i] {
            const int32_t h = handles[static_cast<size_t>(i)];
            for (int round = 0; round < 20; ++round) {
                std::string text = "Eins zwei. Drei vier.";
                int32_t length = static_cast<int32_t>(text.size());
                // 10 is the end of "Eins zwei.", the first unit.
                if (api.GetTtsUnit(h, text.data(), 1, &length) != 0 || length != 10) ++failures[size_t(i)];
                if (speakUnit(h) <= 0) ++failures[size_t(i)];
                int32_t extra = 0;
                if (api.CreateInstance(&extra, 1, 2) != 0 || api.DeleteInstance(extra) != 0) ++failures[size_t(i)];
            }
        });
    }
    for (auto& t : threads) t.join();
    for (int i = 0; i < kThreads; ++i) EXPECT_EQ(failures[size_t(i)], 0) << i;
    for (int32_t h : handles) EXPECT_EQ(api.DeleteInstance(h), 0);
}

}  // namespace
