// vcdict as a user runs it, and its dictionaries used by the American
// English engine through the real dictionary engine module.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "vc_test_env.h"
#include "vctext_test_registry.h"

namespace {

using vctexttest::Ran;

const std::string kSource =
    "\xEF\xBB\xBF[Header]\n"
    "Dictionary Name=Trade words\n"
    "Language=English\n"
    "Description=Caf\xC3\xA9 names\n"
    "[Data]\n"
    "zorblat   /+'bu.bu\n"
    "Caf\xC3\xA9      /+k@.'fe&I\n"
    "ab        /+'e&I.bi\n";

struct Vcdict : ::testing::Test {
    vctest::TestEnv env;
    Ran run(const std::string& args) {
        const std::string in = env.path("stdin.txt");
        vctest::writeFile(in, "");
        return vctexttest::runProgram(VCDICT_PATH, args, in, env.dir());
    }
    Ran text(const std::string& args, const std::string& input = "") {
        const std::string in = env.path("stdin.txt");
        vctest::writeFile(in, input);
        return vctexttest::runProgram(VCTEXT_PATH, args, in, env.dir());
    }
    std::string Compiled() {
        vctest::writeFile(env.path("src.txt"), kSource);
        const Ran r = run("compile '" + env.path("src.txt") + "' '" + env.path("trade.dic") + "'");
        EXPECT_EQ(r.rc, 0) << r.err;
        return env.path("trade.dic");
    }
};

TEST_F(Vcdict, CompileInfoAndDumpGiveTheEntriesBack) {
    const std::string dict = Compiled();
    Ran r = run("info '" + dict + "'");
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_NE(r.out.find("name: Trade words\nlanguage: English\ndate: "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("description: Caf\xC3\xA9 names\nentries: 3\nlongest word: 7\n"), std::string::npos) << r.out;
    r = run("dump '" + dict + "'");
    ASSERT_EQ(r.rc, 0) << r.err;
    const size_t a = r.out.find("\nzorblat "), b = r.out.find("\nCaf\xC3\xA9 "), c = r.out.find("\nab ");
    ASSERT_TRUE(a != std::string::npos && b != std::string::npos && c != std::string::npos) << r.out;
    EXPECT_TRUE(a < b && b < c) << r.out;
    EXPECT_EQ(r.out.find('\r'), std::string::npos);
    // A data type the source does not give is not made up.
    EXPECT_EQ(r.out.find("Data Type"), std::string::npos) << r.out;
    // The dump compiles back to the same entries; raw bytes are Windows-1252.
    ASSERT_EQ(run("dump '" + dict + "' '" + env.path("back.txt") + "'").rc, 0);
    EXPECT_EQ(vctest::readFile(env.path("back.txt")), r.out);
    ASSERT_EQ(run("compile '" + env.path("back.txt") + "' '" + env.path("again.dic") + "'").rc, 0);
    EXPECT_EQ(run("dump '" + env.path("again.dic") + "'").out, r.out);
    r = run("dump --raw '" + dict + "'");
    EXPECT_NE(r.out.find("Caf\xE9 "), std::string::npos);
    EXPECT_NE(r.out.find("\r\n"), std::string::npos);
    EXPECT_EQ(r.out.find("Data Type"), std::string::npos) << r.out;
    vctest::writeFile(env.path("typed.txt"), "[Header]\nData Type=ANSI\n[Data]\nab /+'e&I.bi\n");
    ASSERT_EQ(run("compile '" + env.path("typed.txt") + "' '" + env.path("typed.dic") + "'").rc, 0);
    EXPECT_NE(run("dump '" + env.path("typed.dic") + "'").out.find("\nData Type=ANSI\n"), std::string::npos);
}

TEST_F(Vcdict, RefusalsNameTheFileAndTheReason) {
    struct Case {
        const char* what;
        std::string source;  // empty: no such file
        std::string args;
        const char* message;
    } cases[] = {
        {"no Windows-1252 form", "[Header]\nDictionary Name=x\n[Data]\na b\nz \xE2\x82\xB9\n", "",
         "line 5: the character U+20B9 has no Windows-1252 form"},
        {"not UTF-8", "[Header]\nDictionary Name=x\n[Data]\n\xE9t\xE9 e\n", "", "line 4: not UTF-8"},
        {"no header", "just words\n", "", "not a dictionary"},
        {"no file", "", "", "cannot read"},
        {"no transcription", "[Header]\n[Data]\nab /+'e&I.bi\n\nzorblat\n", "", "line 5: the entry \"zorblat\" has no transcription"},
        {"no word", "[Header]\n[Data]\n   /+'bu.bu\n", "", "line 3: an entry without a word: \"/+'bu.bu\""},
        {"long word", "[Header]\n[Data]\n" + std::string(41, 'a') + " /+'e&I\n", "",
         "line 3: the word \"aaaa"},
        {"mark alone", "[Header]\nLanguage=English\n[Data]\n\nab   /+\n", "", "line 5: the entry \"ab\" has a mark but no transcription"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string src = env.path("s.txt");
        if (c.source.empty())
            std::remove(src.c_str());
        else
            vctest::writeFile(src, c.source);
        const Ran r = run("compile '" + src + "' '" + env.path("o.dic") + "' " + c.args);
        EXPECT_EQ(r.rc, 2);
        EXPECT_EQ(r.err.rfind("vcdict: " + src + ": ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_FALSE(std::ifstream(env.path("o.dic")).good());
    }
    // A command line that cannot be used is named in one line.
    for (const char* args : {"compile a -n x", "frob", "--frob", "compile a"}) {
        const Ran r = run(args);
        EXPECT_EQ(r.rc, 2) << args;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
    // No command writes over its input, nor blames the source for the target.
    vctest::writeFile(env.path("self.txt"), kSource);
    Ran self = run("compile '" + env.path("self.txt") + "' '" + env.path("self.txt") + "'");
    EXPECT_EQ(self.rc, 2);
    EXPECT_EQ(vctest::readFile(env.path("self.txt")), kSource);
    const std::string dict = Compiled(), before = vctest::readFile(dict);
    self = run("dump '" + dict + "' '" + dict + "'");
    EXPECT_EQ(self.rc, 2);
    EXPECT_EQ(vctest::readFile(dict), before);
    self = run("compile '" + env.path("self.txt") + "' /no/such/dir/x.dic");
    EXPECT_EQ(self.err, "vcdict: /no/such/dir/x.dic: cannot write: the folder /no/such/dir does not exist\n");
    // Windows-1252 bytes pass with --raw; -n keeps the first entries.
    vctest::writeFile(env.path("raw.txt"), "[Header]\nDictionary Name=x\n[Data]\n\xE9t\xE9 e\nb c\nd e\n");
    ASSERT_EQ(run("compile --raw '" + env.path("raw.txt") + "' '" + env.path("raw.dic") + "' -n 2").rc, 0);
    const Ran info = run("info '" + env.path("raw.dic") + "'");
    EXPECT_NE(info.out.find("entries: 2\n"), std::string::npos) << info.out;
    // A damaged dictionary, a long path, a bad command.
    vctest::writeFile(env.path("bad.dic"), vctest::readFile(Compiled()).substr(0, 200));
    Ran r = run("info '" + env.path("bad.dic") + "'");
    EXPECT_EQ(r.rc, 2);
    EXPECT_NE(r.err.find("bad.dic: "), std::string::npos) << r.err;
    r = run("info /" + std::string(90, 'x'));
    EXPECT_NE(r.err.find("at most 84 characters"), std::string::npos) << r.err;
    EXPECT_EQ(run("--version").out.rfind("vcdict 1.", 0), 0u);
    r = run("--help");
    EXPECT_EQ(r.rc, 0);
    EXPECT_NE(r.out.find("[Header]"), std::string::npos);
}

// What vcdict writes is named when it cannot be written, with the reason;
// a zero byte in a source is refused with its line; a dump is text alone.
TEST_F(Vcdict, OutputsAndOddBytesAreNamed) {
    const std::string src = env.path("src.txt");
    vctest::writeFile(src, kSource);
    // A link to nothing, and a folder that does not take files.
    std::filesystem::create_symlink(env.path("nowhere/x.dic"), env.path("dangling.dic"));
    Ran r = run("compile '" + src + "' '" + env.path("dangling.dic") + "'");
    EXPECT_EQ(r.rc, 2);
    EXPECT_EQ(r.err, "vcdict: " + env.path("dangling.dic") +
                         " is not a regular file: give the name of a dictionary file to write\n");
    const char zero[] = "[Header]\nLanguage=English\n[Data]\nab /+'e&I.bi\nzor\0blat /+bu\n";
    vctest::writeFile(env.path("zero.txt"), std::string(zero, sizeof zero - 1));
    r = run("compile '" + env.path("zero.txt") + "' '" + env.path("zero.dic") + "'");
    EXPECT_EQ(r.rc, 2);
    EXPECT_EQ(r.err, "vcdict: " + env.path("zero.txt") + ": line 5: a zero byte in the line\n");
    EXPECT_FALSE(std::ifstream(env.path("zero.dic")).good());
    const std::string dict = Compiled();
    r = run("dump '" + dict + "'");
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(r.out.find('\x1A'), std::string::npos);
    EXPECT_EQ(r.out.back(), '\n');
}

TEST_F(Vcdict, TheEngineSpeaksTheDictionarysTranscription) {
    for (const char* m : {"VCENUC10", "VCENUT10", "VCENUG10", "VCDCT10"})
        vctexttest::registerModule(std::string(VC_BIN_DIR) + "/" + m + ".so");
    // The help's own example compiles, the engine reading its transcriptions,
    // and the help says where a transcription comes from.
    const Ran help = run("--help");
    const size_t from = help.out.find("  [Header]\n"), to = help.out.find("\n\n", from);
    ASSERT_NE(from, std::string::npos) << help.out;
    std::string example;
    for (size_t at = from; at < to; at = help.out.find('\n', at) + 1)
        example += help.out.substr(at + 2, help.out.find('\n', at) - at - 1);
    vctest::writeFile(env.path("example.txt"), example);
    Ran compiled = run("compile '" + env.path("example.txt") + "' '" + env.path("example.dic") + "'");
    EXPECT_EQ(compiled.rc, 0) << example << compiled.err;
    EXPECT_NE(help.out.find("vcsay -p"), std::string::npos) << help.out;
    // The engine reads every transcription as it is compiled.
    const std::string dict = Compiled();
    Ran r = text("-l ENU -d '" + dict + "' 'I saw a zorblat.'");
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_NE(r.out.find("'bu.bu"), std::string::npos) << r.out;
    EXPECT_EQ(r.err.find("stand-in"), std::string::npos) << r.err;
    // An in-text add command, then the word it added.
    r = text("-l ENU -d '" + dict + "'", "Say \x1B\\prn=quux=/+'zi.zi\\ quux now.");
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_NE(r.out.find("'zi.zi"), std::string::npos) << r.out;
    // A transcription the engine cannot read is refused when compiling, with
    // its line, and nothing is written.
    struct Bad {
        const char* entry;
        const char* word;
    } unreadable[] = {{"zorblat /+!!xyz", "zorblat"}, {"Caf\xC3\xA9 /+k@.'fe&I[(", "Caf\xC3\xA9"}};
    for (const Bad& b : unreadable) {
        SCOPED_TRACE(b.entry);
        const std::string src = env.path("bad.txt"), out = env.path("unread.dic");
        vctest::writeFile(src, "[Header]\nLanguage=English\n[Data]\nab /+'e&I.bi\n" + std::string(b.entry) +
                                   "\nblorf /+'blOrf\n");
        r = run("compile '" + src + "' '" + out + "'");
        EXPECT_EQ(r.rc, 2);
        EXPECT_EQ(r.err, "vcdict: " + src + ": line 5: the American English engine cannot read the transcription of \"" +
                             b.word + "\"\n");
        EXPECT_FALSE(std::ifstream(out).good());
    }
    // vctext refuses a dictionary of another language, as the server does.
    vctest::writeFile(env.path("fr.txt"), "[Header]\nLanguage=French\n[Data]\nab /+'a.be\n");
    ASSERT_EQ(run("compile '" + env.path("fr.txt") + "' '" + env.path("fr.dic") + "'").rc, 0);
    r = text("-l ENU -d '" + env.path("fr.dic") + "' 'Hello.'");
    EXPECT_EQ(r.rc, 2);
    EXPECT_NE(r.err.find("vctext: " + env.path("fr.dic") +
                         " is not a user dictionary of American English: it is for French\n"),
              std::string::npos)
        << r.err;
    // A damaged file is refused with its reason.
    vctest::writeFile(env.path("bad.dic"), vctest::readFile(dict).substr(0, 150));
    r = text("-l ENU -d '" + env.path("bad.dic") + "' 'Hello.'");
    EXPECT_EQ(r.rc, 2);
    EXPECT_NE(r.err.find("cannot load the user dictionary " + env.path("bad.dic") + ": "), std::string::npos)
        << r.err;
}

}  // namespace
