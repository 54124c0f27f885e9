// Word alignment: the phonemizer reads a run of words in context (so that
// "read", "record" and "the" come out right) but may join short words into
// one ("in the" -> one word) or read one token as several words ("$5"). Each
// token read alone is the reference; a dynamic programme over the run finds
// which words of the reading belong to which tokens.
#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <string_view>

#include "detail.h"

namespace g2penu::detail {
namespace {

using Phones = std::vector<const Phone*>;

// Splits a reading of a run of words among the tokens it came from. AlignWords walks tokens and
// reading side by side and takes each token whose own words reappear verbatim at the current
// point. Between such anchors it hands the unmatched stretch to AlignStretch, a banded dynamic
// programme over tokens and reading words scored by phoneme edit distance, in which one step may
// cover up to three tokens. Where a step joins tokens, SplitGroup cuts that group's phonemes back
// into one piece per token. Reading words left over at the end go to the last token.
int EditDistance(const Phones& a, const Phones& b) {
    // Levenshtein distance over phonemes compared by their IPA text, kept in a single row: after
    // pass i, row[j] is the cost of a's first i phonemes against b's first j.
    std::vector<int> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) row[j] = static_cast<int>(j);
    for (size_t i = 1; i <= a.size(); ++i) {
        // diag keeps the previous pass's value at j-1 before it is overwritten, so sub reads the
        // cell diagonally above.
        int diag = row[0];
        row[0] = static_cast<int>(i);
        for (size_t j = 1; j <= b.size(); ++j) {
            int up = row[j];
            int sub = diag + (a[i - 1]->ipa == b[j - 1]->ipa ? 0 : 1);
            row[j] = std::min({sub, row[j - 1] + 1, up + 1});
            diag = up;
        }
    }
    return row[b.size()];
}

// Appends pointers to the phonemes of words [from, to); they point into words, which must outlive
// out.
void Flatten(const std::vector<PhoneWord>& words, size_t from, size_t to, Phones& out) {
    for (size_t w = from; w < to; ++w)
        for (const Phone& p : words[w]) out.push_back(&p);
}

// Splits a joined reading among `count` tokens: cuts where the pieces are
// closest to the tokens read alone, preferring cuts between words.
std::vector<std::vector<PhoneWord>> SplitGroup(const std::vector<std::vector<PhoneWord>>& alone, size_t first,
                                               size_t count, const Phones& joined) {
    const size_t n = joined.size();
    std::vector<Phones> refs(count);
    for (size_t k = 0; k < count; ++k) Flatten(alone[first + k], 0, alone[first + k].size(), refs[k]);
    // Edit distance of joined[a, b) to token k read alone, plus 0.25 when the cut at a falls
    // inside a word: a 3-phone piece with one mismatch against a 3-phone reference, cut mid-word,
    // costs 1.25.
    auto pieceCost = [&](size_t k, size_t a, size_t b) {
        Phones piece(joined.begin() + static_cast<long>(a), joined.begin() + static_cast<long>(b));
        double c = EditDistance(piece, refs[k]);
        // Cuts at 0 and at n are never penalised.
        if (a > 0 && a < n && !joined[a]->wordStart) c += 0.25;
        return c;
    };
    std::vector<size_t> best(count + 1, n), cuts(count + 1, n);
    cuts[0] = 0;
    double bestCost = std::numeric_limits<double>::infinity();
    // count is at most 3: try every cut.
    if (count == 1) {
        // A single token takes the whole reading.
        best = {0, n};
    } else if (count == 2) {
        // c may be 0 or n, so a piece may be empty; strict < keeps the earliest cut among equal
        // costs.
        for (size_t c = 0; c <= n; ++c) {
            double cost = pieceCost(0, 0, c) + pieceCost(1, c, n);
            if (cost < bestCost) { bestCost = cost; best = {0, c, n}; }
        }
    } else {
        for (size_t c1 = 0; c1 <= n; ++c1)
            for (size_t c2 = c1; c2 <= n; ++c2) {
                double cost = pieceCost(0, 0, c1) + pieceCost(1, c1, c2) + pieceCost(2, c2, n);
                if (cost < bestCost) { bestCost = cost; best = {0, c1, c2, n}; }
            }
    }
    std::vector<std::vector<PhoneWord>> out(count);
    for (size_t k = 0; k < count; ++k) {
        for (size_t i = best[k]; i < best[k + 1]; ++i) {
            Phone p = *joined[i];
            // Each piece's first phoneme opens a new word, even when the cut fell inside a word.
            if (i == best[k] || p.wordStart) {
                p.wordStart = true;
                out[k].emplace_back();
            }
            out[k].back().push_back(std::move(p));
        }
    }
    return out;
}

// The dynamic programme over one stretch where the readings differ.
std::vector<std::vector<PhoneWord>> AlignStretch(const std::vector<std::vector<PhoneWord>>& alone,
                                                 const std::vector<PhoneWord>& inContext) {
    const size_t n = alone.size(), m = inContext.size();
    std::vector<std::vector<PhoneWord>> result(n);
    // With no tokens or no words, every token gets an empty reading.
    if (n == 0 || m == 0) return result;

    // Phonemes as small numbers, both readings flattened with word offsets.
    std::map<std::string_view, int> ids;
    // The argument ids.size() is taken before insertion, so a new phoneme gets the next number and
    // a known one keeps its old one.
    auto id = [&](const Phone& p) { return ids.emplace(p.ipa, static_cast<int>(ids.size())).first->second; };
    std::vector<int> ref, ctx;
    // refOff[i] is token i's first phoneme in ref, refWords[i] the number of words before token i,
    // ctxOff[j] the first phoneme of reading word j.
    std::vector<size_t> refOff{0}, refWords{0}, ctxOff{0};
    for (const auto& token : alone) {
        for (const PhoneWord& w : token)
            for (const Phone& p : w) ref.push_back(id(p));
        refOff.push_back(ref.size());
        refWords.push_back(refWords.back() + token.size());
    }
    for (const PhoneWord& w : inContext) {
        for (const Phone& p : w) ctx.push_back(id(p));
        ctxOff.push_back(ctx.size());
    }
    std::vector<int> row;
    // Same edit distance as EditDistance, over ref[a0, a1) and ctx[b0, b1), reusing one row across
    // calls.
    auto distance = [&](size_t a0, size_t a1, size_t b0, size_t b1) {
        const size_t nb = b1 - b0;
        row.resize(nb + 1);
        for (size_t j = 0; j <= nb; ++j) row[j] = static_cast<int>(j);
        for (size_t i = a0; i < a1; ++i) {
            int diag = row[0];
            row[0] = static_cast<int>(i - a0 + 1);
            for (size_t j = 1; j <= nb; ++j) {
                int up = row[j];
                row[j] = std::min({diag + (ref[i] == ctx[b0 + j - 1] ? 0 : 1), row[j - 1] + 1, up + 1});
                diag = up;
            }
        }
        return row[nb];
    };

    // Where token i is expected to start in the reading: the words read
    // alone, scaled to the words read in context.
    const double scale = refWords[n] ? static_cast<double>(m) / static_cast<double>(refWords[n]) : 0.0;
    constexpr long kBand = 16;
    auto bandOf = [&](size_t i) {
        // E.g. 10 words alone and 8 in context give scale 0.8; a token after 5 words centres on
        // word 4, band [0, 20] clipped to [0, 8].
        long centre = std::lround(static_cast<double>(refWords[i]) * scale);
        return std::pair<size_t, size_t>(static_cast<size_t>(std::max(0L, centre - kBand)),
                                         static_cast<size_t>(std::min(static_cast<long>(m), centre + kBand)));
    };

    constexpr double kInf = std::numeric_limits<double>::infinity();
    constexpr size_t kMaxGroup = 3;
    // cost[at(i, j)] is the cheapest way to give the first i tokens the first j words; cells
    // outside every band stay infinite.
    std::vector<double> cost((n + 1) * (m + 1), kInf);
    // The step that reached a cell: a tokens and b reading words, used to walk back from the end.
    struct Step { uint8_t a = 0; uint32_t b = 0; };
    std::vector<Step> back((n + 1) * (m + 1));
    auto at = [&](size_t i, size_t j) { return i * (m + 1) + j; };
    cost[at(0, 0)] = 0;
    for (size_t i = 0; i < n; ++i) {
        auto [lo, hi] = bandOf(i);
        for (size_t j = lo; j <= hi; ++j) {
            double here = cost[at(i, j)];
            if (here == kInf) continue;
            // At most three tokens per step, the most SplitGroup can cut apart.
            for (size_t a = 1; a <= kMaxGroup && i + a <= n; ++a) {
                const size_t words = refWords[i + a] - refWords[i];
                // b may be 0, giving the tokens no words, and at most two more than they have
                // alone.
                const size_t maxB = std::min(m - j, words + 2);
                for (size_t b = 0; b <= maxB; ++b) {
                    // Two one-word tokens read as one word with the same phonemes cost 0 + 1 + 0.5
                    // = 1.5.
                    double c = here + distance(refOff[i], refOff[i + a], ctxOff[j], ctxOff[j + b]) +
                               1.0 * static_cast<double>(a - 1) +
                               0.5 * std::fabs(static_cast<double>(b) - static_cast<double>(words));
                    if (c < cost[at(i + a, j + b)]) {
                        cost[at(i + a, j + b)] = c;
                        back[at(i + a, j + b)] = {static_cast<uint8_t>(a), static_cast<uint32_t>(b)};
                    }
                }
            }
        }
    }
    // The best end; words of the reading left over go to the last token.
    size_t endJ = m + 1;
    double best = kInf;
    for (size_t j = 0; j <= m; ++j) {
        double c = cost[at(n, j)];
        if (c == kInf) continue;
        // With an empty reference the distance is the number of leftover phonemes, so each unused
        // trailing phoneme costs 1.
        c += distance(0, 0, ctxOff[j], ctxOff[m]);
        if (c < best) { best = c; endJ = j; }
    }
    // endJ stays past m only when no cell in the last row was reached.
    if (endJ > m) {
        result[0] = inContext;  // nothing fits: keep the whole reading
        return result;
    }
    for (size_t i = n, j = endJ; i > 0;) {
        Step s = back[at(i, j)];
        size_t gi = i - s.a, gj = j - s.b;
        // One token takes its reading words unchanged.
        if (s.a == 1) {
            result[gi].assign(inContext.begin() + static_cast<long>(gj), inContext.begin() + static_cast<long>(j));
        } else {
            Phones joined;
            Flatten(inContext, gj, j, joined);
            auto parts = SplitGroup(alone, gi, s.a, joined);
            for (size_t k = 0; k < s.a; ++k) result[gi + k] = std::move(parts[k]);
        }
        i = gi;
        j = gj;
    }
    // Trailing words skipped by the best end are appended to the last token.
    for (size_t j = endJ; j < m; ++j) result[n - 1].push_back(inContext[j]);
    return result;
}

// True when ctx from word j begins with a's words, word for word and phoneme for phoneme; only the
// IPA is compared.
bool SameWords(const std::vector<PhoneWord>& a, const std::vector<PhoneWord>& ctx, size_t j) {
    if (j + a.size() > ctx.size()) return false;
    for (size_t k = 0; k < a.size(); ++k) {
        const PhoneWord& x = a[k];
        const PhoneWord& y = ctx[j + k];
        if (x.size() != y.size()) return false;
        for (size_t p = 0; p < x.size(); ++p)
            if (x[p].ipa != y[p].ipa) return false;
    }
    return true;
}

}  // namespace

