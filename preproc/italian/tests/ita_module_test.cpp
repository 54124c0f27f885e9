// The Italian preprocessor module through its ordinals, as the engine drives it.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ita_host.h"
#include "platform/registry.h"
#include "vc_test_env.h"

namespace {

// Starts every control sequence written in the test texts.
const std::string E = "\x1b";

// One stdGetMessage result copied out, so the parts and marker nodes can be freed before the next
// call.
struct Msg {
    int32_t result;
    std::string text;
    std::string counts;  // part 1 over the text
    // Copies of the chain's nodes, head first.
    std::vector<lce::TtsMrkNode> nodes;

    // Low byte of the head node's data, or 0xFF when there is no chain; the tests compare it with
    // 1 for text, 2 for a switch and 0x10 for a beep.
    uint32_t kind() const { return nodes.empty() ? 0xFFu : nodes[0].data & 0xFF; }
    std::string types() const {
        std::string s;
        for (auto& n : nodes) s += (s.empty() ? "" : " ") + std::to_string(n.type);
        return s;
    }
};

struct ItaModuleTest : ::testing::Test {
    ItaModule mod;
    ItaHost host;
    int32_t handle = 0;
    // Room for TppMessage and one more part, enough for parts[0] and parts[1] once SetUp sets
    // slots to 2.
    alignas(TppMessage) unsigned char storage[sizeof(TppMessage) + sizeof(TppMessagePart)] = {};
    TppMessage* message = reinterpret_cast<TppMessage*>(storage);

    void SetUp() override {
        ASSERT_NE(mod.f.stdOpen, nullptr);
        message->slots = 2;
    }
    void TearDown() override {
        if (handle > 0) {
            EXPECT_EQ(mod.f.stdClose(handle), 0);
        }
        // Parts are released only after close, and the live set is checked, so any block left
        // allocated by the module fails the test.
        dropParts();
        EXPECT_TRUE(host.live.empty()) << host.live.size() << " blocks left";
    }

