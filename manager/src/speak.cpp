// Speaking on the output channels: the speak calls, their speak threads,
// appending text, and stop, pause and resume.
#include "speak.h"
#include "text_origin.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "channels.h"
#include "notify.h"
#include "pcm_common.h"
#include "platform/sync.h"
#include "platform/window.h"
#include "shape.h"
#include "speak_text.h"

using namespace svrif;
using namespace vcmgr::shape;

namespace vcmgr {

namespace {

constexpr int32_t kModeAsync = 512;
constexpr int32_t kStatusIdle = 0;
constexpr int32_t kStatusSpeak = 1;
constexpr int32_t kStatusStopped = 9;
constexpr int32_t kStatusReadySpeak = 13;
constexpr int32_t kSpeakTypeWait500 = 1;
constexpr int32_t kSpeakTypeWait = 2;
constexpr int32_t kSpeakTypeInterrupt = 4;

// One speak thread's end, as the speak call waiting for it sees it.
struct SpeakJob {
    plat::Event done;
    std::atomic<int32_t> result{0};
    int32_t instance = 0;
    bool async = false;
    int32_t channel = 0;
    bool hasRestore = false;
    PlayerRestore restore;
    // Made and registered by the speak call, so that a pause or stop that
    // comes as soon as an asynchronous speak returns finds it.
    std::shared_ptr<CTtsPlayer> made;
    bool registered = false;
    // The playback is over and the server told: what is left of the thread
    // is the end event.
    std::atomic<bool> played{false};

    // The job may be halted before its thread has made its player.
    void halt() {
        std::lock_guard<std::mutex> g(lock);
        halted = true;
        if (player) player->Halt();
    }
    void attach(const std::shared_ptr<CTtsPlayer>& p) {
        std::lock_guard<std::mutex> g(lock);
        player = p;
        if (halted) p->Halt();
    }
    void detachPlayer() {
        std::lock_guard<std::mutex> g(lock);
        player.reset();
    }

private:
    std::mutex lock;
    bool halted = false;
    std::shared_ptr<CTtsPlayer> player;
};

// The speak threads of the process. A thread is joined by the speak call
// that waits for it, by TtsUninitialize of its instance, by a later speak
// once it has ended, or when the process exits: none outlives the
// library's statics.
class SpeakThreads {
public:
    void start(void (*body)(int32_t, std::shared_ptr<SpeakJob>), const std::shared_ptr<SpeakJob>& job) {
        std::vector<std::thread> ended;
        {
            std::lock_guard<std::mutex> g(lock_);
            armExit();
            for (auto it = live_.begin(); it != live_.end();)
                if (it->job->done.isSet()) {
                    ended.push_back(std::move(it->thread));
                    it = live_.erase(it);
                } else {
                    ++it;
                }
            live_.push_back(Entry{job, std::thread(body, job->instance, job)});
        }
        for (std::thread& t : ended) t.join();
    }

    // Halts the instance's speech (every instance with 0) and waits for its
    // threads to end. True when there was speech to halt. A thread that
    // halts its own speech (from an event's handler) is left for a later
    // join: it cannot wait for itself.
    bool haltAndJoin(int32_t instance) {
        std::vector<Entry> mine;
        std::vector<std::shared_ptr<SpeakJob>> self;
        {
            std::lock_guard<std::mutex> g(lock_);
            for (auto it = live_.begin(); it != live_.end();)
                if (instance == 0 || it->job->instance == instance) {
                    if (it->thread.get_id() == std::this_thread::get_id()) {
                        // One that has played only has its end's handler
                        // left: it no longer answers to the instance's id,
                        // which a new instance may take once this one closes.
                        if (it->job->played.load()) it->job->instance = kNoInstance;
                        self.push_back(it->job);
                        ++it;
                        continue;
                    }
                    mine.push_back(std::move(*it));
                    it = live_.erase(it);
                } else {
                    ++it;
                }
        }
        for (auto& job : self) job->halt();
        for (Entry& e : mine) e.job->halt();
        for (Entry& e : mine) finish(e);
        return !mine.empty() || !self.empty();
    }

    // Whether the instance has speech whose thread has not ended, other
    // than one that has played to its end on this thread.
    bool busy(int32_t instance) {
        std::lock_guard<std::mutex> g(lock_);
        for (const Entry& e : live_)
            if (e.job->instance == instance && !e.job->done.isSet() &&
                !(e.thread.get_id() == std::this_thread::get_id() && e.job->played.load()))
                return true;
        return false;
    }

