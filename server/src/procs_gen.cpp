// Generation, playback control and markers: buffer generation for the
// client, the player's chunks, phonetic speaking, stop, pause and resume
// with their callbacks, the instance events and the marker records.
#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "procs_common.h"
#include "server/call_client.h"
#include "server/inst_state.h"

namespace svrproc {

namespace {

using vcrpc::CallContext;
using Records = std::vector<TtsServMrkRecord>;

// A generation step failing with a code below this one is answered as kErrGeneral by genPcmBuf. A
// stop seen by a later piece is recorded as this code.
constexpr int32_t kErrEndOfData = -100;
constexpr int32_t kErrNoText = -21;
constexpr int32_t kErrBadState = -22;
constexpr int32_t kErrNoEngineSelected = -31;
constexpr int32_t kErrNoChunkItems = -200;
constexpr int32_t kErrNoRecords = -1;
constexpr int32_t kLastMarkerBlock = 111;
// A count of this value in the marker calls asks for the pending records, which are then taken and
// counted, instead of the current chunk's records.
constexpr int32_t kAllPending = 7777;
// Buffer calls accept a capacity from this value up to kTtsPcmChunkElements; any other capacity is
// refused before the engine runs.
constexpr int32_t kCapacityMin = 1000;
// Stop waits at most this long for the instance's event and then answers 0 whether or not the
// event came.
constexpr int32_t kEventWaitMs = 1000;
constexpr const char* kInstanceModule = "TTS Instance";

// Records the error under the given module only when the code is non-zero and the instance has
// error info. The code is returned unchanged either way.
int32_t recordAs(CClientInst& inst, int32_t code, const char* module) {
    if (code != 0 && inst.ErrorInfo()) inst.ErrorInfo()->SetError(code, module);
    return code;
}

// False when it is not done within the call wait.
bool pollEvery10ms(const std::function<bool()>& done) {
    // The deadline is fixed once from callWait(). A condition that already holds returns true at
    // once, without sleeping.
    const auto until = std::chrono::steady_clock::now() + callWait();
    while (!done()) {
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// The reply carries the output bytes one per element and zeros after them;
// the bytes were written in place, so only the rest is cleared.
void clearAfter(TtsPcmChunk* chunk, int32_t count) {
    // The count is clamped, so a negative result (an error code passed on by the PCM calls) clears
    // the whole chunk, and one above the chunk's size clears nothing. For example, 1500 keeps
    // elements 0..1499 and zeroes the rest.
    std::fill(chunk->samples + std::clamp<int32_t>(count, 0, kTtsPcmChunkElements), std::end(chunk->samples),
              int16_t{0});
}

// Clears the generating flag on every way out.
struct Generating {
    CClientInst& inst;
    // Set on construction and cleared by the destructor. Stop polls this flag to learn when a
    // buffer generation has left the engine.
    explicit Generating(CClientInst& i) : inst(i) { inst.SetGenerating(true); }
    ~Generating() { inst.SetGenerating(false); }
};

// The section entered by this call, left on every way out. Entering
// waits at most the call wait (false: answer busy).
struct Section {
    // Null means the section was never entered. This makes leave() do nothing and makes it safe to
    // call more than once, as fail and then the destructor both do.
    CClientInst* inst = nullptr;
    bool enter(const CallContext& c, CClientInst& i) {
        if (!enterSectionFor(c, i)) return false;
        inst = &i;
        return true;
    }
    void leave() {
        if (inst) inst->LeaveSection();
        inst = nullptr;
    }
    ~Section() { leave(); }
};

// ---- buffer generation ----

// The client of the call: its callbacks run on the calling connection.
class ConnectionClient : public ICallClient {
public:
    ConnectionClient(CallContext& c, int32_t id) : c_(c), id_(id) {}
    // Each output callback goes back over the calling connection. It answers the client's value,
    // or kErrGeneral when the callback could not be made.
    int32_t StopOutput(int32_t flag) override { return answer(vcrpc::callback<svrif::TtsCliStopOutput>(c_, id_, flag)); }
    int32_t PauseOutput(int32_t flag) override {
        return answer(vcrpc::callback<svrif::TtsCliPauseOutput>(c_, id_, flag));
    }
    int32_t ResumeOutput(int32_t flag) override {
        return answer(vcrpc::callback<svrif::TtsCliResumeOutput>(c_, id_, flag));
    }
    int32_t Notify(const TtsNotifyTable& window, const TtsNotifyTable& callback, int32_t event, int32_t message,
                   int32_t wparam, int32_t lparam) override {
        const vcrpc::Result r =
            vcrpc::callback<svrif::TtsCliNotify>(c_, id_, window, callback, event, message, wparam, lparam);
        // Only whether the notification was delivered counts; the client's own value is dropped.
        return r ? 0 : kErrGeneral;
    }
    int32_t SetBreakPos(int32_t breakType, int32_t position) override {
        return answer(vcrpc::callback<svrif::TtsCliSetBreakPos>(c_, id_, breakType, position));
    }
    int32_t GetPlayPos() override { return answer(vcrpc::callback<svrif::TtsCliGetPlayPos>(c_, id_)); }

private:
    // A client that has gone answers a failure.
    static int32_t answer(const vcrpc::Result& r) { return r ? r.value : kErrGeneral; }
    CallContext& c_;
    int32_t id_;
};


// Order of steps: the server check, then the capacity, then the instance. Next come the text and
// status checks, then the section and the turn. Only then does the engine generate, with this
// connection bound for its callbacks.
int32_t genPcmBuf(CallContext& c, int32_t id, const char* text, int32_t length, int32_t format, int32_t textMode,
                  int32_t capacity, TtsPcmChunk* chunk, int32_t* byteCount, int32_t* lastChunk) {
    Target t;
    if (int32_t r = checkS(t)) return r;
    // The chunk carries at most 4200 bytes.
    if (capacity < kCapacityMin || capacity > kTtsPcmChunkElements) return kErrValue;
    if (int32_t r = checkI(t, c, id)) return r;
    CClientInst& inst = *t.inst;
    // Every failure after the instance is known goes through here. It leaves the section first,
    // records the code and returns the instance to idle. It also answers kErrNoEngine as
    // kErrNoEngineSelected, and engine codes below kErrEndOfData as kErrGeneral.
    auto fail = [&](int32_t code, Section& section) {
        section.leave();
        record(inst, code);
        inst.SetStatus(M_SYSTEM_IDLE);
        if (code == kErrNoEngine) return kErrNoEngineSelected;
        return code < kErrEndOfData ? kErrGeneral : code;
    };
    Section section;
    // The section is not yet entered, so fail's leave does nothing here.
    if (inst.TtsInstGetEngine() <= 0) return fail(kErrNoEngineSelected, section);
    if (length <= 0 || !text) return fail(kErrNoText, section);
    const int32_t status = inst.TtsInstGetStatus();
    // A busy instance is refused before waiting for the section, and this refusal is not recorded.
    if (status != M_SYSTEM_IDLE && status != M_SYSTEM_GENNOTEXT) return kErrBusy;
    if (!section.enter(c, inst)) return kErrBusy;
    const Turn turn = waitTurn(inst);
    if (!turn) return kErrBusy;
    // A generation left finished but not exited (GENNOTEXT) is ended here so a new one can start.
    // The status is read again because it may have changed while this call waited.
    if (inst.TtsInstGetStatus() == M_SYSTEM_GENNOTEXT) {
        inst.TtsInstExitGenBuf();
        inst.SetStatus(M_SYSTEM_IDLE);
    }
    // Checked again after the wait: another call may have started work in the meantime.
    if (!idle(inst)) return kErrBusy;

    Generating generating(inst);
    ConnectionClient client(c, id);
    CCallClientScope bound(&client);
    // Clears a stop left from an earlier generation. Otherwise nextPiece would end this new one at
    // once.
    inst.RequestStop(false);
    TraceOutput("TtsGenPcmBuf: Before checking text mode", kTraceDebug, id);
    inst.TtsInstSetRealTextMode(textMode);
    *byteCount = 0;
    int32_t start = 0, offset = 0;
    // The engine reports through offset how far it read. The loop below uses that to skip text it
    // cannot speak.
    int32_t r = inst.TtsGenPcmBuf(text, length, format, textMode, capacity, chunk->samples, byteCount, &offset,
                                  lastChunk);
    // A text opening with what the engine cannot speak: go on from where it
    // stopped reading.
    while (r == kErrNoText && offset > 0 && offset < length - start) {
        // For example, with length 100, a first result of kErrNoText with offset 10 retries on the
        // last 90 bytes. The loop ends on success, on another error, on offset 0, or when offset
        // reaches the rest of the text.
        start += offset;
        offset = 0;
        r = inst.TtsGenPcmBuf(text + start, length - start, format, textMode, capacity, chunk->samples, byteCount,
                              &offset, lastChunk);
    }
    if (r != 0) {
        // On failure the reply carries no samples at all.
        clearAfter(chunk, 0);
        return fail(r, section);
    }
    clearAfter(chunk, *byteCount);
    return 0;
}

// One piece of a generation after its first, into a reply's chunk or
// bytes: the byte count in *byteCount.
template <class Out>
int32_t nextPiece(CallContext& c, int32_t id, int32_t capacity, Out* out, int32_t format, int32_t* byteCount,
                  int32_t* lastChunk) {
    Target t;
    if (int32_t r = checkSE(t, c, id)) return r;
    CClientInst& inst = *t.inst;
    // An idle instance has no generation to continue.
    if (idle(inst)) return kErrNoText;
    Section section;
    if (!section.enter(c, inst)) return kErrBusy;
    const Turn turn = waitTurn(inst);
    if (!turn) return kErrBusy;
    // The instance may have been removed while this call waited for the section and the turn.
    if (!t.sys->HasInstance(id)) return kErrUnknownId;
    // A stop that came while this call waited for the section ends it.
    if (inst.StopRequested()) return record(inst, kErrEndOfData);
    const int32_t status = inst.TtsInstGetStatus();
    // A finished generation answers its end, as the instance reports it, until a new generation or
    // a stop exits it.
    if (status == M_SYSTEM_GENNOTEXT) return inst.EndOfGeneration();
    // Only a running buffer generation or a plain generation can give a next piece.
    if (status != M_SYSTEM_GENBUF && status != M_SYSTEM_GENERATE) return kErrNoText;
    // The chunk carries at most 4200 bytes.
    if (capacity < kCapacityMin || capacity > kTtsPcmChunkElements) return record(inst, kErrBadArg);

    Generating generating(inst);
    ConnectionClient client(c, id);
    CCallClientScope bound(&client);
    const int32_t r = inst.TtsGenNextPcmBuf(capacity, out, format, byteCount, lastChunk);
    // Any failure, including the engine's own end of data, marks the generation finished. The next
    // call then answers EndOfGeneration, and genPcmBuf or genPhonString exit it.
    if (r != 0) inst.SetStatus(M_SYSTEM_GENNOTEXT);
    return r;
}

int32_t genNextPcmBuf(CallContext& c, int32_t id, int32_t capacity, TtsPcmChunk* chunk, int32_t format,
                      int32_t* byteCount, int32_t* lastChunk) {
    // On failure the reply is cleared entirely, whatever byteCount says.
    const int32_t r = nextPiece(c, id, capacity, chunk->samples, format, byteCount, lastChunk);
    clearAfter(chunk, r == 0 ? *byteCount : 0);
    return r;
}

// The pieces a client would otherwise ask for one call each, with what
// each call does (its checks, a stop seen between two, its callbacks), so
// that the bytes, markers and notifications are theirs; only the round
// trips are saved.
int32_t genNextPcmPieces(CallContext& c, int32_t id, int32_t capacity, int32_t format, uint8_t* bytes,
                         int32_t* byteCount, int32_t* lastChunk) {
    int32_t used = 0, r = 0;
    // Each piece asks for at most kTtsPcmPiece bytes, so a capacity of two and a half pieces makes
    // three calls, the last asking for half a piece. The loop stops at the first piece that does
    // not answer 0.
    for (int32_t rest = capacity; rest > 0 && r == 0; rest -= svrif::kTtsPcmPiece) {
        const int32_t asked = std::min(rest, svrif::kTtsPcmPiece);
        int32_t n = 0;
        *lastChunk = 0;
        r = nextPiece(c, id, asked, bytes + used, format, &n, lastChunk);
        // Each piece's count is clamped to what it was asked for, so bytes never go past the space
        // given to that piece.
        if (r == 0) used += std::clamp(n, 0, asked);
    }
    *byteCount = used;
    return r;
}

int32_t appendText(CallContext& c, int32_t id, const char* text, int32_t length) {
    Target t;
    if (int32_t r = checkSI(t, c, id)) return r;
    // Empty or negative text is recorded as kErrNoText; the engine is not called.
    if (length <= 0) return record(*t.inst, kErrNoText);
    return record(*t.inst, t.inst->TtsInstAppendText(text, length));
}

// ---- markers ----

int32_t takePending(CClientInst& inst, int32_t* count, Records* out, int32_t* pcmBase) {
    // Nothing pending answers kErrNoRecords with a count of 0, and that code is not recorded.
    const int32_t n = inst.GetMrkCount();
    out->clear();
    if (n <= 0) {
        *count = 0;
        return kErrNoRecords;
    }
    out->resize(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) inst.ConvertPendingRecord(&(*out)[static_cast<size_t>(i)], i);
    *count = n;
    if (pcmBase) *pcmBase = inst.GetMrkPcmBase();
    // The pending count is reset after the copy, so the next take gets only records added since.
    inst.ResetMrkCount();
    return 0;
}

template <class Fill>
int32_t chunkRecords(CClientInst& inst, int32_t* count, Records* out, int32_t none, Fill fill) {
    // A negative record count is answered as 0, and the `none` code is recorded on the instance.
    const int32_t n = inst.GetChunkRecordCount();
    out->clear();
    *count = std::max(n, 0);
    if (n <= 0) return record(inst, none);
    out->resize(static_cast<size_t>(n));
    // `fill` converts the record at each index. The callers choose the player's or the chunk's
    // conversion and, for the latter, the divisor.
    for (int32_t i = 0; i < n; ++i) fill(&(*out)[static_cast<size_t>(i)], i);
    return 0;
}

// Bytes per output sample of a sample format.
int32_t formatDivisor(int32_t format) { return format == 0 || format == 4 ? 1 : 2; }

// ---- stop, pause, resume ----

// S, I, then the operation with the caller's callbacks bound.
template <class F>
int32_t withClient(CallContext& c, int32_t id, F f) {
    // The caller's callbacks are bound only while `f` runs; the scope ends when withClient
    // returns.
    Target t;
    if (int32_t r = checkSI(t, c, id)) return r;
    ConnectionClient client(c, id);
    CCallClientScope scope(&client);
    return f(*t.inst, client);
}

bool speaking(CClientInst& inst) {
    const int32_t s = inst.TtsInstGetStatus();
    return s == M_SYSTEM_SPEAK || s == M_SYSTEM_PAUSE;
}

int32_t stopSpeech(CallContext& c, int32_t id, int32_t flag) {
    // What stop does depends on the status. Idle needs nothing. A buffer generation is ended
    // inside the section. A plain generation is flagged and given time to end. Speech or a pause
    // is stopped by the client, and the stop then waits for the stop event.
    return withClient(c, id, [&](CClientInst& inst, ConnectionClient& client) -> int32_t {
        switch (inst.TtsInstGetStatus()) {
        case M_SYSTEM_IDLE: return 0;
        case M_SYSTEM_GENBUF:
        case M_SYSTEM_GENNOTEXT: {
            if (inst.Generating())
                TraceOutput("StopSpeech: Waiting end of generating current PCM buffer ", kTraceDebug, id);
            // Set in any case: a call waiting for the section ends at once.
            inst.RequestStop(true);
            // Waits for the current piece to leave the engine. If it does not within the call
            // wait, the answer is busy and the stop request stays set.
            if (!pollEvery10ms([&] { return !inst.Generating(); })) return kErrBusy;
            TraceOutput("StopSpeech: Exit generating PCM buffer", kTraceDebug, id);
            // Ended inside the section, so no next chunk runs beside it.
            Section section;
            if (!section.enter(c, inst)) return kErrBusy;
            const Turn turn = waitTurn(inst);
            if (!turn) return kErrBusy;
            // The status is read again after the waits, since the generation may already have
            // ended or been exited.
            const int32_t s = inst.TtsInstGetStatus();
            if (s == M_SYSTEM_GENBUF || s == M_SYSTEM_GENNOTEXT || s == M_SYSTEM_GENERATE) {
                inst.TtsInstExitGenBuf();
                inst.SetStatus(M_SYSTEM_IDLE);
            }
            return 0;
        }
        case M_SYSTEM_GENERATE:
            // The stop is requested before the status changes. The wait below then gives the
            // generation up to kEventWaitMs to signal the PCM event.
            inst.RequestStop(true);
            inst.SetStatus(M_SYSTEM_STOPPED);
            inst.PcmEvent().wait(kEventWaitMs);
            return 0;
        case M_SYSTEM_SPEAK:
        case M_SYSTEM_PAUSE:
            // A failure to stop the client's output is recorded and answered, and the wait is
            // skipped.
            if (int32_t r = client.StopOutput(flag)) return record(inst, r);
            // TtsServSetStopEvent, below, sets this event after making the instance idle.
            inst.StopEvent().wait(kEventWaitMs);
            return 0;
        default: return record(inst, kErrBadState);
        }
    });
}

int32_t stopSpeechEx(CallContext& c, int32_t id, int32_t unitKind, int32_t count) {
    return withClient(c, id, [&](CClientInst& inst, ConnectionClient&) -> int32_t {
        // Refused unless speech is playing or paused; the error is recorded under the instance
        // module.
        if (!speaking(inst)) return recordAs(inst, kErrBadState, kInstanceModule);
        if (int32_t r = inst.StopSpeechEx(unitKind, count)) return record(inst, r);
        // A stop by units may leave a buffer generation running; it is exited here.
        if (inst.TtsInstGetStatus() == M_SYSTEM_GENBUF) {
            inst.TtsInstExitGenBuf();
            inst.SetStatus(M_SYSTEM_IDLE);
        }
        return 0;
    });
}

int32_t pauseSpeech(CallContext& c, int32_t id, int32_t flag) {
    return withClient(c, id, [&](CClientInst& inst, ConnectionClient& client) -> int32_t {
        // The moment is taken before the status check. The pause is later applied only against
        // this moment.
        const CClientInstStatus::Moment noted = inst.StatusGuard().Now();
        if (inst.TtsInstGetStatus() != M_SYSTEM_SPEAK) return record(inst, kErrBadState);
        if (int32_t r = client.PauseOutput(flag)) return record(inst, r);
        // The speech may have ended while the client paused its output.
        if (!inst.StatusGuard().SetPlayingFor(M_SYSTEM_PAUSE, noted)) return record(inst, kErrBadState);
        return 0;
    });
}

int32_t pauseSpeechEx(CallContext& c, int32_t id, int32_t flag, int32_t unitKind, int32_t count) {
    return withClient(c, id, [&](CClientInst& inst, ConnectionClient& client) -> int32_t {
        if (inst.TtsInstGetStatus() != M_SYSTEM_SPEAK) return recordAs(inst, kErrBadState, kInstanceModule);
        // With no unit kind the pause is the client's alone, and its result is answered
        // unrecorded.
        if (unitKind == kUnitKindNone) return client.PauseOutput(flag);
        // The count and the unit kind are checked only for a pause by units. A bad value answers
        // kErrValue, unrecorded.
        if (count < 0 || unitKind < 0 || unitKind > kUnitKindBookmark) return kErrValue;
        return record(inst, inst.PauseSpeechEx(unitKind, count));
    });
}

int32_t resumeSpeech(CallContext& c, int32_t id, int32_t flag) {
    return withClient(c, id, [&](CClientInst& inst, ConnectionClient& client) -> int32_t {
        const CClientInstStatus::Moment noted = inst.StatusGuard().Now();
        if (inst.TtsInstGetStatus() != M_SYSTEM_PAUSE) return record(inst, kErrBadState);
        // The engine is resumed before the client's output. A failure of the client's resume is
        // recorded.
        inst.TtsInstResumeSpeech();
        if (int32_t r = client.ResumeOutput(flag)) return record(inst, r);
        // Speaking again, so that a later pause is accepted; not when the
        // speech ended meanwhile.
        inst.StatusGuard().SetPlayingFor(M_SYSTEM_SPEAK, noted);
        return 0;
    });
}

int32_t resumeSpeechEx(CallContext& c, int32_t id, int32_t flag, int32_t type, int32_t unitKind, int32_t count) {
    return withClient(c, id, [&](CClientInst& inst, ConnectionClient& client) -> int32_t {
        if (!speaking(inst)) return record(inst, kErrBadState);
        // The client's output is paused while the engine moves its resume point.
        if (int32_t r = client.PauseOutput(flag)) return record(inst, r);
        const int32_t r = inst.ResumeSpeechEx(type, unitKind, count);
        // When the engine fails, the client's output is resumed. The failure is recorded only if
        // that resume fails too. The engine's code is answered in either case.
        if (r != 0 && client.ResumeOutput(flag) != 0) return record(inst, r);
        return r;
    });
}

// ---- the player's chunks and phonetic speaking ----

// The player's chunks: the samples (as many as the result counts) are
// written in place, the rest of the reply is cleared.
int32_t getPcmData(CallContext& c, int32_t id, int32_t wanted, TtsPcmChunk* chunk, int32_t* count, int32_t width,
                   int32_t type) {
    // n is the engine's result: negative for an error, which is recorded, else the count used to
    // clear the rest of the chunk.
    const int32_t n = withClient(c, id, [&](CClientInst& inst, ConnectionClient&) -> int32_t {
        const Turn turn = waitTurn(inst);
        if (!turn) return kErrBusy;
        Generating generating(inst);
        const int32_t r = inst.TtsInstGetPcmData(wanted, chunk->samples, count, width, type);
        return r < 0 ? record(inst, r) : r;
    });
    clearAfter(chunk, n);
    return n;
}

int32_t getNextPcmData(CallContext& c, int32_t id, int32_t wanted, TtsPcmChunk* chunk, int32_t* count,
                       int32_t* lastChunk, int32_t width, int32_t type) {
    const int32_t n = withClient(c, id, [&](CClientInst& inst, ConnectionClient&) -> int32_t {
        const Turn turn = waitTurn(inst);
        if (!turn) return kErrBusy;
        Generating generating(inst);
        const int32_t r = inst.TtsInstGetNextPcmData(wanted, chunk->samples, count, lastChunk, width, type);
        // The end of the data is the normal last answer and is not recorded.
        if (r == kErrEndOfData) return r;
        return r < 0 ? record(inst, r) : r;
    });
    clearAfter(chunk, n);
    return n;
}

int32_t genPhonString(CallContext& c, int32_t id, const char* text, int32_t length, int32_t flags, char* out,
                      int32_t kind, int32_t* outLength) {
    Target t;
    if (int32_t r = checkSE(t, c, id)) return r;
    CClientInst& inst = *t.inst;
    // A finished buffer generation is exited first, so phonetic generation can start from idle.
    if (inst.TtsInstGetStatus() == M_SYSTEM_GENNOTEXT) {
        inst.TtsInstExitGenBuf();
        inst.SetStatus(M_SYSTEM_IDLE);
    }
    if (!idle(inst)) return kErrBusy;
    Section section;
    if (!section.enter(c, inst)) return kErrBusy;
    const Turn turn = waitTurn(inst);
    // The instance is checked for idle again after the wait, since another call may have started
    // work.
    if (!turn || !idle(inst)) return kErrBusy;
    if (int32_t r = inst.TtsInstGenPhonString(text, length, flags, out, kind, outLength)) {
        record(inst, r);
        // A failed phonetic generation leaves the instance idle.
        inst.SetStatus(M_SYSTEM_IDLE);
        return r;
    }
    return 0;
}

}  // namespace

void registerGenerationProcedures(svrif::ServerTable& table) {
    using namespace svrif;
    on<TtsServAppendText>(table, "TtsServAppendText", appendText);
    on<TtsServGenPcmBuf>(table, "TtsServGenPcmBuf", genPcmBuf);
    on<TtsServGenNextPcmBuf>(table, "TtsServGenNextPcmBuf", genNextPcmBuf);
    on<TtsServGenNextPcmPieces>(table, "TtsServGenNextPcmPieces", genNextPcmPieces);

    on<TtsServGetMrkData>(table, "TtsServGetMrkData",
                          [](CallContext& c, int32_t id, int32_t* count, Records* out, int32_t* pcmBase) -> int32_t {
                              Target t;
                              // Only the instance is checked here, not the server.
                              if (int32_t r = checkI(t, c, id)) return r;
                              CClientInst& inst = *t.inst;
                              if (*count == kAllPending) return takePending(inst, count, out, pcmBase);
                              const int32_t r = chunkRecords(inst, count, out, kErrNoChunkItems,
                                                             [&](TtsServMrkRecord* rec, int32_t i) {
                                                                 inst.ConvertPlayerRecord(rec, i);
                                                             });
                              // The PCM base is set only when records were given.
                              if (r == 0) *pcmBase = inst.GetMrkPcmBase();
                              return r;
                          });
    on<TtsServDumpMrkInfo>(table, "TtsServDumpMrkInfo",
                           [](CallContext& c, int32_t id, int32_t* count, Records* out, int32_t divisor) -> int32_t {
                               Target t;
                               if (int32_t r = checkI(t, c, id)) return r;
                               CClientInst& inst = *t.inst;
                               return chunkRecords(inst, count, out, kErrNoChunkItems,
                                                   [&](TtsServMrkRecord* rec, int32_t i) {
                                                       inst.ConvertChunkRecord(rec, i, divisor);
                                                   });
                           });
    on<TtsServGetMrkRecords>(
        table, "TtsServGetMrkRecords", [](CallContext& c, int32_t id, int32_t* count, Records* out, int32_t* pcmPos) {
            Target t;
            if (int32_t r = checkSI(t, c, id)) return r;
            CClientInst& inst = *t.inst;
            // The pending records do not carry a PCM base here.
            if (*count == kAllPending) return takePending(inst, count, out, nullptr);
            // The chunk's records are converted with the divisor of the instance's sample format.
            const int32_t divisor = formatDivisor(inst.GetSampleFormat());
            if (int32_t r = chunkRecords(inst, count, out, kErrNoRecords, [&](TtsServMrkRecord* rec, int32_t i) {
                    inst.ConvertChunkRecord(rec, i, divisor);
                }))
                return r;
            *pcmPos = inst.GetPcmPos();
            // When the chunk is the last marker block, the flag is cleared and reported once,
            // recorded as kLastMarkerBlock, after the records and position are filled.
            if (!inst.GetLastMrkBlock()) return 0;
            inst.ClearLastMrkBlock();
            return record(inst, kLastMarkerBlock);
        });

    on<TtsServSetSpeakInput>(table, "TtsServSetSpeakInput",
                             [](CallContext& c, int32_t id, const char* text, int32_t device, int32_t length,
                                int32_t type) -> int32_t {
                                 Target t;
                                 if (int32_t r = checkSI(t, c, id)) return r;
                                 const Turn turn = waitTurn(*t.inst);
                                 if (!turn) return kErrBusy;
                                 const int32_t r = t.inst->TtsInstSetSpeakInput(device, text, length, type);
                                 // The speech state is started only when the input was accepted.
                                 if (r == 0) t.inst->StatusGuard().BeginSpeech();
                                 return record(*t.inst, r);
                             });
    on<TtsServGetPcmData>(table, "TtsServGetPcmData", getPcmData);
    on<TtsServGetNextPcmData>(table, "TtsServGetNextPcmData", getNextPcmData);
    on<TtsServGetPhonPcmData>(table, "TtsServGetPhonPcmData",
                              [](CallContext& c, int32_t id, int32_t wanted, TtsPcmChunk* chunk) -> int32_t {
                                  // Only the samples returned are filled; the rest stays zero.
                                  std::fill(std::begin(chunk->samples), std::end(chunk->samples), int16_t{0});
                                  Target t;
                                  if (int32_t r = checkI(t, c, id)) return r;
                                  const Turn turn = waitTurn(*t.inst);
                                  if (!turn) return kErrBusy;
                                  const int32_t r = t.inst->TtsInstGetPhonPcmData(wanted, chunk->samples);
                                  return r < 0 ? record(*t.inst, r) : r;
                              });
    on<TtsServSpeakPhonString>(table, "TtsServSpeakPhonString", [](CallContext& c, int32_t id) -> int32_t {
        return withClient(c, id, [](CClientInst& inst, ConnectionClient&) {
            const Turn turn = waitTurn(inst);
            return turn ? inst.TtsInstSpeakPhonString() : kErrBusy;
        });
    });
    on<TtsServPrepareSpeakPhonString>(table, "TtsServPrepareSpeakPhonString",
                                      [](CallContext& c, int32_t id, int32_t device, int32_t mode, int32_t length,
                                         const char* text) -> int32_t {
                                          Target t;
                                          if (int32_t r = checkSI(t, c, id)) return r;
                                          const Turn turn = waitTurn(*t.inst);
                                          if (!turn) return kErrBusy;
                                          // The result is passed back unrecorded.
                                          return t.inst->PrepareSpeakPhonString(device, mode, length, text);
                                      });
    on<TtsServGenPhonString>(table, "TtsServGenPhonString", genPhonString);

    on<TtsServStopSpeech>(table, "TtsServStopSpeech", stopSpeech);
    on<TtsServStopSpeechEx>(table, "TtsServStopSpeechEx", stopSpeechEx);
    on<TtsServPauseSpeech>(table, "TtsServPauseSpeech", pauseSpeech);
    on<TtsServPauseSpeechEx>(table, "TtsServPauseSpeechEx", pauseSpeechEx);
    on<TtsServResumeSpeech>(table, "TtsServResumeSpeech", resumeSpeech);
    on<TtsServResumeSpeechEx>(table, "TtsServResumeSpeechEx", resumeSpeechEx);
    on<IsJumpControlOn>(table, "IsJumpControlOn", [](CallContext& c, int32_t id) -> int32_t {
        return withClient(c, id, [](CClientInst& inst, ConnectionClient&) {
            const Turn turn = waitTurn(inst);
            return turn ? inst.IsJumpControlOn() : kErrBusy;
        });
    });

    // The events: an unknown id does nothing.
    auto event = [&table](auto proc, const char* name, void (*f)(CClientInst&)) {
        using Pr = decltype(proc);
        // The proc type is taken from the tag object passed in. The handler checks only the
        // instance and ignores any failure.
        on<Pr>(table, name, [f](CallContext& c, int32_t id) {
            Target t;
            if (checkI(t, c, id) == 0) f(*t.inst);
        });
    };
    event(TtsServResetStopEvent{}, "TtsServResetStopEvent", [](CClientInst& i) { i.StopEvent().reset(); });
    event(TtsServSetStopEvent{}, "TtsServSetStopEvent", [](CClientInst& i) {
        // The status becomes idle before the event is set. A stop waiting on the event then sees
        // an idle instance.
        i.SetStatus(M_SYSTEM_IDLE);
        i.StopEvent().set();
    });
    event(TtsServSetPcmGenEvent{}, "TtsServSetPcmGenEvent", [](CClientInst& i) { i.SetPcmGenEvent(); });
    event(TtsServResetPcmGenEvent{}, "TtsServResetPcmGenEvent", [](CClientInst& i) { i.ResetPcmGenEvent(); });
}

}  // namespace svrproc
