/*
 * Checks the beep and DTMF tone generators by running each tone to its end through play and then
 * picking, with Goertzel amplitudes from tone_check.h, the strongest frequency among fixed
 * candidate lists. Beep tests cover the key-to-note mapping, length, silenced ending and the
 * zero-rate refusal. DTMF tests cover the row and column pair for each key, the leading silence,
 * and a peak level compared with a beep at the same gain.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "lce/markers.h"
#include "lce/tones.h"
#include "tone_check.h"

using namespace lce;

namespace {

// Runs a tone to its end in calls of `chunk` samples.
template <typename Run>
std::vector<int16_t> play(ToneState& s, Run run, int chunk, int gain = 25) {
    std::vector<int16_t> all, buf(chunk);
    // The guard caps the loop at 100000 calls so a generator that never returns 0 cannot hang the
    // test.
    for (int guard = 0; guard < 100000; ++guard) {
        int32_t n = run(&s, buf.data(), chunk, gain);
        if (n == 0) break;
        all.insert(all.end(), buf.begin(), buf.begin() + n);
    }
    return all;
}

// The candidate with the strongest amplitude.
double strongest(const std::vector<int16_t>& x, size_t from, std::initializer_list<double> hz,
                 double rate) {
    double best = 0, bestAmp = -1;
    for (double f : hz) {
        // Amplitudes are measured from `from` to the end, so a leading stretch such as DTMF
        // silence can be left out of the comparison.
        double a = toneAmplitude(x.data() + from, int(x.size() - from), f, rate);
        if (a > bestAmp) bestAmp = a, best = f;
    }
    return best;
}

// Candidate beep notes; kRows and kCols are the standard DTMF row and column frequencies.
constexpr std::initializer_list<double> kNotes = {440, 493, 523, 587, 659, 698, 783,
                                                  880, 987, 1046, 1174, 1318, 1396};
constexpr std::initializer_list<double> kRows = {697, 770, 852, 941};
constexpr std::initializer_list<double> kCols = {1209, 1336, 1477, 1633};

}  // namespace

// The generators take an 11 kHz stream as 11000 Hz, so the analysis does too.

TEST(LceTones, BeepNotesByKey) {
    struct Case {
        int key;
        double hz;
    } cases[] = {{'0', 440},  {'1', 493},  {'2', 523},  {'3', 587},  {'4', 659},  {'5', 698},
                 {'6', 783},  {'7', 880},  {'8', 987},  {'9', 1046}, {'A', 1174}, {'B', 1318},
                 {'C', 1396}, {'a', 1174}, {'b', 1318}, {'c', 1396}, {':', 1174}, {'<', 1396},
                 {'x', 698},  {'D', 698},  {0xE9, 698}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        ToneState s{};
        // Rate 11 is taken as 11000 Hz; at speed 5 every key gives 13750 samples, 1.25 s.
        ASSERT_EQ(GenBeepTone(&s, 11, c.key, 5), 0);
        auto x = play(s, GenBeepRun, 512);
        EXPECT_EQ(x.size(), 13750u);
        // Lower-case a to c match upper case, ':' and '<' share notes with 'A' and 'C', and
        // unlisted keys such as 'x', 'D' and 0xE9 play 698 Hz.
        EXPECT_EQ(strongest(x, 0, kNotes, 11000), c.hz);
    }
}

TEST(LceTones, BeepLengthAndSilencedEnd) {
    ToneState s{};
    // Rate 8 at speed 9 gives 2000 samples.
    ASSERT_EQ(GenBeepTone(&s, 8, '0', 9), 0);
    auto x = play(s, GenBeepRun, 300);
    ASSERT_EQ(x.size(), 2000u);
    EXPECT_EQ(x.back(), 0);
    size_t zeros = 0;
    while (zeros < x.size() && x[x.size() - 1 - zeros] == 0) ++zeros;
    EXPECT_GE(zeros, 2u);
    // 8000 / 440 / 2 + 2 in integer arithmetic is 18 / 2 + 2 = 11 trailing zeros at most.
    EXPECT_LE(zeros, 8000 / 440 / 2 + 2);  // at most a half-cycle of 440 Hz
    // Once finished, further run calls keep returning 0.
    EXPECT_EQ(GenBeepRun(&s, x.data(), 10, 25), 0);

    // 22 kHz at speed 1 runs past 16 bits and still ends where the marker says.
    ASSERT_EQ(GenBeepTone(&s, 22, '3', 1), 0);
    EXPECT_EQ(int32_t(play(s, GenBeepRun, 4096).size()), TtsBeepLength(22, 1));
}

TEST(LceTones, ZeroRateIsRefusedAndPlaysNothing) {
    ToneState s{};
    ASSERT_EQ(GenBeepTone(&s, 8, '1', 5), 0);
    play(s, GenBeepRun, 1000);
    int16_t buf[16];
    // A zero rate gives -1 from both setup calls, and the following runs produce no samples.
    EXPECT_EQ(GenBeepTone(&s, 0, '1', 5), -1);
    EXPECT_EQ(GenBeepRun(&s, buf, 16, 25), 0);
    EXPECT_EQ(GenDtmfTone(&s, 0, '1'), -1);
    EXPECT_EQ(GenDtmfRun(&s, buf, 16, 25), 0);
}

TEST(LceTones, DtmfZeroAt8kHz) {
    ToneState s{};
    ASSERT_EQ(GenDtmfTone(&s, 8, '0'), 0);
    auto x = play(s, GenDtmfRun, 333);
    // 2800 samples at 8000 Hz is 0.35 s; the first 400 samples, 50 ms, must be silent, so the
    // frequency analysis starts at 400.
    ASSERT_EQ(x.size(), 2800u);
    EXPECT_EQ(int32_t(x.size()), TtsDtmfLength(8));
    EXPECT_TRUE(std::all_of(x.begin(), x.begin() + 400, [](int16_t v) { return v == 0; }));
    EXPECT_NE(x[401], 0);
    EXPECT_EQ(strongest(x, 400, kRows, 8000), 941);
    EXPECT_EQ(strongest(x, 400, kCols, 8000), 1336);
}

TEST(LceTones, DtmfPairsByKey) {
    const char* keys = "123A456B789CE0FD";  // keypad order, E star, F hash
    for (int i = 0; i < 16; ++i) {
        SCOPED_TRACE(keys[i]);
        for (int key : {int(keys[i]), std::tolower(keys[i])}) {
            ToneState s{};
            ASSERT_EQ(GenDtmfTone(&s, 11, key), 0);
            auto x = play(s, GenDtmfRun, 1000);
            // Keys run in keypad order, so i / 4 picks the row and i % 4 the column; 'B' at index
            // 7 gives 770 Hz and 1633 Hz.
            EXPECT_EQ(strongest(x, 550, kRows, 11000), *(kRows.begin() + i / 4));
            EXPECT_EQ(strongest(x, 550, kCols, 11000), *(kCols.begin() + i % 4));
        }
    }
    ToneState s{};
    GenDtmfTone(&s, 11, '#');  // unknown: plays '1'
    auto x = play(s, GenDtmfRun, 1000);
    EXPECT_EQ(strongest(x, 550, kRows, 11000), 697);
    EXPECT_EQ(strongest(x, 550, kCols, 11000), 1209);
}

TEST(LceTones, DtmfLevelMatchesBeepLevel) {
    auto peak = [](const std::vector<int16_t>& x, size_t from) {
        int m = 0;
        for (size_t i = from; i < x.size(); ++i) m = std::max(m, std::abs(int(x[i])));
        return m;
    };
    ToneState s{};
    GenBeepTone(&s, 11, '5', 5);
    int beep = peak(play(s, GenBeepRun, 1000, 25), 0);
    GenDtmfTone(&s, 11, '5');
    // The DTMF peak is taken from sample 1100, 100 ms at 11000 Hz.
    int dtmf = peak(play(s, GenDtmfRun, 1000, 25), 1100);
    // At gain 25 the beep peaks near 8192, and the DTMF peak must fall within a tenth of it.
    EXPECT_NEAR(beep, 8192, 100);
    EXPECT_NEAR(dtmf, beep, beep / 10);
}
