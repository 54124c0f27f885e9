// German phonetic symbols and lip-sync table.
#include "lipsync_enu.h"
#include "lce/g2p_funcs.h"
#include "lce/language.h"

namespace lce {
namespace {

// Long vowels are separate rows that add U+02D0 to the short letter, as a beside a:. The
// affricates t&s, p&f, t&S and d&Z join two consonants with U+0361 like the diphthongs. The
// parentheses mark the spelled letter and the symbol the sound: (w)ach stands under v and (Z)ug
// under t&s. Example words keep their German capitals, so (P)ost is transcribed #'pOst#.
constexpr HtpSymbol kSymbols[] = {
    // vowels
    {"a", {0x0061}, "St(a)dt", "#'Stat#"},
    {"a:", {0x0061, 0x02D0}, "W(a)gen", "#'va:.g$n#"},
    {"E", {0x025B}, "B(e)tt", "#'bEt#"},
    {"e:", {0x0065, 0x02D0}, "K(e)hle", "#'ke:.l$#"},
    {"I", {0x026A}, "M(i)lch", "#'mIlC#"},
    {"i:", {0x0069, 0x02D0}, "R(ie)se", "#'Ri:.z$#"},
    {"O", {0x0254}, "v(o)ll", "#'fOl#"},
    {"o:", {0x006F, 0x02D0}, "gr(o)ß", "#'gRo:s#"},
    {"U", {0x028A}, "K(u)nst", "#'kUnst#"},
    {"u:", {0x0075, 0x02D0}, "F(u)ß", "#'fu:s#"},
    {"Y", {0x028F}, "K(ü)ste", "#'kYs.t$#"},
    {"y:", {0x0079, 0x02D0}, "gr(ü)n", "#'gRy:n#"},
    {"e+", {0x00F8}, "sch(ö)n", "#'Se+n#"},
    {"E+", {0x0153}, "l(ö)schen", "#'lE+.S$n#"},
    {"$", {0x0259}, "Tast(e)", "#'tas.t$#"},
    // diphthongs
    {"a&u", {0x0061, 0x0361, 0x0075}, "B(au)m", "#'ba&um#"},
    {"O&y", {0x0254, 0x0361, 0x0079}, "h(eu)te", "#'hO&y.t$#"},
    {"a&i", {0x0061, 0x0361, 0x0069}, "T(ei)l", "#'ta&il#"},
    // consonants
    {"p", {0x0070}, "(P)ost", "#'pOst#"},
    {"b", {0x0062}, "(B)ein", "#'ba&in#"},
    {"t", {0x0074}, "(T)inte", "#'tIn.t$#"},
    {"d", {0x0064}, "(d)ich", "#'dIC#"},
    {"k", {0x006B}, "(k)lein", "#'kla&in#"},
    {"g", {0x0261}, "lie(g)en", "#'li:.g$n#"},
    {"f", {0x0066}, "(F)eld", "#'fElt#"},
    {"v", {0x0076}, "(w)ach", "#'vax#"},
    {"s", {0x0073}, "Fel(s)", "#'fEls#"},
    {"S", {0x0283}, "(Sch)nee", "#'Sne:#"},
    {"z", {0x007A}, "(S)aal", "#'za:l#"},
    {"Z", {0x0292}, "Gara(g)e", "#ga.'Ra:.Z$#"},
    {"C", {0x00E7}, "Mil(ch)", "#'mIlC#"},
    {"x", {0x0078}, "Ba(ch)", "#'bax#"},
    {"h", {0x0068}, "(H)and", "#'hant#"},
    {"j", {0x006A}, "(j)emand", "#'je:.mant#"},
    {"l", {0x006C}, "(L)icht", "#'lICt#"},
    {"R", {0x0280}, "(R)eise", "#'Ra&i.z$#"},
    {"m", {0x006D}, "(M)ann", "#'man#"},
    {"n", {0x006E}, "(N)orden", "#'nOR.d$n#"},
    {"nK", {0x014B}, "Ri(ng)", "#'RInK#"},
    {"?", {0x0294}, "be()achten", "#b$.'?ax.t$n#"},
    {"t&s", {0x0074, 0x0361, 0x0073}, "(Z)ug", "#'t&su:k#"},
    {"p&f", {0x0070, 0x0361, 0x0066}, "(Pf)erd", "#'p&fe:Rt#"},
    {"t&S", {0x0074, 0x0361, 0x0283}, "Ru(tsch)", "#'RUt&S#"},
    {"d&Z", {0x0064, 0x0361, 0x0292}, "(J)azz", "#'d&ZEs#"},
    // syllable and stress marks
    {".", {0x002E}, "Silbengrenze", nullptr},
    {"'", {0x02C8}, "Hauptakzent", nullptr},
    {"'2", {0x02CC}, "Nebenakzent", nullptr},
    // phrase marks
    {"\"", {0x02BA}, "Satzakzent", nullptr},
    {"#", {0x0023}, "Pause", nullptr},
    {"_", {0x0020}, "Wortgrenze", nullptr},
    {"*.", {0x002A, 0x002E}, "Punkt", nullptr},
    {"*,", {0x002A, 0x002C}, "Komma", nullptr},
    {"*!", {0x002A, 0x0021}, "Ausrufezeichen", nullptr},
    {"*?", {0x002A, 0x003F}, "Fragezeichen", nullptr},
    {"*;", {0x002A, 0x003B}, "Semikolon", nullptr},
    {"*:", {0x002A, 0x003A}, "Doppelpunkt", nullptr},
};
// 15 vowels, 3 diphthongs, 26 consonants, 3 syllable and stress marks and 9 phrase marks make 56.
static_assert(std::size(kSymbols) == 56);

using inventories::MouthLike;

// Mouth shapes borrowed from the nearest American English phoneme.
constexpr LipSyncRow kLipSync[] = {
    MouthLike(0x61, 0x61),  // a
    MouthLike(0x41, 0x61),  // a:, like a
    MouthLike(0x65, 0x65),  // e:
    MouthLike(0x45, 0x45),  // E
    MouthLike(0x69, 0x69),  // i:
    MouthLike(0x49, 0x49),  // I
    MouthLike(0x6F, 0x6F),  // o:
    MouthLike(0x4F, 0x4F),  // O
    MouthLike(0x75, 0x75),  // u:
    MouthLike(0x55, 0x55),  // U
    MouthLike(0x81, 0x75),  // y:, close and rounded like u
    MouthLike(0x9A, 0x55),  // Y, like U
    MouthLike(0x99, 0x6F),  // e+, mid and rounded like o
    MouthLike(0x5E, 0x4F),  // E+, like O
    MouthLike(0x24, 0x24),  // $
    MouthLike(0x59, 0x59),  // a&u
    MouthLike(0x4A, 0x4A),  // O&y
    MouthLike(0x40, 0x40),  // a&i
    MouthLike(0x6A, 0x6A),  // j
    MouthLike(0x6C, 0x6C),  // l
    MouthLike(0x72, 0x72),  // r
    MouthLike(0x52, 0x72),  // R, like r
    MouthLike(0x77, 0x77),  // w
    MouthLike(0x68, 0x68),  // h
    MouthLike(0x70, 0x70),  // p
    MouthLike(0x74, 0x74),  // t
    MouthLike(0x6B, 0x6B),  // k
    MouthLike(0x62, 0x62),  // b
    MouthLike(0x64, 0x64),  // d
    MouthLike(0x67, 0x67),  // g
    MouthLike(0x3F, 0x3F),  // glottal stop
    MouthLike(0x66, 0x66),  // f
    MouthLike(0x73, 0x73),  // s
    MouthLike(0x53, 0x53),  // S
    MouthLike(0x87, 0x53),  // C, like S
    MouthLike(0x78, 0x6B),  // x, velar like k
    MouthLike(0x76, 0x76),  // v
    MouthLike(0x7A, 0x7A),  // z
    MouthLike(0x5A, 0x5A),  // Z
    MouthLike(0x6D, 0x6D),  // m
    MouthLike(0x6E, 0x6E),  // n
    MouthLike(0x4E, 0x4E),  // nK
    MouthLike(0x23, 0x23),  // silence
};
// The rows pair each long vowel with its short partner (a with a:, e: with E) rather than
// following kSymbols; a row is told apart by the code in its first argument, not by its place.
// Several rows name byte codes above 0x7F, and 0x81, 0x87 and 0x9A also appear as keys in
// kIndexSymbols below.
static_assert(std::size(kLipSync) == 43);

// The phoneme index of the marker records.
constexpr TtsPhonemeSymbol kIndexSymbols[] = {
    {{'#'}, 1, 1},    {{'$'}, 1, 2},    {{'?'}, 1, 5},    {{'@'}, 1, 48},   {{'A'}, 1, 44},
    {{'E'}, 1, 14},   {{'I'}, 1, 24},   {{'J'}, 1, 47},   {{'N'}, 1, 83},   {{'O'}, 1, 27},
    {{'R'}, 1, 33},   {{'S'}, 1, 35},   {{'U'}, 1, 37},   {{'Y'}, 1, 32},   {{'Z'}, 1, 41},
    {{'^'}, 1, 19},   {{'a'}, 1, 49},   {{'b'}, 1, 50},   {{'d'}, 1, 54},   {{'e'}, 1, 62},
    {{'f'}, 1, 63},   {{'g'}, 1, 64},   {{'h'}, 1, 65},   {{'i'}, 1, 71},   {{'j'}, 1, 72},
    {{'k'}, 1, 74},   {{'l'}, 1, 77},   {{'m'}, 1, 80},   {{'n'}, 1, 81},   {{'o'}, 1, 89},
    {{'p'}, 1, 90},   {{'r'}, 1, 94},   {{'s'}, 1, 96},   {{'t'}, 1, 98},   {{'u'}, 1, 108},
    {{'v'}, 1, 109},  {{'x'}, 1, 111},  {{'z'}, 1, 114},  {{0x81}, 1, 113}, {{0x87}, 1, 12},
    {{0x94}, 1, 61},  {{0x9A}, 1, 40},  {{'d', 'Z'}, 2, 55}, {{'p', 'f'}, 2, 91},
    {{'t', 'S'}, 2, 99}, {{'t', 's'}, 2, 100},
};

}  // namespace

// The group starts are vowels at 0, diphthongs at 15, consonants at 18 (15+3), syllable and stress
// marks at 44 (18+26) and phrase marks at 47 (44+3). Both 3s match the three-character,
// three-code-point rows such as a&u and t&S.
const HtpIpaTable kHtpIpaGED = {
    "GED", kSymbols, 3, 3, {0, 15, 18, 44, 47}, kLipSync, 50,
};
// Single-character keys come in ascending byte order, with 0x81 through 0x9A after z. The
// two-character keys dZ, pf, tS and ts follow, in byte order, so S precedes s. They spell the
// affricates d&Z, p&f, t&S and t&s of kSymbols without the &.
const TtsPhonemeIndexTable kPhonemeIndexGed = {kIndexSymbols, std::size(kIndexSymbols), 1278};

}  // namespace lce

// German uses TtsMrkForm::Current like ENU, while DUB, FRF, ITI and SPE use Earlier. The literal
// f\xfcr needs no split, unlike the French one, because r is not a hex digit and so ends the
// escape.
const SdkLibLanguage kLceLanguageGED = {
    "GED", "German", "de", "DEU", kG2pNoIntonList, false, &lce::kPhonemeIndexGed,
    lce::TtsMrkForm::Current, false, &lce::kHtpIpaGED,
    "Vocantra SDK 1.20 for German", "1.20", "German", "Standard", "Germany",
    "Dies ist der Vocantra 1.20 Demonstrator f\xfcr Deutsch, */vo'kantRa*/.",
};
