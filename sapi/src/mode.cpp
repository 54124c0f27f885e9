/*
 * Builds and runs one speech mode. CMode opens an instance on the shared manager, agrees an audio
 * format with the host's audio object, creates the interface objects that QueryInterface hands
 * out, and tears everything down in a fixed order when its last reference goes. Init must run
 * before InitEngine. InitEngine selects engine and voice, settles the sample rate, loads user
 * dictionaries and reads the notification setting from the registry. CInstStatus holds the
 * speaking state as atomics and decides from it which calls are allowed; the mode keeps it behind
 * a shared pointer that another status object may replace. Manual-reset events indexed by
 * ModeEvent carry thread-start, thread-end and end-of-data signals.
 */
#include "sapi/mode.h"

#include <strings.h>
#include <unistd.h>

#include <cstring>
#include <iterator>

#include "common/registry_key.h"
#include "sapi/mgrobject.h"
#include "sapi/audioctl.h"
#include "sapi/inject_processor.h"
#include "sapi/modeparts.h"
#include "sapi/speaking.h"

namespace sapi {

namespace {

constexpr int32_t kHKeyLocalMachine = 3;
// Dictionary paths come from the first two keys and the visual-notification switch from the third;
// InitEngine reads them again on each call.
constexpr const char* kDefaultDictKey = "SOFTWARE\\H&T\\TTS\\SAPI\\USERDICT";
constexpr const char* kLanguageDictKey = "SOFTWARE\\H&T\\TTS\\V6.0\\SAPI\\USERDICT";
constexpr const char* kNotificationKey = "SOFTWARE\\H&T\\TTS\\V6.0\\SAPI\\Notification";

// Values of at most 79 characters, names compared exactly.
CRegistryKey::Options settingsReader() {
    CRegistryKey::Options o;
    // 80 matches the char[80] buffers that readSetting fills, so a value of up to 79 characters
    // fits with its terminator.
    o.nameBuffer = o.dataBuffer = o.byNameBuffer = 80;
    o.caseSensitive = true;
    return o;
}

// The value's text, or false when the key or the value is missing.
bool readSetting(const char* key, const char* name, char (&data)[80]) {
    CRegistryKey reader(kHKeyLocalMachine, key, settingsReader());
    // Only a result of 1 counts as found; callers use data only then and otherwise keep their
    // defaults.
    return reader.GetValueByName(name, data) == 1;
}

// Maps a sample rate to the manager's frequency code. Any rate but 8000 and 22050 falls to 11, so
// 16000 asks for code 11, and rateOfFreqCode turns that back into 11025.
int32_t freqCodeOfRate(int32_t rate) {
    switch (rate) {
    case 8000: return 8;
    case 22050: return 22;
    default: return 11;
    }
}

// Inverse of freqCodeOfRate; any code other than 8 and 22 gives 11025.
int32_t rateOfFreqCode(int32_t code) { return code == 8 ? 8000 : code == 22 ? 22050 : 11025; }

// Cut to the field, never overrun.
template <size_t N>
void copyText(char (&dst)[N], const char* src) {
    // Example: with N of 4 and src "hello", n is 3, so dst gets "hel" and one zero. A null src
    // leaves dst all zeros.
    size_t n = src ? strnlen(src, N - 1) : 0;
    std::memcpy(dst, src ? src : "", n);
    std::memset(dst + n, 0, N - n);
}

}  // namespace

// Stores the speaking state atomically so readers on other threads get a whole value; always
// returns 0.
int32_t CInstStatus::SetStatus(int32_t status) {
    status_.store(status);
    return 0;
}

int32_t CInstStatus::GetStatus() { return status_.load(); }

// Decides from the current state whether a call of the given kind may go ahead, returning 1 for
// yes and 0 for no. Example: in state 0, kind 9 passes by kind > 8, kind 5 passes by the list and
// kind 2 is refused. State 1 turns the test round and refuses only kinds 0, 1 and 7.
int32_t CInstStatus::IsCallAllowed(int32_t kind) {
    auto in = [kind](std::initializer_list<int32_t> kinds) {
        for (int32_t k : kinds)
            if (k == kind) return 1;
        return 0;
    };
    // The state is loaded once, so a concurrent SetStatus affects only later calls.
    switch (int32_t status = status_.load()) {
    case 0: return kind > 8 ? 1 : in({0, 1, 5, 7});
    case 1: return in({0, 1, 7}) ? 0 : 1;
    case 2: return kind > 7 ? 1 : in({1, 3, 4});
    case 3: return in({0, 4, 8});
    case 4:
    case 8: return kind == 0;
    case 5:
    case 7: return in({1, 3});
    case 6: return in({0, 3, 4, 8});
    // States above 8 allow every kind; negative states allow none.
    default: return status > 8 ? 1 : 0;
    }
}

// A second flag kept beside the status; IsCallAllowed does not read it.
int32_t CInstStatus::GetStatus2() { return generating_.load(); }
void CInstStatus::SetStatus2(int32_t generating) { generating_.store(generating); }

// controlling_ is the outer object when there is one and the mode itself otherwise; Init passes it
// to each interface object. The status starts as a fresh CInstStatus.
CMode::CMode(IUnknown* outer, ModeReleaseCallback release, IUnknown* audio)
    : heap_(std::make_unique<plat::PrivateHeap>()),
      outer_(outer),
      controlling_(outer ? outer : this),
      release_(release),
      audioUnknown_(audio),
      status_(std::make_shared<CInstStatus>()) {}

// Hands out the objects Init created, so before Init, or after an allocation failure, those
// requests give E_NOINTERFACE. Every success adds one reference to the object returned.
HRESULT CMode::QueryInterface(const IID& iid, void** out) {
    if (!out) return plat::E_INVALIDARG;
    *out = nullptr;
    IUnknown* found = nullptr;
    if (iid == plat::IID_IUnknown) found = this;
    else if (iid == IID_ITTSCentralW) found = centralW_;
    else if (iid == IID_ITTSAttributesW) found = attributesW_;
    else if (iid == IID_ITTSDialogsW) found = dialogsW_;
    else if (iid == IID_ILexPronounceW) found = lexiconW_;
    else if (iid == IID_ITTSAttributesA) found = attributesA_;
    else if (iid == IID_ITTSUsrDictionaryA) found = usrDictA_;
    else if (iid == IID_ITTSUsrDictionaryW) found = usrDictW_;
    else if (iid == IID_ITTSCentralA) found = centralA_;
    else if (iid == IID_ITTSDialogsA) found = dialogsA_;
    else if (iid == IID_ILexPronounceA) found = lexiconA_;
    else if (iid == IID_ICNSTTSThreadHandleReceiver) found = receiver_;
    else if (iid == IID_ICNSUserDictionaryHandler && usrDictA_) {
        // Unlike the other interfaces, each request makes a new handler, which takes its own
        // reference on the mode; the AddRef below gives the caller its hold.
        auto* handler = new (std::nothrow) CModeUserDictHandler(this, usrDictA_);
        if (!handler) return plat::E_OUTOFMEMORY;
        found = handler;
    }
    if (!found) return plat::E_NOINTERFACE;
    found->AddRef();
    *out = found;
    return plat::S_OK;
}

uint32_t CMode::AddRef() { return static_cast<uint32_t>(refs_.fetch_add(1) + 1); }

// release_ is copied first because the member is gone once delete runs; the callback therefore
// fires only after the mode is fully destroyed.
uint32_t CMode::Release() {
    int32_t left = refs_.fetch_sub(1) - 1;
    if (left == 0) {
        ModeReleaseCallback release = release_;
        delete this;
        if (release) release();
    }
    return static_cast<uint32_t>(left);
}

// The mode is registered as live before anything can fail. The destructor unregisters it and
// closes the instance only if it was opened, so a failed Init is cleaned up by the final Release.
HRESULT CMode::Init(int32_t classNumber, int32_t rate, int32_t bitsPerSample, int32_t formatTag) {
    freqCode_ = -1;
    RegisterLiveMode(this);
    mgr_ = GetMgrSingleton();
    formatTag_ = static_cast<uint16_t>(formatTag);
    pendingInject_.reset();
    // instanceOpen_ is set only after Initialize succeeds, so the destructor never uninitializes
    // an instance that was not opened.
    if (!mgr_ || mgr_->Initialize(&instance_, 0, &sysInfo_) != 0) return -1;
    instanceOpen_ = true;

    // Audio is set up only when the host's object answers both IAudio and IAudioDest; otherwise
    // the mode runs without audio and freqCode_ stays -1.
    if (audioUnknown_ &&
        plat::SUCCEEDED(audioUnknown_->QueryInterface(IID_IAudio, reinterpret_cast<void**>(&audio_))) && audio_ &&
        plat::SUCCEEDED(audio_->QueryInterface(IID_IAudioDest, reinterpret_cast<void**>(&audioDest_))) && audioDest_) {
        // A rate of -1 sets code 11 for now; InitEngine later probes and negotiates when it too
        // gets -1.
        if (rate == -1) {
            freqCode_ = 11;
            mgr_->SetFreq(instance_, 11);
        } else {
            switch (formatTag) {
            // The tag-to-sampleFormat mapping matches negotiateFormat's table: tag 1 at 16 bits
            // gives 0 and at any other width gives 5.
            case 1: sampleFormat_ = bitsPerSample == 16 ? 0 : 5; break;
            case 6: sampleFormat_ = 2; break;
            case 7: sampleFormat_ = 1; break;
            default:
                // The instance closes with the mode.
                return -1;
            }
            freqCode_ = freqCodeOfRate(rate);
            // A rate the manager refuses falls back to code 11.
            if (mgr_->SetFreq(instance_, freqCode_) != 0) {
                freqCode_ = 11;
                mgr_->SetFreq(instance_, 11);
            }
        }
    }

    // Every object is made with nothrow new, so a shortage shows up as a null pointer and is
    // checked once below instead of throwing.
    centralW_ = new (std::nothrow) CModeITTSCentralW(this, controlling_, instance_, mgr_);
    notify_ = new (std::nothrow) CModeNotify(this);
    centralA_ = new (std::nothrow) CModeITTSCentralA(this, controlling_, instance_, mgr_);
    dialogsW_ = new (std::nothrow) CModeITTSDialogsW(this, controlling_, instance_, mgr_);
    dialogsA_ = new (std::nothrow) CModeITTSDialogsA(this, controlling_, instance_, mgr_);
    attributesW_ = new (std::nothrow) CModeITTSAttributesW(this, controlling_, instance_, mgr_);
    attributesA_ = new (std::nothrow) CModeITTSAttributesA(this, controlling_, instance_, mgr_);
    lexiconW_ = new (std::nothrow) CModeILexPronounceW(this, controlling_, instance_, mgr_);
    lexiconA_ = new (std::nothrow) CModeILexPronounceA(this, controlling_, instance_, mgr_);
    audioCtl_ = new (std::nothrow) CAudioCtlObj(this, instance_, mgr_);
    usrDictW_ = new (std::nothrow) CModeITTSUsrDictionaryW(this, controlling_, instance_, mgr_);
    usrDictA_ = new (std::nothrow) CModeITTSUsrDictionaryA(this, controlling_, instance_, mgr_);
    receiver_ = new (std::nothrow) CModeThreadHandleReceiver(this);
    if (receiver_) receiver_->AddRef();  // the mode's own reference
    if (!centralW_ || !notify_ || !centralA_ || !dialogsW_ || !dialogsA_ || !attributesW_ || !attributesA_ ||
        !lexiconW_ || !lexiconA_ || !audioCtl_ || !usrDictW_ || !usrDictA_ || !receiver_) {
        // Rollback: the plain objects are deleted, notify_ and the refcounted receiver are
        // released, and the pointers are nulled so the destructor's second pass does nothing with
        // them.
        deleteInterfaceObjects();
        if (receiver_) receiver_->Release();
        receiver_ = nullptr;
        delete audioCtl_;
        audioCtl_ = nullptr;
        return plat::E_OUTOFMEMORY;
    }

    // notify_ becomes the audio object's sink only when the destination interface exists; the
    // destructor removes it under the same condition.
    if (audioDest_) audio_->PassNotify(notify_, IID_IAudioDestNotifySink);

    // Example: classNumber 3 gives TTSModeClass_3. The string lives in className_, so cls.name
    // stays valid until UnregisterClass.
    className_ = "TTSModeClass_" + std::to_string(classNumber);
    plat::WindowClass cls;
    cls.name = className_.c_str();
    cls.proc = ModeWindowProc;
    cls.discard = ModeWindowDiscard;
    // A class that exists already is no error.
    classRegistered_ = plat::RegisterClass(cls);
    window_ = plat::CreateWindow(className_.c_str(), this);
    // Without its window the mode could never speak.
    return window_ ? plat::S_OK : plat::E_FAIL;
}

// Offers the audio object mono formats at the code's rate in order of preference and keeps the
// first one it accepts; mode state changes only on success. Example: code 8 first tries tag 1 with
// 2 bytes per sample, which gives 8000 samples per second, 16000 bytes per second, block 2 and 16
// bits. Code 22 offers only the two tag-1 forms.
bool CMode::negotiateFormat(int32_t freqCode) {
    if (!audio_) return false;
    struct Format {
        uint16_t tag, bytes;
        int32_t sampleFormat;
    };
    static constexpr Format kNarrowBand[] = {{1, 2, 0}, {1, 1, 5}, {7, 1, 1}, {6, 1, 2}};
    static constexpr Format kWideBand[] = {{1, 2, 0}, {1, 1, 5}};
    const uint32_t rate = static_cast<uint32_t>(rateOfFreqCode(freqCode));
    const Format* first = freqCode == 22 ? kWideBand : kNarrowBand;
    const size_t count = freqCode == 22 ? std::size(kWideBand) : std::size(kNarrowBand);
    for (const Format* f = first; f != first + count; ++f) {
        // Fields in WAVEFORMATEX order: tag, one channel, rate, bytes per second, block align,
        // bits per sample and no extra bytes.
        WAVEFORMATEX wf{f->tag, 1, rate, rate * f->bytes, f->bytes, static_cast<uint16_t>(8 * f->bytes), 0};
        if (plat::SUCCEEDED(audio_->WaveFormatSet(SDATA{&wf, sizeof wf}))) {
            sampleFormat_ = f->sampleFormat;
            freqCode_ = freqCode;
            return true;
        }
    }
    return false;
}

// Copies the language set by setLanguageName, so that call belongs before this one. An engine that
// cannot be selected returns the manager's code before rate, dictionaries or speech settings are
// touched.
int32_t CMode::InitEngine(int32_t engine, int32_t voice, const char* voiceCode, int32_t rate) {
    copyText(voiceDefaults_.language, language_);
    voiceDefaults_.voiceId = voice;
    copyText(voiceDefaults_.voiceCode, voiceCode);

    if (int32_t rc = mgr_->SelectEngine(instance_, engine, 1); rc != 0) return rc;
    // A voice number of 0 or less keeps the engine's current voice.
    if (voice > 0) mgr_->SelectVoice(instance_, voice);

    int32_t result = 0;
    if (rate != -1) {
        freqCode_ = freqCodeOfRate(rate);
        if (mgr_->SetFreq(instance_, freqCode_) != 0) {
            freqCode_ = 11;
            mgr_->SetFreq(instance_, 11);
        }
    } else {
        // Each probe also switches the engine's frequency and leaves it at 22 after the third; the
        // SetFreq(chosen) below restores the code that was picked.
        const int32_t engineTakes[3] = {mgr_->SetFreq(instance_, 8), mgr_->SetFreq(instance_, 11),
                                        mgr_->SetFreq(instance_, 22)};
        auto takes = [&](int32_t code) { return engineTakes[code == 8 ? 0 : code == 11 ? 1 : 2] == 0; };
        int32_t chosen = 0;
        // Preference runs 11, then 8, then 22, and a code counts only if both the engine and the
        // audio object accept it. Example: if the engine refuses 11, takes 8, and the audio object
        // accepts one of the 8 formats, 8 is chosen without trying 22.
        for (int32_t code : {11, 8, 22}) {
            if (takes(code) && negotiateFormat(code)) {
                chosen = code;
                break;
            }
        }
        // When no rate is usable, InitEngine ends here with no dictionaries loaded.
        if (!chosen) return kUnsupportedWaveFormat;
        // On this path InitEngine returns this call's code.
        result = mgr_->SetFreq(instance_, chosen);
    }

    char path[80];
    // A missing setting leaves the handle as it was; a path that fails to load marks the handle
    // -1.
    if (readSetting(kDefaultDictKey, "Default", path) && mgr_->LoadUsrDict(instance_, &defaultDict_, path) != 0)
        defaultDict_ = -1;
    // The value name is the language name itself, so each language can point at its own
    // dictionary.
    if (readSetting(kLanguageDictKey, language_, path) && mgr_->LoadUsrDict(instance_, &languageDict_, path) != 0)
        languageDict_ = -1;

    visual_ = 1;
    char visual[80];
    // Visual notification stays on unless the setting reads No in any letter case; a value such as
    // Off keeps it on.
    if (readSetting(kNotificationKey, "Visual", visual) && strcasecmp(visual, "No") == 0) visual_ = 0;

    mgr_->SetSpeechMode(instance_, 1, 9, -1, -1, -1, -1, -1);
    return result;
}

// Returns a copy of the pointer taken under the lock, so the caller keeps that status object alive
// even if setStatusObject replaces it meanwhile.
std::shared_ptr<CInstStatus> CMode::status() const {
    std::lock_guard<std::mutex> g(statusLock_);
    return status_;
}

void CMode::setStatusObject(std::shared_ptr<CInstStatus> status) {
    std::lock_guard<std::mutex> g(statusLock_);
    status_ = std::move(status);
}

void CMode::setLanguageName(const char* name) { copyText(language_, name); }

// When the handle is above 0, the destructor unloads it and removes the file at path, along with
// its folder if that folder is left empty.
void CMode::setLexiconDictionary(int32_t handle, const std::string& path) {
    lexiconDict_ = handle;
    lexiconPath_ = path;
}

// Only missing events are made, so repeated calls keep events already signalled. Each event is
// manual-reset and stays signalled until ResetModeEvent.
void CMode::CreateEvents() {
    for (auto& e : events_)
        if (!e) e = std::make_unique<plat::Event>(true, plat::Event::Reset::Manual);
}

void CMode::CloseEvents() {
    for (auto& e : events_) e.reset();
}

// Setting or resetting an event that was never created, or that has been closed, does nothing.
void CMode::SetModeEvent(ModeEvent which) {
    if (auto& e = events_[static_cast<int>(which)]) e->set();
}

void CMode::ResetModeEvent(ModeEvent which) {
    if (auto& e = events_[static_cast<int>(which)]) e->reset();
}

// The wait depends on the event: end of data waits without limit, thread end up to twice the
// speaking poll interval, thread start up to 1200 intervals, and any other event is only checked
// without waiting. A missing event gives false.
bool CMode::WaitModeEvent(ModeEvent which) {
    auto& e = events_[static_cast<int>(which)];
    if (!e) return false;
    switch (which) {
    case ModeEvent::EndOfData: return e->wait(plat::kWaitForever);
    case ModeEvent::ThreadEnded: return e->wait(2 * SpeakingPollInterval());
    case ModeEvent::ThreadStarted: return e->wait(1200 * SpeakingPollInterval());
    default: return e->isSet();
    }
}

// Deletes the objects the mode owns outright and releases notify_, which is refcounted. Nulling
// every pointer makes a second call harmless, as when a failed Init is followed by the destructor.
void CMode::deleteInterfaceObjects() {
    delete attributesA_;
    delete attributesW_;
    delete usrDictW_;
    delete usrDictA_;
    delete centralA_;
    delete centralW_;
    delete dialogsA_;
    delete dialogsW_;
    if (notify_) notify_->Release();
    delete lexiconA_;
    delete lexiconW_;
    attributesA_ = nullptr;
    attributesW_ = nullptr;
    usrDictW_ = nullptr;
    usrDictA_ = nullptr;
    centralA_ = nullptr;
    centralW_ = nullptr;
    dialogsA_ = nullptr;
    dialogsW_ = nullptr;
    notify_ = nullptr;
    lexiconA_ = nullptr;
    lexiconW_ = nullptr;
}

CMode::~CMode() {
    // The speaking threads go first: they drive this mode's window.
    if (status()->GetStatus() != M_SPEECH_IDLE && audioCtl_) ResetSpeaking();
    joinSpeakingThreads(true);
    if (notify_) notify_->Detach();
    if (audio_) audio_->PassNotify(nullptr, IID_IAudioDestNotifySink);
    if (audioCtl_) audioCtl_->SetMode(nullptr);
    if (window_) plat::SendMessage(window_, plat::WM_CLOSE, 0, 0);
    if (classRegistered_) plat::UnregisterClass(className_.c_str());
    if (mgr_ && lexiconDict_ > 0) {
        mgr_->UnloadUsrDict(instance_, lexiconDict_);
        // Only the file the mode made, then its folder if nothing else is in it.
        if (!lexiconPath_.empty()) {
            unlink(lexiconPath_.c_str());
            // Example: /tmp/lex/a.dic removes the file and then tries /tmp/lex; rmdir fails on a
            // folder that still has entries. A slash at position 0 is skipped, so the root is
            // never tried.
            if (size_t slash = lexiconPath_.rfind('/'); slash != std::string::npos && slash > 0)
                rmdir(lexiconPath_.substr(0, slash).c_str());
        }
    }
    if (mgr_ && defaultDict_ > 0) mgr_->UnloadUsrDict(instance_, defaultDict_);

    deleteInterfaceObjects();
    DeleteMrkLists();
    setCurrentSink(nullptr);
    for (int slot = 0; slot < kSinkSlots; ++slot) setNotifySink(slot, nullptr, true);
    pendingInject_.reset();
    // The destination goes first, then the audio object, the reverse of the order Init obtained
    // them in.
    if (audioDest_) audioDest_->Release();
    if (audio_) audio_->Release();
    // A host may still hold the receiver; it goes with its last holder.
    if (receiver_) receiver_->Release();
    delete audioCtl_;
    CloseEvents();

    // The manager instance closes last, after every object built on instance_ is gone.
    if (mgr_ && instanceOpen_) mgr_->Uninitialize(instance_);
    // Unregistered after everything else, undoing RegisterLiveMode, which was Init's first step.
    UnregisterLiveMode(this);
}

}  // namespace sapi
