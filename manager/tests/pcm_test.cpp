// Speech as PCM buffers and sound files against the scripted server: how the
// library splits a buffer into server calls, what it refuses, what reaches
// the file, and what becomes of the blocks it hands out.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "mgr_test.h"
#include "platform/replacing_file.h"
#include "script_server.h"
#include "vctts.h"

using namespace mgrtest;
using namespace svrif;
using vcrpc::CallContext;

namespace {

// The speech of one text as the scripted server produces it: `total` output
// bytes, byte i being (i * 7) & 0xFF, sent in elements whose high byte must be
// dropped by the library.
struct Speech {
    std::mutex m;
    int32_t total = 0;
    int32_t sent = 0;
    std::vector<int32_t> asks;  // capacities asked, in order
    std::string text;           // what the first call carried
    int32_t overshoot = 0;      // bytes more than asked in every reply
    int32_t firstResult = 0;
    std::vector<int32_t> flags;  // last-chunk flag of each call of procedure 10
    // As in the real server, a call after the end (one the library sent
    // behind the call that met it) is answered with the end and asks for
    // nothing; a new text starts over.
    bool ended = false;

    static uint8_t byteAt(int32_t i) { return static_cast<uint8_t>((i * 7) & 0xFF); }

    int32_t give(int32_t asked, TtsPcmChunk* chunk, int32_t* count) {
        *count = 0;
        if (ended) return TTS_ERR_END_OF_PCM;
        asks.push_back(asked);
        const int32_t n = std::min(asked, total - sent) + overshoot;
        if (n <= 0 && overshoot == 0) {
            ended = true;
            return TTS_ERR_END_OF_PCM;
        }
        for (int32_t i = 0; i < n; ++i) chunk->samples[i] = static_cast<int16_t>(0x5A00 | byteAt(sent + i));
        sent += n;
        *count = n;
        return 0;
    }
};

struct MgrPcm : ::testing::Test {
    vctest::TestEnv env;
    ScriptServer server;
    Speech speech;
    int32_t h = 0;
    int32_t status = 0;  // what procedure 56 answers

