#include <cstring>

#include "g2p/phonetic_scan.h"
#include "g2pged/ged.h"

namespace {

using I = CG2pInstance;

constexpr uint8_t kSharpS = 225;

constexpr G2pConverterEntry kToFull[] = {
    {0x2, &I::LoadText, nullptr, &G2pGedConvertGraphemes},
    {0x100, &I::LoadText, nullptr, &G2pGedConvertGraphemes},
    {0x104, &I::LoadText, nullptr, &G2pGedConvertGraphemes},
    {0x400, &I::LoadText, &I::ConvertHtPlusInput},
    {0x200, &I::LoadText, &I::ConvertHtInput},
    {0x1FE, &I::LoadText, &I::ConvertNone},
    {0x196, &I::LoadText, &I::ConvertNone},
    {0, nullptr, nullptr},
};
constexpr G2pConverterEntry kToExtended[] = {
    {0x1, &I::LoadText, nullptr, &G2pGedConvertToExtended},
    {0x2, &I::LoadText, nullptr, &G2pGedConvertToExtended},
    {0x100, &I::LoadText, nullptr, &G2pGedConvertToExtended},
    {0x104, &I::LoadText, nullptr, &G2pGedConvertToExtended},
    {0, nullptr, nullptr},
};

// A vowel letter of the text (code page 437: the umlauts in both cases).
bool isVowelLetter(uint8_t c) {
    switch (c | 0x20) {
        case 'a': case 'e': case 'i': case 'o': case 'u': return true;
        default: return c == 0x81 || c == 0x84 || c == 0x94 || c == 0x8E || c == 0x99 || c == 0x9A;
    }
}

// The sharp s follows a long vowel or a diphthong, ss a short vowel; the
// rules see both as "ss", so a single vowel letter before the sharp s gets
// the lengthening h ("Fuß" as "fuhss"). Pairs (ei, au, ie) are long already.
bool lengthensBeforeSharpS(const uint8_t* s, int at, int first) {
    return at > first && isVowelLetter(s[at - 2]) && !(at - 1 > first && isVowelLetter(s[at - 3]));
}

// Writes every sharp s of the span as "ss" (after a single vowel letter as
// "hss"), blanks the codes outside the internal range and copies the text
// into track 7, with blanks in tracks 9 and 10; the span and the used
// lengths follow the grown text. False, with nothing changed, when it would
// not fit the track with the two positions the rules frame it with.
bool expandText(CG2pInstance* in) {
    const int f = in->spanFirst() ? in->spanFirst() : 1, l = in->spanLast();
    uint8_t* s = in->track(I::kString);
    int grown = l;
    for (int p = f; p <= l; ++p)
        if (s[p - 1] == kSharpS) grown += 1 + lengthensBeforeSharpS(s, p, f);
    if (grown > in->capacity() - 2) return false;
    for (int from = l, to = grown; from >= f; --from) {
        if (s[from - 1] == kSharpS) {
            const bool longMark = lengthensBeforeSharpS(s, from, f);
            s[to-- - 1] = 's';
            s[to-- - 1] = 's';
            if (longMark) s[to-- - 1] = 'h';
        } else {
            s[to-- - 1] = s[from - 1];
        }
    }
    uint8_t *g = in->track(I::kGraphemes), *pos = in->track(I::kPos), *morph = in->track(I::kMorph);
    for (int p = f; p <= grown; ++p) {
        uint8_t& c = s[p - 1];
        if (c < 14 || c > 175) c = ' ';
        g[p - 1] = c;
        pos[p - 1] = morph[p - 1] = ' ';
    }
    in->setSpan(uint16_t(f), uint16_t(grown));
    in->SetTrackLengths(uint16_t(grown));
    return true;
}

// The text's codes are internal ones, but for the sharp s, which comes at
// its code page 437 code and is written out before the rules run.
bool internalOrSharpS(const uint8_t* s, int32_t length) {
    for (int32_t i = 0; i < length; ++i)
        if (s[i] != kSharpS && !CG2pInstance::CheckInternalCodes(s + i, 1)) return false;
    return true;
}

}  // namespace

const G2pConverterRow* const kG2pGedConverterTable = G2pBuildConverters<kToFull, kToExtended>::rows;

int32_t G2pGedConvertGraphemes(CG2pInstance* in) {
    in->SetTrackLengths(in->spanLast());
    if (!internalOrSharpS(in->track(I::kString), in->spanLast())) return 1;
    if (int32_t r = G2pEmbeddedTranscription(in)) return r;
    if (!expandText(in)) return 1;
    in->RunDriver(kG2pSlotDriveGraphemes);
    if (G2pTakeBrokenSegments()) return 1;
    in->setSpan(1, in->trackLength(I::kString));
    return 0;
}

int32_t G2pGedConvertToExtended(CG2pInstance* in) {
    in->SetTrackLengths(in->spanLast());
    if (!expandText(in)) return 1;
    return in->ConvertToHtPlus();
}
