/*
 * Loads one language's data files from a directory into this object and hands the result to
 * program. load reads the two rule module files, then the lexicon and tree lexicon of each member
 * 1..15 that the spec declares, and checks each against the spec's parameters. A failure does not
 * stop the load: it appends a "name: reason" line to report. load returns true only when both rule
 * modules loaded, and finish always runs last so that program points only at modules that did
 * load. loadForModule prints the report, leaving out lexicons that are merely absent.
 */
#include "g2p/language_data.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

namespace {

// Reads the whole file as raw bytes. *ok is false only when the file cannot be opened, so an empty
// file gives ok true and an empty vector.
std::vector<uint8_t> readFile(const std::string& path, bool* ok) {
    std::ifstream in(path, std::ios::binary);
    *ok = bool(in);
    if (!in) return {};
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A member has a lexicon when the spec has a lexicon array, k lies in 1..15 and below
// lexiconCount, and its entry's maxKeyLength is nonzero. The range test also keeps the per-member
// arrays indexed within bounds.
bool hasLexicon(const G2pLanguageSpec& spec, int k) {
    return spec.lexicons && k >= 1 && k <= 15 && k < spec.lexiconCount && spec.lexicons[k].maxKeyLength != 0;
}

// A tree lexicon is bounded by lexiconCount just as a lexicon is, and it also needs a non-null
// entry in spec->trees.
bool hasTree(const G2pLanguageSpec& spec, int k) {
    return spec.trees && k >= 1 && k <= 15 && k < spec.lexiconCount && spec.trees[k];
}

}  // namespace

// For example, k = 3 gives "lex03.vclx". Sixteen bytes hold this ten-character name, and snprintf
// truncates anything longer.
std::string G2pLexiconFileName(int k) {
    char name[16];
    std::snprintf(name, sizeof name, "lex%02d.vclx", k);
    return name;
}

std::string G2pTreeLexiconFileName(int k) {
    char name[16];
    std::snprintf(name, sizeof name, "lex%02d.vctl", k);
    return name;
}

// Members the spec gives no tree are refused without a report line. A file that parses but whose
// parameters differ from the spec's entry is rejected as well, with haveTree[k] false and a report
// line.
bool G2pLanguageData::loadTree(int k, const uint8_t* data, size_t size) {
    G2pProgramDataChanged();
    if (!hasTree(*spec, k)) return false;
    std::string err = trees[k].load(data, size);
    if (err.empty() && !G2pTreeSameParams(trees[k].params, *spec->trees[k])) err = "built for another member";
    haveTree[k] = err.empty();
    if (!err.empty()) {
        trees[k] = G2pTreeLexicon{};  // never hits
        report += G2pTreeLexiconFileName(k) + ": " + err + "\n";
    }
    return haveTree[k];
}

// Module A must have exactly 5 tracks and module B the spec's moduleBTracks. The report text tells
// a load error apart from a track count that does not match.
bool G2pLanguageData::loadModule(bool a, const uint8_t* data, size_t size) {
    G2pProgramDataChanged();
    G2pRuleModuleFile& f = a ? moduleA : moduleB;
    G2pRuleFileError e = a ? f.load(data, size, spec->procsA, spec->procCountA)
                           : f.load(data, size, spec->procsB, spec->procCountB);
    bool ok = e == G2pRuleFileError::Ok && f.module().trackCount == (a ? 5 : spec->moduleBTracks);
    (a ? haveA : haveB) = ok;
    if (!ok)
        report += std::string(a ? kG2pModuleAFile : kG2pModuleBFile) + ": " +
                  (e == G2pRuleFileError::Ok ? "wrong number of tracks" : G2pRuleFileErrorText(e)) + "\n";
    return ok;
}

// The loaded parameters are compared with the spec's entry through G2pLexSameMember. A mismatch
// clears the entry and leaves haveLexicon[k] false.
bool G2pLanguageData::loadLexicon(int k, const uint8_t* data, size_t size) {
    G2pProgramDataChanged();
    if (!hasLexicon(*spec, k)) return false;
    std::string err = lexicons[k].load(data, size);
    const G2pLexParams& want = spec->lexicons[k];
    const G2pLexParams& got = lexicons[k].tables().params;
    if (err.empty() && !G2pLexSameMember(got, want))
        err = "built for another member";
    haveLexicon[k] = err.empty();
    if (!err.empty()) lexicons[k] = G2pLexiconFile{};  // never hits
    if (!err.empty()) report += G2pLexiconFileName(k) + ": " + err + "\n";
    return haveLexicon[k];
}

bool G2pLanguageData::load(const std::string& dir) {
    report.clear();
    // Adds a slash unless the directory is empty or already ends in one. With an empty dir, the
    // file names are opened relative to the working directory.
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
    for (int k = 1; k <= 15; ++k) {
        if (!hasTree(*spec, k)) continue;
        bool ok;
        std::vector<uint8_t> bytes = readFile(base + G2pTreeLexiconFileName(k), &ok);
        if (ok) loadTree(k, bytes.data(), bytes.size());
        else report += G2pTreeLexiconFileName(k) + ": missing\n";
    }
    // Runs even when a rule module failed, so program gets nullptr in place of that module.
    finish();
    return haveA && haveB;
}

void G2pLanguageData::finish() {
    G2pProgramDataChanged();
    program.moduleA = haveA ? &moduleA.module() : nullptr;
    program.moduleB = haveB ? &moduleB.module() : nullptr;
    const G2pBuildParams* b = G2pFindBuildParams(spec->moduleName);
    // Uses the build parameters registered under this module name when there are any, and
    // otherwise a default built from the name and kG2pSpanCapacity.
    program.build = b ? *b : G2pBuildParams{spec->moduleName, kG2pSpanCapacity, 0};
    program.main = spec->main;
    program.scanPhonemes = spec->scanPhonemes;
    program.markTrailingFill = spec->markTrailingFill;
    program.contextBegun = spec->contextBegun;
    program.intonationTrack = spec->intonationTrack;
    program.keepScanOutput = spec->keepScanOutput;
    program.moduleBSlots = spec->moduleBSlots;
    program.moduleBTracks = spec->moduleBTracks;
}

void G2pLanguageData::loadForModule(const std::string& moduleDir) {
    // The module name is appended directly, so moduleDir must already end with a separator.
    load(moduleDir + spec->moduleName);
    // Without its rule modules the module hands units back as they came; a
    // lexicon that is not there only finds nothing, but a refused one is named.
    std::istringstream lines(report);
    for (std::string line; std::getline(lines, line);) {
        // A line counts as an absent lexicon when it starts with "lex" and ends in ": missing".
        // For example, "lex03.vclx: missing" and "lex03.vctl: missing" are dropped, while
        // "lex03.vclx: truncated" and a missing rule module are printed.
        const bool absentLexicon = line.find("lex") == 0 && line.size() >= 9 &&
                                   line.compare(line.size() - 9, 9, ": missing") == 0;
        if (!absentLexicon) std::printf("%s: %s\n", spec->moduleName, line.c_str());
    }
}
