// The recording fake language control engine (see fake_engine.h).
#include "fake_engine.h"

#include "lce/module_exports.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <map>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

using fakeengine::line;

namespace {

// The last speech settings the engine was given, in its own order.
struct TtsSpeechSettings {
    // Reset restores these defaults; GetMode reports them until a SetMode call succeeds.
    int32_t volume = 8, speaker = 1, speed = 5, pitch = 5, silence = 2, readMode = 2;
};

// One scripted step; consumed is what the engine writes back to the caller's length, and pcmPos
// counts samples already handed out.
struct Unit {
    std::string text;
    int32_t consumed = 0;
    std::vector<int16_t> pcm;
    size_t pcmPos = 0;
    std::vector<lce::TtsMrkRecord> records;
    int32_t answer = 0;  // what GetTtsUnit answers for this unit
};

// The exports change these fields while holding lock.
struct State {
    std::mutex lock;
    std::string log;
    // Forced answers per ordinal stay until changed; queued answers are used once each, ahead of
    // the forced ones.
    std::map<int32_t, int32_t> results;
    std::map<int32_t, std::deque<int32_t>> queued;
    // Texts given to GetTtsUnit, in order, each cut at the length passed in.
    std::vector<std::string> texts;
    std::vector<int32_t> pcmRequests;  // samples asked of GetPcmData, in order
    std::deque<Unit> script;
    Unit current;
    // Instance slots indexed by handle; true while that handle is live.
    bool used[64] = {};
    std::vector<int32_t> refusedRates;
    TtsPassInfo pass{};
    TtsSpeechSettings mode{};
};

// A function-local static, so each loaded copy of the module holds its own single State.
State& st() {
    static State s;
    return s;
}

// Records the call and gives the forced result, or `normal`.
template <class... A>
int32_t record(int32_t normal, int32_t ordinal, A... args) {
    // Callers already hold the state lock. The call is logged even when its answer is forced. For
    // example, queueing -5 for ordinal 27 makes the next GetTtsUnit answer -5 once; after that the
    // fixed result or the normal answer applies.
    State& s = st();
    s.log += line(ordinal, args...);
    if (auto q = s.queued.find(ordinal); q != s.queued.end() && !q->second.empty()) {
        const int32_t r = q->second.front();
        q->second.pop_front();
        return r;
    }
    auto it = s.results.find(ordinal);
    // Storing kNormal as a result brings back the normal answer.
    return it == s.results.end() || it->second == fakeengine::kNormal ? normal : it->second;
}

// Who is inside a stage, counted outside the engine's own lock: the server's
// stage semaphores alone must keep two instances out of one stage. The
// exports are filed under the stage the synthesis loop calls them in.
std::atomic<int32_t> g_inStage[5];
// The highest number of simultaneous callers seen per stage; index 0 is never used.
std::atomic<int32_t> g_mostHolders[5];

class StageCall {
public:
    explicit StageCall(int32_t stage) : m_stage(stage) {
        const int32_t n = ++g_inStage[stage];
        int32_t most = g_mostHolders[stage];
        // On failure compare_exchange_weak reloads most, so the loop ends once the stored maximum
        // is at least n.
        while (n > most && !g_mostHolders[stage].compare_exchange_weak(most, n)) {
        }
        // Stay a moment, so that an unguarded second caller would meet us.
        for (int i = 0; i < 200; ++i) std::this_thread::yield();
    }
    // Leaves the stage on every exit path of the export, including early returns.
    ~StageCall() { --g_inStage[m_stage]; }
    StageCall(const StageCall&) = delete;
    StageCall& operator=(const StageCall&) = delete;

private:
    int32_t m_stage;
};

// The PCM gate: while closed, a GetPcmData call waits in it (before its
// samples) until the test opens it.
struct Gate {
    std::mutex lock;
    std::condition_variable changed;
    // The number of GetPcmData calls currently blocked at the gate.
    bool closed = false;
    int32_t waiting = 0;
};
Gate& gate() {
    static Gate g;  // a static object: the module is unloaded, never leaked
    return g;
}

// Callers hold the state lock, since used is read directly.
bool validHandle(int32_t h) { return h >= 0 && h < 64 && st().used[h]; }

}  // namespace

