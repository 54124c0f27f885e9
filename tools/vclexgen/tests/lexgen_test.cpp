// The generated lexicons: their transcriptions in the rule programs' codes,
// how a member is filled to what its packer takes, and words the rules
// alone get wrong reaching the module's output through the lexicon.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "g2p/tree_lexicon.h"
#include "lexgen.h"
#include "lexpack.h"
#include "rules_only.h"
#include "treepack.h"

namespace {

using vcg2peval::Phones;

TEST(LexGen, PhonesBecomeTheRuleProgramsCodesWithSyllablesAndStress) {
    const struct {
        const char* language;
        Phones phones;
        int stressed;
        const char* codes;
    } cases[] = {
        {"ITI", {"f", "a", "t", "t", "o"}, 1, "'fat-to"},                 // a long consonant across the mark
        {"ITI", {"a", "m", "i", "k", "o"}, 2, "a-'mi-ko"},                // one consonant opens the syllable
        {"ITI", {"k", "a", "p", "r", "a"}, 1, "'ka-pra"},                 // stop and liquid stay together
        {"ITI", {"p", "a", "s", "t", "a"}, 1, "'pa-sta"},                 // s goes with what follows
        {"ITI", {"p", "a", "r", "t", "e"}, 1, "'par-te"},                 // other pairs are split
        {"ITI", {"t&S", "i", "t&S", "t&S", "a"}, 4, "cic-'ca"},           // affricates have one code each
        {"ITI", {"f", "i", "l~", "l~", "o"}, 1, "'fiL-Lo"},               //
        {"ITI", {"n~", "o", "k", "k", "i"}, 1, "'\xA4ok-ki"},            // gn
        {"ITI", {"p", "a", "u", "r", "a"}, 2, "pa-'u-ra"},                // vowels in hiatus
        {"ITI", {"m", "a", "r", "e"}, -1, "ma-re"},                       // no stress known
        {"ITI", {"x", "a"}, 1, ""},                                       // a phone without a code
        // Swedish: '2' after the stressed vowel for the second accent.
        {"SWS", {"k", "A:", "k", "a"}, 1, "'ka2-kA"},                      // first of two syllables: accent 2
        {"SWS", {"l", "a", "m", "p", "a"}, 1, "'lA2m-pA"},                 // a pair that begins no syllable is split
        {"SWS", {"E", "k", "s", "t", "r", "a"}, 0, "'Z2k-strA"},           // s, stop and r begin one
        {"SWS", {"f", "l", "I", "k", "a"}, 2, "'flI2-kA"},                 //
        {"SWS", {"s", "t", "a", "h6~", "u:", "n"}, 4, "stA-'Hun"},         // later stress: no accent
        {"SWS", {"n", "i:", "u:"}, 1, "'ni2-u"},                           // vowels in hiatus
        {"SWS", {"h", "o0", "s"}, 1, "'hQs"},                              // one syllable
        {"SWS", {"d", "o0"}, -1, "dQ"},                                    // unstressed
        {"SWS", {"b", "A:", "d+", "e+", "n+"}, 1, "'ba2-DXG"},             // retroflex codes
        {"SWS", {"x", "a"}, 1, ""},                                        // a phone without a code
        {"SWS", {"nK", "n", "I", "s", "t", "r", "a"}, 2, ""},              // the phonemizer's gn- as ng n: no entry
        {"SWS", {"s", "e+", "nK", "n", "a"}, 1, "'sX2N-nA"},               // ng n inside a word stays
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.language) + " " + c.codes);
        const vclexgen::LexLanguage* lex = vclexgen::FindLexLanguage(c.language);
        ASSERT_NE(lex, nullptr);
        EXPECT_EQ(vclexgen::InternalCodes(*lex, c.phones, c.stressed), c.codes);
    }
    // The phonemizer's -tion read with t and i (operation) gives no Swedish
    // entry; its sj sound does.
    const vclexgen::LexLanguage& sws = *vclexgen::FindLexLanguage("SWS");
    EXPECT_EQ(sws.encode(sws, {"u:", "p", "e", "r", "a", "t", "i:", "u:", "n"}, 0, "operation"), "");
    EXPECT_EQ(sws.encode(sws, {"s", "t", "a", "h6~", "u:", "n"}, 4, "station"), "stA-'Hun");
    // An unstressed reading stays for the function words the phonemizer
    // reads so; a content word it reads so (lok, berg, borde) gets none.
    const struct {
        vcg2peval::Phones phones;
        const char* key;
        const char* codes;
    } unstressed[] = {
        {{"d", "o0"}, "du", "dQ"},
        {{"O", "k"}, "och", "Ok"},
        {{"h", "a", "n"}, "han", "hAn"},
        {{"l", "U", "k"}, "lok", ""},
        {{"b", "E", "r", "j"}, "berg", ""},
        {{"b", "u:", "d+", "E"}, "borde", ""},
    };
    for (const auto& c : unstressed) EXPECT_EQ(sws.encode(sws, c.phones, -1, c.key), c.codes) << c.key;
}

// Whether the rules' reading (got) stands against the phonemizer's (ref)
// for each case of a table.
struct RulesCase {
    Phones got;
    int gotStress;
    Phones ref;
    int refStress;
    const char* key;
    bool rulesStand;
};

template <class Case, size_t N>
void expectRulesStand(const vclexgen::LexLanguage& lex, const Case (&cases)[N]) {
    for (const Case& c : cases)
        EXPECT_EQ(lex.rulesRight(lex, c.ref, c.refStress, c.got, c.gotStress, c.key), c.rulesStand) << c.key;
}

// The phonemizer leaves the r of Swedish rt unsaid and writes a plain t
// ("kort" as "kot"), and writes rd, rn as r and the consonant; speakers say
// the retroflex the rules write. The generator reads them so, to decide
// whether a word needs an entry and to write one: the spelling shows which
// t follows an unsaid r.
TEST(LexGen, SwedishRBeforeTThePhonemizerDropsIsTheRetroflexT) {
    const struct {
        const char* word;  // UTF-8
        const char* ipa;   // the phonemizer's
        const char* codes;
    } cases[] = {
        {"kort", "k\xcb\x88\xc9\x94t", "'kOT"},                                  // the r unsaid
        {"Kort", "k\xcb\x88\xc9\x94t", "'kOT"},                                  // a capital, as prose writes it
        {"sortera", "s\xcb\x88\xc9\x94te\xcb\x90r\xcb\x8c" "a", "'sO2-Te-rA"},   // not the r after the e
        {"hj\xc3\xa4rtat", "j\xcb\x88\xc9\x9btat", "'jZ2-TAt"},                   // only the t after the r
        {"t\xc3\xa5rtan", "t\xcb\x88o\xcb\x90tan", "'to2-TAn"},                   // nor the first t
        {"artikel", "at\xcb\x88i\xcb\x90k\xc9\x99l", "A-'Ti-kEl"},                // across the stress mark
        {"torrt", "t\xcb\x88\xc9\x94rt", "'tOT"},                                // the r said: one sound too
        {"barnen", "b\xcb\x88\xc9\x91\xcb\x90rn\xc9\x99n", "'ba2-GEn"},            // and so rn, rd
        {"bord", "b\xcb\x88u\xcb\x90rd", "'buD"},                                //
        {"kvardr\xc3\xb6jts", "kv\xc9\x91\xcb\x90rdr\xcb\x88\xc5\x93jts", "kva-'DrXjts"},  // the stress stays on its vowel
        {"katt", "k\xcb\x88" "at", "'kAt"},                                      // no r
        {"f\xc3\xb6rtjust", "f\xcb\x88\xc5\x93\xc9\x95\xc9\xb5st", "'fX2-CQst"},  // the t of tj, no t after the r
    };
    const vcg2peval::Language& lang = *vcg2peval::FindLanguage("SWS");
    const vclexgen::LexLanguage& lex = *vclexgen::FindLexLanguage("SWS");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word);
        Phones phones;
        int stressed = -1;
        ASSERT_TRUE(vclexgen::IpaPhones(lang, lex, c.ipa, &phones, &stressed, vclexgen::KeyOf(c.word, false)));
        EXPECT_EQ(vclexgen::InternalCodes(lex, phones, stressed), c.codes);
    }
    // Without the spelling the phonemizer's reading stands.
    Phones phones;
    int stressed = -1;
    ASSERT_TRUE(vclexgen::IpaPhones(lang, lex, cases[0].ipa, &phones, &stressed));
    EXPECT_EQ(vclexgen::InternalCodes(lex, phones, stressed), "'kOt");
}

// Loans on a final vowel or -oar, -eum and -ia: where the phonemizer
// stresses an earlier syllable long, reads the o before a stressed -gi as
// a stressed long o, or softens its g, the rules' reading stands; au and eu
// that it reads as two vowels stand as a or e and v. Not where the ending
// or the spelling is another.
TEST(LexGen, SwedishRulesStandForLoansOnAFinalVowelAndForAuAndEu) {
    const vclexgen::LexLanguage& lex = *vclexgen::FindLexLanguage("SWS");
    ASSERT_NE(lex.rulesRight, nullptr);
    const RulesCase cases[] = {
        {{"b", "i:", "u:", "l", "u:", "g", "i:"}, 6, {"b", "i:", "u:", "l", "o:", "g", "i:"}, 4, "biologi", true},
        {{"s", "t", "r", "a", "t", "e:", "g", "i:"}, 7,
         {"s", "t", "r", "a", "t", "e", "j", "i:"}, 3, "strategi", true},
        {{"n", "O", "s", "t", "a", "l", "g", "i:"}, 7,
         {"n", "O", "s", "t", "A:", "l", "j", "i:"}, 1, "nostalgi", true},
        {{"h", "a", "r", "m", "u:", "n", "I", "n", "s"}, 6,
         {"h", "a", "r", "m", "o:", "n", "I", "n", "s"}, 4, "harmonins", true},
        {{"t", "r", "O", "t", "U", "A:", "r"}, 5, {"t", "r", "O", "t", "u:", "a", "r"}, 2, "trottoar", true},
        {{"m", "o0", "s", "e:", "e", "t", "s"}, 3, {"m", "u0:", "s", "e", "e", "t", "s"}, 1, "museets", true},
        {{"t", "r", "a", "V", "m", "a"}, 2, {"t", "r", "A:", "o0", "m", "a"}, 2, "trauma", true},
        {{"n", "e", "V", "t", "r", "A:", "l"}, 5, {"n", "e:", "o0", "t", "r", "a", "l"}, 1, "neutral", true},
        // Another ending: the phonemizer's long vowel stays.
        {{"b", "i:", "u:", "l", "u:", "g"}, 1, {"b", "i:", "u:", "l", "o:", "g"}, 4, "biolog", false},
        // logik is an everyday loan on -ik, whose stress the rules keep.
        {{"l", "u:", "g", "i:", "k"}, 3, {"l", "o:", "g", "i:", "k"}, 1, "logik", true},
        // The stress not moved, or the soft g not before the stressed i.
        {{"b", "i:", "u:", "l", "u:", "g", "i:"}, 6, {"b", "i:", "u:", "l", "o:", "g", "i:"}, 6, "biologi", false},
        {{"r", "e", "g", "i:", "m"}, 1, {"r", "e", "j", "i:", "m"}, 1, "regi", false},
        // No au or eu in the spelling.
        {{"t", "r", "a", "V", "m", "a"}, 2, {"t", "r", "A:", "o0", "m", "a"}, 2, "tramma", false},
    };
    expectRulesStand(lex, cases);
}

