#pragma once
// Interface description: one list of procedures, each a number, a result
// and parameters of the kinds below with their directions, yields both the
// typed client stub (Proc::invoke) and the server's dispatcher
// (HandlerTable). Callbacks are described the same way and run in the client.
//
//   using Add = Proc<0, int32_t, In<Int32>, In<Int32>>;
//   struct Calc {
//       static constexpr InterfaceId id = interfaceId("...", 1, 0);
//       using Procs = ProcList<Add>;
//       using Callbacks = ProcList<>;
//   };
//
// Argument types, the same in stub and handler unless noted:
//   In<Int32> int32_t, Out/InOut<Int32> int32_t*        (Int16: int16_t)
//   Enum16: int32_t in memory, 16 bits on the wire, 0..32767 only
//   Fixed<T,N>: const T* / T*;  Fixed2<T,R,C>: const T(*)[C] / T(*)[C]
//   Str<N>, WStr<N> (at most N characters): In const char* / const char16_t*,
//       Out/InOut std::span<char> / std::span<char16_t>, a buffer that holds
//       the zero-terminated text and bounds the reply (in the handler: N + 1)
//   Sized<T,I,Max>: const T* / T*, element count = value of parameter I
//       (an Int32); an Out/InOut array holds as many elements as I said when
//       the request was sent
//   Rec<T>: In const T&, Out/InOut T*; coded by Codec<T>
//   RecArray<T,I,Max>: Out only, std::vector<T>*; as many records as
//       parameter I holds when the reply is sent
//   Ctx: a context handle; stub In ContextHandle, Out/InOut ContextHandle*;
//       handler In void*, Out/InOut void** (null closes the handle)
// References are never null: the stub refuses a null pointer.
//
// A handler is R(CallContext&, args...) (R: int32_t or void); the client
// calls Client<Iface>::call<Proc>(args...), a server procedure calls back
// with callback<Cb>(ctx, args...). Both give a Result: a transport Status
// and the procedure's value.
#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <memory>
#include <span>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "rpc/context.h"
#include "rpc/status.h"
#include "rpc/wire.h"

namespace vcrpc {

enum class Dir { In, Out, InOut };

// Parameter kinds.
struct Int32 {};
struct Int16 {};
struct Enum16 {};
template <WireElement T, uint32_t N>
struct Fixed {};
template <WireElement T, uint32_t R, uint32_t C>
struct Fixed2 {};
template <class C, uint32_t N>
struct StrOf {};
template <uint32_t N>
using Str = StrOf<char, N>;
template <uint32_t N>
using WStr = StrOf<char16_t, N>;
template <WireElement T, size_t I, uint32_t Max>
struct Sized {};
template <class T>
struct Rec {};
template <class T, size_t I, uint32_t Max>
struct RecArray {};
struct Ctx {};

// A record's wire form, field by field. Specialise for every record type:
//   static void put(Writer&, const T&);  static bool get(Reader&, T&);
template <class T>
struct Codec;

template <Dir D, class K>
struct P;
template <class K>
using In = P<Dir::In, K>;
template <class K>
using Out = P<Dir::Out, K>;
template <class K>
using InOut = P<Dir::InOut, K>;

namespace detail {

template <Dir D, class T>
using Ptr = std::conditional_t<D == Dir::In, const T*, T*>;

inline Status nonNull(const void* p) { return p ? Status::Ok : Status::BadArgument; }

// Defaults shared by the kinds; a kind overrides what it needs.
struct KindBase {
    static constexpr int kSizeParam = -1;
    static constexpr bool kCount = false;
    static constexpr bool kNeedsInCount = false;
    static Status checkCount(int32_t) { return Status::Ok; }
};

}  // namespace detail

// ---- scalars ----------------------------------------------------------------

template <Dir D, class T, bool Enum>
struct ScalarParam : detail::KindBase {
    static constexpr Dir dir = D;
    static constexpr bool kCount = std::is_same_v<T, int32_t> && !Enum;
    using CallerArg = std::conditional_t<D == Dir::In, T, T*>;
    using CalleeArg = CallerArg;
    using Storage = T;

