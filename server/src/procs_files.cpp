// Files exchanged with a remote client: written into the server's own
// temporary folder under the instance's prefix, loaded, compiled or saved
// there, and sent back through the client's write-file callback.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/replacing_file.h"
#include "procs_common.h"
#include "server/network_config.h"
#include "server/procedures.h"

namespace svrproc {

namespace {

constexpr int32_t kErrTempFile = -2;
// No room for the file in what the server keeps for clients' files.
constexpr int32_t kErrNoRoom = -38;
constexpr size_t kNameMax = 255;
// What one instance, all instances of one peer, and all peers may keep in
// the folder; an eighth of the server's room is kept for peers that keep
// nothing there now.
constexpr int32_t kRemoteFilesMax = 16;
constexpr int32_t kPeerRemoteFilesMax = 64;
constexpr int32_t kServerRemoteFilesMax = 256;
constexpr int32_t kReservedRemoteFiles = kServerRemoteFilesMax / 8;

struct ByteQuotas {
    int64_t instance, peer, server, reserved;
};
const ByteQuotas& byteQuotas() {
    static const ByteQuotas q = [] {
        const int64_t all = static_cast<int64_t>(CNetworkConfig().GetRemoteFileBytes());
        return ByteQuotas{all / 8, all / 4, all, all / 8};
    }();
    return q;
}

// Held from a quota's check until the file is written, so that calls at
// once cannot each pass the check and together go beyond it.
std::mutex& quotaLock() {
    static std::mutex* m = new std::mutex;  // call threads may outlive main
    return *m;
}

struct TempFolder {
    std::mutex lock;
    std::string path;  // empty when there is none
};

TempFolder& folder() {
    static TempFolder* f = new TempFolder;  // call threads may outlive main
    return *f;
}

std::string folderPath() {
    TempFolder& f = folder();
    std::lock_guard<std::mutex> g(f.lock);
    return f.path;
}

// A name the client may give: one plain file name in our folder.
bool plainName(const char* name) {
    const size_t n = strnlen(name, kNameMax + 1);
    if (n == 0 || n > kNameMax || strcmp(name, ".") == 0 || strcmp(name, "..") == 0) return false;
    for (size_t i = 0; i < n; ++i) {
        const unsigned char ch = static_cast<unsigned char>(name[i]);
        if (ch == '/' || ch < 0x20 || ch == 0x7F) return false;
    }
    return true;
}

std::string prefix(int32_t id) { return std::to_string(id) + "_"; }

// The folder is ours alone, but a link in it is still never followed.
bool writeFile(const std::string& path, const void* data, int32_t length) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const bool ok = plat::writeAll(fd, data, static_cast<size_t>(length));
    return close(fd) == 0 && ok;
}

bool readFile(const std::string& path, std::vector<uint8_t>* out) {
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return false;
    out->clear();
    uint8_t block[65536];
    size_t n;
    while ((n = fread(block, 1, sizeof block, f)) > 0) out->insert(out->end(), block, block + n);
    const bool ok = !ferror(f);
    fclose(f);
    return ok;
}

// Sends the file's bytes to the path the client gave in this call.
int32_t sendBack(vcrpc::CallContext& c, int32_t id, const std::string& file, const char* clientPath) {
    std::vector<uint8_t> bytes;
    if (!readFile(file, &bytes) || bytes.size() > svrif::kFileMax) return kErrTempFile;
    TraceOutput("Client-Server:copy of user dictionary to client side", kTraceDebug, id);
    // The save is done only when the client has written the file: its
    // failure (a full disk, a read-only target) is the caller's result.
    const vcrpc::Result r =
        vcrpc::callback<svrif::TtsCliWriteFile>(c, clientPath, static_cast<int32_t>(bytes.size()), bytes.data());
    if (!r) {
        TraceOutput("Client-Server:the client did not take the file", kTraceWarning, id);
        return kErrTempFile;
    }
    if (r.value != 0) TraceOutput("Client-Server:the client could not write the file", kTraceWarning, id);
    return r.value;
}

// Whether the instance may keep one more remote file of `length` bytes
// named `name` (one it replaces does not count), within what one instance
// may keep, what all instances of its peer may and what the server may:
// 0, else -38 (no room) or -2 (the folder cannot be read).
int32_t withinQuota(int32_t id, const char* name, int64_t length) {
    const std::string dir = folderPath(), start = prefix(id), self = start + name;
    const std::string peer = peerOfInstance(id);
    DIR* d = opendir(dir.c_str());
    if (!d) return kErrTempFile;
    int32_t files = 0, peerFiles = 0, allFiles = 0;
    int64_t bytes = length, peerBytes = length, allBytes = length;
    std::map<int32_t, bool> samePeer;  // instance id -> whether it is the peer's
    while (dirent* e = readdir(d)) {
        const std::string entry = e->d_name;
        if (entry == self) continue;
        char* end = nullptr;
        const long owner = strtol(entry.c_str(), &end, 10);
        if (end == entry.c_str() || *end != '_' || owner < 0 || owner > INT32_MAX) continue;
        const int32_t other = static_cast<int32_t>(owner);
        struct stat st {};
        const int64_t size = lstat((dir + "/" + entry).c_str(), &st) == 0 ? st.st_size : 0;
        allBytes += size;
        ++allFiles;
        auto known = samePeer.find(other);
        if (known == samePeer.end()) known = samePeer.emplace(other, other == id || peerOfInstance(other) == peer).first;
        if (!known->second) continue;
        peerBytes += size;
        ++peerFiles;
        if (other == id) {
            bytes += size;
            ++files;
        }
    }
    closedir(d);
    const ByteQuotas& q = byteQuotas();
    const bool ok = files < kRemoteFilesMax && bytes <= q.instance;
    const bool peerOk = peerFiles < kPeerRemoteFilesMax && peerBytes <= q.peer;
    // A peer keeping nothing may take from what is kept back (a file at
    // most a quarter of what is left); the others only what is not.
    bool allOk;
    if (peerFiles == 0)
        allOk = allFiles < kServerRemoteFilesMax && allBytes <= q.server &&
                (allBytes <= q.server - q.reserved || length <= (q.server - (allBytes - length)) / 4);
    else
        allOk = allFiles < kServerRemoteFilesMax - kReservedRemoteFiles && allBytes <= q.server - q.reserved;
    if (!ok) TraceOutput("Client-Server:the instance's remote files are at their quota", kTraceWarning, id);
    else if (!peerOk) TraceOutput("Client-Server:the client's remote files are at their quota", kTraceWarning, id);
    else if (!allOk) TraceOutput("Client-Server:the server's remote files are at their quota", kTraceWarning, id);
    return ok && peerOk && allOk ? 0 : kErrNoRoom;
}

int32_t loadClientFile(vcrpc::CallContext& c, int32_t id, int32_t* handle, const char* name, int32_t length,
                       const uint8_t* contents, int32_t kind) {
    Target t;
    if (int32_t r = checkSI(t, c, id)) return r;
    CClientInst& inst = *t.inst;
    // Only what can be loaded is taken: a file of another kind would be
    // stored for nothing.
    if (!plainName(name) || length < 0 || (kind != 0 && kind != 1)) return record(inst, kErrBadArg);
    const std::string dir = folderPath();
    if (dir.empty()) return kErrTempFile;
    const std::string path = dir + "/" + prefix(id) + name;
    {
        std::lock_guard<std::mutex> g(quotaLock());
        if (int32_t r = withinQuota(id, name, length)) return record(inst, r);
        if (!writeFile(path, contents, length)) return kErrTempFile;
    }
    if (kind == 1) {
        TraceOutput("Client-Server:Loading a rule table", kTraceDebug, id);
        std::lock_guard<std::mutex> g(procState().ruleLock);
        return record(inst, inst.TtsInstLoadRuleTable(handle, path.c_str()));
    }
    std::lock_guard<std::mutex> g(procState().dictLock);
    TraceOutput("Client-Server:Loading a user dictionary", kTraceDebug, id);
    return record(inst, inst.TtsInstLoadUsrDict(handle, path.c_str(), 0));
}

int32_t genRemoteUsrDict(vcrpc::CallContext& c, int32_t id, const char* source, const char* text, int32_t length,
                         int32_t, const char* dictionary, const char* clientPath) {
    TraceOutput("Client-Server:Generating a user dictionary", kTraceDebug, id);
    Target t;
    if (int32_t r = checkSI(t, c, id)) return r;
    CClientInst& inst = *t.inst;
    if (!plainName(source) || !plainName(dictionary) || length < 0) return record(inst, kErrBadArg);
    const std::string dir = folderPath();
    if (dir.empty()) return kErrTempFile;
    const std::string sourcePath = dir + "/" + prefix(id) + source;
    const std::string dictPath = dir + "/" + prefix(id) + dictionary;
    {
        std::lock_guard<std::mutex> g(quotaLock());
        if (int32_t r = withinQuota(id, source, length)) return record(inst, r);
        if (!writeFile(sourcePath, text, length)) return kErrTempFile;
    }
    {
        std::lock_guard<std::mutex> g(procState().dictLock);
        if (int32_t r = t.sys->GenUsrDict(id, sourcePath.c_str(), 0, dictPath.c_str())) {
            unlink(dictPath.c_str());
            return record(inst, r);
        }
    }
    const int32_t r = sendBack(c, id, dictPath, clientPath);
    unlink(dictPath.c_str());
    return r;
}

int32_t saveRemoteUsrDict(vcrpc::CallContext& c, int32_t id, int32_t dict, const char* name, const char* clientPath) {
    Target t;
    if (int32_t r = checkSI(t, c, id)) return r;
    CClientInst& inst = *t.inst;
    if (!plainName(name)) return record(inst, kErrBadArg);
    const std::string dir = folderPath();
    if (dir.empty()) return kErrTempFile;
    const std::string path = dir + "/" + prefix(id) + name;
    {
        std::lock_guard<std::mutex> g(quotaLock());
        if (int32_t r = withinQuota(id, name, 0)) return record(inst, r);
    }
    if (int32_t r = inst.TtsInstSaveUsrDict(dict, path.c_str())) return record(inst, r);
    return sendBack(c, id, path, clientPath);
}

// Removes the entries of the folder whose names start with `start` (all
// for an empty one).
void removeEntries(const std::string& dir, const std::string& start) {
    DIR* d = opendir(dir.c_str());
    if (!d) return;
    while (dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if (name == "." || name == ".." || name.compare(0, start.size(), start) != 0) continue;
        unlink((dir + "/" + name).c_str());
    }
    closedir(d);
}

// The folders of our own servers that ended without removing theirs (killed).
void removeStaleFolders(const std::string& base) {
    DIR* d = opendir(base.c_str());
    if (!d) return;
    const std::string start = "vcsvr10-";
    std::vector<std::string> stale;
    while (dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if (name.compare(0, start.size(), start) != 0) continue;
        const long pid = strtol(name.c_str() + start.size(), nullptr, 10);
        struct stat st {};
        const std::string path = base + "/" + name;
        if (pid <= 0 || lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) continue;
        if (kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) stale.push_back(path);
    }
    closedir(d);
    for (const std::string& path : stale) {
        removeEntries(path, "");
        rmdir(path.c_str());
    }
}

}  // namespace

