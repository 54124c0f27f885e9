#pragma once
// Lexicon packer: turns a readable list of keys and fields into the lexicon
// file that the lookups load (see g2p/lexicon.h).
#include <cstdint>
#include <functional>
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

// Byte-pair encoding: while a pair of adjacent codes occurs at least twice,
// the most frequent one gets the next of freeCodes and is replaced in every
// text. Returns (code, first, second) in the order assigned.
struct PairCode {
    uint8_t code, first, second;
};
std::vector<PairCode> pairEncode(std::vector<std::vector<uint8_t>>& texts, const std::vector<uint8_t>& freeCodes);

// Reads a packer source: each line with a tab goes to entry, every other line
// that is not blank or a "#" comment to directive (split at blanks). An
// exception from either comes back as "line N: what". Returns the number of
// lines.
size_t readSource(const std::string& text, const std::function<void(const std::string&, size_t)>& entry,
                const std::function<void(const std::vector<std::string>&, size_t)>& directive);

// The command line of a packer: [-o OUTPUT] INPUT, --help.
int packerMain(int argc, char** argv, const char* tool, const char* ext, const char* what, const char* help,
               Result (*pack)(const std::string&));

// Source-text helpers the packers share: \xHH, \t and \\ in keys and fields
// (throw std::runtime_error on a bad escape), and a split at one character.
std::string unescape(const std::string& s);
std::vector<std::string> split(const std::string& s, char sep);
std::vector<std::string> words(const std::string& s);  // split at blanks

}  // namespace vclexpack
