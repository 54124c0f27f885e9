#include "platform/registry.h"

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
#include <vector>

#include "platform/module.h"

namespace plat {
namespace {

constexpr const char* kHeader = "Windows Registry Editor Version 5.00";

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

std::string lower(std::string s) {
    for (auto& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

bool iequal(const std::string& a, const std::string& b) {
    return a.size() == b.size() && lower(a) == lower(b);
}

struct Value {
    std::string name;
    uint32_t type = kRegSz;
    std::string data;  // raw bytes; strings without their terminating zero
};

struct Key {
    std::string path;  // full path with the root's name, case as created
    std::vector<Value> values;
};

// The whole registry, indexed by lower-cased full path. std::map keeps the
// keys in name order, which is also the enumeration and file order.
struct Hive {
    std::map<std::string, Key> keys;
};

using HiveRef = std::shared_ptr<const Hive>;

std::string parentOf(const std::string& path) {
    auto slash = path.rfind('\\');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

void ensureKey(Hive& h, const std::string& path) {
    // Missing parents are implied, as a registry import would create them.
    for (std::string p = path; !p.empty(); p = parentOf(p)) {
        auto [it, inserted] = h.keys.try_emplace(lower(p));
        if (!inserted) break;
        it->second.path = p;
    }
}

// ---- parsing -------------------------------------------------------------

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads a quoted string at s[i] ('"' expected); advances i past the quote.
bool parseQuoted(const std::string& s, size_t& i, std::string* out) {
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

bool parseHexBytes(const std::string& s, std::string* out) {
    out->clear();
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
        if (i >= s.size()) break;
        if (i + 1 >= s.size()) return false;
        int a = hexDigit(s[i]), b = hexDigit(s[i + 1]);
        if (a < 0 || b < 0) return false;
        out->push_back(static_cast<char>(a * 16 + b));
        i += 2;
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
        if (i < s.size()) {
            if (s[i] != ',') return false;
            ++i;
        }
    }
    return true;
}

bool parseValueData(const std::string& s, Value* v) {
    size_t i = 0;
    if (!s.empty() && s[0] == '"') {
        v->type = kRegSz;
        return parseQuoted(s, i, &v->data) && i == s.size();
    }
    if (s.rfind("dword:", 0) == 0) {
        std::string digits = s.substr(6);
        if (digits.empty() || digits.size() > 8) return false;
        uint32_t x = 0;
        for (char c : digits) {
            int d = hexDigit(c);
            if (d < 0) return false;
            x = x * 16 + static_cast<uint32_t>(d);
        }
        v->type = kRegDword;
        v->data.assign(4, '\0');
        for (int k = 0; k < 4; ++k) v->data[k] = static_cast<char>((x >> (8 * k)) & 0xFF);
        return true;
    }
    if (s.rfind("hex:", 0) == 0) {
        v->type = kRegBinary;
        return parseHexBytes(s.substr(4), &v->data);
    }
    if (s.rfind("hex(", 0) == 0) {
        auto close = s.find("):");
        if (close == std::string::npos || close == 4) return false;
        uint32_t t = 0;
        for (size_t k = 4; k < close; ++k) {
            int d = hexDigit(s[k]);
            if (d < 0 || k - 4 >= 8) return false;
            t = t * 16 + static_cast<uint32_t>(d);
        }
        v->type = t;
        if (!parseHexBytes(s.substr(close + 2), &v->data)) return false;
        // Strings written in hex keep their terminating zero in the file.
        if ((t == kRegSz || t == kRegExpandSz) && !v->data.empty() && v->data.back() == '\0')
            v->data.pop_back();
        return true;
    }
    return false;
}

bool knownRoot(const std::string& path) {
    std::string first = path.substr(0, path.find('\\'));
    for (const auto& r : kRoots)
        if (iequal(first, r.name)) return true;
    return false;
}

// Returns false for a file that is not a registry export.
bool parseHive(const std::string& text, Hive* h, std::string* why) {
    std::vector<std::string> lines;
    {
        size_t start = 0;
        std::string pending;
        while (start <= text.size()) {
            size_t end = text.find('\n', start);
            std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            // Long hex data may be wrapped with a trailing backslash.
            if (!pending.empty()) {
                size_t k = 0;
                while (k < line.size() && (line[k] == ' ' || line[k] == '\t')) ++k;
                line = pending + line.substr(k);
                pending.clear();
            }
            bool isHexLine = line.find("=hex") != std::string::npos;
            if (isHexLine && !line.empty() && line.back() == '\\') {
                line.pop_back();
                pending = line;
            } else {
                lines.push_back(line);
            }
            if (end == std::string::npos) break;
            start = end + 1;
        }
        if (!pending.empty()) lines.push_back(pending);
    }
    size_t n = 0;
    while (n < lines.size() && lines[n].empty()) ++n;
    if (n == lines.size()) return true;  // an empty file is an empty registry
    std::string head = lines[n];
    if (head.rfind("\xEF\xBB\xBF", 0) == 0) head = head.substr(3);
    if (head != kHeader) {
        *why = "not a registry file (first line is not \"" + std::string(kHeader) + "\")";
        return false;
    }
    Key* current = nullptr;
    for (size_t i = n + 1; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (line.empty() || line[0] == ';') continue;
        if (line[0] == '[') {
            if (line.back() != ']' || line.size() < 3) {
                *why = "bad key line " + std::to_string(i + 1);
                return false;
            }
            std::string path = line.substr(1, line.size() - 2);
            if (path[0] == '-' || !knownRoot(path)) {
                *why = "bad key line " + std::to_string(i + 1);
                return false;
            }
            ensureKey(*h, path);
            current = &h->keys[lower(path)];
            continue;
        }
        if (!current) {
            *why = "value outside a key at line " + std::to_string(i + 1);
            return false;
        }
        Value v;
        size_t pos = 0;
        if (line[0] == '@') {
            pos = 1;
        } else if (!parseQuoted(line, pos, &v.name)) {
            *why = "bad value line " + std::to_string(i + 1);
            return false;
        }
        if (pos >= line.size() || line[pos] != '=' || !parseValueData(line.substr(pos + 1), &v)) {
            *why = "bad value line " + std::to_string(i + 1);
            return false;
        }
        auto same = std::find_if(current->values.begin(), current->values.end(),
                                 [&](const Value& x) { return iequal(x.name, v.name); });
        if (same != current->values.end())
            *same = std::move(v);
        else
            current->values.push_back(std::move(v));
    }
    return true;
}

// ---- writing -------------------------------------------------------------

std::string quote(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') out.push_back('\\');
        out.push_back(c);
    }
    out.push_back('"');
    return out;
}

bool plainText(const std::string& s) {
    for (unsigned char c : s)
        if (c < 0x20 || c == 0x7F) return false;
    return true;
}

std::string hexBytes(const std::string& data) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < data.size(); ++i) {
        if (i) out.push_back(',');
        auto b = static_cast<unsigned char>(data[i]);
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 15]);
    }
    return out;
}

