// The language builds of the preprocessor, loaded as the engine loads them:
// by path, bound by ordinal, fed through a table of resource functions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "lce/markers.h"
#include "lce/module_tables.h"
#include "platform/module.h"
#include "platform/registry.h"
#include "tpp_test_host.h"
#include "vc_test_env.h"

namespace {

// Entry count passed as the resource-table size to stdOpen and stdSetResources; the tests show
// that a table of 6 entries is refused by stdOpen (-1) and one of 5 by stdSetResources (-6).
constexpr int32_t kEntries = 11;  // what the engine hands over
// Result of stdGetMessage once the queued input is used up; drain stops on it and does not keep
// that message.
constexpr int32_t kTppNoMoreInput = -5;

// Loads one language build by name from VC_BIN_DIR plus ".so" and binds its six entry points by
// ordinal. Ordinals 1 to 6 follow the alphabetical order of the names, which
// OrdinalsFollowTheNames checks against the export table. If the load fails, the table stays
// zeroed and bound() reports false.
struct Module {
    plat::ModuleHandle handle = nullptr;
    TppFuncTable fn{};

    explicit Module(const char* name) {
        handle = plat::moduleLoad(std::string(VC_BIN_DIR) + "/" + name + ".so");
        if (!handle) return;
        fn.stdClose = reinterpret_cast<StdCloseFn>(plat::moduleOrdinal(handle, 1));
        fn.stdCommand = reinterpret_cast<StdCommandFn>(plat::moduleOrdinal(handle, 2));
        fn.stdGetMessage = reinterpret_cast<StdGetMessageFn>(plat::moduleOrdinal(handle, 3));
        fn.stdOpen = reinterpret_cast<StdOpenFn>(plat::moduleOrdinal(handle, 4));
        fn.stdSetResources = reinterpret_cast<StdSetResourcesFn>(plat::moduleOrdinal(handle, 5));
        fn.stdVers = reinterpret_cast<StdVersFn>(plat::moduleOrdinal(handle, 6));
    }
    // The fixture holds Module in a unique_ptr, so a later load() frees the previously loaded
    // build before the new one is used.
    ~Module() {
        if (handle) plat::moduleFree(handle);
    }
    // Requires the handle and every one of the six pointers, so a single missing ordinal makes
    // load() fail with the platform's error text.
    bool bound() const {
        return handle && fn.stdClose && fn.stdCommand && fn.stdGetMessage && fn.stdOpen &&
               fn.stdSetResources && fn.stdVers;
    }
};

// A message with two part records, as the engine lays it out.
struct TwoParts {
    // count 0 means no parts are supplied, so the preprocessor allocates them (see next). slots is
    // the capacity the caller offers: with 1 instead of 2, stdGetMessage returns -3.
    int16_t count = 0;
    int16_t slots = 2;
    TppMessagePart parts[2] = {};
    // Passes this struct where the header's message type is expected, so the field order here
    // (count, slots, then the parts) must match that type.
    TppMessage* get() { return reinterpret_cast<TppMessage*>(this); }
};

// Copy of one chain node; outPos and outLen take the node's pcmPos and pcmLen, which these tests
// compare against positions in the output text.
struct Marker {
    uint32_t type;
    int32_t textPos, textLen;
    uint32_t outPos, outLen, data;
};

struct Message {
    int32_t result = 0;
    std::string text;
    std::vector<uint8_t> counts;
    std::vector<Marker> markers;
    // Low byte of the first marker's data, e.g. data 0x0101 gives kind 1. A message without
    // markers yields all ones, which never matches a real kind.
    uint32_t kind() const { return markers.empty() ? 0xFFFFFFFFu : markers[0].data & 0xFF; }
    std::vector<uint32_t> types() const {
        std::vector<uint32_t> t;
        for (const Marker& m : markers) t.push_back(m.type);
        return t;
    }
};

class PreprocModuleTest : public ::testing::Test {
protected:
    // Replaced by each load(); the destructor of the previous Module frees that build.
    std::unique_ptr<Module> mod;
    TppTestHost host;
    // Zero means no open handle; TearDown closes only positive handles, so any test that closes a
    // handle itself sets this back to 0.
    int32_t handle = 0;

    void load(const char* name) {
        mod = std::make_unique<Module>(name);
        ASSERT_TRUE(mod->bound()) << plat::moduleError();
    }
    // stdOpen reports through parts how many message parts it will fill; every build is expected
    // to report 2.
    void open(const char* name = "VCGEDT10") {
        load(name);
        int32_t parts = 0;
        handle = mod->fn.stdOpen(&parts, host.res.fn, host.res.user, kEntries, 0, 0);
        ASSERT_GE(handle, 1);
        EXPECT_EQ(parts, 2);
    }
    // host.live tracks blocks handed out by the host allocators. After the close, every one must
    // have been returned, including the parts and chains that next() frees.
    void TearDown() override {
        if (mod && handle > 0) {
            EXPECT_EQ(mod->fn.stdClose(handle), 0);
        }
        EXPECT_TRUE(host.live.empty()) << host.live.size() << " blocks left";
    }

    // Queues one piece with its read code; the host hands the pieces to the preprocessor in the
    // order they were queued.
    void feed(const std::string& text, int32_t code = kTppReadData) { host.input.push_back({code, text}); }

    // The answer buffer's size is passed along, so too small a size fails (-3) rather than
    // truncating; Commands shows 10 failing and 11 succeeding for "sentence".
    int32_t command(std::vector<const char*> argv, char* answer = nullptr, int32_t size = 0) {
        return mod->fn.stdCommand(handle, static_cast<int32_t>(argv.size()), argv.data(), size, answer);
    }

