// Starting and reaching the real server: one registry per server, many
// clients starting at once, no files left behind, and the server's own
// --status and --stop.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "mgr_test.h"
#include "vctts.h"

using namespace mgrtest;

namespace {

// The files of the runtime folder.
std::vector<std::string> runtimeFiles(const std::string& dir) {
    std::vector<std::string> files;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") files.push_back(e->d_name);
        closedir(d);
    }
    return files;
}

// Waits (bounded) until the server holding the lock has ended.
bool serverEnded(const vctest::TestEnv& env) {
    const std::string lock = env.runtime() + "/VCSVR10.lock";
    auto freed = std::async(std::launch::async, [lock] {
        const int fd = open(lock.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return true;  // gone with its server
        const bool ok = flock(fd, LOCK_EX) == 0;
        close(fd);
        return ok;
    });
    if (freed.wait_for(std::chrono::seconds(120)) != std::future_status::ready) {
        endStartedServer();
        return false;
    }
    return freed.get();
}

// Runs a program with its standard output and error in one string.
int runProgram(const std::vector<std::string>& args, std::string* out) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], 1);
        dup2(fds[1], 2);
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(fds[1]);
    char buf[512];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) out->append(buf, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

struct KitStart : ::testing::Test {
    vctest::TestEnv env;
    void registerEnglish() {
        for (const char* module : {"VCENUC10", "VCENUG10", "VCENUT10", "VCDCT10", "VCENU1F1"}) registerModule(module);
        setServerCommand(std::string(VC_BIN_DIR) + "/VCSVR10");
    }
    void TearDown() override {
        setenv("VC_REGISTRY", env.registry().c_str(), 1);
        endStartedServer();
    }
};

// A server that would serve nothing is never published: the empty registry
// fails with its name, and the good one that follows works at once.
TEST_F(KitStart, AnEmptyRegistryFailsClearlyAndAGoodOneThenWorksAtOnce) {
    registerEnglish();
    const std::string empty = env.path("empty.reg");
    vctest::writeFile(empty, "Windows Registry Editor Version 5.00\r\n\r\n");
    for (const std::string& registry : {empty, env.path("missing.reg")}) {
        SCOPED_TRACE(registry);
        setenv("VC_REGISTRY", registry.c_str(), 1);
        int32_t h = 0;
        TtsSysInfo info{};
        testing::internal::CaptureStderr();
        EXPECT_EQ(TtsInitialize(&h, 0, &info), TTS_ERR_NO_SERVER);
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_NE(said.find(registry), std::string::npos) << said;
        EXPECT_EQ(plat::findProcess("VCSVR10"), 0);
    }
    setenv("VC_REGISTRY", env.registry().c_str(), 1);
    int32_t h = 0;
    TtsSysInfo info{};
    ASSERT_EQ(TtsInitialize(&h, 0, &info), 0);
    EXPECT_GT(info.engineCount, 0);
    EXPECT_EQ(TtsUninitialize(h), 0);
}

// A client of another registry is told both files and served nothing; the
// server's own --status names its registry and --stop ends it.
TEST_F(KitStart, OneServerServesOneRegistryAndStopsOnRequest) {
    registerEnglish();
    int32_t h = 0;
    TtsSysInfo info{};
    ASSERT_EQ(TtsInitialize(&h, 0, &info), 0);
    const std::string other = env.path("other.reg");
    vctest::writeFile(other, vctest::readFile(env.registry()));
    setenv("VC_REGISTRY", other.c_str(), 1);
    int32_t second = 0;
    testing::internal::CaptureStderr();
    EXPECT_EQ(TtsInitialize(&second, 0, &info), TTS_ERR_NO_SERVER);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find(env.registry()), std::string::npos) << said;
    EXPECT_NE(said.find(other), std::string::npos) << said;
    EXPECT_NE(said.find("VCSVR10 --stop"), std::string::npos) << said;
    setenv("VC_REGISTRY", env.registry().c_str(), 1);

    const std::string server = std::string(VC_BIN_DIR) + "/VCSVR10";
    std::string out;
    EXPECT_EQ(runProgram({server, "--status"}, &out), 0);
    EXPECT_NE(out.find(env.registry()), std::string::npos) << out;
    // Refused while an instance lives; done once it has closed.
    out.clear();
    EXPECT_EQ(runProgram({server, "--stop"}, &out), 1);
    EXPECT_NE(out.find("clients still hold instances"), std::string::npos) << out;
    EXPECT_EQ(TtsUninitialize(h), 0);
    out.clear();
    EXPECT_EQ(runProgram({server, "--stop"}, &out), 0) << out;
    EXPECT_TRUE(serverEnded(env));
    out.clear();
    EXPECT_EQ(runProgram({server, "--status"}, &out), 1);
    EXPECT_NE(out.find("no speech server runs"), std::string::npos) << out;
}

