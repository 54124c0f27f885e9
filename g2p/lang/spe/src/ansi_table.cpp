// The Spanish text of each Windows-1252 byte: the Swedish table with the
// Spanish differences.
#include <array>

#include "g2psws/sws.h"
#include "g2pspe/spe.h"

namespace {

struct Text {
    uint8_t byte;
    const char* text;  // null: no text
};

// Where an entry has text, it replaces the Swedish text for that byte. Where an entry has null,
// the byte gets no text, so it is dropped from Spanish input.
constexpr Text kDiffer[] = {
    {0x80, "EUR"}, {0x8C, "E"}, {0x9C, "e"}, {0x9F, "y"}, {0xA5, "\x9D"}, {0xD8, "0"}, {0xF8, "o"},
    {0xDC, "\x81"}, {0xDF, "ss"},
    {0x10, nullptr}, {0x85, nullptr}, {0x89, nullptr}, {0x95, nullptr}, {0x99, nullptr}, {0xA9, nullptr},
    {0xAE, nullptr}, {0xB0, nullptr}, {0xB1, nullptr}, {0xB2, nullptr}, {0xB3, nullptr}, {0xB5, nullptr},
    {0xB9, nullptr}, {0xBE, nullptr}, {0xDE, nullptr}, {0xFE, nullptr},
};

struct Table {
    std::array<const char*, 256> ptr{};
    // The Swedish table is copied first and the differences are written over it, so each listed
    // byte ends up with the Spanish value.
    Table() {
        const G2pAnsiTextTable sws = G2pSwsAnsiTextTable();
        for (int b = 0; b < 256; ++b) ptr[size_t(b)] = sws[b];
        for (const Text& t : kDiffer) ptr[t.byte] = t.text;
    }
};

}  // namespace

G2pAnsiTextTable G2pSpeAnsiTextTable() {
    // A function-local static, so it is built once on first use and the returned pointer stays
    // valid for the rest of the program.
    static const Table t;
    return t.ptr.data();
}
