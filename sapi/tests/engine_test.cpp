// The engine module as an application meets it: made through the COM-lite
// from the test's registry, over the recording manager library.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "fake_access.h"
#include "host.h"
#include "platform/codepage.h"
#include "platform/com.h"

using namespace sapi;
using sapitest::testModule;
using sapitest::voiceGuid;

namespace {

// The module's own results: no such mode, an unsupported wave format.
constexpr HRESULT kNoModeFound = static_cast<HRESULT>(0x80040206u);
constexpr HRESULT kUnsupportedWaveFormat = static_cast<HRESULT>(0x80040202u);

// The module under test is found under the build's binary directory.
const std::string kModulePath = std::string(VC_BIN_DIR) + "/VCSAPI10.so";

// Converts a null-terminated wide string through the ANSI code page, so that both mode-info forms
// can be compared as narrow text.
std::string narrow(const char16_t* text) {
    char out[600] = {};
    plat::WideCharToMultiByte(plat::CP_ACP, 0, text, -1, out, sizeof out, nullptr, nullptr);
    return out;
}
std::string narrow(const char* text) { return text; }

bool moduleMapped() {
    // RTLD_NOLOAD returns a handle only if the module is already mapped, without loading it. The
    // dlclose undoes the reference that this lookup added.
    void* h = dlopen(kModulePath.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (h) {
        dlclose(h);
    }
    return h != nullptr;
}

// Each TtsInitialize of the log answered by exactly one TtsUninitialize.
void expectEveryInstanceClosedOnce(const sapitest::Fake& fake, int32_t instances) {
    // The fake numbers its instances from 6001. A second search that starts just past the first
    // match must find nothing, which proves each line appears exactly once.
    for (int32_t inst = 6001; inst < 6001 + instances; ++inst) {
        std::string line = "TtsUninitialize " + std::to_string(inst) + "\n";
        std::string calls = fake.callsOf("TtsUninitialize");
        size_t first = calls.find(line);
        EXPECT_NE(first, std::string::npos) << inst;
        EXPECT_EQ(calls.find(line, first + 1), std::string::npos) << inst;
    }
}

class SapiEngine : public ::testing::Test {
protected:
    // Every test builds engines from the registry entry made here.
    void SetUp() override { ASSERT_EQ(sapihost::registerEngine(kModulePath), plat::S_OK); }
    void TearDown() override {
        // After each test the module must be unloadable, so every test has to release all the
        // objects it made.
        plat::CoFreeUnusedLibraries();
        EXPECT_FALSE(moduleMapped());
    }

    template <class I>
    I* make(const IID& iid) {
        I* out = nullptr;
        EXPECT_EQ(sapihost::createEngine(iid, reinterpret_cast<void**>(&out)), plat::S_OK) << plat::comError();
        return out;
    }
    sapihost::RecordingAudio* newAudio() {
        auto* audio = new sapihost::RecordingAudio();
        audio->AddRef();
        return audio;
    }
    // The fake's open instances, including the one the module itself keeps.
    int32_t selects() { return static_cast<int32_t>(fake.openInstances()); }

    sapitest::Fake fake;
    sapihost::WindowPump pump{testModule("vcfakemgr")};
};

TEST_F(SapiEngine, AnyClassIdGetsTheFactory) {
    plat::ModuleHandle lib = plat::moduleLoad(kModulePath);
    ASSERT_NE(lib, nullptr);
    EXPECT_EQ(fake.log(), "");  // loading calls nothing of the library
    auto getClassObject = reinterpret_cast<plat::DllGetClassObjectFn>(plat::moduleSymbol(lib, "DllGetClassObject"));
    auto canUnload = reinterpret_cast<plat::DllCanUnloadNowFn>(plat::moduleSymbol(lib, "DllCanUnloadNow"));
    ASSERT_TRUE(getClassObject && canUnload);
    const GUID other = makeGuid("{01234567-89AB-CDEF-0123-456789ABCDEF}");
    // Pointed at something non-null, so the test can see that the failure clears it.
    void* out = &lib;
    EXPECT_EQ(getClassObject(other, IID_ITTSEnumW, &out), plat::E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    plat::IClassFactory* factory = nullptr;
    ASSERT_EQ(getClassObject(other, plat::IID_IClassFactory, reinterpret_cast<void**>(&factory)), plat::S_OK);
    // The factory answers every interface id with itself.
    void* same = nullptr;
    // Because QueryInterface hands back the factory itself with a new reference, the Release below
    // balances it.
    EXPECT_EQ(factory->QueryInterface(IID_ITTSCentralW, &same), plat::S_OK);
    EXPECT_EQ(same, factory);
    factory->Release();

    IUnknown* outer = factory;
    void* made = &lib;
    // A non-null outer object is refused, and the out pointer is still cleared.
    EXPECT_EQ(factory->CreateInstance(outer, IID_ITTSEnumW, &made), plat::CLASS_E_NOAGGREGATION);
    EXPECT_EQ(made, nullptr);
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_ITTSCentralW, &made), plat::E_NOINTERFACE);
    // The refused creation left no object that would hold the module loaded.
    EXPECT_EQ(canUnload(), plat::S_OK);  // the refused object was not counted

    // Unlocking with no lock held fails, and the lock count stays at zero.
    EXPECT_EQ(factory->LockServer(0), plat::E_FAIL);
    EXPECT_EQ(canUnload(), plat::S_OK);
    EXPECT_EQ(factory->LockServer(1), plat::S_OK);
    EXPECT_EQ(canUnload(), plat::S_FALSE);
    EXPECT_EQ(factory->LockServer(0), plat::S_OK);
    EXPECT_EQ(canUnload(), plat::S_OK);
    // Dropping the last factory reference closes instance 6001, the one the module opened.
    factory->Release();
    EXPECT_EQ(fake.callsOf("TtsUninitialize"), "TtsUninitialize 6001\n");
    fake.reset();
    // After the reset, unloading must reach nothing in the manager library.
    plat::moduleFree(lib);
    EXPECT_EQ(fake.log(), "");
}

template <class Ch>
void expectEveryModeOnceInOrder(ITTSEnumT<Ch>* e) {
    // The modes in the order the enumerator must give them; engine and voice are the two numbers
    // given to voiceGuid.
    struct Row {
        int32_t engine, voice;
        const char* speaker;
        uint16_t language, gender, age;
    } rows[] = {
        {1, 1, "Anna", 0x0409, 1, 30}, {1, 2, "Bert", 0x0409, 2, 30}, {1, 3, "Cleo", 0x0409, 1, 70},
        {1, 4, "Kid", 0x0409, 0, 3},   {1, 5, "Baby", 0x0409, 0, 1},  {2, 1, "Greta", 0x0407, 1, 30},
        {2, 2, "Hans", 0x0407, 2, 70}, {3, 1, "Dora", 0x0409, 1, 14}, {3, 2, "Neo", 0x0409, 0, 6},
    };
    for (const Row& r : rows) {
        TtsModeInfo<Ch> info;
        // Preset to 99 so that a Next leaving it unwritten would show.
        uint32_t fetched = 99;
        ASSERT_EQ(e->Next(1, &info, &fetched), plat::S_OK) << r.speaker;
        EXPECT_EQ(fetched, 1u);
        EXPECT_EQ(info.gModeID, voiceGuid(r.engine, r.voice)) << r.speaker;
        EXPECT_EQ(info.gEngineID, kEngineClassId);
        EXPECT_NE(narrow(info.szModeName).find(std::string("(") + r.speaker + ")"), std::string::npos);
        EXPECT_EQ(narrow(info.szMfgName), "Halvorsen & Tide");
        EXPECT_EQ(narrow(info.szProductName), "H&T Speech Vocantra");
        EXPECT_EQ(narrow(info.szDialect), "Standard");
        EXPECT_EQ(narrow(info.szStyle), "Casual");
        // Only the wide form names the speaker.
        EXPECT_EQ(narrow(info.szSpeaker), sizeof(Ch) == 1 ? "" : r.speaker);
        EXPECT_EQ(info.LanguageID, r.language);
        EXPECT_EQ(info.wGender, r.gender);
        EXPECT_EQ(info.wAge, r.age);
        EXPECT_EQ(info.dwFeatures, 1023u);
        EXPECT_EQ(info.dwInterfaces, 15u);
        EXPECT_EQ(info.dwEngineFeatures, 0u);
    }
    TtsModeInfo<Ch> info;
    uint32_t fetched = 99;
    // Past the last mode, Next returns S_FALSE and sets fetched to 0.
    EXPECT_EQ(e->Next(1, &info, &fetched), plat::S_FALSE);
    EXPECT_EQ(fetched, 0u);
}

TEST_F(SapiEngine, BothEnumeratorsGiveEveryModeOnceInOrder) {
    auto* wide = make<ITTSEnumW>(IID_ITTSEnumW);
    ASSERT_NE(wide, nullptr);
    ITTSEnumA* ansi = nullptr;
    ASSERT_EQ(wide->QueryInterface(IID_ITTSEnumA, reinterpret_cast<void**>(&ansi)), plat::S_OK);
    expectEveryModeOnceInOrder(wide);
    // The ANSI interface still starts at the first mode even though the wide one has reached the
    // end.
    expectEveryModeOnceInOrder(ansi);  // a position of its own

    // Asking for more than is left gives what there is, and S_FALSE.
    wide->Reset();
    ansi->Reset();
    TTSMODEINFOW w[12];
    TTSMODEINFOA a[12];
    uint32_t fetched = 0;
    // Skipping 7 of the 9 modes leaves 2, so asking for 5 yields those 2 with S_FALSE.
    EXPECT_EQ(wide->Skip(7), plat::S_OK);
    EXPECT_EQ(wide->Next(5, w, &fetched), plat::S_FALSE);
    EXPECT_EQ(fetched, 2u);
    // The ANSI position was reset separately, so it yields all 9. The next call finds none left.
    EXPECT_EQ(ansi->Next(12, a, &fetched), plat::S_FALSE);
    EXPECT_EQ(fetched, 9u);
    EXPECT_EQ(ansi->Next(12, a, &fetched), plat::S_FALSE);
    EXPECT_EQ(fetched, 0u);
    ansi->Release();
    wide->Release();
}

TEST_F(SapiEngine, NextNeedsAFetchedCountForMoreThanOne) {
    auto* wide = make<ITTSEnumW>(IID_ITTSEnumW);
    ASSERT_NE(wide, nullptr);
    ITTSEnumA* ansi = nullptr;
    ASSERT_EQ(wide->QueryInterface(IID_ITTSEnumA, reinterpret_cast<void**>(&ansi)), plat::S_OK);
    TTSMODEINFOW w[5];
    TTSMODEINFOA a[5];
    // Asking for more than one mode with no fetched pointer is refused, and so is a null array. A
    // single mode needs no count.
    EXPECT_EQ(wide->Next(5, w, nullptr), plat::E_INVALIDARG);
    EXPECT_EQ(ansi->Next(5, a, nullptr), plat::E_INVALIDARG);
    EXPECT_EQ(wide->Next(1, nullptr, nullptr), plat::E_INVALIDARG);
    EXPECT_EQ(wide->Next(1, w, nullptr), plat::S_OK);
    EXPECT_EQ(w[0].gModeID, voiceGuid(1, 1));
    EXPECT_EQ(ansi->Next(1, a, nullptr), plat::S_OK);
    ansi->Release();
    wide->Release();
}

TEST_F(SapiEngine, SkipMovesWithinTheTableAndToItsEnd) {
    // A single engine with three voices keeps the skip arithmetic small.
    fake.clearEngines();
    int32_t e = fake.addEngine("American English", "E5A");
    for (const char* name : {"One", "Two", "Three"}) fake.addVoice(e, name, 1, 16);
    auto* wide = make<ITTSEnumW>(IID_ITTSEnumW);
    ASSERT_NE(wide, nullptr);
    ITTSEnumA* ansi = nullptr;
    ASSERT_EQ(wide->QueryInterface(IID_ITTSEnumA, reinterpret_cast<void**>(&ansi)), plat::S_OK);
    struct Step {
        uint32_t from, count;
        HRESULT result;
        int32_t nextVoice;  // 0: at the end
    } steps[] = {
        {0, 2, plat::S_OK, 3},    {2, 2, plat::S_FALSE, 3}, {0, 3, plat::S_OK, 0},
        {0, 0, plat::S_OK, 1},    {0, 4, plat::S_FALSE, 1}, {1, 0xFFFFFFFFu, plat::S_FALSE, 2},
        {1, 2, plat::S_OK, 0},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(testing::Message() << "skip " << s.count << " from " << s.from);
        wide->Reset();
        ansi->Reset();
        ASSERT_EQ(wide->Skip(s.from), plat::S_OK);
        ASSERT_EQ(ansi->Skip(s.from), plat::S_OK);
        EXPECT_EQ(wide->Skip(s.count), s.result);
        EXPECT_EQ(ansi->Skip(s.count), s.result);
        TTSMODEINFOW w;
        TTSMODEINFOA a;
        uint32_t fetched = 0;
        wide->Next(1, &w, &fetched);
        EXPECT_EQ(fetched, s.nextVoice ? 1u : 0u);
        if (s.nextVoice) {
            EXPECT_EQ(w.gModeID, voiceGuid(1, s.nextVoice));
            EXPECT_EQ(w.dwEngineFeatures, 32u);  // "E5A"
        }
        ansi->Next(1, &a, &fetched);
        EXPECT_EQ(fetched, s.nextVoice ? 1u : 0u);
        if (s.nextVoice) {
            EXPECT_EQ(a.gModeID, voiceGuid(1, s.nextVoice));
        }
    }
    ansi->Release();
    wide->Release();
}

TEST_F(SapiEngine, LanguagesOutsideTheTable) {
    fake.clearEngines();
    int32_t klingon = fake.addEngine("Klingon", "KL6");
    fake.addVoice(klingon, "Worf", 2, 16);
    int32_t brazil = fake.addEngine("Brazilian Portuguese", "PTB");
    fake.addVoice(brazil, "Rosa", 1, 16);
    auto* wide = make<ITTSEnumW>(IID_ITTSEnumW);
    ASSERT_NE(wide, nullptr);
    ITTSEnumA* ansi = nullptr;
    ASSERT_EQ(wide->QueryInterface(IID_ITTSEnumA, reinterpret_cast<void**>(&ansi)), plat::S_OK);
    TTSMODEINFOW w[2];
    TTSMODEINFOA a[2];
    uint32_t fetched = 0;
    ASSERT_EQ(wide->Next(2, w, &fetched), plat::S_OK);
    ASSERT_EQ(ansi->Next(2, a, &fetched), plat::S_OK);
    // A language outside the table gets LanguageID 0.
    EXPECT_EQ(w[0].LanguageID, 0);
    EXPECT_EQ(w[0].dwEngineFeatures, 0u);  // "KL6": the second character counts
    // Brazilian Portuguese maps to 0x0416.
    EXPECT_EQ(w[1].LanguageID, 0x0416);
    EXPECT_EQ(w[1].wGender, 1);
    // The voice was added with gender 1, which the wide form reports as 1 and the ANSI form as 2.
    EXPECT_EQ(a[1].wGender, 2);  // the ANSI form's rule for this language

    auto* audio = newAudio();
    audio->acceptEverything();
    ITTSCentralW* central = nullptr;
    // The first mode is the Klingon one. Selecting it fails, leaves central null and leaves only
    // the module's own instance open.
    EXPECT_EQ(wide->Select(voiceGuid(1, 1), &central, audio->unknown()), plat::E_INVALIDARG);
    EXPECT_EQ(central, nullptr);
    EXPECT_EQ(selects(), 1);
    ansi->Release();
    wide->Release();
    audio->Release();
}

TEST_F(SapiEngine, CloneStartsWhereTheOriginalIs) {
    auto* wide = make<ITTSEnumW>(IID_ITTSEnumW);
    ASSERT_NE(wide, nullptr);
    ITTSEnumA* ansi = nullptr;
    ASSERT_EQ(wide->QueryInterface(IID_ITTSEnumA, reinterpret_cast<void**>(&ansi)), plat::S_OK);
    TTSMODEINFOW w;
    TTSMODEINFOA a;
    // The wide enumerator advances one mode and the ANSI one two, so their clones must start at
    // voices 2 and 3.
    ASSERT_EQ(wide->Next(1, &w, nullptr), plat::S_OK);
    ASSERT_EQ(ansi->Next(1, &a, nullptr), plat::S_OK);
    ASSERT_EQ(ansi->Next(1, &a, nullptr), plat::S_OK);
    EXPECT_EQ(wide->Clone(nullptr), plat::E_INVALIDARG);
    ITTSEnumW* wideClone = nullptr;
    ITTSEnumA* ansiClone = nullptr;
    ASSERT_EQ(wide->Clone(&wideClone), plat::S_OK);
    ASSERT_EQ(ansi->Clone(&ansiClone), plat::S_OK);
    wide->Release();
    ansi->Release();
    // The clones still work after the originals are released.
    ASSERT_EQ(wideClone->Next(1, &w, nullptr), plat::S_OK);
    EXPECT_EQ(w.gModeID, voiceGuid(1, 2));
    ASSERT_EQ(ansiClone->Next(1, &a, nullptr), plat::S_OK);
    EXPECT_EQ(a.gModeID, voiceGuid(1, 3));
    wideClone->Release();
    ansiClone->Release();
}

TEST_F(SapiEngine, FindByLanguageThenSelectThroughTheFindObject) {
    auto* find = make<ITTSFindW>(IID_ITTSFindW);
    ASSERT_NE(find, nullptr);
    TTSMODEINFOW criteria{}, found{};
    criteria.LanguageID = 0x0409;
    ASSERT_EQ(find->Find(&criteria, nullptr, &found), plat::S_OK);
    // The greatest short code of the language: ENV, its first voice.
    EXPECT_EQ(found.gModeID, voiceGuid(3, 1));
    EXPECT_EQ(narrow(found.szSpeaker), "Dora");
    // Find reports age 30, while the enumerator gives this same mode age 14.
    EXPECT_EQ(found.wAge, 30);
    EXPECT_EQ(find->Find(nullptr, nullptr, &found), plat::E_INVALIDARG);

    auto* audio = newAudio();
    audio->acceptEverything();
    ITTSCentralW* central = nullptr;
    // The selected mode opens instance 6002 and picks engine 3 and voice 1 on it.
    ASSERT_EQ(find->Select(found.gModeID, &central, audio->unknown()), plat::S_OK);
    ASSERT_NE(central, nullptr);
    EXPECT_NE(fake.callsOf("TtsSelectEngine").find("TtsSelectEngine 6002 3 1"), std::string::npos);
    EXPECT_NE(fake.callsOf("TtsSelectVoice").find("TtsSelectVoice 6002 1"), std::string::npos);

    ITTSFindA* findA = nullptr;
    ASSERT_EQ(find->QueryInterface(IID_ITTSFindA, reinterpret_cast<void**>(&findA)), plat::S_OK);
    ITTSCentralA* centralA = nullptr;
    EXPECT_EQ(findA->Select(voiceGuid(2, 2), &centralA, audio->unknown()), plat::S_OK);
    ASSERT_NE(centralA, nullptr);
    ITTSCentralA* none = centralA;
    // An unknown mode clears the out pointer even though it held a live interface.
    EXPECT_EQ(findA->Select(voiceGuid(9, 9), &none, audio->unknown()), kNoModeFound);
    EXPECT_EQ(none, nullptr);
    // A null audio object is refused before anything is selected.
    EXPECT_EQ(find->Select(voiceGuid(1, 1), &central, nullptr), plat::E_INVALIDARG);

    EXPECT_EQ(selects(), 3);  // the module's own instance and two modes
    findA->Release();
    find->Release();
    central->Release();
    plat::CoFreeUnusedLibraries();
    EXPECT_TRUE(moduleMapped());  // the ANSI mode keeps it
    centralA->Release();
    audio->Release();
}

struct FormatCase {
    const char* what;
    std::vector<uint8_t> format;  // reported by WaveFormatGet; empty: it fails
    std::vector<uint16_t> accepted;  // tags accepted by WaveFormatSet at any rate (16-bit PCM: 16)
    int32_t refusedFreq;             // the engine refuses this code; 0 none
    HRESULT result;
    // The frequency codes are taken from the log in order and joined with spaces.
    std::string setFreqs;  // the TtsSetFreq codes of the mode's instance
};

// Builds a mono format with block align bits/8 and average rate × align. For example, 22050 Hz at
// 16 bits gives align 2 and 44100 bytes per second.
std::vector<uint8_t> formatBytes(uint16_t tag, uint32_t rate, uint16_t bits) {
    uint16_t align = static_cast<uint16_t>(bits / 8);
    WAVEFORMATEX wf{tag, 1, rate, rate * align, align, bits, 0};
    std::vector<uint8_t> bytes(sizeof wf);
    std::memcpy(bytes.data(), &wf, sizeof wf);
    return bytes;
}

// Truncates the bytes, so the audio object can report a block too short to hold its rate.
std::vector<uint8_t> cut(std::vector<uint8_t> bytes, size_t size) {
    bytes.resize(size);
    return bytes;
}

TEST_F(SapiEngine, SelectNegotiatesTheAudioFormat) {
    const FormatCase cases[] = {
        {"16-bit PCM at 22050", formatBytes(1, 22050, 16), {}, 0, plat::S_OK, "22 22"},
        {"44100 Hz", formatBytes(1, 44100, 16), {}, 0, kUnsupportedWaveFormat, ""},
        {"ADPCM", formatBytes(2, 11025, 4), {}, 0, kUnsupportedWaveFormat, ""},
        {"a block too short for the rate", cut(formatBytes(1, 11025, 16), 7), {}, 0, kUnsupportedWaveFormat, ""},
        {"the rate refused by the engine", formatBytes(7, 8000, 8), {}, 8, plat::S_OK, "8 11 8 11"},
        {"no format: A-law only", {}, {6}, 0, plat::S_OK, "11 8 11 22 11"},
        {"no format: 16-bit where the engine refuses 11", {}, {16}, 11, plat::S_OK, "11 8 11 22 8"},
        {"no format: nothing accepted", {}, {}, 0, kUnsupportedWaveFormat, "11 8 11 22"},
    };
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(c.what);
        fake.reset();
        // The fake's engine refuses this frequency code.
        if (c.refusedFreq) fake.refuseFreq(c.refusedFreq);
        auto* wide = make<ITTSEnumW>(IID_ITTSEnumW);
        ASSERT_NE(wide, nullptr);
        auto* audio = newAudio();
        // Without a reported format, WaveFormatGet fails and Select has to propose formats of its
        // own.
        if (!c.format.empty()) audio->reportRawFormat(c.format);
        for (uint16_t tag : c.accepted) {
            if (tag == 16) audio->accept(1, 0, 16);
            else audio->accept(tag, 0, 8);
        }
        ITTSCentralW* central = nullptr;
        EXPECT_EQ(wide->Select(voiceGuid(1, 2), &central, audio->unknown()), c.result);
        std::string freqs;
        // Collects each "TtsSetFreq 6002 " line. The prefix is 16 characters, so the code is the
        // rest of that line.
        for (size_t at = 0; (at = fake.log().find("TtsSetFreq 6002 ", at)) != std::string::npos;) {
            at += 16;
            freqs += (freqs.empty() ? "" : " ") + fake.log().substr(at, fake.log().find('\n', at) - at);
        }
        EXPECT_EQ(freqs, c.setFreqs);
        if (c.result == plat::S_OK) {
            ASSERT_NE(central, nullptr);
            central->Release();
        } else {
            EXPECT_EQ(central, nullptr);
        }
        // A refused mode is gone with its instance and reference.
        EXPECT_EQ(selects(), 1);
        EXPECT_EQ(audio->references(), 2u);  // the test's and the enumerator's IAudio
        wide->Release();
        EXPECT_EQ(audio->references(), 1u);
        audio->Release();
        // Each case has to end with the module unloaded, so the next case starts from a fresh
        // load.
        plat::CoFreeUnusedLibraries();
        EXPECT_FALSE(moduleMapped());
    }
}

