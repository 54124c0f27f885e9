/*
 * Converts phonetic transcription text in slot 1 of a rule context into engine symbol codes,
 * builds them in slot 0, and copies the result back over slot 1. Text outside a segment is copied
 * unchanged. Inside a segment (opened and closed by 0x11 '/' '+'), whitespace is dropped, marks
 * are translated, symbols and composites are matched, and bracketed annotations are carried along
 * or, for composites, shared between the two halves. Inventories with a token table go through
 * scanTokens; the Italian inventory uses the fixed-character scanner in G2pPhoneticScanWith.
 * CountCarry moves the marker counts of slot 5 with the text, and scanSkippingBroken blanks
 * segments that fail to parse and tallies them per thread for G2pTakeBrokenSegments.
 */
#include "g2p/phonetic_scan.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "g2p/framework.h"

namespace {

// Each composite lists its written form, the two symbols it becomes, the percentage of an
// annotation's total given to each half, and optional text written between the halves.
constexpr G2pComposite kItalianComposites[] = {
    {"i&i", 'i', 'i', 55, 45, nullptr}, {"e&i", 'e', 'i', 55, 45, nullptr}, {"E&i", 'E', 'i', 55, 45, nullptr},
    {"a&i", 'a', 'i', 55, 45, nullptr}, {"O&i", 'O', 'i', 55, 45, nullptr}, {"o&i", 'o', 'i', 55, 45, nullptr},
    {"u&i", 'u', 'i', 55, 45, nullptr}, {"i&u", 'i', 'u', 55, 45, nullptr}, {"e&u", 'e', 'u', 55, 45, nullptr},
    {"E&u", 'E', 'u', 55, 45, nullptr}, {"a&u", 'a', 'u', 55, 45, nullptr}, {"o&u", 'o', 'u', 55, 45, nullptr},
    {"O&u", 'O', 'u', 55, 45, nullptr}, {"u&u", 'u', 'u', 55, 45, nullptr}, {"t&s", 't', 's', 40, 60, nullptr},
    {"t&S", 't', 'S', 40, 60, nullptr}, {"d&z", 'd', 'z', 60, 40, nullptr}, {"d&Z", 'd', 'Z', 60, 40, nullptr},
    {"n~", 0xA4, 'j', 70, 30, nullptr},  {"l~", 'L', 'j', 70, 30, nullptr},
};

// The German composites; French splits them too, and (annotated) its three
// forms of "n~" as Belgian Dutch does, around the marks of their plain form.
constexpr G2pComposite kDubComposites[] = {{"n~", 'n', 'j', 70, 30, nullptr}};
constexpr G2pComposite kGedComposites[] = {
    {"t&s", 't', 's', 59, 41, nullptr}, {"p&f", 'p', 'f', 42, 56, nullptr},
    {"t&S", 't', 'S', 42, 58, nullptr}, {"d&Z", 'd', 'Z', 52, 48, nullptr},
};
constexpr G2pComposite kFrfComposites[] = {
    {"t&s", 't', 's', 59, 41, nullptr}, {"p&f", 'p', 'f', 42, 56, nullptr},
    {"t&S", 't', 'S', 42, 58, nullptr}, {"d&Z", 'd', 'Z', 52, 48, nullptr},
    {"n~", 'n', 'j', 70, 30, nullptr},  {".n~", 'n', 'j', 70, 30, "-"},
    {".'n~", 'n', 'j', 70, 30, "-'"},
};

// Marks every token inventory reads.
constexpr G2pPhoneticToken kCommonMarks[] = {
    {"\"", "\"", false, false}, {"#", "#", true, false}, {"$", "$", true, false},
    {"?", "?", true, false},    {"'", "'", false, false}, {"'2", "`", false, false},
    {".", "-", false, false},   {"_", " ", false, false},
};

// Each token row lists its input text, its output bytes, whether an annotation may follow it, and
// whether it is a composite to be split.
constexpr G2pPhoneticToken kDubTokens[] = {
    {"G", "g", true, false},        {"g", "G", true, false},        {"x", "H", true, false},
    {"E+", "\x99", true, false},    {"E:", "\x90", true, false},    {"e+", "\x94", true, false},
    {"nK", "N", true, false},       {"n~", "nj", true, true},       {"A%~", "\x83", true, false},
    {"E%~", "\x88", true, false},   {"O%~", "\x93", true, false},   {"E+%~", "\x96", true, false},
    {"A&u", "@", true, false},      {"E&i", "J", true, false},      {"^&y", "Y", true, false},
};
constexpr G2pPhoneticToken kGedTokens[] = {
    {"C", "\x87", true, false}, {"V", "w", true, false},     {"Y", "\x9A", true, false},
    {"a", "A", true, false},    {"E+", "^", true, false},    {"e+", "\x94", true, false},
    {"nK", "N", true, false},   {"a:", "a", true, false},    {"e:", "e", true, false},
    {"i:", "i", true, false},   {"o:", "o", true, false},    {"u:", "u", true, false},
    {"y:", "\x81", true, false}, {"O&y", "Y", true, false},   {"a&i", "J", true, false},
    {"a&u", "@", true, false},  {"d&Z", "dZ", true, true},   {"p&f", "pf", true, true},
    {"t&S", "tS", true, true},  {"t&s", "ts", true, true},
};
constexpr G2pPhoneticToken kFrfTokens[] = {
    {"a", "A", true, false},      {"A", "a", true, false},       {"R", "r", true, false},
    {"y", "\x81", true, false},   {"E+", "^", true, false},      {"e+", "\x94", true, false},
    {"nK", "N", true, false},     {"n~", "nj", true, true},      {".n~", "n-j", true, true},
    {".'n~", "n-'j", true, true}, {"A%~", "\x83", true, false},   {"E%~", "\x88", true, false},
    {"O%~", "\x93", true, false}, {"E+%~", "\x96", true, false},  {"d&Z", "dZ", true, true},
    {"h\\", "W", true, false},
};

template <typename T, size_t N>
constexpr int countOf(const T (&)[N]) { return int(N); }

// Tab, line feed, vertical tab, carriage return and blank count as space; form feed does not.
bool isSpace(uint8_t c) { return c == 9 || c == 10 || c == 11 || c == 13 || c == ' '; }
bool isDigit(uint8_t c) { return c >= '0' && c <= '9'; }

// Reads digits (with an optional sign) into a value that saturates instead
// of overflowing.
int32_t number(const uint8_t* p, const uint8_t* end, const uint8_t** after) {
    bool neg = false;
    if (p < end && (*p == '+' || *p == '-')) neg = *p++ == '-';
    int64_t v = 0;
    while (p < end && isDigit(*p)) {
        // Once v reaches 10^11, further digits are consumed but ignored, and the clamp below
        // brings the value to INT32_MAX. For example, "-99999999999999" gives -INT32_MAX. "-12x"
        // gives -12, with *after at 'x'.
        if (v < 100000000000LL) v = v * 10 + (*p - '0');
        ++p;
    }
    if (after) *after = p;
    if (v > INT32_MAX) v = INT32_MAX;
    return int32_t(neg ? -v : v);
}

// Rounds total*percent/100 half up. For example, 187*55 = 10285 gives 102 with remainder 85, so
// 103. A negative product has a negative remainder and is truncated toward zero.
int32_t shareOf(int32_t total, int percent) {
    int64_t product = int64_t(total) * percent;
    int64_t share = product / 100, rest = product % 100;
    if (rest >= 50) ++share;
    return int32_t(share);
}

// Pair i takes 8 bytes at 8*i, the position and then the value, each in native byte order.
void putPair(uint8_t* scratch, int i, int32_t pos, int32_t value) {
    std::memcpy(scratch + 8 * i, &pos, 4);
    std::memcpy(scratch + 8 * i + 4, &value, 4);
}
void getPair(const uint8_t* scratch, int i, int32_t* pos, int32_t* value) {
    std::memcpy(pos, scratch + 8 * i, 4);
    std::memcpy(value, scratch + 8 * i + 4, 4);
}

// Length of the annotation that starts at p ('['), or 0 when what follows
// does not have its form; -1 when it runs past end before it closes.
int annotationLength(const uint8_t* p, const uint8_t* end) {
    // The accepted form is '[', an optional sign or digit followed by digits, blanks, any number
    // of "(digits,digits)" groups each followed by blanks, and then ']'. For example, "[120
    // (10,5)(50,8)]" has length 18.
    const uint8_t* q = p + 1;
    auto more = [&] { return q < end; };
    if (!more()) return -1;
    if (*q == '+' || *q == '-' || isDigit(*q)) {
        ++q;
        while (more() && isDigit(*q)) ++q;
    }
    while (more() && isSpace(*q)) ++q;
    while (more() && *q == '(') {
        ++q;
        if (!more()) return -1;
        if (!isDigit(*q)) return 0;
        while (more() && isDigit(*q)) ++q;
        if (!more()) return -1;
        if (*q++ != ',') return 0;
        if (!more()) return -1;
        if (!isDigit(*q)) return 0;
        while (more() && isDigit(*q)) ++q;
        if (!more()) return -1;
        if (*q++ != ')') return 0;
        while (more() && isSpace(*q)) ++q;
    }
    if (!more()) return -1;
    if (*q != ']') return 0;
    return int(q - p + 1);
}

// Needs an exact match of the whole written form, not a prefix.
const G2pComposite* findComposite(const G2pPhoneticInventory& inv, const char* text, size_t n) {
    for (int i = 0; i < inv.compositeCount; ++i) {
        const G2pComposite& c = inv.composites[i];
        if (std::strlen(c.written) == n && std::memcmp(c.written, text, n) == 0) return &c;
    }
    return nullptr;
}

}  // namespace

