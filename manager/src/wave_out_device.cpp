/*
 * Plays one player's audio through a platform wave-out stream. ProbeFormat picks the first sample
 * format the mapper accepts. Write opens the stream on a closed device, then queues caller buffers
 * into an eight-slot ring of headers, and ReleaseNext unprepares those slots in the same order.
 * Pause, Restart and Stop move the atomic state between closed, playing and paused, and lock_ is
 * held around the wave-out calls. Finished buffers reach their player through a static done
 * callback, which maps the header's user field (the player key) to a done counter through
 * process-wide hooks.
 */
#include "wave_out_device.h"

#include <algorithm>
#include <limits>

namespace vcmgr {

namespace {

// The done callback is static and gets no device pointer, so these hooks are global; being atomic,
// they can be read by the callback while a setter installs them.
std::atomic<WaveDoneLookup> g_doneLookup{nullptr};
std::atomic<WaveDoneNotify> g_doneNotify{nullptr};

// Only the low 16 bits of a message are compared with the done message.
constexpr uint32_t kMsgMask = 0xFFFF;

}  // namespace

void SetWaveDoneLookup(WaveDoneLookup lookup) { g_doneLookup = lookup; }
void SetWaveDoneNotify(WaveDoneNotify notify) { g_doneNotify = notify; }

CWaveOutDevice::CWaveOutDevice(int32_t playerKey, int32_t deviceNumber)
    : playerKey_(playerKey), deviceNumber_(deviceNumber) {}

// A device deleted while open would leave a stream reporting into freed headers.
CWaveOutDevice::~CWaveOutDevice() { Close(); }

// Readies the device for a new player key and device number without touching the stream handle; a
// handle still open is closed by the next open. Clearing failed_ here makes Failed report only
// since this call.
int32_t CWaveOutDevice::Prepare(int32_t playerKey, int32_t deviceNumber) {
    std::lock_guard<std::mutex> g(lock_);
    playerKey_ = playerKey;
    deviceNumber_ = static_cast<uint16_t>(deviceNumber);
    state_ = kClosed;
    failed_ = false;
    prepared_ = 0;
    released_ = 0;
    return 0;
}

// Tries the caller's tag at 2 bytes per sample, then A-law, µ-law and linear at 1 byte, and keeps
// the first one the mapper accepts at sampleRate. For example, if the caller's tag is refused and
// A-law is accepted, formatTag_ becomes A-law and bytesPerSample_ becomes 1. On failure, the
// stored format fields are left as they were.
int32_t CWaveOutDevice::ProbeFormat(uint16_t formatTag, uint16_t sampleRate) {
    std::lock_guard<std::mutex> g(lock_);
    if (plat::waveOutDeviceCount() == 0) return kWaveDevNoDevice;
    struct Choice {
        uint16_t tag, bytes;
    };
    const Choice order[] = {
        {formatTag, 2},
        {plat::kWaveTagALaw, 1},
        {plat::kWaveTagMuLaw, 1},
        {plat::kWaveTagPcm, 1},
    };
    for (const Choice& c : order) {
        plat::WaveFormat f = plat::waveFormat(c.tag, sampleRate, c.bytes);
        if (plat::waveOutQuery(plat::kWaveMapper, f) == plat::kWaveOk) {
            format_ = f;
            formatTag_ = c.tag;
            bytesPerSample_ = c.bytes;
            sampleRate_ = sampleRate;
            return 0;
        }
    }
    return kWaveDevNoFormat;
}

int32_t CWaveOutDevice::Open() {
    std::lock_guard<std::mutex> g(lock_);
    return openLocked();
}

// Callers hold lock_. The format is rebuilt from the probed fields, so a later ProbeFormat takes
// effect only at the next open.
int32_t CWaveOutDevice::openLocked() {
    // A stopped device still holds its stream: end it rather than leak it.
    if (handle_) {
        failed_ = failed_ || plat::waveOutHasFailed(handle_);
        plat::waveOutClose(handle_);
        handle_ = nullptr;
    }
    prepared_ = 0;
    released_ = 0;
    format_ = plat::waveFormat(formatTag_, sampleRate_, bytesPerSample_);
    // Device 0 wraps to the mapper, as channel numbers below 1 always have.
    const uint32_t device = static_cast<uint32_t>(deviceNumber_ - 1);
    plat::WaveOut* h = nullptr;
    const auto open = continueNext_ ? &plat::waveOutOpenContinuing : &plat::waveOutOpen;
    // The flag is cleared as it is used, so only one open continues.
    continueNext_ = false;
    int32_t r = open(&h, device, format_, &CWaveOutDevice::WaveOutDoneProc, 0);
    // The handle is kept only on success; after a failed open, later calls see no handle.
    handle_ = r == plat::kWaveOk ? h : nullptr;
    return r;
}

// Example: with 2 bytes per sample, a 7-byte buffer is refused. The slot is prepared_ modulo 8.
// prepared_ wraps at 65536, which is a multiple of 8, so the slots stay in sequence across the
// wrap.
int32_t CWaveOutDevice::Write(const uint8_t* data, uint32_t length) {
    // Checked before anything changes, so a bad buffer queues nothing.
    if (!data || length % bytesPerSample_ != 0) return kWaveDevRefused;
    std::lock_guard<std::mutex> g(lock_);
    if (state_ == kClosed) {
        if (openLocked() != plat::kWaveOk) return kWaveDevOpenFailed;
        state_ = kPlaying;
    }
    if (!handle_) return kWaveDevNoHandle;
    plat::WaveHeader& h = headers_[prepared_ % kWaveRingSize];
    // A slot whose buffer is still queued would be torn out of the queue.
    if (plat::waveOutPrepareHeader(handle_, &h) != plat::kWaveOk) return kWaveDevRefused;
    h.data = data;
    h.length = length;
    h.flags = plat::kWaveHdrPrepared;
    h.loops = 0;
    h.user = static_cast<uint32_t>(playerKey_);
    // Counted before the write so that the failure path below can take the count back.
    ++prepared_;
    if (plat::waveOutWrite(handle_, &h) != plat::kWaveOk) {
        failed_ = failed_ || plat::waveOutHasFailed(handle_);
        plat::waveOutUnprepareHeader(handle_, &h);
        // Taking it back lets the next Write reuse the same slot.
        --prepared_;
        return kWaveDevRefused;
    }
    return 0;
}

int32_t CWaveOutDevice::change(std::initializer_list<int32_t> from,
                               int32_t (*call)(plat::WaveOut*), State to) {
    // The state is checked on the atomic before the lock is taken, and the handle is checked under
    // the lock. The call's result is not examined, so the state moves whenever a handle exists.
    if (std::find(from.begin(), from.end(), state_.load()) == from.end()) return kWaveDevWrongState;
    std::lock_guard<std::mutex> g(lock_);
    if (!handle_) return kWaveDevNoHandle;
    call(handle_);
    state_ = to;
    return 0;
}

// Stop resets the stream but keeps its handle. Because the state becomes closed, the next Write
// reopens, and openLocked closes the old handle first.
int32_t CWaveOutDevice::Stop() { return change({kPlaying, kPaused}, &plat::waveOutReset, kClosed); }
int32_t CWaveOutDevice::Pause() { return change({kPlaying}, &plat::waveOutPause, kPaused); }
int32_t CWaveOutDevice::Restart() { return change({kPaused}, &plat::waveOutRestart, kPlaying); }

int32_t CWaveOutDevice::OpenPaused() {
    std::lock_guard<std::mutex> g(lock_);
    if (state_ != kClosed) return kWaveDevWrongState;
    if (openLocked() != plat::kWaveOk) return kWaveDevOpenFailed;
    plat::waveOutPause(handle_);
    state_ = kPaused;
    return 0;
}

void CWaveOutDevice::ContinueNextOpen() {
    std::lock_guard<std::mutex> g(lock_);
    continueNext_ = true;
}

bool CWaveOutDevice::Failed() {
    std::lock_guard<std::mutex> g(lock_);
    return failed_ || (handle_ && plat::waveOutHasFailed(handle_));
}

// Any failure is recorded before the handle goes, so Failed still reports it afterwards.
int32_t CWaveOutDevice::Close() {
    std::lock_guard<std::mutex> g(lock_);
    if (!handle_) return 0;
    failed_ = failed_ || plat::waveOutHasFailed(handle_);
    plat::waveOutReset(handle_);
    int32_t r = plat::waveOutClose(handle_);
    handle_ = nullptr;
    return r;
}

// Example: 100000 samples at 2 bytes per sample give 200000. Anything above INT32_MAX is clamped
// to INT32_MAX.
int32_t CWaveOutDevice::GetPosition() {
    std::lock_guard<std::mutex> g(lock_);
    if (!handle_) return kWaveDevNoHandle;
    uint64_t samples = 0;
    plat::waveOutGetPosition(handle_, &samples);
    // Hours of speech would wrap into the negative results.
    const uint64_t bytes = samples * bytesPerSample_;
    return static_cast<int32_t>(std::min<uint64_t>(bytes, std::numeric_limits<int32_t>::max()));
}

// Slots are released in the order Write prepared them. released_ advances even when the unprepare
// fails.
int32_t CWaveOutDevice::ReleaseNext() {
    std::lock_guard<std::mutex> g(lock_);
    if (!handle_) return kWaveDevNoHandle;
    int32_t r = plat::waveOutUnprepareHeader(handle_, &headers_[released_ % kWaveRingSize]);
    ++released_;
    return r;
}

// Counts a finished buffer for the player whose key is stored in the header's user field. Other
// messages, a null header, a missing lookup hook or an unknown key all return without counting.
void CWaveOutDevice::WaveOutDoneProc(plat::WaveOut*, uint32_t message, uintptr_t,
                                     plat::WaveHeader* header) {
    if ((message & kMsgMask) != plat::kWaveMsgDone || !header) return;
    WaveDoneLookup lookup = g_doneLookup;
    if (!lookup) return;
    const auto key = static_cast<int32_t>(header->user);
    std::atomic<int32_t>* done = lookup(key);
    if (!done) return;
    ++*done;
    if (WaveDoneNotify notify = g_doneNotify) notify(key);
}

}  // namespace vcmgr
