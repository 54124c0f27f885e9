// American English numbers, money, dates and times through the program
// itself: each written form must sound exactly like the words a listener
// hears, written out, and keep its word markers on the words as written.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "platform/registry.h"
#include "vc_test_env.h"
#include "vctext_test_registry.h"

namespace {

struct Unit {
    std::string pm;
    int words = 0;
};

// Runs `vctext -l ENU` on the text (UTF-8, on standard input); its units.
std::vector<Unit> vctext(const vctest::TestEnv& env, const std::string& text, const char* file) {
    const std::string in = env.path(file);
    vctest::writeFile(in, text);
    const vctexttest::Ran ran = vctexttest::runProgram(VCTEXT_PATH, "-l ENU", in, env.dir());
    EXPECT_EQ(ran.rc, 0) << ran.err;
    const std::string& out = ran.out;
    std::vector<Unit> units;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("unit: ", 0) == 0) units.emplace_back();
        else if (line.rfind("pm: ", 0) == 0 && !units.empty()) units.back().pm = line.substr(4);
        else if (line.rfind("mrk: 2 ", 0) == 0 && !units.empty()) ++units.back().words;
    }
    return units;
}

int wordsOf(const std::string& s) {
    std::istringstream in(s);
    int n = 0;
    for (std::string w; in >> w;) ++n;
    return n;
}

TEST(VctextReadings, NumbersAndMoneySoundAsTheyAreSaid) {
    const struct {
        const char* written;  // UTF-8, as a user types it
        const char* heard;
    } cases[] = {
        // Money: the amount, then the currency.
        {"It costs $5 today.", "It costs five dollars today."},
        {"It costs $1 today.", "It costs one dollar today."},
        {"The bill was $1,250.75 in all.", "The bill was one thousand two hundred fifty dollars and seventy-five cents in all."},
        {"Pay $0.99 now.", "Pay ninety-nine cents now."},
        {"Pay $3.01 now.", "Pay three dollars and one cent now."},
        {"A ticket is $12.00 here.", "A ticket is twelve dollars here."},
        {"It sold for $2 million last year.", "It sold for two million dollars last year."},
        {"They raised $1.5 billion.", "They raised one point five billion dollars."},
        {"They raised $5M this year.", "They raised five million dollars this year."},
        {"Lunch was €20 there.", "Lunch was twenty euros there."},
        {"Lunch was 20€ there.", "Lunch was twenty euros there."},
        {"The fee is £3.50 now.", "The fee is three pounds and fifty pence now."},
        {"It cost ¥100 then.", "It cost one hundred yen then."},
        {"A stamp is 50¢ now.", "A stamp is fifty cents now."},
        {"The loss was -$40 today.", "The loss was minus forty dollars today."},
        // Years and decades.
        {"She was born in 1999.", "She was born in nineteen ninety-nine."},
        {"It was built in 1905.", "It was built in nineteen oh five."},
        {"It was built in 1900.", "It was built in nineteen hundred."},
        {"We met in 2007.", "We met in two thousand seven."},
        {"We met in 2023.", "We met in twenty twenty-three."},
        {"Music of the 1990s was loud.", "Music of the nineteen nineties was loud."},
        {"Cars of the 1900s were slow.", "Cars of the nineteen hundreds were slow."},
        {"Songs from the '80s are back.", "Songs from the eighties are back."},
        // Ordinals.
        {"This is the 100th visit.", "This is the one hundredth visit."},
        {"He came 1st and 2nd.", "He came first and second."},
        {"The 21st floor is closed.", "The twenty-first floor is closed."},
        {"The 112th day came.", "The one hundred twelfth day came."},
        // Clock times.
        {"Meet me at 3:05 sharp.", "Meet me at three oh five sharp."},
        {"Lunch is at 12:00 today.", "Lunch is at twelve o'clock today."},
        {"The train left at 3:30 today.", "The train left at three thirty today."},
        {"It starts at 3:00 p.m. today.", "It starts at three p.m. today."},
        {"Wake up at 6:45am now.", "Wake up at six forty-five a.m. now."},
        {"The shift ends at 17:00 today.", "The shift ends at seventeen hundred today."},
        {"We met at 9 AM there.", "We met at nine a.m. there."},
        // Months and dates.
        {"It opened on Jan. 3rd in town.", "It opened on January third in town."},
        {"It opened on Feb. 14 in town.", "It opened on February fourteenth in town."},
        {"He left in Sept. for good.", "He left in September for good."},
        {"Call on 12/24/2023 at noon.", "Call on December twenty-fourth twenty twenty-three at noon."},
        {"See you on December 24, 2023 then.", "See you on December twenty-fourth, twenty twenty-three then."},
        {"It was due 2023-12-24 then.", "It was due December twenty-fourth twenty twenty-three then."},
        // Ranges, rates, fractions.
        {"It ran from 1990-1995 there.", "It ran from nineteen ninety to nineteen ninety-five there."},
        {"Tickets cost $5-$10 each.", "Tickets cost five to ten dollars each."},
        {"She earns $15/hr now.", "She earns fifteen dollars per hour now."},
        {"He is the #1 fan.", "He is the number one fan."},
        {"Add 3/4 cup now.", "Add three quarters cup now."},
        // Phone numbers digit by digit in their groups; titles.
        {"Call 555-0142 now.", "Call five five five oh one four two now."},
        {"Call 1-800-555-0199 today.", "Call one eight oh oh five five five oh one nine nine today."},
        {"Ms. Smith is here.", "Miz Smith is here."},
    };
    vctest::TestEnv env;
    vctexttest::registerEnglish();

    // One run for all written forms and one for all heard ones: a paragraph
    // break makes each case a unit of its own.
    std::string written, heard;
    for (const auto& c : cases) {
        written += std::string(c.written) + "\n\n";
        heard += std::string(c.heard) + "\n\n";
    }
    const std::vector<Unit> w = vctext(env, written, "written.txt");
    const std::vector<Unit> h = vctext(env, heard, "heard.txt");
    constexpr size_t n = sizeof cases / sizeof cases[0];
    ASSERT_EQ(w.size(), n);
    ASSERT_EQ(h.size(), n);
    for (size_t i = 0; i < n; ++i) {
        SCOPED_TRACE(cases[i].written);
        EXPECT_GT(w[i].pm.size(), 2u);
        EXPECT_EQ(w[i].pm, h[i].pm);
        // One word marker per word as written, however many it is read as.
        EXPECT_EQ(w[i].words, wordsOf(cases[i].written));
    }
}

}  // namespace