void registerFileProcedures(svrif::ServerTable& table) {
    on<svrif::TtsServLoadClientFile>(table, "TtsServLoadClientFile", loadClientFile);
    on<svrif::TtsServGenRemoteUsrDict>(table, "TtsServGenRemoteUsrDict", genRemoteUsrDict);
    on<svrif::TtsServSaveRemoteUsrDict>(table, "TtsServSaveRemoteUsrDict", saveRemoteUsrDict);
}

}  // namespace svrproc

using namespace svrproc;

void RemoteFilesOpen() {
    TempFolder& f = folder();
    std::lock_guard<std::mutex> g(f.lock);
    if (!f.path.empty()) return;
    const char* tmp = getenv("TMPDIR");
    const std::string base = tmp && *tmp ? tmp : "/tmp";
    removeStaleFolders(base);
    // The pid in the name tells a later server whether this one still runs.
    std::string templ = base + "/vcsvr10-" + std::to_string(getpid()) + "-XXXXXX";
    if (mkdtemp(templ.data())) f.path = templ;  // mkdtemp makes it 0700
    else TraceOutput("No temporary folder for remote files", kTraceWarning, 0);
}

void RemoteFilesClose() {
    TempFolder& f = folder();
    std::lock_guard<std::mutex> g(f.lock);
    if (f.path.empty()) return;
    removeEntries(f.path, "");
    rmdir(f.path.c_str());
    f.path.clear();
}

std::string RemoteFilesFolder() { return folderPath(); }

void RemoteFilesDropInstance(int32_t id) {
    const std::string dir = folderPath();
    if (!dir.empty()) removeEntries(dir, prefix(id));
}
