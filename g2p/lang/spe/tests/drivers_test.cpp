// The Spanish drivers through the module table, with the demonstration
// program, on track tables as a host hands them over.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "g2p/language_data.h"
#include "g2pspe/spe.h"
#include "lexpack.h"
#include "sws_rig.h"

namespace {

// Counts the scratch buffers alive and fails the allocation numbered failAt.
struct CountingHeap {
    static inline int calls = 0, live = 0, failAt = 0;
    static void* alloc(int32_t heap, size_t bytes) {
        if (++calls == failAt) return nullptr;
        void* b = G2pHeapAlloc(heap, bytes);
        if (b) ++live;
        return b;
    }
    static void release(void* b) {
        if (b) --live;
        G2pHeapFree(b);
    }
    static void reset(int fail) { calls = live = 0, failAt = fail; }
};
const G2pSpeScratchHeap kCounting = {&CountingHeap::alloc, &CountingHeap::release};

class SpeDrivers : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        data_ = new G2pSpeData;
        ASSERT_TRUE(data_->load(SPE_DATA_DIR)) << data_->report;
    }
    static void TearDownTestSuite() {
        delete data_;
        data_ = nullptr;
    }
    void SetUp() override {
        G2pSetProgram(&data_->program);
        ASSERT_EQ(G2pModuleCreate(0, 0, 0, kG2pHeapId, &module_), kG2pOk);
        CountingHeap::reset(0);
        G2pSpeSetScratchHeap(&kCounting);
    }
    void TearDown() override {
        G2pSpeSetScratchHeap(nullptr);
        G2pModuleDestroy(module_);
        G2pSetProgram(nullptr);
    }
    G2pErrorCode drive(int slot, CTrackTable* t) {
        return reinterpret_cast<G2pDriverFn>(kG2pSpeModuleTable.slot[slot])(module_, t);
    }

    static G2pSpeData* data_;
    G2pModule* module_ = nullptr;
};

G2pSpeData* SpeDrivers::data_ = nullptr;

}  // namespace

TEST_F(SpeDrivers, TheModuleTableHasTheSpanishDrivers) {
    const G2pModuleTable& t = kG2pSpeModuleTable;
    for (int s = 0; s < 18; ++s) {
        const bool filled = s == 4 || s == 5 || s == 12 || s == 13 || s == 14 || s == 15;
        EXPECT_EQ(t.slot[s] != nullptr, filled) << s;
    }
    EXPECT_EQ(t.slot[13], reinterpret_cast<G2pAnyFn>(&G2pSpeDriveGraphemes));
    EXPECT_EQ(t.slot[14], reinterpret_cast<G2pAnyFn>(&G2pDriveModuleA));
    EXPECT_EQ(t.slot[15], reinterpret_cast<G2pAnyFn>(&G2pSpeDrivePhonemeString));
    EXPECT_EQ(data_->program.moduleBTracks, 8);
}

TEST_F(SpeDrivers, GraphemesFillTheSpeL6Track) {
    SwsTables s;
    s.text(6, "hola casa x");
    ASSERT_EQ(drive(13, s.t), kG2pOk);
    EXPECT_EQ(s.text(8), "'o-la 'ka-sa ks");
    // 1 under each stressed vowel; positions that no rule wrote keep the
    // blank fill, those the rules inserted are empty.
    EXPECT_EQ(s.text(kG2pTrackSpeL6), "~1~   ~ 1~    ~");
    EXPECT_EQ(CountingHeap::calls, 2);  // scratch slots 7 and 8
    EXPECT_EQ(CountingHeap::live, 0);
    EXPECT_EQ(module_->ctx, nullptr);
}

TEST_F(SpeDrivers, PhoneticInputGoesThroughEntry51) {
    SwsTables s;
    s.text(6, "\x11/+J[+10] a\x11/+");
    ASSERT_EQ(drive(13, s.t), kG2pOk);
    EXPECT_NE(s.text(8).find("Y[+6]j[+4]a"), std::string::npos) << s.text(8);
}

TEST_F(SpeDrivers, StatusesAndNullArguments) {
    EXPECT_EQ(G2pSpeDriveGraphemes(nullptr, nullptr), kG2pNullArgument);
    EXPECT_EQ(G2pSpeDrivePhonemeString(module_, nullptr), kG2pNullArgument);
    SwsTables s;
    s.text(6, "   ");
    EXPECT_EQ(drive(13, s.t), kG2pNothingToTranscribe);
    EXPECT_EQ(s.text(8), "   ");
    EXPECT_EQ(CountingHeap::calls, 0);
}

