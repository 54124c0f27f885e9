/*
 * Maps a regular file read-only into memory and serves bounds-checked copies out of the mapping.
 * The object owns the mapping: close, a new open and destruction unmap it, and a move hands it to
 * the new object and leaves the old one closed.
 */
#include "platform/mapped_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace plat {

MappedFile::~MappedFile() { close(); }

MappedFile::MappedFile(MappedFile&& o) noexcept
    : data_(std::exchange(o.data_, nullptr)), size_(std::exchange(o.size_, 0)), open_(std::exchange(o.open_, false)) {}

MappedFile& MappedFile::operator=(MappedFile&& o) noexcept {
    if (this != &o) {
        close();
        data_ = std::exchange(o.data_, nullptr);
        size_ = std::exchange(o.size_, 0);
        open_ = std::exchange(o.open_, false);
    }
    return *this;
}

bool MappedFile::open(const std::string& path) {
    close();
    int fd;
    do fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) return false;
    struct stat st;
    // A file too large for size_t cannot be mapped whole and is refused.
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= 0 &&
              uint64_t(st.st_size) <= uint64_t(SIZE_MAX);
    // An empty file opens successfully with no mapping, data_ null and size_ 0.
    if (ok && st.st_size > 0) {
        // MAP_PRIVATE with PROT_READ: the mapping is never written back to the file.
        void* p = mmap(nullptr, size_t(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
        ok = p != MAP_FAILED;
        if (ok) {
            data_ = static_cast<const uint8_t*>(p);
            size_ = size_t(st.st_size);
        }
    }
    // The mapping holds the file; the descriptor is not needed any more.
    ::close(fd);
    open_ = ok;
    return ok;
}

void MappedFile::close() {
    // open_ can be true with data_ null for an empty file, so only a real mapping is unmapped.
    if (data_) munmap(const_cast<uint8_t*>(data_), size_);
    data_ = nullptr;
    size_ = 0;
    open_ = false;
}

bool MappedFile::read(uint64_t pos, void* out, size_t n) const {
    // pos + n is never computed: with size 100, pos 90 and n 20 fails because 20 > 100 - 90.
    if (pos > size_ || n > size_ - pos) return false;
    if (n) std::memcpy(out, data_ + pos, n);
    return true;
}

}  // namespace plat
