/*
 * Holds the speaking tool's helpers: option and numeric-setting parsing, text conversion between
 * UTF-8, UTF-16 and the engine's single-byte code page, and language lookup by name or alias.
 * WavWriter writes a mono PCM WAV file through a replacing file, putting a placeholder header down
 * on open, appending sample bytes, then rewriting the header with the real data length at close
 * and committing only if every step succeeded. Other helpers build the messages for a refused
 * output, an output that is also an input and a failing standard output, and escape text for
 * display.
 */
#include "say_core.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/wav_header.h"
#include "textcode/cp1252.h"
#include "vclanguages.h"

namespace vcsay {

namespace {

// Lists every option that consumes a value; ParseArgs uses it both to allow "--x=v" and to decide
// whether to take the next argument.
bool takesValue(const std::string& a) {
    for (const char* o : {"-l", "-v", "-o", "-f", "-d", "-r", "--rate", "--pitch", "-a", "--volume"})
        if (a == o) return true;
    return false;
}

// A whole number within the setting's range.
bool parseSetting(const Setting& s, const std::string& v, int* out, std::string* error) {
    char* end = nullptr;
    errno = 0;
    const long n = v.empty() ? 0 : strtol(v.c_str(), &end, 10);
    // Rejects empty text, trailing characters such as "7x", overflow, and numbers outside the
    // range; for example "10" given to kRate fails because its highest is 9, and the message
    // states the range and the default.
    if (v.empty() || *end || errno || n < s.low || n > s.high) {
        *error = std::string(s.option) + " takes the " + s.what + " as a whole number from " + std::to_string(s.low) +
                 " to " + std::to_string(s.high) + " (" + std::to_string(s.standard) + " by default), not \"" + v +
                 "\"";
        return false;
    }
    *out = int(n);
    return true;
}

}  // namespace

const Setting kRate{"-r/--rate", "speaking rate (1 slowest, 9 fastest)", 1, 9, 5};
const Setting kPitch{"--pitch", "pitch (1 lowest, 9 highest)", 1, 9, 5};
const Setting kVolume{"-a/--volume", "volume (0 silent, 9 loudest)", 0, 9, 8};

// Builds into a local Options and copies it to *out only when every check passed, so a rejected
// command line leaves *out untouched.
bool ParseArgs(int argc, const char* const* argv, Options* out, std::string* error) {
    Options o;
    bool textOnly = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Any argument after "--", an empty one, a lone "-", or one not starting with '-' is text
        // to speak.
        if (textOnly || a.empty() || a[0] != '-' || a == "-") {
            o.words.push_back(a);
            continue;
        }
        // --rate=7 as well as --rate 7.
        std::string inlineValue;
        bool hasInline = false;
        // Only arguments beginning with "--" are split at '='; "-r=7" stays whole and is then
        // refused as an unknown option.
        if (const size_t eq = a.find('='); a.rfind("--", 0) == 0 && eq != std::string::npos) {
            inlineValue = a.substr(eq + 1);
            a.resize(eq);
            hasInline = true;
            // For example "--list=1" is cut to "--list", which takes no value, and is refused.
            if (!takesValue(a)) {
                *error = a + " takes no value";
                return false;
            }
        }
        if (a == "--") {
            textOnly = true;
        } else if (takesValue(a)) {
            if (!hasInline && i + 1 >= argc) {
                *error = a + " needs a value";
                return false;
            }
            // A separate value is consumed with ++i even if it starts with '-', so "-l -v" makes
            // "-v" the language.
            const std::string v = hasInline ? inlineValue : argv[++i];
            // An empty value is refused for every option but -f, whose empty name is kept with
            // haveFile set.
            if (v.empty() && a != "-f") {
                *error = a + " needs a value";
                return false;
            }
            if (a == "-l") o.language = v;
            if (a == "-v") o.voice = v;
            if (a == "-o") o.output = v;
            if (a == "-f") o.file = v, o.haveFile = true;
            // -d may repeat and each one adds a dictionary; the other options keep the last value
            // given.
            if (a == "-d") o.dictionaries.push_back(v);
            if ((a == "-r" || a == "--rate") && !parseSetting(kRate, v, &o.rate, error)) return false;
            if (a == "--pitch" && !parseSetting(kPitch, v, &o.pitch, error)) return false;
            if ((a == "-a" || a == "--volume") && !parseSetting(kVolume, v, &o.volume, error)) return false;
        } else if (a == "-m") {
            o.marks = true;
        } else if (a == "-p") {
            o.phonetic = true;
        } else if (a == "--list") {
            o.list = true;
        } else if (a == "-h" || a == "--help") {
            o.help = true;
        } else if (a == "--version") {
            o.version = true;
        } else {
            *error = "unknown option " + a;
            return false;
        }
    }
    // These conflicts are checked after the loop, so the order of the options does not matter.
    if (o.haveFile && !o.words.empty()) {
        *error = "give the text either with -f or as arguments";
        return false;
    }
    if (o.phonetic && (!o.output.empty() || o.marks)) {
        *error = "-p prints a transcription; it takes neither -o nor -m";
        return false;
    }
    // A rate, pitch or volume differing from -1 counts as given, and none of them may be combined
    // with -p.
    if (o.phonetic && (o.rate != -1 || o.pitch != -1 || o.volume != -1)) {
        *error = "-p prints a transcription; rate, pitch and volume change only the sound";
        return false;
    }
    *out = o;
    return true;
}

