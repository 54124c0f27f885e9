#pragma once
// The wave output device of one player: a ring of 8 buffer headers on one
// wave-out stream, the sample format chosen for it and the play position.
#include <array>
#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <mutex>

#include "platform/waveout.h"

namespace vcmgr {

// Results of the device besides 0.
inline constexpr int32_t kWaveDevNoHandle = -1;
inline constexpr int32_t kWaveDevOpenFailed = -8;
inline constexpr int32_t kWaveDevWrongState = -9;
inline constexpr int32_t kWaveDevNoFormat = -10;
inline constexpr int32_t kWaveDevNoDevice = -11;
inline constexpr int32_t kWaveDevRefused = -20;

inline constexpr int kWaveRingSize = 8;

// Finds the done count of the output stream that plays for a player key;
// null when no player has that key. The player registry installs it.
using WaveDoneLookup = std::atomic<int32_t>* (*)(int32_t playerKey);
void SetWaveDoneLookup(WaveDoneLookup lookup);
// Told after a player's done count has grown, so that its playback loop
// need not wait out its poll.
using WaveDoneNotify = void (*)(int32_t playerKey);
void SetWaveDoneNotify(WaveDoneNotify notify);

class CWaveOutDevice {
public:
    enum State : int32_t { kClosed = 0, kPlaying = 1, kPaused = 2 };

    CWaveOutDevice(int32_t playerKey, int32_t deviceNumber);
    virtual ~CWaveOutDevice();
    CWaveOutDevice(const CWaveOutDevice&) = delete;
    CWaveOutDevice& operator=(const CWaveOutDevice&) = delete;

    int32_t Prepare(int32_t playerKey, int32_t deviceNumber);
    // 16-bit linear, then A-law, µ-law and 8-bit linear; opens nothing.
    int32_t ProbeFormat(uint16_t formatTag, uint16_t sampleRate);
    uint16_t GetBytesPerSample() const { return bytesPerSample_; }
    uint16_t GetFormatTag() const { return formatTag_; }
    int32_t Open();
    int32_t Write(const uint8_t* data, uint32_t length);
    int32_t Stop();
    int32_t Close();
    int32_t Pause();
    // Opens a closed device paused, so that a first buffer held by a pause
    // plays not a sample until the restart.
    int32_t OpenPaused();
    int32_t Restart();
    // Bytes of the output format played since the open.
    int32_t GetPosition();
    int32_t ReleaseNext();
    // The next open goes on with what the device played last (the pieces of
    // one speech): a file device keeps the earlier pieces.
    void ContinueNextOpen();
    // Whether the device failed while it played (a file device on a full
    // disk), since the latest Prepare.
    bool Failed();

    static void WaveOutDoneProc(plat::WaveOut* stream, uint32_t message, uintptr_t instance,
                                plat::WaveHeader* header);

    int32_t GetState() const { return state_; }
    uint16_t GetPreparedCount() const { return prepared_; }
    uint16_t GetReleasedCount() const { return released_; }
    const plat::WaveHeader& GetHeader(int slot) const { return headers_[slot]; }
    const plat::WaveFormat& GetFormat() const { return format_; }

private:
    int32_t openLocked();
    // Makes the wave-out call of a state change allowed in states `from`.
    int32_t change(std::initializer_list<int32_t> from, int32_t (*call)(plat::WaveOut*), State to);

    plat::WaveOut* handle_ = nullptr;
    plat::WaveFormat format_;
    std::array<plat::WaveHeader, kWaveRingSize> headers_{};
    uint16_t bytesPerSample_ = 2;
    uint16_t sampleRate_ = 0;
    uint16_t formatTag_ = plat::kWaveTagPcm;
    uint16_t prepared_ = 0;  // wraps at 65536, a multiple of the ring size
    uint16_t released_ = 0;
    int32_t playerKey_;
    int32_t deviceNumber_;
    bool continueNext_ = false;  // under lock_
    bool failed_ = false;        // under lock_
    std::mutex lock_;  // around every wave-out call
    // Set by the playback thread, read by the threads that pause and stop.
    std::atomic<int32_t> state_{kClosed};
};

}  // namespace vcmgr
