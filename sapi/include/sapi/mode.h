#pragma once
// One selected mode: a speech instance of its own bound to one engine and
// voice, the application's audio object, the interface objects, the hidden
// mode window and the speaking state.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/heap.h"
#include "platform/sync.h"
#include "platform/window.h"
#include "sapi/modedefaults.h"
#include "sapi/mrklist.h"
#include "sapi/speech.h"
#include "vctts.h"

namespace sapi {

class ttsMgrObject;
class CAudioCtlObj;
class CInjectProcessor;
class CModeNotify;
class CModeThreadHandleReceiver;
template <class Ch>
class CModeCentral;
template <class Ch>
class CModeDialogs;
template <class Ch>
class CModeAttributes;
template <class Ch>
class CModeLexPronounce;
template <class Ch>
class CModeUsrDictionary;
using CModeITTSCentralW = CModeCentral<char16_t>;
using CModeITTSCentralA = CModeCentral<char>;
using CModeITTSDialogsW = CModeDialogs<char16_t>;
using CModeITTSDialogsA = CModeDialogs<char>;
using CModeITTSAttributesW = CModeAttributes<char16_t>;
using CModeITTSAttributesA = CModeAttributes<char>;
using CModeILexPronounceW = CModeLexPronounce<char16_t>;
using CModeILexPronounceA = CModeLexPronounce<char>;
using CModeITTSUsrDictionaryW = CModeUsrDictionary<char16_t>;
using CModeITTSUsrDictionaryA = CModeUsrDictionary<char>;

// The module's own result for a wave format or rate it cannot serve.
inline constexpr HRESULT kUnsupportedWaveFormat = static_cast<HRESULT>(0x80040202u);

enum SpeechStatus : int32_t {
    M_SPEECH_IDLE = 0,
    M_SPEECH_SPEAK = 1,
    M_SPEECH_PAUSE = 2,
    M_SPEECH_STOPPING = 3,  // an AudioReset is stopping the output
    M_SPEECH_PAUSEIDLE = 5,  // paused while nothing was speaking
};

// The speaking state of one utterance. Messages of an utterance keep the
// object they were sent with, so it is shared and freed by its last holder.
class CInstStatus {
public:
    virtual ~CInstStatus() = default;
    virtual int32_t SetStatus(int32_t status);  // answers 0
    virtual int32_t GetStatus();
    // Whether a call of kind 0..8 fits the current status (1 or 0).
    virtual int32_t IsCallAllowed(int32_t kind);
    // The generation flag: 1 while PCM of the utterance is still made.
    virtual int32_t GetStatus2();
    virtual void SetStatus2(int32_t generating);

private:
    std::atomic<int32_t> status_{M_SPEECH_IDLE};
    std::atomic<int32_t> generating_{0};
};

// The mode's events, each manual-reset and set when made.
enum class ModeEvent : int32_t { EndOfData, ThreadEnded, FreeSpace, ThreadStarted, Spare };
inline constexpr int kModeEventCount = 5;

inline constexpr int32_t kFirstBookmarkIdValue = 10000;

// Lowers the module's object count when the mode goes.
using ModeReleaseCallback = void (*)();

class CMode final : public IUnknown {
public:
    CMode(IUnknown* outer, ModeReleaseCallback release, IUnknown* audio);
    CMode(const CMode&) = delete;
    CMode& operator=(const CMode&) = delete;

    HRESULT QueryInterface(const IID& iid, void** out) override;
    uint32_t AddRef() override;
    uint32_t Release() override;

    // 0; -1 without a speech instance or for a format tag other than 1, 6
    // and 7; E_OUTOFMEMORY; E_FAIL when the mode window cannot be made.
    // rate -1: not known (the engine's initialisation chooses).
    HRESULT Init(int32_t classNumber, int32_t rate, int32_t bitsPerSample, int32_t formatTag);
    // 0, the failure of TtsSelectEngine, or kUnsupportedWaveFormat when no
    // frequency suits both the engine and the audio object.
    int32_t InitEngine(int32_t engine, int32_t voice, const char* voiceCode, int32_t rate);

    // The status of the current utterance.
    std::shared_ptr<CInstStatus> status() const;
    void setStatusObject(std::shared_ptr<CInstStatus> status);

    void CreateEvents();
    void CloseEvents();
    void SetModeEvent(ModeEvent which);
    void ResetModeEvent(ModeEvent which);
    // With the event's own time limit; true when it was set.
    bool WaitModeEvent(ModeEvent which);

