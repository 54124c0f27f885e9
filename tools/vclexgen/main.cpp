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

// Prints the usage text to the given stream: parseOptions sends it to stdout for -h/--help (exit
// 0) and to stderr for any argument it cannot use (exit 2).
void usage(std::FILE* to) {
    std::fprintf(to,
                 "usage: vclexgen [--words FILE [--latin1]] [--common FILE] [--base FILE] [--judged FILE]\n"
                 "                [--max-words N]\n"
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
                 "  outside FILE. --judged names the language's data README, whose\n"
                 "  \"```phonemizer-wrong\" block lists words the phonemizer reads wrong: like\n"
                 "  the language's function words, they never get a generated entry (the\n"
                 "  rules or the hand entries read them). Prints how many words went in\n"
                 "  and why the others did not.\n");
}

// 32-bit FNV-1a over the key's bytes; readWords uses it only to order words of equal length, so
// their order depends on the bytes and not on where they stood in the list.
uint32_t hashOf(const std::string& s) {
    uint32_t h = 2166136261u;
    for (char ch : s) h = (h ^ uint8_t(ch)) * 16777619u;
    return h;
}

// The whole file; false, said on stderr, when it cannot be read.
bool readFile(const std::string& path, std::string* text) {
    // Opened in binary so the bytes reach the parsers unchanged; readWords strips a trailing '\r'
    // itself.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "vclexgen: cannot read %s\n", path.c_str());
        return false;
    }
    std::ostringstream s;
    s << in.rdbuf();
    *text = s.str();
    return true;
}

// One lexicon member named on the command line; findMembers fills params for a template member or
// treeParams for a tree member, never both.
struct Member {
    int number = 0;
    bool tree = false;
    std::string output;
    const G2pLexParams* params = nullptr;
    const G2pTreeParams* treeParams = nullptr;
};

struct Options {
    std::string wordsPath, basePath, commonPath, judgedPath;
    bool latin1 = false;
    // No bound unless --max-words is given; writeMember compares it with the count of entries a
    // member has taken.
    size_t maxWords = SIZE_MAX;
    std::vector<Member> members;
    std::vector<std::string> args;  // LANG RULEDIR
};

// -1 when the program goes on, else its exit code.
int parseOptions(int argc, char** argv, Options* o) {
    // An option that takes a value matches only when a value follows it; "--words" as the last
    // argument falls through to the final branch and exits with usage.
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "-h" || a == "--help") {
            usage(stdout);
            return 0;
        } else if (a == "--words" && i + 1 < argc) {
            o->wordsPath = argv[++i];
        } else if (a == "--common" && i + 1 < argc) {
            o->commonPath = argv[++i];
        } else if (a == "--judged" && i + 1 < argc) {
            o->judgedPath = argv[++i];
        } else if (a == "--base" && i + 1 < argc) {
            o->basePath = argv[++i];
        } else if (a == "--member" && i + 1 < argc) {
            // atoi gives 0 for a non-numeric K, which findMembers then looks up like any other
            // number.
            o->members.push_back({std::atoi(argv[++i]), false, "", nullptr, nullptr});
        } else if (a == "--tree" && i + 1 < argc) {
            o->members.push_back({std::atoi(argv[++i]), true, "", nullptr, nullptr});
        } else if (a == "--max-words" && i + 1 < argc) {
            o->maxWords = size_t(std::strtoul(argv[++i], nullptr, 10));
        } else if (a == "-o" && i + 1 < argc && !o->members.empty() && o->members.back().output.empty()) {
            o->members.back().output = argv[++i];
        } else if (a == "--latin1") {
            o->latin1 = true;
        } else if (!a.empty() && a[0] != '-') {
            o->args.push_back(a);
        } else {
            usage(stderr);
            return 2;
        }
    }
    // Each member needs its own output; a member given with no -o after it makes the whole call a
    // usage error.
    const bool complete =
        std::all_of(o->members.begin(), o->members.end(), [](const Member& m) { return !m.output.empty(); });
    if (o->args.size() != 2 || o->members.empty() || !complete) {
        usage(stderr);
        return 2;
    }
    // -1 tells main to go on; 0 and 2 are exit codes.
    return -1;
}

