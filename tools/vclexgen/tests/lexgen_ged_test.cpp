// The generated German word lexicon: keys as the rule program looks words
// up, transcriptions in module B's codes, and words the rules alone get
// wrong reaching the module's output through the lexicon.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "g2p/tree_lexicon.h"
#include "lexgen.h"
#include "lexpack.h"
#include "phonemizer.h"
#include "rules_only.h"
#include "treepack.h"

namespace {

using vcg2peval::Phones;

const vclexgen::LexLanguage& german() { return *vclexgen::FindLexLanguage("GED"); }

// A word's spelling, the phonemizer's reading of it and the codes an entry
// gets ("" for none).
struct SpelledReading {
    const char* spelling;
    Phones phones;
    int stressed;
    const char* codes;
};

void expectCodes(const SpelledReading& c) {
    SCOPED_TRACE(c.spelling);
    EXPECT_EQ(vclexgen::InternalCodes(german(), c.phones, c.stressed, c.spelling), c.codes);
}

TEST(LexGenGerman, PhonesBecomeModuleBsCodesWithSyllablesAndStress) {
    const struct {
        Phones phones;
        int stressed;
        const char* codes;
    } cases[] = {
        {{"t", "s", "a&i", "t"}, 2, "'tsJt"},                      // affricate as two sounds
        {{"t&s", "a&i", "t"}, 1, "'tsJt"},                          // ... also when tied
        {{"k", "a", "t", "s", "$"}, 1, "'kA-ts$"},                  // an affricate opens the syllable
        {{"p&f", "e:", "R", "d", "$"}, 1, "'pfeR-d$"},              // other pairs split before the last
        {{"a:", "p", "R", "I", "l"}, 3, "a-'pRIl"},                 // obstruent and liquid stay together
        {{"a", "t", "l", "a", "s"}, 0, "'At-lAs"},                  // but not t l
        {{"l", "O&y", "t", "$"}, 1, "'lY-t$"},                      //
        {{"b", "$", "a", "x", "t", "$", "n"}, 2, "b$-'Ax-t$n"},     // vowels meet: the stress still finds its syllable
        {{"I", "C"}, 0, "'I\x87"},                                  // the ich sound
        {{"f", "y:", "nK", "E+", "e+", "Y", "u:"}, -1, "f\x81-N^-\x94-\x9A-u"},  // no stress known
        {{"?", "a"}, 1, ""},                                        // a phone without a code
        {{"v", "o:", "l", "i:", "k"}, 1, ""},                       // the phonemizer's -ig as i: k: no entry
        {{"m", "u:", "z", "i:", "k"}, 3, "mu-'zik"},                // a stressed -ik keeps its entry
        {{"t", "E", "C", "n", "I", "k"}, 1, "'tE\x87-nIk"},          // and so does a short one
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.codes);
        EXPECT_EQ(vclexgen::InternalCodes(german(), c.phones, c.stressed), c.codes);
    }
}

// The phonemizer's stressed short a where the spelling leaves the first
// syllable open and a reduced e or an i follows is refused; with a full
// vowel after it, a closed syllable, another stress or no spelling, the
// entry stays.
TEST(LexGenGerman, AShortAInAnOpenFirstSyllableMakesNoEntry) {
    const SpelledReading cases[] = {
        {"madig", {"m", "a", "d", "I", "C"}, 1, ""},
        {"nagel", {"n", "a", "g", "$", "l"}, 1, ""},
        {"spanien", {"S", "p", "a", "n", "I", "$", "n"}, 2, ""},
        {"madig", {"m", "a", "d", "I", "C"}, -1, "mA-dI\x87"},          // no stress known
        {"papa", {"p", "a", "p", "a:"}, 1, "'pA-pa"},                 // a full vowel follows
        {"kaputt", {"k", "a", "p", "U", "t"}, 1, "'kA-pUt"},
        {"mappe", {"m", "a", "p", "$"}, 1, "'mA-p$"},                 // two consonant letters
        {"achtel", {"a", "x", "t", "$", "l"}, 0, "'Ax-t$l"},
        {"amen", {"a:", "m", "$", "n"}, 0, "'a-m$n"},                 // a long a
        {"salat", {"z", "a", "l", "a:", "t"}, 3, "zA-'lat"},          // stressed elsewhere
        {"", {"m", "a", "d", "I", "C"}, 1, "'mA-dI\x87"},              // spelling not known
    };
    for (const SpelledReading& c : cases) expectCodes(c);
}