TEST_F(SapiEngine, ANegotiationTriesFormatsInOrder) {
    auto* wide = make<ITTSEnumW>(IID_ITTSEnumW);
    ASSERT_NE(wide, nullptr);
    auto* audio = newAudio();
    // Only A-law is accepted, so the negotiation runs until its fourth proposal.
    audio->accept(6, 0, 8);
    ITTSCentralW* central = nullptr;
    ASSERT_EQ(wide->Select(voiceGuid(2, 1), &central, audio->unknown()), plat::S_OK);
    auto tries = audio->formatTries();
    ASSERT_EQ(tries.size(), 4u);
    uint16_t tags[] = {1, 1, 7, 6}, bits[] = {16, 8, 8, 8};
    for (size_t i = 0; i < 4; ++i) {
        // Each proposal is a whole 18-byte WAVEFORMATEX with cbSize 0, mono at 11025 Hz.
        EXPECT_EQ(tries[i].size, 18u);
        EXPECT_EQ(tries[i].format.wFormatTag, tags[i]);
        EXPECT_EQ(tries[i].format.nChannels, 1);
        EXPECT_EQ(tries[i].format.nSamplesPerSec, 11025u);
        EXPECT_EQ(tries[i].format.wBitsPerSample, bits[i]);
        EXPECT_EQ(tries[i].format.nBlockAlign, bits[i] / 8);
        EXPECT_EQ(tries[i].format.nAvgBytesPerSec, 11025u * bits[i] / 8);
        EXPECT_EQ(tries[i].format.cbSize, 0);
    }
    EXPECT_TRUE(tries[3].accepted);
    // The mode reports to the audio object through its own sink.
    EXPECT_NE(audio->notifySink(), nullptr);
    EXPECT_EQ(audio->notifyInterface(), plat::guidToString(IID_IAudioDestNotifySink));
    central->Release();
    EXPECT_EQ(audio->notifySink(), nullptr);
    wide->Release();
    audio->Release();
}