// Each member's sizes from the language's tables: false for one it has not.
bool findMembers(const std::string& code, std::vector<Member>* members) {
    // Looks each member up in the table of its kind; the first member the language lacks stops the
    // run with its kind and number named.
    for (Member& m : *members) {
        if (m.tree) m.treeParams = vclexgen::FindTreeMember(code, m.number);
        else m.params = vclexgen::FindLexMember(code, m.number);
        if (!m.params && !m.treeParams) {
            std::fprintf(stderr, "vclexgen: %s has no %s lexicon %d\n", code.c_str(), m.tree ? "tree" : "template",
                         m.number);
            return false;
        }
    }
    return true;
}

// The hand-written entries, which come first: an equal key finds them.
struct Base {
    std::vector<std::string> entries, comments;
    std::set<std::string> keys;
    std::string symbols, first;
};

// An empty path means no hand entries and succeeds. Only lines with a TAB are entries, their
// escaped key unescaped to match list keys; lines starting with '#' are kept for the first
// member's header; all other lines are dropped. symbols collects each key after its first symbol
// and first its first symbol, so eligibleWords keeps both in the first member's alphabets.
bool readBase(const std::string& path, Base* base) {
    if (path.empty()) return true;
    std::string text;
    if (!readFile(path, &text)) return false;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (line.find('\t') != std::string::npos) {
            base->entries.push_back(line);
            const std::string key = vclexpack::unescape(line.substr(0, line.find('\t')));
            base->keys.insert(key);
            base->symbols += key.substr(std::min<size_t>(1, key.size()));
            base->first += key.substr(0, 1);
        } else if (!line.empty() && line[0] == '#') {
            base->comments.push_back(line);
        }
    }
    return true;
}

// The words to look at, everyday words first, then the shortest.
struct WordList {
    std::vector<std::string> words;
    // The everyday words' places in their list; the others come after them.
    std::map<std::string, size_t> commonRank;
    // A key's spelling as written, where the key spells it longer (German ß
    // as "ss"): the phonemizer reads the spelling.
    std::map<std::string, std::string> spelling;
    // Every usable key of the list, those left out included.
    std::set<std::string> all;
    size_t lines = 0, codePage = 0, notPlain = 0, duplicate = 0, ruleRead = 0;
};

