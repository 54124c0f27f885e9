/*
 * Tests drive the server window's trace pane, the per-instance log files, error records and the
 * debug log against a plat::EventLoop whose clock the fixture sets by hand. Settings are written
 * as registry strings under the current user before the code under test reads them. WindowTest
 * opens the window on that loop. Its TearDown removes instances 6000 to 6002, clears the close
 * hook and shutdown check, and closes the window. Trace lines are checked through the pane text,
 * which prefixes each with the instance id, or "****" when there is none, and the level name.
 * LogTest adds a log folder inside the test environment.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include <csignal>
#include <cstring>
#include <string>

#include "platform/event_loop.h"
#include "platform/registry.h"
#include "server/error_info.h"
#include "server/server_window.h"
#include "server/trace.h"
#include "vc_test_env.h"

namespace {

// Creates or opens the key, stores one string value and closes the key. A failed create aborts
// only this helper, because ASSERT_EQ returns from the void function, so the calling test goes on.
void setString(plat::RegKey root, const char* path, const char* name, const std::string& data) {
    plat::RegKey k = 0;
    ASSERT_EQ(plat::regCreateKey(root, path, &k), plat::kRegOk);
    plat::regSetString(k, name, data);
    plat::regCloseKey(k);
}

// The dialog key holds the Show, LogDir and FileSize values read by the window and log code.
void setDialog(const char* name, const std::string& data) {
    setString(plat::kRegCurrentUser, "SOFTWARE\\H&T\\ServerDlg", name, data);
}

// A window on a loop whose clock the test steps.
class WindowTest : public ::testing::Test {
protected:
    vctest::TestEnv env;
    // The loop's clock: tests assign it and then call runPending, so timers see time move only in
    // those steps.
    int64_t now = 0;
    // Declared after now so the lambda, which reads now on every call, never sees it
    // uninitialised.
    plat::EventLoop loop{[this] { return now; }};

    // The assertion stops only open itself, but it reports a window that failed to appear.
    void open(bool network = false, const ServerWindowOptions& options = {}) {
        ServerMainWindow(loop, network, options);
        ASSERT_TRUE(ServerWindowExists());
    }
    void TearDown() override {
        // Instances left live would make later close requests be refused, so each possible id is
        // removed before the window closes.
        for (int32_t id : {6000, 6001, 6002}) TraceRemoveInstance(id);
        SetServerCloseHook({});
        SetServerShutdownCheck({});
        ServerWindowClose();
    }
};

// A newly opened local window checks only SvrInfo: the Debug and InOut lines below are dropped.
TEST_F(WindowTest, DefaultFiltersShowOnlyServerInformation) {
    open();
    TraceAddInstance(6000);
    EXPECT_EQ(TracePaneText(), "6000:SvrInfo:Create Instance\n");
    TraceOutput("progress", kTraceDebug, 6000);
    TraceOutput("entry", kTraceInOut, 6000);
    EXPECT_EQ(TracePaneText(), "6000:SvrInfo:Create Instance\n");

    // A level id sent as a command toggles that level's check.
    ServerWindowCommand(kTraceDebug);  // check Debug
    TraceOutput("progress", kTraceDebug, 6000);
    EXPECT_EQ(TracePaneText(), "6000:SvrInfo:Create Instance\n6000:Debug:progress\n");

    // A command equal to a live instance id toggles that instance instead. Afterwards 6000's lines
    // are dropped, an id of -1 still shows with "****", an id never added (7000) shows nothing,
    // and an unknown level prints no level name.
    ServerWindowCommand(6000);  // uncheck the instance
    TraceOutput("silenced", kTraceDebug, 6000);
    TraceOutput("no instance", kTraceDebug, -1);
    TraceOutput("not an instance id", kTraceDebug, 7000);
    TraceOutput("own number", 12345, -1);  // a level outside the table has no prefix
    EXPECT_EQ(TracePaneText(),
              "6000:SvrInfo:Create Instance\n6000:Debug:progress\n****:Debug:no instance\n****:own number\n");
}

// The limit kTraceLineMax covers the level name plus the message, but not the "****:" id prefix,
// so the 2000 x's are cut to kTraceLineMax minus the 8 characters of "SvrInfo:".
TEST_F(WindowTest, LongLinesAndTheFullPane) {
    open();
    TraceOutput(std::string(2000, 'x').c_str(), kTraceSvrInfo, -1);
    const std::string pane = TracePaneText();
    EXPECT_EQ(pane, "****:SvrInfo:" + std::string(kTraceLineMax - strlen("SvrInfo:"), 'x') + "\n");

    const std::string line(90, 'y');
    while (TracePaneText().size() <= kTracePaneLimit) TraceOutput(line.c_str(), kTraceSvrInfo, -1);
    // The pane may grow past kTracePaneLimit; only the next output clears it, and that output then
    // stands alone.
    EXPECT_GT(TracePaneText().size(), kTracePaneLimit);
    TraceOutput("fresh", kTraceSvrInfo, -1);
    EXPECT_EQ(TracePaneText(), "****:SvrInfo:fresh\n");
}

// A CTraceScope writes "name { " when built and "name } " when destroyed, at InOut. It uses the
// instance id it was given, or "****" without one.
TEST_F(WindowTest, TraceScopesAtInOut) {
    open();
    ServerWindowCommand(kTraceInOut);
    TraceAddInstance(6001);
    { CTraceScope scope("TtsServSetFreq", 6001); }
    { CTraceScope scope("TtsServInitialize"); }
    EXPECT_EQ(TracePaneText(),
              "6001:SvrInfo:Create Instance\n6001:InOut:TtsServSetFreq { \n6001:InOut:TtsServSetFreq } \n"
              "****:InOut:TtsServInitialize { \n****:InOut:TtsServInitialize } \n");
}

// ServerWindowArgs returns 0 on success. --trace takes comma-separated level names written as here
// ("debug", "In/Out", "svr info") and sets their bits in levels.
TEST_F(WindowTest, LevelsFromTheCommandLineAndTheShowSetting) {
    ServerWindowOptions o;
    const char* args[] = {"VCSVR10", "--trace", "debug,In/Out,svr info", "--foreground"};
    ASSERT_EQ(ServerWindowArgs(4, args, &o), 0);
    EXPECT_TRUE(o.foreground);
    EXPECT_EQ(o.levels, TraceLevelMask(kTraceDebug) | TraceLevelMask(kTraceInOut) | TraceLevelMask(kTraceSvrInfo));

    // A local window starts with the option levels. A networked one starts with SvrInfo alone and
    // ignores the Debug command, unless Show is exactly "On". The registry value persists, so the
    // "on" case is overwritten by "On".
    const struct {
        bool network;
        const char* show;  // nullptr: no value
        bool debugChecked, debugToggles;
    } cases[] = {
        {false, nullptr, true, true},
        {true, nullptr, false, false},  // grayed: only Svr Info
        {true, "on", false, false},     // "on" is not "On"
        {true, "On", true, true},
    };
    for (const auto& c : cases) {
        if (c.show) setDialog("Show", c.show);
        open(c.network, o);
        // The streamed network flag and Show value identify which case failed.
        EXPECT_EQ(TraceLevelChecked(kTraceDebug), c.debugChecked) << c.network << (c.show ? c.show : "-");
        EXPECT_TRUE(TraceLevelChecked(kTraceSvrInfo));
        EXPECT_FALSE(TraceLevelChecked(kTraceCritical));
        // When debugToggles is false the command must leave the check as it was.
        ServerWindowCommand(kTraceDebug);
        EXPECT_EQ(TraceLevelChecked(kTraceDebug), c.debugChecked != c.debugToggles);
        ServerWindowClose();
    }

    // An unknown level name makes the parse fail with -1, while --version returns 1.
    const char* bad[] = {"VCSVR10", "--trace", "debug,loud"};
    EXPECT_EQ(ServerWindowArgs(3, bad, &o), -1);
    const char* version[] = {"VCSVR10", "--version"};
    EXPECT_EQ(ServerWindowArgs(2, version, &o), 1);
    EXPECT_EQ(ServerVersionText().rfind("Vocantra Server version ", 0), 0u);
}

// While an instance lives, the exit command and the signal are each refused with a Warning line,
// and the close hook does not run.
TEST_F(WindowTest, CloseIsRefusedWhileInstancesLive) {
    open();
    int hookRuns = 0;
    SetServerCloseHook([&] { ++hookRuns; });
    TraceAddInstance(6000);
    ServerWindowCommand(kCmdExit);
    raise(SIGTERM);
    // The signal takes effect only when the loop runs its pending work.
    EXPECT_TRUE(loop.runPending());
    EXPECT_EQ(hookRuns, 0);
    const std::string refused = "****:Warning:Cannot close the server, still clients alive\n";
    EXPECT_EQ(TracePaneText(), "6000:SvrInfo:Create Instance\n" + refused + refused);

    TraceRemoveInstance(6000);
    raise(SIGINT);
    EXPECT_TRUE(loop.runPending());
    // With no instance left, one SIGINT runs the close hook exactly once.
    EXPECT_EQ(hookRuns, 1);

    // Without a hook, an accepted exit sets the loop quitting.
    SetServerCloseHook({});  // without the server's hook the loop quits
    ServerWindowCommand(kCmdExit);
    EXPECT_TRUE(loop.quitting());
}

// The check runs 1000 clock units after the latest start. Started at 0, it is restarted at 999, so
// 1500 is too early and 1999 (999 + 1000) fires it once.
TEST_F(WindowTest, ShutdownTimerAndClose) {
    open();
    int checks = 0;
    SetServerShutdownCheck([&] { ++checks; });
    StartShutdownTimer();
    now = 999;
    loop.runPending();
    EXPECT_EQ(checks, 0);
    StartShutdownTimer();  // restarted: the period begins again
    now = 1500;
    loop.runPending();
    EXPECT_EQ(checks, 0);
    now = 1999;
    loop.runPending();
    EXPECT_EQ(checks, 1);

    // Closing sets the loop quitting and removes the pane, so later trace output has nowhere to
    // go.
    ServerWindowClose();
    EXPECT_TRUE(loop.quitting());
    EXPECT_FALSE(ServerWindowExists());
    TraceOutput("after", kTraceSvrInfo, -1);  // the pane is gone: skipped
    EXPECT_EQ(TracePaneText().find("after"), std::string::npos);
}

// ---- instance log files ----

class LogTest : public WindowTest {
protected:
    // Nothing creates this folder here; the log code must create it, with mode 0700.
    std::string dir() { return env.path("logs/server/trace"); }
    std::string log(const char* name) { return vctest::readFile(dir() + "/" + name); }
};

// A FileSize of zero, non-digits, trailing junk or nothing falls back to 50000. A valid number is
// taken as is, even one above 32 bits.
TEST_F(LogTest, SizeLimitSetting) {
    const struct { const char* value; uint64_t limit; } cases[] = {
        {"0", 50000}, {"abc", 50000}, {"12x", 50000}, {"", 50000}, {"200", 200}, {"99999999999", 99999999999ull},
    };
    setDialog("LogDir", dir());
    for (const auto& c : cases) {
        setDialog("FileSize", c.value);
        LogReadSettings();
        EXPECT_EQ(LogSizeLimit(), c.limit) << c.value;
    }
}

// Each instance gets id.log in LogDir. It starts with a "\nTime : " header that contains "day ".
// Then come that instance's checked-level lines without the pane prefix; Debug lines and lines
// without an instance stay out.
TEST_F(LogTest, InstanceFilesNamesModesAndRotation) {
    setDialog("LogDir", dir());
    open();
    TraceAddInstance(6000);
    TraceOutput("first line", kTraceSvrInfo, 6000);
    TraceOutput("not at this level", kTraceDebug, 6000);
    TraceOutput("no instance", kTraceSvrInfo, -1);
    std::string text = log("6000.log");
    EXPECT_EQ(text.rfind("\nTime : ", 0), 0u) << text;
    EXPECT_NE(text.find("day "), std::string::npos);
    // Searching from index 1 skips the header's leading newline to find the end of the header
    // line.
    EXPECT_EQ(text.substr(text.find('\n', 1) + 1), "Create Instance\nfirst line\n");
    struct stat st;
    ASSERT_EQ(stat((dir() + "/6000.log").c_str(), &st), 0);
    // Log files are created owner read/write only (0600), and the folder owner-only (0700).
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(stat(dir().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // A file at or below the limit goes on at its end.
    TraceRemoveInstance(6000);
    // Re-adding an instance whose file is within the size limit appends to it, so no _Old file
    // appears.
    TraceAddInstance(6000);
    EXPECT_EQ(access((dir() + "/6000_Old.log").c_str(), F_OK), -1);
    EXPECT_NE(log("6000.log").find("first line"), std::string::npos);

    // Past the limit: copied to the old name, the file starts again.
    const std::string big(60000, 'z');
    // LogWrite writes straight to the instance file, and 60000 bytes take it past the default
    // 50000 limit.
    LogWrite(6000, big.c_str());
    TraceRemoveInstance(6000);
    const std::string before = log("6000.log");
    // Because the file is over the limit, adding the instance copies it unchanged to 6000_Old.log
    // and starts 6000.log afresh with a new header.
    TraceAddInstance(6000);
    EXPECT_TRUE(log("6000_Old.log") == before);
    text = log("6000.log");
    EXPECT_EQ(text.rfind("\nTime : ", 0), 0u);
    EXPECT_EQ(text.find('z'), std::string::npos);
    EXPECT_EQ(text.substr(text.find('\n', 1) + 1), "Create Instance\n");
}

// Without a LogDir setting no file is written, but the pane still gets the line.
TEST_F(LogTest, NoLogDirectoryNoFiles) {
    open();
    TraceAddInstance(6002);
    TraceOutput("kept in the pane only", kTraceSvrInfo, 6002);
    EXPECT_EQ(LogDirectory(), "");
    EXPECT_NE(TracePaneText().find("6002:SvrInfo:kept in the pane only"), std::string::npos);
}

// ---- errors and the debug log ----

void setDebug(const char* name, const std::string& data) {
    // The DEBUG key holds Debug (the on switch), Name (the file path) and Level.
    setString(plat::kRegCurrentUser, "SOFTWARE\\H&T\\DEBUG", name, data);
}

// Codes outside the known set, here -42, 0, 7, -100 and -46, are all recorded as -32 with severity
// 1. Known codes keep their own code, severity and text, and the module name is the same for each.
TEST_F(WindowTest, SetErrorRecordsCodesTextsAndSeverities) {
    open();
    ServerWindowCommand(kTraceCritical);
    ServerWindowCommand(kTraceWarning);
    TraceAddInstance(6000);
    CErrorInfo info(6000);
    TtsErrInfo e;
    // Before any SetError the record reads code 0 and severity 0.
    info.GetError(&e);
    EXPECT_EQ(e.code, 0);
    EXPECT_EQ(e.severity, 0);

    const struct { int32_t code, recorded, severity; const char* text; } cases[] = {
        {-42, -32, 1, "Internal system error has been found!"},
        {0, -32, 1, "Internal system error has been found!"},
        {7, -32, 1, "Internal system error has been found!"},
        {-100, -32, 1, "Internal system error has been found!"},
        {-46, -32, 1, "Internal system error has been found!"},
        {-22, -22, 3, "Wrong speech command has been used!"},
        {-1, -1, 2, "Specified file not found!"},
        {-38, -38, 3, "Not enough space !"},
        {-45, -45, 2, "Invalid rule table hande !"},
    };
    for (const auto& c : cases) {
        info.SetError(c.code, kErrModuleInstance);
        info.GetError(&e);
        EXPECT_EQ(e.code, c.recorded) << c.code;
        EXPECT_EQ(e.severity, c.severity) << c.code;
        EXPECT_STREQ(e.message, c.text);
        EXPECT_STREQ(e.module, "TTS Instance");
    }
    const std::string pane = TracePaneText();
    EXPECT_NE(pane.find("6000:Critical:Internal system error has been found!\n"), std::string::npos);
    EXPECT_NE(pane.find("6000:Warning:Wrong speech command has been used!\n"), std::string::npos);
    // The internal error appears at Critical and -22 at Warning, but no Minor line appears because
    // that level is left unchecked.
    EXPECT_EQ(pane.find("6000:Minor:"), std::string::npos);  // Minor is not checked

    // A 50-character module name comes back cut to 31 characters.
    info.SetError(-4, std::string(50, 'm').c_str());
    info.GetError(&e);
    EXPECT_EQ(strlen(e.module), 31u);
}

// With Level 4 the -22 error writes nothing. With 5 it writes its text, "(5)" and the module name.
TEST_F(WindowTest, DebugLogLevels) {
    const std::string file = env.path("debug.log");
    setDebug("Debug", "ON");
    setDebug("Name", file);
    const struct { const char* level; const char* expect; } cases[] = {
        {"4", ""},
        {"5", "Wrong speech command has been used! (5) : TTS Instance\n"},
    };
    for (const auto& c : cases) {
        setDebug("Level", c.level);
        DebugLogOpen();
        CErrorInfo(6000).SetError(-22, kErrModuleInstance);
        DebugLogClose();
        EXPECT_EQ(vctest::readFile(file), c.expect) << c.level;
    }
    // Debug must be exactly "ON". With "on" nothing is written and the file is not emptied, so the
    // previous case's line remains.
    setDebug("Debug", "on");  // only "ON" enables it
    DebugLogOpen();
    CErrorInfo(6000).SetError(-22, kErrModuleInstance);
    DebugLogClose();
    EXPECT_EQ(vctest::readFile(file), cases[1].expect);
}

// The debug log name is a symbolic link, and writing must leave the file it points to untouched.
TEST_F(WindowTest, DebugLogNeverFollowsALink) {
    const std::string target = env.path("target.txt");
    const std::string link = env.path("debug.log");
    vctest::writeFile(target, "keep");
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    setDebug("Debug", "ON");
    setDebug("Level", "5");
    setDebug("Name", link);
    DebugLogOpen();
    DebugLogWrite(5, "message", "module");
    DebugLogClose();
    EXPECT_EQ(vctest::readFile(target), "keep");
}

// Root's logs where another user can put things: through that user's link
// to a root-only folder or file, anywhere on the path, nothing is made,
// emptied or written; nor into a FIFO, a file of that user's, or another
// name of root's file. Each refusal is traced.
TEST_F(WindowTest, NoLogThroughWhatAnotherUserPlanted) {
    // Only root can change the owner of the links to user 65534.
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give links to another user";
    const std::string rootOnly = env.path("rootonly"), sticky = env.path("sticky");
    ASSERT_EQ(mkdir(rootOnly.c_str(), 0700), 0);
    ASSERT_EQ(mkdir(sticky.c_str(), 0700), 0);
    // The sticky, world-writable folder is where any user could place names.
    ASSERT_EQ(chmod(sticky.c_str(), 01777), 0);
    for (const char* name : {"6000.log", "debug.log"}) {
        vctest::writeFile(rootOnly + "/" + name, "secret");
        ASSERT_EQ(chmod((rootOnly + "/" + name).c_str(), 0600), 0);
    }
    // lchown changes the owner of the link itself, not of the file it points to.
    auto theirs = [](const std::string& to, const std::string& link) {
        ASSERT_EQ(symlink(to.c_str(), link.c_str()), 0);
        ASSERT_EQ(lchown(link.c_str(), 65534, 65534), 0);
    };
    // The log folder path and the debug log name become links owned by user 65534 that lead into
    // the root-only folder.
    theirs(rootOnly, sticky + "/logs");
    theirs(rootOnly + "/debug.log", sticky + "/debug.log");
    // In a folder of root's own: a FIFO, a file of that user's, and a
    // second name of root's file.
    const std::string plain = sticky + "/plain";
    ASSERT_EQ(mkdir(plain.c_str(), 0700), 0);
    ASSERT_EQ(mkfifo((plain + "/6000.log").c_str(), 0600), 0);
    vctest::writeFile(plain + "/6001.log", "theirs");
    ASSERT_EQ(chown((plain + "/6001.log").c_str(), 65534, 65534), 0);
    ASSERT_EQ(link((rootOnly + "/6000.log").c_str(), (plain + "/6002.log").c_str()), 0);

    // Major is checked so that the refusal messages reach the pane.
    ServerWindowOptions traced;
    traced.levelsGiven = true;
    traced.levels = TraceLevelMask(kTraceMajor) | TraceLevelMask(kTraceSvrInfo);
    open(false, traced);
    // The folders tried are the link itself, a folder below it that would have to be created, and
    // plain.
    for (const std::string& dir : {sticky + "/logs", sticky + "/logs/new/deeper", plain}) {
        SCOPED_TRACE(dir);
        setDialog("LogDir", dir);
        LogReadSettings();
        for (int32_t id : {6000, 6001, 6002}) {
            TraceAddInstance(id);
            TraceOutput("a line", kTraceSvrInfo, id);
            LogWrite(id, "another line");
            TraceRemoveInstance(id);
        }
    }
    for (const std::string& name : {sticky + "/debug.log", sticky + "/logs/debug.log", plain + "/6000.log"}) {
        SCOPED_TRACE(name);
        setDebug("Debug", "ON");
        setDebug("Level", "5");
        setDebug("Name", name);
        DebugLogOpen();
        DebugLogWrite(5, "message", "module");
        DebugLogClose();
    }
    // The root-only files keep "secret" and the folder still holds just its two entries; the other
    // user's file and the FIFO are unchanged.
    for (const char* name : {"6000.log", "debug.log"}) EXPECT_EQ(vctest::readFile(rootOnly + "/" + name), "secret") << name;
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(rootOnly), {}), 2);
    EXPECT_EQ(vctest::readFile(plain + "/6001.log"), "theirs");
    struct stat st {};
    ASSERT_EQ(lstat((plain + "/6000.log").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    const std::string pane = TracePaneText();
    // Each refusal names the path and the reason.
    EXPECT_NE(pane.find("Major:Log folder " + sticky + "/logs not used: the symbolic link " + sticky +
                        "/logs belongs to user 65534: not followed"),
              std::string::npos)
        << pane;
    EXPECT_NE(pane.find("Major:Log file not written: " + sticky + "/debug.log: the symbolic link"), std::string::npos);
    EXPECT_NE(pane.find(plain + "/6001.log: belongs to user 65534"), std::string::npos) << pane;
    EXPECT_NE(pane.find(plain + "/6000.log: not a regular file"), std::string::npos) << pane;
    EXPECT_NE(pane.find(plain + "/6002.log: has 2 names"), std::string::npos) << pane;

    // Root's own link leads where it says (6000.log there has a second
    // name, so a new instance's file shows it).
    ASSERT_EQ(lchown((sticky + "/logs").c_str(), 0, 0), 0);
    setDialog("LogDir", sticky + "/logs");
    LogReadSettings();
    TraceAddInstance(6001);
    TraceRemoveInstance(6001);
    EXPECT_NE(vctest::readFile(rootOnly + "/6001.log").find("Create Instance"), std::string::npos);
    // Clearing LogDir and re-reading it stops later tests from writing here.
    setDialog("LogDir", "");
    LogReadSettings();
}

}  // namespace
