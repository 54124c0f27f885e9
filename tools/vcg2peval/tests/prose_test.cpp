// How the prose measure splits sentences and what counts as the same
// reading: phones and main stress, with the notation's equivalences.
#include <gtest/gtest.h>

#include "compare.h"
#include "prose.h"

namespace {

TEST(ProseMeasure, WordsLosePunctuationAroundThemButKeepApostrophesAndSkipNumbers) {
    const std::vector<std::string> want = {"Pouvez-vous", "m'aider", "l'\xc3\xa9tage", "Ja", "nein"};
    EXPECT_EQ(vcg2peval::ProseWords("\xc2\xbfPouvez-vous m'aider, \"l'\xc3\xa9tage\"? 12 Ja - nein."), want);
    EXPECT_TRUE(vcg2peval::ProseWords(" ... 10:30 ").empty());
}

TEST(ProseMeasure, QuestionMarksReachTheModuleAsFullStopsWithoutTheBlankBefore) {
    // A full stop standing apart would be one word more than the sentence
    // has, and every word would be read alone, its liaison lost.
    EXPECT_EQ(vcg2peval::ModuleText("Vous acceptez les esp\xc3\xa8" "ces ?"), "Vous acceptez les esp\xc3\xa8" "ces.");
    EXPECT_EQ(vcg2peval::ModuleText("Quoi  ! Non? Oui."), "Quoi. Non. Oui.");
}

TEST(ProseMeasure, StressCountsOnWordsOfTwoVowelsWhereBothSidesMarkIt) {
    const vcg2peval::Language& ged = *vcg2peval::FindLanguage("GED");
    // "Minuten": the same phones, stressed on another vowel.
    const vcg2peval::Reading first = vcg2peval::ReadingOfHtp(ged, "m'i:.nu:.t$n");
    const vcg2peval::Reading theirs = vcg2peval::ReadingOfIpa(ged, "mi\xcb\x90n\xcb\x88u\xcb\x90t\xc9\x99n");
    EXPECT_EQ(first.stressed, 0);
    EXPECT_EQ(theirs.stressed, 1);
    EXPECT_EQ(first.phones, theirs.phones);
    EXPECT_FALSE(vcg2peval::SameReading(ged, first, theirs));
    EXPECT_TRUE(vcg2peval::SameReading(ged, vcg2peval::ReadingOfHtp(ged, "mi:.n'u:.t$n"), theirs));
    // A reading that marks no stress (a function word in a sentence) and a
    // word of one vowel are compared by their phones.
    EXPECT_TRUE(vcg2peval::SameReading(ged, first, vcg2peval::ReadingOfIpa(ged, "mi\xcb\x90nu\xcb\x90t\xc9\x99n")));
    EXPECT_TRUE(vcg2peval::SameReading(ged, vcg2peval::ReadingOfHtp(ged, "'dU"), vcg2peval::ReadingOfIpa(ged, "d\xca\x8a")));
    EXPECT_EQ(vcg2peval::Show(ged, theirs), "m i: n 'u: t $ n");
}

// The phonemizer writes an unstressed Italian i or u before a vowel as a
// syllable of its own where speakers say the glide: the two readings are
// one; a stressed i or u keeps its syllable, and the stress its vowel.
TEST(ProseMeasure, ItalianGlideBeforeAVowelIsTheSyllableThePhonemizerWrites) {
    const vcg2peval::Language& iti = *vcg2peval::FindLanguage("ITI");
    struct Case {
        const char *htp, *ipa;
        bool same;
    };
    const Case cases[] = {
        {"ko.la.'t&sjo.ne", "kolatsi\xcb\x88one", true},                  // colazione
        {"'stO.rja", "st\xcb\x88\xc9\x94ria", true},                      // storia
        {"'bwO.no", "b\xca\x8a\xcb\x88\xc9\x94no", true},               // buono
        {"'mi.o", "m\xcb\x88io", true},                                     // mio
        {"'mjo", "m\xcb\x88io", false},                                     // mio is two syllables
        {"'du.e", "d\xcb\x88ue", true},                                     // due
        {"far.ma.'t&Si.a", "farmat\xca\x83\xcb\x88i\xcb\x90" "a", true},  // farmacia
        {"far.ma.'t&Sa", "farmat\xca\x83\xcb\x88i\xcb\x90" "a", false},
        {"la.'t&sjo.ne", "la.t&si.'o.ne", true},
    };
    for (const Case& c : cases) {
        const vcg2peval::Reading ours = vcg2peval::ReadingOfHtp(iti, c.htp);
        const std::string ipa = c.ipa;
        const vcg2peval::Reading theirs = ipa.find('.') == std::string::npos ? vcg2peval::ReadingOfIpa(iti, ipa)
                                                                              : vcg2peval::ReadingOfHtp(iti, ipa);
        EXPECT_EQ(vcg2peval::SameReading(iti, ours, theirs), c.same) << c.htp << " / " << c.ipa;
    }
    EXPECT_EQ(vcg2peval::Show(iti, vcg2peval::ReadingOfIpa(iti, "kolatsi\xcb\x88one")), "k o l a t&s j 'o n e");
}

TEST(ProseMeasure, SwedishRBeforeTTheSpellingHasIsTheRetroflexWhereThePhonemizerDropsIt) {
    const vcg2peval::Language& sws = *vcg2peval::FindLanguage("SWS");
    const vcg2peval::Language& ged = *vcg2peval::FindLanguage("GED");
    // "Konserten" as the phonemizer reads it: the r unsaid, a plain t.
    const vcg2peval::Reading theirs = vcg2peval::ReadingOfIpa(sws, "k\xcb\x88\xc9\x94ns\xc9\x99t\xc9\x99n");
    const vcg2peval::Reading mended = vcg2peval::SpelledReading(sws, vcg2peval::InternalText("Konserten"), theirs);
    EXPECT_EQ(vcg2peval::Join(mended.phones), "k O n s e t+ e n");
    EXPECT_EQ(mended.stressed, theirs.stressed);
    // The t of a spelling without rt stays, and so does a language without
    // such a pair.
    EXPECT_EQ(vcg2peval::SpelledReading(sws, "konseten", theirs).phones, theirs.phones);
    // An r said before the t is the measure's pair, not a dropped letter.
    const vcg2peval::Phones said = {"t", "O", "r", "t"};
    EXPECT_EQ(vcg2peval::SpelledPhones(sws, "torrt", said), said);
    const vcg2peval::Phones wort = vcg2peval::PhonesOfIpa(ged, "v\xcb\x88\xc9\x94t");
    EXPECT_EQ(vcg2peval::SpelledPhones(ged, "wort", wort), wort);
}

TEST(ProseMeasure, SwedishShOfABorrowedChIsTheSjSound) {
    const vcg2peval::Language& sws = *vcg2peval::FindLanguage("SWS");
    // lunch, chans, broschyr as the phonemizer writes them; the ʃ before a
    // bare ʉ keeps the short u it takes after a sound of its syllable.
    const struct {
        const char* ipa;
        const char* phones;
    } cases[] = {
        {"l\xcb\x88\xc9\xb5n\xca\x83", "l o0 n h6~"},
        {"\xca\x83\xcb\x88" "ans", "h6~ a n s"},
        {"br\xcb\x88\xc9\x94\xca\x83y\xcb\x90r", "b r O h6~ y: r"},
        {"\xca\x83\xca\x89k", "h6~ o0 k"},
    };
    for (const auto& c : cases) EXPECT_EQ(vcg2peval::Join(vcg2peval::PhonesOfIpa(sws, c.ipa)), c.phones) << c.phones;
    // The sj of sjö is the same sound.
    EXPECT_EQ(vcg2peval::PhonesOfIpa(sws, "\xc9\xa7\xcb\x88\xc3\xb8\xcb\x90"), vcg2peval::PhonesOfIpa(sws, "\xca\x83\xcb\x88\xc3\xb8\xcb\x90"));
}

}  // namespace
