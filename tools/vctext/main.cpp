// vctext [-l LANGUAGE] [-d DICTIONARY]... [--cp1252] [-o FILE.wav] ["text"]:
// prints the units of the text (or of standard input) as the language's
// engine cuts, transcribes and marks them, each as soon as the engine has
// it; -o writes the speech to a WAV file.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <iterator>
#include <string>

#include "platform/module.h"
#include "vctext.h"
#include "wav_file.h"

namespace {

const char* const kUsage =
    "usage: vctext [-l LANGUAGE] [-d USER_DICTIONARY]... [--cp1252] [-o FILE.wav] [TEXT]\n"
    "Prints each unit of the text as the language's engine cuts, transcribes and marks it.\n"
    "  -l LANGUAGE  ENU (American English, the default), ITI, SWS, FRF, GED, SPE or DUB\n"
    "  -d FILE      loads a compiled user dictionary (vcdict compile); may be repeated\n"
    "  --cp1252     the text is Windows-1252, not UTF-8\n"
    "  -o FILE.wav  writes the speech (16-bit mono, 11025 Hz) to FILE.wav\n"
    "  -h, --help   prints this help\n"
    "  TEXT         the text; without it, standard input\n";

int usage() {
    fputs(kUsage, stderr);
    return 2;
}

void write(FILE* f, const std::string& s) {
    fwrite(s.data(), 1, s.size(), f);
    fflush(f);
}

}  // namespace

int main(int argc, char** argv) {
    vctext::Options options;
    options.utf8 = true;  // what terminals and files hold here
    std::string text, wav;
    bool haveText = false;
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "-h") == 0 || strcmp(argv[i], "--help") == 0) {
            fputs(kUsage, stdout);
            return 0;
        }
        if (strcmp(argv[i], "-l") == 0 || strcmp(argv[i], "-d") == 0) {
            if (i + 1 >= argc) return usage();
            (argv[i][1] == 'l' ? options.language : options.dictionaries.emplace_back()) = argv[i + 1];
            ++i;
        } else if (strcmp(argv[i], "-o") == 0) {
            if (i + 1 >= argc || !*argv[i + 1]) return usage();
            wav = argv[++i];
        } else if (strcmp(argv[i], "--cp1252") == 0) {
            options.utf8 = false;
        } else if (argv[i][0] == '-' && argv[i][1] != '\0') {
            return usage();
        } else {
            if (haveText) text += ' ';
            text += argv[i];
            haveText = true;
        }
    }
    if (!haveText) text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    // The stand-ins live beside the program.
    const std::string self = plat::modulePathOf(reinterpret_cast<const void*>(&usage));
    const std::string standin = self.substr(0, self.rfind('/') + 1) + "standin/vcstandin.so";
    if (FILE* f = fopen(standin.c_str(), "rb")) {
        fclose(f);
        options.standin = standin;
    }
    vctext::Output output{[](const std::string& s) { write(stdout, s); },
                          [](const std::string& s) { write(stderr, s); }};
    vctext::WavFile file;
    if (!wav.empty()) {
        if (!file.open(wav)) {
            fprintf(stderr, "vctext: cannot write %s: %s\n", wav.c_str(), strerror(errno));
            return 1;
        }
        output.pcm = [&file](const int16_t* s, size_t n) { file.add(s, n); };
    }
    int rc = vctext::Run(options, text, output);
    if (!wav.empty() && !file.close()) {
        fprintf(stderr, "vctext: cannot write %s\n", wav.c_str());
        rc = 1;
    }
    return rc;
}
