// Phonetic speaking and resuming with a jump, with the real server program,
// engines and voices.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "mgr_test.h"
#include "vctts.h"

using namespace mgrtest;

namespace {

constexpr auto kPatience = std::chrono::seconds(120);

bool built(const std::string& file) { return std::ifstream(std::string(VC_BIN_DIR) + "/" + file).good(); }

// What the kit has of a voiced language: its modules and its voice data.
struct Language {
    const char* code;
    const char* name;  // the engine's language
    const char* text;
};
const Language kVoiced[] = {
    {"ENU", "American English", "Hello world."},  {"ITI", "Italian", "Buongiorno a tutti."},
    {"SWS", "Swedish", "God morgon."},            {"FRF", "French", "Bonjour le monde."},
    {"SPE", "Spanish", "Hola a todos."},          {"DUB", "Belgian Dutch", "Goedendag allemaal."},
};

std::string missing(const Language& l) {
    std::string lower = l.code;
    for (char& c : lower) c = static_cast<char>(c - 'A' + 'a');
    const std::string code = l.code;
    for (const std::string& f : {"VC" + code + "C10.so", "VC" + code + "T10.so", "VC" + code + "G10.so",
                                 "VC" + code + "1F1.so", "ini/" + lower + "11.ini"})
        if (!built(f)) return f;
    return "";
}

// Events of the instance's callback, waited for with a bound.
struct Events {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<uint32_t> messages;

