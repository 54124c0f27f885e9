#pragma once
// The libespeak-ng phonemizer behind two calls, and the UTF-8 form of a word
// in the engine's internal code page that it reads.
#include <string>

namespace vcg2peval {

// Starts the phonemizer with a voice ("it", "sv"); false when it has none.
bool PhonemizerStart(const char* voice);
// The IPA of a UTF-8 text (parts the phonemizer splits joined by blanks);
// false when it gives nothing.
bool Phonemize(const std::string& utf8, std::string* ipa);
// A word in internal codes (code page 437) as UTF-8.
std::string ToUtf8(const std::string& internalWord);
// ISO-8859-1 text as UTF-8.
std::string Latin1ToUtf8(const std::string& latin);

}  // namespace vcg2peval