// Where the phonemizer only shortens a vowel the rules make long, or only
// stresses the first syllable of a word the rules stress near its end, the
// rules' reading stands and the word gets no entry; any other difference
// still gives one.
TEST(LexGen, SwedishRulesStandWhereThePhonemizerShortensOrStressesTheFirstSyllable) {
    const vclexgen::LexLanguage& lex = *vclexgen::FindLexLanguage("SWS");
    ASSERT_NE(lex.rulesRight, nullptr);
    const struct {
        const char* what;
        Phones ref;  // the phonemizer's
        int refStress;
        Phones got;  // the rules'
        int gotStress;
        bool rulesStand;
    } cases[] = {
        {"kaka", {"k", "a", "k", "a"}, 1, {"k", "A:", "k", "a"}, 1, true},
        {"grader", {"g", "r", "a", "d", "e", "r"}, 2, {"g", "r", "A:", "d", "e", "r"}, 2, true},
        {"sjukhuset: a later part's vowel", {"h6~", "u0:", "k", "h", "o0", "s", "e", "t"}, 1,
         {"h6~", "u0:", "k", "h", "u0:", "s", "e", "t"}, 1, true},
        {"resväska: short ä for long e", {"r", "E", "s", "V", "E", "s", "k", "a"}, 1,
         {"r", "e:", "s", "V", "E", "s", "k", "a"}, 1, true},
        {"kanalen", {"k", "a", "n", "a", "l", "e", "n"}, 1, {"k", "a", "n", "A:", "l", "e", "n"}, 3, true},
        {"januari: its first vowel long", {"j", "A:", "n", "o0", "a", "r", "i:"}, 1,
         {"j", "a", "n", "o0", "A:", "r", "i:"}, 4, true},
        {"butikerna: short e and ae one sound",
         {"b", "o0", "t", "i:", "k", "E", "n+", "a"}, 1, {"b", "o0", "t", "i:", "k", "e", "n+", "a"}, 3, true},
        {"skolg\xc3\xa5rdar: the short o as in bott for the long one of skola",
         {"s", "k", "O", "l", "g", "o:", "d+", "a", "r"}, 2, {"s", "k", "u:", "l", "g", "o:", "d+", "a", "r"}, 2, true},
        {"the same reading", {"k", "A:", "k", "a"}, 1, {"k", "A:", "k", "a"}, 1, false},
        {"the phonemizer long, the rules short", {"k", "A:", "k", "a"}, 1, {"k", "a", "k", "a"}, 1, false},
        {"another vowel", {"k", "a", "k", "a"}, 1, {"k", "O", "k", "a"}, 1, false},
        {"another consonant", {"b", "o0", "d", "g", "e", "t"}, 1, {"b", "o0", "d", "j", "e", "t"}, 1, false},
        {"a phone more", {"k", "a", "k", "a"}, 1, {"k", "A:", "k", "a", "n"}, 1, false},
        {"pension\xc3\xa4r: stress moved later from a middle syllable",
         {"p", "a", "n", "h6~", "u:", "n", "E:", "r"}, 4, {"p", "a", "n", "h6~", "u:", "n", "E:", "r"}, 6, true},
        {"programmet: the phonemizer's stressed open o, the rules' close one before the stress",
         {"p", "r", "O", "g", "r", "a", "m", "e", "t"}, 2, {"p", "r", "U", "g", "r", "a", "m", "e", "t"}, 5, true},
        {"an open o for a close one without the stress moving", {"p", "r", "O", "g", "r", "a", "m"}, 2,
         {"p", "r", "U", "g", "r", "a", "m"}, 2, false},
        {"stress moved early in a long word", {"a", "b", "a", "k", "a", "d", "a", "b", "a", "k", "a"}, 0,
         {"a", "b", "a", "k", "a", "d", "a", "b", "a", "k", "a"}, 2, false},
        {"stress moved to the first", {"k", "a", "n", "A:", "l"}, 3, {"k", "A:", "n", "a", "l"}, 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(lex.rulesRight(lex, c.ref, c.refStress, c.got, c.gotStress, "kaka"), c.rulesStand);
    }
    // The rules take x for one consonant, and move the stress past a
    // prefix the phonemizer knows: its reading stays.
    EXPECT_FALSE(lex.rulesRight(lex, {"t", "a", "k", "s", "i:"}, 1, {"t", "A:", "k", "s", "i:"}, 1, "taxi"));
    EXPECT_FALSE(lex.rulesRight(lex, {"f", "e+", "r", "a"}, 1, {"f", "e+", "r", "A:"}, 3, "f\x94rra"));
    EXPECT_FALSE(lex.rulesRight(lex, {"b", "e", "t", "a", "l", "a"}, 1, {"b", "e", "t", "A:", "l", "a"}, 3, "betala"));
    EXPECT_TRUE(lex.rulesRight(lex, {"k", "a", "n", "a", "l"}, 1, {"k", "a", "n", "A:", "l"}, 3, "kanal"));
    // The genitive -ans of a native noun after two consonants is no borrowed
    // ending: the rules' first syllable stands (veckans, kyrkans), not where
    // a single consonant or st comes before it (balans, distans).
    const RulesCase genitives[] = {
        {{"V", "E", "k", "a", "n", "s"}, 1, {"V", "E", "k", "a", "n", "s"}, 3, "veckans", true},
        {{"C", "Y", "r", "k", "a", "n", "s"}, 1, {"C", "Y", "r", "k", "a", "n", "s"}, 4, "kyrkans", true},
        {{"b", "a", "l", "a", "n", "s"}, 1, {"b", "a", "l", "a", "n", "s"}, 3, "balans", false},
        {{"d", "I", "s", "t", "a", "n", "s"}, 1, {"d", "I", "s", "t", "a", "n", "s"}, 4, "distans", false},
    };
    expectRulesStand(lex, genitives);
    // A g between a vowel and an unstressed e is hard where the phonemizer
    // writes j (not in säger); a short vowel before ts, ld or nd that it
    // lengthens stays short; a past tense or supine in för- keeps the
    // stress after the prefix (not a noun in för-).
    const RulesCase classes[] = {
        {{"s", "t", "e:", "g", "e"}, 2, {"s", "t", "e:", "j", "e"}, 2, "stege", true},
        {{"s", "V", "o:", "g", "e", "r"}, 2, {"s", "V", "o:", "j", "e", "r"}, 2, "sv\x86ger", true},
        {{"s", "E:", "g", "e", "r"}, 1, {"s", "E:", "j", "e", "r"}, 1, "s\x84ger", false},
        {{"h", "E", "l", "j", "e", "n"}, 1, {"h", "E", "l", "g", "e", "n"}, 1, "helgen", false},
        {{"s", "m", "o0", "t", "s", "I", "g"}, 2, {"s", "m", "u0:", "t", "s", "I", "g"}, 2, "smutsig", true},
        {{"V", "a", "l", "d", "e"}, 1, {"V", "A:", "l", "d", "e"}, 1, "valde", true},
        {{"h", "a", "r", "t"}, 1, {"h", "A:", "r", "t"}, 1, "hart", false},
        {{"f", "e+", "s", "e+:", "k", "t", "e"}, 3, {"f", "e+", "s", "e+:", "k", "t", "e"}, 1, "f\x94rs\x94kte", true},
        {{"f", "e+", "r", "l", "u:", "r", "a", "d", "e"}, 4, {"f", "e+", "r", "l", "u:", "r", "a", "d", "e"}, 1,
         "f\x94rlorade", true},
        {{"f", "e+", "r", "n", "a", "m", "n", "e", "t"}, 4, {"f", "e+", "r", "n", "a", "m", "n", "e", "t"}, 1,
         "f\x94rnamnet", false},
        // A vowel short before x and j where it lengthens it; the g of
        // -gning after a long vowel where it writes ng; a long vowel the
        // rules keep before x is not taken.
        {{"b", "Y", "k", "s", "U", "n+", "a"}, 1, {"b", "y:", "k", "s", "u:", "n+", "a"}, 1, "byxorna", true},
        {{"t", "r", "e+", "j", "U", "r"}, 2, {"t", "r", "e+:", "j", "u:", "r"}, 2, "tr\x94jor", true},
        {{"l", "A:", "g", "n", "I", "nK"}, 1, {"l", "a", "nK", "n", "I", "nK"}, 1, "lagning", true},
        {{"r", "E", "nK", "n", "a"}, 1, {"r", "E", "g", "n", "a"}, 1, "regna", false},
        {{"t", "A:", "k", "s", "i:"}, 1, {"t", "a", "k", "s", "i:"}, 1, "taxi", false},
        // A first stressed vowel before a doubled consonant letter is short
        // where it lengthens it; not before a single one, nor a later vowel.
        {{"s", "k", "r", "a", "t"}, 3, {"s", "k", "r", "A:", "t"}, 3, "skratt", true},
        {{"t", "V", "E", "t", "a"}, 2, {"t", "V", "E:", "t", "a"}, 2, "tv\x84tta", true},
        {{"f", "l", "I", "k", "a"}, 2, {"f", "l", "i:", "k", "a"}, 2, "flicka", true},
        {{"s", "k", "r", "a", "t", "a"}, 3, {"s", "k", "r", "A:", "t", "a"}, 3, "skrata", false},
        {{"b", "a", "n", "a", "n", "e", "r"}, 3, {"b", "a", "n", "A:", "n", "e", "r"}, 3, "bananner", false},
    };
    expectRulesStand(lex, classes);
    // A noun or adjective made from a verb in f\x94r- the list holds keeps the
    // stress after the prefix (f\x94rs\x94ket, f\x94rklaring); a noun whose
    // f\x94r- no verb of the list has keeps the phonemizer's (f\x94rslaget).
    vclexgen::SetListWords({"f\x94rs\x94ka", "f\x94rklara", "f\x94rf\x84ras", "f\x94rslag"});
    const RulesCase madeFromVerbs[] = {
        {{"f", "e+", "s+", "e+:", "k", "e", "t"}, 3, {"f", "e+", "s+", "e+:", "k", "e", "t"}, 1, "f\x94rs\x94ket", true},
        {{"f", "e+", "r", "k", "l", "A:", "r", "I", "nK"}, 5, {"f", "e+", "r", "k", "l", "A:", "r", "I", "nK"}, 1,
         "f\x94rklaring", true},
        {{"f", "e+", "r", "f", "E:", "l+", "I", "k", "t"}, 4, {"f", "e+", "r", "f", "E:", "l+", "I", "k", "t"}, 1,
         "f\x94rf\x84rligt", true},
        {{"f", "e+", "s+", "l", "A:", "g", "e", "t"}, 4, {"f", "e+", "s+", "l", "A:", "g", "e", "t"}, 1, "f\x94rslaget",
         false},
    };
    expectRulesStand(lex, madeFromVerbs);
    // Loans ending in a consonant and the native words that end alike: a
    // stressed borrowed -ol has the long open o where the phonemizer
    // stresses the first syllable with the u of stol (not without the
    // stress moving), and the i before it short; the native -löst keeps the first part's stress (not
    // the borrowed -ulöst); the unstressed -at of a supine of a verb the
    // list holds is short (not a loan's -at).
    vclexgen::SetListWords({"irra", "s\x84ra"});
    const RulesCase consonantEndings[] = {
        {{"p", "I", "s", "t", "o:", "l"}, 4, {"p", "I", "s", "t", "u:", "l"}, 1, "pistol", true},
        {{"f", "I", "o:", "l"}, 2, {"f", "i:", "u:", "l"}, 1, "fiol", true},
        {{"s", "t", "o:", "l"}, 2, {"s", "t", "u:", "l"}, 2, "stol", false},
        {{"a", "m", "b", "i:", "t", "I", "e+:", "s"}, 6, {"a", "m", "b", "i:", "t", "i:", "e+:", "s"}, 0,
         "ambiti\x94s", true},
        {{"h", "I", "e+:", "s"}, 1, {"h", "i:", "e+:", "s"}, 1, "hi\x94s", false},
        {{"h", "O", "p", "l", "e+:", "s", "t"}, 1, {"h", "O", "p", "l", "e+:", "s", "t"}, 4, "hoppl\x94st", true},
        {{"f", "A:", "b", "o0", "l", "e+:", "s", "t"}, 1, {"f", "A:", "b", "o0", "l", "e+:", "s", "t"}, 5,
         "fabul\x94st", false},
        {{"I", "r", "a", "t"}, 0, {"I", "r", "A:", "t"}, 0, "irrat", true},
        {{"s", "E:", "r", "a", "t", "s"}, 1, {"s", "E:", "r", "A:", "t", "s"}, 1, "s\x84rats", true},
        {{"k", "a", "m", "r", "a", "t"}, 1, {"k", "a", "m", "r", "A:", "t"}, 1, "kamrat", false},
    };
    expectRulesStand(lex, consonantEndings);
    // A doubled letter at the seam of two words of the list is no short
    // vowel's: the first part keeps its long one (meddelas, mottaget).
    vclexgen::SetListWords({"med", "delas", "mot", "taget", "skratt"});
    const RulesCase seams[] = {
        {{"m", "E", "d", "e", "l", "a", "s"}, 1, {"m", "e:", "d", "e", "l", "a", "s"}, 1, "meddelas", false},
        {{"m", "O", "t", "A:", "g", "e", "t"}, 1, {"m", "u:", "t", "A:", "g", "e", "t"}, 1, "mottaget", false},
        {{"s", "k", "r", "a", "t"}, 3, {"s", "k", "r", "A:", "t"}, 3, "skratt", true},
    };
    expectRulesStand(lex, seams);
    // The genitive -ans after one consonant is a noun's -an and an s where
    // the list holds the noun and its definite form (skolans, resans), not
    // the borrowed -ans of finans, whose finan it lacks.
    vclexgen::SetListWords({"skola", "skolan", "resa", "resan", "fina"});
    const RulesCase stemGenitives[] = {
        {{"s", "k", "u:", "l", "a", "n", "s"}, 2, {"s", "k", "u:", "l", "a", "n", "s"}, 4, "skolans", true},
        {{"r", "e:", "s", "a", "n", "s"}, 1, {"r", "e:", "s", "a", "n", "s"}, 3, "resans", true},
        {{"f", "i:", "n", "a", "n", "s"}, 1, {"f", "I", "n", "a", "n", "s"}, 3, "finans", false},
        {{"b", "a", "l", "a", "n", "s"}, 1, {"b", "a", "l", "a", "n", "s"}, 3, "balans", false},
    };
    expectRulesStand(lex, stemGenitives);
    // Verbs in -era and their forms keep the stress on -er- that the rules
    // give where the phonemizer stresses the first syllable; not a particle
    // before a verb of the list, nor a word whose consonants the rules read
    // otherwise.
    vclexgen::SetListWords({"fungera", "fungerar", "amortera", "amorterar", "punktera", "punkterar",
                            "omv\x84rdera", "omv\x84rderar", "v\x84rderade", "marschera", "marscherar"});
    const RulesCase eraVerbs[] = {
        {{"f", "o0", "nK", "g", "e:", "r", "a", "d", "e"}, 4, {"f", "o0", "n", "g", "e:", "r", "a", "d", "e"}, 1,
         "fungerade", true},
        {{"a", "m", "O", "t+", "e:", "r", "a", "t"}, 4, {"A:", "m", "u:", "t+", "e:", "r", "A:", "t"}, 0,
         "amorterat", true},
        {{"p", "o0", "nK", "t", "e:", "r", "I", "nK"}, 4, {"p", "o0", "nK", "t", "e", "r", "I", "nK"}, 1,
         "punktering", true},
        {{"O", "m", "V", "e", "d+", "e:", "r", "a", "d", "e"}, 5, {"O", "m", "V", "E:", "d+", "e:", "r", "a", "d", "e"},
         0, "omv\x84rderade", false},
        {{"m", "a", "s+", "k", "e:", "r", "a"}, 4, {"m", "a", "s+", "h6~", "e", "r", "a"}, 1, "marschera", false},
        {{"f", "o0", "nK", "g", "e:", "r", "a"}, 4, {"f", "o0", "n", "g", "e:", "r", "a"}, 4, "fungera", false},
    };
    expectRulesStand(lex, eraVerbs);
    // Everyday verbs: för- and be- stay unstressed in the forms of a verb
    // of the list, which the phonemizer stresses (förstår, förlorat,
    // förena, bedöma); not före- before a verb, nor a noun without a
    // present (förlag). A particle before a verb of the list takes the
    // stress: the phonemizer's where the rules stress the verb (utföra),
    // the rules' where the phonemizer does (genomförde); not a prefix
    // the phonemizer stresses after (informera).
    vclexgen::SetListWords({"f\x94rst\x86", "f\x94rst\x86r", "f\x94rlora", "f\x94rlorar", "f\x94rena",
                            "f\x94renar", "bed\x94ma", "bed\x94mer", "f\x94ra", "f\x94r", "f\x94rde", "f\x94rlaga",
                            "sl\x86", "sl\x86r", "f\x94resl\x86", "formera", "formerar", "informera", "informerar",
                            "tala", "talar"});
    const RulesCase everydayVerbs[] = {
        {{"f", "e+", "s+", "t", "o:", "r"}, 4, {"f", "e+", "s+", "t", "o:", "r"}, 1, "f\x94rst\x86r", true},
        {{"f", "e+", "l+", "u:", "r", "a", "t"}, 3, {"f", "e+", "l+", "u:", "r", "A:", "t"}, 1, "f\x94rlorat", true},
        {{"f", "e+", "r", "e:", "n", "a"}, 3, {"f", "e+:", "r", "e", "n", "a"}, 1, "f\x94rena", true},
        {{"b", "e", "d", "e+:", "m", "a"}, 3, {"b", "e:", "d", "e+:", "m", "a"}, 1, "bed\x94ma", true},
        {{"f", "e+", "l+", "A:", "g", "a"}, 3, {"f", "e+:", "l+", "A:", "g", "a"}, 1, "f\x94rlaga", false},
        {{"f", "e+", "r", "e", "s", "l", "o:"}, 6, {"f", "e+:", "r", "e", "s", "l", "o:"}, 1, "f\x94resl\x86", false},
        {{"o0", "t", "f", "e+:", "r", "a"}, 3, {"u0:", "t", "f", "e+:", "r", "a"}, 0, "utf\x94ra", false},
        {{"j", "e:", "n", "O", "m", "f", "e+:", "d+", "e"}, 1, {"j", "e:", "n", "O", "m", "f", "e+:", "d+", "e"}, 6,
         "genomf\x94rde", true},
        {{"I", "n", "f", "O", "r", "m", "e:", "r", "a"}, 6, {"I", "n", "f", "O", "r", "m", "e:", "r", "a"}, 3,
         "informera", true},
    };
    expectRulesStand(lex, everydayVerbs);
    vclexgen::SetListWords({});
}

TEST(LexGen, KeysAreTheEnginesCodesAndTheAlphabetTakesTheCommonestLetters) {
    EXPECT_EQ(vclexgen::KeyOf("citt\xC3\xA0", false), "citt\x85");  // UTF-8
    EXPECT_EQ(vclexgen::KeyOf("s\xE5", true), "s\x86");              // ISO-8859-1
    EXPECT_EQ(vclexgen::KeyOf("\xE2\x82\xAC", false), "");            // no such letter
    EXPECT_EQ(vclexgen::Alphabet({"abc", "abd", "xbd"}, "z", 3), "bdz");
    EXPECT_EQ(vclexgen::Escape("a\\b\x85"), "a\\x5Cb\\x85");
}

// A packer that takes at most 1000 entries and no '{' in them.
vclexpack::Result packAtMost1000(const std::string& source) {
    vclexpack::Result r;
    const size_t lines = size_t(std::count(source.begin(), source.end(), '\n'));
    r.ok = lines <= 1001 && source.find('{') == std::string::npos;  // the header is one line
    if (!r.ok) r.error = "too many";
    return r;
}

TEST(LexGen, RuleWordsAreWholeWordsOrPatternsWithAStarAtEitherEnd) {
    vclexgen::LexLanguage lex{};
    lex.ruleWords = {"een", "*lletje", "daar*", "*oo*", "\xc3\xa9\xc3\xa9n", "*", ""};
    const vclexgen::RuleWords words(lex);
    const struct {
        const char* key;
        bool matches;
    } cases[] = {
        {"een", true},        {"eens", false},        // a whole word, not its longer forms
        {"spelletje", true},  {"lletje", false},      // a pattern needs letters for its star
        {"spelletjes", false},                        // and matches at its end only
        {"daarna", true},     {"opdaar", false},      //
        {"boom", true},       {"oo", false},          // a star at both ends: anywhere inside
        {"\x82\x82n", true},                          // written in UTF-8, matched in the module's codes
        {"", false},          {"x", false},           // a lone star or an empty entry matches nothing
    };
    for (const auto& c : cases) EXPECT_EQ(words.matches(c.key), c.matches) << c.key;
}

TEST(LexGen, TheJudgedWordsAreTheFirstWordsOfTheFencedBlockOnly) {
    const std::string readme =
        "# Data\n"
        "```\nnot\tthis\tan earlier block\n```\n"
        "```phonemizer-wrong\r\n"
        "een\t$n\tthe article\r\n"
        "# a comment\n"
        "\n"
        "Bonen\t'bo.n$n\tlowered as the module looks words up\n"
        "bonen\t'bo.n$n\ta second reading of the same word\n"
        "no tab on this line\n"
        "\t'x\tno word\n"
        "\xc3\xa9\xc3\xa9n\t'en\tthe numeral\n"
        "```\n"
        "after\t'Af.t$r\tpast the block\n";
    const std::vector<std::string> want = {"een", "bonen", "\x82\x82n"};
    EXPECT_EQ(vclexgen::JudgedWords(readme), want);
    EXPECT_TRUE(vclexgen::JudgedWords("no block\n").empty());
    // An unclosed block runs to the end.
    EXPECT_EQ(vclexgen::JudgedWords("```phonemizer-wrong\nkookboek\t'kok.buk\tcompound\n"),
              std::vector<std::string>{"kookboek"});
}

TEST(LexGen, AMemberTakesTheLargestCountItsPackerAccepts) {
    for (bool tree : {false, true}) {
        SCOPED_TRACE(tree ? "tree" : "template");
        vclexgen::MemberFill fill(&packAtMost1000, "member X 1\n", tree);
        size_t added = 0;
        while (added < 5000 && fill.add("w" + std::to_string(added) + "\tx")) ++added;
        EXPECT_LT(added, 5000u);  // it knew to stop
        std::string full;
        EXPECT_EQ(fill.finish(&full), 1000u);
        EXPECT_EQ(full, "too many");
        const std::string source = fill.source(1000);
        EXPECT_EQ(std::count(source.begin(), source.end(), '\n'), 1001);
        EXPECT_NE(source.find("\nw999\tx\n"), std::string::npos);

        vclexgen::MemberFill few(&packAtMost1000, "member X 1\n", tree);
        for (int i = 0; i < 300; ++i) EXPECT_TRUE(few.add("w" + std::to_string(i) + "\tx"));
        EXPECT_EQ(few.finish(&full), 300u);
        EXPECT_EQ(full, "");
        // Only a tree checks an entry alone.
        EXPECT_EQ(few.accepts("w\t{"), !tree);
    }
}

TEST(LexGen, ATreeMemberIsWrittenForItsPackerAndItsEntriesAreFound) {
    const G2pTreeParams* tree = vclexgen::FindTreeMember("SWS", 3);
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(vclexgen::FindTreeMember("SWS", 2), nullptr);  // a template
    EXPECT_NE(vclexgen::FindTreeMember("GED", 5), nullptr);
    EXPECT_TRUE(vclexgen::TreeKeySymbols(*tree, "h\x86s"));
    EXPECT_FALSE(vclexgen::TreeKeySymbols(*tree, "a b"));  // a blank fails the span check

    vclexgen::MemberFill fill(&vctreepack::pack, "member SWS 3\n", true);
    // 123..142 refer to the following entry in a tree's texts.
    EXPECT_FALSE(fill.accepts("ord\t'u:{"));
    std::vector<std::pair<std::string, std::string>> entries;
    for (int i = 0; i < 700; ++i) {
        std::string key(1, char('a' + i % 26));
        for (int n = i / 26; n > 0; n /= 26) key += char('a' + n % 26);
        entries.emplace_back(key, "'" + key + "2-kA");
        ASSERT_TRUE(fill.accepts(key + "\t" + entries.back().second));
        ASSERT_TRUE(fill.add(key + "\t" + entries.back().second));
    }
    std::string full;
    ASSERT_EQ(fill.finish(&full), entries.size()) << full;
    const vctreepack::Result packed = vctreepack::pack(fill.source(entries.size()));
    ASSERT_TRUE(packed.ok) << packed.error;
    G2pTreeLexicon t;
    ASSERT_EQ(t.load(packed.bytes), "");
    for (const auto& [key, text] : entries) {
        SCOPED_TRACE(key);
        const int32_t e = G2pTreeSearch(t, reinterpret_cast<const uint8_t*>(key.data()), int(key.size()));
        ASSERT_GE(e, 0);
        uint8_t out[256];
        const int n = G2pTreeEntryText(t, uint32_t(e), out, int(sizeof out));
        ASSERT_GT(n, 0);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(out), size_t(n)), text);
    }
}

