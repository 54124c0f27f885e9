/*
 * Reads model data out of a voice configuration. SubSectionLines walks a section's lines through a
 * cursor and keeps the non-blank lines of one named sub-section. LoadSymbolGroups splits those
 * lines with LineTokens into name/symbols pairs, and FindSymbolGroup looks one up by name.
 */
#include "model_text.h"

namespace voicefont {

namespace {

struct HandleCloser {
    // Lets unique_ptr release the section cursor through VoiceIniFreeHandle on every return path.
    void operator()(VoiceIniCursor* h) const { VoiceIniFreeHandle(h); }
};

// Matches only the exact bracketed name: with name FEATURES, "[FEATURES]" gives a length of 8 ==
// 8, while "[FEATURES2]" fails on the length.
bool headerNames(const char* line, const char* name) {
    if (line[0] != '[') return false;
    const char* close = std::strchr(line, ']');
    size_t len = std::strlen(name);
    return close && size_t(close - line - 1) == len && std::strncmp(line + 1, name, len) == 0;
}

}  // namespace

bool SubSectionLines(const CVoiceIni* ini, const char* section, const char* sub, std::vector<std::string>* out) {
    out->clear();
    std::unique_ptr<VoiceIniCursor, HandleCloser> h(VoiceIniFindSection(ini, section));
    if (!h) return false;
    bool inside = false;
    while (const char* line = VoiceIniNextLine(ini, h.get())) {
        if (VoiceIniIsSubSectionHeader(line)) {
            // A second sub-section header ends the wanted one, so only the first sub-section with
            // a matching name is read.
            if (inside) break;
            inside = headerNames(line, sub);
            continue;
        }
        if (inside && !VoiceIniIsBlank(line)) out->emplace_back(line);
    }
    return inside;
}

std::vector<std::string> LineTokens(const std::string& line) {
    std::vector<std::string> t;
    size_t p = 0;
    while (p < line.size()) {
        p = line.find_first_not_of(" \t\r\n", p);
        if (p == std::string::npos) break;
        size_t q = line.find_first_of(" \t\r\n", p);
        if (q == std::string::npos) q = line.size();
        t.push_back(line.substr(p, q - p));
        p = q;
    }
    return t;
}

bool LoadSymbolGroups(const CVoiceIni* ini, const char* section, size_t maxGroups, std::vector<SymbolGroup>* out) {
    std::vector<std::string> lines;
    if (!SubSectionLines(ini, section, "FEATURES", &lines)) return false;
    out->clear();
    for (const std::string& line : lines) {
        std::vector<std::string> t = LineTokens(line);
        // Tokens past the second are ignored; on failure out keeps the groups read before the bad
        // line.
        if (t.size() < 2 || out->size() >= maxGroups) return false;
        out->push_back({t[0], t[1]});
    }
    return true;
}

const SymbolGroup* FindSymbolGroup(const std::vector<SymbolGroup>& groups, const std::string& name) {
    for (const SymbolGroup& g : groups)
        if (g.name == name) return &g;
    return nullptr;
}

}  // namespace voicefont
