#pragma once
// The server-wide system object: the instance table, the engine stage
// semaphores, the cache of loaded engine modules, the engine table, and the
// information requests that need no instance.
#include <array>
#include <cstdint>
#include <memory>
#include <mutex>

#include "server/config.h"
#include "server/engine_module.h"
#include "server/module_cache.h"
#include "server/named_semaphore.h"
#include "server/records.h"

class CClientInst;

// The channel semaphores "TtsDevice_1" .. "TtsDevice_64" of this process
// and their owners.
constexpr int32_t kChannelCount = 64;

class CTtsSystem {
public:
    static constexpr int32_t kSlots = kInstanceSlots;
    static constexpr int32_t kIdBase = 6000;

    CTtsSystem();
    // Deletes the instances still in the table (a call still holding one
    // keeps it until it returns).
    virtual ~CTtsSystem();
    CTtsSystem(const CTtsSystem&) = delete;
    CTtsSystem& operator=(const CTtsSystem&) = delete;

    // A copy of the engine table.
    virtual TtsEngineTable GetEngineList();
    virtual CEngineModule* GetEngineModule(int32_t kind, const char* path);
    virtual int32_t ReleaseEngineModule(int32_t kind, CEngineModule* module);
    virtual int32_t CreateChannels();
    virtual int32_t CloseChannels();
    virtual CNamedSemaphore* GetChannel(int32_t n);
    // -8 when another owner holds the channel; -14 for a number outside 1..64.
    virtual int32_t SetChannelOwner(int32_t n, int32_t owner);
    virtual int32_t ReleaseChannelOwner(int32_t n, int32_t owner);
    virtual int32_t GetChannelOwner(int32_t n);
    // 0 with the client value of a live instance, else -27.
    virtual int32_t GetClientValue(int32_t id, int32_t* value);
    virtual CEngineModule* GetModuleList(int32_t kind);
    virtual int32_t OpenChannels();
    virtual int32_t GetVoiceInfoEx(int32_t engineIndex, TtsVoiceInfo* info);

    // 0, -32 (the control semaphore failed), -25 (the instance cannot be
    // made) or -26 (the table is full).
    int32_t CreateInstance(int32_t* id, int32_t clientValue, TtsSysInfo* info);
    // The slot is free at once; the instance goes when its last user does.
    int32_t DeleteInstance(int32_t id);
    // The instance of a live id (a reference for the call), else null.
    std::shared_ptr<CClientInst> FindInstance(int32_t id);
    bool HasInstance(int32_t id);
    void ReadEngineList();
    void FillSysInfo(TtsSysInfo* info);
    int32_t GetSysInfo(int32_t id, TtsSysInfo* info);
    void InitGetSysInfo(TtsSysInfo* info);
    // 0, -27, -28 (bad index) or -1 (the module cannot be loaded).
    int32_t GetEngineInfo(int32_t id, int32_t engineIndex, TtsEngineInfo* info);
    int32_t GenUsrDict(int32_t id, const char* source, int32_t reserved, const char* dictionary);

    const std::shared_ptr<CModuleCache>& ModuleCache() const { return m_cache; }
    // Instances created since the engine table was last read.
    int32_t CreatedCount();

private:
    struct Slot {
        bool inUse = false;
        int32_t clientValue = 0;
        int32_t id = -1;
        std::shared_ptr<CClientInst> instance;
    };
    void fillSysInfoLocked(TtsSysInfo* info);

    std::array<std::unique_ptr<CNamedSemaphore>, 5> m_stages;
    std::shared_ptr<CModuleCache> m_cache;
    std::mutex m_tableLock;
    std::array<Slot, kSlots> m_slots;
    std::shared_ptr<CEngineTableStore> m_engines;
    std::unique_ptr<CTtsConfig> m_config;
};

// The server's one system object, as calls take it: a call holds its
// reference until it returns, so dropping the object here never frees it
// under a running call.
std::shared_ptr<CTtsSystem> TtsSystemGet();
void TtsSystemSet(std::shared_ptr<CTtsSystem> system);
