/*
 * Implements the wave-out layer: format checks, the per-stream WaveOut with its pump thread,
 * back-end selection from the environment, and the C-style entry points. An open goes from
 * openStream through backend() to a WaveBackend, whose WaveSink a new WaveOut owns. Callers write
 * prepared headers into the stream's queue under one mutex. The pump thread feeds queued data to
 * the sink as it has room, marks a buffer done once the sink's played count passes its end, and
 * reports it through the callback with the mutex released. reset and close drop the queue at once;
 * reset then waits for the reports, while close joins the thread and deletes the stream.
 */
#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "backends.h"
#include "platform/wav_header.h"
#include "platform/waveout.h"

namespace plat {

namespace {

// The only rates formatSupported lets through.
constexpr uint32_t kRates[] = {7200, 8000, 10000, 11025, 22050};
constexpr uint16_t kFullVolume = 0xFFFF;
// Size of the buffer for volume-scaled copies, and so the most bytes of one write when the volume
// is not full.
constexpr uint32_t kScratchBytes = 4096;

}  // namespace

// No checks: waveFormat(kWaveTagPcm, 8000, 2) gives 16 bits, blockAlign 2 and 16000 bytes a
// second, the same fields formatSupported checks for consistency.
WaveFormat waveFormat(uint16_t tag, uint32_t rate, uint16_t bytesPerSample) {
    WaveFormat f;
    f.tag = tag;
    f.channels = 1;
    f.samplesPerSec = rate;
    f.avgBytesPerSec = rate * bytesPerSample;
    f.blockAlign = bytesPerSample;
    f.bitsPerSample = static_cast<uint16_t>(8 * bytesPerSample);
    return f;
}

namespace wave {

// Applied before any back end is asked. A µ-law stream at 8000 Hz needs 8 bits, blockAlign 1 and
// 8000 bytes a second; 16-bit A-law is refused.
bool formatSupported(const WaveFormat& f) {
    if (f.channels != 1) return false;
    if (std::find(std::begin(kRates), std::end(kRates), f.samplesPerSec) == std::end(kRates))
        return false;
    if (f.tag == kWaveTagPcm) {
        if (f.bitsPerSample != 16 && f.bitsPerSample != 8) return false;
    } else if (f.tag == kWaveTagALaw || f.tag == kWaveTagMuLaw) {
        if (f.bitsPerSample != 8) return false;
    } else {
        return false;
    }
    // This consistency makes blockAlign a nonzero frame size, which write uses as a divisor.
    return f.blockAlign == f.bitsPerSample / 8 && f.avgBytesPerSec == f.samplesPerSec * f.blockAlign;
}

// Device 1 of "out.wav" is "out.2.wav". A dot before the last slash is not an extension, so device
// 2 of "a.d/out" is "a.d/out.3"; a leading dot counts as none, so device 1 of ".wav" is ".wav.2".
std::string devicePath(const std::string& path, uint32_t device) {
    if (device == 0) return path;
    const std::string tag = "." + std::to_string(device + 1);
    size_t slash = path.rfind('/');
    size_t base = slash == std::string::npos ? 0 : slash + 1;
    size_t dot = path.rfind('.');
    if (dot == std::string::npos || dot <= base) return path + tag;  // no extension
    return path.substr(0, dot) + tag + path.substr(dot);
}

void wavHeader(uint8_t out[44], const WaveFormat& f, uint32_t dataBytes) {
    plat::WriteWavHeader(out, {f.tag, f.channels, f.samplesPerSec, f.avgBytesPerSec, f.blockAlign, f.bitsPerSample},
                         dataBytes);
}

}  // namespace wave

// One open stream: a queue of buffers that its own thread feeds to the
// sink, reporting each one done once the sink has played it.
class WaveOut {
public:
    // The thread starts in the body, after every member is built; its open message can reach the
    // callback before waveOutOpen has returned the stream.
    WaveOut(std::unique_ptr<WaveSink> sink, const WaveFormat& f, WaveOutProc proc,
            uintptr_t instance)
        : sink_(std::move(sink)), format_(f), frame_(wave::frameBytes(f)), proc_(proc),
          instance_(instance), scratch_(kScratchBytes) {
        pump_ = std::thread([this] { run(); });
    }