// seen starts with the hand entries' keys, so a list word that has a hand entry is counted as
// repeated, or as judged once, and never judged again.
bool readWords(const Options& o, const vclexgen::LexLanguage& lex, const Base& base, WordList* list) {
    std::set<std::string> seen(base.keys);
    // Read by the rules or the hand entries in their sentence: never taken
    // from the phonemizer's reading of the word alone.
    std::set<std::string> ruleRead;
    if (!o.judgedPath.empty()) {
        std::string readme;
        if (!readFile(o.judgedPath, &readme)) return false;
        for (const std::string& w : vclexgen::JudgedWords(readme))
            ruleRead.insert(lex.key && !lex.key(w).empty() ? lex.key(w) : w);
    }
    const vclexgen::RuleWords ruleWords(lex);
    std::set<std::string> judgedSeen;

    // The everyday list is read before the word list so its words take the first ranks; a word in
    // both is kept from the everyday list and counted as repeated in the other. Only word-list
    // lines are counted, '#' lines are skipped only in the everyday list, and --latin1 applies
    // only to the word list.
    for (const bool common : {true, false}) {
        const std::string& path = common ? o.commonPath : o.wordsPath;
        if (path.empty()) continue;
        std::string text;
        if (!readFile(path, &text)) return false;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (line.empty() || (common && line[0] == '#')) continue;
            if (!common) ++list->lines;
            const std::string written = vclexgen::KeyOf(line, o.latin1 && !common);
            std::string key = written;
            if (!key.empty() && lex.key) key = lex.key(key);
            // all keeps every usable key, repeated and rule-read ones included, so deriveEntries
            // and IsListWord see words that are not judged.
            if (!key.empty() && vcg2peval::UsableWord(key)) list->all.insert(key);
            if (key.empty()) ++list->codePage;
            else if (!vcg2peval::UsableWord(key)) ++list->notPlain;
            else if (!seen.insert(key).second) {
                // A judged word with a hand entry is counted once, as judged.
                if (ruleRead.count(key) && base.keys.count(key) && judgedSeen.insert(key).second) ++list->ruleRead;
                else ++list->duplicate;
            } else if (ruleRead.count(key) || ruleWords.matches(key)) ++list->ruleRead;
            else {
                // Ranks follow first appearance: the first everyday word kept gets 0, the next 1,
                // and so on.
                if (common) list->commonRank.emplace(key, list->commonRank.size());
                // Recorded only when the key hook made the key longer than the written form, so
                // Judge phonemizes the written form instead.
                if (written.size() < key.size()) list->spelling.emplace(key, written);
                list->words.push_back(key);
            }
        }
    }
    const std::map<std::string, size_t>& rank = list->commonRank;
    // Everyday words come first in their rank order; every other word has rank SIZE_MAX and is
    // ordered by length, then by hashOf. For example everyday "het"(0) and "de"(1) come first as
    // ranked, then the other three-letter words in hash order, then the four-letter ones.
    // stable_sort keeps list order only where hashes collide.
    std::stable_sort(list->words.begin(), list->words.end(), [&](const std::string& a, const std::string& b) {
        const auto ra = rank.find(a), rb = rank.find(b);
        const size_t na = ra == rank.end() ? SIZE_MAX : ra->second;
        const size_t nb = rb == rank.end() ? SIZE_MAX : rb->second;
        if (na != nb) return na < nb;
        return a.size() != b.size() ? a.size() < b.size() : hashOf(a) < hashOf(b);
    });
    return true;
}

// Words of the list made of a hand entry's key and an ending the language
// derives (a diminutive) become hand entries too, with the hand entry's
// reading, in place of the phonemizer's.
void deriveEntries(const vclexgen::LexLanguage& lex, Base* base, WordList* list) {
    // Stems are taken from the entries as they stand before this loop, so a derived entry never
    // serves as a stem for another.
    if (!lex.derive) return;
    std::vector<std::pair<std::string, std::string>> stems;
    for (const std::string& e : base->entries) {
        const size_t tab = e.find('\t');
        stems.emplace_back(vclexpack::unescape(e.substr(0, tab)), vclexpack::unescape(e.substr(tab + 1)));
    }
    const vclexgen::RuleWords ruleWords(lex);
    std::set<std::string> derived;
    for (const auto& [key, codes] : stems) {
        // list->all is sorted, so upper_bound(key) starts just after the stem itself and the loop
        // runs while the key still starts with the stem: stem "huis" visits "huisje" with ending
        // "je" and stops at the first key without that prefix.
        for (auto it = list->all.upper_bound(key); it != list->all.end() && it->compare(0, key.size(), key) == 0;
             ++it) {
            // A word that already has an entry, including one derived from an earlier stem, keeps
            // it, so the first stem whose derive gives a reading wins.
            if (base->keys.count(*it) || ruleWords.matches(*it)) continue;
            const std::string reading = lex.derive(codes, it->substr(key.size()));
            if (reading.empty()) continue;
            base->entries.push_back(vclexgen::Escape(*it) + "\t" + vclexgen::Escape(reading));
            base->keys.insert(*it);
            base->symbols += it->substr(1);
            base->first += it->substr(0, 1);
            derived.insert(*it);
        }
    }
    // Derived words leave the judged list: their entries now come from the base, ahead of all
    // generated ones.
    std::erase_if(list->words, [&](const std::string& w) { return derived.count(w) != 0; });
    if (!derived.empty())
        std::printf("%s: %zu words of the list derived from hand entries\n", lex.code, derived.size());
}