    // One message; the parts are left to the preprocessor to allocate.
    Message next() {
        Message m;
        TwoParts msg;
        // Seeded with a non-null value so that a failing call which leaves the chain untouched is
        // caught by the check below.
        lce::TtsMrkNode* chain = reinterpret_cast<lce::TtsMrkNode*>(1);  // must be cleared
        m.result = mod->fn.stdGetMessage(handle, msg.get(), &chain);
        if (m.result != 0) {
            EXPECT_EQ(chain, nullptr);
        }
        // Only part 0 is tested, since both parts are set or neither is; the count check below
        // confirms that these agree.
        if (msg.parts[0].data) {  // both parts, or none
            m.text.assign(msg.parts[0].data, msg.parts[0].length);
            // The text must be NUL-terminated exactly at its length, with no embedded zero byte.
            EXPECT_EQ(std::strlen(msg.parts[0].data), msg.parts[0].length);
            // Part 1 holds one count byte per text character, so its length equals the text length
            // whenever text is returned.
            m.counts.assign(msg.parts[1].data, msg.parts[1].data + msg.parts[1].length);
        }
        EXPECT_EQ(msg.count, msg.parts[0].data ? 2 : 0);
        for (int i = 0; i < 2; ++i)
            if (msg.parts[i].data) TppTestHost::free(host.id(), msg.parts[i].data);
        for (lce::TtsMrkNode* n = chain; n; n = host.next(n))
            m.markers.push_back({n->type, n->textPos, n->textLen, n->pcmPos, n->pcmLen, n->data});
        // The whole chain is freed once through its pool, after its nodes have been walked with
        // host.next.
        if (chain) TppTestHost::nodeFree(host.poolId(), chain);
        return m;
    }

    // Every message until the input is done (-5), at most a bound of them.
    std::vector<Message> drain(int bound = 64) {
        std::vector<Message> all;
        for (int i = 0; i < bound; ++i) {
            Message m = next();
            if (m.result == kTppNoMoreInput) return all;
            all.push_back(m);
            if (m.result != 0) return all;
        }
        ADD_FAILURE() << "no end of input after " << bound << " messages";
        return all;
    }