    int32_t open(int32_t count = ItaHost::kEntries) {
        int32_t parts = 0;
        // The last two arguments are zero in every test; the module reports through parts that it
        // fills two parts.
        handle = mod.f.stdOpen(&parts, host.funcs, host.user, count, 0, 0);
        EXPECT_EQ(parts, 2);
        return handle;
    }
    // Parts filled by the module are host blocks; they are released and cleared so the next call
    // starts with empty parts.
    void dropParts() {
        for (int i = 0; i < 2; ++i) {
            ItaHost::release(reinterpret_cast<TppUserData>(&host), message->parts[i].data);
            message->parts[i] = TppMessagePart{};
        }
        message->count = 0;
    }
    Msg next() {
        dropParts();
        lce::TtsMrkNode* chain = nullptr;
        Msg m;
        m.result = mod.f.stdGetMessage(handle, message, &chain);
        // Text is copied only on success and when a text part exists; counts is copied with part
        // 1's own length.
        if (m.result == 0 && message->parts[0].data) {
            EXPECT_LT(message->parts[0].length, 1280u);
            m.text.assign(message->parts[0].data, message->parts[0].length);
            m.counts.assign(message->parts[1].data, message->parts[1].length);
        }
        // A non-null chain must belong to the host pool, which a nonzero handle shows; the nodes
        // are walked and copied by handle, then freed.
        uint32_t h = lce::TtsMrkHandleOf(&host.pool, chain);
        EXPECT_TRUE(chain == nullptr || h != 0) << "chain not of the engine's pool";
        for (uint32_t n = h; n; n = lce::TtsMrkNodeAt(&host.pool, n)->next)
            m.nodes.push_back(*lce::TtsMrkNodeAt(&host.pool, n));
        lce::TtsMrkPoolFree(&host.pool, h);
        return m;
    }
    // Every message of the queued text, up to the end of the text.
    std::vector<Msg> drain() {
        std::vector<Msg> all;
        // Caps a text at 1000 messages, so a module that never answers -5 ends the test with a
        // failure instead of hanging.
        for (int guard = 0; guard < 1000; ++guard) {
            Msg m = next();
            // -5 comes once the queued input is used up, because readInput answers -5 when nothing
            // is left.
            if (m.result == -5) return all;
            if (m.result != 0) {
                ADD_FAILURE() << "answer " << m.result;
                return all;
            }
            all.push_back(m);
        }
        ADD_FAILURE() << "the text never ends";
        return all;
    }
    std::vector<Msg> run(const std::string& text) {
        // Opens only on first use, so a test that opened and sent commands keeps its settings.
        if (handle <= 0) open();
        host.queue(text);
        return drain();
    }
    // Leaves out empty texts, such as beep messages, so only spoken text is compared.
    static std::vector<std::string> texts(const std::vector<Msg>& ms) {
        std::vector<std::string> t;
        for (auto& m : ms)
            if (!m.text.empty()) t.push_back(m.text);
        return t;
    }
    int32_t command(std::vector<const char*> argv, int32_t size = 0, char* out = nullptr) {
        return mod.f.stdCommand(handle, static_cast<int32_t>(argv.size()), argv.data(), size, out);
    }
};

using Texts = std::vector<std::string>;

TEST_F(ItaModuleTest, AbbreviationsDoNotEndSentences) {
    auto ms = run("Il Sig. Rossi \xE8 arrivato. Poi \xE8 partito con il Dott. Bianchi.");
    ASSERT_EQ(ms.size(), 2u);
    EXPECT_EQ(texts(ms), (Texts{"Il signor Rossi \x8A arrivato.", "Poi \x8A partito con il dottor Bianchi."}));
    for (auto& m : ms) {
        EXPECT_EQ(m.nodes[0].type, 1u);
        EXPECT_EQ(m.kind(), 1u);  // text to speak
    }
    // The message head carries the unit's input span.
    EXPECT_EQ(ms[0].nodes[0].textPos, 0);
    // 26 is the input offset of "Poi": the first sentence and its blank as written, where "Sig."
    // counts four characters, not the spoken word.
    EXPECT_EQ(ms[1].nodes[0].textPos, 26);
}

TEST_F(ItaModuleTest, WordListDecidesOverCommonAbbreviations) {
    // "ecc." is not among the abbreviations, so its period ends the sentence.
    EXPECT_EQ(texts(run("Mele, pere ecc. Poi basta.")), (Texts{"Mele, pere eccetera.", "Poi basta."}));
    // Here the period after "pag." ends no sentence even before a capital, and the word is left as
    // written.
    EXPECT_EQ(texts(run("Vedi pag. Sette.")), (Texts{"Vedi pag. Sette."}));
}

TEST_F(ItaModuleTest, SpellingGivesItalianLetterNames) {
    auto ms = run(E + "\\SPELL=ON\\ABC" + E + "\\SPELL=OFF\\");
    ASSERT_FALSE(ms.empty());
    std::string all;
    for (auto& m : ms) all += m.text;
    EXPECT_NE(all.find("'?a 'bi 'tSi "), std::string::npos) << all;
    EXPECT_NE(all.find("\x0FS"), std::string::npos) << "spell region code";
}

TEST_F(ItaModuleTest, ConvertedCharactersReachTheText) {
    auto ms = run("Costa 5\x80 e pi\xF9 gro\xDF, \xC7\xC9\xE8\xB1 ok.");
    ASSERT_EQ(ms.size(), 1u);
    // The euro sign after a number is read as a word, not as EUR, and the last upper byte becomes
    // a blank, which with the following space gives two.
    EXPECT_EQ(ms[0].text, "Costa cinque euro e pi\x97 gross, \x80\x90\x8A  ok.");
}

TEST_F(ItaModuleTest, PlusRegionIsConvertedButNotSubstituted) {
    auto ms = run("a " + E + "/+\xDF\x80" + E + "/+ b");
    std::string all;
    for (auto& m : ms) all += m.text;
    // Inside the plus region, sharp s keeps its single code and the euro byte stays; only the
    // region's marks are written into the text, with blanks around them.
    EXPECT_NE(all.find("\xE1\x80"), std::string::npos) << all;
    EXPECT_EQ(all.find("ss"), std::string::npos);
    EXPECT_NE(all.find(" \x11/+ "), std::string::npos);
}

TEST_F(ItaModuleTest, TabBetweenWords) {
    // A tab is no blank in normal text: the words run together.
    EXPECT_EQ(texts(run("ab\tcd.")), (Texts{"abcd."}));
}

TEST_F(ItaModuleTest, TerminatorModeKeepsTheTabAsABlank) {
    open();
    ASSERT_EQ(command({"set", "readmode", "terminator"}), 0);
    auto ms = run(E + "M3ab\tcd.");
    ASSERT_FALSE(ms.empty());
    EXPECT_EQ(texts(ms)[0].substr(0, 5), "ab cd");
}

// The beep splits the text into three messages: the middle one has no text, kind 0x10, and the
// tone's character in the second byte of the head's data.
TEST_F(ItaModuleTest, BeepIsAMessageOfItsOwn) {
    auto ms = run("Uno. " + E + "B3Due.");
    ASSERT_EQ(ms.size(), 3u);
    EXPECT_EQ(ms[0].text, "Uno.");
    EXPECT_EQ(ms[1].text, "");
    EXPECT_EQ(ms[1].kind(), 0x10u);
    EXPECT_EQ((ms[1].nodes[0].data >> 8) & 0xFF, static_cast<uint32_t>('3'));
    EXPECT_EQ(ms[2].text, "Due.");
}

TEST_F(ItaModuleTest, RateChangeStaysInsideTheMessage) {
    auto ms = run("Uno " + E + "R7due tre.");
    ASSERT_EQ(ms.size(), 1u);
    EXPECT_EQ(ms[0].types(), "1 16");
    // The rate node's data holds the digit's character, 7 + 0x30, in its upper half and 4, the
    // output offset of "due", in its lower half. Its pcm position is 4 past the head's, and counts
    // marks both offsets.
    EXPECT_EQ(ms[0].nodes[1].data, (7u + 0x30) * 0x10000 + 4);
    EXPECT_EQ(ms[0].nodes[1].pcmPos - ms[0].nodes[0].pcmPos, 4u);
    EXPECT_EQ(ms[0].counts[0], 1);
    EXPECT_EQ(ms[0].counts[4], 1);
}

TEST_F(ItaModuleTest, WordMarkersFollowTheMask) {
    open();
    // With the default mask only the head is delivered; after Ms 65535, each of the two words adds
    // a type-2 node.
    EXPECT_EQ(run("Uno due.")[0].types(), "1");
    ASSERT_EQ(command({"Ms", "65535"}), 0);
    EXPECT_EQ(run("Uno due.")[0].types(), "1 2 2");
}

TEST_F(ItaModuleTest, SwitchNamesAreLowerCasedAndTextSwitchesNothing) {
    auto ms = run("a " + E + "%TeXt b " + E + "%ITA c");
    ASSERT_GE(ms.size(), 2u);
    // The text switch is removed and cuts nothing, leaving both blanks; the ITA switch gives a
    // kind-2 message carrying the lower-cased name.
    EXPECT_EQ(ms[0].text, "a  b ");
    bool switched = false;
    for (auto& m : ms)
        if (m.kind() == 2) {
            switched = true;
            EXPECT_EQ(m.text, "ita");
        }
    EXPECT_TRUE(switched);
}

TEST_F(ItaModuleTest, LongFormTextSwitchLeavesNoBackslash) {
    EXPECT_EQ(texts(run("a " + E + "\\PP=Text\\b.")), (Texts{"a b."}));
}

TEST_F(ItaModuleTest, TrailingEndOfFileMarksAreDropped) {
    EXPECT_EQ(texts(run("Ciao.\x1A\x1A")), (Texts{"Ciao."}));
}

TEST_F(ItaModuleTest, EmptyReadWaitsForMoreText) {
    open();
    host.queue("Ciao", 0);
    host.queue("", 0);  // nothing now
    // An empty read with code 0 means there is no text for now: the answer is -2, and "Ciao" is
    // held and joined with the words read later.
    EXPECT_EQ(next().result, -2);
    host.queue(" mondo.", 0);
    EXPECT_EQ(texts(drain()), (Texts{"Ciao mondo."}));
}

TEST_F(ItaModuleTest, FailedReadWithNothingEndsTheText) {
    open();
    host.queue("Ciao", 0);
    host.queue("", -7);
    // A failing read with no characters ends the text: the held word is delivered as it is,
    // without a period, and nothing follows.
    Msg m = next();
    EXPECT_EQ(m.result, 0);
    EXPECT_EQ(m.text, "Ciao");
    EXPECT_EQ(drain().size(), 0u);
}

TEST_F(ItaModuleTest, WordsAreLookedUpInEveryMode) {
    host.dictionary["Roma"] = "ROMA";
    open();
    ASSERT_EQ(command({"set", "readmode", "word"}), 0);
    auto ms = run(E + "M1" + E + "\\SPELL=ON\\Roma" + E + "\\SPELL=OFF\\");
    // The word is looked up even while spelling in word read mode.
    ASSERT_FALSE(host.asked.empty());
    EXPECT_EQ(host.asked[0], "Roma");
}

TEST_F(ItaModuleTest, ReadModeWordCutsOneWordAMessage) {
    open();
    auto ms = run(E + "M1uno due tre");
    // Word mode cuts after each word; the blank before a word goes with it.
    EXPECT_EQ(texts(ms), (Texts{"uno", " due", " tre"}));
}

TEST_F(ItaModuleTest, LongSentenceIsCutAtALimit) {
    std::string text;
    for (int i = 0; i < 100; ++i) text += "parola ";
    text += "fine.";
    auto ms = run(text);
    ASSERT_GE(ms.size(), 2u);
    // 705 characters with no sentence end until the last word still come out as at least two
    // messages of at most 960, and joined they give back the input exactly.
    for (auto& m : ms) EXPECT_LE(m.text.size(), 960u);
    std::string all;
    for (auto& m : ms) all += m.text;
    EXPECT_EQ(all, text);
}

TEST_F(ItaModuleTest, DigitsAreCutAfterThirtyNine) {
    auto ms = run(std::string(50, '7'));
    // Fifty digits come out as a piece of 39 and a piece of 11.
    ASSERT_EQ(ms.size(), 2u);
    EXPECT_EQ(ms[0].text.size(), 39u);
    EXPECT_EQ(ms[1].text.size(), 11u);
}

TEST_F(ItaModuleTest, HostPartsAreUsedAndCheckedForSize) {
    open();
    host.queue("Ciao.");
    std::vector<char> a(1280), b(1280);
    message->parts[0] = {1280, a.data()};
    message->parts[1] = {1279, b.data()};
    message->count = 2;
    lce::TtsMrkNode* chain = nullptr;
    // When the host supplies the parts, a counts part shorter than 1280 is refused with -8; at
    // 1280 the text is written into the host's buffer and its length set.
    EXPECT_EQ(mod.f.stdGetMessage(handle, message, &chain), -8);
    message->parts[1].length = 1280;
    EXPECT_EQ(mod.f.stdGetMessage(handle, message, &chain), 0);
    EXPECT_EQ(std::string(a.data(), message->parts[0].length), "Ciao.");
    lce::TtsMrkPoolFree(&host.pool, lce::TtsMrkHandleOf(&host.pool, chain));
    // The parts are cleared so that TearDown's dropParts does not release vectors the host never
    // allocated.
    message->parts[0] = message->parts[1] = TppMessagePart{};
    message->count = 0;
}

// ---- the interface ---------------------------------------------------------------------

TEST_F(ItaModuleTest, OpenNeedsSevenEntriesAndTheAllocators) {
    int32_t parts = 0;
    // Fewer than seven entries, or no release function in entry 3, refuse the open with -1, but
    // parts is still set to 2.
    EXPECT_EQ(mod.f.stdOpen(&parts, host.funcs, host.user, 6, 0, 0), -1);
    EXPECT_EQ(parts, 2);
    host.funcs[3] = nullptr;
    parts = 0;
    EXPECT_EQ(mod.f.stdOpen(&parts, host.funcs, host.user, 11, 0, 0), -1);
    EXPECT_EQ(parts, 2);
    host.funcs[3] = reinterpret_cast<TppResourceFn>(&ItaHost::release);
    EXPECT_GE(open(11), 1);
}

TEST_F(ItaModuleTest, NoReadFunctionEndsEveryText) {
    // Open still succeeds, and every message request answers -5.
    host.funcs[0] = nullptr;
    ASSERT_GE(open(), 1);
    EXPECT_EQ(next().result, -5);
    EXPECT_EQ(next().result, -5);
}

TEST_F(ItaModuleTest, RefusedTables) {
    ASSERT_GE(open(), 1);
    // A five-entry table is refused with -6 and leaves the instance without resources, so a
    // message request also answers -6 until a full table is given.
    EXPECT_EQ(mod.f.stdSetResources(handle, host.funcs, host.user, 5), -6);
    EXPECT_EQ(next().result, -6);
    EXPECT_EQ(mod.f.stdSetResources(handle, host.funcs, host.user, 11), 0);
    host.queue("Ciao.");
    EXPECT_EQ(next().result, 0);
    // -7 while a text is being delivered; the old table stays, and the instance goes on to -5.
    EXPECT_EQ(mod.f.stdSetResources(handle, host.funcs, host.user, 11), -7);  // delivering
    EXPECT_EQ(next().result, -5);
    TppResourceFn noFree[ItaHost::kEntries];
    std::memcpy(noFree, host.funcs, sizeof noFree);
    noFree[3] = nullptr;
    // A full-size table without the release function is refused, and after that every call except
    // close answers -3.
    EXPECT_EQ(mod.f.stdSetResources(handle, noFree, host.user, 11), -6);
    EXPECT_EQ(next().result, -3);
    EXPECT_EQ(mod.f.stdSetResources(handle, host.funcs, host.user, 11), -3);
    EXPECT_EQ(command({"reset"}), -3);
    EXPECT_EQ(mod.f.stdClose(handle), 0);
    handle = 0;
}

TEST_F(ItaModuleTest, Commands) {
    ASSERT_GE(open(), 1);
    char out[16] = {};
    EXPECT_EQ(command({"get", "readmode"}, 10, out), -3);
    // get needs at least 11 bytes of output, even though "sentence" with its terminator needs only
    // 9.
    EXPECT_EQ(command({"get", "readmode"}, 11, out), 0);
    EXPECT_STREQ(out, "sentence");
    // Value names are case-sensitive; Ms takes exactly one argument and accepts "x".
    EXPECT_EQ(command({"set", "readmode", "Spell"}), -3);
    EXPECT_EQ(command({"set", "readmode", "spell"}), 0);
    EXPECT_EQ(command({"get", "readmode"}, 16, out), 0);
    EXPECT_STREQ(out, "spell");
    EXPECT_EQ(command({"Ms", "1", "2"}), -3);
    EXPECT_EQ(command({"Ms", "x"}), 0);
    EXPECT_EQ(command({"set", "heuristics", "a", "b"}), -3);
    EXPECT_EQ(command({"reset"}), 0);
    EXPECT_EQ(command({}), -3);
    EXPECT_EQ(command({"nonsense"}), -3);
}

TEST_F(ItaModuleTest, BadHandles) {
    lce::TtsMrkNode* chain = nullptr;
    // Valid handles run from 1 to 64, and handle 64 is not open here, so all four values are
    // refused with -4.
    for (int32_t h : {0, -1, 65, 64}) {
        EXPECT_EQ(mod.f.stdClose(h), -4);
        EXPECT_EQ(mod.f.stdGetMessage(h, message, &chain), -4);
        EXPECT_EQ(mod.f.stdSetResources(h, host.funcs, host.user, 11), -4);
        const char* argv[] = {"reset"};
        EXPECT_EQ(mod.f.stdCommand(h, 1, argv, 0, nullptr), -4);
    }
}

TEST_F(ItaModuleTest, SixtyFourInstances) {
    std::vector<int32_t> handles;
    int32_t parts;
    // Handles are given out from 1 to 64; a 65th open fails with -1, and a closed handle's number
    // goes to the next open.
    for (int i = 0; i < 64; ++i) handles.push_back(mod.f.stdOpen(&parts, host.funcs, host.user, 11, 0, 0));
    EXPECT_EQ(handles.front(), 1);
    EXPECT_EQ(handles.back(), 64);
    EXPECT_EQ(mod.f.stdOpen(&parts, host.funcs, host.user, 11, 0, 0), -1);
    EXPECT_EQ(mod.f.stdClose(7), 0);
    EXPECT_EQ(mod.f.stdOpen(&parts, host.funcs, host.user, 11, 0, 0), 7);
    for (int32_t h : handles) EXPECT_EQ(mod.f.stdClose(h), 0);
}

TEST_F(ItaModuleTest, ResetRestartsFromTheSettings) {
    open();
    host.queue("Uno. Due. Tre.");
    EXPECT_EQ(next().text, "Uno.");
    EXPECT_EQ(command({"reset"}), 0);
    // The text read so far is gone; reading goes on from where the input is.
    auto rest = drain();
    EXPECT_TRUE(rest.empty());
}

TEST_F(ItaModuleTest, ResetKeepsSpellModeOfTheLastCut) {
    open();
    host.queue(E + "\\SPELL=ON\\ab. ");
    Msg m = next();
    // The stored settings at the last cut have spelling on, so after reset the new letter is still
    // spelled.
    EXPECT_NE(m.text.find("'?a"), std::string::npos) << m.text;
    EXPECT_EQ(command({"reset"}), 0);
    host.queue("e.");
    std::string all;
    for (auto& x : drain()) all += x.text;
    EXPECT_NE(all.find("'?e"), std::string::npos) << all;
}

TEST_F(ItaModuleTest, SpellingAnAccentedLetter) {
    std::string all;
    for (auto& m : run(E + "\\SPELL=ON\\\xE0" + E + "\\SPELL=OFF\\")) all += m.text;
    EXPECT_NE(all.find("'?a_at-'tSEn-to_'gra-ve "), std::string::npos) << all;
}

TEST_F(ItaModuleTest, CloseWhileDeliveringFreesEverything) {
    open();
    host.queue("Uno. Due. Tre.");
    // TearDown closes the instance mid-text and then checks the live set, which is what this test
    // checks.
    EXPECT_EQ(next().result, 0);
}

TEST_F(ItaModuleTest, OutOfMemoryNeverCrashes) {
    // Each round gives a fresh host whose allocations fail after 0 to 39 successes; whatever the
    // answers, parts and chains are released, the loop stops at -5 or -3, and after close no block
    // may remain.
    for (int fail = 0; fail < 40; ++fail) {
        ItaHost h;
        h.queue("Il Sig. Rossi " + E + "R5\xE8 arrivato. " + E + "\\SPELL=ON\\ab" + E + "B2 Poi.");
        int32_t parts;
        int32_t hd = mod.f.stdOpen(&parts, h.funcs, h.user, 11, 0, 0);
        if (hd < 1) continue;
        // Set only after the open, so the open itself has memory; a failed open skips the round.
        h.failAfter = fail;
        alignas(TppMessage) unsigned char st[sizeof(TppMessage) + sizeof(TppMessagePart)] = {};
        auto* msg = reinterpret_cast<TppMessage*>(st);
        msg->slots = 2;
        for (int i = 0; i < 50; ++i) {
            lce::TtsMrkNode* chain = nullptr;
            int32_t r = mod.f.stdGetMessage(hd, msg, &chain);
            lce::TtsMrkPoolFree(&h.pool, lce::TtsMrkHandleOf(&h.pool, chain));
            for (int p = 0; p < 2; ++p) {
                ItaHost::release(reinterpret_cast<TppUserData>(&h), msg->parts[p].data);
                msg->parts[p] = TppMessagePart{};
            }
            msg->count = 0;
            if (r == -5 || r == -3) break;
        }
        EXPECT_EQ(mod.f.stdClose(hd), 0);
        EXPECT_TRUE(h.live.empty()) << "fail after " << fail;
    }
}

TEST_F(ItaModuleTest, VersionText) {
    std::string v = mod.f.stdVers();
    EXPECT_EQ(v.substr(0, v.find('\n')), "ZIZIR (Ita ITA) V2.01.05");
    // The version text ends with two newlines.
    EXPECT_EQ(v.substr(v.size() - 2), "\n\n");
}

TEST(ItaModuleRegistration, WritesAndRemovesItsKeys) {
    vctest::TestEnv env;
    ItaModule mod;
    ASSERT_NE(mod.registerServer, nullptr);
    // Registering writes a text-context value under the preprocessor's key; unregistering removes
    // the key, so opening it afterwards fails.
    EXPECT_EQ(mod.registerServer(), 0);
    plat::RegKey key = 0;
    ASSERT_EQ(plat::regOpenKey(plat::kRegLocalMachine, "SOFTWARE\\H&T\\TTS\\Vocantra\\V1.0\\TPP\\ITI", &key), 0);
    std::string value;
    EXPECT_EQ(plat::regGetString(key, "CTX_TEXT", &value), 0);
    EXPECT_EQ(value, "{F184A7E0-C9BD-11d3-9BF2-00A0C967A2D1}");
    plat::regCloseKey(key);
    EXPECT_EQ(mod.unregisterServer(), 0);
    EXPECT_NE(plat::regOpenKey(plat::kRegLocalMachine, "SOFTWARE\\H&T\\TTS\\Vocantra\\V1.0\\TPP\\ITI", &key), 0);
}

}  // namespace

