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

// What a speak call does around its player, with the player run on this
// thread; the player's result.
inline int32_t speakWithPlayer(const std::shared_ptr<svrif::TtsClient>& server, int32_t id, const std::string& text) {
    EXPECT_EQ(server->call<svrif::TtsServEnterSection>(id).value, 0);
    EXPECT_EQ(server->call<svrif::TtsServSetSpeakInput>(id, text.c_str(), 1, static_cast<int32_t>(text.size()), 0).value,
              0);
    server->call<svrif::TtsServResetStopEvent>(id);
    auto player = std::make_shared<vcmgr::CTtsPlayer>(id, server);
    EXPECT_TRUE(vcmgr::AddPlayer(id, player));
    const int32_t r = player->Run();
    vcmgr::RemovePlayer(id);
    server->call<svrif::TtsServEndSpeak>(id);
    server->call<svrif::TtsServLeaveSection>(id);
    server->call<svrif::TtsServSetStatus>(id, 0);
    server->call<svrif::TtsServSetStopEvent>(id);
    return r;
}

}  // namespace mgrtest
