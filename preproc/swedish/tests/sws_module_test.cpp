// VCSWST10 through its exports, loaded and fed as the engine does, and with
// a host that delivers marker records along with the text.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "lce/markers.h"
#include "lce/module_tables.h"
#include "platform/module.h"
#include "platform/registry.h"
#include "sws_test_host.h"
#include "vc_test_env.h"

namespace {

// The size of the resource table given to stdOpen; EitherReaderWillDo shows that 6 and 8 are
// refused.
constexpr int32_t kEntries = 11;
// What stdGetMessage returns once the queued input is used up; drain stops at this value.
constexpr int32_t kNoMoreInput = -5;

// Loads the built module and binds its exports by ordinal. A missing export leaves a null pointer,
// and bound() checks the five exports the tests cannot do without.
struct Module {
    plat::ModuleHandle handle = nullptr;
    TppFuncTable fn{};
    using RegFn = int32_t (*)();
    RegFn reg = nullptr, unreg = nullptr;

    Module() {
        handle = plat::moduleLoad(std::string(VC_BIN_DIR) + "/VCSWST10.so");
        if (!handle) return;
        fn.stdClose = reinterpret_cast<StdCloseFn>(plat::moduleOrdinal(handle, 1));
        fn.stdCommand = reinterpret_cast<StdCommandFn>(plat::moduleOrdinal(handle, 2));
        fn.stdGetMessage = reinterpret_cast<StdGetMessageFn>(plat::moduleOrdinal(handle, 3));
        fn.stdOpen = reinterpret_cast<StdOpenFn>(plat::moduleOrdinal(handle, 4));
        fn.stdSetResources = reinterpret_cast<StdSetResourcesFn>(plat::moduleOrdinal(handle, 5));
        fn.stdVers = reinterpret_cast<StdVersFn>(plat::moduleOrdinal(handle, 6));
        reg = reinterpret_cast<RegFn>(plat::moduleOrdinal(handle, 97));
        unreg = reinterpret_cast<RegFn>(plat::moduleOrdinal(handle, 98));
    }
    ~Module() {
        if (handle) plat::moduleFree(handle);
    }
    bool bound() const { return handle && fn.stdOpen && fn.stdGetMessage && fn.stdClose && reg && unreg; }
};

// Passed to the module as a TppMessage with two part slots. The cast relies on TppMessage starting
// with the same count, slots and parts fields.
struct TwoParts {
    int16_t count = 0;
    int16_t slots = 2;
    TppMessagePart parts[2] = {};
    TppMessage* get() { return reinterpret_cast<TppMessage*>(this); }
};

// A copy of one returned marker node, taken before the chain is freed. outPos and outLen hold the
// node's pcmPos and pcmLen.
struct Marker {
    const lce::TtsMrkNode* node;
    uint32_t type;
    int32_t textPos, textLen;
    uint32_t outPos, outLen, data;
};

// One stdGetMessage result: text is part 0, counts holds the bytes of part 1, and markers holds
// the returned chain in order.
struct Message {
    int32_t result = 0;
    std::string text;
    std::vector<uint8_t> counts;
    std::vector<Marker> markers;
    // Returns the first marker of the given type, or nullptr. The tests look up type 8 for
    // bookmarks, and type 1 heads each message's chain.
    const Marker* first(uint32_t type) const {
        for (const Marker& m : markers)
            if (m.type == type) return &m;
        return nullptr;
    }
};


template <class Host>
class Driving : public ::testing::Test {
protected:
    std::unique_ptr<Module> mod;
    Host host;
    int32_t handle = 0;

