#pragma once
// The voice configuration file: one scrambled text holding the whole voice
// model, cut into lines (CR LF) and named sections ([START name] .. [END name]).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Text results of the readers fit a buffer of this size (255 characters and
// the terminator); longer lines are refused when the file is loaded.
inline constexpr size_t kVoiceIniTextSize = 256;
inline constexpr size_t kVoiceIniMaxLine = kVoiceIniTextSize - 1;
// Counts and indexes are 16-bit: a file needing more is refused.
inline constexpr uint32_t kVoiceIniMaxLines = 65535;
inline constexpr uint32_t kVoiceIniMaxSections = 65535;

struct VoiceIniSection {
    std::string name;
    uint16_t firstLine = 0;
    // Inclusive; firstLine - 1 for a section without lines (hence wider than
    // 16 bits, so that a first line of 0 does not wrap).
    int32_t lastLine = -1;
};

struct CVoiceIni {
    uint16_t sectionCount = 0;
    std::vector<VoiceIniSection> sections;
    uint16_t lineCount = 0;
    // Each line keeps its line feed, except a last line of the file without
    // CR LF.
    std::vector<std::string> lines;
    std::vector<char> text;  // the descrambled text, terminated twice
    size_t textLength = 0;
    size_t readPos = 0;
};

struct VoiceIniCursor {
    uint16_t section = 0;
    uint16_t cursor = 0;  // the next line to return
};

// Opens directory + "/" + file (no "/" added after one), reads it whole,
// descrambles and indexes it. Null when the file cannot be read or is not a
// well-formed configuration file.
CVoiceIni* VoiceIniLoad(const char* directory, const char* fileName);
// The same from the file's bytes (header included).
CVoiceIni* VoiceIniLoadBytes(const uint8_t* bytes, size_t size);
void VoiceIniFree(CVoiceIni* ini);

// The last section named exactly `name`, cursor on its first line; null when
// there is none.
VoiceIniCursor* VoiceIniFindSection(const CVoiceIni* ini, const char* name);
// The line under the cursor (owned by `ini`), advancing it; null past the
// section's end.
const char* VoiceIniNextLine(const CVoiceIni* ini, VoiceIniCursor* cursor);
void VoiceIniRewind(const CVoiceIni* ini, VoiceIniCursor* cursor);
void VoiceIniFreeHandle(VoiceIniCursor* cursor);

// Line conventions every reader shares.
bool VoiceIniIsBlank(const char* line);
bool VoiceIniIsSubSectionHeader(const char* line);
