// "*" units of H&T+ symbols: the engines' and the grapheme-to-phoneme
// modules' scanners differ only there. Built once against each library.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "annotation/track_text.h"

namespace {

// The symbols of `body` read in an H&T+ column, each followed by "|";
// or the parse result when the parse fails.
std::string symbols(const std::string& body) {
    CTrackText t("es", "ESP", 32, 3, '|');
    uint8_t pm[32] = {};
    EXPECT_EQ(t.bindTrack("Pm(H&T+)", TRACK_UBYTE, "_", pm, TRACK_READ), 0);
    int32_t rc = t.parse(("([T=\"Pm(H&T+)\"]" + body + ")").c_str());
    if (rc) return "<" + std::to_string(rc) + ">";
    return std::string(reinterpret_cast<char*>(pm), static_cast<size_t>(t.getLength()));
}

#ifdef VC_TEST_G2P
#define SYMBOLS_SUITE AnnSymbolsG2p
#else
#define SYMBOLS_SUITE AnnSymbolsEngine
#endif

TEST(SYMBOLS_SUITE, StarUnits) {
    struct Case {
        const char* body;
        const char* engine;
        const char* g2p;
    } cases[] = {
        {"*,a", "*,|a|", "*,|a|"},
        {"*!a", "*!|a|", "*!|a|"},
        {"*!\\a", "<1>", "*!\\|a|"},  // in the engines a value cannot start with the modifier "\"
        {"*?&b", "*?&b|", "*?&b|"},
        {"*\xA1\\", "*\xA1\\|", "<1>"},
        {"\xBF" "a", "<1>", "\xBF|a|"},
        {"*", "<1>", "<1>"},
        {"*a", "<1>", "<1>"},
        {"=0", "=0|", "=0|"},  // the default value string carries the terminator
    };
    for (const Case& c : cases) {
#ifdef VC_TEST_G2P
        const char* expected = c.g2p;
#else
        const char* expected = c.engine;
#endif
        EXPECT_EQ(symbols(c.body), expected) << c.body;
    }
}

}  // namespace
