/*
 * Tests the converters that turn one tag's value text into what the engine gets. Each converter is
 * built from the value, and Convert is called once. Chr, Ctx and Pau write text into a buffer
 * bounded by a capacity. Prn fills a pronunciation entry, and Pit, Spd and Vol give a level. Vce
 * uses the manager fixture's instance and heap to check a voice list against what is installed and
 * to resolve it into a voice choice. A failed conversion returns -1 and leaves an empty string.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "sapi/inject_conv.h"
#include "tagconv_fixture.h"

using namespace sapi;

namespace {

struct TextCase {
    const char* value;
    // With a null output, Convert must return -1 and still leave the buffer an empty string.
    const char* output;  // null: -1
};

// The buffer is filled with 'x' first, so a converter that writes nothing or no terminator fails
// EXPECT_STREQ. The capacity passed is smaller than the real buffer, so the converter's own limit
// is what gets tested.
template <class Conv>
void expectTexts(const TextCase* cases, size_t count, size_t capacity = 20) {
    for (size_t i = 0; i < count; ++i) {
        char out[64];
        std::memset(out, 'x', sizeof out);
        const int32_t rc = Conv(cases[i].value).Convert(out, capacity);
        SCOPED_TRACE(cases[i].value);
        EXPECT_EQ(rc, cases[i].output ? 0 : -1);
        EXPECT_STREQ(out, cases[i].output ? cases[i].output : "");
    }
}

// Values are quoted and folded to lower case. An unknown single word gives an empty string, and a
// leading comma is skipped.
TEST(InjectConv, CharacterWords) {
    const TextCase cases[] = {
        {"\"calm\"", "calm"},
        {"\"CALM\"", "calm"},
        {"\"calm\",\"whisper\"", "whisper"},
        {"\"calm\",\"loud\"", "calm"},
        {"\"ca,\"loud\"", "calm"},                 // the item before the comma by its beginning
        {"\"calm\",\"loud\",\"whisper\"", "calm"},  // only the text after the first comma as a whole
        {"\"angry\"", ""},
        {",\"monotone\"", "monotone"},
    };
    expectTexts<CChrInjectConv>(cases, std::size(cases));
    // Capacity 5 counts the terminator: "calm" needs 5 bytes and fits, while "whisper" needs 8 and
    // fails.
    const TextCase tight[] = {{"\"whisper\"", nullptr}, {"\"calm\"", "calm"}};
    expectTexts<CChrInjectConv>(tight, std::size(tight), 5);
}

// An unknown quoted word falls back to "normal", but an unquoted word other than normal fails, as
// does quoted "web". Some words convert to two-digit codes rather than to themselves.
TEST(InjectConv, ContextWords) {
    const TextCase cases[] = {
        {"\"c\"", "02"},          {"normal", "normal"},          {"\"Normal\"", "normal"},
        {"\"unknown\"", "normal"}, {"\"address\"", "address"},   {"\"document\"", "03"},
        {"\"E-mail\"", "email"},   {"\"email\"", "email"},       {"\"numbers\"", "05"},
        {"\"spreadsheet\"", "06"}, {"\"web\"", nullptr},         {"address", nullptr},
    };
    expectTexts<CCtxInjectConv>(cases, std::size(cases));
    // Capacity 3 fits "02" with its terminator but not "normal".
    const TextCase tight[] = {{"normal", nullptr}, {"\"c\"", "02"}};
    expectTexts<CCtxInjectConv>(tight, std::size(tight), 3);
}

// "0" gives an empty string. Values above 10000000 are capped at it, and trailing non-digits are
// dropped, so "5x" gives "5". A leading zero with more digits, such as "00", fails, and so does a
// sign or a non-digit start.
TEST(InjectConv, Pauses) {
    const TextCase cases[] = {
        {"0", ""},   {"100", "100"}, {"20000000", "10000000"}, {"5x", "5"},
        {"00", nullptr}, {"abc", nullptr}, {"-5", nullptr},
    };
    expectTexts<CPauInjectConv>(cases, std::size(cases));
    // "1000" needs 5 bytes with its terminator, so capacity 4 fails it while "100" fits.
    const TextCase tight[] = {{"1000", nullptr}, {"100", "100"}};
    expectTexts<CPauInjectConv>(tight, std::size(tight), 4);
}

// The value splits at the first '='. A missing '=' gives an empty pronunciation. A word of 50 or
// more characters, or a pronunciation of 200 or more, fails and leaves both fields empty. next is
// null in every case, since the 'x' fill would otherwise show.
TEST(InjectConv, Pronunciations) {
    struct Case {
        std::string value;
        int32_t rc;
        std::string word, pron;
    } cases[] = {
        {"tomato=t@mAtoU", 0, "tomato", "t@mAtoU"},
        {"tomato", 0, "tomato", ""},
        {"a=b=c", 0, "a", "b=c"},
        {std::string(49, 'w') + "=p", 0, std::string(49, 'w'), "p"},
        {std::string(50, 'w') + "=p", -1, "", ""},
        {std::string(50, 'w'), -1, "", ""},
        {"w=" + std::string(199, 'p'), 0, "w", std::string(199, 'p')},
        {"w=" + std::string(200, 'p'), -1, "", ""},
    };
    for (const Case& c : cases) {
        InjectPronEntry entry;
        std::memset(&entry, 'x', sizeof entry);
        SCOPED_TRACE(c.value.substr(0, 60));
        EXPECT_EQ(CPrnInjectConv(c.value.c_str()).Convert(entry), c.rc);
        EXPECT_EQ(std::string(entry.word), c.word);
        EXPECT_EQ(std::string(entry.pron), c.pron);
        EXPECT_EQ(entry.next, nullptr);
    }
}

// Pitch 150 gives level 5 and pitch 45 fails. Speed 480 gives 9, and a speed that is not a number
// fails. Volume maps 0 to 0 and 7281 to 2, and both 65535 and 70000 give 9. "00" and negative
// volumes fail.
TEST(InjectConv, LevelsNobodyAsksFor) {
    int32_t level = -9;
    EXPECT_EQ(CPitInjectConv("150", "American English", 1).Convert(level), 0);
    EXPECT_EQ(level, 5);
    EXPECT_EQ(CPitInjectConv("45", "American English", 1).Convert(level), -1);
    EXPECT_EQ(CSpdInjectConv("480", "German", 2).Convert(level), 0);
    EXPECT_EQ(level, 9);
    EXPECT_EQ(CSpdInjectConv("x", "German", 2).Convert(level), -1);
    const std::pair<const char*, int32_t> volumes[] = {
        {"0", 0}, {"1", 1}, {"7281", 2}, {"65535", 9}, {"70000", 9}, {"00", -1}, {"-3", -1},
    };
    for (auto [value, expected] : volumes) {
        level = -9;
        const int32_t rc = CVolInjectConv(value).Convert(level);
        EXPECT_EQ(rc, expected < 0 ? -1 : 0) << value;
        if (expected >= 0) {
            EXPECT_EQ(level, expected) << value;
        }
    }
}

// ---- \Vce over the manager ----------------------------------------------

class InjectVoice : public sapitest::TagFixture {};

// Attribute values must be quoted, and an attribute or its value may be given by its beginning,
// even an unclosed one such as "fe. A bad name, a missing value or a trailing comma fails the
// whole list. Only a language match fills validatedLanguage, and it is filled with the full
// installed name.
TEST_F(InjectVoice, CheckTakesBeginningsOfWhatIsInstalled) {
    struct Case {
        const char* list;
        int32_t ok;
        const char* validated;
    } cases[] = {
        {"gender=\"male\"", 1, ""},
        {"g=\"fe", 1, ""},
        {"gender=male", 0, ""},
        {"gender=\"boy\"", 0, ""},
        {"language=\"Germ\"", 1, "German"},
        {"lang=\"american\"", 1, "American English"},
        {"language=\"Klingon\"", 0, ""},
        {"language=German", 0, ""},
        {"language=\"german\",speaker=\"ha\"", 1, "German"},
        {"speaker=\"Hans\"", 0, ""},  // not a voice of the current engine
        {"speaker=\"an\"", 1, ""},
        {"accent=\"x\"", 1, ""},
        {"dialect=x", 0, ""},
        {"age=\"ad", 1, ""},
        {"age=\"old\"", 0, ""},
        {"style=\"sing", 1, ""},
        {"mode=\"fluent\",style=\"computer\"", 1, ""},
        {"colour=\"red\"", 0, ""},
        {"gender", 0, ""},
        {"gender=\"male\",", 0, ""},
    };
    for (const Case& c : cases) {
        CVceInjectConv conv(c.list, instance, &heap);
        EXPECT_EQ(conv.Check(), c.ok) << c.list;
        if (c.ok) {
            EXPECT_STREQ(conv.validatedLanguage(), c.validated) << c.list;
        }
    }
}

// The cases show that a gender matching the current voice leaves the gender at 0, and that a later
// attribute can undo a speaker or a language. A zero heap block count afterwards means Resolve
// returns every block it took from the work heap.
TEST_F(InjectVoice, ResolveGivesTheVoiceChoice) {
    struct Case {
        int32_t voice;  // the current voice of engine 1: 1 Anna f, 2 Bert m
        const char* list;
        const char* language;
        const char* name;
        int32_t gender, style, mode;
    } cases[] = {
        {1, "mode=\"fluent\",style=\"computer\"", "", "", 0, 1, 1},
        {1, "style=\"computer\",mode=\"fluent\"", "", "", 0, 1, 1},
        {1, "style=\"singsong\",mode=\"precise\"", "", "", 0, 3, 2},
        {1, "style=\"excited\"", "", "", 0, 2, 0},
        {1, "style=\"business\",mode=\"fl\"", "", "", 0, 0, 0},
        {1, "gender=\"female\"", "", "", 0, 0, 0},
        {2, "gender=\"female\"", "", "", 1, 0, 0},
        {1, "gender=\"neutral\"", "", "", 0, 0, 0},
        {1, "language=\"German\",gender=\"neutral\"", "German", "", 2, 0, 0},
        {1, "language=\"German\",speaker=\"Hans\"", "German", "Hans", 0, 0, 0},
        {1, "gender=\"male\",speaker=\"Bert\"", "", "Bert", 0, 0, 0},
        {2, "gender=\"female\",speaker=\"Bert\"", "", "", 1, 0, 0},
        {1, "language=\"Klingon\",speaker=\"Anna\"", "Klingon", "", 0, 0, 0},
        {1, "speaker=\"Zed\",speaker=\"Anna\"", "", "", 0, 0, 0},
        {1, "speaker=\"Zed\",gender=\"male\"", "", "", 0, 0, 0},
        {1, "language=\"Germ\",speaker=\"Hans\"", "Germ", "", 0, 0, 0},
        {1, "speaker=\"an\",language=\"German\"", "", "an", 0, 0, 0},
    };
    for (const Case& c : cases) {
        setCurrent(1, c.voice);
        CVceInjectConv conv(c.list, instance, &heap);
        InjectVoiceChoice choice;
        std::memset(&choice, 'x', sizeof choice);
        SCOPED_TRACE(c.list);
        EXPECT_EQ(conv.Resolve(choice), 0);
        EXPECT_STREQ(choice.language, c.language);
        EXPECT_STREQ(choice.voice, c.name);
        EXPECT_EQ(choice.gender, c.gender);
        EXPECT_EQ(choice.style, c.style);
        EXPECT_EQ(choice.mode, c.mode);
    }
    EXPECT_EQ(heap.blockCount(), 0u);
}

// Without a work heap, Resolve fails and still clears the language and the gender.
TEST_F(InjectVoice, ResolveNeedsItsWorkBuffer) {
    CVceInjectConv conv("gender=\"male\"", instance, nullptr);
    InjectVoiceChoice choice;
    std::memset(&choice, 'x', sizeof choice);
    EXPECT_EQ(conv.Resolve(choice), -1);
    EXPECT_STREQ(choice.language, "");
    EXPECT_EQ(choice.gender, 0);
}

}  // namespace
