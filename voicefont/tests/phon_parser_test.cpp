// The phonetic input parser and the chunker on the synthetic voice
// (alphabet # a i s k m ?, differentiators + and ~, PL records 1 "#ki#" and
// 2 "#ma#", border symbol #).
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "synthetic_voice.h"
#include "vc_test_env.h"
#include "voicefont/phon_parser.h"

namespace {

struct SeqDeleter {
    void operator()(CPhonSeq* s) const { delete s; }
};

// The symbols of all entries as one string, so a parse can be compared with a literal such as
// "#as#".
std::string symbols(const CPhonSeq* s) {
    std::string out;
    for (const PhonEntry& e : s->entries) out.push_back(char(e.symbol));
    return out;
}

// One value per entry as float, so times and rates keep their fractions while accents, flags and
// tones fit the same V literal.
template <typename F>
std::vector<float> each(const CPhonSeq* s, F f) {
    std::vector<float> v;
    for (const PhonEntry& e : s->entries) v.push_back(float(f(e)));
    return v;
}

using V = std::vector<float>;

// Each test builds the synthetic voice afresh, writes it to the environment's directory and opens
// it; the parser is created on the opened voice's context and needs its alphabet and
// differentiators loaded, each load returning 1, before any parse.
class PhonParser : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(vftest::write(vftest::build(vftest::manifest()), env.dir()));
        rec.reset(vftest::open(env.dir()));
        ASSERT_TRUE(rec);
        parser = CPhonStringParserCreate(rec->context);
        ASSERT_EQ(ParserSetAlphabet(parser, rec->context), 1);
        ASSERT_EQ(ParserSetDifferentiators(parser, rec->context), 1);
    }
    void TearDown() override { CPhonStringParserFree(parser); }

    // The result of parsing the first sentence of `text` into `seq`.
    int parse(const std::string& text) {
        ParserSetInput(parser, text);
        return ParsePhonString(parser, &seq);
    }

    vctest::TestEnv env;
    vftest::Record rec;
    CPhonStringParser* parser = nullptr;
    // Reused by every parse in a test, so each parse is expected to replace what the previous one
    // left.
    CPhonSeq seq;
};

TEST_F(PhonParser, SentencesTagsGroupsAndErrors) {
    struct Case {
        const char* name;
        std::string text;
        int result;
        std::string symbols = "";
        uint32_t mode = 0;
        uint32_t type = 0;
        V times = {};
        float length = 0;
    };
    // Result 1 is a parsed sentence, 0 an error, 2 no complete sentence left. Mode is 1 without
    // timing groups, 2 when only some phonemes have one, 3 when all do and the last carries at
    // least two pitch points. A type tag is accepted only before any phoneme, group or forced unit
    // and not straight after another tag. Times are -1 where unknown; in the complete case they
    // run 10, then 10 + 20 = 30, and with no group on the last phoneme the length stays 0.
    const Case cases[] = {
        {"plain", "#a-s#<", 1, "#as#", 1},
        {"question tag", "\\TQ\\#as#<", 1, "#as#", 1, kSentenceQuestion},
        {"word tag", "\\TW\\ #a#<", 1, "#a#", 1, kSentenceWord},
        {"type tag after a phoneme", "#\\TQ\\as#<", 0},
        {"type tag after a group", "#[10]\\TQ\\a<", 0},
        {"type tag after a forced unit", "{{1}}\\TQ\\#<", 0},
        {"two tags in a row", "\\TQ\\\\r1.5\\#a#<", 0},
        {"unknown tag", "\\Z1\\#a#<", 0},
        {"unterminated tag", "#a\\TQ<", 0},
        {"rate without a number", "#a\\rfast\\#<", 0},
        {"rate not finite", "#a\\rinf\\#<", 0},
        {"complete groups, two pitch points", "#[10]a[20]#[30 (0,400) (20,480)]<", 1, "#a#", 3, 0, {-1, 10, 30}, 60},
        {"complete groups, one pitch point", "#[10]a[20]#[30 (0,400)]<", 0},
        {"complete groups, no pitch point", "#[10]a[20]#[30]<", 0},
        {"groups after some phonemes", "#[10]a#[30]<", 1, "#a#", 2, 0, {-1, 10, -1}, 30},
        {"incomplete with pitch points", "#[10]a#[30 (0,400)]<", 0},
        {"incomplete: unset final mark is 0", "#[10]a[20]#<", 1, "#a#", 2, 0, {-1, 10, 30}, 0},
        {"group before the first phoneme", "[10]#a#<", 0},
        {"pitch points going back", "#[10]a[5]#[30 (20,400) (10,480)]<", 0},
        {"group with text", "#[10 x]a<", 0},
        {"group without its end", "#[10 a<", 0},
        {"group with a lone number of a pair", "#[10 (5)]a<", 0},
        {"character outside the alphabet", "#aQ#<", 0},
        {"control character", std::string("#a\t#<"), 0},
        {"no end mark", "#as#", 2},
        {"empty input", "", 2},
        {"blanks only", " \n ", 2},
        {"no phonemes", "<", 1, "", 1},
        {"the extra phoneme x", "#x#<", 1, "#x#", 1},
    };
    // Only accepted sentences have their content checked, and times and length only where a case
    // lists them.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(parse(c.text), c.result);
        if (c.result != 1) continue;
        EXPECT_EQ(symbols(&seq), c.symbols);
        EXPECT_EQ(PhonSeqMode(&seq), c.mode);
        EXPECT_EQ(PhonSeqSentenceType(&seq), c.type);
        if (!c.times.empty()) {
            EXPECT_EQ(each(&seq, [](const PhonEntry& e) { return e.time; }), c.times);
            EXPECT_EQ(PhonSeqLength(&seq), c.length);
        }
    }
}