    // Feeds one input and collects the texts of its messages. Messages without text (beeps, tones,
    // preprocessor switches) are dropped, and shown() renders some bytes as two hex digits in
    // angle brackets, which is how the expected strings write them.
    std::vector<std::string> texts(const std::string& input) {
        feed(input);
        std::vector<std::string> t;
        for (const Message& m : drain())
            if (!m.text.empty()) t.push_back(shown(m.text));
        return t;
    }
};

TEST_F(PreprocModuleTest, OrdinalsFollowTheNames) {
    load("VCGEDT10");
    uint32_t n = 0;
    // The export table is read through its own symbol, independently of the ordinal binding, so
    // the two can be compared.
    auto table = reinterpret_cast<plat::ModuleExportsFn>(plat::moduleSymbol(mod->handle, plat::kModuleExportsSymbol));
    ASSERT_NE(table, nullptr);
    const plat::ModuleExport* rows = table(&n);
    std::vector<std::string> names;
    for (uint32_t i = 0; i < n; ++i)
        if (rows[i].ordinal <= 6) names.push_back(rows[i].name);
    EXPECT_EQ(names, (std::vector<std::string>{"stdClose", "stdCommand", "stdGetMessage", "stdOpen",
                                               "stdSetResources", "stdVers"}));
    const std::string vers = mod->fn.stdVers();
    // The version text begins with a fixed 12-character line and ends with an empty line.
    EXPECT_EQ(vers.substr(0, 12), "ZIZIR V2.03\n");
    EXPECT_EQ(vers.substr(vers.size() - 2), "\n\n");
}

// stdOpen refuses, with -1, a table that is too short, a table without the node-free entry, and a
// null table. The dictionary entry may stay empty.
TEST_F(PreprocModuleTest, OpenWantsSevenEntriesAndTheAllocators) {
    load("VCGEDT10");
    int32_t parts = 0;
    EXPECT_EQ(mod->fn.stdOpen(&parts, host.res.fn, host.res.user, 6, 0, 0), -1);
    TppResourceTable noFree = host.res;
    noFree.fn[kTppResNodeFree] = nullptr;
    EXPECT_EQ(mod->fn.stdOpen(&parts, noFree.fn, noFree.user, kEntries, 0, 0), -1);
    EXPECT_EQ(mod->fn.stdOpen(&parts, nullptr, nullptr, kEntries, 0, 0), -1);
    // Entry 6 (the dictionary) is optional.
    handle = mod->fn.stdOpen(&parts, host.res.fn, host.res.user, kEntries, 0, 0);
    EXPECT_GE(handle, 1);
    EXPECT_EQ(host.lastFlag, 2);
}

// Handles are slot index plus 1, so 64 opens return 1 to 64 and the 65th returns -1. Closing 5
// twice returns -4 the second time, and the next open reuses slot 5. Handles 0 and 65 are out of
// range (-4).
TEST_F(PreprocModuleTest, SixtyFourSlotsAndTheirHandles) {
    load("VCGEDT10");
    std::vector<int32_t> handles;
    for (int i = 0; i < 64; ++i) {
        int32_t parts = 0;
        handles.push_back(mod->fn.stdOpen(&parts, host.res.fn, host.res.user, kEntries, 0, 0));
        ASSERT_EQ(handles.back(), i + 1);
    }
    int32_t parts = 0;
    EXPECT_EQ(mod->fn.stdOpen(&parts, host.res.fn, host.res.user, kEntries, 0, 0), -1);
    EXPECT_EQ(mod->fn.stdClose(5), 0);
    EXPECT_EQ(mod->fn.stdClose(5), -4);
    EXPECT_EQ(mod->fn.stdOpen(&parts, host.res.fn, host.res.user, kEntries, 0, 0), 5);
    for (int32_t h : handles) EXPECT_EQ(mod->fn.stdClose(h), 0);
    EXPECT_EQ(mod->fn.stdClose(0), -4);
    EXPECT_EQ(mod->fn.stdClose(65), -4);
}

// -3 marks a bad command or bad arguments, and -4 an unknown handle. Command names are
// case-sensitive ("ms" fails where "Ms" works), and set takes exactly one value.
TEST_F(PreprocModuleTest, Commands) {
    open();
    char answer[32] = {};
    EXPECT_EQ(command({"reset"}), 0);  // nothing to reset yet
    EXPECT_EQ(command({"get", "readmode"}, answer, sizeof answer), 0);
    EXPECT_STREQ(answer, "sentence");
    EXPECT_EQ(command({"get", "readmode"}, answer, 10), -3);
    EXPECT_EQ(command({"get", "readmode"}, answer, 11), 0);
    for (const char* mode : {"spell", "word", "terminator", "sentence"}) {
        EXPECT_EQ(command({"set", "readmode", mode}), 0);
        EXPECT_EQ(command({"get", "readmode"}, answer, sizeof answer), 0);
        EXPECT_STREQ(answer, mode);
    }
    EXPECT_EQ(command({"set", "readmode", "paragraph"}), -3);
    EXPECT_EQ(command({"set", "readmode"}), -3);
    EXPECT_EQ(command({"set", "heuristics", "1", "2"}), -3);
    EXPECT_EQ(command({"get", "mask"}, answer, sizeof answer), -3);
    EXPECT_EQ(command({"Ms", "511"}), 0);
    EXPECT_EQ(command({"Ms", "511", "1"}), -3);
    EXPECT_EQ(command({"ms", "511"}), -3);
    EXPECT_EQ(command({}), -3);
    EXPECT_EQ(mod->fn.stdCommand(99, 1, std::vector<const char*>{"reset"}.data(), 0, nullptr), -4);
}

// Resources can be replaced only before delivery starts: once a message has gone out, the same
// call returns -7. A short table gives -6 and an unknown handle -4.
TEST_F(PreprocModuleTest, SetResourcesWhileDeliveringIsRefused) {
    open();
    EXPECT_EQ(mod->fn.stdSetResources(handle, host.res.fn, host.res.user, 5), -6);
    EXPECT_EQ(mod->fn.stdSetResources(handle, host.res.fn, host.res.user, kEntries), 0);
    feed("Eins. Zwei.");
    ASSERT_EQ(next().result, 0);
    EXPECT_EQ(mod->fn.stdSetResources(handle, host.res.fn, host.res.user, kEntries), -7);
    EXPECT_EQ(mod->fn.stdSetResources(77, host.res.fn, host.res.user, kEntries), -4);
}

struct CutCase {
    const char* mode;
    std::string input;
    std::vector<std::string> messages;
};

TEST_F(PreprocModuleTest, CutPointsByReadMode) {
    open();
    const std::string run(200, 'a');
    const std::string letters = run + " " + run + " " + run;
    std::string words;
    // 100 words of "abcd " make 500 characters, with blanks at positions 4, 9, 14 and so on
    // (5k+4).
    for (int i = 0; i < 100; ++i) words += "abcd ";
    const std::string email = std::string(88, 'x') + "@example.com";  // 100 characters, weight 800
    std::string commas = words;
    commas[423] = ',';  // ", " at 423: cut after it, in the comma range
    // For words.substr(0, 449), the last blank is at 444, below 448, so nothing is cut. The full
    // text has a blank at 449, so the cut falls after it, at 450. For the 45 digits, 38 × 25 = 950
    // stays below 960, while the 39th digit reaches 975.
    const CutCase cases[] = {
        {"sentence", "Guten Tag. Wie geht es?", {"Guten Tag.", "Wie geht es?"}},
        {"sentence", "Das ist z.B. gut. Ja.", {"Das ist zum Beispiel gut.", "Ja."}},
        {"word", "eins zwei  drei", {"eins", " zwei", "  drei"}},
        {"spell", "ab c", {"a", "b", " c"}},
        {"terminator", "eins zwei", {"eins zwei"}},
        {"sentence", "\x1BM3eins. Zwei\nDrei", {"eins. Zwei", "Drei"}},
        // Weighted cut: letters weigh 2; after the first blank from 448 on.
        {"sentence", words.substr(0, 449), {words.substr(0, 449)}},
        {"sentence", words, {words.substr(0, 450), words.substr(450)}},
        {"sentence", commas, {commas.substr(0, 425), commas.substr(425)}},
        // No blank from 448 until the weight reaches 960: after the last one.
        {"sentence", letters, {letters.substr(0, 402), letters.substr(402)}},
        // A run of digits (25 each) is cut after its 39th digit.
        {"sentence", std::string(45, '7'), {std::string(39, '7'), std::string(6, '7')}},
    };
    for (const CutCase& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + ": " + c.input.substr(0, 40));
        // Reset before each case so that no state from the previous case or read mode carries
        // over.
        ASSERT_EQ(command({"reset"}), 0);
        ASSERT_EQ(command({"set", "readmode", c.mode}), 0);
        EXPECT_EQ(texts(c.input), c.messages);
    }
    // An address that would pass the limit moves whole into the next
    // message, where addresses keep their region (German says them as words).
    ASSERT_EQ(mod->fn.stdClose(handle), 0);
    handle = 0;
    open("VCENUT10");
    // Ahead of the address are 40 words with 160 letters, so 160 × 2 = 320; adding the address's
    // 800 gives 1120, above 960 even before the blanks count.
    EXPECT_EQ(texts(words.substr(0, 200) + email + " ende."),
              (std::vector<std::string>{words.substr(0, 200), "<1E>ad" + email + "<1F>ad ende."}));
}

