// vcsay: the speech kit from the command line, through the manager library
// alone: speaks a text, writes its speech to a WAV file, lists the engines
// and voices, or prints a transcription.
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "say_core.h"
#include "say_kit.h"
#include "vctts.h"

namespace {

const char* const kUsage =
    "usage: vcsay [-l LANG] [-v VOICE] [-r RATE] [--pitch N] [-a VOLUME] [-d DICT]...\n"
    "             [-o OUT.wav] [-m] [-f FILE | TEXT...]\n"
    "       vcsay -p [-l LANG] [-d DICT]... [-f FILE | TEXT...]\n"
    "       vcsay --list | --version | --help\n"
    "Speaks the text (UTF-8: the arguments, the file, or else standard input)\n"
    "on output channel 1, or writes its speech to OUT.wav (16-bit mono).\n"
    "  -l LANG         the language: a code (ENU, ITI, SWS, FRF, GED, SPE, DUB),\n"
    "                  an ISO code (en, it, sv, fr, de, es, nl) or a name\n"
    "                  (English, \"Belgian Dutch\"); American English by default\n"
    "  -v VOICE        a voice of the language by name (vcsay --list shows them)\n"
    "  -r, --rate N    speaking rate, 1 (slowest) to 9 (fastest); 5 by default\n"
    "  --pitch N       pitch, 1 to 9; 5 by default (the kit's voices keep their\n"
    "                  recorded pitch)\n"
    "  -a, --volume N  volume, 0 (silent) to 9 (loudest); 8 by default\n"
    "  -d DICT         a compiled user dictionary (vcdict compile); repeatable\n"
    "  -o FILE         write a WAV file instead of speaking\n"
    "  -m              print a line per word as it is reached:\n"
    "                  word <ms> <text position> <text length> <word>\n"
    "                  (positions count the UTF-16 code units of the text)\n"
    "  -p              print the phonetic transcription of the text\n"
    "  --list          print the installed engines (languages) and their voices\n"
    "A text to speak or write holds at most 8000000 characters (about 8 MB);\n"
    "-p takes any length.\n"
    "Without a sound device, use -o or set VC_WAVEOUT=null.\n"
    "Exit status: 0 done, 1 the kit failed, 2 a command line, file or text that\n"
    "cannot be used (an unknown language or voice, a language without voice,\n"
    "a value out of range, an output that is a file the run reads).\n";

constexpr int32_t kTextUtf16 = 2;
constexpr int32_t kPcm16 = 0;      // 16-bit linear samples to buffers
constexpr int32_t kChunkBytes = 4000;  // one server chunk, so each buffer's markers are its own
// Without word lines: many server chunks per buffer, which the library asks
// for in one round trip.
constexpr int32_t kFileBufferBytes = 64000;
constexpr int32_t kWordEvents = 0x10;  // the event-mask bit of the word event
constexpr int32_t kVoiceRateCode = 11;
constexpr int32_t kNoSoundDevice = -8;  // the wave-out device did not open
constexpr int32_t kDeviceFailed = -20;  // the wave-out device failed while it played
// Characters (UTF-16 code units) of the longest text spoken or written: the
// library's message to the server holds the whole text, at most 16 MiB.
constexpr size_t kMaxSpokenText = 8000000;
// The dictionary engine takes paths of at most this many characters.
constexpr size_t kMaxDictionaryPath = 84;


const char* genderName(int32_t g) {
    switch (g) {
        case 1: return "female";
        case 2: return "male";
        case 4: return "baby";
        case 8: return "child";
        case 16: return "neutral";
        default: return "unknown";
    }
}

const char* ageName(int32_t a) {
    switch (a) {
        case 1: return "baby";
        case 2: return "toddler";
        case 4: return "child";
        case 8: return "adolescent";
        case 16: return "adult";
        case 32: return "elderly";
        default: return "unknown";
    }
}

using vcsay::FieldText;

// The output file of the run, for messages about it.
std::string g_output;
// The language of the run, for messages about the text.
std::string g_language;

// A text that is not blank, none of whose characters the language's code
// has, reaches the engine as blanks.
std::string nothingReadable() {
    return "nothing in the text can be read in " + g_language +
           ": none of its characters is one the language's engine reads";
}

// What a result code means to a user of vcsay, and what to do about it; ""
// where the kit's own text says enough.
std::string advice(int32_t code) {
    switch (code) {
        case TTS_ERR_NO_SERVER:
            return "no speech server could be reached or started: check that the kit is set up "
                   "(bash scripts/run.sh) and that VC_REGISTRY, if set, names its registry.reg";
        case kNoSoundDevice:
            return "no sound device could be opened: write a file with -o FILE.wav, or set VC_WAVEOUT=null "
                   "(VC_AUDIO_DEVICE names another ALSA device)";
        case TTS_ERR_DEVICE_BUSY:
            return "the sound device is busy: try again once it is free, or write a file with -o FILE.wav";
        case TTS_ERR_WRITE_FILE: return "cannot write " + g_output + ": is the disk full?";
        case TTS_ERR_INSTANCE_CREATE:
            return "the server could not make the engine's instance: a module of the language did not load (a "
                   "missing file, or one another user owns; VCSVR10 --foreground --trace critical names it)";
        case TTS_ERR_NOT_TRANSCRIBED:
            return "a sentence of the text could not be transcribed, so it is not spoken (the server's trace "
                   "names it)";
        default: return "";
    }
}

// A failure of the kit: in words where vcsay knows the cause, else the kit's
// own text for the code.
int failKit(int32_t instance, const std::string& what, int32_t code) {
    // With an instance the server was reached: it went away since.
    if (code == TTS_ERR_NO_SERVER && instance != 0) {
        vcsay::PrintLine("vcsay", "the speech server was lost: it ended or was killed (" + what + ": " +
                                      std::to_string(code) + ")");
        return 1;
    }
    // The server names a module file of the registry that is not there.
    if (code == TTS_ERR_INSTANCE_CREATE && instance != 0) {
        TtsErrInfo e;
        std::memset(&e, 0, sizeof e);
        if (TtsGetLastErrMsg(instance, &e) == 0 && e.code == code &&
            FieldText(e.message).find(" is missing") != std::string::npos) {
            vcsay::PrintLine("vcsay", "the server could not make the engine's instance: " + FieldText(e.message) + " (" +
                                          what + ": " + std::to_string(code) + ")");
            return 1;
        }
    }
    if (const std::string a = advice(code); !a.empty()) {
        vcsay::PrintLine("vcsay", a + " (" + what + ": " + std::to_string(code) + ")");
        return 1;
    }
    std::string why;
    TtsErrInfo e;
    std::memset(&e, 0, sizeof e);
    if (instance != 0 && TtsGetLastErrMsg(instance, &e) == 0 && e.code == code) why = FieldText(e.message);
    if (why.empty()) why = "error";
    vcsay::PrintLine("vcsay", what + ": " + why + " (" + std::to_string(code) + ")");
    return 1;
}

int failKitText(const std::string& line) {
    vcsay::PrintLine("vcsay", line);
    return 1;
}

int refuse(const std::string& line) {
    vcsay::PrintLine("vcsay", line);
    return 2;
}

// The library explains on standard error why it could not reach or start a
// speech server, or open a sound device. What it says meanwhile is held
// back: on such a failure its reason goes into vcsay's one line, and
// otherwise it is passed on.
class HeldBackErrors {
public:
    HeldBackErrors() {
        std::fflush(stderr);
        file_ = std::tmpfile();
        saved_ = file_ ? dup(2) : -1;
        if (saved_ >= 0 && dup2(fileno(file_), 2) < 0) {
            close(saved_);
            saved_ = -1;
        }
    }
    ~HeldBackErrors() {
        release();
        if (file_) std::fclose(file_);
    }
    HeldBackErrors(const HeldBackErrors&) = delete;
    HeldBackErrors& operator=(const HeldBackErrors&) = delete;
    // Standard error back in place; what was written to it meanwhile.
    std::string release() {
        if (saved_ < 0) return "";
        std::fflush(stderr);
        dup2(saved_, 2);
        close(saved_);
        saved_ = -1;
        std::string said;
        std::rewind(file_);
        char buf[4096];
        for (size_t n; (n = std::fread(buf, 1, sizeof buf, file_)) > 0;) said.append(buf, n);
        return said;
    }

private:
    FILE* file_ = nullptr;
    int saved_ = -1;
};



// The voices of an engine with a name; a language without a voice font is
// listed with one nameless voice.
std::vector<TtsVoiceEntry> namedVoices(const TtsVoiceInfo& info) {
    std::vector<TtsVoiceEntry> out;
    const int32_t n = std::clamp(info.count, 0, TTS_VOICES_PER_ENGINE);
    for (int32_t v = 0; v < n; ++v)
        if (!FieldText(info.voices[v].name).empty()) out.push_back(info.voices[v]);
    return out;
}

std::string languageLabel(const TtsSysEngineRow& row) {
    const std::string name = FieldText(row.language);
    const std::string code = vcsay::CodeOfLanguage(name);
    return code.empty() ? name : code + " (" + name + ")";
}

int listEngines(const TtsSysInfo& sys) {
    int status = 0;
    const int32_t engines = vcsay::EngineCount(sys);
    std::printf("%d engines\n", engines);
    for (int32_t e = 1; e <= engines; ++e) {
        const TtsSysEngineRow& row = sys.engines[e - 1];
        std::printf("%2d  %s (%s)\n", row.index, languageLabel(row).c_str(), FieldText(row.version).c_str());
        TtsVoiceInfo voices;
        std::memset(&voices, 0, sizeof voices);
        const int32_t rc = TtsGetVoiceInfoEx(row.index, &voices);
        if (rc != 0) {
            std::printf("      voices: cannot be listed (%d)\n", rc);
            status = 1;
            continue;
        }
        const std::vector<TtsVoiceEntry> named = namedVoices(voices);
        if (named.empty()) std::printf("      no voice installed\n");
        for (const TtsVoiceEntry& ve : named)
            std::printf("      voice %d: %s, %s, %s\n", ve.number, FieldText(ve.name).c_str(), genderName(ve.gender),
                        ageName(ve.age));
    }
    return status;
}


std::string installedLanguages(const TtsSysInfo& sys) {
    std::string s;
    for (int32_t e = 0; e < vcsay::EngineCount(sys); ++e) s += (e ? ", " : "") + languageLabel(sys.engines[e]);
    return s.empty() ? "none" : s;
}

// All of a file descriptor's bytes; false with errno on a read error.
bool readAll(int fd, std::string* out) {
    char buffer[65536];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        out->append(buffer, size_t(n));
    }
}

