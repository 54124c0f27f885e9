#include "wavefmt/wave_format.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <utility>

#include "platform/wav_header.h"

namespace {

void put16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

uint8_t alaw(int32_t s) {
    // The magnitude of a negative sample is its plain negation: -4096 gives
    // 4096, which lands in the top step like anything above 4095.
    const int32_t m = s < 0 ? -s : s;
    int32_t segment = 0, value = 0;
    if (m > 4095) {
        segment = 7;
        value = 15;
    } else if (m >= 64) {
        segment = 2;
        while (m >= (1 << (segment + 5))) ++segment;
        value = (m - (1 << (segment + 4))) >> segment;
    } else {
        value = m >> 1;  // 16..31 share their bits with segment 1
    }
    const int32_t code = value | segment << 4 | (s >= 0 ? 0x80 : 0);
    return static_cast<uint8_t>(code ^ 0x55);
}

uint8_t mulaw(int32_t s) {
    static constexpr int32_t kBound[8] = {31, 95, 223, 479, 991, 2015, 4063, 8159};
    const int32_t m = s < 0 ? -s : s;
    int32_t segment = 0, value = 0;
    if (m >= kBound[7]) {
        segment = 7;
        value = 15;
    } else if (m < kBound[0]) {
        value = (m + 1) >> 1;
    } else {
        segment = 1;
        while (m >= kBound[segment]) ++segment;
        value = (m - kBound[segment - 1]) >> (segment + 1);
    }
    const int32_t code = (127 - (value | segment << 4)) | (s >= 0 ? 0x80 : 0);
    return static_cast<uint8_t>(code);
}

}  // namespace

uint32_t FrequencyRate(int32_t code) { return plat::FrequencyCodeRate(code); }

void ShiftSamples(int16_t* samples, size_t count, int bits) {
    for (size_t i = 0; i < count; ++i) samples[i] = static_cast<int16_t>(samples[i] >> bits);
}

uint8_t Pcm8Sample(int16_t sample) {
    const int32_t v = 127 + sample / 256;
    return static_cast<uint8_t>(v < 0 ? 0 : v);  // -32768 would give -1
}

void SwapBytePairs(uint8_t* bytes, size_t count) {
    for (size_t i = 0; i + 1 < count; i += 2) std::swap(bytes[i], bytes[i + 1]);
}

void ALawEncode(int32_t byteSwap, const int16_t* samples, uint8_t* codes, size_t count) {
    for (size_t i = 0; i < count; ++i) codes[i] = alaw(samples[i]);
    if (byteSwap) SwapBytePairs(codes, count);
}

void MuLawEncode(int32_t byteSwap, const int16_t* samples, uint8_t* codes, size_t count) {
    for (size_t i = 0; i < count; ++i) codes[i] = mulaw(samples[i]);
    if (byteSwap) SwapBytePairs(codes, count);
}

int32_t CWaveHeader::WriteHeader(int fd, uint32_t sampleRate, uint32_t bytesPerSample) {
    uint8_t* h = m_header;
    plat::WriteWavHeader(h, plat::WavMonoPcm(sampleRate, static_cast<uint16_t>(bytesPerSample)), m_dataBytes);
    if (::pwrite(fd, h, kWaveHeaderSize, 0) != static_cast<ssize_t>(kWaveHeaderSize)) return -3;
    return 0;
}

int32_t CWaveHeader::AppendData(int fd, const void* buffer, int32_t kind, size_t sampleCount) {
    const size_t bytes = sampleCount * (kind == kWaveWav8 ? 1 : 2);
    // The header's sizes are 32-bit: a file that would pass them is a write
    // failure, not a header that wraps around.
    if (bytes > UINT32_MAX - 36 - m_dataBytes) return -3;
    m_dataBytes += static_cast<uint32_t>(bytes);
    return plat::writeAll(fd, buffer, bytes) ? 0 : -3;
}

CWaveFile::CWaveFile() {
    try {
        m_conv.assign(kWaveConvBytes, 0);
    } catch (const std::bad_alloc&) {
        m_conv.clear();
    }
}

