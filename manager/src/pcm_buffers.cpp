// Speech as PCM in the caller's buffers: the first and the following buffers
// of a generation, and a whole text buffer by buffer to the application.
#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "markers.h"
#include "notify.h"
#include "pcm_common.h"
#include "platform/global_memory.h"
#include "platform/window.h"
#include "shape.h"
#include "text_origin.h"
#include "speak_text.h"

using namespace svrif;
using namespace vcmgr::shape;

namespace vcmgr {

namespace {

// One server call returns at most this many bytes.
constexpr int32_t kPiece = kTtsPcmPiece;
// A rest of the capacity no larger than this is not asked for.
constexpr int32_t kSmallestRest = 1000;
constexpr int32_t kMinCapacity = 1000;
constexpr int32_t kFlagNewUnit = 7777;
constexpr int32_t kStatusStopped = 9;
constexpr int32_t kNoMarkers = -200;
constexpr uintptr_t kFailedBuffer = 0xFFFF;

// The bytes of one fill, collected reply by reply into the caller's buffer.
struct Fill {
    uint8_t* out;
    int32_t total = 0;

    // A reply carries one output byte per element.
    int32_t take(int32_t r, int32_t asked, const TtsPcmChunk& chunk, int32_t count) {
        if (r != 0) return r;
        // More than was asked would run past the caller's buffer.
        if (count < 0 || count > asked) fail(TTS_ERR_INTERNAL);
        // Locals: stores through a byte pointer would otherwise reload both
        // every step.
        uint8_t* const to = out + total;
        const int16_t* const from = chunk.samples;
        for (int32_t i = 0; i < count; ++i) to[i] = static_cast<uint8_t>(from[i] & 0xFF);
        total += count;
        return 0;
    }
};

// The pieces of a fill after its first, sent one behind another: the server
// makes each while the replies before it travel, and the fill costs one
// round trip, not one per piece. The calls and what the fill takes of them
// are those of one call after another; the first failing call's code is
// returned (the calls sent behind it change nothing: a generation ended or
// refused refuses them too).
int32_t nextPieces(int32_t h, Fill& f, const std::vector<int32_t>& pieces, int32_t format, int32_t* flag) {
    auto c = vcmgr::binding();
    if (!c) fail(TTS_ERR_NO_SERVER);
    TtsPcmChunk chunk;
    int32_t count = 0;
    std::vector<std::vector<uint8_t>> bodies(pieces.size());
    for (size_t i = 0; i < pieces.size(); ++i) {
        vcrpc::Canned request;
        const vcrpc::Result made = TtsServGenNextPcmBuf::invoke(request, h, pieces[i], &chunk, format, &count, flag);
        if (made.status != vcrpc::Status::Unsupported) fail(TTS_ERR_BAD_ARGUMENT);
        bodies[i] = std::move(request.body);
    }
    int32_t r = 0, thrown = 0;
    vcrpc::Status lost = vcrpc::Status::Ok;
    const vcrpc::Status st =
        c->binding().exchangeQueued(TtsServGenNextPcmBuf::number, bodies, [&](size_t i, vcrpc::Status s) {
            vcrpc::Canned reply;
            reply.replying = true;
            reply.body.swap(bodies[i]);
            count = 0;
            const vcrpc::Result res = s == vcrpc::Status::Ok
                                          ? TtsServGenNextPcmBuf::invoke(reply, h, pieces[i], &chunk, format, &count, flag)
                                          : vcrpc::Result{s};
            if (res.status != vcrpc::Status::Ok) {
                lost = res.status;
                return false;
            }
            // Thrown once the connection has its replies read.
            try {
                r = f.take(res.value, pieces[i], chunk, count);
            } catch (const Failure& e) {
                thrown = e.code;
                return false;
            }
            return r == 0;
        });
    if (st != vcrpc::Status::Ok || lost != vcrpc::Status::Ok) fail(TTS_ERR_NO_SERVER);
    if (thrown) fail(thrown);
    return r;
}

// Pieces in calls of up to kTtsPcmPiecesMax bytes each, where the server
// makes a call's pieces itself (kHelloPieceCalls): one round trip per call
// and not per piece. Every piece but the last is kTtsPcmPiece bytes, so a
// call's byte count names its pieces. The bytes come through a room of our
// own: the caller's buffer past what was made stays as it was.
int32_t piecesInCalls(int32_t h, Fill& f, const std::vector<int32_t>& pieces, int32_t format, int32_t* flag) {
    std::vector<uint8_t> room;
    for (size_t from = 0; from < pieces.size();) {
        int32_t asked = 0;
        size_t to = from;
        for (; to < pieces.size() && asked + pieces[to] <= static_cast<int32_t>(kTtsPcmPiecesMax); ++to)
            asked += pieces[to];
        room.resize(static_cast<size_t>(asked));
        int32_t count = 0;
        const int32_t r = rpc<TtsServGenNextPcmPieces>(h, asked, format, room.data(), &count, flag);
        // More than was asked would run past the caller's buffer.
        if (count < 0 || count > asked) fail(TTS_ERR_INTERNAL);
        std::copy_n(room.data(), count, f.out + f.total);
        f.total += count;
        if (r != 0) return r;
        from = to;
    }
    return 0;
}

bool serverMakesPieces() {
    auto c = vcmgr::binding();
    return c && (c->binding().serverFlags() & kHelloPieceCalls) != 0;
}

// The pieces of a fill after its first call.
int32_t morePieces(int32_t h, Fill& f, const std::vector<int32_t>& pieces, int32_t format, int32_t* flag) {
    if (pieces.empty()) return 0;
    if (serverMakesPieces()) return piecesInCalls(h, f, pieces, format, flag);
    if (pieces.size() > 1) return nextPieces(h, f, pieces, format, flag);
    TtsPcmChunk chunk;
    // The call first: the count it sets must not be read before it.
    int32_t count = 0;
    const int32_t r = rpc<TtsServGenNextPcmBuf>(h, pieces[0], &chunk, format, &count, flag);
    return f.take(r, pieces[0], chunk, count);
}

// The rest of the capacity after `asked` bytes in pieces of 4000, the last
// piece only when it exceeds 1000.
std::vector<int32_t> piecesAfter(int32_t asked, int32_t capacity) {
    std::vector<int32_t> pieces;
    for (int32_t rest = capacity - asked; rest > kSmallestRest; rest -= asked)
        pieces.push_back(asked = std::min(rest, kPiece));
    return pieces;
}

// The calls of one fill: the first with at most 4000 bytes, then the rest of
// the capacity in pieces of 4000, the last piece only when it exceeds 1000.
// The first failing call ends the fill; its code is returned.
template <class First>
int32_t fillBuffer(int32_t h, Fill& f, int32_t capacity, int32_t format, int32_t* flag, First first) {
    TtsPcmChunk chunk;
    int32_t count = 0;
    const int32_t asked = std::min(capacity, kPiece);
    int32_t r = first(asked, &chunk, &count);
    r = f.take(r, asked, chunk, count);
    if (r != 0) return r;
    return morePieces(h, f, piecesAfter(asked, capacity), format, flag);
}

void checkFillArguments(const void* buffer, const int32_t* bytes, const int32_t* flag, int32_t capacity) {
    needPointer(bytes);
    needPointer(flag);
    needPointer(buffer);
    if (capacity < kMinCapacity) fail(TTS_ERR_BAD_ARGUMENT);
}

// Bytes per output sample decide how the server counts marker positions.
int32_t byteDivisor(int32_t format) { return format == 0 || format == 4 ? 1 : 2; }

// A moveable block that is freed unless it was handed over.
struct Block {
    int32_t handle = 0;
    explicit Block(uint32_t bytes) : handle(plat::globalAlloc(bytes)) {
        if (!handle) fail(TTS_ERR_OUT_OF_MEMORY);
    }
    ~Block() {
        if (handle) plat::globalFree(handle);
    }
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;
    int32_t handOver() { return std::exchange(handle, 0); }
};

// Locks a block for the duration of a fill.
struct Locked {
    int32_t handle;
    uint8_t* data;
    explicit Locked(int32_t h) : handle(h), data(static_cast<uint8_t*>(plat::globalLock(h))) {
        if (!data) fail(TTS_ERR_OUT_OF_MEMORY);
    }
    ~Locked() { plat::globalUnlock(handle); }
};

}  // namespace

void pumpOneMessage() {
    plat::Msg m;
    if (plat::PeekMessage(&m, 0, true)) plat::DispatchMessage(m);
}

bool hasReceiver(const TtsNotifyTable& table, int32_t index, bool callback) {
    if (index < 0 || index >= TTS_NOTIFY_EVENTS || table.enabled[index] <= 0 || table.value[index] <= 0) return false;
    return callback ? callbackOfToken(table.value[index]) != nullptr : plat::IsWindow(table.value[index]);
}

int32_t firstFill(int32_t h, const void* text, int32_t length, int32_t format, int32_t type, int32_t capacity,
                  void* pcm, int32_t* bytes, int32_t* lastChunk) {
    const EngineText t = engineText(h, text, length, type);
    NoteTextOrigin(h, t.origin, false);
    rpc<TtsServSetRealTextMode>(h, t.type);
    if (length <= 0 || t.bytes.empty() || t.bytes[0] == '\0') fail(TTS_ERR_NO_TEXT);
    Fill f{static_cast<uint8_t*>(pcm)};
    int32_t last = 0;
    const int32_t r = fillBuffer(h, f, capacity, format, &last, [&](int32_t asked, TtsPcmChunk* c, int32_t* n) {
        return rpc<TtsServGenPcmBuf>(h, t.bytes.data(), static_cast<int32_t>(t.bytes.size()), format, t.type, asked,
                                     c, n, &last);
    });
    *bytes = f.total;
    *lastChunk = last;
    // What was collected before a call failed is the buffer's content.
    if (r != 0 && f.total == 0) fail(r);
    return 0;
}

int32_t nextFill(int32_t h, int32_t capacity, void* pcm, int32_t format, int32_t* bytes, int32_t* flag,
                 bool gateOnFailure) {
    Fill f{static_cast<uint8_t*>(pcm)};
    int32_t value = 0;
    int32_t r = 0;
    if (serverMakesPieces()) {
        // The first piece goes with the others.
        const int32_t first = std::min(capacity, kPiece);
        std::vector<int32_t> pieces = piecesAfter(first, capacity);
        pieces.insert(pieces.begin(), first);
        r = piecesInCalls(h, f, pieces, format, &value);
    } else {
        r = fillBuffer(h, f, capacity, format, &value, [&](int32_t asked, TtsPcmChunk* c, int32_t* n) {
            return rpc<TtsServGenNextPcmBuf>(h, asked, c, format, n, &value);
        });
    }
    *bytes = f.total;
    *flag = value;
    if (r == 0 || f.total > 0) return 0;
    // The server refuses a chunk wherever the gate would have; only then is
    // the gate asked, for the code the caller has always been given.
    if (gateOnFailure) gate(h, 7, TTS_ERR_NO_TEXT);
    if (r == TTS_ERR_END_OF_PCM) return r;
    fail(r);
}

bool stoppedAfterRefusal(int32_t h, int32_t r) {
    return r == TTS_ERR_NO_TEXT && rpc<TtsServGetStatus>(h) == kStatusStopped;
}

}  // namespace vcmgr