    void SetUp() override {
        server.handle<TtsServGenPcmBuf>([this](CallContext&, int32_t, const char* text, int32_t length, int32_t,
                                               int32_t, int32_t capacity, TtsPcmChunk* chunk, int32_t* count,
                                               int32_t* last) {
            std::lock_guard<std::mutex> g(speech.m);
            speech.text.assign(text, static_cast<size_t>(length));
            speech.ended = false;
            *last = 0;
            if (speech.firstResult != 0) return speech.firstResult;
            return speech.give(capacity, chunk, count);
        });
        server.handle<TtsServGenNextPcmBuf>([this](CallContext&, int32_t, int32_t capacity, TtsPcmChunk* chunk,
                                                   int32_t, int32_t* count, int32_t* flag) {
            std::lock_guard<std::mutex> g(speech.m);
            const size_t k = speech.asks.size() - 1;
            *flag = k < speech.flags.size() ? speech.flags[k] : 0;
            return speech.give(capacity, chunk, count);
        });
        server.handle<TtsServGetStatus>([this](CallContext&, int32_t) { return status; });
    }
    void start() {
        ASSERT_TRUE(server.publish());
        TtsSysInfo info{};
        ASSERT_EQ(TtsInitialize(&h, 0, &info), 0);
    }
    void TearDown() override {
        if (h) TtsUninitialize(h);
    }
    std::vector<int32_t> asks() {
        std::lock_guard<std::mutex> g(speech.m);
        return speech.asks;
    }
    static std::vector<uint8_t> expectedBytes(int32_t from, int32_t n) {
        std::vector<uint8_t> v;
        for (int32_t i = 0; i < n; ++i) v.push_back(Speech::byteAt(from + i));
        return v;
    }
};

const char kText[] = "Hello world";
constexpr int32_t kTextLen = sizeof kText - 1;

TEST_F(MgrPcm, ABufferIsFilledIn4000BytePiecesAndARestAbove1000) {
    struct Case {
        int32_t capacity, speech;
        std::vector<int32_t> asks;
        int32_t bytes;
    } cases[] = {
        {10000, 30000, {4000, 4000, 2000}, 10000},
        {9000, 30000, {4000, 4000}, 8000},
        {4000, 30000, {4000}, 4000},
        {1000, 30000, {1000}, 1000},
        {10000, 2500, {4000, 4000}, 2500},  // the second call says -100
        // Pieces sent one behind another: all of them, or up to the one
        // that meets the end (those behind it are answered with the end).
        {64000, 100000, std::vector<int32_t>(16, 4000), 64000},
        {50000, 9000, {4000, 4000, 4000, 4000}, 9000},
    };
    start();
    for (const Case& c : cases) {
        {
            std::lock_guard<std::mutex> g(speech.m);
            speech.total = c.speech;
            speech.sent = 0;
            speech.asks.clear();
        }
        std::vector<uint8_t> buf(static_cast<size_t>(c.capacity) + 16, 0xEE);
        int32_t bytes = -1, last = -1;
        ASSERT_EQ(TtsGenPcmBuf(h, kText, kTextLen, 0, 0, c.capacity, buf.data(), &bytes, &last), 0) << c.capacity;
        EXPECT_EQ(asks(), c.asks) << c.capacity;
        EXPECT_EQ(bytes, c.bytes) << c.capacity;
        EXPECT_EQ(std::vector<uint8_t>(buf.begin(), buf.begin() + bytes), expectedBytes(0, bytes)) << c.capacity;
        EXPECT_TRUE(std::all_of(buf.begin() + c.capacity, buf.end(), [](uint8_t b) { return b == 0xEE; }));
    }
    EXPECT_EQ(speech.text, kText);
}

// A server that makes a buffer's pieces itself: as the real one does, one
// piece after another as if each were its own call, up to the first that
// fails.
struct MgrPcmPieces : MgrPcm {
    void SetUp() override {
        MgrPcm::SetUp();
        server.helloFlags(kHelloPieceCalls);
        server.handle<TtsServGenNextPcmPieces>([this](CallContext&, int32_t, int32_t capacity, int32_t,
                                                      uint8_t* out, int32_t* count, int32_t* flag) {
            std::lock_guard<std::mutex> g(speech.m);
            TtsPcmChunk chunk;
            int32_t r = 0;
            *count = 0;
            for (int32_t rest = capacity; rest > 0 && r == 0; rest -= 4000) {
                const size_t k = speech.asks.size() - 1;
                *flag = k < speech.flags.size() ? speech.flags[k] : 0;
                int32_t n = 0;
                r = speech.give(std::min(rest, 4000), &chunk, &n);
                for (int32_t i = 0; i < n; ++i) out[*count + i] = static_cast<uint8_t>(chunk.samples[i]);
                *count += n;
            }
            return r;
        });
    }
};

// The same pieces as one call each, in calls of up to 64,000 bytes; the
// bytes after those made stay as the caller left them.
TEST_F(MgrPcmPieces, ABuffersPiecesGoInCallsOfUpTo64000Bytes) {
    struct Case {
        int32_t capacity, speech;
        std::vector<int32_t> asks;
        int32_t bytes, calls;
    } cases[] = {
        {10000, 30000, {4000, 4000, 2000}, 10000, 1},
        {9000, 30000, {4000, 4000}, 8000, 1},
        {4000, 30000, {4000}, 4000, 0},
        {10000, 2500, {4000, 4000}, 2500, 1},
        {50000, 9000, {4000, 4000, 4000, 4000}, 9000, 1},
        {100000, 200000, std::vector<int32_t>(25, 4000), 100000, 2},
        {68500, 200000, std::vector<int32_t>(17, 4000), 68000, 1},
    };
    start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.capacity);
        {
            std::lock_guard<std::mutex> g(speech.m);
            speech.total = c.speech;
            speech.sent = 0;
            speech.asks.clear();
        }
        const int before = server.count(100);
        std::vector<uint8_t> buf(static_cast<size_t>(c.capacity) + 16, 0xEE);
        int32_t bytes = -1, last = -1;
        ASSERT_EQ(TtsGenPcmBuf(h, kText, kTextLen, 0, 0, c.capacity, buf.data(), &bytes, &last), 0);
        EXPECT_EQ(asks(), c.asks);
        EXPECT_EQ(bytes, c.bytes);
        EXPECT_EQ(server.count(100) - before, c.calls);
        EXPECT_EQ(std::vector<uint8_t>(buf.begin(), buf.begin() + bytes), expectedBytes(0, bytes));
        EXPECT_TRUE(std::all_of(buf.begin() + bytes, buf.end(), [](uint8_t b) { return b == 0xEE; }));
    }
}

// A next buffer's first piece goes with the others; the last piece's flag
// is the buffer's; the end comes as from one call each.
TEST_F(MgrPcmPieces, NextBuffersAreOneCallUntilTheEnd) {
    speech.total = 75000;
    speech.flags = std::vector<int32_t>(15, 0);
    speech.flags.push_back(7777);  // the buffer's last piece
    start();
    std::vector<uint8_t> buf(64000, 0xEE);
    int32_t bytes = 0, flag = 0;
    ASSERT_EQ(TtsGenPcmBuf(h, kText, kTextLen, 0, 0, 4000, buf.data(), &bytes, &flag), 0);
    const int calls = server.count(100);
    ASSERT_EQ(TtsGenNextPcmBuf(h, 64000, buf.data(), 0, &bytes, &flag), 0);
    EXPECT_EQ(server.count(100) - calls, 1);
    EXPECT_EQ(server.count(10), 0);
    EXPECT_EQ(bytes, 64000);
    EXPECT_EQ(flag, 7777);
    EXPECT_EQ(buf, expectedBytes(4000, 64000));
    ASSERT_EQ(TtsGenNextPcmBuf(h, 64000, buf.data(), 0, &bytes, &flag), 0);
    EXPECT_EQ(bytes, 7000);
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(std::vector<uint8_t>(buf.begin(), buf.begin() + 7000), expectedBytes(68000, 7000));
    bytes = 77;
    EXPECT_EQ(TtsGenNextPcmBuf(h, 64000, buf.data(), 0, &bytes, &flag), TTS_ERR_END_OF_PCM);
    EXPECT_EQ(bytes, 0);
    EXPECT_EQ(server.lastError(h), 0) << "the end of the speech is not recorded as a failure";
}