TEST_F(PhonParser, RateTags) {
    // A rate tag is stored on the phoneme after it: 1.4 lands on i at index 3, and every other
    // entry keeps -1.
    ASSERT_EQ(parse("#as\\r1.4\\i#<"), 1);
    EXPECT_EQ(each(&seq, [](const PhonEntry& e) { return e.rate; }), (V{-1, -1, 1.4f, -1, -1}));
    ASSERT_EQ(parse("\\r2\\#a#<"), 1);  // before the first phoneme: nobody's
    EXPECT_EQ(each(&seq, [](const PhonEntry& e) { return e.rate; }), (V{-1, -1, -1}));
}

TEST_F(PhonParser, Sentences) {
    // Each '<' closes one sentence of the same input, and the question tag belongs to the first
    // only; a third call finds nothing left and returns 2.
    ParserSetInput(parser, "\\TQ\\#a#< #s#<");
    ASSERT_EQ(ParsePhonString(parser, &seq), 1);
    EXPECT_EQ(symbols(&seq), "#a#");
    ASSERT_EQ(ParsePhonString(parser, &seq), 1);
    EXPECT_EQ(symbols(&seq), "#s#");
    EXPECT_EQ(PhonSeqSentenceType(&seq), kSentenceStatement);  // each sentence starts as a statement
    EXPECT_EQ(ParsePhonString(parser, &seq), 2);
}

TEST_F(PhonParser, Limits) {
    // 1024 phonemes fit and 1025 are refused; a last group with 2048 pitch points is accepted in
    // mode 3, and one point more is refused.
    EXPECT_EQ(parse(std::string(1024, 'a') + "<"), 1);
    EXPECT_EQ(PhonSeqCount(&seq), 1024);
    EXPECT_EQ(parse(std::string(1025, 'a') + "<"), 0);
    std::string points;
    for (int i = 0; i < 2048; ++i) points += " (" + std::to_string(i) + ",400)";
    EXPECT_EQ(parse("#[10]a[3000" + points + "]<"), 1);
    EXPECT_EQ(PhonSeqMode(&seq), 3u);
    EXPECT_EQ(parse("#[10]a[3000" + points + " (3000,400)]<"), 0);
}

