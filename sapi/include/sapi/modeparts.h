#pragma once
// The objects a mode owns. The interface objects hand IUnknown to the mode;
// operations whose work is not built yet answer E_NOTIMPL.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <shared_mutex>

#include "platform/module.h"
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

// ITTSCentral: the wide object does the work; the ANSI one converts and
// forwards, except for its own TextData, Inject and Phoneme.
template <class Ch>
class CModeCentral final : public ModeInterface<ITTSCentralT<Ch>> {
public:
    using ModeInterface<ITTSCentralT<Ch>>::ModeInterface;
    // The wide object lets the registered sinks go when its last holder
    // releases it.
    uint32_t Release() override;
    HRESULT Inject(const Ch* text) override;
    HRESULT ModeGet(TtsModeInfo<Ch>* info) override;
    HRESULT Phoneme(uint32_t charSet, uint32_t flags, SDATA text, SDATA* phonemes) override;
    HRESULT PosnGet(uint64_t* position) override;
    HRESULT TextData(uint32_t charSet, uint32_t flags, SDATA text, IUnknown* sink, const IID& sinkInterface) override;
    HRESULT ToFileTime(const uint64_t* position, FILETIME* time) override;
    HRESULT AudioPause() override;
    HRESULT AudioResume() override;
    HRESULT AudioReset() override;
    HRESULT Register(IUnknown* sink, const IID& sinkInterface, uint32_t* key) override;
    HRESULT UnRegister(uint32_t key) override;
    // Releases every registered sink; 0.
    int32_t ShutdownRegister();

private:
    CModeCentral<char16_t>* wide() const;
};
extern template class CModeCentral<char16_t>;
extern template class CModeCentral<char>;

// The dialog libraries' procedures, bound by ordinal: the settings
// library's About (1) and General (2), which must come with 3 and 4, and the
// lexicon library's editor (1). General and the editor return change flags:
// 1 pitch, 2 speed, 4 volume.
using SettingsDialogFn = int32_t (*)(WindowHandle owner, const char* title, int32_t instance);
using LexiconDialogFn = int32_t (*)(WindowHandle owner, int32_t instance, const char* language, TtsUsrDictList* list);

// The dialog library of a kind (1 lexicon, 2 settings, 3 and 4 help files)
// from the registry: a value named after the interface language `uiLanguage`
// (99 "Name"), else on code page 1252 the engine language's value (not for
// Korean, Japanese or Arabic), else "American English". 1 with the path in
// `out` (260 bytes), or 0.
int32_t LookupDialogModulePath(int32_t kind, int32_t uiLanguage, const char* engineLanguage, char* out);

// The mode's dialogs, drawn by dialog libraries outside the kit.
template <class Ch>
class CModeDialogs final : public ModeInterface<ITTSDialogsT<Ch>> {
public:
    using ModeInterface<ITTSDialogsT<Ch>>::ModeInterface;
    ~CModeDialogs();
    HRESULT AboutDlg(WindowHandle owner, const Ch* title) override;
    HRESULT LexiconDlg(WindowHandle owner, const Ch* title) override;
    HRESULT GeneralDlg(WindowHandle owner, const Ch* title) override;
    HRESULT TranslateDlg(WindowHandle, const Ch*) override { return plat::E_NOTIMPL; }

private:
    template <class>
    friend class CModeDialogs;
    CModeDialogs<char16_t>* wide() const;
    // The settings library of the wide object, bound once and kept.
    bool bindSettings();
    void postChanges(int32_t flags);

    plat::ModuleHandle settings_ = nullptr;
    SettingsDialogFn settingsProcs_[4] = {};
    TtsUsrDictList dictionaries_{};
};
extern template class CModeDialogs<char16_t>;
extern template class CModeDialogs<char>;

// ITTSAttributes over the engine's levels 1..9. The mode keeps the exact
// SAPI values last set or reported (the level alone does not give them back).
template <class Ch>
class CModeAttributes final : public ModeInterface<ITTSAttributesT<Ch>> {
public:
    using ModeInterface<ITTSAttributesT<Ch>>::ModeInterface;
    HRESULT PitchGet(uint16_t* pitch) override;
    HRESULT PitchSet(uint16_t) override { return plat::E_NOTIMPL; }
    HRESULT RealTimeGet(uint32_t*) override { return plat::E_NOTIMPL; }
    HRESULT RealTimeSet(uint32_t) override { return plat::E_NOTIMPL; }
    HRESULT SpeedGet(uint32_t* wordsPerMinute) override;
    // 0 sets level 1 and -1 level 9; other values outside the speeds of
    // levels 1 and 9 give E_UNEXPECTED.
    HRESULT SpeedSet(uint32_t wordsPerMinute) override;
    HRESULT VolumeGet(uint32_t* volume) override;
    HRESULT VolumeSet(uint32_t volume) override;

private:
    CModeAttributes<char16_t>* wide() const;
    // The engine's six speech-mode values into `values_`; the library's result.
    int32_t readSpeechMode();
    // 1 (female) unless the current voice is known and not female: 2.
    int32_t genderColumn();
    // The level's value and the cache: the cache while it maps to the level.
    int32_t reportLevel(int32_t which, int32_t level);

    // volume, speaker, speed, pitch, silence, read mode as last read
    int32_t values_[6] = {8, 1, 5, 5, 2, 2};
};
extern template class CModeAttributes<char16_t>;
extern template class CModeAttributes<char>;

// The mode's own lexicon dictionary, made on first need: a compiled empty
// dictionary in a private folder of the runtime folder, loaded into the
// mode's instance. Its handle, or a negative failure.
int32_t EnsureLexiconDictionary(CMode* mode);

// One word's pronunciation in the mode's lexicon dictionary: stored as text,
// after "/+" for engine phonetic text, or as ESC "IPA/" and the HTP string.
template <class Ch>
class CModeLexPronounce final : public ModeInterface<ILexPronounceT<Ch>> {
public:
    using ModeInterface<ILexPronounceT<Ch>>::ModeInterface;
    HRESULT Add(uint32_t charSet, const Ch* word, const Ch* pronunciation, uint32_t partOfSpeech, void* engineInfo,
                uint32_t engineInfoSize) override;
    HRESULT Get(uint32_t charSet, const Ch* word, uint16_t sense, Ch* pronunciation, uint32_t capacity,
                uint32_t* needed, uint32_t* partOfSpeech, void* engineInfo, uint32_t engineInfoCapacity,
                uint32_t* engineInfoNeeded) override;
    HRESULT Remove(const Ch* word, uint16_t sense) override;
};
extern template class CModeLexPronounce<char16_t>;
extern template class CModeLexPronounce<char>;

// Whole dictionary files of the mode's instance.
template <class Ch>
class CModeUsrDictionary final : public ModeInterface<ITTSUsrDictionaryT<Ch>> {
public:
    using ModeInterface<ITTSUsrDictionaryT<Ch>>::ModeInterface;
    HRESULT Load(const Ch* path, int32_t* handle) override;
    HRESULT Unload(int32_t handle) override;
    HRESULT Enable(int32_t handle) override;
    HRESULT Disable(int32_t handle) override;
    HRESULT UnloadAll() override;
};
extern template class CModeUsrDictionary<char16_t>;
extern template class CModeUsrDictionary<char>;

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