    ttsMgrObject* manager() const { return mgr_; }
    int32_t instance() const { return instance_; }
    CAudioCtlObj* audioCtl() const { return audioCtl_; }
    IAudio* audio() const { return audio_; }
    IAudioDest* audioDest() const { return audioDest_; }
    plat::HWND window() const { return window_; }
    CModeITTSCentralW* centralW() const { return centralW_; }
    CModeITTSAttributesW* attributesW() const { return attributesW_; }
    CModeITTSDialogsW* dialogsW() const { return dialogsW_; }
    CModeITTSAttributesA* attributesA() const { return attributesA_; }
    CModeITTSUsrDictionaryA* usrDictA() const { return usrDictA_; }
    CModeThreadHandleReceiver* threadReceiver() const { return receiver_; }

    TTSMODEINFOW& modeInfo() { return modeInfo_; }
    const char* languageName() const { return language_; }
    void setLanguageName(const char* name);
    const ModeVoiceDefaults& voiceDefaults() const { return voiceDefaults_; }
    int32_t sampleFormat() const { return sampleFormat_; }  // -1 until set
    int32_t frequencyCode() const { return freqCode_; }     // -1 until set
    int32_t defaultDictionary() const { return defaultDict_; }
    int32_t languageDictionary() const { return languageDict_; }
    int32_t lexiconDictionary() const { return lexiconDict_; }
    void setLexiconDictionary(int32_t handle, const std::string& path);
    int32_t visualNotifications() const { return visual_; }
    void setVisualNotifications(int32_t on) { visual_ = on; }
    plat::PrivateHeap& heap() { return *heap_; }

    // ---- speaking ----
    // Claim and Flush of the audio object; on failure the speech is stopped,
    // the status set to 0 and the failure returned.
    HRESULT ClaimSpeechObj();
    HRESULT ClaimAudio();
    HRESULT SetAudioUnclaim();
    HRESULT StartAudio();
    // Nonzero flag: nothing when nothing speaks.
    HRESULT SetAudioStop(int32_t onlyWhenSpeaking);
    HRESULT PauseSpeech();
    HRESULT ResumeSpeech();  // -1 unless paused
    HRESULT QueryFreeSpace(uint32_t* bytes, int32_t* endFlag);
    void StartQueuedSpeech();
    // Stops the utterance: status 3, output stopped, the queued texts told
    // (flags 1), status 0.
    void ResetSpeaking();
    int32_t claimCount() const { return claims_.load(); }
    // The sink of the text being spoken; the mode holds a reference.
    ITTSBufNotifySink* currentSink() const;
    // The same with a reference for the caller (any thread).
    ITTSBufNotifySink* currentSinkRef() const;
    void setCurrentSink(ITTSBufNotifySink* sink);
    // Hands the mode's reference over.
    ITTSBufNotifySink* takeCurrentSink();
    // Registered notification sinks: 32 slots, a reference held on each.
    static constexpr int kSinkSlots = 32;
    bool setNotifySink(int slot, IUnknown* sink, bool wide);
    // The sink of a slot with a reference for the caller, or null.
    IUnknown* notifySinkAt(int slot, bool* wide) const;
    // 2 for wide text, 1 for ANSI.
    int32_t textWidth() const { return textWidth_.load(); }
    void setTextWidth(int32_t width) { textWidth_.store(width); }
    // Attribute values the attributes object caches: 1 pitch, 2 speed,
    // 3 volume; -1 unknown.
    int32_t cachedAttribute(int32_t which) const;
    void setCachedAttribute(int32_t which, int32_t value);
    // The SAPI speed last set (0 until then).
    int32_t speedValue() const { return speedValue_.load(); }
    void setSpeedValue(int32_t wpm) { speedValue_.store(wpm); }
    // An inject processor applied once the engine has read the text given.
    void setPendingInject(std::unique_ptr<CInjectProcessor> inject);
    std::unique_ptr<CInjectProcessor> takePendingInject();