bool readText(const vcsay::Options& o, std::string* out, std::string* error) {
    if (o.haveFile) {
        const int fd = open(o.file.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat st {};
        if (fd < 0 || fstat(fd, &st) != 0) {
            *error = "cannot read " + o.file + ": " + std::strerror(errno);
            if (fd >= 0) close(fd);
            return false;
        }
        if (S_ISDIR(st.st_mode)) {
            close(fd);
            *error = "cannot read " + o.file + ": it is a folder; -f takes a text file";
            return false;
        }
        const bool ok = readAll(fd, out);
        const int err = errno;
        close(fd);
        if (!ok) *error = "cannot read " + o.file + ": " + std::strerror(err);
        return ok;
    }
    if (!o.words.empty()) {
        for (size_t i = 0; i < o.words.size(); ++i) *out += (i ? " " : "") + o.words[i];
        return true;
    }
    if (!readAll(0, out)) {
        *error = std::string("cannot read standard input: ") + std::strerror(errno);
        return false;
    }
    return true;
}

// What the word lines need: the text they point into and the sample rate.
struct WordPrinter {
    const std::u16string* text = nullptr;
    uint32_t rate = 11025;
    // A buffer's records also name the unit's later words, before their
    // sound exists (no position), and a word may come again with the next
    // buffer: each word is printed once, when it has its position.
    std::set<int32_t> seen;
    int stdoutError = 0;  // errno of the first line that did not go out

    void print(const TtsMrkRecordEx& r) {
        if (r.type != TTS_MRK_WORD || r.pcmPos == TTS_MRK_NO_POSITION || r.pcmPos < 0 || rate == 0) return;
        if (!seen.insert(r.textPos).second) return;
        const int64_t ms = int64_t(r.pcmPos) / 2 * 1000 / rate;
        std::string word;
        if (r.textPos >= 0 && r.textLen > 0 && size_t(r.textPos) < text->size()) {
            const size_t n = std::min(size_t(r.textLen), text->size() - size_t(r.textPos));
            word = vcsay::Utf16ToUtf8(text->data() + r.textPos, n);
        }
        errno = 0;
        const bool ok = std::printf("word %lld %d %d %s\n", static_cast<long long>(ms), r.textPos, r.textLen,
                                    word.c_str()) >= 0 &&
                        std::fflush(stdout) == 0;
        if (!ok && !stdoutError) stdoutError = errno;
    }
};

WordPrinter g_words;

void onEvent(int32_t, uint32_t message, uintptr_t, intptr_t lParam) {
    if (message == TTS_MSG_WORD && lParam != 0) g_words.print(*reinterpret_cast<const TtsMrkRecordEx*>(lParam));
}

int32_t textBytes(const std::u16string& t) { return static_cast<int32_t>(t.size() * sizeof(char16_t)); }

// The word records of the buffer just generated.
void printBufferWords(int32_t instance) {
    int32_t block = 0, count = 0, position = 0;
    const int32_t rc = TtsGetMrkRecords(instance, &block, &count, &position);
    if (rc < 0 || block == 0) return;  // a buffer without markers
    if (const auto* r = static_cast<const TtsMrkRecordEx*>(VcGlobalLock(block))) {
        for (int32_t i = 0; i < count; ++i) g_words.print(r[i]);
        VcGlobalUnlock(block);
    }
    VcGlobalFree(block);
}

// The speech into a WAV file, with a line per word when asked.
int writeFile(int32_t instance, const std::u16string& t, const std::string& path, bool words) {
    vcsay::WavWriter wav;
    const auto opened = wav.open(path, g_words.rate);
    if (opened != plat::ReplacingFile::kOpened) return refuse(vcsay::OutputRefusal(path, opened));
    const int32_t room = words ? kChunkBytes : kFileBufferBytes;
    std::vector<char> buffer(static_cast<size_t>(room));
    int32_t bytes = 0, flag = 0;
    int32_t rc = TtsGenPcmBuf(instance, t.data(), textBytes(t), kPcm16, kTextUtf16, room, buffer.data(), &bytes, &flag);
    if (rc == TTS_ERR_NO_TEXT) return refuse(nothingReadable());
    if (rc != 0) return failKit(instance, "TtsGenPcmBuf", rc);
    for (;;) {
        wav.add(buffer.data(), size_t(std::clamp(bytes, 0, room)));
        if (wav.tooLong()) {
            wav.abandon();
            return refuse("the speech of the text is longer than a WAV file can hold (4 GiB): " + path +
                          " is not written; give a shorter text");
        }
        if (words) printBufferWords(instance);
        rc = TtsGenNextPcmBuf(instance, room, buffer.data(), kPcm16, &bytes, &flag);
        if (rc == TTS_ERR_END_OF_PCM || rc == TTS_ERR_NOT_TRANSCRIBED) break;
        if (rc != 0) return failKit(instance, "TtsGenNextPcmBuf", rc);
    }
    // A sentence left unspoken fails the run, but the rest is kept.
    const bool written = wav.close();
    if (!written) return failKit(0, "writing the file", TTS_ERR_WRITE_FILE);
    return rc == TTS_ERR_NOT_TRANSCRIBED ? failKit(instance, "TtsGenNextPcmBuf", rc) : 0;
}

int speak(int32_t instance, const std::u16string& t, bool words) {
    if (words) {
        const int32_t rc = TtsSetCallback(instance, kWordEvents, onEvent);
        if (rc != 0) return failKit(instance, "TtsSetCallback", rc);
    }
    int32_t reserved = 0;
    HeldBackErrors held;
    const int32_t rc = TtsSpeakText(instance, 1, t.data(), textBytes(t), kTextUtf16, &reserved);
    std::string said = held.release();
    if (rc == kDeviceFailed && said.rfind("waveout: ", 0) == 0) {
        // The device's own reason (its first line) is the cause.
        if (const size_t end = said.find('\n'); end != std::string::npos) said.erase(end);
        return failKitText("the speech could not be played to the end: " + said.substr(9) + " (TtsSpeakText: " +
                           std::to_string(rc) + ")");
    }
    if (rc == kNoSoundDevice && !said.empty()) {
        // The device's own reason (the last line said) and what to do.
        said.erase(said.find_last_not_of('\n') + 1);
        said.erase(0, said.rfind('\n') + 1);
        if (said.rfind("waveout: ", 0) == 0) said.erase(0, 9);
        std::string line = advice(rc);
        line.insert(line.find(':'), " (" + said + ")");
        vcsay::PrintLine("vcsay", line);
        return 1;
    }
    std::fputs(said.c_str(), stderr);
    if (rc == TTS_ERR_NO_TEXT) return refuse(nothingReadable());
    return rc == 0 ? 0 : failKit(instance, "TtsSpeakText", rc);
}

int transcribe(int32_t instance, const std::u16string& t) {
    const vcsay::Transcription r = vcsay::Transcribe(instance, t);
    if (r.code != 0) return failKit(instance, r.call, r.code);
    if (!r.readable) return refuse(nothingReadable());
    std::printf("%s\n", r.utf8.c_str());
    return 0;
}

// The user dictionaries, loaded into the instance's engine. The server opens
// them by path, from its own working folder.
// Why a user dictionary's path cannot be given to the engine; "" when it can.
std::string dictionaryPathRefusal(const std::string& file) {
    std::unique_ptr<char, decltype(&free)> full(realpath(file.c_str(), nullptr), &free);
    if (!full) return "cannot read the user dictionary " + file + ": " + std::strerror(errno);
    if (struct stat st {}; stat(full.get(), &st) == 0 && S_ISDIR(st.st_mode))
        return "cannot read the user dictionary " + file + ": it is a folder; -d takes a compiled user dictionary";
    // The server opens it by its full path, which the engine takes up to a
    // length.
    if (std::strlen(full.get()) > kMaxDictionaryPath)
        return "the user dictionary " + file + " has the full path " + std::string(full.get()) + " (" +
               std::to_string(std::strlen(full.get())) + " characters); the engine takes at most " +
               std::to_string(kMaxDictionaryPath) + ": move it to a folder with a shorter path";
    return "";
}

// Whether the file starts as every compiled user dictionary does.
bool looksCompiled(const char* path) {
    static constexpr char kStart[] = "\x1b" "d\r\n[Header]";
    char head[sizeof kStart - 1] = {};
    FILE* f = std::fopen(path, "rb");
    if (!f) return false;
    const size_t n = std::fread(head, 1, sizeof head, f);
    std::fclose(f);
    return n == sizeof head && std::memcmp(head, kStart, sizeof head) == 0;
}

int loadDictionaries(int32_t instance, const std::string& language, const std::vector<std::string>& files) {
    constexpr size_t kMaxDictionaries = 16;
    if (files.size() > kMaxDictionaries)
        return refuse(std::to_string(files.size()) + " user dictionaries are given; an engine takes at most " +
                      std::to_string(kMaxDictionaries));
    std::vector<std::pair<dev_t, ino_t>> seen;
    for (const std::string& file : files) {
        if (const std::string why = dictionaryPathRefusal(file); !why.empty()) return refuse(why);
        // The server's answer is the same for a file given twice and for a
        // damaged one: told apart here.
        if (struct stat st {}; stat(file.c_str(), &st) == 0) {
            const std::pair<dev_t, ino_t> id{st.st_dev, st.st_ino};
            if (std::find(seen.begin(), seen.end(), id) != seen.end())
                return refuse("the user dictionary " + file + " is given twice");
            seen.push_back(id);
        }
        std::unique_ptr<char, decltype(&free)> full(realpath(file.c_str(), nullptr), &free);
        if (!full) return refuse("cannot read the user dictionary " + file + ": " + std::strerror(errno));
        int32_t id = 0;
        const int32_t rc = TtsLoadUsrDict(instance, &id, full.get());
        // The server answers -24 for a damaged dictionary too: one that
        // starts as a compiled dictionary does is taken for damaged.
        if (rc == TTS_ERR_USRDICT_LOAD || (rc == TTS_ERR_BAD_USRDICT_FORMAT && looksCompiled(full.get())))
            return refuse("cannot load the user dictionary " + file + ": it is damaged (vcdict info " + file +
                          " names the fault; vcdict compile makes it again from its source)");
        if (rc == TTS_ERR_BAD_USRDICT || rc == TTS_ERR_NO_FILE || rc == TTS_ERR_BAD_USRDICT_FORMAT)
            return refuse(file + " is not a compiled user dictionary of " + language +
                          " (vcdict info shows its language; vcdict compile SOURCE makes one)");
        if (rc != 0) return failKit(instance, "loading the user dictionary " + file, rc);
    }
    return 0;
}

// A language the server cannot select (it has no voice) is transcribed by
// vctext beside this program, which runs the engine on its own.
int transcribeWithoutVoice(const std::string& code, const vcsay::Options& o, const std::string& input) {
    std::unique_ptr<char, decltype(&free)> self(realpath("/proc/self/exe", nullptr), &free);
    std::string program = self ? self.get() : "";
    program = program.substr(0, program.rfind('/') + 1) + "vctext";
    std::vector<std::string> args = {program, "-l", code};
    for (const std::string& d : o.dictionaries) args.insert(args.end(), {"-d", d});
    FILE* in = std::tmpfile();
    FILE* err = std::tmpfile();
    int out[2] = {-1, -1};
    if (!in || !err || pipe(out) != 0 || std::fwrite(input.data(), 1, input.size(), in) != input.size() ||
        std::fflush(in) != 0 || std::fseek(in, 0, SEEK_SET) != 0) {
        if (in) std::fclose(in);
        if (err) std::fclose(err);
        return failKit(0, "starting vctext", TTS_ERR_INTERNAL);
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fileno(in), 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, fileno(err), 2);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    std::string lines;
    char buffer[4096];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        lines.append(buffer, size_t(n));
    }
    close(out[0]);
    int status = 0;
    const bool ran = spawned == 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status);
    std::string notes;
    std::fseek(err, 0, SEEK_SET);
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, err)) > 0;) notes.append(buffer, n);
    std::fclose(in);
    std::fclose(err);
    if (spawned != 0) return refuse("cannot run " + program + " to transcribe a language without voice: " +
                                    std::strerror(spawned));
    if (!ran || WEXITSTATUS(status) != 0) {
        // Its lines are vcsay's own to the user, with its exit status.
        for (size_t at = 0; (at = notes.find("vctext: ", at)) != std::string::npos;)
            if (at == 0 || notes[at - 1] == '\n') notes.replace(at, 8, "vcsay: ");
            else at += 8;
        std::fputs(notes.c_str(), stderr);
        return ran ? WEXITSTATUS(status) : 1;
    }
    std::printf("%s\n", vcsay::UnitsTranscription(lines).c_str());
    return 0;
}

