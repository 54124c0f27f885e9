// A SAPI application in one program: makes the engine through the COM-lite
// from the registry, lists its modes, selects one with a recording audio
// destination, registers a notification sink, speaks the text of its command
// line and prints every notification as it comes, then the bytes written.
//
//   vcsapihost [--module PATH] [--manager PATH] [--mode N] [--untagged]
//              [--pause-at BYTES] [--reset-at BYTES] [--release-at BYTES]
//              [--out FILE] [--wav FILE] [--lexicon [SET:]WORD=PRONUNCIATION]... TEXT
//
// --module registers the engine module first; the manager library (whose
// window layer is pumped) is --manager, VC_SAPI_MANAGER, or libVCMGR10.so
// beside the module. The --*-at options act once that many bytes have
// played. With a test manager library, its own record of the text and PCM
// is compared with what arrived. --wav writes what arrived as a WAV file in
// the format the destination accepted. Each --lexicon adds the word to the
// mode's lexicon in character set SET (0 plain, the default; 1 IPA; 2 the
// engine's phonetic code) before speaking, reads it back in that set,
// removes it and reads again.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "host.h"
#include "platform/codepage.h"
#include "platform/com.h"
#include "platform/module.h"

using namespace sapihost;

namespace {

// Every report line goes to g_out. main points it at the --out file before run starts and closes
// that file afterwards. g_outLock serializes the writes so that lines from the notification sinks
// and from the pump loop never interleave.
FILE* g_out = stdout;
std::mutex g_outLock;

// The line is flushed at once. Output therefore shows events in the order they happened, even when
// the run ends by timeout or is cut short.
void say(const std::string& line) {
    std::lock_guard<std::mutex> g(g_outLock);
    std::fprintf(g_out, "%s\n", line.c_str());
    std::fflush(g_out);
}

// Bytes below 0x20 and from 0x7F up become \xHH with two uppercase hex digits; all other bytes
// pass through unchanged. For example "a\nb" becomes "a\x0Ab", so the manager's text can be
// printed on one line.
std::string printable(const std::string& s) {
    std::string out;
    for (unsigned char c : s) {
        if (c < 0x20 || c >= 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// Counts at most 262 code units, stopping at the first zero. It converts them through the ANSI
// code page into a zeroed 600-byte buffer and writes at most 599 bytes, so the last byte stays
// zero and the result is always terminated.
std::string narrow(const char16_t* s) {
    char out[600] = {};
    int32_t n = 0;
    while (s[n] && n < 262) ++n;
    plat::WideCharToMultiByte(plat::CP_ACP, 0, s, n, out, sizeof out - 1, nullptr, nullptr);
    return out;
}

// Prints the code as eight uppercase hex digits. The cast to uint32_t shows a failure code in its
// unsigned form, so -1 prints as 0xFFFFFFFF and S_OK as 0x00000000.
std::string hresult(HRESULT rc) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<uint32_t>(rc));
    return text;
}

// Prints one line for each attribute change, audio start and audio stop. Visual returns S_OK
// without printing, so those per-frame events do not flood the report.
class PrintingNotifySink final : public Counted<sapi::ITTSNotifySinkW> {
public:
    PrintingNotifySink() : Counted(sapi::IID_ITTSNotifySinkW) {}
    HRESULT AttribChanged(uint32_t a) override { return note("AttribChanged " + std::to_string(a)); }
    HRESULT AudioStart(uint64_t) override { return note("AudioStart"); }
    HRESULT AudioStop(uint64_t) override { return note("AudioStop"); }
    HRESULT Visual(uint64_t, char16_t, uint16_t, uint32_t, sapi::TTSMOUTH*) override { return plat::S_OK; }

private:
    HRESULT note(const std::string& line) {
        say(line);
        return plat::S_OK;
    }
};

// Reports buffer events. TextDataDone also sets done, which the pump predicate in run polls to end
// the loop. BookMark prints the audio's played byte count beside the engine's time so the two can
// be compared. The audio pointer is stored without AddRef.
class PrintingBufSink final : public Counted<sapi::ITTSBufNotifySink> {
public:
    explicit PrintingBufSink(RecordingAudio* audio) : Counted(sapi::IID_ITTSBufNotifySink), audio_(audio) {}
    HRESULT TextDataDone(uint64_t, uint32_t flags) override {
        done = true;
        say("TextDataDone " + std::to_string(flags));
        return plat::S_OK;
    }
    HRESULT TextDataStarted(uint64_t) override {
        say("TextDataStarted");
        return plat::S_OK;
    }
    HRESULT BookMark(uint64_t time, uint32_t mark) override {
        say("BookMark " + std::to_string(mark) + " at " + std::to_string(time) + " played " +
            std::to_string(audio_->bytesPlayed()));
        return plat::S_OK;
    }
    HRESULT WordPosition(uint64_t, uint32_t bytePosition) override {
        say("WordPosition " + std::to_string(bytePosition));
        return plat::S_OK;
    }
    // Written only by TextDataDone and read by the pump loop in run.
    bool done = false;

private:
    RecordingAudio* audio_;
};

// mode counts from 1 in the order the enumerator lists the modes. tagged selects flag 1 for
// TextData. A *At value of -1 means that action is off.
struct Options {
    std::string module, manager, out, wav, text;
    std::vector<std::string> lexicon;
    int mode = 1;
    bool tagged = true;
    long pauseAt = -1, resetAt = -1, releaseAt = -1;
};

// Returns false, which makes main print usage, when an option lacks its value or has a bad one, or
// when no TEXT is left at the end. Any argument that is not a known option becomes the text, and a
// later one replaces an earlier one; a text starting with '-' is rejected. Numbers go through
// strtol unchecked, so "--pause-at x" gives 0, which pauses at once.
bool parse(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Fails when no argument follows. Otherwise it advances i past the value, so the loop
        // never sees the value as an option.
        auto value = [&](std::string& v) {
            if (i + 1 >= argc) return false;
            v = argv[++i];
            return true;
        };
        auto number = [&](long& v) {
            std::string s;
            if (!value(s)) return false;
            v = std::strtol(s.c_str(), nullptr, 10);
            return true;
        };
        // Scratch for the values of --lexicon and --mode.
        std::string mode;
        // Each branch yields true only for a bad option, and true ends the parse. --lexicon needs
        // an '=', and --mode needs atoi to give at least 1, so "--mode 0" fails. --untagged takes
        // no value and always yields false.
        if (a == "--module" ? !value(o.module)
            : a == "--manager" ? !value(o.manager)
            : a == "--out" ? !value(o.out)
            : a == "--wav" ? !value(o.wav)
            : a == "--lexicon" ? !(value(mode) && mode.find('=') != std::string::npos && (o.lexicon.push_back(mode), true))
            : a == "--mode" ? !(value(mode) && (o.mode = std::atoi(mode.c_str())) > 0)
            : a == "--pause-at" ? !number(o.pauseAt)
            : a == "--reset-at" ? !number(o.resetAt)
            : a == "--release-at" ? !number(o.releaseAt)
            : a == "--untagged" ? (o.tagged = false, false)
            : (o.text = a, !o.text.empty() && o.text[0] == '-'))
            return false;
    }
    // A run without text is a usage error, even when every option was valid.
    return !o.text.empty();
}

// Takes --manager first, then a non-empty VC_SAPI_MANAGER, then the library beside the module. For
// example "--module lib/eng.so" gives "lib/libVCMGR10.so". Without a slash in the module path,
// including when no --module is given, it gives "./libVCMGR10.so".
std::string managerPath(const Options& o) {
    if (!o.manager.empty()) return o.manager;
    if (const char* env = std::getenv("VC_SAPI_MANAGER"); env && *env) return env;
    size_t slash = o.module.rfind('/');
    return (slash == std::string::npos ? std::string(".") : o.module.substr(0, slash)) + "/libVCMGR10.so";
}

// What a test manager library made, against what arrived.
void compareWithTestManager(WindowPump& pump, RecordingAudio* audio) {
    // The report appears only when the pumped library exports both FakeMgrText and FakeMgrPcm; any
    // other manager library produces no line here.
    plat::ModuleHandle lib = pump.library();
    auto text = reinterpret_cast<int32_t (*)(char*, int32_t)>(lib ? plat::moduleSymbol(lib, "FakeMgrText") : nullptr);
    auto pcm = reinterpret_cast<int32_t (*)(uint8_t*, int32_t)>(lib ? plat::moduleSymbol(lib, "FakeMgrPcm") : nullptr);
    if (!text || !pcm) return;
    // Each export is called first with null and 0 to learn the size, then again to fill a buffer
    // of exactly that size.
    std::string t(static_cast<size_t>(text(nullptr, 0)), '\0');
    text(t.data(), static_cast<int32_t>(t.size()));
    say("manager text " + printable(t));
    std::vector<uint8_t> made(static_cast<size_t>(pcm(nullptr, 0)));
    pcm(made.data(), static_cast<int32_t>(made.size()));
    // Reports "equal" only when the length and every byte match the destination's data.
    say(std::string("manager pcm ") + (made == audio->data() ? "equal" : "different") + " " +
        std::to_string(made.size()));
}

// The output starts with as many code units as the input has bytes. A failed conversion (n of 0 or
// less) gives an empty string rather than zeros.
std::u16string wide(const std::string& s) {
    std::u16string w(s.size(), u'\0');
    const int32_t n = plat::MultiByteToWideChar(plat::CP_ACP, 0, s.data(), static_cast<int32_t>(s.size()), w.data(),
                                                static_cast<int32_t>(w.size()));
    w.resize(static_cast<size_t>(n > 0 ? n : 0));
    return w;
}

// [SET:]WORD=PRONUNCIATION through the mode's wide lexicon: added, read
// back, removed and looked for again, one line each.
void lexiconRoundTrip(sapi::ITTSCentralW* central, std::string entry) {
    // A set prefix is a single digit followed by ':' and at least one more character. "1:a=b"
    // gives set 1 and "a=b", while "12:a=b" has no prefix and stays whole as set 0. Any digit 0-9
    // passes through unchecked.
    uint32_t charSet = 0;
    if (entry.size() > 2 && entry[1] == ':' && entry[0] >= '0' && entry[0] <= '9') {
        charSet = static_cast<uint32_t>(entry[0] - '0');
        entry = entry.substr(2);
    }
    sapi::ILexPronounceW* lex = nullptr;
    // A mode without the wide lexicon interface prints its return code and skips this entry; the
    // remaining entries and the speaking still go ahead.
    if (HRESULT rc = central->QueryInterface(sapi::IID_ILexPronounceW, reinterpret_cast<void**>(&lex));
        rc != plat::S_OK) {
        say("lexicon none " + hresult(rc));
        return;
    }
    // parse admits only entries containing '=', so eq is a valid position. Everything after the
    // first '=' is the pronunciation, so "a=b=c" gives word "a" and pronunciation "b=c".
    const size_t eq = entry.find('=');
    const std::u16string word = wide(entry.substr(0, eq)), pron = wide(entry.substr(eq + 1));
    say("lexicon add " + hresult(lex->Add(charSet, word.c_str(), pron.c_str(), 0, nullptr, 0)));
    // Reads into a zeroed 1025-unit buffer and prints the pronunciation only on S_OK, through
    // narrow. The second call, after Remove, shows whether the word is really gone.
    auto get = [&] {
        char16_t out[1025] = {};
        uint32_t needed = 0, pos = 0;
        const HRESULT rc = lex->Get(charSet, word.c_str(), 0, out, 1025, &needed, &pos, nullptr, 0, nullptr);
        say("lexicon get " + hresult(rc) + (rc == plat::S_OK ? " " + narrow(out) : std::string()));
    };
    get();
    say("lexicon remove " + hresult(lex->Remove(word.c_str(), 0)));
    get();
    lex->Release();
}

// What arrived, as a WAV file in the format the destination took.
bool writeWav(const std::string& path, RecordingAudio* audio) {
    // The format is the last one the destination accepted. If it accepted none, every format field
    // stays zero in the header.
    sapi::WAVEFORMATEX f{};
    for (const FormatTry& t : audio->formatTries())
        if (t.accepted) f = t.format;
    const std::vector<uint8_t> pcm = audio->data();
    std::string h;
    auto put = [&](uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) h += static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    // The 44-byte header is little-endian: the RIFF size is 36 plus the data size, and the fmt
    // chunk is 16 bytes. For 1000 bytes of PCM the header says 1036 and 1000, and the file is 1044
    // bytes.
    const uint32_t size = static_cast<uint32_t>(pcm.size());
    h += "RIFF";
    put(36 + size, 4);
    h += "WAVEfmt ";
    put(16, 4);
    put(f.wFormatTag, 2);
    put(f.nChannels, 2);
    put(f.nSamplesPerSec, 4);
    put(f.nAvgBytesPerSec, 4);
    put(f.nBlockAlign, 2);
    put(f.wBitsPerSample, 2);
    h += "data";
    put(size, 4);
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    bool ok = std::fwrite(h.data(), 1, h.size(), file) == h.size() &&
              std::fwrite(pcm.data(), 1, pcm.size(), file) == pcm.size();
    // The fclose result counts too, so an error in flushing buffered data still reports failure.
    return std::fclose(file) == 0 && ok;
}

// Returns 2 when any setup step fails, 1 when the pump times out, and 0 when the text finished or
// the mode was released. The steps run in order: register the module, load the window layer,
// enumerate and select the mode, register the sink, run the lexicon entries, speak, then pump.
int run(const Options& o) {
    if (!o.module.empty()) {
        if (HRESULT rc = registerEngine(o.module); rc != plat::S_OK) {
            say("register failed " + hresult(rc));
            return 2;
        }
    }
    // No engine is made unless the manager library's window layer is loaded first.
    WindowPump pump(managerPath(o));
    if (!pump.api()) {
        say("no window layer in " + managerPath(o));
        return 2;
    }
    sapi::ITTSEnumW* modes = nullptr;
    if (HRESULT rc = createEngine(sapi::IID_ITTSEnumW, reinterpret_cast<void**>(&modes)); rc != plat::S_OK) {
        say("engine not made " + hresult(rc));
        return 2;
    }
    sapi::TTSMODEINFOW info{}, chosen{};
    uint32_t fetched = 0;
    int index = 0;
    // Modes are fetched one at a time and every one is printed. chosen is copied when the running
    // 1-based index equals --mode.
    while (modes->Next(1, &info, &fetched) == plat::S_OK && fetched == 1) {
        ++index;
        say("mode " + std::to_string(index) + " " + narrow(info.szModeName) + " " + plat::guidToString(info.gModeID));
        if (index == o.mode) chosen = info;
    }
    // This also covers an enumerator that lists no modes, where index stays 0.
    if (o.mode > index) {
        modes->Release();
        say("no mode " + std::to_string(o.mode));
        return 2;
    }

    // Our own reference keeps the destination alive past Select and past central's release. The
    // format tries it records are what writeWav reads later.
    auto* audio = new RecordingAudio();
    audio->AddRef();
    audio->acceptEverything();
    sapi::ITTSCentralW* central = nullptr;
    // The enumerator is released whether or not Select succeeds. On failure our audio reference is
    // dropped as well.
    HRESULT rc = modes->Select(chosen.gModeID, &central, audio->unknown());
    modes->Release();
    if (rc != plat::S_OK) {
        audio->Release();
        say("select failed " + hresult(rc));
        return 2;
    }
    say("selected " + narrow(chosen.szModeName));

    // Both sinks hold a reference from here until the end of run, after the engine is gone.
    auto* notify = new PrintingNotifySink();
    notify->AddRef();
    auto* buf = new PrintingBufSink(audio);
    buf->AddRef();
    uint32_t key = 0;
    // The result of Register is not checked. The key is printed and later passed to UnRegister,
    // but only if central is still held then.
    central->Register(notify, sapi::IID_ITTSNotifySinkW, &key);
    say("registered " + std::to_string(key));
    // Each entry is added and removed again before TextData, so the text is spoken with the
    // lexicon as it was.
    for (const std::string& entry : o.lexicon) lexiconRoundTrip(central, entry);

    std::u16string text = wide(o.text);
    // The size is in bytes with no terminator, so "hi" gives 4. Tagged text uses flag 1 and
    // untagged text uses 0.
    rc = central->TextData(0, o.tagged ? 1 : 0, sapi::SDATA{text.data(), static_cast<uint32_t>(2 * text.size())}, buf,
                           sapi::IID_ITTSBufNotifySink);
    say("TextData " + hresult(rc));

    // Each flag makes its action happen at most once, however many times the predicate runs.
    bool paused = false, resumed = false, reset = false, released = false;
    const bool finished = pump.pumpUntil(
        [&] {
            // Playback moves only when the predicate asks for it below, 2000 bytes per request.
            // Thresholds are therefore met at the first check after the count crosses them.
            const long played = static_cast<long>(audio->bytesPlayed());
            // Returning false right after the pause makes the resume happen on a later pass, so at
            // least one pump runs while the audio is paused.
            if (o.pauseAt >= 0 && !paused && played >= o.pauseAt) {
                paused = true;
                say("AudioPause " + hresult(central->AudioPause()));
                return false;
            }
            // Resume follows on the very next pass, whatever the byte count.
            if (paused && !resumed) {
                resumed = true;
                say("AudioResume " + hresult(central->AudioResume()));
            }
            if (o.resetAt >= 0 && !reset && played >= o.resetAt) {
                reset = true;
                say("AudioReset " + hresult(central->AudioReset()));
            }
            // Dropping the engine mid-speech ends the loop as finished. Because central becomes
            // null, the UnRegister and Release after the loop are skipped.
            if (o.releaseAt >= 0 && !released && played >= o.releaseAt) {
                released = true;
                central->Release();
                central = nullptr;
                say("released");
                return true;
            }
            if (buf->done) return true;
            // waitPlayed(0) is true once the last play request has finished; only then are up to
            // 2000 more bytes requested.
            if (audio->waitPlayed(0)) audio->play(2000);
            return false;
        },
        60000);
    if (central) {
        central->UnRegister(key);
        central->Release();
    }
    // The count is of bytes the engine wrote, which can exceed the bytes played.
    say("bytes written " + std::to_string(audio->data().size()));
    if (!o.wav.empty() && !writeWav(o.wav, audio)) say("cannot write " + o.wav);
    compareWithTestManager(pump, audio);
    // The destination's thread ends with it.
    audio->Release();
    notify->Release();
    buf->Release();
    // The engine module goes once nothing of it is held.
    plat::CoFreeUnusedLibraries();
    if (!finished) say("timed out");
    return finished ? 0 : 1;
}

}  // namespace

// A usage error exits with 2 before any file is opened. --out truncates the named file, and the
// file is closed after run whatever run returns.
int main(int argc, char** argv) {
    Options o;
    if (!parse(argc, argv, o)) {
        std::fprintf(stderr,
                     "usage: vcsapihost [--module PATH] [--manager PATH] [--mode N] [--untagged] [--pause-at BYTES]\n"
                     "                  [--reset-at BYTES] [--release-at BYTES] [--out FILE] [--wav FILE]\n"
                     "                  [--lexicon [SET:]WORD=PRONUNCIATION]... TEXT\n");
        return 2;
    }
    if (!o.out.empty()) {
        g_out = std::fopen(o.out.c_str(), "w");
        if (!g_out) {
            std::perror(o.out.c_str());
            return 2;
        }
    }
    int rc = run(o);
    if (g_out != stdout) std::fclose(g_out);
    return rc;
}
