#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/registry.h"
#include "vc_test_env.h"

using namespace plat;

namespace {

RegKey create(const std::string& path) {
    RegKey k = 0;
    EXPECT_EQ(regCreateKey(kRegLocalMachine, path, &k), kRegOk);
    return k;
}

std::string getString(RegKey k, const char* name) {
    std::string v;
    EXPECT_EQ(regGetString(k, name, &v), kRegOk) << name;
    return v;
}

TEST(Registry, WritesTheExportFormatAndReadsItBack) {
    vctest::TestEnv env;
    RegKey k = create("SOFTWARE\\H&T\\TTS\\VOCANTRA\\v1.0\\Core");
    EXPECT_EQ(regSetString(k, "Path", "C:\\dir \"quoted\""), kRegOk);
    EXPECT_EQ(regSetDword(k, "Size", 30), kRegOk);
    EXPECT_EQ(regSetString(k, "", "default"), kRegOk);
    EXPECT_EQ(regSetValue(k, "Bin", kRegBinary, "\x01\xff", 2), kRegOk);
    regCloseKey(k);
    EXPECT_EQ(vctest::readFile(env.registry()),
              "Windows Registry Editor Version 5.00\n\n"
              "[HKEY_LOCAL_MACHINE\\SOFTWARE]\n\n"
              "[HKEY_LOCAL_MACHINE\\SOFTWARE\\H&T]\n\n"
              "[HKEY_LOCAL_MACHINE\\SOFTWARE\\H&T\\TTS]\n\n"
              "[HKEY_LOCAL_MACHINE\\SOFTWARE\\H&T\\TTS\\VOCANTRA]\n\n"
              "[HKEY_LOCAL_MACHINE\\SOFTWARE\\H&T\\TTS\\VOCANTRA\\v1.0]\n\n"
              "[HKEY_LOCAL_MACHINE\\SOFTWARE\\H&T\\TTS\\VOCANTRA\\v1.0\\Core]\n"
              "\"Path\"=\"C:\\\\dir \\\"quoted\\\"\"\n"
              "\"Size\"=dword:0000001e\n"
              "@=\"default\"\n"
              "\"Bin\"=hex:01,ff\n");

    // Names compare without regard to case: one key, one value.
    RegKey same = 0;
    ASSERT_EQ(regOpenKey(kRegLocalMachine, "software\\h&t\\tts\\Vocantra\\V1.0\\CORE", &same), kRegOk);
    EXPECT_EQ(getString(same, "PATH"), "C:\\dir \"quoted\"");
    uint32_t size = 0;
    EXPECT_EQ(regGetDword(same, "size", &size), kRegOk);
    EXPECT_EQ(size, 30u);
    EXPECT_EQ(getString(same, nullptr), "default");
    regCloseKey(same);
}

TEST(Registry, ParsesHandWrittenFiles) {
    vctest::TestEnv env;
    vctest::writeFile(env.registry(),
                      "Windows Registry Editor Version 5.00\r\n\r\n"
                      "; a comment\r\n"
                      "[HKEY_LOCAL_MACHINE\\A\\B]\r\n"
                      "\"s\"=\"x\\\\y\"\r\n"
                      "\"w\"=hex(2):41,00\r\n"
                      "\"long\"=hex:01,02,\\\r\n"
                      "  03,04\r\n");
    RegKey k = 0;
    ASSERT_EQ(regOpenKey(kRegLocalMachine, "a\\b", &k), kRegOk);
    EXPECT_EQ(getString(k, "s"), "x\\y");
    char buf[8];
    uint32_t type = 0, n = sizeof buf;
    EXPECT_EQ(regQueryValue(k, "w", &type, buf, &n), kRegOk);
    EXPECT_EQ(type, kRegExpandSz);
    EXPECT_EQ(std::string(buf, n), std::string("A\0", 2));
    n = sizeof buf;
    EXPECT_EQ(regQueryValue(k, "long", &type, buf, &n), kRegOk);
    EXPECT_EQ(std::string(buf, n), "\x01\x02\x03\x04");
    // the parent is implied by its child
    RegKey parent = 0;
    EXPECT_EQ(regOpenKey(kRegLocalMachine, "A", &parent), kRegOk);
    regCloseKey(parent);
    regCloseKey(k);
}

TEST(Registry, RefusesACorruptFileAndLeavesItAlone) {
    vctest::TestEnv env;
    const std::string text = "not a registry\n[HKEY_LOCAL_MACHINE\\A]\n";
    vctest::writeFile(env.registry(), text);
    RegKey k = 0;
    EXPECT_EQ(regOpenKey(kRegLocalMachine, "A", &k), kRegBadFile);
    EXPECT_EQ(regCreateKey(kRegLocalMachine, "B", &k), kRegBadFile);
    EXPECT_EQ(vctest::readFile(env.registry()), text);
}

TEST(Registry, EnumeratesInStableOrderAndChecksBuffers) {
    vctest::TestEnv env;
    RegKey k = create("E");
    regSetString(k, "zeta", "1");
    regSetString(k, "Alpha", "22");
    regSetString(k, "mid", "333");
    for (const char* sub : {"c", "A", "b"}) {
        RegKey s = 0;
        regCreateKey(k, sub, &s);
        regCloseKey(s);
    }
    uint32_t subKeys = 0, values = 0;
    EXPECT_EQ(regQueryInfoKey(k, &subKeys, &values), kRegOk);
    EXPECT_EQ(subKeys, 3u);
    EXPECT_EQ(values, 3u);

    const char* valueOrder[] = {"zeta", "Alpha", "mid"};  // as first written
    for (uint32_t i = 0; i < 3; ++i) {
        char name[16], data[16];
        uint32_t nl = sizeof name, dl = sizeof data, type = 0;
        ASSERT_EQ(regEnumValue(k, i, name, &nl, &type, data, &dl), kRegOk);
        EXPECT_STREQ(name, valueOrder[i]);
        EXPECT_EQ(nl, strlen(valueOrder[i]));
        EXPECT_EQ(dl, i + 2);  // data and its terminating zero
    }
    const char* keyOrder[] = {"A", "b", "c"};  // by name, without regard to case
    for (uint32_t i = 0; i < 3; ++i) {
        char name[16];
        uint32_t nl = sizeof name;
        ASSERT_EQ(regEnumKey(k, i, name, &nl), kRegOk);
        EXPECT_STREQ(name, keyOrder[i]);
    }
    char name[16], data[16];
    uint32_t nl = sizeof name, dl = sizeof data;
    EXPECT_EQ(regEnumValue(k, 3, name, &nl, nullptr, data, &dl), kRegNoMoreItems);
    nl = 4;  // "zeta" needs 5 with its zero
    EXPECT_EQ(regEnumValue(k, 0, name, &nl, nullptr, data, &dl), kRegMoreData);
    nl = sizeof name;
    dl = 3;  // "333" needs 4
    EXPECT_EQ(regEnumValue(k, 2, name, &nl, nullptr, data, &dl), kRegMoreData);
    EXPECT_EQ(dl, 4u);
    regCloseKey(k);
}

TEST(Registry, DeletesValuesAndOnlyLeafKeys) {
    vctest::TestEnv env;
    RegKey k = create("D\\Child");
    regSetString(k, "v", "x");
    EXPECT_EQ(regDeleteValue(k, "V"), kRegOk);
    EXPECT_EQ(regDeleteValue(k, "v"), kRegNotFound);
    EXPECT_EQ(regDeleteKey(kRegLocalMachine, "D"), kRegAccessDenied);
    EXPECT_EQ(regDeleteKey(kRegLocalMachine, "d\\child"), kRegOk);
    std::string v;
    EXPECT_EQ(regGetString(k, "v", &v), kRegKeyDeleted);
    EXPECT_EQ(regSetString(k, "v", "x"), kRegKeyDeleted);
    EXPECT_EQ(regDeleteKey(kRegLocalMachine, "D"), kRegOk);
    EXPECT_EQ(regCloseKey(k), kRegOk);
    EXPECT_EQ(regCloseKey(k), kRegInvalidHandle);
    RegKey gone = 0;
    EXPECT_EQ(regOpenKey(kRegLocalMachine, "D", &gone), kRegNotFound);
}

TEST(Registry, SeesAnotherProcessRewriteWithoutLosingValues) {
    vctest::TestEnv env;
    RegKey k = create("Shared");
    regSetString(k, "mine", "1");
    EXPECT_EQ(getString(k, "mine"), "1");  // now cached in this process
    pid_t pid = fork();
    if (pid == 0) {
        RegKey c = 0;
        bool ok = regOpenKey(kRegLocalMachine, "Shared", &c) == kRegOk &&
                  regSetString(c, "theirs", "2") == kRegOk && regSetString(c, "mine", "3") == kRegOk;
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(getString(k, "theirs"), "2");
    EXPECT_EQ(getString(k, "mine"), "3");
    regSetString(k, "later", "4");
    EXPECT_EQ(getString(k, "theirs"), "2");
    regCloseKey(k);
}

TEST(Registry, ConcurrentWritersLoseNothing) {
    vctest::TestEnv env;
    constexpr int kWriters = 4, kValues = 40;
    std::vector<pid_t> kids;
    for (int w = 0; w < kWriters; ++w) {
        pid_t pid = fork();
        if (pid == 0) {
            RegKey c = 0;
            if (regCreateKey(kRegLocalMachine, "Race", &c) != kRegOk) _exit(1);
            for (int i = 0; i < kValues; ++i) {
                std::string name = "w" + std::to_string(w) + "_" + std::to_string(i);
                if (regSetString(c, name.c_str(), name) != kRegOk) _exit(2);
            }
            _exit(0);
        }
        kids.push_back(pid);
    }
    for (pid_t p : kids) {
        int status = 0;
        waitpid(p, &status, 0);
        EXPECT_EQ(status, 0);
    }
    RegKey k = 0;
    ASSERT_EQ(regOpenKey(kRegLocalMachine, "Race", &k), kRegOk);
    uint32_t values = 0;
    regQueryInfoKey(k, nullptr, &values);
    EXPECT_EQ(values, uint32_t(kWriters * kValues));
    EXPECT_EQ(getString(k, "w3_39"), "w3_39");
    regCloseKey(k);
}

TEST(Registry, RefusesFilesOthersCanWrite) {
    vctest::TestEnv env;
    RegKey k = create("Safe");
    regSetString(k, "v", "x");
    regCloseKey(k);
    struct Case {
        std::string path;
        mode_t mode;
    } cases[] = {{env.registry(), 0666}, {env.registry(), 0620}, {env.dir(), 0777}};
    for (const auto& c : cases) {
        struct stat st{};
        stat(c.path.c_str(), &st);
        chmod(c.path.c_str(), c.mode);
        EXPECT_EQ(regOpenKey(kRegLocalMachine, "Safe", &k), kRegAccessDenied) << c.path;
        EXPECT_EQ(regCreateKey(kRegLocalMachine, "Other", &k), kRegAccessDenied) << c.path;
        chmod(c.path.c_str(), st.st_mode & 07777);
    }
    EXPECT_EQ(regOpenKey(kRegLocalMachine, "Safe", &k), kRegOk);
    regCloseKey(k);
}

}  // namespace

namespace {

// Damaged registry files never crash a reader: each operation answers a code.
TEST(Registry, DamagedFilesAnswerWithCodes) {
    vctest::TestEnv env;
    RegKey k = create("SOFTWARE\\Fuzz");
    regSetString(k, "s", "a \"quoted\" \\ value");
    regSetDword(k, "d", 7);
    regSetValue(k, "b", kRegBinary, "\x01\x02\x03", 3);
    regCloseKey(k);
    const std::string good = vctest::readFile(env.registry());
    const char alphabet[] = "[]\\\"=@:,\r\n;xhexdword(0)AZaz09 \xff";
    uint32_t seed = 12345;
    auto next = [&] { return seed = seed * 1103515245u + 12345u; };
    for (int round = 0; round < 300; ++round) {
        std::string text = good;
        const int edits = 1 + next() % 6;
        for (int e = 0; e < edits && !text.empty(); ++e) {
            const size_t at = next() % text.size();
            switch (next() % 3) {
                case 0: text[at] = alphabet[next() % (sizeof alphabet - 1)]; break;
                case 1: text.erase(at, 1 + next() % 8); break;
                default: text.insert(at, 1, alphabet[next() % (sizeof alphabet - 1)]);
            }
        }
        vctest::writeFile(env.registry(), text);
        RegKey h = 0;
        const int32_t r = regOpenKey(kRegLocalMachine, "SOFTWARE\\Fuzz", &h);
        ASSERT_TRUE(r == kRegOk || r == kRegNotFound || r == kRegBadFile) << r;
        if (r == kRegOk) {
            char name[64], data[64];
            for (uint32_t i = 0; i < 8; ++i) {
                uint32_t nl = sizeof name, dl = sizeof data, type = 0;
                if (regEnumValue(h, i, name, &nl, &type, data, &dl) == kRegNoMoreItems) break;
            }
            std::string v;
            regGetString(h, "s", &v);
            regCloseKey(h);
        }
        // A write either succeeds on a readable file or leaves a bad one untouched.
        const int32_t w = regCreateKey(kRegLocalMachine, "SOFTWARE\\After", &h);
        if (w == kRegOk) {
            regCloseKey(h);
        } else {
            ASSERT_EQ(w, kRegBadFile);
            ASSERT_EQ(vctest::readFile(env.registry()), text);
        }
    }
}

}  // namespace
