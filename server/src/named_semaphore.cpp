#include "server/named_semaphore.h"

CNamedSemaphore::CNamedSemaphore(int32_t initial, int32_t maximum, const char* name, const void*) {
    if (!name || initial < 0 || maximum <= 0 || initial >= maximum) return;
    m_sem = std::make_unique<plat::NamedSemaphore>(name, 1);
    // Another holder may have it already: it stays held until that holder
    // gives it back, and the creator's first release must not give back the
    // other holder's unit.
    if (m_sem->valid() && initial == 0 && !m_sem->wait(0)) m_othersHold = true;
}

CNamedSemaphore::CNamedSemaphore(const char* name, uint32_t, bool) {
    if (name) m_sem = std::make_unique<plat::NamedSemaphore>(name, 1);
}

CNamedSemaphore::~CNamedSemaphore() = default;

bool CNamedSemaphore::Wait(uint32_t milliseconds) {
    if (!IsValid()) return false;
    const int32_t timeout = milliseconds >= 0x7FFFFFFFu ? plat::kWaitForever : static_cast<int32_t>(milliseconds);
    return m_sem->wait(timeout);
}

bool CNamedSemaphore::Release(int32_t count, int32_t* previous) {
    if (!IsValid() || count != 1) return false;
    if (m_othersHold) {
        m_othersHold = false;
    } else if (!m_sem->release()) {
        return false;
    }
    if (previous) *previous = 0;
    return true;
}