    static T val(CallerArg a) {
        if constexpr (D == Dir::In)
            return a;
        else
            return *a;
    }
    static Status check(CallerArg a) {
        if constexpr (D != Dir::In)
            if (!a) return Status::BadArgument;
        if constexpr (Enum)
            if (D != Dir::Out && (val(a) < 0 || val(a) > 32767)) return Status::BadArgument;
        return Status::Ok;
    }
    static void put(Writer& w, CallerArg a, int32_t) { putValue(w, val(a)); }
    static bool get(Reader& r, CallerArg a, int32_t, int32_t&) { return getValue(r, *a); }
    static Fault read(Reader& r, Storage& s, int32_t&, CallContext&) {
        return getValue(r, s) ? Fault::None : Fault::BadStubData;
    }
    static Fault prepare(Storage& s, int32_t, CallContext&) {
        s = 0;
        return Fault::None;
    }
    static CalleeArg arg(Storage& s) {
        if constexpr (D == Dir::In)
            return s;
        else
            return &s;
    }
    static Fault write(Writer& w, Storage& s, int32_t, CallContext&) {
        putValue(w, s);
        return w.ok() ? Fault::None : Fault::ServerError;
    }
    static int32_t callerCount(CallerArg a) { return static_cast<int32_t>(val(a)); }
    static int32_t calleeCount(const Storage& s) { return static_cast<int32_t>(s); }

private:
    static void putValue(Writer& w, T v) {
        if constexpr (Enum)
            w.enum16(v);
        else
            w.value(v);
    }
    static bool getValue(Reader& r, T& v) {
        if constexpr (Enum)
            return r.enum16(v);
        else
            return r.value(v);
    }
};

template <Dir D>
struct P<D, Int32> : ScalarParam<D, int32_t, false> {};
template <Dir D>
struct P<D, Int16> : ScalarParam<D, int16_t, false> {};
template <Dir D>
struct P<D, Enum16> : ScalarParam<D, int32_t, true> {};

// ---- fixed arrays -------------------------------------------------------------

template <Dir D, WireElement T, uint32_t N>
struct P<D, Fixed<T, N>> : detail::KindBase {
    static constexpr Dir dir = D;
    using CallerArg = detail::Ptr<D, T>;
    using CalleeArg = CallerArg;
    using Storage = std::vector<T>;

    static Status check(CallerArg a) { return detail::nonNull(a); }
    static void put(Writer& w, CallerArg a, int32_t) { w.array(a, N); }
    static bool get(Reader& r, CallerArg a, int32_t, int32_t&) { return r.array(a, N); }
    static Fault read(Reader& r, Storage& s, int32_t&, CallContext&) {
        s.resize(N);
        return r.array(s.data(), N) ? Fault::None : Fault::BadStubData;
    }
    static Fault prepare(Storage& s, int32_t, CallContext&) {
        s.assign(N, T{});
        return Fault::None;
    }
    static CalleeArg arg(Storage& s) { return s.data(); }
    static Fault write(Writer& w, Storage& s, int32_t, CallContext&) {
        w.array(s.data(), N);
        return Fault::None;
    }
};

template <Dir D, WireElement T, uint32_t R, uint32_t C>
struct P<D, Fixed2<T, R, C>> : detail::KindBase {
    static constexpr Dir dir = D;
    using Row = std::conditional_t<D == Dir::In, const T, T>[C];
    using CallerArg = Row*;
    using CalleeArg = CallerArg;
    using Storage = std::unique_ptr<T[][C]>;

