#pragma once
// The client of the call being served: what an instance asks of the
// application's player while one of the client's procedures runs (its play
// position, where to stop or pause, stopping, pausing and resuming its
// output, notifications). The procedures bind it to the call's callbacks;
// tests bind a script.
#include <cstdint>

#include "vcrecords.h"

class ICallClient {
public:
    virtual ~ICallClient() = default;
    // Each answers 0 or the client's code; a client that has gone answers the
    // failure of its call (negative).
    virtual int32_t StopOutput(int32_t device) = 0;
    virtual int32_t PauseOutput(int32_t device) = 0;
    virtual int32_t ResumeOutput(int32_t device) = 0;
    virtual int32_t Notify(const TtsNotifyTable& window, const TtsNotifyTable& callback, int32_t event,
                           int32_t message, int32_t wparam, int32_t lparam) = 0;
    // breakType 1 stop, 2 pause; position in bytes of 16-bit output.
    virtual int32_t SetBreakPos(int32_t breakType, int32_t position) = 0;
    // The play position in bytes of 16-bit output, or a negative code.
    virtual int32_t GetPlayPos() = 0;
};

// What a callback answers when no client is bound to the thread.
inline constexpr int32_t kNoCallClient = -32;

// Binds a client to the calling thread for one procedure (the callbacks of
// a call reach only the client that made it); scopes nest.
class CCallClientScope {
public:
    explicit CCallClientScope(ICallClient* client);
    ~CCallClientScope();
    CCallClientScope(const CCallClientScope&) = delete;
    CCallClientScope& operator=(const CCallClientScope&) = delete;

private:
    ICallClient* m_previous;
};

// The bound client, or one that answers kNoCallClient to everything.
ICallClient& CurrentCallClient();
