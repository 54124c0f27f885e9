#pragma once
// The 44-byte header of a WAV file: every writer of the kit (the server's
// sound files, the wave-out file device, the tools) lays it out here. Header
// only, so programs on the public interface alone can use it too.
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace plat {

inline constexpr size_t kWavHeaderBytes = 44;

struct WavHeaderFormat {
    uint16_t tag = 1;  // 1 linear PCM, 6 A-law, 7 mu-law
    uint16_t channels = 1;
    uint32_t samplesPerSec = 0;
    uint32_t avgBytesPerSec = 0;
    uint16_t blockAlign = 0;
    uint16_t bitsPerSample = 0;
};

// Samples per second of a frequency code (7, 8, 10, 11, 22); 0 for another.
inline uint32_t FrequencyCodeRate(int32_t code) {
    switch (code) {
        case 7: return 7200;
        case 8: return 8000;
        case 10: return 10000;
        case 11: return 11025;
        case 22: return 22050;
        default: return 0;
    }
}

// Mono linear PCM at a rate with samples of `bytesPerSample` bytes.
inline WavHeaderFormat WavMonoPcm(uint32_t rate, uint16_t bytesPerSample) {
    return {1, 1, rate, rate * bytesPerSample, bytesPerSample, uint16_t(bytesPerSample * 8)};
}

// `dataBytes` of samples follow; the sizes are little-endian.
inline void WriteWavHeader(uint8_t out[kWavHeaderBytes], const WavHeaderFormat& f, uint32_t dataBytes) {
    auto put = [&](size_t at, uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    std::memcpy(out, "RIFF", 4);
    put(4, dataBytes + 36, 4);
    std::memcpy(out + 8, "WAVEfmt ", 8);
    put(16, 16, 4);
    put(20, f.tag, 2);
    put(22, f.channels, 2);
    put(24, f.samplesPerSec, 4);
    put(28, f.avgBytesPerSec, 4);
    put(32, f.blockAlign, 2);
    put(34, f.bitsPerSample, 2);
    std::memcpy(out + 36, "data", 4);
    put(40, dataBytes, 4);
}

}  // namespace plat
