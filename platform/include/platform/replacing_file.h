#pragma once
// A file written beside its target and renamed over it once it is whole, so
// that a failed or interrupted write never destroys what was there. Header
// only: the tools on the public interface use it as the library does.
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace plat {

class ReplacingFile {
public:
    enum Result {
        kOpened = 0,
        kNotRegular,    // the target is a folder, a device, a FIFO or a link to nothing
        kReadOnly,      // the target exists and may not be written
        kCannotCreate,  // no file can be made in the target's folder (errno says why)
    };

    ReplacingFile() = default;
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;
    ~ReplacingFile() { abandon(); }

    // Makes the new file beside the target. A symbolic link is followed: the
    // file it names is the one replaced, the link stays.
    Result open(const char* target) {
        abandon();
        target_ = target ? target : "";
        if (target_.empty()) return kCannotCreate;
        struct stat st {};
        if (lstat(target_.c_str(), &st) == 0) {
            if (S_ISLNK(st.st_mode)) {
                char* real = realpath(target_.c_str(), nullptr);
                if (!real) return kNotRegular;
                target_ = real;
                free(real);
                if (stat(target_.c_str(), &st) != 0) return kNotRegular;
            }
            if (!S_ISREG(st.st_mode)) return kNotRegular;
            if ((st.st_mode & 0222) == 0 || access(target_.c_str(), W_OK) != 0) return kReadOnly;
            keepMode_ = true;
            mode_ = st.st_mode & 07777;
        } else if (errno != ENOENT) {
            return kCannotCreate;
        }
        static unsigned counter = 0;
        for (int tries = 0; tries < 100; ++tries) {
            struct timespec now {};
            clock_gettime(CLOCK_REALTIME, &now);
            const auto mix = static_cast<uint32_t>(now.tv_nsec) ^ static_cast<uint32_t>(getpid()) << 12 ^
                             ++counter * 2654435761u;
            char suffix[24];
            std::snprintf(suffix, sizeof suffix, ".part-%08x", mix);
            temp_ = target_ + suffix;
            // 0666 under the umask, as any new file of the user's.
            fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd_ >= 0) return kOpened;
            if (errno != EEXIST) break;
        }
        const int why = errno;
        temp_.clear();
        errno = why;
        return kCannotCreate;
    }

    int fd() const { return fd_; }
    // The file being written, until it is committed or abandoned.
    const char* tempPath() const { return temp_.c_str(); }

    // Flushes the new file to disk and renames it over the target, which
    // keeps its permissions; false (and the target untouched) on failure.
    bool commit() {
        if (fd_ < 0 || temp_.empty()) return false;
        bool ok = (!keepMode_ || fchmod(fd_, mode_) == 0) && fsync(fd_) == 0;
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

private:
    std::string target_, temp_;
    int fd_ = -1;
    bool keepMode_ = false;
    mode_t mode_ = 0;
};

}  // namespace plat