TEST(LexGenGerman, AShortUBeforeChAndAVowelMakesNoEntry) {
    const SpelledReading cases[] = {
        {"kuchen", {"k", "U", "x", "$", "n"}, 1, ""},
        {"pflaumenkuchen", {"p&f", "l", "a&u", "m", "$", "n", "k", "U", "x", "$", "n"}, 2, ""},
        {"kuchen", {"k", "u:", "x", "$", "n"}, 1, "'ku-x$n"},             // long already
        {"spruche", {"S", "p", "R", "U", "x", "$"}, 3, "'SpRU-x$"},       // after r
        {"bucht", {"b", "U", "x", "t"}, 1, "'bUxt"},                      // ch before t
        {"fluch", {"f", "l", "U", "x"}, 2, "'flUx"},                      // ch at the end
    };
    for (const SpelledReading& c : cases) expectCodes(c);
}

// The phonemizer reads a compound whole, so the e ending its first part
// comes out long after the stress; where two words of the list or the
// splitter's parts (-wesen) show the seam, the word is read as its parts. A long e that
// opens a part, one before the stress or one at no seam stays.
TEST(LexGenGerman, TheEEndingACompoundsFirstPartIsReduced) {
    ASSERT_TRUE(vcg2peval::PhonemizerStart(vcg2peval::FindLanguage("GED")->voice));
    vclexgen::SetListWords({"frage", "bogen", "gem\x81se", "suppe", "reise", "pass"});
    const struct {
        const char* spelling;
        Phones phones;
        int stressed;
        Phones mended;
    } cases[] = {
        {"fragebogen", {"f", "R", "a:", "g", "e:", "b", "o:", "g", "$", "n"}, 2,
         {"f", "R", "a:", "g", "$", "b", "o:", "g", "$", "n"}},
        {"gem\x81sesuppe", {"g", "$", "m", "y:", "z", "e:", "z", "U", "p", "$"}, 3,
         {"g", "$", "m", "y:", "z", "$", "z", "U", "p", "$"}},
        {"lebewesen", {"l", "e:", "b", "e:", "v", "e:", "z", "$", "n"}, 1,
         {"l", "e:", "b", "$", "v", "e:", "z", "$", "n"}},
        {"reisepass", {"R", "a&i", "z", "e:", "p", "a", "s"}, 1, {"R", "a&i", "z", "$", "p", "a", "s"}},
        // before the stress; at no seam; already reduced
        {"telefon", {"t", "e:", "l", "e:", "f", "o:", "n"}, 5, {"t", "e:", "l", "e:", "f", "o:", "n"}},
        {"ozelot", {"o:", "t", "s", "e:", "l", "O", "t"}, 0, {"o:", "t", "s", "e:", "l", "O", "t"}},
        {"fragebogen", {"f", "R", "a:", "g", "$", "b", "o:", "g", "$", "n"}, 2,
         {"f", "R", "a:", "g", "$", "b", "o:", "g", "$", "n"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.spelling);
        Phones phones = c.phones;
        int stressed = c.stressed;
        german().mend(phones, stressed, c.spelling);
        EXPECT_EQ(phones, c.mended);
        EXPECT_EQ(stressed, c.stressed);
    }
    vclexgen::SetListWords({});
}

// Where the rules read a class right that the phonemizer misreads, its
// reading makes no entry: the long i of -iker and its forms, ge- and an h
// for the stem geh- before a consonant, the short \x84 of l\x84dt. Gehirn
// and Musik keep theirs.
TEST(LexGenGerman, ClassesThePhonemizerMisreadsMakeNoEntry) {
    const SpelledReading cases[] = {
        {"musikerin", {"m", "u:", "z", "i:", "k", "$", "R", "I", "n"}, 3, ""},
        {"komikern", {"k", "o:", "m", "i:", "k", "$", "R", "n"}, 1, ""},
        {"gehweg", {"g", "$", "h", "v", "e:", "k"}, 4, ""},
        {"gehsteig", {"g", "$", "h", "S", "t", "a&i", "k"}, 5, ""},
        {"l\x84" "dt", {"l", "E", "t"}, 1, ""},
        {"gehirn", {"g", "$", "h", "I", "R", "n"}, 3, "g$-'hIRn"},
        {"musik", {"m", "u:", "z", "i:", "k"}, 3, "mu-'zik"},
        // ch before s inside a stem is ks (Lachs, Achse), and Angel has the
        // stem's velar nasal, not the prefix an-; Buch+seite keeps its ch.
        {"lachs", {"l", "a", "x", "s"}, 1, ""},
        {"achse", {"a", "x", "z", "$"}, 0, ""},
        {"ochsen", {"O", "x", "s", "$", "n"}, 0, ""},
        {"angeln", {"a", "n", "g", "E", "l", "n"}, 0, ""},
        {"buchseite", {"b", "u:", "x", "z", "a&i", "t", "$"}, 1, "'bux-zJ-t$"},
        {"angelegt", {"a", "n", "g", "$", "l", "e:", "k", "t"}, 0, "'An-g$-lekt"},
    };
    for (const SpelledReading& c : cases) expectCodes(c);
}

TEST(LexGenGerman, KeysAreLowerCaseWithTheSharpSWrittenTwice) {
    const struct {
        const char* utf8;
        const char* key;
    } cases[] = {
        {"Stra\xC3\x9F" "e", "strahsse"},            // a single vowel before it is marked long
        {"GR\xC3\x9C\xC3\x9F" "E", "gr\x81hsse"},
        {"hei\xC3\x9F" "en", "heissen"},             // a diphthong or ie is long already
        {"gie\xC3\x9F" "t", "giesst"},
        {"\xC3\x9F", "ss"},
        {"\xC3\x84rger", "\x84rger"},             // capital umlauts lowered too
        {"\xC3\x96l\xC3\x9C" "BER", "\x94l\x81" "ber"},
        {"Caf\xC3\xA9", "caf\x82"},               // e acute is a letter of the rules
        {"\xC3\x89lys\xC3\xA9" "e", "\x82lys\x82" "e"},
        {"Ch\xC3\xA2teau", ""},                   // other accents part the word
        {"Ca\xC3\xB1on", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.utf8);
        std::string key = vclexgen::KeyOf(c.utf8, false);
        if (!key.empty()) key = german().key(key);
        EXPECT_EQ(key, c.key);
    }
}

// Framed outputs all begin alike, so each entry's text refers to the next
// one's: the packer cuts the runs where the reader stops following them.
TEST(LexGenGerman, FramedTreeOutputsAreFoundWhateverTheirSharedBeginning) {
    std::string source = "member GED 5\n";
    std::vector<std::pair<std::string, std::string>> entries;
    for (int i = 0; i < 300; ++i) {
        std::string key = "w";
        for (int n = i; n; n /= 26) key += char('a' + n % 26);
        const std::string codes = "\x10\x17'vO-" + std::string(size_t(1 + i % 5), 'R') + "\x17\x10";
        entries.emplace_back(key, codes);
        source += key + "\t" + vclexgen::Escape(codes) + "\n";
    }
    const vclexpack::Result packed = vctreepack::pack(source);
    ASSERT_TRUE(packed.ok) << packed.error;
    G2pTreeLexicon tree;
    ASSERT_EQ(tree.load(packed.bytes), "");
    for (const auto& [key, codes] : entries) {
        SCOPED_TRACE(key);
        const int32_t e = G2pTreeSearch(tree, reinterpret_cast<const uint8_t*>(key.data()), int(key.size()));
        ASSERT_GE(e, 0);
        uint8_t text[kG2pExpansionSize];
        const int n = G2pTreeEntryText(tree, uint32_t(e), text, int(sizeof text));
        ASSERT_GE(n, 0);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(text), size_t(n)), codes);
    }
}

