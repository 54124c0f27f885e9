#pragma once
// Letters a language's modules do not read, and what its readers say for
// them in a foreign name: the nearest letters the modules do read. One table
// for every language, with each language's own choices over it.
#include <cstdint>

// The Windows-1252 letters that stand for byte in the language of code, or
// null when the language reads byte itself, byte is no letter or the code is
// unknown.
const char* TppFoldLetter(const char* code, uint8_t byte);
