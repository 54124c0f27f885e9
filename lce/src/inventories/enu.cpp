// American English phonetic symbols and lip-sync table.
#include "lipsync_enu.h"
#include "lce/g2p_funcs.h"
#include "lce/language.h"

namespace lce {
namespace {

// Rows keep the layout of the other languages: symbol, Unicode code points, example word with the
// sounding letters in parentheses, and a transcription framed by # with ' for stress. The
// affricates t&S and d&Z join two letters with U+0361 just as the diphthongs do. The
// transcriptions write r as R+, e.g. #'R+Ip# for rip.
constexpr HtpSymbol kSymbols[] = {
    // vowels
    {"i", {0x0069}, "f(ee)l", "#'fil#"},
    {"I", {0x026A}, "f(i)ll", "#'fIl#"},
    {"E", {0x025B}, "f(e)ll", "#'fEl#"},
    {"@", {0x00E6}, "c(a)t", "#'k@t#"},
    {"A", {0x0251}, "g(o)t", "#'gAt#"},
    {"^", {0x028C}, "c(u)t", "#'k^t#"},
    {"O", {0x0254}, "f(a)ll", "#'fOl#"},
    {"U", {0x028A}, "f(u)ll", "#'fUl#"},
    {"u", {0x0075}, "f(oo)l", "#'ful#"},
    {"$", {0x0259}, "(a)llow", "#$.'la&U#"},
    {"E0", {0x025C}, "c(u)rt", "#'kE0R+t#"},
    // diphthongs
    {"e&I", {0x0065, 0x0361, 0x026A}, "f(ai)l", "#'fe&Il#"},
    {"O&I", {0x0254, 0x0361, 0x026A}, "f(oi)l", "#'fO&Il#"},
    {"a&I", {0x0061, 0x0361, 0x026A}, "f(i)le", "#'fa&Il#"},
    {"a&U", {0x0061, 0x0361, 0x028A}, "f(ou)l", "#'fa&Ul#"},
    {"o&U", {0x006F, 0x0361, 0x028A}, "g(oa)l", "#'go&Ul#"},
    // consonants
    {"j", {0x006A}, "(y)es", "#'jEs#"},
    {"w", {0x0077}, "(wh)y", "#'wa&I#"},
    {"R+", {0x027B}, "(r)ip", "#'R+Ip#"},
    {"l", {0x006C}, "(l)ip", "#'lIp#"},
    {"p", {0x0070}, "(p)it", "#'pIt#"},
    {"t", {0x0074}, "(t)op", "#'tAp#"},
    {"k", {0x006B}, "(c)at", "#'k@t#"},
    {"b", {0x0062}, "(b)it", "#'bIt#"},
    {"d", {0x0064}, "(d)ig", "#'dIg#"},
    {"g", {0x0261}, "(g)ot", "#'gAt#"},
    {"?", {0x0294}, "()illness", "#'?Il.nIs#"},
    {"f", {0x0066}, "(f)at", "#'f@t#"},
    {"T", {0x03B8}, "(th)in", "#'TIn#"},
    {"s", {0x0073}, "(s)eal", "#'sil#"},
    {"S", {0x0283}, "(sh)ip", "#'SIp#"},
    {"v", {0x0076}, "(v)at", "#'v@t#"},
    {"D", {0x00F0}, "(th)en", "#'DEn#"},
    {"z", {0x007A}, "(z)eal", "#'zil#"},
    {"Z", {0x0292}, "lei(s)ure", "#'li.Z$R+#"},
    {"h", {0x0068}, "(h)at", "#'h@t#"},
    {"t&S", {0x0074, 0x0361, 0x0283}, "ca(tch)", "#'k@t&S#"},
    {"d&Z", {0x0064, 0x0361, 0x0292}, "(j)ourney", "#'d&ZE0R+.ni#"},
    {"m", {0x006D}, "(m)an", "#'m@n#"},
    {"n", {0x006E}, "(n)ut", "#'n^t#"},
    {"nK", {0x014B}, "ri(ng)", "#'R+InK#"},
    // syllable and stress marks
    {".", {0x002E}, "syllable break", nullptr},
    {"'", {0x02C8}, "primary stress", nullptr},
    {"'2", {0x02CC}, "secondary stress", nullptr},
    // phrase marks
    {"\"", {0x02BA}, "sentence accent", nullptr},
    {"#", {0x0023}, "silence (pause)", nullptr},
    {"_", {0x0020}, "word delimitor", nullptr},
    {"*.", {0x002A, 0x002E}, "end of declarative", nullptr},
    {"*,", {0x002A, 0x002C}, "comma", nullptr},
    {"*!", {0x002A, 0x0021}, "end of exclamation", nullptr},
    {"*?", {0x002A, 0x003F}, "end of question", nullptr},
    {"*;", {0x002A, 0x003B}, "semicolon", nullptr},
    {"*:", {0x002A, 0x003A}, "colon", nullptr},
};
// 11 vowels, 5 diphthongs, 25 consonants, 3 syllable and stress marks and 9 phrase marks make 53.
// The group starts in kHtpIpaENU depend on this order.
static_assert(std::size(kSymbols) == 53);

}  // namespace

// The group starts follow from the counts: 0, 11, 11+5=16, 16+25=41 and 41+3=44. The lip-sync rows
// are the shared inventories::kLipSyncENU rather than a local table; it is the table whose shapes
// the other languages' MouthLike rows borrow.
const HtpIpaTable kHtpIpaENU = {
    "ENU", kSymbols, 3, 3, {0, 11, 16, 41, 44}, inventories::kLipSyncENU, 50,
};

}  // namespace lce

// Of the six languages defined in these files, this is the only one with kG2pFullList and the only
// one with true in the field before its HTP table. GED shares TtsMrkForm::Current with it; the
// other four use Earlier.
const SdkLibLanguage kLceLanguageENU = {
    "ENU", "American English", "en", "USA", kG2pFullList, false, &lce::kPhonemeIndexEnu,
    lce::TtsMrkForm::Current, true, &lce::kHtpIpaENU,
    "Vocantra SDK 1.20 for American English", "1.20", "American English", "Standard", "U.S.A.",
    "This is Vocantra version one point two, speaking */v@'kAntr@*/ in American English.",
};