// The entries the build wrote after the hand-written ones, of the given
// lexicon sources.
// Each word of a table of cases read by the module as written.
template <size_t N>
void expectReadings(vcg2peval::RulesOnly& program, const std::pair<const char*, const char*> (&cases)[N]) {
    for (const auto& [word, want] : cases) {
        std::string htp;
        EXPECT_TRUE(program.transcribe(word, &htp)) << word;
        EXPECT_EQ(htp, want) << word;
    }
}

std::vector<std::pair<std::string, std::string>> generatedEntries(const std::vector<std::string>& files) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const std::string& file : files) {
        std::ifstream in(std::string(LEXGEN_DIR) + "/" + file);
        for (std::string line; std::getline(in, line);) {
            const size_t tab = line.find('\t');
            if (tab == std::string::npos) continue;
            const std::string key = vclexpack::unescape(line.substr(0, tab));
            const std::string field = vclexpack::unescape(line.substr(tab + 1));
            // The hand entries carry a part of speech; generated ones do not.
            if (field.find('\t') != std::string::npos) continue;
            out.emplace_back(key, field);
        }
    }
    return out;
}

// Each word of a table of cases read by a language's module with the
// lexicons the build generated; skipped when the build had no word list.
template <size_t N>
void expectModuleReadings(const std::string& code, const std::string& lexicon,
                          const std::pair<const char*, const char*> (&cases)[N]) {
    if (generatedEntries({lexicon}).empty()) GTEST_SKIP() << "no word list: the lexicon is empty";
    vcg2peval::RulesOnly program(code, std::string(VC_BIN_DIR) + "/VC" + code + "G10", true);
    ASSERT_TRUE(program.ready()) << program.report();
    expectReadings(program, cases);
}

