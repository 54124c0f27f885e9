/*
 * Keeps a registry of keys and typed values in a text export file, parsed into a tree of Key nodes
 * and cached per resolved file as an immutable snapshot. A snapshot is reused while the file's
 * device, inode, size and modification time stay the same. Readers take it under g_lock and keep
 * it alive through a shared pointer while they walk it. Every change goes through modify: it
 * checks that no other user can write the file or its folders, takes an flock on a side lock file,
 * reloads, edits a copy and renames a rewritten temporary file over the original. Callers reach
 * keys through small integer handles that name a file and a full path, and the predefined roots
 * map to the default file.
 */
#include "platform/registry.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/module.h"
#include "platform/path_walk.h"

namespace plat {
namespace {

// The first non-empty line every file must have, and the first line written.
constexpr const char* kHeader = "Windows Registry Editor Version 5.00";
// The registry's own limits: longer key names or deeper keys are refused when
// created and make a file that holds them unreadable.
constexpr size_t kMaxKeyName = 255;
constexpr size_t kMaxLevels = 512;

// Pairs each predefined root handle with the name that starts its key paths.
struct RootName {
    RegKey handle;
    const char* name;
};
constexpr RootName kRoots[] = {
    {kRegClassesRoot, "HKEY_CLASSES_ROOT"},
    {kRegCurrentUser, "HKEY_CURRENT_USER"},
    {kRegLocalMachine, "HKEY_LOCAL_MACHINE"},
    {kRegUsers, "HKEY_USERS"},
};

// Folds ASCII only: all other bytes, UTF-8 sequences included, compare exactly.
char lowerChar(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lower(std::string_view s) {
    std::string out(s);
    for (auto& c : out) c = lowerChar(c);
    return out;
}

bool iequal(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (lowerChar(a[i]) != lowerChar(b[i])) return false;
    return true;
}

// A name written raw into a line of the file: a line break in it would split
// the line, so control characters are refused.
bool plainText(std::string_view s) {
    // Tab and DEL are refused as well.
    for (unsigned char c : s)
        if (c < 0x20 || c == 0x7F) return false;
    return true;
}

// An empty name is the key's default value, written as @.
struct Value {
    std::string name;
    uint32_t type = kRegSz;
    // A dword holds exactly 4 little-endian bytes when parsed or set through regSetDword.
    std::string data;  // raw bytes; strings without their terminating zero
};

// A key holds its own name only, so memory grows with the file, however deep
// the keys. Sub-keys are kept by lower-cased name: the enumeration order.
struct Key {
    std::string name;  // case as created
    std::vector<Value> values;
    // Keyed by lower-cased name, so lookups ignore ASCII case.
    std::map<std::string, std::unique_ptr<Key>> kids;

    Key() = default;
    explicit Key(std::string n) : name(std::move(n)) {}
    // A deep copy: modify edits its own copy while readers keep the old tree.
    Key(const Key& o) : name(o.name), values(o.values) {
        for (const auto& [k, v] : o.kids) kids.emplace(k, std::make_unique<Key>(*v));
    }
    Key(Key&&) = default;
    // Assignment is refused, so trees are only built or copied whole.
    Key& operator=(const Key&) = delete;
};

// The whole registry: the unnamed top holds the roots.
struct Hive {
    Key top;
};

using HiveRef = std::shared_ptr<const Hive>;

// Splits a key path at its separators.
std::vector<std::string_view> components(std::string_view path) {
    // Example: A\B gives A and B; a trailing separator gives an empty last part, and an empty path
    // one empty part.
    std::vector<std::string_view> out;
    size_t i = 0;
    for (;;) {
        size_t j = path.find('\\', i);
        out.push_back(path.substr(i, j == std::string_view::npos ? std::string_view::npos : j - i));
        if (j == std::string_view::npos) break;
        i = j + 1;
    }
    return out;
}

// Starts at the unnamed top, so the first part must be a root name.
const Key* findKey(const Hive& h, std::string_view path) {
    const Key* k = &h.top;
    for (auto part : components(path)) {
        // A lower-cased copy is made per part to match the keys of kids.
        auto it = k->kids.find(lower(part));
        if (it == k->kids.end()) return nullptr;
        k = it->second.get();
    }
    return k;
}

Key* findKey(Hive& h, std::string_view path) {
    // Reuses the const walk; the result may be changed because h may be.
    return const_cast<Key*>(findKey(static_cast<const Hive&>(h), path));
}

// Creates the key and any missing parents, as a registry import would.
Key* ensureKey(Hive& h, std::string_view path, bool* created = nullptr) {
    Key* k = &h.top;
    for (auto part : components(path)) {
        // A name that already exists in another case keeps its first spelling.
        auto [it, inserted] = k->kids.try_emplace(lower(part));
        if (inserted) {
            it->second = std::make_unique<Key>(std::string(part));
            // created is only ever set to true, so the caller must start it at false.
            if (created) *created = true;
        }
        k = it->second.get();
    }
    return k;
}

// Linear search that ignores ASCII case.
std::vector<Value>::iterator findValue(std::vector<Value>& vals, std::string_view name) {
    return std::find_if(vals.begin(), vals.end(), [&](const Value& x) { return iequal(x.name, name); });
}

// ---- parsing -------------------------------------------------------------

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads a quoted string at s[i] ('"' expected); advances i past the quote.
bool parseQuoted(std::string_view s, size_t& i, std::string* out) {
    if (i >= s.size() || s[i] != '"') return false;
    ++i;
    out->clear();
    while (i < s.size()) {
        char c = s[i++];
        if (c == '"') return true;
        if (c == '\\') {
            if (i >= s.size()) return false;
            c = s[i++];
        }
        out->push_back(c);
    }
    return false;
}

bool parseHexBytes(std::string_view s, std::string* out) {
    out->clear();
    // Each byte takes two digits and a comma, so about a third of the text.
    out->reserve(s.size() / 3 + 1);
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
        if (i >= s.size()) break;
        // A lone last digit is an error.
        if (i + 1 >= s.size()) return false;
        int a = hexDigit(s[i]), b = hexDigit(s[i + 1]);
        if (a < 0 || b < 0) return false;
        out->push_back(static_cast<char>(a * 16 + b));
        i += 2;
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
        if (i < s.size()) {
            // Bytes are separated by commas, with blanks allowed on either side.
            if (s[i] != ',') return false;
            ++i;
        }
    }
    return true;
}

bool startsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

bool parseValueData(std::string_view s, Value* v) {
    size_t i = 0;
    if (!s.empty() && s[0] == '"') {
        v->type = kRegSz;
        // Nothing may follow the closing quote.
        return parseQuoted(s, i, &v->data) && i == s.size();
    }
    if (startsWith(s, "dword:")) {
        std::string_view digits = s.substr(6);
        // At most 8 hex digits, so the value fits in 32 bits.
        if (digits.empty() || digits.size() > 8) return false;
        uint32_t x = 0;
        for (char c : digits) {
            int d = hexDigit(c);
            if (d < 0) return false;
            x = x * 16 + static_cast<uint32_t>(d);
        }
        v->type = kRegDword;
        v->data.assign(4, '\0');
        // Stored little-endian: dword:12345678 becomes the bytes 78 56 34 12.
        for (int k = 0; k < 4; ++k) v->data[k] = static_cast<char>((x >> (8 * k)) & 0xFF);
        return true;
    }
    if (startsWith(s, "hex:")) {
        v->type = kRegBinary;
        return parseHexBytes(s.substr(4), &v->data);
    }
    if (startsWith(s, "hex(")) {
        auto close = s.find("):");
        // close == 4 means hex() with no type digits.
        if (close == std::string_view::npos || close == 4) return false;
        uint32_t t = 0;
        for (size_t k = 4; k < close; ++k) {
            int d = hexDigit(s[k]);
            // A ninth type digit would overflow 32 bits, so it is refused.
            if (d < 0 || k - 4 >= 8) return false;
            t = t * 16 + static_cast<uint32_t>(d);
        }
        // Any type number is kept; only the two string types get their zero handled.
        v->type = t;
        if (!parseHexBytes(s.substr(close + 2), &v->data)) return false;
        // Strings written in hex keep their terminating zero in the file.
        if ((t == kRegSz || t == kRegExpandSz) && !v->data.empty() && v->data.back() == '\0')
            v->data.pop_back();
        return true;
    }
    return false;
}

bool knownRoot(std::string_view name) {
    for (const auto& r : kRoots)
        if (iequal(name, r.name)) return true;
    return false;
}

enum class PathCheck { kOk, kBad, kTooBig };

// A name's length in the characters the limit counts: UTF-16 units of its
// UTF-8 text.
size_t nameLength(std::string_view name) {
    // Counts every byte that is not a continuation byte, plus one more for a four-byte lead: a
    // two-byte letter counts 1, a four-byte emoji counts 2.
    size_t n = 0;
    for (unsigned char c : name) {
        if ((c & 0xC0) != 0x80) ++n;
        if (c >= 0xF0) ++n;  // outside the basic plane: two units
    }
    return n;
}

// A full key path: a known root, then names of 1 to kMaxKeyName characters,
// at most kMaxLevels of them.
PathCheck checkKeyPath(std::string_view path) {
    // components never returns an empty list, so parts[0] exists.
    auto parts = components(path);
    if (!knownRoot(parts[0])) return PathCheck::kBad;
    // Levels count the names after the root, so the root alone has 0.
    if (parts.size() - 1 > kMaxLevels) return PathCheck::kTooBig;
    for (size_t i = 1; i < parts.size(); ++i) {
        // An empty name comes from a doubled, leading or trailing separator.
        if (parts[i].empty()) return PathCheck::kBad;
        if (nameLength(parts[i]) > kMaxKeyName) return PathCheck::kTooBig;
    }
    return PathCheck::kOk;
}

// Hands out the file's logical lines: long hex data may be wrapped with a
// trailing backslash, and its continuation lines are appended in place.
class LineReader {
public:
    explicit LineReader(std::string_view text) : text_(text) {}