int applySettings(int32_t instance, const vcsay::Options& o) {
    if (o.rate == -1 && o.pitch == -1 && o.volume == -1) return 0;
    const int32_t rc = TtsSetSpeechMode(instance, 0, o.volume, -1, o.rate, o.pitch, -1, -1);
    return rc == 0 ? 0 : failKit(instance, "TtsSetSpeechMode", rc);
}

// Everything after the instance is open: language, voice, then the job.
int run(int32_t instance, const TtsSysInfo& sys, const vcsay::Options& o, const std::u16string& t,
        const std::string& input) {
    const TtsSysEngineRow* row = vcsay::FindEngine(sys, o.language);
    // Without -l the speech is American English or nothing: never another
    // language the user did not ask for.
    if (!row && o.language.empty())
        return failKitText("American English is not installed, or the server refused its engine (its trace "
                           "says why); installed: " + installedLanguages(sys) + " (give one with -l)");
    if (!row)
        return refuse("unknown language \"" + vcsay::Shown(o.language, 40) + "\"; installed: " +
                      installedLanguages(sys));
    const std::string language = FieldText(row->language);
    g_language = language;
    // Asked before the engine is selected: an engine without a voice font
    // cannot be selected.
    TtsVoiceInfo voices;
    std::memset(&voices, 0, sizeof voices);
    int32_t rc = TtsGetVoiceInfoEx(row->index, &voices);
    if (rc != 0) return failKit(instance, "TtsGetVoiceInfoEx", rc);
    const std::vector<TtsVoiceEntry> named = namedVoices(voices);
    // A voice that is not there fails whatever the job, a transcription too.
    int32_t voice = 0;
    if (!o.voice.empty()) {
        std::string names;
        for (const TtsVoiceEntry& v : named) {
            if (strcasecmp(FieldText(v.name).c_str(), o.voice.c_str()) == 0) voice = v.number;
            names += (names.empty() ? "" : ", ") + FieldText(v.name);
        }
        if (voice == 0)
            return refuse("no voice \"" + vcsay::Shown(o.voice, 40) + "\" for " + language + "; its voices: " +
                          (names.empty() ? "none" : names));
    }
    if (named.empty()) {
        const std::string code = vcsay::CodeOfLanguage(language);
        if (o.phonetic && !code.empty()) {
            for (const std::string& file : o.dictionaries)
                if (const std::string why = dictionaryPathRefusal(file); !why.empty()) return refuse(why);
            return transcribeWithoutVoice(code, o, input);
        }
        return refuse(language + " has no voice, so it cannot be spoken; vcsay -p -l " +
                      (code.empty() ? o.language : code) + " prints its transcription");
    }
    if (o.phonetic) {
        rc = TtsSelectEngine(instance, row->index, 1);
        if (rc != 0) return failKit(instance, "TtsSelectEngine", rc);
        if (const int s = loadDictionaries(instance, language, o.dictionaries)) return s;
        return transcribe(instance, t);
    }
    rc = TtsSelectEngine(instance, row->index, 1);
    if (rc != 0) return failKit(instance, "TtsSelectEngine", rc);
    if (voice != 0 && (rc = TtsSelectVoice(instance, voice)) != 0) return failKit(instance, "TtsSelectVoice", rc);
    if (const int s = loadDictionaries(instance, language, o.dictionaries)) return s;
    if (const int s = applySettings(instance, o)) return s;
    // The voices' own rate, so that the file says what the samples are.
    int32_t code = kVoiceRateCode;
    if (TtsSetFreq(instance, kVoiceRateCode) != 0 && TtsGetFreq(instance, &code) != 0) code = kVoiceRateCode;
    g_words.rate = vcsay::RateOfFrequencyCode(code);
    g_words.text = &t;
    if (o.output.empty()) {
        std::string name = FieldText(named[0].name);
        for (const TtsVoiceEntry& v : named)
            if (v.number == voice) name = FieldText(v.name);
        std::fprintf(stderr, "vcsay: speaking %s with the voice %s\n", language.c_str(), name.c_str());
        return speak(instance, t, o.marks);
    }
    g_output = o.output;
    return writeFile(instance, t, o.output, o.marks);
}

