/*
 * Tests CWaveOutDevice in two setups: a scripted back end installed with
 * plat::waveOutInstallBackend, and back ends chosen by name through VC_WAVEOUT. The cases cover
 * the order in which output formats are probed, positions counted in bytes of the output format,
 * the eight-slot header ring across the 16-bit count wrap, the state rules of pause, restart, stop
 * and close, refused buffers, one output file per channel, and the done procedure. Done reports
 * reach the test only through the lookup given to SetWaveDoneLookup, which maps key 7 to g_done;
 * tests poll that counter. TearDown removes the back end, the lookup and VC_WAVEOUT, so each test
 * starts with none of them.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

#include "platform/waveout.h"
#include "vc_test_env.h"
#include "wave_out_device.h"
#include "wave_script.h"

namespace {

using namespace vcmgr;
using plat::WaveFormat;

// Stands in for the player registry: key 7 has a done counter, others none.
constexpr int32_t kKey = 7;
// Reset in SetUp and again for each case that counts its own done reports.
std::atomic<int32_t> g_done{0};
// Returns null for any other key, so done reports carrying such a key are not counted.
std::atomic<int32_t>* lookupDone(int32_t key) { return key == kKey ? &g_done : nullptr; }

// The done procedure only counts, as the player's stream expects, so this
// polls like the player does.
void awaitDone(int32_t n) {
    while (g_done.load() < n) std::this_thread::yield();
}

class WaveOutDeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_done = 0;
        // Installed before any device is made, so every done report in the test can find the
        // counter.
        SetWaveDoneLookup(&lookupDone);
    }
    void TearDown() override {
        // Removing the back end lets the next test fall back to whatever VC_WAVEOUT names.
        plat::waveOutInstallBackend(nullptr);
        SetWaveDoneLookup(nullptr);
        unsetenv("VC_WAVEOUT");
    }
    // The back end is returned shared so the test can go on changing accepts, devices and its
    // script.
    std::shared_ptr<vctest::WaveScriptBackend> installScript() {
        auto b = std::make_shared<vctest::WaveScriptBackend>();
        plat::waveOutInstallBackend(b);
        return b;
    }
    vctest::TestEnv env_;
};

// Formats are asked for in the fixed order 16-bit PCM, A-law, mu-law, 8-bit PCM, and probing stops
// at the first one accepted; the query count shows where it stopped.
TEST_F(WaveOutDeviceTest, ProbeTakesTheFirstFormatInItsOrder) {
    auto b = installScript();
    std::vector<std::pair<uint16_t, uint16_t>> asked;  // tag, bits
    struct Case {
        const char* name;
        std::vector<std::pair<uint16_t, uint16_t>> accepted;
        int32_t result;
        uint16_t tag, bytes;
        size_t queries;
    } cases[] = {
        {"16-bit", {{1, 16}, {6, 8}}, 0, 1, 2, 1},
        {"A-law when 16-bit is refused", {{6, 8}, {7, 8}, {1, 8}}, 0, 6, 1, 2},
        {"mu-law", {{7, 8}, {1, 8}}, 0, 7, 1, 3},
        {"8-bit", {{1, 8}}, 0, 1, 1, 4},
        {"nothing", {}, kWaveDevNoFormat, 1, 2, 4},
    };
    for (const Case& c : cases) {
        asked.clear();
        b->accepts = [&](const WaveFormat& f) {
            asked.push_back({f.tag, f.bitsPerSample});
            for (auto a : c.accepted)
                if (a.first == f.tag && a.second == f.bitsPerSample) return true;
            return false;
        };
        CWaveOutDevice dev(kKey, 1);
        dev.Prepare(kKey, 1);
        // When nothing is accepted, all four formats are asked for, kWaveDevNoFormat is returned
        // and the device keeps tag 1 with two bytes a sample.
        EXPECT_EQ(dev.ProbeFormat(1, 11025), c.result) << c.name;
        EXPECT_EQ(dev.GetFormatTag(), c.tag) << c.name;
        EXPECT_EQ(dev.GetBytesPerSample(), c.bytes) << c.name;
        ASSERT_EQ(asked.size(), c.queries) << c.name;
        const std::pair<uint16_t, uint16_t> order[] = {{1, 16}, {6, 8}, {7, 8}, {1, 8}};
        for (size_t i = 0; i < asked.size(); ++i) EXPECT_EQ(asked[i], order[i]) << c.name;
    }

    // The stream then plays A-law at one byte a sample.
    b->accepts = [](const WaveFormat& f) { return f.bitsPerSample == 8; };
    CWaveOutDevice dev(kKey, 1);
    ASSERT_EQ(dev.ProbeFormat(1, 8000), 0);
    // 300 A-law codes are 300 samples at one byte each, so the position is 300 and avgBytesPerSec
    // is 8000 Hz times 1.
    std::vector<uint8_t> codes(300, 0xD5);
    ASSERT_EQ(dev.Write(codes.data(), 300), 0);
    awaitDone(1);
    EXPECT_EQ(dev.GetFormat().tag, plat::kWaveTagALaw);
    EXPECT_EQ(dev.GetFormat().blockAlign, 1);
    EXPECT_EQ(dev.GetFormat().avgBytesPerSec, 8000u);
    EXPECT_EQ(dev.GetPosition(), 300);
}

TEST_F(WaveOutDeviceTest, ProbeWithoutAnyDeviceLeavesTheFormat) {
    auto b = installScript();
    b->accepts = [](const WaveFormat& f) { return f.tag == plat::kWaveTagMuLaw; };
    CWaveOutDevice dev(kKey, 1);
    ASSERT_EQ(dev.ProbeFormat(1, 22050), 0);
    const WaveFormat before = dev.GetFormat();
    b->devices = 0;
    // With no device the probe fails and leaves the earlier mu-law format and its 22050 Hz rate as
    // they were.
    EXPECT_EQ(dev.ProbeFormat(1, 8000), kWaveDevNoDevice);
    EXPECT_EQ(dev.GetFormatTag(), plat::kWaveTagMuLaw);
    EXPECT_EQ(dev.GetBytesPerSample(), 1);
    EXPECT_EQ(dev.GetFormat().samplesPerSec, before.samplesPerSec);
    EXPECT_EQ(dev.GetFormat().tag, before.tag);
}

TEST_F(WaveOutDeviceTest, PositionCountsBytesOfTheOutputFormat) {
    struct Case {
        bool eightBit;
        int32_t want;
    } cases[] = {{false, 2000}, {true, 1000}};
    for (const Case& c : cases) {
        auto b = installScript();
        if (c.eightBit) {
            b->accepts = [](const WaveFormat& f) { return f.bitsPerSample == 8; };
        }
        g_done = 0;
        CWaveOutDevice dev(kKey, 1);
        ASSERT_EQ(dev.ProbeFormat(1, 11025), 0);
        const uint32_t bps = dev.GetBytesPerSample();
        std::vector<uint8_t> pcm(400 * bps);
        // 1000 samples in three buffers give a position of 2000 bytes at 16 bits and 1000 at 8
        // bits.
        for (uint32_t samples : {400u, 400u, 200u}) ASSERT_EQ(dev.Write(pcm.data(), samples * bps), 0);
        awaitDone(3);
        EXPECT_EQ(dev.GetPosition(), c.want);
        EXPECT_EQ(dev.GetPreparedCount(), 3);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(dev.ReleaseNext(), 0);
        EXPECT_EQ(dev.GetReleasedCount(), 3);
        // Each header carries the player key in user, which the done procedure uses to find the
        // counter.
        EXPECT_EQ(dev.GetHeader(0).user, static_cast<uint32_t>(kKey));
        EXPECT_EQ(dev.Close(), 0);
        // After Close, position and release both report that there is no handle.
        EXPECT_EQ(dev.GetPosition(), kWaveDevNoHandle);
        EXPECT_EQ(dev.ReleaseNext(), kWaveDevNoHandle);
    }
}

// The ring slot is the prepared count modulo 8; the 16-bit count wraps at
// 65536, a multiple of 8, so write 65537 takes slot 0 just as write 9 does.
TEST_F(WaveOutDeviceTest, RingSlotsStayInStepAcrossTheCountWrap) {
    installScript();
    CWaveOutDevice dev(kKey, 1);
    ASSERT_EQ(dev.ProbeFormat(1, 8000), 0);
    std::vector<uint8_t> pcm(16);
    auto writeOne = [&](const uint8_t* data, uint32_t len, int32_t written) {
        // As the player does: keep at most 7 queued, release what is done.
        awaitDone(written - 7);
        while (dev.GetReleasedCount() != static_cast<uint16_t>(g_done.load())) dev.ReleaseNext();
        return dev.Write(data, len);
    };
    int32_t written = 0;
    for (; written < 8; ++written) ASSERT_EQ(writeOne(pcm.data(), 2, written), 0);
    // The ninth write comes back round to slot 0 with its own data and length.
    ASSERT_EQ(writeOne(pcm.data() + 2, 4, written++), 0);
    EXPECT_EQ(dev.GetHeader(0).data, pcm.data() + 2);
    EXPECT_EQ(dev.GetHeader(0).length, 4u);
    for (; written < 65536; ++written) ASSERT_EQ(writeOne(pcm.data(), 2, written), 0);
    // After 65536 writes the 16-bit prepared count has wrapped to 0.
    EXPECT_EQ(dev.GetPreparedCount(), 0);
    ASSERT_EQ(writeOne(pcm.data() + 8, 6, written++), 0);
    EXPECT_EQ(dev.GetPreparedCount(), 1);
    EXPECT_EQ(dev.GetHeader(0).data, pcm.data() + 8);
    EXPECT_EQ(dev.GetHeader(0).length, 6u);
    awaitDone(written);
    // There were 65535 two-byte buffers plus 4 and 6 bytes: 2*65535+10 = 131080, a position beyond
    // 16 bits.
    EXPECT_EQ(dev.GetPosition(), 2 * (written - 2) + 4 + 6);
}

TEST_F(WaveOutDeviceTest, StateRulesOfPauseRestartStopAndClose) {
    auto b = installScript();
    // With autoPlay off, written buffers stay queued until stop or close.
    b->script->autoPlay = false;
    CWaveOutDevice dev(kKey, 1);
    ASSERT_EQ(dev.ProbeFormat(1, 8000), 0);
    // Nothing playing: every state change is refused and nothing moves.
    EXPECT_EQ(dev.Pause(), kWaveDevWrongState);
    EXPECT_EQ(dev.Restart(), kWaveDevWrongState);
    EXPECT_EQ(dev.Stop(), kWaveDevWrongState);
    EXPECT_EQ(dev.GetState(), CWaveOutDevice::kClosed);
    EXPECT_EQ(dev.GetPosition(), kWaveDevNoHandle);
    EXPECT_EQ(b->script->pauses, 0);

    std::vector<uint8_t> pcm(100);
    ASSERT_EQ(dev.Write(pcm.data(), 100), 0);
    EXPECT_EQ(dev.GetState(), CWaveOutDevice::kPlaying);
    EXPECT_EQ(dev.Restart(), kWaveDevWrongState);
    EXPECT_EQ(dev.Pause(), 0);
    EXPECT_EQ(dev.GetState(), CWaveOutDevice::kPaused);
    // A second pause is refused, and the back end saw just one.
    EXPECT_EQ(dev.Pause(), kWaveDevWrongState);
    EXPECT_EQ(b->script->pauses, 1);
    EXPECT_EQ(dev.Restart(), 0);
    EXPECT_EQ(dev.GetState(), CWaveOutDevice::kPlaying);

    // Stop reports the unplayed buffer done before it returns.
    EXPECT_EQ(dev.Stop(), 0);
    // Stop reports the one queued buffer done and resets the position to 0.
    EXPECT_EQ(g_done.load(), 1);
    EXPECT_EQ(dev.GetState(), CWaveOutDevice::kClosed);
    EXPECT_EQ(dev.GetPosition(), 0);

    // The next write opens afresh; close keeps the state, leaving no handle.
    ASSERT_EQ(dev.Write(pcm.data(), 100), 0);
    EXPECT_EQ(dev.GetPreparedCount(), 1);
    EXPECT_EQ(dev.Close(), 0);
    // Close also reports the queued buffer done, but leaves the state as it was.
    EXPECT_EQ(g_done.load(), 2);
    EXPECT_EQ(dev.GetState(), CWaveOutDevice::kPlaying);
    EXPECT_EQ(dev.Stop(), kWaveDevNoHandle);
    EXPECT_EQ(dev.Pause(), kWaveDevNoHandle);
    EXPECT_EQ(dev.Write(pcm.data(), 100), kWaveDevNoHandle);
    // A second Close without a handle still returns 0.
    EXPECT_EQ(dev.Close(), 0);
    // Prepare sets the state back to closed, after which writes open a new handle.
    dev.Prepare(kKey, 1);
    EXPECT_EQ(dev.GetState(), CWaveOutDevice::kClosed);
    EXPECT_EQ(dev.Write(pcm.data(), 100), 0);
}

TEST_F(WaveOutDeviceTest, BadBuffersAreRefusedBeforeAnythingChanges) {
    auto b = installScript();
    struct Case {
        bool eightBit;
        bool nullData;
        uint32_t length;
    } cases[] = {{false, true, 100}, {false, false, 101}, {true, true, 4}};
    std::vector<uint8_t> pcm(200);
    for (const Case& c : cases) {
        if (c.eightBit) b->accepts = [](const WaveFormat& f) { return f.bitsPerSample == 8; };
        CWaveOutDevice dev(kKey, 1);
        ASSERT_EQ(dev.ProbeFormat(1, 8000), 0);
        // A null buffer, and an odd length at two bytes a sample, are refused; nothing is opened,
        // queued or sent to the back end.
        EXPECT_EQ(dev.Write(c.nullData ? nullptr : pcm.data(), c.length), kWaveDevRefused);
        EXPECT_EQ(dev.GetState(), CWaveOutDevice::kClosed);
        EXPECT_EQ(dev.GetPreparedCount(), 0);
    }
    EXPECT_TRUE(b->script->bytes.empty());
    EXPECT_EQ(g_done.load(), 0);

    // A slot still queued (more than 8 buffers outstanding) is not reused.
    b->accepts = [](const WaveFormat&) { return true; };
    b->script->autoPlay = false;
    CWaveOutDevice dev(kKey, 1);
    ASSERT_EQ(dev.ProbeFormat(1, 8000), 0);
    for (int i = 0; i < 8; ++i) ASSERT_EQ(dev.Write(pcm.data(), 2), 0);
    // With eight buffers queued and none played, the next write would need slot 0 and is refused;
    // slot 0 keeps its first data.
    EXPECT_EQ(dev.Write(pcm.data() + 2, 2), kWaveDevRefused);
    EXPECT_EQ(dev.GetPreparedCount(), 8);
    EXPECT_EQ(dev.GetHeader(0).data, pcm.data());
}

TEST_F(WaveOutDeviceTest, ChannelPlaysOnDeviceBelowIt) {
    std::string path = env_.path("speech.wav");
    setenv("VC_WAVEOUT", ("file:" + path).c_str(), 1);
    std::vector<uint8_t> pcm(20);
    struct Case {
        int32_t channel;
        int32_t write;
        std::string file;
    } cases[] = {
        {1, 0, path},
        {3, 0, env_.path("speech.3.wav")},
        {65536 + 2, 0, env_.path("speech.2.wav")},  // the low 16 bits count
        {65, kWaveDevOpenFailed, ""},
    };
    for (const Case& c : cases) {
        CWaveOutDevice dev(kKey, 1);
        dev.Prepare(kKey, c.channel);
        ASSERT_EQ(dev.ProbeFormat(1, 11025), 0);
        g_done = 0;
        EXPECT_EQ(dev.Write(pcm.data(), 20), c.write) << c.channel;
        if (c.write == 0) awaitDone(1);
        dev.Close();
        if (!c.file.empty()) {
            // 64 bytes are a 44-byte WAV header plus the 20 bytes written.
            EXPECT_EQ(std::filesystem::file_size(c.file), 64u) << c.file;
        }
    }

    // A file that cannot be created: the write fails, naming it.
    std::string bad = env_.path("missing/folder/out.wav");
    setenv("VC_WAVEOUT", ("file:" + bad).c_str(), 1);
    CWaveOutDevice dev(kKey, 1);
    ASSERT_EQ(dev.ProbeFormat(1, 11025), 0);
    testing::internal::CaptureStderr();
    // The back end reports a file it cannot create on stderr, with the path in the message.
    EXPECT_EQ(dev.Write(pcm.data(), 20), kWaveDevOpenFailed);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(bad), std::string::npos) << err;
    EXPECT_EQ(dev.GetState(), CWaveOutDevice::kClosed);
}

TEST_F(WaveOutDeviceTest, UnknownBackEndIsNoDevice) {
    setenv("VC_WAVEOUT", "loudspeaker", 1);
    CWaveOutDevice dev(kKey, 1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(dev.ProbeFormat(1, 11025), kWaveDevNoDevice);
    std::string err = testing::internal::GetCapturedStderr();
    // An unknown back end name is reported on stderr in quotes, and the probe finds no device.
    EXPECT_NE(err.find("\"loudspeaker\""), std::string::npos) << err;
}

// 30 s queued in the ring on the paced null device: stop returns with every
// buffer reported done, far before the audio could have played.
TEST_F(WaveOutDeviceTest, StopOnPacedNullIsImmediate) {
    setenv("VC_WAVEOUT", "null", 1);
    CWaveOutDevice dev(kKey, 1);
    ASSERT_EQ(dev.ProbeFormat(1, 8000), 0);
    // At 8000 Hz and 16 bits this is 16000 bytes a second, so 60000 bytes last 3.75 s and eight of
    // them 30 s.
    std::vector<uint8_t> pcm(60000);  // 3.75 s
    for (int i = 0; i < 8; ++i) ASSERT_EQ(dev.Write(pcm.data(), 60000), 0);
    ASSERT_EQ(dev.Stop(), 0);
    EXPECT_EQ(g_done.load(), 8);
    // 15 s of output is 15*16000 bytes; the position stays below it.
    EXPECT_LT(dev.GetPosition(), 15 * 16000);
    EXPECT_EQ(dev.Close(), 0);
}

TEST_F(WaveOutDeviceTest, DoneProcCountsOnlyDoneReportsOfKnownPlayers) {
    plat::WaveHeader h;
    h.user = kKey;
    plat::WaveHeader stranger;
    stranger.user = kKey + 1;
    struct Case {
        uint32_t message;
        plat::WaveHeader* header;
        int32_t counted;
    } cases[] = {
        {plat::kWaveMsgDone, &h, 1},
        {0x10000u | plat::kWaveMsgDone, &h, 1},  // only the low 16 bits count
        {plat::kWaveMsgOpen, &h, 0},
        {plat::kWaveMsgClose, &h, 0},
        {plat::kWaveMsgDone, &stranger, 0},
        {plat::kWaveMsgDone, nullptr, 0},
    };
    for (const Case& c : cases) {
        g_done = 0;
        // Only a done message, judged by its low 16 bits, whose header key has a counter is
        // counted; open, close, a stranger's key and a null header are ignored.
        CWaveOutDevice::WaveOutDoneProc(nullptr, c.message, 0, c.header);
        EXPECT_EQ(g_done.load(), c.counted) << c.message;
    }
    SetWaveDoneLookup(nullptr);
    CWaveOutDevice::WaveOutDoneProc(nullptr, plat::kWaveMsgDone, 0, &h);
    // With no lookup installed, even a valid done report is not counted.
    EXPECT_EQ(g_done.load(), 0);
}

}  // namespace