namespace {

// Random texts made of words, marks, blanks and control sequences, read in
// pieces of random size: every text ends, and nothing is left allocated.
TEST_F(ItaModuleTest, RandomTextsEnd) {
    // Includes incomplete and unknown sequences, an end-of-file mark and a 300-character word, so
    // odd input is mixed in.
    const std::string pieces[] = {"Sig.", "ciao", " ", "  ", ".", "...", "?!", ",", "\t", "\n\n", "\xE8",
                            "\x80", "\xDF", "12345", E + "R5", E + "B2", E + "T12", E + "M0",
                            E + "M1", E + "M3", E + "/", E + "/+", E + "/~", E + "\\SPELL=ON\\",
                            E + "\\SPELL=OFF\\", E + "\\PRON=ADDR\\", E + "%ita", E + "%text",
                            E + "\\PP=Text\\", E + "R", E + "\\", E + "C", E + "Ap", E + "\\BMK=7\\",
                            "\x1A", "a@b.it", "[x]", "(1+2)", std::string(300, 'x'), "\xA0"};
    uint32_t seed = 12345;
    // A fixed seed makes every run replay the same 60 texts and splits; the upper bits of the
    // state pick the value.
    auto rnd = [&](uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % n;
    };
    for (int round = 0; round < 60; ++round) {
        open();
        std::string text;
        int n = 1 + static_cast<int>(rnd(120));
        for (int i = 0; i < n; ++i) text += pieces[rnd(sizeof pieces / sizeof pieces[0])];
        // The text is queued in pieces of 1 to 64 characters, so sequences and words are split
        // across reads.
        for (size_t at = 0; at < text.size();) {
            size_t len = 1 + rnd(64);
            host.queue(text.substr(at, len));
            at += len;
        }
        drain();
        EXPECT_EQ(mod.f.stdClose(handle), 0);
        // Zeroed after close so TearDown does not close the handle again; parts are dropped each
        // round so the live check sees only what the module kept.
        handle = 0;
        dropParts();
        EXPECT_TRUE(host.live.empty()) << "round " << round;
    }
}

}  // namespace