const G2pPhoneticInventory kG2pItalianInventory = {
    ":SZbfgjkmprsvwzEOadeilnotu", kItalianComposites,
    int(sizeof kItalianComposites / sizeof kItalianComposites[0])};
const G2pPhoneticInventory kG2pDubInventory = {
    "AEIOSVZ^abdefhijklmnoprstuvwyz", kDubComposites, countOf(kDubComposites),
    kDubTokens, countOf(kDubTokens), 1500, 187, true};
const G2pPhoneticInventory kG2pGedInventory = {
    "EIORSUZbdfghjklmnprstvxz", kGedComposites, countOf(kGedComposites),
    kGedTokens, countOf(kGedTokens), 1500, 187, false};
const G2pPhoneticInventory kG2pFrfInventory = {
    "EOSZbdefgijklmnopstuvwz", kFrfComposites, countOf(kFrfComposites),
    kFrfTokens, countOf(kFrfTokens), 1024, 128, true};

// Writes a composite as its two symbols with the annotation shared out between them. It returns
// the bytes written, 0 for a composite the inventory lacks, -1 for an annotation over capacity or
// with too many points, and -2 when the text plus a terminator would not fit room. Without a
// nonzero total, the whole annotation is copied after the first symbol.
int G2pCompositeSymbol(const G2pPhoneticInventory& inv, uint8_t* out, int room, const char* composite,
                       const uint8_t* annStart, const uint8_t* annEnd, uint8_t* textScratch,
                       uint8_t* pairScratch) {
    const G2pComposite* c = composite ? findComposite(inv, composite, std::strlen(composite)) : nullptr;
    if (!c) return 0;
    const long n = annEnd - annStart;
    if (n < 0 || n > inv.capacity) return -1;
    int pairs = 0;
    for (long i = 0; i < n; ++i) pairs += annStart[i] == '(';
    if (n) std::memcpy(textScratch, annStart, size_t(n));
    const uint8_t* text = textScratch;
    const uint8_t* end = textScratch + n;
    // annStart points at '[', so the total is read from just after it. An annotation of one byte
    // or none has no total.
    const int32_t total = n > 1 ? number(text + 1, end, nullptr) : 0;
    const std::string between = c->between ? c->between : "";

    std::string r;
    if (total == 0) {
        r += char(c->first);
        r.append(reinterpret_cast<const char*>(text), size_t(n));
        r += between;
        r += char(c->second);
    } else {
        // The points are read only when they are shared out.
        if (pairs > inv.maxPairs || pairs * 8 > inv.capacity) return -1;
        int count = 0;
        for (const uint8_t* p = text; p < end && count < pairs; ++p) {
            if (*p != '(') continue;
            const uint8_t* q;
            int32_t pos = number(p + 1, end, &q);
            // q+1 skips the comma between position and value.
            int32_t value = number(q + 1, end, nullptr);
            putPair(pairScratch, count++, pos, value);
        }
        // Each half gets its share of the total and the points up to that share. Points past the
        // first share move to the second half, less the first share. For example, "t&s" (40/60)
        // with "[200(50,3)(120,7)]" gives "t[80(50,3)]s[120(40,7)]". Points beyond the second
        // share are not written.
        int next = 0;
        for (int half = 0; half < 2; ++half) {
            const int32_t share = shareOf(total, half ? c->share2 : c->share1);
            if (half) r += between;
            r += char(half ? c->second : c->first);
            r += '[';
            r += std::to_string(share);
            for (; next < count; ++next) {
                int32_t pos, value;
                getPair(pairScratch, next, &pos, &value);
                if (pos > share) {
                    for (int k = next; k < count; ++k) {
                        getPair(pairScratch, k, &pos, &value);
                        putPair(pairScratch, k, int32_t(int64_t(pos) - share), value);
                    }
                    break;
                }
                r += '(' + std::to_string(pos) + ',' + std::to_string(value) + ')';
            }
            r += ']';
        }
    }
    if (int(r.size()) + 1 > room) return -2;
    std::memcpy(out, r.data(), r.size());
    out[r.size()] = 0;
    return int(r.size());
}