    // Halts the instance's speech without waiting; true when it has some.
    bool halt(int32_t instance) {
        std::lock_guard<std::mutex> g(lock_);
        bool any = false;
        for (Entry& e : live_)
            if (e.job->instance == instance && !e.job->done.isSet()) {
                e.job->halt();
                any = true;
            }
        return any;
    }

    // Joins the thread of a job that the caller saw end.
    void join(const std::shared_ptr<SpeakJob>& job) {
        std::thread t;
        {
            std::lock_guard<std::mutex> g(lock_);
            for (auto it = live_.begin(); it != live_.end(); ++it)
                if (it->job == job) {
                    t = std::move(it->thread);
                    live_.erase(it);
                    break;
                }
        }
        if (t.joinable() && t.get_id() != std::this_thread::get_id()) t.join();
        else if (t.joinable()) t.detach();
    }

private:
    struct Entry {
        std::shared_ptr<SpeakJob> job;
        std::thread thread;
    };

    // The instance of a thread that no longer answers to any.
    static constexpr int32_t kNoInstance = -1;

    // How long a halted thread may take to end (its server may hang).
    static constexpr int32_t kExitWaitMs = 10000;

    static void finish(Entry& e) {
        if (!e.thread.joinable()) return;
        // A thread that halts its own instance (from a notification) or
        // one that does not end in time cannot be joined here.
        if (e.thread.get_id() == std::this_thread::get_id() || !e.job->done.wait(kExitWaitMs)) {
            e.thread.detach();
            return;
        }
        e.thread.join();
    }

    // At the process's end, or when the library is unloaded: the table goes
    // too once no thread of it is left (an unloaded library must leave
    // nothing behind).
    static void atExit() {
        threads().haltAndJoin(0);
        SpeakThreads* t = table().exchange(nullptr);
        if (!t) return;
        bool empty;
        {
            std::lock_guard<std::mutex> g(t->lock_);
            empty = t->live_.empty();
        }
        if (empty) delete t;
    }
    static std::atomic<SpeakThreads*>& table() {
        static std::atomic<SpeakThreads*> t{nullptr};
        return t;
    }

