/*
 * Cleans a text buffer in place before its tags are read: each backslash-delimited sequence is
 * checked against a table of three-letter tag names and their parameter rules, and rejected ones
 * are erased. For the double-byte languages in kDoubleByte, a backslash that is a character's
 * second byte is first hidden as kProtected so it cannot delimit a sequence, and is restored at
 * the end. Rejected sequences become kRemoved, a joining pass closes the gaps they leave inside
 * words, and a last pass blanks the rest, so the buffer keeps its length.
 */
#include "sapi/tag_precheck.h"

#include <cctype>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>

namespace sapi {

namespace {

constexpr char kRemoved = '\x03';
constexpr char kProtected = '\x04';
// A tag whose closing backslash lies further than this from its opening one
// is removed.
constexpr size_t kMaxTagSpan = 512;

bool equalsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) !=
            std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// The first `c` at or after `from`, or npos.
size_t find(std::string_view s, char c, size_t from) {
    return from >= s.size() ? std::string_view::npos : s.find(c, from);
}

// A name, '=', then quoted words joined by `,"`, with the last quote ending the body. E.g.
// Chr="a","b" (n = 11): the quote at 6 is followed by a comma and a quote, so the search resumes
// at 9 and finds the final quote at n - 1.
bool validChr(const char* b, size_t n) {
    std::string_view s(b, n);
    if (n <= 5 || s[3] != '=' || s[4] != '"') return false;
    size_t from = 5;
    for (;;) {
        const size_t q = find(s, '"', from);
        if (q == std::string_view::npos) return false;
        if (q == n - 1) return true;
        if (q + 3 >= n || s[q + 1] != ',' || s[q + 2] != '"') return false;
        from = q + 3;
    }
}

bool validQuoted(const char* b, size_t n, bool context) {
    std::string_view s(b, n);
    if (n < 6 || (s[3] != '=' && s[4] != '"')) return false;
    const size_t q = find(s, '"', 5);
    if (q != std::string_view::npos) return q == n - 1;
    return context && equalsNoCase(s.substr(4), "normal");
}
bool validCtx(const char* b, size_t n) { return validQuoted(b, n, true); }
bool validComPrt(const char* b, size_t n) { return validQuoted(b, n, false); }

bool validBare(const char*, size_t n) { return n == 3; }

bool validEng(const char* b, size_t n) {
    if (n <= 3) return false;
    if (b[3] == ':') return true;
    return b[3] == ';' && n > 4 && std::memchr(b + 4, ':', n - 4) != nullptr;
}

bool validNumber(const char* b, size_t n) {
    if (n < 5 || b[3] != '=') return false;
    for (size_t i = 4; i < n; ++i)
        if (b[i] < '0' || b[i] > '9') return false;
    return true;
}

bool validPro(const char* b, size_t n) {
    return n == 5 && b[3] == '=' && (b[4] == '0' || b[4] == '1');
}

// The parameter starts at offset 4 and may not begin with '='. It may hold one more '=' only if
// something follows it: Prn=ab=cd passes, while Prn=ab= and Prn=a=b=c fail.
bool validPrn(const char* b, size_t n) {
    if (n <= 4 || b[3] != '=' || b[4] == '=') return false;
    std::string_view rest(b + 5, n - 5);
    const size_t eq = rest.find('=');
    if (eq == std::string_view::npos) return true;
    return eq + 1 < rest.size() && rest.find('=', eq + 1) == std::string_view::npos;
}

// Each round needs a kAttributes name at pos (any case), then a run without blanks up to '=', a
// quote right after it and a closing quote. A closing quote at n - 1 ends the list; otherwise a
// comma and at least one more byte must follow.
bool validVce(const char* b, size_t n) {
    static constexpr std::string_view kAttributes[] = {
        "Language", "Accent", "Dialect", "Gender", "Mode", "Speaker", "Age", "Style"};
    std::string_view s(b, n);
    if (n <= 7 || s[3] != '=') return false;
    size_t pos = 4;
    for (;;) {
        size_t word = 0;
        for (auto a : kAttributes)
            if (equalsNoCase(s.substr(pos, a.size()), a)) word = a.size();
        if (!word) return false;
        size_t eq = pos + word;
        for (; eq < n && s[eq] != '='; ++eq)
            if (s[eq] == ' ') return false;
        if (eq + 2 >= n || s[eq + 1] != '"') return false;
        const size_t q = find(s, '"', eq + 2);
        if (q == std::string_view::npos) return false;
        if (q == n - 1) return true;
        if (s[q + 1] != ',' || q + 2 >= n) return false;
        pos = q + 2;
    }
}

struct Language {
    const char* name;
    unsigned char ranges[2][2];
};
constexpr Language kDoubleByte[] = {
    {"Japanese", {{0x81, 0x9E}, {0xE0, 0xFA}}},
    {"Mandarin Chinese", {{0xA1, 0xC6}, {0xC9, 0xF9}}},
};

bool isLead(const Language& l, char c) {
    const auto u = static_cast<unsigned char>(c);
    for (const auto& r : l.ranges)
        if (u >= r[0] && u <= r[1]) return true;
    return false;
}

bool endsWord(char c) { return c == ' ' || c == '\r' || c == '\n'; }

}  // namespace

// Builds the 15-entry table, then shifts entries 1 onward up one slot and puts COM at index 1,
// giving 16 entries in the order CHR, COM, CTX, PRT and so on.
CTagPreCheck::CTagPreCheck() : CTagPreCheck(0) {
    // The single-byte form knows \Com as well, in its place in the table.
    for (int32_t i = tagCount_; i > 1; --i) tags_[i] = tags_[i - 1];
    tags_[1] = {"COM", validComPrt};
    ++tagCount_;
}

