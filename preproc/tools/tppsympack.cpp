// tppsympack: turns a readable symbol-word list into the 256-entry table a
// language build of the text preprocessor compiles in.
//
//   tppsympack --name SYMBOL --code LANG --out FILE.cpp LIST
//
// Each line assigns bytes: a byte or a range of bytes in hex ("A0",
// "20-7E"), then what replaces them: "keep" (the byte itself), "delete",
// "fold" (the letters the language reads in its place, each written as this
// list writes it), or a quoted string in which \xHH, \" and \\ are escapes.
// Every byte must be assigned exactly once. '#' starts a comment line.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "preproc/tpp_fold.h"

namespace {

[[noreturn]] void fail(const std::string& msg) {
    std::fprintf(stderr, "tppsympack: %s\n", msg.c_str());
    std::exit(1);
}

int hexByte(const std::string& s, int line) {
    if (s.size() != 2 || s.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        fail("line " + std::to_string(line) + ": bad byte '" + s + "'");
    return std::stoi(s, nullptr, 16);
}

std::string quoted(const std::string& s, int line) {
    if (s.size() < 2 || s.front() != '"' || s.back() != '"')
        fail("line " + std::to_string(line) + ": expected keep, delete or a quoted string");
    std::string out;
    for (size_t i = 1; i + 1 < s.size(); ++i) {
        if (s[i] != '\\') {
            out += s[i];
            continue;
        }
        if (i + 2 < s.size() && (s[i + 1] == '\\' || s[i + 1] == '"')) {
            out += s[++i];
        } else if (i + 4 < s.size() && s[i + 1] == 'x') {
            out += static_cast<char>(hexByte(s.substr(i + 2, 2), line));
            i += 3;
        } else {
            fail("line " + std::to_string(line) + ": bad escape");
        }
    }
    if (out.find('\0') != std::string::npos) fail("line " + std::to_string(line) + ": a zero byte");
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    std::string name, code, out, input;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--name" && i + 1 < argc) name = argv[++i];
        else if (a == "--out" && i + 1 < argc) out = argv[++i];
        else if (a == "--code" && i + 1 < argc) code = argv[++i];
        else input = a;
    }
    if (name.empty() || out.empty() || input.empty()) fail("usage: --name SYMBOL [--code LANG] --out FILE LIST");
    std::ifstream in(input, std::ios::binary);
    if (!in) fail("cannot read " + input);
    std::vector<int> state(256, 0);  // 0 unassigned, 1 deleted, 2 text, 3 folded
    std::vector<std::string> text(256);
    std::string line;
    int no = 0;
    while (std::getline(in, line)) {
        ++no;
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
        size_t at = line.find_first_not_of(" \t");
        if (at == std::string::npos || line[at] == '#') continue;
        line = line.substr(at);
        size_t sp = line.find_first_of(" \t");
        if (sp == std::string::npos) fail("line " + std::to_string(no) + ": nothing assigned");
        std::string range = line.substr(0, sp);
        std::string what = line.substr(line.find_first_not_of(" \t", sp));
        int lo, hi;
        if (size_t dash = range.find('-'); dash != std::string::npos) {
            lo = hexByte(range.substr(0, dash), no);
            hi = hexByte(range.substr(dash + 1), no);
        } else {
            lo = hi = hexByte(range, no);
        }
        if (hi < lo) fail("line " + std::to_string(no) + ": empty range");
        for (int b = lo; b <= hi; ++b) {
            if (state[b]) fail("line " + std::to_string(no) + ": byte " + std::to_string(b) + " assigned twice");
            if (what == "keep") {
                if (b == 0) fail("line " + std::to_string(no) + ": the zero byte cannot be kept");
                state[b] = 2;
                text[b] = std::string(1, static_cast<char>(b));
            } else if (what == "delete") {
                state[b] = 1;
            } else if (what == "fold") {
                if (code.empty()) fail("line " + std::to_string(no) + ": no --code to fold in");
                if (!TppFoldLetter(code.c_str(), static_cast<uint8_t>(b)))
                    fail("line " + std::to_string(no) + ": " + code + " reads byte " + std::to_string(b) +
                         " or has no letters for it");
                state[b] = 3;
            } else {
                state[b] = 2;
                text[b] = quoted(what, no);
                if (text[b].empty()) state[b] = 1;
            }
        }
    }
    // A folded letter becomes the entries of its letters, which must be the
    // language's own.
    for (int b = 0; b < 256; ++b) {
        if (state[b] != 3) continue;
        for (unsigned char c : std::string(TppFoldLetter(code.c_str(), static_cast<uint8_t>(b)))) {
            if (state[c] != 2) {
                char hex[8];
                std::snprintf(hex, sizeof hex, "%02X", b);
                fail(std::string("byte ") + hex + " folds to a letter that is not kept or written");
            }
            text[b] += text[c];
        }
    }
    for (int b = 0; b < 256; ++b)
        if (state[b] == 3) state[b] = 2;
    for (int b = 0; b < 256; ++b)
        if (!state[b]) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "%02X", b);
            fail(std::string("byte ") + hex + " is not assigned");
        }
    std::ostringstream os;
    os << "// Generated by tppsympack from " << input << "; do not edit.\n"
       << "extern const char* const " << name << "[256];\n"
       << "const char* const " << name << "[256] = {\n";
    for (int b = 0; b < 256; ++b) {
        os << "    ";
        if (state[b] == 1) {
            os << "nullptr";
        } else {
            os << '"';
            for (unsigned char c : text[b]) {
                if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\' && c != '?') {
                    os << c;
                } else {
                    char oct[8];
                    std::snprintf(oct, sizeof oct, "\\%03o", c);
                    os << oct;
                }
            }
            os << '"';
        }
        os << ",\n";
    }
    os << "};\n";
    std::ofstream f(out, std::ios::binary);
    f << os.str();
    if (!f) fail("cannot write " + out);
    return 0;
}
