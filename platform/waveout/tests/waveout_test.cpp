/*
 * Google Test suite for the plat wave-out API. Each test picks a device kind through the
 * VC_WAVEOUT and VC_AUDIO_DEVICE environment variables (the null device, ALSA or a file path) or
 * installs the scripted back end. Reports gathers the stream's callback messages under a mutex, so
 * tests block on its condition variable rather than sleeping. queue prepares and writes a header
 * in one step, and le32 and le16 read the little-endian fields of the WAV files that the file
 * device writes. TearDown removes the scripted back end and both variables, so no test inherits
 * another's device choice.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <vector>

#include "platform/waveout.h"
#include "vc_test_env.h"
#include "wave_script.h"

namespace {

using namespace plat;

// What a stream reported, for waiting on without sleeping.
struct Reports {
    std::mutex m;
    std::condition_variable cv;
    // Headers in the order their done messages came, so tests can check completion order as well
    // as count.
    std::vector<WaveHeader*> done;
    int opens = 0, closes = 0;

    // instance is the value that id() passed to waveOutOpen, cast back to its Reports. Every
    // message, known or not, wakes the waiters.
    static void proc(WaveOut*, uint32_t msg, uintptr_t instance, WaveHeader* h) {
        auto* r = reinterpret_cast<Reports*>(instance);
        std::lock_guard<std::mutex> g(r->m);
        if (msg == kWaveMsgDone) r->done.push_back(h);
        if (msg == kWaveMsgOpen) ++r->opens;
        if (msg == kWaveMsgClose) ++r->closes;
        r->cv.notify_all();
    }
    // A safety net against a hang, not a measure of speed.
    bool waitDone(size_t n) {
        std::unique_lock<std::mutex> lk(m);
        // Returns false once 60 s pass with fewer than n done reports; the tests assert on this
        // result.
        return cv.wait_for(lk, std::chrono::seconds(60), [&] { return done.size() >= n; });
    }
    size_t doneCount() {
        std::lock_guard<std::mutex> g(m);
        return done.size();
    }
    // The object's own address, which proc casts back, so a Reports must outlive any stream opened
    // with it.
    uintptr_t id() { return reinterpret_cast<uintptr_t>(this); }
};

class WaveOutTest : public ::testing::Test {
protected:
    void TearDown() override {
        // Undoes installScript, so the variables choose the device again.
        waveOutInstallBackend(nullptr);
        unsetenv("VC_WAVEOUT");
        unsetenv("VC_AUDIO_DEVICE");
    }
    // Hands the back end back so the test can set script fields such as autoPlay and read bytes,
    // pauses and drops.
    std::shared_ptr<vctest::WaveScriptBackend> installScript() {
        auto b = std::make_shared<vctest::WaveScriptBackend>();
        waveOutInstallBackend(b);
        return b;
    }
    vctest::TestEnv env_;
};

// Mono 16-bit sine tone, returning samples × 2 bytes; for example, tone16(1000, 11025, 440, 8000)
// gives 2000 bytes.
std::vector<uint8_t> tone16(uint32_t samples, uint32_t rate, double hz, double amplitude) {
    std::vector<uint8_t> out(samples * 2);
    for (uint32_t i = 0; i < samples; ++i) {
        // The cast truncates toward zero; amplitude must stay within the int16 range.
        auto s = static_cast<int16_t>(amplitude * std::sin(2 * M_PI * hz * i / rate));
        // Low byte first, then high byte: little-endian.
        out[2 * i] = static_cast<uint8_t>(s);
        out[2 * i + 1] = static_cast<uint8_t>(static_cast<uint16_t>(s) >> 8);
    }
    return out;
}

// Prepares a buffer and queues it.
int32_t queue(WaveOut* wo, WaveHeader& h, const uint8_t* data, uint32_t length) {
    // Data and length are set before the prepare.
    h.data = data;
    h.length = length;
    waveOutPrepareHeader(wo, &h);
    // The prepare's result is dropped; callers see only waveOutWrite's result.
    return waveOutWrite(wo, &h);
}

uint32_t le32(const std::string& s, size_t at) {
    uint32_t v = 0;
    // Builds the value from byte at+3 down to byte at, so byte at ends up least significant. For
    // example, F4 07 00 00 reads as 2036. s must hold at least at+4 bytes.
    for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(s[at + i]);
    return v;
}
uint16_t le16(const std::string& s, size_t at) {
    return static_cast<uint16_t>(static_cast<uint8_t>(s[at]) | static_cast<uint8_t>(s[at + 1]) << 8);
}

// The third argument of waveFormat is the number of bytes per sample; the WAV header checks below
// read it back as block align, and eight times it as bits per sample.
TEST_F(WaveOutTest, FormatQueryTakesOnlyTheKitsFormats) {
    // The null device needs no hardware.
    setenv("VC_WAVEOUT", "null", 1);
    struct Case {
        WaveFormat f;
        int32_t want;
    } cases[] = {
        {waveFormat(kWaveTagPcm, 11025, 2), kWaveOk},
        {waveFormat(kWaveTagPcm, 7200, 1), kWaveOk},
        {waveFormat(kWaveTagALaw, 8000, 1), kWaveOk},
        {waveFormat(kWaveTagMuLaw, 22050, 1), kWaveOk},
        {waveFormat(kWaveTagPcm, 10000, 2), kWaveOk},
        {waveFormat(kWaveTagPcm, 44100, 2), kWaveBadFormat},
        {waveFormat(kWaveTagALaw, 8000, 2), kWaveBadFormat},
        {waveFormat(3, 8000, 2), kWaveBadFormat},
        {waveFormat(kWaveTagPcm, 8000, 3), kWaveBadFormat},
    };
    // kWaveMapper stands as the device id in each query.
    for (const Case& c : cases)
        EXPECT_EQ(waveOutQuery(kWaveMapper, c.f), c.want)
            << "tag " << c.f.tag << " rate " << c.f.samplesPerSec << " bits " << c.f.bitsPerSample;
    WaveFormat stereo = waveFormat(kWaveTagPcm, 8000, 2);
    // waveFormat gives one channel; changing channels alone leaves the other fields inconsistent,
    // and the query refuses it.
    stereo.channels = 2;
    EXPECT_EQ(waveOutQuery(0, stereo), kWaveBadFormat);
    WaveFormat badAlign = waveFormat(kWaveTagPcm, 8000, 2);
    // An avgBytesPerSec that disagrees with rate × block align is refused as well.
    badAlign.avgBytesPerSec = 1;
    EXPECT_EQ(waveOutQuery(0, badAlign), kWaveBadFormat);
    EXPECT_EQ(waveOutDeviceCount(), kWaveDeviceCount);
    // Device id 63 is accepted and 64 is not.
    EXPECT_EQ(waveOutQuery(63, waveFormat(kWaveTagPcm, 8000, 2)), kWaveOk);
    EXPECT_EQ(waveOutQuery(64, waveFormat(kWaveTagPcm, 8000, 2)), kWaveBadDevice);
}

// Runs for real on ALSA's "null" device, which any machine with the ALSA
// library and its configuration has; its pace is not real time.
TEST_F(WaveOutTest, AlsaNullDevicePlaysEveryBufferAndCountsItsSamples) {
    setenv("VC_WAVEOUT", "alsa", 1);
    setenv("VC_AUDIO_DEVICE", "null", 1);
    ASSERT_EQ(waveOutDeviceCount(), kWaveDeviceCount);
    // The same 11025 Hz run is made first as 16-bit PCM, then as 8-bit A-law.
    for (uint16_t bytes : {2, 1}) {
        WaveFormat f = waveFormat(bytes == 2 ? kWaveTagPcm : kWaveTagALaw, 11025, bytes);
        ASSERT_EQ(waveOutQuery(kWaveMapper, f), kWaveOk);
        Reports rep;
        WaveOut* wo = nullptr;
        ASSERT_EQ(waveOutOpen(&wo, 0, f, &Reports::proc, rep.id()), kWaveOk);
        std::vector<uint8_t> data = tone16(1000, 11025, 440, 8000);
        WaveHeader h[3];
        // Each of the three headers queues 1000 samples (1000 × bytes bytes) from the same data.
        // The A-law run therefore sends the tone's first 1000 bytes as 1000 one-byte samples.
        for (auto& x : h) ASSERT_EQ(queue(wo, x, data.data(), 1000 * bytes), kWaveOk);
        ASSERT_TRUE(rep.waitDone(3));
        uint64_t pos = 0;
        ASSERT_EQ(waveOutGetPosition(wo, &pos), kWaveOk);
        // The position counts samples, not bytes: 3 × 1000 = 3000 for both widths.
        EXPECT_EQ(pos, 3000u);
        for (auto& x : h) {
            EXPECT_EQ(x.flags & (kWaveHdrDone | kWaveHdrInQueue), kWaveHdrDone);
            EXPECT_EQ(waveOutUnprepareHeader(wo, &x), kWaveOk);
        }
        // Buffers are reported done in the order they were queued.
        EXPECT_EQ(rep.done, (std::vector<WaveHeader*>{&h[0], &h[1], &h[2]}));
        ASSERT_EQ(waveOutClose(wo), kWaveOk);
        // rep is fresh on each pass, so this means one open and one close message per stream.
        EXPECT_EQ(rep.opens, 1);
        EXPECT_EQ(rep.closes, 1);
    }
}

TEST_F(WaveOutTest, FileWavHeaderMatchesWhatWasPlayedAlsoAfterAReset) {
    std::string path = env_.path("out.wav");
    // A "file:" prefix makes the file device write to the path that follows.
    setenv("VC_WAVEOUT", ("file:" + path).c_str(), 1);
    struct Case {
        uint16_t tag, bytes;
        uint32_t rate, device;
        std::string file;
    } cases[] = {
        {kWaveTagALaw, 1, 8000, 0, path},
        {kWaveTagPcm, 2, 22050, 2, env_.path("out.3.wav")},
    };
    for (const Case& c : cases) {
        Reports rep;
        WaveOut* wo = nullptr;
        WaveFormat f = waveFormat(c.tag, c.rate, c.bytes);
        ASSERT_EQ(waveOutOpen(&wo, c.device, f, &Reports::proc, rep.id()), kWaveOk);
        std::vector<uint8_t> data(600);
        // An i × 7 pattern, wrapped to a byte, so that offsets within the data can be told apart.
        for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7);
        WaveHeader h[4];
        for (int i = 0; i < 3; ++i) ASSERT_EQ(queue(wo, h[i], data.data(), 600), kWaveOk);
        ASSERT_TRUE(rep.waitDone(3));
        // The reset comes after all three are done and keeps what was written: 3 × 600 + 200 =
        // 2000 data bytes, which makes a 2044-byte file and a RIFF size of 2036.
        ASSERT_EQ(waveOutReset(wo), kWaveOk);
        ASSERT_EQ(queue(wo, h[3], data.data(), 200), kWaveOk);
        ASSERT_TRUE(rep.waitDone(4));
        ASSERT_EQ(waveOutClose(wo), kWaveOk);

        std::string wav = vctest::readFile(c.file);
        ASSERT_EQ(wav.size(), 44u + 2000u) << c.file;
        EXPECT_EQ(wav.substr(0, 4), "RIFF");
        EXPECT_EQ(le32(wav, 4), 2036u);
        EXPECT_EQ(wav.substr(8, 8), "WAVEfmt ");
        EXPECT_EQ(le16(wav, 20), c.tag);
        EXPECT_EQ(le16(wav, 22), 1);
        EXPECT_EQ(le32(wav, 24), c.rate);
        // Bytes per second is rate × bytes per sample; for example, 22050 × 2 = 44100.
        EXPECT_EQ(le32(wav, 28), c.rate * c.bytes);
        EXPECT_EQ(le16(wav, 32), c.bytes);
        EXPECT_EQ(le16(wav, 34), 8 * c.bytes);
        EXPECT_EQ(wav.substr(36, 4), "data");
        EXPECT_EQ(le32(wav, 40), 2000u);
        // The 200-byte buffer from after the reset lies right behind the first 1800 bytes.
        EXPECT_EQ(wav.substr(44 + 1800), std::string(data.begin(), data.begin() + 200));
    }
}

// While it plays, the file is written beside the path as a whole WAV after
// every chunk (what a killed process leaves is readable), and the path keeps
// what it held until the stream ends.
TEST_F(WaveOutTest, FileIsAWholeWavBesideThePathUntilItIsClosed) {
    const std::string path = env_.path("kept.wav");
    // Contents that must survive until the close.
    vctest::writeFile(path, "the user's own file");
    setenv("VC_WAVEOUT", ("file:" + path).c_str(), 1);
    Reports rep;
    WaveOut* wo = nullptr;
    ASSERT_EQ(waveOutOpen(&wo, 0, waveFormat(kWaveTagPcm, 8000, 2), &Reports::proc, rep.id()), kWaveOk);
    std::vector<uint8_t> data(400, 0x11);
    WaveHeader h[2];
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(queue(wo, h[i], data.data(), 400), kWaveOk);
        ASSERT_TRUE(rep.waitDone(i + 1));
        EXPECT_EQ(vctest::readFile(path), "the user's own file");
        std::vector<std::string> parts;
        for (const auto& e : std::filesystem::directory_iterator(env_.dir()))
            if (e.path().filename().string().rfind("kept.wav.part-", 0) == 0) parts.push_back(e.path().string());
        ASSERT_EQ(parts.size(), 1u);
        const std::string wav = vctest::readFile(parts[0]);
        // The part file is rewritten as a whole WAV after each chunk: 444 bytes, then 844.
        ASSERT_EQ(wav.size(), 44u + 400u * (i + 1));
        EXPECT_EQ(le32(wav, 4), wav.size() - 8);
        EXPECT_EQ(le32(wav, 40), wav.size() - 44);
    }
    ASSERT_EQ(waveOutClose(wo), kWaveOk);
    const std::string wav = vctest::readFile(path);
    // On close the path takes the 800 bytes, and no part file is left.
    ASSERT_EQ(wav.size(), 44u + 800u);
    EXPECT_EQ(le32(wav, 40), 800u);
    for (const auto& e : std::filesystem::directory_iterator(env_.dir()))
        EXPECT_EQ(e.path().filename().string().find(".part-"), std::string::npos) << e.path();
}

// The files in the test's folder whose names hold ".part-".
std::vector<std::string> partFiles(const std::string& dir) {
    std::vector<std::string> parts;
    // Matches any ".part-" name in the folder, not just one stream's file.
    for (const auto& e : std::filesystem::directory_iterator(dir))
        if (e.path().filename().string().find(".part-") != std::string::npos) parts.push_back(e.path().string());
    return parts;
}

// A disk that fills while the file device plays (here a file size limit,
// with SIGXFSZ ignored, so that the write fails as on a full disk): the
// stream fails at once, every buffer queued is given back, later writes are
// refused, the path keeps what it held and no part of the new file is left.
TEST_F(WaveOutTest, AFileDeviceOnAFullDiskFailsAndLeavesThePathAsItWas) {
    const std::string path = env_.path("full.wav");
    vctest::writeFile(path, "the user's own file");
    setenv("VC_WAVEOUT", ("file:" + path).c_str(), 1);
    struct rlimit before {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    // With SIGXFSZ ignored, exceeding the limit makes the write fail with "File too large" instead
    // of killing the process.
    const auto oldHandler = signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = before;
    // Eight 2000-byte buffers make 16044 bytes of WAV, well past 4096.
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    Reports rep;
    WaveOut* wo = nullptr;
    // The failure's message must be the only stderr output; it is checked at the end.
    testing::internal::CaptureStderr();
    ASSERT_EQ(waveOutOpen(&wo, 0, waveFormat(kWaveTagPcm, 8000, 2), &Reports::proc, rep.id()), kWaveOk);
    std::vector<uint8_t> data(2000, 0x22);
    WaveHeader h[8];
    size_t queued = 0;
    int32_t refused = kWaveOk;
    for (WaveHeader& x : h) {
        refused = queue(wo, x, data.data(), static_cast<uint32_t>(data.size()));
        // Stops at the first refused write; queued counts only the accepted buffers.
        if (refused != kWaveOk) break;
        ++queued;
        // Each buffer played (or given back) before the next: the failure
        // is met within the eight.
        ASSERT_TRUE(rep.waitDone(queued));
    }
    EXPECT_EQ(refused, kWaveError);
    EXPECT_TRUE(waveOutHasFailed(wo));
    // Every accepted buffer is reported done, including the one whose write failed.
    EXPECT_EQ(rep.doneCount(), queued);
    // The part file is gone already on failure, before the close.
    EXPECT_EQ(partFiles(env_.dir()), std::vector<std::string>{});
    ASSERT_EQ(waveOutClose(wo), kWaveOk);
    const std::string err = testing::internal::GetCapturedStderr();
    // The limit and handler are restored before the final file checks.
    setrlimit(RLIMIT_FSIZE, &before);
    signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(vctest::readFile(path), "the user's own file");
    EXPECT_EQ(partFiles(env_.dir()), std::vector<std::string>{});
    EXPECT_EQ(err, "waveout: cannot write \"" + path + "\": File too large\n");
}

// A stream that goes on with the one before (the pieces of one speech
// around a jump) keeps what the earlier one put in the file; a plain open
// starts a new file, and so does a continuation whose file was replaced
// meanwhile by someone else.
TEST_F(WaveOutTest, AContinuingStreamKeepsWhatTheStreamBeforeItWrote) {
    const std::string path = env_.path("speech.wav");
    setenv("VC_WAVEOUT", ("file:" + path).c_str(), 1);
    const WaveFormat f = waveFormat(kWaveTagPcm, 8000, 2);
    // Opens the stream either plainly or as a continuation, plays one buffer of `bytes` bytes all
    // set to `value`, and closes it.
    auto play = [&](bool continuing, uint8_t value, uint32_t bytes) {
        Reports rep;
        WaveOut* wo = nullptr;
        const int32_t opened = continuing ? waveOutOpenContinuing(&wo, 0, f, &Reports::proc, rep.id())
                                          : waveOutOpen(&wo, 0, f, &Reports::proc, rep.id());
        ASSERT_EQ(opened, kWaveOk);
        std::vector<uint8_t> data(bytes, value);
        WaveHeader h;
        ASSERT_EQ(queue(wo, h, data.data(), bytes), kWaveOk);
        ASSERT_TRUE(rep.waitDone(1));
        uint64_t position = 0;
        waveOutGetPosition(wo, &position);
        // 16-bit mono gives bytes / 2 samples, e.g. 100 bytes is 50, even when the file already
        // holds earlier audio.
        EXPECT_EQ(position, bytes / 2u) << "the position counts from the open";
        ASSERT_EQ(waveOutClose(wo), kWaveOk);
    };
    // Checks both size fields and returns the sample bytes after the 44-byte header, or an empty
    // string for a shorter file.
    auto data = [&] {
        const std::string wav = vctest::readFile(path);
        EXPECT_EQ(le32(wav, 40), wav.size() - 44);
        EXPECT_EQ(le32(wav, 4), wav.size() - 8);
        return wav.size() < 44 ? std::string() : wav.substr(44);
    };
    play(false, 1, 200);
    play(true, 2, 100);
    // The continuation appends: 200 + 100 = 300 data bytes.
    EXPECT_EQ(data(), std::string(200, '\1') + std::string(100, '\2'));
    play(true, 3, 50);
    EXPECT_EQ(data(), std::string(200, '\1') + std::string(100, '\2') + std::string(50, '\3'));
    play(false, 4, 60);
    // A plain open starts the file afresh.
    EXPECT_EQ(data(), std::string(60, '\4'));
    // Put there by someone else: not theirs to append to.
    const std::string other = env_.path("other.wav");
    std::filesystem::copy_file(path, other);
    // The path now holds a different file with the same bytes, so identical contents alone do not
    // make a continuation append.
    std::filesystem::rename(other, path);
    play(true, 5, 20);
    EXPECT_EQ(data(), std::string(20, '\5'));
}

TEST_F(WaveOutTest, FileDeviceNamesPutTheChannelBeforeTheExtension) {
    // The path has no extension, but its folder name has a dot; device 1's file becomes speech.2,
    // and the folder name stays untouched.
    setenv("VC_WAVEOUT", ("file:" + env_.path("a.b/speech")).c_str(), 1);
    std::filesystem::create_directory(env_.path("a.b"));
    Reports rep;
    for (uint32_t device : {0u, 1u}) {
        WaveOut* wo = nullptr;
        ASSERT_EQ(waveOutOpen(&wo, device, waveFormat(kWaveTagPcm, 8000, 2), &Reports::proc, rep.id()),
                  kWaveOk);
        // Nothing is written, yet both files exist: opening is enough to create them.
        waveOutClose(wo);
    }
    EXPECT_TRUE(std::filesystem::exists(env_.path("a.b/speech")));
    EXPECT_TRUE(std::filesystem::exists(env_.path("a.b/speech.2")));
}

// 30 s of audio queued on the paced null device: a reset returns at once
// with every buffer reported done, far from the end (a drain would take 30 s).
TEST_F(WaveOutTest, ResetOnPacedNullDropsQueuedAudioAtOnce) {
    setenv("VC_WAVEOUT", "null", 1);
    Reports rep;
    WaveOut* wo = nullptr;
    ASSERT_EQ(waveOutOpen(&wo, 0, waveFormat(kWaveTagPcm, 8000, 2), &Reports::proc, rep.id()), kWaveOk);
    // 16000 bytes is 8000 16-bit samples, one second at 8000 Hz, so the 30 buffers hold 30 s.
    std::vector<uint8_t> second(16000);
    std::vector<WaveHeader> h(30);
    for (auto& x : h) ASSERT_EQ(queue(wo, x, second.data(), 16000), kWaveOk);
    ASSERT_EQ(waveOutReset(wo), kWaveOk);
    // Counted right after the reset returns, without waiting, so the reset reports every buffer
    // before it returns.
    EXPECT_EQ(rep.doneCount(), 30u);
    for (size_t i = 0; i < h.size(); ++i) {
        EXPECT_EQ(rep.done[i], &h[i]);
        EXPECT_TRUE(h[i].flags & kWaveHdrDone);
    }
    uint64_t pos = 0;
    waveOutGetPosition(wo, &pos);
    // Under half the queue, 15 s × 8000 = 120000 samples.
    EXPECT_LT(pos, 15u * 8000);
    // The stream goes on after a reset, counting on from where it stopped.
    WaveHeader more;
    // 160 bytes is 80 samples, so the position goes to pos + 80.
    ASSERT_EQ(queue(wo, more, second.data(), 160), kWaveOk);
    ASSERT_TRUE(rep.waitDone(31));
    uint64_t after = 0;
    waveOutGetPosition(wo, &after);
    EXPECT_EQ(after, pos + 80);
    EXPECT_EQ(waveOutClose(wo), kWaveOk);
}

TEST_F(WaveOutTest, CloseReportsQueuedBuffersDoneWithoutPlayingThem) {
    auto b = installScript();
    // With autoPlay off, nothing plays, and the queue is still full at close.
    b->script->autoPlay = false;
    Reports rep;
    WaveOut* wo = nullptr;
    ASSERT_EQ(waveOutOpen(&wo, 5, waveFormat(kWaveTagPcm, 11025, 2), &Reports::proc, rep.id()), kWaveOk);
    std::vector<uint8_t> d(400);
    WaveHeader h[2];
    for (auto& x : h) ASSERT_EQ(queue(wo, x, d.data(), 400), kWaveOk);
    ASSERT_EQ(waveOutClose(wo), kWaveOk);
    EXPECT_EQ(rep.done, (std::vector<WaveHeader*>{&h[0], &h[1]}));
    EXPECT_EQ(rep.closes, 1);
    // The close discards the unplayed audio through the sink's drop.
    EXPECT_GE(b->script->drops, 1);
}

TEST_F(WaveOutTest, BadBuffersAreRefusedAndQueueNothing) {
    auto b = installScript();
    b->script->autoPlay = false;
    Reports rep;
    WaveOut* wo = nullptr;
    ASSERT_EQ(waveOutOpen(&wo, 0, waveFormat(kWaveTagPcm, 8000, 2), &Reports::proc, rep.id()), kWaveOk);
    std::vector<uint8_t> d(8);
    WaveHeader nullData;
    // Has a length but no data.
    nullData.length = 4;
    WaveHeader odd;
    odd.data = d.data();
    // 3 bytes is not a whole number of 2-byte frames.
    odd.length = 3;
    WaveHeader unprepared;
    unprepared.data = d.data();
    unprepared.length = 4;
    for (WaveHeader* h : {&nullData, &odd}) {
        // The prepare's result is ignored; the write is what refuses these buffers.
        waveOutPrepareHeader(wo, h);
        EXPECT_EQ(waveOutWrite(wo, h), kWaveInvalidParam);
    }
    EXPECT_EQ(waveOutWrite(wo, &unprepared), kWaveUnprepared);
    EXPECT_EQ(waveOutWrite(wo, nullptr), kWaveInvalidParam);
    EXPECT_EQ(waveOutWrite(nullptr, &odd), kWaveInvalidHandle);

    // A queued buffer can be neither prepared, unprepared nor written again.
    WaveHeader good;
    ASSERT_EQ(queue(wo, good, d.data(), 8), kWaveOk);
    EXPECT_EQ(waveOutWrite(wo, &good), kWaveStillPlaying);
    EXPECT_EQ(waveOutPrepareHeader(wo, &good), kWaveStillPlaying);
    EXPECT_EQ(waveOutUnprepareHeader(wo, &good), kWaveStillPlaying);
    // 8 bytes is 4 frames of 2 bytes, so this plays the whole buffer.
    b->script->playTo(4);
    ASSERT_TRUE(rep.waitDone(1));
    EXPECT_EQ(waveOutUnprepareHeader(wo, &good), kWaveOk);
    // The sink got only the good buffer's 8 bytes; the refused buffers never reached it.
    EXPECT_EQ(b->script->bytes.size(), 8u);
    ASSERT_EQ(waveOutClose(wo), kWaveOk);
    EXPECT_EQ(rep.done, std::vector<WaveHeader*>{&good});
}

TEST_F(WaveOutTest, PauseHoldsTheQueueUntilRestart) {
    auto b = installScript();
    Reports rep;
    WaveOut* wo = nullptr;
    ASSERT_EQ(waveOutOpen(&wo, 0, waveFormat(kWaveTagPcm, 8000, 2), &Reports::proc, rep.id()), kWaveOk);
    // Paused before anything is queued, so the buffer stays held.
    ASSERT_EQ(waveOutPause(wo), kWaveOk);
    std::vector<uint8_t> d(100);
    WaveHeader h;
    ASSERT_EQ(queue(wo, h, d.data(), 100), kWaveOk);
    // Starts at 1, so a reading of 0 shows the call really wrote it.
    uint64_t pos = 1;
    waveOutGetPosition(wo, &pos);
    EXPECT_EQ(pos, 0u);
    EXPECT_EQ(b->script->pauses, 1);
    ASSERT_EQ(waveOutRestart(wo), kWaveOk);
    ASSERT_TRUE(rep.waitDone(1));
    waveOutGetPosition(wo, &pos);
    // With autoPlay on, all 100 bytes, 50 samples, play once the restart lets them through.
    EXPECT_EQ(pos, 50u);
    waveOutClose(wo);
}

TEST_F(WaveOutTest, VolumeScalesLinearSamplesOnly) {
    auto b = installScript();
    struct Case {
        uint16_t tag, bytes;
        std::vector<uint8_t> in, out;
        int32_t setResult;
    } cases[] = {
        {kWaveTagPcm, 2, {0xE8, 0x03, 0x18, 0xFC}, {0xF4, 0x01, 0x0C, 0xFE}, kWaveOk},  // 1000, -1000 -> 500, -500
        {kWaveTagPcm, 1, {228, 28, 128}, {178, 78, 128}, kWaveOk},
        {kWaveTagALaw, 1, {0x55}, {0x55}, kWaveNotSupported},
    };
    for (const Case& c : cases) {
        // All cases share one script, so its bytes are cleared for each.
        b->script->bytes.clear();
        Reports rep;
        WaveOut* wo = nullptr;
        ASSERT_EQ(waveOutOpen(&wo, 0, waveFormat(c.tag, 8000, c.bytes), &Reports::proc, rep.id()),
                  kWaveOk);
        EXPECT_EQ(waveOutSetVolume(wo, 0x7FFF8000u), c.setResult);
        uint32_t v = 0;
        waveOutGetVolume(wo, &v);
        // A successful set reads back 0x8000, the value that halved the samples; a refused set
        // leaves 0xFFFF.
        EXPECT_EQ(v, c.setResult == kWaveOk ? 0x8000u : 0xFFFFu);
        const std::vector<uint8_t> original = c.in;
        WaveHeader h;
        ASSERT_EQ(queue(wo, h, c.in.data(), static_cast<uint32_t>(c.in.size())), kWaveOk);
        ASSERT_TRUE(rep.waitDone(1));
        waveOutClose(wo);
        EXPECT_EQ(b->script->bytes, c.out) << "tag " << c.tag;
        EXPECT_EQ(c.in, original);  // the caller's buffer is untouched
    }
}

TEST_F(WaveOutTest, BadConfigurationNamesItselfAndOffersNoDevice) {
    setenv("VC_WAVEOUT", "speaker-please", 1);
    testing::internal::CaptureStderr();
    // An unknown device name gives no devices, and the warning quotes the value.
    EXPECT_EQ(waveOutDeviceCount(), 0u);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("\"speaker-please\""), std::string::npos) << err;
    EXPECT_EQ(waveOutQuery(kWaveMapper, waveFormat(kWaveTagPcm, 8000, 2)), kWaveBadDevice);

    // These malformed values give no devices either.
    for (const char* v : {"null:0", "null:x", "file:"}) {
        setenv("VC_WAVEOUT", v, 1);
        EXPECT_EQ(waveOutDeviceCount(), 0u) << v;
    }

    std::string path = env_.path("no/such/folder/out.wav");
    setenv("VC_WAVEOUT", ("file:" + path).c_str(), 1);
    Reports rep;
    // A non-null dummy, so the test can see a failed open set the handle to null.
    WaveOut* wo = reinterpret_cast<WaveOut*>(1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(waveOutOpen(&wo, 0, waveFormat(kWaveTagPcm, 8000, 2), &Reports::proc, rep.id()),
              kWaveError);
    err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(wo, nullptr);
    EXPECT_NE(err.find(path), std::string::npos) << err;
    // A failed open sends no open message.
    EXPECT_EQ(rep.opens, 0);

    setenv("VC_WAVEOUT", "alsa", 1);
    setenv("VC_AUDIO_DEVICE", "no-such-pcm-here", 1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(waveOutDeviceCount(), 0u);
    err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("\"no-such-pcm-here\""), std::string::npos) << err;

    // Left unset, a missing ALSA device falls back to the null device.
    unsetenv("VC_WAVEOUT");
    setenv("VC_AUDIO_DEVICE", "no-such-pcm-either", 1);
    testing::internal::CaptureStderr();
    // Only the default choice falls back; naming ALSA explicitly, as above, gave zero devices.
    EXPECT_EQ(waveOutDeviceCount(), kWaveDeviceCount);
    err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("null device"), std::string::npos) << err;
}

// A listening check on a desktop: VC_AUDIO_AUDIBLE=1 plays half a second of
// 440 Hz through ALSA "default" (or VC_AUDIO_DEVICE).
TEST_F(WaveOutTest, AudibleTone) {
    const char* on = getenv("VC_AUDIO_AUDIBLE");
    if (!on || std::string(on) != "1") GTEST_SKIP() << "set VC_AUDIO_AUDIBLE=1 to listen";
    setenv("VC_WAVEOUT", "alsa", 1);
    ASSERT_EQ(waveOutDeviceCount(), kWaveDeviceCount);
    Reports rep;
    WaveOut* wo = nullptr;
    ASSERT_EQ(waveOutOpen(&wo, 0, waveFormat(kWaveTagPcm, 22050, 2), &Reports::proc, rep.id()), kWaveOk);
    // 11025 samples at 22050 Hz is half a second.
    std::vector<uint8_t> tone = tone16(11025, 22050, 440, 12000);
    WaveHeader h;
    ASSERT_EQ(queue(wo, h, tone.data(), static_cast<uint32_t>(tone.size())), kWaveOk);
    ASSERT_TRUE(rep.waitDone(1));
    waveOutClose(wo);
}

}  // namespace
