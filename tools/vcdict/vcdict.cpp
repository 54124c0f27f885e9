// vcdict: the user dictionary tool.
//   vcdict compile SOURCE DICT [-n MAX]   text source -> compiled dictionary
//   vcdict dump DICT [SOURCE]             compiled dictionary -> text source
//   vcdict info DICT                      what the dictionary says of itself
// Text is UTF-8 by default and converted to and from the engine's
// Windows-1252; --raw passes the bytes as they are.
#include <sys/stat.h>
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

#include "common/dictionary_language.h"
#include "platform/replacing_file.h"
#include "say_core.h"
#include "textcode/cp1252.h"
#include "udict/edit.h"
#include "udict/error.h"
#include "udict/loader.h"
#include "udict/writer.h"
#include "vctext.h"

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
    "  Vocantra  /+vo&U.'k@n.tR+$\n"
    "  blorf     /+'blOR+f\n"
    "\n"
    "A transcription that begins with a slash and one of > + ~ is a marked\n"
    "transcription; one that begins with /~ goes on over the following lines\n"
    "that hold no blank. To write one, start from the kit's own:\n"
    "vcsay -p -l LANG WORD prints the transcription of a word (its stress marks,\n"
    "syllable dots and phones), which a source line takes after /+.\n"
    "\n"
    "An entry without a word or a transcription, or with a word longer than 40\n"
    "characters, is refused with its line. Where the kit has an engine of the\n"
    "dictionary's Language, the engine reads every word through the new\n"
    "dictionary, and an entry whose transcription it cannot read is refused too.\n"
    "Exit status: 0 done, 1 the kit failed or a file could not be written, 2 a\n"
    "command line or file that cannot be used.\n";

// A failure of the kit or of writing: exit status 1.
int fail(const std::string& file, const std::string& why) {
    fprintf(stderr, "vcdict: %s: %s\n", file.c_str(), why.c_str());
    return 1;
}

// A file given that cannot be used: exit status 2, as vcsay's.
int refuse(const std::string& file, const std::string& why) {
    fail(file, why);
    return 2;
}

int refuseLine(const std::string& line) {
    fprintf(stderr, "vcdict: %s\n", line.c_str());
    return 2;
}

std::string codeText(int code) { return std::string(UDctErrorText(code)) + " (" + std::to_string(code) + ")"; }

int failCode(const std::string& file, int code) { return fail(file, codeText(code)); }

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

// An entry of a source: its line and its word (Windows-1252).
struct Entry {
    int line;
    std::string word;
};

// The entries of a source; "" when every entry is whole, else the first
// entry line the compiler would skip or misread, as "line N: why". The lines
// are those of the Windows-1252 text.
std::string readEntries(const std::string& text, std::vector<Entry>* entries) {
    std::istringstream in(text);
    std::string line;
    bool data = false, marked = false;  // in [Data]; the last entry goes on over lines
    for (int n = 1; std::getline(in, line); ++n) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::string at = "line " + std::to_string(n) + ": ";
        // What a zero byte stands for in a source is anybody's guess.
        if (line.find('\0') != std::string::npos) return at + "a zero byte in the line";
        if (!data) {
            data = line.find("[Data]") != std::string::npos;
            continue;
        }
        const size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line[start] == '\x1A') continue;
        const size_t gap = line.find_first_of(" \t", start);
        // A line without a blank after a continued transcription is part of it.
        if (gap == std::string::npos && marked) continue;
        const std::string word = line.substr(start, gap == std::string::npos ? std::string::npos : gap - start);
        const size_t from = gap == std::string::npos ? std::string::npos : line.find_first_not_of(" \t", gap);
        const std::string transcription = from == std::string::npos ? "" : line.substr(from);
        if (transcription.empty())
            return at + (word[0] == '/' ? "an entry without a word: \"" + word + "\""
                                        : "the entry \"" + word + "\" has no transcription");
        if (word.size() > 40)
            return at + "the word \"" + word + "\" is longer than 40 characters";
        if (transcription.size() == 2 && transcription[0] == '/' && std::strchr(">+~", transcription[1]))
            return at + "the entry \"" + word + "\" has a mark but no transcription";
        marked = transcription.compare(0, 2, "/~") == 0;
        entries->push_back({n, word});
    }
    return "";
}

