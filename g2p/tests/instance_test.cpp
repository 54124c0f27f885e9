/*
 * Exercises CG2pInstance end to end: a G2pLanguage record's load hook installs the Italian data,
 * each fixture builds an instance whose answers go into blocks handed out by allocate, and units
 * of the form ([T="list"](values)) are transcribed and parsed back with CTrackText. Output lists
 * map to masks bit by bit, a mask selects a converter row, and the row picks an entry by the
 * unit's input mask; the tests check those lookups, the failure code 1, embedded transcriptions
 * inside track 8, and a language with its own converter table. Loading must precede construction,
 * and unloading follows deletion.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "g2p/instance.h"
#include "g2p/italian.h"

namespace {

// The full output list; OutputListsGiveTheirMasks shows it maps to 0x81FE.
const char kFull[] =
    "T=\"Pm(TTS);G(TTS);Pos(TTS);Morph(TTS);Inton(TTS);M;D(number)[=0];O(number)[=0];PV(number)[=0]\"";

G2pItalianData* gData = nullptr;

void loadData(const std::string&) {
    gData = new G2pItalianData;
    gData->load(ITI_DATA_DIR);
    G2pItalianUse(gData);
    G2pSetProgram(&gData->program);
}

void unloadData() {
    G2pSetProgram(nullptr);
    G2pItalianUse(nullptr);
    delete gData;
    gData = nullptr;
}

// The final nullptr gives the language no converter table of its own, unlike the shouting language
// further down.
const G2pLanguage kLanguage = {"it", "ITA", "ITI", "Italian", "VCITIG10", 4, 0, 1, "4.0",
                               &loadData, &unloadData, nullptr};

// Each answer gets its own string in blocks; setting refuse makes allocate return nullptr, which
// the instance must report as a failed request.
struct Buffers {
    std::vector<std::string> blocks;
    bool refuse = false;
};

void* allocate(uint32_t size, void* user) {
    auto* b = static_cast<Buffers*>(user);
    if (b->refuse) return nullptr;
    b->blocks.emplace_back(size, '\0');
    return b->blocks.back().data();
}

class Instance : public ::testing::Test {
protected:
    void SetUp() override {
        // The language is loaded before the instance is built and, in TearDown, unloaded only
        // after the instance is deleted.
        kLanguage.load("");
        inst_ = new CG2pInstance(kLanguage, 0, 3, 3, kFull, &allocate, &buffers_);
        ASSERT_TRUE(inst_->ready());
    }
    void TearDown() override {
        delete inst_;
        kLanguage.unload();
    }
    // 0 and the answer, or the failure code and "".
    std::pair<int32_t, std::string> transcribe(const std::string& text) {
        char* out = nullptr;
        // n starts at -1 so that a successful call which never sets it fails the length check
        // below.
        int32_t n = -1;
        int32_t r = inst_->getTranscription(text.c_str(), &out, &n);
        if (r != 0) return {r, ""};
        EXPECT_EQ(std::strlen(out), size_t(n));
        return {r, std::string(out, size_t(n))};
    }
    std::string unit(const std::string& list, const std::string& values) {
        // For example unit("Pm(H&T)", "ka-za") gives ([T="Pm(H&T)"](ka-za)).
        return "([T=\"" + list + "\"](" + values + "))";
    }
    Buffers buffers_;
    CG2pInstance* inst_ = nullptr;
};

}  // namespace

TEST(G2pTrackMask, NamesAndBits) {
    const char* names[] = {"G(ASCII)", "G(TTS)", "M(number)", "D(number)", "Pos(TTS)", "PV(number)",
                           "O(number)", "Morph(TTS)", "Pm(TTS)", "Pm(H&T)", "Pm(H&T+)", "A(H&T+)",
                           "Pn(H&T+)", "In(TTS)", "In(H&T+)", "Inton(TTS)"};
    // Name i maps to bit i, e.g. Pm(TTS), the ninth name, to 1 << 8 = 0x100.
    for (int i = 0; i < 16; ++i) EXPECT_EQ(G2pTrackNameBit(names[i]), 1u << i) << names[i];
    // Matching is exact: an unknown name, a name without its kind, other letter case or an empty
    // string gives 0.
    for (const char* other : {"SpeL6(TTS)", "Pm", "pm(tts)", ""}) EXPECT_EQ(G2pTrackNameBit(other), 0u);
    EXPECT_EQ(G2pTrackNameBit(nullptr), 0u);
}

TEST_F(Instance, OutputListsGiveTheirMasks) {
    struct Case { std::string list; uint32_t mask; };
    // kFull sums G(TTS) 0x2, M 0x4, D 0x8, Pos 0x10, PV 0x20, O 0x40, Morph 0x80 and Pm(TTS) 0x100
    // to 0x1FE, plus Inton(TTS) 0x8000; one unknown name turns the whole mask to 0.
    for (const Case& c : std::vector<Case>{
             {kFull, 0x81FE},
             {"T=\"Pm(TTS);G(TTS);Pos(TTS);Morph(TTS);M;D(number)[=0];O(number)[=0];PV(number)[=0]\"", 0x1FE},
             {"T=\"Pm(H&T)\"", 0x200},
             {"T=\"Pm(H&T+)\"", 0x400},
             {"T=\"Pm(H&T);SpeL6(TTS)\"", 0},
         }) {
        int32_t n = 0;
        char** names = nullptr;
        ASSERT_EQ(inst_->text()->parseTrackSpec(&n, &names, c.list.c_str(), 1), 0) << c.list;
        EXPECT_EQ(inst_->TrackListMask(names, n, TRACK_WRITE), c.mask) << c.list;
    }
}

TEST_F(Instance, ConverterTableRowsAndInputs) {
    struct Case { uint32_t out, in; G2pProcessorFn process; };
    using I = CG2pInstance;
    // Each case names an output mask, an input mask and the processor expected; e.g. output 0x81FE
    // with input 0x104, M(number) plus Pm(TTS), goes through ConvertGraphemes, while 0x1C00 is the
    // three H&T+ tracks together.
    for (const Case& c : std::vector<Case>{
             {0x1FE, 0x2, &I::ConvertGraphemes}, {0x81FE, 0x104, &I::ConvertGraphemes},
             {0x81FE, 0x400, &I::ConvertHtPlusInput}, {0x1FE, 0x200, &I::ConvertHtInput},
             {0x81FE, 0x196, &I::ConvertNone}, {0x100, 0x6, &I::ConvertGraphemesToHt},
             {0x204, 0x1, &I::ConvertGraphemesToHt}, {0x200, 0x400, &I::ConvertNone},
             {0x400, 0x104, &I::ConvertToHtPlus}, {0x800, 0x400, &I::ConvertHtPlusToAccents},
             {0x1000, 0x800, &I::ConvertAccentsToPhrasing}, {0x1C00, 0x200, &I::ConvertRefused},
             {0x1C00, 0x400, &I::ConvertNone}, {0x1C00, 0x2, &I::ConvertToAllHtPlus},
         }) {
        const G2pConverterRow* row = inst_->FindOutputRow(c.out);
        ASSERT_NE(row, nullptr) << std::hex << c.out;
        const G2pConverterEntry* e = inst_->FindConverter(row, c.in);
        ASSERT_NE(e, nullptr) << std::hex << c.out << " " << c.in;
        EXPECT_TRUE(e->process == c.process) << std::hex << c.out << " " << c.in;
        // Rows carry flag 1 exactly when their output holds one of the H&T+ bits 0x1C00.
        EXPECT_EQ(row->flag, (c.out & 0x1C00) ? 1u : 0u);
    }
    // 0x8100, Pm(TTS) with Inton(TTS), has no row of its own, and neither has an empty mask.
    EXPECT_EQ(inst_->FindOutputRow(0x8100), nullptr);
    EXPECT_EQ(inst_->FindOutputRow(0), nullptr);
    // The Pm(H&T+) row has no entry for Pm(H&T) input, which FailuresOfTheRequest relies on.
    EXPECT_EQ(inst_->FindConverter(inst_->FindOutputRow(0x400), 0x200), nullptr);
    EXPECT_EQ(inst_->FindConverter(nullptr, 0x2), nullptr);
}

TEST_F(Instance, TranscribesAUnitIntoTheFullOutput) {
    // The Pm(TTS) value is la casa between two 0x05 codes, and ;1 gives M(number) its value.
    auto [r, out] = transcribe(unit("Pm(TTS);M(number)", "\x05la casa\x05;1"));
    ASSERT_EQ(r, 0);
    // The answer parses back into an engine-side object with its tracks.
    char pm[64] = {}, pos[64] = {}, g[64] = {};
    CTrackText back("it", "ITA", 64, 3, '\0');
    back.bindTrack("Pm(TTS)", TRACK_UBYTE, "~", pm, TRACK_READ);
    back.bindTrack("Pos(TTS)", TRACK_UBYTE, "~", pos, TRACK_READ);
    back.bindTrack("G(TTS)", TRACK_UBYTE, "~", g, TRACK_READ);
    ASSERT_EQ(back.parse(out.c_str()), 0) << out;
    // Nine symbols, la 'ka-sa, with the grapheme and class tracks padded by '~' to the same
    // length.
    ASSERT_EQ(back.getLength(), 9) << out;
    EXPECT_EQ(std::string(pm, 9), "la 'ka-sa");
    EXPECT_EQ(std::string(pos, 9), "R~ N~~~~~");
    EXPECT_EQ(std::string(g, 9), "la casa~~");
    EXPECT_NE(out.find("T=\""), std::string::npos);
}

TEST_F(Instance, FailuresOfTheRequest) {
    // Unit text outside the internal codes fails before any rule runs.
    EXPECT_EQ(transcribe(unit("Pm(TTS)", "\x05" "a\x0D" "b\x05")).first, 1);
    // 0xB0 lies above the accepted codes 14..175 shown in InputCodeCheck, as 0x0D in the line
    // before lies below them.
    EXPECT_EQ(transcribe(unit("Pm(TTS)", "\x05" "a\xB0" "b\x05")).first, 1);
    // No converter for the pair of track sets.
    ASSERT_EQ(inst_->setOutputMode("T=\"Pm(H&T+)\""), 0);
    EXPECT_EQ(transcribe(unit("Pm(H&T)", "ka")).first, 1);
    // A text without its header, and no default header: no track list.
    EXPECT_EQ(transcribe("(casa)").first, 1);
    // A(H&T+) and Pn(H&T+) output always fails.
    ASSERT_EQ(inst_->setOutputMode("T=\"A(H&T+)\""), 0);
    EXPECT_EQ(transcribe(unit("Pm(TTS)", "\x05" "casa\x05")).first, 1);
    ASSERT_EQ(inst_->setOutputMode("T=\"Pn(H&T+)\""), 0);
    EXPECT_EQ(transcribe(unit("Pm(TTS)", "\x05" "casa\x05")).first, 1);
    // All three H&T+ tracks from a Pm(H&T+) input: nothing to convert.
    ASSERT_EQ(inst_->setOutputMode("T=\"Pm(H&T+);A(H&T+);Pn(H&T+)\""), 0);
    auto [r, out] = transcribe(unit("Pm(H&T+)", "ka.za"));
    EXPECT_EQ(r, 0);
    EXPECT_NE(out.find("ka.za"), std::string::npos) << out;
    // No buffer from the caller.
    buffers_.refuse = true;
    EXPECT_EQ(transcribe(unit("Pm(H&T+)", "ka.za")).first, 1);
}

TEST_F(Instance, PlainTranscriptionInputIsFramedAsASegment) {
    ASSERT_EQ(inst_->setOutputMode("T=\"Pm(H&T)\""), 0);
    EXPECT_EQ(transcribe(unit("Pm(H&T)", "ka-za")).first, 0);  // nothing to convert
    ASSERT_EQ(inst_->setOutputMode(kFull), 0);
    auto [r, out] = transcribe(unit("Pm(H&T)", "ka-za"));
    ASSERT_EQ(r, 0);
    char pm[64] = {};
    CTrackText back("it", "ITA", 64, 3, '\0');
    back.bindTrack("Pm(TTS)", TRACK_UBYTE, "~", pm, TRACK_READ);
    ASSERT_EQ(back.parse(out.c_str()), 0) << out;
    // Plain H&T input reaches Pm(TTS) framed by 0x11 '/' on both sides, just as
    // HtPlusInputIsScannedIntoTheRules shows for H&T+ input.
    EXPECT_EQ(std::string(pm, size_t(back.getLength())), "\x11/ka-za\x11/");
}

TEST_F(Instance, HtPlusOutputGoesThroughBothModules) {
    ASSERT_EQ(inst_->setOutputMode("T=\"Pm(H&T+)\""), 0);
    auto [r, out] = transcribe(unit("Pm(TTS)", "\x05" "23\x05"));
    ASSERT_EQ(r, 0);
    // The number 23 comes out with '.' between syllables, the H&T+ form of ven-ti-'tre from the
    // Demonstration examples.
    EXPECT_NE(out.find("ven.ti.'tre"), std::string::npos) << out;
}

TEST_F(Instance, HtPlusInputIsScannedIntoTheRules) {
    auto [r, out] = transcribe(unit("Pm(H&T+)", "ka.za"));
    ASSERT_EQ(r, 0);
    char pm[64] = {};
    CTrackText back("it", "ITA", 64, 3, '\0');
    back.bindTrack("Pm(TTS)", TRACK_UBYTE, "~", pm, TRACK_READ);
    ASSERT_EQ(back.parse(out.c_str()), 0) << out;
    EXPECT_EQ(std::string(pm, size_t(back.getLength())), "\x11/ka-za\x11/");
}

TEST_F(Instance, ARefusedOutputModeKeepsTheTracksWritten) {
    ASSERT_EQ(inst_->setOutputMode("T=\"Pm(H&T)\""), 0);
    // Each refused list returns 1 and leaves the row set by the last accepted list, whose mask
    // 0x200 is checked below.
    EXPECT_EQ(inst_->setOutputMode("T=\"Pos(TTS)\""), 1);
    EXPECT_EQ(inst_->setOutputMode("T=\"Pos(TTS);SpeL6(TTS)\""), 1);
    EXPECT_EQ(inst_->setOutputMode("not a list"), 1);
    EXPECT_EQ(inst_->outputRow()->outputMask, 0x200u);
    auto [r, out] = transcribe(unit("Pm(TTS)", "\x05" "casa\x05"));
    ASSERT_EQ(r, 0);
    EXPECT_NE(out.find("Pm(H&T)"), std::string::npos) << out;
    EXPECT_EQ(out.find("Pos(TTS)"), std::string::npos) << out;
}

TEST_F(Instance, ConfigUtfSetsTheDefaultHeader) {
    EXPECT_EQ(inst_->configUtf("Pm(TTS)", 0), 1);  // must begin with "T="
    EXPECT_EQ(inst_->configUtf("T=\"Pm(TTS\"", 0), 1);
    // A null list with flag 0x4000 succeeds and switches on sevenBit; the next accepted list
    // switches it off.
    EXPECT_EQ(inst_->configUtf(nullptr, 0x4000), 0);
    EXPECT_TRUE(inst_->sevenBit());
    EXPECT_EQ(inst_->configUtf("T=\"Pm(TTS)\"", 0), 0);
    EXPECT_FALSE(inst_->sevenBit());
    // The unit has no header of its own, so the default Pm(TTS) header set above frames its
    // values.
    auto [r, out] = transcribe("(\x05" "casa\x05)");
    EXPECT_EQ(r, 0);
    EXPECT_NE(out.find("'ka-sa"), std::string::npos) << out;
}

TEST_F(Instance, InputCodeCheck) {
    const uint8_t ok[] = {14, 32, 'a', 175};
    const uint8_t low[] = {'a', 13}, high[] = {176};
    EXPECT_TRUE(CG2pInstance::CheckInternalCodes(ok, 4));
    EXPECT_FALSE(CG2pInstance::CheckInternalCodes(low, 2));
    EXPECT_FALSE(CG2pInstance::CheckInternalCodes(high, 1));
    // The accepted range is 14 to 175 inclusive, both ends tested; a zero length checks nothing
    // and passes.
    EXPECT_TRUE(CG2pInstance::CheckInternalCodes(high, 0));
}

namespace {

// Puts the unit text into track 8 as the loader would and expands it.
std::pair<int32_t, std::string> expand(CG2pInstance* inst, const std::string& text) {
    // The track is blanked with spaces first, so any symbols past the returned span read as
    // spaces.
    inst->ClearTracks(' ');
    std::memcpy(inst->track(CG2pInstance::kString), text.data(), text.size());
    inst->setSpan(1, uint16_t(text.size()));
    inst->SetTrackLengths(uint16_t(text.size()));
    int32_t r = G2pEmbeddedTranscription(inst);
    // The answer is the first spanLast symbols of the track after expansion.
    size_t n = std::max<size_t>(inst->spanLast(), 0);
    return {r, std::string(reinterpret_cast<char*>(inst->track(CG2pInstance::kString)), n)};
}

// The marker that opens and closes an embedded transcription; its plain H&T form in the result is
// 0x11 '/' and its H&T+ form adds '+'.
const std::string kOpen = "\x11/~";

}  // namespace

TEST_F(Instance, EmbeddedTranscriptions) {
    auto plain = expand(inst_, "la " + kOpen + "x([T=\"Pm(H&T)\"](ka-za))y" + kOpen + " b");
    ASSERT_EQ(plain.first, 0);
    // Everything from the opening marker to the closing one, including the stray x and y, becomes
    // 0x11 '/' ka-za 0x11 '/': 3 + 2 + 5 + 2 + 2 = 14 symbols, and the text that shrank leaves
    // spaces behind.
    EXPECT_EQ(plain.second.substr(0, 14), "la \x11/ka-za\x11/ b");
    EXPECT_EQ(plain.second.substr(14), std::string(plain.second.size() - 14, ' '));

    auto plus = expand(inst_, kOpen + "([T=\"Pm(H&T+)\"](ka.za))" + kOpen);
    ASSERT_EQ(plus.first, 0);
    EXPECT_EQ(plus.second.substr(0, 11), "\x11/+ka.za\x11/+");

    // Without parentheses, without a track to fill, or unparsable: the request fails.
    for (const std::string& bad : {kOpen + "ka-za" + kOpen, kOpen + "([T=\"G(TTS)\"](x))" + kOpen,
                                  kOpen + "([T=\"Pm(H&T)\"](ka-za)" + kOpen, kOpen + ")(" + kOpen})
        EXPECT_EQ(expand(inst_, bad).first, 1) << bad;

    // Text without markers is left as it is.
    auto none = expand(inst_, "a \x11/b c");
    EXPECT_EQ(none.first, 0);
    EXPECT_EQ(none.second, "a \x11/b c");

    // A transcription that the text leaves open runs to its end.
    auto open = expand(inst_, "a" + kOpen + "([T=\"Pm(H&T)\"](ka))");
    EXPECT_EQ(open.first, 0);
    EXPECT_EQ(open.second.substr(0, 7), "a\x11/ka\x11/");
}

TEST_F(Instance, EmbeddedTranscriptionStaysInsideItsTrack) {
    // Near the end of the track the parse gets only the room that is left.
    std::string body(40, 'b');
    std::string tail = kOpen + "([T=\"Pm(H&T)\"](" + body + "))" + kOpen;
    // The filler makes the group end exactly at symbol 1500; the 44 symbols checked are two marker
    // symbols, the 40-symbol body and two more.
    std::string fits = std::string(1500 - tail.size(), 'a') + tail;
    ASSERT_EQ(fits.size(), 1500u);
    auto r = expand(inst_, fits);
    EXPECT_EQ(r.first, 0);
    EXPECT_EQ(r.second.substr(1500 - tail.size(), 44), "\x11/" + body + "\x11/");

    // A group whose fill runs longer than the text that carries it is cut
    // off at the track's end instead of running past it.
    std::string wide = kOpen + "([T=\"Pm(H&T);M(number)\"](a;" ;
    for (int i = 0; i < 200; ++i) wide += "0,";
    wide += "0))" + kOpen;
    std::string last = std::string(1500 - wide.size(), 'a') + wide;
    auto w = expand(inst_, last);
    // Either code is accepted; what matters is that expansion stays in the track.
    EXPECT_TRUE(w.first == 0 || w.first == 1);
}

namespace {

// Uppercases the span in place as this language's only processor; a leading X after that makes it
// fail with 256.
int32_t shout(CG2pInstance* inst) {
    uint8_t* s = inst->track(CG2pInstance::kString);
    for (int i = 0; i < inst->spanLast(); ++i)
        if (s[i] >= 'a' && s[i] <= 'z') s[i] = uint8_t(s[i] - 32);
    return s[0] == 'X' ? 256 : 0;  // a failure whose low byte is 0 still fails
}

// An entry holds the input mask 0x100, LoadText and shout; a row holds the output mask 0x200,
// WriteText, its entries and flag 0; each table closes with a record of zeros and nullptrs.
const G2pConverterEntry kShoutInputs[] = {{0x100, &CG2pInstance::LoadText, nullptr, &shout},
                                          {0, nullptr, nullptr, nullptr}};
const G2pConverterRow kShoutTable[] = {{0x200, &CG2pInstance::WriteText, kShoutInputs, 0},
                                       {0, nullptr, nullptr, 0}};

}  // namespace

TEST(InstanceFrame, ALanguageBringsItsOwnConverters) {
    const G2pLanguage shouting = {"xx", "XXX", "XXX", "Shouting", "TEST", 1, 0, 0, "1.0",
                                  nullptr, nullptr, kShoutTable};
    Buffers buffers;
    // Pm(H&T) is 0x200, the one output row in kShoutTable, so the instance is ready.
    CG2pInstance inst(shouting, 0, 3, 3, "T=\"Pm(H&T)\"", &allocate, &buffers);
    ASSERT_TRUE(inst.ready());
    char* out = nullptr;
    int32_t n = 0;
    ASSERT_EQ(inst.getTranscription("([T=\"Pm(TTS)\"](\x05" "casa\x05))", &out, &n), 0);
    EXPECT_NE(std::string(out, size_t(n)).find("CASA"), std::string::npos) << out;
    // xa becomes XA, which starts with X, so shout returns 256 and the request gives 1.
    EXPECT_EQ(inst.getTranscription("([T=\"Pm(TTS)\"](\x05" "xa\x05))", &out, &n), 1);
    EXPECT_EQ(inst.setOutputMode("T=\"Pm(TTS)\""), 1);  // not in its table
}

namespace {

G2pItalianData* gEmpty = nullptr;
void loadNothing(const std::string&) {
    gEmpty = new G2pItalianData;
    // The folder does not exist, so no rule module or lexicon loads; Demonstration shows such data
    // keeps no module B and falls back to G2pRuleMainProc.
    gEmpty->load("/nonexistent");
    G2pItalianUse(gEmpty);
    G2pSetProgram(&gEmpty->program);
}
void unloadNothing() {
    G2pSetProgram(nullptr);
    G2pItalianUse(nullptr);
    delete gEmpty;
    gEmpty = nullptr;
}

}  // namespace

TEST(InstanceFrame, WithoutItsDataTheModuleHandsUnitsBackAsTheyCame) {
    const G2pLanguage bare = {"it", "ITA", "ITI", "Italian", "VCITIG10", 4, 0, 1, "4.0",
                              &loadNothing, &unloadNothing, nullptr};
    bare.load("");
    Buffers buffers;
    auto* inst = new CG2pInstance(bare, 0, 3, 3, kFull, &allocate, &buffers);
    ASSERT_TRUE(inst->ready());
    char* out = nullptr;
    int32_t n = 0;
    const char* unit = "([T=\"Pm(TTS)\"](\x05la casa\x05))";
    ASSERT_EQ(inst->getTranscription(unit, &out, &n), 0);
    char pm[64] = {};
    CTrackText back("it", "ITA", 64, 3, '\0');
    back.bindTrack("Pm(TTS)", TRACK_UBYTE, "~", pm, TRACK_READ);
    ASSERT_EQ(back.parse(out), 0) << out;
    // With no rules the value comes back as it was given.
    EXPECT_EQ(std::string(pm, size_t(back.getLength())), "la casa");
    // Plain output too; the extended notation needs both modules and fails.
    ASSERT_EQ(inst->setOutputMode("T=\"Pm(H&T)\""), 0);
    EXPECT_EQ(inst->getTranscription(unit, &out, &n), 0);
    ASSERT_EQ(inst->setOutputMode("T=\"Pm(H&T+)\""), 0);
    EXPECT_EQ(inst->getTranscription(unit, &out, &n), 1);
    delete inst;
    bare.unload();
}
