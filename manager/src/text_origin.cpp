/*
 * Keeps, per instance, where each byte of the engine text came from in the caller's text, so
 * marker positions counted in engine bytes can be mapped back; all three functions share one map
 * under one mutex.
 */
#include "text_origin.h"

#include <map>
#include <mutex>

namespace vcmgr {

namespace {

std::mutex g_lock;
std::map<int32_t, CTextOrigin> g_origins;

}  // namespace

void NoteTextOrigin(int32_t instance, const CTextOrigin& origin, bool append) {
    std::lock_guard<std::mutex> g(g_lock);
    CTextOrigin& o = g_origins[instance];
    if (!append) o.Clear();
    o.Append(origin);
}

void MapTextPosition(int32_t instance, int32_t* position, int32_t* length) {
    std::lock_guard<std::mutex> g(g_lock);
    auto it = g_origins.find(instance);
    if (it != g_origins.end()) it->second.Map(position, length);
}

void DropTextOrigin(int32_t instance) {
    std::lock_guard<std::mutex> g(g_lock);
    g_origins.erase(instance);
}

}  // namespace vcmgr
