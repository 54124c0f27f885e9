#include "procs_common.h"

#include <algorithm>

namespace svrproc {

ProcState& procState() {
    static ProcState* s = new ProcState;  // never destroyed: call threads may outlive main
    return *s;
}

namespace {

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

void clearOwner(int32_t id) { setOwner(id, vcrpc::AssociationId{}); }

int32_t ownedByPeer(const std::string& peer) {
    ProcState& s = procState();
    std::lock_guard<std::mutex> g(s.ownerLock);
    return static_cast<int32_t>(std::count(s.ownerPeers.begin(), s.ownerPeers.end(), peer));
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

int32_t record(CClientInst& inst, int32_t code) {
    if (code != 0 && inst.ErrorInfo()) inst.ErrorInfo()->SetError(code, kApiModule);
    return code;
}

}  // namespace svrproc