int G2pDubCompositeSymbol(uint8_t* out, int room, const char* composite, const uint8_t* annStart,
                          const uint8_t* annEnd, uint8_t* textScratch, uint8_t* pairScratch) {
    return G2pCompositeSymbol(kG2pDubInventory, out, room, composite, annStart, annEnd, textScratch, pairScratch);
}
int G2pGedCompositeSymbol(uint8_t* out, int room, const char* composite, const uint8_t* annStart,
                          const uint8_t* annEnd, uint8_t* textScratch, uint8_t* pairScratch) {
    return G2pCompositeSymbol(kG2pGedInventory, out, room, composite, annStart, annEnd, textScratch, pairScratch);
}
int G2pFrfCompositeSymbol(uint8_t* out, int room, const char* composite, const uint8_t* annStart,
                          const uint8_t* annEnd, uint8_t* textScratch, uint8_t* pairScratch) {
    return G2pCompositeSymbol(kG2pFrfInventory, out, room, composite, annStart, annEnd, textScratch, pairScratch);
}

namespace {

struct Match {
    int length = 0;  // 0: none
    const char* output = nullptr;
    size_t outputLength = 0;
    bool annotated = false;
    bool composite = false;
    // The token's input text, which the composite lookup uses; it is null for plain symbols, which
    // therefore never split.
    const char* name = nullptr;
};

// The marker counts of slot 5 follow their text through the scan: the count
// of every input position goes to the output position written for it (for
// dropped whitespace, the next one written), so that a word after a segment
// keeps its markers when the segment gets shorter or longer.
class CountCarry {
public:
    // When slot 5 is absent, counts_ is null and every call does nothing. moved_ starts at zero.
    CountCarry(G2pRuleContext* ctx, int f, int cap) : counts_(G2pSlotBuffer(ctx, 5)), f_(f), cap_(cap) {
        if (counts_) std::fill(moved_, moved_ + kG2pSpanCapacity, uint8_t(0));
    }
    // Input consumed up to i, output written up to o.
    void step(int i, int o) {
        // The counts of input consumed since the last step go to the output position at which that
        // step's output began. For example, a token read from input 20..22 and written from 15
        // adds three counts into moved_[15]. Whitespace that writes nothing goes to the next
        // position written.
        carry(i, fromO_);
        fromO_ = o;
    }
    // On success: the counts of input the scan did not reach go to its last
    // output position; the moved counts replace the old ones.
    void finish(int i, int o, int l) {
        if (!counts_) return;
        carry(i, fromO_);
        // Input between where the scan stopped and l+1 goes to the last output position, or to f
        // when nothing was written.
        carry(std::min(l + 1, cap_), std::max(o - 1, f_));
        const int end = std::min(std::max(l, o - 1), std::min<int>(cap_, kG2pSpanCapacity) - 1);
        // Positions past the new output receive no carried counts, so their old counts are
        // cleared.
        for (int k = f_; k <= end; ++k) counts_[k] = moved_[k];
    }

private:
    void carry(int to, int at) {
        if (!counts_) return;
        // The target is kept inside f..capacity-1, and sums stop at 255 rather than wrapping.
        at = std::clamp(at, f_, std::min<int>(cap_, kG2pSpanCapacity) - 1);
        for (; fromI_ < to && fromI_ < cap_; ++fromI_)
            moved_[at] = uint8_t(std::min(255, moved_[at] + counts_[fromI_]));
    }

