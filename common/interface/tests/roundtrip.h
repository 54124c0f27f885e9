/*
 * Runs every procedure of the interface end to end with values derived only from the procedure
 * number and parameter position. Peer::call builds each parameter's Arg, calls the supplied
 * invoke, then checks the status, the return value and every out parameter, returning the faults
 * as text. Peer::serve is the handler: it checks what arrived, writes the reply values, and
 * records faults in the shared gLog. The context handle links two calls: the Out-handle call's
 * ok() stores the handle in gCtx, and the InOut-handle Arg copies gCtx when it is built, so the
 * opening call must finish first.
 */
#pragma once
// A recording peer for every procedure of the interface: the caller's side
// fills each parameter with a value made from (procedure, position), the
// handler checks that exactly those values arrived and answers with values
// made the same way, and the caller checks what came back.
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "svrif/server_table.h"

namespace rt {

using namespace vcrpc;
using svrif::Chunk;
using svrif::Text;

constexpr int32_t kN = 5;          // elements of every array sized by a parameter
constexpr int32_t kChunkValid = 10;  // elements a handler puts in a chunk

// Names one parameter; every value sent or expected for it is computed from these three fields.
struct Slot {
    int p;      // procedure number
    size_t i;   // parameter position
    bool size;  // the parameter sizes an array
};

// What the handlers saw: the procedures that ran and every mismatch.
struct Log {
    // ran and faults are only changed while holding mu.
    std::mutex mu;
    std::set<int> ran;
    std::vector<std::string> faults;
    void fault(const Slot& s) {
        std::lock_guard<std::mutex> g(mu);
        // Only the position is kept, for example "procedure 12 parameter 3", not the values that
        // differed.
        faults.push_back("procedure " + std::to_string(s.p) + " parameter " + std::to_string(s.i));
    }
    void ranProc(int p) {
        std::lock_guard<std::mutex> g(mu);
        ran.insert(p);
    }
};
inline Log gLog;
inline ContextHandle gCtx;  // the handle procedure 28 gave, for 36

// A size parameter always carries kN, so it agrees with the kN elements every Sized array holds;
// other scalars send 3 plus the position, so position 4 sends 7.
inline int32_t inScalar(const Slot& s) { return s.size ? kN : static_cast<int32_t>(3 + s.i); }
// Procedure 12, position 3 answers 1123; a size parameter answers kN so the returned arrays keep
// their length.
inline int32_t outScalar(const Slot& s) { return s.size ? kN : static_cast<int32_t>(1000 + 10 * s.p + s.i); }
template <class T>
T inElem(const Slot& s, size_t k) {
    // Gives 1..100 and never zero; procedure 12, position 3, element 0 gives (84+9+0)%100+1 = 94.
    return static_cast<T>((s.p * 7 + s.i * 3 + k) % 100 + 1);
}
template <class T>
T outElem(const Slot& s, size_t k) {
    // Gives 5..94; procedure 12, position 3, element 2 gives (12+3+4)%90+5 = 24.
    return static_cast<T>((s.p + s.i + 2 * k) % 90 + 5);
}
template <class Ch>
std::basic_string<Ch> text(const char* what, const Slot& s) {
    // For example "in12-3-text"; it is plain ASCII, so widening it one char at a time keeps every
    // character.
    std::string t = std::string(what) + std::to_string(s.p) + "-" + std::to_string(s.i) + "-text";
    return std::basic_string<Ch>(t.begin(), t.end());
}

// A record as raw bytes in a pattern, with its 16-bit enumerations in range.
template <class T>
void fixEnums(T&) {}
inline void fixEnums(TtsVoiceEntry& e) {
    // Raw pattern bytes could put these fields outside 0..32767, which enum16 cannot carry.
    e.gender = 16;
    e.age = 32;
}
inline void fixEnums(TtsVoiceInfo& v) {
    for (auto& e : v.voices) fixEnums(e);
}
inline void fixEnums(TtsServMrkRecord& m) { m.type = 4096; }
template <class T>
T pattern(int seed) {
    T v;
    auto* b = reinterpret_cast<unsigned char*>(&v);
    // Byte k is (seed*31 + k*13) & 0xFF, so seed 5 gives 155, 168, 181 and so on, covering padding
    // bytes too.
    for (size_t k = 0; k < sizeof(T); ++k) b[k] = static_cast<unsigned char>((seed * 31 + k * 13) & 0xFF);
    fixEnums(v);
    return v;
}
template <class T>
bool same(const T& a, const T& b) {
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}
// seedOut adds 7, so a reply never repeats what was sent; procedure 3, position 1 sends seed 49
// and expects 56.
inline int seedIn(const Slot& s) { return s.p * 16 + static_cast<int>(s.i); }
inline int seedOut(const Slot& s) { return seedIn(s) + 7; }

// Arg<P>: the caller's storage of one parameter (get(): what the stub takes;
// ok(): the reply is the handler's) and the handler's side (serve()).
template <class PP>
struct Arg;

template <Dir D, class T>
struct ScalarArg {
    T v;
    Slot s;
    // Out scalars start at -77, a value neither inScalar nor outScalar produces, so an untouched
    // reply fails ok().
    explicit ScalarArg(Slot sl) : v(D == Dir::Out ? T(-77) : T(inScalar(sl))), s(sl) {}
    auto get() {
        if constexpr (D == Dir::In)
            return v;
        else
            return &v;
    }
    bool ok() const { return D == Dir::In || v == T(outScalar(s)); }
    template <class A>
    static bool serve(A a, const Slot& s) {
        if constexpr (D == Dir::In) {
            return a == T(inScalar(s));
        } else {
            // An InOut value must arrive as the caller sent it, while an Out value is not checked
            // on arrival; both then get outScalar.
            bool good = D == Dir::Out || *a == T(inScalar(s));
            *a = T(outScalar(s));
            return good;
        }
    }
};
template <Dir D>
struct Arg<P<D, Int32>> : ScalarArg<D, int32_t> {
    using ScalarArg<D, int32_t>::ScalarArg;
};
template <Dir D>
struct Arg<P<D, Int16>> : ScalarArg<D, int16_t> {
    using ScalarArg<D, int16_t>::ScalarArg;
};

// Element arrays: fixed, two-dimensional and sized by a parameter.
template <Dir D, class T>
struct ElemArg {
    std::vector<T> v;
    Slot s;
    ElemArg(Slot sl, size_t n) : v(n), s(sl) {
        // Out elements start at 99, which outElem never produces, so any element the reply leaves
        // untouched fails ok().
        for (size_t k = 0; k < n; ++k) v[k] = D == Dir::Out ? T(99) : inElem<T>(s, k);
    }
    bool ok() const {
        for (size_t k = 0; k < v.size(); ++k)
            if (D != Dir::In && v[k] != outElem<T>(s, k)) return false;
        return true;
    }
    template <class Ptr>
    static bool serveFlat(Ptr a, size_t n, const Slot& s) {
        bool good = true;
        for (size_t k = 0; k < n; ++k) {
            if (D != Dir::Out && a[k] != inElem<T>(s, k)) good = false;
            if constexpr (D != Dir::In) a[k] = outElem<T>(s, k);
        }
        return good;
    }
};
template <Dir D, WireElement T, uint32_t N>
struct Arg<P<D, Fixed<T, N>>> : ElemArg<D, T> {
    explicit Arg(Slot s) : ElemArg<D, T>(s, N) {}
    auto get() { return this->v.data(); }
    template <class A>
    static bool serve(A a, const Slot& s) {
        return ElemArg<D, T>::serveFlat(a, N, s);
    }
};
template <Dir D, WireElement T, uint32_t R, uint32_t C>
struct Arg<P<D, Fixed2<T, R, C>>> : ElemArg<D, T> {
    explicit Arg(Slot s) : ElemArg<D, T>(s, R * C) {}
    // The array is stored flat and reinterpreted as the caller's two-dimensional type, so caller
    // and handler both see R*C elements in row order.
    auto get() { return reinterpret_cast<typename P<D, Fixed2<T, R, C>>::CallerArg>(this->v.data()); }
    template <class A>
    static bool serve(A a, const Slot& s) {
        return ElemArg<D, T>::serveFlat(&a[0][0], R * C, s);
    }
};
template <Dir D, WireElement T, size_t I, uint32_t Max>
struct Arg<P<D, Sized<T, I, Max>>> : ElemArg<D, T> {
    // Always kN elements, the count the size parameter carries in both directions.
    explicit Arg(Slot s) : ElemArg<D, T>(s, kN) {}
    auto get() { return this->v.data(); }
    template <class A>
    static bool serve(A a, const Slot& s) {
        return ElemArg<D, T>::serveFlat(a, kN, s);
    }
};

template <Dir D, class Ch, uint32_t N>
struct Arg<P<D, StrOf<Ch, N>>> {
    std::basic_string<Ch> in;
    std::vector<Ch> buf;
    Slot s;
    // 64 zeroed elements hold the in text, so InOut sends it terminated and the reply has room for
    // the out text plus its terminator.
    explicit Arg(Slot sl) : in(text<Ch>("in", sl)), buf(64, Ch{}), s(sl) {
        std::copy(in.begin(), in.end(), buf.begin());
    }
    auto get() {
        if constexpr (D == Dir::In)
            return in.c_str();
        else
            return std::span<Ch>(buf);
    }
    bool ok() const { return D == Dir::In || std::basic_string<Ch>(buf.data()) == text<Ch>("out", s); }
    template <class A>
    static bool serve(A a, const Slot& s) {
        if constexpr (D == Dir::In) {
            return std::basic_string<Ch>(a) == text<Ch>("in", s);
        } else {
            bool good = D == Dir::Out || std::basic_string<Ch>(a.data()) == text<Ch>("in", s);
            auto o = text<Ch>("out", s);
            std::copy(o.begin(), o.end(), a.begin());
            // The terminator is written explicitly, since the span may still hold a longer text
            // from the request.
            a[o.size()] = Ch{};
            return good;
        }
    }
};

template <Dir D, uint32_t N>
struct Arg<P<D, Text<N>>> {
    std::vector<char> buf;
    Slot s;
    explicit Arg(Slot sl) : buf(N, '\0'), s(sl) {
        auto t = text<char>("in", s);
        std::copy(t.begin(), t.end(), buf.begin());
    }
    auto get() { return buf.data(); }
    bool ok() const { return D == Dir::In || std::string(buf.data()) == text<char>("out", s); }
    template <class A>
    static bool serve(A a, const Slot& s) {
        // The handler's array must hold a zero at element N, one past the text's N characters.
        bool good = a[N] == 0 && (D == Dir::Out || std::string(a) == text<char>("in", s));
        if constexpr (D != Dir::In) {
            auto o = text<char>("out", s);
            // Clearing all N characters first keeps no tail of the in text behind the shorter out
            // text.
            std::memset(a, 0, N);
            std::copy(o.begin(), o.end(), a);
        }
        return good;
    }
};

template <Dir D, class T>
struct Arg<P<D, Rec<T>>> {
    T v;
    Slot s;
    // Out records start zeroed; In and InOut carry the pattern for seedIn.
    explicit Arg(Slot sl) : v(D == Dir::Out ? T{} : pattern<T>(seedIn(sl))), s(sl) {}
    auto get() {
        if constexpr (D == Dir::In)
            return static_cast<const T&>(v);
        else
            return &v;
    }
    bool ok() const { return D == Dir::In || same(v, pattern<T>(seedOut(s))); }
    template <class A>
    static bool serve(A&& a, const Slot& s) {
        if constexpr (D == Dir::In) {
            return same(a, pattern<T>(seedIn(s)));
        } else {
            bool good = D == Dir::Out || same(*a, pattern<T>(seedIn(s)));
            *a = pattern<T>(seedOut(s));
            return good;
        }
    }
};

template <class T, size_t I, uint32_t Max>
struct Arg<P<Dir::Out, RecArray<T, I, Max>>> {
    std::vector<T> v;
    Slot s;
    // Three records are already there, so ok() passes only when the reply leaves exactly the kN
    // records the handler added.
    explicit Arg(Slot sl) : v(3), s(sl) {}
    auto get() { return &v; }
    bool ok() const {
        if (v.size() != static_cast<size_t>(kN)) return false;
        for (int j = 0; j < kN; ++j)
            if (!same(v[j], pattern<T>(seedOut(s) + j))) return false;
        return true;
    }
    static bool serve(std::vector<T>* a, const Slot& s) {
        // Record j uses seed seedOut + j, so seedOut 56 gives seeds 56 to 60.
        for (int j = 0; j < kN; ++j) a->push_back(pattern<T>(seedOut(s) + j));
        return true;
    }
};

template <>
struct Arg<P<Dir::Out, Chunk>> {
    TtsPcmChunk c;
    Slot s;
    // 0x5A5A fills the caller's chunk so ok() fails unless every sample after the first
    // kChunkValid comes back as zero.
    explicit Arg(Slot sl) : s(sl) { std::fill(std::begin(c.samples), std::end(c.samples), int16_t{0x5A5A}); }
    auto get() { return &c; }
    bool ok() const {
        for (int k = 0; k < kTtsPcmChunkElements; ++k)
            if (c.samples[k] != (k < kChunkValid ? outElem<int16_t>(s, k) : 0)) return false;
        return true;
    }
    static bool serve(TtsPcmChunk* a, const Slot& s) {
        bool good = true;
        for (int16_t v : a->samples)
            if (v) good = false;  // the handler starts from a zeroed chunk
        for (int k = 0; k < kChunkValid; ++k) a->samples[k] = outElem<int16_t>(s, k);
        return good;
    }
};

template <>
struct Arg<P<Dir::Out, Ctx>> {
    ContextHandle h;
    explicit Arg(Slot) {}
    auto get() { return &h; }
    bool ok() {
        // The handle is kept even when null, because the closing call copies gCtx when its Arg is
        // built.
        gCtx = h;
        return !h.null();
    }
    static bool serve(void** a, const Slot& s) {
        *a = new int32_t(s.p);
        return true;
    }
};

template <>
struct Arg<P<Dir::InOut, Ctx>> {
    ContextHandle h = gCtx;
    explicit Arg(Slot) {}
    auto get() { return &h; }
    // The closing call must hand the handle back as null.
    bool ok() const { return h.null(); }
    static bool serve(void** a, const Slot&) {
        auto v = static_cast<int32_t*>(*a);
        // Accepts only the context the opening handler made, which holds 28.
        bool good = v && *v == 28;
        delete v;
        *a = nullptr;
        return good;
    }
};

// The caller and the handler of one procedure.
template <class Pr>
struct Peer;

template <int N, class R, class... Ps>
struct Peer<Proc<N, R, Ps...>> {
    template <size_t I>
    static constexpr bool sizes() {
        // True when any parameter's kSizeParam names position I.
        return ((Ps::kSizeParam == static_cast<int>(I)) || ...);
    }

