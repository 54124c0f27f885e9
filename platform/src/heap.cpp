/*
 * Records every block it hands out in a mutex-guarded map from address to requested size. size,
 * realloc and free therefore act only on blocks that are live here, and the destructor frees
 * whatever is left.
 */
#include "platform/heap.h"

#include <cstdlib>
#include <cstring>

namespace plat {

PrivateHeap::~PrivateHeap() {
    for (auto& [block, bytes] : blocks_) std::free(const_cast<void*>(block));
}

void* PrivateHeap::alloc(size_t bytes, bool zeroFill) {
    // One byte at least, so that every block is distinct.
    void* p = zeroFill ? std::calloc(bytes ? bytes : 1, 1) : std::malloc(bytes ? bytes : 1);
    // The map keeps the requested size, 0 included, not the one byte actually allocated.
    if (!p) return nullptr;
    std::lock_guard<std::mutex> g(m_);
    try {
        // If recording the block throws, the block is freed and the call fails as if memory had
        // run out.
        blocks_.emplace(p, bytes);
    } catch (...) {
        std::free(p);
        return nullptr;
    }
    return p;
}

void* PrivateHeap::realloc(void* block, size_t bytes, bool zeroFillGrowth) {
    std::lock_guard<std::mutex> g(m_);
    auto it = blocks_.find(block);
    // A block this heap does not own is left untouched.
    if (it == blocks_.end()) return nullptr;
    const size_t old = it->second;
    void* p = std::realloc(block, bytes ? bytes : 1);
    // On failure the old block stays valid and stays recorded.
    if (!p) return nullptr;
    // Example: growing from 10 to 16 bytes zeroes bytes 10 through 15.
    if (zeroFillGrowth && bytes > old) memset(static_cast<char*>(p) + old, 0, bytes - old);
    // The same node is re-keyed: nothing to allocate once the block moved.
    auto node = blocks_.extract(it);
    node.key() = p;
    node.mapped() = bytes;
    blocks_.insert(std::move(node));
    return p;
}

bool PrivateHeap::free(void* block) {
    std::lock_guard<std::mutex> g(m_);
    auto it = blocks_.find(block);
    // Null is never recorded by alloc, so it is refused.
    if (!block || it == blocks_.end()) return false;
    blocks_.erase(it);
    std::free(block);
    return true;
}

size_t PrivateHeap::size(const void* block) const {
    std::lock_guard<std::mutex> g(m_);
    auto it = blocks_.find(block);
    return it == blocks_.end() ? 0 : it->second;
}

size_t PrivateHeap::blockCount() const {
    std::lock_guard<std::mutex> g(m_);
    return blocks_.size();
}

}  // namespace plat
