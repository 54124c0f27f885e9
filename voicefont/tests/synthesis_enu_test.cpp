// Synthesis on the voices as the build makes them: corpus sentences against
// their recordings, and sentences the voice never recorded (skipped when the
// voices are not built).
#include <algorithm>
#include <cmath>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "built_sentences.h"
#include "enu_voice.h"
#include "search_fixture.h"
#include "synthesis_fixture.h"
#include "vc_test_env.h"
#include "voicebuild/voice_builder.h"

namespace {

constexpr uint32_t kRate = 11025;

// Real cepstra of 10 ms frames: the cosine transform of the builder's mel
// band envelope, without the energy term.
std::vector<std::vector<float>> cepstra(const std::vector<int16_t>& s) {
    std::vector<std::vector<float>> frames;
    // Frames are centred at 5, 15, 25 ms and so on, while the centre sample lies inside the
    // signal. For 11025 samples (one second), 995 ms maps to sample 10969.9 and is kept, while
    // 1005 ms maps to 11080 and stops the loop, giving 100 frames.
    for (double ms = 5.0; ms * 0.001 * kRate < double(s.size()); ms += 10.0) {
        const std::vector<float> env = voicebuild::EnvelopeAt(s, kRate, ms);
        // The envelope's final value is dropped. Coefficient 0, the band mean, is also left out
        // because k starts at 1, so each frame has bands - 1 values.
        const size_t bands = env.size() - 1;
        std::vector<float> c(bands - 1);
        for (size_t k = 1; k < bands; ++k) {
            double v = 0;
            // DCT-II of the band envelope: c[k-1] = Σ env[b]·cos(π·k·(b + 0.5)/bands).
            for (size_t b = 0; b < bands; ++b) v += env[b] * std::cos(M_PI * double(k) * (double(b) + 0.5) / double(bands));
            c[k - 1] = float(v);
        }
        frames.push_back(c);
    }
    return frames;
}

// Mean frame distance along the best alignment of the two signals.
double dtwDistance(const std::vector<int16_t>& x, const std::vector<int16_t>& y) {
    const auto a = cepstra(x), b = cepstra(y);
    // With no frames there is nothing to align. Infinity makes any `own < other` comparison
    // involving this signal fail.
    if (a.empty() || b.empty()) return std::numeric_limits<double>::infinity();
    // Euclidean distance between frame i of `a` and frame j of `b`, over the shorter signal's
    // coefficient count, which equals `b`'s here.
    auto d = [&](size_t i, size_t j) {
        double s = 0;
        for (size_t k = 0; k < a[i].size(); ++k) s += double(a[i][k] - b[j][k]) * double(a[i][k] - b[j][k]);
        return std::sqrt(s);
    };
    const size_t n = a.size(), m = b.size();
    struct Cell {
        double cost;
        uint32_t steps;
    };
    // Only two rows of the alignment table are kept. Row 0 is unreachable except the origin, so
    // every path starts at the pair of first frames.
    const Cell none{std::numeric_limits<double>::infinity(), 0};
    std::vector<Cell> prev(m + 1, none), cur(m + 1, none);
    prev[0] = {0, 0};
    for (size_t i = 1; i <= n; ++i) {
        // Column 0 is unreachable, so no path skips the first frames of `b`.
        cur[0] = none;
        for (size_t j = 1; j <= m; ++j) {
            // The cheapest of the diagonal, vertical and horizontal predecessors is chosen. Ties
            // go to the diagonal, then to the vertical step. `steps` carries the path length so
            // the result is a mean per aligned pair.
            const Cell* best = &prev[j - 1];
            if (prev[j].cost < best->cost) best = &prev[j];
            if (cur[j - 1].cost < best->cost) best = &cur[j - 1];
            cur[j] = {best->cost + d(i - 1, j - 1), best->steps + 1};
        }
        // After the swap, `prev` holds row i and `cur` is reused as scratch.
        std::swap(prev, cur);
    }
    // The path length lies between max(n, m) and n + m - 1, so a longer signal is not penalised
    // for its length alone.
    return prev[m].cost / prev[m].steps;
}

struct Phone {
    uint8_t symbol;
    int word;  // -1 for a pause
};

// The phones of a synthesis string with the word each belongs to.
std::vector<Phone> phonesOf(const std::string& text, const std::string& alphabet) {
    std::vector<Phone> v;
    int word = 0;
    bool inWord = false, inTag = false;
    for (char ch : text) {
        // '<' closes the sentence; anything after it is ignored.
        if (ch == '<') break;
        if (ch == '\\' || inTag) {
            // Each backslash toggles the tag state. In "\TQ\" the first '\' opens the tag, T and Q
            // are skipped, and the second closes it.
            inTag = ch == '\\' ? !inTag : inTag;  // a tag such as \TQ\ holds no phone
        } else if (ch == '*') {
            // A word number advances only after a word was seen, so "a**b" gives words 0 and 1.
            if (inWord) ++word;
            inWord = false;
        } else if (ch == '#') {
            if (inWord) ++word;
            inWord = false;
            // A pause is kept as a phone but belongs to no word.
            v.push_back({uint8_t(ch), -1});
        } else if (alphabet.find(ch) != std::string::npos) {
            inWord = true;
            v.push_back({uint8_t(ch), word});
        }
    }
    return v;
}

class Synthesis : public vftest::BuiltVoiceTest {
protected:
    const DbMContext* ctx() const { return record->context; }
};

TEST_P(Synthesis, CorpusSentencesSoundLikeTheirRecordings) {
    const std::vector<vftest::Recording> all = vftest::recordings(vftest::kBin, voice());
    // At least 20 recordings, so index 10 below exists.
    ASSERT_GE(all.size(), 20u);
    vftest::SearchRig rig(ctx());
    ASSERT_NE(rig.search, nullptr);
    vftest::Session session(VfSessionCreate(ctx(), voice().build));
    ASSERT_TRUE(session);
    // No trailing silence, so the generated length compares directly with the recording's.
    VfSessionSetSilence(session.get(), 0);
    for (size_t index : {size_t(0), size_t(1), size_t(10)}) {
        const vftest::Recording& r = all[index];
        SCOPED_TRACE(r.text);
        // The selected units spell the sentence's phones.
        int end = 0;
        const auto items = rig.selectAll(r.synthesis, &end);
        EXPECT_EQ(end, 1);
        ASSERT_FALSE(items.empty());
        int phonemes = 0;
        for (const auto& it : items) {
            EXPECT_EQ(vftest::recordedPhonemes(ctx(), it.unit), it.target);
            // This ends as the last phone index reached by the final item, which coverage is then
            // checked against.
            phonemes = it.first + it.count - 1;
        }
        EXPECT_TRUE(vftest::coversSentence(items, phonemes));

        ASSERT_EQ(VfSessionSetInput(session.get(), r.synthesis), 1);
        const vftest::UnitPcm pcm = vftest::generate(session.get(), nullptr);
        ASSERT_TRUE(pcm.ended);
        const std::vector<int16_t> original = vftest::recordingSamples(ctx(), r);
        ASSERT_FALSE(original.empty());
        const double ratio = double(pcm.samples.size()) / double(original.size());
        EXPECT_GT(ratio, 0.75);
        EXPECT_LT(ratio, 1.25);
        // Closer to the recording than the same recording spoken by a smaller
        // speaker: pitch and formants 15% higher.
        const std::vector<int16_t> variant = voicebuild::Resample(original, kRate, uint32_t(kRate / 1.15));
        const double own = dtwDistance(pcm.samples, original), other = dtwDistance(variant, original);
        EXPECT_LT(own, other) << own << " " << other;
    }
}

TEST_P(Synthesis, NewSentencesHaveNoGapsInsideWords) {
    // The builder makes the strings of sentences the voice never recorded.
    vctest::TestEnv env;
    std::vector<vftest::Recording> fresh;
    ASSERT_NO_FATAL_FAILURE(vftest::BuildSentences(GetParam(), env.path("new"), &fresh));
    ASSERT_EQ(fresh.size(), 3u);
    // None of the new sentences may repeat a recorded one.
    for (const vftest::Recording& known : vftest::recordings(vftest::kBin, voice()))
        for (const vftest::Recording& r : fresh) ASSERT_NE(known.text, r.text);

    vftest::SearchRig rig(ctx());
    ASSERT_NE(rig.search, nullptr);
    const float prune[2] = {30.0f, 0.0f};
    vftest::Pipeline pipeline(SynthPipelineCreate(ctx(), 0, prune, voice().build));
    ASSERT_TRUE(pipeline);
    const std::string alphabet = DbMGetAlphabet(ctx());
    for (const vftest::Recording& r : fresh) {
        SCOPED_TRACE(r.text + " " + r.synthesis);
        const std::vector<Phone> phones = phonesOf(r.synthesis, alphabet);
        // Every phone has a unit.
        int end = 0;
        const auto items = rig.selectAll(r.synthesis, &end);
        EXPECT_EQ(end, 1);
        EXPECT_TRUE(vftest::coversSentence(items, int(phones.size())));
        std::string target;
        // After the first item, each item's leading target symbol is dropped before concatenation.
        // The result must then equal the phones of the string.
        for (const auto& it : items) target += it.target.substr(it.first == 1 ? 0 : 1);
        std::string spelled;
        for (const Phone& p : phones) spelled += char(p.symbol);
        EXPECT_EQ(target, spelled);

        // Phone i begins at symbol change c[i] of the sentence.
        std::vector<uint32_t> change(phones.size(), 0);
        // Equal neighbouring symbols share a change index: "#kaa#" gives 0, 1, 2, 2, 3.
        for (size_t i = 1; i < phones.size(); ++i) change[i] = change[i - 1] + (phones[i].symbol != phones[i - 1].symbol);
        const std::vector<SampleItem> items2 = vftest::pullAll(pipeline.get(), r.synthesis, &end);
        EXPECT_EQ(end, 2);
        // The change of each sample, unwrapped from its 6-bit counter; an
        // overlap that steps back keeps the change reached.
        std::vector<uint32_t> at(items2.size());
        uint32_t reached = 0;
        for (size_t k = 0; k < items2.size(); ++k) {
            // The counter sits above the two low tag bits. Its difference is taken mod 64, so
            // reached 63 with counter 1 gives step 2 and reached 65. A step over 8 means the
            // counter went back, and it is ignored: reached 10 with counter 9 gives 63.
            const uint32_t step = ((items2[k].tag >> 2) - reached) & 63u;
            if (step <= 8) reached += step;
            at[k] = reached;
        }
        // The +1 allows the samples to stop one change short of the last phone.
        EXPECT_GE(reached + 1, change.back()) << "the samples reach the last phones";
        // Inside each word, no 10 ms frame run below -50 dBFS over 300 ms.
        const int words = phones.empty() ? 0 : std::max_element(phones.begin(), phones.end(), [](auto& x, auto& y) {
                                                   return x.word < y.word;
                                               })->word + 1;
        for (int w = 0; w < words; ++w) {
            uint32_t lo = UINT32_MAX, hi = 0;
            for (size_t i = 0; i < phones.size(); ++i)
                if (phones[i].word == w) lo = std::min(lo, change[i]), hi = std::max(hi, change[i]);
            std::vector<double> word;
            for (size_t k = 0; k < items2.size(); ++k)
                if (at[k] >= lo && at[k] <= hi) word.push_back(VfSampleOf(items2[k].value));
            EXPECT_GT(word.size(), 0u) << "word " << w;
            int run = 0, longest = 0;
            // 110 samples is 10 ms at 11025 Hz; a partial last frame is not measured.
            for (size_t f = 0; f + 110 <= word.size(); f += 110) {
                double e = 0;
                for (size_t k = f; k < f + 110; ++k) e += word[k] * word[k];
                // The 1e-12 floor keeps an all-zero frame at -120 dB instead of log(0).
                const double dbfs = 10.0 * std::log10(e / 110.0 / (32767.0 * 32767.0) + 1e-12);
                run = dbfs < -50.0 ? run + 1 : 0;
                longest = std::max(longest, run);
            }
            // 30 frames of 10 ms give the 300 ms limit.
            EXPECT_LE(longest, 30) << "word " << w;
        }
    }
}

// Each case names the test instance. Its file of new sentences feeds BuildSentences via
// GetParam().
INSTANTIATE_TEST_SUITE_P(Voices, Synthesis,
                         ::testing::Values(vftest::VoiceCase{"Enu", vftest::kEnuVoice, "new_sentences.txt"},
                                           vftest::VoiceCase{"Iti", vftest::kItiVoice, "new_sentences_iti.txt"},
                                           vftest::VoiceCase{"Sws", vftest::kSwsVoice, "new_sentences_sws.txt"},
                                           vftest::VoiceCase{"Frf", vftest::kFrfVoice, "new_sentences_frf.txt"},
                                           vftest::VoiceCase{"Spe", vftest::kSpeVoice, "new_sentences_spe.txt"},
                                           vftest::VoiceCase{"Dub", vftest::kDubVoice, "new_sentences_dub.txt"}),
                         [](const ::testing::TestParamInfo<vftest::VoiceCase>& i) { return std::string(i.param.name); });

}  // namespace