// Reads one line (without its end) from a descriptor.
std::string readLine(int fd) {
    std::string line;
    char c;
    while (read(fd, &c, 1) == 1 && c != '\n') line.push_back(c);
    return line;
}

// Everything left on a descriptor, which is then closed.
std::string readAll(int fd) {
    std::string said;
    char buf[256];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) said.append(buf, static_cast<size_t>(n));
    close(fd);
    return said;
}

// 64 clients start together and hold their instances until all have tried:
// every one binds (one server is started for them), the machine's limit of
// 63 instances refuses exactly one of them with -32 and a line that says
// why, the others generate, and the runtime folder is empty once they and
// the server have ended.
TEST_F(KitStart, SixtyFourClientsAtOnceBindAndTheOneOverTheLimitIsToldWhy) {
    registerEnglish();
    constexpr int kClients = TTS_MAX_INSTANCES + 1;
    int go[2], hold[2];
    ASSERT_EQ(pipe2(go, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(hold, O_CLOEXEC), 0);
    struct Client {
        pid_t pid;
        int out;
    };
    std::vector<Client> clients;
    const std::string program = testProgram("vcmgr_generator");
    for (int i = 0; i < kClients; ++i) {
        int out[2];
        ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
        const pid_t pid = fork();
        if (pid == 0) {
            dup2(go[0], 0);
            dup2(hold[0], 3);
            dup2(out[1], 1);
            dup2(out[1], 2);
            execl(program.c_str(), program.c_str(), "--hold", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(out[1]);
        clients.push_back({pid, out[0]});
    }
    close(go[0]);
    close(hold[0]);
    close(go[1]);  // all of them start now
    // Each says how its TtsInitialize went and then holds its instance; a
    // line on standard error may come first.
    std::vector<std::string> inits, before;
    for (const Client& c : clients) {
        std::string line, earlier;
        while ((line = readLine(c.out)).rfind("init ", 0) != 0 && !line.empty()) earlier += line + "\n";
        inits.push_back(line);
        before.push_back(earlier);
    }
    close(hold[1]);  // now they generate and end
    int granted = 0, refused = 0;
    for (size_t i = 0; i < clients.size(); ++i) {
        const std::string said = before[i] + readAll(clients[i].out);
        int status = 0;
        waitpid(clients[i].pid, &status, 0);
        const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
        if (inits[i] == "init 0") {
            ++granted;
            EXPECT_EQ(code, 0) << "client " << clients[i].pid << ": " << said;
        } else if (inits[i] == "init -32") {
            ++refused;
            EXPECT_NE(said.find("63 speech instances are open on this machine"), std::string::npos) << said;
        } else {
            ADD_FAILURE() << "client " << clients[i].pid << ": " << inits[i] << said;
        }
    }
    EXPECT_EQ(granted, TTS_MAX_INSTANCES);
    EXPECT_EQ(refused, 1);
    ASSERT_TRUE(serverEnded(env));
    // What stays is the machine's fixed set of named objects (semaphores,
    // mutexes, events, shared memory); nothing of a process: no lock file,
    // no socket.
    for (const std::string& f : runtimeFiles(env.runtime())) {
        bool named = false;
        for (const char* kind : {"sem-", "mutex-", "event-", "shm-"}) named = named || f.rfind(kind, 0) == 0;
        EXPECT_TRUE(named) << f << " was left";
    }
}

// Runs vcmgr_generator at once (no hold) and gives back what it said.
std::string runGenerator() {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return "pipe failed";
    const std::string program = testProgram("vcmgr_generator");
    const pid_t pid = fork();
    if (pid == 0) {
        const int none = open("/dev/null", O_RDONLY);
        dup2(none, 0);
        dup2(out[1], 1);
        dup2(out[1], 2);
        execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(out[1]);
    const std::string said = readAll(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return said;
}

// The bytes of the whole speech of a text, as vcmgr_generator makes them.
long wholeSpeech(int32_t h, const char* text) {
    std::vector<char> pcm(64000);
    int32_t bytes = 0, last = 0;
    const int32_t capacity = static_cast<int32_t>(pcm.size());
    int32_t r = TtsGenPcmBuf(h, text, static_cast<int32_t>(std::strlen(text)), 0, 0, capacity, pcm.data(), &bytes, &last);
    long total = 0;
    while (r == 0) {
        total += bytes;
        r = TtsGenNextPcmBuf(h, capacity, pcm.data(), 0, &bytes, &last);
    }
    EXPECT_EQ(r, TTS_ERR_END_OF_PCM);
    EXPECT_EQ(TtsStopSpeech(h, 0), 0);
    return total;
}

// How many texts the generating thread below speaks; raise it by hand for
// a longer run (some 10 s found the fault every time).
constexpr int kStressTexts = 12;

// One thread of a client generates buffer after buffer while another
// thread of it selects engines on the same instance, back and forth, and a
// third converts text through the engine: each call is served or refused
// as busy, the server lives, and a client in another process, meanwhile
// and after, gets its whole speech.
TEST_F(KitStart, TwoThreadsOnOneInstanceCannotTakeTheServerDown) {
    registerEnglish();
    // A second engine, so that a selection replaces the first one.
    std::string second;
    for (const char* code : {"ITI", "SWS", "FRF", "SPE", "DUB"}) {
        const std::string c = code;
        std::string lower = c;
        for (char& l : lower) l = static_cast<char>(l - 'A' + 'a');
        bool built = true;
        for (const std::string& f : {"VC" + c + "C10.so", "VC" + c + "T10.so", "VC" + c + "G10.so",
                                     "VC" + c + "1F1.so", "ini/" + lower + "11.ini"})
            built = built && std::ifstream(std::string(VC_BIN_DIR) + "/" + f).good();
        if (built) {
            second = c;
            break;
        }
    }
    if (second.empty()) GTEST_SKIP() << "no second voiced language was built";
    for (const std::string& m : {"VC" + second + "C10", "VC" + second + "T10", "VC" + second + "G10",
                                 "VC" + second + "1F1"})
        registerModule(m);
    int32_t h = 0;
    TtsSysInfo info{};
    ASSERT_EQ(TtsInitialize(&h, 0, &info), 0);
    ASSERT_GE(info.engineCount, 2);
    ASSERT_EQ(TtsSelectEngine(h, 1, 0), 0);
    const long hi = wholeSpeech(h, "Hi.");
    ASSERT_GT(hi, 0);
    const std::string whole = "init 0\nok " + std::to_string(hi) + "\n";

    std::atomic<bool> done{false};
    std::mutex lock;
    std::set<int32_t> generating, selecting;  // the codes seen
    std::thread generator([&] {
        const char text[] = "Hello world. This is a test of two threads.";
        std::vector<char> pcm(8000);
        for (int i = 0; i < kStressTexts; ++i) {
            int32_t bytes = 0, last = 0;
            int32_t r = TtsGenPcmBuf(h, text, sizeof text - 1, 0, 0, 8000, pcm.data(), &bytes, &last);
            while (r == 0) r = TtsGenNextPcmBuf(h, 8000, pcm.data(), 0, &bytes, &last);
            const int32_t stop = TtsStopSpeech(h, 0);
            std::lock_guard<std::mutex> g(lock);
            generating.insert(r);
            generating.insert(stop);
        }
    });
    std::thread selector([&] {
        for (int32_t engine = 2; !done; engine = 3 - engine) {
            const int32_t r = TtsSelectEngine(h, engine, 0);
            std::lock_guard<std::mutex> g(lock);
            selecting.insert(r);
        }
    });
    // A third thread converts text through whichever engine is selected.
    std::set<int32_t> converting;
    std::thread converter([&] {
        const std::u16string text = u"Hello world.";
        std::vector<char> out(text.size() * 2 + 1);
        std::vector<TtsSegNode> nodes(52 + text.size());
        while (!done) {
            for (size_t i = 0; i + 1 < nodes.size(); ++i) nodes[i].next = &nodes[i + 1];
            TtsSegList list{};
            list.first = nodes.data();
            TtsConvRequest request{};
            request.field[0].ptr = const_cast<char16_t*>(text.data());
            request.field[1].value = static_cast<int32_t>(text.size());
            request.field[2].ptr = out.data();
            request.field[4].ptr = &list;
            const int32_t r = TtsConvString(h, &request, TTS_CONV_TO_ENGINE);
            std::lock_guard<std::mutex> g(lock);
            converting.insert(r);
        }
    });
    EXPECT_EQ(runGenerator(), whole) << "a bystander meanwhile";
    generator.join();
    done = true;
    selector.join();
    converter.join();

    for (int32_t r : generating)
        EXPECT_TRUE(r == 0 || r == TTS_ERR_END_OF_PCM || r == TTS_ERR_NOT_IN_STATUS) << "generating: " << r;
    for (int32_t r : selecting) EXPECT_TRUE(r == 0 || r == TTS_ERR_NOT_IN_STATUS) << "selecting: " << r;
    for (int32_t r : converting) EXPECT_EQ(r, 0) << "converting";
    EXPECT_TRUE(selecting.count(0)) << "no selection was ever served";
    EXPECT_EQ(runGenerator(), whole) << "a bystander after";
    ASSERT_EQ(TtsSelectEngine(h, 1, 0), 0);
    EXPECT_EQ(wholeSpeech(h, "Hi."), hi);
    EXPECT_EQ(TtsUninitialize(h), 0);
}

// The server runs with its starter's rights: a program that another user
// can change is not started, and the starter is told which file it was.
TEST_F(KitStart, AServerProgramAnotherUserCanChangeIsNotStarted) {
    registerEnglish();
    const std::string copy = env.path("VCSVR10");
    std::filesystem::copy_file(std::string(VC_BIN_DIR) + "/VCSVR10", copy);
    ASSERT_EQ(chmod(copy.c_str(), 0777), 0);
    setServerCommand(copy);
    int32_t h = 0;
    TtsSysInfo info{};
    testing::internal::CaptureStderr();
    EXPECT_EQ(TtsInitialize(&h, 0, &info), TTS_ERR_NO_SERVER);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find(copy + ": not started: it can be written by every user"), std::string::npos) << said;
    EXPECT_EQ(plat::findProcess("VCSVR10"), 0);
}

// Root saving a dictionary through the server into a path on which another
// user has a link (a link to a root-only folder in a sticky folder, a link
// to root's file in that user's own folder) writes nothing through it,
// whatever the kernel's link rules.
TEST_F(KitStart, RootsDictionarySaveFollowsNoLinkOfAnotherUser) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give links to another user";
    registerEnglish();
    const std::string rootOnly = env.path("rootonly"), victim = rootOnly + "/t.dic";
    ASSERT_EQ(mkdir(rootOnly.c_str(), 0700), 0);
    vctest::writeFile(victim, "secret");
    ASSERT_EQ(chmod(victim.c_str(), 0600), 0);
    const std::string sticky = env.path("sticky"), theirs = env.path("theirs");
    ASSERT_EQ(mkdir(sticky.c_str(), 0700), 0);
    ASSERT_EQ(chmod(sticky.c_str(), 01777), 0);
    ASSERT_EQ(mkdir(theirs.c_str(), 0755), 0);
    ASSERT_EQ(chown(theirs.c_str(), 65534, 65534), 0);
    for (const auto& [link, to] : {std::pair{sticky + "/dl", rootOnly}, std::pair{theirs + "/t.dic", victim}}) {
        ASSERT_EQ(symlink(to.c_str(), link.c_str()), 0);
        ASSERT_EQ(lchown(link.c_str(), 65534, 65534), 0);
    }
    const std::string source = env.path("words.txt");
    vctest::writeFile(source, "[Header]\nDictionary Name=Words\nLanguage=English\n[Data]\nzorblat /+'bu.bu\n");
    int32_t h = 0;
    TtsSysInfo info{};
    ASSERT_EQ(TtsInitialize(&h, 0, &info), 0);
    ASSERT_EQ(TtsSelectEngine(h, 1, 0), 0);
    const std::string compiled = env.path("words.dic");
    ASSERT_EQ(TtsGenUsrDict(h, source.c_str(), 1, compiled.c_str()), 0);
    int32_t dict = 0;
    ASSERT_EQ(TtsLoadUsrDict(h, &dict, compiled.c_str()), 0);
    for (const std::string& path : {sticky + "/dl/t.dic", theirs + "/t.dic"})
        EXPECT_NE(TtsSaveUsrDict(h, dict, path.c_str()), 0) << path;
    EXPECT_EQ(vctest::readFile(victim), "secret");
    EXPECT_EQ(runtimeFiles(rootOnly), std::vector<std::string>{"t.dic"});
    // A folder of root's own takes the save.
    EXPECT_EQ(TtsSaveUsrDict(h, dict, env.path("mine.dic").c_str()), 0);
    EXPECT_EQ(TtsUninitialize(h), 0);
}

}  // namespace
