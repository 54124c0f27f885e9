// Long transcriptions through the kit as a user meets them: vcdict compiles
// a source, and the American English engine reads the word through the
// compiled dictionary. Every transcription the compiler takes is used; one
// the engines cannot read whole is refused with its line.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "vc_test_env.h"
#include "vctext_test_registry.h"

namespace {

using vctexttest::Ran;

struct TranscriptionLength : ::testing::Test {
    vctest::TestEnv env;
    void SetUp() override {
        for (const char* m : {"VCENUC10", "VCENUT10", "VCENUG10", "VCDCT10"})
            vctexttest::registerModule(std::string(VC_BIN_DIR) + "/" + m + ".so");
    }
    Ran run(const char* program, const std::string& args) {
        const std::string in = env.path("stdin.txt");
        vctest::writeFile(in, "");
        return vctexttest::runProgram(program, args, in, env.dir());
    }
};

// Syllables "bu" joined by dots after a stress mark: n characters in all.
std::string syllables(size_t n) {
    std::string t = "'bu";
    while (t.size() + 3 <= n) t += ".bu";
    if (t.size() < n) t += std::string(n - t.size(), 'u');
    return t;
}

TEST_F(TranscriptionLength, UsedOrRefusedWithItsLine) {
    struct Case {
        size_t length;  // characters after "/+"
        bool used;
    } cases[] = {{249, true}, {250, false}, {1023, false}, {4000, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        const std::string body = syllables(c.length);
        ASSERT_EQ(body.size(), c.length);
        const std::string src = env.path("long.txt"), dict = env.path("long.dic");
        std::remove(dict.c_str());
        vctest::writeFile(src, "[Header]\nDictionary Name=Long\nLanguage=English\n[Data]\nab   /+'e&I.bi\nzorblat   /+" +
                                   body + "\nquux /+'kw^ks\n");
        const Ran compiled = run(VCDICT_PATH, "compile '" + src + "' '" + dict + "'");
        if (!c.used) {
            EXPECT_EQ(compiled.rc, 2) << compiled.err;
            EXPECT_EQ(compiled.err, "vcdict: " + src + ": line 6: the transcription of \"zorblat\" is " +
                                        std::to_string(c.length + 2) + " characters long; the engines read at most 251\n");
            EXPECT_FALSE(std::ifstream(dict).good());
            continue;
        }
        ASSERT_EQ(compiled.rc, 0) << compiled.err;
        const Ran info = run(VCDICT_PATH, "info '" + dict + "'");
        EXPECT_NE(info.out.find("entries: 3\n"), std::string::npos) << info.out;
        // The engine's transcription of the word is the dictionary's, every
        // syllable of it, not the one its rules would make.
        const Ran read = run(VCTEXT_PATH, "-l ENU -d '" + dict + "' 'I saw a zorblat.'");
        ASSERT_EQ(read.rc, 0) << read.err;
        EXPECT_NE(read.out.find(body.substr(1)), std::string::npos) << read.out;
    }
}

}  // namespace