TEST_F(PhonParser, Features) {
    struct Case {
        const char* text;
        V accent, prominence, tone, differentiator, final, initial;
    };
    // One row per input; one value per phoneme.
    const Case cases[] = {
        // A single word: the apostrophe is primary.
        {"#'ka-sa#<", {1, 2, 2, 1, 1, 1}, {0, 3, 3, 0, 0, 0}, {0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0},
         {1, 0, 1, 0, 1, 1}, {1, 1, 0, 1, 0, 1}},
        // Two words: it is only stress.
        {"#'ka*sa#<", {1, 1, 1, 1, 1, 1}, {0, 2, 2, 2, 2, 0}, {}, {}, {}, {}},
        // The double quote is always primary, the grave accent secondary.
        {"#\"ka*sa#<", {1, 2, 2, 2, 2, 1}, {0, 3, 3, 3, 3, 0}, {}, {}, {}, {}},
        {"#`ka-sa#<", {1, 1, 1, 1, 1, 1}, {0, 1, 1, 0, 0, 0}, {}, {}, {}, {}},
        {"#ka3-s1a#<", {}, {}, {0, 3, 3, 1, 1, 0}, {}, {}, {}},
        {"#k+a~#<", {}, {}, {}, {0, 1, 2, 0}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ASSERT_EQ(parse(c.text), 1);
        // An empty column is skipped, so each row checks only the features it lists.
        auto check = [&](const V& expected, auto field) {
            if (!expected.empty()) {
                EXPECT_EQ(each(&seq, field), expected);
            }
        };
        check(c.accent, [](const PhonEntry& e) { return e.accent(); });
        check(c.prominence, [](const PhonEntry& e) { return e.prominence(); });
        check(c.tone, [](const PhonEntry& e) { return e.tone; });
        check(c.differentiator, [](const PhonEntry& e) { return e.differentiator; });
        check(c.final, [](const PhonEntry& e) { return e.syllableFinal(); });
        check(c.initial, [](const PhonEntry& e) { return e.syllableInitial(); });
    }
    ASSERT_EQ(parse("#-ka-sa-ki-#<"), 1);
    // The hyphens split the word: the first syllable ka gets 1, the middle sa 2, the last ki 3,
    // and both border '#' entries 3.
    EXPECT_EQ(each(&seq, [](const PhonEntry& e) { return e.sylPosInWord(); }), (V{3, 1, 1, 2, 2, 3, 3, 3}));
}

TEST(PhonFeatures, BoundaryPhonemeWordCodes) {
    const uint8_t none[256] = {};
    struct Case {
        std::string chars;
        std::vector<bool> phoneme;
        std::vector<unsigned> wordCodes;
    };
    const Case cases[] = {
        // '#' starting the sentence is a phrase boundary itself.
        {"#a#", {true, true, true}, {3, 3, 3}},
        // Inner '#' with '%' only before it, only after it, on both sides.
        {"a%#a#", {true, false, true, true, true}, {3, 1, 3, 3}},
        {"a#%a#", {true, true, false, true, true}, {3, 3, 3, 3}},
        {"a%#%a#", {true, false, true, false, true, true}, {3, 3, 3, 3}},
        {"a*#*a#", {true, false, true, false, true, true}, {2, 2, 3, 3}},
    };
    // One word code comes per character flagged as a phoneme: "a%#a#" has an unflagged '%', so
    // five characters give four codes.
    for (const Case& c : cases) {
        std::vector<PhonFeatures> f = DerivePhonFeatures(c.chars, c.phoneme, none);
        std::vector<unsigned> codes;
        for (const PhonFeatures& x : f) codes.push_back(x.wordCode);
        EXPECT_EQ(codes, c.wordCodes) << c.chars;
    }
}

TEST_F(PhonParser, ForcedUnits) {
    struct Case {
        const char* name;
        std::string text;
        int result;
        std::string symbols = "";
        uint16_t position = 0;
        uint32_t tag = 0;
    };
    // The record's phonemes are spliced in with its border symbol merged into the '#' before it:
    // "#ma#{{1}}#" becomes "#ma#ki#" with the unit at position 4, the 1-based place of that '#'.
    // Blanks between braces are allowed, a unit straight after ordinary phonemes is refused, and
    // only records 1 to 2 exist here.
    const Case cases[] = {
        {"after its first phoneme", "#{{1}}#a#<", 1, "#ki#a#", 1, 1},
        {"at the start", "{ { 2 } }#a#<", 1, "#ma#a#", 1, 2},
        {"after phonemes", "#ki{{1}}#<", 0},
        {"mid-sentence", "#ma#{{1}}#<", 1, "#ma#ki#", 4, 1},
        {"record 0", "#{{0}}#<", 0},
        {"record beyond the PL records", "#{{3}}#<", 0},
        {"record too long", "#{{99999999999}}#<", 0},
        {"without its second brace", "#{{1}#<", 0},
        {"named unit: no name list", "#{#ki# utt1 1 4 0.0 180.0 PLAB 1}#<", 0},
        {"named unit: kind", "#{#ki# utt1 1 4 0.0 180.0 XLAB 1}#<", 0},
        {"named unit: a field too long", "#{" + std::string(300, 'k') + " u 1 4 0 1 FLAB 1}#<", 0},
        {"named unit: fields missing", "#{#ki# utt1}#<", 0},
        {"unterminated", "#{{1", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(parse(c.text), c.result);
        if (c.result != 1) continue;
        EXPECT_EQ(symbols(&seq), c.symbols);
        // Each accepted case yields exactly one forced unit, after which NextForced returns 2; its
        // phone count of 4 matches the four symbols of a record.
        ASSERT_EQ(ParserForcedCount(parser), 1);
        ParserForcedUnit f;
        ASSERT_EQ(ParserNextForced(parser, &f), 1);
        EXPECT_EQ(f.position, c.position);
        EXPECT_EQ(f.unit.tag, c.tag);
        EXPECT_EQ(f.unit.plDatabase, 1);
        EXPECT_EQ(f.unit.phoneCount, 4);
        EXPECT_EQ(ParserNextForced(parser, &f), 2);
    }
}

TEST(PhonParserNoPl, ForcedUnitNeedsAPlDatabase) {
    vctest::TestEnv env;
    vcvoice::VoiceBuild v = vftest::build(vftest::manifest());
    // Dropping the PL file entry from the voice's settings leaves no PL database, so even a valid
    // record number fails to parse.
    v.iniText = vftest::edit(v.iniText, "PL_RXV_FILE SZ pl.rxv\n", "");
    ASSERT_TRUE(vftest::write(v, env.dir()));
    vftest::Record rec(vftest::open(env.dir()));
    ASSERT_TRUE(rec);
    CPhonStringParser* p = CPhonStringParserCreate(rec->context);
    ParserSetAlphabet(p, rec->context);
    ParserSetInput(p, "#{{1}}#<");
    CPhonSeq seq;
    EXPECT_EQ(ParsePhonString(p, &seq), 0);
    CPhonStringParserFree(p);
}

// One chunk returned by GetNextSsu, reduced to what the interval cases compare; the defaulted ==
// and the stream operator let vectors of them go straight into EXPECT_EQ with readable failures.
struct Target {
    int first;
    int remaining;
    int distance;
    uint32_t tag;  // 0 without a unit
    bool operator==(const Target&) const = default;
};

std::ostream& operator<<(std::ostream& o, const Target& t) {
    return o << "{" << t.first << "," << t.remaining << "," << t.distance << "," << t.tag << "}";
}

class PhonParserChunker : public PhonParser {
protected:
    // The chunker is built over the fixture's parser and pulls sentences from it, so teardown
    // frees it before the parser.
    void SetUp() override {
        PhonParser::SetUp();
        chunker = CSsuBordersCreate(rec->context, parser);
        ASSERT_NE(chunker, nullptr);
    }
    void TearDown() override {
        CSsuBordersFree(chunker);
        PhonParser::TearDown();
    }

    // Targets until the result is not 1; that result goes to `end`.
    std::vector<Target> targets(const std::string& text, int* end, std::vector<std::string>* sentences = nullptr) {
        CSsuBordersReset(chunker);
        ParserSetInput(parser, text);
        // One description reused for every chunk and released through PhonDescDestroy rather than
        // delete.
        std::unique_ptr<CPhonDesc, void (*)(CPhonDesc*)> d(PhonDescNew(), PhonDescDestroy);
        std::vector<Target> out;
        int32_t distance;
        // The 100-chunk cap stops a chunker that never ends from hanging the test; every chunk is
        // expected to have a count of 2.
        while ((*end = GetNextSsu(chunker, d.get(), &distance)) == 1 && out.size() < 100) {
            EXPECT_EQ(d->count, 2);
            out.push_back({d->first, d->remaining, distance, d->unit ? d->unit->tag : 0});
            if (sentences) sentences->push_back(symbols(d->seq));
        }
        return out;
    }

    CSsuBorders* chunker = nullptr;
};

TEST_F(PhonParserChunker, Intervals) {
    using T = std::vector<Target>;
    struct Case {
        const char* name;
        std::string text;
        T expected;
        int end;
    };
    // For "ka#sa" the five phonemes give chunks starting at 1 to 4, one per adjacent pair, with
    // distance counting down 3, 2, 1, 0. A forced unit is one chunk tagged with its record and
    // spanning its four phonemes, so the next starts at 4. A one-phoneme sentence ends with 0 like
    // a parse error, while running out of input ends with 2.
    const Case cases[] = {
        {"five phonemes, border at 3", "ka#sa<", T{{1, 1, 3, 0}, {2, 0, 2, 0}, {3, 1, 1, 0}, {4, 0, 0, 0}}, 2},
        {"no borders inside", "kasa<", T{{1, 2, 2, 0}, {2, 1, 1, 0}, {3, 0, 0, 0}}, 2},
        {"a forced unit is one target", "#{{1}}#a#<", T{{1, 2, 4, 1}, {4, 1, 1, 0}, {5, 0, 0, 0}}, 2},
        {"distance to the next forced unit", "#a#{{2}}#<", T{{1, 1, 1, 0}, {2, 0, 0, 0}, {3, 2, 2, 2}}, 2},
        {"a sentence without phonemes is skipped", "<ka<", T{{1, 0, 0, 0}}, 2},
        {"one phoneme", "k<", T{}, 0},
        {"a parse error", "ka<sQ<", T{{1, 0, 0, 0}}, 0},
        {"no end mark", "ka", T{}, 2},
    };
    for (const Case& c : cases) {
        int end = -1;
        EXPECT_EQ(targets(c.text, &end), c.expected) << c.name;
        EXPECT_EQ(end, c.end) << c.name;
    }
}

TEST_F(PhonParserChunker, SentencesAndReset) {
    int end;
    std::vector<std::string> sentences;
    // A sentence of n phonemes gives n - 1 chunks: one for "ka" and two for "sai", each chunk
    // reporting its own sentence.
    EXPECT_EQ(targets("ka<sai<", &end, &sentences).size(), 3u);
    EXPECT_EQ(sentences, (std::vector<std::string>{"ka", "sai", "sai"}));
    // A reset mid-sentence starts the new input afresh.
    std::unique_ptr<CPhonDesc, void (*)(CPhonDesc*)> d(PhonDescNew(), PhonDescDestroy);
    int32_t distance;
    ParserSetInput(parser, "kasa<");
    ASSERT_EQ(GetNextSsu(chunker, d.get(), &distance), 1);
    CSsuBordersReset(chunker);
    ParserSetInput(parser, "mi<");
    ASSERT_EQ(GetNextSsu(chunker, d.get(), &distance), 1);
    EXPECT_EQ(symbols(d->seq), "mi");
    EXPECT_EQ(GetNextSsu(chunker, d.get(), &distance), 2);
}

TEST(PhonParserChunkerCreate, NeedsBorderSection) {
    vctest::TestEnv env;
    // Without the borders line in the manifest the chunker cannot be created, and creation returns
    // null.
    vcvoice::VoiceBuild v = vftest::build(vftest::edit(vftest::manifest(), "borders #\n", ""));
    ASSERT_TRUE(vftest::write(v, env.dir()));
    vftest::Record rec(vftest::open(env.dir()));
    ASSERT_TRUE(rec);
    CPhonStringParser* p = CPhonStringParserCreate(rec->context);
    EXPECT_EQ(CSsuBordersCreate(rec->context, p), nullptr);
    CPhonStringParserFree(p);
}

// Random strings, of the input's own pieces and of any bytes: every call
// returns with a result code.
TEST_F(PhonParserChunker, RandomStringsAlwaysReturn) {
    // Pieces of valid input and their near misses, so random joins reach tags, groups and forced
    // units with both good and broken syntax.
    const std::vector<std::string> pieces = {
        "#", "a", "i", "s", "k", "m", "?", "x", "-", "*", "%", "\"", "'", "`", "1", "4", "+", "~", " ", "\n",
        "<", "\\TQ\\", "\\r1.3\\", "\\", "[10]", "[5 (0,300) (2,320)]", "[", "]", "{{1}}", "{{2}}", "{", "}",
        "{{", "}}", "(", ",", "Q", "0", "9",
    };
    std::mt19937 rng(77);
    std::unique_ptr<CPhonDesc, void (*)(CPhonDesc*)> d(PhonDescNew(), PhonDescDestroy);
    int results[3] = {0, 0, 0};
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        const int n = int(rng() % 40);
        for (int i = 0; i < n; ++i) {
            // Every fourth round uses raw bytes instead of pieces.
            if (round % 4 == 3) text.push_back(char(rng() % 256));
            else text += pieces[rng() % pieces.size()];
        }
        CSsuBordersReset(chunker);
        ParserSetInput(parser, text);
        int32_t distance;
        int r = 1;
        // The 2000-step cap ends a loop that would not stop; a result still 1 then fails the test,
        // otherwise 0 or 2 indexes the results tally.
        for (int step = 0; step < 2000 && r == 1; ++step) r = GetNextSsu(chunker, d.get(), &distance);
        ASSERT_NE(r, 1) << "no end after 2000 targets";
        ++results[r];
        // The same text is parsed again without the chunker, so the parser alone must also come to
        // an end; its results are not checked.
        ParserSetInput(parser, text);
        CPhonSeq seq;
        for (int step = 0; step < 2000 && (r = ParsePhonString(parser, &seq)) == 1; ++step) {
        }
    }
    // Both ending results must occur, so the random mix is known to reach errors as well as clean
    // ends.
    EXPECT_GT(results[0], 0);
    EXPECT_GT(results[2], 0);
}

}  // namespace
