// The Swedish scanner: passages, host input markers, address lookups, the
// unit cap and the Swedish token numbers.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "sws_tpp.h"
#include "sws_test_host.h"

namespace {

using namespace sws;

// One scanner token as the tests compare it. The defaulted == lets EXPECT_EQ compare single tokens
// and whole vectors of them field by field.
struct Tok {
    int32_t kind, inPos, inLen, outPos, outLen, value;
    bool operator==(const Tok&) const = default;
};

// Lets gtest print a failing token as {kind,inPos,inLen,outPos,outLen,value} instead of as raw
// bytes.
std::ostream& operator<<(std::ostream& os, const Tok& t) {
    return os << "{" << t.kind << "," << t.inPos << "," << t.inLen << "," << t.outPos << ","
              << t.outLen << "," << t.value << "}";
}

// Everything one TppScan call produced: its return code, the text from readPos on, and copies of
// the tokens taken before the list is freed.
struct Unit {
    int32_t result;
    std::string text;
    std::vector<Tok> tokens;
    // Gives only the kinds, in list order, for checks on order that ignore positions.
    std::vector<int32_t> kinds() const {
        std::vector<int32_t> k;
        for (const Tok& t : tokens) k.push_back(t.kind);
        return k;
    }
    // Returns the first token of that kind, or nullptr if there is none. The pointer points into
    // this Unit's vector, so it is valid only while the vector is unchanged.
    const Tok* first(int32_t kind) const {
        for (const Tok& t : tokens)
            if (t.kind == kind) return &t;
        return nullptr;
    }
};


// Templated on the host so the same scan helpers run against the plain input host and against
// MarkedHost, which hands over marker records with the text.
template <class Host>
class Scanning : public ::testing::Test {
protected:
    // Supplies the scanner's resources and keeps the set of live allocations that TearDown checks.
    Host host;
    TppScanner* scanner = nullptr;
    std::string answerFor, answer;  // the dictionary knows one word