// The phones and the stressed vowel's index of an entry's codes.
void phonesOfCodes(const vclexgen::LexLanguage& lex, const std::string& codes, Phones* phones, int* stressed) {
    phones->clear();
    *stressed = -1;
    bool mark = false;
    for (char c : codes) {
        if (c == lex.syllable) continue;
        if (c == lex.stress) {
            mark = true;
            continue;
        }
        for (const auto& [phone, code] : lex.codes)
            if (code == std::string(1, c)) {
                if (mark && std::find(lex.vowels.begin(), lex.vowels.end(), phone) != lex.vowels.end()) {
                    *stressed = int(phones->size());
                    mark = false;
                }
                phones->push_back(phone);
                break;
            }
    }
}

// Some 60 generated entries through the module's own program: with the
// lexicons each comes out as its entry (phones and stress), the rules alone
// say something else.
void checkEntriesReachTheOutput(const std::string& code, const std::string& folder,
                                const std::vector<std::string>& files) {
    const auto entries = generatedEntries(files);
    if (entries.empty()) GTEST_SKIP() << "no word list: the lexicons hold the hand entries alone";
    const std::string dir = std::string(VC_BIN_DIR) + "/" + folder;
    const vclexgen::LexLanguage& lex = *vclexgen::FindLexLanguage(code);
    const vcg2peval::Language& lang = *vcg2peval::FindLanguage(code);
    // Both programs are not loaded at once: the rule program is global.
    std::vector<std::string> full, alone;
    const size_t step = std::max<size_t>(entries.size() / 60, 1);
    {
        vcg2peval::RulesOnly program(code, dir, true);
        ASSERT_TRUE(program.ready()) << program.report();
        for (size_t i = 0; i < entries.size(); i += step) {
            std::string htp;
            EXPECT_TRUE(program.transcribe(entries[i].first, &htp)) << entries[i].first;
            full.push_back(htp);
        }
    }
    {
        // As the generator read them: the rules, with the tree lexicon the
        // module splits compounds with.
        vcg2peval::RulesOnly rules(code, dir, false, lex.splitTree);
        ASSERT_TRUE(rules.ready()) << rules.report();
        for (size_t i = 0; i < entries.size(); i += step) {
            std::string htp;
            rules.transcribe(entries[i].first, &htp);
            alone.push_back(htp);
        }
    }
    for (size_t k = 0, i = 0; i < entries.size(); i += step, ++k) {
        SCOPED_TRACE(entries[i].first + " " + entries[i].second + " -> " + full[k] + ", rules " + alone[k]);
        Phones want, got, rules;
        int wantStress = -1, gotStress = -1, rulesStress = -1;
        phonesOfCodes(lex, entries[i].second, &want, &wantStress);
        ASSERT_TRUE(vclexgen::HtpPhones(lang, lex, full[k], &got, &gotStress));
        EXPECT_EQ(got, want);
        EXPECT_EQ(gotStress, wantStress);
        // An entry that only takes away a compound's second stress (samtal)
        // still changes what is heard.
        const bool rulesAgree = vclexgen::HtpPhones(lang, lex, alone[k], &rules, &rulesStress) && rules == want &&
                                (wantStress < 0 || rulesStress == wantStress) && alone[k] == full[k];
        EXPECT_FALSE(rulesAgree);
    }
}

