#pragma once
// The engine's phonetic alphabet HTP: each language's symbol inventory with
// its IPA code points, the greedy conversions between the two, and the
// lip-sync table.
#include <cstdint>
#include <span>
#include <string_view>

#include "vclanguages.h"

namespace lce {

constexpr int32_t kMaxIpaPerSymbol = 4;
constexpr int32_t kGroupCount = 5;  // vowels, diphthongs, consonants, syllable marks, phrase marks

struct HtpSymbol {
    const char* htp;                     // empty for a row that takes part in no conversion
    char16_t ipa[kMaxIpaPerSymbol];      // 0 ends a shorter list
    const char* example;                 // UTF-8; for marks the description
    const char* transcription;           // nullptr for marks
};

constexpr int32_t kMouthParams = 8;
struct LipSyncRow {
    uint16_t code;                       // the engine's internal phoneme code
    uint16_t mouth[kMouthParams];        // each 0..256
};

struct HtpIpaTable {
    const char* language;                // "ENU", "ITI", ...
    std::span<const HtpSymbol> symbols;  // in index order
    int32_t maxHtpLength;                // longest HTP text
    int32_t maxCodePoints;               // most code points of one symbol
    int32_t groupStart[kGroupCount];     // -1 for a missing group
    std::span<const LipSyncRow> lipSync; // the filled rows, in row order
    int32_t lipSyncRows;                 // rows searched; those past the filled ones are empty

    int32_t Count() const { return static_cast<int32_t>(symbols.size()); }
    // Index of the symbol whose HTP text is exactly the n characters, -1 if none.
    int32_t FindHtp(const char* text, int32_t n) const;
    // Index of the first symbol with exactly these n code points, -1 if none.
    int32_t FindIpa(const char16_t* codePoints, int32_t n) const;
    // Code points of a symbol (kMaxIpaPerSymbol entries, 0-padded); nullptr
    // for an index out of range.
    const char16_t* CodePoints(int32_t index) const;
    // HTP text of the symbol with exactly these n code points; nullptr if none.
    const char* HtpOf(const char16_t* codePoints, int32_t n) const;
};

// kHtpIpa<CODE> of every language, in src/inventories/<code>.cpp.
#define VC_HTP_IPA_DECL(code) extern const HtpIpaTable kHtpIpa##code;
VC_FOR_EACH_LANGUAGE(VC_HTP_IPA_DECL)
#undef VC_HTP_IPA_DECL

// The inventory of a language by its three-letter code (case-insensitive);
// nullptr for an unknown code.
const HtpIpaTable* FindHtpIpaTable(std::string_view language);

// Results of the phonetic conversions.
enum : int32_t {
    kPhonAllConverted = 0,
    kPhonPartSkipped = 1,  // unknown input skipped, or the output was full
    kPhonNothing = -1,     // nothing converted, or a null argument
};

// HTP text (length characters) to IPA code points. `maximum` is the number
// of code points `out` holds, the terminating 0 included; a symbol that does
// not fit whole ends the conversion. *count receives the code points written.
int32_t HtpToIpa(const HtpIpaTable& inv, const char* htp, int32_t length,
                 char16_t* out, int32_t maximum, int32_t* count);
// IPA code points (count of them) to HTP text. `maximum` is the size of `out`
// in bytes, the terminating NUL included; *length receives the text length.
int32_t IpaToHtp(const HtpIpaTable& inv, const char16_t* ipa, int32_t count,
                 char* out, int32_t maximum, int32_t* length);
// The same for code points ended by a 0 or by the kIpaZMax-th code point,
// whichever comes first; `length` may be null.
constexpr int32_t kIpaZMax = 2048;
int32_t IpaToHtpZ(const HtpIpaTable& inv, const char16_t* ipa,
                  char* out, int32_t maximum, int32_t* length);

// The inventory as handed to applications.
struct TtsIpaSymbols {
    int32_t count;
    int32_t groupStart[kGroupCount];
};
constexpr int32_t kIpaSlotsPerSymbol = 5;
constexpr int32_t kSymbolTexts = 100;
constexpr int32_t kSymbolTextSize = 40;

// Fills the record; `ipa` receives five slots per symbol and a 0 after the
// last (5 * count + 1 units), `text` receives 100 texts of 40 bytes: the HTP
// text, the example and the transcription (for marks the HTP text and the
// description) in Windows-1252, each ended by a NUL; unused texts are zeroed.
// 1, or 0 for a null argument.
int32_t GetIpaSymbols(const HtpIpaTable& inv, TtsIpaSymbols* record, char16_t* ipa, char* text);

// The eight mouth parameters of a phoneme code: 0, or -1 when no row searched
// has the code (code 0 finds an empty row where the table has one).
int32_t GetLipSync(const HtpIpaTable& inv, int32_t code, int16_t out[kMouthParams]);

}  // namespace lce
