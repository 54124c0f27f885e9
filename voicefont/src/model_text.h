#pragma once
// Line and token walks over the model sections of the voice configuration
// file, with no limit on the number of lines.
#include <cmath>
#include <memory>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "voicefont/voice_ini.h"

namespace voicefont {

// The non-blank lines of sub-section `sub` of `section`; false when the
// section or the sub-section is missing.
bool SubSectionLines(const CVoiceIni* ini, const char* section, const char* sub, std::vector<std::string>* out);

// Symbol groups of a FEATURES sub-section (a name and its symbols per
// line); false when it is missing, has a line without symbols or more than
// `maxGroups` groups.
struct SymbolGroup {
    std::string name, symbols;
};
bool LoadSymbolGroups(const CVoiceIni* ini, const char* section, size_t maxGroups, std::vector<SymbolGroup>* out);
const SymbolGroup* FindSymbolGroup(const std::vector<SymbolGroup>& groups, const std::string& name);

// Tokens of a line: runs of characters between blanks, tabs and line ends.
std::vector<std::string> LineTokens(const std::string& line);

// Whole-token numbers; false for text that is not entirely a finite number.
inline bool ParseFloat(const std::string& s, float* v) {
    if (s.empty()) return false;
    char* end = nullptr;
    float x = std::strtof(s.c_str(), &end);
    if (*end || !std::isfinite(x)) return false;
    *v = x;
    return true;
}
inline bool ParseInt(const std::string& s, long lo, long hi, int* v) {
    if (s.empty() || s.size() > 9) return false;
    char* end = nullptr;
    long x = std::strtol(s.c_str(), &end, 10);
    if (*end || x < lo || x > hi) return false;
    *v = int(x);
    return true;
}

}  // namespace voicefont