// What became of a word once looked at.
enum class Verdict { Entry, RulesAgree, RulesKept, NoPhonemes, NoCodes };
struct Judged {
    Verdict verdict;
    std::string entry;  // the source line, for Entry
};

// Rules against phonemizer, once per word.
class Judge {
public:
    // plain: the rules without the split lexicon, for splitWins; else nullptr.
    Judge(const vcg2peval::Language& lang, const vclexgen::LexLanguage& lex, vcg2peval::RulesOnly* rules,
          vcg2peval::RulesOnly* plain, const std::map<std::string, std::string>& spelling)
        : m_lang(lang), m_lex(lex), m_rules(rules), m_plain(plain), m_spelling(spelling) {}

    // Memoized: each word is judged once for all members, and the reference returned stays valid
    // because std::map nodes do not move. The default NoPhonemes stands when phonemizing fails,
    // the IPA holds a space (read as several words), or a phone lies outside the inventory. mend
    // runs before the comparison so the rules are weighed against the mended reading. With plain,
    // a word whose split transcription differs from the plain rules' is kept for the rules. Codes
    // are made only when an entry would follow, and "" from them gives NoCodes.
    const Judged& operator()(const std::string& w) {
        auto it = m_judged.find(w);
        if (it != m_judged.end()) return it->second;
        Judged j{Verdict::NoPhonemes, ""};
        std::string htp, ipa;
        vcg2peval::Phones ref, got;
        int refStress = -1, gotStress = -1;
        const auto written = m_spelling.find(w);
        if (vcg2peval::Phonemize(vcg2peval::ToUtf8(written == m_spelling.end() ? w : written->second), &ipa) &&
            ipa.find(' ') == std::string::npos && vclexgen::IpaPhones(m_lang, m_lex, ipa, &ref, &refStress, w)) {
            if (m_lex.mend) m_lex.mend(ref, refStress, w);
            const bool read = m_rules->transcribe(w, &htp) && vclexgen::HtpPhones(m_lang, m_lex, htp, &got, &gotStress);
            const bool agree = read && vclexgen::SameReading(m_lex, ref, refStress, got, gotStress);
            std::string unsplit;
            const bool split = read && !agree && m_plain && m_plain->transcribe(w, &unsplit) && unsplit != htp;
            const bool kept = read && !agree &&
                              (split || (m_lex.rulesRight && m_lex.rulesRight(m_lex, ref, refStress, got, gotStress, w)));
            const std::string codes = agree || kept ? "" : vclexgen::InternalCodes(m_lex, ref, refStress, w);
            if (agree) j = {Verdict::RulesAgree, ""};
            else if (kept) j = {Verdict::RulesKept, ""};
            else if (codes.empty()) j = {Verdict::NoCodes, ""};
            else j = {Verdict::Entry, vclexgen::Escape(w) + "\t" + vclexgen::Escape(codes)};
        }
        return m_judged.emplace(w, j).first->second;
    }
    // The count of words judged so far across all members, which writeMember checks against
    // lookLimit.
    size_t size() const { return m_judged.size(); }
    bool seen(const std::string& w) const { return m_judged.count(w) != 0; }

private:
    const vcg2peval::Language& m_lang;
    const vclexgen::LexLanguage& m_lex;
    vcg2peval::RulesOnly* m_rules;
    vcg2peval::RulesOnly* m_plain;
    const std::map<std::string, std::string>& m_spelling;
    std::map<std::string, Judged> m_judged;
};

