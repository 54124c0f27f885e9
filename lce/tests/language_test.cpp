/*
 * Checks the per-language tables and how a language's choices travel through the core. One test
 * codes phoneme indexes for short phoneme strings in each language. Another compares each language
 * record's track tags, G2P list, marker form and flags. A fixture plugs in stub G2P and voice-font
 * functions to see whether the Spanish extra column reaches the voice font. The fixture sets a
 * global language and the stubs store what they saw in file-level globals, so TearDown must clear
 * the language after each test.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "lce/core.h"
#include "lce/g2p_funcs.h"
#include "lce/language.h"

using namespace lce;

namespace {

// Indexes the phoneme column `phonemes` with one phoneme node per listed
// position; returns each node's index.
std::vector<int> indexes(const TtsPhonemeIndexTable& table, const std::string& phonemes,
                         const std::vector<int>& nodeAt) {
    TtsMrkList list;
    TtsMrkListInit(&list);
    // Handles are nonzero, so a tail of 0 means the list is still empty and the first node becomes
    // head.
    uint32_t head = 0, tail = 0;
    std::vector<uint32_t> handles;
    for (int pos : nodeAt) {
        const uint32_t h = TtsMrkPoolAllocHandle(&list);
        TtsMrkNode* n = TtsMrkNodeAt(&list, h);
        n->type = kMrkPhoneme;
        // Each node carries the single phoneme byte at its position; positions left out, like the
        // '-' in the FRF cases, get no node.
        n->data = static_cast<unsigned char>(phonemes[static_cast<size_t>(pos)]);
        if (tail)
            TtsMrkNodeAt(&list, tail)->next = h;
        else
            head = h;
        tail = h;
        handles.push_back(h);
    }
    // The column is zero-filled to kMrkColumnSize so bytes after the phonemes read as 0; the
    // phoneme string must fit in it.
    std::vector<char> column(kMrkColumnSize, 0);
    memcpy(column.data(), phonemes.data(), phonemes.size());
    SdkLibCodePhonemeIndex(&list, column.data(), head, 1, static_cast<int32_t>(phonemes.size()), table);
    std::vector<int> out;
    // The coded index is read from the upper 16 bits of each node's data, above the phoneme byte.
    for (uint32_t h : handles) out.push_back(static_cast<int>(TtsMrkNodeAt(&list, h)->data >> 16));
    TtsMrkListFreeBlocks(&list);
    return out;
}

TEST(LanguageTables, PhonemeIndexesPerLanguage) {
    struct Case {
        const char* language;
        std::string phonemes;
        std::vector<int> nodes;
        std::vector<int> expected;
    };
    // Equal numbers on both nodes mean the pair was coded as one unit: GED gives pf 91 twice,
    // while ENU and SWS give 90 and 63, and DUB gives gH two separate indexes.
    const Case cases[] = {
        {"GED", "pf", {0, 1}, {91, 91}},
        {"ENU", "pf", {0, 1}, {90, 63}},
        {"SWS", "pf", {0, 1}, {90, 63}},
        {"FRF", "n-j", {0, 2}, {4, 4}},
        {"FRF", "n-'j", {0, 3}, {3, 3}},
        {"ITI", "Lj", {0, 1}, {79, 79}},
        {"ITI", "tS", {0, 1}, {99, 99}},
        {"SPE", "tZ", {0, 1}, {99, 99}},
        {"SPE", "Yj", {0, 1}, {26, 26}},
        {"SPE", "\xa4j", {0, 1}, {84, 84}},
        {"DUB", "nj", {0, 1}, {84, 84}},
        {"DUB", "gH", {0, 1}, {23, 111}},
    };
    for (const Case& c : cases) {
        const SdkLibLanguage* l = SdkLibFindLanguage(c.language);
        ASSERT_NE(l, nullptr) << c.language;
        EXPECT_EQ(indexes(*l->phonemeIndex, c.phonemes, c.nodes), c.expected) << c.language << " " << c.phonemes;
    }
}

TEST(LanguageTables, TrackListsFormsAndVoices) {
    struct Case {
        const char* code;
        const char* lang;
        const char* country;
        const char* list;
        TtsMrkForm form;
        bool variants;
    };
    // The lowercase dub is still found, and only the SPE record may report an extra column, which
    // the loop checks by address.
    const Case cases[] = {
        {"ENU", "en", "USA", kG2pFullList, TtsMrkForm::Current, true},
        {"ITI", "it", "ITA", kG2pNoIntonList, TtsMrkForm::Earlier, false},
        {"SWS", "sv", "SWE", kG2pNoIntonList, TtsMrkForm::Earlier, false},
        {"FRF", "fr", "FRA", kG2pNoIntonList, TtsMrkForm::Earlier, false},
        {"GED", "de", "DEU", kG2pNoIntonList, TtsMrkForm::Current, false},
        {"SPE", "es", "ESP", kG2pSpanishList, TtsMrkForm::Earlier, false},
        {"dub", "nl", "B", kG2pNoIntonList, TtsMrkForm::Earlier, false},
    };
    for (const Case& c : cases) {
        const SdkLibLanguage* l = SdkLibFindLanguage(c.code);
        ASSERT_NE(l, nullptr) << c.code;
        EXPECT_STREQ(l->trackLanguage, c.lang);
        EXPECT_STREQ(l->trackCountry, c.country);
        EXPECT_STREQ(l->fullList, c.list);
        EXPECT_EQ(l->markerForm, c.form);
        EXPECT_EQ(l->voiceVariants, c.variants);
        EXPECT_EQ(l->extraColumn, l == &kLceLanguageSPE);
    }
    EXPECT_EQ(SdkLibFindLanguage("XYZ"), nullptr);
    // Only the Spanish list asks for the SpeL6 entry, between Inton and M; the no-intonation list
    // lacks Inton altogether.
    EXPECT_NE(std::string(kG2pSpanishList).find("Inton(TTS);SpeL6(TTS);M;"), std::string::npos);
    EXPECT_EQ(std::string(kG2pNoIntonList).find("Inton"), std::string::npos);
}

// ---- the Spanish seventh column through the core ----

std::string g_openList;
// The stubs record what the core hands them in file-level globals that each test reads after the
// call; g2pTranscribe returns a pointer into g_answer, so g_answer must be set before speaking and
// stay unchanged while the core reads it.
std::string g_answer;
std::vector<std::string> g_sent;
int32_t g2pOpen(int32_t, int32_t, int32_t, void*, const char* list, G2pAllocFn, void*) {
    g_openList = list ? list : "";
    return 1;
}
int32_t g2pClose(int32_t) { return 0; }
int32_t g2pTranscribe(int32_t, const char* text, int32_t, int32_t, char** out, int32_t* length) {
    g_sent.push_back(text);
    *out = g_answer.data();
    *length = static_cast<int32_t>(g_answer.size());
    return 0;
}
int32_t g2pSetMode(int32_t, const char*) { return 0; }
int32_t g2pConfig(int32_t, const char*, int32_t) { return 0; }

VfPhonInput g_input;
std::string g_speL6;
int32_t vfOpen() { return 1; }
int32_t vfClose(int32_t) { return 0; }
int32_t vfP2Tic(int32_t, VfPhonInput* in, TtsMrkList*) {
    g_input = *in;
    g_speL6 = in->speL6 ? std::string(in->speL6, static_cast<size_t>(in->last)) : "<none>";
    return 0;
}
// Only capability query 2 is answered, with 11 in its first int16; any other code gets -3.
int32_t vfGetCaps(int32_t code, void* record) {
    if (code != 2) return -3;
    *static_cast<int16_t*>(record) = 11;
    return 0;
}

class SpanishColumn : public ::testing::Test {
protected:
    // Clearing the language keeps the global choice from leaking into later tests.
    void TearDown() override {
        if (inst) SdkLibDestroy(inst);
        SdkLibSetLanguage(nullptr);
    }
    void open(const SdkLibLanguage& language) {
        SdkLibSetLanguage(&language);
        ASSERT_EQ(SdkLibSetG2pFuncs(g2pOpen, g2pOpen, g2pClose, g2pTranscribe, nullptr, g2pSetMode, 0, g2pConfig), 0);
        VfFuncTable vf{};
        vf.vfOpen = vfOpen;
        vf.vfClose = vfClose;
        vf.vfP2Tic = vfP2Tic;
        vf.vfGetCaps = vfGetCaps;
        ASSERT_EQ(SdkLibCreate(&inst, &vf, nullptr), 0);
    }
    SdkLibInst* inst = nullptr;
};

TEST_F(SpanishColumn, ReachesTheVoiceFontAsNinthField) {
    open(kLceLanguageSPE);
    // After open() the stub has been handed the language's list, which the tests read back from
    // g_openList.
    EXPECT_EQ(g_openList, kG2pSpanishList);
    // The literal is split after each \x05 that is followed by a hex letter, so the escape does
    // not swallow the next characters.
    g_answer = "([L=es,C=ESP,V=1.01,T=\"Pm(TTS);SpeL6(TTS);M(number)\"](\x05ola\x05;\x05" "abc\x05;1))";
    int32_t n = 0;
    ASSERT_EQ(SdkLibSpeakPhonetic(inst, "ola", &n), 0);
    ASSERT_EQ(SdkLibProsody(inst), 0);
    // The voice font gets the instance's own speL6Column buffer, and in->last, here 3, bounds the
    // column text that was copied.
    EXPECT_EQ(g_input.speL6, inst->speL6Column);
    EXPECT_EQ(g_speL6, "abc");
    EXPECT_EQ(std::string(g_input.phonemes, 3), "ola");
}

TEST_F(SpanishColumn, OtherLanguagesHaveNone) {
    open(kLceLanguageITI);
    EXPECT_EQ(g_openList, kG2pNoIntonList);
    g_answer = "([L=it,C=ITA,V=1.01,T=\"Pm(TTS);M(number)\"](\x05" "ciao\x05;1))";
    int32_t n = 0;
    ASSERT_EQ(SdkLibSpeakPhonetic(inst, "ciao", &n), 0);
    ASSERT_EQ(SdkLibProsody(inst), 0);
    // Italian passes no column at all, while its phonemes still arrive.
    EXPECT_EQ(g_input.speL6, nullptr);
    EXPECT_EQ(std::string(g_input.phonemes, 4), "ciao");
}

}  // namespace
