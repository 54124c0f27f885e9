#pragma once
// The tables behind a language's readings. Texts are Windows-1252 (the
// tables are written in UTF-8 and converted once, when first used).
#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "preproc/tpp_readings.h"

// The gender a count agrees with; the index of the tables by gender.
enum TppGender : uint8_t { kTppMasculine, kTppFeminine, kTppNeuter };

// An abbreviation read as words: where it applies.
enum TppAbbrevWhere : uint8_t {
    kTppAnywhere,      // "z.B."
    kTppBeforeName,    // a title: only before a word with a capital ("M. Dupont")
    kTppBeforeNumber,  // "Nr. 5", "S. 12"
    kTppAfterNumber,   // a unit: "5 km"; plural after any number but one
};

struct TppAbbrevReading {
    std::string written;  // as in the text, final period included
    std::string one;      // the reading (after the number one, for units)
    std::string many;     // a unit after other numbers; empty: as one
    TppAbbrevWhere where;
    bool feminine = false;  // a unit whose "one" agrees ("eine Stunde", "una hora")
};

struct TppCurrency {
    std::vector<std::string> signs;  // "€", "EUR"
    std::string one, many;           // "Euro", "Euro"
    std::string minorOne, minorMany; // "Cent"
};

struct TppReadings {
    // Number words, per language routines over them.
    std::string (*cardinal)(const TppReadings&, uint64_t n);
    // The ordinal of n; `form` is 0 for the plain form, 1 for the form after
    // a preposition or article that inflects it (German "am fünfzehnten").
    std::string (*ordinal)(const TppReadings&, uint64_t n, int form);
    std::array<std::string, 20> small;   // 0..19
    std::array<std::string, 10> tens;    // [2..9]: 20..90
    std::array<std::string, 10> hundreds;  // [1..9]: 100..900, more following
    std::string oneBeforeNoun;           // "1 Euro": "ein"
    // One before a feminine noun ("eine Stunde", "une minute"), and the
    // endings of larger counts that agree with it ("vingt et une", "treinta
    // y una"); the nouns known to be feminine, by word or by ending (the
    // singular), and the ones whose ending misleads ("el día").
    std::string oneFeminine;
    std::string oneFeminineElided;  // before a vowel, joined to the noun ("un'")
    std::string oneNeuter;          // before a neuter noun ("ett år"); empty: oneBeforeNoun
    std::vector<std::pair<std::string, std::string>> feminineEndings;
    std::vector<std::string> feminineNouns, feminineSuffixes, masculineNouns;
    std::vector<std::string> notNouns;   // words after which "1" stays a count ("1 de mayo")
    bool capitalNouns = false;           // German: only a word with a capital is a noun ("1 zu 0")
    // Neuter nouns (their singular) by word or by ending; Dutch lists here
    // too the nouns a half stays uninflected before ("een half uur").
    std::vector<std::string> neuterNouns, neuterSuffixes;
    // German: prepositions and the case they govern (1 accusative "für",
    // 2 dative "mit"), and the one and the half before a noun in that case,
    // by gender ("einer Stunde", "einem halben Liter").
    std::vector<std::pair<std::string, int>> caseWords;
    std::array<std::array<std::string, 3>, 2> oneInCase, halfInCase;
    // German: the case of an amount no preposition governs. With a verb or
    // a subject before it in its clause it is an object or a duration
    // ("ich brauche einen Liter", "es dauert einen Tag"): objectCase. Not
    // after one of subjectVerbs, where it is the subject ("es fehlt ein
    // Euro"), unless one of measureWords or a participle follows its noun
    // ("einen Meter gro�", "einen Tag sp�ter", "einen Tag gewartet").
    // amountWords are passed over looking back ("nur", "und"); clauseWords
    // start a clause ("dass"); imperatives are verbs at a clause's start
    // ("Nimm").
    int objectCase = 0;
    std::vector<std::string> subjectVerbs, measureWords, amountWords, clauseWords, imperatives;
    std::string minus, comma, plus, percent, rangeWord;
    bool decimalDigits = false;          // the digits after the comma one by one
    bool yearsByHundreds = false;        // "1978" as nineteen hundred seventy-eight
    std::string hundredWord;             // for years read by hundreds
    // Dates and clock times.
    std::array<std::string, 12> months;
    std::string dateOf;                  // between day and month, month and year ("de")
    bool dayOrdinal = false;             // "15 mars" said as the fifteenth
    bool slashDayMonth = false;          // "15/3" is a date (not a fraction)
    std::string hourWord, hoursWord;     // written after the hour ("Uhr", "uur", "heure"/"heures")
    std::string minuteJoin;              // between hour and minutes ("e", "y", "och")
    bool hourWordBetween = false;        // the hour word between hour and minutes
    std::string oneHour;                 // the hour 1 ("ein", "une", "una")
    std::string hour21;                  // the hour 21 where it is feminine ("vingt et une")
    std::vector<std::string> hourAbbrevs;  // written hour words read as hourWord ("h")
    // Money.
    std::vector<TppCurrency> currencies;
    std::string minorJoin;               // between units and cents ("und", "e", "con", "och")
    bool minorNamed = false;             // cents say their unit ("och femtio öre")
    bool currencyWordAfterCents = false; // "37,50 Euro" said as an amount with cents
    // Abbreviations read as words.
    std::vector<TppAbbrevReading> abbrevs;
    // Letters of initialisms; words of capitals said as words.
    std::array<std::string, 26> letters;
    std::vector<std::string> acronyms;
    // Words of four or five capitals with a vowel said letter by letter all
    // the same ("ADAC").
    std::vector<std::string> spelledWords;
    // German ordinals: "15." before a word; the words after which they take
    // their inflected form.
    bool periodOrdinals = false;
    // A number with one small letter a-f ("4b", "12a": a class, a house
    // number): the number, then the letter's name. A capital ("4B") is
    // read so in every language.
    bool numberLetter = false;
    // Between the numbers of "3:1" or "27:25" where they are no clock time (a
    // score, a ratio): "zu".
    std::string scoreWord;
    // A score written with a dash ("3-1", "2-2": no range, the first number
    // not below the second): read with this word between (which may be
    // empty: "drie één"). After one of scoreLeaders, up to three words
    // before, "0-2" is a score too ("gewann 0-2", "spelade 0-2").
    bool dashScores = false;
    std::string dashScoreWord;
    std::vector<std::string> scoreLeaders;
    // The word before a range ("da cinque a dieci"), but after one of
    // rangeFromNot, which already leads it.
    std::string rangeFrom;
    std::vector<std::string> rangeFromNot;
    // Words that lead a range (one or two: "de las"), and the words its
    // second number takes after them in place of rangeWord ("dalle nove
    // alle diciassette", "entre cinco y diez", "de las nueve a las ...").
    std::vector<std::pair<std::string, std::string>> rangeLeaders;
    // "h" after a number is a clock time only after one of these ("a las
    // 9 h"); elsewhere it is a unit of hours. Empty: always a clock time.
    std::vector<std::string> clockLeaders;
    // A lone capital after a word ("vitamin C", "plan B") is said by its
    // letter's name, but for these, which are words.
    std::vector<std::string> capitalWords;
    std::vector<std::string> inflectingWords;
    // Verbs after which such an ordinal ending the sentence is a noun ("Er
    // wurde 1." Erster), and the subjects that give its ending: form 2
    // ("-er"), 3 ("-es"), else 0 ("-e").
    std::vector<std::string> predicateVerbs;
    std::vector<std::pair<std::string, int>> predicateSubjects;
    // Ordinal endings written after the digits ("e", "er", "º"), each with
    // the form it asks for (2: feminine).
    std::vector<std::pair<std::string, int>> ordinalSuffixes;
    // Spanish "veintiún años": a number ending in one loses its last vowel
    // before a noun.
    bool apocope = false;
    // The groups of a phone number of two (three) digits said as numbers;
    // otherwise digit by digit.
    bool phonePairs = false, phoneTriples = false;
    bool spaceGroups = false;  // "2 000 000": blanks part thousands
    // A Roman numeral after a name ("Ludwig XIV"): the article before it
    // ("der"), and up to which number it is an ordinal (French says
    // "Louis quatorze" but "François premier"; Spanish "Felipe segundo"
    // but "Alfonso trece").
    std::string regnalArticle;
    uint64_t regnalOrdinalsTo = 100;
    // Words that, standing before the name (or before a title and the
    // name: "unter Kaiser Wilhelm II."), give the article their case and
    // the ordinal its inflected form ("dem zweiten").
    std::vector<std::pair<std::string, std::string>> regnalCaseWords;
    // Words after which a Roman numeral is a count ("Teil II").
    std::vector<std::string> cardinalAfter;
    // Words a Roman numeral of a century goes with ("secolo"), and up to
    // which number a century is an ordinal.
    std::vector<std::string> centuryWords;
    uint64_t centuryOrdinalsTo = 100;
    // Simple fractions: 1/d as said ("un demi"), and the denominator after
    // a count of more than one ("tiers" of "deux tiers"); d from 2 to 10.
    std::array<std::string, 11> fractionOne;
    std::array<std::string, 11> fractionMany;
    // A whole number and a simple fraction ("1 1/2"): the word between
    // them ("and"), the whole one where it is not the count ("ein" of
    // "ein ein halb"), and 1/d where it is not as alone ("y medio").
    bool mixedNumbers = false;
    std::string mixedAnd, mixedWholeOne;
    std::array<std::string, 11> mixedOne;
    // How a mixed number goes with the noun after it:
    //   kTppMixedBefore  "en och en halv liter": the number, then the noun;
    //   kTppMixedJoined  "eineinhalb Liter", "tweeënhalf uur": whole and
    //                    fraction one word (mixedOne[d] the fraction's form
    //                    in it, "einhalb"; joinedHalf and joinedOneHalf
    //                    the half, "ënhalf", and one and a half,
    //                    "anderhalf");
    //   kTppMixedAfterNoun  "un litre et demi", "dos horas y media": the
    //                    noun between whole and fraction, singular after
    //                    one; mixedHalfFeminine the half after a feminine
    //                    noun.
    enum { kTppMixedBefore, kTppMixedJoined, kTppMixedAfterNoun } mixedOrder = kTppMixedBefore;
    std::string mixedHalfFeminine;
    std::string joinedHalf, joinedOneHalf, joinedOneHalfInflected;
    // A half alone before its noun ("medio litro", "una demi heure", "een
    // halve liter", "ett halvt kilo"): before most nouns, before a feminine
    // one and before a neuter one; empty: said as the fraction. Dutch
    // "anderhalf uur" but "anderhalve liter" go by the neuter nouns too.
    std::string halfBeforeNoun, halfBeforeFeminine, halfBeforeNeuter;
    // Plural endings and their singulars, for the noun after one and a half.
    std::vector<std::pair<std::string, std::string>> singularEndings;
    // Between two numbers parted by a slash that make no simple fraction
    // ("sept sur trois").
    std::string fractionOver;
    // Ordinal endings written after a Roman numeral ("XXIe", "Ier").
    std::vector<std::pair<std::string, int>> romanSuffixes;
    // Words after which "1/2" stays a day and month ("den 1/2").
    std::vector<std::string> dateLeaders;
    // E-mail and web addresses: the words for their marks.
    std::string at, dot, dash, underscore, slash, colon;
    std::string www;  // "www" where it is not said letter by letter
    // The word a year before a hyphen and this ending makes a century or a
    // decade of ("1600-talet", "1990-talets"): the year as said, one word
    // with the ending.
    std::string yearEnding;
    // An ending written after a colon on an abbreviation or initialism
    // ("sms:et", "SVT:s") is said joined to its reading.
    bool colonEndings = false;
    // A code of capitals and a number ("P1", "E4", "TV4"): the letters'
    // names, then the number.
    bool lettersNumber = false;
};