// One member's words: those not placed yet that its keys can hold, by
// their length, the symbols after the first (a template's key alphabet, a
// tree's span check) and the first symbols (a template's buckets, a tree's
// first classes).
struct Eligible {
    std::vector<std::string> words;
    std::string alphabet;  // a template's
    size_t tooLong = 0, outsideAlphabet = 0, outsideFirst = 0;
};

// Placed words are skipped; a word longer than the member's keys counts as tooLong; the rest are
// candidates for the alphabets. A template key alphabet holds at most 2^keyWidth - 1 symbols, 31
// for keyWidth 5, and only the first member is forced to include the hand entries' symbols. A word
// failing the symbol test counts as outsideAlphabet even when its first symbol is also missing;
// only words passing both tests are returned, in the list's order.
Eligible eligibleWords(const Member& m, bool first, const Base& base, const std::vector<std::string>& words,
                       const std::set<std::string>& placed) {
    Eligible e;
    const size_t maxKey = m.tree ? m.treeParams->maxSymbols : m.params->maxKeyLength;
    const size_t firstLimit = m.tree ? m.treeParams->firstClasses : m.params->buckets;
    std::vector<std::string> candidates;
    for (const std::string& w : words) {
        if (placed.count(w)) continue;
        if (w.size() > maxKey) ++e.tooLong;
        else candidates.push_back(w);
    }
    const std::string always = first ? base.symbols : "";
    e.alphabet = m.tree ? "" : vclexgen::Alphabet(candidates, always, (size_t(1) << m.params->keyWidth) - 1);
    const std::string firsts = vclexgen::Alphabet(candidates, first ? base.first : "", firstLimit, true);
    for (const std::string& w : candidates) {
        const bool fits = m.tree ? vclexgen::TreeKeySymbols(*m.treeParams, w)
                                 : std::all_of(w.begin() + 1, w.end(), [&](char c) {
                                       return e.alphabet.find(c) != std::string::npos;
                                   });
        if (!fits) ++e.outsideAlphabet;
        else if (firsts.find(w[0]) == std::string::npos) ++e.outsideFirst;
        else e.words.push_back(w);
    }
    return e;
}

// Everything before the generated entries: the generator line, the base's comments (first member
// only), the member line, the escaped key alphabet for a template, then the hand entries (first
// member only). MemberFill packs this header with its first N entries, so source(0) is the base
// alone.
std::string memberHeader(const Options& o, const Member& m, bool first, const Base& base,
                         const std::string& alphabet) {
    const std::string& code = o.args[0];
    std::string header = "# Generated by vclexgen";
    header += o.wordsPath.empty() ? " without a word list" : " from " + o.wordsPath;
    header += ": the words the rules transcribe otherwise than the phonemizer.\n";
    if (first)
        for (const std::string& c : base.comments) header += c + "\n";
    header += "member " + code + " " + std::to_string(m.number) + "\n";
    if (!m.tree) {
        header += "alphabet";
        for (char c : alphabet) header += " " + vclexgen::Escape(std::string(1, c));
        header += "\n";
    }
    if (first)
        for (const std::string& e : base.entries) header += e + "\n";
    return header;
}