// The entries of a generated source, the tree's without their frame.
std::vector<std::pair<std::string, std::string>> generatedEntries(const char* file) {
    std::vector<std::pair<std::string, std::string>> out;
    std::ifstream in(std::string(LEXGEN_DIR) + file);
    for (std::string line; std::getline(in, line);) {
        const size_t tab = line.find('\t');
        if (tab == std::string::npos || line[0] == '#') continue;
        std::string codes = vclexpack::unescape(line.substr(tab + 1));
        if (codes.size() > 4 && codes.compare(0, 2, "\x10\x17") == 0) codes = codes.substr(2, codes.size() - 4);
        out.emplace_back(vclexpack::unescape(line.substr(0, tab)), codes);
    }
    return out;
}

// The H&T+ notation module A writes for an entry's codes.
std::string notationOf(const std::string& codes) {
    std::string out;
    for (char c : codes) {
        if (c == '-') {
            out += '.';
            continue;
        }
        if (c == '\'') {
            out += c;
            continue;
        }
        // Hand entries write the velar nasal as the notation does (nK).
        if (c == 'K' && !out.empty() && out.back() == 'n') {
            out += c;
            continue;
        }
        std::string phone = "?";
        for (const auto& [p, code] : german().codes)
            if (code == std::string(1, c)) {
                phone = p;
                break;
            }
        out += phone;
    }
    return out;
}

