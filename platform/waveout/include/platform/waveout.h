#pragma once
// Wave output: numbered devices that play queued buffers of mono samples and
// report each finished buffer through a callback, with pause, restart, an
// immediate reset, a play position and a volume.
//
// Every device number is its own stream of one configured back end, chosen
// by VC_WAVEOUT:
//   alsa       the ALSA device named by VC_AUDIO_DEVICE (default "default")
//   null       plays nothing, at the real-time pace; null:N runs N times faster
//   file:PATH  writes what is played as a WAV file; device d > 0 writes PATH
//              with ".<d+1>" before the extension. The file is put in place
//              when the stream closes; a write that fails (a full disk)
//              fails the stream and leaves the path as it was.
// Unset: ALSA, or null with a line on standard error when no ALSA device opens.
#include <cstdint>
#include <memory>
#include <string>

namespace plat {

// Results: 0 or one of these positive codes.
enum : int32_t {
    kWaveOk = 0,
    kWaveError = 1,           // the back end failed (a line on stderr says why)
    kWaveBadDevice = 2,       // no such device number
    kWaveInvalidHandle = 5,
    kWaveNotSupported = 8,
    kWaveInvalidParam = 11,
    kWaveBadFormat = 32,      // the format is not accepted
    kWaveStillPlaying = 33,   // the buffer is still queued
    kWaveUnprepared = 34,     // the buffer was not prepared
};

// Messages to the callback.
enum : uint32_t {
    kWaveMsgOpen = 955,
    kWaveMsgClose = 956,
    kWaveMsgDone = 957,
};

// Asks for any device the back end has.
inline constexpr uint32_t kWaveMapper = 0xFFFFFFFFu;
inline constexpr uint32_t kWaveDeviceCount = 64;

enum : uint16_t {
    kWaveTagPcm = 1,
    kWaveTagALaw = 6,
    kWaveTagMuLaw = 7,
};

struct WaveFormat {
    uint16_t tag = kWaveTagPcm;
    uint16_t channels = 1;
    uint32_t samplesPerSec = 0;
    uint32_t avgBytesPerSec = 0;
    uint16_t blockAlign = 0;
    uint16_t bitsPerSample = 0;
};

// Mono format of a tag, rate and sample width in bytes.
WaveFormat waveFormat(uint16_t tag, uint32_t rate, uint16_t bytesPerSample);

// Header flags.
enum : uint32_t {
    kWaveHdrDone = 0x01,
    kWaveHdrPrepared = 0x02,
    kWaveHdrInQueue = 0x10,
};

// One buffer handed to a device. The caller owns header and data; both must
// stay put from the write until the buffer is reported done, and are the
// caller's again from that report on.
struct WaveHeader {
    const uint8_t* data = nullptr;
    uint32_t length = 0;  // bytes, whole samples
    uint32_t flags = 0;
    uint32_t loops = 0;
    uintptr_t user = 0;
};

class WaveOut;

// Runs on the stream's own thread, one call at a time per stream: open and
// close once each, done once for every written buffer, in order (dropped
// ones included). It must not call back into the same stream.
using WaveOutProc = void (*)(WaveOut* stream, uint32_t message, uintptr_t instance,
                             WaveHeader* header);

// kWaveDeviceCount while the configured back end is usable, else 0.
uint32_t waveOutDeviceCount();

// Whether a device would accept a format (kWaveOk or kWaveBadFormat); opens
// nothing that stays open. Accepted at most: tags 1, 6 and 7, mono, 16 or 8
// bits (8 only for 6 and 7), 7200, 8000, 10000, 11025 or 22050 Hz.
int32_t waveOutQuery(uint32_t device, const WaveFormat& format);

// Opens a stream on a device (kWaveMapper: the first).
int32_t waveOutOpen(WaveOut** stream, uint32_t device, const WaveFormat& format,
                    WaveOutProc proc, uintptr_t instance);
// The same, for a stream that goes on with what the device's previous
// stream played (one speech played in several pieces): a back end that
// keeps what is played (file:) keeps the earlier pieces before it.
int32_t waveOutOpenContinuing(WaveOut** stream, uint32_t device, const WaveFormat& format,
                              WaveOutProc proc, uintptr_t instance);
int32_t waveOutPrepareHeader(WaveOut* stream, WaveHeader* header);
// kWaveStillPlaying while the buffer is queued.
int32_t waveOutUnprepareHeader(WaveOut* stream, WaveHeader* header);
// Queues a prepared buffer; kWaveInvalidParam for a null buffer or a length
// that is not whole samples; kWaveError once the back end has failed.
int32_t waveOutWrite(WaveOut* stream, WaveHeader* header);
// Whether the back end failed since the open (a file device on a full
// disk): every buffer queued since is reported done without being played.
bool waveOutHasFailed(WaveOut* stream);
int32_t waveOutPause(WaveOut* stream);
int32_t waveOutRestart(WaveOut* stream);
// Drops everything queued at once, never waiting for it to play: every
// dropped buffer has been reported done when this returns. Pause ends.
int32_t waveOutReset(WaveOut* stream);
// Samples played since the open.
int32_t waveOutGetPosition(WaveOut* stream, uint64_t* samples);
// Low 16 bits: the level, 0xFFFF full (mono; the high half is ignored).
// Applies to linear PCM; kWaveNotSupported for A-law and µ-law.
int32_t waveOutGetVolume(WaveOut* stream, uint32_t* volume);
int32_t waveOutSetVolume(WaveOut* stream, uint32_t volume);
// Drops what is queued as a reset does, then ends the stream.
int32_t waveOutClose(WaveOut* stream);

// A back end: where streams play. Tests install their own in-process.
class WaveSink {
public:
    virtual ~WaveSink() = default;
    // Frames the sink accepts now without waiting.
    virtual uint32_t writable() = 0;
    // Takes up to writable() frames; the count taken, or -1 on a failure.
    virtual int32_t write(const uint8_t* data, uint32_t frames) = 0;
    // Frames played since the open; never more than written.
    virtual uint64_t played() = 0;
    virtual void pause(bool on) = 0;
    // Forgets every frame not yet played.
    virtual void drop() = 0;
    // Longest wait of the stream's thread before it looks at the sink again.
    virtual uint32_t pollMs() { return 5; }
    // True once the sink can take nothing more (a write failed for good).
    virtual bool failed() { return false; }
};

class WaveBackend {
public:
    virtual ~WaveBackend() = default;
    virtual uint32_t deviceCount() = 0;
    virtual int32_t query(uint32_t device, const WaveFormat& format) = 0;
    virtual int32_t open(uint32_t device, const WaveFormat& format,
                         std::unique_ptr<WaveSink>* sink) = 0;
    // A stream that goes on with the device's previous one.
    virtual int32_t openContinuing(uint32_t device, const WaveFormat& format,
                                   std::unique_ptr<WaveSink>* sink) {
        return open(device, format, sink);
    }
};

// Replaces the configured back end for the whole process (null restores it).
void waveOutInstallBackend(std::shared_ptr<WaveBackend> backend);

}  // namespace plat
