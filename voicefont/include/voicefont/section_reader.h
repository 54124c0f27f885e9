#pragma once
// Reads one section of the voice configuration file by sub-section, line and
// token. Results are 1 (found) or 0 (not found); text goes to a caller buffer
// of kVoiceIniTextSize bytes. After a successful read the cursor is back on
// the section's first line, so keys may be read in any order.
#include <cstdint>

#include "voicefont/voice_ini.h"

struct CSectionReader {
    int16_t open = 0;
    const CVoiceIni* ini = nullptr;
    VoiceIniCursor* cursor = nullptr;

    CSectionReader() = default;
    ~CSectionReader();
    CSectionReader(const CSectionReader&) = delete;
    CSectionReader& operator=(const CSectionReader&) = delete;
};

int SectionReaderOpen(CSectionReader* r, const char* section, const CVoiceIni* ini);
void SectionReaderClose(CSectionReader* r);
void SectionReaderRewind(CSectionReader* r);

// Rewinds, then leaves the cursor after the first header [name].
int SeekSubSection(CSectionReader* r, const char* name);
// Token `token` of the `line`-th non-blank line of sub-section `sub`.
int ReadSectionToken(CSectionReader* r, const char* sub, uint8_t line, uint8_t token, char* out);
// The token as a number; -1.0 when not found.
int ReadSectionFloat(CSectionReader* r, const char* sub, uint8_t line, uint8_t token, float* out);
// The number truncated toward zero; `out` unchanged when not found or when it
// does not fit 16 bits.
int ReadSectionShort(CSectionReader* r, const char* sub, uint8_t line, uint8_t token, int16_t* out);
// The whole `line`-th non-blank line of sub-section `sub`, line feed kept.
int ReadSubSectionLine(CSectionReader* r, const char* sub, uint8_t line, char* out);
// The `line`-th non-blank line from the cursor, headers counted as lines.
int ReadSectionLine(CSectionReader* r, uint8_t line, char* out);
