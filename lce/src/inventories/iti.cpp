// Italian phonetic symbols and lip-sync table.
#include "lipsync_enu.h"
#include "lce/g2p_funcs.h"
#include "lce/language.h"

namespace lce {
namespace {

// Double consonants are separate rows that add U+02D0, e.g. p: in pa(pp)a, transcribed #'pa.p:a#.
// A long affricate such as t&S: therefore needs four characters and four code points, the most of
// any row here. The nine diphthongs each end in i or u, and the transcriptions mark every syllable
// break, e.g. #lu.'ma.ka# for lumaca.
constexpr HtpSymbol kSymbols[] = {
    // vowels
    {"a", {0x0061}, "c(a)se", "#'ka.se#"},
    {"e", {0x0065}, "n(e)ro", "#'ne.ro#"},
    {"E", {0x025B}, "(e)poca", "#'E.po.ka#"},
    {"i", {0x0069}, "v(i)no", "#'vi.no#"},
    {"o", {0x006F}, "v(o)lo", "#'vo.lo#"},
    {"O", {0x0254}, "c(o)sa", "#'kO.sa#"},
    {"u", {0x0075}, "l(u)maca", "#lu.'ma.ka#"},
    // diphthongs
    {"a&i", {0x0061, 0x0361, 0x0069}, "f(ai)da", "#'fa&i.da#"},
    {"e&i", {0x0065, 0x0361, 0x0069}, "s(ei)mila", "#se&i.'mi.la#"},
    {"E&i", {0x025B, 0x0361, 0x0069}, "b(ei)rut", "#'bE&i.rut#"},
    {"o&i", {0x006F, 0x0361, 0x0069}, "p(oi)ché", "#po&i.'ke#"},
    {"O&i", {0x0254, 0x0361, 0x0069}, "fr(eu)d", "#'frO&id#"},
    {"o&u", {0x006F, 0x0361, 0x0075}, "sh(ow)", "#'So&u#"},
    {"a&u", {0x0061, 0x0361, 0x0075}, "c(au)sa", "#'ka&u.za#"},
    {"e&u", {0x0065, 0x0361, 0x0075}, "(eu)ropa", "#e&u.'rO.pa#"},
    {"E&u", {0x025B, 0x0361, 0x0075}, "f(eu)do", "#'fE&u.do#"},
    // consonants
    {"j", {0x006A}, "p(i)ú", "#'pju#"},
    {"w", {0x0077}, "p(u)ò", "#'pwO#"},
    {"r", {0x0072}, "(r)aro", "#'ra.ro#"},
    {"r:", {0x0072, 0x02D0}, "ca(rr)o", "#'ka.r:o#"},
    {"p", {0x0070}, "co(p)ia", "#'kO.pja#"},
    {"b", {0x0062}, "(b)acio", "#'ba.t&So#"},
    {"t", {0x0074}, "(t)ana", "#'ta.na#"},
    {"d", {0x0064}, "(d)ito", "#'di.to#"},
    {"k", {0x006B}, "(c)asa", "#'ka.sa#"},
    {"g", {0x0261}, "a(g)o", "#'a.go#"},
    {"p:", {0x0070, 0x02D0}, "pa(pp)a", "#'pa.p:a#"},
    {"b:", {0x0062, 0x02D0}, "ba(bb)o", "#'ba.b:o#"},
    {"t:", {0x0074, 0x02D0}, "fa(tt)o", "#'fa.t:o#"},
    {"d:", {0x0064, 0x02D0}, "fre(dd)o", "#'fre.d:o#"},
    {"k:", {0x006B, 0x02D0}, "ma(cch)ia", "#'ma.k:ja#"},
    {"g:", {0x0261, 0x02D0}, "le(gg)o", "#'lE.g:o#"},
    {"f", {0x0066}, "(f)esta", "#'fEs.ta#"},
    {"v", {0x0076}, "(v)ino", "#'vi.no#"},
    {"s", {0x0073}, "(s)ole", "#'so.le#"},
    {"z", {0x007A}, "vi(s)o", "#'vi.zo#"},
    {"S", {0x0283}, "(sc)ivolo", "#'Si.vo.lo#"},
    {"f:", {0x0066, 0x02D0}, "ba(ff)i", "#'ba.f:i#"},
    {"v:", {0x0076, 0x02D0}, "o(vv)io", "#'O.v:jo#"},
    {"s:", {0x0073, 0x02D0}, "fi(ss)o", "#'fi.s:o#"},
    {"S:", {0x0283, 0x02D0}, "li(sc)io", "#'li.S:o#"},
    {"t&S", {0x0074, 0x0361, 0x0283}, "(c)i", "#'t&Si#"},
    {"d&Z", {0x0064, 0x0361, 0x0292}, "(g)iusto", "#'d&Zus.to#"},
    {"t&s", {0x0074, 0x0361, 0x0073}, "(z)io", "#'t&si.o#"},
    {"d&z", {0x0064, 0x0361, 0x007A}, "(z)ona", "#'d&zO.na#"},
    {"t&S:", {0x0074, 0x0361, 0x0283, 0x02D0}, "fa(cc)ia", "#'fa.t&S:a#"},
    {"d&Z:", {0x0064, 0x0361, 0x0292, 0x02D0}, "o(gg)i", "#'O.d&Z:i#"},
    {"t&s:", {0x0074, 0x0361, 0x0073, 0x02D0}, "raga(zz)a", "#ra.'ga.t&s:a#"},
    {"d&z:", {0x0064, 0x0361, 0x007A, 0x02D0}, "me(zz)o", "#'mE.d&z:o#"},
    {"m", {0x006D}, "(m)ano", "#'ma.no#"},
    {"n", {0x006E}, "(n)ano", "#'na.no#"},
    {"n~", {0x0272}, "(gn)occo", "#'n~o.k:o#"},
    {"m:", {0x006D, 0x02D0}, "ma(mm)a", "#'ma.m:a#"},
    {"n:", {0x006E, 0x02D0}, "da(nn)o", "#'da.n:o#"},
    {"n~:", {0x0272, 0x02D0}, "o(gn)i", "#'o.n~:i#"},
    {"l", {0x006C}, "(l)ama", "#'la.ma#"},
    {"l~", {0x028E}, "(gl)i", "#'l~i#"},
    {"l:", {0x006C, 0x02D0}, "be(ll)o", "#'bE.l:o#"},
    {"l~:", {0x028E, 0x02D0}, "fi(gl)io", "#'fi.l~:o#"},
    // syllable and stress marks
    {".", {0x002E}, "limite delle sillabe", nullptr},
    {"'", {0x02C8}, "accento principale", nullptr},
    {"'2", {0x02CC}, "accento secondario", nullptr},
    // phrase marks
    {"\"", {0x02BA}, "accento di frase", nullptr},
    {"#", {0x0023}, "pausa", nullptr},
    {"_", {0x0020}, "spazio", nullptr},
    {"*.", {0x002A, 0x002E}, "punto", nullptr},
    {"*,", {0x002A, 0x002C}, "virgola", nullptr},
    {"*!", {0x002A, 0x0021}, "punto esclamativo", nullptr},
    {"*?", {0x002A, 0x003F}, "punto interrogativo", nullptr},
    {"*;", {0x002A, 0x003B}, "punto e virgola", nullptr},
    {"*:", {0x002A, 0x003A}, "due punti", nullptr},
};
// 7 vowels, 9 diphthongs, 43 consonants, 3 syllable and stress marks and 9 phrase marks make 71.
// Any change in a group count moves the later starts in kHtpIpaITI.
static_assert(std::size(kSymbols) == 71);

using inventories::MouthLike;

// Mouth shapes borrowed from the nearest American English phoneme.
constexpr LipSyncRow kLipSync[] = {
    MouthLike(0x61, 0x61),  // a
    MouthLike(0x65, 0x65),  // e
    MouthLike(0x45, 0x45),  // E
    MouthLike(0x69, 0x69),  // i
    MouthLike(0x6F, 0x6F),  // o
    MouthLike(0x4F, 0x4F),  // O
    MouthLike(0x75, 0x75),  // u
    MouthLike(0x6A, 0x6A),  // j
    MouthLike(0x77, 0x77),  // w
    MouthLike(0x72, 0x72),  // r
    MouthLike(0x6C, 0x6C),  // l
    MouthLike(0x4C, 0x6C),  // l~, a lateral like l
    MouthLike(0x70, 0x70),  // p
    MouthLike(0x62, 0x62),  // b
    MouthLike(0x74, 0x74),  // t
    MouthLike(0x64, 0x64),  // d
    MouthLike(0x6B, 0x6B),  // k
    MouthLike(0x67, 0x67),  // g
    MouthLike(0x3F, 0x3F),  // glottal stop
    MouthLike(0x66, 0x66),  // f
    MouthLike(0x76, 0x76),  // v
    MouthLike(0x73, 0x73),  // s
    MouthLike(0x7A, 0x7A),  // z
    MouthLike(0x53, 0x53),  // S
    MouthLike(0x5A, 0x5A),  // Z
    MouthLike(0x6D, 0x6D),  // m
    MouthLike(0x6E, 0x6E),  // n
    MouthLike(0xA4, 0x6E),  // n~, a nasal like n
    MouthLike(0x23, 0x23),  // silence
};
// Pins the row count at 29. In every row except l~ and n~, the two codes are the same, so those
// two are the only Italian sounds that take another code's shape.
static_assert(std::size(kLipSync) == 29);

// The phoneme index of the marker records.
constexpr TtsPhonemeSymbol kIndexSymbols[] = {
    {{'#'}, 1, 1},         {{':'}, 1, 115},       {{'?'}, 1, 5},         {{'E'}, 1, 14},
    {{'L'}, 1, 79},        {{'O'}, 1, 27},        {{'S'}, 1, 35},        {{'Z'}, 1, 41},
    {{'a'}, 1, 44},        {{'b'}, 1, 50},        {{'d'}, 1, 54},        {{'e'}, 1, 57},
    {{'f'}, 1, 63},        {{'g'}, 1, 64},        {{'i'}, 1, 68},        {{'j'}, 1, 72},
    {{'k'}, 1, 74},        {{'l'}, 1, 77},        {{'m'}, 1, 80},        {{'n'}, 1, 81},
    {{'o'}, 1, 85},        {{'p'}, 1, 90},        {{'r'}, 1, 94},        {{'s'}, 1, 96},
    {{'t'}, 1, 98},        {{'u'}, 1, 103},       {{'v'}, 1, 109},       {{'w'}, 1, 110},
    {{'z'}, 1, 114},       {{0xA4}, 1, 84},       {{'E', 'i'}, 2, 17},   {{'E', 'u'}, 2, 18},
    {{'L', 'j'}, 2, 79},   {{'O', 'i'}, 2, 30},   {{'O', 'u'}, 2, 31},   {{'a', 'i'}, 2, 47},
    {{'a', 'u'}, 2, 48},   {{'d', 'Z'}, 2, 55},   {{'d', 'z'}, 2, 56},   {{'e', 'i'}, 2, 59},
    {{'e', 'u'}, 2, 60},   {{'i', 'i'}, 2, 69},   {{'i', 'u'}, 2, 70},   {{'o', 'i'}, 2, 87},
    {{'o', 'u'}, 2, 88},   {{'t', 'S'}, 2, 99},   {{'t', 's'}, 2, 100},  {{'u', 'i'}, 2, 104},
    {{'u', 'u'}, 2, 105},  {{0xA4, 'j'}, 2, 84},
};

}  // namespace

// The group starts are vowels at 0, diphthongs at 7, consonants at 16 (7+9), syllable and stress
// marks at 59 (16+43) and phrase marks at 62 (59+3). Both 4s come from the long affricates such as
// t&S:, whose symbol has four characters and four code points.
const HtpIpaTable kHtpIpaITI = {
    "ITI", kSymbols, 4, 4, {0, 7, 16, 59, 62}, kLipSync, 50,
};
// Single-character keys come first in byte order, then two-character keys sorted by their first
// byte. L and Lj both give 79, and 0xA4 and 0xA4 j both give 84, so a key followed by j can yield
// the same number as the key alone. Among the punctuation keys, ':' at 115 stands beside # and ?.
const TtsPhonemeIndexTable kPhonemeIndexIti = {kIndexSymbols, std::size(kIndexSymbols), 1278};

}  // namespace lce

// Italian uses TtsMrkForm::Earlier like DUB and FRF. The \xe8 escape needs no split because a
// space follows it.
const SdkLibLanguage kLceLanguageITI = {
    "ITI", "Italian", "it", "ITA", kG2pNoIntonList, false, &lce::kPhonemeIndexIti,
    lce::TtsMrkForm::Earlier, false, &lce::kHtpIpaITI,
    "Vocantra SDK 1.10 for Italian", "1.10", "Italian", "Standard", "Italy",
    "Questo \xe8 il dimostratore di Vocantra 1.10 per l'italiano, */vo'kantra*/.",
};