    // False at the end of the text; `number` is the line the logical line starts on.
    bool next(std::string* line, size_t* number) {
        // Once the last physical line has been handed out, there are no more logical lines.
        if (done_) return false;
        line->clear();
        *number = lineNo_ + 1;
        bool first = true, hex = false;
        for (;;) {
            std::string_view part = physical();
            if (!first) {
                size_t k = 0;
                while (k < part.size() && (part[k] == ' ' || part[k] == '\t')) ++k;
                part.remove_prefix(k);
            }
            line->append(part);
            // Decided on the first part alone, so joining stays linear.
            if (first) hex = line->find("=hex") != std::string::npos;
            first = false;
            // Only hex lines continue, so a string value ending in a backslash is taken as it is.
            if (!hex || line->empty() || line->back() != '\\') break;
            line->pop_back();
            // A backslash on the last line of the text ends the logical line there.
            if (done_) break;
        }
        return true;
    }

private:
    std::string_view physical() {
        size_t end = text_.find('\n', pos_);
        std::string_view part = text_.substr(pos_, end == std::string_view::npos ? std::string_view::npos : end - pos_);
        if (end == std::string_view::npos)
            done_ = true;
        else
            pos_ = end + 1;
        ++lineNo_;
        // A line ending in CR LF loses its CR, so both line endings are read alike.
        if (!part.empty() && part.back() == '\r') part.remove_suffix(1);
        return part;
    }

