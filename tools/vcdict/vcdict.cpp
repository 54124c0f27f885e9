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
#include <map>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/dictionary_language.h"
#include "platform/registry.h"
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
    "usage: vcdict compile SOURCE DICT [-n MAX] [--raw] [--]\n"
    "       vcdict dump DICT [SOURCE] [--raw] [--]\n"
    "       vcdict info DICT [--]\n"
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
    "A word given again keeps its first entry; a line on standard error names\n"
    "each later one. A dictionary holds at most 100000 entries, and its words\n"
    "and its transcriptions at most 1500000 bytes each.\n"
    "No output may be a file the run reads, nor the kit's registry. After --,\n"
    "names are files even when they begin with \"-\".\n"
    "Exit status: 0 done, 1 the kit failed or a file could not be written, 2 a\n"
    "command line or file that cannot be used (a source beyond the limits too).\n";

// A failure of the kit or of writing: exit status 1.
int fail(const std::string& file, const std::string& why) {
    vcsay::PrintLine("vcdict", file + ": " + why);
    return 1;
}

// A file given that cannot be used: exit status 2, as vcsay's.
int refuse(const std::string& file, const std::string& why) {
    fail(file, why);
    return 2;
}

int refuseLine(const std::string& line) {
    vcsay::PrintLine("vcdict", line);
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

// A private temporary file, removed when it goes, and when a signal ends
// the run. Its name holds the run's pid and host, so that a later run can
// tell the files of one that was killed (and never cleaned up) from those
// of one still running, and remove them.
struct TempFile {
    static constexpr const char* kMark = "vcdict-";
    std::string path;
    TempFile() {
        const std::string dir = folder();
        static const bool swept = (plat::ReplacingFile::SweepOrphansIn(dir, kMark), true);
        (void)swept;
        std::string name = dir + "/" + kMark + std::to_string(getpid()) + "@" + plat::ReplacingFile::hostTag() + "-XXXXXX";
        plat::InterruptCleanup::Hold hold;
        const int slot = plat::InterruptCleanup::reserve();
        const int fd = mkstemp(name.data());
        if (fd >= 0) {
            close(fd);
            path = name;
            cleanup_ = plat::InterruptCleanup::fill(slot, path.c_str());
        } else {
            plat::InterruptCleanup::forget(slot);
        }
    }
    ~TempFile() {
        if (!path.empty()) unlink(path.c_str());
        plat::InterruptCleanup::forget(cleanup_);
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

private:
    static std::string folder() {
        std::error_code ec;
        std::string dir = std::filesystem::temp_directory_path(ec).string();
        if (ec || dir.empty()) dir = "/tmp";
        while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
        return dir;
    }
    int cleanup_ = -1;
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
// are those of the Windows-1252 text. A word given again keeps its first
// entry: *kept is the text without the later ones, and *notes names each.
std::string readEntries(const std::string& text, std::vector<Entry>* entries, std::string* kept,
                        std::vector<std::string>* notes) {
    std::map<std::string, int> firstLine;
    bool data = false, marked = false;  // in [Data]; the last entry goes on over lines
    bool dropping = false;               // the lines of an entry given again
    kept->clear();
    size_t from = 0;
    for (int n = 1; from < text.size(); ++n) {
        const size_t eol = text.find('\n', from);
        const size_t next = eol == std::string::npos ? text.size() : eol + 1;
        const std::string whole = text.substr(from, next - from);
        std::string line = text.substr(from, (eol == std::string::npos ? text.size() : eol) - from);
        from = next;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::string at = "line " + std::to_string(n) + ": ";
        // What a zero byte stands for in a source is anybody's guess.
        if (line.find('\0') != std::string::npos) return at + "a zero byte in the line";
        if (!data) {
            data = line.find("[Data]") != std::string::npos;
            *kept += whole;
            continue;
        }
        const size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line[start] == '\x1A') {
            *kept += whole;
            continue;
        }
        const size_t gap = line.find_first_of(" \t", start);
        // A line without a blank after a continued transcription is part of it.
        if (gap == std::string::npos && marked) {
            if (!dropping) *kept += whole;
            continue;
        }
        const std::string word = line.substr(start, gap == std::string::npos ? std::string::npos : gap - start);
        const std::string shown = vcsay::Shown(toUtf8(word), 40);
        const size_t begin = gap == std::string::npos ? std::string::npos : line.find_first_not_of(" \t", gap);
        const std::string transcription = begin == std::string::npos ? "" : line.substr(begin);
        if (transcription.empty())
            return at + (word[0] == '/' ? "an entry without a word: \"" + shown + "\""
                                        : "the entry \"" + shown + "\" has no transcription");
        if (word.size() > 40)
            return at + "the word \"" + shown + "\" is longer than 40 characters";
        if (transcription.size() == 2 && transcription[0] == '/' && std::strchr(">+~", transcription[1]))
            return at + "the entry \"" + shown + "\" has a mark but no transcription";
        marked = transcription.compare(0, 2, "/~") == 0;
        const auto [first, fresh] = firstLine.emplace(word, n);
        dropping = !fresh;
        if (dropping) {
            notes->push_back(at + "\"" + shown + "\" is given again; the entry of line " +
                             std::to_string(first->second) + " is kept");
            continue;
        }
        *kept += whole;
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

// Why the output may not be written: it is a file the run reads, or the
// registry in use; "" when it is neither.
std::string outputIsInput(const std::string& output, const std::string& input, const char* what) {
    return vcsay::OutputIsInput(output, {{what, input}, vcsay::RegistryRead(plat::registryFile())});
}

// The compiler's codes for a source beyond the dictionary's limits.
bool overLimits(UDctError r) {
    return r == kUDctTooManyEntries || r == kUDctWordsFull || r == kUDctTranscriptionsFull;
}

int compile(const std::string& source, const std::string& dict, int32_t max, bool raw) {
    if (const std::string why = outputIsInput(dict, source, "the source"); !why.empty()) return refuseLine(why);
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
    std::vector<std::string> notes;
    std::string kept;
    if (const std::string bad = readEntries(bytes, &entries, &kept, &notes); !bad.empty()) return refuse(source, bad);
    TempFile tmp, tmpDict;
    if (tmp.path.empty() || tmpDict.path.empty() || !writeAll(tmp.path, kept))
        return fail(source, std::string("cannot make a temporary file: ") + strerror(errno));
    // Compiled aside first, so that the engine can read it before it is put
    // in place.
    UDctError r = UDctCompile(nullptr, tmp.path.c_str(), tmpDict.path.c_str(), max);
    if (r < 0 && *UDctCompileRefusal()) return refuse(source, raw ? UDctCompileRefusal() : toUtf8(UDctCompileRefusal()));
    if (r == kUDctBadFormat || overLimits(r)) return refuse(source, codeText(r));
    if (r != kUDctOk) return fail(source, "cannot compile: " + codeText(r));
    if (const std::string bad = unreadableEntry(tmpDict.path, entries, max); !bad.empty()) return refuse(source, bad);
    // The source was read whole above: what fails now is the dictionary's
    // writing.
    errno = 0;
    r = UDctCompile(nullptr, tmp.path.c_str(), dict.c_str(), max);
    if (r == kUDctOpenError)
        return fail(dict, std::string("cannot write: ") + (errno ? strerror(errno) : "the file cannot be made"));
    if (r != kUDctOk) return failCode(dict, r);
    for (const std::string& note : notes) vcsay::PrintLine("vcdict", source + ": " + note);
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
    if (const std::string why = outputIsInput(source, dict, "the dictionary"); !source.empty() && !why.empty())
        return refuseLine(why);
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
    // To standard output: a failed write is found at the end of the run.
    if (source.empty()) {
        fwrite(text.data(), 1, text.size(), stdout);
        return 0;
    }
    // Written beside the path and put in place whole.
    plat::ReplacingFile out;
    if (const auto r = out.open(source.c_str()); r != plat::ReplacingFile::kOpened)
        return refuseLine(vcsay::OutputRefusal(source, r, "source file"));
    errno = 0;
    const bool ok = plat::writeAll(out.fd(), text.data(), text.size()) && out.commit();
    return ok ? 0 : fail(source, std::string("cannot write: ") + (errno ? strerror(errno) : "the file cannot be put in place"));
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
    vcsay::PrintLine("vcdict", why + "; vcdict --help shows the usage");
    return 2;
}

int run(int argc, char** argv) {
    std::vector<std::string> args;
    bool raw = false, filesOnly = false;
    long max = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (filesOnly) {
            args.push_back(a);
            continue;
        }
        if (a == "--") {
            filesOnly = true;  // what follows are names, "-" at their start or not
            continue;
        }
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
            return usage("unknown option " + vcsay::Shown(a));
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
    return usage("unknown command " + vcsay::Shown(cmd));
}

}  // namespace

int main(int argc, char** argv) try {
    // A file being written goes when a signal ends the run: the path keeps
    // what it held.
    plat::InterruptCleanup::coverEveryFile();
    const int status = run(argc, argv);
    // What never reached standard output (a full disk) fails the run.
    if (const std::string why = vcsay::StandardOutputFailure(); !why.empty() && status == 0) {
        vcsay::PrintLine("vcdict", why);
        return 1;
    }
    return status;
} catch (const std::exception& e) {
    vcsay::PrintLine("vcdict", e.what());
    return 1;
}