// The code of the one kit language a dictionary's Language names; "" when
// it names none, or all ("Unknown", nothing).
std::string languageCode(const char* language) {
    std::string code;
    for (const vcsay::LanguageCode& l : vcsay::LanguageCodes())
        if (vcDictionaryFitsLanguage(language, l.name)) {
            if (!code.empty()) return "";
            code = l.code;
        }
    return code;
}

// The first entry of the compiled dictionary whose transcription its
// language's engine cannot read, as "line N: why"; "" when the engine reads
// them all, or when the kit has no engine of that language to ask. The
// engine reads each word through the dictionary, as the speech server
// would; a failing stretch of entries is halved until one entry is left.
std::string unreadableEntry(const std::string& dict, std::vector<Entry> entries, int32_t max) {
    // What -n leaves out is not in the dictionary.
    if (max > 0 && entries.size() > static_cast<size_t>(max)) entries.resize(static_cast<size_t>(max));
    int16_t id = 0;
    if (dict.size() > static_cast<size_t>(kUDctMaxPath) || UDctLoad(nullptr, dict.c_str(), 0, &id) < 0) return "";
    UDctInfo about{};
    const UDctError r = UDctGetInfo(nullptr, id, &about);
    UDctFreeDict(nullptr, id);
    vctext::LanguageConfig config;
    std::string error;
    if (r != kUDctOk || !vctext::ReadLanguageConfig(languageCode(about.language), &config, &error)) return "";
    vctext::Options options;
    options.language = config.code;
    options.dictionaries = {dict};
    options.standin = vctext::StandinBesideProgram();
    auto reads = [&](size_t from, size_t to) {
        std::string text, out, err;
        for (size_t i = from; i < to; ++i) text += entries[i].word + ".\n";
        return vctext::Run(options, text, &out, &err) == 0;
    };
    // An engine that cannot start tells nothing of the entries.
    if (!reads(0, 0) || reads(0, entries.size())) return "";
    size_t from = 0, to = entries.size();
    while (to - from > 1) {
        const size_t mid = from + (to - from) / 2;
        if (reads(from, mid))
            from = mid;
        else
            to = mid;
    }
    if (from == to || reads(from, to)) return "";
    // A word the engine cannot read even without the dictionary is not the
    // transcription's fault.
    options.dictionaries.clear();
    if (!reads(from, to)) return "";
    return "line " + std::to_string(entries[from].line) + ": the " + config.name +
           " engine cannot read the transcription of \"" + toUtf8(entries[from].word) + "\"";
}

