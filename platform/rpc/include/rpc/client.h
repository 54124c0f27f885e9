#pragma once
// The client side: one binding per server, shared by the process's threads.
// Each calling thread borrows a connection from the binding's pool, so a call
// made inside a callback takes another one. Every connection of a binding
// carries the binding's association id in its hello.
#include <functional>
#include <memory>
#include <string>

#include "rpc/access_key.h"
#include "rpc/binding.h"
#include "rpc/context.h"
#include "rpc/frame.h"
#include "rpc/idl.h"

namespace vcrpc {

struct BindingOptions {
    uint32_t frameLimit = kDefaultFrameLimit;
    // Network transport: the access key to prove, and to ask the server to
    // prove (empty: none).
    AccessKey accessKey;
};

class Binding final : public detail::Channel {
public:
    // callbacks: the procedures the server may call back (may be null).
    Binding(const InterfaceId& iface, const std::string& stringBinding,
            const detail::Dispatch* callbacks = nullptr, BindingOptions opt = {});
    ~Binding() override;
    Binding(const Binding&) = delete;
    Binding& operator=(const Binding&) = delete;

    // Connects and says hello: Ok when a server of this interface listens.
    // With connections held, checks them instead: LostConnection when the
    // server closed one (it has gone or let us go).
    Status probe();
    const AssociationId& association() const;
    // The reason of the latest failure, for diagnostics.
    std::string lastError() const;
    // The flags of the latest hello's answer (see kHelloReadsFlags): 0
    // before a connection was made.
    uint16_t serverFlags() const;

    Status exchange(uint16_t proc, std::vector<uint8_t>& body) override;
    // Calls of one procedure sent one behind another before any reply is
    // read, so that the server runs each while the replies before it
    // travel; one at a time where the server does not take calls so.
    // Each reply replaces its request in `bodies`, and `each` hears of it in
    // order (the call's index and its status) and says whether the next
    // reply is still wanted: calls already sent still run, their replies are
    // dropped. A failure to reach the server is the result.
    Status exchangeQueued(uint16_t proc, std::vector<std::vector<uint8_t>>& bodies,
                          const std::function<bool(size_t, Status)>& each);

private:
    // One try; *later: the server asked for the request again later.
    Status exchangeOnce(uint16_t proc, std::vector<uint8_t>& body, bool* later);
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Stands in for a connection, for calls sent with Binding::exchangeQueued:
// a stub's call through it keeps the request it writes (the call then
// fails as Unsupported), or, replying, gives the stub the reply in `body`.
struct Canned final : detail::Channel {
    std::vector<uint8_t> body;
    bool replying = false;
    Status exchange(uint16_t, std::vector<uint8_t>& b) override {
        b.swap(body);
        return replying ? Status::Ok : Status::Unsupported;
    }
};

// A binding to a server of interface Iface with its callback handlers.
template <class Iface>
class Client {
public:
    explicit Client(const std::string& stringBinding, BindingOptions opt = {})
        : binding_(Iface::id, stringBinding, &callbacks_, opt) {}

    // Callback handlers are set before the first call.
    template <class Cb, class F>
    void onCallback(F&& f) {
        callbacks_.template on<Cb>(std::forward<F>(f));
    }

    template <class Pr, class... A>
    Result call(A&&... args) {
        static_assert(Iface::Procs::template contains<Pr>, "the procedure is not in this interface");
        return Pr::invoke(binding_, std::forward<A>(args)...);
    }

    Binding& binding() { return binding_; }

private:
    HandlerTable<typename Iface::Callbacks> callbacks_;
    Binding binding_;
};

}  // namespace vcrpc
