#pragma once
// The library's frame: the process's connection to the server, the data it
// shares with the other processes of the machine, and its own instances.
#include <cstdint>
#include <memory>

#include "notify.h"
#include "rpc/context.h"
#include "svrif/interface.h"
#include "vctts.h"

namespace vcmgr {

inline constexpr int32_t kConnected = 0;
inline constexpr int32_t kNotConnected = 10;
inline constexpr int32_t kInstanceBase = 6000;
inline constexpr int32_t kServerSlots = 256;

// ---- connection --------------------------------------------------------

// 0 when the process is connected, 10 when not.
int32_t connectionState();
void setConnected();
// The process's binding; null while it has none.
std::shared_ptr<svrif::TtsClient> binding();

// Finds or starts the server and binds to it: 0, or -46. Run by
// TtsInitialize inside its lock.
int32_t serverConnect();
// Says why the latest binding failed (when `failed`), once; forgets it
// either way.
void sayBindFailure(bool failed);
// Drops the binding and the shared section: the process is not connected.
void serverDisconnect();
// Drops the connection and waits (a few seconds at most) until the local
// server process has ended; false when it is still there.
bool awaitLocalServerGone();
// Whether the latest connect failed for good: the local server serves
// another registry, or it could not be started.
bool connectFailedForGood();
// Whether the latest connect found local mode.
bool localMode();

// ---- the shared section ------------------------------------------------

// The engine count of the latest TtsInitialize on the machine (0 before any).
int32_t sharedEngineCount();
void setSharedEngineCount(int32_t count);
// Reserves one of the machine's 63 instances for this process: 0, or -32
// when they are taken (or the section cannot be had).
int32_t reserveInstance();
// Gives a reserved instance back.
void releaseInstance();
// Instances open machine-wide, counting only processes still alive.
int32_t machineInstanceCount();

// ---- this process's instances -----------------------------------------

// Keeps the context handle of an instance this process opened.
bool storeContext(int32_t instance, const vcrpc::ContextHandle& ctx);
// Takes the handle out while the instance is being closed; false when this
// process did not open it (or it is being closed already).
bool claimContext(int32_t instance, vcrpc::ContextHandle* ctx);
// Puts a claimed handle back (the close failed) or forgets it (it closed).
void returnContext(int32_t instance, const vcrpc::ContextHandle& ctx);
void forgetContext(int32_t instance);
int32_t ownInstanceCount();

}  // namespace vcmgr
