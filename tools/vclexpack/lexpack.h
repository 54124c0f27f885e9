#pragma once
// Lexicon packer: turns a readable list of keys and fields into the lexicon
// file that the lookups load (see g2p/lexicon.h).
#include <cstdint>
#include <string>
#include <vector>

namespace vclexpack {

struct Result {
    bool ok = false;
    std::string error;  // "line N: ..." when not ok
    std::vector<uint8_t> bytes;
};

Result pack(const std::string& text);

// Values of `width` bits as one most-significant-bit-first bit string cut
// into 16-bit words.
std::vector<uint16_t> packBits(const std::vector<uint32_t>& values, int width);

const char* formatHelp();

}  // namespace vclexpack
