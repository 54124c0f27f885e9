// Wave output through ALSA. Every stream opens the configured device on its
// own, so a desktop's sound server mixes the channels. The ALSA library is
// loaded when a device is first looked for: a program that only writes
// files (most calls of a one-shot client) never pays for loading it.
#include <alsa/asoundlib.h>
#include <alloca.h>
#include <dlfcn.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "backends.h"

namespace plat::wave {

namespace {

// Every ALSA function the kit calls, expanded below into typed pointer fields and lookups by name;
// a call to a function missing from this list has no pointer to go through.
#define VC_ALSA_FUNCTIONS(X)                                                                                          \
    X(snd_lib_error_set_handler)                                                                                      \
    X(snd_strerror)                                                                                                   \
    X(snd_pcm_open)                                                                                                   \
    X(snd_pcm_close)                                                                                                  \
    X(snd_pcm_drop)                                                                                                   \
    X(snd_pcm_prepare)                                                                                                \
    X(snd_pcm_avail_update)                                                                                           \
    X(snd_pcm_writei)                                                                                                 \
    X(snd_pcm_recover)                                                                                                \
    X(snd_pcm_state)                                                                                                  \
    X(snd_pcm_delay)                                                                                                  \
    X(snd_pcm_pause)                                                                                                  \
    X(snd_pcm_set_params)                                                                                             \
    X(snd_pcm_hw_params_sizeof)                                                                                       \
    X(snd_pcm_hw_params_any)                                                                                          \
    X(snd_pcm_hw_params_current)                                                                                      \
    X(snd_pcm_hw_params_test_access)                                                                                  \
    X(snd_pcm_hw_params_test_format)                                                                                  \
    X(snd_pcm_hw_params_test_channels)                                                                                \
    X(snd_pcm_hw_params_test_rate)                                                                                    \
    X(snd_pcm_hw_params_can_pause)                                                                                    \
    X(snd_pcm_hw_params_get_period_size)                                                                              \
    X(snd_pcm_sw_params_sizeof)                                                                                       \
    X(snd_pcm_sw_params_current)                                                                                      \
    X(snd_pcm_sw_params_set_start_threshold)                                                                          \
    X(snd_pcm_sw_params)

// The library's entry points, all found or none.
struct Alsa {
// Each field takes the exact type of the header's declaration through decltype, so calls through
// it are type-checked; it stays null until found.
#define VC_ALSA_POINTER(name) decltype(&::name) name = nullptr;
    VC_ALSA_FUNCTIONS(VC_ALSA_POINTER)
#undef VC_ALSA_POINTER
    std::string why;  // why it is not there
};

// Loaded once and kept for the process's life.
const Alsa& alsa() {
    // A function-local static: loaded once on first use, with initialization thread-safe under
    // C++11; a failed load is never retried.
    static const Alsa loaded = [] {
        Alsa a;
        // RTLD_NOW resolves everything at load, so a missing symbol shows here rather than
        // mid-playback; RTLD_LOCAL keeps the symbols out of the global namespace.
        void* lib = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
        if (!lib) {
            const char* e = dlerror();
            // dlerror can return null, in which case the message names the library instead.
            a.why = std::string("the ALSA library does not load: ") + (e ? e : "libasound.so.2");
            return a;
        }
        bool all = true;
// The && short-circuits: after the first lookup that fails, the remaining ones are skipped and all
// stays false.
#define VC_ALSA_FIND(name) all = all && (a.name = reinterpret_cast<decltype(a.name)>(dlsym(lib, #name))) != nullptr;
        VC_ALSA_FUNCTIONS(VC_ALSA_FIND)
#undef VC_ALSA_FIND
        if (!all) {
            // The partly filled Alsa is discarded for one whose pointers are all null, so testing
            // a single pointer (snd_pcm_open, snd_strerror) tells whether the library is there.
            dlclose(lib);
            Alsa none;
            none.why = "the ALSA library lacks a function the kit calls";
            return none;
        }
        return a;
    }();
    return loaded;
}
#undef VC_ALSA_FUNCTIONS

// Room for ALSA's parameter blocks on the stack, as its own macros make it.
#define VC_ALSA_PARAMS(type, name)                                                                                    \
    snd_pcm_##type##_params_t* name = static_cast<snd_pcm_##type##_params_t*>(                                        \
        alloca(alsa().snd_pcm_##type##_params_sizeof()));                                                             \
    std::memset(name, 0, alsa().snd_pcm_##type##_params_sizeof())

// Device latency: short enough that a reset silences the stream at once.
constexpr unsigned kLatencyUs = 20000;
// Sound servers that cannot go that low get this much.
constexpr unsigned kFallbackLatencyUs = 60000;

// Only formats that passed formatSupported get here. Linear PCM of 8 bits is unsigned and 16 bits
// is signed little-endian, the same layout applyVolume in waveout.cpp works on.
snd_pcm_format_t alsaFormat(const WaveFormat& f) {
    switch (f.tag) {
        case kWaveTagALaw: return SND_PCM_FORMAT_A_LAW;
        case kWaveTagMuLaw: return SND_PCM_FORMAT_MU_LAW;
        default: return f.bitsPerSample == 8 ? SND_PCM_FORMAT_U8 : SND_PCM_FORMAT_S16_LE;
    }
}

// ALSA prints its own diagnostics on standard error; the kit reports what
// failed in its own words, so they only bury that line.
void quietAlsa(const char*, int, const char*, int, const char*, ...) {}

// Owns a handle during query and open: any early return closes it, unless release() has handed it
// on.
struct Pcm {
    snd_pcm_t* pcm = nullptr;
    ~Pcm() {
        if (pcm) alsa().snd_pcm_close(pcm);
    }
    int open(const std::string& device) {
        // With no library there is no device; snd_strerror is null then too, so callers print the
        // load reason instead.
        if (!alsa().snd_pcm_open) return -ENODEV;
        // The handler is process-wide; it is set before every open so ALSA's own messages never
        // print.
        alsa().snd_lib_error_set_handler(quietAlsa);
        // Nonblocking: writei answers -EAGAIN instead of blocking the pump thread, which must stay
        // free to react to reset and close.
        return alsa().snd_pcm_open(&pcm, device.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
    }
    snd_pcm_t* release() {
        snd_pcm_t* p = pcm;
        pcm = nullptr;
        return p;
    }
};

// A sink over one open handle. ALSA reports how many frames are still queued rather than a play
// position, so the sink counts frames written and derives a played count from them that never goes
// down.
class AlsaSink : public WaveSink {
public:
    AlsaSink(snd_pcm_t* pcm, bool canPause, uint32_t pollMs)
        : pcm_(pcm), canPause_(canPause), pollMs_(pollMs) {}
    ~AlsaSink() override {
        // Drops what is still buffered before closing the handle.
        alsa().snd_pcm_drop(pcm_);
        alsa().snd_pcm_close(pcm_);
    }

    uint32_t writable() override {
        snd_pcm_sframes_t avail = alsa().snd_pcm_avail_update(pcm_);
        // -EPIPE is an underrun. Prepare rearms the device, and with a start threshold of 1 the
        // next write starts it again.
        if (avail == -EPIPE) {  // ran dry: whatever was written has played
            played_ = written_;
            alsa().snd_pcm_prepare(pcm_);
            avail = alsa().snd_pcm_avail_update(pcm_);
        }
        // Any other error reports no room; the pump then waits pollMs and asks again.
        return avail > 0 ? static_cast<uint32_t>(avail) : 0;
    }

    int32_t write(const uint8_t* data, uint32_t frames) override {
        snd_pcm_sframes_t n = alsa().snd_pcm_writei(pcm_, data, frames);
        // -ESTRPIPE is a suspend; recover, with its silent flag set, prepares or resumes the
        // device, and one more write is tried.
        if (n == -EPIPE || n == -ESTRPIPE) {
            played_ = written_;
            if (alsa().snd_pcm_recover(pcm_, static_cast<int>(n), 1) < 0) return -1;
            n = alsa().snd_pcm_writei(pcm_, data, frames);
        }
        // A full device takes nothing; feed reads 0 as no room now and stops.
        if (n == -EAGAIN) return 0;
        // failed() is not overridden here and stays false, so feed drops this piece and goes on
        // instead of failing the stream.
        if (n < 0) return -1;
        written_ += static_cast<uint64_t>(n);
        return static_cast<int32_t>(n);
    }

    // played is written minus the device delay: with 8000 frames written and a delay of 160, it is
    // 7840. std::max keeps the count from falling when the delay grows; on an xrun, or when the
    // delay cannot be read, everything written counts as played.
    uint64_t played() override {
        snd_pcm_sframes_t delay = 0;
        snd_pcm_state_t st = alsa().snd_pcm_state(pcm_);
        if (st == SND_PCM_STATE_XRUN || alsa().snd_pcm_delay(pcm_, &delay) < 0) {
            played_ = written_;
        } else {
            uint64_t queued = delay > 0 ? static_cast<uint64_t>(delay) : 0;
            uint64_t p = written_ > queued ? written_ - queued : 0;
            played_ = std::max(played_, p);
        }
        return played_;
    }

    void pause(bool on) override {
        // Without hardware pause the pump just stops feeding, so the short device buffer plays
        // out.
        if (!canPause_) return;  // what is buffered (20 ms) plays out
        if (on) {
            // Only a running stream is paused, and success is remembered, so resuming only
            // unpauses what was really paused. A stream paused before its first write stays
            // prepared and starts on the next write.
            pausedInDevice_ = alsa().snd_pcm_state(pcm_) == SND_PCM_STATE_RUNNING &&
                              alsa().snd_pcm_pause(pcm_, 1) == 0;
        } else if (pausedInDevice_) {
            alsa().snd_pcm_pause(pcm_, 0);
            pausedInDevice_ = false;
        }
    }

    // played() is read before the drop so the count keeps its value. Setting written to it leaves
    // no dropped frame counted as queued, and WaveOut's fed_, reset from played() right after,
    // matches this count.
    void drop() override {
        uint64_t p = played();
        alsa().snd_pcm_drop(pcm_);
        alsa().snd_pcm_prepare(pcm_);
        pausedInDevice_ = false;
        written_ = p;
        played_ = p;
    }

    uint32_t pollMs() override { return pollMs_; }

private:
    snd_pcm_t* const pcm_;
    const bool canPause_;
    const uint32_t pollMs_;
    uint64_t written_ = 0;
    uint64_t played_ = 0;
    bool pausedInDevice_ = false;
};

// The device number is ignored: each device number opens the configured ALSA device on its own.
class AlsaBackend : public WaveBackend {
public:
    AlsaBackend(std::string device, bool usable) : device_(std::move(device)), usable_(usable) {}

    uint32_t deviceCount() override { return usable_ ? kWaveDeviceCount : 0; }

    int32_t query(uint32_t, const WaveFormat& f) override {
        Pcm p;
        // A device that does not open answers bad format, since query only reports acceptance.
        if (p.open(device_) < 0) return kWaveBadFormat;
        VC_ALSA_PARAMS(hw, hw);
        // Tests each requirement against the whole configuration space without setting anything;
        // the alloca block lives until query returns.
        if (alsa().snd_pcm_hw_params_any(p.pcm, hw) < 0 ||
            alsa().snd_pcm_hw_params_test_access(p.pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED) < 0 ||
            alsa().snd_pcm_hw_params_test_format(p.pcm, hw, alsaFormat(f)) < 0 ||
            alsa().snd_pcm_hw_params_test_channels(p.pcm, hw, 1) < 0 ||
            alsa().snd_pcm_hw_params_test_rate(p.pcm, hw, f.samplesPerSec, 0) < 0)
            return kWaveBadFormat;
        return kWaveOk;
    }

    int32_t open(uint32_t, const WaveFormat& f, std::unique_ptr<WaveSink>* sink) override {
        Pcm p;
        int err = p.open(device_);
        if (err < 0) return fail("does not open", err);
        // The argument after the rate allows ALSA to resample; the last one is the latency in
        // microseconds. A refusal at 20 ms is retried at 60 ms.
        err = alsa().snd_pcm_set_params(p.pcm, alsaFormat(f), SND_PCM_ACCESS_RW_INTERLEAVED, 1,
                                 f.samplesPerSec, 1, kLatencyUs);
        if (err < 0)
            err = alsa().snd_pcm_set_params(p.pcm, alsaFormat(f), SND_PCM_ACCESS_RW_INTERLEAVED, 1,
                                     f.samplesPerSec, 1, kFallbackLatencyUs);
        if (err < 0) return fail("refuses the format", err);

        VC_ALSA_PARAMS(hw, hw);
        snd_pcm_uframes_t period = 0;
        bool canPause = false;
        // Pause support and period size come from the configuration just set; when it cannot be
        // read, the sink never pauses in the device and polls every 5 ms.
        if (alsa().snd_pcm_hw_params_current(p.pcm, hw) == 0) {
            canPause = alsa().snd_pcm_hw_params_can_pause(hw) != 0;
            alsa().snd_pcm_hw_params_get_period_size(hw, &period, nullptr);
        }
        // Start with the first frame: a stream shorter than the buffer must
        // play too.
        VC_ALSA_PARAMS(sw, sw);
        // Any failure here ends the open with an error line, and Pcm closes the handle.
        if (alsa().snd_pcm_sw_params_current(p.pcm, sw) < 0 ||
            alsa().snd_pcm_sw_params_set_start_threshold(p.pcm, sw, 1) < 0 ||
            alsa().snd_pcm_sw_params(p.pcm, sw) < 0)
            return fail("refuses its start threshold", -EINVAL);

        // The poll interval is one period in milliseconds, bounded to 1..10: a period of 160
        // frames at 8000 Hz gives 20 and is clamped to 10; 40 frames gives 5.
        uint32_t periodMs = period > 0 ? static_cast<uint32_t>(period * 1000 / f.samplesPerSec) : 5;
        *sink = std::make_unique<AlsaSink>(p.release(), canPause, std::clamp(periodMs, 1u, 10u));
        return kWaveOk;
    }

private:
    // Prints one line and returns kWaveError; snd_strerror is null only when the library did not
    // load, and then the load reason is printed.
    int32_t fail(const char* what, int err) {
        fprintf(stderr, "waveout: ALSA device \"%s\" %s: %s\n", device_.c_str(), what,
                alsa().snd_strerror ? alsa().snd_strerror(err) : alsa().why.c_str());
        return kWaveError;
    }

    const std::string device_;
    const bool usable_;
};

}  // namespace

// Probes the device once by opening it; Pcm closes it again. The back end is returned even when
// unusable: its deviceCount is then 0, so opens answer kWaveBadDevice.
std::shared_ptr<WaveBackend> alsaBackend(const std::string& device, bool* usable,
                                         std::string* why) {
    Pcm p;
    int err = p.open(device);
    *usable = err >= 0;
    if (err < 0) *why = alsa().snd_strerror ? alsa().snd_strerror(err) : alsa().why;
    return std::make_shared<AlsaBackend>(device, *usable);
}

}  // namespace plat::wave