std::string capitalised(const std::string& word) {
    std::string out = word;
    if (out[0] >= 'a' && out[0] <= 'z') out[0] = char(out[0] - 'a' + 'A');
    else if (out[0] == '\x84') out[0] = '\x8E';
    return out;
}

class LexGenGermanLexicon : public ::testing::TestWithParam<const char*> {};

TEST_P(LexGenGermanLexicon, WordsTheRulesGetWrongComeFromItThroughTheModulesProgram) {
    const auto entries = generatedEntries(GetParam());
    if (entries.empty()) GTEST_SKIP() << "no word list: the lexicon is empty";
    const std::string dir = std::string(VC_BIN_DIR) + "/VCGEDG10";
    const vcg2peval::Language& lang = *vcg2peval::FindLanguage("GED");
    const size_t step = std::max<size_t>(entries.size() / 60, 1);
    // One program at a time: the rule program is global.
    std::vector<std::string> full, capital, alone;
    {
        vcg2peval::RulesOnly program("GED", dir, true);
        ASSERT_TRUE(program.ready()) << program.report();
        for (size_t i = 0; i < entries.size(); i += step) {
            std::string htp, htpCapital;
            EXPECT_TRUE(program.transcribe(entries[i].first, &htp)) << entries[i].first;
            EXPECT_TRUE(program.transcribe(capitalised(entries[i].first), &htpCapital)) << entries[i].first;
            full.push_back(htp);
            capital.push_back(htpCapital);
        }
    }
    {
        vcg2peval::RulesOnly rules("GED", dir);
        ASSERT_TRUE(rules.ready()) << rules.report();
        for (size_t i = 0; i < entries.size(); i += step) {
            std::string htp;
            rules.transcribe(entries[i].first, &htp);
            alone.push_back(htp);
        }
    }
    for (size_t k = 0, i = 0; i < entries.size(); i += step, ++k) {
        SCOPED_TRACE(entries[i].first + " " + entries[i].second + " -> " + full[k] + ", rules " + alone[k]);
        // The entry as it is, syllables and stress included.
        EXPECT_EQ(full[k], notationOf(entries[i].second));
        EXPECT_EQ(capital[k], full[k]);
        Phones want, rules;
        int wantStress = -1, rulesStress = -1;
        ASSERT_TRUE(vclexgen::HtpPhones(lang, german(), full[k], &want, &wantStress));
        const bool rulesAgree = vclexgen::HtpPhones(lang, german(), alone[k], &rules, &rulesStress) &&
                                vclexgen::SameReading(german(), want, wantStress, rules, rulesStress);
        EXPECT_FALSE(rulesAgree);
    }
}

// Everyday words (g2p/data/ged/common.txt) come before the shortest words
// of the list, inflected forms the list lacks too. The rules read the long
// vowel before a sharp s themselves, so Stra√üe needs no entry.
TEST(LexGenGerman, EverydayWordsTheRulesGetWrongAreEntriesWithTheirWrittenSpelling) {
    auto entries = generatedEntries("/GED_lex05.vtl");
    const auto more = generatedEntries("/GED_lex02.vcl");
    if (entries.empty()) GTEST_SKIP() << "no word list: the lexicon is empty";
    entries.insert(entries.end(), more.begin(), more.end());
    const auto find = [&](const std::string& key) {
        return std::find_if(entries.begin(), entries.end(), [&](const auto& e) { return e.first == key; });
    };
    for (const char* w : {"minuten", "kollege", "bibliothek", "kontrolle"})
        EXPECT_NE(find(w), entries.end()) << w;
    EXPECT_EQ(find("strahsse"), entries.end());
    EXPECT_EQ(find("strasse"), entries.end());
}

// Each word as the module reads it with the built lexicons.
void expectReadings(std::initializer_list<std::pair<const char*, const char*>> cases) {
    vcg2peval::RulesOnly program("GED", std::string(VC_BIN_DIR) + "/VCGEDG10", true);
    ASSERT_TRUE(program.ready()) << program.report();
    for (const auto& [word, want] : cases) {
        std::string htp;
        EXPECT_TRUE(program.transcribe(word, &htp)) << word;
        EXPECT_EQ(htp, want) << word;
    }
}

