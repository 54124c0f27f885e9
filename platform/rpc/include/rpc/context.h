#pragma once
// Identities and the context a procedure or callback runs in.
#include <sys/types.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "rpc/status.h"

namespace vcrpc {

class Reader;
class Writer;

using Id128 = std::array<uint8_t, 16>;
using AssociationId = Id128;
Id128 randomId();
inline bool isNull(const Id128& id) {
    for (uint8_t b : id)
        if (b) return false;
    return true;
}

// An interface's identity: a UUID and a major.minor version.
struct InterfaceId {
    Id128 uuid{};
    uint16_t major = 0;
    uint16_t minor = 0;
};

namespace detail {
constexpr int hexDigit(char c) {
    return c >= '0' && c <= '9'   ? c - '0'
           : c >= 'a' && c <= 'f' ? c - 'a' + 10
           : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                  : throw "not a hex digit";
}
}  // namespace detail

// "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx" at compile time.
constexpr InterfaceId interfaceId(const char (&text)[37], uint16_t major, uint16_t minor) {
    InterfaceId id{};
    int n = 0;
    for (int i = 0; i < 36; ++i) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (text[i] != '-') throw "bad UUID";
            continue;
        }
        int v = detail::hexDigit(text[i]);
        if (n % 2 == 0)
            id.uuid[n / 2] = static_cast<uint8_t>(v << 4);
        else
            id.uuid[n / 2] = static_cast<uint8_t>(id.uuid[n / 2] | v);
        ++n;
    }
    id.major = major;
    id.minor = minor;
    return id;
}

// The client's side of a context handle: an id only its association knows.
struct ContextHandle {
    Id128 id{};
    bool null() const { return isNull(id); }
};

struct PeerInfo {
    uid_t uid = static_cast<uid_t>(-1);
    pid_t pid = 0;
    // Who the peer is for what one peer may hold: its address on a keyed
    // network transport (any number of association ids share it), else its
    // association (every peer is then this server's own user).
    std::string key;
};

namespace detail {

// Carries one request body to the peer and brings its reply body back.
class Channel {
public:
    virtual ~Channel() = default;
    virtual Status exchange(uint16_t proc, std::vector<uint8_t>& body) = 0;
};

// The server-side context handles of one association.
class ContextTable {
public:
    virtual ~ContextTable() = default;
    virtual bool lookup(const Id128& id, void*& ptr) = 0;
    // The handler's new value for a handle that came in as `in`; gives the id
    // to send back (null when the handle is closed).
    virtual Id128 commit(const Id128& in, void* ptr) = 0;
};

}  // namespace detail

// What the server may tell a procedure while it runs, and what the
// procedure tells the server about the call. A procedure that waits (for a
// section, a lock) registers a waker for that time; the server ends the
// wait when the call's client has gone or when its peer must give a slot
// back to a peer that holds none.
class CallControl {
public:
    CallControl() = default;
    // onWait runs (without the control's lock) each time a wait begins: a
    // newcomer that found no waiting call to end may look again.
    explicit CallControl(std::function<void()> onWait) : onWait_(std::move(onWait)) {}

    // True once the call should give up whatever it waits for.
    bool ended() const { return ended_.load(); }
    // Ends the call's waits: now and any later one.
    void end() {
        std::function<void()> wake;
        {
            std::lock_guard<std::mutex> g(mu_);
            if (ended_.exchange(true)) return;
            wake = waker_;
        }
        if (wake) wake();
    }
    // Whether a waker is registered now (the call waits and may be ended).
    bool waiting() const {
        std::lock_guard<std::mutex> g(mu_);
        return static_cast<bool>(waker_);
    }
    // The call did nothing for its client (it named no instance of its
    // own): it does not count as use of the connection.
    void markIdle() { idle_ = true; }
    bool idle() const { return idle_.load(); }

    // Registers f for the scope's life: end() runs it.
    class Waiting {
    public:
        Waiting(CallControl* c, std::function<void()> f) : c_(c) {
            if (!c_) return;
            {
                std::lock_guard<std::mutex> g(c_->mu_);
                c_->waker_ = std::move(f);
            }
            if (c_->onWait_) c_->onWait_();
        }
        ~Waiting() {
            if (!c_) return;
            std::lock_guard<std::mutex> g(c_->mu_);
            c_->waker_ = nullptr;
        }
        Waiting(const Waiting&) = delete;
        Waiting& operator=(const Waiting&) = delete;

    private:
        CallControl* c_;
    };

private:
    mutable std::mutex mu_;
    std::atomic<bool> ended_{false};
    std::atomic<bool> idle_{false};
    std::function<void()> waker_;
    const std::function<void()> onWait_;
};

// The context of one call, handed to every procedure and callback handler:
// who called, over what, and (in the server) the way back for callbacks.
class CallContext {
public:
    CallContext() = default;
    CallContext(const AssociationId& a, std::string transport, PeerInfo peer,
                std::shared_ptr<detail::Channel> callbacks,
                std::shared_ptr<detail::ContextTable> contexts, std::shared_ptr<CallControl> control = nullptr)
        : assoc_(a),
          transport_(std::move(transport)),
          peer_(peer),
          callbacks_(std::move(callbacks)),
          contexts_(std::move(contexts)),
          control_(std::move(control)) {}

    const AssociationId& association() const { return assoc_; }
    const std::string& transport() const { return transport_; }
    const PeerInfo& peer() const { return peer_; }
    // Null in a client and where a server runs calls without one.
    CallControl* control() const { return control_.get(); }

    // Internal: the channel for callbacks (null in a client) and the
    // association's context handles (null in a client).
    const std::shared_ptr<detail::Channel>& callbackChannel() const { return callbacks_; }
    detail::ContextTable* contexts() const { return contexts_.get(); }

private:
    AssociationId assoc_{};
    std::string transport_;
    PeerInfo peer_;
    std::shared_ptr<detail::Channel> callbacks_;
    std::shared_ptr<detail::ContextTable> contexts_;
    std::shared_ptr<CallControl> control_;
};

namespace detail {

// Runs numbered procedures from request bodies (the server's procedures, a
// client's callbacks).
class Dispatch {
public:
    virtual ~Dispatch() = default;
    virtual Fault dispatch(uint16_t proc, CallContext& ctx, Reader& in, Writer& out) const = 0;
};

}  // namespace detail

}  // namespace vcrpc
