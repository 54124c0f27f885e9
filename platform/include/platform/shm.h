#pragma once
// Named shared memory: a file in the runtime folder mapped shared. Each user
// holds a shared lock on a companion file while it has the memory mapped, so
// an opener that finds no live user knows that whatever the file holds was
// left by crashed processes, and starts from zeros.
#include <cstddef>
#include <string>

namespace plat {

class SharedMemory {
public:
    enum class Open { CreateOrOpen, ExistingOnly };
    // size 0 with ExistingOnly: whatever size the live memory has.
    SharedMemory(const std::string& name, size_t size, Open how = Open::CreateOrOpen);
    // For objects of other kinds kept in shared memory (their own file names).
    SharedMemory(const std::string& kind, const std::string& name, size_t size, Open how);
    ~SharedMemory();
    SharedMemory(const SharedMemory&) = delete;
    SharedMemory& operator=(const SharedMemory&) = delete;

    bool valid() const { return data_ != nullptr; }
    const std::string& error() const { return error_; }
    void* data() const { return data_; }
    size_t size() const { return size_; }
    // Whether this opening found no live user and so started from zeros.
    bool created() const { return created_; }

private:
    void open(const std::string& kind, const std::string& name, size_t size, Open how);

    void* data_ = nullptr;
    size_t size_ = 0;
    int liveFd_ = -1;
    bool created_ = false;
    std::string error_;
};

}  // namespace plat
