/*
 * Keeps the process-wide procedure state and the checks every server procedure runs before it
 * touches an instance. Each instance slot records the association that created it and that
 * association's peer. Calls from any other association see the id as unknown, and the per-peer
 * counts limit how many instances one peer may create. A wait for an instance section is bounded
 * by the configured call wait and can end early when the call ends.
 */
#include "procs_common.h"

#include <algorithm>

#include "server/network_config.h"

namespace svrproc {

ProcState& procState() {
    static ProcState* s = new ProcState;  // never destroyed: call threads may outlive main
    return *s;
}

namespace {

// Ids map to slots counted from kIdBase; any id outside 0..kSlots-1 gives -1, which every caller
// treats as owned by no one.
int32_t slotOf(int32_t id) {
    const int32_t slot = id - CTtsSystem::kIdBase;
    return slot >= 0 && slot < CTtsSystem::kSlots ? slot : -1;
}

bool ownedBy(int32_t id, const vcrpc::AssociationId& a) {
    const int32_t slot = slotOf(id);
    if (slot < 0) return false;
    ProcState& s = procState();
    std::lock_guard<std::mutex> g(s.ownerLock);
    return s.owners[static_cast<size_t>(slot)] == a;
}

}  // namespace

// Without a transport key, the peer is "association " followed by the association's bytes in
// lower-case hex, so each association then counts as its own peer.
std::string peerOf(const vcrpc::CallContext& c) {
    if (!c.peer().key.empty()) return c.peer().key;
    static const char* hex = "0123456789abcdef";
    std::string s = "association ";
    for (uint8_t b : c.association()) {
        s.push_back(hex[b >> 4]);
        s.push_back(hex[b & 15]);
    }
    return s;
}

void setOwner(int32_t id, const vcrpc::AssociationId& a, const std::string& peer) {
    const int32_t slot = slotOf(id);
    if (slot < 0) return;
    ProcState& s = procState();
    std::lock_guard<std::mutex> g(s.ownerLock);
    s.owners[static_cast<size_t>(slot)] = a;
    s.ownerPeers[static_cast<size_t>(slot)] = peer;
}

// Also resets the peer to "", so the slot stops counting toward any peer's share.
void clearOwner(int32_t id) { setOwner(id, vcrpc::AssociationId{}); }

// Here general is kSlots less an eighth of it. A peer that already holds instances may add one
// only while fewer than general are taken in all. A peer holding none is limited only by quota.
bool instanceShareLeft(const std::string& peer, int32_t quota) {
    ProcState& s = procState();
    std::lock_guard<std::mutex> g(s.ownerLock);
    int32_t mine = 0, all = 0;
    for (const std::string& p : s.ownerPeers) {
        if (p.empty()) continue;
        ++all;
        mine += p == peer;
    }
    // An eighth is kept for peers holding none, so a few peers never take
    // every instance.
    constexpr int32_t general = CTtsSystem::kSlots - CTtsSystem::kSlots / 8;
    return mine < quota && (mine == 0 || all < general);
}

std::string peerOfInstance(int32_t id) {
    const int32_t slot = slotOf(id);
    if (slot < 0) return "";
    ProcState& s = procState();
    std::lock_guard<std::mutex> g(s.ownerLock);
    return s.ownerPeers[static_cast<size_t>(slot)];
}

int32_t checkS(Target& t) {
    t.sys = TtsSystemGet();
    return t.sys ? 0 : kErrNoSystem;
}

// Ownership is checked before the lookup, so another client's id never reaches FindInstance and
// gets the same answer as a free slot.
int32_t checkI(Target& t, const vcrpc::CallContext& c, int32_t id) {
    if (!t.sys) t.sys = TtsSystemGet();
    if (!t.sys || id < CTtsSystem::kIdBase) return kErrUnknownId;
    // Another client's instance is as unknown as a free slot.
    if (!ownedBy(id, c.association())) return kErrUnknownId;
    t.inst = t.sys->FindInstance(id);
    return t.inst ? 0 : kErrUnknownId;
}

int32_t checkSI(Target& t, const vcrpc::CallContext& c, int32_t id) {
    if (int32_t r = checkS(t)) return r;
    return checkI(t, c, id);
}

int32_t checkSE(Target& t, const vcrpc::CallContext& c, int32_t id) {
    if (int32_t r = checkSI(t, c, id)) return r;
    return t.inst->TtsInstGetEngine() > 0 ? 0 : kErrNoEngine;
}

std::chrono::milliseconds callWait() {
    // Read from the registry once, on first use; a later change to Call Wait Ms has no effect on
    // this process.
    static const std::chrono::milliseconds wait{CNetworkConfig().GetCallWaitMs()};
    return wait;
}

bool enterSectionFor(const vcrpc::CallContext& c, CClientInst& inst) {
    vcrpc::CallControl* control = c.control();
    // The Waiting guard gives the call control a way to wake the section waiters, and the
    // predicate checks whether the call has ended. Together they let an ended call stop before the
    // call wait runs out.
    vcrpc::CallControl::Waiting waiting(control, [&inst] { inst.WakeSectionWaiters(); });
    return inst.EnterSectionWithin(callWait(), [control] { return control && control->ended(); });
}

int32_t record(CClientInst& inst, int32_t code) {
    // Nothing is recorded for a zero code or for an instance without an error object. The code is
    // returned in every case, so callers can write return record(...).
    if (code != 0 && inst.ErrorInfo()) inst.ErrorInfo()->SetError(code, kApiModule, inst.TakeFailureCause(code));
    return code;
}

}  // namespace svrproc