std::vector<std::vector<PhoneWord>> AlignWords(const std::vector<const std::vector<PhoneWord>*>& alone,
                                               const std::vector<PhoneWord>& inContext) {
    // Most tokens read the same alone and in context: those are matched
    // directly, and the programme runs only over the stretches between.
    const size_t n = alone.size(), m = inContext.size();
    std::vector<std::vector<PhoneWord>> result(n);
    // A token read as nothing never anchors, and an index past the last token is never a match.
    auto exact = [&](size_t i, size_t j) { return i < n && !alone[i]->empty() && SameWords(*alone[i], inContext, j); };
    auto stretch = [&](size_t i0, size_t i1, size_t j0, size_t j1) {
        std::vector<std::vector<PhoneWord>> a;
        for (size_t i = i0; i < i1; ++i) a.push_back(*alone[i]);
        std::vector<PhoneWord> c(inContext.begin() + static_cast<long>(j0), inContext.begin() + static_cast<long>(j1));
        auto parts = AlignStretch(a, c);
        for (size_t k = 0; k < parts.size(); ++k) result[i0 + k] = std::move(parts[k]);
    };
    // The search for the next anchor looks at most 8 tokens and 32 reading words ahead.
    constexpr size_t kLookAhead = 8;
    size_t i = 0, j = 0;
    while (i < n) {
        if (exact(i, j)) {
            result[i].assign(inContext.begin() + static_cast<long>(j),
                             inContext.begin() + static_cast<long>(j + alone[i]->size()));
            j += alone[i]->size();
            ++i;
            continue;
        }
        // Resume where two tokens in a row match again.
        size_t i2 = n, j2 = m;
        // a starts after i, so each stretch holds at least token i, and the loop always advances.
        for (size_t a = i + 1; a < n && a <= i + kLookAhead && i2 == n; ++a) {
            for (size_t b = j; b < m && b <= j + 4 * kLookAhead; ++b) {
                // Two exact tokens in a row are needed to resume, except that the last token may
                // anchor alone.
                if (exact(a, b) && (a + 1 == n || exact(a + 1, b + alone[a]->size()))) {
                    i2 = a;
                    j2 = b;
                    break;
                }
            }
        }
        // With no anchor found, i2 is n and j2 is m, so the stretch takes every remaining token
        // and word.
        stretch(i, i2, j, j2);
        i = i2;
        j = j2;
    }
    // Words left after the last token are appended to it.
    if (j < m && n > 0) result[n - 1].insert(result[n - 1].end(), inContext.begin() + static_cast<long>(j), inContext.end());
    return result;
}

}  // namespace g2penu::detail
