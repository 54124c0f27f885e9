/*
 * Implements the small COM objects that sit beside a mode: the audio notify sink, a receiver that
 * records thread handles for the host, and a user-dictionary handler that forwards to the mode's
 * ANSI dictionary object. answerSelf gives each of them the same QueryInterface rule. The receiver
 * and the handler count their own references and delete themselves at zero. The handler also holds
 * a reference on its mode for its whole life, so the dictionary object it forwards to stays alive.
 */
#include "sapi/modeparts.h"

namespace sapi {

namespace {

// IUnknown and the object's own interface, nothing else.
HRESULT answerSelf(IUnknown* self, const IID& own, const IID& iid, void** out) {
    // On a miss, out is set to null; a hit returns self carrying one new reference.
    if (!out) return plat::E_INVALIDARG;
    if (iid == plat::IID_IUnknown || iid == own) {
        *out = self;
        self->AddRef();
        return plat::S_OK;
    }
    *out = nullptr;
    return plat::E_NOINTERFACE;
}

}  // namespace

HRESULT CModeNotify::QueryInterface(const IID& iid, void** out) {
    return answerSelf(this, IID_IAudioDestNotifySink, iid, out);
}

HRESULT CModeThreadHandleReceiver::QueryInterface(const IID& iid, void** out) {
    return answerSelf(this, IID_ICNSTTSThreadHandleReceiver, iid, out);
}

uint32_t CModeThreadHandleReceiver::AddRef() { return static_cast<uint32_t>(refs_.fetch_add(1) + 1); }

uint32_t CModeThreadHandleReceiver::Release() {
    int32_t left = refs_.fetch_sub(1) - 1;
    if (left == 0) delete this;
    return static_cast<uint32_t>(left);
}

// A handle already present is not added twice. Because 0 marks a free slot, adding 0 finds a match
// and changes nothing. When every slot is taken the handle is not stored, and the result is 0
// either way.
HRESULT CModeThreadHandleReceiver::AddThreadHandle(uint32_t handle) {
    std::lock_guard<std::mutex> g(lock_);
    for (uint32_t slot : slots_)
        if (slot == handle) return 0;
    for (uint32_t& slot : slots_) {
        if (slot == 0) {
            slot = handle;
            break;
        }
    }
    return 0;
}

// Frees the slot holding handle and returns 0, or returns -1 when no slot has it; a handle of 0
// never matches.
HRESULT CModeThreadHandleReceiver::RemoveThreadHandle(uint32_t handle) {
    std::lock_guard<std::mutex> g(lock_);
    for (uint32_t& slot : slots_) {
        if (slot != 0 && slot == handle) {
            slot = 0;
            return 0;
        }
    }
    return -1;
}

// Handles come out in slot order with free slots skipped, so handles needs room for as many
// entries as GetThreadHandleCount reports; a null handles pointer only counts.
HRESULT CModeThreadHandleReceiver::GetThreadHandles(uint32_t* count, uint32_t* handles) {
    std::lock_guard<std::mutex> g(lock_);
    uint32_t n = 0;
    for (uint32_t slot : slots_) {
        if (slot == 0) continue;
        if (handles) handles[n] = slot;
        ++n;
    }
    if (count) *count = n;
    return 0;
}

HRESULT CModeThreadHandleReceiver::GetThreadHandleCount(uint32_t* count) { return GetThreadHandles(count, nullptr); }

CModeUserDictHandler::CModeUserDictHandler(CMode* mode, CModeITTSUsrDictionaryA* dictionaries)
    : mode_(mode), dictionaries_(dictionaries) {
    // The mode's dictionary object must outlive the host's hold on this one.
    mode_->AddRef();
}

// Drops the mode reference taken in the constructor, which may destroy the mode.
CModeUserDictHandler::~CModeUserDictHandler() { mode_->Release(); }

HRESULT CModeUserDictHandler::QueryInterface(const IID& iid, void** out) {
    return answerSelf(this, IID_ICNSUserDictionaryHandler, iid, out);
}

uint32_t CModeUserDictHandler::AddRef() { return static_cast<uint32_t>(refs_.fetch_add(1) + 1); }

uint32_t CModeUserDictHandler::Release() {
    int32_t left = refs_.fetch_sub(1) - 1;
    if (left == 0) delete this;
    return static_cast<uint32_t>(left);
}

// Each call goes straight to the mode's dictionary object and returns its result.
HRESULT CModeUserDictHandler::LoadDictionary(const char* path, int32_t* handle) {
    return dictionaries_->Load(path, handle);
}
HRESULT CModeUserDictHandler::EnableDictionary(int32_t handle) { return dictionaries_->Enable(handle); }
HRESULT CModeUserDictHandler::DisableDictionary(int32_t handle) { return dictionaries_->Disable(handle); }
HRESULT CModeUserDictHandler::UnloadDictionary(int32_t handle) { return dictionaries_->Unload(handle); }
HRESULT CModeUserDictHandler::UnloadAllDictionaries() { return dictionaries_->UnloadAll(); }

}  // namespace sapi
