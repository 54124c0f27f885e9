#pragma once
// A WAV file of 16-bit mono samples at the voices' rate, written as the
// samples come: vcsay's writer, which puts the file in place only when it is
// closed whole.
#include <cstdint>
#include <string>

#include "say_core.h"

namespace vctext {

inline constexpr uint32_t kWavRate = 11025;

class WavFile {
public:
    // False when no file can be made for the path; opened() says why.
    bool open(const std::string& path) {
        opened_ = wav_.open(path, kWavRate);
        return opened_ == plat::ReplacingFile::kOpened;
    }
    plat::ReplacingFile::Result opened() const { return opened_; }
    void add(const int16_t* s, size_t n) {
        std::string bytes;
        bytes.reserve(2 * n);
        for (size_t i = 0; i < n; ++i) {
            bytes += char(uint16_t(s[i]) & 0xFF);
            bytes += char(uint16_t(s[i]) >> 8);
        }
        wav_.add(bytes.data(), bytes.size());
    }
    bool close() { return wav_.close(); }
    void abandon() { wav_.abandon(); }
    bool tooLong() const { return wav_.tooLong(); }
    // errno of the first failed write, 0 when none failed.
    int error() const { return wav_.error(); }

private:
    vcsay::WavWriter wav_;
    plat::ReplacingFile::Result opened_ = plat::ReplacingFile::kCannotCreate;
};

}  // namespace vctext
