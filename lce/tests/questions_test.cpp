// Which questions ask for information, on the unit's text as each
// language's preprocessor writes it, and how such a question reaches the
// voice font: as a statement.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "lce/questions.h"

namespace {

// The texts in Windows-1252, or at the code page 437 codes where the
// Italian and Swedish preprocessors write them so.
TEST(Questions, OnlyQuestionsWithoutAQuestionWordAskYesOrNo) {
    // Language code, unit text, and whether the question asks for information rather than for yes
    // or no.
    struct Case {
        const char* code;
        const char* text;
        bool asksForInformation;
    };
    // A question word counts at the start, after a leading interjection or a phrase ended by a
    // comma, or after a preposition; it does not count later in the sentence (Do you know where it
    // is?) or inside a longer word (Somewhere), and a yes/no tag after a comma wins. Case is
    // ignored, and Italian, Swedish and German accept both encodings of their letters.
    const Case cases[] = {
        {"ENU", "Where is the station?", true},
        {"ENU", "What's the time?", true},
        {"ENU", "How much is that coat?", true},
        {"ENU", "WHO called you?", true},
        {"ENU", "Sorry, where is the nearest bank?", true},
        {"ENU", "From where did they come?", true},
        {"ENU", "After lunch in the park, what shall we do?", true},
        {"ENU", "Where did you go, Tom?", true},
        {"ENU", "Sorry, where?", true},
        {"ENU", "Is that your cat?", false},
        {"ENU", "Well, do you like it?", false},
        {"ENU", "Do you know where it is?", false},
        {"ENU", "Do you want tea or coffee?", false},
        {"ENU", "It is cold, isn't it?", false},
        {"ENU", "When you are done, can you call me?", false},
        {"ENU", "Where is it, do you know?", false},  // a yes/no tag
        {"ENU", "Somewhere?", false},
        {"ENU", "", false},
        {"ITI", "Dov'\xE8 la stazione?", true},
        {"ITI", "Scusi, dov'\x8A la stazione?", true},
        {"ITI", "Perch\xE9 sei arrivato tardi?", true},
        {"ITI", "Perch\x82 sei arrivato tardi?", true},
        {"ITI", "Perche' non vieni?", true},
        {"ITI", "Che ore sono?", true},
        {"ITI", "Con chi parli?", true},
        {"ITI", "Allora, vieni con noi?", false},
        {"ITI", "Hai visto il film?", false},
        {"SWS", "Var ligger stationen?", true},
        {"SWS", "Hur mycket kostar den?", true},
        {"SWS", "N\xE4r g\xE5r t\xE5get?", true},
        {"SWS", "N\x84r g\x86r t\x86get?", true},
        {"SWS", "Varf\x94r kom du s\x86 sent?", true},
        {"SWS", "Var det kallt?", false},
        {"SWS", "Ja, kommer du i morgon?", false},
        {"FRF", "O\xF9 est la gare ?", true},
        {"FRF", "Qu'est-ce que tu fais ?", true},
        {"FRF", "\xC0 quelle heure pars-tu ?", true},
        {"FRF", "Combien co\xFBte ce billet ?", true},
        {"FRF", "Est-ce que le magasin est ouvert ?", false},
        {"FRF", "Avez-vous d\xE9j\xE0 pay\xE9 les billets ?", false},  // inversion
        {"FRF", "Tu veux du th\xE9 ou du caf\xE9 ?", false},
        {"SPE", "\xBF" "D\xF3nde est\xE1 la estaci\xF3n?", true},
        {"SPE", "\xBFPor qu\xE9 llegaste tan tarde?", true},
        {"SPE", "Perdona, \xBF" "d\xF3nde vives?", true},
        {"SPE", "\xA8" "C\xA2mo te llamas?", true},
        {"SPE", "\xBFYa has pagado las entradas?", false},
        {"SPE", "Bueno, \xBFvienes ma\xF1" "ana?", false},
        {"SPE", "\xBFSabes d\xF3nde est\xE1?", false},
        {"SPE", "\xBFQue si vienes?", false},  // the conjunction, not the question word
        {"DUB", "Waar is het station?", true},
        {"DUB", "Hoe laat is het?", true},
        {"DUB", "Met wie spreek ik?", true},
        {"DUB", "Sorry, is de vergadering naar donderdag verplaatst?", false},
        {"DUB", "Ja, kom je morgen?", false},
        {"GED", "Wo ist der Bahnhof?", true},
        {"GED", "Wie viel kostet das?", true},
        {"GED", "Wof\xFCr brauchst du das?", true},
        {"GED", "Wof\x81r brauchst du das?", true},
        {"GED", "Kommst du morgen?", false},
        {"XXX", "Where is the station?", false},  // no table: every question asks yes or no
    };
    // The length comes from strlen, so the empty text is passed with length 0.
    for (const Case& c : cases)
        EXPECT_EQ(SdkLibAsksForInformation(c.code, c.text, std::strlen(c.text)), c.asksForInformation)
            << c.code << ": " << c.text;
    // A null text or a null language code gives false.
    EXPECT_FALSE(SdkLibAsksForInformation("ENU", nullptr, 5));
    EXPECT_FALSE(SdkLibAsksForInformation(nullptr, "Where?", 6));
    // Only the given bytes count.
    EXPECT_FALSE(SdkLibAsksForInformation("ENU", "Is it where?", 2));
}

// The phoneme columns as the grapheme-to-phoneme modules write them.
TEST(Questions, AQuestionAskingForInformationReachesTheVoiceAsAStatement) {
    // Phoneme column and the same column after the change.
    struct Case {
        const char* column;
        const char* statement;
    };
    // Each '?' closing the utterance becomes '.' in place, whether followed by '~', '!' or '#',
    // after a blank, or doubled; a '?' starting a syllable, as in ?Ar, stays, and the Spanish
    // opening marks \xA8 and \xBF become '~'.
    const Case cases[] = {
        {"#'2wER+ Iz D$ 'ste&I.S$n*?#", "#'2wER+ Iz D$ 'ste&I.S$n*.#"},
        {"#'dId Si~ 'ri-$-li 'se 'jEs?~#", "#'dId Si~ 'ri-$-li 'se 'jEs.~#"},     // after a quotation
        {"'u 'E 'lA 'gAr ?", "'u 'E 'lA 'gAr ."},                                  // a blank before the mark
        {"#'a-lOr: \x83-ti-?Ar ?!#", "#'a-lOr: \x83-ti-?Ar .!#"},                  // a glottal stop stays
        {"#G$-'?ar-z$lt??#", "#G$-'?ar-z$lt..#"},
        {"\xA8'don-de es-'ta?", "~'don-de es-'ta."},                               // the opening mark goes
        {"'bwe-no, \xBF'ke 'a-zes?", "'bwe-no, ~'ke 'a-zes."},
        {"#'wEl.#", "#'wEl.#"},
    };
    for (const Case& c : cases) {
        std::string column = c.column;
        // Positions are 1-based and inclusive, so first 1 and last size cover the whole column;
        // its length does not change.
        SdkLibEndAsStatement(column.data(), 1, int32_t(column.size()));
        EXPECT_EQ(column, c.statement) << c.column;
    }
    // Only positions first..last change.
    std::string column = "?ab?#?";
    // Positions 2 to 5 of "?ab?#?" are 'a', 'b', '?' and '#': only the '?' at 4 changes, while
    // those at 1 and 6 lie outside.
    SdkLibEndAsStatement(column.data(), 2, 5);
    EXPECT_EQ(column, "?ab.#?");
    // A null column, first 0 or first past last changes nothing.
    SdkLibEndAsStatement(nullptr, 1, 5);
    SdkLibEndAsStatement(column.data(), 0, 5);
    SdkLibEndAsStatement(column.data(), 4, 3);
    EXPECT_EQ(column, "?ab.#?");
}

}  // namespace