TEST_F(MgrPcm, NextBuffersContinueUntilTheEndThenSay100WithNothing) {
    speech.total = 9500;
    start();
    std::vector<uint8_t> buf(8000);
    int32_t bytes = 0, flag = 0;
    ASSERT_EQ(TtsGenPcmBuf(h, kText, kTextLen, 0, 0, 4000, buf.data(), &bytes, &flag), 0);
    ASSERT_EQ(bytes, 4000);
    ASSERT_EQ(TtsGenNextPcmBuf(h, 8000, buf.data(), 0, &bytes, &flag), 0);
    EXPECT_EQ(bytes, 5500);
    EXPECT_EQ(std::vector<uint8_t>(buf.begin(), buf.begin() + 5500), expectedBytes(4000, 5500));
    bytes = 77;
    EXPECT_EQ(TtsGenNextPcmBuf(h, 8000, buf.data(), 0, &bytes, &flag), TTS_ERR_END_OF_PCM);
    EXPECT_EQ(bytes, 0);
    EXPECT_EQ(server.lastError(h), 0) << "the end of the speech is not recorded as a failure";
}

TEST_F(MgrPcm, AReplyLargerThanAskedIsRefusedAndNothingIsWrittenPastTheBuffer) {
    speech.total = 30000;
    speech.overshoot = 200;
    start();
    std::vector<uint8_t> buf(1000 + 300, 0xEE);
    int32_t bytes = -1, last = 0;
    EXPECT_EQ(TtsGenPcmBuf(h, kText, kTextLen, 0, 0, 1000, buf.data(), &bytes, &last), TTS_ERR_INTERNAL);
    EXPECT_TRUE(std::all_of(buf.begin(), buf.end(), [](uint8_t b) { return b == 0xEE; }));
}

TEST_F(MgrPcm, BadArgumentsAreRefusedBeforeAnyGeneration) {
    speech.total = 30000;
    start();
    std::vector<uint8_t> buf(5000);
    int32_t bytes = 0, last = 0;
    struct Case {
        const void* text;
        int32_t length, type, capacity;
        void* buf;
        int32_t* bytes;
        int32_t* last;
        int32_t code;
    } cases[] = {
        {nullptr, kTextLen, 0, 4000, buf.data(), &bytes, &last, TTS_ERR_BAD_ARGUMENT},
        {kText, kTextLen, 0, 4000, nullptr, &bytes, &last, TTS_ERR_BAD_ARGUMENT},
        {kText, kTextLen, 0, 4000, buf.data(), nullptr, &last, TTS_ERR_BAD_ARGUMENT},
        {kText, kTextLen, 0, 4000, buf.data(), &bytes, nullptr, TTS_ERR_BAD_ARGUMENT},
        {kText, kTextLen, 0, 999, buf.data(), &bytes, &last, TTS_ERR_BAD_ARGUMENT},
        {kText, kTextLen, 3, 4000, buf.data(), &bytes, &last, TTS_ERR_OUT_OF_RANGE},
        {kText, -1, 0, 4000, buf.data(), &bytes, &last, TTS_ERR_NO_TEXT},
        {"\0abc", 4, 1, 4000, buf.data(), &bytes, &last, TTS_ERR_NO_TEXT},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TtsGenPcmBuf(h, c.text, c.length, 0, c.type, c.capacity, c.buf, c.bytes, c.last), c.code)
            << c.type << " " << c.capacity;
    }
    EXPECT_EQ(TtsGenNextPcmBuf(h, 999, buf.data(), 0, &bytes, &last), TTS_ERR_BAD_ARGUMENT);
    EXPECT_EQ(server.count(9), 0);
    EXPECT_EQ(server.count(10), 0);
    server.answer(94, 0);
    EXPECT_EQ(TtsGenPcmBuf(h, kText, kTextLen, 0, 0, 4000, buf.data(), &bytes, &last), TTS_ERR_NOT_IN_STATUS);
}

// The next buffer costs one call per chunk while the speech comes; the gate
// is asked only when a chunk is refused, and its refusal is the answer, as
// though it had been asked first.
TEST_F(MgrPcm, NextBuffersAskTheGateOnlyWhenAChunkIsRefused) {
    speech.total = 30000;
    start();
    std::vector<uint8_t> buf(8000);
    int32_t bytes = 0, flag = 0;
    ASSERT_EQ(TtsGenPcmBuf(h, kText, kTextLen, 0, 0, 4000, buf.data(), &bytes, &flag), 0);
    const int gates = server.count(94);
    ASSERT_EQ(TtsGenNextPcmBuf(h, 8000, buf.data(), 0, &bytes, &flag), 0);
    ASSERT_EQ(TtsGenNextPcmBuf(h, 8000, buf.data(), 0, &bytes, &flag), 0);
    EXPECT_EQ(server.count(94), gates);
    EXPECT_EQ(server.count(10), 4);

    struct Case {
        int32_t chunk, gate, result;
    } cases[] = {
        {TTS_ERR_NO_TEXT, 0, TTS_ERR_NO_TEXT},       // not generating: the gate refuses
        {TTS_ERR_NO_ENGINE, 0, TTS_ERR_NO_TEXT},     // the gate's code, not the chunk's
        {TTS_ERR_NO_TEXT, TTS_ERR_BAD_INSTANCE, TTS_ERR_BAD_INSTANCE},
        {TTS_ERR_END_OF_PCM, 1, TTS_ERR_END_OF_PCM},  // allowed: the chunk's answer stands
    };
    int32_t reply = 0;
    server.handle<TtsServGenNextPcmBuf>(
        [&](CallContext&, int32_t, int32_t, TtsPcmChunk*, int32_t, int32_t* count, int32_t*) {
            *count = 0;
            return reply;
        });
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.chunk) + " gate " + std::to_string(c.gate));
        reply = c.chunk;
        server.answer(94, c.gate);
        const int before = server.count(94);
        EXPECT_EQ(TtsGenNextPcmBuf(h, 4000, buf.data(), 0, &bytes, &flag), c.result);
        EXPECT_EQ(server.count(94) - before, 1);
    }
}

