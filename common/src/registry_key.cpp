#include "common/registry_key.h"

#include <strings.h>

#include <climits>
#include <cstring>
#include <vector>

namespace {

plat::RegKey rootFor(int32_t index) {
    switch (index) {
        case 1: return plat::kRegClassesRoot;
        case 2: return plat::kRegCurrentUser;
        case 3: return plat::kRegLocalMachine;
        case 4: return plat::kRegUsers;
        default: return 0;
    }
}

}  // namespace

CRegistryKey::CRegistryKey(int32_t root, const char* subKey) : CRegistryKey(root, subKey, Options{}) {}

CRegistryKey::CRegistryKey(int32_t root, const char* subKey, const Options& options) : m_options(options) {
    m_opened = 1;
    plat::RegKey base = rootFor(root);
    if (!base || plat::regOpenKey(base, subKey ? subKey : "", &m_key) != plat::kRegOk) {
        m_opened = 0;
        return;
    }
    std::vector<char> name(m_options.nameBuffer), data(m_options.dataBuffer);
    m_valueCount = 0;
    for (uint32_t i = 0; i < kMaxCountedValues; ++i) {
        if (!enumerate(i, name.data(), data.data(), m_options.nameBuffer, m_options.dataBuffer)) break;
        ++m_valueCount;
    }
}

CRegistryKey::~CRegistryKey() {
    if (m_opened == 1) plat::regCloseKey(m_key);
}

// One enumeration step into buffers of the given room; the data always ends
// with a zero inside its buffer, whatever the value's type.
int32_t CRegistryKey::enumerate(uint32_t index, char* name, char* data, uint32_t nameRoom, uint32_t dataRoom) {
    uint32_t nameLen = nameRoom, dataLen = dataRoom, type = 0;
    if (plat::regEnumValue(m_key, index, name, &nameLen, &type, data, &dataLen) != plat::kRegOk) return 0;
    if (dataLen == 0 || data[dataLen - 1] != '\0') {
        // Binary data carries no terminator; cut it to fit one.
        data[dataLen < dataRoom ? dataLen : dataRoom - 1] = '\0';
    }
    return 1;
}

int32_t CRegistryKey::GetValueByName(const char* name, char* data) {
    if (!m_opened || !name || !data) return 0;
    const uint32_t room = m_options.byNameBuffer;
    std::vector<char> vname(room), vdata(room);
    // The count grows with every value passed over, so a scan that has begun
    // runs on past the values counted at open until it matches or ends.
    for (int32_t index = 0; index < m_valueCount;) {
        if (!enumerate(static_cast<uint32_t>(index), vname.data(), vdata.data(), room, room)) return 0;
        bool same = m_options.caseSensitive ? strcmp(vname.data(), name) == 0
                                            : strcasecmp(vname.data(), name) == 0;
        if (same) {
            memcpy(data, vdata.data(), strlen(vdata.data()) + 1);
            return 1;
        }
        if (m_valueCount < INT32_MAX) ++m_valueCount;
        ++index;
    }
    return 0;
}

int32_t CRegistryKey::GetValueByIndex(int32_t index, char* name, char* data) {
    if (!m_opened || !name || !data || index < 0) return 0;
    return enumerate(static_cast<uint32_t>(index), name, data, m_options.nameBuffer, m_options.dataBuffer);
}
