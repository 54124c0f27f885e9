#pragma once
// A file written beside its target through one descriptor and renamed over
// the target once it is whole: a failed or interrupted write never destroys
// what was there, and nobody who can write the folder, or owns a link on
// the way, can redirect the write to a file of their choosing. Header
// only: the tools on the public interface use it as the library does.
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "platform/interrupt_cleanup.h"
#include "platform/path_walk.h"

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
        kUntrustedLink,  // a link of another user on the way to the target
    };

    ReplacingFile() = default;
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;
    ~ReplacingFile() { abandon(); }

    // Makes the new file (mode 0600 until it is committed) beside the file
    // the target names. The path is walked one name at a time: a symbolic
    // link anywhere on it, the last place too, is followed only when it
    // belongs to root or to us (why() then names the link refused). A new
    // file gets 0666 less the umask, or 0600 when privateIfNew.
    Result open(const char* target, bool privateIfNew = false) {
        abandon();
        walk_.reset();
        replaces_ = false;
        target_.clear();
        if (!target || !*target) return errno = ENOENT, kCannotCreate;
        switch (walk_.walk(target)) {
            case PathWalk::kOk: break;
            case PathWalk::kUntrustedLink: return kUntrustedLink;
            default: {
                // A link to a place that does not exist is a link to nothing.
                const int why = errno;
                struct stat ls {};
                if (why == ENOENT && lstat(target, &ls) == 0 && S_ISLNK(ls.st_mode)) return kNotRegular;
                errno = why;
                return kCannotCreate;
            }
        }
        const int dir = walk_.dir();
        const char* name = walk_.name().c_str();
        target_ = walk_.path();
        struct stat st {};
        if (fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
            if (!S_ISREG(st.st_mode)) return kNotRegular;
            // A file made read-only is meant to stay as it is, even for root.
            if ((st.st_mode & 0222) == 0 || faccessat(dir, name, W_OK, 0) != 0) return kReadOnly;
            mode_ = st.st_mode & 0777;  // never the set-id bits
            replaces_ = true;
        } else if (errno != ENOENT) {
            return kCannotCreate;
        } else if (walk_.throughLink()) {
            return kNotRegular;  // a link to nothing
        } else {
            mode_ = privateIfNew ? 0600 : 0666 & ~currentUmask();
        }
        sweepOrphans(dir, kPartMark);
        // The writer's pid and host in the name: a file left by a writer
        // that was killed can be told from one still being written.
        const std::string mark = walk_.name() + kPartMark + std::to_string(getpid()) + "@" + hostTag() + "-";
        const bool cleaned = removeOnInterrupt_ || InterruptCleanup::coversEveryFile();
        std::unique_ptr<InterruptCleanup::Hold> hold(cleaned ? new InterruptCleanup::Hold : nullptr);
        if (cleaned) cleanup_ = InterruptCleanup::reserve();
        // O_EXCL with 0600: no link is followed, nobody else opens it.
        for (int tries = 0; tries < 100 && fd_ < 0; ++tries) {
            tempName_ = mark + randomTag();
            fd_ = openat(dir, tempName_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (fd_ < 0 && errno != EEXIST) break;
        }
        if (fd_ < 0) {
            const int why = errno;
            tempName_.clear();
            InterruptCleanup::forget(cleanup_);
            cleanup_ = -1;
            errno = why;
            return kCannotCreate;
        }
        temp_ = target_ + tempName_.substr(walk_.name().size());
        cleanup_ = InterruptCleanup::fill(cleanup_, temp_.c_str());
        return kOpened;
    }

    // The file being written is removed should a signal end the process
    // before it is committed (see InterruptCleanup); asked before open().
    void removeOnInterrupt() { removeOnInterrupt_ = true; }

    int fd() const { return fd_; }
    // The file being written, until it is committed or abandoned.
    const char* tempPath() const { return temp_.c_str(); }
    // The file that will be replaced (links resolved).
    const std::string& targetPath() const { return target_; }
    // Whether a file was at the target when this one was opened.
    bool replacesAFile() const { return replaces_; }
    // One line on why open() refused the path (the link not followed).
    const std::string& why() const { return walk_.why(); }

    // Gives the new file the old file's permission bits and renames it over
    // the target; false (the target untouched) on failure. Where it replaces
    // a file it is flushed to disk first, so that a power loss after the
    // rename cannot leave the old name with neither the old nor the new
    // content. Where nothing was there, nothing of the user's can be lost:
    // the flush, tens of milliseconds, is left to the kernel.
    bool commit() {
        if (fd_ < 0 || tempName_.empty()) return false;
        const int dir = walk_.dir();
        // A file put at the target meanwhile counts as one replaced.
        struct stat there {};
        const bool replacing = replaces_ || fstatat(dir, walk_.name().c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0;
        bool ok = fchmod(fd_, mode_) == 0 && (!replacing || fsync(fd_) == 0);
        // The name must still be ours: whoever can write the folder could
        // have put something else there.
        struct stat mine {}, named {};
        ok = ok && fstat(fd_, &mine) == 0 && fstatat(dir, tempName_.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
             mine.st_dev == named.st_dev && mine.st_ino == named.st_ino;
        ok = ::close(fd_) == 0 && ok;
        fd_ = -1;
        ok = ok && renameat(dir, tempName_.c_str(), dir, walk_.name().c_str()) == 0;
        if (!ok) {
            abandon();
            return false;
        }
        tempName_.clear();
        temp_.clear();
        InterruptCleanup::forget(cleanup_);
        cleanup_ = -1;
        return true;
    }

    // Removes the new file; the target stays as it was.
    void abandon() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
        if (!tempName_.empty() && walk_.dir() >= 0) ::unlinkat(walk_.dir(), tempName_.c_str(), 0);
        tempName_.clear();
        temp_.clear();
        InterruptCleanup::forget(cleanup_);
        cleanup_ = -1;
    }

    // Removes the files of this user in a folder named with the mark, then
    // a writer's pid, "@", this host and "-" with six characters, whose
    // writer has ended; how many. For other temporary files named so.
    static int SweepOrphansIn(const std::string& folder, const char* mark) {
        const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir < 0) return 0;
        const int swept = sweepOrphans(dir, mark);
        ::close(dir);
        return swept;
    }

private:
    static constexpr const char* kPartMark = ".part-";

    // Removes the files of this user in a folder that a writer of this host
    // left when it ended before committing or abandoning them; how many.
    static int sweepOrphans(int dir, const char* partMark) {
        // The walk's descriptor is O_PATH, which cannot be read.
        const int listing = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (listing < 0) return 0;
        DIR* d = fdopendir(listing);
        if (!d) {
            ::close(listing);
            return 0;
        }
        const std::string host = "@" + hostTag() + "-";
        int swept = 0;
        while (const dirent* e = readdir(d)) {
            const std::string name = e->d_name;
            const size_t mark = name.rfind(partMark);
            if (mark == std::string::npos) continue;
            const std::string rest = name.substr(mark + std::strlen(partMark));
            const size_t at = rest.find(host);
            // pid, "@host-" and the six characters of the random tag.
            if (at == 0 || at == std::string::npos || rest.size() != at + host.size() + 6) continue;
            if (rest.find_first_not_of("0123456789") != at) continue;
            const long pid = std::strtol(rest.c_str(), nullptr, 10);
            // Alive, or living as another user: still being written.
            if (pid <= 0 || pid > INT_MAX || ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
            struct stat st {};
            if (fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
                st.st_uid != geteuid())
                continue;
            swept += ::unlinkat(dir, name.c_str(), 0) == 0;
        }
        closedir(d);
        return swept;
    }

public:
    // This machine's name as it may stand in a file name.
    static std::string hostTag() {
        char host[256] = {};
        if (gethostname(host, sizeof host - 1) != 0 || !host[0]) return "localhost";
        std::string tag;
        for (const char* c = host; *c && tag.size() < 64; ++c)
            tag += (std::isalnum(static_cast<unsigned char>(*c)) || *c == '.') ? *c : '_';
        return tag;
    }

private:
    static std::string randomTag() {
        static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
        unsigned char bytes[6] = {};
        if (getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
            static unsigned long counter = 0;
            const unsigned long t = static_cast<unsigned long>(time(nullptr)) * 7919u ^
                                    (static_cast<unsigned long>(getpid()) << 20) ^ ++counter * 104729u;
            for (size_t i = 0; i < sizeof bytes; ++i) bytes[i] = static_cast<unsigned char>(t >> (8 * i));
        }
        std::string tag;
        for (unsigned char b : bytes) tag += kChars[b % (sizeof kChars - 1)];
        return tag;
    }

    PathWalk walk_;
    std::string target_, temp_, tempName_;
    int fd_ = -1;
    mode_t mode_ = 0;
    bool replaces_ = false;
    bool removeOnInterrupt_ = false;
    int cleanup_ = -1;  // the InterruptCleanup handle of the file being written
};

}  // namespace plat