std::string serialize(const Hive& h) {
    std::string out = std::string(kHeader) + "\n";
    for (const auto& [lowerPath, key] : h.keys) {
        // Roots are implicit; write them only when they hold values.
        if (key.path.find('\\') == std::string::npos && key.values.empty()) continue;
        out += "\n[" + key.path + "]\n";
        for (const auto& v : key.values) {
            out += v.name.empty() ? std::string("@") : quote(v.name);
            out += '=';
            if (v.type == kRegSz && plainText(v.data)) {
                out += quote(v.data);
            } else if (v.type == kRegDword && v.data.size() == 4) {
                uint32_t x = 0;
                for (int k = 3; k >= 0; --k) x = (x << 8) | static_cast<unsigned char>(v.data[k]);
                char buf[16];
                snprintf(buf, sizeof buf, "dword:%08x", x);
                out += buf;
            } else if (v.type == kRegBinary) {
                out += "hex:" + hexBytes(v.data);
            } else {
                std::string d = v.data;
                if (v.type == kRegSz || v.type == kRegExpandSz) d.push_back('\0');
                char buf[24];
                snprintf(buf, sizeof buf, "hex(%x):", v.type);
                out += buf + hexBytes(d);
            }
            out += '\n';
        }
    }
    return out;
}

// ---- the file, its snapshot and its safety -------------------------------

