/*
 * Tests the plat process helpers. These are splitCommandLine's quoting rules and spawnDetached,
 * which starts an absolute, unchangeable program in its own session with only descriptors 0 to 2.
 * They also include reapProcess with its time-out, and ProcessLock with findProcess and
 * sweepProcessLocks, which find holders by lock file. The spawnprobe helper writes what it saw
 * into a report file that the tests compare.
 */
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <vector>

#include "fork_child.h"
#include "platform/process.h"
#include "vc_test_env.h"

namespace {

using Tell = std::function<void(char)>;
// The absolute path of the probe program; its first argument, such as report or detach, picks what
// it does.
const std::string kProbe = std::string(VC_TEST_DIR) + "/spawnprobe";

TEST(SplitCommandLine, BlanksSeparateQuotesGroupNothingElseIsSpecial) {
    struct Case {
        const char* line;
        std::vector<std::string> args;
    } cases[] = {
        {"/bin/prog", {"/bin/prog"}},
        {"  /bin/prog \t a   b ", {"/bin/prog", "a", "b"}},
        {"\"/opt/my kit/prog\" \"two words\"", {"/opt/my kit/prog", "two words"}},
        {"/p a\"b c\"d \"\"", {"/p", "ab cd", ""}},
        {"/p ; $(id) `id` > out $HOME * 'x y'", {"/p", ";", "$(id)", "`id`", ">", "out", "$HOME", "*", "'x", "y'"}},
        {"", {}},
    };
    // Only blanks and tabs separate words and only double quotes group them. Shell characters such
    // as ;, $(...), backquotes, > and single quotes come through as plain text. A quoted part
    // joins the unquoted text around it, so a"b c"d gives "ab cd", and "" gives one empty
    // argument.
    for (const Case& c : cases) {
        std::vector<std::string> args;
        EXPECT_TRUE(plat::splitCommandLine(c.line, args)) << c.line;
        EXPECT_EQ(args, c.args) << c.line;
    }
    std::vector<std::string> args;
    std::string why;
    // An unmatched double quote makes the split fail, and the reason is written through the
    // optional third argument.
    EXPECT_FALSE(plat::splitCommandLine("/p \"open", args, &why));
    EXPECT_NE(why.find("unmatched quote"), std::string::npos);
}

TEST(SpawnDetached, StartsInItsOwnSessionWithArgumentsWholeAndNothingInherited) {
    vctest::TestEnv env;
    // a descriptor the starter forgot to mark close-on-exec
    int leak = open("/dev/null", O_RDONLY);
    ASSERT_GE(leak, 3);
    std::string report = env.path("report");
    std::string why;
    // The line mixes a quoted program, quoted words and shell syntax. The report must list each
    // part as one literal argument. File x must not appear, which shows that no shell ran the
    // $(touch ...) part.
    pid_t pid = plat::spawnDetached(
        "\"" + kProbe + "\" report \"" + report + "\" \"two words\" ; $(touch " + env.path("x") + ") > plain", &why);
    close(leak);
    ASSERT_GT(pid, 0) << why;
    int code = -1;
    ASSERT_TRUE(plat::reapProcess(pid, 60000, &code));
    EXPECT_EQ(code, 0);
    // The probe lists the arguments that follow report and its path, then session, tty and open
    // descriptors; session:1 and tty:0 are the expected lines for a start in its own session.
    EXPECT_EQ(vctest::readFile(report),
              "arg:two words\narg:;\narg:$(touch\narg:" + env.path("x") + ")\narg:>\narg:plain\n"
              "session:1\ntty:0\nfds:0,1,2\n");
    EXPECT_NE(access(env.path("x").c_str(), F_OK), 0);
}

TEST(SpawnDetached, RefusesWhatItCannotStartWithAClearError) {
    vctest::TestEnv env;
    struct Case {
        std::string line, message;
    } cases[] = {
        {"spawnprobe report x", "absolute path"},
        {"./spawnprobe", "absolute path"},
        {"", "no program"},
        {"\"" + kProbe + " report", "unmatched quote"},
        {env.path("missing") + " a", "No such file"},
    };
    std::vector<Case> more(std::begin(cases), std::end(cases));
    // A program that another user can change is not run with our rights.
    auto probeCopy = [&](const std::string& name, mode_t mode) {
        const std::string p = env.path(name);
        std::filesystem::copy_file(kProbe, p);
        chmod(p.c_str(), mode);
        return p;
    };
    const std::string everyones = probeCopy("everyones", 0777);
    // A 0777 copy can be written by every user, so it must be refused before running, with the
    // path at the start of the message.
    more.push_back({everyones + " report x", everyones + ": not started: it can be written by every user"});
    // Only root can hand the copy to another owner, so that case runs only as root.
    if (geteuid() == 0) {
        const std::string theirs = probeCopy("theirs", 0755);
        ASSERT_EQ(chown(theirs.c_str(), 65534, 65534), 0);
        more.push_back({theirs, theirs + ": not started: it belongs to user 65534"});
    }
    for (const Case& c : more) {
        std::string why;
        EXPECT_EQ(plat::spawnDetached(c.line, &why), -1) << c.line;
        EXPECT_NE(why.find(c.message), std::string::npos) << c.line << ": " << why;
    }
}

TEST(SpawnDetached, ASelfDetachingProgramLeavesNoZombieAndIsFoundByItsLock) {
    vctest::TestEnv env;
    // Orphans come back to this process, so the test can end the one it made.
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    EXPECT_EQ(plat::findProcess("VCSVR10"), 0);
    std::string why;
    pid_t first = plat::spawnDetached(kProbe + " detach VCSVR10", &why);
    ASSERT_GT(first, 0) << why;
    int code = -1;
    // The probe's first process exits after detaching; reaping it with code 0 leaves no zombie,
    // and kill(first, 0) failing with ESRCH confirms this.
    ASSERT_TRUE(plat::reapProcess(first, 60000, &code));
    EXPECT_EQ(code, 0);
    EXPECT_EQ(kill(first, 0), -1);  // reaped: not even a zombie
    EXPECT_EQ(errno, ESRCH);
    // The detached server is found through the lock it holds under VCSVR10, and it is a different
    // process from the one started.
    pid_t server = plat::findProcess("VCSVR10");
    ASSERT_GT(server, 0);
    EXPECT_NE(server, first);
    kill(server, SIGKILL);
    // reapProcess can wait on the server only because the subreaper setting made this process its
    // parent; once the server is reaped, its lock no longer counts.
    EXPECT_TRUE(plat::reapProcess(server, 60000, &code));
    EXPECT_EQ(plat::findProcess("VCSVR10"), 0);
    // Turns the subreaper setting back off so later tests in this process do not inherit orphans.
    prctl(PR_SET_CHILD_SUBREAPER, 0);
}

TEST(ReapProcess, ATimeOutEndsTheWait) {
    vctest::Child sleeper([](const Tell&) -> int { vctest::pauseForever(); });
    // The sleeper never exits, so a 10 ms wait returns false.
    EXPECT_FALSE(plat::reapProcess(sleeper.pid(), 10));
}

TEST(ProcessLock, OneHolderFoundWhileAliveAndNotOnceKilled) {
    vctest::TestEnv env;
    vctest::Child holder([](const Tell& tell) -> int {
        plat::ProcessLock lock("VCSVR10");
        tell(lock.held() ? 'y' : 'n');
        vctest::pauseForever();
    });
    ASSERT_EQ(holder.heard(), 'y');
    EXPECT_EQ(plat::findProcess("VCSVR10"), holder.pid());
    EXPECT_EQ(plat::findProcess("OTHER"), 0);
    // A lock under the same name taken while the child holds it is not held, and its error names
    // the holder's pid.
    plat::ProcessLock second("VCSVR10");
    EXPECT_FALSE(second.held());
    EXPECT_NE(second.error().find("held by process " + std::to_string(holder.pid())), std::string::npos)
        << second.error();
    holder.kill();
    // its file stays, with its pid in it, but counts as no holder
    EXPECT_EQ(plat::findProcess("VCSVR10"), 0);
    // After the kill, the same name can be locked again at once, and findProcess then reports this
    // process.
    plat::ProcessLock third("VCSVR10");
    EXPECT_TRUE(third.held()) << third.error();
    EXPECT_EQ(plat::findProcess("VCSVR10"), getpid());
}

// Lock files go with their holders: at once when the holder ends, and by
// a sweep when it crashed; a live holder's file and note stay.
TEST(ProcessLock, FilesGoWithTheirHoldersAndStaleOnesAreSwept) {
    vctest::TestEnv env;
    // Lock files are found in env.runtime() under the name plus ".lock".
    auto exists = [&](const std::string& name) { return access((env.runtime() + "/" + name).c_str(), F_OK) == 0; };
    {
        plat::ProcessLock lock("TtsClient.self");
        ASSERT_TRUE(lock.held()) << lock.error();
        EXPECT_TRUE(lock.setNote("/some/registry.reg"));
        std::string note;
        EXPECT_EQ(plat::findProcess("TtsClient.self", &note), getpid());
        EXPECT_EQ(note, "/some/registry.reg");
        // A note must stay on one line; a note with a newline in it is refused.
        EXPECT_FALSE(lock.setNote("two\nlines"));
    }
    // Leaving the scope destroys the lock, and its file goes with it.
    EXPECT_FALSE(exists("TtsClient.self.lock"));

    vctest::Child crashed([](const Tell& tell) -> int {
        plat::ProcessLock lock("TtsClient.crashed");
        tell(lock.held() ? 'y' : 'n');
        vctest::pauseForever();
    });
    vctest::Child live([](const Tell& tell) -> int {
        plat::ProcessLock lock("TtsClient.live");
        tell(lock.held() ? 'y' : 'n');
        vctest::pauseForever();
    });
    ASSERT_EQ(crashed.heard(), 'y');
    ASSERT_EQ(live.heard(), 'y');
    crashed.kill();
    plat::ProcessLock other("Other");
    ASSERT_TRUE(exists("TtsClient.crashed.lock"));
    // The sweep looks only at names beginning with the prefix. It removes the crashed child's
    // file, giving a count of 1, and keeps the live child's file and Other.lock, which is outside
    // the prefix.
    EXPECT_EQ(plat::sweepProcessLocks("TtsClient."), 1);
    EXPECT_FALSE(exists("TtsClient.crashed.lock"));
    EXPECT_TRUE(exists("TtsClient.live.lock"));
    EXPECT_TRUE(exists("Other.lock"));
    EXPECT_EQ(plat::findProcess("TtsClient.live"), live.pid());
    // A lock taken again after a sweep is a real one.
    plat::ProcessLock again("TtsClient.crashed");
    EXPECT_TRUE(again.held()) << again.error();
    // With the new lock held, nothing under the prefix is stale, so a second sweep removes 0.
    EXPECT_EQ(plat::sweepProcessLocks("TtsClient."), 0);
    EXPECT_EQ(plat::findProcess("TtsClient.crashed"), getpid());
}

}  // namespace