CTagPreCheck::CTagPreCheck(int) : tags_{} {
    const Tag table[] = {
        {"CHR", validChr},    {"CTX", validCtx},    {"PRT", validComPrt}, {"EMP", validBare},
        {"RST", validBare},   {"ENG", validEng},    {"MRK", validNumber}, {"PAU", validNumber},
        {"PIT", validNumber}, {"SPD", validNumber}, {"VOL", validNumber}, {"RMS", validNumber},
        {"PRO", validPro},    {"PRN", validPrn},    {"VCE", validVce},
    };
    for (const auto& t : table) tags_[tagCount_++] = t;
}

bool CTagPreCheck::valid(const char* body, size_t length) const {
    if (length < 3) return false;
    for (int32_t i = 0; i < tagCount_; ++i)
        if (equalsNoCase(std::string_view(body, 3), tags_[i].name))
            return tags_[i].validate(body, length);
    return false;
}

// Returns 0 only when a work array cannot be allocated, before any byte is changed. Otherwise it
// returns 1, also for null or empty text, which is left alone.
int32_t CTagPreCheck::Check(char* text, int32_t length, const char* language) {
    if (!text || length <= 0) return 1;
    const size_t n = size_t(length);

    const Language* dbcs = nullptr;
    for (const auto& l : kDoubleByte)
        if (language && std::strcmp(language, l.name) == 0) dbcs = &l;

    size_t backslashes = 0;
    for (size_t i = 0; i < n; ++i) backslashes += text[i] == '\\';
    // pairs is (b + 1) / 2 for b backslashes, so 5 backslashes give 3; with none, 3 / 2 gives 1,
    // so the array is never of size zero.
    const size_t pairs = (backslashes ? backslashes + 1 : 3) / 2;
    std::unique_ptr<int32_t[]> tagList(new (std::nothrow) int32_t[2 * pairs]);
    // Marks the second bytes this check protected, so that only they are
    // restored: a 0x04 of the caller's own stays what it was.
    std::unique_ptr<bool[]> guarded(dbcs ? new (std::nothrow) bool[n]() : nullptr);
    if (!tagList || (dbcs && !guarded)) return 0;

    if (dbcs) {
        // Bytes are paired from the start of the text: the byte after a lead byte is a trail byte
        // and is not itself tested as a lead, so only backslashes in trail position are protected.
        bool prevLead = isLead(*dbcs, text[0]);
        for (size_t i = 1; i < n; ++i) {
            if (prevLead) {
                if (text[i] == '\\') {
                    text[i] = kProtected;
                    guarded[i] = true;
                }
                prevLead = false;
            } else {
                prevLead = isLead(*dbcs, text[i]);
            }
        }
    }

    // Split and check.
    size_t tagCount = 0;
    for (size_t i = 0; i < n; ++i) {
        if (text[i] != '\\') continue;
        const char* close = static_cast<const char*>(std::memchr(text + i + 1, '\\', n - i - 1));
        if (!close) {
            std::memset(text + i, ' ', n - i);
            break;
        }
        const size_t j = size_t(close - text);
        if (j == i + 1) {
            i = j;
            continue;
        }
        // A sequence stays when its tag rule accepts the body and the closing backslash lies at
        // most kMaxTagSpan bytes after the opening one; tagList keeps offsets for at most pairs of
        // them. Otherwise both backslashes and the body become kRemoved.
        if (valid(text + i + 1, j - i - 1) && j - i <= kMaxTagSpan) {
            if (tagCount < pairs) {
                tagList[2 * tagCount] = int32_t(i);
                tagList[2 * tagCount + 1] = int32_t(j);
                ++tagCount;
            }
        } else {
            std::memset(text + i, kRemoved, j - i + 1);
        }
        i = j;
    }

    // Join the parts of a word that a removed sequence had split: the rest of
    // the word moves left over the removed bytes, blanks fill in behind it.
    for (size_t i = 0; i < n;) {
        if (text[i] != kRemoved) {
            ++i;
            continue;
        }
        size_t e = i;
        while (e < n && text[e] == kRemoved) ++e;
        // A run at a word edge is left to be blanked: one at either end of the text, after a blank
        // or line break, or before a blank, line break or backslash.
        if (i == 0 || endsWord(text[i - 1]) || e == n || endsWord(text[e]) || text[e] == '\\') {
            i = e;
            continue;
        }
        // The rest of the word moves left over the run. In "ab\Xyz\cd " the run is 2..6, so cd
        // moves from 7..8 to 2..3 and 4..8 become blanks, giving "abcd" and five blanks.
        size_t k = e;
        while (k < n && text[k] != '\\' && !endsWord(text[k])) ++k;
        const size_t moved = k - e;
        std::memmove(text + i, text + e, moved);
        std::memset(text + i + moved, ' ', k - i - moved);
        if (guarded) {
            std::memmove(guarded.get() + i, guarded.get() + e, moved);
            std::memset(guarded.get() + i + moved, 0, k - i - moved);
        }
        i = k;
    }

    for (size_t i = 0; i < n; ++i)
        if (text[i] == kRemoved) text[i] = ' ';
    // Offset 0 can only hold a lead or single byte, so it is never guarded. The kProtected test
    // skips a guarded byte that has since become a blank, as one inside a removed sequence does.
    if (guarded)
        for (size_t i = 1; i < n; ++i)
            if (guarded[i] && text[i] == kProtected) text[i] = '\\';
    return 1;
}

}  // namespace sapi