    // Opens one instance with the host's resource table and kEntries entries. A handle below 1
    // fails the test before the case body runs.
    void SetUp() override {
        mod = std::make_unique<Module>();
        ASSERT_TRUE(mod->bound()) << plat::moduleError();
        int32_t parts = 0;
        handle = mod->fn.stdOpen(&parts, host.res.fn, host.res.user, kEntries, 0, 0);
        ASSERT_GE(handle, 1);
    }
    void TearDown() override {
        if (handle > 0) {
            EXPECT_EQ(mod->fn.stdClose(handle), 0);
        }
        // Every block the module allocated through the host must be freed by the time the instance
        // is closed.
        EXPECT_TRUE(host.live.empty()) << host.live.size() << " blocks left";
    }
    Message next() {
        Message m;
        TwoParts msg;
        lce::TtsMrkNode* chain = nullptr;
        // The module fills msg and hands back a marker chain. Both come from the host's
        // allocators, so they are copied first and then freed below.
        m.result = mod->fn.stdGetMessage(handle, msg.get(), &chain);
        if (msg.parts[0].data) {
            m.text.assign(msg.parts[0].data, msg.parts[0].length);
            m.counts.assign(msg.parts[1].data, msg.parts[1].data + msg.parts[1].length);
        }
        for (int i = 0; i < 2; ++i)
            if (msg.parts[i].data) TppTestHost::free(host.id(), msg.parts[i].data);
        for (lce::TtsMrkNode* n = chain; n; n = host.next(n))
            m.markers.push_back({n, n->type, n->textPos, n->textLen, n->pcmPos, n->pcmLen, n->data});
        if (chain) TppTestHost::nodeFree(host.poolId(), chain);
        return m;
    }
    // A nonzero result other than kNoMoreInput is kept and ends the run, while kNoMoreInput itself
    // is not kept. Running past bound messages fails the test, so a module that never reports the
    // end cannot hang it.
    std::vector<Message> drain(int bound = 64) {
        std::vector<Message> all;
        for (int i = 0; i < bound; ++i) {
            Message m = next();
            if (m.result == kNoMoreInput) return all;
            all.push_back(m);
            if (m.result != 0) return all;
        }
        ADD_FAILURE() << "no end of input after " << bound << " messages";
        return all;
    }
};

class SwsModule : public Driving<TppTestHost> {
protected:
    std::vector<Message> run(const std::string& text, int bound = 64) {
        // Queues the text as one kTppReadData chunk, then drains every message it yields.
        host.input.push_back({kTppReadData, text});
        return drain(bound);
    }
    std::vector<std::string> texts(const std::string& text) {
        std::vector<std::string> t;
        // Messages with empty text are dropped. The rest pass through shown, the form the expected
        // strings use.
        for (const Message& m : run(text))
            if (!m.text.empty()) t.push_back(shown(m.text));
        return t;
    }
};

class SwsMarkedModule : public Driving<MarkedHost> {};

TEST(SwsModuleTables, EitherReaderWillDo) {
    Module mod;
    ASSERT_TRUE(mod.bound()) << plat::moduleError();
    TppTestHost host;
    int32_t parts = 0;
    // Six entries are too few. With kEntries, a table that lacks the plain reader is refused, and
    // supplying the marked reader in its place makes the table acceptable.
    EXPECT_EQ(mod.fn.stdOpen(&parts, host.res.fn, host.res.user, 6, 0, 0), -1);
    TppResourceTable marked = host.res;
    marked.fn[kTppResReadInput] = nullptr;
    EXPECT_EQ(mod.fn.stdOpen(&parts, marked.fn, marked.user, kEntries, 0, 0), -1);
    marked.set(kTppResReadMarked, &MarkedHost::readMarked, host.id());
    const int32_t h = mod.fn.stdOpen(&parts, marked.fn, marked.user, kEntries, 0, 0);
    EXPECT_GE(h, 1);
    EXPECT_EQ(mod.fn.stdClose(h), 0);
    // With a count that leaves entry 8 out, entry 8 is not there.
    EXPECT_EQ(mod.fn.stdOpen(&parts, marked.fn, marked.user, 8, 0, 0), -1);
    EXPECT_TRUE(host.live.empty());
}

TEST(SwsModuleTables, RegistersUnderItsLanguage) {
    vctest::TestEnv env;
    Module mod;
    ASSERT_TRUE(mod.bound()) << plat::moduleError();
    // The class id read back must match the one in SwsLanguage.
    EXPECT_EQ(mod.reg(), 0);
    plat::RegKey key = 0;
    ASSERT_EQ(plat::regOpenKey(plat::kRegLocalMachine, "SOFTWARE\\H&T\\TTS\\Vocantra\\V1.0\\TPP\\SWS", &key), 0);
    std::string value;
    EXPECT_EQ(plat::regGetString(key, "CTX_TEXT", &value), 0);
    EXPECT_EQ(value, "{8D2C4730-C27D-11d3-9C84-0000F81A0107}");
    plat::regCloseKey(key);
    ASSERT_EQ(plat::regOpenKey(plat::kRegClassesRoot,
                               "CLSID\\{8D2C4730-C27D-11d3-9C84-0000F81A0107}\\MiscInfo", &key), 0);
    EXPECT_EQ(plat::regGetString(key, "Description", &value), 0);
    EXPECT_EQ(value, "Normal Text Processing");
    plat::regCloseKey(key);
    EXPECT_EQ(mod.unreg(), 0);
}

TEST_F(SwsModule, PassagesGetTheirCodes) {
    EXPECT_EQ(texts("Ja \x1B[te]ab\x1BR5\x1B[\\TE] nej."),
              (std::vector<std::string>{"Ja <1E>teabR5<1F>te nej."}));  // ESC itself is deleted
}

TEST_F(SwsModule, SymbolWordsAreSwedishInTheOutputCode) {
    EXPECT_EQ(texts("x\xB2 \xE5r \xA9."),
              (std::vector<std::string>{"x upph<94>jt till tv<86>  <86>r  upphovsr<84>ttigheter ."}));
}

TEST_F(SwsModule, ADeletedByteHandsItsBookmarkOn) {
    // The byte after the bookmark is dropped, so the bookmark lands on b at output position 1.
    // Part 1 holds a 1 for each of the two output bytes.
    std::vector<Message> m = run("a\x1BN5\x81" "b");
    ASSERT_FALSE(m.empty());
    EXPECT_EQ(m[0].text, "ab");
    ASSERT_NE(m[0].first(8), nullptr);
    EXPECT_EQ(m[0].first(8)->outPos, 1u);
    EXPECT_EQ(m[0].counts, (std::vector<uint8_t>{1, 1}));

    // With nothing after the dropped byte, a space is added, so the bookmark still has a byte at
    // position 2.
    m = run("ab\x1BN5\x81");
    ASSERT_FALSE(m.empty());
    EXPECT_EQ(m[0].text, "ab ");
    ASSERT_NE(m[0].first(8), nullptr);
    EXPECT_EQ(m[0].first(8)->outPos, 2u);
}

TEST_F(SwsModule, AbbreviationsKeepTheSentenceGoing) {
    // The first text expects kl. to keep the sentence going, and the second expects nu. to end it.
    EXPECT_EQ(texts("Vi ses kl. Nio."), (std::vector<std::string>{"Vi ses kl. Nio."}));
    EXPECT_EQ(texts("Vi ses nu. Nio."), (std::vector<std::string>{"Vi ses nu.", "Nio."}));
}

// Titles before a name, in either case and at the start of a sentence too.
TEST_F(SwsModule, TitlesKeepTheSentenceGoing) {
    // Each case lists the units expected. Known titles come out as full words, while Frk. stays as
    // written.
    const struct {
        const char* text;
        std::vector<std::string> units;
    } cases[] = {
        {"Hr. Berg kom. Dr. Lind gick.", {"herr Berg kom.", "doktor Lind gick."}},
        {"Vi m\xF6tte hr. Berg och dr. Lind. Sedan gick vi.",
         {"Vi m<94>tte herr Berg och doktor Lind.", "Sedan gick vi."}},
        {"Prof. Ek talade. Sedan prof. Al.", {"professor Ek talade.", "Sedan professor Al."}},
        {"Det kostar ca. Tio kronor. Frk. Ek betalar.", {"Det kostar cirka Tio kronor.", "Frk. Ek betalar."}},
        // A word that merely looks like a title still ends the sentence.
        {"Han red. Sedan vilade han.", {"Han red.", "Sedan vilade han."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(texts(c.text), c.units);
    }
}

TEST_F(SwsModule, SpelledCharactersHaveSwedishNames) {
    EXPECT_EQ(texts("\x1B\\SPELL=ON\\J\xE4\x1B\\SPELL=OFF\\"),
              (std::vector<std::string>{" <0F>S ji <84>  <0F>S  "}));  // the last space fills
}

TEST_F(SwsModule, FillSpacesMoveTheNextUnitsPositions) {
    std::vector<Message> m = run("Hej\x1BN1\x1B" "E" "Du\x1BN2.");
    ASSERT_GE(m.size(), 2u);
    // The first unit gets a trailing space to reach its bookmark, which shifts everything after it
    // by one. The second bookmark's position 5 becomes 6, and the second head starts at 4, the
    // first unit's length.
    EXPECT_EQ(m[0].text, "Hej ");  // filled up to its bookmark
    ASSERT_NE(m[1].first(8), nullptr);
    // The scanner gave the second bookmark output position 5.
    EXPECT_EQ(m[1].first(8)->outPos, 6u);
    EXPECT_EQ(m[1].markers[0].outPos, 4u);
}

TEST_F(SwsModule, AResetStartsThePositionsAgain) {
    host.input.push_back({kTppReadData, "A\xB2 b. C d."});
    Message first = next();
    ASSERT_EQ(first.result, 0);
    EXPECT_EQ(shown(first.text), "A upph<94>jt till tv<86>  b.");
    const char* reset[] = {"reset"};
    // The reset command is sent between texts. Afterwards, the head of the next message counts
    // from 0 in both input and output.
    EXPECT_EQ(mod->fn.stdCommand(handle, 1, reset, 0, nullptr), 0);
    host.input.push_back({kTppReadData, "Ny\xB2."});
    Message again = next();
    EXPECT_EQ(shown(again.text), "Ny upph<94>jt till tv<86> .");
    ASSERT_FALSE(again.markers.empty());
    EXPECT_EQ(again.markers[0].textPos, 0);
    EXPECT_EQ(again.markers[0].outPos, 0u);
    drain();
}

// Every output position counts from the start of the text: a message's head
// stands where the messages before it end, fill spaces, symbol words and
// codes included, far beyond what 16 bits hold.
TEST_F(SwsModule, PositionsRunOnOverTheWholeText) {
    std::string text;
    // Every tenth round adds more text with a passage, so the 1600 rounds give well over 32767
    // output bytes, as checked below.
    for (int i = 0; i < 1600; ++i) {
        text += "A\xB2 b. ";
        if (i % 10 == 0) text += "C \x1B[TE]x\x1B[\\TE] c. D\x1BN3\x1B" "E";
    }
    text += "Sist\x1BN9.";
    std::vector<Message> m = run(text, 4000);
    ASSERT_GT(m.size(), 1600u);
    uint32_t total = 0;
    for (const Message& msg : m) {
        if (msg.markers.empty()) continue;
        ASSERT_EQ(msg.markers[0].type, 1u);
        // A message's head must stand exactly where the text of all previous messages ends.
        ASSERT_EQ(msg.markers[0].outPos, total) << shown(msg.text);
        if (const Marker* b = msg.first(8)) {
            EXPECT_GE(b->outPos, total);
            EXPECT_LE(b->outPos, total + msg.text.size());
        }
        total += static_cast<uint32_t>(msg.text.size());
    }
    EXPECT_GT(total, 32767u);
    const Marker* last = m.back().first(8);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->data, 9u);
    // The final bookmark, data 9, sits on the last output byte.
    EXPECT_EQ(last->outPos, total - 1);
}

TEST_F(SwsModule, SpellReadModeKeepsAPassageWhole) {
    const char* spell[] = {"set", "readmode", "spell"};
    ASSERT_EQ(mod->fn.stdCommand(handle, 3, spell, 0, nullptr), 0);
    // In spell read mode each letter is its own unit, but the passage stays one unit.
    EXPECT_EQ(texts("ab\x1B[TE]c d\x1B[\\TE]"),
              (std::vector<std::string>{"a", "b", "<1E>tec d<1F>te", " "}));  // the space fills
}

TEST_F(SwsModule, APassageThatWouldStraddleTheCutMovesWhole) {
    std::string text;
    // 88 words of five bytes make 440 bytes. The 100-byte passage then would straddle the cut, so
    // the whole passage is expected in the second message.
    for (int i = 0; i < 88; ++i) text += "abcd ";
    std::string passage;
    for (int i = 0; i < 10; ++i) passage += "xxxxxxxxx ";
    text += "\x1B[TE]" + passage + "\x1B[\\TE] slut.";
    std::vector<std::string> t = texts(text);
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[0].find("<1E>"), std::string::npos);
    EXPECT_EQ(t[0].size(), 440u);
    EXPECT_EQ(t[1], "<1E>te" + passage + "<1F>te slut.");
}

TEST_F(SwsModule, APassageLongerThanAMessageIsCutInside) {
    std::string passage;
    // A 1500-byte passage has to be split. Each piece is expected to reopen and close the passage
    // codes, and the inner texts must join back into the passage.
    for (int i = 0; i < 150; ++i) passage += "abcdefghi ";
    std::vector<std::string> t = texts("\x1B[TE]" + passage + "\x1B[\\TE].");
    ASSERT_GE(t.size(), 2u);
    ASSERT_LE(t.size(), 4u);
    std::string joined;
    for (const std::string& s : t) {
        EXPECT_EQ(s.substr(0, 6), "<1E>te") << s;
        const size_t close = s.find("<1F>te");
        ASSERT_NE(close, std::string::npos) << s;
        joined += s.substr(6, close - 6);
    }
    EXPECT_EQ(joined, passage);
}

TEST_F(SwsMarkedModule, HostMarkersComeBackInTheirMessage) {
    lce::TtsMrkNode* a = host.record(100, 1, 4, 11);   // the 'd' of "du"
    lce::TtsMrkNode* b = host.record(110, 1, 8, 12);   // the 'J' of "Ja"
    host.chunks.push_back({kTppReadEnd, "Hej du. Ja.", {a, b}});
    std::vector<Message> m = drain();
    ASSERT_GE(m.size(), 2u);
    EXPECT_EQ(m[0].text, "Hej du.");
    ASSERT_EQ(m[0].markers.size(), 2u);
    EXPECT_EQ(m[0].markers[0].type, 1u);
    EXPECT_EQ(m[0].markers[1].node, a);
    EXPECT_EQ(m[0].markers[1].outPos, 4u);
    EXPECT_EQ(m[0].counts[4], 1u);
    // The unit began before its marker was met: its head counts from the
    // marker before (scanner position 8 is host position 104).
    EXPECT_EQ(m[1].text, "Ja.");
    ASSERT_EQ(m[1].markers.size(), 2u);
    EXPECT_EQ(m[1].markers[0].textPos, 104);
    EXPECT_EQ(m[1].markers[1].node, b);
    // With running positions, b's output position 7 counts from the start of the text, where the
    // first message's seven bytes end.
    EXPECT_EQ(m[1].markers[1].outPos, 7u);
    EXPECT_EQ(m[1].markers[1].data, 12u);
}

// Host positions at the ends of their range place the records without any
// position arithmetic overflowing; the records come back as the host made them.
TEST_F(SwsMarkedModule, HostPositionsOfAnyValueAreSafe) {
    // Records at INT32_MAX - 2, -2000000000 and INT32_MIN + 3, with extreme lengths, must not
    // disturb the text. The record placed beyond the text never comes back.
    lce::TtsMrkNode* b = host.record(INT32_MAX - 2, 1, 4, 12);
    b->textLen = INT32_MAX;
    b->pcmLen = 0xFFFFFFFFu;
    lce::TtsMrkNode* c = host.record(-2000000000, 1, 8, 13);
    c->textLen = -7;
    host.chunks.push_back({kTppReadData, "Hej du. Ja.", {b, c}});
    lce::TtsMrkNode* d = host.record(2100000000, 1, 2, 14);
    lce::TtsMrkNode* far = host.record(INT32_MIN + 3, 1, 0xFFFFFFF0u, 15);  // beyond the text: never placed
    host.chunks.push_back({kTppReadEnd, " Nej. Kanske.", {d, far}});
    std::string all;
    std::vector<int32_t> hostPos;
    for (const Message& x : drain()) {
        all += x.text;
        for (const auto& r : x.markers)
            if (r.type == 8) hostPos.push_back(r.textPos);
    }
    EXPECT_EQ(all, "Hej du.Ja.Nej.Kanske.");
    // The three placed records keep their host positions unchanged.
    EXPECT_EQ(hostPos, (std::vector<int32_t>{INT32_MAX - 2, -2000000000, 2100000000}));
}

}  // namespace