TEST_F(PreprocModuleTest, CutMessagesKeepTheirTextPositions) {
    open();
    std::string words;
    // Each word is 8 input characters but only 5 output characters ("abcd "), since the bookmark
    // sequence produces no text.
    for (int i = 0; i < 100; ++i) words += "ab\x1BN1cd ";  // a bookmark in every word
    feed(words);
    const std::vector<Message> all = drain();
    ASSERT_EQ(all.size(), 2u);
    const size_t first = all[0].text.size();
    // 90 words × 5 output characters = 450, the same cut point as for plain words.
    EXPECT_EQ(first, 450u);
    EXPECT_EQ(all[0].markers[0].textPos, 0);
    EXPECT_EQ(all[0].markers[0].textLen, 90 * 8 - 0);  // 90 words of 8 input characters
    // The second message starts at input position 720, after 90 × 8 characters, and covers the
    // remaining 10 × 8 = 80.
    EXPECT_EQ(all[1].markers[0].textPos, 720);
    EXPECT_EQ(all[1].markers[0].textLen, 80);
    ASSERT_EQ(all[1].markers.size(), 11u);
    EXPECT_EQ(all[1].markers[1].textPos, 722);  // the first bookmark of the rest
    // Output positions keep counting across messages: the rest starts at 450, and its first
    // bookmark lies 2 characters in, at 452.
    EXPECT_EQ(all[1].markers[1].outPos, 452u);
}

// Expects five messages: "Hallo.", the beep, "Welt.", the tone and "Ende.". The beep has no text
// and a single marker that spans its 3-character escape sequence, starting at input position 6.
TEST_F(PreprocModuleTest, BeepAndToneAreMessagesOfTheirOwn) {
    open();
    feed("Hallo.\x1B" "B5 Welt. \x1BTc Ende.");
    const std::vector<Message> all = drain();
    ASSERT_EQ(all.size(), 5u);
    EXPECT_EQ(all[0].text, "Hallo.");
    EXPECT_EQ(all[0].kind(), 1u);
    EXPECT_EQ(all[1].text, "");
    ASSERT_EQ(all[1].markers.size(), 1u);
    EXPECT_EQ(all[1].markers[0].type, 1u);
    EXPECT_EQ(all[1].markers[0].data & 0xFFFF, 0x3510u);  // beep, digit 5
    EXPECT_EQ(all[1].markers[0].textPos, 6);
    EXPECT_EQ(all[1].markers[0].textLen, 3);
    EXPECT_EQ(all[2].text, "Welt.");
    EXPECT_EQ(all[3].markers[0].data & 0xFFFF, 0x6320u);  // DTMF, key "c"
    EXPECT_EQ(all[4].text, "Ende.");
}

// The switch becomes a message of its own of kind 2, whose text is the other preprocessor's name.
// The text after it keeps its leading blank.
TEST_F(PreprocModuleTest, ASwitchOfPreprocessorNamesTheOther) {
    open();
    feed("Hallo. \x1B%english Welt.");
    std::vector<std::string> seen;
    for (const Message& m : drain()) seen.push_back(std::to_string(m.kind()) + ":" + m.text);
    EXPECT_EQ(seen, (std::vector<std::string>{"1:Hallo.", "2:english", "1: Welt."}));
}

// Input lengths: "Ganz " is 5, the rate sequence 3, "schnell gesagt " 15, the bookmark sequence 8
// and " hier." 6, for 37 in all. The bookmark therefore sits at input 23 but at output 20, since
// the rate sequence produces no text.
TEST_F(PreprocModuleTest, ControlsInsideASentenceStayInIt) {
    open();
    feed("Ganz \x1BR7schnell gesagt \x1BN123456 hier.");
    const std::vector<Message> all = drain();
    ASSERT_EQ(all.size(), 1u);
    const Message& m = all[0];
    EXPECT_EQ(m.text, "Ganz schnell gesagt  hier.");
    ASSERT_EQ(m.types(), (std::vector<uint32_t>{1, 16, 8}));
    EXPECT_EQ(m.markers[0].data, 0x0101u);
    EXPECT_EQ(m.markers[0].textPos, 0);
    EXPECT_EQ(m.markers[0].textLen, 37);
    EXPECT_EQ(m.markers[1].data, 0x370004u);  // rate 7
    EXPECT_EQ(m.markers[1].textPos, 5);
    EXPECT_EQ(m.markers[1].textLen, 3);
    EXPECT_EQ(m.markers[1].outPos, 5u);
    EXPECT_EQ(m.markers[2].data, 123456u);  // bookmark, whole
    EXPECT_EQ(m.markers[2].textPos, 23);
    EXPECT_EQ(m.markers[2].outPos, 20u);
    // Part 1 counts the records at their characters.
    ASSERT_EQ(m.counts.size(), m.text.size());
    EXPECT_EQ(m.counts[0], 1);
    EXPECT_EQ(m.counts[5], 1);
    EXPECT_EQ(m.counts[20], 1);
}

