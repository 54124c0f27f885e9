#pragma once
// Helpers shared by the writer, the scanner and the parser.
#include <cstddef>

// The text between the first "(" of a name and the next ")".
bool nameAlphabet(const char* name, const char** alphabet, size_t* length);
bool isNumberAlphabet(const char* alphabet, size_t length);