    // Refused from the write until the done report has gone out; clears any done and in-queue bits
    // left over.
    int32_t prepare(WaveHeader* h) {
        std::lock_guard<std::mutex> g(m_);
        if (queued(h)) return kWaveStillPlaying;
        h->flags = (h->flags & ~(kWaveHdrDone | kWaveHdrInQueue)) | kWaveHdrPrepared;
        return kWaveOk;
    }

    int32_t unprepare(WaveHeader* h) {
        std::lock_guard<std::mutex> g(m_);
        if (queued(h)) return kWaveStillPlaying;
        h->flags &= ~kWaveHdrPrepared;
        return kWaveOk;
    }

    // The order of the checks decides the code returned. A length of 0 is accepted: feed marks it
    // fed at once, and it is reported done when played reaches the current fed_.
    int32_t write(WaveHeader* h) {
        std::lock_guard<std::mutex> g(m_);
        if (!h->data || h->length % frame_ != 0) return kWaveInvalidParam;
        if (failed_) return kWaveError;
        if (queued(h)) return kWaveStillPlaying;
        if (!(h->flags & kWaveHdrPrepared)) return kWaveUnprepared;
        h->flags = (h->flags & ~kWaveHdrDone) | kWaveHdrInQueue;
        queue_.push_back({h, 0, 0});
        wake_.notify_one();
        return kWaveOk;
    }

    // With paused_ set, the pump stops feeding and waits with no timeout until the next notify.
    void pause(bool on) {
        std::lock_guard<std::mutex> g(m_);
        if (paused_ == on) return;
        paused_ = on;
        sink_->pause(on);
        wake_.notify_one();
    }

    // The stream is unpaused so that the next write plays at once; the wait ends when every
    // dropped buffer has been reported.
    void reset() {
        std::unique_lock<std::mutex> lk(m_);
        dropAll();
        if (paused_) {
            paused_ = false;
            sink_->pause(false);
        }
        awaitReports(lk);
    }

    bool failed() {
        std::lock_guard<std::mutex> g(m_);
        return failed_;
    }

    uint64_t position() {
        std::lock_guard<std::mutex> g(m_);
        return sink_->played();
    }

    uint16_t volume() {
        std::lock_guard<std::mutex> g(m_);
        return volume_;
    }
    // Applies to data fed after this call; what the sink already holds plays at the old level.
    int32_t setVolume(uint16_t v) {
        if (format_.tag != kWaveTagPcm) return kWaveNotSupported;
        std::lock_guard<std::mutex> g(m_);
        volume_ = v;
        return kWaveOk;
    }

    // Ends the stream; the object is gone afterwards.
    int32_t close() {
        // A join from the pump's own thread could never return, so a close from the callback is
        // refused.
        if (std::this_thread::get_id() == pump_.get_id()) return kWaveInvalidHandle;
        {
            std::unique_lock<std::mutex> lk(m_);
            // The pump reports the dropped buffers, then sends the close message and leaves its
            // loop; join waits for all of it. The destructor is private, so only this delete ends
            // the object.
            dropAll();
            closing_ = true;
            wake_.notify_one();
        }
        pump_.join();
        delete this;
        return kWaveOk;
    }

private:
    struct Entry {
        WaveHeader* h;
        uint32_t fed;  // bytes handed to the sink
        uint64_t end;  // sink frame count at which it has played
    };

    ~WaveOut() = default;

    // A header counts as busy from its write until its done report has gone out, which is why both
    // lists are scanned.
    bool queued(const WaveHeader* h) const {
        for (const Entry& e : queue_)
            if (e.h == h) return true;
        for (const WaveHeader* d : finished_)
            if (d == h) return true;
        return false;
    }

    // The done flag is set before the report, under the mutex.
    void finish(WaveHeader* h) {
        h->flags = (h->flags & ~kWaveHdrInQueue) | kWaveHdrDone;
        finished_.push_back(h);
        ++finishedTotal_;
    }

    // Queue dropped without waiting for the sink: a reset never drains.
    void dropAll() {
        // After the drop fed_ is rebased on the sink's count, so that end values of later entries
        // compare with played().
        sink_->drop();
        fed_ = sink_->played();
        for (Entry& e : queue_) finish(e.h);
        queue_.clear();
        fedEntries_ = 0;
        wake_.notify_one();
    }

