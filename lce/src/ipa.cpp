/*
 * Converts between a language's phonetic symbols (HTP strings) and IPA code points, finds a
 * language's table by its code, and fills caller buffers with the symbol list and lip-sync rows.
 * Both conversions walk their input by greedy longest match: they try the table's longest symbol
 * length first and shorten it until FindHtp or FindIpa finds a row, dropping one unit when none
 * does. Each conversion reports kPhonNothing, kPhonPartSkipped or kPhonAllConverted, telling
 * whether anything was converted and whether anything was dropped. The texts of the symbol record
 * go from UTF-8 to the engine's code page through one CAnsiCodePageConv per call.
 */
#include "lce/ipa.h"

#include <algorithm>
#include <cstring>

#include "lce/codepage.h"

namespace lce {

// ------------------------------------------------------------- lookups

namespace {

// Counts code points up to the first 0 or kMaxIpaPerSymbol, whichever comes first; a row such as
// the Swedish grav accent, with no code points, counts 0.
int32_t CodePointCount(const HtpSymbol& s) {
    int32_t n = 0;
    while (n < kMaxIpaPerSymbol && s.ipa[n] != 0) ++n;
    return n;
}

}  // namespace

// Gives the index of the first row whose HTP string is exactly the n bytes at text, which need not
// be NUL-ended. A row with an empty string never matches, because n must be positive.
int32_t HtpIpaTable::FindHtp(const char* text, int32_t n) const {
    if (!text || n <= 0) return -1;
    for (size_t i = 0; i < symbols.size(); ++i) {
        const char* h = symbols[i].htp;
        if (std::strlen(h) == static_cast<size_t>(n) && std::memcmp(h, text, static_cast<size_t>(n)) == 0)
            return static_cast<int32_t>(i);
    }
    return -1;
}

// Gives the first row whose code points equal the n given ones. Where two rows share code points
// the earlier one wins, so in the Swedish table U+02CC gives back "2", never "'2".
int32_t HtpIpaTable::FindIpa(const char16_t* codePoints, int32_t n) const {
    if (!codePoints || n <= 0 || n > kMaxIpaPerSymbol) return -1;
    for (size_t i = 0; i < symbols.size(); ++i) {
        const HtpSymbol& s = symbols[i];
        // Exactly n code points: a row without any matches nothing, and a 0
        // in the input is never taken for the end of a shorter list.
        if (CodePointCount(s) != n) continue;
        if (std::equal(codePoints, codePoints + n, s.ipa)) return static_cast<int32_t>(i);
    }
    return -1;
}

// The row's code point array, ended by a 0 unless it holds kMaxIpaPerSymbol code points; nullptr
// for an index out of range.
const char16_t* HtpIpaTable::CodePoints(int32_t index) const {
    if (index < 0 || index >= Count()) return nullptr;
    return symbols[static_cast<size_t>(index)].ipa;
}

const char* HtpIpaTable::HtpOf(const char16_t* codePoints, int32_t n) const {
    int32_t i = FindIpa(codePoints, n);
    return i < 0 ? nullptr : symbols[static_cast<size_t>(i)].htp;
}

// Only the caller's text is upper-cased, so "sws" and "Sws" both find the table whose code is
// stored as "SWS". The list of tables is built by VC_FOR_EACH_LANGUAGE.
const HtpIpaTable* FindHtpIpaTable(std::string_view language) {
#define VC_HTP_IPA(code) &kHtpIpa##code,
    static const HtpIpaTable* const all[] = {VC_FOR_EACH_LANGUAGE(VC_HTP_IPA)};
#undef VC_HTP_IPA
    auto upper = [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; };
    for (const HtpIpaTable* inv : all) {
        std::string_view code = inv->language;
        if (code.size() == language.size() &&
            std::equal(code.begin(), code.end(), language.begin(), [&](char a, char b) { return a == upper(b); }))
            return inv;
    }
    return nullptr;
}

// ---------------------------------------------------------- conversions

int32_t HtpToIpa(const HtpIpaTable& inv, const char* htp, int32_t length,
                 char16_t* out, int32_t maximum, int32_t* count) {
    // count is cleared first, so a caller sees 0 even on an early return; a null count gives
    // kPhonNothing with nothing written to out.
    if (count) *count = 0;
    if (!htp || !out || !count || maximum < 1) return kPhonNothing;
    int32_t written = 0;
    bool skipped = false, converted = false;
    for (int32_t p = 0; p < length;) {
        // Greedy longest match. With a longest symbol of 3, "#'Vi:t#" splits as "#", "'", "V",
        // "i:", "t", "#", because "#'V", "Vi:" and "t#" are not symbols.
        int32_t hit = -1, n = std::min(inv.maxHtpLength, length - p);
        while (n > 0 && (hit = inv.FindHtp(htp + p, n)) < 0) --n;
        // An HTP byte that no row starts with is dropped one byte at a time, and the result is
        // marked partly skipped.
        if (hit < 0) {
            ++p;
            skipped = true;
            continue;
        }
        const HtpSymbol& s = inv.symbols[static_cast<size_t>(hit)];
        int32_t cps = CodePointCount(s);
        // maximum counts the closing 0, so at most maximum - 1 code points are written; a symbol
        // that does not fit whole is not cut.
        if (cps > maximum - 1 - written) {
            // The caller's buffer ends here; what is left stays unconverted.
            skipped = true;
            break;
        }
        std::copy(s.ipa, s.ipa + cps, out + written);
        written += cps;
        p += n;
        converted = true;
    }
    out[written] = 0;
    *count = written;
    // Empty input, a non-positive length, or input with no known symbol gives kPhonNothing,
    // although out still holds an empty string.
    if (!converted) return kPhonNothing;
    return skipped ? kPhonPartSkipped : kPhonAllConverted;
}

int32_t IpaToHtp(const HtpIpaTable& inv, const char16_t* ipa, int32_t count,
                 char* out, int32_t maximum, int32_t* length) {
    if (length) *length = 0;
    if (!ipa || !out || !length || maximum < 1) return kPhonNothing;
    int32_t written = 0;
    bool skipped = false, converted = false;
    for (int32_t q = 0; q < count;) {
        // The same greedy walk runs over code points, so U+00F8 U+02D0 becomes "e+:" in one step
        // and is not read as "e+" followed by an unknown U+02D0.
        int32_t hit = -1, n = std::min(inv.maxCodePoints, count - q);
        while (n > 0 && (hit = inv.FindIpa(ipa + q, n)) < 0) --n;
        if (hit < 0) {
            ++q;
            skipped = true;
            continue;
        }
        const char* h = inv.symbols[static_cast<size_t>(hit)].htp;
        int32_t chars = static_cast<int32_t>(std::strlen(h));
        // maximum counts the closing NUL, as in HtpToIpa.
        if (chars > maximum - 1 - written) {
            skipped = true;
            break;
        }
        std::memcpy(out + written, h, static_cast<size_t>(chars));
        written += chars;
        q += n;
        converted = true;
    }
    out[written] = '\0';
    *length = written;
    if (!converted) return kPhonNothing;
    return skipped ? kPhonPartSkipped : kPhonAllConverted;
}

int32_t IpaToHtpZ(const HtpIpaTable& inv, const char16_t* ipa, char* out, int32_t maximum, int32_t* length) {
    // Unlike IpaToHtp, this accepts a null length: a local receives the length, so the conversion
    // still runs.
    int32_t ignored = 0;
    if (!length) length = &ignored;
    if (!ipa) {
        *length = 0;
        return kPhonNothing;
    }
    // The arrays callers pass hold at most kIpaZMax code points and need not
    // hold a 0 when full: the scan stops there.
    int32_t count = 0;
    while (count < kIpaZMax && ipa[count] != 0) ++count;
    return IpaToHtp(inv, ipa, count, out, maximum, length);
}

// -------------------------------------------------------- symbol record

namespace {

// Decodes one UTF-8 sequence; malformed bytes give U+FFFD.
char32_t NextCodePoint(const unsigned char*& s) {
    // Example: "ö" is C3 B6. C3 calls for one more byte, its low five bits give 3, and (3 << 6) |
    // 0x36 is U+00F6.
    unsigned char b = *s++;
    if (b < 0x80) return b;
    int more = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : -1;
    if (more < 0) return 0xFFFD;
    char32_t cp = b & (0x3F >> more);
    for (int i = 0; i < more; ++i) {
        // A byte that is not a continuation, the closing NUL included, is left unread for the next
        // call, so a cut sequence never reads past the end of the text.
        if ((*s & 0xC0) != 0x80) return 0xFFFD;
        cp = (cp << 6) | (*s++ & 0x3F);
    }
    return cp;
}

// Writes a UTF-8 text into dst[pos..cap) in the engine's text code, ended by a
// NUL; a text too long for the slot is cut so that its NUL still fits.
void PutText(CAnsiCodePageConv& conv, const char* utf8, char* dst, int32_t& pos, int32_t cap) {
    if (pos >= cap) return;
    const auto* s = reinterpret_cast<const unsigned char*>(utf8 ? utf8 : "");
    // The loop stops at cap - 1 so the NUL still fits. With cap 10 and pos 0, at most 9 bytes are
    // written, the NUL lands at 9 and pos becomes 10, so later texts for this slot write nothing.
    while (*s && pos < cap - 1) {
        char32_t cp = NextCodePoint(s);
        uint16_t code = conv.DefaultChar();
        // Code points above U+FFFF are not passed to the converter and are written as its default
        // character; a kConvSkip result drops the code point altogether.
        if (cp <= 0xFFFF) {
            int r = conv.UnicodeToCode(static_cast<char16_t>(cp), &code, true);
            if (r == kConvSkip) continue;
        }
        dst[pos++] = static_cast<char>(code);
    }
    // pos moves past the NUL, so the next PutText into the same slot starts right after it and the
    // slot holds its texts back to back.
    dst[pos++] = '\0';
}

}  // namespace

// Fills record with the symbol count and group starts, ipa with kIpaSlotsPerSymbol code points per
// symbol plus one closing 0, and text with one kSymbolTextSize slot per symbol. The caller's ipa
// must hold count * kIpaSlotsPerSymbol + 1 entries and text must hold kSymbolTexts *
// kSymbolTextSize bytes. Returns 1, or 0 for a null pointer.
int32_t GetIpaSymbols(const HtpIpaTable& inv, TtsIpaSymbols* record, char16_t* ipa, char* text) {
    if (!record || !ipa || !text) return 0;
    // A table longer than kSymbolTexts is cut to that many symbols.
    int32_t count = std::min(inv.Count(), kSymbolTexts);
    record->count = count;
    std::copy(inv.groupStart, inv.groupStart + kGroupCount, record->groupStart);

    int32_t perSymbol = std::min(inv.maxCodePoints, kMaxIpaPerSymbol);
    for (int32_t i = 0; i < count; ++i) {
        const HtpSymbol& s = inv.symbols[static_cast<size_t>(i)];
        // Slots past the code points a row can hold are set to 0, so each symbol's group of slots
        // is 0-padded.
        for (int32_t j = 0; j < kIpaSlotsPerSymbol; ++j)
            ipa[i * kIpaSlotsPerSymbol + j] = j < perSymbol ? s.ipa[j] : 0;
    }
    ipa[count * kIpaSlotsPerSymbol] = 0;

    // The buffer is zeroed first, so the slots of unused symbols, and the bytes after each slot's
    // texts, read as empty.
    std::memset(text, 0, static_cast<size_t>(kSymbolTexts * kSymbolTextSize));
    CAnsiCodePageConv conv;
    for (int32_t i = 0; i < count; ++i) {
        const HtpSymbol& s = inv.symbols[static_cast<size_t>(i)];
        char* slot = text + i * kSymbolTextSize;
        int32_t pos = 0;
        // Each slot gets the HTP string, the example word and, if present, the transcription, each
        // NUL-ended; for Swedish "i:" these are "i:", "v(i)t" and "#'Vi:t#".
        PutText(conv, s.htp, slot, pos, kSymbolTextSize);
        PutText(conv, s.example, slot, pos, kSymbolTextSize);
        if (s.transcription) PutText(conv, s.transcription, slot, pos, kSymbolTextSize);
    }
    return 1;
}

// Copies the mouth parameters of the first row whose code equals code and returns 0, or returns -1
// if no row matches. Rows counted by lipSyncRows beyond the end of lipSync read as code 0 with
// every parameter 0, so asking for code 0 can match one of them.
int32_t GetLipSync(const HtpIpaTable& inv, int32_t code, int16_t out[kMouthParams]) {
    if (!out) return -1;
    for (int32_t r = 0; r < inv.lipSyncRows; ++r) {
        bool filled = static_cast<size_t>(r) < inv.lipSync.size();
        int32_t rowCode = filled ? inv.lipSync[static_cast<size_t>(r)].code : 0;
        if (rowCode != code) continue;
        for (int32_t j = 0; j < kMouthParams; ++j)
            out[j] = filled ? static_cast<int16_t>(inv.lipSync[static_cast<size_t>(r)].mouth[j]) : 0;
        return 0;
    }
    return -1;
}

}  // namespace lce
