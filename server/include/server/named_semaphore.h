#pragma once
// A machine-wide named semaphore that admits one holder at a time: the
// engine stage semaphores and the output channel semaphores.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/sync.h"

class CNamedSemaphore {
public:
    static constexpr uint32_t kInfinite = 0xFFFFFFFFu;

    // Creates the semaphore (only when 0 <= initial < maximum and maximum >
    // 0). An initial count of 0 keeps it taken until the creator's first
    // Release, as a new semaphore that is then released once.
    CNamedSemaphore(int32_t initial, int32_t maximum, const char* name, const void* security);
    // Opens the semaphore of that name.
    CNamedSemaphore(const char* name, uint32_t access, bool inherit);
    virtual ~CNamedSemaphore();
    CNamedSemaphore(const CNamedSemaphore&) = delete;
    CNamedSemaphore& operator=(const CNamedSemaphore&) = delete;

    bool IsValid() const { return m_sem && m_sem->valid(); }
    // True when obtained within the time (kInfinite: no limit).
    virtual bool Wait(uint32_t milliseconds);
    // Gives back one unit; with one holder the count is never above 1, so a
    // count other than 1 is refused. *previous receives 0.
    virtual bool Release(int32_t count, int32_t* previous);

private:
    std::unique_ptr<plat::NamedSemaphore> m_sem;
    bool m_othersHold = false;  // at creation another holder had it
};
