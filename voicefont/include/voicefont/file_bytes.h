#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace voicefont {

// Reads a voice data file whole, whatever its size; false when it cannot be
// opened or read (or memory runs out).
bool ReadFileBytes(const std::string& path, std::vector<uint8_t>* out);

}  // namespace voicefont