struct Signature {
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = -1;
    int64_t mtime = 0;
    bool operator==(const Signature&) const = default;
};

struct Snapshot {
    Signature sig;
    HiveRef hive;
};

std::mutex g_lock;  // guards everything below
std::map<std::string, Snapshot>& snapshots() {
    static std::map<std::string, Snapshot> m;
    return m;
}
std::set<std::string>& warned() {
    static std::set<std::string> s;
    return s;
}

void warnOnce(const std::string& file, const std::string& msg) {
    if (warned().insert(file + "\n" + msg).second)
        fprintf(stderr, "registry: %s: %s\n", file.c_str(), msg.c_str());
}

std::string dirOf(const std::string& file) {
    auto slash = file.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : file.substr(0, slash);
}

bool safeOwner(const struct stat& st) {
    return st.st_uid == geteuid() || st.st_uid == 0;
}

// The registry names the modules that get loaded, so a registry that other
// users can change is refused.
int32_t checkSafety(const std::string& file) {
    struct stat st{};
    std::string dir = dirOf(file);
    if (stat(dir.c_str(), &st) != 0) {
        warnOnce(file, "its folder does not exist");
        return kRegNotFound;
    }
    if (!safeOwner(st) || (st.st_mode & (S_IWGRP | S_IWOTH))) {
        warnOnce(file, "refused: its folder " + dir + " is writable by other users");
        return kRegAccessDenied;
    }
    if (stat(file.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode)) {
            warnOnce(file, "refused: not a regular file");
            return kRegAccessDenied;
        }
        if (!safeOwner(st) || (st.st_mode & (S_IWGRP | S_IWOTH))) {
            warnOnce(file, "refused: the file is writable by other users");
            return kRegAccessDenied;
        }
    }
    return kRegOk;
}

int32_t readFile(const std::string& file, Signature* sig, std::string* text) {
    int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) {
            *sig = Signature{};
            text->clear();
            return kRegOk;
        }
        warnOnce(file, std::string("cannot open: ") + strerror(errno));
        return kRegBadFile;
    }
    struct stat st{};
    fstat(fd, &st);
    sig->dev = st.st_dev;
    sig->ino = st.st_ino;
    sig->size = st.st_size;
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
    if (stat(file.c_str(), &st) != 0) return sig;
    sig.dev = st.st_dev;
    sig.ino = st.st_ino;
    sig.size = st.st_size;
    sig.mtime = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return sig;
}

// Returns the current contents, reusing the parsed snapshot while the file is
// unchanged (every write replaces the file, so its identity changes). Caller
// holds g_lock.
int32_t loadLocked(const std::string& file, HiveRef* out) {
    if (int32_t r = checkSafety(file); r != kRegOk) return r;
    auto& snap = snapshots()[file];
    Signature now = currentSignature(file);
    if (snap.hive && snap.sig == now) {
        *out = snap.hive;
        return kRegOk;
    }
    Signature sig;
    std::string text;
    if (int32_t r = readFile(file, &sig, &text); r != kRegOk) return r;
    auto h = std::make_shared<Hive>();
    std::string why;
    if (!parseHive(text, h.get(), &why)) {
        warnOnce(file, why);
        return kRegBadFile;
    }
    snap.sig = sig;
    snap.hive = h;
    *out = h;
    return kRegOk;
}

