// vclexgen: writes the sources (for vclexpack) of a language's word
// lexicons from a word list: the words its letter-to-sound rules get wrong,
// transcribed by the libespeak-ng phonemizer in the rule program's own
// codes, shortest first, as many as each lexicon member holds.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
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
#include "treepack.h"

namespace {

void usage(std::FILE* to) {
    std::fprintf(to,
                 "usage: vclexgen [--words FILE [--latin1]] [--common FILE] [--base FILE] [--max-words N]\n"
                 "                (--member K | --tree K) -o OUTPUT [... -o OUTPUT ...] LANG RULEDIR\n"
                 "  LANG is a language code (ITI); RULEDIR holds its modulea.vcrm and moduleb.vcrm. Writes\n"
                 "  the source of each lexicon member K given: the entries of the --base\n"
                 "  source first (into the first member), then the words of FILE (one a\n"
                 "  line, UTF-8, or ISO-8859-1 with --latin1) that the rules transcribe\n"
                 "  otherwise than the phonemizer, shortest first, as many as the member\n"
                 "  holds; the words left over go to the next member. --member names a\n"
                 "  lexicon of the template kind (source for vclexpack), --tree a tree\n"
                 "  lexicon (source for vctreepack). --max-words bounds how many words each\n"
                 "  member takes from the list. --common names everyday words (UTF-8, one a\n"
                 "  line, most common first) that are looked at before all others, in or\n"
                 "  outside FILE. Prints how many words went in and why the\n"
                 "  others did not.\n");
}

uint32_t hashOf(const std::string& s) {
    uint32_t h = 2166136261u;
    for (char ch : s) h = (h ^ uint8_t(ch)) * 16777619u;
    return h;
}

std::string readAll(const std::string& path, bool* ok) {
    std::ifstream in(path, std::ios::binary);
    *ok = bool(in);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

struct Member {
    int number = 0;
    bool tree = false;
    std::string output;
    const G2pLexParams* params = nullptr;
    const G2pTreeParams* treeParams = nullptr;
};

// What became of a word once looked at.
enum class Verdict { Entry, RulesAgree, NoPhonemes, NoCodes };
struct Judged {
    Verdict verdict;
    std::string entry;  // the source line, for Entry
};

}  // namespace

int main(int argc, char** argv) {
    std::string wordsPath, basePath, commonPath;
    bool latin1 = false;
    size_t maxWords = SIZE_MAX;
    std::vector<Member> members;
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "-h" || a == "--help") {
            usage(stdout);
            return 0;
        } else if (a == "--words" && i + 1 < argc) {
            wordsPath = argv[++i];
        } else if (a == "--common" && i + 1 < argc) {
            commonPath = argv[++i];
        } else if (a == "--base" && i + 1 < argc) {
            basePath = argv[++i];
        } else if (a == "--member" && i + 1 < argc) {
            members.push_back({std::atoi(argv[++i]), false, "", nullptr, nullptr});
        } else if (a == "--tree" && i + 1 < argc) {
            members.push_back({std::atoi(argv[++i]), true, "", nullptr, nullptr});
        } else if (a == "--max-words" && i + 1 < argc) {
            maxWords = size_t(std::strtoul(argv[++i], nullptr, 10));
        } else if (a == "-o" && i + 1 < argc && !members.empty() && members.back().output.empty()) {
            members.back().output = argv[++i];
        } else if (a == "--latin1") {
            latin1 = true;
        } else if (!a.empty() && a[0] != '-') {
            args.push_back(a);
        } else {
            usage(stderr);
            return 2;
        }
    }
    const bool complete = std::all_of(members.begin(), members.end(), [](const Member& m) { return !m.output.empty(); });
    if (args.size() != 2 || members.empty() || !complete) {
        usage(stderr);
        return 2;
    }
    const std::string& code = args[0];
    const vclexgen::LexLanguage* lex = vclexgen::FindLexLanguage(code);
    const vcg2peval::Language* lang = vcg2peval::FindLanguage(code);
    if (!lex || !lang) {
        std::fprintf(stderr, "vclexgen: no lexicon is generated for the language %s\n", code.c_str());
        return 2;
    }
    for (Member& m : members) {
        if (m.tree) m.treeParams = vclexgen::FindTreeMember(code, m.number);
        else m.params = vclexgen::FindLexMember(code, m.number);
        if (!m.params && !m.treeParams) {
            std::fprintf(stderr, "vclexgen: %s has no %s lexicon %d\n", code.c_str(), m.tree ? "tree" : "template",
                         m.number);
            return 2;
        }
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

    size_t lines = 0, codePage = 0, notPlain = 0, duplicate = 0;
    std::vector<std::string> words;
    // The everyday words' places in their list; the others come after them.
    std::map<std::string, size_t> commonRank;
    // A key's spelling as written, where the key spells it longer (German ß as
    // "ss"): the phonemizer reads the spelling.
    std::map<std::string, std::string> spelling;
    std::set<std::string> seen(baseKeys);
    for (const bool common : {true, false}) {
        const std::string& path = common ? commonPath : wordsPath;
        if (path.empty()) continue;
        bool ok = false;
        const std::string text = readAll(path, &ok);
        if (!ok) {
            std::fprintf(stderr, "vclexgen: cannot read %s\n", path.c_str());
            return 1;
        }
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (line.empty() || (common && line[0] == '#')) continue;
            if (!common) ++lines;
            const std::string written = vclexgen::KeyOf(line, latin1 && !common);
            std::string key = written;
            if (!key.empty() && lex->key) key = lex->key(key);
            if (key.empty()) ++codePage;
            else if (!vcg2peval::UsableWord(key)) ++notPlain;
            else if (!seen.insert(key).second) ++duplicate;
            else {
                if (common) commonRank.emplace(key, commonRank.size());
                if (written.size() < key.size()) spelling.emplace(key, written);
                words.push_back(key);
            }
        }
    }
    std::stable_sort(words.begin(), words.end(), [&](const std::string& a, const std::string& b) {
        const auto ra = commonRank.find(a), rb = commonRank.find(b);
        const size_t na = ra == commonRank.end() ? SIZE_MAX : ra->second;
        const size_t nb = rb == commonRank.end() ? SIZE_MAX : rb->second;
        if (na != nb) return na < nb;
        return a.size() != b.size() ? a.size() < b.size() : hashOf(a) < hashOf(b);
    });
    if (!commonPath.empty())
        std::printf("%s: %zu everyday words of %s looked at first\n", code.c_str(), commonRank.size(), commonPath.c_str());
    std::printf("%s: %zu lines of %s; left out: %zu outside the code page, %zu not plain lower-case words "
                "(names, abbreviations, other signs), %zu repeated\n",
                code.c_str(), lines, wordsPath.empty() ? "no word list" : wordsPath.c_str(), codePage, notPlain,
                duplicate);

    std::unique_ptr<vcg2peval::RulesOnly> rules;
    if (!words.empty()) {
        rules = std::make_unique<vcg2peval::RulesOnly>(code, args[1]);
        if (!rules->ready()) {
            std::fprintf(stderr, "vclexgen: %s", rules->report().c_str());
            return 1;
        }
        if (!vcg2peval::PhonemizerStart(lang->voice)) {
            std::fprintf(stderr, "vclexgen: the phonemizer has no voice %s\n", lang->voice);
            return 1;
        }
    }
    std::map<std::string, Judged> judged;
    auto judge = [&](const std::string& w) -> const Judged& {
        auto it = judged.find(w);
        if (it != judged.end()) return it->second;
        Judged j{Verdict::NoPhonemes, ""};
        std::string htp, ipa;
        vcg2peval::Phones ref, got;
        int refStress = -1, gotStress = -1;
        const auto written = spelling.find(w);
        if (vcg2peval::Phonemize(vcg2peval::ToUtf8(written == spelling.end() ? w : written->second), &ipa) && ipa.find(' ') == std::string::npos &&
            vclexgen::IpaPhones(*lang, *lex, ipa, &ref, &refStress)) {
            const bool agree = rules->transcribe(w, &htp) && vclexgen::HtpPhones(*lang, *lex, htp, &got, &gotStress) &&
                               vclexgen::SameReading(*lex, ref, refStress, got, gotStress);
            const std::string codes = agree ? "" : vclexgen::InternalCodes(*lex, ref, refStress);
            if (agree) j = {Verdict::RulesAgree, ""};
            else if (codes.empty()) j = {Verdict::NoCodes, ""};
            else j = {Verdict::Entry, vclexgen::Escape(w) + "\t" + vclexgen::Escape(codes)};
        }
        return judged.emplace(w, j).first->second;
    };

    std::set<std::string> placed;
    for (size_t mi = 0; mi < members.size(); ++mi) {
        const Member& m = members[mi];
        const bool first = mi == 0;
        // What this member's keys can hold: their length, the symbols after
        // the first (a template's key alphabet, a tree's span check), the
        // first symbols (a template's buckets, a tree's first classes).
        const size_t maxKey = m.tree ? m.treeParams->maxSymbols : m.params->maxKeyLength;
        const size_t firstLimit = m.tree ? m.treeParams->firstClasses : m.params->buckets;
        size_t tooLong = 0, outsideAlphabet = 0, outsideFirst = 0;
        std::vector<std::string> eligible;
        for (const std::string& w : words) {
            if (placed.count(w)) continue;
            if (w.size() > maxKey) ++tooLong;
            else eligible.push_back(w);
        }
        const std::string always = first ? baseSymbols : "";
        const std::string alphabet =
            m.tree ? "" : vclexgen::Alphabet(eligible, always, (size_t(1) << m.params->keyWidth) - 1);
        const std::string firsts = vclexgen::Alphabet(eligible, first ? baseFirst : "", firstLimit, true);
        {
            std::vector<std::string> kept;
            for (const std::string& w : eligible) {
                const bool fits =
                    m.tree ? vclexgen::TreeKeySymbols(*m.treeParams, w)
                           : std::all_of(w.begin() + 1, w.end(),
                                         [&](char c) { return alphabet.find(c) != std::string::npos; });
                if (!fits) ++outsideAlphabet;
                else if (firsts.find(w[0]) == std::string::npos) ++outsideFirst;
                else kept.push_back(w);
            }
            eligible.swap(kept);
        }

        std::string header = "# Generated by vclexgen";
        header += wordsPath.empty() ? " without a word list" : " from " + wordsPath;
        header += ": the words the rules transcribe otherwise than the phonemizer.\n";
        if (first)
            for (const std::string& c : baseComments) header += c + "\n";
        header += "member " + code + " " + std::to_string(m.number) + "\n";
        if (!m.tree) {
            header += "alphabet";
            for (char c : alphabet) header += " " + vclexgen::Escape(std::string(1, c));
            header += "\n";
        }
        if (first)
            for (const std::string& e : baseEntries) header += e + "\n";

        const vclexgen::MemberFill::PackFn pack = m.tree ? &vctreepack::pack : &vclexpack::pack;
        vclexgen::MemberFill fill(pack, header, m.tree, m.tree ? 0 : m.params->pointerWidth);
        if (first && !baseEntries.empty()) {
            if (const vclexpack::Result r = pack(fill.source(0)); !r.ok) {
                std::fprintf(stderr, "vclexgen: %s: %s\n", basePath.c_str(), r.error.c_str());
                return 1;
            }
        }
        // Words are taken until the member overflows; then the largest count
        // that fits is searched.
        std::vector<std::string> entryWords;
        size_t looked = 0, agree = 0, noPhonemes = 0, noCodes = 0, refused = 0, lengthFull = 0;
        // A template record's bucket starts bound the keys of one length.
        const uint8_t startBits = m.tree ? 0 : m.params->startBits;
        const size_t perLength = startBits && startBits < 32 ? (size_t(1) << startBits) - 1 : SIZE_MAX;
        std::map<size_t, size_t> ofLength;
        if (first)
            for (const std::string& k : baseKeys) ++ofLength[k.size()];
        for (const std::string& w : eligible) {
            if (fill.taken() >= maxWords) break;
            if (lex->lookLimit && judged.size() >= lex->lookLimit && !judged.count(w)) break;
            if (ofLength[w.size()] >= perLength) {
                ++lengthFull;
                continue;
            }
            ++looked;
            const Judged& j = judge(w);
            if (j.verdict == Verdict::RulesAgree) ++agree;
            else if (j.verdict == Verdict::NoPhonemes) ++noPhonemes;
            else if (j.verdict == Verdict::NoCodes) ++noCodes;
            if (j.verdict != Verdict::Entry) continue;
            std::string entry = j.entry;
            if (m.tree && lex->treeOutput) {
                const size_t tab = entry.find('\t');
                entry = entry.substr(0, tab + 1) +
                        vclexgen::Escape(lex->treeOutput(vclexpack::unescape(entry.substr(tab + 1))));
            }
            if (!fill.accepts(entry)) {
                ++refused;
                continue;
            }
            entryWords.push_back(w);
            ++ofLength[w.size()];
            if (!fill.add(entry)) break;
        }
        std::string full;
        const size_t fitting = fill.finish(&full);
        for (size_t i = 0; i < fitting; ++i) placed.insert(entryWords[i]);

        std::ofstream out(m.output, std::ios::binary | std::ios::trunc);
        out << fill.source(fitting);
        if (!out.flush()) {
            std::fprintf(stderr, "vclexgen: cannot write %s\n", m.output.c_str());
            return 1;
        }
        std::printf("%s %slexicon %d: %zu hand entries and %zu words", code.c_str(), m.tree ? "tree " : "", m.number,
                    first ? baseEntries.size() : size_t(0), fitting);
        if (!words.empty())
            std::printf("; of the %zu words looked at, the rules already get %zu right, %zu have no phonemes in the "
                        "inventory, %zu no codes; left for later: %zu longer than the key, %zu with letters outside "
                        "the key alphabet, %zu with a first letter outside the member's first letters, %zu that did not "
                        "fit, %zu refused by the member, %zu beyond the keys of one length the member counts, "
                        "%zu not looked at%s%s",
                        looked, agree, noPhonemes, noCodes, tooLong, outsideAlphabet, outsideFirst,
                        fill.taken() - fitting, refused, lengthFull, eligible.size() - looked - lengthFull,
                        full.empty() ? "" : "; full: ", full.c_str());
        std::printf("\n");
    }
    if (!words.empty())
        std::printf("%s: %zu words in the lexicons; the rules read the other %zu words of the list\n", code.c_str(),
                    placed.size(), words.size() - placed.size());
    return 0;
}
