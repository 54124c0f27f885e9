#pragma once
// What the system object shares with the instances it makes: the stage
// semaphore names, the cache of loaded engine modules, the engine table and
// the size of the instance table.
#include <cstdint>
#include <mutex>

#include "server/config.h"
#include "server/engine_module.h"
#include "server/records.h"

inline constexpr int32_t kInstanceSlots = 256;

// Names of the stage semaphores, shared by every process.
inline constexpr const char* kSemSystemControl = "TTS System Control";
inline constexpr const char* kSemTextEngine = "TTS Text Engine";
inline constexpr const char* kSemLingEngine = "TTS Ling Engine";
inline constexpr const char* kSemProsodyEngine = "TTS Prosody Engine";
inline constexpr const char* kSemSynthEngine = "TTS Synth Engine";

// Engine modules shared by every instance, one per path and kind (1: bound
// with 15 ordinals, 2: language control engines, 37). Instances hold the
// cache, so it outlives the system object while one of them still runs.
class CModuleCache {
public:
    CModuleCache() = default;
    // Modules nobody holds any more are unloaded.
    ~CModuleCache();
    CModuleCache(const CModuleCache&) = delete;
    CModuleCache& operator=(const CModuleCache&) = delete;

    // The shared module of the path, loaded on first use; null when it
    // cannot be loaded or for another kind.
    CEngineModule* GetEngineModule(int32_t kind, const char* path);
    // Drops one reference; the last unlinks and unloads the module. 1.
    int32_t ReleaseEngineModule(int32_t kind, CEngineModule* module);
    CEngineModule* GetModuleList(int32_t kind);

private:
    CEngineModule* findOrLoad(CEngineModule* head, const char* path, int32_t count);
    CEngineModule** headOf(int32_t kind);

    std::mutex m_lock;
    CEngineModule* m_heads[2] = {};
};

// The engine table of the configuration, shared with the instances (which
// may outlive the system object while a call holds one).
struct CEngineTableStore {
    std::mutex lock;
    TtsEngineTable table{};
    TtsEngineTable Copy() {
        std::lock_guard<std::mutex> g(lock);
        return table;
    }
};