    static Status check(CallerArg a) { return detail::nonNull(a); }
    static void put(Writer& w, CallerArg a, int32_t) {
        for (uint32_t i = 0; i < R; ++i) w.array(a[i], C);
    }
    static bool get(Reader& r, CallerArg a, int32_t, int32_t&) {
        for (uint32_t i = 0; i < R; ++i)
            if (!r.array(a[i], C)) return false;
        return true;
    }
    static Fault read(Reader& r, Storage& s, int32_t&, CallContext& c) {
        prepare(s, 0, c);
        for (uint32_t i = 0; i < R; ++i)
            if (!r.array(s[i], C)) return Fault::BadStubData;
        return Fault::None;
    }
    static Fault prepare(Storage& s, int32_t, CallContext&) {
        s = std::make_unique<T[][C]>(R);
        return Fault::None;
    }
    static CalleeArg arg(Storage& s) { return s.get(); }
    static Fault write(Writer& w, Storage& s, int32_t, CallContext&) {
        for (uint32_t i = 0; i < R; ++i) w.array(s[i], C);
        return Fault::None;
    }
};

// ---- strings -----------------------------------------------------------------
// Wire: u32 count of characters including the terminator, the characters.

template <Dir D, class Ch, uint32_t N>
struct P<D, StrOf<Ch, N>> : detail::KindBase {
    static constexpr Dir dir = D;
    using CallerArg = std::conditional_t<D == Dir::In, const Ch*, std::span<Ch>>;
    using CalleeArg = CallerArg;
    using Storage = std::vector<Ch>;

    static size_t length(const Ch* p, size_t max) {
        size_t n = 0;
        while (n < max && p[n]) ++n;
        return n;
    }
    static Status check(CallerArg a) {
        if constexpr (D == Dir::In) {
            if (!a) return Status::BadArgument;
            return length(a, size_t{N} + 1) <= N ? Status::Ok : Status::BadArgument;
        } else {
            if (a.empty() || !a.data()) return Status::BadArgument;
            if constexpr (D == Dir::InOut) {
                size_t n = length(a.data(), a.size());
                if (n == a.size() || n > N) return Status::BadArgument;
            }
            return Status::Ok;
        }
    }
    static void putText(Writer& w, const Ch* p) {
        size_t n = length(p, N);
        w.u32(static_cast<uint32_t>(n + 1));
        w.array(p, n);
        w.value(Ch{});
    }
    static void put(Writer& w, CallerArg a, int32_t) {
        if constexpr (D == Dir::In)
            putText(w, a);
        else
            putText(w, a.data());
    }
    // Reads count + characters into dst (room characters); the last one must
    // be the terminator.
    static bool getText(Reader& r, Ch* dst, size_t room) {
        uint32_t n;
        if (!r.count(n, N + 1, sizeof(Ch)) || n == 0 || n > room) return r.bad();
        if (!r.array(dst, n)) return false;
        if (dst[n - 1] != Ch{}) return r.bad();
        return true;
    }
    static bool get(Reader& r, CallerArg a, int32_t, int32_t&) { return getText(r, a.data(), a.size()); }
    static Fault read(Reader& r, Storage& s, int32_t&, CallContext&) {
        s.assign(size_t{N} + 1, Ch{});
        return getText(r, s.data(), s.size()) ? Fault::None : Fault::BadStubData;
    }
    static Fault prepare(Storage& s, int32_t, CallContext&) {
        s.assign(size_t{N} + 1, Ch{});
        return Fault::None;
    }
    static CalleeArg arg(Storage& s) {
        if constexpr (D == Dir::In)
            return s.data();
        else
            return std::span<Ch>(s);
    }
    static Fault write(Writer& w, Storage& s, int32_t, CallContext&) {
        if (length(s.data(), s.size()) > N) return Fault::ServerError;  // no terminator left
        putText(w, s.data());
        return Fault::None;
    }
};

// ---- arrays sized by another parameter ---------------------------------------
// Wire: u32 element count, the elements. The count must equal the value of
// parameter I; the receiver checks it once all parameters are read.

template <Dir D, WireElement T, size_t I, uint32_t Max>
struct P<D, Sized<T, I, Max>> : detail::KindBase {
    static_assert(Max <= (1u << 30), "bound too large");
    static constexpr Dir dir = D;
    static constexpr int kSizeParam = static_cast<int>(I);
    static constexpr bool kNeedsInCount = true;
    using CallerArg = detail::Ptr<D, T>;
    using CalleeArg = CallerArg;
    struct Storage {
        std::vector<T> v;
        uint32_t n = 0;
    };