    std::string_view text_;
    size_t pos_ = 0;
    size_t lineNo_ = 0;
    bool done_ = false;
};

// Returns false for a file that is not a registry export or is beyond the
// registry's limits. Time and memory grow linearly with the text.
bool parseHive(const std::string& text, Hive* h, std::string* why) {
    LineReader reader(text);
    std::string line;
    size_t number = 0;
    bool headerSeen = false;
    // Blank lines before the header are skipped.
    while (!headerSeen && reader.next(&line, &number)) {
        if (line.empty()) continue;
        std::string_view head = line;
        // An optional three-byte prefix before the header is skipped.
        if (startsWith(head, "\xEF\xBB\xBF")) head.remove_prefix(3);
        if (head != kHeader) {
            *why = "not a registry file (first line is not \"" + std::string(kHeader) + "\")";
            return false;
        }
        headerSeen = true;
    }
    if (!headerSeen) return true;  // an empty file is an empty registry
    Key* current = nullptr;
    // Where each value of each key sits, so a repeated name replaces the
    // earlier one without a search.
    std::unordered_map<const Key*, std::unordered_map<std::string, size_t>> seen;
    while (reader.next(&line, &number)) {
        if (line.empty() || line[0] == ';') continue;
        if (line[0] == '[') {
            // Also refuses [] with an empty path.
            if (line.back() != ']' || line.size() < 3) {
                *why = "bad key line " + std::to_string(number);
                return false;
            }
            std::string_view path = std::string_view(line).substr(1, line.size() - 2);
            switch (checkKeyPath(path)) {
                case PathCheck::kOk: break;
                case PathCheck::kBad: *why = "bad key line " + std::to_string(number); return false;
                case PathCheck::kTooBig:
                    *why = "key line " + std::to_string(number) + " is beyond the registry's limits (" +
                           std::to_string(kMaxKeyName) + " characters per key name, " +
                           std::to_string(kMaxLevels) + " levels)";
                    return false;
            }
            // Missing parents are created as well, and a key that appears again keeps gathering
            // values in the same node.
            current = ensureKey(*h, path);
            continue;
        }
        if (!current) {
            *why = "value outside a key at line " + std::to_string(number);
            return false;
        }
        Value v;
        size_t pos = 0;
        // The default value is written @, so v.name stays empty.
        if (line[0] == '@') {
            pos = 1;
        } else if (!parseQuoted(line, pos, &v.name)) {
            *why = "bad value line " + std::to_string(number);
            return false;
        }
        if (pos >= line.size() || line[pos] != '=' ||
            !parseValueData(std::string_view(line).substr(pos + 1), &v)) {
            *why = "bad value line " + std::to_string(number);
            return false;
        }
        auto& index = seen[current];
        // Names match ignoring ASCII case: the later line wins, but the value keeps its first
        // position.
        auto [at, fresh] = index.try_emplace(lower(v.name), current->values.size());
        if (fresh)
            current->values.push_back(std::move(v));
        else
            current->values[at->second] = std::move(v);
    }
    return true;
}

// ---- writing -------------------------------------------------------------

void appendQuoted(std::string& out, const std::string& s) {
    // Only quotes and backslashes are escaped, as parseQuoted expects.
    out.push_back('"');
    for (char c : s) {
        if (c == '"' || c == '\\') out.push_back('\\');
        out.push_back(c);
    }
    out.push_back('"');
}

void appendHex(std::string& out, const std::string& data) {
    // Two lowercase digits per byte, separated by commas, all on one line: the bytes 0A FF give
    // 0a,ff.
    static const char* digits = "0123456789abcdef";
    for (size_t i = 0; i < data.size(); ++i) {
        if (i) out.push_back(',');
        auto b = static_cast<unsigned char>(data[i]);
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 15]);
    }
}

void appendValue(std::string& out, const Value& v) {
    if (v.name.empty())
        out += '@';
    else
        appendQuoted(out, v.name);
    out += '=';
    // A string holding control characters cannot sit in quotes on one line, so it falls through to
    // the hex(type) form below.
    if (v.type == kRegSz && plainText(v.data)) {
        appendQuoted(out, v.data);
    } else if (v.type == kRegDword && v.data.size() == 4) {
        // Rebuilds the little-endian number, so the bytes 78 56 34 12 print as dword:12345678;
        // data that is not 4 bytes goes to the hex form.
        uint32_t x = 0;
        for (int k = 3; k >= 0; --k) x = (x << 8) | static_cast<unsigned char>(v.data[k]);
        char buf[16];
        snprintf(buf, sizeof buf, "dword:%08x", x);
        out += buf;
    } else if (v.type == kRegBinary) {
        // Binary data is written as plain hex.
        out += "hex:";
        appendHex(out, v.data);
    } else {
        // Every other type, string types included, is written as hex(type) with its raw bytes.
        std::string d = v.data;
        // The terminating zero is put back, because parseValueData strips it on reading.
        if (v.type == kRegSz || v.type == kRegExpandSz) d.push_back('\0');
        char buf[24];
        // The type is printed in lowercase hex without leading zeros, the form parseValueData
        // reads back.
        snprintf(buf, sizeof buf, "hex(%x):", v.type);
        out += buf;
        appendHex(out, d);
    }
    out += '\n';
}

