// vcsay as a user runs it: the kit's modules registered into the test's own
// registry, the speech server started by the library, a sentence of every
// language with its pieces into a WAV file that must be speech with a word
// marker on every word; and one line and a non-zero exit for bad input.
#include <fcntl.h>
#include <glob.h>
#include <signal.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/process.h"
#include "platform/registry.h"
#include "say_core.h"
#include "speech_check.h"
#include "vc_test_env.h"

using namespace speechcheck;

namespace {

struct Result {
    int status = -1;
    std::string out, err;
};

// Runs a program of the kit with its output in files of the test's folder
// (standard output in `output` when given, and then not read back); `before`
// runs in the child before the program starts.
Result runProgramWith(const vctest::TestEnv& env, std::vector<std::string> args, const std::string& input,
                      const std::string& waveout, const std::string& output, const std::function<void()>& before) {
    const std::string out = output.empty() ? env.path("stdout") : output, err = env.path("stderr");
    const pid_t pid = fork();
    if (pid == 0) {
        if (before) before();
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
        execvp(argv[0], argv.data());
        _exit(127);
    }
    Result r;
    int status = 0;
    if (pid > 0 && waitpid(pid, &status, 0) == pid) r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
    if (output.empty()) r.out = vctest::readFile(out);
    r.err = vctest::readFile(err);
    return r;
}

Result runProgram(const vctest::TestEnv& env, std::vector<std::string> args, const std::string& input = "/dev/null",
                  const std::string& waveout = "null:100") {
    return runProgramWith(env, std::move(args), input, waveout, "", nullptr);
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
// Registering loads every module, most of a minute under the sanitizers:
// the tests share the registry of the build's modules as they are, made by
// the first that needs it, and each reads a copy of its own.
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
        // The modules and the programs that register them, as built: a
        // module built again makes another registry.
        std::vector<std::string> files = args;
        files.push_back(bin("VCSVR10"));
        std::string built;
        for (const std::string& file : files) {
            struct stat st {};
            if (stat(file.c_str(), &st) == 0)
                built += file + " " + std::to_string(st.st_size) + " " + std::to_string(st.st_mtim.tv_sec) + "." +
                         std::to_string(st.st_mtim.tv_nsec) + "\n";
        }
        char name[32];
        std::snprintf(name, sizeof name, "vcsay-kit-%016zx.reg", std::hash<std::string>{}(built));
        const std::string shared = std::string(VC_TEST_DIR) + "/" + name;
        const int lock = open((std::string(VC_TEST_DIR) + "/vcsay-kit.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(lock, 0);
        flock(lock, LOCK_EX);
        std::error_code ec;
        if (!exists(shared)) {
            Result r = runProgram(env, args);
            if (r.status == 0) r = runProgram(env, {bin("VCSVR10"), "--register"});
            if (r.status == 0) {
                std::filesystem::copy_file(env.registry(), shared + ".new", std::filesystem::copy_options::overwrite_existing, ec);
                if (!ec) std::filesystem::rename(shared + ".new", shared, ec);
            }
            close(lock);
            ASSERT_EQ(r.status, 0) << r.out << r.err;
            return;
        }
        std::filesystem::copy_file(shared, env.registry(), std::filesystem::copy_options::overwrite_existing, ec);
        close(lock);
        ASSERT_FALSE(ec) << shared << ": " << ec.message();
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
        {{"-l", "GED", "Guten Tag."},
         "vcsay: German has no voice, so it cannot be spoken; vcsay -p -l GED prints its transcription\n"},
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

// A registry that names a voice font no longer there: the run fails with one
// line naming the file, and the server's trace names it with its path.
TEST_F(Kit, AMissingVoiceModuleIsNamedInTheErrorAndTheTrace) {
    const std::string dir = env.path("gone"), copy = dir + "/VCENU1F1.so";
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    std::filesystem::copy_file(bin("VCENU1F1.so"), copy);
    Result r = runProgram(env, {bin("vcregsvr"), copy});
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(unlink(copy.c_str()), 0);
    // The server the library starts keeps its trace in a file.
    const std::string trace = env.path("trace");
    plat::RegKey core = 0;
    ASSERT_EQ(plat::regCreateKey(plat::kRegLocalMachine, "SOFTWARE\\H&T\\TTS\\VOCANTRA\\V1.0\\CORE", &core), 0);
    plat::regSetString(core, "Vocantra Server",
                       "/bin/sh -c \"exec " + bin("VCSVR10") + " --foreground --trace critical 2>" + trace + "\"");
    plat::regCloseKey(core);
    r = vcsay(env, {"-l", "ENU", "-o", env.path("out.wav"), "Hello."});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.err.rfind("vcsay: the server could not make the engine's instance: the voice font ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find("VCENU1F1.so is missing (TtsSelectEngine: -25)\n"), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_NE(vctest::readFile(trace).find("the voice font " + copy + " is missing"), std::string::npos)
        << vctest::readFile(trace);
}

TEST_F(Kit, AFileThatCannotBeCreatedIsNamed) {
    for (bool marks : {false, true}) {
        const std::string folder = env.path("no/such/folder");
        std::vector<std::string> args = {"-o", folder + "/out.wav", "Hello."};
        if (marks) args.insert(args.begin(), "-m");
        const Result r = vcsay(env, args);
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_EQ(r.err, "vcsay: cannot create " + folder + "/out.wav: the folder " + folder + " does not exist\n");
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
}

// Without a sound device the user is told what to do, in one line of the
// kit's own beside the back end's: none of the sound library's own noise.
TEST_F(Kit, NoSoundDeviceSaysWhatToDo) {
    setenv("VC_AUDIO_DEVICE", "vc_no_such_device", 1);
    const Result r = vcsay(env, {"Hello."}, "/dev/null", "alsa");
    unsetenv("VC_AUDIO_DEVICE");
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("vcsay: no sound device could be opened (ALSA device \"vc_no_such_device\" does not "
                         "open: "),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("): write a file with -o FILE.wav, or set VC_WAVEOUT=null"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("ALSA lib"), std::string::npos) << r.err;
    // The line naming the voice, then the failure in one line.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 2) << r.err;
}

// The level of the middle of a file's speech, and its length in samples.
struct Heard {
    size_t samples = 0;
    double dbfs = -120;
};

// The settings change the sound as they say; a dictionary changes what is said.
TEST_F(Kit, RateVolumeAndDictionariesChangeTheSpeech) {
    const std::string sentence = "The quick brown fox jumps over the lazy dog.";
    auto hear = [&](std::vector<std::string> options) {
        const std::string wav = env.path("settings.wav");
        options.insert(options.end(), {"-o", wav, sentence});
        const Result r = vcsay(env, options);
        EXPECT_EQ(r.status, 0) << r.err;
        Wav w;
        std::string why;
        EXPECT_TRUE(ParseWav(vctest::readFile(wav), &w, &why)) << why;
        return Heard{w.samples.size(), RmsDbfs(w.samples, w.samples.size() / 4, w.samples.size() * 3 / 4)};
    };
    const Heard standard = hear({});
    ASSERT_GT(standard.samples, 11025u);
    struct Case {
        std::vector<std::string> options;
        double lengthLow, lengthHigh;  // against the default's
        double dbLow, dbHigh;          // the level's change
    } cases[] = {
        {{"-r", "5", "--pitch", "5", "-a", "8"}, 0.98, 1.02, -0.5, 0.5},  // the defaults, named
        {{"-r", "9"}, 0.3, 0.85, -3, 3},
        {{"--rate=1"}, 1.2, 4, -3, 3},
        {{"-a", "3"}, 0.98, 1.02, -30, -3},
        {{"--volume", "0"}, 0.98, 1.02, -200, -40},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const std::string& o : c.options) shown += o + " ";
        SCOPED_TRACE(shown);
        const Heard h = hear(c.options);
        const double length = double(h.samples) / double(standard.samples);
        EXPECT_GE(length, c.lengthLow);
        EXPECT_LE(length, c.lengthHigh);
        EXPECT_GE(h.dbfs - standard.dbfs, c.dbLow) << h.dbfs << " against " << standard.dbfs;
        EXPECT_LE(h.dbfs - standard.dbfs, c.dbHigh) << h.dbfs << " against " << standard.dbfs;
    }

    vctest::writeFile(env.path("trade.txt"), "[Header]\nDictionary Name=Trade\nLanguage=English\n[Data]\n"
                                             "zorblat   /+'bu.bu\n");
    const std::string dict = env.path("trade.dic");
    ASSERT_EQ(runProgram(env, {bin("vcdict"), "compile", env.path("trade.txt"), dict}).status, 0);
    const Result plain = vcsay(env, {"-p", "I saw a zorblat."});
    const Result withDict = vcsay(env, {"-p", "-d", dict, "I saw a zorblat."});
    ASSERT_EQ(plain.status, 0) << plain.err;
    ASSERT_EQ(withDict.status, 0) << withDict.err;
    EXPECT_EQ(plain.out.find("bu.bu"), std::string::npos) << plain.out;
    EXPECT_NE(withDict.out.find("'bu.bu"), std::string::npos) << withDict.out;
    // A sentence whose transcription outgrows the first room asked for is
    // asked for again whole: 90 words of 66 syllables each.
    std::string syllables = "'bu", many;
    for (int i = 1; i < 66; ++i) syllables += ".bu";
    for (int i = 0; i < 90; ++i) many += "zo ";
    vctest::writeFile(env.path("long.txt"), "[Header]\nDictionary Name=Long\nLanguage=English\n[Data]\nzo   /+" +
                                                syllables + "\n");
    const std::string longDict = env.path("long.dic");
    ASSERT_EQ(runProgram(env, {bin("vcdict"), "compile", env.path("long.txt"), longDict}).status, 0);
    const Result longOne = vcsay(env, {"-p", "-d", longDict, many});
    ASSERT_EQ(longOne.status, 0) << longOne.err;
    // The engine may break a run this long into phrases, but keeps every syllable.
    size_t heard = 0;
    for (size_t at = longOne.out.find("bu"); at != std::string::npos; at = longOne.out.find("bu", at + 2)) ++heard;
    EXPECT_GE(heard, 88u * 66u);
    // Spoken with it, the word is the dictionary's two syllables, not the spelling's.
    const std::string wav = env.path("dict.wav");
    EXPECT_EQ(vcsay(env, {"-d", dict, "-o", wav, "zorblat"}).status, 0);
    EXPECT_GT(vctest::readFile(wav).size(), 44u);
}

// A language goes by its code, its ISO code or its name; German, which has
// no voice, is still transcribed.
TEST_F(Kit, LanguagesGoByCodeIsoCodeOrName) {
    const Result english = vcsay(env, {"-p", "-l", "ENU", "Good morning."});
    ASSERT_EQ(english.status, 0) << english.err;
    ASSERT_FALSE(english.out.empty());
    for (const char* alias : {"en", "EN", "English", "american english"}) {
        const Result r = vcsay(env, {"-p", "-l", alias, "Good morning."});
        EXPECT_EQ(r.status, 0) << alias << r.err;
        EXPECT_EQ(r.out, english.out) << alias;
    }
    if (!exists(bin("VCGEDG10.so"))) GTEST_SKIP() << "no German module";
    for (const char* alias : {"GED", "de", "German"}) {
        const Result r = vcsay(env, {"-p", "-l", alias, "Guten Tag, das ist ein Test."});
        EXPECT_EQ(r.status, 0) << alias << r.err;
        EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
        EXPECT_GT(r.out.size(), 10u) << r.out;
        EXPECT_EQ(r.err, "") << alias;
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
        {{"-q", "hi"}, "/dev/null", "vcsay: unknown option -q; vcsay --help shows the options\n"},
        {{"-f", env.path("")}, "/dev/null", "vcsay: cannot read " + env.path("") + ": it is a folder"},
        {{"-r", "0", "hi"}, "/dev/null",
         "vcsay: -r/--rate takes the speaking rate (1 slowest, 9 fastest) as a whole number from 1 to 9 (5 by "
         "default), not \"0\"; vcsay --help shows the options\n"},
        {{"--rate=fast", "hi"}, "/dev/null", "vcsay: -r/--rate takes the speaking rate"},
        {{"--rate", "10", "hi"}, "/dev/null", "vcsay: -r/--rate takes the speaking rate"},
        {{"--pitch", "5x", "hi"}, "/dev/null", "vcsay: --pitch takes the pitch"},
        {{"-a", "-1", "hi"}, "/dev/null", "vcsay: -a/--volume takes the volume (0 silent, 9 loudest)"},
        {{"--volume="}, "/dev/null", "vcsay: --volume needs a value;"},
        {{"--list=x"}, "/dev/null", "vcsay: --list takes no value;"},
        {{"-o", "-", "hi"}, "/dev/null", "vcsay: -o takes a file name"},
        // Standard output is a file here: a WAV renamed over it would take
        // what was written there.
        {{"-o", "/dev/stdout", "hi"}, "/dev/null", "vcsay: -o takes a file name"},
        {{"-o", env.path("stdout"), "hi"}, "/dev/null", "vcsay: -o takes a file name"},
        {{"-o", env.path(""), "hi"}, "/dev/null", "vcsay: " + env.path("") + " is not a regular file"},
        {{"-p", "-r", "3", "hi"}, "/dev/null", "vcsay: -p prints a transcription; rate, pitch and volume"},
    };
    for (const Case& c : cases) {
        const Result r = vcsay(env, c.args, c.input);
        EXPECT_EQ(r.status, 2) << c.line << r.err;
        EXPECT_EQ(r.err.rfind(c.line, 0), 0u) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_EQ(r.out, "");
    }
}

// What the user names that is not there is said in words, before any speech.
TEST_F(Kit, DictionariesAndRegistriesThatAreMissingAreNamed) {
    vctest::writeFile(env.path("not-a-dictionary.dic"), "hello\n");
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string line;
    } cases[] = {
        {{"-d", env.path("missing.dic"), "Hello."}, 2,
         "vcsay: cannot read the user dictionary " + env.path("missing.dic") + ": No such file"},
        {{"-d", env.path("not-a-dictionary.dic"), "Hello."}, 2,
         "vcsay: " + env.path("not-a-dictionary.dic") + " is not a compiled user dictionary of American English"},
    };
    vctest::writeFile(env.path("english.txt"), "[Header]\nDictionary Name=E\nLanguage=English\n[Data]\nzorblat /+'bu.bu\n");
    ASSERT_EQ(runProgram(env, {bin("vcdict"), "compile", env.path("english.txt"), env.path("english.dic")}).status, 0);
    EXPECT_EQ(vcsay(env, {"-p", "-d", env.path("english.dic"), "A zorblat."}).status, 0);
    // A path longer than the engine takes is named with the limit.
    const std::string deep = env.path(std::string(90, 'd'));
    std::filesystem::create_directory(deep);
    std::filesystem::copy_file(env.path("english.dic"), deep + "/e.dic");
    const Result longPath = vcsay(env, {"-p", "-d", deep + "/e.dic", "A zorblat."});
    EXPECT_EQ(longPath.status, 2) << longPath.err;
    EXPECT_EQ(longPath.err.rfind("vcsay: the user dictionary " + deep + "/e.dic has the full path ", 0), 0u)
        << longPath.err;
    EXPECT_NE(longPath.err.find("the engine takes at most 84: move it to a folder with a shorter path\n"),
              std::string::npos)
        << longPath.err;
    // A dictionary of another language is refused when it is loaded.
    if (missingPiece("FRF").empty()) {
        for (bool phonetic : {false, true}) {
            std::vector<std::string> args = {"-l", "FRF", "-d", env.path("english.dic"), "Bonjour."};
            if (phonetic) args.insert(args.begin(), "-p");
            const Result r = vcsay(env, args);
            EXPECT_EQ(r.status, 2) << r.err;
            EXPECT_EQ(r.err, "vcsay: " + env.path("english.dic") +
                                 " is not a compiled user dictionary of French (vcdict info shows its language; "
                                 "vcdict compile SOURCE makes one)\n");
        }
    }
    for (const Case& c : cases) {
        const Result r = vcsay(env, c.args);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(r.err.rfind(c.line, 0), 0u) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
    const std::string registry = env.path("elsewhere/registry.reg");
    setenv("VC_REGISTRY", registry.c_str(), 1);
    const Result r = vcsay(env, {"Hello."});
    setenv("VC_REGISTRY", env.registry().c_str(), 1);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "vcsay: the registry " + registry +
                         " does not exist: set the kit up with bash scripts/run.sh, or point VC_REGISTRY at the "
                         "kit's registry.reg\n");
}

std::vector<std::string> partialFiles(const vctest::TestEnv& env) {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(env.path("")))
        if (e.path().filename().string().find(".part-") != std::string::npos) out.push_back(e.path());
    return out;
}

// A failed or interrupted -o never destroys what was at the path: a file, a
// symbolic link and the file it names, a FIFO; nothing is left beside them.
TEST_F(Kit, AFailedOrInterruptedFileLeavesWhatWasAtThePath) {
    const std::string old = env.path("old.wav"), linked = env.path("linked.wav"), link = env.path("link.wav"),
                      fifo = env.path("fifo.wav"), text = env.path("long.txt");
    vctest::writeFile(old, "old bytes");
    vctest::writeFile(linked, "linked bytes");
    std::filesystem::create_symlink(linked, link);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string sentences;
    while (sentences.size() < 20000) sentences += "This sentence is spoken into a file that is never finished. ";
    vctest::writeFile(text, sentences);
    // Any signal whose default ends the process.
    const std::pair<std::string, int> runs[] = {
        {old, SIGINT}, {link, SIGINT}, {old, SIGQUIT}, {old, SIGUSR1}, {old, SIGALRM}, {old, SIGRTMIN + 3}};
    for (const auto& [target, sig] : runs) {
        SCOPED_TRACE(sig);
        for (bool marks : {false, true}) {
            std::vector<std::string> args = {"-l", "XYZ", "-o", target, "Hello."};
            if (marks) args.push_back("-m");
            EXPECT_EQ(vcsay(env, args).status, 2);
        }
        // Interrupted once its file is being written.
        const int watch = inotify_init1(IN_CLOEXEC);
        ASSERT_GE(watch, 0);
        ASSERT_GE(inotify_add_watch(watch, env.path("").c_str(), IN_CREATE), 0);
        const pid_t pid = fork();
        if (pid == 0) {
            const struct rlimit noCore = {0, 0};  // SIGQUIT's default dumps one
            setrlimit(RLIMIT_CORE, &noCore);
            setenv("VC_WAVEOUT", "null:100", 1);
            execl(bin("vcsay").c_str(), "vcsay", "-o", target.c_str(), "-f", text.c_str(), (char*)nullptr);
            _exit(127);
        }
        // Woken by the file's creation, or by vcsay's end should it fail.
        const int exited = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
        ASSERT_GE(exited, 0);
        for (bool seen = false; !seen;) {
            pollfd fds[2] = {{watch, POLLIN, 0}, {exited, POLLIN, 0}};
            ASSERT_GT(poll(fds, 2, -1), 0);
            if (fds[1].revents) {
                int status = 0;
                waitpid(pid, &status, 0);
                close(exited);
                close(watch);
                FAIL() << "vcsay ended (" << status << ") before it wrote " << target;
            }
            alignas(inotify_event) char events[4096];
            const ssize_t n = read(watch, events, sizeof events);
            ASSERT_GT(n, 0);
            for (ssize_t at = 0; at < n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(events + at);
                if (e->len && std::string(e->name).find(".part-") != std::string::npos) seen = true;
                at += ssize_t(sizeof(inotify_event) + e->len);
            }
        }
        close(watch);
        close(exited);
        kill(pid, sig);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
        EXPECT_EQ(vctest::readFile(old), "old bytes");
        EXPECT_EQ(vctest::readFile(linked), "linked bytes");
        EXPECT_TRUE(std::filesystem::is_symlink(link));
        EXPECT_EQ(partialFiles(env), std::vector<std::string>{});
    }
    const Result r = vcsay(env, {"-o", fifo, "Hello."});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "vcsay: " + fifo + " is not a regular file: give the name of a WAV file to write\n");
    EXPECT_TRUE(std::filesystem::is_fifo(fifo));
    // A success writes through the link, which stays.
    const Result ok = vcsay(env, {"-o", link, "Hello."});
    EXPECT_EQ(ok.status, 0) << ok.err;
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(vctest::readFile(linked).rfind("RIFF", 0), 0u);
}

// Speech played into VC_WAVEOUT=file:PATH is written beside the path, its
// header brought up to date after every chunk. Interrupted by a signal, the
// run removes it and leaves the path as it was; killed outright, it leaves
// a WAV whose header counts its samples (which the next file made in the
// folder removes).
TEST_F(Kit, AnInterruptedWaveOutFileLeavesThePathAsItWas) {
    const std::string path = env.path("played.wav"), text = env.path("long.txt");
    vctest::writeFile(path, "old bytes");
    std::string sentences;
    while (sentences.size() < 20000) sentences += "This sentence is played into a file that is never finished. ";
    vctest::writeFile(text, sentences);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGKILL}) {
        SCOPED_TRACE(sig);
        const int watch = inotify_init1(IN_CLOEXEC);
        ASSERT_GE(watch, 0);
        ASSERT_GE(inotify_add_watch(watch, env.path("").c_str(), IN_MODIFY), 0);
        const pid_t pid = fork();
        if (pid == 0) {
            setenv("VC_WAVEOUT", ("file:" + path).c_str(), 1);
            execl(bin("vcsay").c_str(), "vcsay", "-f", text.c_str(), (char*)nullptr);
            _exit(127);
        }
        const int exited = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
        ASSERT_GE(exited, 0);
        // Interrupted after some chunks of samples.
        for (int chunks = 0; chunks < 8;) {
            pollfd fds[2] = {{watch, POLLIN, 0}, {exited, POLLIN, 0}};
            ASSERT_GT(poll(fds, 2, -1), 0);
            if (fds[1].revents) {
                int status = 0;
                waitpid(pid, &status, 0);
                close(exited);
                close(watch);
                FAIL() << "vcsay ended (" << status << ") before it played much";
            }
            alignas(inotify_event) char events[4096];
            const ssize_t n = read(watch, events, sizeof events);
            ASSERT_GT(n, 0);
            for (ssize_t at = 0; at < n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(events + at);
                if (e->len && std::string(e->name).find("played.wav.part-") == 0) ++chunks;
                at += ssize_t(sizeof(inotify_event) + e->len);
            }
        }
        close(watch);
        close(exited);
        kill(pid, sig);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
        EXPECT_EQ(vctest::readFile(path), "old bytes");
        const std::vector<std::string> parts = partialFiles(env);
        if (sig != SIGKILL) {
            EXPECT_EQ(parts, std::vector<std::string>{});
            continue;
        }
        ASSERT_EQ(parts.size(), 1u);
        const std::string bytes = vctest::readFile(parts[0]);
        Wav w;
        std::string why;
        ASSERT_TRUE(ParseWav(bytes, &w, &why)) << why;
        // At most the chunk being written when the signal came is not counted.
        EXPECT_GT(w.samples.size(), 0u);
        EXPECT_LE(bytes.size() - 44 - 2 * w.samples.size(), 4u * 11025) << bytes.size();
        std::remove(parts[0].c_str());
    }
}

