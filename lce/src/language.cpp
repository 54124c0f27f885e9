#include "lce/language.h"

#include <strings.h>

#include <iterator>

#include "lce/g2p_funcs.h"
#include "lce/ipa.h"

namespace lce {
namespace {

using S = TtsPhonemeSymbol;

constexpr S kItiSymbols[] = {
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

constexpr S kFrfSymbols[] = {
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

constexpr S kGedSymbols[] = {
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

// 'Y' and 0xA4 index nothing on their own.
constexpr S kSpeSymbols[] = {
    {{'#'}, 1, 1},   {{'?'}, 1, 5},   {{'B'}, 1, 11},  {{'D'}, 1, 13},  {{'G'}, 1, 23},
    {{'R'}, 1, 94},  {{'a'}, 1, 44},  {{'b'}, 1, 50},  {{'d'}, 1, 54},  {{'e'}, 1, 57},
    {{'f'}, 1, 63},  {{'g'}, 1, 64},  {{'i'}, 1, 68},  {{'j'}, 1, 72},  {{'k'}, 1, 74},
    {{'l'}, 1, 77},  {{'m'}, 1, 80},  {{'n'}, 1, 81},  {{'o'}, 1, 85},  {{'p'}, 1, 90},
    {{'r'}, 1, 95},  {{'s'}, 1, 96},  {{'t'}, 1, 98},  {{'u'}, 1, 103}, {{'w'}, 1, 110},
    {{'x'}, 1, 111}, {{'z'}, 1, 36},  {{'Y', 'j'}, 2, 26}, {{'t', 'Z'}, 2, 99}, {{0xA4, 'j'}, 2, 84},
};

constexpr S kDubSymbols[] = {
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

const TtsPhonemeIndexTable kPhonemeIndexIti = {kItiSymbols, std::size(kItiSymbols), 1278};
const TtsPhonemeIndexTable kPhonemeIndexFrf = {kFrfSymbols, std::size(kFrfSymbols), 1278};
const TtsPhonemeIndexTable kPhonemeIndexGed = {kGedSymbols, std::size(kGedSymbols), 1278};
const TtsPhonemeIndexTable kPhonemeIndexSpe = {kSpeSymbols, std::size(kSpeSymbols), 1277};
const TtsPhonemeIndexTable kPhonemeIndexDub = {kDubSymbols, std::size(kDubSymbols), 1278};

}  // namespace lce

using lce::TtsMrkForm;

const SdkLibLanguage kLceLanguageENU = {
    "ENU", "American English", "en", "USA", kG2pFullList, false, &lce::kPhonemeIndexEnu,
    TtsMrkForm::Current, true, &lce::kHtpIpaENU,
    "Vocantra SDK 1.20 for American English", "1.20", "American English", "Standard", "U.S.A.",
    "This is Vocantra version one point two, speaking */v@'kAntr@*/ in American English.",
};
const SdkLibLanguage kLceLanguageITI = {
    "ITI", "Italian", "it", "ITA", kG2pNoIntonList, false, &lce::kPhonemeIndexIti,
    TtsMrkForm::Earlier, false, &lce::kHtpIpaITI,
    "Vocantra SDK 1.10 for Italian", "1.10", "Italian", "Standard", "Italy",
    "Questo \xe8 il dimostratore di Vocantra 1.10 per l'italiano, */vo'kantra*/.",
};
const SdkLibLanguage kLceLanguageSWS = {
    "SWS", "Swedish", "sv", "SWE", kG2pNoIntonList, false, &lce::kPhonemeIndexEnu,
    TtsMrkForm::Earlier, false, &lce::kHtpIpaSWS,
    "Vocantra SDK 1.20 for Swedish", "1.20", "Swedish", "Standard", "Sweden",
    "Det h\xe4r \xe4r Vocantra 1.20 f\xf6r svenska, */vo'kantra*/.",
};
const SdkLibLanguage kLceLanguageFRF = {
    "FRF", "French", "fr", "FRA", kG2pNoIntonList, false, &lce::kPhonemeIndexFrf,
    TtsMrkForm::Earlier, false, &lce::kHtpIpaFRF,
    "VCT32 SDK 1.10 for French", "1.10", "French", "Standard", "France",
    "Voici le d\xe9monstrateur de Vocantra 1.10 pour le fran\xe7" "ais, */vokAtRa*/.",
};
const SdkLibLanguage kLceLanguageGED = {
    "GED", "German", "de", "DEU", kG2pNoIntonList, false, &lce::kPhonemeIndexGed,
    TtsMrkForm::Current, false, &lce::kHtpIpaGED,
    "Vocantra SDK 1.20 for German", "1.20", "German", "Standard", "Germany",
    "Dies ist der Vocantra 1.20 Demonstrator f\xfcr Deutsch, */vo'kantRa*/.",
};
const SdkLibLanguage kLceLanguageSPE = {
    "SPE", "Spanish", "es", "ESP", kG2pSpanishList, true, &lce::kPhonemeIndexSpe,
    TtsMrkForm::Earlier, false, &lce::kHtpIpaSPE,
    "Vocantra SDK 1.20 for Spanish", "1.20", "Spanish", "Spanish", "Spain",
    "Este es el demostrador de Vocantra 1.20 para el espa\xf1ol, */bo'kantra*/.",
};
const SdkLibLanguage kLceLanguageDUB = {
    "DUB", "Belgian Dutch", "nl", "B", kG2pNoIntonList, false, &lce::kPhonemeIndexDub,
    TtsMrkForm::Earlier, false, &lce::kHtpIpaDUB,
    "Vocantra SDK 1.10 for Belgian Dutch", "1.10", "Belgian Dutch", "Standard", "Belgium",
    "Dit is de demonstrator van Vocantra 1.10 voor het Vlaams, */vo'kAntra*/.",
};

namespace {
const SdkLibLanguage* g_language = &kLceLanguageENU;
const SdkLibLanguage* const kAll[] = {&kLceLanguageENU, &kLceLanguageITI, &kLceLanguageSWS, &kLceLanguageFRF,
                                      &kLceLanguageGED, &kLceLanguageSPE, &kLceLanguageDUB};
}  // namespace

void SdkLibSetLanguage(const SdkLibLanguage* language) { g_language = language ? language : &kLceLanguageENU; }

const SdkLibLanguage& SdkLibGetLanguage() { return *g_language; }

const SdkLibLanguage* SdkLibFindLanguage(const char* code) {
    if (!code) return nullptr;
    for (const SdkLibLanguage* l : kAll)
        if (strcasecmp(l->code, code) == 0) return l;
    return nullptr;
}