TEST(MgrPcmUnconnected, EveryGenerationSaysNoServer) {
    vctest::TestEnv env;
    uint8_t buf[4000];
    int32_t bytes = 0, flag = 0;
    EXPECT_EQ(TtsGenPcmBuf(6000, kText, kTextLen, 0, 0, 4000, buf, &bytes, &flag), TTS_ERR_NO_SERVER);
    EXPECT_EQ(TtsGenNextPcmBuf(6000, 4000, buf, 0, &bytes, &flag), TTS_ERR_NO_SERVER);
    EXPECT_EQ(TtsGenPcmFile(6000, kText, kTextLen, "x.wav", 4, 0, 0, &flag), TTS_ERR_NO_SERVER);
    EXPECT_EQ(TtsGenPcmBufEx(6000, kText, kTextLen, 0, 0, 4000, 2, &flag), TTS_ERR_INTERNAL);
}

TEST_F(MgrPcm, Utf16IsConvertedByTheServerAtTheLengthItReplies) {
    speech.total = 100;
    std::u16string sent;
    server.handle<TtsServConvertUnicode>([&sent](CallContext&, int32_t, std::span<char> out, const char16_t* text,
                                                 int32_t* length, TtsSegMap*, int32_t mode) {
        if (mode != TTS_CONV_TO_ENGINE) return int32_t{-14};
        sent.assign(text, static_cast<size_t>(*length));
        // Each character becomes two bytes: more than the characters and two.
        int32_t n = 0;
        for (int32_t i = 0; i < *length; ++i)
            for (int k = 0; k < 2 && static_cast<size_t>(n) + 1 < out.size(); ++k)
                out[static_cast<size_t>(n++)] = static_cast<char>(text[i]);
        *length = n;
        return int32_t{0};
    });
    start();
    const char16_t text[] = u"abcd";
    uint8_t buf[1000];
    int32_t bytes = 0, last = 0;
    ASSERT_EQ(TtsGenPcmBuf(h, text, 7, 0, 2, 1000, buf, &bytes, &last), 0);
    EXPECT_EQ(sent, u"abc") << "7 bytes are 3 characters";
    EXPECT_EQ(speech.text, "aabbcc");
}

// ---- files --------------------------------------------------------------------

struct MgrPcmFile : MgrPcm {
    std::string path = env.path("speech.wav");
    static std::vector<uint8_t> read(const std::string& p) {
        std::ifstream f(p, std::ios::binary);
        return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
    }
    static uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
        return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24;
    }
    static uint32_t le16(const std::vector<uint8_t>& b, size_t at) { return b[at] | b[at + 1] << 8; }
};

TEST_F(MgrPcmFile, Format4WritesAWavHeaderAndTheSamples) {
    speech.total = 9000;
    start();
    int32_t flag = 0;
    ASSERT_EQ(TtsGenPcmFile(h, kText, kTextLen, path.c_str(), 4, 0, 0, &flag), 0);
    const std::vector<uint8_t> b = read(path);
    ASSERT_EQ(b.size(), 44u + 9000u);
    EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
    EXPECT_EQ(le32(b, 4), 9000u + 36u);
    EXPECT_EQ(std::string(b.begin() + 8, b.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(le16(b, 20), 1u);
    EXPECT_EQ(le16(b, 22), 1u);
    EXPECT_EQ(le32(b, 24), 11025u);
    EXPECT_EQ(le32(b, 28), 22050u);
    EXPECT_EQ(le16(b, 32), 2u);
    EXPECT_EQ(le16(b, 34), 16u);
    EXPECT_EQ(le32(b, 40), 9000u);
    EXPECT_EQ(std::vector<uint8_t>(b.begin() + 44, b.end()), expectedBytes(0, 9000));
    EXPECT_EQ(asks(), (std::vector<int32_t>{4000, 4000, 4000, 4000}));
    EXPECT_EQ(server.count(72), 1) << "the generation is ended";
}

TEST_F(MgrPcmFile, ByteSwapGivesBigEndianSamplesUnderALittleEndianHeader) {
    speech.total = 6;
    start();
    int32_t flag = 0;
    ASSERT_EQ(TtsGenPcmFile(h, kText, kTextLen, path.c_str(), 4, 0, 1, &flag), 0);
    const std::vector<uint8_t> b = read(path);
    ASSERT_EQ(b.size(), 50u);
    EXPECT_EQ(le32(b, 40), 6u);
    const std::vector<uint8_t> e = expectedBytes(0, 6);
    EXPECT_EQ(std::vector<uint8_t>(b.begin() + 44, b.end()), (std::vector<uint8_t>{e[1], e[0], e[3], e[2], e[5], e[4]}));
}

TEST_F(MgrPcmFile, RawAndEightBitKinds) {
    struct Case {
        int32_t format;
        size_t header;
        uint32_t bits;
    } cases[] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 44, 8}};
    start();
    for (const Case& c : cases) {
        {
            std::lock_guard<std::mutex> g(speech.m);
            speech.total = 1500;
            speech.sent = 0;
        }
        int32_t flag = 0;
        ASSERT_EQ(TtsGenPcmFile(h, kText, kTextLen, path.c_str(), c.format, 0, 0, &flag), 0) << c.format;
        const std::vector<uint8_t> b = read(path);
        ASSERT_EQ(b.size(), c.header + 1500) << c.format;
        if (c.header) {
            EXPECT_EQ(le16(b, 32), 1u);
            EXPECT_EQ(le16(b, 34), c.bits);
            EXPECT_EQ(le32(b, 28), 11025u);
        }
    }
}