// A sentence the engine cannot transcribe (here a phonetic segment that does
// not parse) fails the run with one line, into a file and aloud; the
// sentence before it is spoken all the same, and a file that was at the path
// is replaced by that speech.
TEST_F(Kit, ASentenceThatCannotBeTranscribedFailsTheRunWithOneLine) {
    const std::string good = "The first sentence is spoken.";
    const std::string wav = env.path("unread.wav");
    const Result plain = vcsay(env, {"-o", wav, good});
    ASSERT_EQ(plain.status, 0) << plain.err;
    Wav alone;
    std::string why;
    ASSERT_TRUE(ParseWav(vctest::readFile(wav), &alone, &why)) << why;
    const std::string text = good + " \x1b/+%%\x1b/+ This one is not.";
    for (bool aloud : {false, true}) {
        SCOPED_TRACE(aloud ? "aloud" : "into a file");
        vctest::writeFile(wav, "old bytes");
        const Result r = aloud ? vcsay(env, {text}, "/dev/null", "file:" + wav) : vcsay(env, {"-o", wav, text});
        EXPECT_EQ(r.status, 1) << r.err;
        // Aloud, vcsay names the voice first, as it always does.
        const std::string line = "vcsay: a sentence of the text could not be transcribed, so it is not spoken";
        const size_t at = r.err.find(line);
        EXPECT_TRUE(at == 0 || (aloud && at != std::string::npos && r.err[at - 1] == '\n')) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), aloud ? 2 : 1) << r.err;
        Wav w;
        ASSERT_TRUE(ParseWav(vctest::readFile(wav), &w, &why)) << why;
        EXPECT_GE(w.samples.size(), alone.samples.size() * 9 / 10);
    }
}