TEST(LexGen, WordsTheRulesGetWrongComeFromTheLexiconThroughTheModulesProgram) {
    checkEntriesReachTheOutput("ITI", "VCITIG10", {"ITI_lex02.vcl", "ITI_lex10.vcl"});
}

TEST(LexGen, SwedishWordsTheRulesGetWrongComeFromTreeLexicon3) {
    checkEntriesReachTheOutput("SWS", "VCSWSG10", {"SWS_lex03.vtl"});
}

// Where the phonemizer is wrong the hand entries say the words as Swedish
// speakers do: the teens end in a short -ton, borrowed endings keep their
// stress, and vowel lengths it misses.
TEST(LexGen, SwedishHandEntriesMendWhatThePhonemizerMisreads) {
    const std::pair<const char*, const char*> cases[] = {
        {"tretton", "'trE2.tOn"},
        {"fjorton", "'fju:2.t+On"},
        {"sexton", "'sE2ks.tOn"},
        {"sjutton", "'h6~o02.tOn"},
        {"arton", "'A:2.t+On"},
        {"nitton", "'nI2.tOn"},
        {"nittonde", "'nI2.tOn.de"},
        {"f\x94rsenat", "fe+.'s+e:.nat"},
        {"resen\x84rerna", "re:.se.'nE:.re.n+a"},
        {"perrongen", "pe.'rO.nKen"},
        {"publiken", "po0.'bli:.ken"},
        {"ballong", "ba.'lOnK"},
        {"promenad", "prO.me.'nA:d"},
        {"museet", "mu0:.'se:.et"},
        {"eleverna", "e.'le:.Ve.n+a"},
        {"vulkaner", "Vo0l.'kA:.ner"},
        {"nerv\x94s", "nEr.'Ve+:s"},
        {"konserten", "kOn.'sE.t+en"},
        {"kollegor", "kO.'le:.gUr"},
        {"cyklister", "sY.'klIs.ter"},
        {"piano", "pI.'A:.nU"},
        {"\x84nd\x86", "En.'do:"},
        {"ibland", "I.'bland"},
        {"kvart", "'kVat+"},
        {"l\x94rdag", "'le+:2.d+A:g"},
        {"purjol\x94k", "'po02r.jO.le+:k"},
        {"mixa", "'mIk2.sa"},
        {"fotbollsmatchen", "'fu:2t.bOls.mat.h6~en"},
        {"bagaren", "'bA:2.ga.ren"},
        // Adverbs with an unstressed first part, the weekdays and months,
        // borrowed words with their own sounds, short vowels the rules
        // lengthen (min, gjort, v\x86rt), morgon without its g.
        {"tillbaka", "tIl.'bA:.ka"},
        {"varannan", "Va.'ra.nan"},
        {"inf\x94r", "'In.fe+r"},
        {"m\x86ndag", "'mO2n.dA:g"},
        {"l\x94rdags", "'le+:2.d+aks"},
        {"torsdagar", "'tu:2s+.dA:.gar"},
        {"januari", "ja.no0.'A:.ri:"},
        {"budget", "'bo02d.jet"},
        {"puben", "'pa.ben"},
        {"min", "'mIn"},
        {"honom", "'hO2.nOm"},
        {"gjort", "'jUt+"},
        {"v\x86rt", "'VOt+"},
        {"morgon", "'mO2.rOn"},
        {"litet", "'li:2.tet"},
        // Adverbs of i- with the stress on their second part; borrowed words
        // stressed on a later syllable that no ending marks, names.
        {"igenom", "I.'je:.nOm"},
        {"ih\x86g", "I.'ho:g"},
        {"kanoten", "ka.'nu:.ten"},
        {"po\x84ng", "pU.'EnK"},
        {"altanen", "al.'tA:.nen"},
        {"influensa", "In.flo0.'En.sa"},
        {"lucia", "lo0.'si:.a"},
        {"konserver", "kOn.'sEr.Ver"},
        {"allergisk", "a.'lEr.gIsk"},
        {"getingarna", "'je:2.tI.nKa.n+a"},
        {"mozart", "'mu:2t.sat+"},
        // Borrowed words stressed on a later syllable, with the entry's
        // reading kept as a part of a compound too.
        {"mobil", "mu:.'bi:l"},
        {"mobiltelefon", "mu:.'bi:l.tE.le.'2fo:n"},
        {"labyrint", "la.bY.'rInt"},
        {"inklusive", "In.klo0.'si:.Ve"},
        {"intill", "In.'tIl"},
        {"hockey", "'hO2.kI"},
        // First names stressed first, with a long first vowel; G\x94teborg on
        // its last part.
        {"erik", "'e:2.rIk"},
        {"karins", "'kA:2.rIns"},
        {"maja", "'mA:2.ja"},
        {"g\x94teborg", "je+.te.'bOrj"},
        // Adverbs in -f\x94r stressed on their first part, nouns in -iker on
        // the syllable before it, names stressed after their first
        // syllable, tillsammans on its sam, \x84rt long also as a part.
        {"varf\x94r", "'Var.fe+r"},
        {"ovanf\x94r", "'o:2.Van.fe+r"},
        {"tekniker", "'te2k.nI.ker"},
        {"politikerna", "pU.'li:.tI.ke.n+a"},
        {"sofia", "sU.'fi:.a"},
        {"amir", "a.'mi:r"},
        {"bergen", "'bEr.gen"},
        {"tillsammans", "tIl.'sa.mans"},
        {"\x84rtsoppa", "'E:2t+.'2sO.pa"},
        // Loans in -ens and -eut stressed on their ending, -eut with its
        // diphthong; -graf stressed on it, never split off as the head graf.
        {"konferensen", "kOn.fe.'rEn.sen"},
        {"frekvens", "frek.'VEns"},
        {"licenser", "lI.'sEn.ser"},
        {"terapeuten", "te.ra.'peV.ten"},
        {"farmaceut", "far.ma.'seVt"},
        {"fotografen", "fu:.tu:.'grA:.fen"},
        {"paragrafen", "pa.ra.'grA:.fen"},
        {"koreografer", "kO.re.U.'grA:.fer"},
        // French and English loans with the sounds of their first language,
        // the diphthong au, borrowed stems with their stress kept in their
        // forms, names of places stressed first.
        {"entr\x82n", "anK.'tre:n"},
        {"buff\x82", "bY.'fe:"},
        {"champagne", "h6~am.'panj"},
        {"arrang\x94ren", "a.ranK.'h6~e+:.ren"},
        {"dirigenten", "dI.rI.'h6~En.ten"},
        {"pausen", "'pa2V.sen"},
        {"donau", "'du:2.naV"},
        {"repertoaren", "re.pe.t+U.'A:.ren"},
        {"personliga", "pE.'s+u:n.lI.ga"},
        {"kuratorn", "ko0.'rA:.tOn+"},
        {"lissabon", "'lI2.sa.bOn"},
        {"portugal", "'pO2.t+o0.gal"},
        // Native words: the short -daks of a past weekday, de and dem said
        // dom, a supine's short ö before rt as fort's (lärt keeps its long
        // ä), long vowels before dj and gl, cykel's short y, fyrtio's short
        // open o-umlaut.
        {"fredags", "'fre:2.daks"},
        {"de", "'dOm"},
        {"dem", "'dOm"},
        {"l\x84rt", "'lE:t+"},
        {"k\x94rt", "'Ce+t+"},
        {"h\x94rt", "'he+t+"},
        {"fort", "'fUt+"},
        {"kedjan", "'Ce:2.djan"},
        {"reglerna", "'re:2.gle.n+a"},
        {"cykel", "'sY2.kel"},
        {"fyrtio", "'fe+2.t+I.U"},
    };
    expectModuleReadings("SWS", "SWS_lex03.vtl", cases);
}

