// Stopping and pausing at the end of a sentence, asked from the handler of
// its first word, with the real server program and the American English
// engine: on a file device the file holds exactly the first sentence, and
// on the paced null device no word of the second sentence is raised before
// the pause is let go.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "kit_fixture.h"
#include "mgr_test.h"
#include "vctts.h"

using namespace mgrtest;

namespace {

constexpr auto kPatience = std::chrono::seconds(60);
const std::string kText = "The first sentence is here. Then a second one follows it. A third ends the text.";
const int32_t kSecondStart = static_cast<int32_t>(kText.find("Then"));

struct Word {
    int32_t textPos, pcmPos, pcmLen;
};

struct Seen {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<uint32_t> messages;
    std::vector<Word> words;
    // Words raised before the break's message.
    size_t wordsAtBreak = 0;
    bool breakAsked = false;
    bool stop = true;
    int32_t h = 0;
    int32_t asked = 1;

    template <class P>
    bool await(P done) {
        std::unique_lock<std::mutex> g(lock);
        return changed.wait_for(g, kPatience, done);
    }
    size_t count(uint32_t m) const { return static_cast<size_t>(std::count(messages.begin(), messages.end(), m)); }
};
Seen g_seen;

void onEvent(int32_t h, uint32_t message, uintptr_t, intptr_t lParam) {
    bool ask = false;
    {
        std::lock_guard<std::mutex> g(g_seen.lock);
        g_seen.messages.push_back(message);
        if (message == TTS_MSG_WORD && lParam) {
            const auto* r = reinterpret_cast<const TtsMrkRecordEx*>(lParam);
            g_seen.words.push_back({r->textPos, r->pcmPos, r->pcmLen});
            ask = !g_seen.breakAsked;
            g_seen.breakAsked = true;
        }
        if (message == TTS_MSG_STOPPED || message == TTS_MSG_PAUSED) g_seen.wordsAtBreak = g_seen.words.size();
    }
    g_seen.changed.notify_all();
    // At the end of the sentence being played (no further one).
    if (ask) g_seen.asked = g_seen.stop ? TtsStopSpeechEx(h, 0, 1, 0) : TtsPauseSpeechEx(h, 0, 1, 0);
}

std::vector<uint8_t> readAll(const std::string& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

struct KitBreaks : RealEnglishKit<::testing::TestWithParam<std::tuple<const char*, bool>>> {
    // Speaks the text on the device to its end, or until the break asked
    // from the first word is taken (a pause is then stopped).
    void speak(const std::string& device, bool breakAt, bool stop) {
        {
            std::lock_guard<std::mutex> g(g_seen.lock);
            g_seen.messages.clear();
            g_seen.words.clear();
            g_seen.wordsAtBreak = 0;
            g_seen.breakAsked = !breakAt;
            g_seen.stop = stop;
            g_seen.asked = 1;
        }
        setenv("VC_WAVEOUT", device.c_str(), 1);
        int32_t reserved = 0;
        ASSERT_EQ(TtsSpeakText(h, 1, kText.data(), static_cast<int32_t>(kText.size()), 0, &reserved), 0);
        if (breakAt) {
            const uint32_t message = stop ? TTS_MSG_STOPPED : TTS_MSG_PAUSED;
            ASSERT_TRUE(g_seen.await([&] { return g_seen.count(message) > 0; })) << "the break was taken";
            EXPECT_EQ(g_seen.asked, 0);
            if (!stop) {
                ASSERT_EQ(TtsStopSpeech(h, 0), 0);
            }
        }
        ASSERT_TRUE(g_seen.await([&] { return g_seen.count(TTS_MSG_SPEAK_END) > 0; }));
    }
};

TEST_P(KitBreaks, AStopOrPauseAtTheSentenceEndEndsTheOutputThere) {
    const auto [kind, stop] = GetParam();
    openAsyncEnglish(&h, &onEvent);
    if (HasFatalFailure()) return;
    const std::string whole = env.path("whole.wav"), cut = env.path("cut.wav");
    const bool file = std::string(kind) == "file";

    // The whole text, for the places of its words and its samples.
    speak(file ? "file:" + whole : "null:4", false, stop);
    std::vector<Word> words;
    {
        std::lock_guard<std::mutex> g(g_seen.lock);
        words = g_seen.words;
    }
    const auto second = std::find_if(words.begin(), words.end(), [](const Word& w) { return w.textPos >= kSecondStart; });
    ASSERT_NE(second, words.end());
    ASSERT_NE(second, words.begin());
    const Word& lastOfFirst = *(second - 1);

    speak(file ? "file:" + cut : "null:4", true, stop);
    {
        std::lock_guard<std::mutex> g(g_seen.lock);
        for (size_t i = 0; i < g_seen.wordsAtBreak; ++i)
            EXPECT_LT(g_seen.words[i].textPos, kSecondStart) << "a word of the second sentence came before the break";
        for (const Word& w : g_seen.words) EXPECT_LT(w.textPos, kSecondStart) << "nothing after the break is heard";
        EXPECT_EQ(g_seen.words.size(), static_cast<size_t>(second - words.begin())) << "every word of the first";
    }
    if (!file) return;
    const std::vector<uint8_t> all = readAll(whole), part = readAll(cut);
    ASSERT_GT(all.size(), 44u);
    ASSERT_GT(part.size(), 44u);
    const size_t bytes = part.size() - 44;
    EXPECT_GE(bytes, static_cast<size_t>(lastOfFirst.pcmPos + lastOfFirst.pcmLen)) << "the first sentence is whole";
    EXPECT_LE(bytes, static_cast<size_t>(second->pcmPos)) << "nothing of the second sentence";
    EXPECT_TRUE(std::equal(part.begin() + 44, part.end(), all.begin() + 44)) << "the samples of the whole text";
}

INSTANTIATE_TEST_SUITE_P(Devices, KitBreaks,
                         ::testing::Combine(::testing::Values("file", "null"), ::testing::Bool()),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param)) + (std::get<1>(info.param) ? "Stop" : "Pause");
                         });

}  // namespace
