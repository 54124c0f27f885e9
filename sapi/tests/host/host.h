#pragma once
// The application side of the engine module's tests: makes the engine
// through the COM-lite from the test's registry, gives it a recording audio
// destination and recording sinks, and pumps the manager library's window
// layer on the test's thread.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/module.h"
#include "platform/window.h"
#include "sapi/speech.h"

namespace sapihost {

using sapi::HRESULT;
using sapi::IID;
using sapi::IUnknown;

// Registers the module as the in-process server of the engine's class in
// the registry VC_REGISTRY names.
HRESULT registerEngine(const std::string& modulePath);
// Makes the engine's enumerator object and asks it for `iid`.
HRESULT createEngine(const IID& iid, void** out);

// The manager library's window layer, on a hold of the library of the
// host's own (the module may give its hold back first).
class WindowPump {
public:
    explicit WindowPump(const std::string& managerPath);
    ~WindowPump();
    WindowPump(const WindowPump&) = delete;
    WindowPump& operator=(const WindowPump&) = delete;

    const plat::WindowApi* api() const { return api_; }
    plat::ModuleHandle library() const { return lib_; }
    // Handles the sends waiting for the calling thread and dispatches its
    // posted messages; the number dispatched.
    int pump();
    // Pumps until `done` holds (true) or the time is up (false).
    bool pumpUntil(const std::function<bool()>& done, int32_t timeoutMs);

private:
    plat::ModuleHandle lib_ = nullptr;
    const plat::WindowApi* api_ = nullptr;
};

// Lines of calls received, in order, from any thread.
class CallLog {
public:
    void add(std::string line);
    std::vector<std::string> lines() const;
    std::string joined() const;  // one line each, "\n" after every one
    void clear();

private:
    mutable std::mutex m_;
    std::vector<std::string> lines_;
};

// A reference-counted object answering IUnknown and one interface.
template <class Iface>
class Counted : public Iface {
public:
    explicit Counted(const IID& iid) : iid_(iid) {}
    HRESULT QueryInterface(const IID& iid, void** out) override {
        if (iid == plat::IID_IUnknown || iid == iid_) {
            this->AddRef();
            *out = static_cast<Iface*>(this);
            return plat::S_OK;
        }
        *out = nullptr;
        return plat::E_NOINTERFACE;
    }
    uint32_t AddRef() override { return ++refs_; }
    uint32_t Release() override {
        uint32_t left = --refs_;
        if (left == 0) delete this;
        return left;
    }
    uint32_t references() const { return refs_.load(); }
    CallLog log;

protected:
    virtual ~Counted() = default;

private:
    const IID iid_;
    std::atomic<uint32_t> refs_{0};
};

template <class Ch>
class RecordingNotifySink final : public Counted<sapi::ITTSNotifySinkT<Ch>> {
public:
    RecordingNotifySink()
        : Counted<sapi::ITTSNotifySinkT<Ch>>(sizeof(Ch) == 1 ? sapi::IID_ITTSNotifySinkA : sapi::IID_ITTSNotifySinkW) {}
    HRESULT AttribChanged(uint32_t attribute) override { return note("AttribChanged " + std::to_string(attribute)); }
    HRESULT AudioStart(uint64_t time) override { return note("AudioStart " + std::to_string(time)); }
    HRESULT AudioStop(uint64_t time) override { return note("AudioStop " + std::to_string(time)); }
    HRESULT Visual(uint64_t time, Ch, uint16_t phoneme, uint32_t hints, sapi::TTSMOUTH*) override {
        return note("Visual " + std::to_string(time) + " " + std::to_string(phoneme) + " " + std::to_string(hints));
    }

private:
    HRESULT note(std::string line) {
        this->log.add(std::move(line));
        return plat::S_OK;
    }
};
using RecordingNotifySinkW = RecordingNotifySink<char16_t>;
using RecordingNotifySinkA = RecordingNotifySink<char>;

class RecordingBufSink final : public Counted<sapi::ITTSBufNotifySink> {
public:
    RecordingBufSink() : Counted(sapi::IID_ITTSBufNotifySink) {}
    HRESULT TextDataDone(uint64_t time, uint32_t flags) override;
    HRESULT TextDataStarted(uint64_t time) override;
    HRESULT BookMark(uint64_t time, uint32_t mark) override;
    HRESULT WordPosition(uint64_t time, uint32_t bytePosition) override;
};

// What an audio destination tells the engine; `during` runs inside each
// call, on the play thread.
class RecordingDestSink final : public Counted<sapi::IAudioDestNotifySink> {
public:
    RecordingDestSink() : Counted(sapi::IID_IAudioDestNotifySink) {}
    HRESULT AudioStop(uint16_t reason) override;
    HRESULT AudioStart() override;
    HRESULT FreeSpace(uint32_t bytes, int32_t endFlag) override;
    HRESULT BookMark(uint32_t id, int32_t flushed) override;
    std::function<void()> during;
};

struct FormatTry {
    uint32_t size;
    sapi::WAVEFORMATEX format;
    bool accepted;
};

struct Bookmark {
    uint32_t id;
    uint64_t position;  // bytes written before it
};

// A recording audio destination. Played bytes advance only when the test
// asks (play): its own play thread then reports to the sink that the engine
// passed, outside any lock, so Stop and Flush never wait for a report in
// progress.
class RecordingAudio final : public sapi::IAudio, public sapi::IAudioDest {
public:
    RecordingAudio();  // no reference yet
    // The object as the engine is given it.
    IUnknown* unknown() { return static_cast<sapi::IAudio*>(this); }
    HRESULT QueryInterface(const IID& iid, void** out) override;
    uint32_t AddRef() override;
    uint32_t Release() override;

