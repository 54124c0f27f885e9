#pragma once
// A file read at random places many times from several threads (the voices'
// speech files): read with pread on a descriptor kept open, so that a file
// truncated or rewritten under a reader gives a failed read, never a fault
// as a mapping would. A file replaced by rename is still read as it was
// when it was opened.
#include <cstddef>
#include <cstdint>
#include <string>

namespace plat {

class ReadOnlyFile {
public:
    ReadOnlyFile() = default;
    explicit ReadOnlyFile(const std::string& path) { open(path); }
    ~ReadOnlyFile();
    ReadOnlyFile(ReadOnlyFile&& o) noexcept;
    ReadOnlyFile& operator=(ReadOnlyFile&& o) noexcept;
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

    // False when the path does not open as a regular file.
    bool open(const std::string& path);
    void close();
    bool valid() const { return fd_ >= 0; }
    // The size when the file was opened.
    uint64_t size() const { return size_; }
    // Copies n bytes from `pos`; false when they are not all inside the file
    // as it was opened, or the file no longer holds them all (what was
    // copied is then undefined).
    bool read(uint64_t pos, void* out, size_t n) const;

private:
    int fd_ = -1;
    uint64_t size_ = 0;
};

}  // namespace plat