TEST_F(MgrPcmFile, RefusedRequestsAndFilesWithoutSpeech) {
    speech.total = 3000;
    start();
    int32_t flag = 0;
    // Format 5 cannot be a file: refused once its first buffer is made.
    EXPECT_EQ(TtsGenPcmFile(h, kText, kTextLen, path.c_str(), 5, 0, 0, &flag), TTS_ERR_BAD_FORMAT);
    EXPECT_TRUE(std::filesystem::exists(path));
    EXPECT_EQ(server.lastError(h), TTS_ERR_BAD_FORMAT);
    std::filesystem::remove(path);
    // Bad flags and frequencies never touch the file.
    EXPECT_EQ(TtsGenPcmFile(h, kText, kTextLen, path.c_str(), 4, 0, 2, &flag), TTS_ERR_BAD_ARGUMENT);
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(TtsGenPcmFile(h, nullptr, kTextLen, path.c_str(), 4, 0, 0, &flag), TTS_ERR_BAD_ARGUMENT);
    EXPECT_EQ(TtsGenPcmFile(h, kText, kTextLen, nullptr, 4, 0, 0, &flag), TTS_ERR_BAD_ARGUMENT);
    EXPECT_EQ(TtsGenPcmFile(h, kText, kTextLen, path.c_str(), 4, 0, 0, nullptr), TTS_ERR_BAD_ARGUMENT);
    // A folder that does not exist.
    EXPECT_EQ(TtsGenPcmFile(h, kText, kTextLen, env.path("no/such/x.wav").c_str(), 4, 0, 0, &flag), TTS_ERR_NO_FILE);
    // No speech at all: the file goes.
    speech.firstResult = TTS_ERR_NO_TEXT;
    EXPECT_EQ(TtsGenPcmFile(h, kText, kTextLen, path.c_str(), 4, 0, 0, &flag), TTS_ERR_NO_TEXT);
    EXPECT_FALSE(std::filesystem::exists(path));
    // Every failure ends the generation and leaves the instance idle.
    EXPECT_EQ(server.count(72), 3);
    EXPECT_EQ(server.lastError(h), TTS_ERR_NO_TEXT);
}

// Whatever is at the path, a failed generation leaves it byte for byte: an
// earlier file, a symbolic link (and the file it names) and a FIFO.
TEST_F(MgrPcmFile, AFailureLeavesWhatWasAtThePathAsItWas) {
    struct Case {
        const char* what;
        int32_t firstResult, format, type, result;
        int32_t laterResult;  // of the second chunk; 0 keeps the speech going
    } cases[] = {
        {"no engine", TTS_ERR_NO_ENGINE, 4, 0, TTS_ERR_NO_ENGINE, 0},
        {"bad text mode", 0, 4, 7, TTS_ERR_OUT_OF_RANGE, 0},
        {"bad format", 0, 5, 0, TTS_ERR_BAD_FORMAT, 0},
        {"empty text", TTS_ERR_NO_TEXT, 4, 0, TTS_ERR_NO_TEXT, 0},
        {"failure after a chunk", 0, 4, 0, TTS_ERR_NO_ENGINE, TTS_ERR_NO_ENGINE},
    };
    int32_t later = 0;
    server.handle<TtsServGenNextPcmBuf>([&](CallContext&, int32_t, int32_t capacity, TtsPcmChunk* chunk, int32_t,
                                            int32_t* count, int32_t*) {
        std::lock_guard<std::mutex> g(speech.m);
        if (later != 0) return later;
        return speech.give(capacity, chunk, count);
    });
    const std::string old = env.path("old.wav"), linked = env.path("linked.wav"), link = env.path("link.wav"),
                      fifo = env.path("fifo.wav");
    const std::vector<uint8_t> before = {'R', 'I', 'F', 'F', 1, 2, 3};
    for (const std::string& f : {old, linked}) std::ofstream(f, std::ios::binary).write("RIFF\1\2\3", 7);
    std::filesystem::create_symlink(linked, link);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const std::string& target : {old, link}) {
            {
                std::lock_guard<std::mutex> g(speech.m);
                speech.total = 9000;
                speech.sent = 0;
                speech.firstResult = c.firstResult;
                later = c.laterResult;
            }
            int32_t flag = 0;
            EXPECT_EQ(TtsGenPcmFile(h, kText, kTextLen, target.c_str(), c.format, c.type, 0, &flag), c.result);
            EXPECT_EQ(read(target), before) << target;
        }
        EXPECT_TRUE(std::filesystem::is_symlink(link));
    }
    // A FIFO is no file to write speech into: refused before anything is
    // made (opening it would wait for a reader).
    speech.firstResult = 0;
    later = 0;
    int32_t flag = 0;
    EXPECT_EQ(TtsGenPcmFile(h, kText, kTextLen, fifo.c_str(), 4, 0, 0, &flag), TTS_ERR_NO_FILE);
    EXPECT_TRUE(std::filesystem::is_fifo(fifo));
    EXPECT_EQ(TtsGenPcmFile(h, kText, kTextLen, env.path("").c_str(), 4, 0, 0, &flag), TTS_ERR_NO_FILE);
    // Nothing is left beside them.
    size_t files = 0;
    for (const auto& e : std::filesystem::directory_iterator(env.path(""))) files += e.path().string().find(".part-") != std::string::npos;
    EXPECT_EQ(files, 0u);
}

