// The Swedish text of each Windows-1252 byte, made from its rules at start.
#include <array>
#include <string>

#include "annotation/track_text.h"
#include "g2psws/sws.h"

namespace {

struct Text {
    uint8_t byte;
    const char* text;
};

// Signs read as words or replaced by ASCII, and letters the internal code
// lacks (ä 0x84, ö 0x94, å 0x86 are internal codes).
constexpr Text kFixed[] = {
    {0x09, " "}, {0x0A, " "}, {0x0D, " "}, {0xA0, " "}, {0xA4, " "}, {0xB6, " "},
    {0x0F, "."}, {0x10, "."}, {0x11, "."}, {0x1E, "."}, {0x1F, "."}, {0xA7, "."},
    {0x80, " EUR "}, {0x89, " promille "}, {0x99, " varum\x84rke "}, {0xA5, " yen "},
    {0xA9, " upphovsr\x84ttigheter "}, {0xAE, " registrerat varum\x84rke "}, {0xB0, " grader "},
    {0xB1, " plus minus "}, {0xB2, " upph\x94jt till tv\x86 "}, {0xB3, " upph\x94jt till tre "},
    {0xB5, " mikro "}, {0xB9, " upph\x94jt till en "}, {0x85, "..."}, {0xBE, "3/4"},
    {0x82, ","}, {0x84, "\""}, {0x93, "\""}, {0x94, "\""}, {0x88, "^"}, {0x8B, "<"}, {0x9B, ">"},
    {0x91, "`"}, {0x92, "'"}, {0xB4, "'"}, {0x95, "-"}, {0x96, "-"}, {0x97, "-"}, {0xAD, "-"},
    {0x98, "~"}, {0xA6, "|"}, {0xD7, "x"},
    {0x8A, "S"}, {0x9A, "s"}, {0x9F, "Y"}, {0xDD, "Y"}, {0xFD, "y"}, {0xC3, "A"}, {0xE3, "a"},
    {0xD5, "O"}, {0xF5, "o"}, {0xD0, "D"}, {0xF0, "d"}, {0xDE, "t"}, {0xFE, "t"}, {0xDF, "s"},
    {0xD8, "\x9D"}, {0x8C, "\x9D"}, {0xF8, "\x9B"}, {0x9C, "\x9B"},
};

// Bytes that have no text even where code page 437 has the sign.
constexpr uint8_t kNone[] = {0x7F, 0x81, 0x86, 0x87, 0x8D, 0x8E, 0x8F, 0x90, 0x9D,
                             0x9E, 0xA8, 0xAF, 0xB7, 0xB8, 0xF7};

struct Table {
    std::array<std::string, 256> text;
    std::array<const char*, 256> ptr{};
    Table() {
        std::array<bool, 256> set{};
        for (int b = 0x20; b <= 0x7E; ++b) text[size_t(b)] = std::string(1, char(b)), set[size_t(b)] = true;
        for (const Text& t : kFixed) text[t.byte] = t.text, set[t.byte] = true;
        for (uint8_t b : kNone) set[b] = true;
        // Code page 437 codes, read from the kit's code page 437 table.
        auto cp437 = [](uint8_t c) -> int {
            if (c == 0x9E) return -1;  // the table's "no counterpart"
            for (int k = 0x80; k <= 0xFF; ++k)
                if (outputCodeMap(uint8_t(k)) == c) return k;
            return -1;
        };
        for (int b = 0x80; b <= 0xFF; ++b) {
            if (set[size_t(b)]) continue;
            int code = cp437(uint8_t(b));
            // An uppercase letter code page 437 lacks takes its lowercase one.
            if (code < 0 && b >= 0xC0 && b <= 0xDE) code = cp437(uint8_t(b + 0x20));
            if (code >= 0) text[size_t(b)] = std::string(1, char(code)), set[size_t(b)] = true;
        }
        for (int b = 0; b < 256; ++b)
            ptr[size_t(b)] = set[size_t(b)] && !text[size_t(b)].empty() ? text[size_t(b)].c_str() : nullptr;
    }
};

}  // namespace

G2pAnsiTextTable G2pSwsAnsiTextTable() {
    static const Table t;
    return t.ptr.data();
}