CWaveFile::~CWaveFile() {
    if (m_fd < 0) return;
    // A failed write leaves a file that was at the path as it was; a new
    // file keeps what was written, under a header that says so.
    if (m_failed && m_replaces) return;
    if (m_kind == kWaveWav8 || m_kind == kWaveWav16) m_header.WriteHeader(m_fd, m_sampleRate, m_kind == kWaveWav8 ? 1 : 2);
    m_file.commit();
}

int32_t CWaveFile::Open(const char* fileName, int32_t kind, int32_t frequencyCode, int32_t byteSwap) {
    if (m_conv.empty()) throw int32_t{-4};
    if (!fileName || m_fd >= 0) return -2;
    // The code is checked before the file is touched, so a refused call
    // neither leaves a new empty file behind nor empties an existing one.
    const uint32_t rate = FrequencyRate(frequencyCode);
    if (rate == 0) return -15;
    // Written beside the path and renamed over it when complete; a path that
    // is no regular file (a folder, a device, a FIFO) is refused.
    m_replaces = ::access(fileName, F_OK) == 0;
    if (m_file.open(fileName) != plat::ReplacingFile::kOpened) return -2;
    m_fd = m_file.fd();
    m_byteSwap = byteSwap;
    m_kind = kind;
    m_sampleRate = rate;
    if (kind == kWaveWav8 || kind == kWaveWav16) {
        if (m_header.WriteHeader(m_fd, rate, kind == kWaveWav8 ? 1 : 2) != 0 ||
            ::lseek(m_fd, static_cast<off_t>(kWaveHeaderSize), SEEK_SET) < 0) {
            m_failed = true;
            throw int32_t{-3};
        }
    }
    return 0;
}

int32_t CWaveFile::Write(int16_t* samples, size_t count) {
    if (m_fd < 0 || (count > 0 && !samples)) throw int32_t{-3};
    try {
        return write(samples, count);
    } catch (int32_t) {
        m_failed = true;
        throw;
    }
}

int32_t CWaveFile::write(int16_t* samples, size_t count) {
    switch (m_kind) {
        case kWaveRawMuLaw:
        case kWaveRawALaw:
        case kWaveWav8:
            // The conversion buffer bounds one pass; a longer call goes in
            // several.
            for (size_t done = 0; done < count;) {
                const size_t n = count - done < kWaveConvBytes ? count - done : kWaveConvBytes;
                int16_t* s = samples + done;
                uint8_t* out = m_conv.data();
                if (m_kind == kWaveRawMuLaw) {
                    ShiftSamples(s, n, 2);
                    MuLawEncode(m_byteSwap, s, out, n);
                } else if (m_kind == kWaveRawALaw) {
                    ShiftSamples(s, n, 3);
                    ALawEncode(m_byteSwap, s, out, n);
                } else {
                    for (size_t i = 0; i < n; ++i) out[i] = Pcm8Sample(s[i]);
                    if (m_byteSwap == 1) SwapBytePairs(out, n);
                }
                const bool ok = m_kind == kWaveWav8 ? m_header.AppendData(m_fd, out, m_kind, n) == 0
                                                    : plat::writeAll(m_fd, out, n);
                if (!ok) throw int32_t{-3};
                done += n;
            }
            return 0;
        case kWaveRaw16:
        case kWaveWav16: {
            if (m_byteSwap == 1)
                for (size_t i = 0; i < count; ++i)
                    samples[i] = static_cast<int16_t>(static_cast<uint16_t>(samples[i]) << 8 |
                                                      static_cast<uint16_t>(samples[i]) >> 8);
            // Samples go out low byte first whatever the machine's order.
            for (size_t done = 0; done < count;) {
                const size_t n = count - done < kWaveConvBytes / 2 ? count - done : kWaveConvBytes / 2;
                for (size_t i = 0; i < n; ++i) put16(m_conv.data() + 2 * i, static_cast<uint16_t>(samples[done + i]));
                if (m_header.AppendData(m_fd, m_conv.data(), m_kind, n) != 0) throw int32_t{-3};
                done += n;
            }
            return 0;
        }
        default:
            return 0;
    }
}