    HRESULT Claim() override;
    HRESULT UnClaim() override;
    HRESULT Flush() override;
    HRESULT Start() override;
    HRESULT Stop() override;
    HRESULT PosnGet(uint64_t* position) override;
    HRESULT TotalGet(uint64_t* total) override;
    HRESULT ToFileTime(const uint64_t* position, sapi::FILETIME* time) override;
    HRESULT WaveFormatGet(sapi::SDATA* format) override;
    HRESULT WaveFormatSet(sapi::SDATA format) override;
    HRESULT PassNotify(IUnknown* sink, const IID& sinkInterface) override;
    HRESULT FreeSpace(uint32_t* bytes, int32_t* endFlag) override;
    HRESULT DataSet(const void* data, uint32_t bytes) override;
    HRESULT BookMark(uint32_t id) override;

    // ---- set-up ----
    // Which interfaces QueryInterface gives (both by default).
    void offer(bool audio, bool dest);
    // What WaveFormatGet reports: nothing (it fails; the default), a format,
    // or raw bytes.
    void reportNoFormat();
    void reportFormat(uint16_t tag, uint32_t rate, uint16_t bits);
    void reportRawFormat(std::vector<uint8_t> bytes);
    // What WaveFormatSet accepts: nothing by default; rate 0 any rate.
    void accept(uint16_t tag, uint32_t rate, uint16_t bits);
    void acceptEverything();
    void setCapacity(uint32_t bytes);
    // What Claim answers from now on (S_OK by default).
    void failClaim(HRESULT code);

    // ---- what happened ----
    std::vector<FormatTry> formatTries() const;
    int32_t claims() const;  // Claim minus UnClaim
    uint64_t bytesWritten() const;
    // Every byte DataSet was given, in order (flushed ones too).
    std::vector<uint8_t> data() const;
    uint64_t bytesPlayed() const;
    std::vector<Bookmark> bookmarks() const;
    IUnknown* notifySink() const;  // as the last PassNotify gave it
    std::string notifyInterface() const;
    uint32_t references() const { return refs_.load(); }
    CallLog log;  // Claim, UnClaim, Flush, Start, Stop, PassNotify

    // ---- the play thread ----
    // Plays up to `bytes` more of what was written: AudioStart before the
    // first step after a Stop, each bookmark reached, then FreeSpace.
    void play(uint64_t bytes);
    // Until every step asked for has been reported.
    bool waitPlayed(int32_t timeoutMs);

private:
    ~RecordingAudio();
    struct Step {
        enum Kind { Play, Stopped, Flushed } kind;
        uint64_t bytes;
        std::vector<uint32_t> flushed;
    };
    void playLoop();

    std::atomic<uint32_t> refs_{0};
    mutable std::mutex m_;
    std::condition_variable cv_;
    bool offerAudio_ = true, offerDest_ = true;
    bool reportFormat_ = false;
    std::vector<uint8_t> format_;
    struct Accepted {
        uint16_t tag;
        uint32_t rate;
        uint16_t bits;
    };
    std::vector<Accepted> accepted_;
    bool acceptAll_ = false;
    uint32_t capacity_ = 64000;
    std::vector<FormatTry> tries_;
    int32_t claims_ = 0;
    HRESULT claimResult_ = 0;
    uint64_t written_ = 0, played_ = 0;
    std::vector<uint8_t> data_;
    std::vector<Bookmark> bookmarks_;
    size_t bookmarksReported_ = 0;
    IUnknown* sink_ = nullptr;
    std::string sinkInterface_;
    bool startReported_ = false;
    std::deque<Step> steps_;
    uint64_t stepsAsked_ = 0, stepsDone_ = 0;
    bool quit_ = false;
    std::thread player_;
};

}  // namespace sapihost