    // ---- marker lists and audio writes ----
    void ResetBookmarkIds();
    void DeleteMrkLists();
    void CreateFirstMrkList();
    int32_t GenMrkListAndNotify();
    int32_t GenMrkListAndNotifyInQueue();
    void GenNextMrkList();
    HRESULT SendAudioIfCan(const void* pcm, int32_t bytes);
    void FlushBookmarks();
    HRESULT SendAudioEnd();
    int32_t ConvertPhonemeToIpa(int32_t phoneme);
    void clearPhonemeCarry();
    int32_t nextBookmarkId() const { return nextId_; }
    uint32_t queuedBookmark(int32_t slot) const;
    CMrkList* notificationList() const { return notifyList_; }

private:
    friend HRESULT HandleInitSpeech(CMode* mode);
    friend int32_t HandleAudioBookMark(plat::HWND window, uint32_t id);
    friend void SpeakingThread(CMode* mode, std::shared_ptr<CInstStatus> status, uint32_t handle,
                               std::shared_ptr<std::atomic<bool>> ended);
    ~CMode();
    void joinSpeakingThreads(bool all);
    void writeAudio(const unsigned char* pcm, int64_t bytes);
    int32_t fetchPending(int32_t* count);
    TtsMrkRecordEx pendingRecord(int32_t i) const;
    bool negotiateFormat(int32_t freqCode);
    void deleteInterfaceObjects();

    // Made first, so it goes last.
    std::unique_ptr<plat::PrivateHeap> heap_;
    std::atomic<int32_t> refs_{0};
    IUnknown* outer_;
    IUnknown* controlling_;
    ModeReleaseCallback release_;

    ttsMgrObject* mgr_ = nullptr;
    int32_t instance_ = 0;
    bool instanceOpen_ = false;
    TtsSysInfo sysInfo_{};
    char language_[80] = {};
    ModeVoiceDefaults voiceDefaults_{};
    int32_t defaultDict_ = -1;
    int32_t languageDict_ = -1;
    int32_t lexiconDict_ = -1;
    std::string lexiconPath_;
    int32_t visual_ = 1;

    IUnknown* audioUnknown_;  // as Select gave it; not referenced
    IAudio* audio_ = nullptr;
    IAudioDest* audioDest_ = nullptr;
    uint16_t formatTag_ = 1;
    int32_t sampleFormat_ = -1;
    int32_t freqCode_ = -1;
    std::unique_ptr<CInjectProcessor> pendingInject_;
    std::mutex injectLock_;

    CModeITTSCentralW* centralW_ = nullptr;
    CModeNotify* notify_ = nullptr;
    CModeITTSCentralA* centralA_ = nullptr;
    CModeITTSDialogsW* dialogsW_ = nullptr;
    CModeITTSDialogsA* dialogsA_ = nullptr;
    CModeITTSAttributesW* attributesW_ = nullptr;
    CModeITTSAttributesA* attributesA_ = nullptr;
    CModeILexPronounceW* lexiconW_ = nullptr;
    CModeILexPronounceA* lexiconA_ = nullptr;
    CAudioCtlObj* audioCtl_ = nullptr;
    CModeITTSUsrDictionaryW* usrDictW_ = nullptr;
    CModeITTSUsrDictionaryA* usrDictA_ = nullptr;
    CModeThreadHandleReceiver* receiver_ = nullptr;

    mutable std::mutex statusLock_;
    std::shared_ptr<CInstStatus> status_;
    TTSMODEINFOW modeInfo_{};

    std::string className_;
    bool classRegistered_ = false;
    plat::HWND window_ = 0;
    std::unique_ptr<plat::Event> events_[kModeEventCount];

    std::atomic<int32_t> claims_{0};
    int32_t savedProduced_ = 0, savedConsumed_ = 0;
    mutable std::mutex sinksLock_;
    ITTSBufNotifySink* currentSink_ = nullptr;
    struct SinkSlot {
        IUnknown* sink = nullptr;
        bool wide = true;
    };
    SinkSlot sinks_[kSinkSlots];
    std::atomic<int32_t> textWidth_{1};
    std::atomic<int32_t> cached_[3] = {-1, -1, -1};
    std::atomic<int32_t> speedValue_{0};

    struct SpeakerThread {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> ended;
    };
    std::mutex threadsLock_;
    std::vector<SpeakerThread> threads_;
    std::atomic<uint32_t> nextThreadHandle_{1};

    // Marker lists: the head owns the chain.
    MrkBlockMemory blockMemory_;
    CMrkList* headList_ = nullptr;
    CMrkList* notifyList_ = nullptr;
    CMrkList* currentList_ = nullptr;
    int32_t nextId_ = kFirstBookmarkIdValue;
    int64_t budget_ = 0;
    int64_t ahead_ = 0;  // bytes written before any record covered them
    int32_t carry_ = 0;
    int64_t carried_ = 0;
    uint32_t queued_[100] = {};
    std::vector<unsigned char> pendingBlock_;
    char16_t ipa_[10] = {};
    int32_t ipaLength_ = 0, ipaPos_ = 0, ipaPhoneme_ = -1;
};

}  // namespace sapi