// -p takes any length the other modes take.
TEST_F(Kit, ALongTextIsTranscribedWhole) {
    const std::string sentence = "The kit transcribes every sentence of a long text. ";
    const Result one = vcsay(env, {"-p", sentence});
    ASSERT_EQ(one.status, 0) << one.err;
    std::string text;
    size_t copies = 0;
    for (; text.size() < 65536; ++copies) text += sentence;
    vctest::writeFile(env.path("long.txt"), text);
    const Result r = vcsay(env, {"-p", "-f", env.path("long.txt")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1);
    // Every sentence's transcription is there.
    const std::string t = one.out.substr(0, one.out.size() - 1);
    size_t found = 0;
    for (size_t at = r.out.find(t); at != std::string::npos; at = r.out.find(t, at + t.size())) ++found;
    EXPECT_EQ(found, copies) << one.out;
}

// A zero byte in the text is a blank, whatever the text is made into.
TEST_F(Kit, AZeroByteReadsAsABlankEverywhere) {
    vctest::writeFile(env.path("nul.txt"), std::string("Hello\0world, once more.", 23));
    vctest::writeFile(env.path("blank.txt"), "Hello world, once more.");
    std::string out[2][3];
    for (int i = 0; i < 2; ++i) {
        const std::string file = env.path(i ? "nul.txt" : "blank.txt"), wav = env.path(i ? "nul.wav" : "blank.wav");
        const Result written = vcsay(env, {"-o", wav, "-f", file});
        EXPECT_EQ(written.status, 0) << written.err;
        out[i][0] = vctest::readFile(wav);
        const Result phonetic = vcsay(env, {"-p", "-f", file});
        EXPECT_EQ(phonetic.status, 0) << phonetic.err;
        out[i][1] = phonetic.out;
        const Result units = runProgram(env, {bin("vctext")}, file);
        EXPECT_EQ(units.status, 0) << units.err;
        out[i][2] = units.out;
    }
    for (int k = 0; k < 3; ++k) EXPECT_EQ(out[0][k], out[1][k]) << k;
    EXPECT_GT(out[0][0].size(), 10000u);
}

// vctext found through PATH finds its data beside itself, as vcsay does.
TEST_F(Kit, VctextThroughPathTranscribesGerman) {
    if (!exists(bin("VCGEDG10.so"))) GTEST_SKIP() << "no German module";
    const std::string path = getenv("PATH") ? getenv("PATH") : "";
    setenv("PATH", (std::string(VC_BIN_DIR) + ":" + path).c_str(), 1);
    const Result r = runProgram(env, {"vctext", "-l", "de", "Guten Tag."});
    setenv("PATH", path.c_str(), 1);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("pm: "), std::string::npos) << r.out;
}

