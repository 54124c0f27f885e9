// French phonetic symbols and lip-sync table.
#include "lipsync_enu.h"
#include "lce/g2p_funcs.h"
#include "lce/language.h"

namespace lce {
namespace {

// With no diphthong group the rows run straight from vowels to consonants, and the nasal vowels
// add U+0303 to the oral letter. The example anti-(h)arpon puts ? where the h is written, as its
// transcription #A%~.ti.?aR.'pO%~# shows. The literal "h\\" is the two-character symbol h followed
// by a backslash.
constexpr HtpSymbol kSymbols[] = {
    // vowels (French has no diphthong group)
    {"i", {0x0069}, "m(i)nute", "#mi.'nyt#"},
    {"e", {0x0065}, "(é)lément", "#e.le.'mA%~#"},
    {"E", {0x025B}, "tr(è)s", "#'tRE#"},
    {"a", {0x0061}, "b(a)s", "#'ba#"},
    {"A", {0x0251}, "p(â)te", "#'pAt#"},
    {"O", {0x0254}, "m(o)rte", "#'mORt#"},
    {"o", {0x006F}, "(eau)", "#'o#"},
    {"u", {0x0075}, "t(ou)r", "#'tuR#"},
    {"y", {0x0079}, "m(û)r", "#'myR#"},
    {"e+", {0x00F8}, "d(eu)x", "#'de+#"},
    {"E+", {0x0153}, "(oeu)vre", "#'E+.vR$#"},
    {"$", {0x0259}, "l(e)", "#'l$#"},
    {"E%~", {0x025B, 0x0303}, "v(in)", "#'vE%~#"},
    {"A%~", {0x0251, 0x0303}, "bl(an)c", "#'blA%~#"},
    {"O%~", {0x0254, 0x0303}, "b(on)", "#'bO%~#"},
    {"E+%~", {0x0153, 0x0303}, "br(un)", "#'bRE+%~#"},
    // consonants
    {"p", {0x0070}, "(p)as", "#'pa#"},
    {"b", {0x0062}, "(b)as", "#'ba#"},
    {"t", {0x0074}, "(t)as", "#'ta#"},
    {"d", {0x0064}, "(d)e", "#d$#"},
    {"k", {0x006B}, "(c)anne", "#'kan#"},
    {"g", {0x0261}, "(g)omme", "#'gOm#"},
    {"?", {0x0294}, "anti-(h)arpon", "#A%~.ti.?aR.'pO%~#"},
    {"f", {0x0066}, "(f)aim", "#'fE%~#"},
    {"v", {0x0076}, "(v)ol", "#'vOl#"},
    {"s", {0x0073}, "(s)auce", "#'sos#"},
    {"z", {0x007A}, "(z)éro", "#ze.'Ro#"},
    {"S", {0x0283}, "(ch)arme", "#'SaR.m$#"},
    {"Z", {0x0292}, "(j)ardin", "#ZaR.'dE%~#"},
    {"m", {0x006D}, "(m)ot", "#'mo#"},
    {"n", {0x006E}, "(n)ous", "#'nu#"},
    {"n~", {0x0272}, "a(gn)eau", "#a.'n~o#"},
    {"nK", {0x014B}, "smoki(ng)", "#smo.'kinKg#"},
    {"l", {0x006C}, "(l)a", "#'la#"},
    {"R", {0x0280}, "(r)ond", "#'RO%~#"},
    {"j", {0x006A}, "bri(ll)er", "#bRi.'je#"},
    {"w", {0x0077}, "(ou)i", "#'wi#"},
    {"h\\", {0x0265}, "l(u)i", "#'lh\\i#"},
    // syllable and stress marks
    {".", {0x002E}, "limite des syllabes", nullptr},
    {"'", {0x02C8}, "accent tonique", nullptr},
    // phrase marks
    {"\"", {0x02BA}, "accent syntaxique", nullptr},
    {"#", {0x0023}, "pause", nullptr},
    {"_", {0x0020}, "blanc", nullptr},
    {"*.", {0x002A, 0x002E}, "fin de phrase déclaritive", nullptr},
    {"*,", {0x002A, 0x002C}, "virgule", nullptr},
    {"*!", {0x002A, 0x0021}, "fin de phrase exclamative", nullptr},
    {"*?", {0x002A, 0x003F}, "fin de phrase interrogative", nullptr},
    {"*;", {0x002A, 0x003B}, "point virgule", nullptr},
    {"*:", {0x002A, 0x003A}, "deux points", nullptr},
};
// 16 vowels, 22 consonants, 2 syllable and stress marks (there is no secondary stress row here)
// and 9 phrase marks make 49.
static_assert(std::size(kSymbols) == 49);

using inventories::MouthLike;

// The French phoneme codes follow the American English ones, so each row takes
// the American English shape of its code. Codes 41, 4F, 65 and 70 occur twice;
// only their first rows are ever found.
constexpr LipSyncRow kLipSync[] = {
    MouthLike(0x69, 0x69), MouthLike(0x65, 0x65), MouthLike(0x45, 0x45), MouthLike(0x41, 0x41),
    MouthLike(0x61, 0x61), MouthLike(0x4F, 0x4F), MouthLike(0x41, 0x41), MouthLike(0x6F, 0x6F),
    MouthLike(0x55, 0x55), MouthLike(0x75, 0x75), MouthLike(0x24, 0x24), MouthLike(0x65, 0x65),
    MouthLike(0x4A, 0x4A), MouthLike(0x79, 0x79), MouthLike(0x59, 0x59), MouthLike(0x40, 0x40),
    MouthLike(0x4F, 0x4F), MouthLike(0x6A, 0x6A), MouthLike(0x77, 0x77), MouthLike(0x72, 0x72),
    MouthLike(0x6C, 0x6C), MouthLike(0x70, 0x70), MouthLike(0x70, 0x70), MouthLike(0x74, 0x74),
    MouthLike(0x6B, 0x6B), MouthLike(0x62, 0x62), MouthLike(0x64, 0x64), MouthLike(0x67, 0x67),
    MouthLike(0x3F, 0x3F), MouthLike(0x66, 0x66), MouthLike(0x54, 0x54), MouthLike(0x73, 0x73),
    MouthLike(0x53, 0x53), MouthLike(0x76, 0x76), MouthLike(0x44, 0x44), MouthLike(0x23, 0x23),
};
// Pins the row count at 36 against 49 symbols. Because a duplicated code resolves to its first
// row, deleting a second occurrence changes nothing found, while deleting a first occurrence would
// expose the later row.
static_assert(std::size(kLipSync) == 36);

// The phoneme index of the marker records.
constexpr TtsPhonemeSymbol kIndexSymbols[] = {
    {{'#'}, 1, 1},    {{'$'}, 1, 2},    {{'?'}, 1, 5},    {{'A'}, 1, 44},   {{'E'}, 1, 14},
    {{'N'}, 1, 83},   {{'O'}, 1, 27},   {{'S'}, 1, 35},   {{'W'}, 1, 67},   {{'Z'}, 1, 41},
    {{'^'}, 1, 19},   {{'a'}, 1, 7},    {{'b'}, 1, 50},   {{'d'}, 1, 54},   {{'e'}, 1, 57},
    {{'f'}, 1, 63},   {{'g'}, 1, 64},   {{'i'}, 1, 68},   {{'j'}, 1, 72},   {{'k'}, 1, 74},
    {{'l'}, 1, 77},   {{'m'}, 1, 80},   {{'n'}, 1, 81},   {{'o'}, 1, 85},   {{'p'}, 1, 90},
    {{'r'}, 1, 33},   {{'s'}, 1, 96},   {{'t'}, 1, 98},   {{'u'}, 1, 103},  {{'v'}, 1, 109},
    {{'w'}, 1, 110},  {{'z'}, 1, 114},  {{0x81}, 1, 112}, {{0x83}, 1, 8},   {{0x88}, 1, 15},
    {{0x93}, 1, 28},  {{0x94}, 1, 61},  {{0x96}, 1, 20},
    {{'n', '-', 'j'}, 3, 4},  {{'n', '-', '\'', 'j'}, 4, 3},
};

}  // namespace

// The diphthong slot holds -1 because French has no such group. Vowels start at 0, consonants at
// 16, syllable and stress marks at 38 (16 plus 22 consonants) and phrase marks at 40 (38 plus 2).
// The 4 equals the longest symbol string, E+%~. The 2 is the most code points in any row, since
// without diphthongs or affricates no row holds three.
const HtpIpaTable kHtpIpaFRF = {
    "FRF", kSymbols, 4, 2, {0, -1, 16, 38, 40}, kLipSync, 50,
};
// Single-character keys run in ascending byte order, with the bytes above 0x7F after z. The
// three-character key n-j comes before the four-character n-'-j even though ' sorts before j, so
// the longer keys are ordered by length first. Each key's stored length counts the escaped
// apostrophe as one character.
const TtsPhonemeIndexTable kPhonemeIndexFrf = {kIndexSymbols, std::size(kIndexSymbols), 1278};

}  // namespace lce

// The escapes in the demo sentence are single bytes. The literal is split after \xe7 because a hex
// escape runs on through every following hex digit, and the a of ais would otherwise be swallowed
// into it.
const SdkLibLanguage kLceLanguageFRF = {
    "FRF", "French", "fr", "FRA", kG2pNoIntonList, false, &lce::kPhonemeIndexFrf,
    lce::TtsMrkForm::Earlier, false, &lce::kHtpIpaFRF,
    "VCT32 SDK 1.10 for French", "1.10", "French", "Standard", "France",
    "Voici le d\xe9monstrateur de Vocantra 1.10 pour le fran\xe7" "ais, */vokAtRa*/.",
};
