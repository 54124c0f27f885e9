// vcdict: the user dictionary tool.
//   vcdict compile SOURCE DICT [-n MAX]   text source -> compiled dictionary
//   vcdict dump DICT [SOURCE]             compiled dictionary -> text source
//   vcdict info DICT                      what the dictionary says of itself
// Text is UTF-8 by default and converted to and from the engine's
// Windows-1252; --raw passes the bytes as they are.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "textcode/cp1252.h"
#include "udict/edit.h"
#include "udict/error.h"
#include "udict/loader.h"
#include "udict/writer.h"

namespace {

const char kHelp[] =
    "usage: vcdict compile SOURCE DICT [-n MAX] [--raw]\n"
    "       vcdict dump DICT [SOURCE] [--raw]\n"
    "       vcdict info DICT\n"
    "\n"
    "compile  compiles a text source into a dictionary file (-n: keep at most MAX\n"
    "         entries; 0, the default, keeps them all)\n"
    "dump     writes a dictionary back as text source (to standard output\n"
    "         without SOURCE)\n"
    "info     shows name, language, date, description, entries and longest word\n"
    "\n"
    "Text is UTF-8 (a byte-order mark is skipped) and is stored as Windows-1252;\n"
    "--raw takes and gives the bytes unchanged. Paths of dictionaries that are\n"
    "loaded (dump, info, vctext -d) are at most 84 characters long.\n"
    "\n"
    "A source has a [Header] section and a [Data] section; each data line is a\n"
    "word (1 to 40 characters, no blanks), blanks, and its transcription:\n"
    "\n"
    "  [Header]\n"
    "  Dictionary Name=Trade words\n"
    "  Language=English\n"
    "  Data Type=ANSI\n"
    "  Description=Names of our products\n"
    "  [Data]\n"
    "  Vocantra  /+v@'kAn.tr@\n"
    "  blorf     /+'blOrf\n"
    "\n"
    "A transcription that begins with a slash and one of > + ~ is a marked\n"
    "transcription; a line \"/~ more\" continues the one before it.\n";

int fail(const std::string& file, const std::string& why) {
    fprintf(stderr, "vcdict: %s: %s\n", file.c_str(), why.c_str());
    return 1;
}

int failCode(const std::string& file, int code) {
    return fail(file, std::string(UDctErrorText(code)) + " (" + std::to_string(code) + ")");
}

using textcode::appendUtf8;
using textcode::toCp1252;

// Decodes one UTF-8 character at text[*i]; false for a malformed one.
bool nextUtf8(const std::string& text, size_t* i, char32_t* u) {
    size_t n = 0;
    if (!textcode::decodeUtf8(text, *i, u, &n)) return false;
    *i += n;
    return true;
}

// UTF-8 to Windows-1252; on failure *why names the line.
bool fromUtf8(const std::string& text, std::string* out, std::string* why) {
    size_t i = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    int line = 1;
    while (i < text.size()) {
        const size_t at = i;
        char32_t u = 0;
        if (!nextUtf8(text, &i, &u)) {
            *why = "line " + std::to_string(line) + ": not UTF-8 (byte offset " + std::to_string(at) +
                   "; use --raw for Windows-1252 text)";
            return false;
        }
        char c = 0;
        if (!toCp1252(u, &c)) {
            char name[16];
            snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(u));
            *why = "line " + std::to_string(line) + ": the character " + name + " has no Windows-1252 form";
            return false;
        }
        if (c == '\n') ++line;
        *out += c;
    }
    return true;
}

// Windows-1252 to UTF-8, CR LF line ends to LF.
std::string toUtf8(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        appendUtf8(out, textcode::fromCp1252(b));
    }
    return out;
}

bool readAll(const std::string& path, std::string* out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream s;
    s << in.rdbuf();
    *out = s.str();
    return !in.bad();
}

