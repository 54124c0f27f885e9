#pragma once
// The parts of vcsay that need no speech server: its command line, the text
// conversion from UTF-8, the language codes it knows and its WAV writer.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace vcsay {

struct Options {
    std::string language;  // -l: a code (ENU) or an engine's language name
    std::string voice;     // -v: a voice name
    std::string output;    // -o: a WAV file
    std::string file;      // -f: the text's file
    bool haveFile = false;
    bool marks = false;     // -m
    bool phonetic = false;  // -p
    bool list = false;      // --list
    bool help = false;
    std::vector<std::string> words;  // the text given as arguments
};

// The command line into options; false with a reason for a line that cannot
// be used.
bool ParseArgs(int argc, const char* const* argv, Options* out, std::string* error);

// UTF-8 to UTF-16. False when the text is not well-formed UTF-8 (overlong
// forms, surrogates and code points beyond U+10FFFF included), with the
// offset of the first byte that is not.
bool Utf8ToUtf16(const std::string& in, std::u16string* out, size_t* badOffset);
std::string Utf16ToUtf8(const char16_t* text, size_t length);

// True when the text holds nothing but blanks and controls.
bool IsBlank(const std::u16string& text);

// The kit's language codes and the names its engines give.
struct LanguageCode {
    const char* code;
    const char* name;
};
const std::vector<LanguageCode>& LanguageCodes();
// The code of a language name, or "" when the kit has none.
std::string CodeOfLanguage(const std::string& name);
// The language name a code stands for, or the argument itself when it is no
// code (so that a name may be given).
std::string LanguageOfArgument(const std::string& arg);

// The Hz of a frequency code (7, 8, 10, 11, 22), 0 for another.
uint32_t RateOfFrequencyCode(int32_t code);

// A WAV file of 16-bit mono samples, written as they come; its header's
// sizes are set when it is closed.
class WavWriter {
public:
    WavWriter() = default;
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;
    ~WavWriter();
    bool open(const std::string& path, uint32_t rate);
    // Little-endian 16-bit samples as bytes; an odd last byte is dropped.
    void add(const void* bytes, size_t count);
    bool close();

private:
    bool header(uint32_t dataBytes);
    FILE* f_ = nullptr;
    uint32_t rate_ = 0;
    uint64_t data_ = 0;
    bool ok_ = true;
};

}  // namespace vcsay
