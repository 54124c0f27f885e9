/*
 * Converts between bytes and 16-bit units for a single code page, and also accepts CP_ACP, which
 * GetACP reports as that same page. Bytes below 0x80 and from 0xA0 to 0xFF become the unit of the
 * same number, 0x80 to 0x9F go through kHigh, and the reverse looks the unit up in that table.
 * Both converters share lengthOf's length rules and convert unit for unit, so a successful call
 * returns as many items as it read.
 */
#include "platform/codepage.h"

namespace plat {

namespace {

// 0x80..0x9F; the unassigned bytes keep their own number.
constexpr char16_t kHigh[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

char16_t toUnit(unsigned char b) { return b >= 0x80 && b < 0xA0 ? kHigh[b - 0x80] : char16_t(b); }

// The byte of a unit, or -1.
int toByte(char16_t u) {
    if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) return u;
    // A unit found neither in the direct ranges nor among the 32 table entries, such as 0x0100,
    // gives -1.
    for (int i = 0; i < 32; ++i)
        if (kHigh[i] == u) return 0x80 + i;
    return -1;
}

bool knownPage(uint32_t codePage) { return codePage == CP_ACP || codePage == kCodePage1252; }

template <class Ch>
int32_t lengthOf(const Ch* text, int32_t length) {
    if (length >= 0) return length;
    // Only -1 means a NUL-terminated text, and its count includes the terminator, so "abc" gives
    // 4. Any other negative length is an error.
    if (length != -1) return -1;
    int32_t n = 0;
    while (text[n]) ++n;
    return n + 1;
}

}  // namespace

uint32_t GetACP() { return kCodePage1252; }

int32_t MultiByteToWideChar(uint32_t codePage, uint32_t, const char* text, int32_t length, char16_t* out,
                            int32_t capacity) {
    if (!knownPage(codePage) || !text || capacity < 0 || (capacity > 0 && !out)) return 0;
    const int32_t n = lengthOf(text, length);
    if (n <= 0) return 0;
    // A capacity of 0 only asks for the size needed.
    if (capacity == 0) return n;
    if (n > capacity) return 0;
    for (int32_t i = 0; i < n; ++i) out[i] = toUnit(static_cast<unsigned char>(text[i]));
    return n;
}

int32_t WideCharToMultiByte(uint32_t codePage, uint32_t, const char16_t* text, int32_t length, char* out,
                            int32_t capacity, const char* defaultChar, int32_t* usedDefault) {
    if (usedDefault) *usedDefault = 0;
    if (!knownPage(codePage) || !text || capacity < 0 || (capacity > 0 && !out)) return 0;
    const int32_t n = lengthOf(text, length);
    // With capacity 0 the loop still runs, only to set usedDefault.
    if (n <= 0 || (capacity > 0 && n > capacity)) return 0;
    const char fallback = defaultChar ? *defaultChar : '?';
    for (int32_t i = 0; i < n; ++i) {
        int b = toByte(text[i]);
        if (b < 0 && usedDefault) *usedDefault = 1;
        if (capacity > 0) out[i] = b < 0 ? fallback : static_cast<char>(b);
    }
    return n;
}

}  // namespace plat