// Fills one member from its eligible words and writes its source: false
// when the base does not pack or the file cannot be written.
bool writeMember(const Options& o, const vclexgen::LexLanguage& lex, const Member& m, bool first, const Base& base,
                 const WordList& list, Judge& judge, std::set<std::string>* placed) {
    const std::string& code = o.args[0];
    const Eligible eligible = eligibleWords(m, first, base, list.words, *placed);
    const std::string header = memberHeader(o, m, first, base, eligible.alphabet);

    const vclexgen::MemberFill::PackFn pack = m.tree ? &vctreepack::pack : &vclexpack::pack;
    vclexgen::MemberFill fill(pack, header, m.tree, m.tree ? 0 : m.params->pointerWidth);
    // The hand entries must pack on their own; otherwise the run fails naming the base file,
    // before any word is judged.
    if (first && !base.entries.empty()) {
        if (const vclexpack::Result r = pack(fill.source(0)); !r.ok) {
            std::fprintf(stderr, "vclexgen: %s: %s\n", o.basePath.c_str(), r.error.c_str());
            return false;
        }
    }
    // Words are taken until the member overflows; then the largest count
    // that fits is searched.
    std::vector<std::string> entryWords;
    size_t looked = 0, agree = 0, kept = 0, noPhonemes = 0, noCodes = 0, refused = 0, lengthFull = 0;
    // A template record's bucket starts bound the keys of one length.
    const uint8_t startBits = m.tree ? 0 : m.params->startBits;
    // A template's bucket start field allows at most 2^startBits - 1 keys of one length, 15 for
    // startBits 4; 0 or 32 and more give no bound. Hand entries of the first member count toward
    // it.
    const size_t perLength = startBits && startBits < 32 ? (size_t(1) << startBits) - 1 : SIZE_MAX;
    std::map<size_t, size_t> ofLength;
    if (first)
        for (const std::string& k : base.keys) ++ofLength[k.size()];
    for (const std::string& w : eligible.words) {
        // taken counts entries added to this member, so --max-words bounds each member separately.
        if (fill.taken() >= o.maxWords) break;
        // Once lookLimit words have been judged, the loop stops at the first unjudged word; words
        // an earlier member already judged still pass, their verdicts cached.
        if (lex.lookLimit && judge.size() >= lex.lookLimit && !judge.seen(w)) break;
        // A word over its length's bound is skipped without being judged, and stays free for a
        // later member.
        if (ofLength[w.size()] >= perLength) {
            ++lengthFull;
            continue;
        }
        ++looked;
        const Judged& j = judge(w);
        if (j.verdict == Verdict::RulesAgree) ++agree;
        else if (j.verdict == Verdict::RulesKept) ++kept;
        else if (j.verdict == Verdict::NoPhonemes) ++noPhonemes;
        else if (j.verdict == Verdict::NoCodes) ++noCodes;
        if (j.verdict != Verdict::Entry) continue;
        std::string entry = j.entry;
        // A tree replaces only the codes after the TAB with the hook's output; the escaped key and
        // TAB stay as they were.
        if (m.tree && lex.treeOutput) {
            const size_t tab = entry.find('\t');
            entry = entry.substr(0, tab + 1) +
                    vclexgen::Escape(lex.treeOutput(vclexpack::unescape(entry.substr(tab + 1))));
        }
        if (!fill.accepts(entry)) {
            ++refused;
            continue;
        }
        // entryWords follows the order of add, so its first `fitting` words are exactly those the
        // written source holds.
        entryWords.push_back(w);
        ++ofLength[w.size()];
        // add returns false once the member is known full; words not looked at stay unplaced for
        // the next member.
        if (!fill.add(entry)) break;
    }
    std::string full;
    // Only the fitting entries are placed; those taken beyond them return to the pool of later
    // members.
    const size_t fitting = fill.finish(&full);
    for (size_t i = 0; i < fitting; ++i) placed->insert(entryWords[i]);

    // The source is written even when no list word fit, so each member named gets its file.
    std::ofstream out(m.output, std::ios::binary | std::ios::trunc);
    out << fill.source(fitting);
    if (!out.flush()) {
        std::fprintf(stderr, "vclexgen: cannot write %s\n", m.output.c_str());
        return false;
    }
    // "did not fit" is taken minus fitting; "not looked at" is the eligible words neither judged
    // nor skipped for their length.
    std::printf("%s %slexicon %d: %zu hand entries and %zu words", code.c_str(), m.tree ? "tree " : "", m.number,
                first ? base.entries.size() : size_t(0), fitting);
    if (!list.words.empty())
        std::printf("; of the %zu words looked at, the rules already get %zu right, %zu kept where the phonemizer is known wrong, %zu have no phonemes in the "
                    "inventory, %zu no codes; left for later: %zu longer than the key, %zu with letters outside "
                    "the key alphabet, %zu with a first letter outside the member's first letters, %zu that did not "
                    "fit, %zu refused by the member, %zu beyond the keys of one length the member counts, "
                    "%zu not looked at%s%s",
                    looked, agree, kept, noPhonemes, noCodes, eligible.tooLong, eligible.outsideAlphabet,
                    eligible.outsideFirst, fill.taken() - fitting, refused, lengthFull,
                    eligible.words.size() - looked - lengthFull, full.empty() ? "" : "; full: ", full.c_str());
    std::printf("\n");
    return true;
}

}  // namespace