    void SetUp() override {
        // The dictionary callback is registered before host.res goes to TppScannerCreate. The
        // fixture itself is the user data, so the static lookup can reach answerFor and answer.
        host.res.set(kTppResDictLookup, &lookup, reinterpret_cast<TppUserData>(this));
        scanner = TppScannerCreate(&host.res, &SwsScanConfig());
        ASSERT_NE(scanner, nullptr);
        // The address test also calls Reset with true between its inputs, and the marker test
        // calls it with false.
        TppScannerReset(scanner, true);
    }
    // The scanner is freed first. After that every host allocation must have come back and
    // TppRefCount must be zero, so any leaked token, text or scanner state fails the test.
    void TearDown() override {
        TppScannerFree(&scanner);
        EXPECT_TRUE(host.live.empty());
        EXPECT_EQ(TppRefCount(), 0u);
    }
    // Returns -1 unless the word equals answerFor exactly, and an empty answerFor never matches.
    // On a match it copies the answer's bytes without a terminator, stores their count in *len and
    // returns 1.
    static int32_t lookup(TppUserData user, const char* word, char* out, int32_t* len) {
        auto* t = reinterpret_cast<Scanning*>(user);
        if (t->answerFor.empty() || t->answerFor != word) return -1;
        std::memcpy(out, t->answer.data(), t->answer.size());
        *len = static_cast<int32_t>(t->answer.size());
        return 1;
    }
    // Makes one TppScan call with a fresh TppText, copies out the text and tokens, then frees
    // both. This keeps TearDown's leak checks valid after each call.
    Unit scan() {
        Unit u;
        TppText* text = TppTextCreate(&host.res);
        TppTokenList list;
        u.result = TppScan(scanner, text, &list);
        // If no text was made, text->text can be null, and u.text then stays empty.
        if (text->text) u.text = text->text + text->readPos;
        for (TppMarkerNode* n = list.first; n; n = TppTokenNext(n))
            u.tokens.push_back({n->kind, n->inPos, n->inLen, n->outPos, n->outLen, n->value});
        TppTokenListFree(&list, &host.res);
        TppTextFree(&text);
        return u;
    }
    // The units up to the end of the input; the empty last call after a
    // sentence end is left out.
    std::vector<Unit> scanAll() {
        // Keeps calling while scan returns a positive value. In these tests that is 1 when a unit
        // was cut and more input follows, and 0 at the end. The 1000-call limit stops a scanner
        // that never ends from hanging the test.
        std::vector<Unit> all;
        for (int i = 0; i < 1000; ++i) {
            all.push_back(scan());
            if (all.back().result <= 0) break;
        }
        // Only a trailing unit that returned 0, has no text and carries at most its unit token is
        // dropped, and never the only unit.
        if (all.size() > 1 && all.back().result == 0 && all.back().text.empty() &&
            all.back().tokens.size() <= 1)
            all.pop_back();
        return all;
    }
};

class SwsScanner : public Scanning<TppTestHost> {
protected:
    // Queues the string as one data chunk. The host's reader hands the chunks over in order.
    void feed(const std::string& s) { host.input.push_back({kTppReadData, s}); }
};

// Gets its input only through MarkedHost's chunks and its readMarked entry.
class SwsMarkedScanner : public Scanning<MarkedHost> {};

TEST_F(SwsScanner, PassageCopiesItsTextAndInterpretsNothing) {
    // ESC [te] opens a passage (value 1) and ESC [\Te] closes it (value 0), and the letters match
    // in either case. Inside the passage, ESC R5 is copied as text and makes no rate token.
    feed("Ja \x1B[te]x\x1BR5 y\x1B[\\Te] nej.");
    std::vector<Unit> u = scanAll();
    ASSERT_EQ(u.size(), 1u);
    EXPECT_EQ(u[0].text, "Ja x\x1BR5 y nej.");
    EXPECT_EQ(u[0].kinds(), (std::vector<int32_t>{kSwsUnit, kSwsWord, kSwsPassage, kSwsPassage, kSwsWord}));
    // The opener's five bytes start at input 3 but take no output. Input goes 3 + 5 = 8, then 6
    // passage bytes up to the closer at 14. Output goes 3 + 6 = 9.
    EXPECT_EQ(u[0].tokens[2], (Tok{kSwsPassage, 3, 5, 3, 0, 1}));
    EXPECT_EQ(u[0].tokens[3], (Tok{kSwsPassage, 14, 6, 9, 0, 0}));
    EXPECT_EQ(u[0].first(kSwsRate), nullptr);
}

TEST_F(SwsScanner, AnOpenBracketThatIsNoPassageIsText) {
    // [TX] is no passage tag, so only the ESC byte is removed and the bracketed text stays.
    feed("a \x1B[TX] b");
    std::vector<Unit> u = scanAll();
    ASSERT_EQ(u.size(), 1u);
    EXPECT_EQ(u[0].text, "a [TX] b");
    EXPECT_EQ(u[0].first(kSwsPassage), nullptr);
}

TEST_F(SwsScanner, InputEndingInsideAPassageClosesIt) {
    feed("Hej \x1B[TE]abc");
    std::vector<Unit> u = scanAll();
    ASSERT_EQ(u.size(), 1u);
    EXPECT_EQ(u[0].result, 0);
    EXPECT_EQ(u[0].text, "Hej abc");
    // The scanner closes the passage itself with a zero-length token at the input end. That is
    // input 4 + 5 + 3 = 12 and output 7, the length of "Hej abc".
    EXPECT_EQ(u[0].tokens.back(), (Tok{kSwsPassage, 12, 0, 7, 0, 0}));
}

TEST_F(SwsScanner, APassageAfterASentenceMarkOpensTheNextUnit) {
    // The unit ends at "Hej." with result 1. The blank before the passage appears in neither text,
    // and the second unit starts with the passage opening.
    feed("Hej. \x1B[TE]abc\x1B[\\TE]");
    std::vector<Unit> u = scanAll();
    ASSERT_EQ(u.size(), 2u);
    EXPECT_EQ(u[0].result, 1);
    EXPECT_EQ(u[0].text, "Hej.");
    EXPECT_EQ(u[1].text, "abc");
    EXPECT_EQ(u[1].kinds(), (std::vector<int32_t>{kSwsUnit, kSwsPassage, kSwsPassage}));
}

TEST_F(SwsScanner, ControlsAloneUseTheSwedishKinds) {
    feed("\x1BR5\x1BM1");
    std::vector<Unit> u = scanAll();
    ASSERT_EQ(u.size(), 1u);
    // The read mode goes at the end of the input, the rate stays with a space.
    EXPECT_EQ(u[0].kinds(), (std::vector<int32_t>{kSwsUnit, kSwsRate}));
    EXPECT_EQ(u[0].text, " ");
}

TEST_F(SwsScanner, ALongTextIsCutAfterTheWordThatPassesTheCap) {
    std::string text;
    while (text.size() < 2100) text += "abcdefg ";
    feed(text);
    std::vector<Unit> u = scanAll();
    ASSERT_EQ(u.size(), 2u);
    EXPECT_EQ(u[0].result, 1);
    EXPECT_EQ(u[0].text.size(), 2007u);  // 250 words and their blanks, then one more word
    EXPECT_EQ(u[0].text.substr(2000), "abcdefg");
    // The two units share the text with nothing lost or doubled. The blank after the cut word
    // starts the second unit, which holds 2104 - 2007 = 97 bytes.
    EXPECT_EQ(u[0].text.size() + u[1].text.size(), text.size());
    EXPECT_EQ(u[1].tokens[0].inPos, 2007);
}

// A passage is never cut at the Swedish cap, but one longer than the
// host's allocator gives is: closed at the cut and opened again after it.
TEST_F(SwsScanner, APassagePastTheHostsLimitIsCutAndReopened) {
    // Host allocations are capped at 32000 bytes, below the 40000-byte passage, so the passage has
    // to be split.
    host.maxAlloc = 32000;
    const std::string body(40000, 'x');
    feed("\x1B[TE]" + body + "\x1B[\\TE]");
    std::vector<Unit> u = scanAll();
    ASSERT_GE(u.size(), 2u);
    std::string all;
    for (const Unit& x : u) {
        // Traces how many bytes came before the unit being checked, so a failure can be located.
        SCOPED_TRACE(all.size());
        all += x.text;
        EXPECT_LT(x.text.size(), 32000u);
        int open = 0;
        for (const Tok& t : x.tokens)
            if (t.kind == kSwsPassage) open += t.value == 1 ? 1 : -1;
        EXPECT_EQ(open, 0);
        // Token 0 is the unit head, so every piece must start by reopening the passage.
        EXPECT_EQ(x.tokens.at(1).kind, kSwsPassage);
    }
    // EXPECT_TRUE with the size avoids printing two 40000-byte strings on failure.
    EXPECT_TRUE(all == body) << all.size();
}

TEST_F(SwsScanner, TheCapCutsPhoneticTextButNoPassage) {
    std::string run;
    while (run.size() < 2100) run += "abcdefg ";
    // ESC / opens the phonetic region. The first run is cut at the cap as in the plain test, and
    // the second run sits inside a passage.
    feed("\x1B/" + run + "\x1B[TE]" + run + "\x1B[\\TE]");
    std::vector<Unit> u = scanAll();
    ASSERT_EQ(u.size(), 2u);
    EXPECT_EQ(u[0].text.size(), 2007u);
    // The next unit goes on in the phonetic region, and its passage is whole.
    EXPECT_EQ(u[1].tokens[1].kind, kSwsRegion);
    EXPECT_EQ(u[1].tokens[1].value, kTppRegionPhonetic);
    // The second unit holds the 97 leftover bytes of the first run, then the whole passage text,
    // and it ends the input with result 0.
    EXPECT_EQ(u[1].text.size(), 97u + run.size());
    EXPECT_EQ(u[1].result, 0);
}

TEST_F(SwsScanner, AddressesAreLookedUpAndSpelledOnesGetNoRegion) {
    // The first input's address matches the dictionary word, so it is replaced by the answer and
    // gets no region.
    answerFor = "per@exempel.se";
    answer = "Per p\xE5 exempel";
    feed("Skriv till per@exempel.se nu");
    std::vector<Unit> u = scanAll();
    ASSERT_EQ(u.size(), 1u);
    EXPECT_EQ(u[0].text, "Skriv till Per p\xE5 exempel nu");
    EXPECT_EQ(u[0].first(kSwsRegion), nullptr);

    // Between inputs the scanner is reset and the host's queue is emptied and rewound, so the next
    // scanAll reads only the new text.
    TppScannerReset(scanner, true);
    host.input.clear();
    host.inputAt = 0;
    // With spelling on, the same address stays as written and gets no region, even though the
    // lookup would match it.
    feed("\x1B\\SPELL=ON\\per@exempel.se");
    u = scanAll();
    ASSERT_EQ(u.size(), 1u);
    EXPECT_EQ(u[0].text, "per@exempel.se");
    EXPECT_EQ(u[0].first(kSwsRegion), nullptr);

    TppScannerReset(scanner, true);
    host.input.clear();
    host.inputAt = 0;
    // This address is unknown to the dictionary, so it is kept and marked with an e-mail region.
    feed("till ola@exempel.se nu");
    u = scanAll();
    ASSERT_EQ(u.size(), 1u);
    ASSERT_NE(u[0].first(kSwsRegion), nullptr);
    EXPECT_EQ(u[0].first(kSwsRegion)->value, kTppRegionEmail);
}

TEST_F(SwsMarkedScanner, MarkersFallOnTheirCharacterAndRebaseWhatFollows) {
    // The host's text had "XX" in front that it did not hand over, so its
    // positions run two ahead of the scanner's.
    lce::TtsMrkNode* inWord = host.record(4, 1, 2, 101);      // the 'j' of "Hej"
    lce::TtsMrkNode* inEscape = host.record(10, 1, 8, 102);   // inside ESC R5
    host.chunks.push_back({kTppReadEnd, "Hej du \x1BR5 bra", {inWord, inEscape}});
    std::vector<Unit> u = scanAll();
    ASSERT_EQ(u.size(), 1u);
    EXPECT_EQ(u[0].text, "Hej du  bra");
    const uint32_t h1 = lce::TtsMrkHandleOf(&host.pool, inWord);
    const uint32_t h2 = lce::TtsMrkHandleOf(&host.pool, inEscape);
    // Tokens before the first marker keep the scanner's positions ("Hej" at 0). After it, input
    // positions are rebased by 2: "du" 4 becomes 6, the escape 7 becomes 9, "bra" 11 becomes 13,
    // and the unit length 14 becomes 16. The marker inside the escape lands on the escape's output
    // position 7, before the rate token.
    EXPECT_EQ(u[0].tokens, (std::vector<Tok>{
                               {kSwsUnit, 0, 16, 0, 11, 0},
                               {kSwsWord, 0, 3, 0, 3, 0},
                               {kSwsInput, 4, 1, 2, 0, static_cast<int32_t>(h1)},
                               {kSwsWord, 6, 2, 4, 2, 0},
                               {kSwsInput, 10, 1, 7, 0, static_cast<int32_t>(h2)},
                               {kSwsRate, 9, 3, 7, 0, 5},
                               {kSwsWord, 13, 3, 8, 3, 0},
                           }));
    // The link that readMarked set between the two records is cleared once the scanner has taken
    // them.
    EXPECT_EQ(inWord->next, 0u);
}

TEST_F(SwsMarkedScanner, WithoutMarkersPositionsAreTheScannersOwn) {
    host.chunks.push_back({kTppReadData, "Hej du. ", {}});
    host.chunks.push_back({kTppReadEnd, "Ja.", {}});
    std::vector<Unit> u = scanAll();
    ASSERT_EQ(u.size(), 2u);
    // The second chunk's unit starts at input 8, after the 8 bytes of "Hej du. ". Its output
    // starts at 7 because the blank after the first sentence is not output.
    EXPECT_EQ(u[1].tokens[0], (Tok{kSwsUnit, 8, 3, 7, 3, 0}));
}

TEST_F(SwsMarkedScanner, MarkersBeforeATokenAtTheSamePlaceComeFirst) {
    lce::TtsMrkNode* a = host.record(0, 0, 0, 1);
    lce::TtsMrkNode* b = host.record(0, 0, 0, 2);
    host.chunks.push_back({kTppReadEnd, "Hej", {a, b}});
    std::vector<Unit> u = scanAll();
    ASSERT_EQ(u.size(), 1u);
    // Both markers at position 0 come before the word there, in chain order.
    EXPECT_EQ(u[0].kinds(), (std::vector<int32_t>{kSwsUnit, kSwsInput, kSwsInput, kSwsWord}));
    EXPECT_EQ(u[0].tokens[1].value, static_cast<int32_t>(lce::TtsMrkHandleOf(&host.pool, a)));
}

TEST_F(SwsMarkedScanner, AMarkerBeyondTheTextIsDroppedWithoutTouchingTheRecord) {
    // Scan position 50 lies beyond the 3-byte text, so this marker never becomes a token.
    lce::TtsMrkNode* later = host.record(50, 1, 50, 7);  // never reached
    host.chunks.push_back({kTppReadData, "Hej", {later}});
    // A single scan, because this chunk ends with kTppReadData rather than kTppReadEnd.
    std::vector<Unit> u{scan()};
    EXPECT_EQ(u[0].first(kSwsInput), nullptr);
    TppScannerReset(scanner, false);  // drops the pending marker's token only
    EXPECT_EQ(later->data, 7u);
}

TEST_F(SwsMarkedScanner, AChainThatLoopsIsTakenOnce) {
    lce::TtsMrkNode* a = host.record(0, 0, 0, 1);
    lce::TtsMrkNode* b = host.record(1, 0, 1, 2);
    host.chunks.push_back({kTppReadEnd, "Hej", {a, b}});
    b->next = lce::TtsMrkHandleOf(&host.pool, a);  // set again after the reader links them
    struct Loop {
        // Calls the normal reader and then links the chain's second record back to its first, so
        // the chain the scanner gets runs a, b, a and so on without end.
        static int32_t read(TppUserData user, char* buffer, uint32_t* count, lce::TtsMrkNode** chain) {
            auto* h = static_cast<MarkedHost*>(TppTestHost::self(user));
            const int32_t r = MarkedHost::readMarked(user, buffer, count, chain);
            if (*chain) {
                lce::TtsMrkNode* second = h->next(*chain);
                second->next = lce::TtsMrkHandleOf(&h->pool, *chain);
            }
            return r;
        }
    };
    // Replaces MarkedHost's reader entry with the looping one, under the same host id.
    host.res.set(kTppResReadMarked, &Loop::read, host.id());
    Unit u = scan();
    // Each record is taken once. b, at scan position 1 inside "Hej", follows the word as inWord
    // did in the earlier test, and both links end up cleared.
    EXPECT_EQ(u.kinds(), (std::vector<int32_t>{kSwsUnit, kSwsInput, kSwsWord, kSwsInput}));
    EXPECT_EQ(a->next, 0u);
    EXPECT_EQ(b->next, 0u);
}

TEST_F(SwsMarkedScanner, ARecordOfNoPoolIsNotTaken) {
    // This record comes from no pool, so the scanner emits no input token for it but still scans
    // the text.
    lce::TtsMrkNode stray{};
    host.chunks.push_back({kTppReadEnd, "Hej", {}});
    host.chunks[0].records.push_back(&stray);
    Unit u = scan();
    EXPECT_EQ(u.first(kSwsInput), nullptr);
    EXPECT_EQ(u.text, "Hej");
}

// Asks the Swedish abbreviation list whether the whole key is an entry, passing 1 and the key's
// length as the bounds.
bool abbreviation(std::string key) {
    TppWordWork work{};
    work.text = key.data();
    return TppAbbrevLookup(TppAbbrevSWS, work, 1, static_cast<uint16_t>(key.size()));
}

// Writes the code in decimal, for example 106 for 'j', into buf. On a hit the lookup overwrites
// buf with the name and sets last to its length. A miss gives an empty string.
std::string nameOf(unsigned code) {
    char buf[kTppWorkCodes + 8];
    const int n = std::snprintf(buf, sizeof buf, "%u", code);
    TppWordWork work{};
    work.text = buf;
    uint16_t last = static_cast<uint16_t>(n);
    if (!TppCharNameLookup(TppCharNamesSWS, work, 1, last, sizeof buf - 1)) return "";
    return std::string(buf, last);
}

TEST(SwsWordLists, AbbreviationsUpToElevenCharacters) {
    // With maxKeyLen 11, a 12-character key is rejected whatever its text. Keys match exactly,
    // including the final dot.
    EXPECT_EQ(TppAbbrevSWS.maxKeyLen, 11);
    EXPECT_EQ(TppAbbrevSWS.codeBits, 6);
    EXPECT_TRUE(abbreviation("t.ex."));
    EXPECT_TRUE(abbreviation("f.\xF6."));
    EXPECT_TRUE(abbreviation("fr.o.m."));
    EXPECT_FALSE(abbreviation("t.ex"));
    EXPECT_FALSE(abbreviation("hej."));
    EXPECT_FALSE(abbreviation("fr.o.m.fr.o"));   // 11 characters, no such key
    EXPECT_FALSE(abbreviation("fr.o.m.t.ex."));  // 12 characters: never
}

TEST(SwsWordLists, CharacterNamesForEveryCodeButEleven) {
    EXPECT_EQ(TppCharNamesSWS.nameOffsetBits, 11);
    EXPECT_EQ(TppCharNamesSWS.plainMark, 0);
    EXPECT_EQ(nameOf('j'), "ji");
    EXPECT_EQ(nameOf(0xE5), "\xE5");
    EXPECT_EQ(nameOf(' '), "mellanslag");
    EXPECT_EQ(nameOf(0xB2), "upph\xF6jt-tv\xE5");
    int named = 0;
    for (unsigned c = 32; c < 256; ++c)
        if (!nameOf(c).empty()) ++named;
    // Of the 224 codes from 32 to 255, all but 11 have a name, and 127 and 160 are among those 11.
    EXPECT_EQ(named, 213);
    EXPECT_EQ(nameOf(127), "");
    EXPECT_EQ(nameOf(160), "");
}

}  // namespace