// Where the phonemizer is wrong and the generator keeps the rules' reading,
// the module reads the word with the rules: vowels long before one
// consonant, later parts of compounds with their own long vowel, borrowed
// endings stressed, number words by their parts; where it is right (x, a
// stress after f\x94r-) its entry stays.
TEST(LexGen, SwedishRulesReadWhatThePhonemizerShortensOrMisstresses) {
    const std::pair<const char*, const char*> cases[] = {
        {"kaka", "'kA:2.ka"},
        {"grader", "'grA:2.der"},
        {"bad", "'bA:d"},
        {"kanalen", "ka.'nA:.len"},
        {"bageri", "ba.ge.'ri:"},
        {"fabriken", "fab.'ri:.ken"},
        {"sjukhuset", "'h6~u0:2k.'2hu0:.set"},
        {"tv\x84ttstugan", "'tVE2t.'2stu0:.gan"},
        {"storgatan", "'stu:2r.'2gA:.tan"},
        {"blodv\x84rdet", "'blu:2d.'2VE:.d+et"},
        {"havs\x94rn", "'hA:2Vs.'2e+:n+"},
        {"nittionio", "'nI2.ti:.u:.'2ni:.u:"},
        {"taxi", "'ta2k.si:"},
        // The plural -or and -orna with a short u (the phonemizer's is long),
        // f\x94r- before \x84 unstressed, f\x94re- stressed.
        {"flickor", "'flI2.kUr"},
        {"veckorna", "'VE2.kU.n+a"},
        {"kronor", "'kru:2.nUr"},
        {"banorna", "'bA:2.nU.n+a"},
        {"f\x94r\x84ldrar", "fe+.'rEl.drar"},
        {"f\x94reslog", "'fe+:2.re.slu:g"},
        {"f\x94rra", "'fe+2.ra"},
        // A part of a compound that lexicon 3 holds as a word keeps the
        // word's reading there: its vowel length, a borrowed word's stress.
        {"elcykel", "'e:2l.'2sY.kel"},
        {"sensommar", "'se:2n.'2sO.mar"},
        {"brorson", "'bru:2r.'2so:n"},
        {"gr\x84smattan", "'grE:2s.'2ma.tan"},
        {"k\x94rkort", "'Ce+:2r.'2kOt+"},
        {"sam\x86ker", "'sa2m.'2o:.ker"},
        {"systerson", "'sYs2.ter.'2so:n"},
        {"stadsteatern", "'sta2ds.te.'2A:.ten+"},
        {"chokladt\x86rta", "h6~O.'klA:d.'2to:.t+a"},
        {"konserthus", "kOn.'sEt+.'2hu0:s"},
        {"sportlovet", "'spO2t+.'2lo:.Vet"},
        // -al and -on after a double consonant are no borrowed endings; the
        // phonemizer's stress on the ending of regna is not copied.
        {"gammal", "'ga2.mal"},
        {"hallon", "'ha2.lOn"},
        {"samtal", "'sa2m.tA:l"},
        {"regnade", "'rE2nK.na.de"},
        {"regnat", "'rE2nK.nat"},
        {"cyklar", "'sY2.klar"},
        {"kalvarna", "'ka2l.Va.n+a"},
        {"kanalen", "ka.'nA:.len"},
        {"telefon", "tE.le.'fo:n"},
        // The genitive -ans of a native noun keeps the first syllable's
        // stress; balans keeps its borrowed ending's.
        {"veckans", "'VE2.kans"},
        {"kyrkans", "'CY2r.kans"},
        {"balans", "ba.'lans"},
        // Parts of compounds from the word list and the everyday nouns keep
        // their own vowel length; the first part takes the main stress.
        {"matsal", "'mA:2t.'2sA:l"},
        {"bl\x86" "b\x84r", "'blo:2.'2bE:r"},
        {"vitl\x94k", "'Vi:2t.'2le+:k"},
        {"soprummet", "'su:2p.'2ro0.met"},
        {"vinterd\x84" "ck", "'VI2n.ter.'2dEk"},
        {"skolmatsalen", "'sku:2l.'2mA:t.'2sA:.len"},
        // Heads of few compounds, taken after a listed noun, keep their long
        // vowel (handleden, l\x86ssmed); linking forms and everyday stems
        // open compounds of three (n\x84sborrarna, st\x84dschema).
        {"handleden", "'ha2nd.'2le:.den"},
        {"l\x86ssmed", "'lo:2.'2sme:d"},
        {"guldklimpens", "'go02ld.'2klIm.pens"},
        {"n\x84sborrarna", "'nE:2s.'2bO.ra.n+a"},
        {"st\x84" "dschema", "'stE:2d.'2h6~e:.ma"},
        {"plogbilen", "'plu:2g.'2bi:.len"},
        {"plusgrader", "'plo02s.'2grA:.der"},
        // A g between a vowel and an unstressed e is hard; a short vowel
        // before ts, ld and nd; a past tense in f\x94r- stressed after it.
        {"stege", "'ste:2.ge"},
        {"sv\x86ger", "'sVo:2.ger"},
        {"s\x84ger", "'sE2.jer"},
        {"smutsig", "'smo02t.sIg"},
        {"valde", "'Va2l.de"},
        {"f\x94rs\x94kte", "fe+.'s+e+:k.te"},
        // meter a head after kilo and after a first part no list holds; a
        // head's genitive keeps its long vowel.
        {"kilometer", "'Ci:2.lu:.'2me:.ter"},
        {"centimeter", "'sE2n.ti:.'2me:.ter"},
        {"halvv\x84gs", "'ha2l.'2VE:gs"},
        // A vowel short before x and j, -orna after x short; the g of
        // lagning; a head's long vowel before -ning and -het and a later
        // u; f\x94r- of a noun from a verb unstressed.
        {"byxorna", "'bY2k.sU.n+a"},
        {"tr\x94jor", "'tre+2.jUr"},
        {"lagningen", "'lA:2g.nI.nKen"},
        {"unders\x94kningen", "'o02n.de.s+e+:k.nI.nKen"},
        {"n\x84rheten", "'nE:2r.he:.ten"},
        {"postombudet", "'pO2.stOm.bu0:.det"},
        {"f\x94rs\x94ket", "fe+.'s+e+:.ket"},
        // A first vowel before a doubled consonant letter short; fyrtio's
        // reading in the tens' compounds; the long vowels of gr\x94n- and
        // val-, and of del- in the head deltagande.
        {"skratt", "'skrat"},
        {"skrattet", "'skra2.tet"},
        {"fyrtiofem", "'fe+2.t+I.U.'2fEm"},
        {"gr\x94ns\x86pa", "'gre+:2n.'2so:.pa"},
        {"valdeltagandet", "'VA:2l.'2de:l.tA:.gan.det"},
        // Compounds and their parts: short first parts (is, el, \x86sk) and
        // heads (kabel, avgift, r\x84knare, betalning, handlare, eka) keep
        // their own lengths; kin words keep a short mor; a loan head leaves
        // the main stress on the first part; webb+butik shares its b.
        {"ishallen", "'i:2s.'2ha.len"},
        {"ishockey", "'i:2s.'2hO.kI"},
        {"elkabel", "'e:2l.'2kA:.bel"},
        {"\x86skv\x84" "dret", "'O2sk.'2VE:.dret"},
        {"f\x94rseningsavgift", "fe+.'s+e:.nInKs.'2A:.VjIft"},
        {"minir\x84knaren", "'mI2.nI.'2rE:k.na.ren"},
        {"\x86terbetalningen", "'o:2.ter.be.'2tA:l.nI.nKen"},
        {"bilhandlaren", "'bi:2l.'2han.dla.ren"},
        {"guldbr\x94llop", "'go02ld.'2bre+.lOp"},
        {"tr\x84" "eka", "'trE:2.'2e:.ka"},
        {"tandhygienisten", "'ta2nd.hY.gi:.e.'2nI.sten"},
        {"marsipanrosor", "mar.sI.'pA:n.'2ru:.sOr"},
        {"mormor", "'mU2r.mUr"},
        {"farfar", "'fa2r.far"},
        {"p\x86lstek", "'po:2l.ste:k"},
        {"webbutik", "'VE2.bo0.ti:k"},
        {"n\x94jesf\x84ltet", "'ne+:2.jes.'2fEl.tet"},
        // Loans stressed on their last syllable with their forms (-kyl with
        // a hard k, -om with a long open o, -y, -emang, also as a head);
        // the native -dom keeps the first syllable.
        {"kalkyl", "kal.'ky:l"},
        {"kalkylen", "kal.'ky:.len"},
        {"diplom", "dI.'plo:m"},
        {"atomen", "a.'to:.men"},
        {"ekonom", "e.kU.'no:m"},
        {"barndom", "'bA:2n+.dOm"},
        {"sjukdom", "'h6~u0:2k.dOm"},
        {"avenyn", "a.Ve.'ny:n"},
        {"paraply", "pa.ra.'ply:"},
        {"abonnemanget", "a.bO.ne.'ma.nKet"},
        {"engagemang", "anK.ga.h6~e.'manK"},
        {"mobilabonnemang", "mu:.'bi:l.a.bO.ne.'2manK"},
        // A stressed -i loan as a first part keeps its stress; the first
        // parts gud and bo and the kin heads mor and far keep their long
        // vowels, mormor and farfar their short first part.
        {"allergi", "a.ler.'gi:"},
        {"allergitest", "a.ler.'gi:.'2tEst"},
        {"gudmor", "'gu0:2d.'2mu:r"},
        {"gudfar", "'gu0:2d.'2fA:r"},
        {"bol\x86n", "'bu:2.'2lo:n"},
        {"bol\x86net", "'bu:2.'2lo:.net"},
        {"bostad", "'bu:2.'2stA:d"},
        {"farbror", "'fa2r.brUr"},
        // A stem's long vowel before r stays long before the neuter -t and
        // the genitive or passive -s; fort, kort and kurs are short.
        {"dyrt", "'dy:t+"},
        {"surt", "'su0:t+"},
        {"klart", "'klA:t+"},
        {"brors", "'bru:s+"},
        {"mors", "'mu:s+"},
        {"h\x94rs", "'he+:s+"},
        {"fort", "'fUt+"},
        {"kort", "'kOt+"},
        {"kurs", "'ko0s+"},
        // The French nasal an and on of loans said as ang and ong, on the
        // stem's last syllable.
        {"pension", "panK.'h6~u:n"},
        {"pension\x84rer", "panK.h6~u:.'nE:.rer"},
        {"genre", "'h6~anK.er"},
        {"ensemblen", "anK.'sanK.blen"},
        {"annonser", "a.'nOnK.ser"},
        {"nyansen", "nY.'anK.sen"},
        // A borrowed head stressed on its last syllable leaves the main
        // stress on the compound's first part.
        {"avs\x84ndaradressen", "'A:2V.sen.dar.a.'2dre.sen"},
        {"\x86kerarealen", "'o:2.ker.a.re.'2A:.len"},
        {"eftergymnasialt", "'E2f.ter.jYm.na.sI.'2alt"},
        {"f\x94rbrukningsmaterial", "fe+r.'bru0:k.nInKs.ma.te:.rI.'2A:l"},
        // Stems keep their reading in their forms and compounds: the long
        // vowel before the genitive -ns; regn's stress in regnbåge; styv
        // and svär long as first parts; short function words and adverbs
        // with their own length and stress.
        {"byns", "'by:ns"},
        {"sj\x94ns", "'h6~e+:ns"},
        {"maskins", "ma.'h6~i:ns"},
        {"regnb\x86ge", "'re2nKn.'2bo:.ge"},
        {"styvmor", "'sty:2V.'2mu:r"},
        {"sv\x84rfar", "'sVE:2r.'2fA:r"},
        {"inom", "'I2.nOm"},
        {"ovan", "'o:2.Van"},
        {"framf\x94r", "'fra2m.fe+r"},
        {"dessutom", "des.'u0:.tOm"},
        {"f\x94rutom", "fe+r.'u0:.tOm"},
        {"inuti", "In.o0.'ti:"},
        {"fram\x86t", "'fra2.mo:t"},
    };
    expectModuleReadings("SWS", "SWS_lex03.vtl", cases);
}

