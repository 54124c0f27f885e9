#include "g2p/phonetic_scan.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "g2p/framework.h"

namespace {

constexpr G2pComposite kItalianComposites[] = {
    {"i&i", 'i', 'i', 55, 45}, {"e&i", 'e', 'i', 55, 45}, {"E&i", 'E', 'i', 55, 45},
    {"a&i", 'a', 'i', 55, 45}, {"O&i", 'O', 'i', 55, 45}, {"o&i", 'o', 'i', 55, 45},
    {"u&i", 'u', 'i', 55, 45}, {"i&u", 'i', 'u', 55, 45}, {"e&u", 'e', 'u', 55, 45},
    {"E&u", 'E', 'u', 55, 45}, {"a&u", 'a', 'u', 55, 45}, {"o&u", 'o', 'u', 55, 45},
    {"O&u", 'O', 'u', 55, 45}, {"u&u", 'u', 'u', 55, 45}, {"t&s", 't', 's', 40, 60},
    {"t&S", 't', 'S', 40, 60}, {"d&z", 'd', 'z', 60, 40}, {"d&Z", 'd', 'Z', 60, 40},
    {"n~", 0xA4, 'j', 70, 30},  {"l~", 'L', 'j', 70, 30},
};

bool isSpace(uint8_t c) { return c == 9 || c == 10 || c == 11 || c == 13 || c == ' '; }
bool isDigit(uint8_t c) { return c >= '0' && c <= '9'; }

// Reads digits (with an optional sign) into a value that saturates instead
// of overflowing.
int32_t number(const uint8_t* p, const uint8_t* end, const uint8_t** after) {
    bool neg = false;
    if (p < end && (*p == '+' || *p == '-')) neg = *p++ == '-';
    int64_t v = 0;
    while (p < end && isDigit(*p)) {
        if (v < 100000000000LL) v = v * 10 + (*p - '0');
        ++p;
    }
    if (after) *after = p;
    if (v > INT32_MAX) v = INT32_MAX;
    return int32_t(neg ? -v : v);
}

int32_t shareOf(int32_t total, int percent) {
    int64_t product = int64_t(total) * percent;
    int64_t share = product / 100, rest = product % 100;
    if (rest >= 50) ++share;
    return int32_t(share);
}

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

int G2pCompositeSymbol(const G2pPhoneticInventory& inv, uint8_t* out, int room, const char* composite,
                       const uint8_t* annStart, const uint8_t* annEnd, uint8_t* textScratch,
                       uint8_t* pairScratch) {
    const G2pComposite* c = composite ? findComposite(inv, composite, std::strlen(composite)) : nullptr;
    if (!c) return 0;
    const long n = annEnd - annStart;
    if (n < 0 || n > kG2pSpanCapacity) return -1;
    int pairs = 0;
    for (long i = 0; i < n; ++i) pairs += annStart[i] == '(';
    if (pairs > kG2pCompositeMaxPairs) return -1;
    if (n) std::memcpy(textScratch, annStart, size_t(n));
    const uint8_t* text = textScratch;
    const uint8_t* end = textScratch + n;
    const int32_t total = n > 1 ? number(text + 1, end, nullptr) : 0;

    std::string r;
    if (total == 0) {
        r += char(c->first);
        r.append(reinterpret_cast<const char*>(text), size_t(n));
        r += char(c->second);
    } else {
        int count = 0;
        for (const uint8_t* p = text; p < end && count < pairs; ++p) {
            if (*p != '(') continue;
            const uint8_t* q;
            int32_t pos = number(p + 1, end, &q);
            int32_t value = number(q + 1, end, nullptr);
            putPair(pairScratch, count++, pos, value);
        }
        int next = 0;
        for (int half = 0; half < 2; ++half) {
            const int32_t share = shareOf(total, half ? c->share2 : c->share1);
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

int G2pPhoneticScanWith(const G2pPhoneticInventory& inv, G2pRuleContext* ctx, const int16_t* first,
                        const int16_t* last, int mode, int* written) {
    if (written) *written = 0;
    uint8_t* in = G2pSlotBuffer(ctx, 1);
    uint8_t* out = G2pSlotBuffer(ctx, 0);
    if (!in || !out || !first || !last) return kG2pScanOk;
    const int cap = kG2pSpanCapacity;
    const int f = *first - 1;  // indexes from here on
    const int l = *last - 1;
    if (f < 0 || f >= cap) return kG2pScanOk;
    if (l + 1 < cap && l + 1 >= f) in[l + 1] = 0;
    if (mode != 0 && mode != 1) return kG2pScanBadMode;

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

    if (mode == 0) put({0x11, '/'});
    for (;;) {
        if (!scan) {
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
        for (int k = 0; k < inv.compositeCount && !comp; ++k) {
            const char* w = inv.composites[k].written;
            size_t n = std::strlen(w);
            bool whole = true;
            for (size_t j = 0; j < n && whole; ++j) whole = at(i + int(j)) == uint8_t(w[j]);
            if (whole) comp = &inv.composites[k];
        }
        const bool plain = c == '#' || c == '?' || (c != 0 && std::strchr(inv.symbols, c));
        if (!comp && !plain) {
            error = true;
            break;
        }
        const int symLen = comp ? int(std::strlen(comp->written)) : 1;
        int ann = 0;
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
    const int n = o - f;
    if (written) *written = n;
    std::memcpy(in + f, out + f, size_t(n));
    for (int k = f + n; k <= l && k < cap; ++k) in[k] = ' ';
    std::memset(textScratch, ' ', kG2pSpanCapacity);
    std::memset(pairScratch, ' ', kG2pSpanCapacity);
    return kG2pScanOk;
}

int G2pPhoneticScan(G2pRuleContext* ctx, const int16_t* first, const int16_t* last, int mode) {
    return G2pPhoneticScanWith(kG2pItalianInventory, ctx, first, last, mode);
}

void G2pItalianScanPhonemes(G2pRuleContext* ctx, int16_t* first, int16_t* last, int flag) {
    int n = 0;
    if (G2pPhoneticScanWith(kG2pItalianInventory, ctx, first, last, flag, &n) != kG2pScanOk) return;
    // The rules see all of a longer output (the segment marks of mode 0, split
    // annotations), as far as the interpreter can frame it.
    const int end = std::min<int>(*first + n - 1, kG2pSpanCapacity - 2);
    if (end > *last) *last = int16_t(end);
}