    uint8_t* counts_;
    int f_, cap_;
    // These initialisers read f_, which works because f_ is declared before them and members
    // initialise in declaration order.
    int fromI_ = f_, fromO_ = f_;
    uint8_t moved_[kG2pSpanCapacity];
};

// The longest token of the inventory (marks, plain symbols, its table) that
// matches at k.
Match longestToken(const G2pPhoneticInventory& inv, const uint8_t* in, int k, int cap) {
    // The longest match wins, and a tie keeps the earlier row: common marks first, then the
    // inventory's table. A plain symbol is tried only when no row matched; it is annotated and
    // written as itself. The in[k] != 0 test is needed because strchr also finds the terminator.
    Match best;
    auto consider = [&](const G2pPhoneticToken& t) {
        const int n = int(std::strlen(t.input));
        // A row running past the capacity never matches.
        if (n <= best.length || k + n > cap || std::memcmp(in + k, t.input, size_t(n)) != 0) return;
        best = {n, t.output, std::strlen(t.output), t.annotated, t.composite, t.input};
    };
    for (const G2pPhoneticToken& t : kCommonMarks) consider(t);
    for (int j = 0; j < inv.tokenCount; ++j) consider(inv.tokens[j]);
    if (!best.length && in[k] != 0 && std::strchr(inv.symbols, in[k]))
        best = {1, reinterpret_cast<const char*>(in + k), 1, true, false, nullptr};
    return best;
}

// The scanner of the token inventories. Output stops, as at the end of the
// text, where it would pass capacity - 2: the rules need the last two
// positions for their framing.
int scanTokens(const G2pPhoneticInventory& inv, G2pRuleContext* ctx, int f, int l, int mode, int* written) {
    uint8_t* in = G2pSlotBuffer(ctx, 1);
    uint8_t* out = G2pSlotBuffer(ctx, 0);
    const int cap = inv.capacity;
    uint8_t localText[kG2pSpanCapacity], localPairs[kG2pSpanCapacity];
    // Uses slots 3 and 4 as scratch when the context has them, and local arrays otherwise. Both
    // are blanked once the scan succeeds, pairScratch only when a composite was split.
    uint8_t* textScratch = G2pSlotBuffer(ctx, 3) ? G2pSlotBuffer(ctx, 3) : localText;
    uint8_t* pairScratch = G2pSlotBuffer(ctx, 4) ? G2pSlotBuffer(ctx, 4) : localPairs;
    // Output positions 1..limit; mode 0 keeps two for its closing frame.
    const int limit = mode == 0 ? cap - 4 : cap - 2;

    int i = f, o = f;
    // Mode 0 treats the whole span as one segment framed by 0x11 '/'. Mode 1 copies text until a
    // segment mark switches scanning on.
    bool scan = mode == 0, split = false;
    auto at = [&](int k) -> uint8_t { return k < cap ? in[k] : 0; };
    auto room = [&](int n) { return o + n <= limit; };
    auto put = [&](const char* bytes, size_t n) {
        if (!room(int(n))) return false;
        std::memcpy(out + o, bytes, n);
        o += int(n);
        return true;
    };
    const std::string switchText = inv.switchBlank ? " \x11/" : "\x11/";
    auto segmentSwitch = [&] { return at(i) == 0x11 && at(i + 1) == '/' && at(i + 2) == '+'; };
    bool error = false;

    CountCarry counts(ctx, f, cap);
    if (mode == 0) put("\x11/", 2);
    for (;;) {
        counts.step(i, o);
        if (!scan) {
            if (at(i) == 0 || i + 1 > cap - 2) break;
            if (segmentSwitch()) {
                if (!put(switchText.data(), switchText.size())) break;
                i += 3;
                scan = true;
            } else {
                if (!room(1)) break;
                out[o++] = in[i++];
            }
            continue;
        }
        // Inside a segment, no token is started within the last five positions of the capacity.
        if (i + 1 > cap - 5 || at(i) == 0) break;
        const uint8_t c = at(i);
        if (isSpace(c)) {
            ++i;
            continue;
        }
        // An 0x11 not followed by "/+" is a syntax error.
        if (c == 0x11) {
            if (!segmentSwitch()) {
                error = true;
                break;
            }
            if (!put(switchText.data(), switchText.size())) break;
            i += 3;
            scan = false;
            continue;
        }
        // An asterisk must be followed by one of "!,.:;?", which is written on its own; anything
        // else is a syntax error.
        if (c == '*') {
            const uint8_t m = at(i + 1);
            if (m == 0 || !std::strchr("!,.:;?", m)) {
                error = true;
                break;
            }
            if (!put(reinterpret_cast<const char*>(&m), 1)) break;
            i += 2;
            continue;
        }
        const Match t = longestToken(inv, in, i, cap);
        if (!t.length) {
            error = true;
            break;
        }
        const int symLen = t.length;
        int ann = 0;
        // Only annotated tokens take a following "[...]". A malformed one, or one cut off by the
        // capacity, fails the whole scan.
        if (t.annotated && at(i + symLen) == '[') {
            ann = annotationLength(in + i + symLen, in + cap);
            if (ann <= 0) {  // malformed, or running off the end
                error = true;
                break;
            }
        }
        const uint8_t* a = in + i + symLen;
        if (t.composite && ann > 0) {
            // The room given includes the terminator byte G2pCompositeSymbol writes. A -2 ends the
            // scan as at the end of the text.
            const int w = G2pCompositeSymbol(inv, out + o, limit - o + 1, t.name, a, a + ann, textScratch,
                                             pairScratch);
            split = true;
            if (w == -2) break;
            if (w < 0) {  // too many points or too long: not a form the splitter can take
                error = true;
                break;
            }
            o += w;
        } else {
            const size_t n = t.outputLength;
            // Room for the output and its annotation is checked before either is written, so the
            // put below cannot fail.
            if (!room(int(n) + ann)) break;
            put(t.output, n);
            std::memcpy(out + o, a, size_t(ann));
            o += ann;
        }
        i += symLen + ann;
    }

    if (split) std::memset(pairScratch, ' ', cap);
    if (error) {
        // On error, slot 1 is left as it was and *written stays 0.
        if (o < cap) out[o] = 0;
        return kG2pScanSyntaxError;
    }
    // The limit kept these two positions free, so the closing frame always fits.
    if (mode == 0) {
        out[o++] = 0x11;
        out[o++] = '/';
    }
    counts.finish(i, o, l);
    const int n = o - f;
    if (written) *written = n;
    std::memcpy(in + f, out + f, size_t(n));
    // Slot 0 may be kept as the graphemes: it ends like slot 1, in blanks
    // rather than a terminator that would cut the unit's text short.
    for (int k = f + n; k <= l && k < cap; ++k) in[k] = out[k] = ' ';
    std::memset(textScratch, ' ', cap);
    return kG2pScanOk;
}

}  // namespace