    static Status check(CallerArg a) { return detail::nonNull(a); }
    static Status checkCount(int32_t n) {
        return n >= 0 && static_cast<uint32_t>(n) <= Max ? Status::Ok : Status::BadArgument;
    }
    static void put(Writer& w, CallerArg a, int32_t n) {
        w.u32(static_cast<uint32_t>(n));
        w.array(a, static_cast<size_t>(n));
    }
    // cap: the elements the caller's buffer holds (the count it sent).
    static bool get(Reader& r, CallerArg a, int32_t cap, int32_t& wire) {
        uint32_t n;
        if (!r.count(n, std::min<uint32_t>(Max, static_cast<uint32_t>(cap)), sizeof(T))) return false;
        wire = static_cast<int32_t>(n);
        return r.array(a, n);
    }
    static void size(Storage& s, uint32_t n) {
        s.n = n;
        s.v.assign(std::max<uint32_t>(n, 1), T{});  // never a null pointer for the handler
    }
    static Fault read(Reader& r, Storage& s, int32_t& wire, CallContext&) {
        uint32_t n;
        if (!r.count(n, Max, sizeof(T))) return Fault::BadStubData;
        size(s, n);
        wire = static_cast<int32_t>(n);
        return r.array(s.v.data(), n) ? Fault::None : Fault::BadStubData;
    }
    static Fault prepare(Storage& s, int32_t n, CallContext&) {
        if (n < 0 || static_cast<uint32_t>(n) > Max) return Fault::BadStubData;
        size(s, static_cast<uint32_t>(n));
        return Fault::None;
    }
    static CalleeArg arg(Storage& s) { return s.v.data(); }
    static Fault write(Writer& w, Storage& s, int32_t n, CallContext&) {
        if (n < 0 || static_cast<uint32_t>(n) > s.n) return Fault::ServerError;
        put(w, s.v.data(), n);
        return Fault::None;
    }
};

// ---- records -------------------------------------------------------------------

template <Dir D, class T>
struct P<D, Rec<T>> : detail::KindBase {
    static constexpr Dir dir = D;
    using CallerArg = std::conditional_t<D == Dir::In, const T&, T*>;
    using CalleeArg = CallerArg;
    using Storage = std::unique_ptr<T>;

    static Status check(CallerArg a) {
        if constexpr (D == Dir::In)
            return Status::Ok;
        else
            return detail::nonNull(a);
    }
    static void put(Writer& w, CallerArg a, int32_t) {
        if constexpr (D == Dir::In)
            Codec<T>::put(w, a);
        else
            Codec<T>::put(w, *a);
    }
    static bool get(Reader& r, CallerArg a, int32_t, int32_t&) { return Codec<T>::get(r, *a) && r.ok(); }
    static Fault read(Reader& r, Storage& s, int32_t&, CallContext&) {
        s = std::make_unique<T>();
        return Codec<T>::get(r, *s) && r.ok() ? Fault::None : Fault::BadStubData;
    }
    static Fault prepare(Storage& s, int32_t, CallContext&) {
        s = std::make_unique<T>();
        return Fault::None;
    }
    static CalleeArg arg(Storage& s) {
        if constexpr (D == Dir::In)
            return *s;
        else
            return s.get();
    }
    static Fault write(Writer& w, Storage& s, int32_t, CallContext&) {
        Codec<T>::put(w, *s);
        return w.ok() ? Fault::None : Fault::ServerError;
    }
};

// Records the callee allocates, as many as parameter I says at reply time.
template <Dir D, class T, size_t I, uint32_t Max>
struct P<D, RecArray<T, I, Max>> : detail::KindBase {
    static_assert(D == Dir::Out, "a record array only travels back");
    static constexpr Dir dir = D;
    static constexpr int kSizeParam = static_cast<int>(I);
    using CallerArg = std::vector<T>*;
    using CalleeArg = std::vector<T>*;
    using Storage = std::vector<T>;

