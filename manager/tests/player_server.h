#pragma once
// Starting the real server program for the player's tests, which reach it
// without the library's exports.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "platform/process.h"
#include "platform/shm.h"
#include "platform/sync.h"
#include "player.h"

namespace mgrtest {

// Starts the server program and binds to the binding it publishes, with
// the player's callback procedures.
inline std::shared_ptr<svrif::TtsClient> startPlayerServer() {
    plat::NamedEvent ready("TTSMgrClientServerEvent");
    if (!ready.valid()) return nullptr;
    ready.reset();
    std::string why;
    if (plat::spawnDetached(std::string(VC_BIN_DIR) + "/VCSVR10", &why) < 0) {
        ADD_FAILURE() << why;
        return nullptr;
    }
    if (!ready.wait(120000)) return nullptr;
    plat::SharedMemory point("TTSMgrCSBindingPoint", 0, plat::SharedMemory::Open::ExistingOnly);
    if (!point.valid()) return nullptr;
    const std::string binding(static_cast<const char*>(point.data()), strnlen(static_cast<const char*>(point.data()), 99));
    auto c = std::make_shared<svrif::TtsClient>(binding);
    vcmgr::RegisterPlayerCallbacks(*c);
    return c;
}

}  // namespace mgrtest
