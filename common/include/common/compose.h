#pragma once
// Canonical composition of the accented letters Windows-1252 holds: a
// letter followed by a combining mark (as text from many sources comes,
// decomposed) becomes the one character, so that the engines read "U" +
// U+0308 + "ber" as the word "Über", not as "U", a blank and "ber". And the
// way back: where in the user's text a position of the engine's text lies.
#include <cstddef>
#include <cstdint>
#include <vector>

// The character Windows-1252 holds for the letter and the combining mark;
// 0 when it holds none.
char16_t vcComposeCp1252(char16_t base, char16_t mark);
// A combining mark the composition can take (U+0300 to U+036F).
inline bool vcCombiningMark(char32_t u) { return u >= 0x0300 && u <= 0x036F; }
// UTF-16 units the engine's code conversion drops: the byte-order marks and
// the two non-characters.
inline bool vcSkippedInCode(char16_t u) { return u == 0xFEFF || u == 0xFFFE || u == 0xFFFF; }

// Where each byte of an engine text converted from UTF-16 (one byte a unit,
// pairs composed, skipped units dropped) came from in the user's text.
// Texts appended one after another continue one another.
class CTextOrigin {
public:
    void Clear();
    // The conversion of `n` units; the bytes it makes follow those before.
    void AppendUnits(const char16_t* units, size_t n);
    // Engine text given as it is: each byte is one character of the user's.
    void AppendBytes(size_t n);
    // Another text's origin, its bytes following these.
    void Append(const CTextOrigin& next);
    // Bytes of engine text so far.
    size_t Bytes() const { return bytes_; }
    // True when every byte is the user's character at the same place.
    bool Identity() const { return composed_.empty() && skips_.empty(); }
    // An engine text position and length, as the user's text's (units).
    void Map(int32_t* position, int32_t* length) const;

private:
    // Units before byte p: p, one more for each composed byte before p, and
    // the units dropped before it.
    int64_t unitOf(int64_t p) const;

    size_t bytes_ = 0, units_ = 0;
    std::vector<int64_t> composed_;  // bytes made of two units, ascending
    struct Skip {
        int64_t byte;     // the byte the dropped units came before
        int64_t dropped;  // units dropped up to here, in all
    };
    std::vector<Skip> skips_;
};