using namespace vcmgr;

extern "C" {

int32_t TtsGenPcmBuf(int32_t h, const void* text, int32_t length, int32_t format, int32_t type, int32_t capacity,
                     void* pcm, int32_t* bytes, int32_t* lastChunk) {
    return run(h, Report::Yes, [&] {
        needPointer(text);
        checkFillArguments(pcm, bytes, lastChunk, capacity);
        needConnection();
        gate(h, 8, TTS_ERR_NOT_IN_STATUS);
        return firstFill(h, text, length, format, type, capacity, pcm, bytes, lastChunk);
    });
}

int32_t TtsGenNextPcmBuf(int32_t h, int32_t capacity, void* pcm, int32_t format, int32_t* bytes, int32_t* flag) {
    int32_t end = 0;
    int32_t r = run(h, Report::Yes, [&] {
        checkFillArguments(pcm, bytes, flag, capacity);
        needConnection();
        // The end of the speech is no failure to record.
        end = nextFill(h, capacity, pcm, format, bytes, flag, true);
        return 0;
    });
    return end ? end : r;
}

int32_t TtsGenPcmBufEx(int32_t h, const void* text, int32_t length, int32_t format, int32_t type, int32_t capacity,
                       int32_t delivery, int32_t* flag) {
    return run(h, Report::Yes, [&]() -> int32_t {
        needPointer(text);
        needPointer(flag);
        if (!connected()) fail(TTS_ERR_INTERNAL);
        gate(h, 9, TTS_ERR_NOT_IN_STATUS);
        TtsNotifyTable windows{}, callbacks{};
        rpc<TtsServGetNotifyInfo>(h, &windows, &callbacks);
        if (delivery != 1 && delivery != 2) fail(TTS_ERR_BAD_ARGUMENT);
        if (capacity < kMinCapacity) fail(TTS_ERR_BAD_ARGUMENT);
        const bool byCallback = delivery == 2;
        const uint32_t blockBytes = static_cast<uint32_t>(capacity) + 100;
        rpc<TtsServResetPcmGenEvent>(h);

        // The end of the generation, on success and on failure alike.
        auto finish = [&] {
            rpc<TtsServSetPcmGenEvent>(h);
            rpc<TtsServEndSpeak>(h);
            rpc<TtsServSetStatus>(h, 0);
        };
        try {
            auto pcm = std::make_unique<Block>(blockBytes);
            int32_t count = 0;
            {
                Locked l(pcm->handle);
                firstFill(h, text, length, format, type, capacity, l.data, &count, flag);
            }
            *flag = 1;
            int32_t sequence = 1;
            for (;;) {
                pumpOneMessage();
                // A stop made by the message just handled holds for the
                // buffer already filled too.
                if (rpc<TtsServGetStatus>(h) == kStatusStopped) break;
                rpc<TtsServGetNotifyInfo>(h, &windows, &callbacks);
                TtsPcmBufInfo info{h, sequence, format, count, pcm->handle, 0, 0, 0};
                int32_t n = 0;
                std::vector<TtsServMrkRecord> wire;
                const int32_t mr = rpc<TtsServDumpMrkInfo>(h, &n, &wire, byteDivisor(format));
                std::unique_ptr<Block> markers;
                // A buffer without markers still goes out, with none.
                if (mr != 0 && mr != kNoMarkers) fail(mr);
                if (mr == 0) {
                    n = std::clamp(n, 0, static_cast<int32_t>(wire.size()));
                    if (n > 0) {
                        info.textLength = wire[0].textLen;
                        markers = std::make_unique<Block>(static_cast<uint32_t>(n) * sizeof(TtsMrkRecordEx));
                        std::vector<const TtsServMrkRecord*> ptrs(static_cast<size_t>(n));
                        for (int32_t i = 0; i < n; ++i) ptrs[static_cast<size_t>(i)] = &wire[static_cast<size_t>(i)];
                        Locked l(markers->handle);
                        auto* records = reinterpret_cast<TtsMrkRecordEx*>(l.data);
                        TtsMapMarkers(ptrs.data(), records, n);
                        for (int32_t i = 0; i < n; ++i) MapTextPosition(h, &records[i].textPos, &records[i].textLen);
                        info.markerCount = n;
                        info.markerBlock = markers->handle;
                    }
                }
                const TtsNotifyTable& chosen = byCallback ? callbacks : windows;
                if (hasReceiver(chosen, kEventPcmBuffer, byCallback)) {
                    // The application takes the two blocks over in its handler.
                    pcm->handOver();
                    if (markers) markers->handOver();
                    TtsNotifyDeliver(h, windows, callbacks, kEventPcmBuffer, TTS_MSG_PCM_BUFFER,
                                 static_cast<uintptr_t>(sequence), reinterpret_cast<intptr_t>(&info));
                }
                markers.reset();
                pcm = std::make_unique<Block>(blockBytes);
                int32_t returned = 0;
                int32_t r;
                {
                    // The gate was passed for the whole generation; a stop
                    // shows in the reply (-100 after a stop request, -21
                    // once the status has moved on).
                    Locked l(pcm->handle);
                    try {
                        r = nextFill(h, capacity, l.data, format, &count, &returned);
                    } catch (const Failure& f) {
                        if (f.code != TTS_ERR_NO_TEXT) throw;
                        r = f.code;
                    }
                }
                if (r == TTS_ERR_END_OF_PCM || r == TTS_ERR_NO_TEXT) break;
                sequence = returned == kFlagNewUnit ? 1 : 2;
                *flag = sequence;
                // Stopped (by a handler or another thread): the buffer just
                // filled is not delivered.
                if (rpc<TtsServGetStatus>(h) == kStatusStopped) break;
            }
        } catch (const Failure&) {
            finish();
            const TtsNotifyTable& chosen = byCallback ? callbacks : windows;
            // The failure is announced without a record: the blocks not yet
            // handed over are freed already.
            if (hasReceiver(chosen, kEventPcmBuffer, byCallback)) {
                TtsNotifyDeliver(h, windows, callbacks, kEventPcmBuffer, TTS_MSG_PCM_BUFFER, kFailedBuffer, 0);
            }
            throw;
        }
        finish();
        return 0;
    });
}

}  // extern "C"
