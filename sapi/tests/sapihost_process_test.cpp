// The SAPI host program as a process: the engine module made from the
// registry, speaking through the test manager library into the recording
// destination, with pauses, resets and a release in the middle.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/process.h"
#include "vc_test_env.h"

namespace {

const std::string kModule = std::string(VC_BIN_DIR) + "/VCSAPI10.so";
const std::string kHost = std::string(VC_TEST_DIR) + "/vcsapihost";
const std::string kFake = std::string(VC_TEST_DIR) + "/vcfakemgr.so";

// exitCode stays -1 when the host never runs; lines is the output split at newlines, and all is
// the whole output for messages.
struct HostRun {
    int exitCode = -1;
    std::vector<std::string> lines;
    std::string all;
};

class SapiHostProcess : public ::testing::Test {
protected:
    HostRun run(const std::string& options, const std::string& text) {
        // Points the host at the fake manager library, overwriting any earlier value.
        setenv("VC_SAPI_MANAGER", kFake.c_str(), 1);
        const std::string out = env.path("host.out");
        std::string why;
        // The text is wrapped in double quotes so the host gets it as one argument.
        pid_t pid = plat::spawnDetached(kHost + " --module " + kModule + " --out " + out + " " + options + " \"" +
                                            text + "\"",
                                        &why);
        HostRun r;
        EXPECT_GT(pid, 0) << why;
        // A failed spawn returns the empty run, so the caller's exit-code check fails.
        if (pid <= 0) return r;
        EXPECT_TRUE(plat::reapProcess(pid, 120000, &r.exitCode));
        r.all = vctest::readFile(out);
        size_t at = 0;
        // Splits at newlines; a final newline adds no empty line.
        while (at < r.all.size()) {
            size_t end = r.all.find('\n', at);
            if (end == std::string::npos) end = r.all.size();
            r.lines.push_back(r.all.substr(at, end - at));
            at = end + 1;
        }
        return r;
    }
    // The lines that are notifications, without their times.
    static std::vector<std::string> notifications(const HostRun& r) {
        std::vector<std::string> out;
        for (const std::string& l : r.lines) {
            for (const char* kind : {"AudioStart", "AudioStop", "TextDataStarted", "TextDataDone", "WordPosition",
                                     "BookMark", "AudioPause", "AudioResume", "AudioReset", "released"}) {
                // A line counts when it begins with a notification name; cutting at " at " drops
                // its time, and a line without " at " is kept whole.
                if (l.rfind(kind, 0) == 0) {
                    std::string cut = l.substr(0, l.find(" at "));
                    out.push_back(cut);
                }
            }
        }
        return out;
    }
    static bool has(const HostRun& r, const std::string& line) {
        for (const std::string& l : r.lines)
            if (l == line) return true;
        return false;
    }
    vctest::TestEnv env;
};

TEST_F(SapiHostProcess, SpeaksTaggedTextWithNotificationsInOrder) {
    HostRun r = run("", "Hello \\Mrk=5\\ world");
    ASSERT_EQ(r.exitCode, 0) << r.all;
    // The leading newline makes the match start at a line beginning; seven modes show every fake
    // voice reached the table.
    EXPECT_NE(r.all.find("\nmode 7 "), std::string::npos) << "every voice of the test manager is a mode: " << r.all;
    EXPECT_TRUE(has(r, "registered 9000")) << r.all;
    EXPECT_EQ(notifications(r), (std::vector<std::string>{"AudioStart", "TextDataStarted", "WordPosition 0",
                                                          "BookMark 5", "WordPosition 28", "TextDataDone 0"}))
        << r.all;
    // The bookmark comes once its sound is played.
    for (const std::string& l : r.lines) {
        if (l.rfind("BookMark 5 at ", 0) != 0) continue;
        unsigned long long at = 0, played = 0;
        ASSERT_EQ(std::sscanf(l.c_str(), "BookMark 5 at %llu played %llu", &at, &played), 2) << l;
        EXPECT_GE(played, at);
        EXPECT_GT(at, 0u);
    }
    // The manager receives the tag rewritten with an escape byte and lowercased.
    EXPECT_TRUE(has(r, "manager text Hello \\x1B\\mrk=5\\ world")) << r.all;
    EXPECT_NE(r.all.find("manager pcm equal "), std::string::npos) << r.all;
}

TEST_F(SapiHostProcess, InterruptionsInTheMiddle) {
    const std::string text = "one two three four five six seven eight nine ten eleven twelve";
    struct Case {
        const char* options;
        std::vector<std::string> mustHave;
        const char* done;  // the TextDataDone line
    } cases[] = {
        {"--pause-at 4000", {"AudioPause 0x00000000", "AudioResume 0x00000000"}, "TextDataDone 0"},
        {"--reset-at 4000", {"AudioReset 0x00000000"}, "TextDataDone 1"},
        {"--release-at 4000", {"released"}, "TextDataDone 1"},
    };
    // Whether paused, reset or released at 4000, exactly one TextDataDone must arrive: 0 after a
    // pause, 1 after a reset or release.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        HostRun r = run(c.options, text);
        ASSERT_EQ(r.exitCode, 0) << r.all;
        for (const std::string& line : c.mustHave) EXPECT_TRUE(has(r, line)) << r.all;
        std::vector<std::string> n = notifications(r);
        int done = 0;
        for (const std::string& l : n) done += l.rfind("TextDataDone", 0) == 0;
        EXPECT_EQ(done, 1) << r.all;
        EXPECT_TRUE(has(r, c.done)) << r.all;
    }
    // A pause and resume loses nothing.
    HostRun r = run("--pause-at 2000", text);
    EXPECT_NE(r.all.find("manager pcm equal "), std::string::npos) << r.all;
}

}  // namespace