// Everyday English loans are hand entries of the tree: the letter rules
// would read them as German words (Show as sho:v) and the phonemizer reads
// them in English, so the module says them as German speakers do.
TEST(LexGenGerman, EnglishLoansReadFromTheHandEntries) {
    if (generatedEntries("/GED_lex05.vtl").empty()) GTEST_SKIP() << "no word list: the lexicon is empty";
    expectReadings({{"Laptop", "'lEp.tOp"}, {"show", "'So:"}, {"Jobs", "'dZOps"}, {"update", "'ap.de:t"},
                    {"Jeans", "'dZi:ns"}, {"Mails", "'me:ls"}, {"Account", "$.'ka&unt"}});
}

// Beere is a hand entry because the phonemizer reads Beeren as be- before
// a vowel stem and the generated entry passed that on to Erdbeeren; as a
// tree word it is also the last part of its compounds. Marathon keeps its
// stress on the first syllable, not on the borrowed -on. Matratze, stressed
// on -trat-, is a first part the splitter did not know; Partien keeps the
// stressed -ie of Partie; Aquarell, stressed on -rell, is a first part too.
TEST(LexGenGerman, HandEntriesMendWhatThePhonemizerMisreads) {
    if (generatedEntries("/GED_lex05.vtl").empty()) GTEST_SKIP() << "no word list: the lexicon is empty";
    expectReadings({{"Beeren", "'be:.R$n"}, {"Erdbeeren", "'ERt.'2be:.R$n"}, {"Erdbeere", "'ERt.'2be:.R$"},
                    {"Marathon", "'ma.Ra.tOn"}, {"Matratze", "ma.'tRa.ts$"},
                    {"Matratzenlager", "ma.'tRa.ts$n.'2la:.g$R"}, {"Partien", "paR.'ti:.$n"},
                    {"Aquarellfarben", "a.kva.'REl.'2faR.b$n"}});
    // Long vowels and stress the phonemizer misses, as German speakers say
    // them, and English loans.
    expectReadings({{"Kuchen", "'ku:.x$n"},
                    {"Pflaumenkuchen", "'pfla&u.m$n.'2ku:.x$n"},
                    {"Nachbarn", "'nax.ba:Rn"},
                    {"Nachbarin", "'nax.ba:.RIn"},
                    {"Arzt", "'a:Rtst"},
                    {"kaputt", "ka.'pUt"},
                    {"Trib\x81ne", "tRi:.'by:.n$"},
                    {"Bahnsteig", "'ba:n.Sta&ik"},
                    {"Halsschmerzen", "'hals.SmER.ts$n"},
                    {"Fans", "'fEns"}});
    // Borrowed words stressed on their last part.
    expectReadings({{"Hotel", "ho:.'tEl"}, {"Hotels", "ho:.'tEls"}, {"Fotograf", "fo:.to:.'gRa:f"},
                    {"Fotografen", "fo:.to:.'gRa:.f$n"}, {"Koralle", "ko:.'Ra.l$"}});
}

