// The Swedish transcription instance: the Pm(H&T+) road through the
// phoneme-string driver, and marker blanking.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "g2psws/sws.h"

namespace {

void* allocate(uint32_t size, void*) { return std::malloc(size); }

// An instance of the Swedish build with the program given (or none).
struct SwsInstance {
    explicit SwsInstance(const G2pProgram* program) {
        G2pSetProgram(program);
        inst = new CG2pInstance(kG2pSwsLanguage, 0, 3, 3, "T=\"Pm(H&T+)\"", &allocate, nullptr);
        G2pSetProgram(nullptr);
    }
    ~SwsInstance() { delete inst; }
    SwsInstance(const SwsInstance&) = delete;
    SwsInstance& operator=(const SwsInstance&) = delete;
    std::string run(const std::string& unit, int32_t* rc) {
        char* out = nullptr;
        int32_t n = 0;
        *rc = inst->getTranscription(unit.c_str(), &out, &n);
        std::string r = *rc == 0 && out ? std::string(out, size_t(n)) : "";
        std::free(out);
        return r;
    }
    CG2pInstance* inst;
};

}  // namespace

TEST(SwsInstance, TracksKeepTheirIdsWhenThePhonemeDriverFails) {
    G2pSwsData none;  // no rule modules: the driver fails
    none.finish();
    SwsInstance s(&none.program);
    ASSERT_TRUE(s.inst->ready());
    EXPECT_EQ(s.inst->table()->sizes, &kG2pElementSizesWideText);
    int32_t rc = 0;
    s.run("([T=\"Pm(TTS)\"](\x05hej\x05))", &rc);
    EXPECT_EQ(rc, 1);
    for (int32_t id : {7, 8}) EXPECT_TRUE(CTrackTable::Find(s.inst->table(), id, nullptr)) << id;
    for (int32_t id : {6, 14}) EXPECT_FALSE(CTrackTable::Find(s.inst->table(), id, nullptr)) << id;

    G2pSwsData data;
    ASSERT_TRUE(data.load(SWS_DATA_DIR)) << data.report;
    SwsInstance ok(&data.program);
    EXPECT_NE(ok.run("([T=\"Pm(TTS)\"](\x05hej\x05))", &rc).find("hEj"), std::string::npos);
    EXPECT_EQ(rc, 0);
}

TEST(SwsInstance, BlankMarkersClearsMarksOfTheSpan) {
    SwsInstance s(nullptr);
    const std::string text = "a\x11@xb*c**";
    std::memcpy(s.inst->track(CG2pInstance::kString), text.data(), text.size());
    s.inst->setSpan(1, uint16_t(text.size()));
    s.inst->BlankMarkers();
    // The last two positions are outside the pass.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(s.inst->track(CG2pInstance::kString)), text.size()),
              "a   b c**");
}

// Random units with phonetic input and annotations through both roads of
// the module: every request ends with a result, within the sanitizers.
TEST(SwsInstance, RandomUnitsWithPhoneticInput) {
    G2pSwsData data;
    ASSERT_TRUE(data.load(SWS_DATA_DIR)) << data.report;
    SwsInstance s(&data.program);
    std::mt19937 rng(5353);
    const char* bits[] = {"hej", " ", "\x11/+", "A:[120(10,150)]", "J[+1]", "[", "(3,", "]", "du",
                          "\x11/", "*!\\", "e+:2", "12", "\x86", "~", "&"};
    int transcribed = 0;
    for (int round = 0; round < 300; ++round) {
        std::string text;
        for (int i = int(rng() % 40); i > 0; --i) text += bits[rng() % (sizeof bits / sizeof bits[0])];
        if (rng() % 10 == 0) text = std::string(1400 + rng() % 200, 'a') + "\x11/+" + text + "\x11/+";
        const char* mode = round % 2 ? "T=\"Pm(H&T+)\"" : "T=\"Pm(H&T)\"";
        ASSERT_EQ(s.inst->setOutputMode(mode), 0);
        int32_t rc = -1;
        s.run("([T=\"Pm(TTS)\"](\x05" + text + "\x05))", &rc);
        ASSERT_TRUE(rc == 0 || rc == 1) << round << ": " << rc;
        transcribed += rc == 0;
    }
    EXPECT_GT(transcribed, 200);
}
