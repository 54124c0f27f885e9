#pragma once
// The check of text in the engine's own phonetic notation: a lexer that reads
// one phonetic token per call, and the validator that runs it over a text.
#include <cstdint>

namespace sapi {

// The parts of the last token read.
struct PhoneticToken {
    char symbol[7];          // the first symbol, when it has at most 6 characters
    int32_t leading;         // the bracket's leading number
    int32_t leadingSigned;   // 1 when that number was written with a sign
    int32_t pairs[7][2];     // the first seven pairs of the bracket
    int32_t pairCount;
};

// Reads one token at `pos`; `end` ends the text as a 0 byte does. 0 with the
// length of the leading whitespace in `skipped` and of the whole token (that
// whitespace included) in `length`; 1 when only whitespace was left; -1 when
// the text here is not a token. `token` may be null.
int32_t PhoneticLexer(const char* pos, const char* end, PhoneticToken* token, int32_t* skipped,
                      int32_t* length);

// 1 when the first `length` bytes of `text` are a sequence of tokens.
int32_t ValidatePhoneticString(const char* text, int32_t length);

}  // namespace sapi
