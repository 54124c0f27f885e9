#pragma once
// One input through the dictionary readers, checking what must hold for any
// bytes: the fuzz targets and the corpus test share it. Each returns "" when
// everything held, else what broke.
#include <cstddef>
#include <cstdint>
#include <string>

// The bytes as a text source: compiled with and without refusing entries
// the engines cannot read, and what compiles is loaded, listed, edited and
// saved again. dir is a folder of the caller's (short: loaded paths are at
// most 84 characters).
std::string UDctRunSourceInput(const std::string& dir, const uint8_t* data, size_t size);
// The bytes as a compiled dictionary file: loaded, listed, searched,
// edited, saved in both forms and the compiled save loaded again.
std::string UDctRunCompiledInput(const std::string& dir, const uint8_t* data, size_t size);
