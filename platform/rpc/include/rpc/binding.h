#pragma once
// String bindings "protseq:host[endpoint]" and the transports behind them.
#include <string>
#include <string_view>

#include "rpc/status.h"

namespace vcrpc {

// A string binding as the binding point carries it: at most 99 characters.
inline constexpr size_t kMaxStringBinding = 99;

struct StringBinding {
    std::string protseq;
    std::string host;      // empty: this machine
    std::string endpoint;

    // Fails (BadBinding, with the reason in *why) on a text that is not
    // "protseq:host[endpoint]" or is longer than 99 characters.
    static Status parse(std::string_view text, StringBinding& out, std::string* why = nullptr);
    // Empty when the result would not parse back or exceeds 99 characters.
    std::string compose() const;
};

}  // namespace vcrpc
