// Belgian Dutch phonetic symbols and lip-sync table.
#include "lipsync_enu.h"
#include "lce/g2p_funcs.h"
#include "lce/language.h"

namespace lce {
namespace {

// Each row holds the ASCII symbol, the Unicode code points it stands for, an example word with the
// letters that carry the sound in parentheses, and a transcription of that word. The transcription
// uses only symbols from this table, is framed by the # silence mark, and puts ' before the
// stressed syllable and . between syllables. Sounds written with several letters keep several code
// points: the diphthongs join two letters with U+0361, the nasal vowels add U+0303 and E: adds
// U+02D0. In ge()aarzeld the parentheses are empty because no letter is written for the glottal
// stop ?. Mark rows carry nullptr in place of a transcription.
constexpr HtpSymbol kSymbols[] = {
    // vowels
    {"a", {0x0061}, "p(aa)rs", "#'pars#"},
    {"A", {0x0251}, "p(a)k", "#'pAk#"},
    {"e", {0x0065}, "v(ee)l", "#'vel#"},
    {"E", {0x025B}, "p(e)t", "#'pEt#"},
    {"i", {0x0069}, "p(ie)t", "#'pit#"},
    {"I", {0x026A}, "p(i)t", "#'pIt#"},
    {"o", {0x006F}, "p(oo)t", "#'pot#"},
    {"O", {0x0254}, "p(o)t", "#'pOt#"},
    {"u", {0x0075}, "v(oe)t", "#'vut#"},
    {"y", {0x0079}, "v(uu)r", "#'vyr#"},
    {"^", {0x028C}, "p(u)t", "#'p^t#"},
    {"E:", {0x025B, 0x02D0}, "prim(ai)r", "#pri.'mE:r#"},
    {"$", {0x0259}, "d(e)", "#'d$#"},
    {"e+", {0x00F8}, "b(eu)k", "#'be+k#"},
    {"A%~", {0x0251, 0x0303}, "(e)ngagement", "#A%~.gA.Z$.'mEnt#"},
    {"O%~", {0x0254, 0x0303}, "b(o)nbon", "#bO%~.'bO%~#"},
    {"E%~", {0x025B, 0x0303}, "l(i)ngerie", "#lE%~.Z$.'ri#"},
    {"E+%~", {0x0153, 0x0303}, "parf(u)m", "#pAr.'fE+%~#"},
    {"E+", {0x0153}, "(oeu)vre", "#'E+.vr$#"},
    // diphthongs
    {"E&i", {0x025B, 0x0361, 0x0069}, "h(ij)", "#'hE&i#"},
    {"^&y", {0x028C, 0x0361, 0x0079}, "t(ui)n", "#'t^&yn#"},
    {"A&u", {0x0251, 0x0361, 0x0075}, "vr(ou)w", "#'vrA&u#"},
    // consonants
    {"j", {0x006A}, "(j)ood", "#'jot#"},
    {"w", {0x0077}, "nieu(w)", "#'niw#"},
    {"r", {0x0072}, "(r)ond", "#'rOnt#"},
    {"p", {0x0070}, "(p)oot", "#'pot#"},
    {"b", {0x0062}, "(b)oot", "#'bot#"},
    {"t", {0x0074}, "(t)oen", "#'tun#"},
    {"d", {0x0064}, "(d)oen", "#'dun#"},
    {"k", {0x006B}, "za(k)", "#'zAk#"},
    {"g", {0x0261}, "za(k)doek", "#'zAg.duk#"},
    {"f", {0x0066}, "(f)iets", "#'fits#"},
    {"v", {0x0076}, "(v)eel", "#'vel#"},
    {"s", {0x0073}, "(s)ap", "#'sAp#"},
    {"z", {0x007A}, "(z)ap", "#'zAp#"},
    {"S", {0x0283}, "(sh)aal", "#'Sal#"},
    {"Z", {0x0292}, "(j)ournaal", "#Zur.'nal#"},
    {"x", {0x0078}, "la(ch)", "#'lAx#"},
    {"G", {0x0263}, "(g)oed", "#'Gut#"},
    {"h", {0x0068}, "(h)oed", "#'hut#"},
    {"m", {0x006D}, "(m)oed", "#'mut#"},
    {"n", {0x006E}, "(n)iet", "#'nit#"},
    {"nK", {0x014B}, "ba(ng)", "#'bAnK#"},
    {"n~", {0x0272}, "(nj)o", "#'n~o#"},
    {"l", {0x006C}, "(l)ach", "#'lAx#"},
    {"?", {0x0294}, "ge()aarzeld", "#G$.'?ar.z$lt#"},
    // syllable and stress marks
    {".", {0x002E}, "syllabegrens", nullptr},
    {"'", {0x02C8}, "primaire woordklemtoon", nullptr},
    {"'2", {0x02CC}, "secundaire woordklemtoon", nullptr},
    // phrase marks
    {"\"", {0x02BA}, "zinsaccent", nullptr},
    {"#", {0x0023}, "stilte", nullptr},
    {"_", {0x0020}, "woordgrens", nullptr},
    {"*.", {0x002A, 0x002E}, "punt", nullptr},
    {"*,", {0x002A, 0x002C}, "komma", nullptr},
    {"*!", {0x002A, 0x0021}, "uitroepteken", nullptr},
    {"*?", {0x002A, 0x003F}, "vraagteken", nullptr},
    {"*;", {0x002A, 0x003B}, "punt komma", nullptr},
    {"*:", {0x002A, 0x003A}, "dubbelpunt", nullptr},
};
// The rows fall into five groups in a fixed order: 19 vowels, 3 diphthongs, 24 consonants, 3
// syllable and stress marks and 9 phrase marks, which sum to 58. kHtpIpaDUB stores where each
// group starts as literal numbers, so adding or moving a row trips this assert and also shifts
// those starts.
static_assert(std::size(kSymbols) == 58);

using inventories::MouthLike;

// Mouth shapes borrowed from the nearest American English phoneme.
constexpr LipSyncRow kLipSync[] = {
    MouthLike(0x61, 0x61),  // a
    MouthLike(0x41, 0x41),  // A
    MouthLike(0x65, 0x65),  // e
    MouthLike(0x45, 0x45),  // E
    MouthLike(0x49, 0x49),  // I
    MouthLike(0x69, 0x69),  // i
    MouthLike(0x6F, 0x6F),  // o
    MouthLike(0x4F, 0x4F),  // O
    MouthLike(0x75, 0x75),  // u
    MouthLike(0x5E, 0x5E),  // ^
    MouthLike(0x79, 0x75),  // y, close and rounded like u
    MouthLike(0x30, 0x6F),  // e+, mid and rounded like o
    MouthLike(0x24, 0x24),  // $
    MouthLike(0x40, 0x45),  // E&i, opening like E
    MouthLike(0x59, 0x5E),  // ^&y, like ^
    MouthLike(0x4A, 0x59),  // A&u, open like a&U
    MouthLike(0x77, 0x77),  // w
    MouthLike(0x57, 0x77),  // a second w, like w
    MouthLike(0x6A, 0x6A),  // j
    MouthLike(0x6C, 0x6C),  // l
    MouthLike(0x52, 0x72),  // r
    MouthLike(0x70, 0x70),  // p
    MouthLike(0x54, 0x74),  // t
    MouthLike(0x6B, 0x6B),  // k
    MouthLike(0x42, 0x62),  // b
    MouthLike(0x44, 0x64),  // d
    MouthLike(0x47, 0x67),  // G, velar like g
    MouthLike(0x66, 0x66),  // f
    MouthLike(0x73, 0x73),  // s
    MouthLike(0x53, 0x53),  // S
    MouthLike(0x78, 0x6B),  // x, velar like k
    MouthLike(0x76, 0x76),  // v
    MouthLike(0x7A, 0x7A),  // z
    MouthLike(0x5A, 0x5A),  // Z
    MouthLike(0x67, 0x67),  // g
    MouthLike(0x68, 0x68),  // h
    MouthLike(0x6D, 0x6D),  // m
    MouthLike(0x6E, 0x6E),  // n
    MouthLike(0x4E, 0x4E),  // nK
    MouthLike(0x23, 0x23),  // silence
};
static_assert(std::size(kLipSync) == 40);

// The phoneme index of the marker records.
constexpr TtsPhonemeSymbol kIndexSymbols[] = {
    {{'#'}, 1, 1},    {{'$'}, 1, 2},    {{'0'}, 1, 61},   {{'?'}, 1, 5},    {{'@'}, 1, 9},
    {{'A'}, 1, 7},    {{'E'}, 1, 14},   {{'G'}, 1, 64},   {{'H'}, 1, 111},  {{'I'}, 1, 24},
    {{'J'}, 1, 17},   {{'N'}, 1, 83},   {{'O'}, 1, 27},   {{'S'}, 1, 35},   {{'W'}, 1, 110},
    {{'Y'}, 1, 43},   {{'Z'}, 1, 41},   {{'^'}, 1, 42},   {{'a'}, 1, 44},   {{'b'}, 1, 50},
    {{'d'}, 1, 54},   {{'e'}, 1, 57},   {{'f'}, 1, 63},   {{'g'}, 1, 23},   {{'h'}, 1, 65},
    {{'i'}, 1, 68},   {{'j'}, 1, 72},   {{'k'}, 1, 74},   {{'l'}, 1, 77},   {{'m'}, 1, 80},
    {{'n'}, 1, 81},   {{'o'}, 1, 85},   {{'p'}, 1, 90},   {{'r'}, 1, 94},   {{'s'}, 1, 96},
    {{'t'}, 1, 98},   {{'u'}, 1, 103},  {{'v'}, 1, 109},  {{'w'}, 1, 39},   {{'y'}, 1, 112},
    {{'z'}, 1, 114},  {{0x83}, 1, 8},   {{0x88}, 1, 15},  {{0x90}, 1, 22},  {{0x93}, 1, 28},
    {{0x96}, 1, 20},  {{'n', 'j'}, 2, 84},
};

}  // namespace

// The five numbers in braces are the start indices of the symbol groups in kSymbols. Vowels start
// at 0 and diphthongs at 19. Consonants start at 22 (19 plus 3 diphthongs), syllable and stress
// marks at 46 (22 plus 24 consonants), and phrase marks at 49, running to 58. The 4 before them
// equals the length of the longest symbol string, E+%~, and the 3 equals the most code points in
// one row, held by the diphthongs.
const HtpIpaTable kHtpIpaDUB = {
    "DUB", kSymbols, 4, 3, {0, 19, 22, 46, 49}, kLipSync, 50,
};
// The keys keep one order: single characters by ascending byte value, with the bytes above 0x7F
// after z, then the two-character key nj. Each key's length is stored beside it. The third number
// follows a numbering the language tables here share, so # is 1 and p is 90 in every one of them.
const TtsPhonemeIndexTable kPhonemeIndexDub = {kIndexSymbols, std::size(kIndexSymbols), 1278};

}  // namespace lce

const SdkLibLanguage kLceLanguageDUB = {
    "DUB", "Belgian Dutch", "nl", "B", kG2pNoIntonList, false, &lce::kPhonemeIndexDub,
    lce::TtsMrkForm::Earlier, false, &lce::kHtpIpaDUB,
    "Vocantra SDK 1.10 for Belgian Dutch", "1.10", "Belgian Dutch", "Standard", "Belgium",
    "Dit is de demonstrator van Vocantra 1.10 voor het Vlaams, */vo'kAntra*/.",
};
