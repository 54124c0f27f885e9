/*
 * Drives the preprocessor scanner through gtest cases. Each test queues text on a test host, calls
 * TppScan repeatedly until a unit with result 0 and no text marks the end, and compares unit
 * texts, token lists and token positions with expected values. The fixture sends dictionary
 * lookups from a plain callback to the running test through a global pointer. It creates the
 * scanner lazily, so a test can change the config first, and in TearDown it frees the scanner and
 * checks that every host block and reference has been given back. Tests with several cases clear
 * the host input and free the scanner between cases, so each case starts on a fresh scanner.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "preproc/tpp_scan.h"
#include "tpp_test_host.h"

// Abbreviation list put into every scanner config, both in SetUp and after a test rebuilds the
// config; the sentence-end cases rely on it for words such as "Dott.".
extern const TppWordList TppTestItiAbbrev;

namespace {

// One scanned unit, copied out of the scanner so that it outlives the token list that scanOne
// frees.
struct Unit {
    int32_t result;
    std::string text;
    std::string tokens;  // "kind:value" of every token, blank-separated
    // Copies of each token node in list order; the tests read only their kind, value and position
    // fields.
    std::vector<TppMarkerNode> nodes;
};

// Renders a token chain as blank-separated entries, a named token as kind=name and any other as
// kind:value; for example a head, a word and a switch come out as "2:0 3:0 1=VCITI_1$x".
std::string describe(const TppMarkerNode* n) {
    std::string s;
    for (; n; n = TppTokenNext(n)) {
        if (!s.empty()) s += ' ';
        if (TppTokenName(n))
            s += std::to_string(n->kind) + "=" + TppTokenName(n);
        else
            s += std::to_string(n->kind) + ':' + std::to_string(n->value);
    }
    return s;
}

struct PreprocScanTest;
// Points at the running fixture, because dict is a plain function that does not use its user-data
// argument; set in SetUp and cleared in TearDown.
PreprocScanTest* gTest = nullptr;

struct PreprocScanTest : ::testing::Test {
    TppTestHost host;
    TppScanConfig config;
    TppScanner* scanner = nullptr;
    std::map<std::string, std::string> dictionary;
    // What dict returns for a word not in the dictionary: -1 lets the scanner try its next form of
    // the word, while 0 ends the attempts, as WordLookupAttemptsInOrder checks.
    int32_t missAnswer = -1;
    // Every word the scanner asked about, in order, misses included.
    std::vector<std::string> asked;
    // Reference count when the fixture is built; TearDown expects the scanner to have returned to
    // it.
    uint32_t refsBefore = TppRefCount();

    // Copies the answer into the scanner's buffer without a terminating zero, gives its length
    // through len and returns 1 for a hit.
    static int32_t dict(TppUserData, const char* word, char* answer, int32_t* len) {
        gTest->asked.push_back(word);
        auto it = gTest->dictionary.find(word);
        if (it == gTest->dictionary.end()) return gTest->missAnswer;
        std::memcpy(answer, it->second.data(), it->second.size());
        *len = static_cast<int32_t>(it->second.size());
        return 1;
    }

    void SetUp() override {
        // Set before anything else, since the scanner may call dict as soon as it scans.
        gTest = this;
        config.abbreviations = &TppTestItiAbbrev;
        host.res.set(kTppResDictLookup, &dict, host.id());
    }
    void TearDown() override {
        // The tests also call this before their first case, when no scanner has been made yet.
        TppScannerFree(&scanner);
        EXPECT_TRUE(host.live.empty()) << host.live.size() << " blocks left";
        EXPECT_EQ(TppRefCount(), refsBefore);
        gTest = nullptr;
    }

    // Creates and resets a scanner only when none exists, so config changes made after a scan take
    // effect only once the scanner has been freed.
    void make() {
        if (!scanner) {
            scanner = TppScannerCreate(&host.res, &config);
            ASSERT_NE(scanner, nullptr);
            TppScannerReset(scanner, true);
        }
    }

    Unit scanOne() {
        make();
        // A fresh text for each call; TppScan fills it and the list with one unit.
        TppText* text = TppTextCreate(&host.res);
        TppTokenList list;
        int32_t r = TppScan(scanner, text, &list);
        // A text without a buffer counts as empty text, which scan reads as the end when the
        // result is 0.
        Unit u{r, text && text->text ? text->text : "", describe(list.first), {}};
        // The nodes are copied here because the list is freed right after.
        for (TppMarkerNode* n = list.first; n; n = TppTokenNext(n)) u.nodes.push_back(*n);
        TppTokenListFree(&list, &host.res);
        TppTextFree(&text);
        return u;
    }

    // Scans the input to its end; the last unit, which holds no text (only the
    // tokens that open every unit), is left out.
    std::vector<Unit> scan(const std::string& input) {
        // An empty input queues nothing, so a test can fill host.input itself and then call
        // scan("").
        if (!input.empty()) host.input.push_back({kTppReadData, input});
        std::vector<Unit> units;
        // The guard turns a scanner that never ends into a test failure instead of a hang.
        for (int guard = 0; guard < 100000; ++guard) {
            Unit u = scanOne();
            // -1 means the host had no input at that moment; scan does not wait for more, so it
            // fails.
            if (u.result == -1) {
                ADD_FAILURE() << "no input";
                return units;
            }
            // A result of 0 that still carries text counts as a unit; a switch escape ends a unit
            // this way, as EndOfUnitAndSwitchEscapes shows.
            bool emptyEnd = u.result == 0 && u.text.empty();
            if (!emptyEnd) units.push_back(u);
            // A switch of preprocessor also answers 0; the input ends with an empty unit.
            if (u.result == 0 && u.text.empty()) return units;
        }
        ADD_FAILURE() << "scanner does not end";
        return units;
    }

    // Tokens of all units other than unit heads and words.
    std::string controls(const std::vector<Unit>& us) {
        std::string s;
        for (auto& u : us)
            for (auto& n : u.nodes)
                if (n.kind != kTppTokUnit && n.kind != kTppTokWord)
                    s += (s.empty() ? "" : " ") + std::to_string(n.kind) + ':' + std::to_string(n.value);
        return s;
    }
};

using Texts = std::vector<std::string>;
// The ESC character that starts every control sequence in the inputs below.
const std::string E = "\x1b";

Texts texts(const std::vector<Unit>& us) {
    Texts t;
    for (auto& u : us) t.push_back(u.text);
    return t;
}

TEST_F(PreprocScanTest, SentenceEnds) {
    struct Case {
        const char* input;
        Texts units;
    } cases[] = {
        {"Hello world. Next one! And more", {"Hello world.", "Next one!", "And more"}},
        {"Il Dott. Rossi parte. Poi", {"Il Dott. Rossi parte.", "Poi"}},    // abbreviation
        {"Vede il dott. Rossi.", {"Vede il dott. Rossi."}},
        {"Costa 5 dollari. Poi", {"Costa 5 dollari.", "Poi"}},
        {"Vedi gli U.S. Army", {"Vedi gli U.S. Army"}},                     // "S." is a key
        {"a. b", {"a. b"}},                                                  // lower case goes on
        {"a. 5", {"a. 5"}},                                                  // so does a digit
        {"a: 5", {"a:", "5"}},                                               // after a colon a digit ends
        {"a: B", {"a: B"}},                                                  // and a capital does not
        {"a; B", {"a; B"}},
        {"Fine?  \"Poi\"", {"Fine?", "\"Poi\""}},                            // an opening quote ends
        {"Ciao \"amico.\" Poi", {"Ciao \"amico.\"", "Poi"}},                 // closing quote stays
        {"Disse \"no.\"allora", {"Disse \"no.\"allora"}},                   // quote then letter goes on
        {"Uno\nDue", {"Uno Due"}},
        {"Uno\r\n \r\nDue", {"Uno", "Due"}},                                // paragraph
        {"Fine.\n\nPoi", {"Fine.", "Poi"}},
        {"Text without any mark", {"Text without any mark"}},
        {"Wow!!! Yes", {"Wow!!!", "Yes"}},
        {"x\x01y", {"xy"}},                                                 // controls vanish
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.input);
        // Clearing the queued input, its read position and the scanner keeps each case independent
        // of the one before it.
        host.input.clear();
        host.inputAt = 0;
        TppScannerFree(&scanner);
        EXPECT_EQ(texts(scan(c.input)), c.units);
    }
}

TEST_F(PreprocScanTest, UnitAndWordPositions) {
    auto us = scan("Hi  there. Next");
    ASSERT_EQ(us.size(), 2u);
    // The head and one word token each for "Hi" and "there".
    EXPECT_EQ(us[0].tokens, "2:0 3:0 3:0");
    const TppMarkerNode& head = us[0].nodes[0];
    EXPECT_EQ(head.inPos, 0);
    EXPECT_EQ(head.inLen, 11);  // up to the capital that ended it
    EXPECT_EQ(head.outLen, 10);
    const TppMarkerNode& there = us[0].nodes[2];
    EXPECT_EQ(there.inPos, 4);
    // "there." runs from input 4 to 9 with its period, so it is 6 long on both sides.
    EXPECT_EQ(there.inLen, 6);
    EXPECT_EQ(there.outPos, 4);
    EXPECT_EQ(there.outLen, 6);
    EXPECT_EQ(us[0].text, "Hi  there.");
    const TppMarkerNode& next = us[1].nodes[1];
    EXPECT_EQ(us[1].nodes[0].inPos, 11);
    EXPECT_EQ(next.inPos, 11);
    EXPECT_EQ(next.outPos, 10);  // the blank after the period was not copied
    EXPECT_EQ(us[1].result, 0);
}

TEST_F(PreprocScanTest, TerminatorModeCutsAtLineBreaksAndKeepsTabs) {
    // ESC M3 puts the scanner in terminator mode: ". " no longer ends the unit, the tab is kept,
    // and only the line break ends it; the test expects result 2 for that unit and mode 2
    // afterwards.
    auto us = scan(E + "M3one\ttwo. three\nfour");
    ASSERT_EQ(us.size(), 2u);
    EXPECT_EQ(us[0].text, "one\ttwo. three");
    EXPECT_EQ(us[0].result, 2);
    EXPECT_EQ(us[1].text, "four");
    EXPECT_EQ(controls(us), "10:3");
    EXPECT_EQ(TppScannerState(scanner).mode, 2);
}

TEST_F(PreprocScanTest, Addresses) {
    auto us = scan("Scrivi a mario.rossi@example.it. Poi");
    ASSERT_EQ(us.size(), 2u);
    EXPECT_EQ(us[0].text, "Scrivi a mario.rossi@example.it.");
    EXPECT_EQ(us[0].tokens, "2:0 3:0 3:0 3:0 5:17 5:16");
    EXPECT_EQ(us[0].nodes[4].inPos, 9);
    EXPECT_EQ(us[0].nodes[5].inPos, 31);  // before the final period
    EXPECT_EQ(us[0].nodes[5].outPos, 31);

    // After a semicolon an e-mail address ends the sentence; a word does not.
    host.input.clear(); host.inputAt = 0; TppScannerFree(&scanner);
    EXPECT_EQ(texts(scan("Da a@b.it; Poi")), (Texts{"Da a@b.it;", "Poi"}));
    host.input.clear(); host.inputAt = 0; TppScannerFree(&scanner);
    // Same shape without the @: a plain word does not end the sentence at the semicolon.
    EXPECT_EQ(texts(scan("Da ab.it; Poi")), (Texts{"Da ab.it; Poi"}));

    host.input.clear(); host.inputAt = 0; TppScannerFree(&scanner);
    us = scan("Vedi <http://www.example.com/a/b.html>, poi");
    EXPECT_EQ(controls(us), "5:18 5:16");
    // "Vedi " is 5 characters and "<" stands at 5, so the region opens at 6; the 31-character URL
    // ends at 36, and the closing token at 37 sits on ">", which leaves the angle brackets outside
    // the region.
    EXPECT_EQ(us[0].nodes[3].inPos, 6);
    EXPECT_EQ(us[0].nodes[4].inPos, 37);

    host.input.clear(); host.inputAt = 0; TppScannerFree(&scanner);
    us = scan("Vedi http://example.com/x. Poi");
    ASSERT_EQ(us.size(), 2u);
    EXPECT_EQ(controls(us), "5:18 5:16");
    EXPECT_EQ(us[0].nodes[4].inPos, 25);  // the region ends before the period

    // A web address gets a region while its last character lies less than 80
    // characters after its first.
    host.input.clear(); host.inputAt = 0; TppScannerFree(&scanner);
    // The 13-character prefix plus 67 letters make 80 characters, the last at offset 79; one
    // letter more puts it at 80 and no region is made.
    EXPECT_EQ(controls(scan("http://e.com/" + std::string(67, 'a'))), "5:18 5:16");
    host.input.clear(); host.inputAt = 0; TppScannerFree(&scanner);
    EXPECT_EQ(controls(scan("http://e.com/" + std::string(68, 'a'))), "");
}

// A token longer than 256 characters goes out as words of at most 256, even
// in length, each with its word token and a blank between them; the
// sentence logic of the token stays.
TEST_F(PreprocScanTest, OverlongTokensAreCutIntoWords) {
    // w is one character over the 256 limit; url is 19 + 981 = 1000 characters; mail is 312
    // characters, and with the semicolon after it forms a 313-character token.
    const std::string w(257, 'w'), url = "http://example.com/" + std::string(981, 'p');
    const std::string mail = std::string(300, 'm') + "@example.com";
    struct Case {
        std::string input;
        Texts units;
        std::vector<uint32_t> words;  // lengths of the words of the first unit
    } cases[] = {
        {"a " + w + " b", {"a " + w.substr(0, 128) + " " + w.substr(128) + " b"}, {1, 128, 129, 1}},
        {std::string(256, 'w'), {std::string(256, 'w')}, {256}},
        {std::string(700, 'x'), {std::string(233, 'x') + " " + std::string(233, 'x') + " " + std::string(234, 'x')},
         {233, 233, 234}},
        {"See " + url + " now. Then", {"See " + url.substr(0, 250) + " " + url.substr(250, 250) + " " +
                                           url.substr(500, 250) + " " + url.substr(750) + " now.", "Then"},
         {3, 250, 250, 250, 250, 4}},
        {"Go " + w + ". Then", {"Go " + w.substr(0, 129) + " " + w.substr(129) + ".", "Then"}, {2, 129, 129}},
        {"To " + mail + "; Then", {"To " + mail.substr(0, 156) + " " + mail.substr(156) + ";", "Then"},
         {2, 156, 157}},
    };
    // The pieces are as even as possible, and the remainder goes to the later ones: 257 gives 128
    // + 129, 700 gives 233 + 233 + 234, "w." (258) gives 129 + 129, the mail with its semicolon
    // (313) gives 156 + 157, and the URL gives four pieces of 250.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input.substr(0, 20));
        host.input.clear(); host.inputAt = 0; TppScannerFree(&scanner);
        const auto us = scan(c.input);
        ASSERT_EQ(texts(us), c.units);
        std::vector<uint32_t> words;
        for (const TppMarkerNode& n : us[0].nodes) {
            if (n.kind != kTppTokWord) continue;
            words.push_back(static_cast<uint32_t>(n.inLen));
            // Each word stands for its own characters of the input.
            EXPECT_EQ(n.inLen, n.outLen);
            // The blanks inserted between pieces belong to no word, so each word's output slice
            // still equals its input slice.
            EXPECT_EQ(us[0].text.substr(static_cast<size_t>(n.outPos), static_cast<size_t>(n.outLen)),
                      c.input.substr(static_cast<size_t>(n.inPos), static_cast<size_t>(n.inLen)));
        }
        EXPECT_EQ(words, c.words);
        EXPECT_EQ(controls(us), "");  // no address region for so long an address
    }
}

// German closes quotes with “ ‘ « and French sets » off with a blank: with
// their rules a sentence ending inside such a quote ends; without them (the
// other builds) it goes on, as before.
TEST_F(PreprocScanTest, GermanAndFrenchQuotesCloseTheSentence) {
    struct Case {
        const char* code;
        std::string input;
        Texts units;
    } cases[] = {
        {"GED", "Er sagte: \x84Ich gehe.\x93 Dann ging er.", {"Er sagte: \x84Ich gehe.\x93", "Dann ging er."}},
        {"GED", "\x84Kommst du?\x93, fragte sie. Ja!", {"\x84Kommst du?\x93, fragte sie.", "Ja!"}},
        {"GED", "\xBBJa.\xAB Dann \x82nein!\x91 Gut", {"\xBBJa.\xAB", "Dann \x82nein!\x91", "Gut"}},
        {"GED", "Sie rief \x84Halt!\x93und lief.", {"Sie rief \x84Halt!\x93und lief."}},
        {"ENU", "Er sagte: \x84Ich gehe.\x93 Dann ging er.", {"Er sagte: \x84Ich gehe.\x93 Dann ging er."}},
        {"FRF", "\xAB Je pars. \xBB Puis il part.", {"\xAB Je pars. \xBB", "Puis il part."}},
        {"FRF", "\xAB Tu viens ? \xBB demanda-t-il. Oui.", {"\xAB Tu viens ? \xBB demanda-t-il.", "Oui."}},
        {"FRF", "Il dit : \xAB Non. \xBB et partit.", {"Il dit : \xAB Non. \xBB et partit."}},
        {"FRF", "\xAB Fini !\xA0\xBB\xA0Puis", {"\xAB Fini ! \xBB", "Puis"}},
        {"FRF", "\xAB Je pars. \xBB\n\nPuis", {"\xAB Je pars. \xBB", "Puis"}},
        {"ENU", "\xAB Je pars. \xBB Puis il part.", {"\xAB Je pars. \xBB Puis il part."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.code) + ": " + c.input);
        host.input.clear(); host.inputAt = 0; TppScannerFree(&scanner);
        // The config is rebuilt for each case, so quote rules from an earlier language code do not
        // carry over; the abbreviation list then has to be set again.
        config = TppScanConfig{};
        config.abbreviations = &TppTestItiAbbrev;
        // Applies the quote rules that belong to the case's code; the ENU cases show the same
        // quotes running on as one unit.
        TppScanLanguageQuotes(&config, c.code);
        EXPECT_EQ(texts(scan(c.input)), c.units);
    }
}

// The engine's allocator gives at most 32000 bytes: a unit is cut before
// its text gets there, and the rest goes on in later units, whatever the
// scanner is in the middle of.
TEST_F(PreprocScanTest, LongUnitsAreCutBeforeTheHostsAllocationLimit) {
    // Matches host.maxAlloc below; every unit text has to stay under it.
    constexpr size_t kHostLimit = 32000;
    const std::string dots(40000, '.');
    std::string words;
    while (words.size() < 40000) words += "wort ";
    const std::string xs(40000, 'x');
    struct Case {
        const char* name;
        std::string input, output;
        bool singleFinalMark;
    } cases[] = {
        {"words without a sentence end", words, words, false},
        {"a sentence after blanks", std::string(40000, ' ') + "Hallo Welt.",
         std::string(40000, ' ') + "Hallo Welt.", false},
        {"a run of sentence marks", "Hallo " + dots + " Welt.", "Hallo " + dots + "Welt.", false},
        {"marks after a word with one final mark", "Ciao" + dots + " Poi.", "Ciao" + dots + "Poi.", true},
        {"closing quotes after a sentence end", "Ja.\"" + std::string(40000, '"'),
         "Ja.\"" + std::string(40000, '"'), false},
        {"marks in terminator mode", E + "M3" + dots, dots, false},
        {"phonetic input", E + "/+" + xs + E + "/+", xs, false},
        {"a phonetic region", E + "/" + xs + E + "/", xs, false},
    };
    for (const Case& c : cases) {
        // Each case runs once with the input in one chunk and once in 7-character chunks, so cuts
        // can also fall in the middle of reads.
        for (uint32_t chunk : {0xFFFFFFFFu, 7u}) {
            SCOPED_TRACE(std::string(c.name) + ", chunks of " + std::to_string(chunk));
            host.input.clear();
            host.inputAt = 0;
            host.maxChunk = chunk;
            host.maxAlloc = kHostLimit;
            TppScannerFree(&scanner);
            // The flag stays in the fixture's config from one case to the next, so every case sets
            // it.
            config.singleFinalMark = c.singleFinalMark;
            std::vector<Unit> us = scan(c.input);
            ASSERT_GE(us.size(), 2u);
            std::string all;
            // Where the next unit's head must start in the input; each unit is checked against the
            // end of the one before.
            int32_t nextIn = 0;
            for (const Unit& u : us) {
                EXPECT_LT(u.text.size(), kHostLimit);
                all += u.text;
                // Each unit takes up the input where the one before it ended.
                EXPECT_EQ(u.nodes.at(0).inPos, nextIn);
                nextIn = u.nodes[0].inPos + u.nodes[0].inLen;
                // A region cut with its unit is opened again in the next;
                // phonetic input is closed at the cut (a phonetic region is
                // left open, as at a sentence end inside it).
                int open = 0;
                for (const TppMarkerNode& n : u.nodes)
                    if (n.kind == kTppTokRegion) open += n.value == kTppRegionEnd ? -1 : 1;
                // input[0] is the escape, so a slash at index 1 marks the two phonetic cases and a
                // plus at index 2 marks phonetic input.
                if (c.input[1] == '/') {
                    ASSERT_GE(u.nodes.size(), 2u);
                    // In a phonetic case every unit has a region token right after its head, which
                    // reopens the region.
                    EXPECT_EQ(u.nodes[1].kind, kTppTokRegion);
                    if (c.input[2] == '+') {
                        EXPECT_EQ(open, 0);
                    }
                } else {
                    EXPECT_EQ(open, 0);
                }
            }
            // EXPECT_TRUE with a size message keeps a mismatch from printing 40000-character
            // strings.
            EXPECT_TRUE(all == c.output) << all.size() << " characters of " << c.output.size();
        }
    }
}

// Spelling puts a name and a blank in place of every character: a spelled
// unit is cut so short that it still fits once spelled.
TEST_F(PreprocScanTest, SpelledUnitsAreCutSoThatTheirNamesFit) {
    std::string text;
    while (text.size() < 12000) text += "abc ";
    std::vector<Unit> us = scan(E + "\\spell=on\\" + text);
    ASSERT_GE(us.size(), 2u);
    std::string all;
    for (const Unit& u : us) {
        // The bound is checked on the spelled size, kTppWorkCodes + 1 for each character, not on
        // the raw text.
        EXPECT_LE(u.text.size() * (kTppWorkCodes + 1), 32000u);
        all += u.text;
    }
    // Joining the units gives back the text exactly, so the cuts neither drop nor add characters.
    EXPECT_EQ(all, text);
}

// Text that cannot be kept is never dropped unreported.
TEST_F(PreprocScanTest, TextThatCannotBeKeptIsReported) {
    // With allocations capped at 600 bytes the 2000-character input cannot all be kept; the loop
    // stops at the first kTppScanLost, at a result of 0, or after 100 units.
    host.maxAlloc = 600;
    std::string text;
    while (text.size() < 2000) text += "wort ";
    host.input.push_back({kTppReadData, text});
    bool reported = false;
    for (int guard = 0; guard < 100 && !reported; ++guard) {
        Unit u = scanOne();
        reported = u.result == kTppScanLost;
        if (u.result == 0) break;
    }
    EXPECT_TRUE(reported);
}

// Runs of marks are read once; what the scanner decides on them stays.
TEST_F(PreprocScanTest, RunsOfSentenceMarks) {
    struct Case {
        std::string input;
        Texts units;
        bool singleFinalMark;
    } cases[] = {
        {"Ja..... Nein", {"Ja.....", "Nein"}, false},
        {"Ja .... Nein", {"Ja ....", "Nein"}, false},
        {"a.b.c... d", {"a.b.c... d"}, false},
        {"...a. B", {"...a.", "B"}, false},
        {"?!?!x Y", {"?!?!x Y"}, false},
        {"!!x@y.it; Poi", {"!!x@y.it;", "Poi"}, false},
        {"Ciao... Poi", {"Ciao...", "Poi"}, true},
        {E + "M3a.... b\nc", {"a.... b", "c"}, false},
        {"..a.b. C", {"..a.b.", "C"}, true},
        {std::string(200, '.') + "x. Y", {std::string(200, '.') + "x.", "Y"}, false},
    };
    for (const Case& c : cases) {
        // Each case runs whole and in 3-character chunks, so a run of marks is split across reads.
        for (uint32_t chunk : {0xFFFFFFFFu, 3u}) {
            SCOPED_TRACE(c.input.substr(0, 20) + ", chunks of " + std::to_string(chunk));
            host.input.clear();
            host.inputAt = 0;
            host.maxChunk = chunk;
            TppScannerFree(&scanner);
            config.singleFinalMark = c.singleFinalMark;
            EXPECT_EQ(texts(scan(c.input)), c.units);
        }
    }
}

// An escape sequence without its leading ESC, and the control tokens it has to produce as
// controls() prints them; an empty string means no control token.
struct EscCase {
    std::string seq;
    std::string tokens;
};

TEST_F(PreprocScanTest, ShortEscapes) {
    // Numbers are read in full and clamped: R15 gives 9 and R0 gives 1, H10000001 gives 10000000,
    // and N values too large for 32 bits come out as -1, like 4294967295. SF3 packs into 131075 =
    // 2 × 65536 + 3 and sm12 into 65545 = 1 × 65536 + 9, with its digits also capped at 9. AF, ap
    // and @N give the character codes of F, p and N.
    const EscCase cases[] = {
        {"R5", "11:5"}, {"r15", "11:9"}, {"R0", "11:1"}, {"I3", "12:3"}, {"V0", "13:1"},
        {"S4", "14:4"}, {"SF3", "15:131075"}, {"sm12", "15:65545"}, {"W0", "16:0"},
        {"W12", "16:9"}, {"P0", "18:1"}, {"B3", "24:3"}, {"B77", "24:9"}, {"T7", "25:7"},
        {"T10", "25:9"}, {"Tc", "25:12"}, {"tF", "25:15"}, {"AF", "22:70"}, {"ap", "22:112"},
        {"N0", "26:0"}, {"N4294967295", "26:-1"}, {"N99999999999", "26:-1"}, {"N7", "26:7"},
        {"H0", "23:1"}, {"H60001", "23:60001"}, {"H10000000", "23:10000000"}, {"H10000001", "23:10000000"},
        {"\"", "6:0"}, {"@N", "9:78"}, {"@v", "9:118"}, {"@@", "9:64"}, {"M0", "10:0"},
        {"M1", "10:1"}, {"M7", "10:3"}, {"F", "17:0"}, {"C", ""}, {"E", ""},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.seq);
        host.input.clear(); host.inputAt = 0; TppScannerFree(&scanner);
        // The sequence sits between x and y, so the text "xy" shows that it left no text behind; E
        // is left out of that check because it ends the unit after x.
        auto us = scan("x" + E + c.seq + "y");
        EXPECT_EQ(controls(us), c.tokens);
        if (c.seq != "E") {
            EXPECT_EQ(texts(us), (Texts{"xy"}));
        }
    }
    host.input.clear(); host.inputAt = 0; TppScannerFree(&scanner);
    auto us = scan("x" + E + "R15y");
    // The rate token is the third node; it covers ESC R 1 5, four input characters from position
    // 1, and no output.
    ASSERT_EQ(us[0].nodes.size(), 3u);
    const TppMarkerNode& r = us[0].nodes[2];
    EXPECT_EQ(r.inPos, 1);
    EXPECT_EQ(r.inLen, 4);
    EXPECT_EQ(r.outPos, 1);
    EXPECT_EQ(r.outLen, 0);
}

TEST_F(PreprocScanTest, LongEscapes) {
    // Names are matched in any case, and blanks, tabs and line breaks may stand around the = sign;
    // text after the value is ignored. Unknown names, an empty command or a missing value give no
    // token, and so do state commands that leave a state unchanged, as SpellAndAddressStates shows
    // for a repeated PRON=ADDR.
    const EscCase cases[] = {
        {"RATE=5", "11:5"}, {" rate = 12 ", "11:9"}, {"\r\nRate=\n3", "11:3"}, {"PIT=0", "12:1"},
        {"VOL=3", "13:3"}, {"S=2", "14:2"}, {"SPK=F4", "15:131076"}, {"spk=m0", "15:65537"},
        {"WAIT=10", "16:9"}, {"RST", "17:0"}, {"BEEP=2", "24:2"}, {"TONE=12", "25:9"},
        {"TONE=b", "25:11"}, {"TONE=D", "25:13"}, {"ART=p", "22:112"}, {"MRK=123", "26:123"},
        {"MRK=4294967296", "26:-1"}, {"PAU=0", "23:1"}, {"PAU=120000", "23:120000"}, {"PAU=20000000", "23:10000000"},
        {"POS=j", "9:106"}, {"CHR=whisper", "21:8"}, {"CHR=Normal", "21:0"},
        {"CHR=NoProsody", "21:6"}, {"CHR=calm", "21:1"}, {"PRON=ADDR", "20:1"},
        {"PRON=STD", ""}, {"\"", "6:0"}, {"RATE=5 extra text", "11:5"}, {"FOO=1", ""},
        {"", ""}, {"RATE=", ""}, {"SPELL=OFF", ""}, {"RATE=\t5", "11:5"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.seq);
        host.input.clear(); host.inputAt = 0; TppScannerFree(&scanner);
        // The long form wraps the command in backslashes after ESC.
        auto us = scan("x" + E + "\\" + c.seq + "\\y");
        EXPECT_EQ(controls(us), c.tokens);
        EXPECT_EQ(texts(us), (Texts{"xy"}));
    }
    // The closing backslash extends the token over the whole sequence.
    host.input.clear(); host.inputAt = 0; TppScannerFree(&scanner);
    // ESC, the backslash, the 9 characters of "RATE=5 xx" and the closing backslash make 12
    // characters from position 1.
    auto us = scan("x" + E + "\\RATE=5 xx\\y");
    const TppMarkerNode& r = us[0].nodes[2];
    EXPECT_EQ(r.inPos, 1);
    EXPECT_EQ(r.inLen, 12);
}

TEST_F(PreprocScanTest, SpellAndAddressStates) {
    // SPELL=ON twice, in either case, gives one 19:1, and the second PRON=ADDR adds nothing: a
    // token comes only when a state changes.
    auto us = scan(E + "\\SPELL=ON\\a" + E + "\\spell=on\\b" + E + "\\SPELL=OFF\\c" + E +
                   "\\PRON=ADDR\\d" + E + "\\PRON=ADDR\\e");
    EXPECT_EQ(controls(us), "19:1 19:0 20:1");
    EXPECT_EQ(texts(us), (Texts{"abcde"}));
    // A reset ends spell mode and address pronunciation with tokens of their own.
    host.input.clear(); host.inputAt = 0; TppScannerFree(&scanner);
    // The tokens that end the states come before the reset's own token, spell first and then
    // address.
    us = scan(E + "\\SPELL=ON\\" + E + "\\PRON=ADDR\\a" + E + "Fb");
    EXPECT_EQ(controls(us), "19:1 20:1 19:0 20:0 17:0");
    EXPECT_EQ(TppScannerState(scanner).spell, 0);
    // A spell state in force opens every following unit.
    host.input.clear(); host.inputAt = 0; TppScannerFree(&scanner);
    us = scan(E + "\\SPELL=ON\\Ab. Cd.");
    ASSERT_GE(us.size(), 2u);
    // The 19:1 is repeated after the second head although no escape stands in that unit.
    EXPECT_EQ(us[1].tokens, "2:0 19:1 3:0");
    // Spell mode ended between two sentences: the next unit simply is not spelled.
    host.input.clear(); host.inputAt = 0; TppScannerFree(&scanner);
    us = scan(E + "\\SPELL=ON\\Ab. " + E + "\\SPELL=OFF\\Cd.");
    ASSERT_GE(us.size(), 2u);
    EXPECT_EQ(us[0].tokens, "2:0 19:1 3:0");
    // The OFF sequence stands between the units, so neither unit carries 19:0.
    EXPECT_EQ(us[1].tokens, "2:0 3:0");
    EXPECT_EQ(us[1].text, "Cd.");
}

TEST_F(PreprocScanTest, UnknownSequencesBecomeText) {
    // An unknown letter after ESC drops only the escape, so the letter and what follows become
    // text and words; the bracketed form does the same.
    EXPECT_EQ(texts(scan("x " + E + "Qabc y")), (Texts{"x Qabc y"}));
    host.input.clear(); host.inputAt = 0; TppScannerFree(&scanner);
    auto us = scan("x " + E + "[L=ITA] y");
    EXPECT_EQ(texts(us), (Texts{"x [L=ITA] y"}));
    EXPECT_EQ(us[0].tokens, "2:0 3:0 3:0 3:0");
    host.input.clear(); host.inputAt = 0; TppScannerFree(&scanner);
    // ESC M followed by a blank has no digits, so the M stays as text.
    EXPECT_EQ(texts(scan("x" + E + "M y")), (Texts{"xM y"}));
}

TEST_F(PreprocScanTest, PhoneticRegions) {
    // Inside an ESC /+ region escapes are not read, so ESC R stays in the text and its period ends
    // no unit; one unit results.
    auto us = scan("a " + E + "/+x" + E + "R. y" + E + "/+ b");
    ASSERT_EQ(us.size(), 1u);
    EXPECT_EQ(us[0].text, "a x" + E + "R. y b");
    EXPECT_EQ(controls(us), "5:33 5:16");
    const TppMarkerNode& end = us[0].nodes[us[0].nodes.size() - 2];
    ASSERT_EQ(end.kind, kTppTokRegion);
    EXPECT_EQ(end.inLen, 3);
    EXPECT_EQ(end.outLen, 3);

    // Input that ends inside the region closes it.
    host.input.clear(); host.inputAt = 0; TppScannerFree(&scanner);
    // ESC /~ opens another kind of region; the input ends without a closing sequence, yet the
    // closing token still comes and the last result is 0.
    us = scan("a " + E + "/~xy");
    EXPECT_EQ(controls(us), "5:48 5:16");
    EXPECT_EQ(us.back().result, 0);

    // ESC "/" toggles a phonetic region in the engine's alphabet.
    host.input.clear(); host.inputAt = 0; TppScannerFree(&scanner);
    us = scan("a " + E + "/h@l\tx" + E + "/ b");
    // Inside an ESC / region the tab and the @ stay as text.
    EXPECT_EQ(texts(us), (Texts{"a h@l\tx b"}));
    EXPECT_EQ(controls(us), "5:32 5:16");

    // A sentence mark in a phonetic region ends the unit; the next unit reopens the region.
    host.input.clear(); host.inputAt = 0; TppScannerFree(&scanner);
    // Unlike ESC /+, an ESC / region lets the period end the unit.
    us = scan(E + "/ab. cd" + E + "/");
    ASSERT_EQ(us.size(), 2u);
    EXPECT_EQ(us[0].text, "ab.");
    EXPECT_EQ(us[1].tokens, "2:0 5:32 5:16");
}

TEST_F(PreprocScanTest, EndOfInputInsideAnEscape) {
    // A lone ESC at the very end leaves only the text before it and returns the scanner to its
    // normal start condition.
    auto us = scan("abc " + E);
    EXPECT_EQ(texts(us), (Texts{"abc "}));
    EXPECT_EQ(TppScannerState(scanner).startCondition, kTppScNormal);
    host.input.clear(); host.inputAt = 0; TppScannerFree(&scanner);
    // A long sequence cut off by the end of input still acts when its value is complete; RATE
    // without = gives nothing.
    us = scan("abc " + E + "\\RATE=5");
    EXPECT_EQ(controls(us), "11:5");
    host.input.clear(); host.inputAt = 0; TppScannerFree(&scanner);
    us = scan("abc " + E + "\\RATE");
    EXPECT_EQ(controls(us), "");
}

TEST_F(PreprocScanTest, ControlsWithoutTextGetOneSpace) {
    // The single blank also keeps scan from taking this unit for the empty end unit.
    auto us = scan(E + "R5" + E + "\\MRK=9\\");
    ASSERT_EQ(us.size(), 1u);
    EXPECT_EQ(us[0].text, " ");
    EXPECT_EQ(us[0].tokens, "2:0 11:5 26:9");
}

TEST_F(PreprocScanTest, PendingTokensOpenTheNextUnit) {
    // ESC R5 after the sentence end is held back and comes out after the next unit's head; the
    // first unit's input ends at 4, where the second one starts.
    auto us = scan("Aa. " + E + "R5Bb.");
    ASSERT_EQ(us.size(), 2u);
    EXPECT_EQ(us[0].tokens, "2:0 3:0");
    EXPECT_EQ(us[1].tokens, "2:0 11:5 3:0");
    EXPECT_EQ(us[1].nodes[0].inPos, 4);
    EXPECT_EQ(us[0].nodes[0].inLen, 4);
}

TEST_F(PreprocScanTest, EndOfUnitAndSwitchEscapes) {
    // ESC E ends the unit after "a ", and the rest opens a new one.
    EXPECT_EQ(texts(scan("a " + E + "Eb")), (Texts{"a ", "b"}));
    host.input.clear(); host.inputAt = 0; TppScannerFree(&scanner);
    // ESC % takes the name up to the blank and puts it as a named token at the end of the unit,
    // which then ends with result 0; the blank stays for the next unit.
    auto us = scan("a " + E + "%VCITI_1$x b");
    ASSERT_GE(us.size(), 2u);
    EXPECT_EQ(us[0].result, 0);
    EXPECT_EQ(us[0].text, "a ");
    EXPECT_EQ(us[0].tokens, "2:0 3:0 1=VCITI_1$x");
    EXPECT_EQ(us[1].text, " b");
    // The long form leaves its closing backslash as text.
    host.input.clear(); host.inputAt = 0; TppScannerFree(&scanner);
    us = scan(E + "\\PP=de\\ b");
    // The name is the part between = and the backslash.
    EXPECT_EQ(us[0].tokens, "2:0 1=de");
    EXPECT_EQ(us[1].text, "\\ b");
}

TEST_F(PreprocScanTest, NoInputNowResumesWhereItStopped) {
    // The host gives nine characters, then reports that no more input is there for now.
    host.input = {{kTppReadData, "Hello wor"}, {kTppReadNoInputNow, ""}};
    Unit u = scanOne();
    // -1 with no text and no tokens: the partial word stays inside the scanner rather than being
    // returned.
    EXPECT_EQ(u.result, -1);
    EXPECT_EQ(u.text, "");
    EXPECT_EQ(u.tokens, "");
    host.input.push_back({kTppReadData, "ld. Next"});
    auto us = scan("");
    ASSERT_EQ(us.size(), 2u);
    EXPECT_EQ(us[0].text, "Hello world.");
    EXPECT_EQ(us[0].tokens, "2:0 3:0 3:0");
    // "wor" and "ld." join across the pause into a single word of six characters.
    EXPECT_EQ(us[0].nodes[2].inLen, 6);
    EXPECT_EQ(us[1].text, "Next");
}

TEST_F(PreprocScanTest, EndMarksAtTheEndOfAChunkAreDropped) {
    // The \x1a bytes that end the first chunk are dropped; the kTppReadEnd read still delivers
    // "cd".
    host.input = {{kTppReadData, "ab\x1a\x1a"}, {kTppReadEnd, "cd"}};
    EXPECT_EQ(texts(scan("")), (Texts{"abcd"}));
}

TEST_F(PreprocScanTest, WordLookupAttemptsInOrder) {
    scan("[Casa.]");
    // The token as given, then without brackets, then without the final period, then the last two
    // in lower case.
    EXPECT_EQ(asked, (std::vector<std::string>{"[Casa.]", "Casa.", "Casa", "casa.", "casa"}));
    // A not-found answer of 0 ends the attempts.
    asked.clear();
    // With missAnswer 0 the first miss stops the search after one form.
    missAnswer = 0;
    host.input.clear(); host.inputAt = 0; TppScannerFree(&scanner);
    scan("[Casa.]");
    EXPECT_EQ(asked.size(), 1u);
    // Spell mode and the word read mode look nothing up.
    asked.clear();
    host.input.clear(); host.inputAt = 0; TppScannerFree(&scanner);
    // Word read mode (ESC M1) and spell mode are both covered in one input.
    scan(E + "M1casa " + E + "M2" + E + "\\SPELL=ON\\casa");
    EXPECT_TRUE(asked.empty());
}

TEST_F(PreprocScanTest, DictionaryAnswersReplaceWords) {
    dictionary["NASA"] = "nasa";
    // The answers for pippo and topo wrap a core in the frame bytes shown; corto's answer holds
    // only the opening part of a frame, so corto stays as it is.
    dictionary["pippo"] = std::string("\x10/") + "pipo" + "/\x10";
    dictionary["topo"] = std::string("\x11/+") + "to:po" + "\x11/+";
    dictionary["corto"] = std::string("\x10/");  // too short for its frame
    auto us = scan("La NASA, (pippo) topo corto");
    ASSERT_EQ(us.size(), 1u);
    // NASA is replaced by its answer, and the framed answers leave only their cores, pipo and
    // to:po, in the text.
    EXPECT_EQ(us[0].text, "La nasa, (pipo) to:po corto");
    EXPECT_EQ(controls(us), "5:32 5:16 5:33 5:16");
    const auto& n = us[0].nodes;
    // (pippo) starts at input 9, output 9; its core starts one later.
    EXPECT_EQ(n[4].inPos, 10);
    EXPECT_EQ(n[4].outPos, 10);
    // "pippo" ends at input 15; its core "pipo" is one character shorter, so the output closes at
    // 14.
    EXPECT_EQ(n[5].inPos, 15);
    EXPECT_EQ(n[5].outPos, 14);
}

TEST_F(PreprocScanTest, DictionaryCommandIsLookedUpAndDropped) {
    // The whole sequence, ESC and backslashes included, goes to the dictionary as one word and
    // leaves no text.
    auto us = scan("a " + E + "\\PRN=[word]=[w3rd]\\b");
    EXPECT_EQ(texts(us), (Texts{"a b"}));
    EXPECT_NE(std::find(asked.begin(), asked.end(), E + "\\PRN=[word]=[w3rd]\\"), asked.end());
}

TEST_F(PreprocScanTest, RestoreChoosesTheStartCondition) {
    make();
    struct { int32_t region, readMode, mode, sc; } cases[] = {
        {16, 2, 0, kTppScNormal}, {16, 3, 2, kTppScTerminator}, {32, 2, 1, kTppScPhonetic},
        {32, 3, 3, kTppScTermPhonetic}, {33, 3, 0, kTppScPhonPlus}, {48, 0, 0, kTppScPhonTilde},
    };
    for (auto& c : cases) {
        // The arguments are region, spell, address and read mode, as the checks on spell here and
        // on address below show.
        TppScannerRestore(scanner, c.region, 1, 0, c.readMode);
        TppScanState st = TppScannerState(scanner);
        EXPECT_EQ(st.mode, c.mode);
        EXPECT_EQ(st.startCondition, c.sc);
        EXPECT_EQ(st.spell, 1);
    }
    // The region value 99, which is in no case above, gives the same start condition as 48.
    TppScannerRestore(scanner, 99, 0, 1, 2);
    EXPECT_EQ(TppScannerState(scanner).startCondition, kTppScPhonTilde);
    EXPECT_EQ(TppScannerState(scanner).address, 1);
}

TEST_F(PreprocScanTest, CreateNeedsItsResources) {
    // A copy, so each variant lacks one function while host.res stays whole.
    TppResourceTable r = host.res;
    r.fn[kTppResReadInput] = nullptr;
    EXPECT_EQ(TppScannerCreate(&r, nullptr), nullptr);
    r = host.res;
    r.fn[kTppResAlloc] = nullptr;
    EXPECT_EQ(TppScannerCreate(&r, nullptr), nullptr);
    // With failAfter at 0 the first allocation already fails, and creation has to return nullptr.
    host.failAfter = 0;
    EXPECT_EQ(TppScannerCreate(&host.res, nullptr), nullptr);
}

// Random bytes, escapes included, in random chunks with pauses: the scanner
// neither crashes nor hangs and gives all its memory back.
TEST_F(PreprocScanTest, RandomInputIsSurvived) {
    // A fixed seed makes every round repeatable.
    std::mt19937 rng(20261212);
    // Mostly characters that matter to the scanner; about one byte in three is drawn from all 256
    // values instead.
    const std::string alphabet = E + E + "\\\\==..:;!? \n\r\t\"'ARSTMPpr09/+~%@abc\xA0\x1a";
    for (int round = 0; round < 300; ++round) {
        std::string text;
        int len = static_cast<int>(rng() % 400);
        for (int i = 0; i < len; ++i)
            text += (rng() % 3) ? alphabet[rng() % alphabet.size()] : static_cast<char>(rng() % 256);
        host.input.clear();
        host.inputAt = 0;
        for (size_t at = 0; at < text.size();) {
            // Chunks of 1 to 64 bytes, with a no-input pause after about one chunk in four.
            size_t n = 1 + rng() % 64;
            host.input.push_back({kTppReadData, text.substr(at, n)});
            if (rng() % 4 == 0) host.input.push_back({kTppReadNoInputNow, ""});
            at += n;
        }
        TppScannerFree(&scanner);
        // make runs with no allocation failures; only the scanning after it may fail.
        host.failAfter = -1;
        make();
        // Every third round the host runs out of memory somewhere.
        host.failAfter = round % 3 == 0 ? static_cast<int>(rng() % 60) : -1;
        int calls = 0;
        for (;; ++calls) {
            // Once the count has run down to 0, about one check in eight sets a new count from 0
            // to 19.
            if (host.failAfter == 0 && rng() % 8 == 0) host.failAfter = static_cast<int>(rng() % 20);
            if (calls >= 100000) {
                // On a hang the input is written to a file so the round can be replayed, and the
                // scanner state goes into the failure message.
                FILE* f = std::fopen("/tmp/scan_hang.txt", "wb");
                std::fwrite(text.data(), 1, text.size(), f);
                std::fclose(f);
                TppScanState st = TppScannerState(scanner);
                FAIL() << "round " << round << " sc " << st.startCondition << " mode " << st.mode
                       << " ret " << st.returnCondition << " in " << st.inPos << " of " << text.size();
            }
            Unit u = scanOne();
            // A chunk of nothing but end-of-file marks also ends the text.
            if (u.result == 0 && (u.text.empty() || host.inputAt >= host.input.size())) break;
        }
    }
}

}  // namespace

namespace {

// The settings that the other language builds change.
TEST_F(PreprocScanTest, BuildVariants) {
    // Without address rules an e-mail address gets no region tokens.
    config.addressRules = false;
    EXPECT_EQ(controls(scan("Da a@b.it, poi")), "");

    host.input.clear(); host.inputAt = 0; TppScannerFree(&scanner);
    // Only space and no-break space count as blanks, so the tab is no word break; it is dropped
    // and joins "uno" and "due".
    config.blanksNormal = kTppBlankSpace | kTppBlankNbsp;
    auto us = scan("uno\tdue tre");
    EXPECT_EQ(texts(us), (Texts{"unodue tre"}));
    EXPECT_EQ(us[0].tokens, "2:0 3:0 3:0");  // the tab joins the words

    host.input.clear(); host.inputAt = 0; TppScannerFree(&scanner);
    // Names are lowered before the compare, so "TeXt" and "Text" match the inert name and give no
    // token, while "ITA" becomes the named token "ita".
    config.lowerSwitchName = true;
    config.inertSwitchName = "text";
    us = scan("a" + E + "%TeXt b" + E + "\\PP=Text\\c" + E + "%ITA d");
    ASSERT_GE(us.size(), 2u);
    EXPECT_EQ(us[0].text, "a bc");
    EXPECT_EQ(us[0].tokens, "2:0 3:0 3:0 1=ita");

    host.input.clear(); host.inputAt = 0; TppScannerFree(&scanner);
    asked.clear();
    config.lookUpAlways = true;
    config.asciiWordChars = true;
    // lookUpAlways makes the scanner look the word up despite ESC M1 and spell mode; with
    // asciiWordChars the byte C0 is no word character, so the stripped forms end at "Citt".
    scan(E + "M1" + E + "\\SPELL=ON\\[Citt\xC0]");
    EXPECT_EQ(asked, (std::vector<std::string>{"[Citt\xC0]", "Citt", "citt"}));

    // The kinds a build numbers differently.
    host.input.clear(); host.inputAt = 0; TppScannerFree(&scanner);
    // Every kind from 1 to 26 is raised by one, so head 2, word 3, rate 11 and switch 1 come out
    // as 3, 4, 12 and 2.
    for (int k = 1; k < 27; ++k) config.kinds[k] = k + 1;
    us = scan("Ab " + E + "R3" + E + "%sv");
    EXPECT_EQ(us[0].tokens, "3:0 4:0 12:3 2=sv");
}

TEST_F(PreprocScanTest, OwnReaderInPlaceOfTheResource) {
    struct Src {
        std::string text;
        // Hands out at most count bytes from the front of text, removes them, and reports
        // kTppReadEnd once nothing is left.
        static int32_t read(void* user, char* buf, uint32_t* count) {
            auto* s = static_cast<Src*>(user);
            uint32_t n = std::min<uint32_t>(*count, static_cast<uint32_t>(s->text.size()));
            std::memcpy(buf, s->text.data(), n);
            s->text.erase(0, n);
            *count = n;
            return n ? kTppReadData : kTppReadEnd;
        }
    } src{"Uno. Due"};
    config.read = &Src::read;
    config.readUser = &src;
    config.readChunk = 3;
    // With the host's read resource removed, the text can only come in through config.read.
    host.res.fn[kTppResReadInput] = nullptr;
    EXPECT_EQ(texts(scan("")), (Texts{"Uno.", "Due"}));
}

}  // namespace