    void add(uint32_t message) {
        {
            std::lock_guard<std::mutex> g(lock);
            messages.push_back(message);
        }
        changed.notify_all();
    }
    size_t size() {
        std::lock_guard<std::mutex> g(lock);
        return messages.size();
    }
    // Waits until `message` has come at least `n` times from index `from`.
    bool await(uint32_t message, size_t n, size_t from = 0) {
        std::unique_lock<std::mutex> g(lock);
        return changed.wait_for(g, kPatience, [&] { return countLocked(message, from) >= n; });
    }
    size_t count(uint32_t message, size_t from = 0) {
        std::lock_guard<std::mutex> g(lock);
        return countLocked(message, from);
    }
    size_t countLocked(uint32_t message, size_t from) const {
        size_t k = 0;
        for (size_t i = from; i < messages.size(); ++i) k += messages[i] == message;
        return k;
    }
    // The index of the first `message` at or after `from`, or size.
    size_t find(uint32_t message, size_t from = 0) {
        std::lock_guard<std::mutex> g(lock);
        for (size_t i = from; i < messages.size(); ++i)
            if (messages[i] == message) return i;
        return messages.size();
    }
};
Events g_events;
void onEvent(int32_t, uint32_t message, uintptr_t, intptr_t) { g_events.add(message); }

int peakOf(const std::vector<int16_t>& pcm) {
    int peak = 0;
    for (int16_t v : pcm) peak = std::max(peak, std::abs(static_cast<int>(v)));
    return peak;
}

// The largest sample of a 16-bit WAV file's data.
int peakOfWav(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    const std::string b{std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
    std::vector<int16_t> pcm;
    for (size_t i = 44; i + 1 < b.size(); i += 2)
        pcm.push_back(static_cast<int16_t>(static_cast<uint8_t>(b[i]) | static_cast<uint8_t>(b[i + 1]) << 8));
    return peakOf(pcm);
}

// What a phonetic string gives when spoken: its samples and phoneme events.
struct Spoken {
    size_t samples = 0, phonemes = 0;
};

struct Kit : ::testing::Test {
    vctest::TestEnv env;
    int32_t h = 0;

    void SetUp() override {
        g_events.messages.clear();
        registerModule("VCDCT10");
        for (const Language& l : kVoiced) {
            if (!missing(l).empty()) continue;
            const std::string code = l.code;
            for (const std::string& m : {"VC" + code + "C10", "VC" + code + "T10", "VC" + code + "G10", "VC" + code + "1F1"})
                registerModule(m);
        }
        setServerCommand(std::string(VC_BIN_DIR) + "/VCSVR10");
        TtsSysInfo info{};
        ASSERT_EQ(TtsInitialize(&h, 0, &info), 0);
        ASSERT_EQ(TtsSetCallback(h, 0xFFFFF, &onEvent), 0);
    }
    void TearDown() override {
        if (h) TtsUninitialize(h);
        unsetenv("VC_WAVEOUT");
        endStartedServer();
    }
    // Selects the engine of a language; false when the kit has none.
    bool select(const Language& l) {
        TtsEngineInfo info{};
        for (int32_t e = 1; TtsGetEngineInfo(h, e, &info) == 0; ++e)
            if (std::string(info.language) == l.name) return TtsSelectEngine(h, e, 0) == 0;
        return false;
    }
    // Runs `body` with each voiced language's engine selected; the test is
    // skipped when the kit has no voice.
    template <class F>
    void inEveryVoicedLanguage(F body) {
        int languages = 0;
        for (const Language& l : kVoiced) {
            if (!missing(l).empty()) continue;
            SCOPED_TRACE(l.code);
            ASSERT_TRUE(select(l));
            ++languages;
            body(l);
        }
        if (languages == 0) GTEST_SKIP() << "no voice was built";
    }
    // The engine's transcription of a text in form 1, 2 or 3.
    std::string transcription(const std::string& text, int32_t mode) {
        char phon[4096] = {};
        int32_t size = sizeof phon;
        EXPECT_EQ(TtsGenPhonString(h, text.c_str(), static_cast<int32_t>(text.size()), 0, phon, mode, &size), 0);
        EXPECT_GT(size, 0);
        return std::string(phon, static_cast<size_t>(std::clamp<int32_t>(size, 0, sizeof phon)));
    }
    // Speaks a phonetic string of a kind into a WAV file of its own.
    Spoken speakPhonetic(const std::string& phon, int32_t mode, const char* name);
};

// The samples of a 16-bit WAV file.
size_t samplesOfWav(const std::string& path) {
    std::ifstream f(path, std::ios::binary | std::ios::ate);
    const std::streamoff size = f ? static_cast<std::streamoff>(f.tellg()) : 0;
    return size > 44 ? static_cast<size_t>(size - 44) / 2 : 0;
}

// Every form of a transcription speaks back with audible samples and
// phoneme events, in every voiced language and every text mode.
TEST_F(Kit, TranscriptionsSpeakBackInEveryVoicedLanguage) {
    inEveryVoicedLanguage([&](const Language& l) {
        for (int32_t mode : {1, 2, 3}) {
            SCOPED_TRACE("mode " + std::to_string(mode));
            const std::string phon = transcription(l.text, mode);
            const int32_t textMode = mode - 1;  // 0, 1, 2: the string is the same bytes
            const std::string wav = env.path(std::string(l.code) + std::to_string(mode) + ".wav");
            setenv("VC_WAVEOUT", ("file:" + wav).c_str(), 1);
            const size_t before = g_events.size();
            EXPECT_EQ(TtsSpeakPhonString(h, 1, textMode, static_cast<int32_t>(phon.size()), phon.c_str()), 0) << phon;
            EXPECT_GT(peakOfWav(wav), 1000) << phon;
            // The call returns once the string has played: its phonemes
            // were raised by then, one event each.
            EXPECT_GE(g_events.count(TTS_MSG_PHONEME, before), 3u) << phon;
        }
    });
}

Spoken Kit::speakPhonetic(const std::string& phon, int32_t mode, const char* name) {
    const std::string wav = env.path(std::to_string(mode) + name + ".wav");
    setenv("VC_WAVEOUT", ("file:" + wav).c_str(), 1);
    const size_t before = g_events.size();
    EXPECT_EQ(TtsSpeakPhonString(h, 1, mode - 1, static_cast<int32_t>(phon.size()), phon.c_str()), 0);
    return Spoken{samplesOfWav(wav), g_events.count(TTS_MSG_PHONEME, before)};
}

// A phonetic string of several sentences is spoken whole: three copies of a
// sentence give three times the samples and phoneme events of one, in
// every kind of transcription and every voiced language.
TEST_F(Kit, PhoneticStringsOfSeveralSentencesSpeakWhole) {
    inEveryVoicedLanguage([&](const Language& l) {
        for (int32_t mode : {1, 2, 3}) {
            SCOPED_TRACE("mode " + std::to_string(mode));
            const std::string phon = transcription(l.text, mode);
            const Spoken one = speakPhonetic(phon, mode, "one");
            ASSERT_GT(one.phonemes, 0u) << phon;
            const Spoken three = speakPhonetic(phon + phon + phon, mode, "three");
            EXPECT_EQ(three.samples, 3 * one.samples) << phon;
            EXPECT_EQ(three.phonemes, 3 * one.phonemes) << phon;
        }
    });
}

// An American English transcription of every kind speaks back as the first
// kind does: the same phonemes, the same samples.
TEST_F(Kit, AnEnglishTranscriptionOfEveryKindSpeaksAsTheFirst) {
    if (!missing(kVoiced[0]).empty()) GTEST_SKIP() << "lacks " << missing(kVoiced[0]);
    ASSERT_TRUE(select(kVoiced[0]));
    const Spoken first = speakPhonetic(transcription("Hello world.", 1), 1, "first");
    ASSERT_GT(first.phonemes, 0u);
    for (int32_t mode : {2, 3}) {
        SCOPED_TRACE("mode " + std::to_string(mode));
        const std::string phon = transcription("Hello world.", mode);
        const Spoken spoken = speakPhonetic(phon, mode, "other");
        EXPECT_EQ(spoken.phonemes, first.phonemes) << phon;
        EXPECT_EQ(spoken.samples, first.samples) << phon;
    }
}

// A transcription needs its length and one byte for its end: with less the
// answer is -38 and nothing cut is handed out, wherever the text stops
// fitting; the instance is ready for the retry with more room.
TEST_F(Kit, ATranscriptionThatDoesNotFitIsRefusedWhole) {
    if (!missing(kVoiced[0]).empty()) GTEST_SKIP() << "lacks " << missing(kVoiced[0]);
    ASSERT_TRUE(select(kVoiced[0]));
    const std::string text = "Hello world. This is a test.";
    for (int32_t mode : {1, 2, 3}) {
        SCOPED_TRACE("mode " + std::to_string(mode));
        const std::string phon = transcription(text, mode);
        const int32_t length = static_cast<int32_t>(phon.size());
        std::vector<char> out(phon.size() + 8);
        for (int32_t room : {1, length / 2, length - 1, length}) {
            SCOPED_TRACE(room);
            int32_t size = room;
            std::fill(out.begin(), out.end(), '#');
            EXPECT_EQ(TtsGenPhonString(h, text.c_str(), static_cast<int32_t>(text.size()), 0, out.data(), mode, &size),
                      -38);
            EXPECT_EQ(size, 0);
            EXPECT_EQ(out[0], '\0');
        }
        int32_t size = length + 1;
        ASSERT_EQ(TtsGenPhonString(h, text.c_str(), static_cast<int32_t>(text.size()), 0, out.data(), mode, &size), 0);
        EXPECT_EQ(std::string(out.data(), static_cast<size_t>(size)), phon);
        EXPECT_EQ(out[static_cast<size_t>(size)], '\0');
    }
}

// The whole PCM of a text generated into buffers of `capacity` bytes, in
// 16-bit samples; the code of the first failing call in *code (0 when the
// text ended well).
std::vector<int16_t> generateAll(int32_t h, const std::string& text, int32_t* code, int32_t capacity = 16000) {
    std::vector<int16_t> all;
    std::vector<int16_t> buffer(static_cast<size_t>(capacity / 2));
    int32_t bytes = 0, last = 0;
    *code = TtsGenPcmBuf(h, text.data(), static_cast<int32_t>(text.size()), 0, 0, capacity, buffer.data(), &bytes, &last);
    for (int calls = 0; *code == 0 && calls < 10000; ++calls) {
        all.insert(all.end(), buffer.begin(), buffer.begin() + std::clamp(bytes / 2, 0, capacity / 2));
        bytes = 0;
        *code = TtsGenNextPcmBuf(h, capacity, buffer.data(), 0, &bytes, &last);
    }
    if (*code == TTS_ERR_END_OF_PCM) *code = 0;
    // The generation is over; a stop makes the instance idle again.
    EXPECT_EQ(TtsStopSpeech(h, 0), 0);
    return all;
}

// Buffers of many server chunks (asked one behind another) hold the samples
// of one-chunk buffers, in order, up to an end met in the middle of a buffer.
TEST_F(Kit, BuffersOfManyChunksHoldWhatOneChunkBuffersHold) {
    if (!missing(kVoiced[0]).empty()) GTEST_SKIP() << "lacks " << missing(kVoiced[0]);
    ASSERT_TRUE(select(kVoiced[0]));
    const std::string text = "Hello world. This is a test of buffers. It has three sentences.";
    int32_t code = 0;
    const std::vector<int16_t> one = generateAll(h, text, &code, 4000);
    ASSERT_EQ(code, 0);
    // Longer than one buffer of the largest size, in bytes.
    ASSERT_GT(one.size() * sizeof(int16_t), 64000u);
    for (const int32_t capacity : {64000, 27000}) {
        EXPECT_EQ(generateAll(h, text, &code, capacity), one) << capacity;
        EXPECT_EQ(code, 0) << capacity;
    }
}

// A pause escape may last longer than a minute: a second more of pause
// gives a second more of samples.
TEST_F(Kit, APauseLongerThanAMinuteLastsAsAsked) {
    if (!missing(kVoiced[0]).empty()) GTEST_SKIP() << "lacks " << missing(kVoiced[0]);
    ASSERT_TRUE(select(kVoiced[0]));
    int32_t freq = 0, code = 0;
    ASSERT_EQ(TtsGetFreq(h, &freq), 0);
    const std::map<int32_t, size_t> rates = {{8, 8000}, {11, 11025}, {22, 22050}};
    ASSERT_TRUE(rates.count(freq)) << freq;
    std::vector<size_t> sizes;
    for (const char* ms : {"60000", "61000"}) {
        const std::vector<int16_t> pcm = generateAll(h, std::string("Hi. \x1bH") + ms + " There.", &code);
        EXPECT_EQ(code, 0);
        sizes.push_back(pcm.size());
    }
    EXPECT_EQ(sizes[1] - sizes[0], rates.at(freq));
}

// Phonetic input inside text generates into buffers in every voiced
// language, alone and between words: the engine's own transcription in HTP
// between ESC "/+" brackets, and its whole annotation unit between ESC "/~"
// brackets.
TEST_F(Kit, PhoneticSegmentsInTextGenerateInEveryVoicedLanguage) {
    inEveryVoicedLanguage([&](const Language& l) {
        const std::string text = l.text;
        // The transcription is one unit of annotation text: its track
        // follows the header's "]" and ends before the unit's ")".
        const std::string unit = transcription(text, 2);
        const size_t from = unit.find(']') + 1, to = unit.rfind(')');
        ASSERT_TRUE(from > 0 && to != std::string::npos && to > from) << unit;
        int32_t code = 0;
        const std::vector<int16_t> plain = generateAll(h, text, &code);
        ASSERT_EQ(code, 0);
        for (const std::string& segment :
             {"\x1b/+" + unit.substr(from, to - from) + "\x1b/+", "\x1b/~" + unit + "\x1b/~"}) {
            SCOPED_TRACE(segment);
            const std::vector<int16_t> alone = generateAll(h, segment, &code);
            EXPECT_EQ(code, 0);
            EXPECT_GT(peakOf(alone), 1000);
            // Between two copies of the text it sounds as well: the whole
            // is longer than the two copies alone (by less than the segment
            // alone: its edges join the words around it).
            const std::vector<int16_t> between = generateAll(h, text + " " + segment + " " + text, &code);
            EXPECT_EQ(code, 0);
            EXPECT_GT(between.size(), 2 * plain.size() + alone.size() / 3);
        }
    });
}

// A sentence holding a phonetic segment that does not parse is refused by
// the engine: the speech goes on without it, and the end of the generation
// fails with -23, which stays the instance's last error. Alone, the
// sentence fails the first call with the same code.
TEST_F(Kit, ARefusedSentenceFailsTheGenerationAtItsEndAndTheSpeechGoesOn) {
    inEveryVoicedLanguage([&](const Language& l) {
        const std::string text = l.text;
        const std::string refused = " \x1b/+%%\x1b/+ ";
        int32_t code = 0;
        const std::vector<int16_t> plain = generateAll(h, text, &code);
        ASSERT_EQ(code, 0);
        // The segment joins the sentence after it: both go unspoken.
        for (const std::string& around : {text + refused + text, text + refused}) {
            const std::vector<int16_t> spoken = generateAll(h, around, &code);
            EXPECT_EQ(code, TTS_ERR_NOT_TRANSCRIBED) << around;
            EXPECT_GE(spoken.size(), plain.size() * 9 / 10) << "the other sentence is spoken: " << around;
            TtsErrInfo after{};
            ASSERT_EQ(TtsGetLastErrMsg(h, &after), 0);
            EXPECT_EQ(after.code, TTS_ERR_NOT_TRANSCRIBED);
            EXPECT_STREQ(after.message, "Phonetic string generation error!");
        }
        const std::vector<int16_t> none = generateAll(h, refused, &code);
        EXPECT_EQ(code, TTS_ERR_NOT_TRANSCRIBED);
        EXPECT_TRUE(none.empty());
        // The next text is not marked by the last one's refusal.
        generateAll(h, text, &code);
        EXPECT_EQ(code, 0);
    });
}

// Pausing and resuming at a later sentence or word always goes on speaking
// there: word events follow the jump notice every time.
TEST_F(Kit, ResumingWithAJumpGoesOnSpeakingEveryTime) {
    if (!missing(kVoiced[0]).empty()) GTEST_SKIP() << "lacks " << missing(kVoiced[0]);
    ASSERT_TRUE(select(kVoiced[0]));
    ASSERT_EQ(TtsSetSystemMode(h, 512), 0);
    setenv("VC_WAVEOUT", "null:2", 1);
    const std::string text =
        "The first sentence is here. The second one follows it. Then comes a third sentence. A fourth one "
        "is spoken next. The fifth sentence closes the text.";
    const struct {
        int32_t type, kind;
    } jumps[] = {{1, 1}, {1, 2}};
    for (int cycle = 0; cycle < 20; ++cycle) {
        const auto& j = jumps[cycle % 2];
        SCOPED_TRACE("cycle " + std::to_string(cycle) + ", type " + std::to_string(j.type) + ", kind " +
                     std::to_string(j.kind));
        const size_t start = g_events.size();
        int32_t reserved = 0;
        ASSERT_EQ(TtsSpeakText(h, 1, text.c_str(), static_cast<int32_t>(text.size()), 0, &reserved), 0);
        ASSERT_TRUE(g_events.await(TTS_MSG_WORD, 2, start));
        ASSERT_EQ(TtsPauseSpeech(h, 0), 0);
        ASSERT_EQ(TtsResumeSpeechEx(h, 0, j.type, j.kind, 1), 0);
        ASSERT_TRUE(g_events.await(TTS_MSG_JUMP_RESUMED, 1, start));
        const size_t jumped = g_events.find(TTS_MSG_JUMP_RESUMED, start);
        EXPECT_TRUE(g_events.await(TTS_MSG_WORD, 1, jumped + 1));
        EXPECT_EQ(TtsStopSpeech(h, 0), 0);
        ASSERT_TRUE(g_events.await(TTS_MSG_SPEAK_END, 1, start));
    }
}

// A pause asked as soon as an asynchronous speak has returned holds the
// speech from its first buffer on, with either pause function; the resume,
// asked before or after that buffer, lets it play to its end.
TEST_F(Kit, APauseRightAfterAnAsynchronousSpeakHolds) {
    if (!missing(kVoiced[0]).empty()) GTEST_SKIP() << "lacks " << missing(kVoiced[0]);
    ASSERT_TRUE(select(kVoiced[0]));
    ASSERT_EQ(TtsSetSystemMode(h, 512), 0);
    setenv("VC_WAVEOUT", "null:2", 1);
    const std::string text = "A short text. It ends soon.";
    for (int run = 0; run < 12; ++run) {
        const bool ex = run % 2 == 1;
        const bool resumeAtOnce = run % 4 >= 2;
        SCOPED_TRACE(testing::Message() << "run " << run << (ex ? " TtsPauseSpeechEx" : " TtsPauseSpeech")
                                        << (resumeAtOnce ? ", resumed at once" : ""));
        const size_t start = g_events.size();
        int32_t reserved = 0;
        ASSERT_EQ(TtsSpeakText(h, 1, text.c_str(), static_cast<int32_t>(text.size()), 0, &reserved), 0);
        ASSERT_EQ(ex ? TtsPauseSpeechEx(h, 0, 0, 0) : TtsPauseSpeech(h, 0), 0);
        if (!resumeAtOnce) {
            ASSERT_TRUE(g_events.await(TTS_MSG_FIRST_BUFFER, 1, start));
            EXPECT_EQ(g_events.find(TTS_MSG_SPEAK_END, start), g_events.size());
            // Still held: a second pause is refused, the speech is not over.
            EXPECT_EQ(TtsPauseSpeech(h, 0), TTS_ERR_NOT_NOW);
        }
        EXPECT_EQ(TtsResumeSpeech(h, 0), 0);
        ASSERT_TRUE(g_events.await(TTS_MSG_SPEAK_END, 1, start));
    }
    // The instance is idle: it speaks and is let go as usual.
    const size_t start = g_events.size();
    int32_t reserved = 0;
    ASSERT_EQ(TtsSpeakText(h, 1, text.c_str(), static_cast<int32_t>(text.size()), 0, &reserved), 0);
    ASSERT_TRUE(g_events.await(TTS_MSG_SPEAK_END, 1, start));
}

// So does a pause after some words: it counts them from the text's start
// and the speech pauses after the second word.
TEST_F(Kit, APauseAtAWordRightAfterAnAsynchronousSpeakLandsThere) {
    if (!missing(kVoiced[0]).empty()) GTEST_SKIP() << "lacks " << missing(kVoiced[0]);
    ASSERT_TRUE(select(kVoiced[0]));
    ASSERT_EQ(TtsSetSystemMode(h, 512), 0);
    setenv("VC_WAVEOUT", "null:2", 1);
    const std::string text = "A short text. It ends soon.";
    const size_t start = g_events.size();
    int32_t reserved = 0;
    ASSERT_EQ(TtsSpeakText(h, 1, text.c_str(), static_cast<int32_t>(text.size()), 0, &reserved), 0);
    ASSERT_EQ(TtsPauseSpeechEx(h, 0, 2, 2), 0);
    ASSERT_TRUE(g_events.await(TTS_MSG_PAUSED, 1, start));
    const size_t paused = g_events.find(TTS_MSG_PAUSED, start);
    EXPECT_EQ(g_events.count(TTS_MSG_WORD, start) - g_events.count(TTS_MSG_WORD, paused), 2u);
    EXPECT_EQ(g_events.find(TTS_MSG_SPEAK_END, start), g_events.size());
    EXPECT_EQ(TtsResumeSpeech(h, 0), 0);
    ASSERT_TRUE(g_events.await(TTS_MSG_SPEAK_END, 1, start));
    EXPECT_EQ(g_events.count(TTS_MSG_WORD, start), 6u);
}

}  // namespace
