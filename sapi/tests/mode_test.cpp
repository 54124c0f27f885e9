// The mode object from inside: what Select builds, what it reads from the
// registry, its interfaces and how it goes.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "fake_access.h"
#include "host.h"
#include "platform/registry.h"
#include "sapi/engine.h"
#include "sapi/mgrobject.h"
#include "sapi/mode.h"
#include "sapi/modeparts.h"

using namespace sapi;
using sapitest::testModule;
using sapitest::voiceGuid;

namespace {

// Creates the key under local machine if needed and writes one string value. A failed ASSERT here
// leaves only this helper, not the calling test.
void setValue(const char* key, const char* name, const std::string& value) {
    plat::RegKey k = 0;
    ASSERT_EQ(plat::regCreateKey(plat::kRegLocalMachine, key, &k), plat::kRegOk);
    ASSERT_EQ(plat::regSetString(k, name, value), plat::kRegOk);
    plat::regCloseKey(k);
}

// Removes every value under the three keys the mode reads, so each case sees only its own
// settings. A key that cannot be opened is skipped.
void clearValues() {
    const char* keys[] = {"SOFTWARE\\H&T\\TTS\\SAPI\\USERDICT", "SOFTWARE\\H&T\\TTS\\V6.0\\SAPI\\USERDICT",
                          "SOFTWARE\\H&T\\TTS\\V6.0\\SAPI\\Notification"};
    for (const char* key : keys) {
        plat::RegKey k = 0;
        if (plat::regOpenKey(plat::kRegLocalMachine, key, &k) != plat::kRegOk) continue;
        char name[256];
        uint32_t length = sizeof name;
        // Index 0 is always enumerated because deleting a value shifts the rest down. length is
        // reset each pass because the call rewrites it.
        while (plat::regEnumValue(k, 0, name, &length, nullptr, nullptr, nullptr) == plat::kRegOk) {
            plat::regDeleteValue(k, name);
            length = sizeof name;
        }
        plat::regCloseKey(k);
    }
}

constexpr const char* kDefaultKey = "SOFTWARE\\H&T\\TTS\\SAPI\\USERDICT";
constexpr const char* kLanguageKey = "SOFTWARE\\H&T\\TTS\\V6.0\\SAPI\\USERDICT";
constexpr const char* kNotificationKey = "SOFTWARE\\H&T\\TTS\\V6.0\\SAPI\\Notification";

// Each test gets a Fake, a window pump loaded from the fake manager module, and a recording audio
// object that holds one reference of its own and accepts every format.
class SapiMode : public ::testing::Test {
protected:
    void SetUp() override {
        audio = new sapihost::RecordingAudio();
        audio->AddRef();
        audio->acceptEverything();
    }
    // The enumerator and audio are released first. Then no module object may remain and the module
    // must be unloadable, so any leaked mode or interface fails every test here.
    void TearDown() override {
        if (enumW) enumW->Release();
        audio->Release();
        EXPECT_EQ(ModuleObjectCount(), 0);
        EXPECT_EQ(ModuleCanUnloadNow(), plat::S_OK);
    }
    // The mode of that voice, or null with the failure in *hr.
    ITTSCentralW* select(int32_t engine, int32_t voice, HRESULT* hr = nullptr) {
        // Without an hr pointer, any Select failure is a test failure and null comes back.
        makeEnumerator();
        ITTSCentralW* central = nullptr;
        HRESULT result = enumW->Select(voiceGuid(engine, voice), &central, audio->unknown());
        if (hr) *hr = result;
        else EXPECT_EQ(result, plat::S_OK);
        return central;
    }
    // The enumerator is made once per test through the class factory for kEngineClassId. It is
    // kept until TearDown, which means it holds its own audio reference.
    void makeEnumerator() {
        if (!enumW) {
            plat::IClassFactory* factory = nullptr;
            EXPECT_EQ(ModuleGetClassObject(kEngineClassId, plat::IID_IClassFactory, reinterpret_cast<void**>(&factory)),
                      plat::S_OK);
            EXPECT_EQ(factory->CreateInstance(nullptr, IID_ITTSEnumW, reinterpret_cast<void**>(&enumW)), plat::S_OK);
            factory->Release();
        }
    }
    // Only valid for pointers returned by Select, whose central interface lives in
    // CModeITTSCentralW.
    static CMode* modeOf(ITTSCentralW* central) { return static_cast<CModeITTSCentralW*>(central)->mode(); }