    static Status check(CallerArg a) { return detail::nonNull(a); }
    static void put(Writer&, CallerArg, int32_t) {}
    static bool get(Reader& r, CallerArg a, int32_t, int32_t& wire) {
        uint32_t n;
        if (!r.count(n, Max, 1)) return false;
        a->clear();
        for (uint32_t i = 0; i < n; ++i) {
            T rec{};
            if (!Codec<T>::get(r, rec) || !r.ok()) return r.bad();
            a->push_back(rec);
        }
        wire = static_cast<int32_t>(n);
        return true;
    }
    static Fault read(Reader& r, Storage&, int32_t&, CallContext&) { return r.bad(), Fault::BadStubData; }
    static Fault prepare(Storage& s, int32_t, CallContext&) {
        s.clear();
        return Fault::None;
    }
    static CalleeArg arg(Storage& s) { return &s; }
    static Fault write(Writer& w, Storage& s, int32_t n, CallContext&) {
        if (n < 0 || static_cast<size_t>(n) > s.size() || static_cast<uint32_t>(n) > Max)
            return Fault::ServerError;
        w.u32(static_cast<uint32_t>(n));
        for (int32_t i = 0; i < n; ++i) Codec<T>::put(w, s[static_cast<size_t>(i)]);
        return w.ok() ? Fault::None : Fault::ServerError;
    }
};

// ---- context handles --------------------------------------------------------------
// Wire: the 16-byte handle id; all zero is the null handle.

template <Dir D>
struct P<D, Ctx> : detail::KindBase {
    static constexpr Dir dir = D;
    using CallerArg = std::conditional_t<D == Dir::In, ContextHandle, ContextHandle*>;
    using CalleeArg = std::conditional_t<D == Dir::In, void*, void**>;
    struct Storage {
        Id128 id{};
        void* ptr = nullptr;
    };

    static Status check(CallerArg a) {
        if constexpr (D == Dir::In)
            return a.null() ? Status::BadArgument : Status::Ok;
        else
            return detail::nonNull(a);
    }
    static void put(Writer& w, CallerArg a, int32_t) {
        if constexpr (D == Dir::In)
            w.raw(a.id.data(), 16);
        else
            w.raw(a->id.data(), 16);
    }
    static bool get(Reader& r, CallerArg a, int32_t, int32_t&) { return r.raw(a->id.data(), 16); }
    static Fault read(Reader& r, Storage& s, int32_t&, CallContext& c) {
        if (!r.raw(s.id.data(), 16)) return Fault::BadStubData;
        if (isNull(s.id)) return D == Dir::In ? Fault::ContextMismatch : Fault::None;
        if (!c.contexts() || !c.contexts()->lookup(s.id, s.ptr)) return Fault::ContextMismatch;
        return Fault::None;
    }
    static Fault prepare(Storage& s, int32_t, CallContext&) {
        s = Storage{};
        return Fault::None;
    }
    static CalleeArg arg(Storage& s) {
        if constexpr (D == Dir::In)
            return s.ptr;
        else
            return &s.ptr;
    }
    static Fault write(Writer& w, Storage& s, int32_t, CallContext& c) {
        Id128 id{};
        if (c.contexts()) id = c.contexts()->commit(s.id, s.ptr);
        w.raw(id.data(), 16);
        return Fault::None;
    }
};

// ---- procedures ----------------------------------------------------------------------

template <class... Ps>
struct ProcList;

namespace detail {

template <size_t I, class... Ts>
using Nth = std::tuple_element_t<I, std::tuple<Ts...>>;

template <class F, size_t... I>
constexpr bool allOf(F&& f, std::index_sequence<I...>) {
    return (f(std::integral_constant<size_t, I>{}) && ...);
}

template <class... Ps>
constexpr bool sizeParamsValid() {
    constexpr size_t n = sizeof...(Ps);
    constexpr std::array<int, n + 1> sp{Ps::kSizeParam..., -1};
    constexpr std::array<bool, n + 1> isCount{Ps::kCount..., false};
    constexpr std::array<bool, n + 1> needsIn{Ps::kNeedsInCount..., false};
    constexpr std::array<Dir, n + 1> dirs{Ps::dir..., Dir::In};
    for (size_t i = 0; i < n; ++i) {
        if (sp[i] < 0) continue;
        size_t j = static_cast<size_t>(sp[i]);
        if (j >= n || j == i || !isCount[j]) return false;
        // The sender of an array, and the caller whose buffer receives one,
        // must know its count before the call.
        if (needsIn[i] && dirs[j] == Dir::Out) return false;
    }
    return true;
}

}  // namespace detail

template <int N, class R, class... Ps>
struct Proc {
    static_assert(N >= 0 && N <= 0xFFFF, "procedure numbers are 16-bit");
    static_assert(std::is_same_v<R, int32_t> || std::is_void_v<R>, "a procedure returns int32_t or nothing");
    static_assert(detail::sizeParamsValid<Ps...>(), "a size parameter must be another Int32 parameter");
    static constexpr uint16_t number = static_cast<uint16_t>(N);
    static constexpr size_t kParams = sizeof...(Ps);
    using Handler = std::function<R(CallContext&, typename Ps::CalleeArg...)>;

