#pragma once
// An interface that uses every parameter kind, shared by the tests, the
// helper process and the benchmark.
#include <cstdint>

#include "rpc/idl.h"

namespace rpctest {

using namespace vcrpc;

struct Mark {
    int32_t type = 0;  // enum16 on the wire
    int32_t pos = 0;
    int32_t len = 0;
};

struct Table {
    int32_t enabled[20] = {};
    int32_t value[20] = {};
    int32_t mask = 0;
    char name[40] = {};
    int16_t grid[3][4] = {};
};

}  // namespace rpctest

template <>
struct vcrpc::Codec<rpctest::Mark> {
    static void put(Writer& w, const rpctest::Mark& m) {
        w.enum16(m.type);
        w.i32(m.pos);
        w.i32(m.len);
    }
    static bool get(Reader& r, rpctest::Mark& m) { return r.enum16(m.type) && r.i32(m.pos) && r.i32(m.len); }
};

template <>
struct vcrpc::Codec<rpctest::Table> {
    static void put(Writer& w, const rpctest::Table& t) {
        w.array(t.enabled, 20);
        w.array(t.value, 20);
        w.i32(t.mask);
        w.array(t.name, 40);
        for (auto& row : t.grid) w.array(row, 4);
    }
    static bool get(Reader& r, rpctest::Table& t) {
        bool ok = r.array(t.enabled, 20) && r.array(t.value, 20) && r.i32(t.mask) && r.array(t.name, 40);
        for (auto& row : t.grid) ok = ok && r.array(row, 4);
        return ok;
    }
};

namespace rpctest {

// Procedures.
using Add = Proc<0, int32_t, In<Int32>, In<Int32>>;
using Scalars = Proc<1, int32_t, In<Int16>, InOut<Int16>, In<Enum16>, InOut<Enum16>, Out<Int32>>;
using Arrays = Proc<2, int32_t, In<Fixed<char, 40>>, InOut<Fixed<int16_t, 4200>>, Out<Fixed<int32_t, 6>>,
                    InOut<Fixed2<int16_t, 100, 5>>, Out<Fixed2<char, 100, 40>>>;
using Strings = Proc<3, int32_t, In<Str<255>>, InOut<Str<1023>>, In<WStr<100>>, Out<WStr<100>>>;
// Text before its length, as the append procedures send it.
using SizedIn = Proc<4, int32_t, In<Sized<uint8_t, 1, 65536>>, In<Int32>>;
// Capacity in, elements and the length used back.
using SizedOut = Proc<5, int32_t, In<Int32>, InOut<Sized<int16_t, 2, 4200>>, InOut<Int32>>;
using Records = Proc<6, int32_t, In<Rec<Mark>>, InOut<Rec<Table>>, Out<Rec<Mark>>>;
using Marks = Proc<7, int32_t, InOut<Int32>, Out<RecArray<Mark, 0, 1000>>, Out<Int32>>;
using Open = Proc<8, int32_t, Out<Ctx>, In<Int32>>;
using Close = Proc<9, int32_t, InOut<Ctx>>;
using Get = Proc<10, int32_t, In<Ctx>>;
// Runs callback Twice, whose handler in turn may call Add.
using CallBack = Proc<11, int32_t, In<Int32>>;
// Blocks in the server until the test lets it go (client killed mid-call).
using Block = Proc<12, void, In<Int32>>;
// Sends a file through callback WriteFile.
using Relay = Proc<13, int32_t, In<Str<259>>, In<Int32>, In<Sized<uint8_t, 1, 65536>>>;
using Nothing = Proc<14, void>;
// A large request: bytes and their count; gives their sum.
using Big = Proc<15, int32_t, In<Sized<uint8_t, 1, (16u << 20) - 64>>, In<Int32>>;

// Callbacks, run in the client.
using Twice = Proc<0, int32_t, In<Int32>, InOut<Rec<Mark>>>;
using WriteFile = Proc<1, int32_t, In<Str<259>>, In<Int32>, In<Sized<uint8_t, 1, 65536>>>;
using Hang = Proc<2, void, In<Int32>>;

struct Iface {
    static constexpr InterfaceId id = interfaceId("1d2c3b4a-0000-4e11-8a00-00c0ffee0001", 1, 2);
    using Procs = ProcList<Add, Scalars, Arrays, Strings, SizedIn, SizedOut, Records, Marks, Open, Close, Get,
                           CallBack, Block, Relay, Nothing, Big>;
    using Callbacks = ProcList<Twice, WriteFile, Hang>;
};

}  // namespace rpctest
