/*
 * Tests the text tags in two steps. ParseTagParameter takes the name and parameter of a backslash
 * tag and says whether the parameter is valid for that tag, blanking unterminated known tags in
 * place. ConvertTagToEscape turns a valid parameter into escape sequences for the engine. \Pit and
 * \Spd are converted with the help of the test manager's engine and voice lists and the voice
 * state. Each fixture has a private heap, and the tests require that no heap block is left behind.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "sapi/eng_command.h"
#include "tagconv_fixture.h"

using namespace sapi;
using sapitest::shown;

namespace {

// The escape character that starts every engine sequence.
const std::string E = "\x1b";

// rc is 1 for a valid parameter. value is only filled in then, and text is the tag text after
// parsing, which the parser may have blanked.
struct Parsed {
    int32_t rc, index, paramLength;
    std::string value, text;
};

// Parses the tag whose backslash is at `at`, the range ending at `end`
// (-1: the whole text).
Parsed parse(std::string text, plat::PrivateHeap* heap, CEngCommandTable* eng = nullptr, int32_t at = 0,
             int32_t end = -1) {
    // The three characters after the backslash, lowercased, are the tag name; a name cut short by
    // the text's end stays shorter.
    char name[4] = {};
    for (int i = 0; i < 3 && at + 1 + i < static_cast<int32_t>(text.size()); ++i)
        name[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[at + 1 + i])));
    // The value buffer is filled with 'x' and the index and length with 99, so anything the parser
    // leaves unwritten stays visible.
    std::vector<char> value(kTagBufferChars, 'x');
    Parsed p{};
    p.index = 99;
    p.paramLength = 99;
    // An end of -1 means the whole text.
    p.rc = ParseTagParameter(text.data(), at, end < 0 ? static_cast<int32_t>(text.size()) : end, name, p.index,
                             p.paramLength, value.data(), 6001, eng, heap);
    if (p.rc == 1) p.value = value.data();
    // The parser may blank characters in place, so the possibly changed copy is handed back.
    p.text = text;
    return p;
}

class TagParse : public ::testing::Test {
protected:
    plat::PrivateHeap heap;
    // The engine-command table is built with '*' and the fixture's heap.
    CEngCommandTable eng{'*', &heap};
};

TEST_F(TagParse, ParametersByTag) {
    struct Case {
        const char* text;
        int32_t index;
        const char* value;  // null: not valid
    } cases[] = {
        {"\\PAU=100\\", kTagPau, "100"},
        {"\\Pau=100\\", kTagPau, "100"},
        {"\\pau=100\\", kTagPau, "100"},
        {"\\Pau=0\\", kTagPau, "0"},
        {"\\Pau=5x\\", kTagPau, "5x"},  // read as the C library reads numbers
        {"\\Pau=10000000\\", kTagPau, "10000000"},
        {"\\Pau=10000001\\", kTagPau, nullptr},
        {"\\Pau=00\\", kTagPau, nullptr},
        {"\\Pau=abc\\", kTagPau, nullptr},
        {"\\Pau\\", kTagPau, nullptr},
        {"\\Mrk=4294967295\\", kTagMrk, "4294967295"},
        {"\\Mrk=4294967296\\", kTagMrk, nullptr},
        {"\\Mrk=0\\", kTagMrk, nullptr},
        {"\\Mrk=99999999999999999999999\\", kTagMrk, nullptr},
        {"\\Pit=0\\", kTagPit, "0"},
        {"\\Pit=-5\\", kTagPit, nullptr},
        {"\\Pit=99999999999\\", kTagPit, "99999999999"},
        {"\\Spd=180\\", kTagSpd, "180"},
        {"\\Vol=0\\", kTagVol, "0"},
        {"\\Vol=99999999999\\", kTagVol, "99999999999"},
        {"\\Vol=00\\", kTagVol, nullptr},
        {"\\Com=\"hi there\"\\", kTagCom, "\"hi there\""},
        {"\\Com=\"\\", kTagCom, "\""},
        {"\\Com=hi\\", kTagCom, nullptr},
        {"\\Emp\\", kTagEmp, ""},
        {"\\Emp=1\\", kTagEmp, nullptr},
        {"\\Rst\\", kTagRst, ""},
        {"\\Prn=tomato=t@mAtoU\\", kTagPrn, "=tomato=t@mAtoU"},
        {"\\Prn=a b=c\\", kTagPrn, "=a b=c"},
        {"\\Prn=tomato\\", kTagPrn, "=tomato"},
        {"\\Prn=to mato\\", kTagPrn, nullptr},
        {"\\Prn==x\\", kTagPrn, nullptr},
        {"\\Prn=\\", kTagPrn, nullptr},
        {"\\Prt=\"V\"\\", kTagPrt, "\"V\""},
        {"\\Prt=\"Interj\"\\", kTagPrt, "\"Interj\""},
        {"\\Prt=v\\", kTagPrt, nullptr},
        {"\\Ctx=normal\\", kTagCtx, "normal"},
        {"\\Ctx=\"E-Mail\"\\", kTagCtx, "\"E-Mail\""},
        {"\\Ctx=\"web\"\\", kTagCtx, nullptr},
        {"\\Ctx=address\\", kTagCtx, nullptr},
        {"\\Eng:*V5\\", kTagEng, "*V5"},
        {"\\Eng;{35E3A7E2-5EEC-11d3-8C54-0008C73C620A}:*C\\", kTagEng,
         "{35E3A7E2-5EEC-11d3-8C54-0008C73C620A}:*C"},
        {"\\Eng;*V5\\", kTagEng, nullptr},
        {"\\Eng:*V10\\", kTagEng, nullptr},
        {"\\Eng=*V5\\", kTagEng, nullptr},
        {"\\RmS=1\\", kTagRms, "1"},
        {"\\rms=0\\", kTagRms, "0"},
        {"\\RmS=2\\", kTagRms, nullptr},
        {"\\Pro=0\\", kTagPro, "0"},
        {"\\Pro=01\\", kTagPro, nullptr},
        {"\\Chr=\"calm\",\"loud\"\\", kTagChr, "\"calm\",\"loud\""},
        {"\\Chr=\"ca,\"LOUD\"\\", kTagChr, "\"ca,\"LOUD\""},     // a beginning before a comma
        {"\\Chr=\"ca\",\"loud\"\\", kTagChr, nullptr},               // the quote is part of the word
        {"\\Chr=,\"loud\"\\", kTagChr, ",\"loud\""},              // empty: the first word
        {"\\Chr=\"calm\",\"lou\"\\", kTagChr, nullptr},           // the last must be whole
        {"\\Chr=\"calm\",\\", kTagChr, nullptr},
        {"\\Chr=calm\\", kTagChr, nullptr},
        {"\\Vce=gender=\"male\"\\", kTagVce, "gender=\"male\""},
        {"\\Vce=g=\"ma\\", kTagVce, "g=\"ma"},  // beginnings of a name and of a word
        {"\\Vce=gender=\"male\",speaker=\"Anna\"\\", kTagVce, "gender=\"male\",speaker=\"Anna\""},
        {"\\Vce=language=\"German\",mode=fl\\", kTagVce, nullptr},  // the list must end with a quote
        {"\\Vce=mode=\"fl\",language=\"German\"\\", kTagVce, "mode=\"fl\",language=\"German\""},
        {"\\Vce=age=\"adult\"\\", kTagVce, "age=\"adult\""},
        {"\\Vce=age=\"old\"\\", kTagVce, nullptr},
        {"\\Vce=age=adult\\", kTagVce, nullptr},
        {"\\Vce=language=German\\", kTagVce, nullptr},
        {"\\Vce=colour=\"red\"\\", kTagVce, nullptr},
        {"\\Vce=gender=\"male\",\\", kTagVce, nullptr},
        {"\\Vce=\\", kTagVce, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const Parsed p = parse(c.text, &heap, &eng);
        EXPECT_EQ(p.index, c.index);
        // The parameter length excludes the backslash, the three name characters and the closing
        // backslash: "\Pau=100\" has 9 characters, giving 4 for "=100", and "\Emp\" gives 0.
        EXPECT_EQ(p.paramLength, static_cast<int32_t>(std::string(c.text).size()) - 5);
        EXPECT_EQ(p.rc, c.value ? 1 : 0);
        if (c.value) {
            EXPECT_EQ(p.value, c.value);
        }
        EXPECT_EQ(p.text, c.text);  // only unterminated tags change the text
    }
    // Parsing, valid or not, leaves no block on the heap.
    EXPECT_EQ(heap.blockCount(), 0u);
}

TEST_F(TagParse, UnknownAndUnterminatedTags) {
    Parsed p = parse("\\Xyz=1\\ rest", &heap);
    // An unknown name gives index -1 and length 0, and the text is unchanged.
    EXPECT_EQ(p.rc, 0);
    EXPECT_EQ(p.index, -1);
    EXPECT_EQ(p.paramLength, 0);
    EXPECT_EQ(p.text, "\\Xyz=1\\ rest");

    // A known name without its closing backslash blanks the rest of the range.
    p = parse("ab \\Pau=100 and more", &heap, nullptr, 3);
    EXPECT_EQ(p.rc, 0);
    EXPECT_EQ(p.paramLength, 0);
    // Everything from the backslash at 3 to the end of the 20-character text is blanked: 17
    // blanks.
    EXPECT_EQ(p.text, "ab " + std::string(17, ' '));

    // The range ends before the backslash: only the range is blanked.
    p = parse("\\Pau=5\\xy", &heap, nullptr, 0, 6);
    EXPECT_EQ(p.rc, 0);
    // Only the first 6 characters lie in the range, so the closing backslash at 6 and what follows
    // survive.
    EXPECT_EQ(p.text, std::string(6, ' ') + "\\xy");

    // An unknown name is left alone even without a closing backslash.
    p = parse("\\Xyz=1", &heap);
    EXPECT_EQ(p.text, "\\Xyz=1");
}

TEST_F(TagParse, ParameterOf2047CharactersIsTheLongest) {
    // The quote, 2044 characters and the closing quote follow "=", giving 2047 characters of
    // parameter.
    const std::string longest = "\\Com=\"" + std::string(2044, 'x') + "\"\\";
    Parsed p = parse(longest, &heap);
    EXPECT_EQ(p.rc, 1);
    EXPECT_EQ(p.paramLength, 2047);
    EXPECT_EQ(p.value.size(), 2046u);  // without the "="

    const std::string over = "\\Com=\"" + std::string(2045, 'x') + "\"\\ tail";
    p = parse(over, &heap);
    // One character more is not valid, and the whole text, tail included, is blanked.
    EXPECT_EQ(p.rc, 0);
    EXPECT_EQ(p.paramLength, 0);
    EXPECT_EQ(p.text, std::string(over.size(), ' '));
}

TEST_F(TagParse, WithoutHeapNothingIsValid) {
    // Without a heap, not even a well-formed tag is valid.
    const Parsed p = parse("\\Pau=5\\", nullptr);
    EXPECT_EQ(p.rc, 0);
    EXPECT_EQ(p.paramLength, 0);
}

// ---- conversion without the manager ------------------------------------

class TagConvert : public ::testing::Test {
protected:
    int32_t convert(int32_t tag, const std::string& value, std::string& out, plat::PrivateHeap* h) {
        // The output is read as a C string, so a failed conversion must leave the buffer starting
        // with a terminator, which shows up as "".
        std::vector<char> buf(kTagBufferChars, 'x');
        const int32_t rc = ConvertTagToEscape(tag, value.c_str(), buf.data(), 6001, &eng, state, h,
                                              ModeVoiceDefaults{});
        out = buf.data();
        return rc;
    }
    int32_t convert(int32_t tag, const std::string& value, std::string& out) {
        return convert(tag, value, out, &heap);
    }
    plat::PrivateHeap heap;
    CEngCommandTable eng{'*', &heap};
    TagVoiceState state{};
};

TEST_F(TagConvert, EscapesByTag) {
    struct Case {
        int32_t tag;
        std::string value, escapes;
        int32_t rc;
    } cases[] = {
        {kTagCom, "\"a note\"", "", 0},
        {kTagEmp, "", E + "\"", 0},
        {kTagMrk, "123", E + "\\mrk=123\\", 0},
        {kTagMrk, std::string(2000, '7'), E + "\\mrk=" + std::string(2000, '7') + "\\", 0},
        {kTagMrk, std::string(2001, '7'), "", -1},
        {kTagPau, "0", "", 0},
        {kTagPau, "100", E + "H100 ", 0},
        {kTagPau, "5x", E + "H5 ", 0},
        {kTagPau, "20000000", E + "H10000000 ", 0},
        {kTagPrn, "=tomato=t@mAtoU", E + "\\prn=tomato=t@mAtoU\\ ", 0},
        {kTagPrt, "\"V\"", E + "@V", 0},
        {kTagPrt, "\"adj\"", E + "@J", 0},
        {kTagPrt, "\"abbr\"", "", 0},  // numbered codes would be read as digits
        {kTagPrt, "\"x\"", "", -5},
        {kTagVol, "0", E + "V0 ", 0},
        {kTagVol, "1", E + "V1 ", 0},
        {kTagVol, "7280", E + "V1 ", 0},
        {kTagVol, "7281", E + "V2 ", 0},
        {kTagVol, "65528", E + "V9 ", 0},
        {kTagVol, "65535", E + "V9 ", 0},
        {kTagVol, "70000", E + "V9 ", 0},
        {kTagVol, "00", "", -5},
        {kTagCtx, "normal", E + "%text " + E + "\\pron=std\\ ", 0},
        {kTagCtx, "\"Unknown\"", E + "%text " + E + "\\pron=std\\ ", 0},
        {kTagCtx, "\"address\"", E + "%text " + E + "\\pron=addr\\ ", 0},
        {kTagCtx, "\"e-mail\"", E + "%email ", 0},
        {kTagCtx, "\"c\"", " ", 0},
        {kTagRms, "1", E + "\\spell=on\\", 0},
        {kTagRms, "0", E + "\\spell=off\\", 0},
        {kTagRms, "2", "", -5},
        {kTagChr, "\"calm\",\"loud\"", E + "\\chr=calm\\ " + "   ", 0},
        {kTagChr, "\"whisper\"", E + "\\chr=whisper\\  ", 0},
        {kTagChr, "\"ca,\"Excited\"", E + "\\chr=calm\\  " + E + "\\chr=excited\\  ", 0},
        {kTagChr, ",\"angry\"", E + "\\chr=normal\\  " + "  ", 0},
        {kTagChr, "\"nope\"", "", -5},
        {kTagPro, "1", E + "\\chr=normal\\ ", 0},
        {kTagPro, "0", E + "\\chr=noprosody\\ ", 0},
        {kTagPro, "x", "", -5},
        {kTagEng, "*V5,*I3", E + "V5 " + E + "I3 ", 0},
        {kTagEng, "*V10", "", -5},
        {kTagCount, "", "", -5},
        {-1, "", "", -5},
    };
    for (const Case& c : cases) {
        std::string out;
        SCOPED_TRACE(std::to_string(c.tag) + " " + c.value.substr(0, 40));
        EXPECT_EQ(convert(c.tag, c.value, out), c.rc);
        EXPECT_EQ(shown(out), shown(c.escapes));
    }
    // No conversion leaves a heap block behind, whether it succeeds or fails.
    EXPECT_EQ(heap.blockCount(), 0u);
}

TEST_F(TagConvert, CharacterListsAreBoundedByTheOutput) {
    auto list = [](int n) {
        std::string s;
        for (int i = 0; i < n; ++i) s += (i ? ",\"whisper\"" : "\"whisper\"");
        return s;
    };
    // Each whispered word becomes 16 characters: the escape, "\chr=whisper\" and two blanks.
    const std::string one = E + "\\chr=whisper\\  ";
    std::string out;
    // Four words outgrow the value's length + 20, not the output.
    EXPECT_EQ(convert(kTagChr, list(4), out), 0);
    EXPECT_EQ(out, one + one + one + one);
    // 127 words take 2032 characters and the terminator; 128 would not fit.
    EXPECT_EQ(convert(kTagChr, list(127), out), 0);
    // 127 words take 127 * 16 = 2032 characters; 128 would need 2048 and the terminator.
    EXPECT_EQ(out.size(), 2032u);
    EXPECT_EQ(convert(kTagChr, list(128), out), -5);
    // A list that does not fit produces no output at all.
    EXPECT_EQ(out, "");
    EXPECT_EQ(convert(kTagChr, list(200), out), -5);
    EXPECT_EQ(out, "");
    EXPECT_EQ(heap.blockCount(), 0u);
}

TEST_F(TagConvert, ConvertersNeedTheHeap) {
    std::string out;
    // A pause needs the heap, so without one it fails and leaves the output empty.
    EXPECT_EQ(convert(kTagPau, "100", out, nullptr), -5);
    EXPECT_EQ(out, "");
    EXPECT_EQ(convert(kTagEmp, "", out, nullptr), 0);  // no converter object
}

// ---- \Pit and \Spd over the manager ----------------------------------------

class LevelTags : public sapitest::TagFixture {
protected:
    int32_t convert(int32_t tag, const char* value, const TagVoiceState& st, std::string& out) {
        std::vector<char> buf(kTagBufferChars, 'x');
        // The conversion gets a copy of the state, so the check below can show the state was not
        // written.
        TagVoiceState copy = st;
        // No engine-command table here: the escapes come from the manager instance of the fixture.
        const int32_t rc =
            ConvertTagToEscape(tag, value, buf.data(), instance, nullptr, copy, &heap, ModeVoiceDefaults{});
        out = buf.data();
        EXPECT_EQ(0, std::memcmp(&copy, &st, sizeof st)) << "the voice state is only read";
        return rc;
    }
};

TEST_F(LevelTags, LanguageAndGenderFromTheVoiceState) {
    // Adds a French engine with one voice, so a language other than the default has an engine.
    const int32_t french = fake.addEngine("French", "FRF");
    fake.addVoice(french, "Fifi", 1, 16);
    struct Case {
        int32_t engine, voice;  // the current voice
        TagVoiceState state;
        int32_t tag;
        const char* value;
        std::string escapes;
    } cases[] = {
        {1, 1, voiceState(), kTagPit, "150", E + "I5 "},          // Anna: American English, female
        {1, 1, voiceState(), kTagPit, "95", E + "I1 "},
        {1, 1, voiceState(), kTagPit, "45", "    "},
        {1, 1, voiceState(), kTagPit, "300", E + "I9 "},
        {1, 1, voiceState(), kTagPit, "0", ""},
        {french, 1, voiceState(), kTagPit, "135", E + "I3 "},
        {1, 2, voiceState(), kTagPit, "80", E + "I3 "},           // Bert: the male column
        {1, 1, voiceState("", "", 2), kTagPit, "80", E + "I3 "},  // a \Vce gender outranks the voice
        {1, 1, voiceState("", "bert"), kTagPit, "80", E + "I3 "},
        {1, 2, voiceState("", "Cleo"), kTagPit, "150", E + "I5 "},
        {1, 1, voiceState("", "Zed"), kTagPit, "80", E + "I3 "},  // no such voice: male
        {1, 2, voiceState("German"), kTagPit, "135", E + "I2 "},  // a language alone: female
        {1, 1, voiceState("German", "", 2), kTagPit, "75", E + "I3 "},
        {1, 1, voiceState("german", "HANS"), kTagPit, "75", E + "I3 "},
        {1, 1, voiceState("German"), kTagSpd, "600", "    "},
        {1, 1, voiceState("German"), kTagSpd, "480", E + "R9 "},
        {1, 1, voiceState(), kTagSpd, "180", E + "R5 "},
        {1, 1, voiceState(), kTagSpd, "0", ""},
    };
    for (const Case& c : cases) {
        // Makes the case's engine and voice the current one before converting.
        setCurrent(c.engine, c.voice);
        std::string out;
        SCOPED_TRACE(std::string(c.state.language) + "/" + c.state.voice + " " + c.value);
        // Every level case succeeds; values out of range give blanks or nothing instead of a
        // failure.
        EXPECT_EQ(convert(c.tag, c.value, c.state, out), 0);
        EXPECT_EQ(shown(out), shown(c.escapes));
    }
}

TEST_F(LevelTags, FailedLookupsFailTheConversion) {
    std::string out;
    // A named voice whose language has no engine.
    EXPECT_EQ(convert(kTagPit, "150", voiceState("Klingon", "Worf"), out), -5);
    EXPECT_EQ(out, "");
    const std::pair<const char*, TagVoiceState> failing[] = {
        {"TtsGetVoiceInfo", voiceState()},
        {"TtsGetCurrentVoiceInfo", voiceState()},
        {"TtsGetSysInfo", voiceState("German", "Hans")},
        {"TtsGetVoiceInfoEx", voiceState("German", "Hans")},
    };
    for (const auto& [name, st] : failing) {
        // Each manager lookup fails with -7 in turn. The \Spd conversion must then fail with -5
        // and empty output, and succeed again once the failure is switched off.
        fake.fail(name, -7);
        EXPECT_EQ(convert(kTagSpd, "180", st, out), -5) << name;
        EXPECT_EQ(out, "") << name;
        fake.fail(name, 0);
        EXPECT_EQ(convert(kTagSpd, "180", st, out), 0) << name;
    }
}

}  // namespace