// The registry file the library reads; false when it cannot be told.
bool registryPath(std::string* file) {
    if (const char* env = std::getenv("VC_REGISTRY"); env && *env) {
        *file = env;
        return true;
    }
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&TtsInitialize), &info) || !info.dli_fname) return false;
    std::unique_ptr<char, decltype(&free)> lib(realpath(info.dli_fname, nullptr), &free);
    if (!lib) return false;
    const std::string path = lib.get();
    *file = path.substr(0, path.rfind('/') + 1) + "registry.reg";
    return true;
}

// A registry that does not exist makes every call fail as if no server were
// installed: named before anything else is tried.
bool registryMissing(std::string* file) {
    if (!registryPath(file)) return false;
    struct stat st;
    return stat(file->c_str(), &st) != 0;
}

// A registry that is there but cannot serve: the library would only say
// that the server could not start.
bool registryUnusable(std::string* file, std::string* why) {
    struct stat st {};
    if (!registryPath(file) || stat(file->c_str(), &st) != 0) return false;
    if (S_ISDIR(st.st_mode))
        *why = "it is a folder; point VC_REGISTRY at the kit's registry.reg";
    else if (!S_ISREG(st.st_mode))
        *why = "it is not a regular file";
    else if (st.st_size == 0)
        *why = "it is empty; set the kit up with bash scripts/run.sh";
    else if (st.st_uid != geteuid() && st.st_uid != 0)
        *why = "it belongs to another user (uid " + std::to_string(st.st_uid) +
               "), who can change the modules it names; use a registry of your own (VC_REGISTRY) or root's";
    else if (st.st_mode & (S_IWGRP | S_IWOTH))
        *why = "other users can change it, and it names the modules that are loaded (chmod go-w " + *file + ")";
    return !why->empty();
}