extern "C" {

// The gate and the current stage counts are not reset, so a gate closed by an earlier test stays
// closed.
VC_EXPORT void FakeEngineReset() {
    State& s = st();
    std::lock_guard<std::mutex> g(s.lock);
    s.log.clear();
    s.results.clear();
    s.queued.clear();
    s.texts.clear();
    s.pcmRequests.clear();
    s.script.clear();
    s.current = Unit{};
    std::fill(std::begin(s.used), std::end(s.used), false);
    s.refusedRates.clear();
    s.pass = TtsPassInfo{};
    s.mode = TtsSpeechSettings{};
    for (auto& m : g_mostHolders) m = 0;
}

VC_EXPORT void FakeEngineHoldPcm(int32_t on) {
    Gate& g = gate();
    std::lock_guard<std::mutex> l(g.lock);
    g.closed = on != 0;
    // Wakes blocked PCM calls so they can re-check closed once it is opened.
    g.changed.notify_all();
}

// Waits until a GetPcmData call waits at the closed gate.
VC_EXPORT void FakeEngineAwaitHeld() {
    Gate& g = gate();
    std::unique_lock<std::mutex> l(g.lock);
    // Returns only after a GetPcmData call has announced itself at the gate.
    g.changed.wait(l, [&] { return g.waiting > 0; });
}

VC_EXPORT int32_t FakeEnginePcmRequest(int32_t index) {
    std::lock_guard<std::mutex> g(st().lock);
    const auto& r = st().pcmRequests;
    // Each entry is the sample count requested, logged before copying; an index out of range gives
    // -1.
    return index >= 0 && static_cast<size_t>(index) < r.size() ? r[static_cast<size_t>(index)] : -1;
}

VC_EXPORT int32_t FakeEngineStageHolders(int32_t stage) {
    // Only stages 1 to 4 are reported; any other stage gives -1.
    return stage >= 1 && stage <= 4 ? g_mostHolders[stage].load() : -1;
}

VC_EXPORT void FakeEngineRefuseRate(int32_t khz) {
    std::lock_guard<std::mutex> g(st().lock);
    // Refused rates add up until reset.
    st().refusedRates.push_back(khz);
}

VC_EXPORT const TtsPassInfo* FakeEngineLastPassInfo() { return &st().pass; }

// The pointer stays valid only until the log next changes.
VC_EXPORT const char* FakeEngineLog() { return st().log.c_str(); }

VC_EXPORT void FakeEngineClearLog() {
    std::lock_guard<std::mutex> g(st().lock);
    st().log.clear();
}

VC_EXPORT void FakeEngineSetResult(int32_t ordinal, int32_t result) {
    std::lock_guard<std::mutex> g(st().lock);
    // A second call for the same ordinal replaces the first.
    st().results[ordinal] = result;
}

VC_EXPORT void FakeEngineAddUnit(const char* text, int32_t consumed, const int16_t* pcm, int32_t samples,
                                 const lce::TtsMrkRecord* records, int32_t count) {
    Unit u;
    // A null text becomes empty; the unit's answer stays 0.
    u.text = text ? text : "";
    u.consumed = consumed;
    if (pcm && samples > 0) u.pcm.assign(pcm, pcm + samples);
    if (records && count > 0) u.records.assign(records, records + count);
    std::lock_guard<std::mutex> g(st().lock);
    st().script.push_back(std::move(u));
}

VC_EXPORT void FakeEngineAddAnswer(int32_t answer, int32_t consumed, const lce::TtsMrkRecord* records,
                                   int32_t count) {
    Unit u;
    u.consumed = consumed;
    u.answer = answer;
    if (records && count > 0) u.records.assign(records, records + count);
    std::lock_guard<std::mutex> g(st().lock);
    st().script.push_back(std::move(u));
}

VC_EXPORT void FakeEngineQueueResult(int32_t ordinal, int32_t result) {
    std::lock_guard<std::mutex> g(st().lock);
    // Queued answers for one ordinal are used first in, first out.
    st().queued[ordinal].push_back(result);
}

VC_EXPORT const char* FakeEngineText(int32_t index) {
    std::lock_guard<std::mutex> g(st().lock);
    const auto& t = st().texts;
    return index >= 0 && static_cast<size_t>(index) < t.size() ? t[static_cast<size_t>(index)].c_str() : nullptr;
}

VC_EXPORT int32_t FakeEngineLiveInstances() {
    std::lock_guard<std::mutex> g(st().lock);
    return static_cast<int32_t>(std::count(std::begin(st().used), std::end(st().used), true));
}

// Each export holds the state lock for its whole body, so record always runs under it.
#define LOCKED std::lock_guard<std::mutex> guard(st().lock)

int32_t TtsCTUnInit() {
    LOCKED;
    return record(0, 1);
}

int32_t TtsCTPassInfo(const TtsPassInfo* info) {
    LOCKED;
    // Keeps a copy for FakeEngineLastPassInfo.
    if (info) st().pass = *info;
    return record(0, 2, info);
}

int32_t TtsCTGetAboutText(char* out) {
    LOCKED;
    if (out) strcpy(out, "Fake engine");
    return record(0, 3, out);
}

int32_t TtsCTGetCapacity(int32_t* out) {
    LOCKED;
    if (out) {
        // Only the first of four capacity entries is set.
        out[0] = 1;
        out[1] = out[2] = out[3] = 0;
    }
    return record(0, 4, out);
}

int32_t TtsCTGetEngineInfo(TtsEngineInfo* out) {
    LOCKED;
    if (out) {
        *out = TtsEngineInfo{};
        strcpy(out->product, "Fake Engine");
        strcpy(out->version, "1.00");
        strcpy(out->language, "German");
        strcpy(out->variant, "Standard");
        strcpy(out->country, "Germany");
        out->one = 1;
    }
    return record(0, 5, out);
}

int32_t TtsCTSetFreq(int32_t handle, int32_t khz) {
    LOCKED;
    const auto& refused = st().refusedRates;
    // SetFreq(11) answers 0; SetFreq(16), or 11 after RefuseRate(11), answers -13 unless a result
    // is forced.
    const bool ok = (khz == 8 || khz == 10 || khz == 11 || khz == 22) &&
                    std::find(refused.begin(), refused.end(), khz) == refused.end();
    return record(ok ? 0 : -13, 6, handle, khz);
}

int32_t TtsCTGetMode(int32_t handle, int32_t* volume, int32_t* speaker, int32_t* speed, int32_t* pitch,
                     int32_t* silence, int32_t* readMode) {
    LOCKED;
    const TtsSpeechSettings& m = st().mode;
    // Nothing is written unless all six pointers are given, but the call is still logged.
    if (volume && speaker && speed && pitch && silence && readMode) {
        *volume = m.volume;
        *speaker = m.speaker;
        *speed = m.speed;
        *pitch = m.pitch;
        *silence = m.silence;
        *readMode = m.readMode;
    }
    return record(0, 7, handle, volume, speaker, speed, pitch, silence, readMode);
}

int32_t TtsCTSetMode(int32_t handle, int32_t volume, int32_t speaker, int32_t speed, int32_t pitch, int32_t silence,
                     int32_t readMode) {
    LOCKED;
    const int32_t r = record(0, 8, handle, volume, speaker, speed, pitch, silence, readMode);
    // Settings are kept only on a 0 answer, so a forced failure leaves the previous ones.
    if (r == 0) st().mode = TtsSpeechSettings{volume, speaker, speed, pitch, silence, readMode};
    return r;
}

int32_t TtsCTSetMrkMode(int32_t handle, int32_t mask) {
    LOCKED;
    return record(0, 9, handle, mask);
}

int32_t TtsCTGetMrkRecords(int32_t handle, TtsMrkRequest* request, int32_t* count) {
    LOCKED;
    const int32_t r = record(0, 10, handle, request, count);
    if (r == 0 && request && request->records && count) {
        const auto& recs = st().current.records;
        // With 2 records and a capacity of 1, one record is copied and *count becomes 1; a
        // negative capacity copies none.
        const int32_t n = std::min<int32_t>(*count, static_cast<int32_t>(recs.size()));
        std::copy_n(recs.begin(), std::max(n, 0), request->records);
        *count = std::max(n, 0);
    }
    return r;
}

int32_t TtsCTGetMrkNo(int32_t handle, int32_t* count) {
    LOCKED;
    // The count is written before the answer is chosen, so a forced failure still reports it.
    if (count) *count = static_cast<int32_t>(st().current.records.size());
    return record(0, 11, handle, count);
}

int32_t TtsCTSelectVoiceFont(int32_t handle, int32_t index) {
    LOCKED;
    return record(0, 12, handle, index);
}

int32_t TtsCTSelectPP(int32_t handle, int32_t index) {
    LOCKED;
    return record(0, 13, handle, index);
}

int32_t TtsCTCreateInstance(int32_t* handle, int32_t dictEngineA, int32_t dictEngineB) {
    LOCKED;
    int32_t slot = -1;
    for (int32_t i = 0; i < 64 && slot < 0; ++i)
        if (!st().used[i]) slot = i;
    // With no free slot the answer is -26 and *handle becomes -1. A forced failure also gives -1
    // and takes no slot.
    const int32_t r = record(slot < 0 ? -26 : 0, 14, handle, dictEngineA, dictEngineB);
    if (handle) *handle = r == 0 ? slot : -1;
    if (r == 0 && slot >= 0) st().used[slot] = true;
    return r;
}

int32_t TtsCTDeleteInstance(int32_t handle) {
    LOCKED;
    // -1 answers 0 and frees nothing; any other handle that is not live answers -14.
    const int32_t r = record(handle == -1 || validHandle(handle) ? 0 : -14, 15, handle);
    if (r == 0 && validHandle(handle)) st().used[handle] = false;
    return r;
}

int32_t TtsCTSetSynthRange(int32_t handle, int32_t start, int32_t end) {
    LOCKED;
    return record(0, 16, handle, start, end);
}

int32_t TtsCTTsCheckWord(const char* word, char* out, int32_t* length) {
    LOCKED;
    return record(0, 17, word, out, length);
}

int32_t TtsCTGetIPASymbols(lce::TtsIpaSymbols* out, int16_t* ipa, char* text) {
    LOCKED;
    return record(0, 19, out, ipa, text);
}

int32_t TtsCTHT2HTP(int32_t handle, const char* text, int32_t* textLength, char* out, int32_t* length, int32_t flag) {
    LOCKED;
    return record(0, 20, handle, text, textLength, out, length, flag);
}

int32_t TtsCTHTP2IPA(const char* htp, int16_t* ipa, int32_t maximum, int32_t* count) {
    LOCKED;
    // Like the real engine: the list is ended by a 0 after `maximum` codes.
    if (ipa && maximum > 0) {
        // The list therefore needs room for maximum + 1 codes.
        std::fill_n(ipa, maximum, static_cast<int16_t>(7));
        ipa[maximum] = 0;
        if (count) *count = maximum;
    }
    return record(0, 21, htp, ipa, maximum, count);
}

int32_t TtsCTIPA2HTP(const int16_t* ipa, char* htp, int32_t maximum, int32_t* length) {
    LOCKED;
    return record(0, 22, ipa, htp, maximum, length);
}

int32_t TtsCTConvEscCmdToEsc(int32_t a, int32_t b, int32_t c) {
    LOCKED;
    return record(0, 23, a, b, c);
}

// The current unit's text stands for its transcription.
int32_t TtsCTLpGenG2PStr(int32_t handle, int32_t mode, int32_t unused, char* out, int32_t* length) {
    LOCKED;
    const int32_t r = record(0, 24, handle, mode, unused, out, length);
    if (r == 0 && out && length && *length >= 0) {
        const std::string& t = st().current.text;
        // The copy is cut at *length and gets no terminating 0.
        const size_t n = std::min(t.size(), static_cast<size_t>(*length));
        std::copy_n(t.begin(), n, out);
        *length = static_cast<int32_t>(n);
    }
    return r;
}

int32_t TtsCTUnicodeToTtsCode(const char16_t* text, int32_t length, char* out, int32_t mode, lce::TtsSegMap* map,
                              int32_t unused) {
    LOCKED;
    return record(0, 25, text, length, out, mode, map, unused);
}

int32_t TtsCTTtsCodeToUnicode(const char* text, int32_t length, char16_t* out, int32_t mode, lce::TtsSegMap* map,
                              int32_t unused) {
    LOCKED;
    return record(0, 26, text, length, out, mode, map, unused);
}

// The next scripted unit becomes current: 0 with the bytes it consumed;
// without one, 9 (more text) or, for type 3, 10 (end of text).
int32_t TtsCTGetTtsUnit(int32_t handle, char* text, int32_t type, int32_t* length) {
    StageCall stage(1);
    LOCKED;
    State& s = st();
    int32_t normal;
    // The text is recorded before *length is overwritten with the unit's consumed count.
    if (text && length && *length > 0 && type != 3) s.texts.emplace_back(text, static_cast<size_t>(*length));
    if (type < 1 || type > 3) {
        // A type outside 1 to 3 leaves the script untouched.
        normal = -39;
    } else if (!s.script.empty()) {
        s.current = std::move(s.script.front());
        s.script.pop_front();
        if (length) *length = s.current.consumed;
        normal = s.current.answer;
    } else {
        normal = type == 3 ? 10 : 9;
    }
    return record(normal, 27, handle, text, type, length);
}

// The current unit's PCM, at most *samples per call; 0 samples at its end.
int32_t TtsCTGetPcmData(int32_t handle, int16_t* buffer, int32_t* samples) {
    // The wait sits before LOCKED, so a held PCM call does not block other exports on the state
    // lock.
    StageCall stage(4);
    {
        Gate& g = gate();
        std::unique_lock<std::mutex> l(g.lock);
        ++g.waiting;
        // Wakes FakeEngineAwaitHeld, which waits for waiting to be above 0.
        g.changed.notify_all();
        g.changed.wait(l, [&] { return !g.closed; });
        --g.waiting;
    }
    LOCKED;
    const int32_t r = record(0, 28, handle, buffer, samples);
    // The request is recorded even when the answer is forced.
    if (samples) st().pcmRequests.push_back(*samples);
    if (r != 0 || !samples || !buffer) return r;
    Unit& u = st().current;
    const size_t left = u.pcm.size() - u.pcmPos;
    // With 5 samples, a request of 3 copies 3; then 8 copies the last 2; then 0. A negative
    // request copies none.
    const size_t n = std::min(left, static_cast<size_t>(std::max(*samples, 0)));
    std::copy_n(u.pcm.begin() + static_cast<std::ptrdiff_t>(u.pcmPos), n, buffer);
    u.pcmPos += n;
    *samples = static_cast<int32_t>(n);
    return r;
}

int32_t TtsCTGetLipSync(int16_t phoneme, int16_t* out) {
    LOCKED;
    // The phoneme is widened so the log shows it as a number.
    return record(0, 29, static_cast<int32_t>(phoneme), out);
}

int32_t TtsCTSetDefParm(int32_t handle) {
    LOCKED;
    return record(0, 30, handle);
}

int32_t TtsCTSetVoiceMode(int32_t handle, TtsVoiceMode* mode) {
    LOCKED;
    return record(0, 31, handle, mode);
}

int32_t TtsCTGetVoiceMode(int32_t handle, TtsVoiceMode* mode) {
    LOCKED;
    return record(0, 32, handle, mode);
}

// Like a text unit: the next scripted unit becomes current, consuming its
// bytes of the string.
int32_t TtsCTSpeakPhonetic(int32_t handle, const char* text, int32_t* length) {
    StageCall stage(2);
    LOCKED;
    const int32_t r = record(0, 33, handle, text, length);
    State& s = st();
    if (r == 0 && !s.script.empty()) {
        s.current = std::move(s.script.front());
        s.script.pop_front();
        // Only a positive consumed count overwrites *length; the answer is 0 unless forced, not
        // the unit's own answer.
        if (length && s.current.consumed > 0) *length = s.current.consumed;
    }
    return r;
}

int32_t TtsCTProsodyHndl(int32_t handle) {
    StageCall stage(2);
    LOCKED;
    return record(0, 34, handle);
}

int32_t TtsCTLingProcess(int32_t handle) {
    StageCall stage(2);
    LOCKED;
    return record(0, 35, handle);
}

int32_t TtsCTRemoveAllDctEntries() {
    LOCKED;
    return record(0, 36);
}

int32_t TtsCTGetLoadedPP(int32_t handle, int32_t* index) {
    LOCKED;
    // Always reports index 0.
    if (index) *index = 0;
    return record(0, 37, handle, index);
}

}  // extern "C"

// The engine's own table; 37 left out where a test wants an engine without it.
#ifdef FAKE_NO_37
VC_MODULE_EXPORTS(VC_LCE_ENGINE_ORDINALS)
#else
VC_MODULE_EXPORTS(VC_LCE_ENGINE_ORDINALS, VC_ORDINAL(37, TtsCTGetLoadedPP))
#endif