// Loans and names that neither the rules nor the phonemizer read as German
// speakers say them are hand entries of the tree: English loans, French
// ones, and places and people stressed on a later syllable; as tree words
// they are also the first parts of their compounds (Camping+platz).
TEST(LexGenGerman, LoansAndNamesReadFromTheHandEntries) {
    if (generatedEntries("/GED_lex05.vtl").empty()) GTEST_SKIP() << "no word list: the lexicon is empty";
    expectReadings({{"Camping", "'kEm.pInK"},
                    {"Campingplatz", "'kEm.pInK.'2plats"},
                    {"Clowns", "'kla&uns"},
                    {"App", "'Ep"},
                    {"Bowling", "'bo:.lInK"},
                    {"Chefin", "'SE.fIn"},
                    {"Portr\x84t", "pOR.'tRe:"},
                    {"Kopenhagen", "ko:.p$n.'ha:.g$n"},
                    {"Neapel", "ne:.'a:.p$l"},
                    {"Mallorca", "ma.'jOR.ka"},
                    {"Bordeaux", "bOR.'do:"},
                    {"Napoleon", "na.'po:.le:.On"},
                    {"Beatles", "'bi:.t$ls"},
                    {"Marmelade", "maR.m$.'la:.d$"}});
    // zurzeit stressed on -zeit.
    expectReadings({{"zurzeit", "tsUR.'tsa&it"}});
    // Everyday loans, -ien names stressed before -ien, and compounds the
    // rules stress wrong as one word.
    expectReadings({{"\x8Ethiopien", "E.'tjo:.pI.$n"},
                    {"Kolumbien", "ko:.'lUm.bI.$n"},
                    {"Belgien", "'bEl.gI.$n"},
                    {"Espresso", "Es.'pRE.so:"},
                    {"Tattoo", "tE.'tu:"},
                    {"Quiz", "'kvIs"},
                    {"Tarif", "ta.'Ri:f"},
                    {"Trainerin", "'tRe:.n$.RIn"},
                    {"Callcenter", "'kOl.sEn.t$R"},
                    {"Pullover", "pU.'lo:.v$R"},
                    {"Girokonto", "'Zi:.Ro:.kOn.to:"},
                    {"Elektroauto", "e:.'lEk.tRo:.a&u.to:"},
                    {"Mittagessen", "'mI.ta:k.E.s$n"},
                    {"Rosenmontag", "Ro:.z$n.'mo:n.ta:k"}});
    // A hand entry that is a compound part of the splitter's is read as the
    // tree has it there too.
    expectReadings({{"Paketbote", "pa.'ke:t.'2bo:.t$"},
                    {"Orangensaft", "o:.'RanK.Z$n.'2zaft"},
                    {"Datenvolumen", "'da:.t$n.vo:.'lu:.m$n"},
                    {"Korallenriff", "ko:.'Ra.l$n.'2RIf"},
                    {"Oberarzt", "'o:.b$R.'2a:Rtst"},
                    {"Hauptmen\x81", "'ha&upt.me:.'ny:"}});
}

// Everyday loans (food, clothes, sport, technology, school), the month
// April, first names and places as German speakers say them; words the
// splitter cannot part open or end their compounds from the tree.
TEST(LexGenGerman, EverydayLoansMonthsAndNamesReadFromTheHandEntries) {
    if (generatedEntries("/GED_lex05.vtl").empty()) GTEST_SKIP() << "no word list: the lexicon is empty";
    expectReadings({{"April", "a.'pRIl"},
                    {"Labor", "la.'bo:R"},
                    {"Abitur", "a.bi:.'tu:R"},
                    {"Italiener", "i:.ta.'lje:.n$R"},
                    {"Sushi", "'zu:.Si:"},
                    {"Kartoffel", "kaR.'tO.f$l"},
                    {"Mayonnaise", "ma.jO.'ne:.z$"},
                    {"Joghurt", "'jo:.gURt"},
                    {"Champagner", "Sam.'pan.j$R"},
                    {"Volleyball", "'vO.li:.bal"},
                    {"Browser", "'bRa&u.z$R"},
                    {"Valencia", "va.'lEn.tsja"},
                    {"Andreas", "an.'dRe:.as"},
                    {"Sebastian", "ze:.'bas.tjan"},
                    {"Michelle", "mi:.'SEl"},
                    {"Dresden", "'dRe:s.d$n"}});
    // Conjunctions of so- on their second part; T‹V said as a word.
    expectReadings({{"sobald", "zo:.'balt"}, {"solange", "zo:.'la.nK$"}, {"T\x81V", "'tYf"},
                    {"Smartwatch", "'sma:Rt.vOtS"}});
    // Borrowed nouns keeping their own stress, off the first syllable.
    expectReadings({{"B\x81ro", "by:.'Ro:"},
                    {"Terrasse", "tE.'Ra.s$"},
                    {"Zigarren", "tsi:.'ga.R$n"},
                    {"Krawatte", "kRa.'va.t$"},
                    {"Toilette", "to:.a:.'lE.t$"},
                    {"Promenade", "pRo:.m$.'na:.d$"},
                    {"abrupt", "ap.'RUpt"}});
    expectReadings({{"Rathausplatz", "'Ra:t.ha&us.'2plats"},
                    {"Hausratversicherung", "'ha&us.Ra:t.fER.'2zI.C$.RUnK"},
                    {"Sprachtandem", "'SpRa:x.'2tan.dEm"}});
}

// The word lexicon, and the tree lexicon that the compound decomposition
// reads too.
INSTANTIATE_TEST_SUITE_P(Members, LexGenGermanLexicon, ::testing::Values("/GED_lex02.vcl", "/GED_lex05.vtl"));

}  // namespace
