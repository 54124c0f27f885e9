/*
 * Holds a read-only descriptor to a regular file together with the size seen at open. It reads
 * exact byte ranges with pread, so reads need no shared file position and never move one.
 */
#include "platform/read_only_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace plat {

ReadOnlyFile::~ReadOnlyFile() { close(); }

ReadOnlyFile::ReadOnlyFile(ReadOnlyFile&& o) noexcept
    : fd_(std::exchange(o.fd_, -1)), size_(std::exchange(o.size_, 0)) {}

ReadOnlyFile& ReadOnlyFile::operator=(ReadOnlyFile&& o) noexcept {
    if (this != &o) {
        close();
        fd_ = std::exchange(o.fd_, -1);
        size_ = std::exchange(o.size_, 0);
    }
    return *this;
}

bool ReadOnlyFile::open(const std::string& path) {
    close();
    int fd;
    do fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) return false;
    struct stat st;
    // Directories, devices and pipes are refused.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0) {
        ::close(fd);
        return false;
    }
    fd_ = fd;
    size_ = uint64_t(st.st_size);
    return true;
}

void ReadOnlyFile::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    size_ = 0;
}

bool ReadOnlyFile::read(uint64_t pos, void* out, size_t n) const {
    // Checked against the size seen at open, without computing pos + n, so large values cannot
    // wrap.
    if (fd_ < 0 || pos > size_ || n > size_ - pos) return false;
    char* to = static_cast<char*>(out);
    while (n > 0) {
        // pread may return fewer bytes than asked; the loop carries on from where it stopped.
        const ssize_t got = ::pread(fd_, to, n, off_t(pos));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;  // an error, or the file is shorter now
        to += got;
        pos += uint64_t(got);
        n -= size_t(got);
    }
    return true;
}

}  // namespace plat
