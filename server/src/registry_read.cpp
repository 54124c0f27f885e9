/*
 * Reads registry data as text: RegReadKey keeps one key open for its lifetime and enumerates
 * values and subkeys by index, growing its buffers when the platform reports more data. A key that
 * fails to open is kept as 0, and every reader then answers false, so callers may query without
 * checking the open first.
 */
#include "server/registry_read.h"

#include <algorithm>
#include <cstring>

#include "server/trace.h"

bool CServerRegistryKey::Get(const char* name, std::string* out) {
    char data[260];
    if (!GetValueByName(name, data)) return false;
    *out = data;
    return true;
}

namespace svr {

RegReadKey::RegReadKey(plat::RegKey root, const std::string& path) {
    if (plat::regOpenKey(root, path, &m_key) != plat::kRegOk) m_key = 0;
}

RegReadKey::~RegReadKey() {
    if (m_key) plat::regCloseKey(m_key);
}

bool RegReadKey::Value(uint32_t index, RegValueText* out) const {
    if (!m_key) return false;
    // Buffers start at 260 and 1024 bytes; on kRegMoreData the name grows fourfold and the data to
    // the larger of fourfold or the reported size plus one, so 1024 with dataLen 5000 becomes
    // 5001. After eight tries the read gives up with false.
    std::vector<char> name(260), data(1024);
    for (int attempt = 0; attempt < 8; ++attempt) {
        uint32_t nameLen = static_cast<uint32_t>(name.size()), dataLen = static_cast<uint32_t>(data.size());
        uint32_t type = 0;
        const int32_t r = plat::regEnumValue(m_key, index, name.data(), &nameLen, &type, data.data(), &dataLen);
        if (r == plat::kRegMoreData) {
            // Grow what did not fit and ask again.
            name.resize(name.size() * 4);
            data.resize(std::max<size_t>(data.size() * 4, dataLen + 1));
            continue;
        }
        if (r != plat::kRegOk) return false;
        out->name.assign(name.data(), nameLen);
        out->type = type;
        // The text stops at the first zero byte within dataLen, so a terminating zero is not kept.
        out->data.assign(data.data(), strnlen(data.data(), dataLen));
        return true;
    }
    return false;
}

bool RegReadKey::SubKey(uint32_t index, std::string* out) const {
    if (!m_key) return false;
    std::vector<char> name(260);
    for (int attempt = 0; attempt < 8; ++attempt) {
        uint32_t nameLen = static_cast<uint32_t>(name.size());
        const int32_t r = plat::regEnumKey(m_key, index, name.data(), &nameLen);
        if (r == plat::kRegMoreData) {
            name.resize(name.size() * 4);
            continue;
        }
        if (r != plat::kRegOk) return false;
        out->assign(name.data(), nameLen);
        return true;
    }
    return false;
}

bool RegReadKey::Query(uint32_t* subKeys, uint32_t* values) const {
    uint32_t s = 0, v = 0;
    if (!m_key || plat::regQueryInfoKey(m_key, &s, &v) != plat::kRegOk) return false;
    if (subKeys) *subKeys = s;
    if (values) *values = v;
    return true;
}

// One place of width goes to the terminating zero, so a width of 260 reports "longer than 259
// characters".
void TraceTooLong(const std::string& what, size_t width) {
    const std::string text = what + " skipped: longer than " + std::to_string(width - 1) + " characters";
    TraceOutput(text.c_str(), kTraceWarning, -1);
}

}  // namespace svr
