#include "platform/shm.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/sync.h"

namespace plat {

namespace {

int flockRetry(int fd, int op) {
    int rc;
    do rc = flock(fd, op);
    while (rc != 0 && errno == EINTR);
    return rc;
}

// Clears the pages that hold anything; a page of zeros (a hole included) is
// only read, so nothing is written back for it.
void zeroPages(void* data, size_t size) {
    constexpr size_t kPage = 4096;
    auto* bytes = static_cast<unsigned char*>(data);
    for (size_t at = 0; at < size; at += kPage) {
        const size_t n = std::min(kPage, size - at);
        unsigned char* page = bytes + at;
        if (page[0] != 0 || std::memcmp(page, page + 1, n - 1) != 0) std::memset(page, 0, n);
    }
}

}  // namespace

SharedMemory::SharedMemory(const std::string& name, size_t size, Open how) { open("shm", name, size, how); }

SharedMemory::SharedMemory(const std::string& kind, const std::string& name, size_t size, Open how) {
    open(kind, name, size, how);
}

SharedMemory::~SharedMemory() {
    if (data_) munmap(data_, size_);
    if (liveFd_ >= 0) close(liveFd_);
}

void SharedMemory::open(const std::string& kind, const std::string& name, size_t size, Open how) {
    const std::string what = kind + " \"" + name + "\"";
    std::string path = objectPath(kind, name, &error_);
    std::string livePath = objectPath(kind, name, &error_, ".live");
    if (path.empty() || livePath.empty()) return;
    if (size == 0 && how == Open::CreateOrOpen) {
        error_ = what + ": size 0";
        return;
    }
    const bool existing = how == Open::ExistingOnly;
    auto fail = [&](const std::string& msg) {
        error_ = what + ": " + msg;
        if (liveFd_ >= 0) close(liveFd_);
        liveFd_ = -1;
    };
    int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | (existing ? 0 : O_CREAT), 0600);
    if (fd < 0) return fail(errno == ENOENT ? "does not exist" : strerror(errno));
    // The data file's own lock serialises openers, so that the first live
    // user's zeroing and the others' checks never overlap.
    if (flockRetry(fd, LOCK_EX) != 0) {
        close(fd);
        return fail(strerror(errno));
    }
    liveFd_ = ::open(livePath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (liveFd_ < 0) {
        close(fd);
        return fail(strerror(errno));
    }
    std::string msg;
    // A file of the right size left behind is zeroed through the mapping:
    // truncating it frees its blocks, which can wait for the file system's
    // journal for milliseconds, and every client's first opening comes here.
    bool zeroMapped = false;
    if (flockRetry(liveFd_, LOCK_EX | LOCK_NB) == 0) {
        // No live user: what the file holds was left by crashed processes.
        struct stat st{};
        if (existing) {
            msg = "does not exist";
        } else if (fstat(fd, &st) == 0 && static_cast<uint64_t>(st.st_size) == size) {
            zeroMapped = created_ = true;
        } else if (ftruncate(fd, 0) != 0 || ftruncate(fd, static_cast<off_t>(size)) != 0) {
            msg = strerror(errno);
        } else {
            created_ = true;
        }
    } else if (errno != EWOULDBLOCK) {
        msg = strerror(errno);
    }
    if (msg.empty() && flockRetry(liveFd_, LOCK_SH) != 0) msg = strerror(errno);
    if (msg.empty() && !created_) {
        struct stat st{};
        if (fstat(fd, &st) != 0) {
            msg = strerror(errno);
        } else if (size == 0 && st.st_size > 0) {
            size = static_cast<size_t>(st.st_size);
        } else if (static_cast<uint64_t>(st.st_size) != size) {
            msg = "size mismatch (" + std::to_string(st.st_size) + " bytes exist, " + std::to_string(size) +
                  " asked for)";
        }
    }
    if (msg.empty()) {
        void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (p == MAP_FAILED) {
            msg = strerror(errno);
        } else {
            data_ = p;
            size_ = size;
            if (zeroMapped) zeroPages(p, size);
        }
    }
    // The mapping keeps the file open: closing alone would not end the
    // opening's exclusive hold.
    flock(fd, LOCK_UN);
    close(fd);
    if (!msg.empty()) {
        created_ = false;
        fail(msg);
    }
}

}  // namespace plat
