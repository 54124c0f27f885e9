#pragma once
// Windows-1252 / code page 437 conversions of the engine's text code. The
// engine itself does not call them; they are kept for callers that work on
// code page 437 text.
#include <cstdint>

namespace lce {

// One character: the escape character becomes ESC (27); otherwise mode 1
// without the raw flag maps 0x80 and above to code page 437, and everything
// else passes unchanged.
uint8_t AnsiTo437Char(int32_t mode, uint8_t ch, uint8_t escape, bool raw);

// Every byte of the NUL-ended `text` into `out`, which must hold as many
// bytes as the text; no terminator is written.
void AnsiTo437Str(const char* text, char* out);
void Cp437ToAnsiStr(const char* text, char* out);

// Stores an escape character below 256 (0); larger values are refused (-14).
int32_t SetAnsi437Escape(int32_t ch);

}  // namespace lce