    // Calls through invoke(args...) -> Result; empty when all came back right.
    template <class Invoke>
    static std::string call(Invoke invoke) {
        return callImpl(invoke, std::index_sequence_for<Ps...>{});
    }

    static R serve(CallContext&, typename Ps::CalleeArg... a) {
        serveImpl(std::index_sequence_for<Ps...>{}, a...);
        if constexpr (!std::is_void_v<R>) return 100 + N;
    }

private:
    template <class Invoke, size_t... I>
    static std::string callImpl(Invoke invoke, std::index_sequence<I...>) {
        std::tuple<Arg<Ps>...> args{Arg<Ps>(Slot{N, I, sizes<I>()})...};
        Result r = invoke(std::get<I>(args).get()...);
        // A bad status or result returns before any ok() runs, so an opening call that fails here
        // never sets gCtx.
        if (r.status != Status::Ok) return std::string("status ") + statusText(r.status);
        // Procedures without a result must report 0; the others must report 100 plus their number,
        // as serve returns.
        if (r.value != (std::is_void_v<R> ? 0 : 100 + N)) return "result " + std::to_string(r.value);
        std::string bad;
        ((std::get<I>(args).ok() ? void() : void(bad += " parameter " + std::to_string(I))), ...);
        return bad;
    }
    template <size_t... I>
    static void serveImpl(std::index_sequence<I...>, typename Ps::CalleeArg... a) {
        // Recorded before any check, so a procedure that ran is listed even when its parameters
        // were wrong.
        gLog.ranProc(N);
        auto one = [](auto arg, Slot s, auto tag) {
            using PI = typename decltype(tag)::type;
            if (!Arg<PI>::serve(arg, s)) gLog.fault(s);
        };
        (one(a, Slot{N, I, sizes<I>()}, std::type_identity<Ps>{}), ...);
    }
};

// Every procedure of a list, registered with a table or called through a client.
template <class List>
struct Each;
template <class... Ps>
struct Each<ProcList<Ps...>> {
    template <class F>
    static void apply(F&& f) {
        (f(std::type_identity<Ps>{}), ...);
    }
};

}  // namespace rt
