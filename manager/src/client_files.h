#pragma once
// Files a server elsewhere sends back to this client.
#include <cstdint>

namespace vcmgr {

// Callback 6: writes a file the server sends during this thread's own
// dictionary compile or save call, and only to the path that call named.
// 0, or -2 with nothing touched.
int32_t TtsCliWriteFile(const char* path, int32_t length, const uint8_t* bytes);

}  // namespace vcmgr