    // The client stub: marshals the in parameters, lets the channel carry
    // them, and unmarshals the reply into the caller's out parameters.
    static Result invoke(detail::Channel& ch, typename Ps::CallerArg... args) {
        return invokeTuple(ch, std::tuple<typename Ps::CallerArg...>(args...),
                           std::index_sequence_for<Ps...>{});
    }

    // The dispatcher: unmarshals a request, runs the handler, marshals the reply.
    static Fault dispatch(const Handler& h, CallContext& ctx, Reader& r, Writer& w) {
        return dispatchImpl(h, ctx, r, w, std::index_sequence_for<Ps...>{});
    }

private:
    template <size_t I>
    using Param = detail::Nth<I, Ps...>;

    template <class Tuple, size_t... I>
    static Result invokeTuple(detail::Channel& ch, Tuple t, std::index_sequence<I...> seq) {
        Status st = Status::Ok;
        ((st == Status::Ok ? (st = Param<I>::check(std::get<I>(t))) : st), ...);
        if (st != Status::Ok) return {st};

        // Counts at send time: what an in array carries and how much room an
        // out array has in the caller's buffer.
        std::array<int32_t, kParams + 1> count{};
        auto sendCount = [&](auto ic) {
            constexpr size_t i = decltype(ic)::value;
            using PI = Param<i>;
            if constexpr (PI::kSizeParam >= 0) {
                constexpr size_t j = static_cast<size_t>(PI::kSizeParam);
                if constexpr (Param<j>::dir != Dir::Out) {
                    count[i] = Param<j>::callerCount(std::get<j>(t));
                    if (PI::checkCount(count[i]) != Status::Ok) return false;
                }
            }
            return true;
        };
        if (!detail::allOf(sendCount, seq)) return {Status::BadArgument};

        Writer w;
        auto put = [&](auto ic) {
            constexpr size_t i = decltype(ic)::value;
            if constexpr (Param<i>::dir != Dir::Out) Param<i>::put(w, std::get<i>(t), count[i]);
            return w.ok();
        };
        if (!detail::allOf(put, seq)) return {w.status()};

        std::vector<uint8_t>& body = w.bytes();
        st = ch.exchange(number, body);
        if (st != Status::Ok) return {st};

        Reader r(body);
        Result res;
        std::array<int32_t, kParams + 1> wire{};
        auto get = [&](auto ic) {
            constexpr size_t i = decltype(ic)::value;
            if constexpr (Param<i>::dir != Dir::In)
                return Param<i>::get(r, std::get<i>(t), count[i], wire[i]);
            return true;
        };
        auto agree = [&](auto ic) {
            constexpr size_t i = decltype(ic)::value;
            using PI = Param<i>;
            if constexpr (PI::dir != Dir::In && PI::kSizeParam >= 0) {
                constexpr size_t j = static_cast<size_t>(PI::kSizeParam);
                return wire[i] == Param<j>::callerCount(std::get<j>(t));
            }
            return true;
        };
        if (!r.i32(res.value) || !detail::allOf(get, seq) || !r.atEnd() || !detail::allOf(agree, seq))
            return {Status::BadReply};
        return res;
    }