// By default only the sentence marker appears. After "Ms 511", each word gets a type-2 marker; the
// second word, "zwei.", starts at 5 and is 5 long in both input and output.
TEST_F(PreprocModuleTest, WordMarkersOnlyWhenTheMaskAsks) {
    open();
    feed("Eins zwei.");
    EXPECT_EQ(drain()[0].types(), (std::vector<uint32_t>{1}));
    ASSERT_EQ(command({"Ms", "511"}), 0);
    feed("Eins zwei.");
    const std::vector<Message> all = drain();
    ASSERT_EQ(all.size(), 1u);
    ASSERT_EQ(all[0].types(), (std::vector<uint32_t>{1, 2, 2}));
    EXPECT_EQ(all[0].markers[2].textPos, 5);
    EXPECT_EQ(all[0].markers[2].textLen, 5);
    EXPECT_EQ(all[0].markers[2].outPos, 5u);
}

TEST_F(PreprocModuleTest, SpellModeSpeaksTheCharacterNames) {
    open();
    feed("\x1B\\SPELL=ON\\Ab1\x1B\\SPELL=OFF\\ ist gut.");
    const std::vector<Message> all = drain();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(shown(all[0].text), " <0F>S ah beh eins  <0F>S  ist gut.");
}

// 240 words × 5 = 1200 phonetic characters. The first message takes 900 of them and is closed with
// the phonetic mark; the second reopens that mark before the remaining 300.
TEST_F(PreprocModuleTest, ACutInsidePhoneticTextClosesAndReopensIt) {
    open();
    std::string phonetic;
    for (int i = 0; i < 240; ++i) phonetic += "abcd ";
    feed("\x1B/" + phonetic);
    const std::vector<Message> all = drain();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(shown(all[0].text), " <11>/ " + phonetic.substr(0, 900) + " <11>/ ");
    EXPECT_EQ(shown(all[1].text), " <11>/ " + phonetic.substr(900));
}

TEST_F(PreprocModuleTest, SpellReadModeDeliversOneNameAtATime) {
    open();
    ASSERT_EQ(command({"set", "readmode", "spell"}), 0);
    feed("\x1B\\SPELL=ON\\AB");
    const std::vector<Message> all = drain();
    ASSERT_GE(all.size(), 2u);
    EXPECT_EQ(shown(all[0].text), " <0F>S ah <0F>S ");
    EXPECT_EQ(shown(all[1].text), " <0F>S  beh <0F>S ");
}

TEST_F(PreprocModuleTest, GermanSymbolWords) {
    open();
    feed("Das kostet 5\x80 bei 20\xB0, sch\xF6n.");
    const std::vector<Message> all = drain();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].text, "Das kostet f\x81nf Euro bei zwanzig Grad, sch\x94n.");
}

TEST_F(PreprocModuleTest, InputThatPausesAsksForMore) {
    open();
    feed("Erster Satz. Zwei");
    // With waiting set, the host reports no input for now instead of the end, so the unfinished
    // "Zwei" is held back rather than delivered.
    host.waiting = true;
    EXPECT_EQ(next().text, "Erster Satz.");
    EXPECT_EQ(next().result, kTppReadNoInputNow);
    EXPECT_EQ(next().result, kTppReadNoInputNow);
    feed("ter Satz.");
    host.waiting = false;
    const std::vector<Message> all = drain();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].text, "Zweiter Satz.");
    // "Erster Satz. " is 13 input characters, so the held sentence starts at 13 even though it was
    // completed by a later piece.
    EXPECT_EQ(all[0].markers[0].textPos, 13);  // positions count on over the pause
}

// A piece of nothing but end-of-file marks ends neither the sentence nor the
// text; marks that keep coming count as no input for now.
TEST_F(PreprocModuleTest, APieceOfEndMarksAloneIsNoEndOfText) {
    open();
    feed("Erster Satz");
    feed("\x1A\x1A");
    feed(" geht weiter. Zwei.");
    const std::vector<Message> all = drain();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].text, "Erster Satz geht weiter.");
    EXPECT_EQ(all[1].text, "Zwei.");

    // Nine pieces of end marks in a row make one call return no-input-for-now; the next drain goes
    // on to "Drei.".
    for (int i = 0; i < 9; ++i) feed("\x1A");
    feed("Drei.");
    EXPECT_EQ(next().result, kTppReadNoInputNow);
    const std::vector<Message> rest = drain();
    ASSERT_EQ(rest.size(), 1u);
    EXPECT_EQ(rest[0].text, "Drei.");

    feed("Vier");
    // Only a piece carrying kTppReadEnd ends the text, so "Vier" is delivered without a sentence
    // terminator.
    feed("\x1A", kTppReadEnd);
    const std::vector<Message> last = drain();
    ASSERT_EQ(last.size(), 1u);
    EXPECT_EQ(last[0].text, "Vier");
}

