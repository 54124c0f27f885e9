/*
 * Exercises the speech core end to end against three fakes: a grapheme-to-phoneme module, a voice
 * font and a text preprocessor. Each fake is a set of free functions over one global record, which
 * logs what the core asks and answers from fields a test sets. Core::SetUp resets those records,
 * installs the fake module and creates an instance, and bindBoth binds the voice font and opens
 * the preprocessor. The fake preprocessor keeps the resource functions and user data the core
 * hands to stdOpen, and later calls slots 0, 1 and 4 of them to read queued text, allocate message
 * parts and allocate marker nodes. A unit then goes through SdkLibPumpTppMessage,
 * SdkLibLingProcess, SdkLibProsody and SdkLibGetPcm in that order, and the Exchange tests follow
 * it from message to samples.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <utility>
#include <string>
#include <vector>

#include "lce/core.h"
#include "lce/g2p_funcs.h"

using namespace lce;

namespace {

// ---- a grapheme-to-phoneme module that does nothing ----
int32_t g2pOpenOk(int32_t, int32_t, int32_t, void*, const char*, G2pAllocFn, void*) { return 1; }
// Returns a negative result so SdkLibCreate sees the module fail to open, whereas g2pOpenOk
// returns handle 1, which the first test expects in g2pHandle.
int32_t g2pOpenFail(int32_t, int32_t, int32_t, void*, const char*, G2pAllocFn, void*) { return -1; }
int32_t g2pClose(int32_t) { return 0; }
// State of the fake module: it records each text and mode it receives, and answers from answer,
// result and refused, writing its output into buffer.
struct FakeG2p {
    std::vector<std::string> sent;   // texts given to transcribe
    std::vector<std::string> modes;  // output lists set
    std::string answer;              // empty: echo the input
    int32_t result = 0;
    std::string refused;             // a text with one of these bytes fails
    // Holds the transcription handed back through out, overwritten by the next call.
    char buffer[4096];
} g_g2p;

// Writes the answer, or the input itself when answer is empty, to out before choosing the result,
// so a refused text still hands back output. A text containing any byte of refused returns 1;
// otherwise result is returned.
int32_t g2pTranscribe(int32_t, const char* text, int32_t, int32_t, char** out, int32_t* length) {
    g_g2p.sent.push_back(text);
    const std::string a = g_g2p.answer.empty() ? std::string(text) : g_g2p.answer;
    memcpy(g_g2p.buffer, a.data(), a.size());
    *out = g_g2p.buffer;
    *length = static_cast<int32_t>(a.size());
    // With refused empty, find_first_of finds nothing, so no text is refused.
    if (std::string(text).find_first_of(g_g2p.refused) != std::string::npos) return 1;
    return g_g2p.result;
}
int32_t g2pSetMode(int32_t, const char* mode) {
    g_g2p.modes.push_back(mode);
    return 0;
}
int32_t g2pConfig(int32_t, const char*, int32_t) { return 0; }

// Registers the fake module, passing open for both of the first two slots and nullptr for the
// fifth; a nonzero result fails the calling test.
void installG2p(G2pOpenFn open) {
    ASSERT_EQ(SdkLibSetG2pFuncs(open, open, g2pClose, g2pTranscribe, nullptr, g2pSetMode, 0, g2pConfig), 0);
}

// ---- a voice font that records what the core asks of it ----
struct FakeVoice {
    int32_t rateAnswer = 0;  // vfGetCaps(2): 0 writes rate, else this result
    int16_t rate = 11;
    int32_t openResult = 1;
    int32_t volume = 8, speed = 5, silence = 2;
    int32_t p2ticResult = 0;
    int32_t pcmLeft = 0;  // samples still to generate
    // Log of the calls that change the voice, in order: getters are not logged, and vfGetCaps logs
    // only codes other than 2.
    std::vector<std::string> calls;
} g_voice;

int32_t vfGetVol(int32_t, int32_t* v) {
    *v = g_voice.volume;
    return 0;
}
int32_t vfGetSil(int32_t, int32_t* v) {
    *v = g_voice.silence;
    return 0;
}
int32_t vfGetSpkr(int32_t, int32_t* speaker, int32_t* speed, int32_t* pitch) {
    *speaker = 1;
    *speed = g_voice.speed;
    *pitch = 5;
    return 0;
}
// Logs the range and the characters it covers; first and last are 1-based and inclusive, so first
// 1 and last 6 on "Hi all" log all six characters. It then primes 1000 samples for vfGenPcm.
int32_t vfP2Tic(int32_t, VfPhonInput* in, TtsMrkList* list) {
    g_voice.calls.push_back("p2tic " + std::to_string(in->first) + ".." + std::to_string(in->last) + " " +
                            std::string(in->phonemes + in->first - 1, static_cast<size_t>(in->last - in->first + 1)));
    g_voice.pcmLeft = 1000;
    // Own copies of the columns, as a voice font keeps them.
    static char pm[1280], counts[1280];
    // Static, so the returned list stays valid after the call; each phoneme in range gets a
    // duration of 90, and total is 90 per phoneme, 540 for six.
    static int16_t durations[1280];
    // Copies a full 1280 entries, so the core's columns must hold at least that many.
    memcpy(pm, in->phonemes, sizeof pm);
    memcpy(counts, in->markerCounts, sizeof counts);
    for (int i = 0; i < 1280; ++i) durations[i] = (i + 1 >= in->first && i + 1 <= in->last) ? 90 : 0;
    list->phonemes = pm;
    list->markerCounts = counts;
    list->durations = durations;
    list->first = in->first;
    list->last = in->last;
    list->capacity = 1280;
    list->total = 90 * (in->last - in->first + 1);
    return g_voice.p2ticResult;
}
// Hands out at most samples of the primed count, each with value 1000; once pcmLeft reaches zero,
// later calls report zero written.
int32_t vfGenPcm(int32_t, int16_t* buffer, int32_t samples, int32_t* written) {
    int32_t n = samples < g_voice.pcmLeft ? samples : g_voice.pcmLeft;
    for (int32_t i = 0; i < n; ++i) buffer[i] = 1000;
    g_voice.pcmLeft -= n;
    *written = n;
    return 0;
}

int32_t vfOpen() {
    g_voice.calls.push_back("open");
    return g_voice.openResult;
}
int32_t vfClose(int32_t h) {
    g_voice.calls.push_back("close " + std::to_string(h));
    return 0;
}
int32_t vfTune(int32_t, int32_t speed, int32_t pitch) {
    g_voice.calls.push_back("tune " + std::to_string(speed) + " " + std::to_string(pitch));
    return 0;
}
int32_t vfSetSpkr(int32_t, int32_t s) {
    g_voice.calls.push_back("speaker " + std::to_string(s));
    // Speakers 1 to 9 are accepted; anything else gets -2.
    return s >= 1 && s <= 9 ? 0 : -2;
}
int32_t vfSetSil(int32_t, int32_t s) {
    g_voice.calls.push_back("silence " + std::to_string(s));
    g_voice.silence = s;
    return 0;
}
int32_t vfSetVol(int32_t, int32_t v) {
    g_voice.calls.push_back("volume " + std::to_string(v));
    return 0;
}
// Code 2 is the rate query: with rateAnswer zero it writes rate and succeeds, otherwise it returns
// rateAnswer without writing. Every other code is logged and fails with -3, so the caps lines in
// the logs show which codes the core tried.
int32_t vfGetCaps(int32_t code, void* rec) {
    if (code == 2) {
        if (g_voice.rateAnswer) return g_voice.rateAnswer;
        *static_cast<int16_t*>(rec) = g_voice.rate;
        return 0;
    }
    g_voice.calls.push_back("caps " + std::to_string(code));
    return -3;
}

VfFuncTable voiceTable() {
    // Value-initialised, so any entry not set below is null.
    VfFuncTable t{};
    t.vfOpen = vfOpen;
    t.vfClose = vfClose;
    t.vfTuneSpkr = vfTune;
    t.vfSetSpkr = vfSetSpkr;
    t.vfSetSil = vfSetSil;
    t.vfSetVol = vfSetVol;
    t.vfGetCaps = vfGetCaps;
    t.vfGetVol = vfGetVol;
    t.vfGetSil = vfGetSil;
    t.vfGetSpkr = vfGetSpkr;
    t.vfP2Tic = vfP2Tic;
    t.vfGenPcm = vfGenPcm;
    return t;
}

// ---- a preprocessor that plays a script of messages ----
struct Scripted {
    Scripted() = default;
    Scripted(int32_t r, uint8_t k, std::string t, std::vector<std::pair<int, char>> c = {}, uint32_t pcmLen = 0)
        : result(r), kind(k), text(std::move(t)), controls(std::move(c)), headPcmLen(pcmLen) {}
    int32_t result = 0;
    uint8_t kind = kMsgText;
    std::string text;
    std::vector<std::pair<int, char>> controls;  // subtype, value
    // pcmLen of the head node; PumpDispatchesEveryMessageKind uses 1281 to see a long head cut to
    // one character.
    uint32_t headPcmLen = 0;
    // When set, stdGetMessage returns result with no chain, as an empty message.
    bool emptyChain = false;
    uint8_t key = 0;  // byte 1 of the head's data
};

// State of the fake preprocessor: the messages still to deliver, the commands received, and the
// resource functions and user data captured at open.
struct FakeTpp {
    std::deque<Scripted> script;
    std::vector<std::string> commands;
    int32_t commandResult = 0;
    std::string readModeAnswer = "sentence";
    // Filled by stdOpen only when it succeeds. Slot 0 reads queued text, slot 1 allocates message
    // parts and slot 4 allocates marker nodes, with user[4] being the marker list.
    TppResourceFn funcs[16];
    TppUserData user[16];
    int32_t openResult = 1;
} g_tpp;

// Copies count entries into 16-slot arrays, so count must not exceed 16. A non-positive openResult
// leaves funcs, user and parts untouched, which FailedPreprocessorOpenChangesNothing relies on.
int32_t stdOpen(int32_t* parts, TppResourceFn const* funcs, const TppUserData* user, int32_t count, int32_t,
                int32_t) {
    if (g_tpp.openResult > 0) {
        memcpy(g_tpp.funcs, funcs, sizeof(TppResourceFn) * count);
        memcpy(g_tpp.user, user, sizeof(TppUserData) * count);
        *parts = 2;
    }
    return g_tpp.openResult;
}
int32_t stdClose(int32_t) { return 0; }
// Joins up to three arguments with single spaces for the log, so "set readmode spell" is one
// entry. Only "get readmode" with room for 12 bytes gets readModeAnswer written back, and every
// command returns commandResult.
int32_t stdCommand(int32_t, int32_t argc, const char** argv, int32_t size, char* answer) {
    std::string line;
    for (int i = 0; i < argc && i < 3; ++i) line += (i ? " " : "") + std::string(argv[i]);
    g_tpp.commands.push_back(line);
    if (argc == 2 && line == "get readmode" && size >= 12)
        snprintf(answer, static_cast<size_t>(size), "%s", g_tpp.readModeAnswer.c_str());
    return g_tpp.commandResult;
}

TtsMrkNode* allocNode() {
    // Slot 4 of the captured resource functions allocates a node from the marker list held in
    // user[4].
    auto fn = reinterpret_cast<TtsMrkNode* (*)(TppUserData)>(g_tpp.funcs[4]);
    return fn(g_tpp.user[4]);
}

// Delivers the front of the script: an empty script gives -5, and a nonzero result or emptyChain
// returns at once with no chain. Otherwise it builds a two-part message, the text and a
// per-character count column, plus a chain of one message head and one control node per scripted
// control.
int32_t stdGetMessage(int32_t, TppMessage* msg, TtsMrkNode** chain) {
    *chain = nullptr;
    if (g_tpp.script.empty()) return -5;
    Scripted s = g_tpp.script.front();
    g_tpp.script.pop_front();
    if (s.result != 0 || s.emptyChain) return s.result;
    auto* list = reinterpret_cast<TtsMrkList*>(g_tpp.user[4]);
    auto alloc = reinterpret_cast<void* (*)(TppUserData, uint32_t, int32_t)>(g_tpp.funcs[1]);
    // Allocated through the core's slot 1 with one extra byte for the terminator, which the length
    // leaves out.
    msg->parts[0].data = static_cast<char*>(alloc(0, static_cast<uint32_t>(s.text.size() + 1), 2));
    memcpy(msg->parts[0].data, s.text.c_str(), s.text.size() + 1);
    msg->parts[0].length = static_cast<uint32_t>(s.text.size());
    // every node belongs to the first character
    msg->parts[1].data = static_cast<char*>(alloc(0, static_cast<uint32_t>(s.text.size() + 1), 2));
    memset(msg->parts[1].data, 0, s.text.size() + 1);
    // The first character carries the head and every control, so two controls give a count of 3;
    // every other count is zero.
    msg->parts[1].data[0] = static_cast<char>(1 + s.controls.size());
    msg->parts[1].length = static_cast<uint32_t>(s.text.size());
    msg->count = 2;
    TtsMrkNode* head = allocNode();
    head->type = kMrkMessage;
    // textPos 3 is what SdkLibGetUnitInfo reports as pos in the text case of
    // PumpDispatchesEveryMessageKind.
    head->textPos = 3;
    head->textLen = static_cast<int32_t>(s.text.size());
    head->pcmLen = s.headPcmLen;
    // The kind goes in the low byte and the key in the byte above it.
    head->data = s.kind | (static_cast<uint32_t>(s.key) << 8);
    TtsMrkNode* tail = head;
    for (auto [sub, value] : s.controls) {
        TtsMrkNode* n = allocNode();
        n->type = kMrkControl;
        // Subtype in the low 16 bits and value above them, the packing
        // SettingsInsideAUnitKeepTheirExactValues expects to find kept.
        n->data = static_cast<uint32_t>(sub) | (static_cast<uint32_t>(value) << 16);
        // Nodes are linked by handle, not pointer, so next is filled through TtsMrkHandleOf.
        tail->next = TtsMrkHandleOf(list, n);
        tail = n;
    }
    *chain = head;
    return 0;
}

TppFuncTable tppTable() {
    TppFuncTable t{};
    t.stdOpen = stdOpen;
    t.stdClose = stdClose;
    t.stdGetMessage = stdGetMessage;
    t.stdCommand = stdCommand;
    return t;
}

class Core : public ::testing::Test {
protected:
    // Every fake is reset before each test because the records are globals shared by all tests.
    // refused and readModeAnswer are not reset here and keep whatever an earlier test left.
    void SetUp() override {
        g_voice = FakeVoice{};
        g_g2p.sent.clear();
        g_g2p.modes.clear();
        g_g2p.answer.clear();
        g_g2p.result = 0;
        g_tpp.script.clear();
        g_tpp.commands.clear();
        g_tpp.commandResult = 0;
        g_tpp.openResult = 1;
        installG2p(g2pOpenOk);
        ASSERT_EQ(SdkLibCreate(&inst, nullptr, nullptr), 0);
    }
    void TearDown() override { SdkLibDestroy(inst); }
    // Binds the fake voice font and opens the fake preprocessor, which captures the resource
    // functions later steps call back into.
    void bindBoth() {
        VfFuncTable vf = voiceTable();
        TppFuncTable tpp = tppTable();
        ASSERT_EQ(SdkLibBindVoiceFont(inst, &vf), 0);
        ASSERT_EQ(SdkLibOpenTpp(inst, &tpp), 0);
    }
    SdkLibInst* inst = nullptr;
};

// A new instance has blank columns, the default marker mask, queue state 2 and the work area at
// its initial size. SdkLibG2pAlloc hands back the work area for a small request, nothing above
// kSdkAllocLimit, and grows the area to 20000 bytes when asked for that much.
TEST_F(Core, CreatedRecordIsBlankAndOpen) {
    EXPECT_TRUE(SdkLibIsOpen(inst));
    EXPECT_EQ(inst->g2pHandle, 1);
    EXPECT_EQ(inst->articulation, 'F');
    EXPECT_EQ(inst->pmColumn[0], ' ');
    EXPECT_EQ(inst->intonColumn[kSdkColumn - 1], ' ');
    EXPECT_EQ(inst->markers.mask, kMrkDefaultMask);
    EXPECT_EQ(inst->queue.state, 2);
    EXPECT_EQ(inst->workSize, kSdkWorkSize);
    EXPECT_EQ(SdkLibG2pAlloc(100, inst), inst->work);
    EXPECT_EQ(SdkLibG2pAlloc(kSdkAllocLimit + 1, inst), nullptr);
    void* grown = SdkLibG2pAlloc(20000, inst);
    EXPECT_NE(grown, nullptr);
    EXPECT_EQ(inst->workSize, 20000u);
}

TEST(CoreCreate, FailsCleanlyWithoutAGraphemeModule) {
    installG2p(g2pOpenFail);
    // Seeded with a non-null value so the test can see SdkLibCreate clear it on failure.
    SdkLibInst* inst = reinterpret_cast<SdkLibInst*>(1);
    EXPECT_EQ(SdkLibCreate(&inst, nullptr, nullptr), kSdkMessageError);
    EXPECT_EQ(inst, nullptr);
    EXPECT_EQ(SdkLibCreate(nullptr, nullptr, nullptr), kSdkNullArgument);
    EXPECT_EQ(SdkLibDestroy(nullptr), kSdkBadInstance);
}

// Each row gives, for codes 7, 8, 10, 11 and 22, whether SdkLibSetFreq accepts that output rate
// for the given voice rate; a refused code returns kSdkRatePair and leaves outputRate as it was.
TEST_F(Core, RatePairsFollowTheVoiceRate) {
    struct Case {
        int16_t voice;  // 0: no voice font
        int32_t accepted[5];  // for codes 7, 8, 10, 11, 22
    } cases[] = {
        {0, {0, 1, 1, 1, 1}},  {8, {0, 1, 0, 0, 0}},  {10, {0, 1, 1, 1, 0}},
        {11, {0, 1, 0, 1, 0}}, {22, {0, 0, 0, 0, 1}},
    };
    const int32_t codes[] = {7, 8, 10, 11, 22};
    for (const auto& c : cases) {
        inst->vfHandle = c.voice ? 1 : 0;
        inst->voiceRate = c.voice;
        for (int i = 0; i < 5; ++i) {
            // Seeded with 99 before each call so a refusal shows as the rate unchanged.
            inst->outputRate = 99;
            const int32_t r = SdkLibSetFreq(inst, codes[i]);
            EXPECT_EQ(r, c.accepted[i] ? 0 : kSdkRatePair) << "voice " << c.voice << " code " << codes[i];
            EXPECT_EQ(SdkLibGetFreq(inst), c.accepted[i] ? codes[i] : 99);
        }
    }
    // vfHandle was set by hand above, so it is cleared before the instance is destroyed.
    inst->vfHandle = 0;
}

// With the rate query failing, the core settles on 10 for both the voice and the output rate. A
// second bind whose open returns 0 fails, and SdkLibSetSilence(3) still returns 600 on the voice
// in use. A table with no functions is refused with kSdkNullInstance.
TEST_F(Core, VoiceFontBindingReadsRateAndKeepsOldVoiceOnFailure) {
    g_voice.rateAnswer = -3;
    VfFuncTable vf = voiceTable();
    ASSERT_EQ(SdkLibBindVoiceFont(inst, &vf), 0);
    EXPECT_EQ(inst->voiceRate, 10);
    EXPECT_EQ(inst->outputRate, 10);
    g_voice.openResult = 0;
    EXPECT_EQ(SdkLibBindVoiceFont(inst, &vf), kSdkVfOpenFailed);
    EXPECT_EQ(inst->vfHandle, 1);  // the voice in use stays
    EXPECT_EQ(SdkLibSetSilence(inst, 3), 600);
    VfFuncTable none{};
    EXPECT_EQ(SdkLibBindVoiceFont(inst, &none), kSdkNullInstance);
}

// Each row starts from a queue holding "xyz" in a given state and queues text of a given kind. It
// then checks the result, the bytes left to read, whether a reset was sent, the new state and what
// the reader returns. For example, state 1 with kQueueMore appends to make 6 bytes and moves to
// state 0. State 2 with kQueueMore resets first, keeping only the 3 new bytes, and moves to state
// 1.
TEST_F(Core, QueueKindsAsATable) {
    bindBoth();
    struct Case {
        int32_t state;  // queue state before
        int32_t kind;
        const char* text;
        int32_t result;
        uint32_t queued;
        bool reset;
        int32_t newState;
        int32_t readAnswer;  // of a reader that drains the queue
    } cases[] = {
        {2, kQueueMore, "abc", 0, 3, true, 1, 0},  {1, kQueueMore, "abc", 0, 6, false, 0, 0},
        {0, kQueueEnd, "abc", 0, 6, false, 2, 0},  {2, kQueueEnd, "abc", 0, 3, false, 2, 0},
        {1, kQueueEnd, "", 0, 3, false, 2, 0},     {2, kQueueEnd, "", -4, 3, false, 2, 0},
        {0, kQueueNew, "abc", 0, 3, true, 1, 0},   {0, kQueueComplete, "abc", 0, 3, true, 2, 0},
        {1, kQueueMore, "", -4, 3, false, 1, 0},
    };
    for (const auto& c : cases) {
        SdkLibQueueEmpty(&inst->queue);
        SdkLibQueueAppend(&inst->queue, "xyz", 3);
        inst->queue.state = c.state;
        g_tpp.commands.clear();
        const int32_t r = SdkLibQueueText(inst, c.text, static_cast<int32_t>(strlen(c.text)), c.kind);
        EXPECT_EQ(r, c.result) << c.state << "/" << c.kind;
        EXPECT_EQ(inst->queue.length - inst->queue.readPos, c.queued) << c.state << "/" << c.kind;
        EXPECT_EQ(!g_tpp.commands.empty() && g_tpp.commands[0] == "reset", c.reset) << c.state << "/" << c.kind;
        EXPECT_EQ(inst->queue.state, c.newState) << c.state << "/" << c.kind;
        char buf[64];
        uint32_t n = sizeof buf;
        // Slot 0 is the reader the preprocessor drains the queue with; after the first read, a
        // second gets -5 when the new state is 2 and -2 otherwise.
        auto read = reinterpret_cast<int32_t (*)(TppUserData, char*, uint32_t*)>(g_tpp.funcs[0]);
        EXPECT_EQ(read(g_tpp.user[0], buf, &n), c.readAnswer);
        n = sizeof buf;
        EXPECT_EQ(read(g_tpp.user[0], buf, &n), c.newState == 2 ? -5 : -2);
    }
}

// Feeds one scripted message per pump and checks how each kind is dispatched: the unit state, the
// voice font calls, the commands sent and what SdkLibGetUnitInfo reports.
TEST_F(Core, PumpDispatchesEveryMessageKind) {
    bindBoth();
    g_voice.calls.clear();
    auto pump = [&](Scripted s) {
        g_tpp.script = {s};
        return SdkLibPumpTppMessage(inst);
    };
    // settings: speed and pitch reach the voice font, no unit
    EXPECT_EQ(pump({0, kMsgSettings, "", {{kCtlSpeed, '7'}, {kCtlPitch, '3'}}}), 0);
    EXPECT_EQ(inst->unitState, kUnitNone);
    EXPECT_EQ(g_voice.calls.back(), "tune 7 3");
    // 65529 is 0xFFF9, the mask SdkLibGetMrkMode reports in CommandsToThePreprocessor.
    EXPECT_EQ(g_tpp.commands.back(), "Ms 65529");
    // text
    EXPECT_EQ(pump({0, kMsgText, "Hello."}), 0);
    EXPECT_EQ(inst->unitState, kUnitRead);
    uint8_t* kind = nullptr;
    int32_t pos = 0, len = 0;
    // Seeded non-null so the test sees a text unit report no name.
    char* name = reinterpret_cast<char*>(1);
    ASSERT_EQ(SdkLibGetUnitInfo(inst, &kind, &pos, &len, &name), 0);
    EXPECT_EQ(*kind, kMsgText);
    EXPECT_EQ(pos, 3);
    EXPECT_EQ(len, 6);
    EXPECT_EQ(name, nullptr);
    // switch of preprocessor, named and unnamed
    EXPECT_EQ(pump({0, kMsgSwitchTpp, "german"}), kPumpSwitchTpp);
    SdkLibGetUnitInfo(inst, &kind, &pos, &len, &name);
    EXPECT_STREQ(name, "german");
    EXPECT_EQ(pump({0, kMsgSwitchTpp, ""}), kPumpSwitchTpp);
    SdkLibGetUnitInfo(inst, &kind, &pos, &len, &name);
    // An unnamed switch reports the name "text".
    EXPECT_STREQ(name, "text");
    // tones
    EXPECT_EQ(pump({0, kMsgBeep, "", {{kCtlSpeed, '2'}}}), 0);
    EXPECT_EQ(inst->unitState, kUnitTone);
    // A beep passes its speed 2 with pitch 0.
    EXPECT_EQ(g_voice.calls.back(), "tune 2 0");
    EXPECT_EQ(pump({0, kMsgDtmf, "5"}), 0);
    EXPECT_EQ(inst->unitState, kUnitTone);
    // control text sets the articulation
    EXPECT_EQ(pump({0, kMsgControlText, "Ap"}), 0);
    EXPECT_EQ(inst->articulation, 'p');
    // reset to defaults
    g_voice.calls.clear();
    EXPECT_EQ(pump({0, kMsgReset, ""}), 0);
    EXPECT_EQ(inst->unitState, kUnitNone);
    // The defaults reach the voice font in this order; the two caps lines are codes the fake
    // refuses.
    const std::vector<std::string> defaults = {"speaker 1", "tune 5 5", "silence 2", "volume 8", "caps 98",
                                               "caps 97"};
    EXPECT_EQ(g_voice.calls, defaults);
    EXPECT_EQ(inst->articulation, 'f');
    // an unknown kind
    EXPECT_EQ(pump({0, 3, "x"}), kSdkMessageError);
    // a long message head is cut to one character
    EXPECT_EQ(pump({0, kMsgText, "abc", {}, 1281}), 0);
    SdkLibGetUnitInfo(inst, &kind, &pos, &len, &name);
    EXPECT_EQ(len, 1);
}

// Messages with empty chains are skipped until one with a chain arrives, so one pump consumes all
// three scripted entries. The table then maps each preprocessor result to the pump's result, and
// an instance without a preprocessor gets kSdkNoTpp.
TEST_F(Core, PumpResultsAndEmptyChains) {
    bindBoth();
    Scripted empty;
    empty.emptyChain = true;
    Scripted text{0, kMsgText, "next"};
    g_tpp.script = {empty, empty, text};
    EXPECT_EQ(SdkLibPumpTppMessage(inst), 0);
    EXPECT_TRUE(g_tpp.script.empty());
    EXPECT_EQ(inst->message->parts[0].length, 4u);
    struct {
        int32_t given, expected;
    } results[] = {{-5, kPumpNoMoreInput}, {-2, kPumpMoreInput}, {-4, kSdkMessageError},
                   {-3, kSdkMessageError}, {1, kSdkMessageError}};
    for (auto r : results) {
        Scripted s;
        s.result = r.given;
        g_tpp.script = {s};
        EXPECT_EQ(SdkLibPumpTppMessage(inst), r.expected) << r.given;
    }
    SdkLibInst other{};
    EXPECT_EQ(SdkLibPumpTppMessage(&other), kSdkNoTpp);
}

// Read mode 0 is sent as "set readmode spell", an out-of-range 4 gives -1, and the answer
// "sentence" reads back as 2 while an unknown word gives -1. A refused mask leaves 0xFFF9 in
// place, and a failing command makes SdkLibSetMrkMode and SdkLibSetHeuristics return -1.
TEST_F(Core, CommandsToThePreprocessor) {
    bindBoth();
    g_tpp.commands.clear();
    EXPECT_EQ(SdkLibSetReadMode(inst, 0), 0);
    EXPECT_EQ(g_tpp.commands.back(), "set readmode spell");
    EXPECT_EQ(SdkLibSetReadMode(inst, 4), -1);
    EXPECT_EQ(SdkLibGetReadMode(inst), 2);
    g_tpp.readModeAnswer = "bogus";
    EXPECT_EQ(SdkLibGetReadMode(inst), -1);
    int32_t mask = 0;
    EXPECT_EQ(SdkLibSetMrkMode(inst, 0xFFF8), kSdkMessageError);  // message markers must stay on
    SdkLibGetMrkMode(inst, &mask);
    EXPECT_EQ(mask, 0xFFF9);
    EXPECT_EQ(SdkLibSetMrkMode(inst, 0xFFFF), 0);
    EXPECT_EQ(g_tpp.commands.back(), "Ms 65535");
    SdkLibGetMrkMode(inst, &mask);
    EXPECT_EQ(mask, 0xFFFF);
    g_tpp.commandResult = -3;
    EXPECT_EQ(SdkLibSetMrkMode(inst, 0xFFFF), -1);
    EXPECT_EQ(SdkLibSetHeuristics(inst, 1, 2), -1);
}

// After a first open succeeds and text is queued, a failing second open must leave the handle, the
// message record and the queued text as they were.
TEST_F(Core, FailedPreprocessorOpenChangesNothing) {
    bindBoth();
    SdkLibQueueText(inst, "queued", 6, kQueueNew);
    const int32_t handle = inst->tppHandle;
    TppMessage* message = inst->message;
    g_tpp.openResult = -1;
    TppFuncTable tpp = tppTable();
    EXPECT_EQ(SdkLibOpenTpp(inst, &tpp), kSdkTppOpenFailed);
    EXPECT_EQ(inst->tppHandle, handle);
    EXPECT_EQ(inst->message, message);
    EXPECT_EQ(inst->queue.length, 6u);
}

}  // namespace

namespace {

// Adds unit, which scripts one message with the given text, kind and key and pumps it.
class Exchange : public Core {
protected:
    int32_t unit(const std::string& text, uint8_t kind = kMsgText, uint8_t key = 0) {
        Scripted s(0, kind, text);
        s.key = key;
        g_tpp.script = {s};
        return SdkLibPumpTppMessage(inst);
    }
};

// A plain text unit is wrapped for the module, the fake's echo is kept as annotated, and
// SdkLibProsody parses it back into the columns before the voice font sees them.
TEST_F(Exchange, TextUnitGoesOutAsAnnotationTextAndComesBack) {
    bindBoth();
    ASSERT_EQ(unit("Hi all"), 0);
    ASSERT_EQ(SdkLibLingProcess(inst), 0);
    ASSERT_EQ(g_g2p.sent.size(), 1u);
    const std::string& sent = g_g2p.sent[0];
    // The unit text in a TTS column framed by 0x05, its marker counts trimmed of trailing fill.
    EXPECT_EQ(sent, "([L=en,C=USA,V=1.01,T=\"Pm(TTS);M(number)\"](\x05Hi all\x05;1))");
    EXPECT_EQ(inst->unitState, kUnitTranscribed);
    EXPECT_EQ(std::string(inst->annotated), sent);
    // the echo parses back into the columns, and the voice font gets them
    memset(inst->pmColumn, 'x', 10);
    g_voice.calls.clear();
    ASSERT_EQ(SdkLibProsody(inst), 0);
    EXPECT_EQ(inst->first, 1);
    EXPECT_EQ(inst->last, 6);
    EXPECT_EQ(g_voice.calls.back(), "p2tic 1..6 Hi all");
}

// A unit of words the voice font refuses fails: its words would be lost
// unheard.
TEST_F(Exchange, AUnitOfWordsTheVoiceRefusesFails) {
    bindBoth();
    ASSERT_EQ(unit("Hi all"), 0);
    ASSERT_EQ(SdkLibLingProcess(inst), 0);
    g_voice.p2ticResult = -3;
    // Without words (the scripted unit has none) the unit is passed over.
    EXPECT_EQ(SdkLibProsody(inst), 0);
    ASSERT_EQ(unit("Hi all"), 0);
    ASSERT_EQ(SdkLibLingProcess(inst), 0);
    // Opening the mask lets a word marker be added, giving the unit words.
    TtsMrkListSetMask(&inst->markers, 0xFFFF);
    ASSERT_EQ(TtsMrkListAdd(&inst->markers, kMrkWord, 0, 2, 0), 0);
    EXPECT_EQ(SdkLibProsody(inst), kSdkProsodyFailed);
    // Restored at once so later units in other tests are not refused by the voice font.
    g_voice.p2ticResult = 0;
    EXPECT_EQ(inst->unitState, kUnitNone);
}

// A unit of blanks is marked transcribed without calling the module and without annotated text,
// and SdkLibProsody then ends it.
TEST_F(Exchange, BlankUnitsAreNotSent) {
    bindBoth();
    ASSERT_EQ(unit("   "), 0);
    EXPECT_EQ(SdkLibLingProcess(inst), 0);
    EXPECT_TRUE(g_g2p.sent.empty());
    EXPECT_EQ(inst->unitState, kUnitTranscribed);
    EXPECT_EQ(inst->annotated, nullptr);
    EXPECT_EQ(SdkLibProsody(inst), 0);  // nothing to say
    EXPECT_EQ(inst->unitState, kUnitNone);
    // a failed transcription leaves the unit read
    ASSERT_EQ(unit("word"), 0);
    g_g2p.result = 1;
    EXPECT_EQ(SdkLibLingProcess(inst), kSdkG2pFailed);
    EXPECT_EQ(inst->unitState, kUnitRead);
    // not a text unit: nothing happens
    ASSERT_EQ(unit("5", kMsgDtmf, '5'), 0);
    EXPECT_EQ(SdkLibLingProcess(inst), 0);
    char out[8];
    int32_t n = sizeof out;
    EXPECT_EQ(SdkLibGenG2pStr(inst, 1, 0, out, &n), kSdkNotText);
}

// A unit the module refuses for a symbol is read again with its symbols as
// blanks; a unit it refuses even so fails, and is not passed over.
TEST_F(Exchange, ASymbolTheModuleRefusesIsReadAsABlank) {
    // Sets refused for its lifetime and clears it on leaving, so a failing assertion cannot leave
    // the refusal for later tests.
    struct Refusing {
        explicit Refusing(const char* bytes) { g_g2p.refused = bytes; }
        ~Refusing() { g_g2p.refused.clear(); }
    };
    bindBoth();
    // The literal is split after the escape so the C that follows is not read as another hex
    // digit.
    ASSERT_EQ(unit("Hace 20 \xF8" "C hoy #ya."), 0);
    {
        const Refusing refusing("\xF8#");
        const size_t before = g_g2p.sent.size();
        ASSERT_EQ(SdkLibLingProcess(inst), 0);
        // Two calls: the first is refused, and the retry has both refused bytes turned into
        // blanks, which shows as doubled spaces in the sent text.
        ASSERT_EQ(g_g2p.sent.size(), before + 2);
        EXPECT_NE(g_g2p.sent.back().find("\x05Hace 20  C hoy  ya.\x05"), std::string::npos) << g_g2p.sent.back();
        EXPECT_EQ(inst->unitState, kUnitTranscribed);
    }
    ASSERT_EQ(unit("Hace frio."), 0);
    // With a letter refused, the unit fails with kSdkG2pFailed and stays at kUnitRead.
    const Refusing refusing("f");
    EXPECT_EQ(SdkLibLingProcess(inst), kSdkG2pFailed);
    EXPECT_EQ(inst->unitState, kUnitRead);
}

// SdkLibGenG2pStr transcribes the current unit for the caller: it sets the track mode and then the
// full list, returns the module's answer with its length in n, and leaves annotated empty. A
// buffer of 3 cannot take the 8 bytes of "(answer)", so the call fails with kSdkTooSmall and sets
// n to 0.
TEST_F(Exchange, TranscriptionForTheApplication) {
    bindBoth();
    ASSERT_EQ(unit("abc   "), 0);
    g_g2p.answer = "(answer)";
    char out[64];
    int32_t n = sizeof out;
    ASSERT_EQ(SdkLibGenG2pStr(inst, 1, 0, out, &n), 0);
    EXPECT_EQ(std::string(out, static_cast<size_t>(n)), "(answer)");
    EXPECT_EQ(g_g2p.sent.back().find("abc "), std::string::npos);  // trailing blanks dropped
    const std::vector<std::string> modes = {"T=\"Pm(H&T)\"", kG2pFullList};
    EXPECT_EQ(g_g2p.modes, modes);
    EXPECT_EQ(inst->annotated, nullptr);
    n = 3;
    EXPECT_EQ(SdkLibGenG2pStr(inst, 2, 0, out, &n), kSdkTooSmall);
    EXPECT_EQ(n, 0);
    // converting a plain transcription needs one
    n = sizeof out;
    int32_t len = 0;
    EXPECT_EQ(SdkLibHt2Htp(inst, "(no track here)", &len, out, &n, 0), -102);
    // The phonetic part reaches the module, and the full list is the last mode set.
    ASSERT_EQ(SdkLibHt2Htp(inst, "([T=\"Pm(H&T)\"] (#~~hEl@U#))", &len, out, &n, 0), 0);
    EXPECT_NE(g_g2p.sent.back().find("hEl@U"), std::string::npos) << g_g2p.sent.back();
    EXPECT_EQ(g_g2p.modes.back(), kG2pFullList);
}

// A phonetic string of several units is read one unit a call, as a text
// is: the module gets one unit, and the caller learns how far to go on.
// Parentheses inside the header's quotes or a TTS track hold no structure.
TEST_F(Exchange, PhoneticStringsAreReadOneUnitACall) {
    bindBoth();
    const std::string one = "([L=en,T=\"Pm(H&T+)\"]#h$.'lo#)";
    // The second unit's track holds "(a" and ")" between the framing bytes, which must not count
    // as structure.
    const std::string two = "([T=\"G(TTS);Pm(H&T+)\"](\x05(a\x05;#a#)(\x05)\x05;#b#))";
    const std::string all = one + " " + two + "\n" + one;
    const char* at = all.c_str();
    int32_t n = 0;
    // Each unit after the first carries the separator before it, a space or a newline, so n counts
    // it and the module receives it.
    for (const std::string& unit : {one, " " + two, "\n" + one}) {
        ASSERT_EQ(SdkLibSpeakPhonetic(inst, at, &n), 0) << unit;
        EXPECT_EQ(n, static_cast<int32_t>(unit.size()));
        EXPECT_EQ(g_g2p.sent.back(), unit);
        at += n;
    }
    EXPECT_EQ(*at, '\0');
    // What is not a unit, or never closes, is read whole.
    for (const std::string& whole : {std::string("#h$.'lo#"), std::string("(#h$.'lo#")}) {
        ASSERT_EQ(SdkLibSpeakPhonetic(inst, whole.c_str(), &n), 0) << whole;
        EXPECT_EQ(n, static_cast<int32_t>(whole.size()));
    }
}

TEST_F(Exchange, TonesAndRates) {
    bindBoth();
    int16_t buf[20000];
    // DTMF at 8 kHz: 400 silent samples, then 2400 of tone
    inst->outputRate = 8;
    ASSERT_EQ(unit("5", kMsgDtmf, '5'), 0);
    EXPECT_EQ(SdkLibProsody(inst), 0);
    int32_t total = 0, n;
    while ((n = SdkLibGetPcm(inst, buf + total, 1000)) > 0) total += n;
    // 400 silent plus 2400 tone samples make 2800, and the head marker's pcmLen records the same
    // count.
    EXPECT_EQ(total, 2800);
    for (int i = 0; i < 400; ++i) ASSERT_EQ(buf[i], 0);
    uint8_t* kind;
    int32_t pos, len;
    char* name;
    SdkLibGetUnitInfo(inst, &kind, &pos, &len, &name);
    EXPECT_EQ(TtsMrkNodeAt(&inst->markers, inst->markers.head)->pcmLen, 2800u);
    // a beep at 11 kHz and speed 5
    inst->outputRate = 11;
    ASSERT_EQ(unit("", kMsgBeep, '1'), 0);
    total = 0;
    while ((n = SdkLibGetPcm(inst, buf, 4000)) > 0) total += n;
    // 13750 samples at 11 kHz is 1.25 seconds.
    EXPECT_EQ(total, 13750);
    // voice 10, output 8: no such converter
    inst->voiceRate = 10;
    inst->outputRate = 8;
    ASSERT_EQ(unit("Hi"), 0);
    ASSERT_EQ(SdkLibLingProcess(inst), 0);
    ASSERT_EQ(SdkLibProsody(inst), 0);
    EXPECT_EQ(SdkLibGetPcm(inst, buf, 100), kSdkRatePair);
    // voice 11, output 8: 1000 voice samples become about 727
    inst->voiceRate = 11;
    ASSERT_EQ(unit("Hi"), 0);
    ASSERT_EQ(SdkLibLingProcess(inst), 0);
    ASSERT_EQ(SdkLibProsody(inst), 0);
    total = 0;
    while ((n = SdkLibGetPcm(inst, buf, 200)) > 0) total += n;
    // 1000 * 8 / 11 is 727 in integer arithmetic, and 2 samples either way are allowed.
    EXPECT_NEAR(total, 1000 * 8 / 11, 2);
    // a request larger than the converter's buffer is served in part
    ASSERT_EQ(unit("Hi"), 0);
    ASSERT_EQ(SdkLibLingProcess(inst), 0);
    ASSERT_EQ(SdkLibProsody(inst), 0);
    // 100000 primed voice samples let one request exceed the converter's buffer; the result must
    // be above 11000 and no more than asked.
    g_voice.pcmLeft = 100000;
    std::vector<int16_t> big(20000);
    n = SdkLibGetPcm(inst, big.data(), 20000);
    EXPECT_GT(n, 11000);
    EXPECT_LE(n, 20000);
}

// Speed, pitch and volume set inside a unit: a unit the voice font takes
// keeps them in its chain for the voice font, unchanged; one it refuses, or
// one with nothing to say, applies them at once with their exact values
// (speed and pitch are digits, the volume a plain number).
TEST_F(Exchange, SettingsInsideAUnitKeepTheirExactValues) {
    bindBoth();
    const std::vector<std::pair<int, char>> controls = {
        {kCtlSpeed, '7'}, {kCtlPitch, '3'}, {kCtlVolume, 6}, {kCtlSpeed, '2'}};
    // Runs one unit with these controls through pump, linguistic processing and prosody with the
    // given p2tic answer, and returns only the tune and volume calls made during prosody.
    auto prosody = [&](const std::string& text, int32_t p2tic) {
        g_tpp.script = {Scripted(0, kMsgText, text, controls)};
        EXPECT_EQ(SdkLibPumpTppMessage(inst), 0);
        EXPECT_EQ(SdkLibLingProcess(inst), 0);
        g_voice.p2ticResult = p2tic;
        g_voice.calls.clear();
        EXPECT_EQ(SdkLibProsody(inst), 0);
        g_voice.p2ticResult = 0;
        std::vector<std::string> settings;
        for (const std::string& c : g_voice.calls)
            if (c.rfind("tune", 0) == 0 || c.rfind("volume", 0) == 0) settings.push_back(c);
        return settings;
    };
    // Taken: nothing applied now, the chain carries the four controls.
    EXPECT_TRUE(prosody("Slow then fast", 0).empty());
    std::vector<uint32_t> kept;
    // Walks the chain by handle from the head, collecting the data of control nodes; steps caps
    // the walk at 100 nodes.
    for (uint32_t n = inst->markers.head, steps = 0; n && steps < 100; ++steps) {
        const TtsMrkNode* node = TtsMrkNodeAt(&inst->markers, n);
        if (node->type == kMrkControl) kept.push_back(node->data);
        n = node->next;
    }
    const std::vector<uint32_t> sent = {('7' << 16) | kCtlSpeed, ('3' << 16) | kCtlPitch, (6 << 16) | kCtlVolume,
                                        ('2' << 16) | kCtlSpeed};
    EXPECT_EQ(kept, sent);
    // Refused, or blank: the last speed of the unit, its pitch and volume.
    const std::vector<std::string> applied = {"tune 2 -1", "tune -1 3", "volume 6"};
    EXPECT_EQ(prosody("Slow then fast", -3), applied);
    EXPECT_EQ(prosody("   ", 0), applied);
}

// A key of 32 makes prosody set silence 0 for the unit and then restore 4, the value the font
// reported.
TEST_F(Exchange, SilenceOverrideAndPhoneticInput) {
    bindBoth();
    Scripted s(0, kMsgText, "Hi");
    s.key = 32;  // spoken without trailing silence
    g_tpp.script = {s};
    ASSERT_EQ(SdkLibPumpTppMessage(inst), 0);
    ASSERT_EQ(SdkLibLingProcess(inst), 0);
    g_voice.silence = 4;
    g_voice.calls.clear();
    ASSERT_EQ(SdkLibProsody(inst), 0);
    // silence 0 comes three calls before the end, and the restore is the last call.
    EXPECT_EQ(g_voice.calls[g_voice.calls.size() - 3], "silence 0");
    EXPECT_EQ(g_voice.calls.back(), "silence 4");
    // phonetic input runs without markers and always fluent
    inst->articulation = 'p';
    int32_t len = 0;
    // The string has no markers, so the head stays 0, and prosody ends at kUnitReady after first
    // asking the voice font for caps 99.
    ASSERT_EQ(SdkLibSpeakPhonetic(inst, "([T=\"Pm(TTS)\"] (xy))", &len), 0);
    EXPECT_EQ(inst->markers.head, 0u);
    g_voice.calls.clear();
    EXPECT_EQ(SdkLibProsody(inst), 0);
    EXPECT_EQ(inst->unitState, kUnitReady);
    EXPECT_EQ(g_voice.calls.front(), "caps 99");
}

}  // namespace
