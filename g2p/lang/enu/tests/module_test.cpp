// The module VCENUG10 through its exports, as the engine binds them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "annotation/track_text.h"
#include "lce/module_tables.h"
#include "platform/hresult.h"
#include "platform/module.h"
#include "platform/registry.h"
#include "vc_test_env.h"

// Allocation that can be made to fail; the module loaded into this program
// allocates through it too.
namespace {
// Loads the VCENUG10 shared module and drives its exported g2p functions as the engine would.
// Units are serialized with CTrackText, passed to g2pGetTranscription, and the answers are parsed
// back with a CTrackText bound to every track. The EnuModule fixture owns the module handle, the
// output Buffer that the allocate callback fills, and the list of open handles that TearDown
// closes. The global operator new and delete below route through malloc and free, so setting
// gFailAllocation makes every allocation fail, the module's included. Tests must reset the flag
// right after the call under test.
bool gFailAllocation = false;
}
// GCC pairs these replacements with the allocations they serve and warns
// that free() meets memory from operator new; here that is the design.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(size_t size) {
    // A zero-byte request still gets malloc(1), so every successful new returns a distinct
    // non-null pointer.
    void* p = gFailAllocation ? nullptr : malloc(size ? size : 1);
    // The throwing form must report failure with bad_alloc, never by returning null.
    if (!p) throw std::bad_alloc();
    return p;
}
// The nothrow form reports failure by returning null instead.
void* operator new(size_t size, const std::nothrow_t&) noexcept {
    return gFailAllocation ? nullptr : malloc(size ? size : 1);
}
// Every operator new here allocates with malloc, so every delete form releases with free.
void operator delete(void* p) noexcept { free(p); }
void operator delete(void* p, size_t) noexcept { free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { free(p); }
#pragma GCC diagnostic pop

namespace {

// Requests every internal track, the markers, and three numeric tracks that default to 0.
// FullUnitComesBackWithItsMarkers expects the answer header to name tracks only up to M(number).
const char kFull[] =
    "T=\"Pm(TTS);G(TTS);Pos(TTS);Morph(TTS);Inton(TTS);M;D(number)[=0];O(number)[=0];PV(number)[=0]\"";
// Plain phonetic output (H&T).
const char kPlain[] = "T=\"Pm(H&T)\"";
// Extended phonetic output (H&T+), the notation with & and syllable dots.
const char kExtended[] = "T=\"Pm(H&T+)\"";

// The memory the module writes its answer into, through allocate. Setting refuse makes the
// callback fail.
struct Buffer {
    std::vector<char> data;
    bool refuse = false;
};
// The callback given to g2pOpen, with &buffer as user. Each call replaces the old contents with
// size zero bytes, so a pointer from an earlier call no longer holds.
void* allocate(uint32_t size, void* user) {
    auto* b = static_cast<Buffer*>(user);
    if (b->refuse) return nullptr;
    b->data.assign(size, '\0');
    return b->data.data();
}

class EnuModule : public ::testing::Test {
protected:
    void SetUp() override {
        mod = plat::moduleLoad(VCENUG10_PATH);
        ASSERT_NE(mod, nullptr) << plat::moduleError();
        open = bind<G2pOpenFn>("g2pOpen");
        close = bind<G2pCloseFn>("g2pClose");
        transcribe = bind<G2pGetTranscriptionFn>("g2pGetTranscription");
        setMode = bind<G2pSetOutputModeFn>("g2pSetOutputMode");
        config = bind<G2pConfigUtfFn>("g2pConfigUTF");
        version = bind<G2pGetVersionFn>("g2pGetVersion");
        caps = bind<G2pGetCapsFn>("g2pGetCaps");
        // No function-type name is used for this export, so the signature is spelled out.
        setUdct = bind<int32_t (*)(int32_t, int32_t)>("g2pSetUDCT_Engine");
        // The ordinal table names the same functions.
        EXPECT_EQ(plat::moduleOrdinal(mod, 3), reinterpret_cast<void*>(transcribe));
        EXPECT_EQ(plat::moduleOrdinal(mod, 8), reinterpret_cast<void*>(config));
    }
    void TearDown() override {
        // Closes every handle still listed. Tests that close a handle themselves remove it from
        // the list so it is not closed twice.
        for (int32_t h : handles) close(h);
        plat::moduleFree(mod);
    }
    template <typename F>
    F bind(const char* name) {
        // A missing symbol records a test failure, and a null pointer is returned cast to F.
        void* p = plat::moduleSymbol(mod, name);
        EXPECT_NE(p, nullptr) << name;
        return reinterpret_cast<F>(p);
    }
    int32_t openWith(const char* mode, G2pAllocFn alloc = &allocate) {
        int32_t reserved = 0;
        // Only positive results are recorded as handles. FailuresAndHandles shows -1 when no
        // handle is free and 2 for a bad argument.
        const int32_t h = open(0, 3, 3, &reserved, mode, alloc, &buffer);
        if (h > 0) handles.push_back(h);
        return h;
    }
    // Transcribes and returns the module's text; "<code>" on failure.
    std::string run(int32_t h, const std::string& input) {
        char* out = nullptr;
        int32_t n = -1;
        // Only the low byte of the result signals failure. On success the module allocates through
        // allocate, so out points into buffer.
        const int32_t r = transcribe(h, input.c_str(), 0, 0, &out, &n);
        // For example, a result of 1 becomes the text "<1>".
        if ((r & 0xFF) != 0) return "<" + std::to_string(r) + ">";
        EXPECT_EQ(out, buffer.data.data());
        // n must equal strlen, so the answer is NUL-terminated and holds no zero byte before its
        // end.
        EXPECT_EQ(static_cast<size_t>(n), strlen(out));
        return std::string(out, static_cast<size_t>(n));
    }

    plat::ModuleHandle mod = nullptr;
    G2pOpenFn open;
    G2pCloseFn close;
    G2pGetTranscriptionFn transcribe;
    G2pSetOutputModeFn setMode;
    G2pConfigUtfFn config;
    G2pGetVersionFn version;
    G2pGetCapsFn caps;
    int32_t (*setUdct)(int32_t, int32_t);
    Buffer buffer;
    std::vector<int32_t> handles;
};

// A unit as the engine writes it: the text in Pm(TTS), its marker counts.
std::string unit(const std::string& text, const std::vector<uint8_t>& counts) {
    // One byte more than the capacity of 1280 set below, zero-filled.
    std::vector<char> pm(1281, 0);
    std::vector<uint8_t> m(1281, 0);
    memcpy(pm.data(), text.data(), text.size());
    // Counts fill the first columns; every later column keeps 0.
    std::copy(counts.begin(), counts.end(), m.begin());
    CTrackText t("en", "USA", 0, 3, '\0');
    // Pm(TTS) pads with ~ and M(number) with 0.
    t.bindTrack("Pm(TTS)", TRACK_UBYTE, "~", pm.data(), TRACK_WRITE);
    t.bindTrack("M(number)", TRACK_UBYTE, "0", m.data(), TRACK_WRITE);
    t.setOutputCharMode(3);
    t.setCapacity(1280);
    char* s = nullptr;
    // Only the text's own columns are written. The serialized string is released with free()
    // below.
    EXPECT_EQ(t.serialize(&s, static_cast<int32_t>(text.size()), nullptr), 0);
    // A null result becomes an empty string.
    std::string r = s ? s : "";
    free(s);
    return r;
}

// The tracks of an answer, parsed as the engine parses them.
struct Parsed {
    std::string pm, g, pos, morph, inton, ht, htp;
    std::vector<uint8_t> m;
    // Stays -1 unless parse() overwrites it with the parser's result.
    int32_t result = -1;
};
Parsed parse(const std::string& text) {
    std::vector<char> pm(1281), g(1281), pos(1281), morph(1281), inton(1281), ht(1281), htp(1281);
    std::vector<uint8_t> m(1281, 0);
    CTrackText t("en", "USA", 0, 3, '\0');
    t.bindTrack("Pm(TTS)", TRACK_UBYTE, "~", pm.data(), TRACK_READ);
    t.bindTrack("G(TTS)", TRACK_UBYTE, "~", g.data(), TRACK_READ);
    t.bindTrack("Pos(TTS)", TRACK_UBYTE, "~", pos.data(), TRACK_READ);
    t.bindTrack("Morph(TTS)", TRACK_UBYTE, "~", morph.data(), TRACK_READ);
    t.bindTrack("Inton(TTS)", TRACK_UBYTE, "~", inton.data(), TRACK_READ);
    // The phonetic tracks pad with a space rather than ~.
    t.bindTrack("Pm(H&T)", TRACK_UBYTE, " ", ht.data(), TRACK_READ);
    t.bindTrack("Pm(H&T+)", TRACK_UBYTE, " ", htp.data(), TRACK_READ);
    t.bindTrack("M(number)", TRACK_UBYTE, "0", m.data(), TRACK_READ);
    t.setInputCharMode(0);
    t.setCapacity(1280);
    Parsed p;
    p.result = t.parse(text.c_str());
    // Each track string is cut to that track's own length, not to the buffer's 1281 bytes.
    auto track = [&](const char* name, const std::vector<char>& b) {
        return std::string(b.data(), static_cast<size_t>(t.getTrackLength(name)));
    };
    p.pm = track("Pm(TTS)", pm);
    p.g = track("G(TTS)", g);
    p.pos = track("Pos(TTS)", pos);
    p.morph = track("Morph(TTS)", morph);
    p.inton = track("Inton(TTS)", inton);
    p.ht = track("Pm(H&T)", ht);
    p.htp = track("Pm(H&T+)", htp);
    // Markers are cut to the overall length, which all columns share.
    p.m.assign(m.begin(), m.begin() + t.getLength());
    return p;
}

uint32_t sum(const std::vector<uint8_t>& v) {
    uint32_t s = 0;
    for (uint8_t c : v) s += c;
    return s;
}

TEST_F(EnuModule, FullUnitComesBackWithItsMarkers) {
    const int32_t h = openWith(kFull);
    ASSERT_EQ(h, 1);
    const std::string text = "Then he left!";
    std::vector<uint8_t> counts(text.size(), 0);
    // The marker count is 2 at column 0, 1 at "he" (column 5) and 1 at "left" (column 8), so the
    // markers sum to 4.
    counts[0] = 2;  // the unit's message and its first word
    counts[5] = 1;
    counts[8] = 1;
    const std::string answer = run(h, unit(text, counts));
    // rfind at position 0 returns 0 only when the answer starts with this header.
    EXPECT_EQ(answer.rfind("([L=en,C=USA,V=1.01,T=\"Pm(TTS);G(TTS);Pos(TTS);Morph(TTS);Inton(TTS);M(number)\"]", 0),
              0u)
        << answer;
    Parsed p = parse(answer);
    ASSERT_EQ(p.result, 0) << answer;
    ASSERT_GE(p.pm.size(), 2u);
    EXPECT_EQ(p.pm.front(), '#');
    EXPECT_EQ(p.pm.back(), '#');
    EXPECT_EQ(p.g.size(), p.pm.size());
    // Pos is all ~ padding and Inton all spaces for this sentence.
    EXPECT_EQ(p.pos, std::string(p.pm.size(), '~'));
    EXPECT_EQ(p.inton, std::string(p.pm.size(), ' '));
    EXPECT_EQ(sum(p.m), 4u);
    // Graphemes, padding aside, are the text.
    std::string g;
    // G is padded with ~ so its columns line up with Pm.
    for (char c : p.g)
        if (c != '~') g += c;
    EXPECT_EQ(g, text);
    // Each counted word starts at a column holding its first letter.
    for (size_t i = 0, seen = 0; i < p.m.size(); ++i) {
        // seen++ > 0 skips the first marked column, which is column 0. The rest must be the
        // columns of h in "he" and l in "left".
        if (p.m[i] && seen++ > 0) {
            EXPECT_TRUE(p.g[i] == 'h' || p.g[i] == 'l') << i;
        }
    }
}

TEST_F(EnuModule, OutputModesChooseTheTracks) {
    const int32_t h = openWith(kFull);
    const std::string in = unit("Hello world.", {1});
    ASSERT_EQ(setMode(h, kExtended), 0);
    Parsed p = parse(run(h, in));
    EXPECT_EQ(p.htp, "#h$.'lo&U_'wE0R+ld*.#");
    // In extended mode no internal Pm(TTS) track is written.
    EXPECT_TRUE(p.pm.empty());
    ASSERT_EQ(setMode(h, kPlain), 0);
    EXPECT_EQ(parse(run(h, in)).ht, "#h$-'loU 'wE0R+ld.#");
    // Refused lists keep the mode in force.
    for (const char* bad : {"T=\"X(TTS)\"", "T=\"Pm(H&T);Pm(TTS)\"", "T=\"M(number)\"", "Pm(TTS)", "", "T=\"Pm(TT"}) {
        EXPECT_EQ(setMode(h, bad), 1) << bad;
    }
    EXPECT_EQ(setMode(h, nullptr), 1);
    EXPECT_EQ(parse(run(h, in)).ht, "#h$-'loU 'wE0R+ld.#");
    // One internal track alone, and the full list again.
    ASSERT_EQ(setMode(h, "T=\"Pos(TTS)\""), 0);
    // Only checks that the header names the single track.
    EXPECT_NE(run(h, in).find("T=\"Pos(TTS)\""), std::string::npos);
    ASSERT_EQ(setMode(h, kFull), 0);
    EXPECT_EQ(parse(run(h, in)).pm.front(), '#');
    // A module opened with a refused mode transcribes once one is set.
    const int32_t h2 = openWith("T=\"Nothing(TTS)\"");
    ASSERT_GT(h2, 0);
    EXPECT_EQ(run(h2, in), "<1>");
    ASSERT_EQ(setMode(h2, kExtended), 0);
    EXPECT_EQ(parse(run(h2, in)).htp, "#h$.'lo&U_'wE0R+ld*.#");
}

TEST_F(EnuModule, PhoneticInputTakesPrecedence) {
    const int32_t h = openWith(kExtended);
    // The engine's conversion of a plain transcription, and phonetic input
    // within text (a dictionary word the preprocessor substituted).
    EXPECT_EQ(parse(run(h, unit("\x11/'hE-loU\x11/", {}))).htp, "#'hE.lo&U#");
    // Text around the substituted span is still transcribed, each word keeping its own stress.
    EXPECT_EQ(parse(run(h, unit("say \x11/+'blOR+.fi\x11/+ now", {}))).htp, "#'se&I_'blOR+.fi_'na&U#");
    // An application's phonetic tracks.
    EXPECT_EQ(parse(run(h, "([T=\"Pm(H&T+)\"]#'hE.lo&U#)")).htp, "#'hE.lo&U#");
    // An H&T track arriving in the header comes out converted to HTP.
    EXPECT_EQ(parse(run(h, "([T=\"Pm(H&T)\"]#'hE-loU#)")).htp, "#'hE.lo&U#");
}

// An answer of all tracks read back (a transcription spoken as it is)
// stands: its phonemes are not taken for a text and transcribed again.
TEST_F(EnuModule, AFullAnswerReadBackStandsAsItIs) {
    const int32_t h = openWith(kFull);
    const std::string answer = run(h, unit("Hello world.", {1}));
    ASSERT_EQ(parse(answer).result, 0) << answer;
    // Feeding the full answer back returns exactly the same text.
    EXPECT_EQ(run(h, answer), answer);
}

TEST_F(EnuModule, HeaderlessTextUsesTheConfiguredHeader) {
    const int32_t h = openWith(kExtended);
    const std::string body = "(\x05Hi\x05;1)";
    // The body has no track header, so with no configured default it fails with 1.
    EXPECT_EQ(run(h, body), "<1>");  // no default header yet
    // A list without the T="..." form is refused with 1. A null header with these flags is
    // accepted with 0.
    EXPECT_EQ(config(h, "Pm(TTS);M(number)", 0), 1);
    EXPECT_EQ(config(h, nullptr, 0x4000), 0);
    ASSERT_EQ(config(h, "T=\"Pm(TTS);M(number)\"", 0), 0);
    EXPECT_EQ(parse(run(h, body)).htp, "#'ha&I#");
    // Writer flags from the same call: compact header.
    ASSERT_EQ(config(h, "T=\"Pm(TTS);M(number)\"", 1), 0);
    EXPECT_EQ(run(h, body).rfind("([F=a]", 0), 0u);
}

TEST_F(EnuModule, FailuresAndHandles) {
    int32_t reserved = 0;
    std::vector<int32_t> got;
    // Handles are numbered 1 to 64 in order of opening; a 65th open returns -1.
    for (int i = 0; i < 64; ++i) got.push_back(openWith(kFull));
    EXPECT_EQ(got.front(), 1);
    EXPECT_EQ(got.back(), 64);
    EXPECT_EQ(open(0, 3, 3, &reserved, kFull, &allocate, &buffer), -1);
    char* out = nullptr;
    int32_t n = 0;
    // Handles 0, 65 and -1 are out of range, and every export answers 2. For setUdct only the low
    // byte is checked.
    for (int32_t bad : {0, 65, -1}) {
        EXPECT_EQ(close(bad), 2);
        EXPECT_EQ(transcribe(bad, "x", 0, 0, &out, &n), 2);
        EXPECT_EQ(setMode(bad, kFull), 2);
        EXPECT_EQ(config(bad, nullptr, 0), 2);
        EXPECT_EQ(setUdct(bad, 3) & 0xFF, 2);
    }
    EXPECT_EQ(setUdct(5, 3), 0);
    EXPECT_EQ(close(64), 0);
    // Handle 64 is already closed, so TearDown must not close it again.
    handles.pop_back();
    EXPECT_EQ(close(64), 2);
    const std::string in = unit("word", {});
    // No buffer from the callback, no callback, bad text, null arguments.
    buffer.refuse = true;
    // When the callback refuses the buffer, transcription fails with 1.
    EXPECT_EQ(run(1, in), "<1>");
    buffer.refuse = false;
    EXPECT_EQ(close(2), 0);
    // handles[1] is 2; it is removed because it was closed above.
    handles.erase(handles.begin() + 1);
    // With no callback, open still succeeds and reuses the freed slot 2; its transcription then
    // fails with 1.
    EXPECT_EQ(open(0, 3, 3, &reserved, kFull, nullptr, nullptr), 2);
    EXPECT_EQ(run(2, in), "<1>");
    EXPECT_EQ(close(2), 0);
    // Empty, truncated, unterminated, unknown-track and headerless inputs each fail with 1.
    for (const char* bad : {"", "(", "([T=\"Pm(TTS)\"](\x05x", "([T=\"Q(TTS)\"](\x05x\x05))", "garbage"})
        EXPECT_EQ(run(1, bad), "<1>") << bad;
    // A null input or a null output pointer fails with 1.
    EXPECT_EQ(transcribe(1, nullptr, 0, 0, &out, &n), 1);
    EXPECT_EQ(transcribe(1, in.c_str(), 0, 0, nullptr, &n), 1);
    EXPECT_EQ(caps(0, 0, 0), 1);
    int32_t major = -1, minor = -1, build = -1;
    char path[512];
    // The path reported is that of the loaded module file.
    EXPECT_EQ(version(&major, &minor, &build, path, sizeof path), 0);
    EXPECT_NE(std::string(path).find("VCENUG10.so"), std::string::npos);
}

TEST_F(EnuModule, FailedAllocationIsAnErrorCode) {
    const int32_t h = openWith(kFull);
    ASSERT_GT(h, 0);
    int32_t reserved = 0;
    // The flag is cleared before the EXPECT, so only the open call meets failing allocation and
    // gtest's own allocations succeed.
    gFailAllocation = true;
    const int32_t opened = open(0, 3, 3, &reserved, kFull, &allocate, &buffer);
    gFailAllocation = false;
    EXPECT_EQ(opened, -1);
    // The instance opened earlier still transcribes after the failed open.
    EXPECT_EQ(parse(run(h, unit("hello", {}))).pm.front(), '#');  // the open instance is unharmed
}

TEST_F(EnuModule, WorksAgainAfterBeingUnloaded) {
    const std::string in = unit("Then he left!", {1});
    const int32_t h = openWith(kExtended);
    const std::string before = run(h, in);
    ASSERT_EQ(close(h), 0);
    // Cleared so TearDown does not close a handle of the unloaded module. TearDown will free the
    // module that SetUp reloads.
    handles.clear();
    ASSERT_TRUE(plat::moduleFree(mod));
    // SetUp reloads and rebinds every export; HasFatalFailure catches an ASSERT that failed inside
    // it.
    SetUp();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(run(openWith(kExtended), in), before);
}

TEST_F(EnuModule, RegistersItselfUnderItsLanguage) {
    vctest::TestEnv env;
    auto reg = bind<plat::HRESULT (*)()>("DllRegisterServer");
    auto unreg = bind<plat::HRESULT (*)()>("DllUnregisterServer");
    // Registering writes the module's key, with Language set to its language name and Name to the
    // module path. Unregistering removes the key, so opening it afterwards fails.
    ASSERT_EQ(reg(), plat::kSOk);
    plat::RegKey key = 0;
    ASSERT_EQ(plat::regOpenKey(plat::kRegLocalMachine, "SOFTWARE\\H&T\\TTS\\VOCANTRA\\v1.0\\G2P\\ENU", &key),
              plat::kRegOk);
    std::string language, name;
    EXPECT_EQ(plat::regGetString(key, "Language", &language), plat::kRegOk);
    EXPECT_EQ(plat::regGetString(key, "Name", &name), plat::kRegOk);
    plat::regCloseKey(key);
    EXPECT_EQ(language, "American English");
    EXPECT_EQ(name, plat::modulePath(mod));
    ASSERT_EQ(unreg(), plat::kSOk);
    EXPECT_NE(plat::regOpenKey(plat::kRegLocalMachine, "SOFTWARE\\H&T\\TTS\\VOCANTRA\\v1.0\\G2P\\ENU", &key),
              plat::kRegOk);
}

}  // namespace
