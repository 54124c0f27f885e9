#pragma once
// A file mapped read-only into memory, for data read at random places many
// times (the voices' speech files). The view is the file as it was opened;
// a file of no bytes opens with an empty view.
#include <cstddef>
#include <cstdint>
#include <string>

namespace plat {

class MappedFile {
public:
    MappedFile() = default;
    explicit MappedFile(const std::string& path) { open(path); }
    ~MappedFile();
    MappedFile(MappedFile&& o) noexcept;
    MappedFile& operator=(MappedFile&& o) noexcept;
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    // False when the file does not open or cannot be mapped.
    bool open(const std::string& path);
    void close();
    bool valid() const { return open_; }
    const uint8_t* data() const { return data_; }
    size_t size() const { return size_; }
    // Copies n bytes from `pos`; false (nothing copied) when they are not
    // all inside the file.
    bool read(uint64_t pos, void* out, size_t n) const;

private:
    const uint8_t* data_ = nullptr;
    size_t size_ = 0;
    bool open_ = false;
};

}  // namespace plat
