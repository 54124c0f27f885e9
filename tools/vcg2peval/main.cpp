// vcg2peval: how far a language's letter-to-sound rules alone agree with
// the libespeak-ng phonemizer on held-out words of a word list.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "compare.h"
#include "kit.h"
#include "kit_session.h"
#include "phonemizer.h"
#include "prose.h"
#include "rules_only.h"

namespace {

// The first form scores words from a list, the second scores sentences read by the rules, and the
// third scores sentences read through the kit.
void usage(std::FILE* to) {
    std::fprintf(to,
                 "usage: vcg2peval [--count N] [--show N] [--all | --whole] [--lexicons] LANG DATADIR WORDLIST\n"
                 "  LANG is ITI, SWS, FRF, GED, SPE or DUB; DATADIR holds the language's modulea.vcrm and\n"
                 "  moduleb.vcrm (its lexicons are used with --lexicons only); WORDLIST has one word a\n"
                 "  line, in UTF-8 or ISO-8859-1. Takes N held-out words (default 500:\n"
                 "  words whose hash puts them outside the words the rules were written\n"
                 "  from; --all takes the others instead), transcribes each with the\n"
                 "  rules and with the phonemizer, and prints the phone agreement.\n"
                 "  --whole takes the N words from the whole list.\n"
                 "  --show N prints the first N words that differ.\n"
                 "usage: vcg2peval --prose FILE [--lexicons] [--judged README] [--min P] LANG DATADIR\n"
                 "  Reads FILE (UTF-8 sentences of everyday prose, one a line; '#' starts a\n"
                 "  comment) with the language's module and with the phonemizer, prints every\n"
                 "  word whose readings differ (phones and main stress) and the share of\n"
                 "  words that agree; exits 1 when that share is below P percent. The words\n"
                 "  of README's judged block agree only where read as listed there.\n"
                 "usage: vcg2peval --kit FILE [--vcsay PROGRAM] [--judged README] [--min P] LANG DATADIR\n"
                 "  Reads each sentence of FILE through the kit as vcsay -p does (one instance of the\n"
                 "  speech server for them all; with --vcsay, a run of PROGRAM -p -l LANG for each;\n"
                 "  the registry and runtime folder as the environment sets them) and with the\n"
                 "  phonemizer as a whole sentence, and compares them word by word. The words of\n"
                 "  README's block \"```phonemizer-wrong\" count as right where the kit reads them as\n"
                 "  listed, and as wrong otherwise.\n");
}

// The judged list of README ("" for none); false, with a message, when it
// cannot be read or has lines that are not three fields.
bool LoadJudged(const std::string& path, vcg2peval::Judged* judged) {
    // An empty path means there is no judged list, and that is not an error.
    if (path.empty()) return true;
    std::ifstream readme(path, std::ios::binary);
    if (!readme) {
        std::fprintf(stderr, "vcg2peval: cannot read %s\n", path.c_str());
        return false;
    }
    *judged = vcg2peval::ReadJudged(std::string(std::istreambuf_iterator<char>(readme), {}));
    for (const std::string& bad : judged->bad)
        std::fprintf(stderr, "vcg2peval: %s: not a line of three fields: %s\n", path.c_str(), bad.c_str());
    // Any malformed line makes loading fail after every such line has been reported.
    return judged->bad.empty();
}

int prose(const vcg2peval::Language& lang, vcg2peval::RulesOnly& rules, const std::string& path,
          const std::string& judgedPath, double min) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "vcg2peval: cannot read %s\n", path.c_str());
        return 1;
    }
    vcg2peval::Judged judged;
    if (!LoadJudged(judgedPath, &judged)) return 1;
    vcg2peval::ProseTally tally;
    // Strips a trailing '\r' so that files with CRLF line ends read like LF ones; empty lines and
    // lines starting with '#' are skipped.
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        vcg2peval::ReadSentence(lang, rules, judged, line, &tally);
    }
    for (const vcg2peval::WordVerdict& v : tally.differing)
        std::printf("%-20s module %-30s phonemizer %s%s\n", v.word.c_str(), v.ours.c_str(), v.theirs.c_str(),
                    v.judged ? " (judged: not as listed)" : "");
    std::printf("%s prose: %zu words, %zu agree (%.1f%%), %zu differ", lang.code, tally.words, tally.agree,
                tally.share(), tally.words - tally.agree);
    if (tally.judgedRight + tally.judgedWrong)
        std::printf("; %zu judged words right, %zu wrong", tally.judgedRight, tally.judgedWrong);
    if (tally.refused) std::printf(", %zu refused", tally.refused);
    std::printf("\n");
    // The 1e-9 keeps a share that rounding leaves just below an exact threshold, such as
    // 89.9999999 against 90, from failing.
    return tally.share() + 1e-9 < min ? 1 : 0;
}

