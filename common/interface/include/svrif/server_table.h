#pragma once
// The server's side of the interface: handlers are registered here, never on
// the dispatcher directly, so that the counts a client sends are checked
// before a procedure sees them. A procedure sees every array with its true
// size and no count above the buffer it describes.
#include <span>
#include <utility>

#include "rpc/server.h"
#include "svrif/interface.h"

namespace svrif {

namespace guard {

// Counts the client sends beside a text: never more than the text that came.
int32_t clampToText(int32_t length, const char* text);
int32_t clampToText(int32_t length, const char16_t* text);
// The room for the result of a UTF-16 conversion: two bytes per character
// received plus the terminator. Clears what lies beyond it.
std::span<char> conversionRoom(std::span<char> result, const char16_t* utf16);
// A length the handler reports for an array of `room` elements.
int32_t clampToRoom(int32_t length, int32_t room);
// Samples wanted above a chunk's 4200 elements.
bool tooManySamples(int32_t wanted);
// A length of an older-code text above its 1024-byte field.
bool olderCodeTooLong(int32_t length);

}  // namespace guard

// What a procedure's handler is wrapped in: by default nothing.
template <class Pr>
struct Guard {
    template <class F>
    static F&& wrap(F&& f) {
        return std::forward<F>(f);
    }
};

template <>
struct Guard<TtsServConvertUnicode> {
    template <class F>
    static auto wrap(F f) {
        return [f = std::move(f)](vcrpc::CallContext& c, int32_t id, std::span<char> result, const char16_t* utf16,
                                  int32_t* length, TtsSegMap* map, int32_t mode) -> int32_t {
            *length = guard::clampToText(*length, utf16);
            return f(c, id, guard::conversionRoom(result, utf16), utf16, length, map, mode);
        };
    }
};

template <>
struct Guard<TtsServConvHT2HTP> {
    template <class F>
    static auto wrap(F f) {
        return [f = std::move(f)](vcrpc::CallContext& c, int32_t id, const char* text, int32_t* length,
                                  std::span<char> htp, int32_t* htpLength, int32_t flag) -> int32_t {
            if (guard::olderCodeTooLong(*length)) return kErrBadValue;
            *htpLength = guard::clampToRoom(*htpLength, static_cast<int32_t>(htp.size()));
            return f(c, id, text, length, htp, htpLength, flag);
        };
    }
};

template <>
struct Guard<TtsServConvertTtsCode> {
    template <class F>
    static auto wrap(F f) {
        return [f = std::move(f)](vcrpc::CallContext& c, int32_t id, const char* text, int32_t length,
                                  char16_t* out, int32_t capacity, TtsSegMap* map, int32_t flag) -> int32_t {
            // The run time has made capacity the number of elements received.
            return f(c, id, text, guard::clampToText(length, text), out, capacity, map, flag);
        };
    }
};

// Procedures 42, 43 and 46 share their first parameters.
struct SamplesGuard {
    template <class F>
    static auto wrap(F f) {
        return [f = std::move(f)](vcrpc::CallContext& c, int32_t id, int32_t wanted, auto... rest) -> int32_t {
            if (guard::tooManySamples(wanted)) return kErrBadValue;
            return f(c, id, wanted, rest...);
        };
    }
};
template <>
struct Guard<TtsServGetPcmData> : SamplesGuard {};
template <>
struct Guard<TtsServGetPhonPcmData> : SamplesGuard {};
template <>
struct Guard<TtsServGetNextPcmData> : SamplesGuard {};

template <>
struct Guard<TtsServGenPhonString> {
    template <class F>
    static auto wrap(F f) {
        return [f = std::move(f)](vcrpc::CallContext& c, int32_t id, const char* text, int32_t length,
                                  int32_t flags, char* out, int32_t kind, int32_t* outLength) -> int32_t {
            // The output length that came in is the array's size and the room.
            const int32_t room = *outLength;
            int32_t r = f(c, id, text, guard::clampToText(length, text), flags, out, kind, outLength);
            *outLength = guard::clampToRoom(*outLength, room);
            return r;
        };
    }
};

template <>
struct Guard<TtsServFiltInputText> {
    template <class F>
    static auto wrap(F f) {
        return [f = std::move(f)](vcrpc::CallContext& c, int32_t id, const char* text, char* out, int32_t mode,
                                  int32_t* outLength) -> int32_t {
            const int32_t room = *outLength;
            int32_t r = f(c, id, text, out, mode, outLength);
            *outLength = guard::clampToRoom(*outLength, room);
            return r;
        };
    }
};

template <>
struct Guard<TtsServPrepareSpeakPhonString> {
    template <class F>
    static auto wrap(F f) {
        return [f = std::move(f)](vcrpc::CallContext& c, int32_t id, int32_t device, int32_t mode, int32_t length,
                                  const char* text) -> int32_t {
            return f(c, id, device, mode, guard::clampToText(length, text), text);
        };
    }
};

template <>
struct Guard<TtsServGetLanguage> {
    template <class F>
    static auto wrap(F f) {
        return [f = std::move(f)](vcrpc::CallContext& c, int32_t id, const char* text, int32_t length,
                                  int16_t code, char* language) -> int32_t {
            return f(c, id, text, guard::clampToText(length, text), code, language);
        };
    }
};

template <>
struct Guard<TtsServGenRemoteUsrDict> {
    template <class F>
    static auto wrap(F f) {
        return [f = std::move(f)](vcrpc::CallContext& c, int32_t id, const char* source, const char* text,
                                  int32_t length, int32_t reserved, const char* dict, const char* client) -> int32_t {
            return f(c, id, source, text, guard::clampToText(length, text), reserved, dict, client);
        };
    }
};

// The maxima of the HTP and IPA conversions: at most the 2048-element arrays.
struct MaximumGuard {
    template <class F>
    static auto wrap(F f) {
        return [f = std::move(f)](vcrpc::CallContext& c, int32_t id, auto from, auto to, int32_t max,
                                  int32_t* length) -> int32_t {
            return f(c, id, from, to, guard::clampToRoom(max, kHtpMax), length);
        };
    }
};
template <>
struct Guard<TtsServHTP2IPA> : MaximumGuard {};
template <>
struct Guard<TtsServIPA2HTP> : MaximumGuard {};

template <>
struct Guard<TtsServHT2HTP> {
    template <class F>
    static auto wrap(F f) {
        return [f = std::move(f)](vcrpc::CallContext& c, int32_t id, const char* text, int32_t* length, char* htp,
                                  int32_t* htpLength, int32_t flags) -> int32_t {
            if (guard::olderCodeTooLong(*length)) return kErrBadValue;
            *htpLength = guard::clampToRoom(*htpLength, kHtpMax);
            return f(c, id, text, length, htp, htpLength, flags);
        };
    }
};

// The server's handlers and the rundown of its context handles.
class ServerTable {
public:
    template <class Pr, class F>
    void on(F&& f) {
        d_.template on<Pr>(Guard<Pr>::wrap(std::forward<F>(f)));
    }
    // Runs once per context handle whose client went away, possibly while a
    // call on that handle is still running.
    void onRundown(std::function<void(void*)> f) { d_.onRundown(std::move(f)); }
    const vcrpc::Dispatcher<TtsIface>& dispatcher() const { return d_; }

private:
    vcrpc::Dispatcher<TtsIface> d_;
};

}  // namespace svrif
