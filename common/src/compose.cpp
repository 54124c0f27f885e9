/*
 * Merges a letter and a following combining mark into one Windows-1252 character, and records how
 * byte positions in converted text map back to UTF-16 unit positions. CTextOrigin is fed by
 * AppendUnits, AppendBytes and Append in text order; Map then turns a byte position and length
 * into units. composed_ holds the ascending byte positions that came from a merged pair. skips_
 * holds ascending byte positions, each with the running total of units dropped up to it.
 */
#include "common/compose.h"

#include <algorithm>
#include <climits>
#include <iterator>

namespace {

// For each mark, the letters it goes with and what they make together
// (every canonical pair with a Windows-1252 result, from the Unicode
// character database).
struct MarkRow {
    char16_t mark;
    const char16_t* bases;
    const char16_t* composed;
};
constexpr MarkRow kRows[] = {
    {0x0300, u"AEIOUaeiou", u"ÀÈÌÒÙàèìòù"},
    {0x0301, u"AEIOUYaeiouy", u"ÁÉÍÓÚÝáéíóúý"},
    {0x0302, u"AEIOUaeiou", u"ÂÊÎÔÛâêîôû"},
    {0x0303, u"ANOano", u"ÃÑÕãñõ"},
    {0x0308, u"AEIOUYaeiouy", u"ÄËÏÖÜŸäëïöüÿ"},
    {0x030A, u"Aa", u"Åå"},
    {0x030C, u"SZsz", u"ŠŽšž"},
    {0x0327, u"Cc", u"Çç"},
};

}  // namespace

char16_t vcComposeCp1252(char16_t base, char16_t mark) {
    if (!vcCombiningMark(mark)) return 0;
    // Returns 0 unless mark has a row and base is among its letters; the composed letter sits at
    // the same index.
    for (const MarkRow& r : kRows) {
        if (r.mark != mark) continue;
        for (size_t i = 0; r.bases[i]; ++i)
            if (r.bases[i] == base) return r.composed[i];
        return 0;
    }
    return 0;
}

void CTextOrigin::Clear() { *this = CTextOrigin(); }

void CTextOrigin::AppendUnits(const char16_t* units, size_t n) {
    int64_t dropped = skips_.empty() ? 0 : skips_.back().dropped;
    for (size_t i = 0; i < n; ++i) {
        if (vcSkippedInCode(units[i])) {
            ++dropped;
            if (!skips_.empty() && skips_.back().byte == static_cast<int64_t>(bytes_))
                skips_.back().dropped = dropped;
            else
                skips_.push_back({static_cast<int64_t>(bytes_), dropped});
            continue;
        }
        // A merged pair gives one byte and consumes two units; a pair split across two calls is
        // not merged.
        if (i + 1 < n && vcComposeCp1252(units[i], units[i + 1])) {
            composed_.push_back(static_cast<int64_t>(bytes_));
            ++i;
        }
        ++bytes_;
    }
    units_ += n;
}

void CTextOrigin::AppendBytes(size_t n) {
    bytes_ += n;
    units_ += n;
}

void CTextOrigin::Append(const CTextOrigin& next) {
    const auto shift = static_cast<int64_t>(bytes_);
    const int64_t dropped = skips_.empty() ? 0 : skips_.back().dropped;
    for (int64_t p : next.composed_) composed_.push_back(p + shift);
    for (const Skip& k : next.skips_) {
        // next's dropped counts continue this text's running total; a skip landing on this text's
        // last skip byte merges into it.
        if (!skips_.empty() && skips_.back().byte == k.byte + shift)
            skips_.back().dropped = k.dropped + dropped;
        else
            skips_.push_back({k.byte + shift, k.dropped + dropped});
    }
    bytes_ += next.bytes_;
    units_ += next.units_;
}

int64_t CTextOrigin::unitOf(int64_t p) const {
    const int64_t pairs = std::lower_bound(composed_.begin(), composed_.end(), p) - composed_.begin();
    auto s = std::upper_bound(skips_.begin(), skips_.end(), p, [](int64_t v, const Skip& k) { return v < k.byte; });
    const int64_t dropped = s == skips_.begin() ? 0 : std::prev(s)->dropped;
    // Suppose the units are e, U+0301, one skipped unit and b, and both the merge and the skip are
    // accepted. Then composed_ is {0} and skips_ is {(1, 1)}, so byte 1 maps to 1 + 1 + 1 = 3, the
    // b.
    return p + pairs + dropped;
}

void CTextOrigin::Map(int32_t* position, int32_t* length) const {
    if (Identity() || !position || *position < 0) return;
    const int64_t from = *position;
    const int64_t start = unitOf(from);
    if (length && *length > 0) {
        // The last byte's units end the span: a dropped unit after it is
        // not the word's.
        const int64_t last = from + *length - 1;
        const bool pair = std::binary_search(composed_.begin(), composed_.end(), last);
        const int64_t end = unitOf(last) + (pair ? 2 : 1);
        *length = static_cast<int32_t>(std::min<int64_t>(end - start, INT32_MAX));
    }
    *position = static_cast<int32_t>(std::min<int64_t>(start, INT32_MAX));
}
