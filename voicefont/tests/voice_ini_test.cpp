/*
 * These tests drive the voice configuration code two ways: by running the vcvoice tool's ini pack
 * and dump commands as a child process and checking exit status and output, and by loading
 * scrambled text built in memory and querying it through cursors and a CSectionReader. load turns
 * fixture text into an owning pointer freed by VoiceIniFree, and sectionLines copies one section's
 * stored lines. The reader cases all share kEdgeFile and open a fresh reader per case. The
 * remaining tests pin down what loading refuses: nesting, unmatched ends, over-long lines and too
 * many lines or sections.
 */
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "vc_test_env.h"
#include "voice_ini_fixture.h"
#include "voicebuild/voice_write.h"
#include "voicefont/section_reader.h"
#include "voicefont/voice_ini.h"

// Declared so posix_spawn can hand the test's own environment to the child.
extern char** environ;

namespace {

using IniPtr = std::unique_ptr<CVoiceIni, decltype(&VoiceIniFree)>;

// A refused file yields an empty pointer, which callers test with bool(ini) or ASSERT_TRUE.
IniPtr load(const std::string& text) {
    std::vector<uint8_t> file = vftest::scrambledFile(text);
    return IniPtr(VoiceIniLoadBytes(file.data(), file.size()), VoiceIniFree);
}

// Runs vcvoice with its standard output in `out`; the exit status.
int runTool(const std::vector<std::string>& args, const std::string& out) {
    // argv points into prog and into copy, so both must outlive the spawn; copy exists because
    // args is const while posix_spawn takes char*.
    std::vector<char*> argv;
    std::string prog = VCVOICE_PATH;
    argv.push_back(prog.data());
    std::vector<std::string> copy = args;
    for (std::string& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // Only the child gets descriptor 1 opened on `out`, truncated so each run's output replaces
    // the last one.
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid;
    int rc = posix_spawn(&pid, prog.c_str(), &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    // A failed spawn returns -1, which no successful run of the tool can produce as an exit
    // status.
    if (rc != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    // A child killed by a signal also reports -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<std::string> sectionLines(const CVoiceIni* ini, const char* name) {
    std::vector<std::string> lines;
    VoiceIniCursor* c = VoiceIniFindSection(ini, name);
    if (!c) return {"<none>"};
    while (const char* l = VoiceIniNextLine(ini, c)) lines.push_back(l);
    VoiceIniFreeHandle(c);
    return lines;
}

TEST(VoiceIniTool, PackedFileLoadsAndDumpsBack) {
    vctest::TestEnv env;
    // Mixed line ends, a line outside any section, a last line without one.
    const std::string source =
        "voice model\n[START PHONEME_ALPHABET]\r\na\nb\r\n[END PHONEME_ALPHABET]\n"
        "[START NODE_WEIGHTS]\n[WEIGHTS]\nPHONEME 1.5 PHON_TABLE\n[END NODE_WEIGHTS]\ntrailer";
    std::string normalised = source;
    // Each CR LF becomes LF while lone LFs stay, because dump is expected to print LF line ends
    // only.
    for (size_t p; (p = normalised.find("\r\n")) != std::string::npos;) normalised.erase(p, 1);
    std::filesystem::create_directories(env.path("ini"));
    vctest::writeFile(env.path("enu.txt"), source);
    ASSERT_EQ(runTool({"ini", "pack", env.path("enu.txt"), env.path("ini/enu11.ini")}, env.path("out")), 0);

    // The folder is given with and without a trailing slash; both must find the file.
    for (std::string dir : {env.path("ini"), env.path("ini") + "/"}) {
        IniPtr ini(VoiceIniLoad(dir.c_str(), "enu11.ini"), VoiceIniFree);
        ASSERT_TRUE(ini) << dir;
        // Only START/END pairs count as sections; "voice model" and "trailer" lie outside them.
        EXPECT_EQ(ini->sectionCount, 2);
        EXPECT_EQ(sectionLines(ini.get(), "PHONEME_ALPHABET"), (std::vector<std::string>{"a\n", "b\n"}));
        CSectionReader r;
        ASSERT_EQ(SectionReaderOpen(&r, "NODE_WEIGHTS", ini.get()), 1);
        float w = 0;
        EXPECT_EQ(ReadSectionFloat(&r, "WEIGHTS", 0, 1, &w), 1);
        EXPECT_FLOAT_EQ(w, 1.5f);
    }

    ASSERT_EQ(runTool({"ini", "dump", env.path("ini/enu11.ini")}, env.path("dump")), 0);
    // The dump must reproduce the text exactly, including the last line with no line end.
    EXPECT_EQ(vctest::readFile(env.path("dump")), normalised);
    // The scrambled file does not show its text.
    EXPECT_EQ(vctest::readFile(env.path("ini/enu11.ini")).find("PHONEME_ALPHABET"), std::string::npos);
}

TEST(VoiceIniTool, RefusesTextTheVoiceFontWouldRefuse) {
    vctest::TestEnv env;
    // 255 characters plus the line feed reach kVoiceIniMaxLine; one more 'x' makes the second case
    // fail with status 1.
    const std::string longest(kVoiceIniMaxLine - 1, 'x');
    struct Case {
        std::string source;
        int status;
    } cases[] = {
        {"[START A]\n" + longest + "\n[END A]\n", 0},
        {"[START A]\n" + longest + "x\n[END A]\n", 1},
        {"[START A]\n[START B]\n[END B]\n", 1},
        {"[END A]\n", 1},
    };
    for (const Case& c : cases) {
        vctest::writeFile(env.path("src.txt"), c.source);
        EXPECT_EQ(runTool({"ini", "pack", env.path("src.txt"), env.path("x.ini")}, env.path("out")), c.status)
            << c.source.substr(0, 20);
    }
    // A missing input file makes dump exit with status 1.
    EXPECT_EQ(runTool({"ini", "dump", env.path("missing.ini")}, env.path("out")), 1);
}

// One section per edge case; a final line without CR LF.
const std::string kEdgeFile = vftest::crlf({
    "ignored outside",
    "[START EMPTY]",
    "[END EMPTY]",
    "[START DUP]",
    "first",
    "[END DUP]",
    "[START DUP]",
    "second",
    "[END DUP]",
    "[START W]",
    "[WEIGHTS]",
    "1 x 2",
    "",
    "   ",
    "3 y 4",
    "[OTHER]",
    "5 z 6",
    "[END W]",
    "[START W_END]",
    "[WEIGHTS]",
    "1 x 2",
    "3 y 4",
    "[END W_END]",
    "[START T]",
    "[WEIGHTS]",
    "\t",
    "-3.9",
    "see [note] here",
    "7",
    "[END T]",
    "[START LAST]",
}) + "tail  ";

// Selects which reader call a case in EdgeCases makes.
enum Kind { Token, Float, Short, SubLine, Line };

TEST(VoiceIniReader, EdgeCases) {
    IniPtr ini = load(kEdgeFile);
    ASSERT_TRUE(ini);

    EXPECT_EQ(sectionLines(ini.get(), "EMPTY"), std::vector<std::string>{});
    // When a section name appears twice, lookup finds the later one.
    EXPECT_EQ(sectionLines(ini.get(), "DUP"), std::vector<std::string>{"second\n"});
    // Section names are matched case-sensitively.
    EXPECT_EQ(sectionLines(ini.get(), "dup"), std::vector<std::string>{"<none>"});
    // The blank lines are stored; a section left open keeps its first line,
    // trimmed since the file's last line has no CR LF.
    EXPECT_EQ(sectionLines(ini.get(), "W"),
              (std::vector<std::string>{"[WEIGHTS]\n", "1 x 2\n", "\n", "   \n", "3 y 4\n", "[OTHER]\n", "5 z 6\n"}));
    // LAST is never closed, yet it still loads; its line "tail  " comes back trimmed and without a
    // line feed.
    EXPECT_EQ(sectionLines(ini.get(), "LAST"), std::vector<std::string>{"tail"});

    struct Case {
        const char* section;
        Kind kind;
        const char* sub;
        int line, token;
        int found;
        std::string text;  // text, or the number printed with %g
    } cases[] = {
        {"EMPTY", Token, "WEIGHTS", 0, 0, 0, ""},
        {"EMPTY", Line, nullptr, 0, 0, 0, ""},
        {"W", Float, "WEIGHTS", 1, 2, 1, "4"},
        {"W", Token, "WEIGHTS", 1, 2, 1, "4"},  // the line feed is dropped
        {"W", Token, "WEIGHTS", 1, 3, 0, ""},
        {"W", Float, "WEIGHTS", 2, 0, 0, "-1"},  // a header follows
        {"W_END", Float, "WEIGHTS", 1, 2, 1, "4"},
        {"W_END", Float, "WEIGHTS", 2, 0, 0, "-1"},  // the section ends
        {"W", Token, "WEIGHTS", 0, 0, 1, "1"},
        {"W", SubLine, "WEIGHTS", 1, 0, 1, "3 y 4\n"},  // blank lines skipped
        {"W", Token, "OTHER", 0, 2, 1, "6"},
        {"W", Token, "MISSING", 0, 0, 0, ""},
        {"W", Line, nullptr, 2, 0, 1, "3 y 4\n"},  // headers count as lines
        {"W", Line, nullptr, 3, 0, 1, "[OTHER]\n"},
        {"T", SubLine, "WEIGHTS", 0, 0, 1, "\t\n"},  // a tab is not blank
        {"T", Short, "WEIGHTS", 1, 0, 1, "-3"},
        {"T", Float, "WEIGHTS", 1, 0, 1, "-3.9"},
        {"T", Token, "WEIGHTS", 1, 200, 0, ""},
        {"T", Token, "WEIGHTS", 1, 255, 0, ""},
        {"T", Token, "WEIGHTS", 3, 0, 0, ""},  // a header not starting with "[" still ends it
        {"T", Token, "note", 0, 0, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.section) + " " + (c.sub ? c.sub : "-") + " " + std::to_string(c.line) + " " +
                     std::to_string(c.token));
        CSectionReader r;
        ASSERT_EQ(SectionReaderOpen(&r, c.section, ini.get()), 1);
        // Preset so a case can tell whether a read wrote to the buffer.
        char text[kVoiceIniTextSize] = "unchanged";
        float f = 0;
        // Preset to 77 so a short read that fails shows whether it wrote anything.
        int16_t s = 77;
        int found = 0;
        std::string got;
        char num[32];
        switch (c.kind) {
        case Token:
            // Indexes are single bytes, so the values 200 and 255 in the table stay inside the
            // type's range.
            found = ReadSectionToken(&r, c.sub, uint8_t(c.line), uint8_t(c.token), text);
            got = found ? text : "";
            break;
        case Float:
            found = ReadSectionFloat(&r, c.sub, uint8_t(c.line), uint8_t(c.token), &f);
            // A failed float read is expected to store -1, since f starts at 0 and the failing
            // cases expect "-1".
            std::snprintf(num, sizeof num, "%g", f);
            got = num;
            break;
        case Short:
            // Reading "-3.9" as a short truncates toward zero, giving -3.
            found = ReadSectionShort(&r, c.sub, uint8_t(c.line), uint8_t(c.token), &s);
            got = std::to_string(s);
            break;
        case SubLine:
            // The buffer is compared even on failure, because a failed sub-line read is expected
            // to leave it empty.
            found = ReadSubSectionLine(&r, c.sub, uint8_t(c.line), text);
            got = text;
            break;
        case Line:
            found = ReadSectionLine(&r, uint8_t(c.line), text);
            got = found ? text : "";
            break;
        }
        EXPECT_EQ(found, c.found);
        EXPECT_EQ(got, c.text);
        if (found) {  // a successful read leaves the cursor on the first line
            EXPECT_EQ(ReadSectionLine(&r, 0, text), 1);
        }
    }
}

TEST(VoiceIniReader, FailedReadsLeaveOutputsAsSpecified) {
    IniPtr ini = load(kEdgeFile);
    ASSERT_TRUE(ini);
    CSectionReader r;
    EXPECT_EQ(SectionReaderOpen(&r, "NOPE", ini.get()), 0);
    // A failed open leaves the reader marked closed.
    EXPECT_EQ(r.open, 0);
    int16_t s = 9;
    // Reads on a closed reader fail.
    EXPECT_EQ(ReadSectionShort(&r, "WEIGHTS", 0, 0, &s), 0);  // closed
    ASSERT_EQ(SectionReaderOpen(&r, "T", ini.get()), 1);
    EXPECT_EQ(ReadSectionShort(&r, "WEIGHTS", 5, 0, &s), 0);
    // A failed short read leaves the output untouched, unlike a failed float read.
    EXPECT_EQ(s, 9);
    char text[kVoiceIniTextSize] = "old";
    EXPECT_EQ(ReadSubSectionLine(&r, "WEIGHTS", 5, text), 0);
    EXPECT_STREQ(text, "");
    // Reopening another section closes the first.
    ASSERT_EQ(SectionReaderOpen(&r, "W", ini.get()), 1);
    EXPECT_EQ(SeekSubSection(&r, "OTHER"), 1);
    EXPECT_EQ(ReadSectionLine(&r, 0, text), 1);
    EXPECT_STREQ(text, "5 z 6\n");
}

TEST(VoiceIniReader, NumbersBeyondSixteenBitsAreNotFound) {
    IniPtr ini = load(vftest::crlf({"[START N]", "[D]", "32767 -32768.9 32768 nan 1e40", "[END N]"}));
    ASSERT_TRUE(ini);
    CSectionReader r;
    ASSERT_EQ(SectionReaderOpen(&r, "N", ini.get()), 1);
    const struct {
        int token, found, value;
    } cases[] = {{0, 1, 32767}, {1, 1, -32768}, {2, 0, 5}, {3, 0, 5}, {4, 0, 5}};
    for (const auto& c : cases) {
        int16_t s = 5;
        EXPECT_EQ(ReadSectionShort(&r, "D", 0, uint8_t(c.token), &s), c.found) << c.token;
        EXPECT_EQ(s, c.value) << c.token;
    }
}

TEST(VoiceIniLoad, RefusedFiles) {
    const std::string longLine(kVoiceIniMaxLine, 'x');  // 256 with its line feed
    const struct {
        const char* what;
        std::string text;
        bool loads;
    } cases[] = {
        {"nested START", vftest::crlf({"[START A]", "[START B]", "[END B]", "[END A]"}), false},
        {"END without START", vftest::crlf({"[END A]"}), false},
        {"START without a name", vftest::crlf({"[START", "[END A]"}), false},
        {"a 256-character line", vftest::crlf({"[START A]", longLine, "[END A]"}), false},
        {"a 256-character line outside sections", vftest::crlf({longLine}), false},
        {"a 255-character line", vftest::crlf({"[START A]", longLine.substr(1), "[END A]"}), true},
        {"a 256-character last line", "[START A]\r\n" + longLine + "x", false},
        {"a 255-character last line", "[START A]\r\n" + longLine, true},
        {"a lone LF inside a line", "[START A]\r\nx\ny\r\n[END A]\r\n", true},
        {"no text", "", true},
    };
    // Each case is loaded on its own; a refused load gives a null pointer.
    for (const auto& c : cases) {
        IniPtr ini = load(c.text);
        EXPECT_EQ(bool(ini), c.loads) << c.what;
    }
    // Only CR LF splits lines, so a lone LF stays inside the stored line.
    IniPtr lf = load("[START A]\r\nx\ny\r\n[END A]\r\n");
    EXPECT_EQ(sectionLines(lf.get(), "A"), std::vector<std::string>{"x\ny\n"});

    uint8_t shortFile[3] = {'V', 'C', 'V'};
    // Three bytes cannot hold the header, so loading returns null.
    EXPECT_EQ(VoiceIniLoadBytes(shortFile, sizeof shortFile), nullptr);
    vctest::TestEnv env;
    EXPECT_EQ(VoiceIniLoad(env.dir().c_str(), "missing.ini"), nullptr);
    // An empty name refers to the folder itself, which is not a loadable file.
    EXPECT_EQ(VoiceIniLoad(env.dir().c_str(), ""), nullptr);  // the folder itself
}

TEST(VoiceIniLoad, SixteenBitCountsAreNotExceeded) {
    // Builds BIG with the given number of "l" lines and then a small AFTER section, so the test
    // can check that sections after a large one are still found.
    auto linesFile = [](uint32_t lines) {
        std::string t = "[START BIG]\r\n";
        for (uint32_t i = 0; i < lines; ++i) t += "l\r\n";
        return t + "[END BIG]\r\n[START AFTER]\r\nz\r\n[END AFTER]\r\n";
    };
    // One line below the limit loads with lineCount 65535; at the limit the load is refused.
    IniPtr most = load(linesFile(kVoiceIniMaxLines - 1));
    ASSERT_TRUE(most);
    EXPECT_EQ(most->lineCount, 65535);
    EXPECT_EQ(sectionLines(most.get(), "AFTER"), std::vector<std::string>{"z\n"});
    EXPECT_FALSE(load(linesFile(kVoiceIniMaxLines)));

    // Every section is named S; duplicates still count toward sectionCount even though lookup
    // finds only the last one.
    auto sectionsFile = [](uint32_t sections) {
        std::string t;
        for (uint32_t i = 0; i < sections; ++i) t += "[START S]\r\n[END S]\r\n";
        return t;
    };
    // Exactly kVoiceIniMaxSections sections load; one more is refused.
    IniPtr full = load(sectionsFile(kVoiceIniMaxSections));
    ASSERT_TRUE(full);
    EXPECT_EQ(full->sectionCount, 65535);
    EXPECT_FALSE(load(sectionsFile(kVoiceIniMaxSections + 1)));
}

}  // namespace
