#pragma once
// The process-wide table of engine instances and of the language modules they
// use: each module is loaded on first use and freed with its last user.
#include <cstdint>

#include "lce/module_tables.h"
#include "platform/module.h"

class CLceInstance;

constexpr int32_t kLceMaxInstances = 64;
constexpr int32_t kLceModuleSlots = 20;

struct LceVfSlot {
    char path[256];
    plat::ModuleHandle module;
    int32_t refs;
    VfFuncTable funcs;
};

struct LcePpSlot {
    char name[20];
    char path[256];
    plat::ModuleHandle module;
    int32_t refs;
    TppFuncTable funcs;
};

class CLceModules {
public:
    CLceModules();
    virtual ~CLceModules();
    CLceModules(const CLceModules&) = delete;
    CLceModules& operator=(const CLceModules&) = delete;

    CLceInstance* instances[kLceMaxInstances];
    char g2pPath[256];
    plat::ModuleHandle g2pModule;
    int32_t g2pRefs;
    LceVfSlot vf[kLceModuleSlots];
    int32_t vfCount;
    LcePpSlot pp[kLceModuleSlots];
    int32_t ppCount;

    struct Lock;
    Lock* lock;
};

CLceModules* LceGetModules();
void LceFreeModules();
int32_t LceStorePassInfo(const TtsPassInfo* info);

bool LceAllocInstanceSlot(int32_t* handle, CLceInstance* instance);
int32_t LceFreeInstanceSlot(int32_t handle);
bool LceFindInstance(int32_t handle, CLceInstance** out);

int32_t LceLoadG2p(int32_t udictEngine);
int32_t LceReleaseG2p();

int32_t LceAcquireVoiceFont(int32_t slot, VfFuncTable* out);
int32_t LceBindVoiceFont(int32_t slot);
int32_t LceReleaseVoiceFont(int32_t slot);

int32_t LceAcquirePp(int32_t slot, TppFuncTable* out);
int32_t LceBindPp(int32_t slot);
int32_t LceReleasePp(int32_t slot);
// Acquires the preprocessor of that short name into *found; the caller makes
// it current only once it has opened, so a failed switch changes nothing.
int32_t LceFindPp(const char* name, int32_t current, int32_t* found, TppFuncTable* out);