class FileLock {
public:
    explicit FileLock(const std::string& file) {
        fd_ = open((file + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd_ >= 0) {
            while (flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
            }
        }
    }
    ~FileLock() {
        if (fd_ >= 0) close(fd_);  // closing releases the lock
    }
    bool ok() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

int32_t writeFileAtomically(const std::string& file, const std::string& text) {
    std::string tmpl = file + ".XXXXXX";
    int fd = mkstemp(tmpl.data());
    if (fd < 0) return kRegWriteFailed;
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
    if (fsync(fd) != 0 || close(fd) != 0 || rename(tmpl.c_str(), file.c_str()) != 0) {
        unlink(tmpl.c_str());
        return kRegWriteFailed;
    }
    return kRegOk;
}

// Runs `change` on a fresh copy of the registry under the file lock and
// replaces the file when it returns kRegOk and changed something.
template <class F>
int32_t modify(const std::string& file, F change) {
    std::lock_guard<std::mutex> g(g_lock);
    if (int32_t r = checkSafety(file); r != kRegOk) return r;
    FileLock lock(file);
    if (!lock.ok()) {
        warnOnce(file, std::string("cannot create the lock file: ") + strerror(errno));
        return kRegAccessDenied;
    }
    snapshots().erase(file);  // another process may have written since
    HiveRef cur;
    if (int32_t r = loadLocked(file, &cur); r != kRegOk) return r;
    Hive next = *cur;
    bool changed = false;
    int32_t r = change(next, changed);
    if (r != kRegOk || !changed) return r;
    std::string text = serialize(next);
    if (int32_t w = writeFileAtomically(file, text); w != kRegOk) {
        warnOnce(file, "cannot replace the file");
        return w;
    }
    auto& snap = snapshots()[file];
    snap.sig = currentSignature(file);
    snap.hive = std::make_shared<Hive>(std::move(next));
    return kRegOk;
}

// ---- handles -------------------------------------------------------------

struct OpenKey {
    bool used = false;
    std::string file;
    std::string path;  // full path with root
};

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
    if (const char* root = rootName(k)) {
        *file = registryFile();
        *path = root;
        return true;
    }
    if (k == 0 || k > handles().size() || !handles()[k - 1].used) return false;
    *file = handles()[k - 1].file;
    *path = handles()[k - 1].path;
    return true;
}

bool resolve(RegKey k, std::string* file, std::string* path) {
    std::lock_guard<std::mutex> g(g_lock);
    return resolveLocked(k, file, path);
}

RegKey newHandle(const std::string& file, const std::string& path) {
    std::lock_guard<std::mutex> g(g_lock);
    auto& hs = handles();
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
// separators. Returns false for an empty component.
bool joinPath(const std::string& base, const std::string& sub, std::string* out) {
    *out = base;
    size_t i = 0;
    while (i < sub.size()) {
        size_t j = sub.find('\\', i);
        if (j == std::string::npos) j = sub.size();
        std::string part = sub.substr(i, j - i);
        if (part.empty()) {
            // A single trailing or leading separator is tolerated.
            if (i != 0 && j != sub.size()) return false;
        } else {
            *out += "\\" + part;
        }
        i = j + 1;
    }
    return true;
}

int32_t snapshotFor(RegKey k, HiveRef* hive, const Key** key) {
    std::lock_guard<std::mutex> g(g_lock);
    std::string file, path;
    if (!resolveLocked(k, &file, &path)) return kRegInvalidHandle;
    if (int32_t r = loadLocked(file, hive); r != kRegOk) return r;
    auto it = (*hive)->keys.find(lower(path));
    if (it == (*hive)->keys.end()) {
        static const Key emptyRoot;
        if (rootName(k)) {
            *key = &emptyRoot;
            return kRegOk;
        }
        return kRegKeyDeleted;
    }
    *key = &it->second;
    return kRegOk;
}

std::vector<const Key*> childrenOf(const Hive& h, const std::string& path) {
    std::vector<const Key*> out;
    std::string prefix = lower(path) + "\\";
    for (auto it = h.keys.lower_bound(prefix); it != h.keys.end(); ++it) {
        if (it->first.compare(0, prefix.size(), prefix) != 0) break;
        if (it->first.find('\\', prefix.size()) == std::string::npos) out.push_back(&it->second);
    }
    return out;
}

int32_t copyOut(const std::string& bytes, uint32_t type, void* data, uint32_t* size) {
    std::string b = bytes;
    if (type == kRegSz || type == kRegExpandSz) b.push_back('\0');
    uint32_t need = static_cast<uint32_t>(b.size());
    if (!size) return data ? kRegInvalidParameter : kRegOk;
    uint32_t room = *size;
    *size = need;
    if (!data) return kRegOk;
    if (room < need) return kRegMoreData;
    memcpy(data, b.data(), need);
    return kRegOk;
}

}  // namespace

std::string registryFile() {
    if (const char* env = getenv("VC_REGISTRY"); env && *env) return env;
    return selfModuleDir() + "registry.reg";
}

int32_t regCreateKey(RegKey parent, const std::string& subKey, RegKey* out, bool* created) {
    if (!out) return kRegInvalidParameter;
    std::string file, base, path;
    if (!resolve(parent, &file, &base)) return kRegInvalidHandle;
    if (!joinPath(base, subKey, &path)) return kRegInvalidParameter;
    bool made = false;
    int32_t r = modify(file, [&](Hive& h, bool& changed) {
        if (!h.keys.count(lower(base)) && !rootName(parent)) return int32_t(kRegKeyDeleted);
        if (!h.keys.count(lower(path))) {
            ensureKey(h, path);
            changed = made = true;
        }
        return int32_t(kRegOk);
    });
    if (r != kRegOk) return r;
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
        if (!h->keys.count(lower(path)) && !(path == base && rootName(parent))) return kRegNotFound;
    }
    *out = newHandle(file, path);
    return kRegOk;
}