// Reads one sentence through the kit: its transcription, or false with why not.
using KitReader = std::function<bool(const std::string& utf8, std::string* out, std::string* err)>;

// Uses read to get each sentence's transcription from the kit and scores it with JudgeSentence. A
// sentence the kit does not read is reported on stderr, listed in tally.failed and skipped.
int kit(const vcg2peval::Language& lang, vcg2peval::RulesOnly& rules, const std::string& path,
        const KitReader& read, const std::string& judgedPath, double min) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "vcg2peval: cannot read %s\n", path.c_str());
        return 1;
    }
    vcg2peval::Judged judged;
    if (!LoadJudged(judgedPath, &judged)) return 1;
    vcg2peval::KitTally tally;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        std::string out, err;
        if (!read(line, &out, &err)) {
            // Ensures the message ends with a newline, since the format string has none after it.
            if (!err.empty() && err.back() != '\n') err += '\n';
            std::fprintf(stderr, "vcg2peval: the kit did not read \"%s\": %s", line.c_str(), err.c_str());
            tally.failed.push_back(line);
            continue;
        }
        vcg2peval::JudgeSentence(lang, rules, judged, line, out, &tally);
    }
    for (const vcg2peval::KitVerdict& v : tally.differing)
        std::printf("%-20s kit %-30s phonemizer %s%s\n", v.word.empty() ? "(read)" : v.word.c_str(), v.ours.c_str(),
                    v.theirs.c_str(), v.judged ? " (judged: not as listed)" : "");
    std::printf("%s through the kit: %zu words, %zu right (%.1f%%), %zu wrong; %zu judged words right, %zu wrong",
                lang.code, tally.words, tally.agree, tally.share(), tally.words - tally.agree, tally.judgedRight,
                tally.judgedWrong);
    if (!tally.failed.empty()) std::printf(", %zu sentences not read", tally.failed.size());
    std::printf("\n");
    // The run fails with 1 when any sentence went unread or when the share is below min.
    return !tally.failed.empty() || tally.share() + 1e-9 < min ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    int count = 500, show = 0;
    bool all = false, whole = false, lexicons = false;
    std::string prosePath, kitPath, vcsay, judgedPath;
    double min = 0;
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "-h" || a == "--help") {
            usage(stdout);
            return 0;
        } else if (a == "--count" && i + 1 < argc) {
            // atoi gives 0 for text that is not a number, and the count <= 0 check below rejects
            // it; a show of zero or less prints nothing.
            count = std::atoi(argv[++i]);
        } else if (a == "--show" && i + 1 < argc) {
            show = std::atoi(argv[++i]);
        } else if (a == "--prose" && i + 1 < argc) {
            prosePath = argv[++i];
        } else if (a == "--kit" && i + 1 < argc) {
            kitPath = argv[++i];
            // --kit turns the lexicons on, so the rules that read each written word alone also use
            // them.
            lexicons = true;
        } else if (a == "--vcsay" && i + 1 < argc) {
            vcsay = argv[++i];
        } else if (a == "--judged" && i + 1 < argc) {
            judgedPath = argv[++i];
        } else if (a == "--min" && i + 1 < argc) {
            min = std::atof(argv[++i]);
        } else if (a == "--all") {
            all = true;
        } else if (a == "--whole") {
            whole = true;
        } else if (a == "--lexicons") {
            lexicons = true;
        } else if (!a.empty() && a[0] != '-') {
            args.push_back(a);
        } else {
            usage(stderr);
            return 2;
        }
    }
    const bool sentences = !prosePath.empty() || !kitPath.empty();
    // The sentence modes take LANG and DATADIR; the word-list mode also takes WORDLIST.
    if (args.size() != (sentences ? 2u : 3u) || count <= 0) {
        usage(stderr);
        return 2;
    }
    const std::string& code = args[0];
    const vcg2peval::Language* lang = vcg2peval::FindLanguage(code);
    if (!lang) {
        std::fprintf(stderr, "vcg2peval: no rule program for the language %s\n", code.c_str());
        return 2;
    }
    vcg2peval::RulesOnly rules(code, args[1], lexicons);
    if (!rules.ready()) {
        std::fprintf(stderr, "vcg2peval: %s", rules.report().c_str());
        return 1;
    }
    if (sentences) {
        // The phonemizer is started before any kit is reached; without the voice, no sentence mode
        // runs.
        if (!vcg2peval::PhonemizerStart(lang->voice)) {
            std::fprintf(stderr, "vcg2peval: the phonemizer has no voice %s\n", lang->voice);
            return 1;
        }
        // --vcsay takes effect only together with --kit, and it spawns the program once per
        // sentence. When --kit and --prose are both given, --kit wins.
        if (!kitPath.empty() && !vcsay.empty()) {
            const KitReader run = [&](const std::string& utf8, std::string* out, std::string* err) {
                return vcg2peval::RunKit(vcsay, code, utf8, out, err);
            };
            return kit(*lang, rules, kitPath, run, judgedPath, min);
        }
        if (!kitPath.empty()) {
            // The session lives in this block and the reader holds a reference to it; kit()
            // returns before the session is destroyed.
            vcg2peval::KitSession session(code);
            if (!session.ready()) {
                std::fprintf(stderr, "vcg2peval: the kit cannot read %s: %s\n", code.c_str(), session.error().c_str());
                return 1;
            }
            const KitReader read = [&](const std::string& utf8, std::string* out, std::string* err) {
                return session.read(utf8, out, err);
            };
            return kit(*lang, rules, kitPath, read, judgedPath, min);
        }
        return prose(*lang, rules, prosePath, judgedPath, min);
    }
    std::ifstream in(args[2], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "vcg2peval: cannot read %s\n", args[2].c_str());
        return 1;
    }
    std::vector<std::string> words;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::string w = vcg2peval::InternalText(line);
        // Without --all the held-out words are taken, with --all the others, and with --whole
        // every usable word.
        if (vcg2peval::UsableWord(w) && (whole || vcg2peval::HeldOut(w) != all)) words.push_back(w);
    }
    const std::vector<std::string> picked = vcg2peval::Spread(words, size_t(count));
    if (!vcg2peval::PhonemizerStart(lang->voice)) {
        std::fprintf(stderr, "vcg2peval: the phonemizer has no voice %s\n", lang->voice);
        return 1;
    }
    vcg2peval::Tally tally;
    for (const std::string& w : picked) {
        std::string ours, ipa;
        const std::string utf8 = vcg2peval::ToUtf8(w);
        // A word the rules refuse is counted as refused; a word the phonemizer gives nothing for
        // is skipped without being counted.
        if (!rules.transcribe(w, &ours)) {
            ++tally.refused;
            continue;
        }
        if (!vcg2peval::Phonemize(utf8, &ipa)) continue;
        // The reference is the phonemizer's IPA turned into phones, then passed through
        // SpelledPhones with the word's spelling.
        const vcg2peval::Phones ref = vcg2peval::SpelledPhones(*lang, w, vcg2peval::PhonesOfIpa(*lang, ipa));
        const vcg2peval::Phones got = vcg2peval::PhonesOfHtp(*lang, ours);
        // A positive result marks a word that differs; the first show of these are printed.
        const int d = tally.add(ref, got);
        if (d > 0 && show > 0) {
            --show;
            std::printf("%-20s rules %-24s phonemizer %-24s (%s)\n", utf8.c_str(), ours.c_str(),
                        vcg2peval::Join(ref).c_str(), ipa.c_str());
        }
    }
    std::printf("%s: %zu words, %zu phones; phone agreement %.1f%%, words alike %.1f%%",
                code.c_str(), tally.words, tally.phones, tally.agreement(), tally.wordsAlike());
    if (tally.refused) std::printf(", %zu refused", tally.refused);
    std::printf("\n");
    // The word-list mode always exits with 0 once it has run, whatever the agreement.
    return 0;
}
