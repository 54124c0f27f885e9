// The American English symbols: internal codes, IPA readings, syllables and
// the notations.
#include <gtest/gtest.h>
#include <lce/ipa.h>

#include <set>

#include "detail.h"
#include "g2penu/enu.h"

namespace {

using namespace g2penu;
using namespace g2penu::detail;

// Tests the American English symbol set against the ENU lip-sync table and its notations. Each
// symbol from 0 to 40 must map to a distinct, nonzero internal code that the table has mouth
// parameters for. Phonemizer IPA phones must become HTP syllable text, the same on a second pass.
// The HTP and H&T notations must parse to the same words, and the internal track must convert back
// to HTP.
TEST(EnuAlphabet, EveryPhoneHasItsOwnInternalCodeWithAMouthShape) {
    const lce::HtpIpaTable& inv = *lce::FindHtpIpaTable("ENU");
    std::set<char> seen;
    // Symbols 0 to 40 are taken as the phones here.
    for (Sym s = 0; s < 41; ++s) {
        char c = TtsCodeOf(HtpText(s));
        ASSERT_NE(c, 0) << HtpText(s);
        // insert() reports false for a code already seen, so two phones sharing one code fail
        // here.
        EXPECT_TRUE(seen.insert(c).second) << HtpText(s);
        int16_t mouth[lce::kMouthParams];
        EXPECT_EQ(lce::GetLipSync(inv, static_cast<unsigned char>(c), mouth), 0) << HtpText(s);
    }
    // Marks that are not phones also have codes; "x" is unknown and yields 0.
    EXPECT_EQ(TtsCodeOf("'2"), '`');
    EXPECT_EQ(TtsCodeOf("."), '-');
    EXPECT_EQ(TtsCodeOf("*,"), ',');
    EXPECT_EQ(TtsCodeOf("x"), 0);
}

PhoneWord Phones(std::initializer_list<std::pair<const char*, int>> list) {
    PhoneWord w;
    // w.empty() is true only before the first push, so only the first phone gets true in the third
    // field. Stress is narrowed to int8_t.
    for (auto [ipa, stress] : list) w.push_back(Phone{ipa, static_cast<int8_t>(stress), w.empty()});
    return w;
}

// The cases show the rules: stress 1 gives ', stress 2 gives '2, and the mark sits before the
// syllable onset, as in h$.'lo&U. A flap becomes d, a glottal stop becomes ?, and a syllabic n
// gets a schwa ($n).
TEST(EnuAlphabet, PhonemizerIpaBecomesSyllables) {
    struct Case {
        PhoneWord phones;
        const char* htp;
    } cases[] = {
        {Phones({{"h", 0}, {"ə", 0}, {"l", 0}, {"oʊ", 1}}), "h$.'lo&U"},
        {Phones({{"ɛ", 1}, {"k", 0}, {"s", 0}, {"t", 0}, {"ɹ", 0}, {"ə", 0}}), "'Ek.stR+$"},
        {Phones({{"w", 0}, {"ɜː", 1}, {"l", 0}, {"d", 0}}), "'wE0R+ld"},
        {Phones({{"b", 0}, {"ʌ", 1}, {"ɾ", 0}, {"ɚ", 0}}), "'b^.d$R+"},
        {Phones({{"f", 0}, {"oːɹ", 1}}), "'fOR+"},
        {Phones({{"b", 0}, {"ʌ", 1}, {"ʔ", 0}, {"n̩", 0}}), "'b^.?$n"},
        {Phones({{"tʃ", 0}, {"ɜː", 1}, {"tʃ", 0}}), "'t&SE0R+t&S"},
        {Phones({{"ɡ", 0}, {"oʊ", 2}, {"ɪ", 0}, {"ŋ", 0}}), "'2go&U.InK"},
        {Phones({{"ʃ", 0}}), "S"},
    };
    // Phonemes and whole readings are made into symbols once per process:
    // the second pass reads what the first kept, and must give the same words.
    for (int pass = 0; pass < 2; ++pass)
        for (const Case& c : cases) EXPECT_EQ(RenderHtp(FromPhones(c.phones)), c.htp) << "pass " << pass;
}

// In HTP, # bounds the utterance, _ separates words and *. is punctuation kept on the last word.
// H&T drops the & and marks syllables with -, and TTS drops the U of o&U.
TEST(EnuAlphabet, NotationsReadBackTheSameWords) {
    auto words = ParseNotation("#'hE.lo&U_'wE0R+ld*.#", Notation::Htp);
    ASSERT_EQ(words.size(), 2u);
    EXPECT_EQ(RenderHtp(words[0]), "'hE.lo&U");
    EXPECT_EQ(RenderHt(words[0]), "'hE-loU");
    EXPECT_EQ(RenderTts(words[0]), "'hE-lo");
    EXPECT_EQ(RenderHtp(words[1]), "'wE0R+ld*.");
    // The same words in H&T notation, with a space between words, must give the same HTP.
    auto plain = ParseNotation("#'hE-loU 'wE0R+ld.#", Notation::Ht);
    ASSERT_EQ(plain.size(), 2u);
    for (size_t k = 0; k < 2; ++k) EXPECT_EQ(RenderHtp(plain[k]), RenderHtp(words[k]));
    // Without syllable marks the stress goes with the next vowel.
    EXPECT_EQ(RenderHtp(ParseNotation("R+I'kOR+d", Notation::Htp)[0]), "R+I.'kOR+d");
    // Input with no readable symbols gives no words at all.
    EXPECT_TRUE(ParseNotation("xq 123", Notation::Htp).empty());
}

TEST(EnuAlphabet, InternalTrackReadsBackAsHtp) {
    // Expected: - becomes ., lo~ becomes lo&U, and ", " becomes *,_. The glottal ? inside a word
    // stays, while the closing ? becomes *?.
    EXPECT_EQ(TtsToHtp("#'hE-lo~, 'b^?-$n?#"), "#'hE.lo&U*,_'b^?.$n*?#");
    EXPECT_EQ(HtOf("e&I"), "eI");
    EXPECT_EQ(HtOf("'2"), "`");
    EXPECT_EQ(HtOf("*?"), "?");
}

}  // namespace