int32_t regCloseKey(RegKey key) {
    if (rootName(key)) return kRegOk;
    std::lock_guard<std::mutex> g(g_lock);
    if (key == 0 || key > handles().size() || !handles()[key - 1].used) return kRegInvalidHandle;
    handles()[key - 1] = OpenKey{};
    return kRegOk;
}

int32_t regQueryValue(RegKey key, const char* name, uint32_t* type, void* data, uint32_t* size) {
    HiveRef h;
    const Key* k = nullptr;
    if (int32_t r = snapshotFor(key, &h, &k); r != kRegOk) return r;
    std::string n = name ? name : "";
    for (const auto& v : k->values) {
        if (!iequal(v.name, n)) continue;
        if (type) *type = v.type;
        return copyOut(v.data, v.type, data, size);
    }
    return kRegNotFound;
}

int32_t regSetValue(RegKey key, const char* name, uint32_t type, const void* data, uint32_t size) {
    if (!data && size) return kRegInvalidParameter;
    std::string file, path;
    if (!resolve(key, &file, &path)) return kRegInvalidHandle;
    std::string bytes(static_cast<const char*>(data ? data : ""), size);
    if ((type == kRegSz || type == kRegExpandSz) && !bytes.empty() && bytes.back() == '\0')
        bytes.pop_back();
    std::string n = name ? name : "";
    return modify(file, [&](Hive& h, bool& changed) {
        auto it = h.keys.find(lower(path));
        if (it == h.keys.end()) {
            if (!rootName(key)) return int32_t(kRegKeyDeleted);
            ensureKey(h, path);
            it = h.keys.find(lower(path));
        }
        auto& vals = it->second.values;
        auto v = std::find_if(vals.begin(), vals.end(), [&](const Value& x) { return iequal(x.name, n); });
        if (v == vals.end()) {
            vals.push_back({n, type, bytes});
        } else {
            v->type = type;
            v->data = bytes;
        }
        changed = true;
        return int32_t(kRegOk);
    });
}

int32_t regDeleteValue(RegKey key, const char* name) {
    std::string file, path;
    if (!resolve(key, &file, &path)) return kRegInvalidHandle;
    std::string n = name ? name : "";
    return modify(file, [&](Hive& h, bool& changed) {
        auto it = h.keys.find(lower(path));
        if (it == h.keys.end()) return int32_t(rootName(key) ? kRegNotFound : kRegKeyDeleted);
        auto& vals = it->second.values;
        auto v = std::find_if(vals.begin(), vals.end(), [&](const Value& x) { return iequal(x.name, n); });
        if (v == vals.end()) return int32_t(kRegNotFound);
        vals.erase(v);
        changed = true;
        return int32_t(kRegOk);
    });
}

