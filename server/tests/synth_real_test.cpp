// The synthesis loop over the real American English engine with its
// grapheme-to-phoneme module and preprocessor, the test voice font and the
// test dictionary engine.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "engine_rows.h"
#include "script_client.h"
#include "server/client_inst.h"
#include "server/system.h"
#include "svrif/interface.h"
#include "testdict_fixture.h"

namespace {

using servertest::addVoices;
using servertest::registerModule;

// Fixture: it registers three engine modules and one voice, "Betty", backed by the test voice font
// module. It then builds a system, creates one instance on it and selects engine 1 for that
// instance.
class RealLoopTest : public ::testing::Test {
protected:
    lcetest::TestDict dict;
    std::unique_ptr<CTtsSystem> sys;
    std::shared_ptr<CClientInst> inst;
    servertest::ScriptClient client;
    // Declared after client because members are built in declaration order, and the scope takes
    // the client's address for calls made during the test.
    CCallClientScope bound{&client};

    void SetUp() override {
        for (const char* m : {"VCENUC10.so", "VCENUG10.so", "VCENUT10.so"}) registerModule(std::string(VC_BIN_DIR) + "/" + m);
        addVoices("ENU", "American English",
                  {{"Betty", "Betty", lcetest::testModule("lcetestvf"), "Female", "Adult", "11 8"}});
        sys = std::make_unique<CTtsSystem>();
        int32_t id = 0;
        ASSERT_EQ(sys->CreateInstance(&id, 0, nullptr), 0);
        inst = sys->FindInstance(id);
        ASSERT_NE(inst, nullptr);
        ASSERT_EQ(inst->SelectEngine(1, 0), 0);
    }
    // The instance pointer is dropped before the system, so no reference to the instance outlives
    // the system that made it.
    void TearDown() override {
        inst.reset();
        sys.reset();
    }
};

TEST_F(RealLoopTest, HelloWorldGivesPcmWithWordAndPhonemeRecordsInside) {
    const std::string text = "Hello world. This is a test.";
    const int32_t length = static_cast<int32_t>(text.size());
    std::vector<uint8_t> buffer(8000);
    int32_t n = 0, pos = 0, last = 0;
    int64_t total = 0;  // bytes so far
    int32_t words = 0, phonemes = 0, chunks = 0;
    // Counts word records (type 2) and phoneme records (type 4) of the current chunk. total
    // already includes this chunk, so a record ending on the chunk's last byte passes, while one
    // reaching past it fails.
    auto check = [&] {
        // The records of the chunk lie inside the bytes produced by then.
        const int32_t count = inst->GetChunkRecordCount();
        for (int32_t i = 0; i < count; ++i) {
            TtsServMrkRecord r{};
            inst->ConvertChunkRecord(&r, i, 1);
            if ((r.type != 2 && r.type != 4) || r.pcmPos == 999999999) continue;  // not spoken yet
            (r.type == 2 ? words : phonemes)++;
            EXPECT_GE(r.pcmPos, 0);
            EXPECT_LE(r.pcmPos + r.pcmLen, total) << "type " << r.type << " record " << i;
            EXPECT_GE(r.textPos, 0);
            EXPECT_LE(r.textPos + r.textLen, length);
        }
    };
    int32_t r = inst->TtsGenPcmBuf(text.c_str(), length, 0, 0, 8000, buffer.data(), &n, &pos, &last);
    // Each zero result is one more chunk. The first nonzero result ends the loop, and the test
    // expects that result to be -100.
    while (r == 0) {
        ++chunks;
        total += n;
        check();
        r = inst->TtsGenNextPcmBuf(8000, buffer.data(), 0, &n, &last);
    }
    EXPECT_EQ(r, -100);
    EXPECT_EQ(client.notes.size(), 1u);
    EXPECT_GT(chunks, 0);
    EXPECT_GT(total, 0);
    EXPECT_GT(words, 0);
    EXPECT_GT(phonemes, 0);
    // Generation is left and the instance set idle before the transcription call runs on the same
    // instance.
    inst->TtsInstExitGenBuf();
    inst->SetStatus(M_SYSTEM_IDLE);

    // Its transcription in the extended phonetic code.
    char out[1024] = {};
    // The capacity goes in as the buffer size and comes back as the length written, so the string
    // is built from that length and not from a terminator.
    int32_t capacity = sizeof out;
    ASSERT_EQ(inst->TtsInstGenPhonString(text.c_str(), length, 0, out, 2, &capacity), 0);
    const std::string htp(out, static_cast<size_t>(capacity));
    EXPECT_EQ(htp,
              "([L=en,C=USA,V=1.01,T=\"Pm(H&T+)\"]#h$.'lo&U_'wE0R+ld*.#)"
              "([L=en,C=USA,V=1.01,T=\"Pm(H&T+)\"]#DIs_Iz_$_'tEst*.#)");
}

}  // namespace