    // Registered once the library's statics are all made, so that it runs
    // before any of them goes.
    void armExit() {
        if (armed_) return;
        armed_ = true;
        plat::IsWindow(0);  // the window layer the threads deliver through is made before
        std::atexit(&atExit);
    }

public:
    static SpeakThreads& threads();

private:
    std::mutex lock_;
    std::vector<Entry> live_;
    bool armed_ = false;
};

SpeakThreads& SpeakThreads::threads() {
    // Not a static object: a thread started while the process exits must
    // not meet a table that has gone; the exit handler frees it when idle.
    SpeakThreads* t = table().load();
    if (t) return *t;
    auto* fresh = new SpeakThreads;
    if (table().compare_exchange_strong(t, fresh)) {
        std::lock_guard<std::mutex> g(fresh->lock_);
        fresh->armExit();
        return *fresh;
    }
    delete fresh;
    return *t;
}

// The playback thread runs at the most urgent nice value it may take.
void raisePriority() {
    const id_t tid = static_cast<id_t>(::gettid());
    for (int nice = -20; nice < 0; ++nice)
        if (::setpriority(PRIO_PROCESS, tid, nice) == 0) return;
}

bool jobDone(void* ctx) { return static_cast<SpeakJob*>(ctx)->done.isSet(); }

// Handles the caller's window messages until the job ends.
void pumpUntilDone(SpeakJob& job) {
    while (!plat::PumpUntil(jobDone, &job, 100)) {
    }
}

bool asynchronous(int32_t h) { return rpc<TtsServCheckSystemMode>(h, kModeAsync) != 0; }

// Calls of a speak thread: a lost server ends them quietly.
template <class Pr, class... A>
int32_t quiet(A&&... args) {
    try {
        return rpc<Pr>(std::forward<A>(args)...);
    } catch (const Failure& f) {
        return f.code;
    }
}

// Makes the job's player and registers it; once registered it is told the
// server is about to hear the speech is under way.
void preparePlayer(int32_t h, SpeakJob& job) {
    job.made = std::make_shared<CTtsPlayer>(h, binding());
    if (job.hasRestore) job.made->SaveRestore(job.restore);
    job.attach(job.made);
    job.registered = AddPlayer(h, job.made);
    if (job.registered) job.made->Expect();
}

// Tells the server the speech is under way; if that fails the player goes
// back out of the registry, or no later speak of the instance could start.
void announce(int32_t h, const SpeakJob& job) {
    try {
        rpc<TtsServSetStatus>(h, kStatusSpeak);
    } catch (const Failure&) {
        if (job.registered) RemovePlayer(h);
        throw;
    }
}

void speakThread(int32_t h, std::shared_ptr<SpeakJob> job) {
    raisePriority();
    int32_t r = TTS_ERR_INTERNAL;
    bool started = false;
    std::shared_ptr<CTtsPlayer> player = std::move(job->made);
    TtsNotifyTable windows{}, callbacks{};
    if (job->registered) {
        quiet<TtsServResetStopEvent>(h);
        r = player->Run();
        quiet<TtsServEndSpeak>(h);
        // A server that has gone cannot give the tables: the speech still
        // ends with its message, by the tables the playback had.
        if (quiet<TtsServGetNotifyInfo>(h, &windows, &callbacks) == TTS_ERR_NO_SERVER)
            player->GetTables(&windows, &callbacks);
        r = player->GetResult(&started);
        if (job->async) RemovePlayer(h);
    } else {
        // No room for its player: the channel is given back all the same.
        GiveChannelBack(h, job->channel);
        quiet<TtsServEndSpeak>(h);
    }
    quiet<TtsServLeaveSection>(h);
    quiet<TtsServSetStatus>(h, kStatusIdle);
    quiet<TtsServSetStopEvent>(h);
    if (job->async && job->hasRestore) applyRestore(h, player->GetRestore());
    job->result = r;
    job->detachPlayer();
    player.reset();
    job->played = true;
    // An application waiting for the end of an asynchronous speech hears of
    // it also when the server was lost before the playback began.
    if (started || (job->async && r == TTS_ERR_NO_SERVER))
        TtsNotifyDeliver(h, windows, callbacks, kEventSpeakEnd, TTS_MSG_SPEAK_END, 0, 0);
    job->done.set();
}

void phonThread(int32_t h, std::shared_ptr<SpeakJob> job) {
    raisePriority();
    int32_t r = TTS_ERR_INTERNAL;
    std::shared_ptr<CTtsPlayer> player = std::move(job->made);
    if (job->registered) {
        quiet<TtsServResetStopEvent>(h);
        r = player->PlayPhonetic();
        quiet<TtsServEndSpeak>(h);
        RemovePlayer(h);
    }
    quiet<TtsServSetStatus>(h, kStatusIdle);
    job->result = r;
    job->detachPlayer();
    job->done.set();
}

// Takes the channel as the instance's speak type says.
bool arbitrate(int32_t h, int32_t channel) {
    rpc<TtsServSetEnableInterrupt>(h);
    const int32_t type = rpc<TtsServGetSpeakType>(h);
    switch (type) {
        case kSpeakTypeWait500:
            if (!TakeChannel(channel, 500)) fail(TTS_ERR_DEVICE_BUSY);
            return true;
        case kSpeakTypeWait:
            if (!TakeChannel(channel, plat::kWaitForever)) fail(TTS_ERR_INTERNAL);
            return true;
        case kSpeakTypeInterrupt: {
            // A free channel is taken at once, whatever its owner entry says.
            if (TakeChannel(channel, 0)) return true;
            int32_t interruptible = 0;
            rpc<TtsServGetInterrupt>(GetChannelOwner(channel), &interruptible);
            if (interruptible == 0) fail(TTS_ERR_DEVICE_BUSY);
            if (!SetStopRequest(1, channel)) fail(TTS_ERR_DEVICE_BUSY);
            const bool taken = TakeChannel(channel, plat::kWaitForever);
            SetStopRequest(0, channel);
            if (!taken) fail(TTS_ERR_INTERNAL);
            return true;
        }
        default:
            return false;
    }
}

}  // namespace

void EndSpeechOf(int32_t instance) { SpeakThreads::threads().haltAndJoin(instance); }

bool SpeechRunning(int32_t instance) { return SpeakThreads::threads().busy(instance); }

void applyRestore(int32_t h, const PlayerRestore& s) {
    if (s.engine != 0) TtsSelectEngine(h, s.engine, 1);
    const int32_t n = std::clamp(s.dictionaries.count, 0, static_cast<int32_t>(TTS_USRDICT_MAX));
    for (int32_t i = 0; i < n; ++i) TtsEnableUsrDict(h, s.dictionaries.ids[i], s.dictionaries.statuses[i]);
    if (s.filterMode == 1 || s.filterMode == 2) {
        TtsEnableNotify(h, 0x1, s.window.value[kEventMessage]);
        TtsEnableNotify(h, 0x10, s.window.value[kEventWord]);
        // The tables hold tokens: they go back as they were kept.
        try {
            rpc<TtsServSetCallback>(h, 0x10, s.callback.value[kEventWord]);
            rpc<TtsServSetCallback>(h, 0x1, s.callback.value[kEventMessage]);
        } catch (const Failure&) {
        }
    }
}

int32_t speakText(int32_t h, int32_t channel, const void* text, int32_t length, int32_t type,
                  const PlayerRestore* restore, const CTextOrigin* origin) {
    if (!text || channel < 1 || channel > kChannels) fail(TTS_ERR_BAD_ARGUMENT);
    needConnection();
    if (int32_t v = rpc<TtsServVerifyEngine>(h); v != 0) fail(v == -41 ? TTS_ERR_NO_ENGINE : v);
    if (length <= 0) fail(TTS_ERR_NO_TEXT);
    gate(h, 37, TTS_ERR_NOT_IN_STATUS);
    raised(rpc<TtsServEnterSection>(h));
    bool taken = false, owned = false;
    try {
        if (FindPlayer(h)) fail(TTS_ERR_NOT_IN_STATUS);
        rpc<TtsServSetStatus>(h, kStatusReadySpeak);
        if (type < kTextEngine0 || type > kTextUtf16) fail(TTS_ERR_OUT_OF_RANGE);
        EngineText t;
        try {
            t = engineText(h, text, length, type);
        } catch (const Failure&) {
            rpc<TtsServSetInstEndSpeak>(h);
            fail(TTS_ERR_INTERNAL);
        }
        taken = arbitrate(h, channel);
        SetChannelOwner(h, channel, 1);
        owned = true;
        if (rpc<TtsServSetRealTextMode>(h, type) != 0) fail(TTS_ERR_INTERNAL);
        if (int32_t r = rpc<TtsServSetSpeakInput>(h, t.bytes.data(), channel, static_cast<int32_t>(t.bytes.size()),
                                                  t.type);
            r != 0) {
            rpc<TtsServSetInstEndSpeak>(h);
            fail(r);
        }
        // Before any marker can come back.
        NoteTextOrigin(h, origin ? *origin : t.origin, false);
        auto job = std::make_shared<SpeakJob>();
        if (restore) {
            job->hasRestore = true;
            job->restore = *restore;
        }
        job->instance = h;
        job->async = asynchronous(h);
        job->channel = channel;
        preparePlayer(h, *job);
        if (job->registered) announce(h, *job);
        SpeakThreads::threads().start(speakThread, job);
        taken = owned = false;  // the speak thread gives it back
        if (job->async) return 0;
        pumpUntilDone(*job);
        SpeakThreads::threads().join(job);
        RemovePlayer(h);
        return job->result.load();
    } catch (const Failure&) {
        if (taken) GiveChannelBack(h, channel);
        if (owned) SetChannelOwner(h, channel, 0);
        try {
            rpc<TtsServLeaveSection>(h);
            rpc<TtsServSetStatus>(h, kStatusIdle);
        } catch (const Failure&) {
        }
        throw;
    }
}

}  // namespace vcmgr