// first and last are 1-based and inclusive. Nothing is done, and kG2pScanOk is returned, when
// either slot is missing or the span starts outside the capacity. A mode other than 0 or 1 returns
// kG2pScanBadMode, after the terminator below is written.
int G2pPhoneticScanWith(const G2pPhoneticInventory& inv, G2pRuleContext* ctx, const int16_t* first,
                        const int16_t* last, int mode, int* written) {
    if (written) *written = 0;
    uint8_t* in = G2pSlotBuffer(ctx, 1);
    uint8_t* out = G2pSlotBuffer(ctx, 0);
    if (!in || !out || !first || !last) return kG2pScanOk;
    const int cap = inv.tokens ? inv.capacity : kG2pSpanCapacity;
    const int f = *first - 1;  // indexes from here on
    const int l = *last - 1;
    if (f < 0 || f >= cap) return kG2pScanOk;
    // A 0 after the span makes at() stop the scan there. It is not written when that position is
    // past the capacity.
    if (l + 1 < cap && l + 1 >= f) in[l + 1] = 0;
    if (mode != 0 && mode != 1) return kG2pScanBadMode;
    if (inv.tokens) return scanTokens(inv, ctx, f, std::min<int>(l, cap - 1), mode, written);

    uint8_t localText[kG2pSpanCapacity], localPairs[kG2pSpanCapacity];
    uint8_t* textScratch = G2pSlotBuffer(ctx, 3) ? G2pSlotBuffer(ctx, 3) : localText;
    uint8_t* pairScratch = G2pSlotBuffer(ctx, 4) ? G2pSlotBuffer(ctx, 4) : localPairs;

    int i = f, o = f;
    bool scan = mode == 0;
    // Output that would not fit ends the scan like the end of the input.
    auto room = [&](int n) { return o + n <= cap; };
    auto put = [&](std::initializer_list<uint8_t> bytes) {
        if (!room(int(bytes.size()))) return false;
        for (uint8_t b : bytes) out[o++] = b;
        return true;
    };
    auto at = [&](int k) -> uint8_t { return k < cap ? in[k] : 0; };
    bool error = false;

    CountCarry counts(ctx, f, cap);
    // Unlike scanTokens, this scanner reserves no room for the closing frame; it is added below
    // only when two positions remain.
    if (mode == 0) put({0x11, '/'});
    for (;;) {
        counts.step(i, o);
        if (!scan) {
            // Copying stops within the last three positions of the capacity, and scanning (below)
            // within the last five.
            if (cap - i < 3 || at(i) == 0) break;
            if (at(i) == 0x11 && at(i + 1) == '/' && at(i + 2) == '+') {
                if (!put({' ', 0x11, '/'})) break;
                i += 3;
                scan = true;
            } else {
                if (!put({at(i)})) break;
                ++i;
            }
            continue;
        }
        if (cap - i < 5) break;
        const uint8_t c = at(i);
        if (c == 0) break;
        // A run of whitespace is dropped in one step.
        if (isSpace(c)) {
            while (i < cap && isSpace(at(i))) ++i;
            continue;
        }
        if (c == 0x11) {
            if (at(i + 1) == '/' && at(i + 2) == '+') {
                if (!put({' ', 0x11, '/'})) break;
                i += 3;
                scan = false;
                continue;
            }
            error = true;
            break;
        }
        if (c == '"') {
            if (!put({'"'})) break;
            ++i;
            continue;
        }
        if (c == '\'') {
            // "'2" becomes '`', and a lone "'" stays as it is.
            const bool secondary = at(i + 1) == '2';
            if (!put({uint8_t(secondary ? '`' : '\'')})) break;
            i += secondary ? 2 : 1;
            continue;
        }
        if (c == '*') {
            const uint8_t m = at(i + 1);
            if (m == 0 || !std::strchr("!,.:;?", m)) {
                error = true;
                break;
            }
            if (!put({m})) break;
            i += 2;
            continue;
        }
        if (c == '.' || c == '_') {
            if (!put({uint8_t(c == '.' ? '-' : ' ')})) break;
            ++i;
            continue;
        }

        // A composite when it follows completely, else a plain symbol.
        const G2pComposite* comp = nullptr;
        // Composites are tried in table order and the first whose whole written form follows wins,
        // not the longest.
        for (int k = 0; k < inv.compositeCount && !comp; ++k) {
            const char* w = inv.composites[k].written;
            size_t n = std::strlen(w);
            bool whole = true;
            for (size_t j = 0; j < n && whole; ++j) whole = at(i + int(j)) == uint8_t(w[j]);
            if (whole) comp = &inv.composites[k];
        }
        // The c != 0 test is needed because strchr also matches the terminator of inv.symbols.
        const bool plain = c == '#' || c == '?' || (c != 0 && std::strchr(inv.symbols, c));
        if (!comp && !plain) {
            error = true;
            break;
        }
        const int symLen = comp ? int(std::strlen(comp->written)) : 1;
        int ann = 0;
        // Here any symbol, plain or composite, may take an annotation.
        if (at(i + symLen) == '[') {
            const int avail = cap - (i + symLen);
            ann = annotationLength(in + i + symLen, in + i + symLen + avail);
            if (ann < 0) break;  // runs into the end of the capacity: finish without it
        }
        const uint8_t* a = in + i + symLen;
        if (comp && ann > 0) {
            int w = G2pCompositeSymbol(inv, out + o, cap - o, comp->written, a, a + ann, textScratch, pairScratch);
            if (w == -2) break;
            if (w <= 0) {
                error = true;
                break;
            }
            o += w;
        } else if (comp) {
            // A composite without an annotation becomes its two symbols, with no text between
            // them.
            if (!put({comp->first, comp->second})) break;
        } else {
            if (!room(1 + ann)) break;
            out[o++] = c;
            std::memcpy(out + o, a, size_t(ann));
            o += ann;
        }
        i += symLen + ann;
    }

    if (error) {
        if (o < cap) out[o] = 0;
        return kG2pScanSyntaxError;
    }
    if (mode == 0 && room(2)) put({0x11, '/'});
    counts.finish(i, o, l);
    const int n = o - f;
    if (written) *written = n;
    std::memcpy(in + f, out + f, size_t(n));
    // Only slot 1 is blanked past the result here; both scratch buffers are then blanked in full.
    for (int k = f + n; k <= l && k < cap; ++k) in[k] = ' ';
    std::memset(textScratch, ' ', kG2pSpanCapacity);
    std::memset(pairScratch, ' ', kG2pSpanCapacity);
    return kG2pScanOk;
}