// A writer killed before its file was whole leaves the file it wrote
// beside the target; the next write to the folder takes it away, but never
// the file of a writer still at work.
TEST_F(MgrPcmFile, AWriteSweepsTheFilesOfKilledWriters) {
    // A writer that has made its file; it ends (as if killed: nothing
    // cleaned up) at once, or when the gate returned is closed.
    auto leftBy = [&](bool ends) {
        int gate[2], made[2];
        EXPECT_EQ(pipe(gate), 0);
        EXPECT_EQ(pipe(made), 0);
        const pid_t child = fork();
        char c = 0;
        if (child == 0) {
            close(gate[1]);
            close(made[0]);
            plat::ReplacingFile f;
            f.open(env.path("other.wav").c_str());
            (void)!::write(made[1], "m", 1);
            if (!ends) (void)!::read(gate[0], &c, 1);
            _exit(0);
        }
        close(gate[0]);
        close(made[1]);
        EXPECT_EQ(::read(made[0], &c, 1), 1);
        close(made[0]);
        return std::pair<pid_t, int>{child, gate[1]};
    };
    auto parts = [&] {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(env.path("")))
            if (e.path().filename().string().find(".part-") != std::string::npos) names.push_back(e.path().string());
        return names;
    };
    const auto [gone, unusedGate] = leftBy(true);
    ASSERT_GT(gone, 0);
    waitpid(gone, nullptr, 0);
    close(unusedGate);
    ASSERT_EQ(parts().size(), 1u);
    const std::string dead = parts()[0];
    EXPECT_NE(dead.find(".part-" + std::to_string(gone) + "@"), std::string::npos) << dead;
    // One whose writer still runs, and one of the older form, whose writer
    // cannot be told.
    const auto [alive, gate] = leftBy(false);
    ASSERT_GT(alive, 0);
    const std::string old = env.path("speech.wav.part-Ab12Cd");
    std::ofstream(old) << "x";
    speech.total = 9000;
    start();
    int32_t flag = 0;
    ASSERT_EQ(TtsGenPcmFile(h, kText, kTextLen, path.c_str(), 4, 0, 0, &flag), 0);
    const std::vector<std::string> left = parts();
    EXPECT_EQ(std::count(left.begin(), left.end(), dead), 0) << "the killed writer's file is swept";
    EXPECT_EQ(left.size(), 2u) << "the live writer's and the unnamed one stay";
    EXPECT_EQ(std::count(left.begin(), left.end(), old), 1);
    close(gate);
    waitpid(alive, nullptr, 0);
}

// A success replaces the file a link names, keeping the link and the
// file's permissions.
TEST_F(MgrPcmFile, ASuccessReplacesTheFileALinkNames) {
    const std::string linked = env.path("linked.wav"), link = env.path("link.wav");
    std::ofstream(linked, std::ios::binary).write("old", 3);
    ASSERT_EQ(chmod(linked.c_str(), 0640), 0);
    std::filesystem::create_symlink(linked, link);
    speech.total = 100;
    start();
    int32_t flag = 0;
    ASSERT_EQ(TtsGenPcmFile(h, kText, kTextLen, link.c_str(), 4, 0, 0, &flag), 0);
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(read(linked).size(), 144u);
    struct stat st {};
    ASSERT_EQ(stat(linked.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST_F(MgrPcmFile, AnUnknownFrequencyCodeIsRefusedWithoutAFile) {
    server.handle<TtsServGetFreq>([](CallContext&, int32_t, int32_t* f) {
        *f = 9;
        return int32_t{0};
    });
    start();
    int32_t flag = 0;
    EXPECT_EQ(TtsGenPcmFile(h, kText, kTextLen, path.c_str(), 4, 0, 0, &flag), TTS_ERR_BAD_FORMAT);
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(server.count(9), 0);
}

// A stop shows in the reply of the next chunk: -100 while the stop request
// stands, -21 once the status has moved on; the status is asked only then.
TEST_F(MgrPcmFile, AStopEndsTheFileWithWhatWasWritten) {
    struct Case {
        int32_t reply, status, result;
    } cases[] = {
        {TTS_ERR_END_OF_PCM, 0, 0},
        {TTS_ERR_NO_TEXT, 9, 0},
        {TTS_ERR_NO_TEXT, 0, TTS_ERR_NO_TEXT},  // refused without a stop: a failure
    };
    int32_t reply = 0;
    server.handle<TtsServGenNextPcmBuf>(
        [&](CallContext&, int32_t, int32_t, TtsPcmChunk*, int32_t, int32_t* count, int32_t*) {
            *count = 0;
            return reply;
        });
    speech.total = 30000;
    start();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.reply) + " status " + std::to_string(c.status));
        reply = c.reply;
        status = c.status;
        speech.sent = 0;
        const int statusCalls = server.count(56);
        int32_t flag = 0;
        ASSERT_EQ(TtsGenPcmFile(h, kText, kTextLen, path.c_str(), 4, 0, 0, &flag), c.result);
        const std::vector<uint8_t> b = read(path);
        ASSERT_EQ(b.size(), 44u + 4000u);
        EXPECT_EQ(le32(b, 40), 4000u);
        EXPECT_EQ(server.count(56) - statusCalls, c.reply == TTS_ERR_NO_TEXT ? 1 : 0);
    }
}