using namespace vcmgr;

extern "C" {

int32_t TtsSpeakText(int32_t h, int32_t channel, const void* text, int32_t length, int32_t type, void* reserved) {
    return run(h, Report::Yes, [&] {
        needPointer(reserved);
        return speakText(h, channel, text, length, type, nullptr);
    });
}

int32_t TtsSpeakPhonString(int32_t h, int32_t channel, int32_t mode, int32_t length, const char* string) {
    return run(h, Report::Yes, [&]() -> int32_t {
        if (!connected()) fail(TTS_ERR_NOT_NOW);
        needPointer(string);
        if (channel < 1 || channel > kChannels) fail(TTS_ERR_BAD_ARGUMENT);
        if (length < 0) fail(TTS_ERR_NO_TEXT);
        gate(h, 61, TTS_ERR_NOT_IN_STATUS);
        raised(rpc<TtsServVerifyEngine>(h));
        const int32_t status = rpc<TtsServGetStatus>(h);
        if (status != kStatusIdle && status != kStatusReadySpeak) fail(TTS_ERR_NOT_IN_STATUS);
        if (FindPlayer(h)) fail(TTS_ERR_NOT_IN_STATUS);
        SetChannelOwner(h, channel, 0);
        const std::string phon(string, strnlen(string, std::min<size_t>(static_cast<size_t>(length), kStringMax)));
        if (int32_t r = rpc<TtsServPrepareSpeakPhonString>(h, channel, mode, static_cast<int32_t>(phon.size()),
                                                           phon.c_str());
            r != 0) {
            rpc<TtsServSetInstEndSpeak>(h);
            fail(r);
        }
        auto job = std::make_shared<SpeakJob>();
        job->instance = h;
        job->async = asynchronous(h);
        preparePlayer(h, *job);
        announce(h, *job);
        SpeakThreads::threads().start(phonThread, job);
        if (job->async) return 0;
        pumpUntilDone(*job);
        SpeakThreads::threads().join(job);
        return raised(job->result.load());
    });
}

int32_t TtsAppendText(int32_t h, const void* text, int32_t length) {
    return run(h, Report::Yes, [&] {
        needPointer(text);
        if (length <= 0) fail(TTS_ERR_NO_TEXT);
        needConnection();
        gate(h, 2, TTS_ERR_NOT_NOW);
        if (length > TTS_APPEND_MAX) fail(TTS_ERR_FILE_TOO_LARGE);
        const int32_t mode = rpc<TtsServGetRealTextMode>(h);
        if (mode < kTextEngine0 || mode > kTextUtf16) fail(TTS_ERR_NOT_NOW);
        const EngineText t = engineText(h, text, length, mode);
        raised(rpc<TtsServAppendText>(h, t.bytes.data(), static_cast<int32_t>(t.bytes.size())));
        NoteTextOrigin(h, t.origin, true);
        SetPlayerAppend(h, true);
        rpc<TtsServSetRealTextMode>(h, t.type);
        return 0;
    });
}

int32_t TtsStopSpeech(int32_t h, int32_t flag) {
    return run(h, Report::Yes, [&] {
        needConnection();
        // Speech of this process stops even where the server cannot reach
        // it: before its playback has begun (right after an asynchronous
        // speak) or while a jump starts it again.
        const auto awaitFree = [h] {
            while (TtsGetInstanceStatus(h) == 0) {
                pumpOneMessage();
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            return 0;
        };
        const bool halted = SpeakThreads::threads().halt(h);
        // From an event's handler the playback thread may be the caller or
        // wait for it: the stop is asked for and takes effect once the
        // handler returns.
        if (halted && MustNotWaitFor(h)) return 0;
        if (halted && rpc<TtsServVerifyFunc>(h, 38) == 0) return awaitFree();
        gate(h, 38, TTS_ERR_NOT_NOW);
        const int32_t r = rpc<TtsServStopSpeech>(h, flag);
        // The server may find the playback ended by the halt already.
        if (!(halted && r == TTS_ERR_NOT_NOW)) raised(r);
        if (rpc<TtsServGetStatus>(h) == kStatusStopped) return 0;
        return awaitFree();
    });
}

int32_t TtsStopSpeechEx(int32_t h, int32_t flag, int32_t kind, int32_t count) {
    if (kind == 0) return TtsStopSpeech(h, flag);
    return run(h, Report::Yes, [&] {
        needConnection();
        gate(h, 39, TTS_ERR_NOT_NOW);
        if (count < 0 || kind < 0 || kind > 3) fail(TTS_ERR_OUT_OF_RANGE);
        return rpc<TtsServStopSpeechEx>(h, kind, count);
    });
}

int32_t TtsPauseSpeech(int32_t h, int32_t flag) {
    return run(h, Report::Yes, [&] {
        needConnection();
        gate(h, 24, TTS_ERR_NOT_NOW);
        return raised(rpc<TtsServPauseSpeech>(h, flag));
    });
}

int32_t TtsPauseSpeechEx(int32_t h, int32_t value, int32_t kind, int32_t count) {
    return run(h, Report::Yes, [&] {
        needConnection();
        gate(h, 25, TTS_ERR_NOT_NOW);
        return raised(rpc<TtsServPauseSpeechEx>(h, value, kind, count));
    });
}

int32_t TtsResumeSpeech(int32_t h, int32_t flag) {
    return run(h, Report::Yes, [&] {
        needConnection();
        gate(h, 26, TTS_ERR_NOT_NOW);
        return rpc<TtsServResumeSpeech>(h, flag);
    });
}

int32_t TtsResumeSpeechEx(int32_t h, int32_t flag, int32_t type, int32_t kind, int32_t count) {
    if (kind == 0) return TtsResumeSpeech(h, flag);
    return run(h, Report::Yes, [&] {
        needConnection();
        gate(h, 27, TTS_ERR_NOT_NOW);
        return rpc<TtsServResumeSpeechEx>(h, flag, type, kind, count);
    });
}

}  // extern "C"