int G2pPhoneticScan(G2pRuleContext* ctx, const int16_t* first, const int16_t* last, int mode) {
    return G2pPhoneticScanWith(kG2pItalianInventory, ctx, first, last, mode);
}

int G2pDubPhoneticScan(G2pRuleContext* ctx, const int16_t* first, const int16_t* last, int mode) {
    return G2pPhoneticScanWith(kG2pDubInventory, ctx, first, last, mode);
}
int G2pGedPhoneticScan(G2pRuleContext* ctx, const int16_t* first, const int16_t* last, int mode) {
    return G2pPhoneticScanWith(kG2pGedInventory, ctx, first, last, mode);
}
int G2pFrfPhoneticScan(G2pRuleContext* ctx, const int16_t* first, const int16_t* last, int mode) {
    return G2pPhoneticScanWith(kG2pFrfInventory, ctx, first, last, mode);
}

namespace {

// Per-thread tally of broken segments; G2pTakeBrokenSegments returns it and resets it to zero.
thread_local int gBrokenSegments = 0;

// The scan of a span in which a segment does not parse would leave every
// segment unconverted and its marks to be read as text. Such segments are
// counted for the converter, which fails the unit, and taken out (marks and
// all become blanks, the marker counts stay) so that the rules still run on
// text they can read; the span is then scanned again.
int scanSkippingBroken(const G2pPhoneticInventory& inv, G2pRuleContext* ctx, int16_t* first, int16_t* last,
                       int mode, int* n) {
    int r = G2pPhoneticScanWith(inv, ctx, first, last, mode, n);
    uint8_t* in = G2pSlotBuffer(ctx, 1);
    // Retrying happens only for a syntax error in mode 1 with slot 1 present; any other result is
    // returned as it came.
    if (r != kG2pScanSyntaxError || mode != 1 || !in) return r;
    G2pNoteBrokenSegment();
    const int cap = inv.tokens ? inv.capacity : kG2pSpanCapacity;
    const int f = *first - 1, l = std::min<int>(*last - 1, cap - 1);
    // The same three bytes open and close a segment. A mark needs all three bytes at or before l.
    auto markAt = [&](int k) { return k + 2 <= l && in[k] == 0x11 && in[k + 1] == '/' && in[k + 2] == '+'; };
    // Segments as [open, end): from an opening mark through its closing
    // one, or to the end of the span.
    std::vector<std::pair<int, int>> segments;
    // For example, in "ab \x11/+x y\x11/+ cd" one segment runs from the first 0x11 through the
    // second '+'. An unclosed segment runs to the end of the span or the first 0.
    for (int k = f; k <= l && in[k] != 0;) {
        if (!markAt(k)) {
            ++k;
            continue;
        }
        int e = k + 3;
        while (e <= l && in[e] != 0 && !markAt(e)) ++e;
        e = markAt(e) ? e + 3 : e;
        segments.push_back({k, e});
        k = e;
    }
    // Each segment is tried alone, with the work slots put back after.
    std::vector<std::vector<uint8_t>> saved;
    // Saves every slot a scan writes (output, input, both scratch buffers and the marker counts),
    // so that trial scans leave the context unchanged.
    const int slots[] = {0, 1, 3, 4, 5};
    for (int s : slots) {
        const uint8_t* b = G2pSlotBuffer(ctx, s);
        saved.emplace_back(b ? std::vector<uint8_t>(b, b + cap) : std::vector<uint8_t>());
    }
    auto restore = [&]() {
        for (size_t i = 0; i < std::size(slots); ++i)
            if (uint8_t* b = G2pSlotBuffer(ctx, slots[i])) std::memcpy(b, saved[i].data(), size_t(cap));
    };
    const std::vector<uint8_t>& text = saved[1];
    std::vector<std::pair<int, int>> broken;
    for (const auto& [open, end] : segments) {
        // The segment alone is placed at the start of the span with blanks after it. tryLast,
        // taken as 1-based, ends the span exactly at the segment's last byte.
        std::memset(in + f, ' ', size_t(l - f + 1));
        std::memcpy(in + f, text.data() + open, size_t(end - open));
        const int16_t tryLast = int16_t(f + end - open);
        int ignored = 0;
        if (G2pPhoneticScanWith(inv, ctx, first, &tryLast, mode, &ignored) == kG2pScanSyntaxError)
            broken.push_back({open, end});
        restore();
    }
    // Broken segments are blanked, marks included, in slot 1 only, so their slot 5 counts stay.
    // The whole span is then scanned again; when no segment proved broken, the first error stands.
    for (const auto& [open, end] : broken) std::memset(in + open, ' ', size_t(end - open));
    if (broken.empty()) return r;
    return G2pPhoneticScanWith(inv, ctx, first, last, mode, n);
}

// After a successful scan, *last grows to cover a longer output, capped at capacity-2. For
// example, first 1 and n 40 give 40. A shorter output leaves *last as it was.
void scanStep(const G2pPhoneticInventory& inv, G2pRuleContext* ctx, int16_t* first, int16_t* last, int mode) {
    int n = 0;
    if (scanSkippingBroken(inv, ctx, first, last, mode, &n) != kG2pScanOk) return;
    const int end = std::min<int>(*first + n - 1, inv.capacity - 2);
    if (end > *last) *last = int16_t(end);
}

}  // namespace