    template <size_t... I>
    static Fault dispatchImpl(const Handler& h, CallContext& ctx, Reader& r, Writer& w,
                              std::index_sequence<I...> seq) {
        std::tuple<typename Ps::Storage...> s{};
        std::array<int32_t, kParams + 1> wire{};
        Fault f = Fault::None;
        auto read = [&](auto ic) {
            constexpr size_t i = decltype(ic)::value;
            if constexpr (Param<i>::dir != Dir::Out) f = Param<i>::read(r, std::get<i>(s), wire[i], ctx);
            return f == Fault::None;
        };
        if (!detail::allOf(read, seq)) return f;
        if (!r.atEnd()) return Fault::BadStubData;

        auto countNow = [&](auto ic) -> int32_t {
            constexpr size_t i = decltype(ic)::value;
            if constexpr (Param<i>::kSizeParam >= 0) {
                constexpr size_t j = static_cast<size_t>(Param<i>::kSizeParam);
                return Param<j>::calleeCount(std::get<j>(s));
            }
            return 0;
        };
        auto prepare = [&](auto ic) {
            constexpr size_t i = decltype(ic)::value;
            using PI = Param<i>;
            if constexpr (PI::dir == Dir::Out) {
                f = PI::prepare(std::get<i>(s), countNow(ic), ctx);
            } else if constexpr (PI::kSizeParam >= 0) {
                if (wire[i] != countNow(ic)) f = Fault::BadStubData;
            }
            return f == Fault::None;
        };
        if (!detail::allOf(prepare, seq)) return f;

        if constexpr (std::is_void_v<R>) {
            h(ctx, Param<I>::arg(std::get<I>(s))...);
            w.i32(0);
        } else {
            w.i32(h(ctx, Param<I>::arg(std::get<I>(s))...));
        }

        auto write = [&](auto ic) {
            constexpr size_t i = decltype(ic)::value;
            if constexpr (Param<i>::dir != Dir::In) f = Param<i>::write(w, std::get<i>(s), countNow(ic), ctx);
            return f == Fault::None;
        };
        detail::allOf(write, seq);
        return f;
    }
};

template <class... Ps>
struct ProcList {
    static constexpr size_t size = sizeof...(Ps);
    static constexpr std::array<uint16_t, size + 1> numbers{Ps::number..., 0};
    template <class X>
    static constexpr bool contains = (std::is_same_v<X, Ps> || ...);
    static constexpr bool unique() {
        for (size_t i = 0; i < size; ++i)
            for (size_t j = i + 1; j < size; ++j)
                if (numbers[i] == numbers[j]) return false;
        return true;
    }
    static_assert(unique(), "two procedures share a number");
    template <class X>
    static constexpr size_t indexOf() {
        size_t i = 0;
        ((std::is_same_v<X, Ps> ? false : (++i, true)) && ...);
        return i;
    }
};

// Handlers for one list of procedures, dispatched by number. A number
// without a handler is an unknown procedure. Fill it before serving.
template <class List>
class HandlerTable;

template <class... Ps>
class HandlerTable<ProcList<Ps...>> : public detail::Dispatch {
public:
    using List = ProcList<Ps...>;

    template <class Pr, class F>
    void on(F&& f) {
        static_assert(List::template contains<Pr>, "the procedure is not in this interface");
        typename Pr::Handler h(std::forward<F>(f));
        thunks_[List::template indexOf<Pr>()] = [h = std::move(h)](CallContext& c, Reader& r, Writer& w) {
            return Pr::dispatch(h, c, r, w);
        };
    }

    Fault dispatch(uint16_t proc, CallContext& ctx, Reader& in, Writer& out) const override {
        for (size_t i = 0; i < List::size; ++i)
            if (List::numbers[i] == proc) {
                if (!thunks_[i]) return Fault::UnknownProcedure;
                try {
                    return thunks_[i](ctx, in, out);
                } catch (...) {
                    // A failing procedure is the caller's fault to hear of, not
                    // the server's end.
                    return Fault::ServerError;
                }
            }
        return Fault::UnknownProcedure;
    }

private:
    std::array<std::function<Fault(CallContext&, Reader&, Writer&)>, sizeof...(Ps) + 1> thunks_;
};

// Runs a callback in the client of the call that ctx belongs to. Fails with
// NoCall once that call has returned, LostConnection when the client is gone.
template <class Cb, class... A>
Result callback(const CallContext& ctx, A&&... args) {
    const auto& ch = ctx.callbackChannel();
    if (!ch) return {Status::NoCall};
    return Cb::invoke(*ch, std::forward<A>(args)...);
}

}  // namespace vcrpc