// Writes a key and then its sub-keys, each in name order; `path` is the
// key's full path.
void appendKey(std::string& out, std::string& path, const Key& key, bool isRoot) {
    // Roots are implicit; write them only when they hold values.
    if (!isRoot || !key.values.empty()) {
        // Every key section starts after a blank line.
        out += "\n[" + path + "]\n";
        for (const auto& v : key.values) appendValue(out, v);
    }
    // kids is ordered by lower-cased name, so the output order does not depend on case.
    for (const auto& [lowerName, kid] : key.kids) {
        const size_t len = path.size();
        path += '\\';
        path += kid->name;
        appendKey(out, path, *kid, false);
        // path is cut back after each child, so one buffer serves the whole walk.
        path.resize(len);
    }
}

std::string serialize(const Hive& h) {
    std::string out = std::string(kHeader) + "\n";
    // A root with no values and no sub-keys writes nothing; snapshotFor treats a missing root as
    // an empty key.
    for (const auto& [lowerName, root] : h.top.kids) {
        std::string path = root->name;
        appendKey(out, path, *root, true);
    }
    return out;
}

// ---- the file, its snapshot and its safety -------------------------------

struct Signature {
    // The default value, with size -1, stands for a missing file, as both readFile and
    // currentSignature report one.
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = -1;
    // In nanoseconds, so writes within the same second still differ.
    int64_t mtime = 0;
    bool operator==(const Signature&) const = default;
};

struct Snapshot {
    Signature sig;
    HiveRef hive;
};

std::mutex g_lock;  // guards everything below
// Keyed by the resolved file, so a link and its target share one snapshot.
std::map<std::string, Snapshot>& snapshots() {
    static std::map<std::string, Snapshot> m;
    return m;
}
// Each pair of file and message is printed at most once per process.
std::set<std::string>& warned() {
    static std::set<std::string> s;
    return s;
}

// The file and the message are joined with a line break to form one set entry.
void warnOnce(const std::string& file, const std::string& msg) {
    if (warned().insert(file + "\n" + msg).second)
        fprintf(stderr, "registry: %s: %s\n", file.c_str(), msg.c_str());
}

// Example: a/b gives a, /b gives /, and b gives the working folder.
std::string dirOf(const std::string& file) {
    auto slash = file.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : file.substr(0, slash);
}

std::string baseOf(const std::string& file) {
    auto slash = file.rfind('/');
    return slash == std::string::npos ? file : file.substr(slash + 1);
}

bool safeOwner(const struct stat& st) {
    // The file must be owned by the effective user or by root.
    return st.st_uid == geteuid() || st.st_uid == 0;
}

bool othersCanWrite(const struct stat& st) {
    // Also true for an owner other than the effective user or root, whatever the mode.
    return !safeOwner(st) || (st.st_mode & (S_IWGRP | S_IWOTH));
}

int32_t checkFolder(const std::string& file, const std::string& dir) {
    struct stat st{};
    // A missing folder is reported as not found, not as refused.
    if (stat(dir.c_str(), &st) != 0) {
        warnOnce(file, "its folder " + dir + " does not exist");
        return kRegNotFound;
    }
    if (othersCanWrite(st)) {
        warnOnce(file, "refused: its folder " + dir + " is writable by other users");
        return kRegAccessDenied;
    }
    return kRegOk;
}

// The registry names the modules that get loaded, so a registry that other
// users can change is refused. A registry file that is a symbolic link
// stands for its target: both folders and the target are checked, and
// `real` names the target, which is what gets read, locked and replaced.
int32_t resolveFile(const std::string& file, std::string* real) {
    // Another user's link on the way, even to a folder only root can
    // change, lets that user choose later which registry root reads.
    if (PathWalk walk; walk.walk(file) == PathWalk::kUntrustedLink) {
        // The walk checks each link on the way to the file.
        warnOnce(file, "refused: " + walk.why());
        return kRegAccessDenied;
    }
    // The link's own folder is checked as well as the target's folder below.
    if (int32_t r = checkFolder(file, dirOf(file)); r != kRegOk) return r;
    *real = file;
    struct stat st{};
    // Only the folder is checked for a file not written yet.
    if (lstat(file.c_str(), &st) != 0) return kRegOk;  // not written yet
    if (S_ISLNK(st.st_mode)) {
        // realpath follows every link in the chain, so real names the final target.
        std::unique_ptr<char, decltype(&free)> target(realpath(file.c_str(), nullptr), &free);
        if (!target) {
            warnOnce(file, std::string("refused: a symbolic link that cannot be followed: ") + strerror(errno));
            return kRegAccessDenied;
        }
        *real = target.get();
        // The target's folder must pass the same check as the link's folder.
        if (int32_t r = checkFolder(file, dirOf(*real)); r != kRegOk) return r;
        // lstat on the resolved path, which has no links left in it.
        if (lstat(real->c_str(), &st) != 0) {
            warnOnce(file, "refused: its target " + *real + " cannot be read");
            return kRegAccessDenied;
        }
    }
    // Directories, devices and pipes are refused.
    if (!S_ISREG(st.st_mode)) {
        warnOnce(file, "refused: not a regular file");
        return kRegAccessDenied;
    }
    // The owner and the mode of the file itself are checked last.
    if (othersCanWrite(st)) {
        warnOnce(file, "refused: the file is writable by other users");
        return kRegAccessDenied;
    }
    return kRegOk;
}

