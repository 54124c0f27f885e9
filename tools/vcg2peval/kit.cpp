/*
 * Compares the kit's transcription of a sentence with the phonemizer's reading of the whole
 * sentence, one kit word at a time, and can get that transcription by running a program.
 * JudgeSentence first ties each kit word to the written word it says: it reads the written words
 * alone with the rules and aligns those readings with the kit's through AlignReadings. It then
 * lays both readings out phone by phone over the whole sentence and aligns them with an
 * edit-distance table, so a phone the phonemizer moves across a word boundary still counts with
 * the kit word it belongs to. Each word's verdict can be overridden by the judged list, and it
 * goes into the KitTally. RunKit spawns the program with its standard output and error on pipes
 * and keeps the first line of the output.
 */
#include "kit.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <utility>

#include "judged.h"
#include "phonemizer.h"
#include "prose.h"

// posix_spawn is handed this process's environment, so the child sees the same registry and
// runtime folder settings.
extern char** environ;

namespace vcg2peval {
namespace {

// Edit distance between two phone sequences, kept in two rolling rows: row[j] is the cost of
// turning the first i phones of a into the first j of b, where each insertion, deletion or
// substitution costs 1. For example, {"k","a","t"} against {"k","a"} gives 1.
size_t Distance(const Phones& a, const Phones& b) {
    std::vector<size_t> row(b.size() + 1), next(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        next[0] = i;
        for (size_t j = 1; j <= b.size(); ++j)
            next[j] = std::min({row[j] + 1, next[j - 1] + 1, row[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
        // Every next[j] is rewritten on each pass, so after the swap the old row can be reused as
        // scratch space.
        row.swap(next);
    }
    // With an empty a the loop never runs, and the initial row gives b.size().
    return row[b.size()];
}

// Words read as one: their phones; the stress counts only for a word alone.
Reading Joined(const std::vector<Reading>& r, size_t from, size_t to) {
    // A single word is returned whole, stress included; a joined run leaves the stress as a
    // default-constructed Reading has it.
    if (to == from + 1) return r[from];
    Reading out;
    for (size_t k = from; k < to; ++k) out.phones.insert(out.phones.end(), r[k].phones.begin(), r[k].phones.end());
    return out;
}

}  // namespace

// cost[i][j] is the cheapest way to match a[0,i) with b[0,j). A step either leaves one word of
// either side alone (kGap) or pairs one word of a with one, two or three words of b. A pair costs
// its phone distance divided by the longer phone count, plus kRun for each word beyond one against
// one. For example, a three-phone word matched with two words whose joined phones are equal costs
// 0 + 0.2 = 0.2. A one-to-one pair never costs more than 1, which is the price of two gaps.
std::vector<Match> AlignReadings(const std::vector<Reading>& a, const std::vector<Reading>& b) {
    const size_t n = a.size(), m = b.size();
    constexpr double kGap = 0.5, kRun = 0.2;
    // 1e18 marks a cell not yet reached. Every cell except (0,0) can be reached by a gap step, so
    // each cell ends up with a step that the walk back can follow.
    std::vector<std::vector<double>> cost(n + 1, std::vector<double>(m + 1, 1e18));
    std::vector<std::vector<std::pair<uint8_t, uint8_t>>> step(n + 1, std::vector<std::pair<uint8_t, uint8_t>>(m + 1));
    cost[0][0] = 0;
    // Ties keep the step found first, because the update below needs a strictly smaller cost; the
    // order of this list therefore decides between equal alignments.
    static constexpr std::pair<uint8_t, uint8_t> kSteps[] = {{1, 0}, {0, 1}, {1, 1}, {1, 2}, {1, 3}};
    for (size_t i = 0; i <= n; ++i)
        for (size_t j = 0; j <= m; ++j) {
            if (i == 0 && j == 0) continue;
            for (const auto& [p, q] : kSteps) {
                // Skips any step that would go back past the start of either sequence.
                if (p > i || q > j) continue;
                double c = cost[i - p][j - q];
                if (p == 0 || q == 0) {
                    c += kGap;
                } else {
                    const Reading x = Joined(a, i - p, i), y = Joined(b, j - q, j);
                    // The floor of 1 keeps two empty readings from dividing by zero; their
                    // distance is 0.
                    const size_t longest = std::max<size_t>({x.phones.size(), y.phones.size(), 1});
                    // Example: four phones against five at distance 2 give 0.4, and a one-to-two
                    // pair adds 0.2, for 0.6.
                    c += double(Distance(x.phones, y.phones)) / double(longest) + kRun * double(p + q - 2);
                }
                if (c < cost[i][j]) {
                    cost[i][j] = c;
                    step[i][j] = {p, q};
                }
            }
        }
    std::vector<Match> out;
    // The walk follows the stored steps back from (n,m) to (0,0). A gap step yields a Match that
    // is empty on one side, and the list is reversed afterwards so that it runs from the start of
    // the sentence.
    for (size_t i = n, j = m; i > 0 || j > 0;) {
        const auto [p, q] = step[i][j];
        out.push_back({i - p, i, j - q, j});
        i -= p;
        j -= q;
    }
    std::reverse(out.begin(), out.end());
    return out;
}

void JudgeSentence(const Language& lang, RulesOnly& rules, const Judged& judged, const std::string& utf8,
                   const std::string& kit, KitTally* tally) {
    // The kit's words; the phonemizer's reading of the whole sentence.
    const std::vector<std::string> ours = HtpWords(kit);
    // Phonemize joins the phonemizer's parts with blanks, so splitting on blanks gives its words;
    // their number need not equal the kit's.
    std::string ipa;
    Phonemize(utf8, &ipa);
    const std::vector<std::string> theirs = SplitOn(ipa, " ");
    std::vector<Reading> o, t;
    for (const std::string& w : ours) o.push_back(ReadingOfHtp(lang, w));
    for (const std::string& w : theirs) t.push_back(ReadingOfIpa(lang, w));

    // Which written word each of the kit's words says: the written words
    // read alone by the module, aligned with the kit's.
    std::vector<std::string> written;
    // ModuleText turns '?' and '!' into '.'. ProseWords strips a token down to its letters, and it
    // gives nothing for a token with digits or without letters; in that case the raw token is
    // kept, so "12" stays "12" while "«Bonjour»" becomes "Bonjour".
    for (const std::string& w : SplitOn(ModuleText(utf8), " \t")) {
        const std::vector<std::string> core = ProseWords(w);
        written.push_back(core.empty() ? w : core[0]);
    }
    std::vector<Reading> alone;
    for (const std::string& w : written) {
        std::string htp;
        // Each written word is transcribed by the rules on its own, so it can be compared with the
        // kit's words by sound.
        rules.transcribe(InternalText(w), &htp);
        alone.push_back(ReadingOfHtp(lang, htp));
    }
    // A kit word that no single written word claims keeps an empty spelling and the run {0,0};
    // KitVerdict shows such a word as added by the preprocessor.
    std::vector<std::string> spellingOf(o.size());
    std::vector<std::pair<size_t, size_t>> runOf(o.size(), {0, 0});
    std::vector<Match> matched = AlignReadings(alone, o);
    // A written word the preprocessor read as other words ("II" as
    // "segundo") matches none: it has the kit's words that stand between
    // the same neighbours and match nothing either.
    for (size_t p = 0; p < matched.size();) {
        size_t q = p;
        while (q < matched.size() && (matched[q].a0 == matched[q].a1 || matched[q].b0 == matched[q].b1)) ++q;
        size_t words = 0, a = 0, b0 = SIZE_MAX, b1 = 0;
        for (size_t r = p; r < q; ++r) {
            // Every match in a group is a gap, so an entry with a written word has exactly one,
            // and words counts them.
            if (matched[r].a0 < matched[r].a1) ++words, a = matched[r].a0;
            if (matched[r].b0 < matched[r].b1) b0 = std::min(b0, matched[r].b0), b1 = std::max(b1, matched[r].b1);
        }
        // b0 starts at SIZE_MAX, so b0 < b1 holds only when the group has at least one kit word.
        if (words == 1 && b0 < b1) {
            matched.erase(matched.begin() + long(p), matched.begin() + long(q));
            matched.insert(matched.begin() + long(p), Match{a, a + 1, b0, b1});
            q = p + 1;
        }
        // When p is not a gap, q equals p and the walk moves on by one; otherwise it moves past
        // the group or past the merged match.
        p = q == p ? p + 1 : q;
    }
    for (const Match& mt : matched) {
        // Only a match with exactly one written word gives its kit words a spelling and a run.
        if (mt.a1 - mt.a0 != 1) continue;
        for (size_t k = mt.b0; k < mt.b1; ++k) {
            spellingOf[k] = written[mt.a0];
            runOf[k] = {mt.b0, mt.b1};
        }
    }

    // The two readings phone against phone over the whole sentence, so that
    // a sound the phonemizer moves to the next word (a liaison, a short
    // word leaned on its neighbour) is still weighed with its own word.
    struct Laid {
        Phones phones;
        std::vector<size_t> word;
        std::vector<bool> stressed;
    };
    auto lay = [&](const std::vector<Reading>& words) {
        Laid l;
        for (size_t k = 0; k < words.size(); ++k) {
            // A negative result marks no stressed phone, as the checks below treat it, so no phone
            // of that word is flagged.
            const int s = StressedPhone(lang, words[k]);
            for (size_t p = 0; p < words[k].phones.size(); ++p) {
                l.phones.push_back(words[k].phones[p]);
                l.word.push_back(k);
                l.stressed.push_back(int(p) == s);
            }
        }
        return l;
    };
    const Laid ol = lay(o), tl = lay(t);
    // Tells whether kit phone i and phonemizer phone j count as the same.
    auto same = [&](size_t i, size_t j) {
        const std::string &a = ol.phones[i], &b = tl.phones[j];
        if (a == b) return true;
        // Spanish b, d and g open a word as stops in the kit; the sentence
        // may make them the fricatives they are between vowels.
        const bool initial = i == 0 || ol.word[i - 1] != ol.word[i];
        // For SPE only, a word-initial kit b, d or g also matches the phonemizer's B, D or G.
        return initial && std::string(lang.code) == "SPE" &&
               ((a == "b" && b == "B") || (a == "d" && b == "D") || (a == "g" && b == "G"));
    };
    const size_t n = ol.phones.size(), m = tl.phones.size();
    // A plain edit-distance table over the flat phone lists, with same() as the match test.
    std::vector<std::vector<uint32_t>> d(n + 1, std::vector<uint32_t>(m + 1));
    for (size_t i = 0; i <= n; ++i) d[i][0] = uint32_t(i);
    for (size_t j = 0; j <= m; ++j) d[0][j] = uint32_t(j);
    for (size_t i = 1; i <= n; ++i)
        for (size_t j = 1; j <= m; ++j)
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (same(i - 1, j - 1) ? 0u : 1u)});
    // Pairs of aligned phones, -1 for none, in order.
    std::vector<std::pair<long, long>> pairs;
    // The walk back prefers a match or substitution, then a kit phone left alone (i,-1), and
    // otherwise takes a phonemizer phone left alone (-1,j).
    for (size_t i = n, j = m; i > 0 || j > 0;) {
        if (i > 0 && j > 0 && d[i][j] == d[i - 1][j - 1] + (same(i - 1, j - 1) ? 0u : 1u)) {
            pairs.push_back({long(--i), long(--j)});
        } else if (i > 0 && d[i][j] == d[i - 1][j] + 1) {
            pairs.push_back({long(--i), -1});
        } else {
            pairs.push_back({-1, long(--j)});
        }
    }
    std::reverse(pairs.begin(), pairs.end());
    // Whose each pair is: a phone of the phonemizer's alone goes with the
    // kit's word beside it that its own word is read with.
    std::vector<long> owner(pairs.size(), -1);
    for (size_t p = 0; p < pairs.size(); ++p)
        if (pairs[p].first >= 0) owner[p] = long(ol.word[size_t(pairs[p].first)]);
    // A phonemizer phone with no kit partner goes to the kit word of the nearest kit-bearing pair
    // before it, if that pair's phonemizer phone lies in the same phonemizer word. Failing that,
    // it goes to the nearest such pair after it in the same word. Failing that, it goes to the kit
    // word before it in any case. With no kit phone before it at all, it stays -1 and is not
    // counted.
    for (size_t p = 0; p < pairs.size(); ++p) {
        if (owner[p] >= 0) continue;
        const size_t w = tl.word[size_t(pairs[p].second)];
        long before = -1, after = -1;
        for (size_t q = p; q-- > 0;)
            if (pairs[q].first >= 0) {
                if (pairs[q].second >= 0 && tl.word[size_t(pairs[q].second)] == w) before = owner[q];
                else if (before < 0) before = -2 - owner[q];
                break;
            }
        for (size_t q = p + 1; q < pairs.size(); ++q)
            if (pairs[q].first >= 0) {
                if (pairs[q].second >= 0 && tl.word[size_t(pairs[q].second)] == w) after = owner[q];
                break;
            }
        owner[p] = before >= 0 ? before : after >= 0 ? after : before < -1 ? -2 - before : -1;
    }
    // A word stays alike until one of its pairs lacks a side or holds phones that differ. heard
    // collects the phonemizer phones given to each word, in order. heardStress is the position
    // within heard of the first stressed phone, and stressAt is the flat kit index it was paired
    // with, or -1.
    std::vector<bool> alike(o.size(), true);
    std::vector<Phones> heard(o.size());
    std::vector<long> heardStress(o.size(), -1), stressAt(o.size(), -1);
    for (size_t p = 0; p < pairs.size(); ++p) {
        if (owner[p] < 0) continue;
        const size_t k = size_t(owner[p]);
        const auto [i, j] = pairs[p];
        if (i < 0 || j < 0 || !same(size_t(i), size_t(j))) alike[k] = false;
        if (j >= 0) {
            if (tl.stressed[size_t(j)] && heardStress[k] < 0) {
                heardStress[k] = long(heard[k].size());
                stressAt[k] = i;
            }
            heard[k].push_back(tl.phones[size_t(j)]);
        }
    }
    for (size_t k = 0; k < o.size(); ++k) {
        // The stress counts where both mark it on a word of two vowels or more.
        const int mine = StressedPhone(lang, o[k]);
        // Stress counts only when the phones agree, both readings mark a stress, and the word has
        // two or more vowels. The kit's stressed phone sits at first + mine in the flat list. For
        // example, a word starting at flat index 10 with mine = 2 needs stressAt to be 12.
        if (alike[k] && mine >= 0 && stressAt[k] >= 0) {
            size_t first = 0;
            while (first < ol.word.size() && ol.word[first] != k) ++first;
            int vowels = 0;
            for (const std::string& ph : o[k].phones) vowels += VowelPhone(lang, ph);
            if (vowels >= 2 && stressAt[k] != long(first) + mine) alike[k] = false;
        }
        KitVerdict v;
        v.word = spellingOf[k];
        v.agrees = alike[k];
        Reading mine2 = o[k];
        // The judged list is asked with the written spelling and the reading of the whole run the
        // word belongs to. Where it gives a verdict, that verdict replaces the phone comparison,
        // and the run's reading is shown. Each kit word of a run is counted on its own, so a word
        // read as two kit words adds two.
        if (const auto right = JudgedVerdict(lang, judged, v.word, Joined(o, runOf[k].first, runOf[k].second))) {
            mine2 = Joined(o, runOf[k].first, runOf[k].second);
            v.judged = true;
            v.agrees = *right;
            ++(v.agrees ? tally->judgedRight : tally->judgedWrong);
        }
        v.ours = Show(lang, mine2);
        // The phonemizer's stress is stored as the number of vowels before its stressed phone. For
        // example, heard {"a","m","i"} with the stress at position 2 gives 1.
        Reading theirs{heard[k], -1};
        if (heardStress[k] >= 0) {
            int vowel = 0;
            for (long q = 0; q < heardStress[k]; ++q) vowel += VowelPhone(lang, heard[k][size_t(q)]);
            theirs.stressed = vowel;
        }
        // "(none)" marks a kit word to which no phonemizer phone fell.
        v.theirs = heard[k].empty() ? "(none)" : Show(lang, theirs);
        ++tally->words;
        if (v.agrees) ++tally->agree;
        else tally->differing.push_back(v);
    }
}

bool RunKit(const std::string& program, const std::string& code, const std::string& utf8, std::string* out,
            std::string* err) {
    out->clear();
    err->clear();
    int o[2], e[2];
    // If the second pipe cannot be made, both ends of the first are closed before giving up.
    if (pipe(o) != 0) return false;
    if (pipe(e) != 0) {
        close(o[0]);
        close(o[1]);
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child reads standard input from /dev/null, so it never waits for input from this
    // process.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, o[1], 1);
    posix_spawn_file_actions_adddup2(&actions, e[1], 2);
    // The child closes its copies of the read ends, leaving only this process to read them.
    posix_spawn_file_actions_addclose(&actions, o[0]);
    posix_spawn_file_actions_addclose(&actions, e[0]);
    // "--" ends the options, so the sentence is passed as text even when it starts with '-'.
    std::vector<std::string> args = {program, "-p", "-l", code, "--", utf8};
    std::vector<char*> argv;
    // The pointers refer into args, which lives until after the spawn.
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawn does not search PATH, so program must name the file itself.
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes its write ends; without this, read would never see end of file.
    close(o[1]);
    close(e[1]);
    // The error output is small; read the output first, then it.
    auto drain = [](int fd, std::string* to) {
        char buffer[4096];
        // Reads until end of file; EINTR is retried and any other error stops the reading.
        for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) != 0;) {
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) break;
            to->append(buffer, size_t(n));
        }
        close(fd);
    };
    drain(o[0], out);
    drain(e[0], err);
    int status = 0;
    // Success needs a successful spawn, a reaped child, a normal exit and status 0.
    const bool ran = spawned == 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    // A failed spawn replaces whatever the error output held.
    if (spawned != 0) *err = program + ": cannot run it";
    // Keeps the first line. With no newline, find returns npos, min gives the full size and
    // nothing is erased; "abc\nxyz" becomes "abc".
    out->erase(std::min(out->size(), out->find('\n')));
    // An empty first line counts as a failure even when the program exited with 0.
    return ran && !out->empty();
}

}  // namespace vcg2peval