TEST(VcsayProgram, HelpAndVersionAreNoErrors) {
    vctest::TestEnv env;
    for (const char* option : {"--help", "-h", "--version"}) {
        const Result r = vcsay(env, {option});
        EXPECT_EQ(r.status, 0) << option << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out.rfind(std::string(option) == "--version" ? "vcsay 1." : "usage: vcsay ", 0), 0u) << r.out;
    }
}

// ---- text that holds the signs of the annotation text ----

// A sentence of each language, its words in order: the fourth and fifth
// words frame what is put in.
struct Words {
    const char* code;
    const char* w[5];
};
const Words kWords[] = {
    {"ENU", {"The", "cat", "sat", "down", "here"}},   {"ITI", {"Il", "gatto", "mangia", "pane", "oggi"}},
    {"SWS", {"Katten", "dricker", "mjölk", "varje", "dag"}}, {"FRF", {"Le", "chat", "mange", "son", "pain"}},
    {"GED", {"Die", "Katze", "trinkt", "kalte", "Milch"}}, {"SPE", {"El", "gato", "come", "pan", "hoy"}},
    {"DUB", {"De", "kat", "drinkt", "koude", "melk"}},
};

// Sentences that hold `c` alone, paired, unpaired (before and after a word)
// and between digits; `plain` gets the same sentences with c as a blank
// and without the digits, which the preprocessors read as they choose.
void structureSentences(const Words& l, const std::string& c, std::string* text, std::string* plain) {
    const std::string open = c == ")" ? "(" : c == "]" ? "[" : c == "}" ? "{" : c == ">" ? "<" : c;
    const std::string close = c == "(" ? ")" : c == "[" ? "]" : c == "{" ? "}" : c == "<" ? ">" : c;
    const std::string w0 = l.w[0], w1 = l.w[1], w2 = l.w[2], w3 = l.w[3], w4 = l.w[4];
    const std::string plainSentence = w0 + " " + w1 + " " + w2 + " " + w3 + " " + w4 + ". ";
    const std::string forms[] = {
        w0 + " " + w1 + " " + c + " " + w2 + " " + w3 + " " + w4 + ".",
        w0 + " " + w1 + " " + open + w2 + " " + w3 + close + " " + w4 + ".",
        w0 + " " + w1 + c + " " + w2 + " " + w3 + " " + w4 + ".",
        w0 + " " + w1 + " " + c + w2 + " " + w3 + " " + w4 + ".",
        w0 + " " + w1 + " 1" + c + "2 " + w2 + " " + w3 + " " + w4 + ".",
    };
    for (const std::string& f : forms) {
        *text += f + " ";
        *plain += plainSentence;
    }
}

// The phones of a transcription: stress marks, syllable and word breaks,
// pauses, the signs of sentence marks and the signs put into the text left
// out. A module may read a sign as it chooses (a word, a pause, a group
// whose words it joins): what it may not do is lose the words around it.
std::string phonesOf(const std::string& t) {
    std::string out;
    for (size_t i = 0; i < t.size(); ++i) {
        const char c = t[i];
        if (c == '*') {
            ++i;  // a sentence mark and its sign
            continue;
        }
        if (!std::strchr("#'._ \n()[]/{}<>|\\", c)) out += c;
    }
    return out;
}

// The words of a transcription, each as its phones.
std::vector<std::string> transcribedWords(const std::string& t) {
    std::vector<std::string> out;
    std::string word;
    for (size_t i = 0; i <= t.size(); ++i) {
        const char c = i < t.size() ? t[i] : ' ';
        if (c == '_' || c == ' ' || c == '\n') {
            if (const std::string p = phonesOf(word); !p.empty()) out.push_back(p);
            word.clear();
        } else {
            word += c;
        }
    }
    return out;
}

// The first of `words` that is not in `phones` in order, or "".
std::string missingInOrder(const std::vector<std::string>& words, const std::string& phones) {
    size_t at = 0;
    for (const std::string& w : words) {
        at = phones.find(w, at);
        if (at == std::string::npos) return w;
        at += w.size();
    }
    return "";
}

std::string lettersOf(const std::string& word) {
    std::string out;
    for (unsigned char c : word)
        if (std::isalpha(c) || c >= 0x80) out += char(c);
    return out;
}

// Every character that builds structure in the text between the modules is
// text to them: no word and no sentence is lost, in the transcription and
// in the speech, whatever the characters around it.
TEST_F(Kit, SignsOfTheAnnotationTextAreTextInEveryLanguage) {
    const std::string signs[] = {"(", ")", "[", "]", "/", "{", "}", "<", ">", "|", "\\"};
    for (const Words& l : kWords) {
        SCOPED_TRACE(l.code);
        const std::string missing = missingPiece(l.code);
        const bool phoneticOnly = !missing.empty();
        if (phoneticOnly && !exists(bin(std::string("VC") + l.code + "G10.so"))) continue;
        std::string text, plain;
        for (const std::string& c : signs) structureSentences(l, c, &text, &plain);
        // A text of three sentences: the middle one holds the signs.
        text += std::string(l.w[0]) + " " + l.w[1] + ". " + l.w[2] + " 1/2 (" + l.w[3] + "] <|\\ " + l.w[4] + ". " +
                l.w[1] + " " + l.w[2] + ".";
        plain += std::string(l.w[0]) + " " + l.w[1] + ". " + l.w[2] + " " + l.w[3] + " " + l.w[4] + ". " + l.w[1] +
                 " " + l.w[2] + ".";
        const Result signed_ = vcsay(env, {"-p", "-l", l.code, text});
        const Result unsigned_ = vcsay(env, {"-p", "-l", l.code, plain});
        ASSERT_EQ(signed_.status, 0) << signed_.err;
        ASSERT_EQ(unsigned_.status, 0) << unsigned_.err;
        const std::vector<std::string> want = transcribedWords(unsigned_.out);
        ASSERT_GT(want.size(), 5u * 11) << unsigned_.out;
        EXPECT_EQ(missingInOrder(want, phonesOf(signed_.out)), "")
            << "\n" << text << "\n" << signed_.out << "\n" << unsigned_.out;
        if (phoneticOnly) continue;
        // Spoken, every word of the text has its marker, in order.
        const std::string wav = env.path(std::string(l.code) + "-signs.wav");
        const Result spoken = vcsay(env, {"-l", l.code, "-m", "-o", wav, text});
        ASSERT_EQ(spoken.status, 0) << spoken.err;
        Wav w;
        std::string why;
        ASSERT_TRUE(ParseWav(vctest::readFile(wav), &w, &why)) << why;
        std::string said;
        for (const WordMark& m : WordLines(spoken.out)) said += lettersOf(m.word) + " ";
        std::vector<std::string> written;
        for (const Word& word : WordsOf(text))
            if (const std::string x = lettersOf(word.text); !x.empty()) written.push_back(x + " ");
        EXPECT_EQ(missingInOrder(written, said), "") << spoken.out;
    }
}

