#pragma once
// A WAV file of 16-bit mono samples at the voices' rate, written as the
// samples come; the sizes in its header are set when it is closed.
#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/wav_header.h"

namespace vctext {

inline constexpr uint32_t kWavRate = 11025;

inline void wavLe(std::string& out, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out += char((v >> (8 * i)) & 0xFF);
}

class WavFile {
public:
    bool open(const std::string& path) {
        f_ = fopen(path.c_str(), "wb");
        return f_ && header(0);
    }
    void add(const int16_t* s, size_t n) {
        std::string bytes;
        for (size_t i = 0; i < n; ++i) wavLe(bytes, uint16_t(s[i]), 2);
        ok_ = ok_ && fwrite(bytes.data(), 1, bytes.size(), f_) == bytes.size();
        data_ += uint64_t(bytes.size());
    }
    bool close() {
        bool ok = ok_ && data_ <= 0xFFFFFFFFu - 36 && fseek(f_, 0, SEEK_SET) == 0 && header(uint32_t(data_));
        return fclose(f_) == 0 && ok;
    }

private:
    bool header(uint32_t data) {
        uint8_t h[plat::kWavHeaderBytes];
        plat::WriteWavHeader(h, plat::WavMonoPcm(kWavRate, 2), data);
        return fwrite(h, 1, sizeof h, f_) == sizeof h;
    }
    FILE* f_ = nullptr;
    bool ok_ = true;
    uint64_t data_ = 0;
};

}  // namespace vctext