// A private temporary file, removed when it goes.
struct TempFile {
    std::string path;
    TempFile() {
        std::error_code ec;
        std::string dir = std::filesystem::temp_directory_path(ec).string();
        if (ec || dir.empty()) dir = "/tmp";
        std::string name = dir + "/vcdict-XXXXXX";
        const int fd = mkstemp(name.data());
        if (fd >= 0) {
            close(fd);
            path = name;
        }
    }
    ~TempFile() {
        if (!path.empty()) unlink(path.c_str());
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
};

bool writeAll(const std::string& path, const std::string& data) {
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = fwrite(data.data(), 1, data.size(), f) == data.size();
    return fclose(f) == 0 && ok;
}

// Loads a compiled dictionary; 0 and *id, or the exit status after a message.
int load(const std::string& dict, int16_t* id) {
    if (dict.size() > static_cast<size_t>(kUDctMaxPath))
        return fail(dict, "a loaded dictionary's path is at most " + std::to_string(kUDctMaxPath) + " characters");
    const UDctError r = UDctLoad(nullptr, dict.c_str(), 0, id);
    return r < 0 ? failCode(dict, r) : 0;
}

int compile(const std::string& source, const std::string& dict, int32_t max, bool raw) {
    std::string text;
    if (!readAll(source, &text)) return fail(source, std::string("cannot read: ") + strerror(errno));
    std::string bytes, why;
    if (raw)
        bytes = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? text.substr(3) : text;
    else if (!fromUtf8(text, &bytes, &why))
        return fail(source, why);
    TempFile tmp;
    if (tmp.path.empty() || !writeAll(tmp.path, bytes)) return fail(source, "cannot make a temporary file");
    const UDctError r = UDctCompile(nullptr, tmp.path.c_str(), dict.c_str(), max);
    if (r != kUDctOk) return failCode(r == kUDctOpenError || r == kUDctBadFormat ? source : dict, r);
    return 0;
}

// A source without a data type is stored with the library's placeholder,
// which the user never wrote: the dump leaves it out again.
void dropDefaultDataType(std::string* text) {
    for (const char* line : {"\nData Type=mamaANSI\r\n", "\nData Type=mamaANSI\n"})
        if (const size_t at = text->find(line); at != std::string::npos) {
            text->erase(at + 1, strlen(line) - 1);
            return;
        }
}

int dump(const std::string& dict, const std::string& source, bool raw) {
    int16_t id = 0;
    if (int s = load(dict, &id)) return s;
    TempFile tmp;
    UDctError r = tmp.path.empty() ? kUDctOpenError : UDctSave(nullptr, id, tmp.path.c_str(), 1);
    UDctFreeDict(nullptr, id);
    if (r != kUDctOk) return failCode(dict, r);
    std::string text;
    if (!readAll(tmp.path, &text)) return fail(dict, "cannot read the text it was saved as");
    dropDefaultDataType(&text);
    if (!raw) text = toUtf8(text);
    if (source.empty()) {
        fwrite(text.data(), 1, text.size(), stdout);
        return fflush(stdout) == 0 ? 0 : fail("standard output", strerror(errno));
    }
    return writeAll(source, text) ? 0 : fail(source, std::string("cannot write: ") + strerror(errno));
}

int info(const std::string& dict) {
    int16_t id = 0;
    if (int s = load(dict, &id)) return s;
    UDctInfo in{};
    const UDctError r = UDctGetInfo(nullptr, id, &in);
    UDctFreeDict(nullptr, id);
    if (r != kUDctOk) return failCode(dict, r);
    auto text = [](const char* field, size_t n) { return toUtf8(std::string(field, strnlen(field, n))); };
    printf("name: %s\nlanguage: %s\ndate: %s\ndescription: %s\nentries: %d\nlongest word: %d\n",
           text(in.name, sizeof in.name).c_str(), text(in.language, sizeof in.language).c_str(),
           text(in.date, sizeof in.date).c_str(), text(in.description, sizeof in.description).c_str(),
           static_cast<int>(in.entryCount), static_cast<int>(in.maxLength));
    return 0;
}

int usage() {
    fputs(kHelp, stderr);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args;
    bool raw = false;
    long max = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            fputs(kHelp, stdout);
            return 0;
        }
        if (a == "--raw") {
            raw = true;
        } else if (a == "-n") {
            char* end = nullptr;
            if (i + 1 >= argc) return usage();
            errno = 0;
            max = strtol(argv[++i], &end, 10);
            if (errno || *end || end == argv[i] || max < 0 || max > kUDctMaxEntries) {
                fprintf(stderr, "vcdict: -n takes a number of entries from 0 to %d\n", kUDctMaxEntries);
                return 1;
            }
        } else if (a.size() > 1 && a[0] == '-') {
            return usage();
        } else {
            args.push_back(a);
        }
    }
    if (args.empty()) return usage();
    const std::string& cmd = args[0];
    if (cmd == "compile" && args.size() == 3) return compile(args[1], args[2], static_cast<int32_t>(max), raw);
    if (cmd == "dump" && (args.size() == 2 || args.size() == 3))
        return dump(args[1], args.size() == 3 ? args[2] : "", raw);
    if (cmd == "info" && args.size() == 2) return info(args[1]);
    return usage();
}