// Text whose accented letters come decomposed (a letter, then a combining
// mark) reads as the composed text in every language: the same
// transcription through the server and through the engine alone, and,
// spoken, the same word markers, placed in the text as the user wrote it.
TEST_F(Kit, DecomposedAccentsReadAsComposedInEveryLanguage) {
    const struct {
        const char* code;
        const char* decomposed;  // letters and U+03xx marks
        const char* composed;
    } cases[] = {
        {"ENU", "A cafe\u0301 and a nai\u0308ve fiance\u0301e.", "A caf\u00e9 and a na\u00efve fianc\u00e9e."},
        {"ITI", "Perche\u0301 la citta\u0300 e\u0300 qui.", "Perch\u00e9 la citt\u00e0 \u00e8 qui."},
        {"SWS", "Ga\u030ar det bra med bjo\u0308rnen?", "G\u00e5r det bra med bj\u00f6rnen?"},
        {"FRF", "Le garc\u0327on e\u0301tait la\u0300.", "Le gar\u00e7on \u00e9tait l\u00e0."},
        {"GED", "U\u0308ber die Bru\u0308cke gehen.", "\u00dcber die Br\u00fccke gehen."},
        {"SPE", "El nin\u0303o come pan.", "El ni\u00f1o come pan."},
        {"DUB", "Een ree\u0308el idee, zei de cafe\u0301baas.", "Een re\u00ebel idee, zei de caf\u00e9baas."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        if (!exists(bin(std::string("VC") + c.code + "G10.so"))) continue;
        const Result composed = vcsay(env, {"-p", "-l", c.code, c.composed});
        const Result decomposed = vcsay(env, {"-p", "-l", c.code, c.decomposed});
        ASSERT_EQ(composed.status, 0) << composed.err;
        EXPECT_EQ(decomposed.status, 0) << decomposed.err;
        EXPECT_EQ(decomposed.out, composed.out);
        const Result alone = runProgram(env, {bin("vctext"), "-l", c.code, c.decomposed});
        EXPECT_EQ(alone.status, 0) << alone.err;
        EXPECT_EQ(alone.out, runProgram(env, {bin("vctext"), "-l", c.code, c.composed}).out);
        if (!missingPiece(c.code).empty()) continue;
        const std::string wav = env.path(std::string(c.code) + "-nfc.wav");
        const Result saidComposed = vcsay(env, {"-l", c.code, "-m", "-o", wav, c.composed});
        const Result saidDecomposed = vcsay(env, {"-l", c.code, "-m", "-o", wav, c.decomposed});
        ASSERT_EQ(saidComposed.status, 0) << saidComposed.err;
        ASSERT_EQ(saidDecomposed.status, 0) << saidDecomposed.err;
        const std::vector<WordMark> want = WordLines(saidComposed.out), got = WordLines(saidDecomposed.out);
        ASSERT_EQ(got.size(), want.size()) << saidDecomposed.out << saidComposed.out;
        ASSERT_GE(want.size(), 4u) << saidComposed.out;
        // Each marker names the user's own word, whole, at its place in the
        // text; the composed text's markers name the same words.
        const std::vector<Word> words = WordsOf(c.decomposed), plain = WordsOf(c.composed);
        ASSERT_EQ(words.size(), got.size()) << saidDecomposed.out;
        // A sentence's last marker takes in its closing mark.
        const auto bare = [](std::string w) {
            while (!w.empty() && std::strchr(".,;:!?", w.back())) w.pop_back();
            return w;
        };
        for (size_t i = 0; i < got.size(); ++i) {
            const std::string word = bare(got[i].word);
            EXPECT_EQ(word, words[i].text);
            EXPECT_EQ(got[i].pos, words[i].pos) << got[i].word;
            EXPECT_EQ(got[i].len - static_cast<int32_t>(got[i].word.size() - word.size()), words[i].len) << got[i].word;
            EXPECT_EQ(bare(want[i].word), plain[i].text);
        }
    }
}

// Punctuation alone is a pause, never a vowel: silence, or the text is
// refused as empty.
TEST_F(Kit, PunctuationAloneIsSilence) {
    for (const Language& l : kLanguages) {
        if (!missingPiece(l.code).empty()) continue;
        SCOPED_TRACE(l.code);
        const std::string wav = env.path(std::string(l.code) + "-marks.wav");
        const Result r = vcsay(env, {"-l", l.code, "-o", wav, "...!?,;"});
        if (r.status == 2) {
            EXPECT_EQ(r.err, "vcsay: the text is empty\n");
            continue;
        }
        ASSERT_EQ(r.status, 0) << r.err;
        Wav w;
        std::string why;
        ASSERT_TRUE(ParseWav(vctest::readFile(wav), &w, &why)) << why;
        int peak = 0;
        for (int16_t s : w.samples) peak = std::max(peak, std::abs(int(s)));
        // A vowel peaks near full scale; a pause is its recording's room
        // noise.
        EXPECT_LT(RmsDbfs(w.samples, 0, w.samples.size()), -50.0) << "peak " << peak;
        EXPECT_LT(peak, 3000);
    }
}

// ---- files the user has ----

// Nothing a run reads is written over: the text file, standard input, a
// dictionary, the registry; each stays byte for byte as it was.
TEST_F(Kit, AnOutputThatIsAFileTheRunReadsIsRefused) {
    const std::string notes = env.path("notes.txt"), link = env.path("notes-link.txt"), source = env.path("d.txt"),
                      dict = env.path("d.dic");
    vctest::writeFile(notes, "Hello there.");
    std::filesystem::create_symlink(notes, link);
    vctest::writeFile(source, "[Header]\nLanguage=English\n[Data]\nzorblat /+'bu.bu\n");
    ASSERT_EQ(runProgram(env, {bin("vcdict"), "compile", source, dict}).status, 0);
    const std::string registry = env.registry();
    const std::string before[] = {vctest::readFile(notes), vctest::readFile(dict), vctest::readFile(registry),
                                  vctest::readFile(source)};
    struct Case {
        std::vector<std::string> args;
        std::string input;
        std::string line;
    } cases[] = {
        {{bin("vcsay"), "-f", notes, "-o", notes}, "/dev/null", "vcsay: " + notes + " is the text file itself"},
        {{bin("vcsay"), "-f", notes, "-o", link}, "/dev/null", "vcsay: " + link + " is the text file itself"},
        {{bin("vcsay"), "-o", notes}, notes, "vcsay: " + notes + " is standard input itself"},
        {{bin("vcsay"), "-d", dict, "-o", dict, "Hello."}, "/dev/null", "vcsay: " + dict + " is the user dictionary itself"},
        {{bin("vcsay"), "-o", registry, "Hello."}, "/dev/null", "vcsay: " + registry + " is the kit's registry itself"},
        {{bin("vctext"), "-o", notes}, notes, "vctext: " + notes + " is standard input itself"},
        {{bin("vctext"), "-d", dict, "-o", dict, "Hello."}, "/dev/null", "vctext: " + dict + " is the user dictionary itself"},
        {{bin("vctext"), "-o", registry, "Hello."}, "/dev/null", "vctext: " + registry + " is the kit's registry itself"},
        {{bin("vcdict"), "compile", source, registry}, "/dev/null", "vcdict: " + registry + " is the kit's registry itself"},
        {{bin("vcdict"), "dump", dict, registry}, "/dev/null", "vcdict: " + registry + " is the kit's registry itself"},
        {{bin("vcdict"), "compile", source, source}, "/dev/null", "vcdict: " + source + " is the source itself"},
        {{bin("vcdict"), "dump", dict, dict}, "/dev/null", "vcdict: " + dict + " is the dictionary itself"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const Result r = runProgram(env, c.args, c.input);
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_EQ(r.err, c.line + ": give the output another name\n");
        EXPECT_EQ(vctest::readFile(notes), before[0]);
        EXPECT_EQ(vctest::readFile(dict), before[1]);
        EXPECT_EQ(vctest::readFile(registry), before[2]);
        EXPECT_EQ(vctest::readFile(source), before[3]);
    }
}

// vctext -o puts a file in place only when it made a whole one: every
// failure leaves what was at the path.
TEST_F(Kit, VctextKeepsTheOldFileUnlessItMadeAWholeNewOne) {
    const std::string wav = env.path("old.wav"), source = env.path("fr.txt"), dict = env.path("fr.dic");
    vctest::writeFile(source, "[Header]\nLanguage=French\n[Data]\nab /+'a.be\n");
    ASSERT_EQ(runProgram(env, {bin("vcdict"), "compile", source, dict}).status, 0);
    vctest::writeFile(env.path("latin1.txt"), "Caf\xE9.");
    vctest::writeFile(env.path("empty.txt"), "");
    vctest::writeFile(wav, "old bytes");
    struct Case {
        std::vector<std::string> args;
        std::string input;
        std::string line;
    } cases[] = {
        {{"-l", "XYZ", "Hello."}, "/dev/null", "vctext: no language XYZ is registered\n"},
        {{"-d", dict, "Hello."}, "/dev/null", "vctext: " + dict + " is not a user dictionary of American English"},
        {{}, env.path("latin1.txt"), "vctext: the text is not UTF-8: byte 0xE9 at offset 3"},
        {{}, env.path("empty.txt"), "vctext: the text is empty\n"},
        {{"-l", "GED", "Guten Tag."}, "/dev/null", "vctext: German has no voice, so its speech cannot be written"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        std::vector<std::string> args = {bin("vctext"), "-o", wav};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Result r = runProgram(env, args, c.input);
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_EQ(r.err.rfind(c.line, 0), 0u) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_EQ(vctest::readFile(wav), "old bytes");
        EXPECT_EQ(partialFiles(env), std::vector<std::string>{});
    }
    // Text that starts with "-" comes after "--".
    const Result dash = runProgram(env, {bin("vctext"), "-o", wav, "--", "-5 degrees."});
    EXPECT_EQ(dash.status, 0) << dash.err;
    EXPECT_NE(dash.out.find("unit: -5 degrees."), std::string::npos) << dash.out;
    EXPECT_EQ(vctest::readFile(wav).rfind("RIFF", 0), 0u);
}

// A text with nothing the language reads (blanks and controls of every
// kind, a byte-order mark, letters of other scripts, emoji) is refused by
// both programs that write speech: one line, exit 2, the old file kept and
// nothing left beside it.
TEST_F(Kit, TextsWithNothingToReadKeepTheOldFileInBothPrograms) {
    const std::string wav = env.path("old.wav"), input = env.path("text.txt");
    vctest::writeFile(wav, "old bytes");
    const struct {
        const char* what;
        std::string text;
        const char* line;  // the start of the one line, after the program's name
    } texts[] = {
        {"no-break space", "\xC2\xA0\xC2\xA0", "the text is empty"},
        {"em space", "\xE2\x80\x83", "the text is empty"},
        {"zero-width space", "\xE2\x80\x8B\n", "the text is empty"},
        {"ideographic space", "\xE3\x80\x80", "the text is empty"},
        {"line separator", "\xE2\x80\xA8", "the text is empty"},
        {"control", "\x01\x7F", "the text is empty"},
        {"byte-order mark and blanks", "\xEF\xBB\xBF  \n", "the text is empty"},
        {"byte-order mark alone", "\xEF\xBB\xBF", "the text is empty"},
        {"emoji", "\xF0\x9F\x98\x80\xF0\x9F\x8E\x89", "nothing in the text can be read in American English"},
        {"Chinese", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", "nothing in the text can be read in American English"},
        {"Greek", "\xCE\x93\xCE\xB5\xCE\xB9\xCE\xAC \xCF\x83\xCE\xBF\xCF\x85",
         "nothing in the text can be read in American English"},
        {"Cyrillic", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82", "nothing in the text can be read in American English"},
    };
    for (const char* program : {"vcsay", "vctext"}) {
        for (const auto& t : texts) {
            SCOPED_TRACE(std::string(program) + ": " + t.what);
            vctest::writeFile(input, t.text);
            const Result r = runProgram(env, {bin(program), "-o", wav}, input);
            EXPECT_EQ(r.status, 2) << r.err;
            EXPECT_EQ(r.err.rfind(std::string(program) + ": " + t.line, 0), 0u) << r.err;
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
            EXPECT_EQ(vctest::readFile(wav), "old bytes");
            EXPECT_EQ(partialFiles(env), std::vector<std::string>{});
        }
    }
}

// Standard output on a full device: every program that writes there fails
// with one line, whatever it writes (a transcription, word lines, units, a
// dictionary's description or source).
TEST_F(Kit, AFullStandardOutputFailsTheRun) {
    const std::string source = env.path("d.txt"), dict = env.path("d.dic");
    vctest::writeFile(source, "[Header]\nLanguage=English\n[Data]\nzorblat /+'bu.bu\n");
    ASSERT_EQ(runProgram(env, {bin("vcdict"), "compile", source, dict}).status, 0);
    const std::vector<std::string> runs[] = {
        {bin("vcsay"), "-p", "Hello world."},
        {bin("vcsay"), "-m", "Hello world."},
        {bin("vcsay"), "--list"},
        {bin("vctext"), "Hello world."},
        {bin("vcdict"), "info", dict},
        {bin("vcdict"), "dump", dict},
    };
    for (const auto& args : runs) {
        SCOPED_TRACE(args[0] + " " + args[1]);
        const Result r = runProgramWith(env, args, "/dev/null", "null:100", "/dev/full", nullptr);
        const std::string program = args[0].substr(args[0].rfind('/') + 1);
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_EQ(r.err.substr(r.err.rfind(program + ": ")),
                  program + ": cannot write standard output: No space left on device\n")
            << r.err;
    }
}

// VC_WAVEOUT=file:PATH on a full disk (a file size limit in the run, with
// SIGXFSZ ignored, fails the writes as a full disk does): the run ends with
// one line and exit 1, the path keeps what it held, no part of the new file
// is left, and the output channel is free for the next speech.
TEST_F(Kit, AWaveOutFileOnAFullDiskEndsTheRunWithOneLine) {
    const std::string path = env.path("played.wav");
    vctest::writeFile(path, "old bytes");
    std::string sentences;
    while (sentences.size() < 400) sentences += "This sentence is played into a file on a disk that is full. ";
    const Result r = runProgramWith(env, {bin("vcsay"), sentences}, "/dev/null", "file:" + path, "", [] {
        signal(SIGXFSZ, SIG_IGN);
        const struct rlimit small = {64 << 10, 64 << 10};
        setrlimit(RLIMIT_FSIZE, &small);
    });
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("\nvcsay: the speech could not be played to the end: cannot write \"" + path +
                         "\": File too large (TtsSpeakText: -20)\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 2) << "the voice line and the failure: " << r.err;
    EXPECT_EQ(vctest::readFile(path), "old bytes");
    EXPECT_EQ(partialFiles(env), std::vector<std::string>{});
    const Result next = vcsay(env, {"Hello."});
    EXPECT_EQ(next.status, 0) << next.err;
}

// vctext -o ended by a signal leaves what was at the path and nothing
// beside it, as vcsay -o does.
TEST_F(Kit, AnInterruptedVctextLeavesNoPartOfItsFile) {
    const std::string old = env.path("old.wav"), text = env.path("long.txt");
    vctest::writeFile(old, "old bytes");
    std::string sentences;
    while (sentences.size() < 20000) sentences += "This sentence is spoken into a file that is never finished. ";
    vctest::writeFile(text, sentences);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGALRM, SIGUSR2}) {
        SCOPED_TRACE(sig);
        const int watch = inotify_init1(IN_CLOEXEC);
        ASSERT_GE(watch, 0);
        ASSERT_GE(inotify_add_watch(watch, env.path("").c_str(), IN_MODIFY), 0);
        const pid_t pid = fork();
        if (pid == 0) {
            const struct rlimit noCore = {0, 0};  // SIGQUIT's default dumps one
            setrlimit(RLIMIT_CORE, &noCore);
            const int in = open(text.c_str(), O_RDONLY);
            const int out = open("/dev/null", O_WRONLY);
            dup2(in, 0);
            dup2(out, 1);
            execl(bin("vctext").c_str(), "vctext", "-o", old.c_str(), (char*)nullptr);
            _exit(127);
        }
        const int exited = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
        ASSERT_GE(exited, 0);
        // Interrupted once samples are being written.
        for (bool seen = false; !seen;) {
            pollfd fds[2] = {{watch, POLLIN, 0}, {exited, POLLIN, 0}};
            ASSERT_GT(poll(fds, 2, -1), 0);
            if (fds[1].revents) {
                int status = 0;
                waitpid(pid, &status, 0);
                close(exited);
                close(watch);
                FAIL() << "vctext ended (" << status << ") before it wrote";
            }
            alignas(inotify_event) char events[4096];
            const ssize_t n = read(watch, events, sizeof events);
            ASSERT_GT(n, 0);
            for (ssize_t at = 0; at < n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(events + at);
                if (e->len && std::string(e->name).find("old.wav.part-") == 0) seen = true;
                at += ssize_t(sizeof(inotify_event) + e->len);
            }
        }
        close(watch);
        close(exited);
        kill(pid, sig);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
        EXPECT_EQ(vctest::readFile(old), "old bytes");
        EXPECT_EQ(partialFiles(env), std::vector<std::string>{});
    }
}

// The files vcdict compile makes in $TMPDIR: gone when a signal ends it,
// and, when it is killed outright, removed by the next run (files of
// another run still going, or of other names, are left alone).
TEST_F(Kit, AKilledCompileLeavesNoTemporaryFileBehind) {
    const std::string tmp = env.path("tmp"), source = env.path("big.txt"), dict = env.path("big.dic");
    std::filesystem::create_directory(tmp);
    std::string text = "[Header]\nLanguage=English\n[Data]\n";
    for (int i = 0; i < 3000; ++i) text += "zorb" + std::to_string(i) + " /+'bu.bu\n";
    vctest::writeFile(source, text);
    vctest::writeFile(dict, "old dictionary");
    auto temporaries = [&] {
        std::vector<std::string> out;
        for (const auto& e : std::filesystem::directory_iterator(tmp)) out.push_back(e.path().filename());
        return out;
    };
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGKILL}) {
        SCOPED_TRACE(sig);
        const int watch = inotify_init1(IN_CLOEXEC);
        ASSERT_GE(watch, 0);
        ASSERT_GE(inotify_add_watch(watch, tmp.c_str(), IN_CLOSE_WRITE), 0);
        const pid_t pid = fork();
        if (pid == 0) {
            setenv("TMPDIR", tmp.c_str(), 1);
            execl(bin("vcdict").c_str(), "vcdict", "compile", source.c_str(), dict.c_str(), (char*)nullptr);
            _exit(127);
        }
        // Killed once the source is written aside.
        alignas(inotify_event) char events[4096];
        ASSERT_GT(read(watch, events, sizeof events), 0);
        close(watch);
        kill(pid, sig);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_EQ(vctest::readFile(dict), "old dictionary");
        EXPECT_EQ(partialFiles(env), std::vector<std::string>{});
        if (!WIFSIGNALED(status)) continue;  // it was done first
        if (sig != SIGKILL) {
            EXPECT_EQ(temporaries(), std::vector<std::string>{});
        }
    }
    vctest::writeFile(env.path("tmp/vcdict-other"), "not ours to remove");
    const pid_t self = getpid();
    const std::string running =
        "vcdict-" + std::to_string(self) + "@" + plat::ReplacingFile::hostTag() + "-abcdef";
    vctest::writeFile(tmp + "/" + running, "a run still going");
    vctest::writeFile(env.path("small.txt"), "[Header]\nLanguage=English\n[Data]\nzorblat /+'bu.bu\n");
    const Result next = runProgramWith(env, {bin("vcdict"), "compile", env.path("small.txt"), env.path("small.dic")}, "/dev/null",
                                       "null:100", "", [&] { setenv("TMPDIR", tmp.c_str(), 1); });
    EXPECT_EQ(next.status, 0) << next.err;
    std::vector<std::string> left = temporaries();
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{running, "vcdict-other"}));
}

