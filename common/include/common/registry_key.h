#pragma once
// Read-only view of one registry key, with string lookups by name or index.
#include <cstdint>

#include "platform/registry.h"

class CRegistryKey {
public:
    // Buffer sizes and name matching differ slightly between the modules
    // that carry this class.
    struct Options {
        uint32_t nameBuffer = 260;       // enumeration name buffer, characters
        uint32_t dataBuffer = 260;       // enumeration data buffer, bytes
        uint32_t byNameBuffer = 260;     // both buffers while looking up by name
        bool caseSensitive = false;
    };
    // The server's build: lookups by name read names and data of at most 255
    // characters.
    static Options ServerBuild() {
        Options o;
        o.byNameBuffer = 256;
        return o;
    }
    static constexpr int32_t kMaxCountedValues = 50;

    // root: 1 classes root, 2 current user, 3 local machine, 4 users.
    CRegistryKey(int32_t root, const char* subKey);
    CRegistryKey(int32_t root, const char* subKey, const Options& options);
    virtual ~CRegistryKey();
    CRegistryKey(const CRegistryKey&) = delete;
    CRegistryKey& operator=(const CRegistryKey&) = delete;

    // 1 with the value's data copied into data (room for byNameBuffer
    // characters), 0 when there is no such value or the key is not open.
    virtual int32_t GetValueByName(const char* name, char* data);
    // 1 with the name and data of the value at that enumeration index.
    virtual int32_t GetValueByIndex(int32_t index, char* name, char* data);

    bool IsOpen() const { return m_opened != 0; }
    int32_t ValueCount() const { return m_valueCount; }

private:
    int32_t enumerate(uint32_t index, char* name, char* data, uint32_t nameRoom, uint32_t dataRoom);

    plat::RegKey m_key = 0;
    int32_t m_valueCount = 0;
    int32_t m_opened = 0;
    Options m_options;
};
