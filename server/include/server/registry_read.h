#pragma once
// Registry reading as the server does it: the key reader's server build, and
// walks over the values and sub-keys of an opened key that never cut a name
// or a value (an entry too long for a field is skipped by the caller, not
// shortened).
#include <cstdint>
#include <string>
#include <vector>

#include "common/registry_key.h"
#include "platform/registry.h"

class CServerRegistryKey : public CRegistryKey {
public:
    CServerRegistryKey(int32_t root, const char* subKey) : CRegistryKey(root, subKey, ServerBuild()) {}
    // The value's text when it exists (by-name lookup, at most 255 characters).
    bool Get(const char* name, std::string* out);
};

namespace svr {

struct RegValueText {
    std::string name;
    std::string data;  // string data up to its first zero
    uint32_t type = 0;
};

// A key opened for reading, closed with the object.
class RegReadKey {
public:
    RegReadKey(plat::RegKey root, const std::string& path);
    ~RegReadKey();
    RegReadKey(const RegReadKey&) = delete;
    RegReadKey& operator=(const RegReadKey&) = delete;
    bool IsOpen() const { return m_key != 0; }
    plat::RegKey Handle() const { return m_key; }

    // The value at the index, whatever its length; false past the last one.
    bool Value(uint32_t index, RegValueText* out) const;
    // The sub-key name at the index; false past the last one.
    bool SubKey(uint32_t index, std::string* out) const;
    // Counts of sub-keys and values; false when the query fails.
    bool Query(uint32_t* subKeys, uint32_t* values) const;

private:
    plat::RegKey m_key = 0;
};

// "text" fits a field of `width` bytes with its terminating zero.
inline bool FitsField(const std::string& text, size_t width) { return text.size() < width; }

// Traces, at Warning, that a registry entry was left out because it is too
// long for its field: "<what> skipped: longer than <width - 1> characters".
void TraceTooLong(const std::string& what, size_t width);

}  // namespace svr