int32_t readFile(const std::string& file, Signature* sig, std::string* text) {
    int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // A missing file reads as empty and gets the missing-file signature, so loadResolved can
        // reuse the empty snapshot.
        if (errno == ENOENT) {
            *sig = Signature{};
            text->clear();
            return kRegOk;
        }
        warnOnce(file, std::string("cannot open: ") + strerror(errno));
        return kRegBadFile;
    }
    struct stat st{};
    // The signature comes from the open descriptor, so it describes the file actually read even if
    // the path is replaced meanwhile.
    fstat(fd, &st);
    sig->dev = st.st_dev;
    sig->ino = st.st_ino;
    sig->size = st.st_size;
    // In nanoseconds, the same form currentSignature uses, so the two compare equal.
    sig->mtime = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    text->clear();
    char buf[65536];
    for (;;) {
        ssize_t r = read(fd, buf, sizeof buf);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) {
            close(fd);
            return kRegBadFile;
        }
        if (r == 0) break;
        text->append(buf, static_cast<size_t>(r));
    }
    close(fd);
    return kRegOk;
}

Signature currentSignature(const std::string& file) {
    struct stat st{};
    Signature sig;
    // A file that cannot be stat'ed gives the default signature.
    if (stat(file.c_str(), &st) != 0) return sig;
    sig.dev = st.st_dev;
    sig.ino = st.st_ino;
    sig.size = st.st_size;
    sig.mtime = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return sig;
}

// Returns the contents of the resolved file `real`, reusing the parsed
// snapshot while the file is unchanged (every write replaces the file, so its
// identity changes). Caller holds g_lock.
int32_t loadResolved(const std::string& real, HiveRef* out) {
    // operator[] adds an empty entry for a new file, and its null hive forces a read.
    auto& snap = snapshots()[real];
    Signature now = currentSignature(real);
    // An equal signature means the file on disk is the one parsed last time.
    if (snap.hive && snap.sig == now) {
        *out = snap.hive;
        return kRegOk;
    }
    Signature sig;
    std::string text;
    // A failed read or parse leaves the cached entry as it was.
    if (int32_t r = readFile(real, &sig, &text); r != kRegOk) return r;
    // The new hive is shared, so readers still holding the old one keep it.
    auto h = std::make_shared<Hive>();
    std::string why;
    if (!parseHive(text, h.get(), &why)) {
        warnOnce(real, why);
        return kRegBadFile;
    }
    snap.sig = sig;
    snap.hive = h;
    *out = h;
    return kRegOk;
}

int32_t loadLocked(const std::string& file, HiveRef* out) {
    std::string real;
    if (int32_t r = resolveFile(file, &real); r != kRegOk) return r;
    return loadResolved(real, out);
}

