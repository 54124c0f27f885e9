#pragma once
// The parts of vcsay that need no speech server: its command line, the text
// conversion from UTF-8, the language codes it knows and its WAV writer.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/replacing_file.h"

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
    bool version = false;  // --version
    // The instance's speech settings; -1 leaves the engine's own.
    int rate = -1;    // -r: 1 slowest to 9 fastest
    int pitch = -1;   // --pitch: 1 to 9
    int volume = -1;  // -a: 0 silent to 9 loudest
    std::vector<std::string> dictionaries;  // -d: compiled user dictionaries
    std::vector<std::string> words;  // the text given as arguments
};

// The range of a speech setting and its value when none is given.
struct Setting {
    const char* option;  // as the usage shows it
    const char* what;
    int low, high, standard;
};
extern const Setting kRate, kPitch, kVolume;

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

// The kit's language codes, the names its engines give, and what else a
// user may call the language: its ISO 639-1 code and its short name.
struct LanguageCode {
    const char* code;
    const char* name;
    const char* iso;
    const char* shortName;
};
const std::vector<LanguageCode>& LanguageCodes();
// The code of a language name, or "" when the kit has none.
std::string CodeOfLanguage(const std::string& name);
// The language name a code, ISO code or short name stands for, or the
// argument itself when it is none of these (so that any engine's name may be
// given).
std::string LanguageOfArgument(const std::string& arg);

// The engine's transcription of a text, one annotated unit after another
// ("([L=en,...]#'ha&U*?#)"), as the phonetic strings alone, separated by
// blanks; text in another form comes back unchanged.
std::string TranscriptionOnly(const std::string& annotated);

// Bytes of the engine's code (Windows-1252) as UTF-8.
std::string EngineToUtf8(const std::string& bytes);

// The Hz of a frequency code (7, 8, 10, 11, 22), 0 for another.
uint32_t RateOfFrequencyCode(int32_t code);

// A WAV file of 16-bit mono samples, written as they come beside its path
// and put in place when it is closed whole: a failure, or a program killed
// before it closes, leaves what was at the path as it was.
class WavWriter {
public:
    WavWriter() = default;
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;
    ~WavWriter() = default;
    // kOpened, or why no file can be made for the path.
    plat::ReplacingFile::Result open(const std::string& path, uint32_t rate);
    // Little-endian 16-bit samples as bytes; an odd last byte is dropped.
    void add(const void* bytes, size_t count);
    // The file in place; false (and the path as it was) when it could not be
    // written whole.
    bool close();
    // The file removed, the path as it was.
    void abandon();
    // errno of the first failed write, 0 when none failed.
    int error() const { return error_; }
    // True once the samples are more than a WAV file's 32-bit sizes can hold.
    bool tooLong() const { return data_ > kMaxDataBytes; }
    static constexpr uint64_t kMaxDataBytes = 0xFFFFFFFFu - 36;
    // The file being written, for a signal handler to remove.
    const char* tempPath() const { return file_.tempPath(); }

private:
    bool header(uint32_t dataBytes);
    plat::ReplacingFile file_;
    std::vector<char> room_;  // the stream's buffer, kept until it is closed
    FILE* f_ = nullptr;
    uint32_t rate_ = 0;
    uint64_t data_ = 0;
    bool ok_ = true;
    int error_ = 0;
    void failed();
};

// True when the path is the file standard output or standard error goes to
// (/dev/stdout, /proc/self/fd/1, or that file by its name): a file renamed
// over it would take away what was written there before.
bool IsStandardStream(const std::string& path);

// A file the run reads: by its path, or by an open descriptor (fd >= 0).
struct ReadFile {
    std::string what;  // as a message names it: "the text file", "the user dictionary t.dic"
    std::string path;
    int fd = -1;
};

// Why the output path may not be written: it is one of the files the run
// reads (same device and inode), as one line; "" when it is none of them.
std::string OutputIsInput(const std::string& output, const std::vector<ReadFile>& reads);

// The registry in use as a file the run reads, as every program names it.
ReadFile RegistryRead(const std::string& registry);

// Text of the user's (a file name, a word) as a message shows it: control
// characters escaped (\n, \t, \xNN), so that the message stays one line,
// and cut after `most` characters with "...".
std::string Shown(const std::string& text, size_t most = 80);

// The program's one line on standard error: "program: line", any control
// character in it escaped.
void PrintLine(const char* program, const std::string& line);

// Standard output flushed: "" when all that was written there went out,
// else why not, as one line (`seen`: errno of a failure met earlier).
std::string StandardOutputFailure(int seen = 0);

// Why a path cannot take a written file, as one line; "" when it can.
std::string OutputRefusal(const std::string& path, plat::ReplacingFile::Result why, const char* kind = "WAV file");

}  // namespace vcsay
