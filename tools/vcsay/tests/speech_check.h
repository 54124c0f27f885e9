#pragma once
// Whether a WAV file and vcsay's word lines are speech of a text: loud
// enough over its middle, a plausible length per word, and one word marker
// per word, in order, pointing at the word and at sound.
#include <cstdint>
#include <string>
#include <vector>

namespace speechcheck {

struct Wav {
    uint32_t rate = 0;
    std::vector<int16_t> samples;
};

// A 16-bit mono PCM WAV file's bytes; false with the reason otherwise.
bool ParseWav(const std::string& bytes, Wav* out, std::string* why);

// The level of samples [from, to) in dB below full scale; -120 for silence
// or an empty range.
double RmsDbfs(const std::vector<int16_t>& samples, size_t from, size_t to);

// A line "word <ms> <text position> <text length> <word>".
struct WordMark {
    int64_t ms = 0;
    int32_t pos = 0, len = 0;
    std::string word;
};
bool ParseWordLine(const std::string& line, WordMark* out);
// Every word line of a program's output.
std::vector<WordMark> WordLines(const std::string& output);

// The words of a UTF-8 text with their UTF-16 positions and lengths:
// blank-separated runs with the punctuation at either end left out.
struct Word {
    int32_t pos = 0, len = 0;
    std::string text;
};
std::vector<Word> WordsOf(const std::string& utf8);

// The limits a text's speech is held to.
inline constexpr double kMinMiddleDbfs = -35.0;
inline constexpr double kMinSecondsPerWord = 0.15;
inline constexpr double kMaxSecondsPerWord = 1.0;
// A 10 ms frame above this is sound: the voices' pauses lie near -75 dBFS,
// their quiet fricatives ("s", "h") near -50.
inline constexpr double kSoundDbfs = -60.0;

// What is wrong with the speech of a text, one line each; empty when it is
// speech (AudioFaults) with a marker on every word (MarkerFaults).
std::vector<std::string> AudioFaults(const Wav& wav, const std::string& text);
std::vector<std::string> MarkerFaults(const Wav& wav, const std::string& text, const std::vector<WordMark>& marks);
std::vector<std::string> SpeechFaults(const Wav& wav, const std::string& text, const std::vector<WordMark>& marks);

}  // namespace speechcheck
