// vcsay as a user runs it: the kit's modules registered into the test's own
// registry, the speech server started by the library, a sentence of every
// language with its pieces into a WAV file that must be speech with a word
// marker on every word; and one line and a non-zero exit for bad input.
#include <fcntl.h>
#include <glob.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

#include "platform/process.h"
#include "platform/registry.h"
#include "speech_check.h"
#include "vc_test_env.h"

using namespace speechcheck;

namespace {

struct Result {
    int status = -1;
    std::string out, err;
};

// Runs a program of the kit with its output in files of the test's folder.
Result runProgram(const vctest::TestEnv& env, std::vector<std::string> args, const std::string& input = "/dev/null",
                  const std::string& waveout = "null:100") {
    const std::string out = env.path("stdout"), err = env.path("stderr");
    const pid_t pid = fork();
    if (pid == 0) {
        const int in = open(input.c_str(), O_RDONLY);
        const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in < 0 || o < 0 || e < 0) _exit(126);
        dup2(in, 0);
        dup2(o, 1);
        dup2(e, 2);
        setenv("VC_WAVEOUT", waveout.c_str(), 1);
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    Result r;
    int status = 0;
    if (pid > 0 && waitpid(pid, &status, 0) == pid) r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
    r.out = vctest::readFile(out);
    r.err = vctest::readFile(err);
    return r;
}

std::string bin(const std::string& name) { return std::string(VC_BIN_DIR) + "/" + name; }

Result vcsay(const vctest::TestEnv& env, std::vector<std::string> args, const std::string& input = "/dev/null",
             const std::string& waveout = "null:100") {
    args.insert(args.begin(), bin("vcsay"));
    return runProgram(env, args, input, waveout);
}

bool exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// What the kit has of a language, by the modules the build made.
struct Language {
    const char* code;
    const char* sentence;
    bool speaking;  // listed as speaking in the README: it must not be skipped
};

const Language kLanguages[] = {
    {"ENU", "Hello world, this is a test.", true},
    {"ITI", "Buongiorno, questa \xC3\xA8 una prova.", true},
    {"SWS", "God morgon, det h\xC3\xA4r \xC3\xA4r ett prov.", true},
    {"FRF", "Bonjour, ceci est un essai.", true},
    {"GED", "Guten Tag, das ist ein Test.", false},
    {"SPE", "Hola, esto es una prueba.", true},
    {"DUB", "Goedendag, dit is een test.", true},
};

// The first piece the build lacks for a language to speak, or "".
std::string missingPiece(const std::string& code) {
    std::string lower = code;
    for (char& c : lower) c = char(c - 'A' + 'a');
    const struct {
        const char* what;
        std::string file;
    } pieces[] = {
        {"engine", "VC" + code + "C10.so"},
        {"text preprocessor", "VC" + code + "T10.so"},
        {"grapheme-to-phoneme module", "VC" + code + "G10.so"},
        // American English reads words with libespeak-ng's data instead.
        {"grapheme-to-phoneme rule data", code == "ENU" ? "" : "VC" + code + "G10/modulea.vcrm"},
        {"voice font", "VC" + code + "1F1.so"},
        {"voice configuration", "ini/" + lower + "11.ini"},
    };
    for (const auto& p : pieces)
        if (!p.file.empty() && !exists(bin(p.file))) return std::string(p.what) + " " + p.file;
    return "";
}

// A test with the whole kit registered, as scripts/run.sh registers it.
struct Kit : ::testing::Test {
    vctest::TestEnv env;
    void SetUp() override {
        std::vector<std::string> args = {bin("vcregsvr")};
        glob_t g{};
        ASSERT_EQ(glob((std::string(VC_BIN_DIR) + "/*.so").c_str(), 0, nullptr, &g), 0);
        for (size_t i = 0; i < g.gl_pathc; ++i) {
            const std::string path = g.gl_pathv[i];
            const std::string base = path.substr(path.rfind('/') + 1);
            // The speech-API module registers otherwise; lib*.so are libraries.
            if (base != "VCSAPI10.so" && base.rfind("lib", 0) != 0) args.push_back(path);
        }
        globfree(&g);
        Result r = runProgram(env, args);
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        r = runProgram(env, {bin("VCSVR10"), "--register"});
        ASSERT_EQ(r.status, 0) << r.out << r.err;
    }
    void TearDown() override {
        if (pid_t pid = plat::findProcess("VCSVR10"); pid > 0 && pid != getpid()) kill(pid, SIGTERM);
    }

