// vclexgen: writes a language's lexicon source (for vclexpack) from a word
// list: the words its letter-to-sound rules get wrong, transcribed by the
// libespeak-ng phonemizer in the rule program's own codes, shortest first,
// as many as the lexicon member holds.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "compare.h"
#include "g2p/lexicon.h"
#include "lexgen.h"
#include "lexpack.h"
#include "phonemizer.h"
#include "rules_only.h"

namespace {

void usage(std::FILE* to) {
    std::fprintf(to,
                 "usage: vclexgen [--words FILE [--latin1]] [--base FILE] -o OUTPUT LANG RULEDIR\n"
                 "  LANG is ITI; RULEDIR holds its modulea.vcrm and moduleb.vcrm. Writes\n"
                 "  the source of the language's word lexicon: the entries of the --base\n"
                 "  source first, then the words of FILE (one a line, UTF-8, or\n"
                 "  ISO-8859-1 with --latin1) that the rules transcribe otherwise than\n"
                 "  the phonemizer, shortest first, as many as the member holds. Prints\n"
                 "  how many words went in and why the others did not.\n");
}

uint32_t hashOf(const std::string& s) {
    uint32_t h = 2166136261u;
    for (char ch : s) h = (h ^ uint8_t(ch)) * 16777619u;
    return h;
}

const G2pLexParams* memberParams(const std::string& code, int member) {
    if (code == "ITI" && member >= 1 && member <= 15) return &kG2pItalianLexicons[member];
    return nullptr;
}

struct Counts {
    size_t lines = 0, codePage = 0, notPlain = 0, tooLong = 0, alphabet = 0, firstLetter = 0, duplicate = 0;
    size_t agree = 0, rulesRefused = 0, phonemizer = 0, noCode = 0, candidates = 0, written = 0, looked = 0;
};

std::string readAll(const std::string& path, bool* ok) {
    std::ifstream in(path, std::ios::binary);
    *ok = bool(in);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

int main(int argc, char** argv) {
    std::string wordsPath, basePath, outPath;
    bool latin1 = false;
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "-h" || a == "--help") {
            usage(stdout);
            return 0;
        } else if (a == "--words" && i + 1 < argc) {
            wordsPath = argv[++i];
        } else if (a == "--base" && i + 1 < argc) {
            basePath = argv[++i];
        } else if (a == "-o" && i + 1 < argc) {
            outPath = argv[++i];
        } else if (a == "--latin1") {
            latin1 = true;
        } else if (!a.empty() && a[0] != '-') {
            args.push_back(a);
        } else {
            usage(stderr);
            return 2;
        }
    }
    if (args.size() != 2 || outPath.empty()) {
        usage(stderr);
        return 2;
    }
    const std::string& code = args[0];
    const vclexgen::LexLanguage* lex = vclexgen::FindLexLanguage(code);
    const vcg2peval::Language* lang = vcg2peval::FindLanguage(code);
    const G2pLexParams* params = lex ? memberParams(code, lex->member) : nullptr;
    if (!lex || !lang || !params) {
        std::fprintf(stderr, "vclexgen: no lexicon is generated for the language %s\n", code.c_str());
        return 2;
    }