// True when two paths name one file that exists.
bool sameFile(const std::string& a, const std::string& b) {
    struct stat sa {}, sb {};
    return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// Why a file cannot be written at the path ("" when it can be tried).
std::string unwritableTarget(const std::string& path) {
    if (plat::PathWalk walk; walk.walk(path) == plat::PathWalk::kUntrustedLink) return walk.why();
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    struct stat st {};
    if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return "the folder " + folder + " does not exist";
    if (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return "not a regular file";
    return "";
}

// Loads a compiled dictionary; 0 and *id, or the exit status after a message.
int load(const std::string& dict, int16_t* id) {
    if (dict.size() > static_cast<size_t>(kUDctMaxPath))
        return refuse(dict, "a loaded dictionary's path is at most " + std::to_string(kUDctMaxPath) + " characters");
    const UDctError r = UDctLoad(nullptr, dict.c_str(), 0, id);
    if (r == kUDctNoMemory) return failCode(dict, r);
    return r < 0 ? refuse(dict, codeText(r)) : 0;
}

int compile(const std::string& source, const std::string& dict, int32_t max, bool raw) {
    if (sameFile(source, dict)) return refuse(dict, "is the source itself: give the dictionary another name");
    if (const std::string why = unwritableTarget(dict); !why.empty()) return refuse(dict, "cannot write: " + why);
    {
        // The dictionary is written beside its path and renamed over it: a
        // folder that takes no new file is named before anything is done.
        plat::ReplacingFile probe;
        if (const auto opened = probe.open(dict.c_str()); opened != plat::ReplacingFile::kOpened)
            return refuseLine(vcsay::OutputRefusal(dict, opened, "dictionary file"));
    }
    std::string text;
    if (!readAll(source, &text)) return refuse(source, std::string("cannot read: ") + strerror(errno));
    std::string bytes, why;
    if (raw)
        bytes = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? text.substr(3) : text;
    else if (!fromUtf8(text, &bytes, &why))
        return refuse(source, why);
    std::vector<Entry> entries;
    if (const std::string bad = readEntries(bytes, &entries); !bad.empty()) return refuse(source, bad);
    TempFile tmp, tmpDict;
    if (tmp.path.empty() || tmpDict.path.empty() || !writeAll(tmp.path, bytes))
        return fail(source, "cannot make a temporary file");
    // Compiled aside first, so that the engine can read it before it is put
    // in place.
    UDctError r = UDctCompile(nullptr, tmp.path.c_str(), tmpDict.path.c_str(), max);
    if (r < 0 && *UDctCompileRefusal()) return refuse(source, raw ? UDctCompileRefusal() : toUtf8(UDctCompileRefusal()));
    if (r == kUDctBadFormat) return refuse(source, codeText(r));
    if (r != kUDctOk) return failCode("a temporary file", r);
    if (const std::string bad = unreadableEntry(tmpDict.path, entries, max); !bad.empty()) return refuse(source, bad);
    // The source was read whole above: what fails now is the dictionary's
    // writing.
    errno = 0;
    r = UDctCompile(nullptr, tmp.path.c_str(), dict.c_str(), max);
    if (r == kUDctOpenError)
        return fail(dict, std::string("cannot write: ") + (errno ? strerror(errno) : "the file cannot be made"));
    if (r != kUDctOk) return failCode(dict, r);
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
    if (!source.empty() && sameFile(dict, source))
        return refuse(source, "is the dictionary itself: give the source another name");
    int16_t id = 0;
    if (int s = load(dict, &id)) return s;
    TempFile tmp;
    UDctError r = tmp.path.empty() ? kUDctOpenError : UDctSave(nullptr, id, tmp.path.c_str(), 1);
    UDctFreeDict(nullptr, id);
    if (r != kUDctOk) return failCode(dict, r);
    std::string text;
    if (!readAll(tmp.path, &text)) return fail(dict, "cannot read the text it was saved as");
    dropDefaultDataType(&text);
    if (!raw) {
        // The end-of-text byte of the saved file is no character of the text.
        while (!text.empty() && text.back() == '\x1A') text.pop_back();
        text = toUtf8(text);
    }
    if (source.empty()) {
        fwrite(text.data(), 1, text.size(), stdout);
        return fflush(stdout) == 0 ? 0 : fail("standard output", strerror(errno));
    }
    // Written beside the path and put in place whole.
    plat::ReplacingFile out;
    if (const auto r = out.open(source.c_str()); r != plat::ReplacingFile::kOpened)
        return refuseLine(vcsay::OutputRefusal(source, r, "source file"));
    const bool ok = plat::writeAll(out.fd(), text.data(), text.size());
    return ok && out.commit() ? 0 : fail(source, std::string("cannot write: ") + strerror(errno));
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

int usage(const std::string& why) {
    fprintf(stderr, "vcdict: %s; vcdict --help shows the usage\n", why.c_str());
    return 2;
}

int run(int argc, char** argv) {
    std::vector<std::string> args;
    bool raw = false;
    long max = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            fputs(kHelp, stdout);
            return 0;
        }
        if (a == "--version") {
            printf("vcdict %s (Vocantra text-to-speech kit)\n", VC_VERSION);
            return 0;
        }
        if (a == "--raw") {
            raw = true;
        } else if (a == "-n") {
            char* end = nullptr;
            if (i + 1 >= argc) return usage("-n needs a number");
            errno = 0;
            max = strtol(argv[++i], &end, 10);
            if (errno || *end || end == argv[i] || max < 0 || max > kUDctMaxEntries)
                return usage("-n takes a number of entries from 0 to " + std::to_string(kUDctMaxEntries));
        } else if (a.size() > 1 && a[0] == '-') {
            return usage("unknown option " + a);
        } else {
            args.push_back(a);
        }
    }
    if (args.empty()) return usage("no command: give compile, dump or info");
    const std::string& cmd = args[0];
    if (cmd == "compile" && args.size() == 3) return compile(args[1], args[2], static_cast<int32_t>(max), raw);
    if (cmd == "dump" && (args.size() == 2 || args.size() == 3))
        return dump(args[1], args.size() == 3 ? args[2] : "", raw);
    if (cmd == "info" && args.size() == 2) return info(args[1]);
    if (cmd == "compile" || cmd == "dump" || cmd == "info") return usage("wrong number of files for " + cmd);
    return usage("unknown command " + cmd);
}

}  // namespace

int main(int argc, char** argv) try {
    return run(argc, argv);
} catch (const std::exception& e) {
    fprintf(stderr, "vcdict: %s\n", e.what());
    return 1;
}