// The unstressed prefix er-, participles in -na, and small classes whose
// stress, length or letters the phonemizer gets wrong: supines of the
// vald kind, adverbs of direction, psalm's p, duktig.
TEST(LexGen, SwedishErPrefixNaParticiplesAndSmallClasses) {
    const std::pair<const char*, const char*> cases[] = {
        // er- stays unstressed; erinra stresses it.
        {"erbj\x94" "d", "Er.'bje+:d"},
        {"erbjudandet", "Er.'bju0:.dan.det"},
        {"erk\x84nna", "Er.'CE.na"},
        {"erh\x94ll", "Er.'he+l"},
        {"erfarna", "Er.'fA:.n+a"},
        {"erfordras", "Er.'fu:.d+ras"},
        {"erinra", "'e:2.rIn.ra"},
        // The long i of strong verbs before -na, in compounds too; not the
        // short i before a double consonant.
        {"slitna", "'sli:2t.na"},
        {"bitna", "'bi:2t.na"},
        {"glidna", "'gli:2d.na"},
        {"rivna", "'ri:2V.na"},
        {"skrivna", "'skri:2V.na"},
        {"knipna", "'kni:2p.na"},
        {"vitna", "'Vi:2t.na"},
        {"valt", "'Valt"},
        {"s\x86lt", "'sOlt"},
        {"talt", "'talt"},
        {"\x86tminstone", "'O2t.mIn.stU.ne"},
        {"nerf\x94r", "'ne:2r.fe+r"},
        {"nedf\x94r", "'ne:2d.fe+r"},
        {"psalm", "'salm"},
        {"psalmerna", "'sa2l.me.n+a"},
        {"duktig", "'do02k.tIg"},
        {"duktigt", "'do02k.tIkt"},
    };
    expectModuleReadings("SWS", "SWS_lex03.vtl", cases);
}

