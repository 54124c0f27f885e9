#pragma once
// A private heap: blocks that belong to one owner and all go when the heap is
// destroyed, whatever is still allocated. Calls are serialised, so a heap may
// be shared between threads.
#include <cstddef>
#include <mutex>
#include <unordered_map>

namespace plat {

class PrivateHeap {
public:
    PrivateHeap() = default;
    ~PrivateHeap();  // releases every block still allocated
    PrivateHeap(const PrivateHeap&) = delete;
    PrivateHeap& operator=(const PrivateHeap&) = delete;

    // A block of `bytes` (0 allowed), zero-filled when asked; null when the
    // memory cannot be had.
    void* alloc(size_t bytes, bool zeroFill = false);
    // Resizes a block of this heap, keeping its contents; growth is
    // zero-filled when asked. Null, with the block untouched, when it cannot
    // be had or the block is not one of this heap's.
    void* realloc(void* block, size_t bytes, bool zeroFillGrowth = false);
    // False for a null block or one this heap does not hold.
    bool free(void* block);
    // The block's size; 0 for a block this heap does not hold.
    size_t size(const void* block) const;
    size_t blockCount() const;

private:
    mutable std::mutex m_;
    std::unordered_map<const void*, size_t> blocks_;
};

}  // namespace plat