    // Until the pump has reported every buffer finished so far. The pump
    // itself (a callback that broke the rules) reports them on its return.
    void awaitReports(std::unique_lock<std::mutex>& lk) {
        // Only the pump advances reported_, so on its own thread waiting would never end; the run
        // loop reports these once the callback returns.
        if (std::this_thread::get_id() == pump_.get_id()) return;
        // The target is taken now, so buffers finished later do not lengthen the wait.
        const uint64_t target = finishedTotal_;
        settled_.wait(lk, [&] { return reported_ >= target; });
    }

    // 16 bits: signed little-endian, so 1000 at volume 0x8000 becomes 1000*32768/65535 = 500. 8
    // bits: unsigned around 128, so 228 at that volume becomes 128+50 = 178.
    void applyVolume(uint8_t* p, uint32_t bytes) const {
        if (format_.bitsPerSample == 16) {
            for (uint32_t i = 0; i + 1 < bytes; i += 2) {
                int32_t s = static_cast<int16_t>(p[i] | p[i + 1] << 8);
                s = s * volume_ / kFullVolume;
                p[i] = static_cast<uint8_t>(s);
                p[i + 1] = static_cast<uint8_t>(static_cast<uint16_t>(s) >> 8);
            }
        } else {
            for (uint32_t i = 0; i < bytes; ++i)
                p[i] = static_cast<uint8_t>(128 + (p[i] - 128) * volume_ / kFullVolume);
        }
    }

    // Hands entries after fedEntries_ to the sink as far as it has room. An entry handed over
    // whole gets end = fed_, the sink frame count at which its last frame has played.
    void feed() {
        while (fedEntries_ < queue_.size()) {
            Entry& e = queue_[fedEntries_];
            uint32_t left = (e.h->length - e.fed) / frame_;
            if (left > 0) {
                uint32_t room = sink_->writable();
                if (room == 0) return;
                uint32_t n = std::min(left, room);
                const uint8_t* src = e.h->data + e.fed;
                if (volume_ != kFullVolume) {
                    // At a reduced volume one write is at most one scratch buffer: 2048 frames of
                    // 16 bits.
                    n = std::min<uint32_t>(n, kScratchBytes / frame_);
                    memcpy(scratch_.data(), src, n * frame_);
                    applyVolume(scratch_.data(), n * frame_);
                    src = scratch_.data();
                }
                int32_t took = sink_->write(src, n);
                // The sink is full; the pump tries again after its poll.
                if (took == 0) return;
                if (took < 0 && sink_->failed()) {
                    // Nothing more can be played: what is queued is given
                    // back at once, and the writer is told by the next write.
                    failed_ = true;
                    // Every entry is finished, partly fed ones included, so each buffer still gets
                    // its done report.
                    for (Entry& q : queue_) finish(q.h);
                    queue_.clear();
                    fedEntries_ = 0;
                    return;
                }
                // A sink that failed loses this piece rather than stall the queue.
                if (took < 0) took = static_cast<int32_t>(n);
                e.fed += static_cast<uint32_t>(took) * frame_;
                fed_ += static_cast<uint32_t>(took);
                // fedEntries_ is unchanged, so the loop comes back to this entry until it is
                // wholly handed over or the sink has no room.
                if (e.fed < e.h->length) continue;
            }
            e.end = fed_;
            ++fedEntries_;
        }
    }

    // Entries finish in queue order and only once fed: an entry ending at 8000 waits while played
    // is 7840.
    void collect() {
        uint64_t played = sink_->played();
        while (fedEntries_ > 0 && queue_.front().end <= played) {
            finish(queue_.front().h);
            queue_.pop_front();
            --fedEntries_;
        }
    }

    // The open message goes out before the lock is taken. Reports are made with the mutex released
    // so the callback may prepare and write; the loop then runs again without waiting, since it
    // may have queued more.
    void run() {
        proc_(this, kWaveMsgOpen, instance_, nullptr);
        std::unique_lock<std::mutex> lk(m_);
        for (;;) {
            if (!paused_) feed();
            collect();
            if (!finished_.empty()) {
                std::deque<WaveHeader*> batch;
                batch.swap(finished_);
                lk.unlock();
                for (WaveHeader* h : batch) proc_(this, kWaveMsgDone, instance_, h);
                lk.lock();
                reported_ += batch.size();
                settled_.notify_all();
                continue;
            }
            // Checked after the reports, so buffers dropped by close are reported before the close
            // message.
            if (closing_) break;
            // Fed entries that have not played yet need polling, since the sink signals nothing;
            // an empty or paused queue waits for a notify.
            if (queue_.empty() || paused_)
                wake_.wait(lk);
            else
                wake_.wait_for(lk, std::chrono::milliseconds(sink_->pollMs()));
        }
        lk.unlock();
        proc_(this, kWaveMsgClose, instance_, nullptr);
    }