// Everyday words not said as spelt: the phonemizer's d of an initial dj,
// p of an initial ps and tj sound of an initial skj are mended to what the
// rules say, so the word needs no entry; elsewhere its reading stays.
TEST(LexGen, SwedishPhonemizerMendedWhereLettersAreNotSaid) {
    const vclexgen::LexLanguage& lex = *vclexgen::FindLexLanguage("SWS");
    ASSERT_NE(lex.mend, nullptr);
    const struct {
        const char* key;
        Phones ref;  // the phonemizer's
        int refStress;
        Phones want;
        int wantStress;
    } cases[] = {
        {"dj\x84rv", {"d", "j", "E", "r", "V"}, 2, {"j", "E", "r", "V"}, 1},
        {"psyke", {"p", "s", "y:", "k", "e"}, 2, {"s", "y:", "k", "e"}, 1},
        {"psykolog", {"p", "s", "y:", "k", "u:", "l", "o:", "g"}, 6, {"s", "y:", "k", "u:", "l", "o:", "g"}, 5},
        {"skjuta", {"C", "u0:", "t", "a"}, 1, {"h6~", "u0:", "t", "a"}, 1},
        // Not at the start, or not said so: unchanged.
        {"tredje", {"t", "r", "e:", "d", "j", "e"}, 2, {"t", "r", "e:", "d", "j", "e"}, 2},
        {"djur", {"j", "u0:", "r"}, 1, {"j", "u0:", "r"}, 1},
        {"kapsyl", {"k", "a", "p", "s", "y:", "l"}, 4, {"k", "a", "p", "s", "y:", "l"}, 4},
        {"tjuv", {"C", "u0:", "V"}, 1, {"C", "u0:", "V"}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        Phones phones = c.ref;
        int stressed = c.refStress;
        lex.mend(phones, stressed, c.key);
        EXPECT_EQ(phones, c.want);
        EXPECT_EQ(stressed, c.wantStress);
    }
}

// The forms of nouns in -ord keep the long u the phonemizer reads as the
// long open o, and the definite -torn of nouns in -tor the short open o it
// reads as the u of torn: the rules' reading stands where the list holds
// the noun, not for ordna nor a compound of torn.
TEST(LexGen, SwedishRulesStandForFormsOfNounsInOrdAndTor) {
    const vclexgen::LexLanguage& lex = *vclexgen::FindLexLanguage("SWS");
    ASSERT_NE(lex.rulesRight, nullptr);
    vclexgen::SetListWords({"bord", "jord", "ord", "doktor", "traktor", "kyrka"});
    const RulesCase cases[] = {
        {{"b", "u:", "d+", "e", "n"}, 1, {"b", "o:", "d+", "e", "n"}, 1, "borden", true},
        {{"j", "u:", "d+", "e", "n"}, 1, {"j", "o:", "d+", "e", "n"}, 1, "jorden", true},
        {{"u:", "d+", "e", "n"}, 0, {"o:", "d+", "e", "n"}, 0, "orden", true},
        {{"d", "O", "k", "t", "O", "n+"}, 1, {"d", "O", "k", "t", "u:", "n+"}, 1, "doktorn", true},
        {{"t", "r", "a", "k", "t", "O", "n+", "s"}, 2,
         {"t", "r", "a", "k", "t", "u:", "n+", "s"}, 2, "traktorns", true},
        // No noun in -ord or -tor of the list.
        {{"u:", "d+", "n", "a"}, 0, {"o:", "d+", "n", "a"}, 0, "ordna", false},
        {{"C", "Y", "r", "k", "t", "O", "n+"}, 1, {"C", "Y", "r", "k", "t", "u:", "n+"}, 1, "kyrktorn", false},
    };
    expectRulesStand(lex, cases);
    vclexgen::SetListWords({});
}

// Everyday words not said as spelt, read by the module with its lexicons:
// the classes above and the hand entries of the twelfth round.
TEST(LexGen, SwedishEverydayWordsNotSaidAsSpelt) {
    const std::pair<const char*, const char*> cases[] = {
        // Letters not said.
        {"dj\x84rvt", "'jErVt"},
        {"dj\x84vulen", "'jE:2.Vo0.len"},
        {"psykiskt", "'sy:2.kIskt"},
        {"psykologen", "sy:.ku:.'lo:.jen"},
        {"skjortan", "'h6~U2.t+an"},
        {"skjuter", "'h6~u0:2.ter"},
        {"midsommar", "'mI2.sO.mar"},
        {"ledsen", "'le2.sen"},
        {"skridskor", "'skrI2s.kUr"},
        // The two sounds of o.
        {"borden", "'bu:2.d+en"},
        {"fjorden", "'fju:2.d+en"},
        {"doktorn", "'dO2k.tOn+"},
        {"hjort", "'jOt+"},
        {"porten", "'pO.t+en"},
        {"hjortron", "'jU2.t+rOn"},
        {"kol", "'ko:l"},
        {"moln", "'mo:ln"},
        {"sova", "'so:2.Va"},
        {"tonen", "'to:.nen"},
        {"orm", "'Urm"},
        {"tomma", "'tU2.ma"},
        // Stress and length.
        {"genast", "'je:2.nast"},
        {"gitarren", "gI.'ta.ren"},
        {"hj\x84lte", "'je2l.te"},
        {"gifte", "'jI2f.te"},
    };
    expectModuleReadings("SWS", "SWS_lex03.vtl", cases);
}

// Everyday verbs in all their forms: för- and be- unstressed, a particle
// written before a verb stressed, the long vowel of participles in -na,
// and the strong and irregular forms of a block of hand entries.
TEST(LexGen, SwedishEverydayVerbs) {
    const std::pair<const char*, const char*> cases[] = {
        // för- and be- before the stress, in every form.
        {"f\x94rst\x86r", "fe+.'s+to:r"},
        {"f\x94rst\x86tt", "fe+.'s+tOt"},
        {"f\x94rstod", "fe+.'s+tu:d"},
        {"f\x94rlora", "fe+.'l+u:.ra"},
        {"f\x94rlorat", "fe+.'l+u:.rat"},
        {"f\x94rb\x84ttra", "fe+r.'bE.tra"},
        {"f\x94rbjuda", "fe+r.'bju0:.da"},
        {"f\x94rbj\x94" "d", "fe+r.'bje+:d"},
        {"f\x94rsvann", "fe+.'s+Van"},
        {"f\x94rena", "fe+.'re:.na"},
        {"bed\x94ma", "be.'de+:.ma"},
        {"beundrade", "be.'o0n.dra.de"},
        // The particle stressed.
        {"utf\x94ra", "'u0:2t.fe+:.ra"},
        {"genomf\x94rde", "'je:2.nOm.fe+:.d+e"},
        {"tillh\x94ra", "'tI2l.he+:.ra"},
        {"avg\x94ra", "'A:2.Vje+:.ra"},
        {"undviker", "'o02n.dVi:.ker"},
        {"ing\x86r", "'I2n.go:r"},
        {"ansluter", "'a2n.slu0:.ter"},
        // Participles in -na keep the stem's long vowel.
        {"bjudna", "'bju0:2d.na"},
        {"stulna", "'stu0:2l.na"},
        {"tagna", "'tA:2g.na"},
        {"dragna", "'drA:2g.na"},
        {"omgivna", "'O2m.ji:V.na"},
        // Strong and irregular forms.
        {"m\x86ste", "'mO2s.te"},
        {"lagt", "'lakt"},
        {"h\x94gg", "'he+g"},
        {"forts\x84tter", "'fU2t+.sE.ter"},
        {"bitet", "'bi:2.tet"},
        {"flugit", "'flu0:2.gi:t"},
    };
    expectModuleReadings("SWS", "SWS_lex03.vtl", cases);
}

// Everyday native compounds keep each part's vowel length: a first part
// before a head in h and the head hus, the heads -m\x84tare, -tavla and -fat and
// the first parts el- and sl\x84p-; words the splitter must not cut at a
// false seam stay whole (godis, plantorna).
TEST(LexGen, SwedishEverydayCompoundsKeepTheirPartsLengths) {
    const std::pair<const char*, const char*> cases[] = {
        {"radhus", "'rA:2d.hu0:s"},
        {"radhuset", "'rA:2d.hu0:.set"},
        {"sjukhus", "'h6~u0:2k.hu0:s"},
        {"dockhus", "'dO2k.hu0:s"},
        {"kedjehus", "'CE2.dje.hu0:s"},
        {"svagheter", "'sVA:2g.he:.ter"},
        {"elm\x84tare", "'e:2l.'2mE:.ta.re"},
        {"sl\x84pvagn", "'slE:2p.'2VanKn"},
        {"anslagstavlan", "'a2n.slA:gs.'2tA:.Vlan"},
        {"handfatet", "'ha2nd.'2fA:.tet"},
        {"molnet", "'mo:l.net"},
        {"godis", "'gu:2.dIs"},
        {"plantorna", "'plan2.tU.n+a"},
        // Not lengthened: m, n and r before a head in h.
        {"samh\x84lle", "'sa2m.he.le"},
    };
    expectModuleReadings("SWS", "SWS_lex03.vtl", cases);
}

// Everyday loans stressed on a later syllable: where the rules stress the
// loan's ending and the phonemizer an earlier syllable with other vowel
// lengths or the other sound of the letter, the rules' reading stands; not
// for the native tal of a compound, another consonant, nor a stress the
// rules put earlier.
TEST(LexGen, SwedishEverydayLoansKeepTheRulesLaterStress) {
    const vclexgen::LexLanguage& lex = *vclexgen::FindLexLanguage("SWS");
    vclexgen::SetListWords({"tusen", "metall"});
    const RulesCase cases[] = {
        {{"j", "e:", "n", "e", "r", "A:", "l"}, 5, {"j", "e", "n", "e:", "r", "a", "l"}, 3, "general", true},
        {{"e", "l", "e", "k", "t", "r", "u:", "n", "i:", "k"}, 8,
         {"E", "l", "e", "k", "t", "r", "o:", "n", "i:", "k"}, 0, "elektronik", true},
        {{"m", "e:", "t", "a", "l", "e", "n"}, 3, {"m", "E", "t", "a", "l", "e", "n"}, 1, "metallen", true},
        {{"t", "o0", "s", "e", "n", "t", "a", "l", "s"}, 7,
         {"t", "u0:", "s", "e", "n", "t", "A:", "l", "s"}, 1, "tusentals", false},
        {{"p", "a", "r", "C", "E", "t"}, 4, {"p", "a", "r", "k", "e", "t"}, 1, "parkett", false},
        {{"p", "r", "u:", "b", "l", "e", "m"}, 2, {"p", "r", "O", "b", "l", "e:", "m"}, 5, "problem", false},
    };
    expectRulesStand(lex, cases);
    vclexgen::SetListWords({});
}

// The same loans through the module with its lexicons, in all their forms
// and as first parts; scen with one s.
TEST(LexGen, SwedishEverydayLoansAreStressedOnTheirLaterSyllable) {
    const std::pair<const char*, const char*> cases[] = {
        {"metall", "me:.'tal"},         {"general", "je:.ne.'rA:l"},      {"generalen", "je:.ne.'rA:.len"},
        {"elektronik", "e.lek.tru:.'ni:k"}, {"logiken", "lu:.'gi:.ken"}, {"parkett", "par.'ket"},
        {"gitarren", "gI.'ta.ren"},     {"kostym", "kOs.'ty:m"},          {"frisyr", "fri:.'sy:r"},
        {"garderoben", "ga.d+e.'ru:.ben"}, {"kontrakt", "kOn.'trakt"},   {"konflikten", "kOn.'flIk.ten"},
        {"scen", "'se:n"},              {"kapten", "kap.'te:n"},          {"sergeant", "sEr.'h6~ant"},
        {"major", "ma.'ju:r"},          {"officer", "O.fI.'se:r"},        {"roman", "rU.'mA:n"},
        {"trumpet", "tro0m.'pe:t"},     {"tapet", "ta.'pe:t"},            {"orkester", "Or.'kes.ter"},
        {"aktuellt", "ak.to0.'Elt"},    {"detalj", "de:.'talj"},          {"normalt", "nOr.'malt"},
        {"tusentals", "'tu0:2.sen.tA:ls"},
    };
    expectModuleReadings("SWS", "SWS_lex03.vtl", cases);
}

// The commonest words, read through the module with its lexicons: the
// hand entries for words of everyday speech no class mend reads right.
TEST(LexGen, SwedishCommonestWordsReadAsSpoken) {
    const std::pair<const char*, const char*> cases[] = {
        {"fortfarande", "'fU2t+.fA:.ran.de"},
        {"v\x84lkommen", "'VE2l.kO.men"},
        {"h\x94gst", "'he+kst"},
        {"banan", "ba.'nA:n"},
        {"milj\x94", "mIl.'je+:"},
        {"historia", "hIs.'tu:.rI.a"},
        {"okej", "O.'kEj"},
        {"ensam", "'e:2n.sam"},
        {"chefen", "'h6~e:2.fen"},
        {"osten", "'U2s.ten"},
        {"frukosten", "'fru0:2.kOs.ten"},
        {"domstol", "'dU2m.stu:l"},
        {"dagis", "'dA:2.gIs"},
        {"tr\x84" "dg\x86rden", "'trE:2.go:.d+en"},
        {"v\x84ggen", "'VE2.gen"},
        {"hyrt", "'hy:t+"},
        {"lovade", "'lu:2.Va.de"},
        {"beh\x94vde", "be.'he+:V.de"},
        // Native words the loans' endings must leave alone.
        {"uppsala", "'o02p.sA:.la"},
        {"noggrant", "'nU2.grant"},
        {"normala", "nOr.'mA:.la"},
    };
    expectModuleReadings("SWS", "SWS_lex03.vtl", cases);
}

// Italian words the letters cannot read and the phonemizer misreads come
// from the hand entries: English loans, the open and closed vowels and the
// voiced zz the spelling does not show.
TEST(LexGen, ItalianHandEntriesMendWhatThePhonemizerMisreads) {
    const std::pair<const char*, const char*> cases[] = {
        {"lavoro", "la.'vo.ro"},
        {"andremo", "an.'dre.mo"},
        {"zia", "'t&si.a"},
        {"yoga", "'jO.ga"},
        {"yogurt", "'jO.gurt"},
        {"receptionist", "re.'sEp.So.nist"},
        {"weekend", "wi.'kEnd"},
        {"mese", "'me.ze"},
        {"mesi", "'me.zi"},
        {"cono", "'kO.no"},
        {"scelgo", "'Sel.go"},
        {"scelgono", "'Sel.go.no"},
        {"brezza", "'bre.d&z:a"},
        {"parabrezza", "pa.ra.'bre.d&z:a"},
        {"pianterreno", "pjan.te.'r:e.no"},
        {"scooter", "'sku.ter"},
        {"tennis", "'tE.n:is"},
        {"smartphone", "'zmart.fon"},
        {"deve", "'de.ve"},
        {"devono", "'de.vo.no"},
        {"gocce", "'go.t&S:e"},
        {"maestro", "ma.'e.stro"},
        {"colleghi", "ko.'l:E.gi"},
        {"dottor", "do.'t:or"},
        {"Paola", "'pa.o.la"},
        {"Giove", "'d&ZO.ve"},
        // the stressed e or o of everyday words: pronouns, nouns, verb forms
        {"loro", "'lo.ro"},
        {"bosco", "'bo.sko"},
        {"neve", "'ne.ve"},
        {"fuori", "'fwO.ri"},
        {"pomodori", "po.mo.'dO.ri"},
        {"sento", "'sEn.to"},
        {"spero", "'spE.ro"},
        {"chiedo", "'kjE.do"},
        {"soffrono", "'sO.f:ro.no"},
        {"voglio", "'vO.l~:o"},
        {"poter", "po.'ter"},
        {"diciassette", "di.t&Sa.'s:E.t:e"},
        // stress the letters do not show, the lengths abbreviations read out
        {"chilometri", "ki.'lO.me.tri"},
        {"fototessera", "fo.to.'tE.s:e.ra"},
        {"zii", "'t&si.i"},
        // loans and names
        {"email", "'i.mejl"},
        {"barbecue", "'bar.be.kju"},
        {"croissant", "krwa.'s:an"},
        {"sandwich", "'sEn.dwit&S"},
        {"Stefano", "'stE.fa.no"},
    };
    expectModuleReadings("ITI", "ITI_lex02.vcl", cases);
}

// The phonemizer opens the stressed e of the imperfect, of the future's
// -remo and of the subjunctive's -esse, closes the conditional's -rebbero,
// and keeps some open vowels before the stress; the generator mends
// its readings as a class, so no lexicon entry brings them back.
TEST(LexGen, ItalianImperfectAndFutureKeepTheirClosedEWithTheLexiconsToo) {
    const std::pair<const char*, const char*> cases[] = {
        {"aveva", "a.'ve.va"},      {"volevo", "vo.'le.vo"},     {"perdeva", "per.'de.va"},
        {"saremo", "sa.'re.mo"},    {"avremo", "a.'vre.mo"},     {"faremo", "fa.'re.mo"},
        {"solleva", "so.'l:E.va"},  {"remo", "'rE.mo"},          {"ottobre", "o.'t:o.bre"},
        {"facesse", "fa.'t&Se.s:e"}, {"volessi", "vo.'le.s:i"},  {"sapesse", "sa.'pe.s:e"},
        {"vedesse", "ve.'de.s:e"},  {"interesse", "in.te.'rE.s:e"},
        {"sarebbero", "sa.'rE.b:e.ro"}, {"avrebbero", "a.'vrE.b:e.ro"},
        {"potrebbero", "po.'trE.b:e.ro"}, {"dovrebbero", "do.'vrE.b:e.ro"},
    };
    expectModuleReadings("ITI", "ITI_lex02.vcl", cases);
    for (const auto& [word, entry] : generatedEntries({"ITI_lex02.vcl", "ITI_lex10.vcl"})) {
        const size_t stress = entry.find('\'');
        if (stress == std::string::npos) continue;
        for (size_t k = 0; k < stress; ++k) {
            EXPECT_NE(entry[k], 'E') << word << " " << entry << ": an open e before the stress";
            EXPECT_NE(entry[k], 'O') << word << " " << entry << ": an open o before the stress";
        }
    }
}

// An unstressed i before a vowel and u before o are glides where speakers
// say them, whether the rules read the word or the lexicon holds the
// phonemizer's reading (which writes them as syllables of their own); a
// stressed i or u keeps its syllable.
TEST(LexGen, ItalianGlidesAreSaidAsGlidesWithTheLexiconsToo) {
    const std::pair<const char*, const char*> cases[] = {
        {"vecchio", "'vE.k:jo"},           {"buono", "'bwO.no"},        {"radio", "'ra.djo"},
        {"stazione", "sta.'t&sjo.ne"},     {"scuola", "'skwO.la"},      {"cuore", "'kwO.re"},
        {"negozio", "ne.'gO.t&sjo"},       {"Mario", "'ma.rjo"},        {"piano", "'pja.no"},
        {"mio", "'mi.o"},                  {"tuo", "'tu.o"},            {"due", "'du.e"},
        {"farmacia", "far.ma.'t&Si.a"},    {"paura", "pa.'u.ra"},       {"cliente", "kli.'En.te"},
    };
    expectModuleReadings("ITI", "ITI_lex02.vcl", cases);
}

}  // namespace