// Long runs of blanks, with and without a paragraph break after them, are cut
// the same however the text arrives.
TEST_F(PreprocModuleTest, LongBlankRunsReadTheSameInAnyPieces) {
    open();
    const std::string blanks(3000, ' ');
    const std::string tabs(2000, '\t');
    const std::string text = "Eins" + blanks + "\r\n\r\nZwei" + tabs + "drei" + blanks + "\r" + "vier" +
                             blanks + "\n \n" + "f\xFCnf.";
    // The whole text fed in one piece gives the reference list; each piece size below must
    // reproduce it exactly.
    feed(text);
    std::vector<std::string> whole;
    for (const Message& m : drain(200)) whole.push_back(m.text);
    // Sizes of 1, 7, 1000, 3001 and 3004 place piece boundaries at different points inside and
    // around the runs of blanks and tabs and the line breaks.
    for (size_t piece : {1u, 7u, 1000u, 3001u, 3004u}) {
        SCOPED_TRACE(piece);
        for (size_t at = 0; at < text.size(); at += piece) feed(text.substr(at, piece));
        std::vector<std::string> pieces;
        for (const Message& m : drain(200)) pieces.push_back(m.text);
        EXPECT_EQ(pieces, whole);
    }
    EXPECT_GE(whole.size(), 2u);
}

// When the caller supplies the parts (count 2), both must hold a whole message: 1280 and 1000 is
// refused with -3, while 1280 and 1280 is accepted. On success both lengths are set, here 5 for
// "Kurz.", and the caller must free the returned chain.
TEST_F(PreprocModuleTest, GivenPartsMustHoldAWholeMessage) {
    open();
    feed("Kurz.");
    std::vector<char> a(1280), b(1000);
    TwoParts msg;
    msg.count = 2;
    msg.parts[0] = {1280, a.data()};
    msg.parts[1] = {1000, b.data()};
    lce::TtsMrkNode* chain = nullptr;
    EXPECT_EQ(mod->fn.stdGetMessage(handle, msg.get(), &chain), -3);
    std::vector<char> c(1280);
    msg.parts[1] = {1280, c.data()};
    ASSERT_EQ(mod->fn.stdGetMessage(handle, msg.get(), &chain), 0);
    EXPECT_EQ(std::string(a.data(), msg.parts[0].length), "Kurz.");
    EXPECT_EQ(msg.parts[1].length, 5u);
    EXPECT_EQ(msg.count, 2);
    ASSERT_NE(chain, nullptr);
    TppTestHost::nodeFree(host.poolId(), chain);
    TwoParts one;
    one.slots = 1;
    // A message offering only one slot is refused with -3, and the chain pointer is cleared.
    EXPECT_EQ(mod->fn.stdGetMessage(handle, one.get(), &chain), -3);
    EXPECT_EQ(chain, nullptr);
}

TEST_F(PreprocModuleTest, AnAddressHeavierThanAMessageGoesOutWhole) {
    open("VCENUT10");  // where addresses keep their region
    // 152 characters × 8 = 1216, more than one message's limit of 960, so the address cannot share
    // a message and goes out on its own.
    const std::string address = std::string(140, 'x') + "@example.com";  // weight 8 each
    feed(address + " ist lang.");
    const std::vector<Message> all = drain();
    ASSERT_GE(all.size(), 2u);
    EXPECT_EQ(shown(all[0].text), "<1E>ad" + address + "<1F>ad");
    std::string rest;
    for (size_t i = 1; i < all.size(); ++i) rest += all[i].text;
    EXPECT_NE(rest.find("ist lang."), std::string::npos);
}

// Symbols that become words (each 0xAE 24 characters in German) are cut
// into messages whose words fit the part, however many there are.
TEST_F(PreprocModuleTest, SymbolWordsThatWouldPassTheCapacityGoInShorterMessages) {
    open();
    feed("\xAE.");
    const std::vector<Message> one = drain();
    ASSERT_EQ(one.size(), 1u);
    // The word for a single symbol is the text without its final period and without surrounding
    // blanks; each symbol later gets counted by finding this word.
    std::string word = one[0].text.substr(0, one[0].text.size() - 1);
    word = word.substr(word.find_first_not_of(' '));
    word = word.substr(0, word.find_last_not_of(' ') + 1);
    ASSERT_GT(word.size(), 10u);
    for (const std::string& symbols : {std::string(60, '\xAE'), std::string(200, '\xAE')}) {
        feed(symbols + ".");
        std::string all;
        int messages = 0;
        for (const Message& m : drain()) {
            EXPECT_EQ(m.result, 0);
            // Each message must stay below the part size of 1280, the size
            // GivenPartsMustHoldAWholeMessage shows to be enough.
            EXPECT_LT(m.text.size(), 1280u);
            all += m.text;
            ++messages;
        }
        EXPECT_GT(messages, 1);
        size_t found = 0;
        for (size_t at = all.find(word); at != std::string::npos; at = all.find(word, at + word.size())) ++found;
        // Every symbol must appear as exactly one word, with none lost or repeated at a cut.
        EXPECT_EQ(found, symbols.size());
    }
}

TEST_F(PreprocModuleTest, EnglishAbbreviationsDoNotEndTheSentence) {
    open("VCENUT10");
    EXPECT_EQ(texts("Dr. Smith arrived. He sat down."),
              (std::vector<std::string>{"Dr. Smith arrived.", "He sat down."}));
}

