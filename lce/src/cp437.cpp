/*
 * Converts bytes one at a time with the annotation text's input table (the ANSI-to-437 direction)
 * and its output table (the reverse), for single characters or whole strings. The string forms
 * write exactly strlen(text) bytes and no terminator, so out must hold at least that many.
 */
#include "lce/cp437.h"

#include <cstring>

#include "annotation/track_text.h"

namespace lce {
namespace {

uint8_t gEscape = 0;

// The annotation text's table, except that Œ and œ keep their O here.
uint8_t ansiTo437(uint8_t ch) {
    if (ch == 0x8C) return 'O';
    if (ch == 0x9C) return 'o';
    return inputCodeMap(ch);
}

void MapStr(const char* text, char* out, uint8_t (*map)(uint8_t)) {
    if (!text || !out) return;
    size_t n = std::strlen(text);
    for (size_t i = 0; i < n; ++i) out[i] = static_cast<char>(map(static_cast<uint8_t>(text[i])));
}

}  // namespace

uint8_t AnsiTo437Char(int32_t mode, uint8_t ch, uint8_t escape, bool raw) {
    if (ch == escape) return 27;
    if (mode == 1 && !raw) return ansiTo437(ch);
    return ch;
}

void AnsiTo437Str(const char* text, char* out) { MapStr(text, out, ansiTo437); }
void Cp437ToAnsiStr(const char* text, char* out) { MapStr(text, out, outputCodeMap); }

int32_t SetAnsi437Escape(int32_t ch) {
    // Only byte values 0 to 255 are taken; anything else gives -14 and leaves the stored byte
    // unchanged.
    if (ch < 0 || ch >= 256) return -14;
    gEscape = static_cast<uint8_t>(ch);
    return 0;
}

}  // namespace lce
