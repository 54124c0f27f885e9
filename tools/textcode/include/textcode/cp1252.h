#pragma once
// Windows-1252, the engines' text code, and UTF-8, the tools' text code.
#include <string>

namespace textcode {

// Windows-1252 0x80..0x9F; the five bytes it leaves free stand for the C1
// controls of their value.
inline constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

inline char32_t fromCp1252(unsigned char c) { return c >= 0x80 && c < 0xA0 ? kCp1252High[c - 0x80] : c; }

// The Windows-1252 byte of a character; false when it has none.
inline bool toCp1252(char32_t u, char* out) {
    if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) {
        *out = static_cast<char>(u);
        return true;
    }
    for (int i = 0; i < 32; ++i)
        if (kCp1252High[i] == u) {
            *out = static_cast<char>(0x80 + i);
            return true;
        }
    return false;
}

inline void appendUtf8(std::string& out, char32_t u) {
    if (u < 0x80) {
        out += static_cast<char>(u);
    } else if (u < 0x800) {
        out += static_cast<char>(0xC0 | (u >> 6));
        out += static_cast<char>(0x80 | (u & 0x3F));
    } else if (u < 0x10000) {
        out += static_cast<char>(0xE0 | (u >> 12));
        out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (u & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (u >> 18));
        out += static_cast<char>(0x80 | ((u >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (u & 0x3F));
    }
}

// One well-formed UTF-8 character at s[i]: its code point and its length in
// bytes. False for a malformed, overlong or cut-off one and for surrogates.
inline bool decodeUtf8(const std::string& s, size_t i, char32_t* u, size_t* n) {
    const auto c = static_cast<unsigned char>(s[i]);
    size_t extra;
    char32_t least;
    if (c < 0x80) {
        *u = c;
        *n = 1;
        return true;
    }
    if (c >= 0xC2 && c <= 0xDF) {
        extra = 1, least = 0x80;
    } else if (c >= 0xE0 && c <= 0xEF) {
        extra = 2, least = 0x800;
    } else if (c >= 0xF0 && c <= 0xF4) {
        extra = 3, least = 0x10000;
    } else {
        return false;
    }
    if (i + extra >= s.size()) return false;
    char32_t v = c & (0x3F >> extra);
    for (size_t k = 1; k <= extra; ++k) {
        const auto d = static_cast<unsigned char>(s[i + k]);
        if ((d & 0xC0) != 0x80) return false;
        v = (v << 6) | (d & 0x3F);
    }
    if (v < least || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return false;
    *u = v;
    *n = extra + 1;
    return true;
}

}  // namespace textcode
