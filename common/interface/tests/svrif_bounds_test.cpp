// Boundary values through the interface, the records' wire form, and the
// counts a client sends that the server must not trust.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>

#include "svrif/server_table.h"
#include "vc_test_env.h"

// Defined in vctts_c.c.
extern "C" size_t vctts_c_sizes(void);

using namespace svrif;
using vcrpc::CallContext;
using vcrpc::Result;
using vcrpc::Status;
using vcrpc::Writer;

namespace {

// Instance id passed first in every call; no handler here looks at it.
constexpr int32_t kId = 6001;

// Each test registers its handlers on table and then calls client(). The first client() builds and
// starts the server, and later calls add clients on the same binding. TearDown drops every client
// before it stops the server.
struct Bounds : ::testing::Test {
    vctest::TestEnv env;
    ServerTable table;
    std::optional<vcrpc::Server> server;
    std::string binding;
    // Counts handler runs, so a test can tell a call refused before dispatch (count unchanged)
    // from one that reached its handler.
    std::atomic<int> calls{0};  // handlers that ran
    std::mutex logMu;
    // Filled by the server's log option, so writes and the test's reads both take logMu.
    std::vector<std::string> logLines;  // the run time's account of refused requests

    TtsClient& client() {
        if (!server) {
            vcrpc::ServerOptions opt;
            opt.log = [this](const std::string& l) {
                std::lock_guard<std::mutex> g(logMu);
                logLines.push_back(l);
            };
            server.emplace(table.dispatcher(), opt);
            std::string why;
            // binding receives the address clients connect to; if listening fails, the test throws
            // with the reason.
            if (server->listen("ncalrpc", "", &binding, &why) != Status::Ok) throw std::runtime_error(why);
        }
        // Every call makes a new TtsClient. The vector owns it through unique_ptr, so the returned
        // reference stays valid until TearDown.
        clients.emplace_back(std::make_unique<TtsClient>(binding));
        return *clients.back();
    }
    void TearDown() override {
        // Clients go first, while the server they are bound to still runs.
        clients.clear();
        if (server) server->stop();
    }

private:
    std::vector<std::unique_ptr<TtsClient>> clients;
};

// ---- boundary values --------------------------------------------------------------------

TEST_F(Bounds, FullWidthWordAndTranscriptionArriveWholeAndTerminated) {
    // std::string(word) stopping at 40 shows that the handler gets the full 40-byte field with a
    // terminator past it, though the client sent none. Entry -1 arrives as sent.
    table.on<TtsServGetUsrDictEntry>([&](CallContext&, int32_t, int32_t, int32_t entry, char* word, char* trans) {
        ++calls;
        EXPECT_EQ(entry, -1);
        EXPECT_EQ(std::string(word), std::string(40, 'w'));
        EXPECT_EQ(std::string(trans), std::string(1023, 't') + "z");
        // Overwrites every byte with no terminator, so the client must take back exactly 40 and
        // 1024 bytes.
        std::memset(word, 'W', 40);
        std::memset(trans, 'T', 1024);
        return 0;
    });
    char word[40], trans[1024];
    std::memset(word, 'w', sizeof word);  // no terminator: the field is full
    std::memset(trans, 't', sizeof trans);
    // A different last byte shows whether the 1024th byte was lost or moved.
    trans[1023] = 'z';
    Result r = client().call<TtsServGetUsrDictEntry>(kId, 8001, -1, word, trans);
    ASSERT_EQ(r.status, Status::Ok);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(std::string(word, 40), std::string(40, 'W'));
    EXPECT_EQ(std::string(trans, 1024), std::string(1024, 'T'));
}

TEST_F(Bounds, HtpAndIpaArraysOf2048) {
    // The full count of 2048 HTP characters and 2048 IPA units. The handler changes only the last
    // unit, and its return value 2 comes back as r.value.
    table.on<TtsServHTP2IPA>([&](CallContext&, int32_t, const char* htp, char16_t* ipa, int32_t max, int32_t* count) {
        ++calls;
        EXPECT_EQ(std::strlen(htp), 2048u);
        EXPECT_EQ(max, 2048);
        EXPECT_EQ(ipa[2047], u'\x0259');
        ipa[2047] = u'\x02A7';
        *count = 2048;
        return 2;
    });
    table.on<TtsServIPA2HTP>([&](CallContext&, int32_t, const char16_t* ipa, char* htp, int32_t max, int32_t* len) {
        ++calls;
        EXPECT_EQ(ipa[2047], u'\x0259');
        EXPECT_EQ(max, 2048);
        std::memset(htp, 'h', 2048);
        *len = 2048;
        return 0;
    });
    std::string htp(2048, 'a');
    std::vector<char16_t> ipa(2048, u'\x0259');
    int32_t count = 0;
    Result r = client().call<TtsServHTP2IPA>(kId, htp.data(), ipa.data(), 2048, &count);
    ASSERT_EQ(r.status, Status::Ok);
    EXPECT_EQ(r.value, 2);
    EXPECT_EQ(ipa[2047], u'\x02A7');
    EXPECT_EQ(count, 2048);

    // The first call changed the last unit; restore every unit to what the second handler expects.
    std::fill(ipa.begin(), ipa.end(), u'\x0259');
    // Zeroed, so a byte the reply left unwritten would not read as 'h'.
    std::vector<char> out(2048, 0);
    int32_t len = 0;
    r = client().call<TtsServIPA2HTP>(kId, ipa.data(), out.data(), 2048, &len);
    ASSERT_EQ(r.status, Status::Ok);
    EXPECT_EQ(std::string(out.begin(), out.end()), std::string(2048, 'h'));
    EXPECT_EQ(len, 2048);
    EXPECT_EQ(calls, 2);
}

TEST_F(Bounds, EmptyMarkerArray) {
    // The client's three records do not reach the handler: it sees an empty vector while count
    // still carries 7777.
    table.on<TtsServGetMrkData>([&](CallContext&, int32_t, int32_t* count, std::vector<TtsServMrkRecord>* recs,
                                    int32_t* base) {
        ++calls;
        EXPECT_EQ(*count, 7777);
        EXPECT_TRUE(recs->empty());
        *count = 0;
        *base = 12;
        return 0;
    });
    int32_t count = 7777, base = 0;
    // Stale records on the client side; after the reply they are gone, matching count 0.
    std::vector<TtsServMrkRecord> recs(3);
    Result r = client().call<TtsServGetMrkData>(kId, &count, &recs, &base);
    ASSERT_EQ(r.status, Status::Ok);
    EXPECT_EQ(count, 0);
    EXPECT_TRUE(recs.empty());
    EXPECT_EQ(base, 12);
}

TEST_F(Bounds, VoiceEntryEnumerationsCrossUnchangedAndOnlyUpTo32767) {
    // The handler sets age to 40000 only when the name asks for it, which makes its own reply
    // carry a value above the 16-bit limit.
    table.on<TtsServGetCurrentVoiceInfo>([&](CallContext&, int32_t, TtsVoiceEntry* e) {
        ++calls;
        EXPECT_EQ(e->gender, 16);
        EXPECT_EQ(e->age, 32);
        if (std::string(e->name) == "too old") e->age = 40000;
        return 0;
    });
    TtsVoiceEntry e{};
    e.number = 3;
    e.gender = 16;
    e.age = 32;
    std::strcpy(e.name, "Voice");
    ASSERT_EQ(client().call<TtsServGetCurrentVoiceInfo>(kId, &e).status, Status::Ok);
    EXPECT_EQ(e.gender, 16);
    EXPECT_EQ(e.age, 32);
    EXPECT_EQ(std::string(e.name), "Voice");

    // Neither side can send an enumeration above 32767.
    e.gender = 32768;
    // Refused before the handler runs: the status is BadArgument and calls does not grow.
    EXPECT_EQ(client().call<TtsServGetCurrentVoiceInfo>(kId, &e).status, Status::BadArgument);
    e.gender = 16;
    std::strcpy(e.name, "too old");
    // This time the handler runs, but its reply holds age 40000, and the caller gets ServerFault.
    EXPECT_EQ(client().call<TtsServGetCurrentVoiceInfo>(kId, &e).status, Status::ServerFault);
    EXPECT_EQ(calls, 2);

    // A marker type likewise.
    Writer w;
    // The codec marks the writer failed for a marker type of 40000, which is above 32767.
    vcrpc::Codec<TtsServMrkRecord>::put(w, TtsServMrkRecord{40000, 0, 0, 0, 0, 0, 0});
    EXPECT_FALSE(w.ok());
}

TEST_F(Bounds, ChunksArriveAsTheServerFilledThem) {
    // Ten valid samples, a full chunk, and a valid zero inside the prefix.
    struct Case {
        int32_t valid;
        int32_t zeroAt;
    } cases[] = {{10, -1}, {4200, -1}, {10, 4}, {0, -1}};
    // Points at the case the handler reads; it is set before each call on the same client.
    const Case* cur = nullptr;
    table.on<TtsServGetPcmData>([&](CallContext&, int32_t, int32_t wanted, TtsPcmChunk* chunk, int32_t* n, int32_t,
                                    int32_t) {
        // Sample k becomes -(k+1), or 0 at zeroAt. For example, case {10, 4} fills elements 0 to 9
        // with -1, -2, -3, -4, 0, -6 … -10.
        for (int32_t k = 0; k < cur->valid; ++k)
            chunk->samples[k] = static_cast<int16_t>(k == cur->zeroAt ? 0 : -k - 1);
        *n = cur->valid;
        // Every call here asks for 4200, so r.value equals the case's valid count.
        return wanted == 4200 ? cur->valid : -1;
    });
    TtsClient& cl = client();
    for (const Case& c : cases) {
        cur = &c;
        auto chunk = std::make_unique<TtsPcmChunk>();
        // 0x7777 in every element. Past the valid count the test expects 0, so a client that kept
        // its own samples there would fail.
        std::fill(std::begin(chunk->samples), std::end(chunk->samples), int16_t{0x7777});
        int32_t n = -1;
        Result r = cl.call<TtsServGetPcmData>(kId, 4200, chunk.get(), &n, 2, 0);
        ASSERT_EQ(r.status, Status::Ok);
        EXPECT_EQ(r.value, c.valid);
        EXPECT_EQ(n, c.valid);
        for (int32_t k = 0; k < kTtsPcmChunkElements; ++k) {
            // Past the valid count, and at zeroAt, the element must be 0; a zero inside the prefix
            // must not cut off the samples after it.
            int16_t want = k < c.valid && k != c.zeroAt ? static_cast<int16_t>(-k - 1) : 0;
            ASSERT_EQ(chunk->samples[k], want) << "valid " << c.valid << " element " << k;
        }
    }
}

// ---- the records' wire form ---------------------------------------------------------------

template <class T>
void fill(T& v, int seed) {
    // Each byte, padding included, gets (seed + 7k) mod 128. Seed 5 gives 5, 12, 19… and seed 9
    // gives 9, 16, 23…, so the two fills differ at every byte.
    auto* b = reinterpret_cast<unsigned char*>(&v);
    for (size_t k = 0; k < sizeof v; ++k) b[k] = static_cast<unsigned char>((seed + k * 7) & 0x7F);
}

// Every field in order: the wire size is the record's size less two bytes per
// 16-bit enumeration; a copy read back is the same; one byte short fails.
template <class T>
void checkCodec(size_t enums, const std::function<void(T&)>& fix = nullptr) {
    T v;
    fill(v, 5);
    // Seven-bit filler bytes can make a 32-bit field exceed 32767, so fix sets each 16-bit
    // enumeration to a value the codec accepts.
    if (fix) fix(v);
    Writer w;
    vcrpc::Codec<T>::put(w, v);
    ASSERT_TRUE(w.ok());
    // Each enumeration takes four bytes in memory and two on the wire. TtsServMrkRecord, written
    // as 26 bytes below, must therefore be 28 bytes in memory.
    EXPECT_EQ(w.size(), sizeof(T) - 2 * enums) << typeid(T).name();
    T back;
    // back starts from the other seed, so any byte that get leaves untouched fails the memcmp.
    fill(back, 9);
    vcrpc::Reader r(w.bytes());
    ASSERT_TRUE(vcrpc::Codec<T>::get(r, back));
    EXPECT_TRUE(r.atEnd());
    // memcmp covers the whole object, padding too, so a record with padding bytes would fail here.
    EXPECT_EQ(std::memcmp(&v, &back, sizeof v), 0) << typeid(T).name();
    // The same bytes less the last one: get must report failure rather than read past the end.
    vcrpc::Reader shortR(w.bytes().data(), w.size() - 1);
    EXPECT_FALSE(vcrpc::Codec<T>::get(shortR, back)) << typeid(T).name();
}

TEST(SvrifRecords, EveryRecordTravelsFieldByField) {
    checkCodec<TtsSysInfo>(0);
    checkCodec<TtsAppInfo>(0);
    checkCodec<TtsErrInfo>(0);
    checkCodec<TtsNotifyTable>(0);
    checkCodec<TtsEngineInfo>(0);
    checkCodec<TtsCtxModeEntry>(0);
    checkCodec<TtsCtxModeInfo>(0);
    checkCodec<TtsUsrDictInfo>(0);
    checkCodec<TtsUsrDictList>(0);
    checkCodec<TtsSegMap>(0);
    checkCodec<TtsVoiceMode>(0);
    // Types without enumerations must write exactly their size; the last three set their 16-bit
    // enumerations to legal values.
    checkCodec<TtsServMrkRecord>(1, [](auto& m) { m.type = 1024; });
    checkCodec<TtsVoiceEntry>(2, [](auto& e) { e.gender = 16, e.age = 32; });
    // TtsVoiceInfo holds TTS_VOICES_PER_ENGINE entries, each with a gender and an age.
    checkCodec<TtsVoiceInfo>(2 * TTS_VOICES_PER_ENGINE, [](auto& v) {
        for (auto& e : v.voices) e.gender = 8, e.age = 1;
    });
}

TEST(SvrifRecords, CAndCppAgreeOnTheLayouts) {
    // The eleven record sizes as compiled in C must add up to this literal sum of 14836; the terms
    // follow the C function's order.
    EXPECT_EQ(vctts_c_sizes(), size_t{2492 + 52 + 120 + 164 + 224 + 1484 + 5164 + 416 + 4292 + 404 + 24});
}

TEST(SvrifRecords, FieldsAreLittleEndianInOrder) {
    // Type 2 takes two bytes (02 00) and 0x01020304 becomes 04 03 02 01. 999999999, which is
    // 0x3B9AC9FF, becomes FF C9 9A 3B, and -1 is four FF bytes: 26 bytes in all.
    TtsServMrkRecord m{2, 0x01020304, 3, 999999999, 5, -1, 7};
    Writer w;
    vcrpc::Codec<TtsServMrkRecord>::put(w, m);
    const std::vector<uint8_t> want = {2, 0, 4, 3, 2, 1, 3, 0, 0, 0, 0xFF, 0xC9, 0x9A, 0x3B, 5, 0, 0, 0,
                                       0xFF, 0xFF, 0xFF, 0xFF, 7, 0, 0, 0};
    EXPECT_EQ(w.bytes(), want);
}

// ---- counts the server must not trust ------------------------------------------------------

// A request body whose size parameter disagrees with the bytes sent: the run
// time refuses it before any handler runs.
TEST_F(Bounds, SizeParametersThatDisagreeWithTheBytesSent) {
    // Each handler only counts; calls must end at 5, one run per procedure, from the agreeing
    // bodies alone.
    table.on<TtsServAppendText>([&](CallContext&, int32_t, const char*, int32_t) { return ++calls, 0; });
    table.on<TtsServGenPcmBuf>([&](CallContext&, int32_t, const char*, int32_t, int32_t, int32_t, int32_t,
                                   TtsPcmChunk*, int32_t*, int32_t*) { return ++calls, 0; });
    table.on<TtsServSetSpeakInput>(
        [&](CallContext&, int32_t, const char*, int32_t, int32_t, int32_t) { return ++calls, 0; });
    table.on<TtsServLoadClientFile>([&](CallContext&, int32_t, int32_t*, const char*, int32_t, const uint8_t*,
                                        int32_t) { return ++calls, 0; });
    table.on<TtsServConvertTtsCode>([&](CallContext&, int32_t, const char*, int32_t, char16_t*, int32_t, TtsSegMap*,
                                        int32_t) { return ++calls, 0; });

    // A counted byte array: a u32 count followed by that many bytes, so this count always matches
    // what follows.
    auto bytes = [](Writer& w, uint32_t n) {
        w.u32(n);
        for (uint32_t k = 0; k < n; ++k) w.u8('x');
    };
    // A counted string: its length including the zero, then its bytes with the zero.
    auto str = [](Writer& w, const char* s) {
        w.u32(static_cast<uint32_t>(std::strlen(s) + 1));
        w.raw(s, std::strlen(s) + 1);
    };
    struct Case {
        uint16_t proc;
        // body writes a whole request: sent is the bytes actually sent, and said is the separate
        // size parameter.
        std::function<void(Writer&, uint32_t sent, int32_t said)> body;
    };
    // Hand-built bodies for procedures 1, 9, 38, 90 and 5. For procedure 5 the mismatch is between
    // the u16 units sent and the capacity parameter.
    const Case cases[] = {
        {1, [&](Writer& w, uint32_t n, int32_t len) { w.i32(kId), bytes(w, n), w.i32(len); }},
        {9, [&](Writer& w, uint32_t n, int32_t len) {
             w.i32(kId), bytes(w, n), w.i32(len), w.i32(0), w.i32(0), w.i32(4200);
         }},
        {38, [&](Writer& w, uint32_t n, int32_t len) { w.i32(kId), bytes(w, n), w.i32(1), w.i32(len), w.i32(0); }},
        {90, [&](Writer& w, uint32_t n, int32_t len) {
             w.i32(kId), str(w, "a.dic"), w.i32(len), bytes(w, n), w.i32(0);
         }},
        {5, [&](Writer& w, uint32_t n, int32_t cap) {
             w.i32(kId), str(w, "abc"), w.i32(3), w.u32(n);
             for (uint32_t k = 0; k < n; ++k) w.u16('u');
             w.i32(cap);
             vcrpc::Codec<TtsSegMap>::put(w, TtsSegMap{});
             w.i32(0);
         }},
    };
    for (const Case& c : cases) {
        // Sizes one above and one below, a size of 1 with nothing sent, and a negative size.
        for (auto [sent, said] : {std::pair<uint32_t, int32_t>{4, 5}, {5, 4}, {0, 1}, {4, -1}}) {
            Writer w;
            c.body(w, sent, said);
            // The raw exchange bypasses the client's encoding, so only the run time can refuse it;
            // the caller sees ProtocolFault.
            EXPECT_EQ(client().binding().exchange(c.proc, w.bytes()), Status::ProtocolFault)
                << "procedure " << c.proc << " sent " << sent << " said " << said;
            // The log callback writes under logMu; the last line must name the refused procedure.
            std::lock_guard<std::mutex> g(logMu);
            ASSERT_FALSE(logLines.empty());
            EXPECT_NE(logLines.back().find("procedure " + std::to_string(c.proc)), std::string::npos) << logLines.back();
        }
        // The same body with agreeing counts is served.
        Writer w;
        // Four bytes sent and four said.
        c.body(w, 4, 4);
        EXPECT_EQ(client().binding().exchange(c.proc, w.bytes()), Status::Ok) << "procedure " << c.proc;
    }
    EXPECT_EQ(calls, 5);
}

TEST_F(Bounds, WriteFileCallbackWithDisagreeingLengthIsRefusedByTheClient) {
    std::vector<Status> seen;
    // Inside the call, the server sends two raw TtsCliWriteFile requests: the name "f.x", a length
    // of 3 or 5, then four data bytes.
    table.on<TtsServSpeakPhonString>([&](CallContext& ctx, int32_t) {
        for (int32_t said : {3, 5}) {
            Writer w;
            w.u32(4), w.raw("f.x", 4), w.i32(said), w.u32(4), w.raw("abcd", 4);
            // Each status is kept in seen; the test checks that the first one is not Ok.
            seen.push_back(ctx.callbackChannel()->exchange(TtsCliWriteFile::number, w.bytes()));
        }
        return 0;
    });
    TtsClient& c = client();
    int written = 0;
    // written stays 0 only if the client refused both requests before this handler ran.
    c.onCallback<TtsCliWriteFile>([&](CallContext&, const char*, int32_t, const uint8_t*) { return ++written, 0; });
    c.call<TtsServSpeakPhonString>(kId);
    ASSERT_FALSE(seen.empty());
    EXPECT_NE(seen[0], Status::Ok);
    EXPECT_EQ(written, 0);
}

TEST_F(Bounds, SamplesWantedAboveTheChunkGiveBadValue) {
    // Each handler counts its run and echoes wanted as its value.
    table.on<TtsServGetPcmData>(
        [&](CallContext&, int32_t, int32_t wanted, TtsPcmChunk*, int32_t*, int32_t, int32_t) { return ++calls, wanted; });
    table.on<TtsServGetPhonPcmData>([&](CallContext&, int32_t, int32_t wanted, TtsPcmChunk*) { return ++calls, wanted; });
    table.on<TtsServGetNextPcmData>([&](CallContext&, int32_t, int32_t wanted, TtsPcmChunk*, int32_t*, int32_t*,
                                        int32_t, int32_t) { return ++calls, wanted; });
    TtsClient& c = client();
    auto chunk = std::make_unique<TtsPcmChunk>();
    int32_t n = 0, last = 0;
    for (int32_t wanted : {4200, 4201, INT32_MAX}) {
        // 4200 fits the chunk and is served. 4201 and INT32_MAX come back as the value
        // kErrBadValue with status Ok and never reach a handler, so calls ends at 3.
        const int32_t want = wanted <= 4200 ? wanted : kErrBadValue;
        EXPECT_EQ(c.call<TtsServGetPcmData>(kId, wanted, chunk.get(), &n, 2, 0).value, want);
        EXPECT_EQ(c.call<TtsServGetPhonPcmData>(kId, wanted, chunk.get()).value, want);
        EXPECT_EQ(c.call<TtsServGetNextPcmData>(kId, wanted, chunk.get(), &n, &last, 2, 0).value, want);
    }
    EXPECT_EQ(calls, 3);
}

// What each handler sees of the counts and buffers the client sent.
TEST_F(Bounds, CountsAreClampedToTheBuffersReceived) {
    std::string seen;
    // Records the handler's view as the values joined by single spaces, such as "5 2 8"; pop_back
    // drops the trailing space.
    auto note = [&](auto... v) {
        seen.clear();
        ((seen += std::to_string(v) + " "), ...);
        seen.pop_back();
    };
    table.on<TtsServGenPhonString>([&](CallContext&, int32_t, const char*, int32_t length, int32_t, char* out,
                                       int32_t kind, int32_t* outLength) {
        note(length, kind, *outLength);
        // Fills exactly the room the handler was given, then claims 100000; the client gets 8
        // back.
        std::memset(out, 'p', static_cast<size_t>(*outLength));  // the whole room, no more
        *outLength = 100000;                                     // claims more than it had
        return 0;
    });
    table.on<TtsServFiltInputText>([&](CallContext&, int32_t, const char*, char* out, int32_t mode, int32_t* outLength) {
        note(mode, *outLength);
        // The handler claims a negative length, which reaches the client as 0.
        std::memset(out, 'f', static_cast<size_t>(*outLength));
        *outLength = -5;
        return 0;
    });
    table.on<TtsServConvertTtsCode>([&](CallContext&, int32_t, const char*, int32_t length, char16_t* out,
                                        int32_t capacity, TtsSegMap*, int32_t) {
        note(length, capacity);
        std::fill(out, out + capacity, u'x');
        return 0;
    });
    table.on<TtsServConvertUnicode>([&](CallContext&, int32_t, std::span<char> result, const char16_t*,
                                        int32_t* length, TtsSegMap*, int32_t) {
        // For u"abc" the result span is 2 × 3 + 1 = 7 bytes, whatever length the client passed in.
        note(*length, result.size());
        std::fill(result.begin(), result.end(), 'c');
        *length = static_cast<int32_t>(result.size());
        return 0;
    });
    table.on<TtsServConvHT2HTP>([&](CallContext&, int32_t, const char*, int32_t* length, std::span<char> htp,
                                    int32_t* htpLength, int32_t) {
        note(*length, htp.size(), *htpLength);
        return 0;
    });
    table.on<TtsServHT2HTP>([&](CallContext&, int32_t, const char* text, int32_t* length, char*, int32_t* htpLength,
                                int32_t) {
        note(*length, *htpLength, std::strlen(text));
        return 0;
    });
    table.on<TtsServHTP2IPA>([&](CallContext&, int32_t, const char*, char16_t*, int32_t max, int32_t*) {
        note(max);
        return 0;
    });
    table.on<TtsServIPA2HTP>([&](CallContext&, int32_t, const char16_t*, char*, int32_t max, int32_t*) {
        note(max);
        return 0;
    });
    table.on<TtsServPrepareSpeakPhonString>([&](CallContext&, int32_t, int32_t, int32_t, int32_t length, const char*) {
        note(length);
        return 0;
    });
    table.on<TtsServGetLanguage>([&](CallContext&, int32_t, const char*, int32_t length, int16_t, char*) {
        note(length);
        return 0;
    });
    table.on<TtsServGenRemoteUsrDict>([&](CallContext&, int32_t, const char*, const char*, int32_t length, int32_t,
                                          const char*, const char*) {
        note(length);
        return 0;
    });
    TtsClient& c = client();
    TtsSegMap map{};
    std::vector<char> out(16, 0), big(2048, 0);
    std::vector<char16_t> wout(6, 0);
    std::vector<char16_t> ipa(2048, u'a');
    std::string older(1024, 'o');
    int32_t outLen = 0, len = 0, htpLen = 0;

    struct Case {
        const char* what;
        std::function<Result()> call;
        int32_t result;
        const char* seen;
    };
    // Each case holds a label, the call, the expected value and the handler's view. Counts are cut
    // to what was sent: "Hallo" with 6 gives 5 and with 2 gives 2, max 5000 or 65536 becomes 2048,
    // and -7 becomes 0.
    const Case cases[] = {
        // Output length 8 is the array and the engine's room; the length the
        // handler claims is cut back to it. Text length 50 of "hello" is 5.
        {"73", [&] { return outLen = 8, c.call<TtsServGenPhonString>(kId, "hello", 50, 0, out.data(), 2, &outLen); },
         0, "5 2 8"},
        {"98", [&] { return outLen = 3, c.call<TtsServFiltInputText>(kId, "text", out.data(), 1, &outLen); }, 0,
         "1 3"},
        {"5", [&] { return c.call<TtsServConvertTtsCode>(kId, "abc", 9999, wout.data(), 6, &map, 0); }, 0, "3 6"},
        // Room for the result: two bytes per UTF-16 character plus one.
        {"3", [&] {
             std::fill(big.begin(), big.end(), 0);
             std::memcpy(big.data(), "0123456789abcdef", 16);
             // len 100 is cut to the three units of u"abc", so the handler sees "3 7".
             return len = 100, c.call<TtsServConvertUnicode>(kId, std::span<char>(big), u"abc", &len, &map, 0);
         },
         0, "3 7"},
        {"4", [&] {
             // htpLen 9999 is cut to big's 2048 bytes. len 1024 is the most accepted: the next
             // case's 1025 gives kErrBadValue.
             return len = 1024, htpLen = 9999,
                    c.call<TtsServConvHT2HTP>(kId, older.c_str(), &len, std::span<char>(big), &htpLen, 0);
         },
         0, "1024 2048 2048"},
        {"4 above 1024", [&] {
             return len = 1025, c.call<TtsServConvHT2HTP>(kId, older.c_str(), &len, std::span<char>(big), &htpLen, 0);
         },
         kErrBadValue, ""},
        {"97", [&] {
             // The text length stays 1024, the whole string, and htpLen 5000 is cut to 2048.
             return len = 1024, htpLen = 5000, c.call<TtsServHT2HTP>(kId, older.data(), &len, big.data(), &htpLen, 0);
         },
         0, "1024 2048 1024"},
        {"97 above 1024",
         [&] { return len = 1025, c.call<TtsServHT2HTP>(kId, older.data(), &len, big.data(), &htpLen, 0); },
         kErrBadValue, ""},
        {"97 negative", [&] { return len = -1, c.call<TtsServHT2HTP>(kId, older.data(), &len, big.data(), &htpLen, 0); },
         kErrBadValue, ""},
        {"95", [&] { return c.call<TtsServHTP2IPA>(kId, "ab", ipa.data(), 5000, &len); }, 0, "2048"},
        {"95 negative", [&] { return c.call<TtsServHTP2IPA>(kId, "ab", ipa.data(), -7, &len); }, 0, "0"},
        {"96", [&] { return c.call<TtsServIPA2HTP>(kId, ipa.data(), big.data(), 65536, &len); }, 0, "2048"},
        {"87", [&] { return c.call<TtsServPrepareSpeakPhonString>(kId, 1, 0, 77, "ph"); }, 0, "2"},
        {"89", [&] { return c.call<TtsServGetLanguage>(kId, "Hallo", 6, int16_t{1}, big.data()); }, 0, "5"},
        {"89 shorter", [&] { return c.call<TtsServGetLanguage>(kId, "Hallo", 2, int16_t{1}, big.data()); }, 0, "2"},
        {"91", [&] { return c.call<TtsServGenRemoteUsrDict>(kId, "s.txt", "a b\n", 1 << 20, 0, "d.dic", "/c"); }, 0,
         "4"},
    };
    for (const Case& k : cases) {
        // Reset, so a call refused before its handler leaves seen empty, as the kErrBadValue cases
        // expect.
        seen = "";
        Result r = k.call();
        // Even a refused count gives status Ok; the refusal shows as the value kErrBadValue.
        ASSERT_EQ(r.status, Status::Ok) << k.what;
        EXPECT_EQ(r.value, k.result) << k.what;
        EXPECT_EQ(seen, k.seen) << k.what;
    }

    // What came back stayed within what was sent.
    outLen = 8;
    // The handler claims 100000, but the returned length is cut back to 8, and the eight bytes are
    // its 'p's.
    c.call<TtsServGenPhonString>(kId, "hello", 5, 0, out.data(), 2, &outLen);
    EXPECT_EQ(outLen, 8);
    EXPECT_EQ(std::string(out.data(), 8), "pppppppp");
    outLen = 3;
    c.call<TtsServFiltInputText>(kId, "text", out.data(), 1, &outLen);
    EXPECT_EQ(outLen, 0);
    // Seventeen bytes copy the terminator too. std::string(big.data()) still reads "ccccccc", so a
    // zero follows the seven bytes the handler wrote.
    std::memcpy(big.data(), "0123456789abcdef", 17);
    len = 3;
    c.call<TtsServConvertUnicode>(kId, std::span<char>(big), u"abc", &len, &map, 0);
    EXPECT_EQ(std::string(big.data()), "ccccccc");
    EXPECT_EQ(len, 7);
}

}  // namespace