template <class F>
int withInstance(F body) {
    if (std::string registry; registryMissing(&registry))
        return failKitText("the registry " + registry +
                           " does not exist: set the kit up with bash scripts/run.sh, or point VC_REGISTRY at "
                           "the kit's registry.reg");
    if (std::string registry, why; registryUnusable(&registry, &why))
        return failKitText("the registry " + registry + " cannot be used: " + why);
    int32_t instance = 0;
    TtsSysInfo sys;
    std::memset(&sys, 0, sizeof sys);
    HeldBackErrors held;
    int32_t rc = TtsInitialize(&instance, 0, &sys);
    std::string said = held.release();
    // The registry's own reason is the cause of what follows it: one line.
    if (rc != 0) {
        const size_t at = said.rfind("registry: ", 0) == 0 ? 0 : said.find("\nregistry: ");
        if (at != std::string::npos) {
            const size_t from = at == 0 ? 0 : at + 1;
            said = "vcsay: " + said.substr(from, said.find('\n', from) - from) + "\n";
        }
    }
    std::fputs(said.c_str(), stderr);
    if (rc != 0) return said.empty() ? failKit(0, "TtsInitialize", rc) : 1;
    const int status = body(instance, sys);
    rc = TtsUninitialize(instance);
    if (rc != 0 && status == 0) return failKit(instance, "TtsUninitialize", rc);
    return status;
}

