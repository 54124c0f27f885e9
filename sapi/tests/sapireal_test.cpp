// The SAPI host program against the kit itself: the real manager library,
// the speech server it starts, the dictionary engine and the American
// English modules and voice, registered into the test's own registry. A
// tagged sentence must come out as speech with its notifications in order,
// and a word added through the lexicon must read back from the dictionary
// engine.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/process.h"
#include "speech_check.h"
#include "vc_test_env.h"

namespace {

std::string bin(const std::string& name) { return std::string(VC_BIN_DIR) + "/" + name; }

bool exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// The first piece of the kit the build lacks, or "".
std::string missingPiece() {
    const struct {
        const char* what;
        const char* file;
    } pieces[] = {
        {"manager library", "libVCMGR10.so"},
        {"speech server", "VCSVR10"},
        {"dictionary engine", "VCDCT10.so"},
        {"module registrar", "vcregsvr"},
        {"American English engine", "VCENUC10.so"},
        {"American English text preprocessor", "VCENUT10.so"},
        {"American English grapheme-to-phoneme module", "VCENUG10.so"},
        {"American English voice font", "VCENU1F1.so"},
        {"American English voice data", "VCENU1F1/utterances.txt"},
        {"American English voice configuration", "ini/enu11.ini"},
        {"SAPI module", "VCSAPI10.so"},
    };
    for (const auto& p : pieces)
        if (!exists(bin(p.file))) return std::string(p.what) + " " + p.file;
    return "";
}

// Runs a program to its end with its output in a file; its exit code, or -1.
int runProgram(std::vector<std::string> args, const std::string& out) {
    const pid_t pid = fork();
    if (pid == 0) {
        const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int in = open("/dev/null", O_RDONLY);
        if (o < 0 || in < 0) _exit(126);
        dup2(in, 0);
        dup2(o, 1);
        dup2(o, 2);
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    if (pid <= 0 || waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::vector<std::string> linesOf(const std::string& all) {
    std::vector<std::string> out;
    size_t at = 0;
    while (at < all.size()) {
        size_t end = all.find('\n', at);
        if (end == std::string::npos) end = all.size();
        out.push_back(all.substr(at, end - at));
        at = end + 1;
    }
    return out;
}

class SapiRealKit : public ::testing::Test {
protected:
    void SetUp() override {
        if (const std::string missing = missingPiece(); !missing.empty())
            GTEST_SKIP() << "the build lacks its " << missing;
        const std::string log = env.path("register.out");
        ASSERT_EQ(runProgram({bin("vcregsvr"), bin("VCDCT10.so"), bin("VCENUC10.so"), bin("VCENUT10.so"),
                              bin("VCENUG10.so"), bin("VCENU1F1.so")},
                             log),
                  0)
            << vctest::readFile(log);
        ASSERT_EQ(runProgram({bin("VCSVR10"), "--register"}, log), 0) << vctest::readFile(log);
    }
    void TearDown() override {
        // The server the library started, found in this test's runtime folder.
        if (pid_t pid = plat::findProcess("VCSVR10"); pid > 0 && pid != getpid()) kill(pid, SIGTERM);
    }

    // vcsapihost with the real manager library; its output lines.
    std::vector<std::string> host(const std::vector<std::string>& options, const std::string& text) {
        std::vector<std::string> args = {std::string(VC_TEST_DIR) + "/vcsapihost", "--module", bin("VCSAPI10.so"),
                                         "--manager", bin("libVCMGR10.so"), "--out", env.path("host.out")};
        args.insert(args.end(), options.begin(), options.end());
        args.push_back(text);
        const std::string console = env.path("host.console");
        const int rc = runProgram(args, console);
        all = vctest::readFile(env.path("host.out"));
        if (const std::string errors = vctest::readFile(console); !errors.empty()) all += "console:\n" + errors;
        EXPECT_EQ(rc, 0) << all;
        return linesOf(all);
    }

    vctest::TestEnv env;
    std::string all;  // the host's last output, for messages
};

TEST_F(SapiRealKit, SpeaksATaggedSentenceWithNotificationsInOrder) {
    const std::string wav = env.path("spoken.wav");
    const std::vector<std::string> lines = host({"--wav", wav}, "Hello \\Mrk=5\\ world");
    std::vector<std::string> notes;
    std::vector<uint32_t> words;
    for (const std::string& l : lines) {
        for (const char* kind :
             {"AudioStart", "AudioStop", "TextDataStarted", "TextDataDone", "WordPosition", "BookMark"}) {
            if (l.rfind(kind, 0) != 0) continue;
            notes.push_back(l.rfind("WordPosition", 0) == 0 ? "WordPosition" : l.substr(0, l.find(" at ")));
            unsigned position = 0;
            if (std::sscanf(l.c_str(), "WordPosition %u", &position) == 1) words.push_back(position);
            // A bookmark comes once the destination has played its sound.
            unsigned long long at = 0, played = 0;
            if (std::sscanf(l.c_str(), "BookMark 5 at %llu played %llu", &at, &played) == 2) {
                EXPECT_GT(at, 0u) << l;
                EXPECT_GE(played, at) << l;
            }
        }
    }
    // AudioStop comes when the destination stops, after the host may have
    // stopped pumping: not part of the order checked.
    std::erase(notes, "AudioStop");
    EXPECT_EQ(notes, (std::vector<std::string>{"AudioStart", "TextDataStarted", "WordPosition", "BookMark 5",
                                               "WordPosition", "TextDataDone 0"}))
        << all;
    // Byte positions in the wide text: "Hello" at 0, "world" after the tag.
    EXPECT_EQ(words, (std::vector<uint32_t>{0, 28})) << all;

    speechcheck::Wav w;
    std::string why;
    ASSERT_TRUE(speechcheck::ParseWav(vctest::readFile(wav), &w, &why)) << why << "\n" << all;
    EXPECT_EQ(w.rate, 11025u);
    const std::vector<std::string> faults = speechcheck::AudioFaults(w, "Hello world");
    std::string listed;
    for (const std::string& f : faults) listed += "  " + f + "\n";
    EXPECT_TRUE(faults.empty()) << listed << all;
}

TEST_F(SapiRealKit, LexiconWordsGoThroughTheDictionaryEngine) {
    // Each character set's stored form, converted by the real library both
    // ways: plain, the engine's phonetic code ("/+") and IPA.
    const struct {
        const char* option;
        const char* readBack;
    } cases[] = {
        {"zorblat=zOrbl@t", "zOrbl@t"},
        {"2:quibble=kwIb@l", "kwIb@l"},
        {"1:niece=nis", "nis"},
    };
    std::vector<std::string> options, expected;
    for (const auto& c : cases) {
        options.insert(options.end(), {"--lexicon", c.option});
        expected.insert(expected.end(), {"lexicon add 0x00000000", std::string("lexicon get 0x00000000 ") + c.readBack,
                                         "lexicon remove 0x00000000", "lexicon get 0x80070057"});
    }
    const std::vector<std::string> lines = host(options, "zorblat");
    std::vector<std::string> lexicon;
    for (const std::string& l : lines)
        if (l.rfind("lexicon ", 0) == 0) lexicon.push_back(l);
    EXPECT_EQ(lexicon, expected) << all;
    // The mode's dictionary went with it: no folder of it is left.
    int folders = 0;
    if (DIR* d = opendir(env.runtime().c_str())) {
        while (dirent* e = readdir(d)) folders += std::strncmp(e->d_name, "vcsapi-lexicon-", 15) == 0;
        closedir(d);
    }
    EXPECT_EQ(folders, 0);
}

}  // namespace
