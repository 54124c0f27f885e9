#pragma once
// The objects a mode owns. The interface objects hand IUnknown to the mode;
// operations whose work is not built yet answer E_NOTIMPL.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <shared_mutex>

#include "sapi/audioctl.h"
#include "sapi/mode.h"

namespace sapi {

// IUnknown of an object that lives inside another: the controlling
// unknown's, with a tally of the object's own.
template <class Iface>
class ForwardingUnknown : public Iface {
public:
    explicit ForwardingUnknown(IUnknown* controlling) : controlling_(controlling) {}
    ForwardingUnknown(const ForwardingUnknown&) = delete;
    ForwardingUnknown& operator=(const ForwardingUnknown&) = delete;
    ~ForwardingUnknown() = default;

    HRESULT QueryInterface(const IID& iid, void** out) override { return controlling_->QueryInterface(iid, out); }
    uint32_t AddRef() override {
        tally_.fetch_add(1);
        return controlling_->AddRef();
    }
    uint32_t Release() override {
        tally_.fetch_sub(1);
        return controlling_->Release();
    }

protected:
    IUnknown* controlling_;
    std::atomic<int32_t> tally_{0};
};

// An interface object of a mode.
template <class Iface>
class ModeInterface : public ForwardingUnknown<Iface> {
public:
    ModeInterface(CMode* mode, IUnknown* controlling, int32_t instance, ttsMgrObject* mgr)
        : ForwardingUnknown<Iface>(controlling), mode_(mode), instance_(instance), mgr_(mgr) {}
    CMode* mode() const { return mode_; }

protected:
    CMode* mode_;
    int32_t instance_;
    ttsMgrObject* mgr_;
};

template <class Ch>
class CModeCentral final : public ModeInterface<ITTSCentralT<Ch>> {
public:
    using ModeInterface<ITTSCentralT<Ch>>::ModeInterface;
    HRESULT Inject(const Ch*) override { return plat::E_NOTIMPL; }
    HRESULT ModeGet(TtsModeInfo<Ch>*) override { return plat::E_NOTIMPL; }
    HRESULT Phoneme(uint32_t, uint32_t, SDATA, SDATA*) override { return plat::E_NOTIMPL; }
    HRESULT PosnGet(uint64_t*) override { return plat::E_NOTIMPL; }
    HRESULT TextData(uint32_t, uint32_t, SDATA, IUnknown*, const IID&) override { return plat::E_NOTIMPL; }
    HRESULT ToFileTime(const uint64_t*, FILETIME*) override { return plat::E_NOTIMPL; }
    HRESULT AudioPause() override { return plat::E_NOTIMPL; }
    HRESULT AudioResume() override { return plat::E_NOTIMPL; }
    HRESULT AudioReset() override { return plat::E_NOTIMPL; }
    HRESULT Register(IUnknown*, const IID&, uint32_t*) override { return plat::E_NOTIMPL; }
    HRESULT UnRegister(uint32_t) override { return plat::E_NOTIMPL; }
};

template <class Ch>
class CModeDialogs final : public ModeInterface<ITTSDialogsT<Ch>> {
public:
    using ModeInterface<ITTSDialogsT<Ch>>::ModeInterface;
    HRESULT AboutDlg(WindowHandle, const Ch*) override { return plat::E_NOTIMPL; }
    HRESULT LexiconDlg(WindowHandle, const Ch*) override { return plat::E_NOTIMPL; }
    HRESULT GeneralDlg(WindowHandle, const Ch*) override { return plat::E_NOTIMPL; }
    HRESULT TranslateDlg(WindowHandle, const Ch*) override { return plat::E_NOTIMPL; }
};

template <class Ch>
class CModeAttributes final : public ModeInterface<ITTSAttributesT<Ch>> {
public:
    using ModeInterface<ITTSAttributesT<Ch>>::ModeInterface;
    HRESULT PitchGet(uint16_t*) override { return plat::E_NOTIMPL; }
    HRESULT PitchSet(uint16_t) override { return plat::E_NOTIMPL; }
    HRESULT RealTimeGet(uint32_t*) override { return plat::E_NOTIMPL; }
    HRESULT RealTimeSet(uint32_t) override { return plat::E_NOTIMPL; }
    HRESULT SpeedGet(uint32_t*) override { return plat::E_NOTIMPL; }
    HRESULT SpeedSet(uint32_t) override { return plat::E_NOTIMPL; }
    HRESULT VolumeGet(uint32_t*) override { return plat::E_NOTIMPL; }
    HRESULT VolumeSet(uint32_t) override { return plat::E_NOTIMPL; }
};

template <class Ch>
class CModeLexPronounce final : public ModeInterface<ILexPronounceT<Ch>> {
public:
    using ModeInterface<ILexPronounceT<Ch>>::ModeInterface;
    HRESULT Add(uint32_t, const Ch*, const Ch*, uint32_t, void*, uint32_t) override { return plat::E_NOTIMPL; }
    HRESULT Get(uint32_t, const Ch*, uint16_t, Ch*, uint32_t, uint32_t*, uint32_t*, void*, uint32_t,
                uint32_t*) override {
        return plat::E_NOTIMPL;
    }
    HRESULT Remove(const Ch*, uint16_t) override { return plat::E_NOTIMPL; }
};

template <class Ch>
class CModeUsrDictionary final : public ModeInterface<ITTSUsrDictionaryT<Ch>> {
public:
    using ModeInterface<ITTSUsrDictionaryT<Ch>>::ModeInterface;
    HRESULT Load(const Ch*, int32_t*) override { return plat::E_NOTIMPL; }
    HRESULT Unload(int32_t) override { return plat::E_NOTIMPL; }
    HRESULT Enable(int32_t) override { return plat::E_NOTIMPL; }
    HRESULT Disable(int32_t) override { return plat::E_NOTIMPL; }
    HRESULT UnloadAll() override { return plat::E_NOTIMPL; }
};

// What the audio destination reports. The destination may still hold it,
// or be inside one of its calls on its own thread, when the mode goes: so it
// is counted (the mode holds one reference) and detached from the mode first,
// after which its calls do nothing.
class CModeNotify final : public IAudioDestNotifySink {
public:
    explicit CModeNotify(CMode* mode) : mode_(mode) {}
    HRESULT QueryInterface(const IID& iid, void** out) override;
    uint32_t AddRef() override { return static_cast<uint32_t>(refs_.fetch_add(1) + 1); }
    uint32_t Release() override;  // deletes the object at 0
    // Each only posts or sends to the mode window and sets events.
    HRESULT AudioStop(uint16_t reason) override;
    HRESULT AudioStart() override;
    HRESULT FreeSpace(uint32_t bytes, int32_t endFlag) override;
    HRESULT BookMark(uint32_t id, int32_t flushed) override;
    // Waits, handling the calling thread's messages, until no call is in
    // progress; later calls find no mode.
    void Detach();

private:
    ~CModeNotify() = default;
    std::shared_mutex gate_;
    CMode* mode_;
    std::atomic<int32_t> refs_{1};
};

inline constexpr int kThreadHandleSlots = 10;

// The handles of a mode's running speaking threads, for the host. Written
// from the mode's thread and the speaking threads, read by the host.
class CModeThreadHandleReceiver final : public ICNSTTSThreadHandleReceiver {
public:
    explicit CModeThreadHandleReceiver(CMode* mode) : mode_(mode) {}
    HRESULT QueryInterface(const IID& iid, void** out) override;
    uint32_t AddRef() override;
    uint32_t Release() override;  // deletes the object at 0
    // A handle already there is not added twice; an 11th is dropped.
    HRESULT AddThreadHandle(uint32_t handle) override;
    // -1 when no slot holds it.
    HRESULT RemoveThreadHandle(uint32_t handle) override;
    HRESULT GetThreadHandles(uint32_t* count, uint32_t* handles) override;
    HRESULT GetThreadHandleCount(uint32_t* count) override;

private:
    ~CModeThreadHandleReceiver() = default;
    [[maybe_unused]] CMode* mode_;
    std::atomic<int32_t> refs_{0};
    std::mutex lock_;
    uint32_t slots_[kThreadHandleSlots] = {};
};

// Made for each query of the host's dictionary interface; holds the mode
// while the host holds it.
class CModeUserDictHandler final : public ICNSUserDictionaryHandler {
public:
    CModeUserDictHandler(CMode* mode, CModeITTSUsrDictionaryA* dictionaries);
    HRESULT QueryInterface(const IID& iid, void** out) override;
    uint32_t AddRef() override;
    uint32_t Release() override;  // deletes the object at 0
    HRESULT LoadDictionary(const char* path, int32_t* handle) override;
    HRESULT EnableDictionary(int32_t handle) override;
    HRESULT DisableDictionary(int32_t handle) override;
    HRESULT UnloadDictionary(int32_t handle) override;
    HRESULT UnloadAllDictionaries() override;

private:
    ~CModeUserDictHandler();
    CMode* mode_;
    CModeITTSUsrDictionaryA* dictionaries_;
    std::atomic<int32_t> refs_{0};
};

}  // namespace sapi
