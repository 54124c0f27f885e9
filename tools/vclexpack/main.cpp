// vclexpack: packs a readable lexicon list into its lexicon file.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "lexpack.h"

int main(int argc, char** argv) {
    std::string input, output;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "-h" || a == "--help") {
            std::printf("usage: vclexpack [-o OUTPUT] INPUT\n  Writes the lexicon file (default: INPUT with .vclx).\n\n%s",
                        vclexpack::formatHelp());
            return 0;
        }
        if (a == "-o" && i + 1 < argc) output = argv[++i];
        else if (input.empty() && !a.empty() && a[0] != '-') input = a;
        else {
            std::fprintf(stderr, "usage: vclexpack [-o OUTPUT] INPUT\n");
            return 2;
        }
    }
    if (input.empty()) {
        std::fprintf(stderr, "usage: vclexpack [-o OUTPUT] INPUT\n");
        return 2;
    }
    std::ifstream in(input, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "vclexpack: cannot read %s\n", input.c_str());
        return 1;
    }
    std::stringstream text;
    text << in.rdbuf();
    vclexpack::Result r = vclexpack::pack(text.str());
    if (!r.ok) {
        std::fprintf(stderr, "%s:%s\n", input.c_str(), r.error.c_str() + 5);
        return 1;
    }
    if (output.empty()) {
        size_t dot = input.rfind('.');
        output = (dot == std::string::npos ? input : input.substr(0, dot)) + ".vclx";
    }
    std::ofstream out(output, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(r.bytes.data()), std::streamsize(r.bytes.size()));
    out.close();
    if (!out) {
        std::fprintf(stderr, "vclexpack: cannot write %s\n", output.c_str());
        return 1;
    }
    return 0;
}