TEST_F(SapiEngine, SelectReturnsAFailedEngineSelection) {
    // The fake's engine selection returns -28, and Select passes that code on unchanged.
    fake.fail("TtsSelectEngine", -28);
    auto* ansi = make<ITTSEnumA>(IID_ITTSEnumA);
    ASSERT_NE(ansi, nullptr);
    auto* audio = newAudio();
    audio->acceptEverything();
    ITTSCentralA* central = nullptr;
    EXPECT_EQ(ansi->Select(voiceGuid(1, 1), &central, audio->unknown()), -28);
    EXPECT_EQ(central, nullptr);
    EXPECT_EQ(selects(), 1);
    ansi->Release();
    audio->Release();
}

TEST_F(SapiEngine, AfterAllReleasesTheModuleUnloadsAndComesBack) {
    // A second cycle shows that the module can be loaded again after it unloads and behaves the
    // same way.
    for (int cycle = 0; cycle < 2; ++cycle) {
        SCOPED_TRACE(cycle);
        fake.reset();
        auto* wide = make<ITTSEnumW>(IID_ITTSEnumW);
        ASSERT_NE(wide, nullptr);
        auto* audio = newAudio();
        audio->acceptEverything();
        std::vector<ITTSCentralW*> modes(3, nullptr);
        for (int32_t i = 0; i < 3; ++i)
            ASSERT_EQ(wide->Select(voiceGuid(1, i + 1), &modes[i], audio->unknown()), plat::S_OK);
        // The module's own instance plus one for each of the three modes.
        EXPECT_EQ(selects(), 4);
        // The test's, the enumerator's (one, however often it selects) and
        // two for each mode.
        EXPECT_EQ(audio->references(), 8u);
        wide->Release();
        plat::CoFreeUnusedLibraries();
        EXPECT_TRUE(moduleMapped());  // the modes keep it
        for (ITTSCentralW* m : modes) m->Release();
        audio->Release();
        plat::CoFreeUnusedLibraries();
        EXPECT_FALSE(moduleMapped());
        // With everything released, no instance stays open, and instances 6001 to 6004 are each
        // closed once.
        EXPECT_EQ(selects(), 0);
        expectEveryInstanceClosedOnce(fake, 4);
        // The log length equals four copies of that one line, so there were exactly four
        // initializations, all with the same arguments.
        EXPECT_EQ(fake.callsOf("TtsInitialize").size(), 4 * std::string("TtsInitialize ptr 0 ptr\n").size());
    }
}

}  // namespace
