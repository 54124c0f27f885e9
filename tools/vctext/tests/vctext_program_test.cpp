// The program's own behaviour: its options, how it reads its input and what
// it answers when it cannot run.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "vc_test_env.h"
#include "vctext_test_registry.h"

namespace {

using vctexttest::Ran;

struct VctextProgram : ::testing::Test {
    vctest::TestEnv env;
    void SetUp() override { vctexttest::registerEnglish(); }
    Ran run(const std::string& args, const std::string& input) {
        const std::string in = env.path("input.txt");
        vctest::writeFile(in, input);
        return vctexttest::runProgram(VCTEXT_PATH, args, in, env.dir());
    }
};

// A command line that cannot be used is one line naming what is wrong.
TEST_F(VctextProgram, BadOptionsAreNamedInOneLine) {
    struct Case {
        const char* args;
        const char* line;
    } cases[] = {
        {"-x", "vctext: unknown option -x; vctext --help shows the options\n"},
        {"--utf16", "vctext: unknown option --utf16; vctext --help shows the options\n"},
        {"-l", "vctext: -l needs a value; vctext --help shows the options\n"},
        {"-d", "vctext: -d needs a value; vctext --help shows the options\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const Ran r = run(c.args, "Hello.");
        EXPECT_EQ(r.rc, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.line);
    }
    // Asked for, the help and the version are no error.
    for (const char* args : {"--help", "-h", "-l ENU --help", "--version"}) {
        SCOPED_TRACE(args);
        const Ran r = run(args, "Hello.");
        EXPECT_EQ(r.rc, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out.rfind(std::string(args) == "--version" ? "vctext 1." : "usage: vctext ", 0), 0u) << r.out;
    }
    // The language names vcsay takes.
    for (const char* args : {"-l en", "-l English", "-l ENU"}) {
        SCOPED_TRACE(args);
        const Ran r = run(args, "Hello.");
        EXPECT_EQ(r.rc, 0) << r.err;
        EXPECT_NE(r.out.find("pm: "), std::string::npos) << r.out;
    }
}

uint32_t le32(const std::string& b, size_t at) {
    uint32_t v = 0;
    for (size_t i = 0; i < 4; ++i) v |= uint32_t(uint8_t(b[at + i])) << (8 * i);
    return v;
}

// -o writes what the voice says as a WAV file; a file that cannot be
// written is a failure.
TEST_F(VctextProgram, OutputOptionWritesTheSpeechAsAWavFile) {
    const bool voiced = std::ifstream(std::string(VC_BIN_DIR) + "/ini/enu11.ini").good();
    if (voiced) vctexttest::registerModule(std::string(VC_BIN_DIR) + "/VCENU1F1.so");
    const std::string wav = env.path("hello.wav");
    Ran r = run("-o " + wav, "Hello world. Is it raining?");
    EXPECT_EQ(r.rc, 0) << r.err;
    // Without -o no sound is made, and the units read the same.
    EXPECT_EQ(run("", "Hello world. Is it raining?").out, r.out);
    EXPECT_NE(r.out.find("unit: Is it raining?"), std::string::npos) << r.out;
    const std::string b = vctest::readFile(wav);
    ASSERT_GE(b.size(), 44u);
    EXPECT_EQ(b.substr(0, 4), "RIFF");
    EXPECT_EQ(b.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(le32(b, 4), b.size() - 8);
    EXPECT_EQ(le32(b, 24), 11025u);
    EXPECT_EQ(b.substr(36, 4), "data");
    EXPECT_EQ(le32(b, 40), b.size() - 44);
    // Two sentences of speech, each with its trailing silence.
    if (voiced) {
        EXPECT_GT(b.size() - 44, 2u * 2 * 11025);
    }

    r = run("-o " + env.path("missing/hello.wav"), "Hello.");
    EXPECT_EQ(r.rc, 2);
    EXPECT_NE(r.err.find("cannot create"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
}

// Input that is not UTF-8 is refused with the offset of its first bad byte,
// and read as Windows-1252 when asked.
TEST_F(VctextProgram, TextThatIsNotUtf8IsRefusedUnlessItIsWindows1252) {
    Ran r = run("", "Caf\xE9 au lait.");
    EXPECT_EQ(r.rc, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "vctext: the text is not UTF-8: byte 0xE9 at offset 3 (for Windows-1252 text use --cp1252)\n");
    r = run("--cp1252 -l ENU", "Caf\xE9 au lait \x80" "5.");
    EXPECT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(r.out.rfind("unit: Caf\xC3\xA9 au lait \xE2\x82\xAC" "5.\n", 0), 0u) << r.out;
}

TEST_F(VctextProgram, EmptyOrBlankTextIsRefusedAsVcsayRefusesIt) {
    for (const char* text : {"", " ", "\n", " \t\r\n \n"}) {
        const Ran r = run("-l ENU", text);
        EXPECT_EQ(r.rc, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "vctext: the text is empty\n");
    }
}

TEST_F(VctextProgram, AMissingRegistryFileIsNamed) {
    const std::string missing = env.path("nowhere.reg");
    const Ran r = run("", "Hello.");  // the kit's registry, as set up
    EXPECT_EQ(r.rc, 0) << r.err;
    setenv("VC_REGISTRY", missing.c_str(), 1);
    const Ran gone = run("", "Hello.");
    setenv("VC_REGISTRY", env.registry().c_str(), 1);
    EXPECT_EQ(gone.rc, 1);
    EXPECT_EQ(gone.out, "");
    EXPECT_EQ(gone.err.rfind("vctext: the registry file " + missing + " does not exist", 0), 0u) << gone.err;
}

}  // namespace
