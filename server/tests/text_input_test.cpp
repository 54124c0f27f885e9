/*
 * Tests the text input stage. First come the free functions that rewrite escapes and code page
 * bytes in place and find language tags. Then CTextInput is driven against the scripted fake
 * engine: the fixture's unit() queues one engine answer per call, and tests check the blocks the
 * fake received, its call log, the unit positions and the pending markers. ReadUnit gives 0 for a
 * unit, -12 for a language tag with its name, and -11 when the text is done. A cursor test, a
 * random run that must always end, and a run on the real engine follow.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "fake_engine.h"
#include "server/engine_module.h"
#include "server/marker_list.h"
#include "server/system.h"
#include "server/text_input.h"
#include "real_engine.h"
#include "testdict_fixture.h"

namespace {

using lce::TtsMrkRecord;

const std::string kFake = std::string(VC_TEST_DIR) + "/svrfakeengine.so";
// A single ESC byte, which the reader puts in place of the command symbol.
const std::string kEsc = "\x1b";

TEST(TextInputTest, EscapeRewriteWithTheBackslashAsCommandSymbol) {
    // A first capacity word of 1 turns off code page mapping.
    const int32_t engineCapacity[4] = {1, 0, 0, 0};
    const struct {
        std::string in, out;
    } cases[] = {
        {"a\\V5b", "a" + kEsc + "V5b"},           // command and digit
        {"a\\ 5", "a\\ 5"},                        // a blank is no command
        {"\\x", "\\x"},                            // x with a letter after it
        {"ab\\", "ab" + kEsc},                     // at the very end
        {"\\Pz", "\\Pz"},                          // P needs a digit after it
        {"\\E", kEsc + "E"},                       // the next byte ends the block
        {"\\%x", kEsc + "%x"},                     // % always
        {"\\TAx", kEsc + "TAx"},                   // T and a hex letter
        {"\\SM1", kEsc + "SM1"},                   // S, a voice letter and a digit
        {"\\SMx", "\\SMx"},                        //
        {"\\AFx", kEsc + "AFx"},                   // the second rule
        {"\\[Lx", kEsc + "[Lx"},                   //
        {"\\\\x", kEsc + "\\x"},                   // a doubled symbol: the first
        {"x\\V5\0\\V5", "x" + kEsc + "V5\0\\V5"},  // stops at a zero byte
    };
    // Each case is rewritten in place. A command symbol becomes exactly one ESC byte, so the block
    // never changes length.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        std::string block = c.in;
        RewriteEscapes(block.data(), static_cast<int32_t>(block.size()), '\\', 1, engineCapacity);
        EXPECT_EQ(block, c.out);
    }
    // Code page 437 only for text type 1 when the engine's first capacity
    // word is 0.
    const int32_t wantsMap[4] = {0, 0, 0, 0};
    // With ESC as the symbol, text type 1 and a first capacity word of 0, each of the three high
    // bytes is replaced by one byte.
    std::string latin = "\xe9\x80\xff";
    RewriteEscapes(latin.data(), 3, 27, 1, wantsMap);
    EXPECT_EQ(latin, "\x82\x20\x98");
    latin = "\xe9";
    // Text type 0 leaves the byte alone, and so does a first capacity word of 1 with text type 1.
    RewriteEscapes(latin.data(), 1, 27, 0, wantsMap);
    EXPECT_EQ(latin, "\xe9");
    RewriteEscapes(latin.data(), 1, 27, 1, engineCapacity);
    EXPECT_EQ(latin, "\xe9");
}

TEST(TextInputTest, LanguageTagsAndTagGroups) {
    // The tag is 11 bytes: ESC, "[L=German" and "]".
    const std::string tag = kEsc + "[L=German]";
    const struct {
        std::string block;
        int32_t found, length, group;
        const char* name;
    } cases[] = {
        {"plain text", 0, 10, 0, ""},
        {"Hi " + tag + "Hallo", 1, 3, 0, ""},
        {tag + "Hallo", 2, 16, 11, "German"},
        {tag + "  " + kEsc + "[L=French]x" + tag, 2, 25, 24, "French"},
        {tag + kEsc + "[L=]x", 2, 17, 16, ""},
        {tag + "ab" + tag + "c", 2, 13, 11, "German"},
        {kEsc + "[L=German", 0, 10, 0, ""},                          // no "]": text
        {kEsc + "[L=" + std::string(40, 'x') + "]y", 2, 46, 45, ""},  // too long to name
    };
    // found is 0 for no tag, 1 for a tag after text, and 2 for a tag at the start. In the fourth
    // case the group is tag (11), two blanks (2) and the French tag (11), which is 24 bytes. The
    // length adds the "x" for 25 and stops before the next tag. The name is the last tag's. A
    // 40-byte name gives an empty name, but the tag is still found: the group is 4 + 40 + 1 = 45.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.block);
        const LanguageTag t = FindLanguageTag(c.block.data(), static_cast<int32_t>(c.block.size()));
        EXPECT_EQ(t.found, c.found);
        EXPECT_EQ(t.length, c.length);
        EXPECT_EQ(t.groupLength, c.group);
        EXPECT_STREQ(t.language, c.name);
    }
}

// The reader over the scripted fake engine.
class TextInputEngineTest : public ::testing::Test {
protected:
    fakeengine::Control fake;
    // A handle loaded directly, to script the fake engine. The module from the cache serves the
    // core object.
    plat::ModuleHandle control = nullptr;
    CModuleCache cache;
    CEngineModule* module = nullptr;
    std::unique_ptr<CCoreObject> core;

    void SetUp() override {
        control = plat::moduleLoad(kFake);
        ASSERT_NE(control, nullptr) << plat::moduleError();
        ASSERT_TRUE(fake.bind(control));
        // Clears the fake's queued answers and log, which live in the loaded module and outlive
        // each test.
        fake.reset();
        module = cache.GetEngineModule(2, kFake.c_str());
        ASSERT_NE(module, nullptr);
        core = std::make_unique<CCoreObject>(module);
        ASSERT_EQ(core->CreateInstance(1, 2), 0);
    }
    // Tears down in reverse order: the core object first, then the cached module, then the control
    // handle.
    void TearDown() override {
        core.reset();
        if (module) cache.ReleaseEngineModule(2, module);
        plat::moduleFree(control);
    }
    // Queues one engine answer: a result code, the bytes consumed and the marker records handed
    // back.
    void unit(int32_t consumed, std::vector<TtsMrkRecord> records = {}, int32_t answer = 0) {
        fake.addAnswer(answer, consumed, records.data(), static_cast<int32_t>(records.size()));
    }
    std::string text(int32_t i) {
        const char* t = fake.text(i);
        return t ? t : "<none>";
    }
    // The name is filled with '?' first, so a tag answer that writes no name would show. The name
    // is copied out only on -12.
    int32_t read(CTextInput& in, std::string* language = nullptr) {
        char name[CTextInput::kLanguageNameSize];
        std::memset(name, '?', sizeof name);
        int32_t pp = -1;
        const int32_t r = in.ReadUnit(&pp, name);
        if (language && r == CTextInput::kLanguageTag) *language = name;
        return r;
    }
};

TEST_F(TextInputEngineTest, PiecesSplitInsideAWordAreReadAsOneBlock) {
    CTextInput in(core.get(), 0, 27);
    // The split falls inside "world", yet the fake gets one block, and the unit covers "Hello
    // world.", 12 bytes.
    in.SetText("Hello wo", 8);
    in.SetText("rld. Next.", 10);
    unit(12);
    EXPECT_EQ(read(in), 0);
    EXPECT_EQ(text(0), "Hello world. Next.");
    EXPECT_EQ(in.GetUnitStart(), 0);
    EXPECT_EQ(in.GetUnitLength(), 12);
    const std::string log = fake.log();
    EXPECT_NE(log.find("9(0,511)"), std::string::npos) << log;
    EXPECT_NE(log.find(",1,"), std::string::npos) << log;  // a new block
}

TEST_F(TextInputEngineTest, BlocksHoldAtMost6000BytesAcrossPieces) {
    CTextInput in(core.get(), 0, 27);
    const std::string a(4000, 'a'), b(4000, 'b');
    // 8000 bytes arrive, but a block holds 6000. The first block is all of a plus 2000 bytes of b,
    // and the second is the remaining 2000 bytes of b.
    in.SetText(a.data(), 4000);
    in.SetText(b.data(), 4000);
    unit(6000, {}, 9);  // more text wanted
    unit(1000);
    EXPECT_EQ(read(in), 0);
    EXPECT_EQ(text(0), a + b.substr(0, 2000));
    EXPECT_EQ(text(1), b.substr(2000));
    // Positions count from the first block: the engine's queue goes on.
    EXPECT_EQ(in.GetUnitStart(), 0);
    EXPECT_EQ(in.GetUnitLength(), 1000);
    EXPECT_NE(std::string(fake.log()).find(",2,"), std::string::npos);
}

TEST_F(TextInputEngineTest, WordTagTextGivesTheTagAnswersAroundTheWord) {
    CTextInput in(core.get(), 0, 27);
    const std::string all = "Word " + kEsc + "[L=German]Mehr Text.";
    in.SetText(all.data(), static_cast<int32_t>(all.size()));
    unit(5);          // the word
    unit(5, {}, 9);   // more text wanted
    unit(0, {}, 10);  // nothing left before the tag
    unit(10);         // the text after the tag
    std::string name = "unset";
    // Reads go: a tag answer with an empty name, the unit "Word ", the German tag, then "Mehr
    // Text.", then the end.
    EXPECT_EQ(read(in, &name), -12);
    EXPECT_EQ(name, "");
    EXPECT_EQ(read(in), 0);
    EXPECT_EQ(text(0), "Word ");
    EXPECT_EQ(in.GetUnitLength(), 5);
    EXPECT_EQ(read(in, &name), -12);
    EXPECT_EQ(name, "German");
    EXPECT_EQ(read(in), 0);
    EXPECT_EQ(text(1), "Mehr Text.");
    // 5 bytes of "Word " plus the 11-byte tag give 16.
    EXPECT_EQ(in.GetUnitStart(), 16);
    EXPECT_EQ(in.GetUnitLength(), 10);
    EXPECT_EQ(read(in), -11);
}

// The engine wanted more of the text before the tag: that text is ended as
// a unit before the tag switches the language, never dropped.
TEST_F(TextInputEngineTest, TextBeforeATagIsEndedAsAUnit) {
    CTextInput in(core.get(), 0, 27);
    const std::string all = "Hello world" + kEsc + "[L=German]Hallo.";
    in.SetText(all.data(), static_cast<int32_t>(all.size()));
    unit(0, {}, 9);  // no stop yet: more text wanted
    // "Hello world" is 11 bytes, so "Hallo." starts at 11 plus the 11-byte tag, 22.
    unit(11);        // the end asked for before the tag
    unit(6);
    std::string name;
    EXPECT_EQ(read(in, &name), -12);
    EXPECT_EQ(read(in), 0);
    EXPECT_EQ(in.GetUnitStart(), 0);
    EXPECT_EQ(in.GetUnitLength(), 11);
    EXPECT_NE(std::string(fake.log()).find(",3,"), std::string::npos);
    EXPECT_EQ(read(in, &name), -12);
    EXPECT_EQ(name, "German");
    EXPECT_EQ(read(in), 0);
    EXPECT_EQ(text(1), "Hallo.");
    EXPECT_EQ(in.GetUnitStart(), 22);
    EXPECT_EQ(in.GetUnitLength(), 6);
    EXPECT_EQ(read(in), -11);
}

// A unit refused before a tag: the tag is read again afterwards.
TEST_F(TextInputEngineTest, ARefusedUnitBeforeATagLeavesTheTagToBeRead) {
    CTextInput in(core.get(), 0, 27);
    const std::string all = "Aa. " + kEsc + "[L=German]Bb.";
    in.SetText(all.data(), static_cast<int32_t>(all.size()));
    unit(4);
    unit(0, {}, 9);
    unit(0, {}, 10);
    unit(3);
    // The engine refuses the unit before the tag. The next read still gives 0 but with no records,
    // and the tag follows.
    fake.queueResult(35, -101);
    std::string name;
    EXPECT_EQ(read(in, &name), -12);
    EXPECT_EQ(read(in), 0);
    EXPECT_EQ(in.GetMrkInfo(true), nullptr);
    EXPECT_EQ(read(in, &name), -12);
    EXPECT_EQ(name, "German");
    EXPECT_EQ(read(in), 0);
    EXPECT_EQ(text(1), "Bb.");
}

TEST_F(TextInputEngineTest, CommandSymbolReachesTheEngineAsEsc) {
    CTextInput in(core.get(), 0, '\\');
    in.SetText("a\\V5b\\ c", 8);
    unit(8);
    EXPECT_EQ(read(in), 0);
    EXPECT_EQ(text(0), "a" + kEsc + "V5b\\ c");
}

TEST_F(TextInputEngineTest, TextAppendedAfterTheEndIsRead) {
    CTextInput in(core.get(), 0, 27);
    in.SetText("One.", 4);
    unit(4);
    EXPECT_EQ(read(in), 0);
    // Positions of the finished unit are adjusted before reading on. The reader then ends with
    // state 3, and new text resumes after "One." at position 4.
    in.AdjustMrkPositions(in.GetMrkInfo(false));
    EXPECT_EQ(read(in), -11);  // 9, no text left, then 10
    EXPECT_EQ(in.State(), 3);
    in.SetText(" Two.", 5);
    unit(0, {}, 10);
    unit(5);
    EXPECT_EQ(read(in), 0);
    EXPECT_EQ(text(1), " Two.");
    EXPECT_EQ(in.GetUnitStart(), 4);
    EXPECT_EQ(in.GetUnitLength(), 5);
    EXPECT_EQ(read(in), -11);
}

TEST_F(TextInputEngineTest, ARefusedUnitIsJoinedToTheNext) {
    CTextInput in(core.get(), 0, 27);
    in.SetText("Aa. Bb. Cc.", 11);
    // The first unit is refused, so it joins the second. The result spans 0 to 7 and carries the
    // second unit's two records, while the first unit's bookmark 42 waits in the pending list.
    unit(3, {{lce::kMrkMessage, 0, 3, 0, 10, 0}, {lce::kMrkBookmark, 0, 0, 0, 0, 42}});
    unit(7, {{lce::kMrkMessage, 4, 3, 0, 10, 0}, {lce::kMrkWord, 4, 2, 0, 10, 0}});
    fake.queueResult(35, -101);  // the linguistic stage refuses the first unit
    EXPECT_EQ(read(in), 0);
    const TtsMrkRecord* records = in.GetMrkInfo(true);
    ASSERT_NE(records, nullptr);
    ASSERT_EQ(in.RecordCount(), 2);
    EXPECT_EQ(records[1].type, lce::kMrkWord);
    EXPECT_EQ(in.GetUnitStart(), 0);
    EXPECT_EQ(in.GetUnitLength(), 7);
    // The refused unit's bookmark is kept for the instance.
    TtsMrkRecord pending[CTextInput::kMaxPending] = {};
    int32_t count = 0;
    EXPECT_EQ(in.TakePending(pending, &count), 0);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(pending[0].data, 42u);
    // A second take on an empty pending list gives -1.
    EXPECT_EQ(in.TakePending(pending, &count), -1);
    const std::string log = fake.log();
    EXPECT_EQ(log.find("34("), log.rfind("34("));  // prosody ran once, for the joined unit
}

TEST_F(TextInputEngineTest, PreprocessorSwitchRestartsAtTheConsumedText) {
    CTextInput in(core.get(), 0, 27);
    // The text holds a preprocessor switch after "Ab. ". Answer 8 with 4 bytes consumed makes
    // ReadUnit return 8 and the read position stop at 4, so reading restarts there.
    in.SetText("Ab. \x1b\\tpp=x\\Cd.", 15);
    unit(4, {{lce::kMrkMessage, 0, 4, 0, 0, 128}, {lce::kMrkControl, 0, 0, 0, 0, 0x30002}}, 8);
    int32_t pp = -1;
    char name[CTextInput::kLanguageNameSize] = {};
    EXPECT_EQ(in.ReadUnit(&pp, name), 8);
    EXPECT_EQ(pp, 0);
    EXPECT_EQ(in.ReadPosition(), 4);
    EXPECT_EQ(in.State(), 1);
    // The reset message stands for volume, pitch and rate; the control is kept.
    std::vector<TtsMrkRecord> pending(CTextInput::kMaxPending);
    // Taking starts at the given count, 98, so only two of the four markers fit before the limit.
    int32_t count = 98;
    EXPECT_EQ(in.TakePending(pending.data(), &count), 0);
    EXPECT_EQ(count, 100);  // two of the four fit below 100
    EXPECT_EQ(pending[98].data, 1u);
    EXPECT_EQ(pending[99].data, 2u);
}

TEST_F(TextInputEngineTest, PendingMarkersHoldAHundred) {
    CTextInput in(core.get(), 0, 27);
    in.SetText("x", 1);
    std::vector<TtsMrkRecord> marks(40, TtsMrkRecord{lce::kMrkBookmark, 0, 0, 0, 0, 1});
    unit(1, marks);
    EXPECT_EQ(read(in), 0);
    ASSERT_NE(in.GetMrkInfo(false), nullptr);
    // Three collections of 40 bookmarks would make 120, but the list stops at 100.
    for (int i = 0; i < 3; ++i) in.CollectPending(40);
    EXPECT_EQ(in.PendingCount(), 100);
    in.CollectPending(96);  // outside 1..95: nothing
    in.CollectPending(0);
    EXPECT_EQ(in.PendingCount(), 100);
}

TEST_F(TextInputEngineTest, RewindAndBookmarkLookup) {
    CTextInput in(core.get(), 0, 27);
    in.SetText("Ab.", 3);
    in.SetText("Cd.", 3);
    // Across two 3-byte pieces, positions 0 to 5 are found, while 6 and -1 are not.
    EXPECT_TRUE(in.FindBookmark(0));
    EXPECT_TRUE(in.FindBookmark(5));
    EXPECT_FALSE(in.FindBookmark(6));
    EXPECT_FALSE(in.FindBookmark(-1));
    unit(3);
    EXPECT_EQ(read(in), 0);
    // After the rewind, both pieces go to the engine again as one block starting at 0.
    in.Rewind();
    unit(3);
    EXPECT_EQ(read(in), 0);
    EXPECT_EQ(text(1), "Ab.Cd.");
    EXPECT_EQ(in.GetUnitStart(), 0);
    // A null text or a negative length gives -1.
    EXPECT_EQ(in.SetText(nullptr, 3), -1);
    EXPECT_EQ(in.SetText("x", -1), -1);
}

TEST_F(TextInputEngineTest, TextUnitCursorReadsUnitsAhead) {
    CTextInput in(core.get(), 0, 27);
    in.SetText("Aa. Bb. Cc.", 11);
    unit(4, {{lce::kMrkMessage, 0, 4, 0, 0, 0}});
    unit(8, {{lce::kMrkMessage, 4, 4, 0, 0, 0}});
    // Stepping the cursor gives 1 with the second unit's start, 4, and then 0. A cursor over spent
    // input, or over no input, reports done.
    CTextUnitCursor cursor(2, 0, &in);
    int32_t start = -1;
    EXPECT_EQ(cursor.Next(&start, nullptr), 1);
    EXPECT_EQ(start, 4);
    EXPECT_EQ(cursor.Next(&start, nullptr), 0);
    CTextUnitCursor beyond(1, 0, &in);
    EXPECT_EQ(beyond.Next(&start, nullptr), 0);  // no unit left
    EXPECT_EQ(beyond.IsDone(), 1);
    EXPECT_EQ(CTextUnitCursor(1, 0, nullptr).IsDone(), 1);
}

// Random bytes rich in escapes, tags and zero bytes, in random pieces, with
// random engine answers: every text ends.
TEST_F(TextInputEngineTest, RandomTextsAlwaysEnd) {
    // A fixed seed makes a failing round repeat.
    std::mt19937 rng(20261212);
    // The explicit length of 18 keeps the embedded zero byte in the alphabet.
    const std::string alphabet = std::string("\x1b\x1b[L=]] \\V5\0\xe9.abc", 18);
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        fake.reset();
        CTextInput in(core.get(), static_cast<int32_t>(rng() % 2), round % 2 ? '\\' : 27);
        const int pieces = 1 + static_cast<int>(rng() % 4);
        for (int p = 0; p < pieces; ++p) {
            // Pieces of up to 8999 bytes, so one piece can fill more than one 6000-byte block.
            std::string piece(rng() % 9000, ' ');
            for (char& c : piece) c = alphabet[rng() % alphabet.size()];
            in.SetText(piece.data(), static_cast<int32_t>(piece.size()));
        }
        for (int u = 0; u < 30; ++u) {
            const int32_t answers[] = {0, 0, 0, 8, 9, 10, -5};
            // Consumed counts range from -100 to 6899, negatives included. About a quarter of the
            // answers also queue a refusal.
            unit(static_cast<int32_t>(rng() % 7000) - 100, {}, answers[rng() % std::size(answers)]);
            if (rng() % 4 == 0) fake.queueResult(35, -101);
        }
        int32_t r = 0;
        int calls = 0;
        // The 10000-call bound turns a reader that never ends into a failure, not a hang.
        for (; calls < 10000; ++calls) {
            r = read(in);
            if (r == -11) break;
            if (r == 0) in.GetMrkInfo(true);
            if (r == 0 && rng() % 10 == 0) in.SetText("more.", 5);
        }
        EXPECT_EQ(r, -11) << calls;
    }
}

// The real American English engine with the scripted preprocessor, the
// recording grapheme-to-phoneme module and the test voice font.
TEST(TextInputRealEngineTest, TwoSentencesAroundALanguageTag) {
    lcetest::TestDict dict;
    CModuleCache cache;
    const std::string path = std::string(VC_BIN_DIR) + "/VCENUC10.so";
    CEngineModule* module = cache.GetEngineModule(2, path.c_str());
    ASSERT_NE(module, nullptr);
    {
        CCoreObject core(module);
        const TtsPassInfo pass = servertest::TestPassInfo();
        ASSERT_EQ(core.PassInfo(&pass), 0);
        ASSERT_EQ(core.CreateInstance(1, 2), 0);
        ASSERT_EQ(core.SetFreq(11), 0);

        const std::string first = "This is one. ";
        const std::string second = kEsc + "[L=American English]And here is two.";
        // After AdjustMrkPositions, word positions index the whole text across both pieces, so
        // substrings of whole give the words.
        const std::string whole = first + second;
        CTextInput in(&core, 0, 27);
        in.SetText(first.data(), static_cast<int32_t>(first.size()));
        in.SetText(second.data(), static_cast<int32_t>(second.size()));

        std::vector<std::string> answers, words;
        for (int i = 0; i < 20; ++i) {
            int32_t pp = 0;
            char name[CTextInput::kLanguageNameSize] = {};
            const int32_t r = in.ReadUnit(&pp, name);
            answers.push_back(std::to_string(r) + (r == -12 ? std::string(":") + name : ""));
            if (r == -11) break;
            if (r != 0) continue;
            TtsMrkRecord* records = in.GetMrkInfo(true);
            ASSERT_NE(records, nullptr);
            in.AdjustMrkPositions(records);
            for (int32_t k = 0; k < in.RecordCount(); ++k)
                if (records[k].type == lce::kMrkWord)
                    words.push_back(whole.substr(static_cast<size_t>(records[k].textPos),
                                                 static_cast<size_t>(records[k].textLen)));
        }
        // Expected reads: a tag with an empty name, the first sentence, the tag naming "American
        // English", the second sentence, then the end.
        const std::vector<std::string> wantAnswers = {"-12:", "0", "-12:American English", "0", "-11"};
        EXPECT_EQ(answers, wantAnswers);
        // The scripted preprocessor keeps a sentence's stop with its last word.
        const std::vector<std::string> wantWords = {"This", "is", "one.", "And", "here", "is", "two."};
        EXPECT_EQ(words, wantWords);
        EXPECT_EQ(core.DeleteInstance(), 0);
    }
    cache.ReleaseEngineModule(2, module);
}

}  // namespace
