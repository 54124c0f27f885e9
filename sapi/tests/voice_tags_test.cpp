#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tagconv_fixture.h"

using namespace sapi;
using sapitest::shown;

namespace {

const std::string E = "\x1b";
const std::string kRstHead = E + "%text " + E + "\\chr=normal\\ " + E + "F " + E + "\\prn=RemoveAll\\ ";

std::string stateText(const TagVoiceState& s) {
    return std::string(s.language) + "/" + s.voice + "/" + std::to_string(s.gender);
}

class VoiceTags : public sapitest::TagFixture {
protected:
    int32_t convert(int32_t tag, const std::string& value, TagVoiceState& state, std::string& out,
                    const ModeVoiceDefaults& d = ModeVoiceDefaults{}) {
        std::vector<char> buf(kTagBufferChars, 'x');
        const int32_t rc = ConvertTagToEscape(tag, value.c_str(), buf.data(), instance, nullptr, state, &heap, d);
        out = buf.data();
        return rc;
    }
};

TEST_F(VoiceTags, ResetReturnsToTheModesLanguageAndVoice) {
    fake.addVoice(2, "Otto", 2, 16);  // German: Greta f, Hans m, Otto m
    struct Case {
        TagVoiceState state;
        ModeVoiceDefaults defaults;
        std::string tail;  // after the fixed head
    } cases[] = {
        // Same language: as many blanks as the switch would take.
        {voiceState(), defaults("American English", 1), std::string(22, ' ') + E + "sf1 "},
        {voiceState("american english"), defaults("American English", 3), std::string(22, ' ') + E + "sf2 "},
        // A \Vce switch of the chunk is compared, not the engine's language.
        {voiceState("German", "Hans", 0), defaults("American English", 3), E + "[L=American English] " + E + "sf2 "},
        {voiceState(), defaults("German", 3), E + "[L=German] " + E + "sm2 "},
        {voiceState(), defaults("American English", 2), std::string(22, ' ') + E + "sm1 "},
        {voiceState(), defaults("American English", 4), std::string(22, ' ') + E + "sf1 "},  // a child voice
        // No such voice, or no engine of the language: blanks for the voice.
        {voiceState(), defaults("American English", 9), std::string(22, ' ') + std::string(5, ' ')},
        {voiceState(), defaults("Klingon", 1), E + "[L=Klingon] " + std::string(5, ' ')},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(stateText(c.state) + " -> " + c.defaults.language + " " + std::to_string(c.defaults.voiceId));
        std::string out;
        EXPECT_EQ(convert(kTagRst, "", c.state, out, c.defaults), 0);
        EXPECT_EQ(shown(out), shown(kRstHead + c.tail));
        EXPECT_EQ(stateText(c.state), "//0");
    }
    // Both forms of the language part are as long.
    TagVoiceState a = voiceState(), b = voiceState("German");
    std::string same, switched;
    convert(kTagRst, "", a, same, defaults("American English", 1));
    convert(kTagRst, "", b, switched, defaults("American English", 1));
    EXPECT_EQ(same.size(), switched.size());
    EXPECT_EQ(heap.blockCount(), 0u);
}

TEST_F(VoiceTags, VoiceAttributes) {
    struct Case {
        int32_t voice;  // the current voice of engine 1: 1 Anna f, 2 Bert m, 3 Cleo f
        TagVoiceState state;
        const char* list;
        std::string escapes;
        const char* after;  // the voice state afterwards
    } cases[] = {
        // Mode comes last and ends at the comma; the gender rules decide on the escape.
        {2, voiceState(), "mode=\"fluent\",gender=\"female\"", E + "sf1 " + E + "AF ", "//1"},
        {1, voiceState("German"), "mode=\"fluent\",gender=\"female\"", E + "sf1 " + E + "AF ", "German//1"},
        {1, voiceState(), "mode=\"fluent\",gender=\"female\"", E + "AF ", "//0"},
        {2, voiceState(), "gender=\"male\"", "", "//0"},
        {1, voiceState(), "gender=\"neutral\"", "", "//0"},
        {1, voiceState("German"), "gender=\"neutral\"", E + "sm1 ", "German//2"},
        {1, voiceState("", "Bert"), "gender=\"male\"", "", "/Bert/0"},       // rule 2
        {1, voiceState("", "Bert"), "gender=\"female\"", E + "sf1 ", "/Bert/1"},
        {1, voiceState("", "Zed"), "gender=\"female\"", E + "sf1 ", "/Zed/1"},  // unknown voice: gender 0
        {2, voiceState("", "", 1), "gender=\"female\"", "", "//1"},          // rule 3
        {2, voiceState("", "", 1), "gender=\"male\"", E + "sm1 ", "//2"},
        {1, voiceState(), "gender=\"ma\"", "", "//0"},                       // words are whole
        {1, voiceState(), "g=\"male\"", E + "sm1 ", "//2"},                  // a name's beginning
        // A speaker of the gender just made replaces it; of another gender it is dropped.
        {2, voiceState(), "gender=\"female\",speaker=\"Cleo\"", E + "sf2 ", "/Cleo/0"},
        {1, voiceState(), "gender=\"male\",speaker=\"Cleo\"", E + "sm1 ", "//2"},
        {1, voiceState(), "gender=\"female\",speaker=\"Anna\"", "", "//0"},  // no escape: code 0
        {1, voiceState(), "speaker=\"cl\"", E + "sf2 ", "/cl/0"},            // two female voices
        {1, voiceState(), "speaker=\"Kid\"", E + "sf1 ", "/Kid/0"},
        {1, voiceState(), "speaker=\"Bert\",language=\"German\"", E + "sm1 ", "/Bert/0"},
        {1, voiceState(), "speaker=\"Zed\",language=\"German\"", E + "[L=German] ", "German//0"},
        {1, voiceState(), "speaker=\"Zed\",speaker=\"Bert\"", E + "sm1 ", "/Bert/0"},
        {1, voiceState("German"), "speaker=\"Hans\"", E + "sm1 ", "German/Hans/0"},
        {1, voiceState(), "language=\"German\",speaker=\"Hans\"", E + "[L=German] " + E + "sm1 ", "German/Hans/0"},
        {1, voiceState("", "Bert", 2), "language=\"German\",gender=\"male\"", E + "[L=German] " + E + "sm1 ",
         "German//2"},
        {1, voiceState(), "lang=\"German\"", E + "[L=German] ", "German//0"},
        // A beginning of an installed language is taken as typed; its voices
        // are then looked for under the typed name.
        {1, voiceState(), "language=\"Amer\"", E + "[L=Amer] ", "Amer//0"},
        {1, voiceState(), "language=\"Germ\",speaker=\"Hans\"", E + "[L=Germ] ", "Germ//0"},
        // No engine: the escape stays, the rest of the list is ignored.
        {1, voiceState("", "Anna"), "language=\"Klingon\",gender=\"male\"", E + "[L=Klingon] ", "/Anna/0"},
        {1, voiceState(), "style=\"casual\"", "", "//0"},
        {1, voiceState(), "style=\"singsong\",age=\"adult\",accent=\"x\"", E + "\\chr=singing\\ ", "//0"},
        {1, voiceState(), "mode=\"precise\",style=\"computer\",speaker=\"Cleo\",language=\"German\"",
         E + "sf2 " + E + "\\chr=computer\\ " + E + "AP ", "/Cleo/0"},
    };
    for (Case& c : cases) {
        setCurrent(1, c.voice);
        SCOPED_TRACE(std::string(c.list) + " on " + stateText(c.state) + " voice " + std::to_string(c.voice));
        std::string out;
        EXPECT_EQ(convert(kTagVce, c.list, c.state, out), 0);
        EXPECT_EQ(shown(out), shown(c.escapes));
        EXPECT_EQ(stateText(c.state), c.after);
    }
    EXPECT_EQ(heap.blockCount(), 0u);
}

TEST_F(VoiceTags, FailedCallsReadAsEmptyLists) {
    TagVoiceState state = voiceState();
    std::string out;
    fake.fail("TtsGetSysInfo", -7);
    EXPECT_EQ(convert(kTagVce, "language=\"German\",gender=\"male\"", state, out), 0);
    EXPECT_EQ(shown(out), shown(E + "[L=German] "));
    EXPECT_EQ(stateText(state), "//0");
    fake.fail("TtsGetSysInfo", 0);
    fake.fail("TtsGetVoiceInfo", -7);
    EXPECT_EQ(convert(kTagVce, "speaker=\"Anna\"", state, out), 0);
    EXPECT_EQ(out, "");
}

TEST_F(VoiceTags, WithoutHeapTheTagFails) {
    TagVoiceState state = voiceState("German");
    std::vector<char> buf(kTagBufferChars, 'x');
    EXPECT_EQ(ConvertTagToEscape(kTagVce, "gender=\"male\"", buf.data(), instance, nullptr, state, nullptr,
                                 ModeVoiceDefaults{}),
              -5);
    EXPECT_EQ(buf[0], 0);
    CVceTagConv conv("gender=\"male\"", instance, nullptr);
    char out[64];
    EXPECT_EQ(conv.Convert(out, sizeof out, state), -1);
    EXPECT_EQ(stateText(state), "German//0");
}

TEST_F(VoiceTags, ResolveFillsTheStateWithoutEscapes) {
    struct Case {
        const char* list;
        const char* state;
    } cases[] = {
        {"language=\"German\",gender=\"male\"", "German//2"},
        {"style=\"computer\",speaker=\"Cleo\"", "/Cleo/0"},
        {"gender=\"female\"", "//0"},  // Anna is female already
        {"language=\"Klingon\"", "//0"},
    };
    for (const Case& c : cases) {
        TagVoiceState state = voiceState("Swedish", "Sven", 1);
        CVceTagConv conv(c.list, instance, &heap);
        EXPECT_EQ(conv.Resolve(state), 0);
        EXPECT_EQ(stateText(state), c.state) << c.list;
    }
    EXPECT_EQ(heap.blockCount(), 0u);
}

}  // namespace
