// Swedish phonetic symbols and lip-sync table.
//
// "2" (the second word accent) shares U+02CC with "'2": the IPA has no
// letter of its own for it.
#include "lipsync_enu.h"
#include "lce/g2p_funcs.h"
#include "lce/language.h"

namespace lce {
namespace {

constexpr HtpSymbol kSymbols[] = {
    // vowels
    {"i:", {0x0069, 0x02D0}, "v(i)t", "#'Vi:t#"},
    {"I", {0x026A}, "v(i)tt", "#'VIt#"},
    {"y:", {0x0079, 0x02D0}, "s(y)n", "#'sy:n#"},
    {"Y", {0x028F}, "b(y)tt", "#'bYt#"},
    {"e+:", {0x00F8, 0x02D0}, "f(ö)da", "#'fe+:l#"},
    {"e+", {0x00F8}, "f(ö)ll", "#'fe+:2.da#"},
    {"e:", {0x0065, 0x02D0}, "v(e)t", "#'Ve:t#"},
    {"e", {0x0065}, "v(e)tt", "#'Vet#"},
    {"E:", {0x025B, 0x02D0}, "v(ä)v", "#'VE:V#"},
    {"E", {0x025B}, "r(ä)tt", "#'rEt#"},
    {"A:", {0x0251, 0x02D0}, "f(a)rlig", "#'fA:2.l+Ig#"},
    {"a", {0x0061}, "h(a)ll", "#'hal#"},
    {"u0:", {0x0289, 0x02D0}, "h(u)s", "#'hu0:s#"},
    {"o0", {0x0275}, "h(u)nd", "#'ho0nd#"},
    {"u:", {0x0075, 0x02D0}, "b(o)", "#'bu:#"},
    {"U", {0x028A}, "b(o)tt", "#'bUt#"},
    {"o:", {0x006F, 0x02D0}, "g(å)", "#'go:#"},
    {"O", {0x0254}, "g(å)tt", "#'gOt#"},
    // diphthongs
    {"a&U", {0x0251, 0x0361, 0x028A}, "(au)la", "#'a.o0.la#"},
    {"e&U", {0x00F8, 0x0361, 0x028A}, "(eu)ropè", "#e&U.rU.'pe:#"},
    // consonants
    {"p", {0x0070}, "(p)appa", "#'pa2.pa#"},
    {"b", {0x0062}, "du(bb)la", "#'do02.bla#"},
    {"t", {0x0074}, "bo(t)", "#'bu:t#"},
    {"d", {0x0064}, "bo(d)", "#'bu:d#"},
    {"t+", {0x0288}, "bor(t)", "#'bOt+#"},
    {"d+", {0x0256}, "bor(d)", "#'bu:d+#"},
    {"k", {0x006B}, "(k)aka", "#'kA:2.ka#"},
    {"g", {0x0261}, "gna(g)a", "#'gnA:2.ga#"},
    {"m", {0x006D}, "gu(mm)i", "#'go02.mI#"},
    {"n", {0x006E}, "(n)ynna", "#'nY2.na#"},
    {"n+", {0x0273}, "gar(n)", "#'gA:n+#"},
    {"nK", {0x014B}, "stå(ng)", "#'stOnK#"},
    {"f", {0x0066}, "(f)in", "#'fi:n#"},
    {"V", {0x0076}, "(v)äv", "#'VE:V#"},
    {"s", {0x0073}, "(s)yster", "#'sY2.ster#"},
    {"s+", {0x0282}, "kor(s)", "#'kOs+#"},
    {"r", {0x0072}, "(r)adio", "#'rA:.dI.U#"},
    {"C", {0x0255}, "(k)yssa", "#'CY2.sa#"},
    {"h", {0x0068}, "(h)osta", "#'hU2.sta#"},
    {"h6~", {0x0267}, "(sk)ön", "#'h6~e+:n#"},
    {"j", {0x006A}, "(j)aga", "#'jA:2.ga#"},
    {"l", {0x006C}, "i(ll)a", "#'I2.la#"},
    {"l+", {0x026D}, "far(l)ig", "#'fA:2.l+Ig#"},
    // syllable and stress marks
    {"2", {0x02CC}, "toneme 2", nullptr},
    {"'", {0x02C8}, "Huvudbetoning/akut accent (accent 1)", nullptr},
    {"", {}, "grav accent (accent 2)", nullptr},
    {"'2", {0x02CC}, "bibetoning", nullptr},
    // phrase marks
    {".", {0x002E}, "stavelsegräns, sammansättningsgräns", nullptr},
    {"\"", {0x02BA}, "satsaccent", nullptr},
    {"#", {0x0023}, "tystnad (paus)", nullptr},
    {"_", {0x0020}, "ordavgränsare", nullptr},
    {"*.", {0x002A, 0x002E}, "slut på deklarativ sats", nullptr},
    {"*,", {0x002A, 0x002C}, "Komma", nullptr},
    {"*!", {0x002A, 0x0021}, "slut på utrop", nullptr},
    {"*?", {0x002A, 0x003F}, "slut på fråga", nullptr},
    {"*;", {0x002A, 0x003B}, "Semikolon", nullptr},
    {"*:", {0x002A, 0x003A}, "Kolon", nullptr},
};
static_assert(std::size(kSymbols) == 57);

using inventories::MouthLike;

// Mouth shapes borrowed from the nearest American English phoneme.
constexpr LipSyncRow kLipSync[] = {
    MouthLike(0x69, 0x69),  // i:
    MouthLike(0x49, 0x49),  // I
    MouthLike(0x79, 0x75),  // y:, close and rounded like u
    MouthLike(0x59, 0x55),  // Y, like U
    MouthLike(0x78, 0x6F),  // e+:, mid and rounded like o
    MouthLike(0x58, 0x55),  // e+, like U
    MouthLike(0x65, 0x65),  // e:
    MouthLike(0x45, 0x45),  // e
    MouthLike(0x7A, 0x45),  // E:, like E
    MouthLike(0x5A, 0x45),  // E
    MouthLike(0x61, 0x41),  // A:, like A
    MouthLike(0x41, 0x61),  // a, open like a
    MouthLike(0x71, 0x75),  // u0:, like u
    MouthLike(0x51, 0x55),  // o0, like U
    MouthLike(0x75, 0x75),  // u:
    MouthLike(0x55, 0x55),  // U
    MouthLike(0x6F, 0x6F),  // o:
    MouthLike(0x4F, 0x4F),  // O
    MouthLike(0x6A, 0x6A),  // j
    MouthLike(0x6C, 0x6C),  // l
    MouthLike(0x4C, 0x6C),  // l+, like l
    MouthLike(0x72, 0x72),  // r
    MouthLike(0x70, 0x70),  // p
    MouthLike(0x74, 0x74),  // t
    MouthLike(0x54, 0x74),  // t+, like t
    MouthLike(0x6B, 0x6B),  // k
    MouthLike(0x62, 0x62),  // b
    MouthLike(0x64, 0x64),  // d
    MouthLike(0x44, 0x64),  // d+, like d
    MouthLike(0x67, 0x67),  // g
    MouthLike(0x66, 0x66),  // f
    MouthLike(0x73, 0x73),  // s
    MouthLike(0x53, 0x53),  // s+, like S
    MouthLike(0x43, 0x53),  // C, like S
    MouthLike(0x76, 0x76),  // V
    MouthLike(0x68, 0x68),  // h
    MouthLike(0x48, 0x53),  // h6~, like S
    MouthLike(0x6D, 0x6D),  // m
    MouthLike(0x6E, 0x6E),  // n
    MouthLike(0x47, 0x6E),  // n+, like n
    MouthLike(0x4E, 0x4E),  // nK
    MouthLike(0x23, 0x23),  // silence
};
static_assert(std::size(kLipSync) == 42);

}  // namespace

const HtpIpaTable kHtpIpaSWS = {
    "SWS", kSymbols, 3, 3, {0, 18, 20, 43, 47}, kLipSync, 42,
};

}  // namespace lce

const SdkLibLanguage kLceLanguageSWS = {
    "SWS", "Swedish", "sv", "SWE", kG2pNoIntonList, false, &lce::kPhonemeIndexEnu,
    lce::TtsMrkForm::Earlier, false, &lce::kHtpIpaSWS,
    "Vocantra SDK 1.20 for Swedish", "1.20", "Swedish", "Standard", "Sweden",
    "Det h\xe4r \xe4r Vocantra 1.20 f\xf6r svenska, */vo'kantra*/.",
};