int run(int argc, char** argv) {
    vcsay::Options o;
    std::string error;
    if (!vcsay::ParseArgs(argc, argv, &o, &error)) return refuse(error + "; vcsay --help shows the options");
    if (o.help) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (o.version) {
        std::printf("vcsay %s (Vocantra text-to-speech kit)\n", VC_VERSION);
        return 0;
    }

    if (o.list) return withInstance([](int32_t, const TtsSysInfo& sys) { return listEngines(sys); });
    // Only a file can take the WAV: it is written beside the path and
    // renamed over it, which a device, a FIFO or standard output cannot be.
    if (o.output == "-" || vcsay::IsStandardStream(o.output))
        return refuse("-o takes a file name; vcsay cannot write speech to standard output");
    if (struct stat st {}; !o.output.empty() && stat(o.output.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
        return refuse(vcsay::OutputRefusal(o.output, plat::ReplacingFile::kNotRegular));
    // Nothing the run reads is written over.
    std::vector<vcsay::ReadFile> reads;
    if (o.haveFile)
        reads.push_back({"the text file", o.file});
    else if (o.words.empty())
        reads.push_back({"standard input", "", 0});
    for (const std::string& d : o.dictionaries) reads.push_back({"the user dictionary", d});
    if (std::string registry; registryPath(&registry)) reads.push_back(vcsay::RegistryRead(registry));
    if (const std::string why = vcsay::OutputIsInput(o.output, reads); !why.empty()) return refuse(why);
    std::string input;
    if (!readText(o, &input, &error)) return refuse(error);
    std::u16string t;
    size_t bad = 0;
    if (!vcsay::Utf8ToUtf16(input, &t, &bad)) {
        char byte[8];
        std::snprintf(byte, sizeof byte, "0x%02X", static_cast<unsigned char>(input[bad]));
        return refuse("the text is not UTF-8: byte " + std::string(byte) + " at offset " + std::to_string(bad));
    }
    if (!t.empty() && t[0] == 0xFEFF) t.erase(0, 1);
    // A zero character reads as a blank, as the library reads it in a text,
    // whatever the text is made into.
    std::replace(t.begin(), t.end(), u'\0', u' ');
    std::replace(input.begin(), input.end(), '\0', ' ');
    if (vcsay::IsBlank(t)) return refuse("the text is empty");
    // The library hands a text to the server in one message.
    if (!o.phonetic && t.size() > kMaxSpokenText)
        return refuse("the text has " + std::to_string(t.size()) + " characters; vcsay speaks at most " +
                      std::to_string(kMaxSpokenText) + " (about 8 MB of text) in one run: split it");
    return withInstance([&](int32_t instance, const TtsSysInfo& sys) { return run(instance, sys, o, t, input); });
}

}  // namespace

int main(int argc, char** argv) try {
    // A file being written goes when a signal ends the run: the path keeps
    // what it held.
    plat::InterruptCleanup::coverEveryFile();
    const int status = run(argc, argv);
    // Lines that never reached standard output (a full disk) fail the run.
    if (const std::string why = vcsay::StandardOutputFailure(g_words.stdoutError); !why.empty() && status == 0) {
        vcsay::PrintLine("vcsay", why);
        return 1;
    }
    return status;
} catch (const std::exception& e) {
    vcsay::PrintLine("vcsay", e.what());
    return 1;
}