// Each refusal names its real cause in one line: whatever the user typed is
// shown escaped and cut, so that it never splits or floods the line.
TEST_F(Kit, RefusalsNameTheirCauseInOneLine) {
    const std::string folder = env.path("dicts"), source = env.path("d.txt"), dashed = env.path("-d.txt"),
                      many = env.path("many.txt"), longText = env.path("long.txt");
    std::filesystem::create_directory(folder);
    vctest::writeFile(source, "[Header]\nLanguage=English\n[Data]\nzorblat /+'bu.bu\nab /+'e&I.bi\nzorblat /+'ba.ba\n");
    vctest::writeFile(dashed, "[Header]\nLanguage=English\n[Data]\nzorblat /+'bu.bu\n");
    std::string entries = "[Header]\nLanguage=English\n[Data]\n";
    for (int i = 0; i <= 100000; ++i) entries += "w" + std::to_string(i) + " /+'bu\n";
    vctest::writeFile(many, entries);
    vctest::writeFile(longText, std::string(8000001, 'a'));
    // As long as one argument may be; a 2 MB one comes in a file.
    const std::string word(100000, 'x');
    const std::string hugeWord = env.path("huge.txt");
    vctest::writeFile(hugeWord, "[Header]\nLanguage=English\n[Data]\n" + std::string(2 << 20, 'y') + " /+'bu\n");
    const std::string newline = env.path("a\nb.txt");
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string line;  // the start of the one line
    } cases[] = {
        {{bin("vcsay"), "-p", "-v", "Nobody", "Hello."}, 2, "vcsay: no voice \"Nobody\" for American English"},
        {{bin("vcsay"), "-v", word, "Hello."}, 2, "vcsay: no voice \"xxxx"},
        {{bin("vcsay"), "-l", word, "Hello."}, 2, "vcsay: unknown language \"xxxx"},
        {{bin("vcsay"), "-d", folder, "Hello."}, 2, "vcsay: cannot read the user dictionary " + folder + ": it is a folder"},
        {{bin("vctext"), "-d", folder, "Hello."}, 2, "vctext: cannot load the user dictionary " + folder},
        {{bin("vcdict"), "info", folder}, 2, "vcdict: " + folder + ": "},
        {{bin("vcsay"), "-f", newline}, 2, "vcsay: cannot read " + env.path("a\\nb.txt") + ": "},
        {{bin("vcsay"), "-f", longText}, 2, "vcsay: the text has 8000001 characters; vcsay speaks at most 8000000"},
        {{bin("vcdict"), "compile", many, env.path("many.dic")}, 2, "vcdict: " + many + ": more than 100000 entries"},
        {{bin("vcdict"), "--frob" + word}, 2, "vcdict: unknown option --frobxxx"},
        {{bin("vcdict"), "compile", hugeWord, env.path("huge.dic")}, 2,
         "vcdict: " + hugeWord + ": line 4: the word \"yyyy"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const Result r = runProgram(env, c.args);
        EXPECT_EQ(r.status, c.status) << r.err.substr(0, 300);
        EXPECT_EQ(r.err.rfind(c.line, 0), 0u) << r.err.substr(0, 300);
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err.substr(0, 300);
        EXPECT_LT(r.err.size(), 1000u);
    }
    // A word given twice compiles with a line naming the entry kept.
    Result r = runProgram(env, {bin("vcdict"), "compile", source, env.path("d.dic")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "vcdict: " + source + ": line 6: \"zorblat\" is given again; the entry of line 4 is kept\n");
    r = runProgram(env, {bin("vcdict"), "info", env.path("d.dic")});
    EXPECT_NE(r.out.find("entries: 2\n"), std::string::npos) << r.out;
    // The server answers a dictionary given twice and a damaged one alike;
    // vcsay tells which.
    r = runProgram(env, {bin("vcsay"), "-p", "-d", env.path("d.dic"), "-d", env.path("d.dic"), "Hello."});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "vcsay: the user dictionary " + env.path("d.dic") + " is given twice\n");
    const std::string damaged = env.path("damaged.dic");
    vctest::writeFile(damaged, vctest::readFile(env.path("d.dic")).substr(0, 200));
    r = runProgram(env, {bin("vcsay"), "-p", "-d", damaged, "Hello."});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err.rfind("vcsay: cannot load the user dictionary " + damaged + ": it is damaged", 0), 0u) << r.err;
    r = runProgram(env, {bin("vcdict"), "dump", env.path("d.dic")});
    EXPECT_NE(r.out.find("'bu.bu"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("'ba.ba"), std::string::npos) << r.out;
    // After "--" a name that begins with "-" is a file.
    const auto inFolder = [&] { (void)!chdir(env.path("").c_str()); };
    r = runProgramWith(env, {bin("vcdict"), "compile", "--", "-d.txt", "-d.dic"}, "/dev/null", "null:100", "", inFolder);
    EXPECT_EQ(r.status, 0) << r.err;
    r = runProgramWith(env, {bin("vcdict"), "info", "--", "-d.dic"}, "/dev/null", "null:100", "", inFolder);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("entries: 1\n"), std::string::npos) << r.out;
}

