#pragma once
// A file written beside its target through one descriptor and renamed over
// the target once complete: a failed or interrupted write leaves the old
// file as it was, and nobody who can write the folder can redirect the write
// to a file of their choosing.
#include <cstddef>
#include <string>

namespace plat {

class ReplacingFile {
public:
    ReplacingFile() = default;
    ~ReplacingFile() { abort(); }
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    // Makes the temporary file (mode 0600) beside the file that `target`
    // names. A symbolic link stands for its target only where the kernel's
    // protected-symlinks rule would follow it: the link belongs to us or to
    // the owner of its folder. A target that is not a regular file, or that
    // we may not write, is refused, and so is a link to nothing. False with
    // *why set on refusal. A new file gets 0666 less the umask, or 0600.
    bool begin(const std::string& target, std::string* why = nullptr, bool privateIfNew = false);
    int fd() const { return fd_; }
    const std::string& tempPath() const { return temp_; }
    const std::string& targetPath() const { return target_; }

    // Flushes to disk, gives the new file the old one's permission bits
    // (never set-id bits) and renames
    // it over the target. False, with the temporary file removed, when any
    // step fails.
    bool commit();
    // Removes the temporary file; the target stays as it was.
    void abort();

private:
    std::string target_, temp_;
    int fd_ = -1;
    bool existed_ = false;
    unsigned mode_ = 0;
};

// Writes all n bytes (again after a signal); false on a failure.
bool writeAll(int fd, const void* data, size_t n);

// The process's umask, read without changing it (022 when it cannot be read).
unsigned currentUmask();

}  // namespace plat