int32_t regEnumValue(RegKey key, uint32_t index, char* name, uint32_t* nameLen, uint32_t* type,
                     void* data, uint32_t* dataLen) {
    if (!name || !nameLen) return kRegInvalidParameter;
    HiveRef h;
    const Key* k = nullptr;
    if (int32_t r = snapshotFor(key, &h, &k); r != kRegOk) return r;
    if (index >= k->values.size()) return kRegNoMoreItems;
    const Value& v = k->values[index];
    if (v.name.size() + 1 > *nameLen) return kRegMoreData;
    memcpy(name, v.name.c_str(), v.name.size() + 1);
    *nameLen = static_cast<uint32_t>(v.name.size());
    if (type) *type = v.type;
    if (!data && !dataLen) return kRegOk;
    return copyOut(v.data, v.type, data, dataLen);
}

int32_t regEnumKey(RegKey key, uint32_t index, char* name, uint32_t* nameLen) {
    if (!name || !nameLen) return kRegInvalidParameter;
    HiveRef h;
    const Key* k = nullptr;
    if (int32_t r = snapshotFor(key, &h, &k); r != kRegOk) return r;
    std::string file, path;
    if (!resolve(key, &file, &path)) return kRegInvalidHandle;
    auto kids = childrenOf(*h, path);
    if (index >= kids.size()) return kRegNoMoreItems;
    std::string leaf = kids[index]->path.substr(kids[index]->path.rfind('\\') + 1);
    if (leaf.size() + 1 > *nameLen) return kRegMoreData;
    memcpy(name, leaf.c_str(), leaf.size() + 1);
    *nameLen = static_cast<uint32_t>(leaf.size());
    return kRegOk;
}

int32_t regQueryInfoKey(RegKey key, uint32_t* subKeys, uint32_t* values) {
    HiveRef h;
    const Key* k = nullptr;
    if (int32_t r = snapshotFor(key, &h, &k); r != kRegOk) return r;
    std::string file, path;
    if (!resolve(key, &file, &path)) return kRegInvalidHandle;
    if (subKeys) *subKeys = static_cast<uint32_t>(childrenOf(*h, path).size());
    if (values) *values = static_cast<uint32_t>(k->values.size());
    return kRegOk;
}

int32_t regDeleteKey(RegKey parent, const std::string& subKey) {
    std::string file, base, path;
    if (!resolve(parent, &file, &base)) return kRegInvalidHandle;
    if (!joinPath(base, subKey, &path)) return kRegInvalidParameter;
    if (path == base) return kRegAccessDenied;  // a key cannot delete itself through its parent
    return modify(file, [&](Hive& h, bool& changed) {
        auto it = h.keys.find(lower(path));
        if (it == h.keys.end()) return int32_t(kRegNotFound);
        if (!childrenOf(h, path).empty()) return int32_t(kRegAccessDenied);
        h.keys.erase(it);
        changed = true;
        return int32_t(kRegOk);
    });
}

int32_t regSetString(RegKey key, const char* name, const std::string& value) {
    return regSetValue(key, name, kRegSz, value.c_str(), static_cast<uint32_t>(value.size() + 1));
}

int32_t regSetDword(RegKey key, const char* name, uint32_t value) {
    unsigned char b[4] = {static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
                          static_cast<unsigned char>(value >> 16), static_cast<unsigned char>(value >> 24)};
    return regSetValue(key, name, kRegDword, b, 4);
}

int32_t regGetString(RegKey key, const char* name, std::string* value) {
    uint32_t type = 0, size = 0;
    if (int32_t r = regQueryValue(key, name, &type, nullptr, &size); r != kRegOk) return r;
    std::string buf(size, '\0');
    if (int32_t r = regQueryValue(key, name, &type, buf.data(), &size); r != kRegOk) return r;
    buf.resize(size);
    if (!buf.empty() && buf.back() == '\0') buf.pop_back();
    *value = buf;
    return kRegOk;
}

int32_t regGetDword(RegKey key, const char* name, uint32_t* value) {
    uint32_t type = 0;
    unsigned char b[4] = {};
    uint32_t size = 4;
    if (int32_t r = regQueryValue(key, name, &type, b, &size); r != kRegOk) return r;
    if (type != kRegDword || size != 4) return kRegInvalidParameter;
    *value = b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24);
    return kRegOk;
}

}  // namespace plat
