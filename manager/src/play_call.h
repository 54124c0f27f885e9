#pragma once
// One server call made by playback: the procedure's result, and whether the
// call reached the server at all.
#include <memory>
#include <utility>

#include "svrif/interface.h"
#include "vctts.h"

namespace vcmgr {

struct PlayCall {
    bool reached = false;
    int32_t value = TTS_ERR_NO_SERVER;  // -46 when not reached
};

template <class Pr, class... A>
PlayCall playCall(const std::shared_ptr<svrif::TtsClient>& server, A&&... args) {
    if (!server) return {};
    const vcrpc::Result r = server->template call<Pr>(std::forward<A>(args)...);
    if (!r) return {};
    return {true, r.value};
}

}  // namespace vcmgr