TEST_F(SpeDrivers, WideTextBecomesHtPlus) {
    SwsTables s;
    s.wide(u"gracias hola");
    ASSERT_EQ(drive(15, s.t), kG2pOk);
    EXPECT_EQ(s.item(kG2pTrackWideText), nullptr);
    EXPECT_EQ(s.text(kG2pTrackHtPlus), "'gr6a.Tjas_'o.la");
    EXPECT_EQ(CountingHeap::calls, 3);  // scratch slots 6, 7 and 8
    EXPECT_EQ(CountingHeap::live, 0);
}

TEST_F(SpeDrivers, AScratchTrackThatCannotBeMadeFailsTheDriverCleanly) {
    struct Case {
        int driver, allocations;
    };
    for (Case c : {Case{13, 2}, Case{15, 3}}) {
        for (int n = 1; n <= c.allocations; ++n) {
            SwsTables s;
            if (c.driver == 13) s.text(6, "hola casa");
            else s.wide(u"hola");
            CountingHeap::reset(n);
            EXPECT_EQ(drive(c.driver, s.t), kG2pOutOfMemory) << c.driver << " allocation " << n;
            EXPECT_EQ(CountingHeap::live, 0) << c.driver << " allocation " << n;
            EXPECT_EQ(module_->ctx, nullptr);
            EXPECT_EQ(module_->work, nullptr);
        }
    }
}

TEST_F(SpeDrivers, TheCapacityBoundsHold) {
    // Text that would not fit track 6: refused, the wide text kept.
    SwsTables s;
    s.wide(std::u16string(600, u'\u20AC'), 1600);
    EXPECT_EQ(drive(15, s.t), kG2pBufferTooSmall);
    ASSERT_NE(s.item(kG2pTrackWideText), nullptr);
    EXPECT_EQ(s.item(kG2pTrackWideText)->length, 600);
    EXPECT_EQ(CountingHeap::live, 0);
    EXPECT_EQ(module_->ctx, nullptr);
}

TEST_F(SpeDrivers, TrackEightStaysWhenNoTextTakesItsPlace) {
    SwsTables s;
    s.text(8, "hola");
    EXPECT_EQ(drive(15, s.t), kG2pTrackNotFound);
    EXPECT_EQ(s.text(8), "hola");
    EXPECT_EQ(CountingHeap::calls, 0);
    EXPECT_EQ(module_->ctx, nullptr);
}

// Module B looks each word up in lexicon 12 before the letter rules: an
// entry's phonemes arrive in the SpeL6 track and take the letters' place,
// SpeL6 keeping 0x1E there and 1 under the stressed vowel.
TEST_F(SpeDrivers, AWordOfLexicon12TakesItsEntry) {
    G2pSpeData d;
    for (bool a : {true, false}) {
        std::ifstream in(std::string(SPE_DATA_DIR) + "/" + (a ? kG2pModuleAFile : kG2pModuleBFile), std::ios::binary);
        const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
        ASSERT_TRUE(d.loadModule(a, bytes.data(), bytes.size())) << d.report;
    }
    // Longer, shorter and as long as the word; "dos" also where a number
    // became words.
    const auto lex = vclexpack::pack("member SPE 12\nab\ta-'Be-ze\ncasa\t'ka-za\nsiete\t'sje\ndos\tdoz\n").bytes;
    ASSERT_TRUE(d.loadLexicon(12, lex.data(), lex.size())) << d.report;
    d.finish();
    G2pSetProgram(&d.program);
    G2pSpeUseLexicons(&d);
    SwsTables s;
    s.text(6, "ab casa hola siete 2");
    ASSERT_EQ(drive(13, s.t), kG2pOk);
    G2pSpeUseLexicons(nullptr);
    EXPECT_EQ(s.text(8), "a-'Be-ze 'ka-za 'o-la 'sje~ doz");
    // ^ stands for 0x1E.
    std::string speL6 = "^^^^1^^^ ^^1^^^ ~1~   ^^^1^ ^^^";
    std::replace(speL6.begin(), speL6.end(), '^', '\x1E');
    EXPECT_EQ(s.text(kG2pTrackSpeL6), speL6);
    EXPECT_EQ(CountingHeap::live, 0);
}