    // The speech of a text written with -o (and -m), checked whole.
    void expectSpeech(const std::string& code, const std::string& sentence, bool marks) {
        const std::string wav = env.path(code + ".wav");
        std::vector<std::string> args = {"-l", code, "-o", wav};
        if (marks) args.push_back("-m");
        args.push_back(sentence);
        const Result r = vcsay(env, args);
        ASSERT_EQ(r.status, 0) << r.err;
        Wav w;
        std::string why;
        ASSERT_TRUE(ParseWav(vctest::readFile(wav), &w, &why)) << why;
        EXPECT_EQ(w.rate, 11025u);
        const std::vector<std::string> faults =
            marks ? SpeechFaults(w, sentence, WordLines(r.out)) : AudioFaults(w, sentence);
        std::string all;
        for (const std::string& f : faults) all += "  " + f + "\n";
        EXPECT_TRUE(faults.empty()) << code << " \"" << sentence << "\":\n" << all << r.out;
    }
};

void PrintTo(const Language& l, std::ostream* os) { *os << l.code; }

struct EveryLanguage : Kit, ::testing::WithParamInterface<Language> {};

TEST_P(EveryLanguage, SpeaksASentenceWithAMarkerOnEveryWord) {
    const Language& l = GetParam();
    const std::string missing = missingPiece(l.code);
    if (!missing.empty()) {
        if (l.speaking) FAIL() << l.code << " is listed as speaking but the build lacks its " << missing;
        GTEST_SKIP() << l.code << " lacks its " << missing;
    }
    expectSpeech(l.code, l.sentence, true);
}

INSTANTIATE_TEST_SUITE_P(Kit, EveryLanguage, ::testing::ValuesIn(kLanguages),
                         [](const ::testing::TestParamInfo<Language>& i) { return std::string(i.param.code); });

TEST_F(Kit, WritesAFileThroughTheLibrary) { expectSpeech("ENU", "The kit writes this sentence to a file.", false); }

TEST_F(Kit, SpeaksAloudWithAWordEventOnEveryWord) {
    const std::string sentence = "Speak this sentence aloud.";
    const std::string played = env.path("played.wav");
    const Result r = vcsay(env, {"-m", sentence}, "/dev/null", "file:" + played);
    ASSERT_EQ(r.status, 0) << r.err;
    Wav w;
    std::string why;
    ASSERT_TRUE(ParseWav(vctest::readFile(played), &w, &why)) << why;
    const std::vector<std::string> faults = SpeechFaults(w, sentence, WordLines(r.out));
    std::string all;
    for (const std::string& f : faults) all += "  " + f + "\n";
    EXPECT_TRUE(faults.empty()) << all << r.out;
}

TEST_F(Kit, LanguagesAndVoicesAreNamedWhenRefused) {
    struct Case {
        std::vector<std::string> args;
        const char* line;
    } cases[] = {
        {{"-l", "XYZ", "Hello."}, "vcsay: unknown language \"XYZ\"; installed: "},
        {{"-l", "GED", "Guten Tag."}, "vcsay: German has no voice\n"},
        {{"-l", "ENU", "-v", "Nobody", "Hello."}, "vcsay: no voice \"Nobody\" for American English; its voices: "},
    };
    for (const Case& c : cases) {
        const Result r = vcsay(env, c.args);
        EXPECT_EQ(r.status, 2) << c.line << r.err;
        EXPECT_EQ(r.err.rfind(c.line, 0), 0u) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
    // Every installed language is named, by its code where the kit has one.
    const Result unknown = vcsay(env, {"-l", "XYZ", "Hello."});
    for (const Language& l : kLanguages) {
        if (exists(bin("VC" + std::string(l.code) + "C10.so"))) {
            EXPECT_NE(unknown.err.find(std::string(l.code) + " ("), std::string::npos) << l.code << unknown.err;
        }
    }
    const Result list = vcsay(env, {"--list"});
    EXPECT_EQ(list.status, 0) << list.err;
    EXPECT_NE(list.out.find("ENU (American English)"), std::string::npos) << list.out;
    EXPECT_NE(list.out.find("Elvane, female, adult"), std::string::npos) << list.out;
}

TEST_F(Kit, AFileThatCannotBeCreatedIsNamed) {
    for (bool marks : {false, true}) {
        std::vector<std::string> args = {"-o", env.path("no/such/folder/out.wav"), "Hello."};
        if (marks) args.insert(args.begin(), "-m");
        const Result r = vcsay(env, args);
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.err.find("File creation error!"), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
}

TEST(VcsayProgram, TextThatCannotBeSpokenIsRefusedWithOneLine) {
    vctest::TestEnv env;
    vctest::writeFile(env.path("latin1.txt"), "Caf\xE9 au lait");
    vctest::writeFile(env.path("blank.txt"), " \n\t\n");
    struct Case {
        std::vector<std::string> args;
        std::string input;
        std::string line;
    } cases[] = {
        {{"-f", env.path("missing.txt")}, "/dev/null", "vcsay: cannot read " + env.path("missing.txt") + ": "},
        {{"-f", env.path("latin1.txt")}, "/dev/null", "vcsay: the text is not UTF-8: byte 0xE9 at offset 3\n"},
        {{}, env.path("latin1.txt"), "vcsay: the text is not UTF-8: byte 0xE9 at offset 3\n"},
        {{"-f", env.path("blank.txt")}, "/dev/null", "vcsay: the text is empty\n"},
        {{}, "/dev/null", "vcsay: the text is empty\n"},
        {{"", " "}, "/dev/null", "vcsay: the text is empty\n"},
        {{"-q", "hi"}, "/dev/null", "vcsay: unknown option -q\n"},
    };
    for (const Case& c : cases) {
        const Result r = vcsay(env, c.args, c.input);
        EXPECT_EQ(r.status, 2) << c.line << r.err;
        EXPECT_EQ(r.err.rfind(c.line, 0), 0u) << r.err;
        EXPECT_EQ(r.out, "");
    }
}

TEST(VcsayProgram, AServerThatCannotStartIsOneLine) {
    vctest::TestEnv env;
    plat::RegKey k = 0;
    plat::regCreateKey(plat::kRegLocalMachine, "SOFTWARE\\H&T\\TTS\\VOCANTRA\\V1.0\\CORE", &k);
    plat::regSetString(k, "Vocantra Server", env.path("no-such-server"));
    plat::regCloseKey(k);
    const Result r = vcsay(env, {"Hello."});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("vcsay: TtsInitialize: no speech server could be reached or started (-46)\n"),
              std::string::npos)
        << r.err;
}

}  // namespace
