// The steps that turn a cut unit into a message, one at a time.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "preproc/tpp_message.h"
#include "tpp_test_host.h"

// The character-name list that TppSpellOut uses in the spell test.
extern const TppWordList TppTestItiCharNames;

namespace {

// Declares a token for make(), which adds the unit base to its pos for both the input and the
// output position.
struct Tok {
    int32_t kind;
    int32_t pos;  // output position; the input position is the same
    int32_t value = 0;
    int32_t len = 0;
};

class PreprocMessageTest : public ::testing::Test {
protected:
    TppTestHost host;
    TppTokenList list;
    char text[kTppPartCapacity] = {};
    char counts[kTppPartCapacity] = {};
    // Wraps the fixture's text and counts buffers. The tests later read counts at single
    // positions.
    TppMsgRecord rec{{text, counts}, 2, kTppPartCapacity, 1, 0};
    // Taken when the fixture is built, so TearDown checks that references return to this level
    // rather than to zero.
    const uint32_t refsBefore = TppRefCount();

    void TearDown() override {
        TppTokenListFree(&list, &host.res);
        EXPECT_TRUE(host.live.empty());
        EXPECT_EQ(TppRefCount(), refsBefore);
    }

    // Copies the text with a terminator and sets rec.length. It then adds a unit token over the
    // whole text at base, followed by each Tok at base plus its pos. Tokens are appended, so a
    // loop over cases must free the list first.
    void make(const std::string& t, std::vector<Tok> toks, int32_t base = 100) {
        ASSERT_LT(t.size(), sizeof text);
        std::memcpy(text, t.data(), t.size());
        text[t.size()] = '\0';
        rec.length = static_cast<uint16_t>(t.size());
        TppTokenListAdd(&list, &host.res, kTppTokUnit, base, static_cast<int32_t>(t.size()), base,
                        static_cast<int32_t>(t.size()), 0);
        for (const Tok& k : toks)
            ASSERT_EQ(TppTokenListAdd(&list, &host.res, k.kind, base + k.pos, k.len, base + k.pos, k.len,
                                      k.value),
                      0);
    }
    // Passes the text through shown(), the form in which the expected strings are written.
    std::string message() const { return shown(std::string(text, rec.length)); }
    std::vector<int32_t> positions() const {
        std::vector<int32_t> p;
        // Positions are taken relative to the unit token, so the base of 100 drops out.
        for (TppMarkerNode* t = list.first; t; t = TppTokenNext(t)) p.push_back(t->outPos - list.first->outPos);
        return p;
    }
};

// Identity, with a few bytes deleted and a few turned into words.
struct Symbols {
    const char* entries[256];
    char same[256][2];
    Symbols() {
        for (int i = 0; i < 256; ++i) {
            same[i][0] = static_cast<char>(i);
            same[i][1] = '\0';
            entries[i] = same[i];
        }
        // A null entry and the empty string both delete the byte, as the deletion tests show.
        entries[0] = entries[1] = entries[0x7F] = nullptr;
        entries[0x81] = "";
        entries[0xB0] = " Grad ";
        entries[0xAE] = " rettschistert Tretmark ";
    }
};
const Symbols kSymbols;

TEST_F(PreprocMessageTest, DeletedCharactersHandTheirTokensOn) {
    // The literal is split so that \x7F does not absorb the b. Deleting the two middle bytes moves
    // all three bookmarks onto b at output 1.
    make("a\x01\x7F" "b", {{kTppTokBookmark, 1, 7}, {kTppTokBookmark, 2, 8}, {kTppTokBookmark, 3, 9}});
    ASSERT_EQ(TppSubstituteChars(&rec, list.first, kSymbols.entries), 0);
    EXPECT_EQ(message(), "ab");
    EXPECT_EQ(positions(), (std::vector<int32_t>{0, 1, 1, 1}));
}

TEST_F(PreprocMessageTest, ADeletedLastCharacterWithTokensStaysAsASpace) {
    // A deleted last byte that carries a token becomes a blank, so the bookmark keeps its position
    // 2.
    make("ab\x7F", {{kTppTokBookmark, 2, 7}});
    ASSERT_EQ(TppSubstituteChars(&rec, list.first, kSymbols.entries), 0);
    EXPECT_EQ(message(), "ab ");
    EXPECT_EQ(positions(), (std::vector<int32_t>{0, 2}));
}

TEST_F(PreprocMessageTest, ADeletedLastCharacterWithoutTokensGoes) {
    make("ab\x81", {});
    ASSERT_EQ(TppSubstituteChars(&rec, list.first, kSymbols.entries), 0);
    EXPECT_EQ(message(), "ab");
}

TEST_F(PreprocMessageTest, WordsMoveTheTokensBehindThem) {
    // 0xB0 becomes the six bytes " Grad ". The bookmark at 2 stays there, and the one at 4 moves
    // by 5 to 9.
    make("20\xB0 x", {{kTppTokBookmark, 2, 1}, {kTppTokBookmark, 4, 2}});
    ASSERT_EQ(TppSubstituteChars(&rec, list.first, kSymbols.entries), 0);
    EXPECT_EQ(message(), "20 Grad  x");
    EXPECT_EQ(positions(), (std::vector<int32_t>{0, 2, 9}));
    EXPECT_EQ(counts[2], 1);
    EXPECT_EQ(counts[3], 0);
}

TEST_F(PreprocMessageTest, SubstitutionThatWouldNotFitChangesNothing) {
    const std::string t(60, '\xAE');  // 60 x 24 characters
    make(t, {{kTppTokBookmark, 30, 1}});
    // 60 words of 24 bytes each do not fit the part. The call returns -1 and leaves the text, the
    // length and the token positions unchanged.
    EXPECT_EQ(TppSubstituteChars(&rec, list.first, kSymbols.entries), -1);
    EXPECT_EQ(rec.length, 60);
    EXPECT_EQ(std::string(text, 60), t);
    EXPECT_EQ(positions(), (std::vector<int32_t>{0, 30}));
}

// Where the next message ends: by read mode, in front of a token that
// needs a message of its own, and by weight (ordinary characters weigh 2,
// digits and some symbols 25): after a comma and its blank past 832, after
// a blank past 896, else after the last blank before 960.
struct CutCase {
    const char* name;
    std::string text;
    std::vector<Tok> tokens;
    int32_t readMode;
    uint16_t length;
};

TEST_F(PreprocMessageTest, WhereTheNextMessageEnds) {
    const std::string a430(430, 'a'), a470(470, 'a'), a300(300, 'a');
    // Traces: 430 a's weigh 860, past 832, so the cut falls after the comma and its blank at 432.
    // 470 a's weigh 940, past 896, so it falls after the blank at 471. With 300 a's, a blank and
    // 300 more, only the blank at 300 comes before 960, so the cut is at 301. Read mode 0 cuts one
    // character plus any leading blanks, and read mode 1 cuts one word with its leading blanks.
    const CutCase cases[] = {
        {"a sentence is the whole text", "one two three", {}, 2, 13},
        {"a word with the blanks before it", "  one two", {}, 1, 5},
        {"a character", "abc", {}, 0, 1},
        {"a character after the blanks", "  abc", {}, 0, 3},
        {"a read-mode token at the start rules", "one two", {{kTppTokReadMode, 0, 1}}, 2, 3},
        {"rate and pitch stay inside", "one two three", {{kTppTokRate, 4, 7}, {kTppTokPitch, 8, 3}}, 2, 13},
        {"a speaker needs a message of its own", "one two three", {{kTppTokSpeaker, 4, 2}}, 2, 4},
        {"so does a wait", "one two three", {{kTppTokWait, 8, 2}}, 2, 8},
        {"after a comma past the lower limit", a430 + ", " + std::string(100, 'b'), {}, 2, 432},
        {"after a blank past the middle limit", a470 + " " + std::string(50, 'b'), {}, 2, 471},
        {"after the last blank before the upper limit", a300 + " " + a300, {}, 2, 301},
        {"digits weigh more", std::string(40, '1') + " end", {}, 2, 39},
    };
    for (const CutCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Frees the previous case's list before make() appends the new tokens.
        TppTokenListFree(&list, &host.res);
        make(c.text, c.tokens);
        TppSettings st;
        TppSettingsInit(&st, &host.res);
        st.readMode = c.readMode;
        uint16_t length = 0;
        TppMarkerNode* chain = nullptr;
        EXPECT_EQ(TppChunkUnits(&st, &length, &chain, text, static_cast<uint32_t>(c.text.size()), &list), 0);
        EXPECT_EQ(length, c.length);
        // Frees the chain that TppChunkUnits handed back, whatever the case.
        TppTokenChainFree(chain, &host.res);
    }
}

// Each character of a spell region becomes its name and a blank; one without
// a name stays as it is. Tokens after a spelled character move by what was
// added, and so does the unit's output length.
TEST_F(PreprocMessageTest, SpellRegionsSayEachCharacterByItsName) {
    const std::string t = "xAb\xA0y";
    // Spell turns on at 1 and off at 4. A and b get names and blanks, and 0xA0 has no name, so it
    // stays. The text grows from 6 to 11 bytes, which moves the off token 4 to 10, the bookmark 5
    // to 11 and the unit's output length to 11.
    make(t, {{kTppTokSpell, 1, 1}, {kTppTokSpell, 4, 0}, {kTppTokBookmark, 5, 9}});
    TppHeld held{};
    held.text = static_cast<char*>(host.res.alloc(static_cast<uint32_t>(t.size() + 1)));
    std::memcpy(held.text, t.c_str(), t.size() + 1);
    held.length = static_cast<uint32_t>(t.size());
    // The tokens move into held. Clearing list keeps TearDown from freeing them a second time, and
    // TppHeldDrop releases them at the end.
    held.tokens = list;
    TppTokenListClear(&list);
    ASSERT_EQ(TppSpellOut(&held, &host.res, &TppTestItiCharNames), 0);
    EXPECT_EQ(std::string(held.text, held.length), "x'?a 'bi \xA0y");
    std::vector<int32_t> p;
    for (TppMarkerNode* k = held.tokens.first; k; k = TppTokenNext(k)) p.push_back(k->outPos - 100);
    EXPECT_EQ(p, (std::vector<int32_t>{0, 1, 10, 11}));
    EXPECT_EQ(held.tokens.first->outLen, 11);
    TppHeldDrop(&held, &host.res);
}

struct CodeCase {
    const char* name;
    std::string text;
    std::vector<Tok> tokens;
    std::string expected;
};

TEST_F(PreprocMessageTest, InBandCodes) {
    // A spell token with no closing token is closed at the end. An address that straddles a spell
    // region is closed before the region and reopened after it. An address that opens inside spell
    // gets its codes only after spell closes, and an e-mail region inside spell gets no codes at
    // all.
    const CodeCase cases[] = {
        {"e-mail", "a@b c", {{kTppTokRegion, 0, kTppRegionEmail}, {kTppTokRegion, 3, kTppRegionEnd}},
         "<1E>ada@b<1F>ad c"},
        {"web", "x", {{kTppTokRegion, 0, kTppRegionWeb}, {kTppTokRegion, 1, kTppRegionEnd}}, "<1E>urx<1F>ur"},
        {"phonetic", "ab", {{kTppTokRegion, 0, kTppRegionPhonetic}, {kTppTokRegion, 2, kTppRegionEnd}},
         " <11>/ ab <11>/ "},
        {"plus", "ab", {{kTppTokRegion, 0, kTppRegionPlus}, {kTppTokRegion, 1, kTppRegionEnd}},
         " <11>/+ a <11>/+ b"},
        {"tilde", "ab", {{kTppTokRegion, 1, kTppRegionTilde}}, "a<11>/~b"},
        {"quote, hint and prosody", "abc",
         {{kTppTokQuote, 0}, {kTppTokPos, 1, 'N'}, {kTppTokProsody, 2, 4}},
         " <11>\" a <11>@N b <11>P4 c"},
        {"spell closed at the end", "ab", {{kTppTokSpell, 1, 1}}, "a <0F>S b <0F>S "},
        {"address inside spell", "abcdef",
         {{kTppTokAddress, 0, 1}, {kTppTokSpell, 2, 1}, {kTppTokSpell, 4, 0}},
         " <0F>A ab <0F>A  <0F>S cd <0F>S  <0F>A ef <0F>A "},
        {"no address codes inside spell", "abc",
         {{kTppTokSpell, 0, 1}, {kTppTokAddress, 1, 1}, {kTppTokSpell, 2, 0}},
         " <0F>S ab <0F>S  <0F>A c <0F>A "},
        {"no e-mail codes inside spell", "ab",
         {{kTppTokSpell, 0, 1}, {kTppTokRegion, 1, kTppRegionEmail}},
         " <0F>S ab <0F>S "},
    };
    for (const CodeCase& c : cases) {
        SCOPED_TRACE(c.name);
        TppTokenListFree(&list, &host.res);
        make(c.text, c.tokens);
        ASSERT_EQ(TppInsertCodes(&rec, list.first), 0);
        EXPECT_EQ(message(), c.expected);
    }
}

TEST_F(PreprocMessageTest, OtherTokensMoveWithTheCodes) {
    // The e-mail code writes three bytes at 0 ahead of the bookmark there. That moves the bookmark
    // from 0 to 3, and the bookmark at 2 to 5.
    make("abc", {{kTppTokRegion, 0, kTppRegionEmail}, {kTppTokBookmark, 0, 1}, {kTppTokBookmark, 2, 2}});
    ASSERT_EQ(TppInsertCodes(&rec, list.first), 0);
    EXPECT_EQ(message(), "<1E>adabc");
    std::vector<int32_t> p = positions();
    EXPECT_EQ(p[2], 3);  // after the code written before it
    EXPECT_EQ(p[3], 5);
    EXPECT_EQ(counts[3], 2);  // the unit head and the first bookmark
    EXPECT_EQ(counts[0], 0);
}

TEST_F(PreprocMessageTest, CodesThatWouldNotFitChangeNothing) {
    // 400 quote codes do not fit, so the call returns -1. The text stays "a" and the first token
    // stays at 0.
    std::vector<Tok> quotes(400, Tok{kTppTokQuote, 0});
    make("a", quotes);
    EXPECT_EQ(TppInsertCodes(&rec, list.first), -1);
    EXPECT_EQ(message(), "a");
    EXPECT_EQ(positions()[1], 0);
}

TEST_F(PreprocMessageTest, AMessageWithoutTextGetsTheSwitchNameOrTheArticulation) {
    // With no text, an articulation token becomes A followed by its value, and a switch token
    // becomes its name. A switch with an empty name returns -1.
    make("", {{kTppTokArticulation, 0, 'P'}});
    ASSERT_EQ(TppInsertCodes(&rec, list.first), 0);
    EXPECT_EQ(message(), "AP");
    TppTokenListFree(&list, &host.res);
    make("", {});
    ASSERT_EQ(TppTokenListAddSwitch(&list, &host.res, 100, 5, 100, 0, "other", 5), 0);
    ASSERT_EQ(TppInsertCodes(&rec, list.first), 0);
    EXPECT_EQ(message(), "other");
    TppTokenListFree(&list, &host.res);
    make("", {});
    ASSERT_EQ(TppTokenListAddSwitch(&list, &host.res, 100, 5, 100, 0, "", 0), 0);
    EXPECT_EQ(TppInsertCodes(&rec, list.first), -1);  // a switch needs a name
}

struct MarkerCase {
    const char* name;
    std::vector<Tok> tokens;
    std::vector<uint32_t> types;
    std::vector<uint32_t> data;
};

TEST_F(PreprocMessageTest, TokensBecomeMarkerRecords) {
    const MarkerCase cases[] = {
        {"unit with controls",
         {{kTppTokRate, 1, 7}, {kTppTokPitch, 1, 3}, {kTppTokVolume, 2, 9}, {kTppTokSpeaker, 2, 2},
          {kTppTokWait, 3, 4}, {kTppTokPause, 3, 12345678}, {kTppTokBookmark, 4, 70000}, {kTppTokWord, 4}},
         {1, 16, 16, 16, 16, 128, 32, 8},
         {0x0101, 0x370004, 0x330002, 0x090001, 0x320008, 0x34, 12345678, 70000}},
        {"voice characters",
         {{kTppTokVoiceChar, 0, 0}, {kTppTokVoiceChar, 0, 2}, {kTppTokVoiceChar, 0, 7}, {kTppTokVoiceChar, 0, 8}},
         {1, 16, 16, 16, 16},
         {0x0101, 0x10, 0x50010, 0x70010, 0x30010}},
        {"speaker with gender", {{kTppTokSpeakerGender, 0, 0x20003}}, {1}, {0x03020101}},
        {"beep ends the walk", {{kTppTokBeep, 1, 5}, {kTppTokBookmark, 2, 1}}, {1}, {0x3510}},
        {"DTMF keys", {{kTppTokDtmf, 0, 12}}, {1}, {0x6320}},
        {"reset clears byte 1", {{kTppTokSpeakerGender, 0, 0x10004}, {kTppTokReset, 0}}, {1}, {0x04010080}},
        {"switch", {{kTppTokSwitch, 0, 0}}, {1}, {0x0102}},
    };
    for (const MarkerCase& c : cases) {
        SCOPED_TRACE(c.name);
        TppTokenListFree(&list, &host.res);
        make("abcdef", c.tokens);
        TppMarkerList ml;
        TppMarkerListInit(&ml);
        // Records come from the host pool and are freed through it after each case.
        TppMarkerListSetNodeFuncs(&ml, host.poolId(), host.poolId(), &TppTestHost::nodeAlloc,
                                  &TppTestHost::nodeFree);
        ASSERT_EQ(TppTokensToMarkers(list.first, &ml), 0);
        std::vector<uint32_t> types, data;
        // Follows links with host.next, because the links are pool handles rather than pointers.
        for (lce::TtsMrkNode* n = ml.first; n; n = host.next(n)) {
            types.push_back(n->type);
            data.push_back(n->data);
        }
        EXPECT_EQ(types, c.types);
        EXPECT_EQ(data, c.data);
        TppTestHost::nodeFree(host.poolId(), ml.first);
    }
}

TEST_F(PreprocMessageTest, RecordsCarryTextAndOutputPositions) {
    make("abcdef", {{kTppTokBookmark, 4, 9, 3}});
    // The record's text position comes from the token's input position (17) and its pcm position
    // from the output position (104). The head spans the unit, 100 for 6.
    list.last->inPos = 17;  // the input ran ahead of the output
    TppMarkerList ml;
    TppMarkerListInit(&ml);
    TppMarkerListSetNodeFuncs(&ml, host.poolId(), host.poolId(), &TppTestHost::nodeAlloc,
                              &TppTestHost::nodeFree);
    ASSERT_EQ(TppTokensToMarkers(list.first, &ml), 0);
    lce::TtsMrkNode* head = ml.first;
    lce::TtsMrkNode* mark = host.next(head);
    ASSERT_NE(mark, nullptr);
    EXPECT_EQ(head->textPos, 100);
    EXPECT_EQ(head->textLen, 6);
    EXPECT_EQ(head->pcmPos, 100u);
    EXPECT_EQ(head->pcmLen, 6u);
    EXPECT_EQ(mark->textPos, 17);
    EXPECT_EQ(mark->textLen, 3);
    EXPECT_EQ(mark->pcmPos, 104u);
    TppTestHost::nodeFree(host.poolId(), ml.first);
}

TEST_F(PreprocMessageTest, NoNodeNoHead) {
    make("abc", {{kTppTokBookmark, 1, 1}, {kTppTokBookmark, 2, 2}});
    TppMarkerList ml;
    TppMarkerListInit(&ml);
    TppMarkerListSetNodeFuncs(&ml, host.poolId(), host.poolId(), &TppTestHost::nodeAlloc,
                              &TppTestHost::nodeFree);
    // The first node allocation succeeds and the next one fails. The call returns -1 and keeps the
    // one bookmark record it made.
    host.failAfter = 1;
    EXPECT_EQ(TppTokensToMarkers(list.first, &ml), -1);
    ASSERT_EQ(ml.count, 1);
    EXPECT_EQ(ml.first->type, 8u);  // what was made goes out, without a head
    TppTestHost::nodeFree(host.poolId(), ml.first);
}

TEST_F(PreprocMessageTest, NodesOfAnotherPoolAreRefused) {
    TppTestHost other;
    TppMarkerList ml;
    TppMarkerListInit(&ml);
    // Nodes come from the other host's pool, but the links would be this one's.
    TppMarkerListSetNodeFuncs(&ml, host.poolId(), host.poolId(),
                              [](TppUserData) { return static_cast<lce::TtsMrkNode*>(nullptr); }, nullptr);
    EXPECT_EQ(TppMarkerListAdd(&ml, 8, 0, 0, 1), -1);
    lce::TtsMrkNode* foreign = lce::TtsMrkPoolAlloc(&other.pool);
    // Static because only a lambda without captures converts to the function pointer that
    // TppMarkerListSetNodeFuncs takes.
    static lce::TtsMrkNode* handOut;
    handOut = foreign;
    TppMarkerListSetNodeFuncs(&ml, host.poolId(), host.poolId(), [](TppUserData) { return handOut; },
                              nullptr);
    // A node from another host's pool is refused like a failed allocation, and the list stays
    // empty.
    EXPECT_EQ(TppMarkerListAdd(&ml, 8, 0, 0, 1), -1);
    EXPECT_EQ(ml.count, 0);
}

}  // namespace
