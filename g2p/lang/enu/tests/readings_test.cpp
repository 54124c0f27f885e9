// Numbers, money, dates and times as American English readers say them:
// the words the phonemizer is given in place of what is written.
#include <gtest/gtest.h>

#include <random>
#include <sstream>

#include "detail.h"

namespace {

using namespace g2penu::detail;

// The unit with every word replaced by its reading, as the phonemizer gets
// it (punctuation and brackets stay).
std::string Spoken(const std::string& unit) {
    std::vector<std::string> words;
    std::istringstream in(unit);
    for (std::string w; in >> w;) words.push_back(w);
    const std::vector<std::string_view> views(words.begin(), words.end());
    const auto readings = ReadingsOf(views);
    EXPECT_EQ(readings.size(), words.size());
    std::string out;
    for (size_t i = 0; i < words.size(); ++i) {
        std::string w = words[i];
        if (readings[i]) {
            const Reading& r = *readings[i];
            EXPECT_LE(r.begin, r.end);
            EXPECT_LE(r.end, w.size()) << w;
            w.replace(r.begin, r.end - r.begin, r.text);
        }
        out += (i ? " " : "") + w;
    }
    return out;
}

TEST(EnglishReadings, NumberWords) {
    const std::pair<uint64_t, const char*> cardinals[] = {
        {0, "zero"}, {7, "seven"}, {13, "thirteen"}, {40, "forty"}, {75, "seventy-five"}, {100, "one hundred"},
        {1250, "one thousand two hundred fifty"}, {1000000, "one million"},
        {2000000017, "two billion seventeen"}, {18446744073709551615ULL, "eighteen quintillion four hundred "
                                                                           "forty-six quadrillion seven hundred "
                                                                           "forty-four trillion seventy-three "
                                                                           "billion seven hundred nine million five "
                                                                           "hundred fifty-one thousand six hundred "
                                                                           "fifteen"}, {999999999999999, "nine hundred ninety-nine trillion nine hundred "
                                                                 "ninety-nine billion nine hundred ninety-nine million "
                                                                 "nine hundred ninety-nine thousand nine hundred "
                                                                 "ninety-nine"}};
    for (const auto& [n, words] : cardinals) EXPECT_EQ(Cardinal(n), words);
    const std::pair<const char*, const char*> ordinals[] = {
        {"one", "first"}, {"two", "second"}, {"three", "third"}, {"five", "fifth"}, {"eight", "eighth"},
        {"nine", "ninth"}, {"twelve", "twelfth"}, {"twenty", "twentieth"}, {"twenty-one", "twenty-first"},
        {"one hundred", "one hundredth"}, {"four", "fourth"}};
    for (const auto& [words, nth] : ordinals) EXPECT_EQ(Ordinal(words), nth);
    const std::pair<uint32_t, const char*> years[] = {
        {1999, "nineteen ninety-nine"}, {1905, "nineteen oh five"}, {1900, "nineteen hundred"},
        {2000, "two thousand"},         {2007, "two thousand seven"}, {2010, "twenty ten"},
        {2023, "twenty twenty-three"},  {1066, "ten sixty-six"},      {1000, "one thousand"}};
    for (const auto& [y, words] : years) EXPECT_EQ(Year(y), words);
}

TEST(EnglishReadings, WordsAreReadAsTheyAreSaid) {
    const std::pair<const char*, const char*> cases[] = {
        // Money: amount, then currency.
        {"paid $5 on", "paid five dollars on"},
        {"paid $1 on", "paid one dollar on"},
        {"$1,250.75 total", "one thousand two hundred fifty dollars and seventy-five cents total"},
        {"only $0.99.", "only ninety-nine cents."},
        {"($3.01)", "(three dollars and one cent)"},
        {"$12.00 each", "twelve dollars each"},
        {"$1.5 each", "one point five dollars each"},
        {"$2 million more", "two million dollars more"},
        {"$2 million.", "two million dollars."},
        {"$5M raised", "five million dollars raised"},
        {"-$40 lost", "minus forty dollars lost"},
        // A sign written apart: the amount first all the same.
        {"paid $ 5 on", "paid  five dollars on"},
        {"paid \x80 3.50 on", "paid  three euros and fifty cents on"},
        {"paid $ 2 million on", "paid  two million dollars on"},
        {"the $ sign", "the dollar sign"},
        {"\x80" "20 and 20\x80", "twenty euros and twenty euros"},
        {"\xA3" "3.50 now", "three pounds and fifty pence now"},
        {"\xA3" "1.01 now", "one pound and one penny now"},
        {"\xA5" "100 now", "one hundred yen now"},
        {"50\xA2 now", "fifty cents now"},
        {"20 \x80 or 1 \x80 or the $ sign", "20 euros or 1 euro or the dollar sign"},
        // Years and decades.
        {"in 1999, then", "in nineteen ninety-nine, then"},
        {"from 2010 to 2023.", "from twenty ten to twenty twenty-three."},
        {"the 1990s and 1990's", "the nineteen nineties and nineteen nineties"},
        {"the '80s and 60s", "the eighties and sixties"},
        {"the 1900s and 2000s", "the nineteen hundreds and two thousands"},
        // Ordinals.
        {"100th 1st 2nd 3rd 21st 1,000th", "one hundredth first second third twenty-first one thousandth"},
        // Times.
        {"at 3:05 or 12:00.", "at three oh five or twelve o'clock."},
        {"at 3:30, 0:15 or 17:00", "at three thirty, zero fifteen or seventeen hundred"},
        {"at 3:00 p.m. or 3:05 PM", "at three p.m. or three oh five p.m."},
        {"at 6:45am or 10:45:30", "at six forty-five a.m. or ten forty-five and thirty seconds"},
        {"at 9 AM, 9pm or 5:00 A.M. today", "at nine a.m., nine p.m. or five a.m. today"},
        // Months and dates.
        {"on Jan. 3rd and Feb. 14, 2023", "on January third and February fourteenth, twenty twenty-three"},
        {"in Sept.", "in September"},
        {"(Dec.)", "(December)"},
        {"on Jan 3 with Jan", "on January third with Jan"},
        {"on December 24 and May 5.", "on December twenty-fourth and May fifth."},
        {"on 12/24/2023 or 7-4-1976", "on December twenty-fourth twenty twenty-three or July fourth nineteen seventy-six"},
        {"on 3/4/05", "on March fourth oh five"},
        {"on 2023-12-24", "on December twenty-fourth twenty twenty-three"},
        {"the mid-1990s and Mid-1800s", "the mid nineteen nineties and Mid eighteen hundreds"},
        // Ranges, rates and numbers.
        {"from 1990-1995 or 2020-21", "from nineteen ninety to nineteen ninety-five or twenty twenty to twenty-one"},
        {"$5-$10 or $5-10 or $4.50-$6", "five to ten dollars or five to ten dollars or four dollars and fifty cents to six dollars"},
        {"open 9:00-5:30 for 3-5 days", "open nine o'clock to five thirty for three to five days"},
        // Scores: the winner's count first, or a draw.
        {"won 3-1, drew 2-2 and lost 0-2", "won three to one, drew two to two and lost zero to two"},
        // Units after a number (the number is the phonemizer's), their
        // squares as the preprocessor says them.
        {"80 m squared, 2 m cubed and 1 h 48 min", "80 square meters , 2 cubic meters  and 1 hour 48 minutes"},
        {"$15/hr or $20/day", "fifteen dollars per hour or twenty dollars per day"},
        {"the #1 fan and No. 5 and no. 7", "the number one fan and number 5 and number 7"},
        // Phone numbers, digit by digit in their groups; titles.
        {"call 555-0142 now", "call five five five oh one four two now"},
        {"call 1-800-555-0199.", "call one eight oh oh five five five oh one nine nine."},
        {"call (555) 123-4567 or 555.867.5309", "call (five five five) one two three four five six seven or five five five eight six seven five three oh nine"},
        {"call +1 212 555 0142 today", "call plus one two one two five five five oh one four two today"},
        {"or 212 555 0142.", "or two one two five five five oh one four two."},
        {"London +44 20 7946 0958, Paris", "London plus four four two oh seven nine four six oh nine five eight, Paris"},
        {"Ms. Smith and Ms. Jones", "Miz Smith and Miz Jones"},
        // Fractions.
        {"1/2 3/4 2/3 5/8 24/7", "one half three quarters two thirds five eighths twenty-four seven"},
        // A whole number and a fraction.
        {"1 1/2 cups, 2 3/4 inches", "one and a half cups, two and three quarters inches"},
        {"3 1/8 or 10 1/3 and 1 24/7", "three and an eighth or ten and a third and 1 twenty-four seven"},
        {"1, 1/2 or 1 7/3", "1, one half or 1 7/3"},
        // Kinds of street after the street's name, not before a person's.
        {"on Elm St. and St. Paul", "on Elm Street and St. Paul"},
        {"at Main St. by 42nd St.", "at Main Street by forty-second Street."},
        {"Oak Ave., Mill Rd. and Sunset Blvd. near Elm Ln.", "Oak Avenue, Mill Road and Sunset Boulevard near Elm Lane."},
        {"Elm Dr. Smith and Dr. St. John", "Elm Dr. Smith and Dr. St. John"},
        // Thousands parted by blanks.
        {"about 1 000 000 people and 2 500 000 more", "about one million   people and two million five hundred thousand   more"},
        // Roman numerals: a ruler's after the name, a count after a noun.
        {"Henry VIII and John Paul II, then World War II", "Henry the eighth and John Paul the second, then World War two"},
        {"Louis XIV. Part III", "Louis the fourteenth. Part three"},
    };
    for (const auto& [written, spoken] : cases) EXPECT_EQ(Spoken(written), spoken) << written;
}

// What is not one of these forms is left to the phonemizer as written.
TEST(EnglishReadings, OtherWordsAreLeftAsWritten) {
    const char* cases[] = {
        "U.S. Dr. St. a.m. p.m. am I Ms.",
        "1,234 people and 12345 things",   // counts with a comma, and long numbers
        "3:75 25:00 3:5 1:2 9 13pm 0am",   // no time of day
        "2023-02-30 2023-1-24 0999-01-01", // no date
        "2/30/2020 13/1/2020 12/24 1/1/99999", // no date: a day the month lacks, no year
        "7/3 0/5 1/20",                      // no simple fraction
        "1-800 2023-12 05-10 3-100 $5-\xA3" "6 $5/3 $5/h2", // no range nor score, no rate, no phone number
        "+1 212 or 212 555 or 1 212 555 0142 or 212 555 0142 7 or +1, 212 555", // no phone number in groups
        "# #x No. No, no. yes",
        "2150 0123 5$x $1,23 $,5",
        "10000000000000000000 $99999999999999999",
        "Mar may June 5th's",
        "Henry I and X or IV, MIX XIV Henry, VI",  // a lone I, numerals after no name
        "",
    };
    for (const char* c : cases) EXPECT_EQ(Spoken(c), c);
}

// Words made of the pieces these forms are built from, in any order: every
// reading stays inside its word and holds only plain text.
TEST(EnglishReadings, AnyMixOfNumberPiecesIsSafe) {
    const char* pieces[] = {"$", "1", "12", "0", "999", ",", ".", ":", "/", "-", "am", "p.m", "s", "'", "th", "st",
                            "Jan", "Sept", "May", "\x80", "\xA2", "\xA3", "(", ")", "mid-", "M", "bn", "million",
                            "1999", "2023", "US$", "31", "00", "\x92"};
    std::mt19937 rng(2323);
    for (int round = 0; round < 3000; ++round) {
        std::vector<std::string> words(1 + rng() % 5);
        for (std::string& w : words)
            for (int i = 1 + static_cast<int>(rng() % 6); i > 0; --i) w += pieces[rng() % (sizeof pieces / sizeof *pieces)];
        const std::vector<std::string_view> views(words.begin(), words.end());
        const auto readings = ReadingsOf(views);
        ASSERT_EQ(readings.size(), words.size());
        for (size_t i = 0; i < words.size(); ++i) {
            if (!readings[i]) continue;
            EXPECT_LE(readings[i]->begin, readings[i]->end) << words[i];
            EXPECT_LE(readings[i]->end, words[i].size()) << words[i];
            for (char c : readings[i]->text) EXPECT_TRUE(c >= ' ' && c < 0x7F) << words[i];
        }
    }
}

}  // namespace