// A whole text costs one gate, no status calls and one call per chunk.
TEST_F(MgrPcmFile, AFileAsksTheGateOnceAndOneCallPerChunk) {
    speech.total = 4000 * 5 + 100;
    start();
    const int gates = server.count(94);
    int32_t flag = 0;
    ASSERT_EQ(TtsGenPcmFile(h, kText, kTextLen, path.c_str(), 0, 0, 0, &flag), 0);
    EXPECT_EQ(read(path).size(), 4000u * 5 + 100);
    EXPECT_EQ(server.count(94) - gates, 1);
    EXPECT_EQ(server.count(56), 0);
    EXPECT_EQ(server.count(9), 1);
    EXPECT_EQ(server.count(10), 6);  // five more chunks, then -100
}

// ---- whole texts to the application ----------------------------------------------

// Blocks live in the library's table: allocating n blocks, n no fewer than
// the free slots, reaches index live + n, so live = highest index - n.
int32_t liveBlocks() {
    static int32_t n = 1000;
    std::vector<int32_t> handles;
    int32_t highest = 0;
    for (int32_t i = 0; i < n; ++i) {
        handles.push_back(VcGlobalAlloc(1));
        highest = std::max(highest, handles.back() & ((1 << 18) - 1));
    }
    for (int32_t hd : handles) VcGlobalFree(hd);
    const int32_t live = highest - n;
    n = 2 * highest + 1000;  // every slot may be free next time
    return live;
}

struct Delivered {
    int32_t sequence, format, bytes, markerCount, textLength;
    std::vector<uint8_t> pcm;
    std::vector<TtsMrkRecordEx> markers;
};
std::vector<Delivered> g_delivered;
std::vector<uintptr_t> g_wparams;
std::function<void()> g_afterBuffer;  // runs in the handler of each buffer

void takeBuffer(int32_t, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    if (message != TTS_MSG_PCM_BUFFER) return;
    g_wparams.push_back(wParam);
    if (!lParam) return;
    const auto* info = reinterpret_cast<const TtsPcmBufInfo*>(lParam);
    Delivered d{info->sequence, info->format, info->bytes, info->markerCount, info->textLength, {}, {}};
    auto* pcm = static_cast<uint8_t*>(VcGlobalLock(info->pcmBlock));
    if (pcm) d.pcm.assign(pcm, pcm + info->bytes);
    VcGlobalFree(info->pcmBlock);
    if (info->markerBlock) {
        auto* r = static_cast<TtsMrkRecordEx*>(VcGlobalLock(info->markerBlock));
        if (r) d.markers.assign(r, r + info->markerCount);
        VcGlobalFree(info->markerBlock);
    }
    g_delivered.push_back(std::move(d));
    if (g_afterBuffer) g_afterBuffer();
}

struct MgrPcmEx : MgrPcm {
    int32_t token = 0;            // the callback's token, once registered
    int32_t markerCalls = 0;
    int32_t markerFailure = 0;  // what the marker fetch answers instead, when set
    std::vector<int32_t> divisors;
    // When set, every buffer has one word at this 16-bit sample, its byte
    // offset divided as the server divides it.
    int32_t wordAtSample = -1;

    void script(bool withCallback) {
        g_delivered.clear();
        g_wparams.clear();
        server.handle<TtsServGetNotifyInfo>([this](CallContext&, int32_t, TtsNotifyTable* w, TtsNotifyTable* c) {
            *w = TtsNotifyTable{};
            *c = TtsNotifyTable{};
            if (token) {
                c->enabled[6] = 1;
                c->value[6] = token;
            }
            return int32_t{0};
        });
        // Every second buffer has no marker records.
        server.handle<TtsServDumpMrkInfo>(
            [this](CallContext&, int32_t, int32_t* count, std::vector<TtsServMrkRecord>* out, int32_t divisor) {
                divisors.push_back(divisor);
                if (markerFailure) return markerFailure;
                if (wordAtSample >= 0) {
                    *out = {TtsServMrkRecord{TTS_MRK_WORD, 0, 4, 2 * wordAtSample / divisor, 0, 0, 0}};
                    *count = 1;
                    return int32_t{0};
                }
                if (markerCalls++ % 2 == 1) {
                    *count = 0;
                    return int32_t{-200};
                }
                *out = {TtsServMrkRecord{TTS_MRK_WORD, 3, 5, 10, 20, 0, 0},
                        TtsServMrkRecord{TTS_MRK_BOOKMARK, 9, 1, 30, 0, 42, 0}};
                *count = 2;
                return int32_t{0};
            });
        server.handle<TtsServSetCallback>([this, withCallback](CallContext&, int32_t, int32_t, int32_t t) {
            if (withCallback) token = t;
            return int32_t{0};
        });
        start();
        ASSERT_EQ(TtsSetCallback(h, 1 << 6, takeBuffer), 0);
    }
};

