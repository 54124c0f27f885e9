#pragma once
// A file written beside its target through one descriptor and renamed over
// the target once it is whole: a failed or interrupted write never destroys
// what was there, and nobody who can write the folder can redirect the
// write to a file of their choosing. Header only: the tools on the public
// interface use it as the library does.
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace plat {

// Writes all n bytes (again after a signal); false on a failure.
inline bool writeAll(int fd, const void* data, size_t n) {
    const auto* p = static_cast<const char*>(data);
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

// The process's umask, read without changing it (022 when it cannot be read).
inline unsigned currentUmask() {
    unsigned mask = 022;
    if (std::FILE* f = std::fopen("/proc/self/status", "re")) {
        char line[256];
        while (std::fgets(line, sizeof line, f))
            if (std::sscanf(line, "Umask: %o", &mask) == 1) break;
        std::fclose(f);
    }
    return mask & 0777;
}

class ReplacingFile {
public:
    enum Result {
        kOpened = 0,
        kNotRegular,     // the target is a folder, a device, a FIFO or a link to nothing
        kReadOnly,       // the target exists and may not be written
        kCannotCreate,   // no file can be made in the target's folder (errno says why)
        kUntrustedLink,  // a link of another user in a folder it does not own
    };

    ReplacingFile() = default;
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;
    ~ReplacingFile() { abandon(); }

    // Makes the new file (mode 0600 until it is committed) beside the file
    // the target names. A symbolic link stands for its target only where the
    // kernel's protected-symlinks rule would follow it: the link is ours or
    // belongs to the owner of its folder. A new file gets 0666 less the
    // umask, or 0600 when privateIfNew.
    Result open(const char* target, bool privateIfNew = false) {
        abandon();
        replaces_ = false;
        if (!target || !*target) return errno = ENOENT, kCannotCreate;
        if (const Result r = resolve(target); r != kOpened) return r;
        struct stat st {};
        if (stat(target_.c_str(), &st) == 0) {
            if (!S_ISREG(st.st_mode)) return kNotRegular;
            // A file made read-only is meant to stay as it is, even for root.
            if ((st.st_mode & 0222) == 0 || access(target_.c_str(), W_OK) != 0) return kReadOnly;
            mode_ = st.st_mode & 0777;  // never the set-id bits
            replaces_ = true;
        } else if (errno != ENOENT) {
            return kCannotCreate;
        } else {
            mode_ = privateIfNew ? 0600 : 0666 & ~currentUmask();
        }
        sweepOrphans(folderOf(target_));
        // The writer's pid and host in the name: a file left by a writer
        // that was killed can be told from one still being written.
        temp_ = target_ + kPartMark + std::to_string(getpid()) + "@" + hostTag() + "-XXXXXX";
        // O_EXCL with 0600: no link is followed, nobody else opens it.
        fd_ = mkostemp(temp_.data(), O_CLOEXEC);
        if (fd_ < 0) {
            const int why = errno;
            temp_.clear();
            errno = why;
            return kCannotCreate;
        }
        return kOpened;
    }

    int fd() const { return fd_; }
    // The file being written, until it is committed or abandoned.
    const char* tempPath() const { return temp_.c_str(); }
    // The file that will be replaced (links resolved).
    const std::string& targetPath() const { return target_; }
    // Whether a file was at the target when this one was opened.
    bool replacesAFile() const { return replaces_; }

    // Gives the new file the old file's permission bits and renames it over
    // the target; false (the target untouched) on failure. Where it replaces
    // a file it is flushed to disk first, so that a power loss after the
    // rename cannot leave the old name with neither the old nor the new
    // content. Where nothing was there, nothing of the user's can be lost:
    // the flush, tens of milliseconds, is left to the kernel.
    bool commit() {
        if (fd_ < 0 || temp_.empty()) return false;
        // A file put at the target meanwhile counts as one replaced.
        struct stat there {};
        const bool replacing = replaces_ || lstat(target_.c_str(), &there) == 0;
        bool ok = fchmod(fd_, mode_) == 0 && (!replacing || fsync(fd_) == 0);
        // The name must still be ours: whoever can write the folder could
        // have put something else there.
        struct stat mine {}, named {};
        ok = ok && fstat(fd_, &mine) == 0 && lstat(temp_.c_str(), &named) == 0 && mine.st_dev == named.st_dev &&
             mine.st_ino == named.st_ino;
        ok = ::close(fd_) == 0 && ok;
        fd_ = -1;
        ok = ok && std::rename(temp_.c_str(), target_.c_str()) == 0;
        if (!ok) {
            abandon();
            return false;
        }
        temp_.clear();
        return true;
    }

    // Removes the new file; the target stays as it was.
    void abandon() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
        if (!temp_.empty()) ::unlink(temp_.c_str());
        temp_.clear();
    }

    // Removes the files of this user in a folder that a writer of this host
    // left when it ended before committing or abandoning them; how many.
    static int sweepOrphans(const std::string& folder) {
        DIR* d = opendir(folder.c_str());
        if (!d) return 0;
        const std::string host = "@" + hostTag() + "-";
        int swept = 0;
        while (const dirent* e = readdir(d)) {
            const std::string name = e->d_name;
            const size_t mark = name.rfind(kPartMark);
            if (mark == std::string::npos) continue;
            const std::string rest = name.substr(mark + std::strlen(kPartMark));
            const size_t at = rest.find(host);
            // pid, "@host-" and the six characters mkostemp made.
            if (at == 0 || at == std::string::npos || rest.size() != at + host.size() + 6) continue;
            if (rest.find_first_not_of("0123456789") != at) continue;
            const long pid = std::strtol(rest.c_str(), nullptr, 10);
            // Alive, or living as another user: still being written.
            if (pid <= 0 || pid > INT_MAX || ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
            const std::string path = folder + "/" + name;
            struct stat st {};
            if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) continue;
            swept += ::unlink(path.c_str()) == 0;
        }
        closedir(d);
        return swept;
    }

private:
    static constexpr const char* kPartMark = ".part-";

    // This machine's name as it may stand in a file name.
    static std::string hostTag() {
        char host[256] = {};
        if (gethostname(host, sizeof host - 1) != 0 || !host[0]) return "localhost";
        std::string tag;
        for (const char* c = host; *c && tag.size() < 64; ++c)
            tag += (std::isalnum(static_cast<unsigned char>(*c)) || *c == '.') ? *c : '_';
        return tag;
    }

    static std::string folderOf(const std::string& path) {
        const size_t slash = path.rfind('/');
        if (slash == std::string::npos) return ".";
        return slash == 0 ? "/" : path.substr(0, slash);
    }

    // Follows the links of the last component one by one, each checked as
    // the kernel checks a link in a shared folder; the folders on the way
    // are the kernel's to check.
    Result resolve(const std::string& path) {
        std::string cur = path;
        for (int hops = 0; hops < 40; ++hops) {
            struct stat st {};
            if (lstat(cur.c_str(), &st) != 0) {
                if (errno != ENOENT) return kCannotCreate;
                if (hops > 0) return kNotRegular;  // a link to nothing
                target_ = cur;
                return kOpened;
            }
            if (!S_ISLNK(st.st_mode)) {
                target_ = cur;
                return kOpened;
            }
            const std::string dir = folderOf(cur);
            struct stat ds {};
            if (lstat(dir.c_str(), &ds) != 0) return kCannotCreate;
            if (st.st_uid != geteuid() && st.st_uid != ds.st_uid) return kUntrustedLink;
            char link[PATH_MAX];
            const ssize_t n = readlink(cur.c_str(), link, sizeof link - 1);
            if (n < 0) return kCannotCreate;
            link[n] = '\0';
            cur = link[0] == '/' ? std::string(link) : dir + "/" + link;
        }
        errno = ELOOP;
        return kCannotCreate;
    }

    std::string target_, temp_;
    int fd_ = -1;
    mode_t mode_ = 0;
    bool replaces_ = false;
};

}  // namespace plat
