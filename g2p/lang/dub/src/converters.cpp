#include <cstring>

#include "g2pdub/dub.h"

namespace {

using I = CG2pInstance;

constexpr G2pConverterEntry kToFull[] = {
    {0x2, &I::LoadText, &I::ConvertGraphemes},
    {0x100, &I::LoadText, &I::ConvertGraphemes},
    {0x104, &I::LoadText, &I::ConvertGraphemes},
    {0x400, &I::LoadText, nullptr, &G2pDubConvertExtendedTranscription},
    {0x200, &I::LoadText, nullptr, &G2pDubConvertTranscription},
    {0x1FE, &I::LoadText, &I::ConvertNone},
    {0x196, &I::LoadText, &I::ConvertNone},
    {0, nullptr, nullptr},
};
constexpr G2pConverterEntry kToExtended[] = {
    {0x1, &I::LoadText, nullptr, &G2pDubConvertToExtended},
    {0x2, &I::LoadText, nullptr, &G2pDubConvertToExtended},
    {0x100, &I::LoadText, nullptr, &G2pDubConvertToExtended},
    {0x104, &I::LoadText, nullptr, &G2pDubConvertToExtended},
    {0, nullptr, nullptr},
};

}  // namespace

const G2pConverterRow* const kG2pDubConverterTable = G2pBuildConverters<kToFull, kToExtended>::rows;

int32_t G2pDubConvertTranscription(CG2pInstance* in) {
    const int f = in->spanFirst() ? in->spanFirst() : 1, l = in->spanLast();
    // The framed text, and the two positions the rules frame it with, must
    // fit the track: otherwise nothing changes.
    if (l < f || l + 4 > in->capacity() - 2) return 1;
    uint8_t* s = in->track(I::kString);
    uint8_t* g = in->track(I::kGraphemes);
    std::memcpy(g + f - 1, s + f - 1, size_t(l - f + 1));
    std::memmove(s + f + 1, s + f - 1, size_t(l - f + 1));
    s[f - 1] = 0x11;
    s[f] = '/';
    s[l + 2] = 0x11;
    s[l + 3] = '/';
    // The driver reads as far as the used length: the framed end.
    in->SetTrackLengths(uint16_t(l + 4));
    in->RunDriver(kG2pSlotDriveGraphemes);
    in->setSpan(1, in->trackLength(I::kString));
    return 0;
}

int32_t G2pDubConvertExtendedTranscription(CG2pInstance* in) {
    const int f = in->spanFirst() ? in->spanFirst() : 1, l = in->spanLast();
    if (l >= f) std::memcpy(in->track(I::kString) + f - 1, in->track(I::kGraphemes) + f - 1, size_t(l - f + 1));
    in->SetTrackLengths(uint16_t(l));
    if (in->RunDriver(kG2pSlotDriveGraphemes) != kG2pOk) return 1;
    in->setSpan(1, in->trackLength(I::kString));
    return 0;
}

// As the common conversion to Pm(H&T+): the phoneme-string driver, its
// result track 14 back to 7.
int32_t G2pDubConvertToExtended(CG2pInstance* in) { return in->ConvertToHtPlus(); }