// The three programs answer the same bad input with the same exit status
// and a first line naming the program.
TEST_F(Kit, TheThreeProgramsGiveTheSameCodesForTheSameBadInput) {
    const std::string source = env.path("e.txt"), dict = env.path("e.dic");
    vctest::writeFile(source, "[Header]\nLanguage=English\n[Data]\nzorblat /+'bu.bu\n");
    ASSERT_EQ(runProgram(env, {bin("vcdict"), "compile", source, dict}).status, 0);
    vctest::writeFile(env.path("latin1.txt"), "[Header]\nLanguage=English\n[Data]\nCaf\xE9 /+'bu\n");
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string input;
        std::string line;  // the first line's start
    } cases[] = {
        {"unknown option", {bin("vcsay"), "--frob"}, "/dev/null", "vcsay: unknown option --frob"},
        {"unknown option", {bin("vctext"), "--frob"}, "/dev/null", "vctext: unknown option --frob"},
        {"unknown option", {bin("vcdict"), "--frob"}, "/dev/null", "vcdict: unknown option --frob"},
        {"unknown language", {bin("vcsay"), "-l", "XYZ", "Hi."}, "/dev/null", "vcsay: unknown language \"XYZ\""},
        {"unknown language", {bin("vctext"), "-l", "XYZ", "Hi."}, "/dev/null", "vctext: no language XYZ"},
        {"not UTF-8", {bin("vcsay")}, env.path("latin1.txt"), "vcsay: the text is not UTF-8"},
        {"not UTF-8", {bin("vctext")}, env.path("latin1.txt"), "vctext: the text is not UTF-8"},
        {"not UTF-8", {bin("vcdict"), "compile", env.path("latin1.txt"), env.path("x.dic")}, "/dev/null",
         "vcdict: " + env.path("latin1.txt") + ": line 4: not UTF-8"},
        {"empty text", {bin("vcsay"), ""}, "/dev/null", "vcsay: the text is empty"},
        {"empty text", {bin("vctext"), ""}, "/dev/null", "vctext: the text is empty"},
        {"output is input", {bin("vcsay"), "-d", dict, "-o", dict, "Hi."}, "/dev/null", "vcsay: " + dict + " is "},
        {"output is input", {bin("vctext"), "-d", dict, "-o", dict, "Hi."}, "/dev/null", "vctext: " + dict + " is "},
        {"output is input", {bin("vcdict"), "compile", source, source}, "/dev/null", "vcdict: " + source + " is "},
        {"nothing the language reads", {bin("vcsay"), "-o", env.path("u.wav"), "\xF0\x9F\x98\x80"}, "/dev/null",
         "vcsay: nothing in the text can be read in American English"},
        {"nothing the language reads", {bin("vcsay"), "-p", "\xE6\x97\xA5\xE6\x9C\xAC"}, "/dev/null",
         "vcsay: nothing in the text can be read in American English"},
    };
    if (missingPiece("FRF").empty()) {
        for (const char* program : {"vcsay", "vctext"}) {
            const Result r = runProgram(env, {bin(program), "-l", "FRF", "-d", dict, "Bonjour."});
            EXPECT_EQ(r.status, 2) << program << r.err;
            EXPECT_EQ(r.err.rfind(std::string(program) + ": " + dict + " is not a", 0), 0u) << r.err;
        }
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + ": " + c.args[0]);
        const Result r = runProgram(env, c.args, c.input);
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_EQ(r.err.rfind(c.line, 0), 0u) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
    // German, which has no voice, takes the same checks for -p.
    if (exists(bin("VCGEDG10.so"))) {
        const Result r = vcsay(env, {"-p", "-l", "GED", "-d", env.path("missing.dic"), "Hallo."});
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_EQ(r.err.rfind("vcsay: cannot read the user dictionary " + env.path("missing.dic"), 0), 0u) << r.err;
        const Result french = vcsay(env, {"-p", "-l", "GED", "-d", dict, "Hallo."});
        EXPECT_EQ(french.status, 2) << french.err;
        EXPECT_EQ(french.err.rfind("vcsay: " + dict + " is not a user dictionary of German", 0), 0u) << french.err;
    }
}