class FileLock {
public:
    explicit FileLock(const std::string& file) {
        // The lock lives in a side file, because the registry file itself is replaced on each
        // write; O_NOFOLLOW refuses a link put in its place.
        fd_ = open((file + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd_ >= 0) {
            // Blocks until any other holder is done and retries when a signal interrupts it; the
            // lock file is never removed.
            while (flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
            }
        }
    }
    ~FileLock() {
        // Also the only cleanup: the lock file stays on disk for the next writer.
        if (fd_ >= 0) close(fd_);  // closing releases the lock
    }
    bool ok() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

// A writer makes its temporary file "<file>.tmp-XXXXXX" only while it holds
// the lock.
constexpr std::string_view kTempInfix = ".tmp-";
// mkstemp replaces exactly six X characters.
constexpr size_t kTempSuffix = 6;

// Removes what writers that died mid-update left behind. Caller holds the lock.
void removeStaleTemps(const std::string& real) {
    // Only names exactly the prefix plus six characters, the shape mkstemp makes, are removed.
    const std::string prefix = baseOf(real) + std::string(kTempInfix);
    DIR* d = opendir(dirOf(real).c_str());
    if (!d) return;
    while (const dirent* e = readdir(d)) {
        std::string_view name = e->d_name;
        // Removed relative to the open folder, so a changed path cannot redirect the unlink.
        if (name.size() == prefix.size() + kTempSuffix && startsWith(name, prefix))
            unlinkat(dirfd(d), e->d_name, 0);
    }
    closedir(d);
}

int32_t writeFileAtomically(const std::string& real, const std::string& text) {
    // The temporary file sits next to the target, so rename stays on one file system.
    std::string tmpl = real + std::string(kTempInfix) + std::string(kTempSuffix, 'X');
    int fd = mkstemp(tmpl.data());
    if (fd < 0) return kRegWriteFailed;
    // mkstemp creates the file as 0600; the replacement is given 0644.
    fchmod(fd, 0644);
    size_t done = 0;
    while (done < text.size()) {
        ssize_t w = write(fd, text.data() + done, text.size() - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            close(fd);
            unlink(tmpl.c_str());
            return kRegWriteFailed;
        }
        done += static_cast<size_t>(w);
    }
    // fsync comes first, so the new contents are on disk before rename swaps the name over in one
    // step and readers see either version whole.
    if (fsync(fd) != 0 || close(fd) != 0 || rename(tmpl.c_str(), real.c_str()) != 0) {
        unlink(tmpl.c_str());
        return kRegWriteFailed;
    }
    return kRegOk;
}

// Runs `change` on a fresh copy of the registry under the file lock and
// replaces the file when it returns kRegOk and changed something.
template <class F>
int32_t modify(const std::string& file, F change) {
    // g_lock orders writers in this process, and the file lock orders those in other processes.
    std::lock_guard<std::mutex> g(g_lock);
    std::string real;
    if (int32_t r = resolveFile(file, &real); r != kRegOk) return r;
    FileLock lock(real);
    if (!lock.ok()) {
        warnOnce(file, std::string("cannot create the lock file: ") + strerror(errno));
        return kRegAccessDenied;
    }
    // Any temporary file present now belongs to no live writer, since each writer makes its own
    // only under the lock.
    removeStaleTemps(real);
    snapshots().erase(real);  // another process may have written since
    HiveRef cur;
    if (int32_t r = loadResolved(real, &cur); r != kRegOk) return r;
    // A deep copy, so readers holding cur keep the old tree unchanged.
    Hive next = *cur;
    bool changed = false;
    int32_t r = change(next, changed);
    // Nothing is written when change fails or leaves changed false.
    if (r != kRegOk || !changed) return r;
    std::string text = serialize(next);
    if (int32_t w = writeFileAtomically(real, text); w != kRegOk) {
        warnOnce(file, "cannot replace the file");
        return w;
    }
    auto& snap = snapshots()[real];
    // The cache takes the renamed file's signature, so the next load reuses the tree just written.
    snap.sig = currentSignature(real);
    snap.hive = std::make_shared<Hive>(std::move(next));
    return kRegOk;
}

// ---- handles -------------------------------------------------------------

struct OpenKey {
    bool used = false;
    std::string file;
    std::string path;  // full path with root
};

// Handle k lives in slot k - 1; newHandle fills closed slots first.
std::vector<OpenKey>& handles() {
    static std::vector<OpenKey> v;
    return v;
}

const char* rootName(RegKey k) {
    for (const auto& r : kRoots)
        if (r.handle == k) return r.name;
    return nullptr;
}

// Resolves a handle to its registry file and full path; caller holds g_lock.
bool resolveLocked(RegKey k, std::string* file, std::string* path) {
    // Root handles need no slot and always name the default file.
    if (const char* root = rootName(k)) {
        *file = registryFile();
        *path = root;
        return true;
    }
    // Zero, out-of-range and closed handles are refused.
    if (k == 0 || k > handles().size() || !handles()[k - 1].used) return false;
    *file = handles()[k - 1].file;
    *path = handles()[k - 1].path;
    return true;
}

bool resolve(RegKey k, std::string* file, std::string* path) {
    std::lock_guard<std::mutex> g(g_lock);
    return resolveLocked(k, file, path);
}

// Takes g_lock itself, so callers must not hold it.
RegKey newHandle(const std::string& file, const std::string& path) {
    std::lock_guard<std::mutex> g(g_lock);
    auto& hs = handles();
    // The lowest closed slot is reused, so handle numbers stay small.
    for (size_t i = 0; i < hs.size(); ++i) {
        if (!hs[i].used) {
            hs[i] = {true, file, path};
            return static_cast<RegKey>(i + 1);
        }
    }
    hs.push_back({true, file, path});
    return static_cast<RegKey>(hs.size());
}

// Normalises a relative sub-key path: no leading, trailing or doubled
// separators. Returns false for an empty component and for a path the file
// could not hold (a control character, or beyond the registry's limits).
bool joinPath(const std::string& base, const std::string& sub, std::string* out) {
    *out = base;
    size_t i = 0;
    while (i < sub.size()) {
        size_t j = sub.find('\\', i);
        if (j == std::string::npos) j = sub.size();
        std::string_view part = std::string_view(sub).substr(i, j - i);
        if (part.empty()) {
            // A single trailing or leading separator is tolerated.
            if (i != 0 && j != sub.size()) return false;
        } else {
            // A control character could not be held in the file's key line.
            if (!plainText(part)) return false;
            *out += '\\';
            *out += part;
        }
        i = j + 1;
    }
    // The limits are checked on the whole joined path, root included.
    return checkKeyPath(*out) == PathCheck::kOk;
}

// key points into hive, so it stays valid only while the caller holds hive.
int32_t snapshotFor(RegKey k, HiveRef* hive, const Key** key) {
    std::lock_guard<std::mutex> g(g_lock);
    std::string file, path;
    if (!resolveLocked(k, &file, &path)) return kRegInvalidHandle;
    if (int32_t r = loadLocked(file, hive); r != kRegOk) return r;
    if (const Key* found = findKey(**hive, path)) {
        *key = found;
        return kRegOk;
    }
    // A root absent from the file reads as an empty key rather than an error.
    static const Key emptyRoot;
    if (rootName(k)) {
        *key = &emptyRoot;
        return kRegOk;
    }
    // The key behind this handle was deleted after it was opened.
    return kRegKeyDeleted;
}

// Strings get their terminating zero on the way out, so need counts it.
int32_t copyOut(const std::string& bytes, uint32_t type, void* data, uint32_t* size) {
    std::string b = bytes;
    if (type == kRegSz || type == kRegExpandSz) b.push_back('\0');
    uint32_t need = static_cast<uint32_t>(b.size());
    // Without size, only a call with no buffer succeeds.
    if (!size) return data ? kRegInvalidParameter : kRegOk;
    // size always reports the bytes needed, even when the buffer is too small.
    uint32_t room = *size;
    *size = need;
    if (!data) return kRegOk;
    if (room < need) return kRegMoreData;
    memcpy(data, b.data(), need);
    return kRegOk;
}

}  // namespace

std::string registryFile() {
    // A non-empty setting in the environment names the file.
    if (const char* env = getenv("VC_REGISTRY"); env && *env) return env;
    // Otherwise registry.reg in the folder of the module carrying this code.
    return selfModuleDir() + "registry.reg";
}

std::string registryFileAbsolute() {
    std::string file = registryFile();
    // An existing file resolves to its real path, with links followed.
    if (char* real = realpath(file.c_str(), nullptr)) {
        file = real;
        free(real);
        return file;
    }
    // A file not yet created cannot be resolved; a relative name then gets the working folder put
    // in front.
    if (!file.empty() && file[0] != '/') {
        char cwd[4096];
        if (getcwd(cwd, sizeof cwd)) file = std::string(cwd) + "/" + file;
    }
    return file;
}

int32_t regCreateKey(RegKey parent, const std::string& subKey, RegKey* out, bool* created) {
    if (!out) return kRegInvalidParameter;
    std::string file, base, path;
    if (!resolve(parent, &file, &base)) return kRegInvalidHandle;
    if (!joinPath(base, subKey, &path)) return kRegInvalidParameter;
    bool made = false;
    int32_t r = modify(file, [&](Hive& h, bool& changed) {
        // A key opened by handle and deleted since cannot gain sub-keys.
        if (!rootName(parent) && !findKey(h, base)) return int32_t(kRegKeyDeleted);
        ensureKey(h, path, &made);
        // Creating a key that already exists writes nothing.
        changed = made;
        return int32_t(kRegOk);
    });
    if (r != kRegOk) return r;
    // created stays false when the key already existed.
    if (created) *created = made;
    *out = newHandle(file, path);
    return kRegOk;
}

int32_t regOpenKey(RegKey parent, const std::string& subKey, RegKey* out) {
    if (!out) return kRegInvalidParameter;
    std::string file, base, path;
    if (!resolve(parent, &file, &base)) return kRegInvalidHandle;
    if (!joinPath(base, subKey, &path)) return kRegInvalidParameter;
    {
        std::lock_guard<std::mutex> g(g_lock);
        HiveRef h;
        if (int32_t r = loadLocked(file, &h); r != kRegOk) return r;
        // A root with no entry in the file still opens.
        if (!findKey(*h, path) && !(path == base && rootName(parent))) return kRegNotFound;
    }
    *out = newHandle(file, path);
    return kRegOk;
}

int32_t regCloseKey(RegKey key) {
    // Roots are never closed, so closing one always succeeds.
    if (rootName(key)) return kRegOk;
    std::lock_guard<std::mutex> g(g_lock);
    if (key == 0 || key > handles().size() || !handles()[key - 1].used) return kRegInvalidHandle;
    // The cleared slot is marked unused and is free for newHandle.
    handles()[key - 1] = OpenKey{};
    return kRegOk;
}

int32_t regQueryValue(RegKey key, const char* name, uint32_t* type, void* data, uint32_t* size) {
    HiveRef h;
    const Key* k = nullptr;
    if (int32_t r = snapshotFor(key, &h, &k); r != kRegOk) return r;
    // A null name means the default value.
    std::string_view n = name ? name : "";
    for (const auto& v : k->values) {
        if (!iequal(v.name, n)) continue;
        if (type) *type = v.type;
        return copyOut(v.data, v.type, data, size);
    }
    return kRegNotFound;
}

int32_t regSetValue(RegKey key, const char* name, uint32_t type, const void* data, uint32_t size) {
    // Zero bytes may come with a null pointer.
    if (!data && size) return kRegInvalidParameter;
    std::string n = name ? name : "";
    // A control character in the name could not be held in the file.
    if (!plainText(n)) return kRegInvalidParameter;  // the file could not hold it
    std::string file, path;
    if (!resolve(key, &file, &path)) return kRegInvalidHandle;
    // With size 0 the data is empty, whatever data points to.
    std::string bytes(static_cast<const char*>(data ? data : ""), size);
    // A trailing zero on string data is dropped, because stored strings carry none.
    if ((type == kRegSz || type == kRegExpandSz) && !bytes.empty() && bytes.back() == '\0')
        bytes.pop_back();
    return modify(file, [&](Hive& h, bool& changed) {
        Key* k = findKey(h, path);
        if (!k) {
            // Roots are created on demand; any other deleted key is an error.
            if (!rootName(key)) return int32_t(kRegKeyDeleted);
            k = ensureKey(h, path);
        }
        auto v = findValue(k->values, n);
        if (v == k->values.end()) {
            k->values.push_back({n, type, bytes});
        } else {
            v->type = type;
            v->data = bytes;
        }
        // The file is always rewritten, even when the value is unchanged.
        changed = true;
        return int32_t(kRegOk);
    });
}

int32_t regDeleteValue(RegKey key, const char* name) {
    std::string file, path;
    if (!resolve(key, &file, &path)) return kRegInvalidHandle;
    std::string n = name ? name : "";
    return modify(file, [&](Hive& h, bool& changed) {
        Key* k = findKey(h, path);
        // A root missing from the file has no values, so the value is not found.
        if (!k) return int32_t(rootName(key) ? kRegNotFound : kRegKeyDeleted);
        auto v = findValue(k->values, n);
        if (v == k->values.end()) return int32_t(kRegNotFound);
        k->values.erase(v);
        changed = true;
        return int32_t(kRegOk);
    });
}

int32_t regEnumValue(RegKey key, uint32_t index, char* name, uint32_t* nameLen, uint32_t* type,
                     void* data, uint32_t* dataLen) {
    // Both the name buffer and its length are required.
    if (!name || !nameLen) return kRegInvalidParameter;
    HiveRef h;
    const Key* k = nullptr;
    if (int32_t r = snapshotFor(key, &h, &k); r != kRegOk) return r;
    // The index follows value order: first appearance in the file, or creation.
    if (index >= k->values.size()) return kRegNoMoreItems;
    const Value& v = k->values[index];
    // nameLen must leave room for the terminating zero; on success it returns the length without
    // it.
    if (v.name.size() + 1 > *nameLen) return kRegMoreData;
    memcpy(name, v.name.c_str(), v.name.size() + 1);
    *nameLen = static_cast<uint32_t>(v.name.size());
    if (type) *type = v.type;
    // Enumerating names alone skips copying the data.
    if (!data && !dataLen) return kRegOk;
    return copyOut(v.data, v.type, data, dataLen);
}

int32_t regEnumKey(RegKey key, uint32_t index, char* name, uint32_t* nameLen) {
    if (!name || !nameLen) return kRegInvalidParameter;
    HiveRef h;
    const Key* k = nullptr;
    if (int32_t r = snapshotFor(key, &h, &k); r != kRegOk) return r;
    if (index >= k->kids.size()) return kRegNoMoreItems;
    // std::next walks the map step by step, so each call costs time in proportion to index.
    const std::string& leaf = std::next(k->kids.begin(), index)->second->name;
    if (leaf.size() + 1 > *nameLen) return kRegMoreData;
    memcpy(name, leaf.c_str(), leaf.size() + 1);
    *nameLen = static_cast<uint32_t>(leaf.size());
    return kRegOk;
}

int32_t regQueryInfoKey(RegKey key, uint32_t* subKeys, uint32_t* values) {
    HiveRef h;
    const Key* k = nullptr;
    if (int32_t r = snapshotFor(key, &h, &k); r != kRegOk) return r;
    if (subKeys) *subKeys = static_cast<uint32_t>(k->kids.size());
    if (values) *values = static_cast<uint32_t>(k->values.size());
    return kRegOk;
}

int32_t regDeleteKey(RegKey parent, const std::string& subKey) {
    std::string file, base, path;
    if (!resolve(parent, &file, &base)) return kRegInvalidHandle;
    if (!joinPath(base, subKey, &path)) return kRegInvalidParameter;
    if (path == base) return kRegAccessDenied;  // a key cannot delete itself through its parent
    // A joined path has a root and a leaf, so the last separator splits off the leaf.
    const std::string parentPath = path.substr(0, path.rfind('\\'));
    const std::string leaf = lower(std::string_view(path).substr(parentPath.size() + 1));
    return modify(file, [&](Hive& h, bool& changed) {
        Key* up = findKey(h, parentPath);
        if (!up) return int32_t(kRegNotFound);
        auto it = up->kids.find(leaf);
        if (it == up->kids.end()) return int32_t(kRegNotFound);
        // Only a key without sub-keys can be deleted.
        if (!it->second->kids.empty()) return int32_t(kRegAccessDenied);
        up->kids.erase(it);
        changed = true;
        return int32_t(kRegOk);
    });
}

int32_t regSetString(RegKey key, const char* name, const std::string& value) {
    // size + 1 includes the terminating zero, which regSetValue strips again.
    return regSetValue(key, name, kRegSz, value.c_str(), static_cast<uint32_t>(value.size() + 1));
}

int32_t regSetDword(RegKey key, const char* name, uint32_t value) {
    // Little-endian, as parseValueData stores dwords.
    unsigned char b[4] = {static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
                          static_cast<unsigned char>(value >> 16), static_cast<unsigned char>(value >> 24)};
    return regSetValue(key, name, kRegDword, b, 4);
}

int32_t regGetString(RegKey key, const char* name, std::string* value) {
    uint32_t type = 0, size = 0;
    // The first call asks only for the size and the second fetches the bytes; a value that grew in
    // between surfaces as kRegMoreData.
    if (int32_t r = regQueryValue(key, name, &type, nullptr, &size); r != kRegOk) return r;
    std::string buf(size, '\0');
    if (int32_t r = regQueryValue(key, name, &type, buf.data(), &size); r != kRegOk) return r;
    buf.resize(size);
    // A value stored as a string comes back with its zero, which is removed here.
    if (!buf.empty() && buf.back() == '\0') buf.pop_back();
    *value = buf;
    return kRegOk;
}

int32_t regGetDword(RegKey key, const char* name, uint32_t* value) {
    uint32_t type = 0;
    unsigned char b[4] = {};
    uint32_t size = 4;
    if (int32_t r = regQueryValue(key, name, &type, b, &size); r != kRegOk) return r;
    // A value of another type, or not 4 bytes long, is refused.
    if (type != kRegDword || size != 4) return kRegInvalidParameter;
    *value = b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24);
    return kRegOk;
}

}  // namespace plat
