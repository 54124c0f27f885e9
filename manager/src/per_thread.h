#pragma once
// A value per thread kept in a table of the library's own instead of
// thread-local storage. The library may be unloaded while the threads that
// called it live on; the dynamic TLS block of an unloaded module stays in
// each such thread's vector, and the leak checker's exit pass crashed
// scanning it. A thread's entry exists only while its value is not the
// default one, so the table holds nothing for idle threads.
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>

namespace vcmgr {

template <class T>
class PerThread {
public:
    T get() const {
        std::lock_guard<std::mutex> g(lock_);
        const auto it = values_.find(std::this_thread::get_id());
        return it == values_.end() ? T{} : it->second;
    }
    void set(T value) {
        std::lock_guard<std::mutex> g(lock_);
        if (value == T{})
            values_.erase(std::this_thread::get_id());
        else
            values_[std::this_thread::get_id()] = std::move(value);
    }

private:
    mutable std::mutex lock_;
    std::unordered_map<std::thread::id, T> values_;
};

}  // namespace vcmgr