// What vcsay prints is UTF-8, also where a language writes a letter it does
// not use as it stands.
TEST_F(Kit, TranscriptionsAreUtf8) {
    for (const Language& l : kLanguages) {
        if (!exists(bin(std::string("VC") + l.code + "G10.so"))) continue;
        const Result r = vcsay(env, {"-p", "-l", l.code, "s\xC3\xAC \xC3\xA7" "a \xC3\xB3 \xC3\x91u."});
        EXPECT_EQ(r.status, 0) << l.code << r.err;
        std::u16string wide;
        size_t bad = 0;
        EXPECT_TRUE(vcsay::Utf8ToUtf16(r.out, &wide, &bad)) << l.code << " byte " << bad << ": " << r.out;
    }
}

// A name written with letters a language lacks is read as its readers say
// it: the same phonemes as the name spelt with the letters they would put in
// their place, and no byte of the foreign letter among them. The letters
// beyond Windows-1252 (Plzeň, Łódź, Dvořák) come through the library.
TEST_F(Kit, ForeignLettersAreReadAsTheLanguageSaysThem) {
    const struct {
        const char* code;
        const char* foreign;  // UTF-8
        const char* native;
    } cases[] = {
        {"SWS", "M\u00e1laga, se\u00f1or, Besan\u00e7on, Citro\u00ebn, \u00d8resund, \u00c6r\u00f8, na\u00efve.",
         "Malaga, senjor, Besanson, Citroen, \u00d6resund, \u00c4r\u00f6, naive."},
        {"SWS", "Plze\u0148, \u0141\u00f3d\u017a, Dvo\u0159\u00e1k, \u017di\u017eek, Erdo\u011fan.",
         "Plzen, Lodz, Dvorak, Zizek, Erdogan."},
        {"DUB", "se\u00f1or, \u00d8resund, \u00c6r\u00f8, Besan\u00e7on, Plze\u0148.",
         "senjor, Euresund, Aereu, Besanson, Plzen."},
        {"GED", "M\u00e1laga, se\u00f1or, Citro\u00ebn, \u00c6r\u00f8, \u0141\u00f3d\u017a.",
         "Malaga, senjor, Citroen, \u00c4r\u00f6, Lodz."},
        {"FRF", "\u00d8resund, \u00c6r\u00f8, Plze\u0148.", "Euresund, Aereu, Plzen."},
        {"ITI", "se\u00f1or, \u00c6r\u00f8, \u00dcbel, \u00d6sterreich.", "segnor, Aero, \u00fcbel, \u00f6sterreich."},
        {"SPE", "Besan\u00e7on, Citro\u00ebn, na\u00efve, \u00c6r\u00f8, Dvo\u0159\u00e1k.",
         "Besanson, Citroen, naive, Aero, Dvor\u00e1k."},
        {"ENU", "\u017di\u017eek, Dvo\u0159\u00e1k, \u0141\u00f3d\u017a, \u00c6r\u00f8, \u00de\u00f3r.", "Zizek, Dvorak, Lodz, Aero, Thor."},
    };
    for (const auto& c : cases) {
        if (!exists(bin(std::string("VC") + c.code + "G10.so"))) continue;
        SCOPED_TRACE(std::string(c.code) + " " + c.foreign);
        const Result foreign = vcsay(env, {"-p", "-l", c.code, c.foreign});
        const Result native = vcsay(env, {"-p", "-l", c.code, c.native});
        ASSERT_EQ(foreign.status, 0) << foreign.err;
        ASSERT_EQ(native.status, 0) << native.err;
        EXPECT_EQ(foreign.out, native.out);
        for (unsigned char ch : foreign.out) EXPECT_LT(ch, 0x80) << foreign.out;
    }
}

// Folding a letter into two keeps every word marker on its word of the
// caller's text.
TEST_F(Kit, MarkersStayOnWordsWithFoldedLetters) {
    expectSpeech("SWS", "Se\u00f1or N\u00fa\u00f1ez bor p\u00e5 \u00c6r\u00f8 vid \u00d8resund i Plze\u0148.", true);
    expectSpeech("DUB", "Se\u00f1or N\u00fa\u00f1ez woont op \u00c6r\u00f8 bij \u0141\u00f3d\u017a.", true);
    expectSpeech("ITI", "Il se\u00f1or abita a \u00c6r\u00f8 vicino a Plze\u0148.", true);
}

// A registry that is there but cannot serve is named with its reason, in
// one line, before the server is tried.
TEST(VcsayProgram, ARegistryThatCannotServeIsOneLineWithItsReason) {
    vctest::TestEnv env;
    std::filesystem::create_directory(env.path("folder.reg"));
    vctest::writeFile(env.path("empty.reg"), "");
    vctest::writeFile(env.path("shared.reg"), "a registry\n");
    chmod(env.path("shared.reg").c_str(), 0666);
    std::filesystem::create_directory(env.path("open"));
    chmod(env.path("open").c_str(), 0777);
    vctest::writeFile(env.path("open/registry.reg"), "a registry\n");
    struct Case {
        std::string registry;
        std::string line;
    } cases[] = {
        {env.path("folder.reg"), "vcsay: the registry " + env.path("folder.reg") + " cannot be used: it is a folder"},
        {env.path("empty.reg"), "vcsay: the registry " + env.path("empty.reg") + " cannot be used: it is empty"},
        {env.path("shared.reg"), "vcsay: the registry " + env.path("shared.reg") + " cannot be used: other users"},
        {env.path("open/registry.reg"), "vcsay: registry: " + env.path("open/registry.reg") + ": refused: its folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.registry);
        setenv("VC_REGISTRY", c.registry.c_str(), 1);
        const Result r = vcsay(env, {"Hello."});
        setenv("VC_REGISTRY", env.registry().c_str(), 1);
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_EQ(r.err.rfind(c.line, 0), 0u) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
}

// A kit whose American English engine is not there (not installed, or
// refused by the server): plain vcsay says so and speaks no other language
// in its place; -l still picks one that is there.
TEST(VcsayProgram, WithoutEnglishPlainVcsaySpeaksNoOtherLanguage) {
    if (!exists(bin("VCITIC10.so"))) GTEST_SKIP() << "the build lacks the Italian engine";
    vctest::TestEnv env;
    std::vector<std::string> args = {bin("vcregsvr")};
    for (const char* m : {"VCITIC10.so", "VCITIT10.so", "VCITIG10.so", "VCDCT10.so"}) args.push_back(bin(m));
    ASSERT_EQ(runProgram(env, args).status, 0);
    ASSERT_EQ(runProgram(env, {bin("VCSVR10"), "--register"}).status, 0);
    const Result r = vcsay(env, {"-p", "Hello."});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("vcsay: American English is not installed, or the server refused its engine", 0), 0u)
        << r.err;
    EXPECT_NE(r.err.find("ITI (Italian)"), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(vcsay(env, {"-p", "-l", "ITI", "Ciao."}).status, 0);
    if (pid_t pid = plat::findProcess("VCSVR10"); pid > 0 && pid != getpid()) kill(pid, SIGTERM);
}

TEST(VcsayProgram, AServerThatCannotStartIsOneLine) {
    vctest::TestEnv env;
    plat::RegKey k = 0;
    plat::regCreateKey(plat::kRegLocalMachine, "SOFTWARE\\H&T\\TTS\\VOCANTRA\\V1.0\\CORE", &k);
    plat::regSetString(k, "Vocantra Server", env.path("no-such-server"));
    plat::regCloseKey(k);
    vctest::writeFile(env.path("file"), "");
    // The library's reason alone: no advice of vcsay's after it.
    struct Case {
        std::string runtime;  // VC_RUNTIME_DIR; empty: the test's own
        const char* line;
    } cases[] = {
        {"", "vcmgr: cannot start the speech server: "},
        {env.path("no/such/folder"), "vcmgr: "},
        {env.path("file"), "vcmgr: "},
    };
    const std::string own = getenv("VC_RUNTIME_DIR") ? getenv("VC_RUNTIME_DIR") : "";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.runtime);
        setenv("VC_RUNTIME_DIR", (c.runtime.empty() ? own : c.runtime).c_str(), 1);
        const Result r = vcsay(env, {"Hello."});
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_EQ(r.err.rfind(c.line, 0), 0u) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
    setenv("VC_RUNTIME_DIR", own.c_str(), 1);
}

}  // namespace