void G2pNoteBrokenSegment(int count) { gBrokenSegments += count; }

int G2pTakeBrokenSegments() { return std::exchange(gBrokenSegments, 0); }

// The Dub and Frf scans always use mode 1 and ignore the flag; the Ged and Italian scans pass it
// on as the mode.
void G2pDubScanPhonemes(G2pRuleContext* ctx, int16_t* first, int16_t* last, int) {
    scanStep(kG2pDubInventory, ctx, first, last, 1);
}
void G2pGedScanPhonemes(G2pRuleContext* ctx, int16_t* first, int16_t* last, int flag) {
    scanStep(kG2pGedInventory, ctx, first, last, flag);
}
void G2pFrfScanPhonemes(G2pRuleContext* ctx, int16_t* first, int16_t* last, int) {
    scanStep(kG2pFrfInventory, ctx, first, last, 1);
}

void G2pItalianScanPhonemes(G2pRuleContext* ctx, int16_t* first, int16_t* last, int flag) {
    int n = 0;
    if (scanSkippingBroken(kG2pItalianInventory, ctx, first, last, flag, &n) != kG2pScanOk) return;
    // The rules see all of a longer output (the segment marks of mode 0, split
    // annotations), as far as the interpreter can frame it.
    const int end = std::min<int>(*first + n - 1, kG2pSpanCapacity - 2);
    if (end > *last) *last = int16_t(end);
}
