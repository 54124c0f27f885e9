// vctext [-l LANGUAGE] [-d DICTIONARY]... [--cp1252] [-o FILE.wav] ["text"]:
// prints the units of the text (or of standard input) as the language's
// engine cuts, transcribes and marks them, each as soon as the engine has
// it; -o writes the speech to a WAV file.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "platform/registry.h"
#include "say_core.h"
#include "vctext.h"
#include "wav_file.h"

namespace {

const char* const kUsage =
    "usage: vctext [-l LANGUAGE] [-d USER_DICTIONARY]... [--cp1252] [-o FILE.wav] [TEXT]\n"
    "Prints each unit of the text as the language's engine cuts, transcribes and marks it.\n"
    "  -l LANGUAGE  a code (ENU, ITI, SWS, FRF, GED, SPE, DUB), an ISO code (en, it,\n"
    "               sv, fr, de, es, nl) or a name (English, \"Belgian Dutch\");\n"
    "               American English by default\n"
    "  -d FILE      loads a compiled user dictionary (vcdict compile); may be repeated\n"
    "  --cp1252     the text is Windows-1252, not UTF-8\n"
    "  -o FILE.wav  writes the speech (16-bit mono, 11025 Hz) to FILE.wav\n"
    "  -h, --help   prints this help; --version prints the version\n"
    "  --           ends the options: what follows is text, \"-\" at its start or not\n"
    "  TEXT         the text; without it, standard input\n"
    "Exit status: 0 done, 1 the kit failed, 2 a command line, file or text that\n"
    "cannot be used.\n";

int refuse(const std::string& why) {
    vcsay::PrintLine("vctext", why + "; vctext --help shows the options");
    return 2;
}

// A failure of the run's own: one line, and the exit status given.
int say(const std::string& line, int status) {
    vcsay::PrintLine("vctext", line);
    return status;
}

// Nothing but blanks and controls (a byte-order mark among them) in the
// text as it is read: UTF-8, or the engine's Windows-1252.
bool blankText(const std::string& text, bool utf8) {
    std::u16string wide;
    size_t bad = 0;
    if (utf8) {
        // Text that is not UTF-8 is named as such by the run.
        if (!vcsay::Utf8ToUtf16(text, &wide, &bad)) return false;
    } else {
        // The letters and signs the code has at 0x80 to 0x9F are no controls.
        for (unsigned char c : text) wide += c >= 0x80 && c <= 0x9F ? u'x' : char16_t(c);
    }
    return vcsay::IsBlank(wide);
}

// errno of the first write to standard output that failed.
int g_stdoutError = 0;

void write(FILE* f, const std::string& s) {
    errno = 0;
    const bool ok = fwrite(s.data(), 1, s.size(), f) == s.size() && fflush(f) == 0;
    if (!ok && f == stdout && !g_stdoutError) g_stdoutError = errno;
}

int run(int argc, char** argv) {
    vctext::Options options;
    options.utf8 = true;  // what terminals and files hold here
    std::string text, wav;
    bool haveText = false, textOnly = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (textOnly) {
            if (haveText) text += ' ';
            text += a;
            haveText = true;
            continue;
        }
        if (a == "--") {
            textOnly = true;  // what follows is text, "-" at its start or not
            continue;
        }
        if (a == "-h" || a == "--help") {
            fputs(kUsage, stdout);
            return 0;
        }
        if (a == "--version") {
            printf("vctext %s (Vocantra text-to-speech kit)\n", VC_VERSION);
            return 0;
        }
        if (a == "-l" || a == "-d" || a == "-o") {
            if (i + 1 >= argc || !*argv[i + 1]) return refuse(a + " needs a value");
            const std::string v = argv[++i];
            if (a == "-l") {
                // The names vcsay takes: a code, an ISO code or a name.
                const std::string code = vcsay::CodeOfLanguage(vcsay::LanguageOfArgument(v));
                options.language = code.empty() ? v : code;
            } else if (a == "-d") {
                options.dictionaries.push_back(v);
            } else {
                wav = v;
            }
        } else if (a == "--cp1252") {
            options.utf8 = false;
        } else if (a.size() > 1 && a[0] == '-') {
            return refuse("unknown option " + vcsay::Shown(a));
        } else {
            if (haveText) text += ' ';
            text += a;
            haveText = true;
        }
    }
    if (wav == "-" || (!wav.empty() && vcsay::IsStandardStream(wav))) return refuse("-o takes a file name; vctext cannot write speech to standard output");
    // Nothing the run reads is written over.
    std::vector<vcsay::ReadFile> reads;
    if (!haveText) reads.push_back({"standard input", "", 0});
    for (const std::string& d : options.dictionaries) reads.push_back({"the user dictionary", d});
    reads.push_back(vcsay::RegistryRead(plat::registryFile()));
    if (const std::string why = vcsay::OutputIsInput(wav, reads); !why.empty()) return say(why, 2);
    if (!haveText) text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    // A zero byte reads as a blank, as the manager library reads it.
    std::replace(text.begin(), text.end(), '\0', ' ');
    if (blankText(text, options.utf8)) return say("the text is empty", 2);
    options.standin = vctext::StandinBesideProgram();
    vctext::Output output{[](const std::string& s) { write(stdout, s); },
                          [](const std::string& s) { write(stderr, s); }};
    vctext::WavFile file;
    if (!wav.empty()) {
        if (!file.open(wav)) return say(vcsay::OutputRefusal(wav, file.opened()), 2);
        output.pcm = [&file](const int16_t* s, size_t n) { file.add(s, n); };
    }
    int rc = vctext::Run(options, text, output);
    if (wav.empty()) return rc;
    // Only a whole new file takes the place of what was at the path.
    if (rc != 0) {
        file.abandon();
        return rc;
    }
    if (file.tooLong()) {
        file.abandon();
        return say("the speech of the text is longer than a WAV file can hold (4 GiB): " + wav + " is not written", 2);
    }
    if (!file.close()) {
        const int err = file.error();
        return say("cannot write " + wav + ": " + (err ? std::strerror(err) : "the file could not be put in place"), 1);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) try {
    // A file being written goes when a signal ends the run: the path keeps
    // what it held.
    plat::InterruptCleanup::coverEveryFile();
    const int status = run(argc, argv);
    // Lines that never reached standard output (a full disk) fail the run.
    if (const std::string why = vcsay::StandardOutputFailure(g_stdoutError); !why.empty() && status == 0)
        return say(why, 1);
    return status;
} catch (const std::exception& e) {
    vcsay::PrintLine("vctext", e.what());
    return 1;
}