// German writes ordinals with a period and "z. B." with a space: neither
// ends the sentence, while a real sentence end after them still does.
TEST_F(PreprocModuleTest, GermanOrdinalsAndSpacedAbbreviationsKeepTheSentenceGoing) {
    const struct {
        const char* text;
        std::vector<std::string> units;
    } cases[] = {
        {"Wir kommen am 5. Mai an. Dann bleiben wir.", {"Wir kommen am f<81>nften Mai an.", "Dann bleiben wir."}},
        {"Beim 2. Angebot griff er zu. Gut so.", {"Beim zweiten Angebot griff er zu.", "Gut so."}},
        {"Am 31. Dezember und am 1. Januar ist zu.",
         {"Am einunddrei<E1>igsten Dezember und am ersten Januar ist zu."}},
        {"Obst, z. B. Birnen, ist gesund. Wirklich.", {"Obst, zum Beispiel Birnen, ist gesund.", "Wirklich."}},
        {"Er zeichnet i. A. Meier. Danke.", {"Er zeichnet i. A. Meier.", "Danke."}},
        // Three digits are no ordinal that the list knows: a sentence end.
        {"Es waren 100. Dann nicht mehr.", {"Es waren hundert.", "Dann nicht mehr."}},
    };
    open("VCGEDT10");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(texts(c.text), c.units);
    }
}

TEST_F(PreprocModuleTest, EnglishSpellsWithItsLetterNames) {
    open("VCENUT10");
    EXPECT_EQ(texts("\x1B\\SPELL=ON\\ABC"), (std::vector<std::string>{" <0F>S ay bee see  <0F>S "}));
}

std::string regValue(plat::RegKey root, const std::string& path, const char* name) {
    plat::RegKey k = 0;
    if (plat::regOpenKey(root, path, &k) != plat::kRegOk) return "<no key>";
    std::string v;
    if (plat::regGetString(k, name, &v) != plat::kRegOk) v = "<none>";
    plat::regCloseKey(k);
    return v;
}

TEST_F(PreprocModuleTest, EachBuildRegistersUnderItsLanguage) {
    const struct {
        const char* module;
        const char* code;
        const char* clsid;
    } builds[] = {
        {"VCGEDT10", "GED", "{73AFBDB0-87BC-11d3-9BAE-00A0C967A2D1}"},
        {"VCDUBT10", "DUB", "{E9B057E0-C9C1-11d3-9BF2-00A0C967A2D1}"},
        {"VCENUT10", "ENU", "{168B39D0-4A7F-11d3-9B69-00A0C967A2D1}"},
        {"VCSPET10", "SPE", "{2800CDE0-C9BD-11d3-9BF2-00A0C967A2D1}"},
        {"VCFRFT10", "FRF", "{278AF270-87B7-11d3-9BAE-00A0C967A2D1}"},
    };
    // Kept for the whole loop, so that all builds register into the same environment.
    vctest::TestEnv env;
    using RegFn = int32_t (*)();
    for (const auto& b : builds) {
        SCOPED_TRACE(b.module);
        load(b.module);
        // Ordinals 97 and 98 are the register and unregister entry points, each returning 0 on
        // success.
        auto reg = reinterpret_cast<RegFn>(plat::moduleOrdinal(mod->handle, 97));
        auto unreg = reinterpret_cast<RegFn>(plat::moduleOrdinal(mod->handle, 98));
        ASSERT_TRUE(reg && unreg);
        ASSERT_EQ(reg(), 0);
        const std::string key = std::string("SOFTWARE\\H&T\\TTS\\Vocantra\\V1.0\\TPP\\") + b.code;
        EXPECT_EQ(regValue(plat::kRegLocalMachine, key, "CTX_TEXT"), b.clsid);
        const std::string info = std::string("CLSID\\") + b.clsid + "\\MiscInfo";
        EXPECT_EQ(regValue(plat::kRegClassesRoot, info, "Command"), "Text");
        EXPECT_EQ(regValue(plat::kRegClassesRoot, info, "Description"), "Normal Text Processing");
        EXPECT_EQ(regValue(plat::kRegClassesRoot, info, "Manufacturer"), "Halvorsen & Tide");
        EXPECT_EQ(regValue(plat::kRegClassesRoot, info, "Version"), "V1.00");
        const std::string name = regValue(plat::kRegClassesRoot, info, "Name");
        // The Name value holds a path; only the part after its last '/' is compared with the
        // build's file name.
        EXPECT_EQ(name.substr(name.rfind('/') + 1), std::string(b.module) + ".so");
        EXPECT_EQ(unreg(), 0);
        // After unregistration, both the class key and the language key must be gone.
        EXPECT_EQ(regValue(plat::kRegClassesRoot, info, "Command"), "<no key>");
        EXPECT_EQ(regValue(plat::kRegLocalMachine, key, "CTX_TEXT"), "<no key>");
    }
}

