// Random and damaged input never crashes the scanner or an instance.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "g2p/instance.h"
#include "g2p/italian.h"
#include "g2p/phonetic_scan.h"
#include "italian_rig.h"

namespace {

// Symbols drawn for most random characters; the other characters are arbitrary bytes from 1 to
// 255, so no text contains a NUL that would cut the C string short.
const char kAlphabet[] = "\x11/+~&[]()*,.'2_#?\"tsdzniEalo0123456789- \t";

std::string randomText(std::mt19937& rng, size_t max) {
    std::uniform_int_distribution<size_t> len(0, max);
    // sizeof counts the closing NUL, so picks run from 0 to sizeof-2 and never select it; coin is
    // nonzero in nine draws of ten, so about one character in ten is a random byte.
    std::uniform_int_distribution<int> pick(0, int(sizeof kAlphabet) - 2), byte(1, 255), coin(0, 9);
    std::string s(len(rng), ' ');
    for (char& c : s) c = coin(rng) ? kAlphabet[pick(rng)] : char(byte(rng));
    return s;
}

// Unit text that mostly keeps to what annotation values may hold, so that
// most units reach the rules.
std::string randomUnitText(std::mt19937& rng, size_t max) {
    static const char kUnit[] = "abcdeilmnosz 0123456789=\x11/+.'&_#[]*\x10";
    std::uniform_int_distribution<size_t> len(1, max);
    // Lengths start at 1, and a random byte comes only when coin draws 0, one time in thirty, so
    // most units stay within the symbols above.
    std::uniform_int_distribution<int> pick(0, int(sizeof kUnit) - 2), byte(1, 255), coin(0, 29);
    std::string s(len(rng), ' ');
    for (char& c : s) c = coin(rng) ? kUnit[pick(rng)] : char(byte(rng));
    return s;
}

G2pItalianData* gData = nullptr;
void loadData(const std::string&) {
    gData = new G2pItalianData;
    gData->load(ITI_DATA_DIR);
    G2pItalianUse(gData);
    G2pSetProgram(&gData->program);
}
// Clears the program and the data in use before deleting, the reverse of loadData, so nothing
// keeps pointing at freed data.
void unloadData() {
    G2pSetProgram(nullptr);
    G2pItalianUse(nullptr);
    delete gData;
    gData = nullptr;
}
// Every answer goes into the same string, so each call replaces the previous answer and the
// returned pointer lasts until the next allocation.
void* allocate(uint32_t size, void* user) {
    auto* s = static_cast<std::string*>(user);
    s->assign(size, '\0');
    return s->data();
}

}  // namespace

TEST(G2pFuzz, PhoneticScanOfRandomText) {
    std::mt19937 rng(7);
    for (int i = 0; i < 3000; ++i) {
        SlotRig rig;
        std::string text = randomText(rng, i % 50 == 0 ? 1500 : 60);
        rig.put(1, text);
        int16_t first = 1, last = rig.last;
        // i % 3 == 2 draws a mode from 0 to 3; other rounds alternate 0 and 1, e.g. i = 3 gives 1
        // and i = 4 gives 0.
        int mode = i % 3 == 2 ? int(rng() % 4) : i % 2;
        G2pItalianScanPhonemes(&rig.ctx, &first, &last, mode);
        // The scan may lengthen the span but must keep it at least two below the capacity.
        ASSERT_GE(last, rig.last);
        ASSERT_LE(last, kG2pSpanCapacity - 2);
    }
}

TEST(G2pFuzz, TranscriptionOfDamagedUnits) {
    const G2pLanguage lang = {"it", "ITA", "ITI", "Italian", "VCITIG10", 4, 0, 1, "4.0",
                              &loadData, &unloadData, nullptr};
    lang.load("");
    std::string answer;
    const char* modes[] = {
        "T=\"Pm(TTS);G(TTS);Pos(TTS);Morph(TTS);Inton(TTS);M;D(number)[=0];O(number)[=0];PV(number)[=0]\"",
        "T=\"Pm(H&T)\"", "T=\"Pm(H&T+)\""};
    CG2pInstance inst(lang, 0, 3, 3, modes[0], &allocate, &answer);
    ASSERT_TRUE(inst.ready());
    const std::string heads[] = {"([T=\"Pm(TTS);M(number)\"](\x05", "([T=\"Pm(H&T+)\"](", "([T=\"Pm(H&T)\"](",
                                 "([T=\"Pm(TTS)\"](\x05" "a\x11/~([T=\"Pm(H&T+)\"]("};
    std::mt19937 rng(11);
    int ok = 0;
    for (int i = 0; i < 600; ++i) {
        inst.setOutputMode(modes[i % 3]);
        std::string unit = heads[size_t(i) % 4] + randomUnitText(rng, i % 100 == 0 ? 1400 : 80) +
                           (i % 4 == 0 ? "\x05))" : i % 4 == 3 ? ")\x11/~\x05))" : "))");
        // Every seventh unit is cut at a random point, possibly to nothing, so most cut units lose
        // their closing brackets.
        if (i % 7 == 0 && !unit.empty()) unit.resize(rng() % unit.size());
        char* out = nullptr;
        int32_t n = 0;
        int32_t r = inst.getTranscription(unit.c_str(), &out, &n);
        ASSERT_TRUE(r == 0 || r == 1) << r;
        ok += r == 0;
        if (r == 0) {
            ASSERT_EQ(size_t(n), std::strlen(out));
        }
    }
    EXPECT_GT(ok, 60);  // enough of them get through to the rules
    lang.unload();
}
