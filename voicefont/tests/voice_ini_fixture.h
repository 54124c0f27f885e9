#pragma once
// Builds voice configuration files in memory for the tests.
#include <cstdint>
#include <string>
#include <vector>

#include "voicefont/voice_ini_format.h"

namespace vftest {

// The file of a text given with its exact line ends (no checks, so that
// files the packer would refuse can be made too).
inline std::vector<uint8_t> scrambledFile(const std::string& text) {
    std::vector<uint8_t> file(voicefont::kVoiceIniHeader, voicefont::kVoiceIniHeader + voicefont::kVoiceIniHeaderSize);
    size_t at = file.size();
    file.insert(file.end(), text.begin(), text.end());
    voicefont::VoiceIniScramble(file.data() + at, text.size());
    return file;
}

// Lines joined with CR LF, the last one too.
inline std::string crlf(const std::vector<std::string>& lines) {
    std::string t;
    for (const std::string& l : lines) t += l + "\r\n";
    return t;
}

}  // namespace vftest
