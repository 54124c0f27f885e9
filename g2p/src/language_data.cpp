#include "g2p/language_data.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

namespace {

std::vector<uint8_t> readFile(const std::string& path, bool* ok) {
    std::ifstream in(path, std::ios::binary);
    *ok = bool(in);
    if (!in) return {};
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool hasLexicon(const G2pLanguageSpec& spec, int k) {
    return spec.lexicons && k >= 1 && k <= 15 && spec.lexicons[k].maxKeyLength != 0;
}

}  // namespace

std::string G2pLexiconFileName(int k) {
    char name[16];
    std::snprintf(name, sizeof name, "lex%02d.vclx", k);
    return name;
}

bool G2pLanguageData::loadModule(bool a, const uint8_t* data, size_t size) {
    G2pRuleModuleFile& f = a ? moduleA : moduleB;
    G2pRuleFileError e = a ? f.load(data, size, spec->procsA, spec->procCountA)
                           : f.load(data, size, spec->procsB, spec->procCountB);
    bool ok = e == G2pRuleFileError::Ok && f.module().trackCount == (a ? 5 : 4);
    (a ? haveA : haveB) = ok;
    if (!ok)
        report += std::string(a ? kG2pModuleAFile : kG2pModuleBFile) + ": " +
                  (e == G2pRuleFileError::Ok ? "wrong number of tracks" : G2pRuleFileErrorText(e)) + "\n";
    return ok;
}

bool G2pLanguageData::loadLexicon(int k, const uint8_t* data, size_t size) {
    if (!hasLexicon(*spec, k)) return false;
    std::string err = lexicons[k].load(data, size);
    const G2pLexParams& want = spec->lexicons[k];
    const G2pLexParams& got = lexicons[k].tables().params;
    if (err.empty() && (got.maxKeyLength != want.maxKeyLength || got.keyWidth != want.keyWidth ||
                        got.pointerWidth != want.pointerWidth))
        err = "built for another member";
    haveLexicon[k] = err.empty();
    if (!err.empty()) report += G2pLexiconFileName(k) + ": " + err + "\n";
    return haveLexicon[k];
}

bool G2pLanguageData::load(const std::string& dir) {
    report.clear();
    const std::string base = dir.empty() || dir.back() == '/' ? dir : dir + "/";
    for (bool a : {true, false}) {
        const char* name = a ? kG2pModuleAFile : kG2pModuleBFile;
        bool ok;
        std::vector<uint8_t> bytes = readFile(base + name, &ok);
        if (ok) loadModule(a, bytes.data(), bytes.size());
        else report += std::string(name) + ": missing\n";
    }
    for (int k = 1; k <= 15; ++k) {
        if (!hasLexicon(*spec, k)) continue;
        bool ok;
        std::vector<uint8_t> bytes = readFile(base + G2pLexiconFileName(k), &ok);
        if (ok) loadLexicon(k, bytes.data(), bytes.size());
        else report += G2pLexiconFileName(k) + ": missing\n";
    }
    finish();
    return haveA && haveB;
}

void G2pLanguageData::finish() {
    program.moduleA = haveA ? &moduleA.module() : nullptr;
    program.moduleB = haveB ? &moduleB.module() : nullptr;
    const G2pBuildParams* b = G2pFindBuildParams(spec->deliverable);
    program.build = b ? *b : G2pBuildParams{spec->deliverable, kG2pSpanCapacity, 0};
    program.main = spec->main;
    program.scanPhonemes = spec->scanPhonemes;
    program.markTrailingFill = spec->markTrailingFill;
    program.contextBegun = spec->contextBegun;
}

void G2pLanguageData::loadForModule(const std::string& moduleDir) {
    if (load(moduleDir + spec->deliverable)) return;
    // Without its rule modules the module hands units back as they came.
    std::istringstream lines(report);
    for (std::string line; std::getline(lines, line);)
        if (line.find("lex") != 0) std::printf("%s: %s\n", spec->deliverable, line.c_str());
}
