// vctext -l CODE [-d DICTIONARY]... ["text"]: prints the units of the text
// (or of standard input) as the language's engine cuts, transcribes and
// marks them.
#include <cstdio>
#include <cstring>
#include <iostream>
#include <iterator>
#include <string>

#include "platform/module.h"
#include "vctext.h"

namespace {

int usage() {
    fprintf(stderr, "usage: vctext -l LANGUAGE [-d USER_DICTIONARY]... [TEXT]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    vctext::Options options;
    options.utf8 = true;  // what terminals and files hold here
    std::string text;
    bool haveText = false;
    for (int i = 1; i < argc; ++i) {
        if ((strcmp(argv[i], "-l") == 0 || strcmp(argv[i], "-d") == 0) && i + 1 < argc) {
            (argv[i][1] == 'l' ? options.language : options.dictionaries.emplace_back()) = argv[i + 1];
            ++i;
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
    std::string out, err;
    const int rc = vctext::Run(options, text, &out, &err);
    // Notes on stand-ins come first; the units after them.
    fwrite(err.data(), 1, err.size(), stderr);
    fflush(stderr);
    fwrite(out.data(), 1, out.size(), stdout);
    return rc;
}
