/*
 * Tests the server system object: reading the engine table from the registry, the fixed table of
 * 256 instance slots, the dictionary engines each instance opens, engine and voice descriptions,
 * user dictionary error mapping, lookups racing deletion, lifetime through shared pointers, named
 * semaphores, channel ownership, and the real engine driven through a core object. Each test
 * writes its registry entries in the fixture first and only then builds a CTtsSystem, which reads
 * them.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <tuple>

#include "fake_engine.h"
#include "platform/hresult.h"
#include "platform/registry.h"
#include "server/client_inst.h"
#include "server/system.h"
#include "real_engine.h"
#include "registry_setup.h"
#include "testdict_fixture.h"

namespace {

using servertest::kBase;
using servertest::registerModule;
using servertest::setString;

// Writes the MiscInfo values that the voice list reads for one class id. The version is "V1.0"
// followed by the class id, so each voice's version can be told apart, for example "V1.0{B}".
void describeVoice(const std::string& clsid, const std::string& voice, const char* type, const char* age) {
    const std::string key = "CLSID\\" + clsid + "\\MiscInfo";
    const std::pair<const char*, std::string> values[] = {
        {"Name", "/v/" + voice + ".so"}, {"Voice Type", type},    {"Age", age},         {"Data File", "/v/data"},
        {"Version", "V1.0" + clsid},     {"Voice", voice},        {"Frequency", "11"},
    };
    for (const auto& [n, d] : values) setString(plat::kRegClassesRoot, key, n, d);
}

// Each test: its own registry with the test dictionary engine as the Core
// "Dictionary Engine", the real American English engine (index 1) and a
// copy of the fake engine registered as "German" (index 2).
class SystemTest : public ::testing::Test {
protected:
    lcetest::TestDict dict;
    // Path of the fake engine copy. Tests compare it with the stored module path, and one test
    // deletes it.
    std::string german;

    void SetUp() override {
        registerModule(std::string(VC_BIN_DIR) + "/VCENUC10.so");
        registerModule(std::string(VC_BIN_DIR) + "/VCENUG10.so");
        german = dict.env.path("fakegerman.so");
        // The copy lives in the test's own directory, so a test can remove it without touching the
        // shared build output.
        std::filesystem::copy_file(std::string(VC_TEST_DIR) + "/svrfakeengine.so", german);
        setString(plat::kRegLocalMachine, kBase + "Engines", "German", german);
    }
};

TEST_F(SystemTest, ReadsTheEngineTableAndFillsSystemInformation) {
    CTtsSystem sys;
    TtsSysInfo info{};
    // Only two engines are registered, so row 5 lies past the engine count and its 77 must survive
    // the call.
    info.engines[5].index = 77;  // rows past the engine count keep what came
    sys.InitGetSysInfo(&info);
    EXPECT_STREQ(info.product, "Vocantra Server");
    EXPECT_STREQ(info.version, "1.00");
    EXPECT_EQ(info.maxInstances, 256);
    EXPECT_EQ(info.engineCount, 2);
    EXPECT_EQ(info.instanceCount, 0);
    // The five fixed words are compared byte for byte against the expected block.
    const int32_t fixed[5] = {1, 0, 1, 1, 0};
    EXPECT_EQ(memcmp(info.fixed, fixed, sizeof fixed), 0);
    EXPECT_EQ(info.engines[0].index, 1);
    EXPECT_STREQ(info.engines[0].language, "American English");
    EXPECT_STREQ(info.engines[0].version, "V1.20");
    EXPECT_EQ(info.engines[1].index, 2);
    EXPECT_STREQ(info.engines[1].language, "German");
    EXPECT_STREQ(info.engines[1].version, "V1.00");
    // The stored module path keeps at most 39 characters: its length is the smaller of the path
    // length and 39, and it must be a prefix of the real path.
    EXPECT_EQ(strlen(info.engines[1].modulePath), std::min<size_t>(german.size(), 39));
    EXPECT_EQ(std::string(german).rfind(info.engines[1].modulePath, 0), 0u);
    EXPECT_EQ(info.engines[5].index, 77);

    int32_t id = 0;
    // The client value 42 is stored with the instance and returned later by GetClientValue.
    // Passing info fills it as well.
    ASSERT_EQ(sys.CreateInstance(&id, 42, &info), 0);
    // Ids are 6000 plus the slot index, so the first instance in an empty table gets 6000.
    EXPECT_EQ(id, 6000);
    EXPECT_EQ(info.instanceCount, 0);  // filled before the count goes up
    int32_t value = 0;
    EXPECT_EQ(sys.GetClientValue(id, &value), 0);
    EXPECT_EQ(value, 42);
    // 6001 was never created, so every lookup by it gives -27.
    EXPECT_EQ(sys.GetClientValue(6001, &value), -27);
    TtsSysInfo again{};
    EXPECT_EQ(sys.GetSysInfo(id, &again), 0);
    EXPECT_EQ(again.instanceCount, 1);
    EXPECT_EQ(sys.GetSysInfo(6001, &again), -27);
    // Reading the table again starts the count afresh.
    sys.InitGetSysInfo(&again);
    EXPECT_EQ(again.instanceCount, 0);
}

TEST_F(SystemTest, TheTableHolds256InstancesAndReusesTheLowestFreeSlot) {
    CTtsSystem sys;
    // Fills all kSlots slots, giving ids 6000 through 6255.
    for (int32_t i = 0; i < CTtsSystem::kSlots; ++i) {
        int32_t id = 0;
        ASSERT_EQ(sys.CreateInstance(&id, i, nullptr), 0) << i;
        ASSERT_EQ(id, 6000 + i);
    }
    int32_t id = 0;
    // With every slot taken, creation fails with -26.
    EXPECT_EQ(sys.CreateInstance(&id, 0, nullptr), -26);
    EXPECT_EQ(sys.DeleteInstance(6100), 0);
    // The same id deleted twice: the second call finds no instance.
    EXPECT_EQ(sys.DeleteInstance(6100), -27);
    EXPECT_FALSE(sys.HasInstance(6100));
    EXPECT_EQ(sys.FindInstance(6100), nullptr);
    EXPECT_EQ(sys.DeleteInstance(6010), 0);
    // Slots 6100 and then 6010 were freed. Creation takes the lowest free slot, so it gives 6010
    // first and 6100 next.
    ASSERT_EQ(sys.CreateInstance(&id, 0, nullptr), 0);
    EXPECT_EQ(id, 6010);
    ASSERT_EQ(sys.CreateInstance(&id, 0, nullptr), 0);
    EXPECT_EQ(id, 6100);
    // Every successful creation counts, reused slots too: 256 plus 2 is 258.
    EXPECT_EQ(sys.CreatedCount(), 258);
    // Ids below 6000, at 6256 and beyond, and negative ids all give null.
    for (int32_t bad : {5999, 6256, -1, 0}) EXPECT_EQ(sys.FindInstance(bad), nullptr) << bad;
}

TEST_F(SystemTest, AnInstanceOpensTwoDictionaryEnginesAndClosesThem) {
    CTtsSystem sys;
    int32_t id = 0;
    ASSERT_EQ(sys.CreateInstance(&id, 0, nullptr), 0);
    auto inst = sys.FindInstance(id);
    ASSERT_NE(inst, nullptr);
    EXPECT_EQ(inst->Id(), id);
    EXPECT_GT(inst->DictEngineA(), 0);
    EXPECT_GT(inst->DictEngineB(), inst->DictEngineA());
    EXPECT_NE(inst->ErrorInfo(), nullptr);
    EXPECT_EQ(inst->TtsInstGetEngine(), 0);
    // Entry 1 of the test dictionary ran twice at creation, and entry 14 ran twice at deletion,
    // matching the two dictionary engines checked above.
    EXPECT_EQ(dict.calls(1), 2);
    // The local pointer is dropped first. A held pointer keeps the instance alive, as a later test
    // shows, and that would put off closing the engines.
    inst.reset();
    EXPECT_EQ(sys.DeleteInstance(id), 0);
    EXPECT_EQ(dict.calls(14), 2);
}

TEST_F(SystemTest, WithoutADictionaryEngineNoInstanceIsMade) {
    // Points the core "Dictionary Engine" value at a file that does not exist.
    lcetest::setString(lcetest::kCoreKey, "Dictionary Engine", dict.env.path("missing.so"));
    CTtsSystem sys;
    int32_t id = -5;
    // Failure gives -25 and leaves the caller's id untouched.
    EXPECT_EQ(sys.CreateInstance(&id, 0, nullptr), -25);
    EXPECT_EQ(id, -5);
    EXPECT_FALSE(sys.HasInstance(6000));
    // The control semaphore was given back.
    lcetest::setString(lcetest::kCoreKey, "Dictionary Engine", lcetest::testModule("lcetestdict"));
    // Creation now gets 6000, so the failed attempt did not keep a slot.
    EXPECT_EQ(sys.CreateInstance(&id, 0, nullptr), 0);
    EXPECT_EQ(id, 6000);
}

TEST_F(SystemTest, EngineDescriptions) {
    CTtsSystem sys;
    int32_t id = 0;
    ASSERT_EQ(sys.CreateInstance(&id, 0, nullptr), 0);
    TtsEngineInfo info{};
    // Engine numbers run from 1 to the engine count, 2 here: 0 and 3 give -28, and an unknown
    // instance gives -27.
    EXPECT_EQ(sys.GetEngineInfo(id, 0, &info), -28);
    EXPECT_EQ(sys.GetEngineInfo(id, 3, &info), -28);
    EXPECT_EQ(sys.GetEngineInfo(6001, 1, &info), -27);

    // Preset to 99 to show that the call writes the field.
    info.currentVoice = 99;
    ASSERT_EQ(sys.GetEngineInfo(id, 1, &info), 0);
    EXPECT_STREQ(info.language, "American English");
    // The version here has no leading "V", unlike the system information table.
    EXPECT_STREQ(info.version, "1.20");
    EXPECT_EQ(info.engineIndex, 1);
    EXPECT_EQ(info.currentVoice, 0);  // not the instance's engine

    ASSERT_EQ(sys.GetEngineInfo(id, 2, &info), 0);
    EXPECT_STREQ(info.language, "German");
    EXPECT_EQ(info.engineIndex, 2);
    std::filesystem::remove(german);
    // With the module file gone, the description cannot be produced and the call gives -1.
    EXPECT_EQ(sys.GetEngineInfo(id, 2, &info), -1);
}

TEST_F(SystemTest, VoiceListSkipsAVoiceWhoseKeyNameDiffersFromItsVoice) {
    const std::string voices = kBase + "Voice\\ENU";
    // "Skipped" points to a class id whose Voice value is "Someone", so it is left out. "frank"
    // matches "Frank" without regard to case.
    setString(plat::kRegLocalMachine, voices, "Betty", "{B}");
    setString(plat::kRegLocalMachine, voices, "Skipped", "{S}");
    setString(plat::kRegLocalMachine, voices, "frank", "{F}");
    describeVoice("{B}", "Betty", "Female", "Adult");
    describeVoice("{S}", "Someone", "Male", "Adult");
    describeVoice("{F}", "Frank", "Male", "Elderly");  // names compared without case
    CTtsSystem sys;

    TtsVoiceInfo info{};
    // Sentinel: only two entries are filled, so entry 2 keeps 55.
    info.voices[2].number = 55;
    ASSERT_EQ(sys.GetVoiceInfoEx(1, &info), 0);
    EXPECT_STREQ(info.language, "American English");
    EXPECT_EQ(info.count, 2);
    EXPECT_EQ(info.voices[0].number, 1);
    EXPECT_STREQ(info.voices[0].name, "Betty");
    EXPECT_STREQ(info.voices[0].version, "V1.0{B}");
    EXPECT_EQ(info.voices[0].gender, kGenderFemale);
    EXPECT_EQ(info.voices[0].age, kAgeAdult);
    // The third voice moves up to entry 1 with voice number 2.
    EXPECT_EQ(info.voices[1].number, 2);
    // The listed name is the key name, so it stays lowercase.
    EXPECT_STREQ(info.voices[1].name, "frank");
    EXPECT_EQ(info.voices[1].gender, kGenderMale);
    EXPECT_EQ(info.voices[1].age, kAgeElderly);
    EXPECT_EQ(info.voices[2].number, 55);

    // Language numbers run from 1 to 2. Language 2 is German, which has no voices, so it gives
    // -32.
    EXPECT_EQ(sys.GetVoiceInfoEx(0, &info), -28);
    EXPECT_EQ(sys.GetVoiceInfoEx(3, &info), -28);
    EXPECT_EQ(sys.GetVoiceInfoEx(2, &info), -32);  // no German voices
}

TEST_F(SystemTest, VoiceListHoldsAtMostTwentyEntries) {
    const std::string voices = kBase + "Voice\\ENU";
    // Writes 22 voices. The list stops at 20, and the last entry gets voice number 20.
    for (int i = 0; i < 22; ++i) {
        const std::string name = "V" + std::to_string(i);
        setString(plat::kRegLocalMachine, voices, name, "{" + name + "}");
        describeVoice("{" + name + "}", name, "Child", "Toddler");
    }
    CTtsSystem sys;
    TtsVoiceInfo info{};
    ASSERT_EQ(sys.GetVoiceInfoEx(1, &info), 0);
    EXPECT_EQ(info.count, 20);
    EXPECT_EQ(info.voices[19].number, 20);
    EXPECT_EQ(info.voices[19].gender, kGenderChild);
}

TEST_F(SystemTest, GenUsrDictMapsTheDictionaryEngineResults) {
    CTtsSystem sys;
    int32_t id = 0;
    ASSERT_EQ(sys.CreateInstance(&id, 0, nullptr), 0);
    // An empty source file is enough for the test dictionary engine.
    const std::string source = dict.write("source.txt", {});
    const std::string output = dict.env.path("out.dct");

    // A missing source file gives -1, and an unknown instance gives -27.
    EXPECT_EQ(sys.GenUsrDict(id, dict.env.path("none.txt").c_str(), 0, output.c_str()), -1);
    EXPECT_EQ(sys.GenUsrDict(6001, source.c_str(), 0, output.c_str()), -27);
    ASSERT_EQ(sys.GenUsrDict(id, source.c_str(), 0, output.c_str()), 0);
    EXPECT_TRUE(std::filesystem::exists(output));

    // Each pair makes the test dictionary's entry 13 answer with the first code and checks what
    // GenUsrDict returns. Codes -3, -7, -8 and -9 become -4; -4, -6 and -2 become -24; -5 becomes
    // -3; 0 and -11 pass through unchanged.
    for (const auto& [engine, expected] : {std::pair{-3, -4}, {-7, -4}, {-8, -4}, {-9, -4}, {-4, -24}, {-6, -24},
                                            {-5, -3}, {-2, -24}, {0, 0}, {-11, -11}}) {
        dict.fail(13, engine, 1);
        EXPECT_EQ(sys.GenUsrDict(id, source.c_str(), 0, output.c_str()), expected) << engine;
    }
}

TEST_F(SystemTest, ALookupRacingADeletionKeepsItsInstance) {
    CTtsSystem sys;
    std::atomic<bool> stop{false};
    std::atomic<int32_t> used{0};
    // Looks up id 6000 without pause while the main thread creates and deletes it 200 times. The
    // shared pointer returned keeps the object usable for the length of the check.
    std::thread reader([&] {
        while (!stop) {
            if (auto inst = sys.FindInstance(6000)) {
                // The object stays whole while this call holds it.
                if (inst->GetDictEngine()->GetDictCount() == 0 && inst->Id() == 6000) ++used;
            }
        }
    });
    for (int round = 0; round < 200; ++round) {
        int32_t id = 0;
        ASSERT_EQ(sys.CreateInstance(&id, 0, nullptr), 0);
        ASSERT_EQ(sys.DeleteInstance(id), 0);
    }
    stop = true;
    reader.join();
    // Every round deleted its instance, so the slot ends empty.
    EXPECT_EQ(sys.FindInstance(6000), nullptr);
}

TEST_F(SystemTest, AnInstanceHeldByACallOutlivesItsSystem) {
    std::shared_ptr<CClientInst> held;
    {
        auto sys = std::make_shared<CTtsSystem>();
        // Installs the global system. The instance is fetched through the global, and then the
        // global is cleared. Leaving the scope drops the last system pointer while held still owns
        // the instance.
        TtsSystemSet(sys);
        int32_t id = 0;
        ASSERT_EQ(sys->CreateInstance(&id, 0, nullptr), 0);
        held = TtsSystemGet()->FindInstance(id);
        TtsSystemSet(nullptr);
    }
    EXPECT_EQ(TtsSystemGet(), nullptr);
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(held->GetDictEngine()->GetDictCount(), 0);
    held.reset();
    // Only releasing the instance closes its two dictionary engines.
    EXPECT_EQ(dict.calls(14), 2);
}

TEST_F(SystemTest, StageSemaphoresAdmitOneHolder) {
    // A stage held while the system object is made stays held.
    CNamedSemaphore synth(kSemSynthEngine, 0, false);
    ASSERT_TRUE(synth.Wait(0));
    CTtsSystem sys;
    bool taken = true;
    // A new handle on the same name, in another thread, sees the count taken, so the name refers
    // to one shared semaphore.
    std::thread([&] { taken = CNamedSemaphore(kSemSynthEngine, 0, false).Wait(0); }).join();
    EXPECT_FALSE(taken);
    EXPECT_TRUE(synth.Release(1, nullptr));

    CNamedSemaphore text(kSemTextEngine, 0, false);
    ASSERT_TRUE(text.IsValid());
    ASSERT_TRUE(text.Wait(0));
    bool other = true;
    // The count is not per thread: a second thread on the same object cannot take it either.
    std::thread([&] { other = text.Wait(0); }).join();
    EXPECT_FALSE(other);
    int32_t previous = -1;
    // Reports the count before release, which was 0 while held.
    EXPECT_TRUE(text.Release(1, &previous));
    EXPECT_EQ(previous, 0);
    EXPECT_FALSE(text.Release(1, nullptr));  // never above one
    // Releasing two at once also fails with the maximum at one.
    EXPECT_FALSE(text.Release(2, nullptr));
    // The count is one, so the infinite wait returns at once.
    EXPECT_TRUE(text.Wait(CNamedSemaphore::kInfinite));
    EXPECT_TRUE(text.Release(1, nullptr));
    // Creation needs 0 <= initial < maximum.
    for (const auto& [initial, maximum] : {std::pair{0, 0}, {1, 1}, {-1, 5}, {2, 1}})
        EXPECT_FALSE(CNamedSemaphore(initial, maximum, "TTS Test", nullptr).IsValid()) << initial << maximum;
}

TEST_F(SystemTest, ChannelOwners) {
    CTtsSystem sys;
    // Channels are numbered 1 to 64; numbers 0 and 65 give null.
    EXPECT_EQ(sys.CreateChannels(), 0);
    ASSERT_NE(sys.GetChannel(1), nullptr);
    ASSERT_NE(sys.GetChannel(64), nullptr);
    EXPECT_EQ(sys.GetChannel(0), nullptr);
    EXPECT_EQ(sys.GetChannel(65), nullptr);
    // Each channel's semaphore starts available and is given back right away.
    EXPECT_TRUE(sys.GetChannel(3)->Wait(0));
    EXPECT_TRUE(sys.GetChannel(3)->Release(1, nullptr));

    // Setting the same owner twice is accepted. Another owner gets -8 until the current owner
    // releases, after which the owner reads 0.
    EXPECT_EQ(sys.SetChannelOwner(3, 11), 0);
    EXPECT_EQ(sys.SetChannelOwner(3, 11), 0);
    EXPECT_EQ(sys.SetChannelOwner(3, 12), -8);
    EXPECT_EQ(sys.GetChannelOwner(3), 11);
    EXPECT_EQ(sys.ReleaseChannelOwner(3, 12), -8);
    EXPECT_EQ(sys.ReleaseChannelOwner(3, 11), 0);
    EXPECT_EQ(sys.GetChannelOwner(3), 0);
    for (int32_t bad : {0, 65, -1}) {
        // Channel numbers outside 1 to 64 give -14 from all three calls.
        EXPECT_EQ(sys.SetChannelOwner(bad, 1), -14);
        EXPECT_EQ(sys.ReleaseChannelOwner(bad, 1), -14);
        EXPECT_EQ(sys.GetChannelOwner(bad), -14);
    }
    EXPECT_EQ(sys.CloseChannels(), 0);
    EXPECT_EQ(sys.GetChannel(1), nullptr);
    // Closing removes the channels, and opening makes them again. The final close leaves none open
    // when the system is destroyed.
    EXPECT_EQ(sys.OpenChannels(), 0);
    EXPECT_NE(sys.GetChannel(1), nullptr);
    sys.CloseChannels();
}

// The real American English engine with the recording grapheme-to-phoneme
// module, the test voice font and the scripted preprocessor.
TEST_F(SystemTest, CoreObjectDrivesTheRealEngine) {
    CTtsSystem sys;
    const TtsEngineTable table = sys.GetEngineList();
    ASSERT_STREQ(table.records[0].language, "American English");
    // The module is fetched under key 2 and must be released under the same key. After release the
    // list for key 2 is empty.
    CEngineModule* module = sys.GetEngineModule(2, table.records[0].modulePath);
    ASSERT_NE(module, nullptr);
    {
        CCoreObject core(module);
        const TtsPassInfo pass = servertest::TestPassInfo();
        // Pass information is given before the instance is created. The handle lies in 0 to 63
        // while the instance lives and becomes -1 after deletion.
        ASSERT_EQ(core.PassInfo(&pass), 0);
        ASSERT_EQ(core.CreateInstance(1, 2), 0);
        EXPECT_GE(core.Handle(), 0);
        EXPECT_LT(core.Handle(), 64);
        EXPECT_EQ(core.SetFreq(11), 0);
        EXPECT_EQ(core.SetMrkMode(511), 0);
        EXPECT_STREQ(core.EngineInfo().language, "American English");
        EXPECT_EQ(core.DeleteInstance(), 0);
        EXPECT_EQ(core.Handle(), -1);
        // UnInit follows DeleteInstance and must succeed.
        EXPECT_EQ(core.UnInit(), 0);
    }
    // The core object's scope has ended, so it is gone before its module is released.
    sys.ReleaseEngineModule(2, module);
    EXPECT_EQ(sys.GetModuleList(2), nullptr);
}

}  // namespace