    sapitest::Fake fake;
    sapihost::WindowPump pump{testModule("vcfakemgr")};
    sapihost::RecordingAudio* audio = nullptr;
    ITTSEnumW* enumW = nullptr;
};

// The mode answers eleven interfaces that all lead back to its own IUnknown. It also answers two
// host objects, the thread-handle receiver and the dictionary handler, which are separate objects.
TEST_F(SapiMode, AnswersItsThirteenInterfaces) {
    ITTSCentralW* central = select(1, 1);
    ASSERT_NE(central, nullptr);
    CMode* mode = modeOf(central);
    const IID ids[] = {plat::IID_IUnknown,     IID_ITTSCentralW,          IID_ITTSAttributesW,
                       IID_ITTSDialogsW,       IID_ILexPronounceW,        IID_ITTSAttributesA,
                       IID_ITTSUsrDictionaryA, IID_ITTSUsrDictionaryW,    IID_ITTSCentralA,
                       IID_ITTSDialogsA,       IID_ILexPronounceA,        IID_ICNSTTSThreadHandleReceiver,
                       IID_ICNSUserDictionaryHandler};
    for (const IID& id : ids) {
        SCOPED_TRACE(plat::guidToString(id));
        IUnknown* got = nullptr;
        ASSERT_EQ(central->QueryInterface(id, reinterpret_cast<void**>(&got)), plat::S_OK);
        ASSERT_NE(got, nullptr);
        // Each interface leads back to the same mode.
        IUnknown* unknown = nullptr;
        if (!(id == IID_ICNSTTSThreadHandleReceiver) && !(id == IID_ICNSUserDictionaryHandler)) {
            ASSERT_EQ(got->QueryInterface(plat::IID_IUnknown, reinterpret_cast<void**>(&unknown)), plat::S_OK);
            EXPECT_EQ(unknown, static_cast<IUnknown*>(mode));
            unknown->Release();
        }
        got->Release();
    }
    // The out pointer is preset to non-null to show that a refused query clears it.
    void* none = central;
    EXPECT_EQ(central->QueryInterface(IID_ITTSEnumW, &none), plat::E_NOINTERFACE);
    EXPECT_EQ(none, nullptr);

    ICNSTTSThreadHandleReceiver* receiver = nullptr;
    ASSERT_EQ(central->QueryInterface(IID_ICNSTTSThreadHandleReceiver, reinterpret_cast<void**>(&receiver)),
              plat::S_OK);
    // The receiver is the mode's single object, while each dictionary-handler query makes a new
    // one.
    EXPECT_EQ(receiver, mode->threadReceiver());
    ICNSUserDictionaryHandler* handlers[2] = {};
    for (auto*& h : handlers)
        ASSERT_EQ(central->QueryInterface(IID_ICNSUserDictionaryHandler, reinterpret_cast<void**>(&h)), plat::S_OK);
    EXPECT_NE(handlers[0], handlers[1]);
    // The host's objects answer for themselves only.
    IUnknown* self[2] = {receiver, handlers[0]};
    const IID own[2] = {IID_ICNSTTSThreadHandleReceiver, IID_ICNSUserDictionaryHandler};
    for (int i = 0; i < 2; ++i) {
        void* out = nullptr;
        EXPECT_EQ(self[i]->QueryInterface(plat::IID_IUnknown, &out), plat::S_OK);
        EXPECT_EQ(out, self[i]);
        self[i]->Release();
        EXPECT_EQ(self[i]->QueryInterface(own[i], &out), plat::S_OK);
        EXPECT_EQ(out, self[i]);
        self[i]->Release();
        out = self[i];
        EXPECT_EQ(self[i]->QueryInterface(IID_ITTSCentralW, &out), plat::E_NOINTERFACE);
        EXPECT_EQ(out, nullptr);
    }
    int32_t handle = 0;
    // The handler reaches the mode's dictionary object.
    EXPECT_EQ(handlers[0]->LoadDictionary("/tmp/x.dic", &handle), plat::S_OK);
    // Dictionary handles in these tests start at 8001, so a loaded one is above 8000.
    EXPECT_GT(handle, 8000);

    // A handler keeps its mode; the receiver outlives it.
    central->Release();
    handlers[0]->Release();
    EXPECT_EQ(IsLiveMode(mode), 1);
    handlers[1]->Release();
    EXPECT_EQ(IsLiveMode(mode), 0);
    EXPECT_EQ(receiver->AddThreadHandle(5), 0);
    receiver->Release();
}

// The receiver keeps ten slots. A duplicate is ignored and removing an unknown handle gives -1.
// After 7, handles 100..108 fill the other nine slots, and 109 and 110 are dropped. Removing 7
// frees the first slot, so 200 is listed first.
TEST_F(SapiMode, ThreadHandleReceiverSlots) {
    ITTSCentralW* central = select(1, 1);
    ASSERT_NE(central, nullptr);
    ICNSTTSThreadHandleReceiver* r = nullptr;
    ASSERT_EQ(central->QueryInterface(IID_ICNSTTSThreadHandleReceiver, reinterpret_cast<void**>(&r)), plat::S_OK);
    central->Release();
    // The count is preset to 99 to prove GetThreadHandleCount writes it even when no handle is
    // held.
    uint32_t count = 99, handles[10] = {};
    EXPECT_EQ(r->GetThreadHandleCount(&count), 0);
    EXPECT_EQ(count, 0u);
    r->AddThreadHandle(7);
    r->AddThreadHandle(7);
    r->GetThreadHandleCount(&count);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(r->RemoveThreadHandle(8), -1);
    for (uint32_t h = 100; h < 111; ++h) r->AddThreadHandle(h);  // the 10th and 11th are dropped
    EXPECT_EQ(r->RemoveThreadHandle(7), 0);
    EXPECT_EQ(r->RemoveThreadHandle(7), -1);
    r->AddThreadHandle(200);  // into the freed first slot
    EXPECT_EQ(r->GetThreadHandles(&count, handles), 0);
    ASSERT_EQ(count, 10u);
    uint32_t expected[10] = {200, 100, 101, 102, 103, 104, 105, 106, 107, 108};
    for (int i = 0; i < 10; ++i) EXPECT_EQ(handles[i], expected[i]) << i;
    r->Release();
}

TEST_F(SapiMode, SelectedModeDescribesItself) {
    ITTSCentralW* central = select(1, 3);
    ASSERT_NE(central, nullptr);
    CMode* mode = modeOf(central);
    const TTSMODEINFOW& info = mode->modeInfo();
    EXPECT_EQ(info.dwFeatures, 1015u);
    EXPECT_EQ(info.gModeID, voiceGuid(1, 3));
    EXPECT_EQ(info.szSpeaker[0], u'C');
    EXPECT_EQ(info.wAge, 70);
    EXPECT_STREQ(mode->languageName(), "American English");
    EXPECT_STREQ(mode->voiceDefaults().language, "American English");
    EXPECT_EQ(mode->voiceDefaults().voiceId, 3);
    EXPECT_STREQ(mode->voiceDefaults().voiceCode, "ENU");
    EXPECT_EQ(mode->sampleFormat(), 0);  // 16-bit PCM
    EXPECT_EQ(mode->frequencyCode(), 11);
    EXPECT_EQ(mode->status()->GetStatus(), 0);
    EXPECT_EQ(mode->status()->GetStatus2(), 0);
    EXPECT_EQ(IsLiveMode(mode), 1);
    // Select sets the speech mode on this mode's own instance 6002, with 1 and 9 and the rest left
    // at -1.
    EXPECT_EQ(fake.callsOf("TtsSetSpeechMode"), "TtsSetSpeechMode 6002 1 9 -1 -1 -1 -1 -1\n");
    const plat::HWND window = mode->window();
    EXPECT_TRUE(pump.api()->isWindow(window));
    // The window's first extra slot holds the mode pointer.
    EXPECT_EQ(pump.api()->getWindowLong(window, plat::GWL_EXTRA0), reinterpret_cast<plat::LPARAM>(mode));
    // The window is the selecting thread's: another thread's message to it
    // is handled when the host pumps.
    std::atomic<bool> delivered{false};
    // sendMessage blocks until the window's owner, the test thread, dispatches, so the pump has to
    // run while the sender waits.
    std::thread sender([&] {
        plat::LRESULT result = -1;
        delivered = pump.api()->sendMessage(window, plat::WM_USER + 1, 0, 0, &result) && result == 0;
    });
    EXPECT_TRUE(pump.pumpUntil([&] { return delivered.load(); }, 10000));
    sender.join();

    // Its events are its own, set when made.
    ITTSCentralW* other = select(1, 4);
    CMode* second = modeOf(other);
    mode->ResetModeEvent(ModeEvent::ThreadEnded);
    EXPECT_FALSE(mode->WaitModeEvent(ModeEvent::ThreadEnded));
    EXPECT_TRUE(second->WaitModeEvent(ModeEvent::ThreadEnded));
    mode->SetModeEvent(ModeEvent::ThreadEnded);
    other->Release();

    // Releasing the last reference unregisters the mode and destroys its window.
    central->Release();
    EXPECT_EQ(IsLiveMode(mode), 0);
    EXPECT_FALSE(pump.api()->isWindow(window));
}

TEST_F(SapiMode, ALawOnlyGivesFormatTwoAtElevenKilohertz) {
    audio->Release();
    audio = new sapihost::RecordingAudio();
    audio->AddRef();
    // An audio object accepting only this one format, which the test name calls A-law, yields
    // sample format 2 with frequency code 11.
    audio->accept(6, 0, 8);
    ITTSCentralW* central = select(2, 1);
    ASSERT_NE(central, nullptr);
    EXPECT_EQ(modeOf(central)->sampleFormat(), 2);
    EXPECT_EQ(modeOf(central)->frequencyCode(), 11);
    central->Release();
}

// The default dictionary comes from the Default value. The language dictionary comes from a value
// named exactly after the language. -1 means nothing was loaded. Visual notifications stay on
// unless Visual is "no" in any letter case.
TEST_F(SapiMode, DictionariesAndVisualNotificationsFromTheRegistry) {
    struct Case {
        const char* what;
        const char* defaultPath;   // null: no value
        const char* languageName;  // the value's name under the language key
        const char* visual;        // null: no value
        int32_t defaultHandle, languageHandle, visualFlag;
    } cases[] = {
        {"nothing set", nullptr, nullptr, nullptr, -1, -1, 1},
        {"both dictionaries, visual no", "/d/default.dic", "American English", "no", 8001, 8002, 0},
        {"NO", nullptr, nullptr, "NO", -1, -1, 0},
        {"No", nullptr, nullptr, "No", -1, -1, 0},
        {"yes", nullptr, nullptr, "yes", -1, -1, 1},
        {"names are exact", nullptr, "american english", nullptr, -1, -1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both registry and log are cleared so each case sees only its own values and calls.
        clearValues();
        fake.reset();
        if (c.defaultPath) setValue(kDefaultKey, "Default", c.defaultPath);
        if (c.languageName) setValue(kLanguageKey, c.languageName, "/d/language.dic");
        if (c.visual) setValue(kNotificationKey, "Visual", c.visual);
        ITTSCentralW* central = select(1, 1);
        ASSERT_NE(central, nullptr);
        CMode* mode = modeOf(central);
        EXPECT_EQ(mode->defaultDictionary(), c.defaultHandle);
        EXPECT_EQ(mode->languageDictionary(), c.languageHandle);
        EXPECT_EQ(mode->visualNotifications(), c.visualFlag);
        // The instance is read before release, while the mode still exists.
        const std::string instance = std::to_string(mode->instance());
        central->Release();
        // Only the default dictionary goes with the mode.
        std::string unloads = fake.callsOf("TtsUnloadUsrDict");
        EXPECT_EQ(unloads, c.defaultHandle > 0 ? "TtsUnloadUsrDict " + instance + " 8001\n" : "");
        if (c.defaultPath) {
            EXPECT_NE(fake.callsOf("TtsLoadUsrDict").find(std::string("\"") + c.defaultPath + "\""), std::string::npos);
        }
    }
}

TEST_F(SapiMode, OverlongOrFailingDictionariesAreLeftOut) {
    // This default path is 80 characters and is never tried. The 79-character language path is
    // tried, but the injected load failure leaves it at -1 too.
    setValue(kDefaultKey, "Default", "/" + std::string(79, 'd'));  // 80 characters
    setValue(kLanguageKey, "American English", "/" + std::string(78, 'l'));
    fake.fail("TtsLoadUsrDict", -4);
    ITTSCentralW* central = select(1, 1);
    ASSERT_NE(central, nullptr);
    EXPECT_EQ(modeOf(central)->defaultDictionary(), -1);
    EXPECT_EQ(modeOf(central)->languageDictionary(), -1);
    // Only the path that fits was tried.
    EXPECT_EQ(fake.callsOf("TtsLoadUsrDict"), "TtsLoadUsrDict 6002 ptr \"/" + std::string(78, 'l') + "\"\n");
    central->Release();
    EXPECT_EQ(fake.callsOf("TtsUnloadUsrDict"), "");
}

TEST_F(SapiMode, DestructionGivesEverythingBackInOrder) {
    setValue(kDefaultKey, "Default", "/d/default.dic");
    ITTSCentralW* central = select(1, 1);
    ASSERT_NE(central, nullptr);
    // Releasing the mode must give back its two audio references, unload the default dictionary
    // before uninitializing, and pass the notify sink and then none.
    EXPECT_EQ(audio->references(), 4u);  // the test's, the enumerator's, the mode's IAudio and IAudioDest
    fake.reset();
    central->Release();
    EXPECT_EQ(fake.log(), "TtsUnloadUsrDict 6002 8001\nTtsUninitialize 6002\n");
    EXPECT_EQ(audio->log.joined(), "PassNotify sink\nPassNotify none\n");
    EXPECT_EQ(audio->references(), 2u);
}

// Audio that accepts nothing makes Select fail with kUnsupportedWaveFormat. The module count is
// read after the enumerator exists, so only the failed mode's effect is measured.
TEST_F(SapiMode, AFailedSelectLeavesNoModeAndNoCount) {
    audio->Release();
    audio = new sapihost::RecordingAudio();
    audio->AddRef();  // accepts nothing
    makeEnumerator();
    int32_t before = ModuleObjectCount();
    HRESULT hr = 0;
    EXPECT_EQ(select(1, 2, &hr), nullptr);
    EXPECT_EQ(hr, kUnsupportedWaveFormat);
    EXPECT_EQ(ModuleObjectCount(), before);
    // The engine stayed selected until the mode went.
    EXPECT_NE(fake.log().find("TtsSelectEngine 6002 1 1"), std::string::npos);
    EXPECT_NE(fake.log().find("TtsUninitialize 6002"), std::string::npos);
}

// A CMode is built directly and given Init(9000, 8000, 8, tag). A missing instance or unknown tag
// gives -1. Tag 7 gives format 1. Without a destination, Init succeeds but the format stays -1.
// Every case must close its instance and return audio to one reference.
TEST_F(SapiMode, InitRefusesWhatItCannotServe) {
    CreateMgrSingleton();
    struct Case {
        const char* what;
        bool noInstance, offerDest;
        int32_t tag;
        HRESULT result;
        int32_t sampleFormat;
    } cases[] = {
        {"no speech instance", true, true, 1, -1, -1},
        {"an unknown format tag", false, true, 3, -1, -1},
        {"mu-law at 8000", false, true, 7, 0, 1},
        {"no destination: format left unset", false, false, 1, 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fake.reset();
        if (c.noInstance) fake.fail("TtsInitialize", -46);
        audio->offer(true, c.offerDest);
        auto* mode = new CMode(nullptr, nullptr, audio->unknown());
        mode->AddRef();
        EXPECT_EQ(mode->Init(9000, 8000, 8, c.tag), c.result);
        EXPECT_EQ(mode->sampleFormat(), c.sampleFormat);
        mode->Release();
        EXPECT_EQ(fake.openInstances(), 0);
        EXPECT_EQ(audio->references(), 1u);
    }
    DestroyMgrSingleton();
}

// Bit k of allowed[s] says whether call kind k is allowed in status s. For example, status 0's
// 0b1010100011 allows kinds 0, 1, 5, 7 and 9, and status 9 allows all.
TEST(SapiInstStatus, CallsAllowedPerStatus) {
    // Allowed kinds 0..9 per status 0..9, as bits.
    const uint32_t allowed[10] = {
        0b1010100011, 0b1101111100, 0b1100011010, 0b0100010001, 0b0000000001,
        0b0000001010, 0b0100011001, 0b0000001010, 0b0000000001, 0b1111111111,
    };
    CInstStatus status;
    EXPECT_EQ(status.GetStatus(), 0);
    EXPECT_EQ(status.GetStatus2(), 0);
    for (int32_t s = 0; s < 10; ++s) {
        EXPECT_EQ(status.SetStatus(s), 0);
        for (int32_t kind = 0; kind < 10; ++kind)
            EXPECT_EQ(status.IsCallAllowed(kind), int32_t((allowed[s] >> kind) & 1)) << s << "/" << kind;
    }
    // Status2 is kept apart from the status and is set on its own.
    status.SetStatus2(1);
    EXPECT_EQ(status.GetStatus2(), 1);
}

}  // namespace