    std::mutex m_;
    std::condition_variable wake_;     // the pump has something to do
    std::condition_variable settled_;  // the pump has reported a batch
    std::unique_ptr<WaveSink> sink_;
    const WaveFormat format_;
    const uint32_t frame_;
    const WaveOutProc proc_;
    const uintptr_t instance_;
    std::deque<Entry> queue_;          // written, not yet played
    size_t fedEntries_ = 0;            // leading entries wholly handed to the sink
    uint64_t fed_ = 0;                 // frames handed to the sink, less dropped ones
    std::deque<WaveHeader*> finished_; // done, not yet reported
    // finishedTotal_ and reported_ only grow; awaitReports compares them.
    uint64_t finishedTotal_ = 0;
    uint64_t reported_ = 0;
    bool paused_ = false;
    bool closing_ = false;
    bool failed_ = false;              // the sink failed for good
    uint16_t volume_ = kFullVolume;
    std::vector<uint8_t> scratch_;
    std::thread pump_;
};

// ---- the configured back end ----

namespace {

// g_select guards the three globals below; an installed back end takes precedence over the
// environment.
std::mutex g_select;
std::shared_ptr<WaveBackend> g_installed;
std::string g_key;
std::shared_ptr<WaveBackend> g_configured;

std::string env(const char* name) {
    const char* v = getenv(name);
    return v ? v : "";
}

// Accepts "null" and "null:N" with N from 1 to 1000000.
bool parseNull(const std::string& v, uint32_t* speed) {
    if (v == "null") {
        *speed = 1;
        return true;
    }
    // "null:" alone is refused, and the size limit allows at most 7 digits, so n cannot overflow
    // before the range check.
    if (v.rfind("null:", 0) != 0 || v.size() == 5 || v.size() > 12) return false;
    uint32_t n = 0;
    for (char c : v.substr(5)) {
        if (c < '0' || c > '9') return false;
        n = n * 10 + static_cast<uint32_t>(c - '0');
    }
    if (n == 0 || n > 1000000) return false;
    *speed = n;
    return true;
}

// Unset falls back to null when ALSA does not open. An explicit "alsa" keeps the unusable back
// end, so the open fails with kWaveBadDevice; "file:" needs a path.
std::shared_ptr<WaveBackend> resolve(const std::string& choice, const std::string& device) {
    uint32_t speed = 1;
    if (choice.empty() || choice == "alsa") {
        bool usable = false;
        std::string why;
        auto alsa = wave::alsaBackend(device, &usable, &why);
        if (usable) return alsa;
        if (!choice.empty()) {
            fprintf(stderr, "waveout: ALSA device \"%s\" does not open: %s\n", device.c_str(),
                    why.c_str());
            return alsa;
        }
        fprintf(stderr, "waveout: ALSA device \"%s\" does not open (%s); playing on the null device\n",
                device.c_str(), why.c_str());
        return wave::nullBackend(1);
    }
    if (parseNull(choice, &speed)) return wave::nullBackend(speed);
    if (choice.rfind("file:", 0) == 0 && choice.size() > 5) return wave::fileBackend(choice.substr(5));
    fprintf(stderr,
            "waveout: unknown VC_WAVEOUT value \"%s\" (alsa, null, null:N or file:PATH); no audio device\n",
            choice.c_str());
    return wave::noBackend();
}

// The environment is read on every call, and the back end is resolved again only when either
// variable changes; open streams keep their sinks.
std::shared_ptr<WaveBackend> backend() {
    std::lock_guard<std::mutex> g(g_select);
    if (g_installed) return g_installed;
    std::string choice = env("VC_WAVEOUT");
    std::string device = env("VC_AUDIO_DEVICE");
    if (device.empty()) device = "default";
    std::string key = choice + '\n' + device;
    if (!g_configured || key != g_key) {
        g_configured = resolve(choice, device);
        g_key = key;
    }
    return g_configured;
}

}  // namespace

// Passing null restores selection from the environment, since backend() checks g_installed first.
void waveOutInstallBackend(std::shared_ptr<WaveBackend> b) {
    std::lock_guard<std::mutex> g(g_select);
    g_installed = std::move(b);
}

uint32_t waveOutDeviceCount() {
    // Whatever the back end counts, the answer is 64 or 0.
    return backend()->deviceCount() > 0 ? kWaveDeviceCount : 0;
}

namespace {

// The back end's device number, or false when there is none such.
bool deviceIndex(WaveBackend& b, uint32_t device, uint32_t* index) {
    // The mapper means device 0. Any number under 64 passes while the back end has a device, and
    // reaches it unchanged.
    if (device == kWaveMapper) device = 0;
    if (device >= kWaveDeviceCount || b.deviceCount() == 0) return false;
    *index = device;
    return true;
}

}  // namespace

int32_t waveOutQuery(uint32_t device, const WaveFormat& format) {
    auto b = backend();
    uint32_t index = 0;
    if (!deviceIndex(*b, device, &index)) return kWaveBadDevice;
    if (!wave::formatSupported(format)) return kWaveBadFormat;
    return b->query(index, format);
}

namespace {

int32_t openStream(WaveOut** stream, uint32_t device, const WaveFormat& format, WaveOutProc proc,
                   uintptr_t instance, bool continuing) {
    // *stream is set to null before any later failure, so every failed open leaves it null.
    if (!stream || !proc) return kWaveInvalidParam;
    *stream = nullptr;
    auto b = backend();
    uint32_t index = 0;
    if (!deviceIndex(*b, device, &index)) return kWaveBadDevice;
    if (!wave::formatSupported(format)) return kWaveBadFormat;
    std::unique_ptr<WaveSink> sink;
    int32_t r = continuing ? b->openContinuing(index, format, &sink) : b->open(index, format, &sink);
    if (r != kWaveOk) return r;
    // A back end that reports success without a sink counts as failed.
    if (!sink) return kWaveError;
    *stream = new WaveOut(std::move(sink), format, proc, instance);
    return kWaveOk;
}

}  // namespace

int32_t waveOutOpen(WaveOut** stream, uint32_t device, const WaveFormat& format,
                    WaveOutProc proc, uintptr_t instance) {
    return openStream(stream, device, format, proc, instance, false);
}

int32_t waveOutOpenContinuing(WaveOut** stream, uint32_t device, const WaveFormat& format,
                              WaveOutProc proc, uintptr_t instance) {
    return openStream(stream, device, format, proc, instance, true);
}

bool waveOutHasFailed(WaveOut* s) { return s && s->failed(); }

int32_t waveOutPrepareHeader(WaveOut* s, WaveHeader* h) {
    if (!s) return kWaveInvalidHandle;
    if (!h) return kWaveInvalidParam;
    return s->prepare(h);
}

int32_t waveOutUnprepareHeader(WaveOut* s, WaveHeader* h) {
    if (!s) return kWaveInvalidHandle;
    if (!h) return kWaveInvalidParam;
    return s->unprepare(h);
}

int32_t waveOutWrite(WaveOut* s, WaveHeader* h) {
    if (!s) return kWaveInvalidHandle;
    if (!h) return kWaveInvalidParam;
    return s->write(h);
}

int32_t waveOutPause(WaveOut* s) {
    if (!s) return kWaveInvalidHandle;
    s->pause(true);
    return kWaveOk;
}

int32_t waveOutRestart(WaveOut* s) {
    if (!s) return kWaveInvalidHandle;
    s->pause(false);
    return kWaveOk;
}

int32_t waveOutReset(WaveOut* s) {
    if (!s) return kWaveInvalidHandle;
    s->reset();
    return kWaveOk;
}

int32_t waveOutGetPosition(WaveOut* s, uint64_t* samples) {
    if (!s) return kWaveInvalidHandle;
    if (!samples) return kWaveInvalidParam;
    *samples = s->position();
    return kWaveOk;
}

int32_t waveOutGetVolume(WaveOut* s, uint32_t* volume) {
    if (!s) return kWaveInvalidHandle;
    if (!volume) return kWaveInvalidParam;
    *volume = s->volume();
    return kWaveOk;
}

int32_t waveOutSetVolume(WaveOut* s, uint32_t volume) {
    if (!s) return kWaveInvalidHandle;
    // The high half is dropped: 0x1234ABCD sets 0xABCD.
    return s->setVolume(static_cast<uint16_t>(volume & 0xFFFF));
}

int32_t waveOutClose(WaveOut* s) {
    if (!s) return kWaveInvalidHandle;
    // Once kWaveOk is returned, s has been deleted.
    return s->close();
}

}  // namespace plat
