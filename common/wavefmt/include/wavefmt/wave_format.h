#pragma once
// Sample formats and sound files: 16-bit PCM to 8-bit, A-law and mu-law, and
// the raw and WAV files the server and the manager library write.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/replacing_file.h"

// Samples per second of a frequency code (7, 8, 10, 11, 22); 0 for another.
uint32_t FrequencyRate(int32_t code);

// Arithmetic right shift of every sample, in place.
void ShiftSamples(int16_t* samples, size_t count, int bits);

// 8-bit unsigned sample: 127 + s / 256 (truncated), silence 127.
uint8_t Pcm8Sample(int16_t sample);

// One G.711 code per sample; the samples are already shifted right by 3
// (A-law) or 2 (mu-law). A nonzero flag swaps the codes in pairs afterwards.
void ALawEncode(int32_t byteSwap, const int16_t* samples, uint8_t* codes, size_t count);
void MuLawEncode(int32_t byteSwap, const int16_t* samples, uint8_t* codes, size_t count);

// Swaps neighbouring bytes in pairs (an odd last byte stays).
void SwapBytePairs(uint8_t* bytes, size_t count);

// Sound-file kinds.
enum WaveKind : int32_t {
    kWaveRaw16 = 0,
    kWaveRawMuLaw = 1,
    kWaveRawALaw = 2,
    kWaveWav8 = 3,
    kWaveWav16 = 4,
};

constexpr size_t kWaveHeaderSize = 44;
constexpr size_t kWaveConvBytes = 10200;

// The 44-byte header and the count of data bytes written after it.
class CWaveHeader {
public:
    CWaveHeader() = default;
    virtual ~CWaveHeader() = default;

    // Fills the header from the data count and writes it at the file's start;
    // -3 when the write fails, else 0.
    int32_t WriteHeader(int fd, uint32_t sampleRate, uint32_t bytesPerSample);
    // Counts and writes the bytes of count samples of the kind; -3 on failure.
    int32_t AppendData(int fd, const void* buffer, int32_t kind, size_t sampleCount);

    uint32_t DataBytes() const { return m_dataBytes; }
    const uint8_t* Bytes() const { return m_header; }

private:
    uint8_t m_header[kWaveHeaderSize] = {};
    uint32_t m_dataBytes = 0;
};

// A sound file of one kind, written in chunks beside its path; deleting it
// completes a WAV header with the final data size and puts the file in place.
// After a failed write a file that was at the path stays as it was.
class CWaveFile {
public:
    CWaveFile();
    virtual ~CWaveFile();
    CWaveFile(const CWaveFile&) = delete;
    CWaveFile& operator=(const CWaveFile&) = delete;

    // 0, -2 (the file cannot be created) or -15 (unknown frequency code);
    // throws the int -4 (no conversion buffer) or -3 (header not written).
    virtual int32_t Open(const char* fileName, int32_t kind, int32_t frequencyCode, int32_t byteSwap);
    // 0; throws the int -3 when the file cannot be written. The one-byte kinds
    // and byte-swapped 16-bit kinds change the caller's samples.
    virtual int32_t Write(int16_t* samples, size_t count);

private:
    int32_t write(int16_t* samples, size_t count);

    plat::ReplacingFile m_file;
    bool m_replaces = false;
    bool m_failed = false;
    int m_fd = -1;
    int32_t m_kind = 0;
    int32_t m_byteSwap = 0;
    uint32_t m_sampleRate = 0;
    std::vector<uint8_t> m_conv;
    CWaveHeader m_header;
};