TEST_F(MgrPcmEx, EveryBufferGoesToTheCallbackWithItsMarkers) {
    speech.total = 2500 + 2500 + 1200;
    speech.flags = {7777, 0, 0};
    script(true);
    int32_t flag = 0;
    ASSERT_EQ(TtsGenPcmBufEx(h, kText, kTextLen, 3, 0, 2500, 2, &flag), 0);
    ASSERT_EQ(g_delivered.size(), 3u);
    EXPECT_EQ(g_wparams, (std::vector<uintptr_t>{1, 1, 2}));
    int32_t at = 0;
    for (size_t i = 0; i < 3; ++i) {
        const Delivered& d = g_delivered[i];
        EXPECT_EQ(d.format, 3);
        EXPECT_EQ(d.pcm, expectedBytes(at, d.bytes)) << i;
        at += d.bytes;
        if (i % 2 == 0) {
            ASSERT_EQ(d.markerCount, 2) << i;
            EXPECT_EQ(d.textLength, 5);
            EXPECT_EQ(d.markers[1].type, TTS_MRK_BOOKMARK);
            EXPECT_EQ(d.markers[1].data, 42);
        } else {
            EXPECT_EQ(d.markerCount, 0) << "a buffer without markers still goes out";
        }
    }
    EXPECT_EQ(at, 6200);
    EXPECT_EQ(divisors, (std::vector<int32_t>{2, 2, 2}));
    EXPECT_EQ(server.count(72), 1);
    EXPECT_EQ(server.count(69), 1);
}

// A marker's position counts bytes of the buffer's own format: two a sample
// for the 16-bit formats 0 and 4, one for the others.
TEST_F(MgrPcmEx, MarkerPositionsCountTheBytesOfEachSampleFormat) {
    wordAtSample = 300;
    script(true);
    const int32_t bytesPerSample[] = {2, 1, 1, 1, 2, 1};
    for (int32_t format = 0; format < 6; ++format) {
        SCOPED_TRACE(format);
        speech.total = 1500;
        speech.sent = 0;
        g_delivered.clear();
        int32_t flag = 0;
        ASSERT_EQ(TtsGenPcmBufEx(h, kText, kTextLen, format, 0, 2000, 2, &flag), 0);
        ASSERT_EQ(g_delivered.size(), 1u);
        ASSERT_EQ(g_delivered[0].markerCount, 1);
        EXPECT_EQ(g_delivered[0].format, format);
        EXPECT_EQ(g_delivered[0].markers[0].pcmPos, 300 * bytesPerSample[format]);
    }
}

TEST_F(MgrPcmEx, WithoutAReceiverEveryBlockIsFreed) {
    speech.total = 9000;
    script(false);
    const int32_t before = liveBlocks();
    const int gates = server.count(94);
    int32_t flag = 0;
    ASSERT_EQ(TtsGenPcmBufEx(h, kText, kTextLen, 0, 0, 2000, 2, &flag), 0);
    EXPECT_TRUE(g_delivered.empty());
    EXPECT_EQ(server.count(10), 5);  // four more buffers, then -100
    EXPECT_EQ(liveBlocks(), before);
    // One gate for the whole text; the status is looked at around each
    // buffer, for a stop.
    EXPECT_EQ(server.count(94) - gates, 1);
}

// A stop made while a buffer is handled (here by the handler itself, as a
// window would on a message pumped between buffers) ends the generation:
// no buffer, and no message 7006, comes after it.
TEST_F(MgrPcmEx, NoBufferIsDeliveredAfterAStop) {
    speech.total = 9000;
    script(true);
    g_afterBuffer = [this] { status = 9; };
    int32_t flag = 0;
    EXPECT_EQ(TtsGenPcmBufEx(h, kText, kTextLen, 0, 0, 2000, 2, &flag), 0);
    g_afterBuffer = nullptr;
    EXPECT_EQ(g_delivered.size(), 1u);
    EXPECT_EQ(g_wparams.size(), 1u);
}

TEST_F(MgrPcmEx, BadDeliveryAndFailuresMidwayAreReported) {
    speech.total = 9000;
    script(true);
    int32_t flag = 0;
    EXPECT_EQ(TtsGenPcmBufEx(h, kText, kTextLen, 0, 0, 2000, 3, &flag), TTS_ERR_BAD_ARGUMENT);
    EXPECT_EQ(TtsGenPcmBufEx(h, nullptr, kTextLen, 0, 0, 2000, 2, &flag), TTS_ERR_BAD_ARGUMENT);
    EXPECT_EQ(TtsGenPcmBufEx(h, kText, kTextLen, 0, 0, 2000, 2, nullptr), TTS_ERR_BAD_ARGUMENT);
    EXPECT_EQ(server.count(9), 0);
    // The marker fetch failing otherwise than "none" ends the text; the
    // application hears of it with the failure mark.
    markerFailure = -27;
    const int32_t before = liveBlocks();
    EXPECT_EQ(TtsGenPcmBufEx(h, kText, kTextLen, 0, 0, 2000, 2, &flag), -27);
    EXPECT_EQ(g_wparams, (std::vector<uintptr_t>{0xFFFF}));
    EXPECT_EQ(liveBlocks(), before);
    EXPECT_EQ(server.count(72), 1);
}

}  // namespace
