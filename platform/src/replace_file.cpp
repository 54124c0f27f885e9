#include "platform/replace_file.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace plat {

namespace {

std::string folderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Resolves the links of the last component one by one, each checked as the
// kernel checks a link in a shared folder. Directory components are left to
// the kernel (its own rule covers them).
bool resolveTarget(const std::string& path, std::string* out, std::string* why) {
    std::string cur = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (lstat(cur.c_str(), &st) != 0) {
            if (errno != ENOENT) return *why = cur + ": " + strerror(errno), false;
            // A link to nothing is a mistake, not a place to make a file.
            if (hops > 0) return *why = path + ": a symbolic link to nothing", false;
            *out = cur;
            return true;
        }
        if (!S_ISLNK(st.st_mode)) {
            *out = cur;
            return true;
        }
        const std::string dir = folderOf(cur);
        struct stat ds {};
        if (lstat(dir.c_str(), &ds) != 0) return *why = dir + ": " + strerror(errno), false;
        if (st.st_uid != geteuid() && st.st_uid != ds.st_uid)
            return *why = cur + ": a symbolic link of another user; not followed", false;
        char link[PATH_MAX];
        const ssize_t n = readlink(cur.c_str(), link, sizeof link - 1);
        if (n < 0) return *why = cur + ": " + strerror(errno), false;
        link[n] = '\0';
        cur = link[0] == '/' ? std::string(link) : dir + "/" + link;
    }
    *why = path + ": too many symbolic links";
    return false;
}

}  // namespace

bool writeAll(int fd, const void* data, size_t n) {
    const auto* p = static_cast<const char*>(data);
    while (n > 0) {
        const ssize_t w = write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

unsigned currentUmask() {
    unsigned mask = 022;
    if (FILE* f = fopen("/proc/self/status", "re")) {
        char line[256];
        while (fgets(line, sizeof line, f))
            if (sscanf(line, "Umask: %o", &mask) == 1) break;
        fclose(f);
    }
    return mask & 0777;
}

bool ReplacingFile::begin(const std::string& target, std::string* why, bool privateIfNew) {
    abort();
    std::string reason;
    auto refuse = [&](const std::string& r) {
        if (why) *why = r;
        return false;
    };
    if (target.empty()) return refuse("no file name");
    if (!resolveTarget(target, &target_, &reason)) return refuse(reason);
    struct stat st {};
    existed_ = stat(target_.c_str(), &st) == 0;
    if (existed_) {
        if (!S_ISREG(st.st_mode)) return refuse(target_ + ": not a regular file");
        // A file made read-only is meant to stay as it is, even for root.
        if ((st.st_mode & 0222) == 0 || access(target_.c_str(), W_OK) != 0)
            return refuse(target_ + ": not writable");
        mode_ = st.st_mode & 0777;
    } else {
        mode_ = privateIfNew ? 0600 : 0666 & ~currentUmask();
    }
    temp_ = target_ + ".~XXXXXX";
    // mkostemp creates with O_EXCL and 0600: no link is followed and nobody
    // else can open the file before it is complete.
    fd_ = mkostemp(temp_.data(), O_CLOEXEC);
    if (fd_ < 0) {
        const int e = errno;
        temp_.clear();
        return refuse(folderOf(target_) + ": " + strerror(e));
    }
    return true;
}

bool ReplacingFile::commit() {
    if (fd_ < 0) return false;
    bool ok = fsync(fd_) == 0 && fchmod(fd_, mode_) == 0;
    // The name must still be ours: someone who can write the folder could
    // have put something else there.
    struct stat mine {}, named {};
    ok = ok && fstat(fd_, &mine) == 0 && lstat(temp_.c_str(), &named) == 0 && mine.st_dev == named.st_dev &&
         mine.st_ino == named.st_ino;
    ok = ok && rename(temp_.c_str(), target_.c_str()) == 0;
    ok = close(fd_) == 0 && ok;
    fd_ = -1;
    if (!ok) {
        abort();
        return false;
    }
    temp_.clear();
    return true;
}

void ReplacingFile::abort() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    if (!temp_.empty()) unlink(temp_.c_str());
    temp_.clear();
}

}  // namespace plat