// Stores code points above 0xFFFF as surrogate pairs: U+1F600 minus 0x10000 is 0xF600, giving
// 0xD800+0x3D = 0xD83D and 0xDC00+0x200 = 0xDE00. On a bad sequence *badOffset gets its byte
// offset and *out is left unchanged.
bool Utf8ToUtf16(const std::string& in, std::u16string* out, size_t* badOffset) {
    std::u16string s;
    s.reserve(in.size());
    for (size_t i = 0; i < in.size();) {
        char32_t v = 0;
        size_t n = 0;
        if (!textcode::decodeUtf8(in, i, &v, &n)) {
            *badOffset = i;
            return false;
        }
        if (v >= 0x10000) {
            s += char16_t(0xD800 + ((v - 0x10000) >> 10));
            s += char16_t(0xDC00 + ((v - 0x10000) & 0x3FF));
        } else {
            s += char16_t(v);
        }
        i += n;
    }
    *out = std::move(s);
    return true;
}

std::string Utf16ToUtf8(const char16_t* text, size_t length) {
    std::string out;
    for (size_t i = 0; i < length; ++i) {
        char32_t u = text[i];
        // A high surrogate joins the next unit only when that is a low surrogate; any unpaired
        // surrogate becomes U+FFFD.
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < length && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            u = 0x10000 + ((u - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            u = 0xFFFD;  // half a pair: a marker cut through one
        }
        textcode::appendUtf8(out, u);
    }
    return out;
}

// True when every unit is a control, a space or one of the listed space-like characters (no-break
// space, byte-order mark, C1 controls, U+2000 to U+200B, ideographic space, line and paragraph
// separators); empty text counts as blank.
bool IsBlank(const std::u16string& text) {
    for (char16_t c : text)
        if (c > 0x20 && c != 0x7F && c != 0xA0 && c != 0xFEFF && !(c >= 0x80 && c < 0xA0) &&
            !(c >= 0x2000 && c <= 0x200B) && c != 0x3000 && c != 0x2028 && c != 0x2029)
            return false;
    return true;
}

const std::vector<LanguageCode>& LanguageCodes() {
#define VC_LANGUAGE_CODE(code, name, iso, shortName) {code, name, iso, shortName},
    static const std::vector<LanguageCode> codes = {VC_FOR_EACH_LANGUAGE_NAME(VC_LANGUAGE_CODE)};
#undef VC_LANGUAGE_CODE
    return codes;
}

// Matches the full name only, ignoring case; returns an empty string when nothing matches.
std::string CodeOfLanguage(const std::string& name) {
    for (const LanguageCode& c : LanguageCodes())
        if (strcasecmp(c.name, name.c_str()) == 0) return c.code;
    return "";
}

// Any of the code, ISO code or short name, in any case, maps to the full name; an argument
// matching none comes back unchanged.
std::string LanguageOfArgument(const std::string& arg) {
    for (const LanguageCode& c : LanguageCodes())
        for (const char* alias : {c.code, c.iso, c.shortName})
            if (strcasecmp(alias, arg.c_str()) == 0) return c.name;
    return arg;
}

// Expects units "([head]text)" placed directly after one another and keeps each text, joined by
// single spaces: "([a]xy)([b]z)" gives "xy z". Any other shape returns the input unchanged, and
// empty input gives empty output.
std::string TranscriptionOnly(const std::string& annotated) {
    std::string out;
    for (size_t i = 0; i < annotated.size();) {
        const size_t head = annotated.compare(i, 2, "([") == 0 ? annotated.find(']', i) : std::string::npos;
        const size_t next = annotated.find(")([", i);
        const size_t end = next != std::string::npos ? next : annotated.size() - 1;
        if (head == std::string::npos || head > end || annotated[end] != ')') return annotated;
        // A sign of the annotation text that is text comes behind a "/".
        std::string unit;
        for (size_t k = head + 1; k < end; ++k) {
            // A '/' before one of these signs is dropped and the sign kept, so "/)" yields ")";
            // before any other character the '/' stays.
            if (annotated[k] == '/' && k + 1 < end && std::strchr("(),/;=[]|", annotated[k + 1])) ++k;
            unit += annotated[k];
        }
        out += (out.empty() ? "" : " ") + unit;
        i = end + 1;
    }
    return out;
}

// Each engine byte is read as Windows-1252 and re-encoded as UTF-8.
std::string EngineToUtf8(const std::string& bytes) {
    std::string out;
    for (unsigned char c : bytes) textcode::appendUtf8(out, textcode::fromCp1252(c));
    return out;
}

uint32_t RateOfFrequencyCode(int32_t code) { return plat::FrequencyCodeRate(code); }

plat::ReplacingFile::Result WavWriter::open(const std::string& path, uint32_t rate) {
    rate_ = rate;
    const plat::ReplacingFile::Result r = file_.open(path.c_str());
    if (r != plat::ReplacingFile::kOpened) return r;
    // The stream writes; the descriptor stays the replacing file's.
    ok_ = true;
    error_ = 0;
    data_ = 0;
    const int fd = dup(file_.fd());
    // The stream sits on a duplicate, so fclose never closes the descriptor the replacing file
    // needs for commit or abandon; if fdopen fails, the duplicate is closed and the file
    // abandoned.
    f_ = fd >= 0 ? fdopen(fd, "wb") : nullptr;
    if (!f_) {
        if (fd >= 0) ::close(fd);
        file_.abandon();
        return plat::ReplacingFile::kCannotCreate;
    }
    // A write per 16 chunks, not per chunk: each is a system call on the
    // path between two round trips to the server.
    room_.resize(64u << 10);
    setvbuf(f_, room_.data(), _IOFBF, room_.size());
    errno = 0;
    // A failed placeholder header is recorded, but open still returns kOpened; the failure shows
    // at close, which then abandons the file.
    if (!header(0)) failed();
    return r;
}

void WavWriter::failed() {
    // Keeps only the first cause, using EIO when errno is zero, and turns the writer off.
    if (ok_ && !error_) error_ = errno ? errno : EIO;
    ok_ = false;
}

void WavWriter::add(const void* bytes, size_t count) {
    // The count is rounded down to even, so 5 bytes write 4.
    count &= ~size_t(1);
    if (!f_ || count == 0 || !ok_) return;
    data_ += count;
    errno = 0;
    // data_ grows before the check, so tooLong sees the total including this chunk; stopping there
    // records no errno.
    if (tooLong()) ok_ = false;
    else if (fwrite(bytes, 1, count, f_) != count) failed();
}

// Closes the stream and leaves the replacing file uncommitted.
void WavWriter::abandon() {
    if (!f_) return;
    fclose(f_);
    f_ = nullptr;
    file_.abandon();
}

bool WavWriter::close() {
    if (!f_) return false;
    errno = 0;
    // Returns false if never opened. The header is rewritten at offset 0 with the final count, and
    // any failed step abandons the file instead of committing it.
    bool ok = ok_ && !tooLong();
    if (ok && !(fseek(f_, 0, SEEK_SET) == 0 && header(uint32_t(data_)))) failed(), ok = false;
    errno = 0;
    if (fclose(f_) != 0 && ok) failed(), ok = false;
    f_ = nullptr;
    if (!ok) {
        file_.abandon();
        return false;
    }
    return file_.commit();
}

std::string OutputRefusal(const std::string& path, plat::ReplacingFile::Result why, const char* kind) {
    switch (why) {
        case plat::ReplacingFile::kOpened: return "";
        case plat::ReplacingFile::kNotRegular:
            return path + " is not a regular file: give the name of a " + kind + " to write";
        case plat::ReplacingFile::kReadOnly:
            return path + " is read-only: give another file, or make it writable";
        case plat::ReplacingFile::kUntrustedLink:
            return path + " goes through a symbolic link of another user: not followed; give another file";
        case plat::ReplacingFile::kCannotCreate: break;
    }
    // errno is read before stat and access can change it, so this must run right after the failed
    // open. The folder of "out.wav" is "." and that of "/x.wav" is "/".
    const int err = errno;
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    struct stat st;
    if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return "cannot create " + path + ": the folder " + folder + " does not exist";
    if (access(folder.c_str(), W_OK) != 0) return "cannot create " + path + ": the folder " + folder + " is not writable";
    return "cannot create " + path + ": " + std::strerror(err);
}

bool WavWriter::header(uint32_t dataBytes) {
    uint8_t h[plat::kWavHeaderBytes];
    plat::WriteWavHeader(h, plat::WavMonoPcm(rate_, 2), dataBytes);
    return fwrite(h, 1, sizeof h, f_) == sizeof h;
}

std::string OutputIsInput(const std::string& output, const std::vector<ReadFile>& reads) {
    struct stat target {};
    // An output that does not exist yet cannot be an input.
    if (output.empty() || stat(output.c_str(), &target) != 0) return "";
    for (const ReadFile& r : reads) {
        struct stat st {};
        // Inputs already open are checked by descriptor, others by path; matching device and inode
        // also catch a hard link or another spelling of the same file.
        const int got = r.fd >= 0 ? fstat(r.fd, &st) : stat(r.path.c_str(), &st);
        if (got == 0 && st.st_dev == target.st_dev && st.st_ino == target.st_ino)
            return output + " is " + r.what + " itself: give the output another name";
    }
    return "";
}

ReadFile RegistryRead(const std::string& registry) { return {"the kit's registry", registry}; }

// Counts characters, not bytes, and cuts after most of them: most=3 on "abcd" gives "abc...".
// Newline, tab and return are escaped by name, and other controls as \xNN.
std::string Shown(const std::string& text, size_t most) {
    std::string out;
    size_t chars = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // A character begins at every byte that does not continue one.
        if ((c & 0xC0) != 0x80 && chars++ == most) return out + "...";
        if (c == '\n') out += "\\n";
        else if (c == '\t') out += "\\t";
        else if (c == '\r') out += "\\r";
        else if (c < 0x20 || c == 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

void PrintLine(const char* program, const std::string& line) {
    std::string text = line;
    while (!text.empty() && text.back() == '\n') text.pop_back();
    std::fprintf(stderr, "%s: %s\n", program, Shown(text, std::string::npos).c_str());
}

std::string StandardOutputFailure(int seen) {
    errno = 0;
    const bool flushed = std::fflush(stdout) == 0;
    // The errno of the flush wins, else the caller's seen code; the result is empty when the flush
    // succeeded and the stream has no error.
    const int err = errno ? errno : seen;
    if (flushed && !std::ferror(stdout)) return "";
    return std::string("cannot write standard output: ") + (err ? std::strerror(err) : "the write failed");
}

bool IsStandardStream(const std::string& path) {
    struct stat target {};
    if (stat(path.c_str(), &target) != 0) return false;
    for (int fd : {1, 2}) {
        struct stat stream {};
        // Compares device and inode with descriptors 1 and 2, so any name for the file that
        // standard output or standard error writes to is recognised.
        if (fstat(fd, &stream) == 0 && stream.st_dev == target.st_dev && stream.st_ino == target.st_ino) return true;
    }
    return false;
}

}  // namespace vcsay