    // The hand-written entries come first: an equal key finds them.
    std::vector<std::string> baseEntries, baseComments;
    std::set<std::string> baseKeys;
    std::string baseSymbols, baseFirst;
    if (!basePath.empty()) {
        bool ok = false;
        const std::string text = readAll(basePath, &ok);
        if (!ok) {
            std::fprintf(stderr, "vclexgen: cannot read %s\n", basePath.c_str());
            return 1;
        }
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) {
            if (line.find('\t') != std::string::npos) {
                baseEntries.push_back(line);
                const std::string key = vclexpack::unescape(line.substr(0, line.find('\t')));
                baseKeys.insert(key);
                baseSymbols += key.substr(std::min<size_t>(1, key.size()));
                baseFirst += key.substr(0, 1);
            } else if (!line.empty() && line[0] == '#') {
                baseComments.push_back(line);
            }
        }
    }

    Counts n;
    std::vector<std::string> words;
    const size_t maxKey = params->maxKeyLength;
    if (!wordsPath.empty()) {
        bool ok = false;
        const std::string text = readAll(wordsPath, &ok);
        if (!ok) {
            std::fprintf(stderr, "vclexgen: cannot read %s\n", wordsPath.c_str());
            return 1;
        }
        std::set<std::string> seen(baseKeys);
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (line.empty()) continue;
            ++n.lines;
            const std::string key = vclexgen::KeyOf(line, latin1);
            if (key.empty()) ++n.codePage;
            else if (!vcg2peval::UsableWord(key)) ++n.notPlain;
            else if (key.size() > maxKey) ++n.tooLong;
            else if (!seen.insert(key).second) ++n.duplicate;
            else words.push_back(key);
        }
    }
    // The key codes hold a limited alphabet after the first symbol, and the
    // member's record a limited number of first symbols (buckets).
    const size_t limit = (size_t(1) << params->keyWidth) - 1;
    const std::string alphabet = vclexgen::Alphabet(words, baseSymbols, limit);
    const std::string firsts = vclexgen::Alphabet(words, baseFirst, params->buckets, true);
    {
        std::vector<std::string> kept;
        for (const std::string& w : words) {
            const bool fits = std::all_of(w.begin() + 1, w.end(),
                                          [&](char c) { return alphabet.find(c) != std::string::npos; });
            if (!fits) ++n.alphabet;
            else if (firsts.find(w[0]) == std::string::npos) ++n.firstLetter;
            else kept.push_back(w);
        }
        words.swap(kept);
    }
    std::stable_sort(words.begin(), words.end(), [](const std::string& a, const std::string& b) {
        return a.size() != b.size() ? a.size() < b.size() : hashOf(a) < hashOf(b);
    });

    std::string header = "# Generated by vclexgen";
    header += wordsPath.empty() ? " without a word list" : " from " + wordsPath;
    header += ": the words the rules transcribe otherwise than the phonemizer.\n";
    for (const std::string& c : baseComments) header += c + "\n";
    header += std::string(lex->member2) + "\n";
    header += "alphabet";
    for (char c : alphabet) header += " " + vclexgen::Escape(std::string(1, c));
    header += "\n";
    for (const std::string& e : baseEntries) header += e + "\n";

    std::vector<std::string> entries;
    auto source = [&](size_t count) {
        std::string s = header;
        for (size_t i = 0; i < count; ++i) s += entries[i] + "\n";
        return s;
    };
    if (const vclexpack::Result r = vclexpack::pack(source(0)); !r.ok && !baseEntries.empty()) {
        std::fprintf(stderr, "vclexgen: %s: %s\n", basePath.c_str(), r.error.c_str());
        return 1;
    }

    size_t fitting = 0;
    if (!words.empty()) {
        vcg2peval::RulesOnly rules(code, args[1]);
        if (!rules.ready()) {
            std::fprintf(stderr, "vclexgen: %s", rules.report().c_str());
            return 1;
        }
        if (!vcg2peval::PhonemizerStart(lang->voice)) {
            std::fprintf(stderr, "vclexgen: the phonemizer has no voice %s\n", lang->voice);
            return 1;
        }
        // Words are taken until the member overflows; then the largest
        // count that fits is searched.
        size_t checked = 0;
        bool full = false;
        for (const std::string& w : words) {
            ++n.looked;
            std::string htp, ipa;
            if (!vcg2peval::Phonemize(vcg2peval::ToUtf8(w), &ipa) || ipa.find(' ') != std::string::npos) {
                ++n.phonemizer;
                continue;
            }
            vcg2peval::Phones ref, got;
            int refStress = -1, gotStress = -1;
            if (!vclexgen::IpaPhones(*lang, *lex, ipa, &ref, &refStress)) {
                ++n.phonemizer;
                continue;
            }
            if (!rules.transcribe(w, &htp)) ++n.rulesRefused;
            // One syllable needs no stress mark to be right.
            else if (vclexgen::HtpPhones(*lang, *lex, htp, &got, &gotStress) && got == ref &&
                     (refStress < 0 || gotStress == refStress || vclexgen::VowelCount(*lex, ref) < 2)) {
                ++n.agree;
                continue;
            }
            const std::string codes = vclexgen::InternalCodes(*lex, ref, refStress);
            if (codes.empty()) {
                ++n.noCode;
                continue;
            }
            entries.push_back(vclexgen::Escape(w) + "\t" + vclexgen::Escape(codes));
            if (entries.size() - checked >= 256) {
                if (!vclexpack::pack(source(entries.size())).ok) {
                    full = true;
                    break;
                }
                checked = fitting = entries.size();
            }
        }
        n.candidates = entries.size();
        if (!full && vclexpack::pack(source(entries.size())).ok) {
            fitting = entries.size();
        } else {
            size_t lo = fitting, hi = entries.size();  // lo fits, hi does not
            while (hi - lo > 1) {
                const size_t mid = lo + (hi - lo) / 2;
                (vclexpack::pack(source(mid)).ok ? lo : hi) = mid;
            }
            fitting = lo;
            if (fitting < entries.size()) std::printf("%s lexicon %d is full: %s\n", code.c_str(), lex->member,
                                                      vclexpack::pack(source(fitting + 1)).error.c_str());
        }
    }
    n.written = fitting;

    std::ofstream out(outPath, std::ios::binary | std::ios::trunc);
    out << source(fitting);
    if (!out.flush()) {
        std::fprintf(stderr, "vclexgen: cannot write %s\n", outPath.c_str());
        return 1;
    }
    std::printf("%s lexicon %d: %zu hand entries, %zu words from %zu lines of the list", code.c_str(), lex->member,
                baseEntries.size(), n.written, n.lines);
    if (!wordsPath.empty()) {
        std::printf(
            "; left out: %zu outside the code page, %zu not plain lower-case words, %zu longer than the key, "
            "%zu repeated, %zu with letters outside the key alphabet, %zu with a first letter outside the "
            "member's buckets, %zu that the phonemizer could not give in the inventory, %zu without internal "
            "codes, %zu that did not fit, %zu not looked at (shorter words filled the member)",
            n.codePage, n.notPlain, n.tooLong, n.duplicate, n.alphabet, n.firstLetter, n.phonemizer, n.noCode,
            n.candidates - n.written, words.size() - n.looked);
        std::printf("; of the %zu words looked at, the rules already get %zu right", n.looked, n.agree);
        if (n.rulesRefused) std::printf(", %zu the rules refused", n.rulesRefused);
    }
    std::printf("\n");
    return 0;
}