// The order matters: derived entries need the list's full key set, SetListWords follows them for
// the hooks that look up parts, and the rules and phonemizer start only when there are words to
// judge. Otherwise Judge holds null rules, never called because no member has eligible words.
int main(int argc, char** argv) {
    Options o;
    if (const int status = parseOptions(argc, argv, &o); status >= 0) return status;
    const std::string& code = o.args[0];
    const vclexgen::LexLanguage* lex = vclexgen::FindLexLanguage(code);
    const vcg2peval::Language* lang = vcg2peval::FindLanguage(code);
    if (!lex || !lang) {
        std::fprintf(stderr, "vclexgen: no lexicon is generated for the language %s\n", code.c_str());
        return 2;
    }
    if (!findMembers(code, &o.members)) return 2;

    Base base;
    WordList list;
    if (!readBase(o.basePath, &base) || !readWords(o, *lex, base, &list)) return 1;
    deriveEntries(*lex, &base, &list);
    vclexgen::SetListWords(list.all);
    if (!o.commonPath.empty())
        std::printf("%s: %zu everyday words of %s looked at first\n", code.c_str(), list.commonRank.size(),
                    o.commonPath.c_str());
    std::printf("%s: %zu lines of %s; left out: %zu outside the code page, %zu not plain lower-case words "
                "(names, abbreviations, other signs), %zu repeated, %zu function words and words the phonemizer "
                "reads wrong (the rules and hand entries read them)\n",
                code.c_str(), list.lines, o.wordsPath.empty() ? "no word list" : o.wordsPath.c_str(), list.codePage,
                list.notPlain, list.duplicate, list.ruleRead);

    std::unique_ptr<vcg2peval::RulesOnly> rules, plain;
    if (!list.words.empty()) {
        rules = std::make_unique<vcg2peval::RulesOnly>(code, o.args[1], false, lex->splitTree);
        if (!rules->ready()) {
            std::fprintf(stderr, "vclexgen: %s", rules->report().c_str());
            return 1;
        }
        // The plain rules, built without the split tree, exist only for splitWins with a split
        // tree; Judge compares both transcriptions.
        if (lex->splitWins && lex->splitTree > 0) {
            plain = std::make_unique<vcg2peval::RulesOnly>(code, o.args[1], false);
            if (!plain->ready()) {
                std::fprintf(stderr, "vclexgen: %s", plain->report().c_str());
                return 1;
            }
        }
        if (!vcg2peval::PhonemizerStart(lang->voice)) {
            std::fprintf(stderr, "vclexgen: the phonemizer has no voice %s\n", lang->voice);
            return 1;
        }
    }
    Judge judge(*lang, *lex, rules.get(), plain.get(), list.spelling);
    std::set<std::string> placed;
    // Only the first member gets the hand entries and their symbols; placed carries across members
    // so each word goes into at most one, the leftovers moving on to the next.
    for (size_t mi = 0; mi < o.members.size(); ++mi)
        if (!writeMember(o, *lex, o.members[mi], mi == 0, base, list, judge, &placed)) return 1;
    // The words not placed are those the rules read, judged or not, plus any that fit in no
    // member.
    if (!list.words.empty())
        std::printf("%s: %zu words in the lexicons; the rules read the other %zu words of the list\n", code.c_str(),
                    placed.size(), list.words.size() - placed.size());
    return 0;
}
