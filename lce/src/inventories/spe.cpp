// Spanish phonetic symbols and lip-sync table.
#include "lipsync_enu.h"
#include "lce/g2p_funcs.h"
#include "lce/language.h"

namespace lce {
namespace {

constexpr HtpSymbol kSymbols[] = {
    // vowels (Spanish has no diphthong group)
    {"i", {0x0069}, "v(i)vo", "#'bi.Bo#"},
    {"e", {0x0065}, "p(e)so", "#'pe.so#"},
    {"a", {0x0061}, "c(a)sa", "#'ka.sa#"},
    {"o", {0x006F}, "b(o)bo", "#'bo.Bo#"},
    {"u", {0x0075}, "c(u)ñado", "#ku.'n~a.Do#"},
    // consonants
    {"p", {0x0070}, "(p)epa", "#'pe.pa#"},
    {"b", {0x0062}, "cam(b)io", "#'kam.bjo#"},
    {"t", {0x0074}, "(t)ía", "#'ti.a#"},
    {"d", {0x0064}, "(d)edo", "#'de.Do#"},
    {"k", {0x006B}, "(k)ilo", "#'ki.lo#"},
    {"g", {0x0261}, "han(g)ar", "#an.'gar6#"},
    {"m", {0x006D}, "a(m)o", "#'a.mo#"},
    {"n", {0x006E}, "(n)ene", "#'ne.ne#"},
    {"n~", {0x0272}, "ni(ñ)o", "#'ni.n~o#"},
    {"r", {0x0072}, "ca(rr)o", "#'ka.ro#"},
    {"r6", {0x027E}, "ca(r)o", "#'ka.r6o#"},
    {"B", {0x03B2}, "bo(b)o", "#'bo.Bo#"},
    {"f", {0x0066}, "(f)in", "#'fin#"},
    {"T", {0x03B8}, "(c)ero", "#'Te.r6o#"},
    {"D", {0x00F0}, "de(d)o", "#'de.Do#"},
    {"s", {0x0073}, "(s)eso", "#'se.so#"},
    {"J", {0x029D}, "ma(y)o", "#'ma.Jo#"},
    {"x", {0x0078}, "a(j)o", "#'a.xo#"},
    {"G", {0x0263}, "a(g)ua", "#'a.Gwa#"},
    {"j", {0x006A}, "c(i)ego", "#'Tje.Go#"},
    {"w", {0x0077}, "c(u)enta", "#'kwen.ta#"},
    {"l", {0x006C}, "(l)ata", "#'la.ta#"},
    {"t&S", {0x0074, 0x0361, 0x0283}, "(ch)ico", "#'t&Si.ko#"},
    {"d&Z", {0x0064, 0x0361, 0x0292}, "(y)o", "#'d&Zo#"},
    // syllable and stress marks
    {".", {0x002E}, "límite silábico", nullptr},
    {"'", {0x02C8}, "acento principal", nullptr},
    // phrase marks
    {"\"", {0x02BA}, "acento de frase", nullptr},
    {"#", {0x0023}, "silencio", nullptr},
    {"_", {0x0020}, "límite de palabra", nullptr},
    {"*.", {0x002A, 0x002E}, "punto", nullptr},
    {"*,", {0x002A, 0x002C}, "coma", nullptr},
    {"*!", {0x002A, 0x0021}, "cierra exclamación", nullptr},
    {"*?", {0x002A, 0x003F}, "cierra interrogación", nullptr},
    {"*!\\", {0x002A, 0x00A1}, "abre exclamación", nullptr},
    {"*?\\", {0x002A, 0x00BF}, "abre interrogación", nullptr},
    {"*;", {0x002A, 0x003B}, "punto y coma", nullptr},
    {"*:", {0x002A, 0x003A}, "dos puntos", nullptr},
};
static_assert(std::size(kSymbols) == 42);

using inventories::MouthLike;

// Mouth shapes borrowed from the nearest American English phoneme. Codes 74,
// 64, 59 and 6A occur twice; only their first rows are ever found.
constexpr LipSyncRow kLipSync[] = {
    MouthLike(0x61, 0x61),  // a
    MouthLike(0x65, 0x65),  // e
    MouthLike(0x69, 0x69),  // i
    MouthLike(0x6F, 0x6F),  // o
    MouthLike(0x75, 0x75),  // u
    MouthLike(0x6A, 0x6A),  // j
    MouthLike(0x77, 0x77),  // w
    MouthLike(0x52, 0x72),  // r, like r
    MouthLike(0x72, 0x72),  // r6
    MouthLike(0x6C, 0x6C),  // l
    MouthLike(0x70, 0x70),  // p
    MouthLike(0x62, 0x62),  // b
    MouthLike(0x74, 0x74),  // t
    MouthLike(0x64, 0x64),  // d
    MouthLike(0x6B, 0x6B),  // k
    MouthLike(0x67, 0x67),  // g
    MouthLike(0x3F, 0x3F),  // glottal stop
    MouthLike(0x42, 0x62),  // B, bilabial like b
    MouthLike(0x66, 0x66),  // f
    MouthLike(0x7A, 0x54),  // T, like the dental fricative T
    MouthLike(0x44, 0x44),  // D
    MouthLike(0x73, 0x73),  // s
    MouthLike(0x59, 0x6A),  // J, palatal like j
    MouthLike(0x78, 0x6B),  // x, velar like k
    MouthLike(0x47, 0x67),  // G, velar like g
    MouthLike(0x6D, 0x6D),  // m
    MouthLike(0x6E, 0x6E),  // n
    MouthLike(0xF1, 0x6E),  // n~, a nasal like n
    MouthLike(0x74, 0x43),  // t&S
    MouthLike(0x5A, 0x47),  // d&Z
    MouthLike(0x64, 0x64),
    MouthLike(0x59, 0x6A),
    MouthLike(0x6A, 0x6A),
    MouthLike(0x23, 0x23),  // silence
};
static_assert(std::size(kLipSync) == 34);

// The phoneme index of the marker records.
// 'Y' and 0xA4 index nothing on their own.
constexpr TtsPhonemeSymbol kIndexSymbols[] = {
    {{'#'}, 1, 1},   {{'?'}, 1, 5},   {{'B'}, 1, 11},  {{'D'}, 1, 13},  {{'G'}, 1, 23},
    {{'R'}, 1, 94},  {{'a'}, 1, 44},  {{'b'}, 1, 50},  {{'d'}, 1, 54},  {{'e'}, 1, 57},
    {{'f'}, 1, 63},  {{'g'}, 1, 64},  {{'i'}, 1, 68},  {{'j'}, 1, 72},  {{'k'}, 1, 74},
    {{'l'}, 1, 77},  {{'m'}, 1, 80},  {{'n'}, 1, 81},  {{'o'}, 1, 85},  {{'p'}, 1, 90},
    {{'r'}, 1, 95},  {{'s'}, 1, 96},  {{'t'}, 1, 98},  {{'u'}, 1, 103}, {{'w'}, 1, 110},
    {{'x'}, 1, 111}, {{'z'}, 1, 36},  {{'Y', 'j'}, 2, 26}, {{'t', 'Z'}, 2, 99}, {{0xA4, 'j'}, 2, 84},
};

}  // namespace

const HtpIpaTable kHtpIpaSPE = {
    "SPE", kSymbols, 3, 3, {0, -1, 5, 29, 31}, kLipSync, 50,
};
const TtsPhonemeIndexTable kPhonemeIndexSpe = {kIndexSymbols, std::size(kIndexSymbols), 1277};

}  // namespace lce

const SdkLibLanguage kLceLanguageSPE = {
    "SPE", "Spanish", "es", "ESP", kG2pSpanishList, true, &lce::kPhonemeIndexSpe,
    lce::TtsMrkForm::Earlier, false, &lce::kHtpIpaSPE,
    "Vocantra SDK 1.20 for Spanish", "1.20", "Spanish", "Spanish", "Spain",
    "Este es el demostrador de Vocantra 1.20 para el espa\xf1ol, */bo'kantra*/.",
};
