/*
 * Loads a scrambled text file with CR LF line ends, splits it into NUL-terminated lines and
 * indexes the lines between a START header and an END header into named sections. VoiceIniLoad
 * reads the file and hands its bytes to VoiceIniLoadBytes, which skips a fixed header, descrambles
 * the rest, cuts the lines and calls index. Readers get a heap cursor from VoiceIniFindSection,
 * step through its section with VoiceIniNextLine, restart it with VoiceIniRewind and free it with
 * VoiceIniFreeHandle; the ini itself is freed with VoiceIniFree.
 */
#include "voicefont/voice_ini.h"

#include <cctype>
#include <cstring>
#include <memory>
#include <new>

#include "voicefont/file_bytes.h"
#include "voicefont/voice_ini_format.h"

namespace {

bool isSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// The two words of a line read as "[%s %s]"; false when the line does not
// start with "[" followed by a word.
bool scanHeader(const std::string& line, std::string* first, std::string* second) {
    // Headers must begin in the first column; a line with a leading space is ordinary text.
    if (line.empty() || line[0] != '[') return false;
    size_t p = 1;
    // Skips whitespace, then takes the run of non-space characters, or an empty word at the line's
    // end. Example: "[START voice]\n" gives "START" and "voice]", whose bracket is dropped below.
    auto word = [&](std::string* w) {
        while (p < line.size() && isSpace(line[p])) ++p;
        size_t start = p;
        while (p < line.size() && !isSpace(line[p])) ++p;
        *w = line.substr(start, p - start);
    };
    word(first);
    if (first->empty()) return false;
    word(second);
    if (!second->empty() && second->back() == ']') second->pop_back();
    return true;
}

// Any line over kVoiceIniMaxLine makes the whole load fail, as do a START while a section is open
// or without a name, an END with none open, and too many sections or lines. Lines outside sections
// are dropped. Lines inside keep their trailing "\n", and header lines other than START and END
// are stored as ordinary lines.
bool index(CVoiceIni* ini) {
    bool open = false;
    while (ini->readPos < ini->textLength) {
        const char* start = ini->text.data() + ini->readPos;
        // strlen stops at the NUL written over each LF, or at the terminator appended after the
        // text.
        size_t len = std::strlen(start);
        ini->readPos += len + 1;
        if (len > kVoiceIniMaxLine) return false;
        // Only a last line without CR LF can end in spaces.
        while (len > 1 && start[len - 1] == ' ') --len;
        // Only a stray NUL gives an empty line; a line holding just "\n" has length 1 and is kept.
        if (len == 0) continue;
        std::string line(start, len);
        std::string first, second;
        bool header = scanHeader(line, &first, &second);
        if (header && first == "START") {
            if (open || second.empty() || ini->sections.size() >= kVoiceIniMaxSections) return false;
            // A section starts at the index the next stored line will take, and until its END it
            // also ends there.
            ini->sections.push_back({second, ini->lineCount, ini->lineCount});
            ini->sectionCount = uint16_t(ini->sections.size());
            open = true;
        } else if (header && first == "END") {
            if (!open) return false;
            // An END right after its START gives lastLine = firstLine - 1, so the section yields
            // no lines.
            ini->sections.back().lastLine = int32_t(ini->lineCount) - 1;
            open = false;
        } else if (open) {
            if (ini->lines.size() >= kVoiceIniMaxLines) return false;
            ini->lines.push_back(std::move(line));
            ini->lineCount = uint16_t(ini->lines.size());
        }
    }
    return true;
}

}  // namespace

// Returns a heap ini for the caller to free with VoiceIniFree, or nullptr when the input is null,
// shorter than the header or fails indexing, and when allocation fails.
CVoiceIni* VoiceIniLoadBytes(const uint8_t* bytes, size_t size) {
    if (!bytes || size < voicefont::kVoiceIniHeaderSize) return nullptr;
    try {
        auto ini = std::make_unique<CVoiceIni>();
        size_t n = size - voicefont::kVoiceIniHeaderSize;
        ini->text.assign(bytes + voicefont::kVoiceIniHeaderSize, bytes + size);
        auto* t = reinterpret_cast<uint8_t*>(ini->text.data());
        voicefont::VoiceIniDescramble(t, n);
        // Lines end at CR LF only, so they are found after descrambling.
        for (size_t i = 1; i < n; ++i) {
            // CR LF becomes "\n\0", so the line keeps its newline and ends at the NUL; a lone CR
            // or LF stays inside its line.
            if (t[i] == '\n' && t[i - 1] == '\r') {
                t[i - 1] = '\n';
                t[i] = '\0';
            }
        }
        // These terminators let strlen stop inside the buffer on an unterminated last line;
        // textLength leaves them out.
        ini->text.push_back('\0');
        ini->text.push_back('\0');
        ini->textLength = n;
        if (!index(ini.get())) return nullptr;
        return ini.release();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

CVoiceIni* VoiceIniLoad(const char* directory, const char* fileName) {
    if (!directory || !fileName) return nullptr;
    try {
        std::string path = directory;
        // Adds a '/' only when the directory does not already end in one; an empty directory
        // leaves the file name as given.
        if (!path.empty() && path.back() != '/') path += '/';
        path += fileName;
        std::vector<uint8_t> bytes;
        if (!voicefont::ReadFileBytes(path, &bytes)) return nullptr;
        return VoiceIniLoadBytes(bytes.data(), bytes.size());
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void VoiceIniFree(CVoiceIni* ini) { delete ini; }

VoiceIniCursor* VoiceIniFindSection(const CVoiceIni* ini, const char* name) {
    if (!ini || !name) return nullptr;
    // The search runs from the last section back, so of two sections with one name the later one
    // wins. The cursor is allocated without throwing, so nullptr also means out of memory.
    for (size_t i = ini->sections.size(); i-- > 0;) {
        if (ini->sections[i].name == name)
            return new (std::nothrow) VoiceIniCursor{uint16_t(i), ini->sections[i].firstLine};
    }
    return nullptr;
}

const char* VoiceIniNextLine(const CVoiceIni* ini, VoiceIniCursor* cursor) {
    if (!ini || !cursor || cursor->section >= ini->sections.size()) return nullptr;
    const VoiceIniSection& s = ini->sections[cursor->section];
    if (int32_t(cursor->cursor) > s.lastLine || cursor->cursor >= ini->lines.size()) return nullptr;
    return ini->lines[cursor->cursor++].c_str();
}

void VoiceIniRewind(const CVoiceIni* ini, VoiceIniCursor* cursor) {
    if (!ini || !cursor || cursor->section >= ini->sections.size()) return;
    cursor->cursor = ini->sections[cursor->section].firstLine;
}

void VoiceIniFreeHandle(VoiceIniCursor* cursor) { delete cursor; }

// An empty line, or one of only spaces and newlines, counts as blank; a tab counts as text.
bool VoiceIniIsBlank(const char* line) {
    for (const char* p = line; *p; ++p)
        if (*p != ' ' && *p != '\n') return false;
    return true;
}

bool VoiceIniIsSubSectionHeader(const char* line) {
    // True when both brackets appear anywhere in the line, in either order.
    return std::strchr(line, '[') && std::strchr(line, ']');
}