// Random text, rich in escape sequences, spell and phonetic regions and
// addresses, never crashes a build and always comes to the end of the input.
TEST_F(PreprocModuleTest, RandomTextAlwaysComesToAnEnd) {
    const char* pieces[] = {"\x1B\\SPELL=ON\\", "\x1B\\SPELL=OFF\\", "\x1B\\PRON=ADDR\\", "\x1B/",
                            "\x1B/+", "\x1B/~", "\x1B" "B4", "\x1BTa", "\x1B" "F", "\x1B" "AP", "\x1B%ppname ",
                            "\x1BM0", "\x1BM1", "\x1BM3", "\x1BR5", "\x1BN9", "\x1BW2", "\x1BSM3", "\x1B\"",
                            "\x1B@N", "\x1BP3", "a@b.example.com", "http://x.example/y", ". ", ", ", "\n\n",
                            "\xAE", "\xB0", "1234567890", "Wort ", "Dr. ", "\x1B"};
    // Fixed seed, so every run produces the same texts and a failing round can be reproduced.
    std::mt19937 rng(12345);
    for (const char* name : {"VCGEDT10", "VCENUT10", "VCDUBT10"}) {
        SCOPED_TRACE(name);
        open(name);
        for (int round = 0; round < 150; ++round) {
            std::string text;
            const int n = static_cast<int>(rng() % 1500);
            for (int i = 0; i < n; ++i) {
                // About one in three steps appends one of the pieces above; the others append a
                // random byte from 0 to 255.
                if (rng() % 3 == 0) text += pieces[rng() % (sizeof pieces / sizeof pieces[0])];
                else text += static_cast<char>(rng() % 256);
            }
            const char* modes[] = {"spell", "word", "sentence", "terminator"};
            ASSERT_EQ(command({"set", "readmode", modes[rng() % 4]}), 0);
            ASSERT_EQ(command({"Ms", rng() % 2 ? "511" : "65529"}), 0);
            feed(text);
            int i = 0;
            for (; i < 20000; ++i) {
                const Message m = next();
                // -4 would mean the handle had become invalid during the round.
                ASSERT_NE(m.result, -4);
                if (m.result == kTppNoMoreInput) break;
                if (m.result == 0 && !m.text.empty()) {
                    ASSERT_EQ(m.counts.size(), m.text.size());
                }
            }
            // 20000 calls without -5 counts as never reaching the end of the input.
            ASSERT_LT(i, 20000) << "round " << round;
        }
        // Closed here so that every block must already be back in host.live before the next build
        // is opened.
        EXPECT_EQ(mod->fn.stdClose(handle), 0);
        handle = 0;
        EXPECT_TRUE(host.live.empty());
    }
}

// The German module tells a long vowel before the sharp s from a short one
// before ss: the sharp s goes on at its code page 437 code, never as "ss".
TEST_F(PreprocModuleTest, GermanSharpSStaysOneLetter) {
    open("VCGEDT10");
    EXPECT_EQ(texts("Die Stra\xDF" "e ist gro\xDF, die Masse nass."),
              (std::vector<std::string>{"Die Stra<E1>e ist gro<E1>, die Masse nass."}));
    EXPECT_EQ(texts("Es sind drei\xDFig Gr\xFC\xDF" "e."),
              (std::vector<std::string>{"Es sind drei<E1>ig Gr<81><E1>e."}));
}

// A user dictionary is asked for the word with its sharp s as the text has
// it (not "ss"), and a sharp s in its answer goes on as one letter too.
std::vector<std::string> gAsked;
// Returns -2 for any word other than the one with the sharp s. For that word it copies the answer
// without a terminator, reports its length through len and returns 1. Every word asked is recorded
// in gAsked.
int32_t SharpSDictionary(TppUserData, const char* word, char* answer, int32_t* len) {
    gAsked.push_back(word);
    if (std::string(word) != "Stra\xDF" "e") return -2;
    const std::string said = "Stra\xDF" "enbahn";
    std::memcpy(answer, said.data(), said.size());
    *len = static_cast<int32_t>(said.size());
    return 1;
}

TEST_F(PreprocModuleTest, GermanUserDictionaryMeetsTheSharpS) {
    gAsked.clear();
    // Set before open so that stdOpen receives the table with the dictionary entry filled in.
    host.res.set(kTppResDictLookup, &SharpSDictionary, host.id());
    open("VCGEDT10");
    EXPECT_EQ(texts("Die Stra\xDF" "e und die Strasse."),
              (std::vector<std::string>{"Die Stra<E1>enbahn und die Strasse."}));
    // Checks that the word was asked for with its sharp s, and not in the "ss" spelling.
    EXPECT_NE(std::find(gAsked.begin(), gAsked.end(), "Stra\xDF" "e"), gAsked.end());
}

TEST_F(PreprocModuleTest, EveryBuildKnowsItsAbbreviationsAndNames) {
    const struct {
        const char* module;
        const char* abbreviated;  // one unit with its abbreviation
        const char* read;         // the unit as read
        const char* spelled;      // "ab1" spelled
    } builds[] = {
        {"VCGEDT10", "Das ist z.B. gut.", "Das ist zum Beispiel gut.", " <0F>S ah beh eins  <0F>S "},
        {"VCDUBT10", "Dat is bijv. goed.", "Dat is bijvoorbeeld goed.", " <0F>S a bee een  <0F>S "},
        {"VCENUT10", "I met Dr. Smith.", "I met Dr. Smith.", " <0F>S ay bee one  <0F>S "},
        {"VCSPET10", "Es el Sr. Garcia.", "Es el se<F1>or Garcia.", " <0F>S a be uno  <0F>S "},
        {"VCFRFT10", "Voici Mme. Dupont.", "Voici madame Dupont.", " <0F>S a b<E9> un  <0F>S "},
    };
    for (const auto& b : builds) {
        SCOPED_TRACE(b.module);
        open(b.module);
        // Each build must expand its abbreviation, or keep it in the English case, within a single
        // unit, and still end the sentence before "Noch.".
        EXPECT_EQ(texts(std::string(b.abbreviated) + " Noch."), (std::vector<std::string>{b.read, "Noch."}));
        EXPECT_EQ(texts("\x1B\\SPELL=ON\\ab1"), (std::vector<std::string>{b.spelled}));
        // Closed and cleared before the next build is opened, so that TearDown does not close it
        // again.
        EXPECT_EQ(mod->fn.stdClose(handle), 0);
        handle = 0;
    }
}

}  // namespace
