/*
 * Reads values from one named section of a voice ini through a cursor kept in CSectionReader.
 * SectionReaderOpen must succeed before any read; SectionReaderClose, also run by the destructor,
 * frees the cursor. Sub-section reads rewind, scan to the header, then count non-blank lines until
 * the next header; token reads split the line on spaces and tabs. After a successful read the
 * cursor is rewound, so the next plain ReadSectionLine starts at the section start.
 * ReadSectionFloat and ReadSectionShort are layered on ReadSectionToken.
 */
#include "voicefont/section_reader.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The loops below treat null as the end of the section.
const char* nextLine(CSectionReader* r) { return VoiceIniNextLine(r->ini, r->cursor); }

// Lines are at most kVoiceIniMaxLine long once loaded; the bound only
// protects the caller's buffer should that ever change.
void copyOut(const std::string& text, char* out) {
    // The caller's buffer must hold kVoiceIniMaxLine characters plus the terminator.
    size_t n = text.size() < kVoiceIniMaxLine ? text.size() : kVoiceIniMaxLine;
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
}

bool headerNames(const char* line, const char* name) {
    if (line[0] != '[') return false;
    const char* close = std::strchr(line, ']');
    size_t len = std::strlen(name);
    // The name must fill the brackets exactly, so "[DATA]" matches "DATA" but not "DAT". Text
    // after the first ']' is ignored.
    return close && size_t(close - line - 1) == len && std::strncmp(line + 1, name, len) == 0;
}

// The n-th non-blank line of a sub-section, or null when a header or the
// section's end comes first.
const char* subSectionLine(CSectionReader* r, const char* sub, uint8_t n) {
    if (!SeekSubSection(r, sub)) return nullptr;
    int k = 0;
    while (const char* line = nextLine(r)) {
        if (VoiceIniIsSubSectionHeader(line)) return nullptr;
        if (VoiceIniIsBlank(line)) continue;
        // n counts from 0 over non-blank lines, so n = 1 returns the second non-blank line.
        if (k++ == n) return line;
    }
    return nullptr;
}

// Returns the m-th token, counting from 0. The appended space ends the last token too. For
// example, "a b" with m = 1 becomes "a b ", which yields "b". Asking past the last token fails,
// because the search from the string's end finds no separator. A trailing newline is dropped from
// the token.
bool token(const char* line, uint8_t m, std::string* out) {
    std::string s = line;
    s += ' ';
    size_t p = s.find_first_not_of(' ');
    if (p == std::string::npos) return false;
    for (int i = 0; i < m; ++i) {
        size_t q = s.find_first_of(" \t", p);
        if (q == std::string::npos) return false;
        p = s.find_first_not_of(" \t", q);
        if (p == std::string::npos) p = s.size();
    }
    size_t q = s.find_first_of(" \t", p);
    if (q == std::string::npos) return false;
    *out = s.substr(p, q - p);
    if (!out->empty() && out->back() == '\n') out->pop_back();
    return true;
}

}  // namespace

CSectionReader::~CSectionReader() { SectionReaderClose(this); }

int SectionReaderOpen(CSectionReader* r, const char* section, const CVoiceIni* ini) {
    if (!r) return 0;
    // Any earlier cursor is freed first, so reopening is allowed; if the section is not found, the
    // reader stays closed.
    SectionReaderClose(r);
    VoiceIniCursor* c = VoiceIniFindSection(ini, section);
    if (!c) return 0;
    r->cursor = c;
    r->ini = ini;
    r->open = 1;
    return 1;
}

void SectionReaderClose(CSectionReader* r) {
    if (!r) return;
    VoiceIniFreeHandle(r->cursor);
    r->cursor = nullptr;
    r->open = 0;
}

void SectionReaderRewind(CSectionReader* r) {
    if (r && r->open) VoiceIniRewind(r->ini, r->cursor);
}

int SeekSubSection(CSectionReader* r, const char* name) {
    if (!r || !r->open || !name) return 0;
    SectionReaderRewind(r);
    while (const char* line = nextLine(r)) {
        if (VoiceIniIsSubSectionHeader(line) && headerNames(line, name)) return 1;
    }
    return 0;
}

int ReadSectionToken(CSectionReader* r, const char* sub, uint8_t line, uint8_t tok, char* out) {
    if (!out) return 0;
    const char* text = subSectionLine(r, sub, line);
    std::string t;
    if (!text || !token(text, tok, &t)) return 0;
    copyOut(t, out);
    // The cursor is rewound only on success; sub-section reads seek from the start anyway.
    SectionReaderRewind(r);
    return 1;
}

int ReadSectionFloat(CSectionReader* r, const char* sub, uint8_t line, uint8_t tok, float* out) {
    if (!out) return 0;
    char text[kVoiceIniTextSize];
    if (!ReadSectionToken(r, sub, line, tok, text)) {
        *out = -1.0f;
        return 0;
    }
    *out = std::strtof(text, nullptr);
    return 1;
}

int ReadSectionShort(CSectionReader* r, const char* sub, uint8_t line, uint8_t tok, int16_t* out) {
    float v;
    if (!out || !ReadSectionFloat(r, sub, line, tok, &v)) return 0;
    // Truncation goes toward zero, so -3.7 becomes -3 and 40000.5 becomes 40000, which the range
    // check then refuses.
    v = std::trunc(v);
    // A value beyond 16 bits (or not a number) has no meaning for the
    // caller's field: it is not found rather than wrapped.
    if (!(v >= -32768.0f && v <= 32767.0f)) return 0;
    *out = int16_t(v);
    return 1;
}

int ReadSubSectionLine(CSectionReader* r, const char* sub, uint8_t line, char* out) {
    if (!out) return 0;
    // Emptied first, so a failed read leaves an empty string.
    out[0] = '\0';
    const char* text = subSectionLine(r, sub, line);
    if (!text) return 0;
    copyOut(text, out);
    SectionReaderRewind(r);
    return 1;
}

// Unlike the sub-section reads, this does not rewind before scanning. It counts non-blank lines,
// headers included, from wherever the cursor is.
int ReadSectionLine(CSectionReader* r, uint8_t line, char* out) {
    if (!r || !r->open || !out) return 0;
    int k = 0;
    while (const char* text = nextLine(r)) {
        if (VoiceIniIsBlank(text)) continue;
        if (k++ == line) {
            copyOut(text, out);
            SectionReaderRewind(r);
            return 1;
        }
    }
    return 0;
}
