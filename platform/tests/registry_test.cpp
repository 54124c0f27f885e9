/*
 * Tests the plat registry functions, which keep HKEY_LOCAL_MACHINE keys and values in a text file
 * written in the registry export format. Each test builds a vctest::TestEnv, opens or creates keys
 * with regCreateKey or regOpenKey, and checks both the return codes and the file's exact text.
 * Forked children set VC_REGISTRY to pick a file and write at the same time; the parent then waits
 * for them and counts the values to show none were lost. Other tests damage the file, loosen its
 * permission bits or make it a symbolic link, and expect kRegBadFile or kRegAccessDenied with the
 * file left unchanged. Every handle is released with regCloseKey, and a second close answers
 * kRegInvalidHandle.
 */
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "platform/registry.h"
#include "vc_test_env.h"

using namespace plat;

namespace {

// Creates the key under kRegLocalMachine and returns its handle. A failure is recorded by
// EXPECT_EQ but does not stop the test, so the caller gets whatever the call left in k, which
// starts at 0.
RegKey create(const std::string& path) {
    RegKey k = 0;
    EXPECT_EQ(regCreateKey(kRegLocalMachine, path, &k), kRegOk);
    return k;
}

// Returns an empty string when the read fails. The failure is still recorded, with the value name
// in the message.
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
    // Every ancestor of Core gets its own bracketed section, followed by a blank line. Backslashes
    // and quotes in string data are escaped with a backslash. The DWORD 30 becomes dword:0000001e,
    // eight hex digits with 0x1e = 30. Binary data is written as comma-separated hex bytes. Values
    // appear in the order they were set.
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
    // Every level of the path differs in case from the one created, yet it opens the same key.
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
    // Exercises CRLF line ends, a comment line starting with ";", hex(2) for the expand-string
    // type, a hex list continued onto an indented line after a trailing backslash, and a file that
    // ends on a continuation with no newline after it.
    vctest::writeFile(env.registry(),
                      "Windows Registry Editor Version 5.00\r\n\r\n"
                      "; a comment\r\n"
                      "[HKEY_LOCAL_MACHINE\\A\\B]\r\n"
                      "\"s\"=\"x\\\\y\"\r\n"
                      "\"w\"=hex(2):41,00\r\n"
                      "\"long\"=hex:01,02,\\\r\n"
                      "  03,04\r\n"
                      "\"r\"=\"first\"\r\n"
                      "\"R\"=\"again\"\r\n"
                      "\"end\"=hex:05,\\");  // wrapped at the very end
    RegKey k = 0;
    ASSERT_EQ(regOpenKey(kRegLocalMachine, "a\\b", &k), kRegOk);
    EXPECT_EQ(getString(k, "s"), "x\\y");
    EXPECT_EQ(getString(k, "r"), "again");  // a repeated name replaces the value
    uint32_t values = 0;
    // The five values are s, w, long, end, and r, which R replaced under the same name.
    EXPECT_EQ(regQueryInfoKey(k, nullptr, &values), kRegOk);
    EXPECT_EQ(values, 5u);
    char buf[8];
    uint32_t type = 0, n = sizeof buf;
    EXPECT_EQ(regQueryValue(k, "w", &type, buf, &n), kRegOk);
    EXPECT_EQ(type, kRegExpandSz);
    // The data hex(2):41,00 comes back as those two bytes, and n is set to the byte count, 2.
    EXPECT_EQ(std::string(buf, n), std::string("A\0", 2));
    n = sizeof buf;
    EXPECT_EQ(regQueryValue(k, "long", &type, buf, &n), kRegOk);
    EXPECT_EQ(std::string(buf, n), "\x01\x02\x03\x04");
    n = sizeof buf;
    EXPECT_EQ(regQueryValue(k, "end", &type, buf, &n), kRegOk);
    EXPECT_EQ(std::string(buf, n), "\x05");
    // the parent is implied by its child
    RegKey parent = 0;
    // The file never writes a section for A, yet it opens as a key.
    EXPECT_EQ(regOpenKey(kRegLocalMachine, "A", &parent), kRegOk);
    regCloseKey(parent);
    regCloseKey(k);
}

// The first line is not the format's header, so the whole file is refused for both reading and
// writing.
TEST(Registry, RefusesACorruptFileAndLeavesItAlone) {
    vctest::TestEnv env;
    const std::string text = "not a registry\n[HKEY_LOCAL_MACHINE\\A]\n";
    vctest::writeFile(env.registry(), text);
    RegKey k = 0;
    EXPECT_EQ(regOpenKey(kRegLocalMachine, "A", &k), kRegBadFile);
    EXPECT_EQ(regCreateKey(kRegLocalMachine, "B", &k), kRegBadFile);
    // A refused create must not rewrite the file, even to repair it.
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
    // Index 3 is one past the last of the three values.
    EXPECT_EQ(regEnumValue(k, 3, name, &nl, nullptr, data, &dl), kRegNoMoreItems);
    nl = 4;  // "zeta" needs 5 with its zero
    EXPECT_EQ(regEnumValue(k, 0, name, &nl, nullptr, data, &dl), kRegMoreData);
    nl = sizeof name;
    dl = 3;  // "333" needs 4
    EXPECT_EQ(regEnumValue(k, 2, name, &nl, nullptr, data, &dl), kRegMoreData);
    // On kRegMoreData the data length is set to the size needed, 4, so the caller can grow its
    // buffer and call again.
    EXPECT_EQ(dl, 4u);
    regCloseKey(k);
}

TEST(Registry, DeletesValuesAndOnlyLeafKeys) {
    vctest::TestEnv env;
    RegKey k = create("D\\Child");
    regSetString(k, "v", "x");
    // Deleting is case-insensitive too, so "V" removes "v" and the second delete finds nothing.
    EXPECT_EQ(regDeleteValue(k, "V"), kRegOk);
    EXPECT_EQ(regDeleteValue(k, "v"), kRegNotFound);
    // D still has the child Child, so it cannot be deleted yet.
    EXPECT_EQ(regDeleteKey(kRegLocalMachine, "D"), kRegAccessDenied);
    EXPECT_EQ(regDeleteKey(kRegLocalMachine, "d\\child"), kRegOk);
    std::string v;
    // The handle k outlives its deleted key. Reads and writes through it answer kRegKeyDeleted,
    // while closing it still succeeds once.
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
    // The child opens its own handle and writes both a new value and a changed one. It leaves
    // through _exit so it does not run the process's exit handlers and destructors, and its exit
    // code tells the parent whether every call succeeded.
    pid_t pid = fork();
    if (pid == 0) {
        RegKey c = 0;
        bool ok = regOpenKey(kRegLocalMachine, "Shared", &c) == kRegOk &&
                  regSetString(c, "theirs", "2") == kRegOk && regSetString(c, "mine", "3") == kRegOk;
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A status of 0 means the child exited normally with code 0.
    ASSERT_EQ(status, 0);
    // The parent's earlier cached read must not hide the child's new value or its overwrite of
    // "mine".
    EXPECT_EQ(getString(k, "theirs"), "2");
    EXPECT_EQ(getString(k, "mine"), "3");
    regSetString(k, "later", "4");
    // After the parent's own write, the child's value is still present, so the write did not put
    // back the parent's stale copy.
    EXPECT_EQ(getString(k, "theirs"), "2");
    regCloseKey(k);
}

// Pairs a registry file with a name prefix. Distinct prefixes keep the values of different
// children apart.
struct Writer {
    std::string file;    // its registry file
    std::string prefix;  // of the names of its values
};

// Runs one child process per writer, each setting `count` values named
// prefix + number (with the name as data) in `key`; every child must succeed.
void writeFromChildren(const std::vector<Writer>& writers, const std::string& key, int count) {
    std::vector<pid_t> kids;
    for (const auto& w : writers) {
        pid_t pid = fork();
        if (pid == 0) {
            // Only the child's environment changes, choosing that writer's file. The parent keeps
            // its own.
            setenv("VC_REGISTRY", w.file.c_str(), 1);
            RegKey c = 0;
            // Exit codes 1 and 2 separate a failed create from a failed set. The parent only
            // checks for 0.
            if (regCreateKey(kRegLocalMachine, key, &c) != kRegOk) _exit(1);
            for (int i = 0; i < count; ++i) {
                std::string name = w.prefix + std::to_string(i);
                if (regSetString(c, name.c_str(), name) != kRegOk) _exit(2);
            }
            _exit(0);
        }
        kids.push_back(pid);
    }
    // All children are started before any is waited for, so their writes overlap.
    for (pid_t p : kids) {
        int status = 0;
        waitpid(p, &status, 0);
        EXPECT_EQ(status, 0);
    }
}

TEST(Registry, ConcurrentWritersLoseNothing) {
    vctest::TestEnv env;
    constexpr int kWriters = 4, kValues = 40;
    std::vector<Writer> writers;
    // All four writers share one file, with prefixes w0_ to w3_.
    for (int w = 0; w < kWriters; ++w) writers.push_back({env.registry(), "w" + std::to_string(w) + "_"});
    writeFromChildren(writers, "Race", kValues);
    RegKey k = 0;
    ASSERT_EQ(regOpenKey(kRegLocalMachine, "Race", &k), kRegOk);
    uint32_t values = 0;
    regQueryInfoKey(k, nullptr, &values);
    // 4 × 40 = 160 values. Any update lost in a race would show fewer.
    EXPECT_EQ(values, uint32_t(kWriters * kValues));
    // The last value written by the last writer is present with its own name as data.
    EXPECT_EQ(getString(k, "w3_39"), "w3_39");
    regCloseKey(k);
}

// With `path` given `mode` for a moment, the registry is refused for reading
// (the key `existing`) and for writing.
void expectRefusedWithMode(const std::string& path, mode_t mode, const char* existing, const std::string& what) {
    // The original mode is kept so it can be restored afterwards. A missing path stops the check
    // here.
    struct stat st{};
    ASSERT_EQ(stat(path.c_str(), &st), 0) << what;
    chmod(path.c_str(), mode);
    RegKey k = 0;
    // Reading a key known to exist must be refused, not reported missing.
    EXPECT_EQ(regOpenKey(kRegLocalMachine, existing, &k), kRegAccessDenied) << what;
    EXPECT_EQ(regCreateKey(kRegLocalMachine, "Other", &k), kRegAccessDenied) << what;
    // Masking with 07777 keeps the permission, setuid, setgid and sticky bits and drops the
    // file-type bits before chmod.
    chmod(path.c_str(), st.st_mode & 07777);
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
    for (const auto& c : cases) expectRefusedWithMode(c.path, c.mode, "Safe", c.path);
    // Once the modes are restored, the same key opens again.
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
    // Characters that matter to the format, plus a byte 0xff. sizeof - 1 leaves out the string's
    // terminating zero.
    const char alphabet[] = "[]\\\"=@:,\r\n;xhexdword(0)AZaz09 \xff";
    uint32_t seed = 12345;
    // A fixed-seed linear congruential generator, so every run makes the same 300 damaged files.
    // The unsigned arithmetic wraps modulo 2^32.
    auto next = [&] { return seed = seed * 1103515245u + 12345u; };
    for (int round = 0; round < 300; ++round) {
        std::string text = good;
        // Each round applies 1 to 6 edits.
        const int edits = 1 + next() % 6;
        // Stops once the text is empty, so that % text.size() never divides by zero.
        for (int e = 0; e < edits && !text.empty(); ++e) {
            const size_t at = next() % text.size();
            switch (next() % 3) {
                case 0: text[at] = alphabet[next() % (sizeof alphabet - 1)]; break;
                // Removes 1 to 8 characters. std::string::erase clamps a count that runs past the
                // end.
                case 1: text.erase(at, 1 + next() % 8); break;
                default: text.insert(at, 1, alphabet[next() % (sizeof alphabet - 1)]);
            }
        }
        vctest::writeFile(env.registry(), text);
        RegKey h = 0;
        const int32_t r = regOpenKey(kRegLocalMachine, "SOFTWARE\\Fuzz", &h);
        // A damaged file may hide the key or be refused whole, but no other code is allowed.
        ASSERT_TRUE(r == kRegOk || r == kRegNotFound || r == kRegBadFile) << r;
        if (r == kRegOk) {
            char name[64], data[64];
            // Up to 8 values are enumerated. Codes other than kRegNoMoreItems are ignored; the
            // test only needs each call to return.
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
            // A refused write must leave the damaged text byte for byte.
            ASSERT_EQ(vctest::readFile(env.registry()), text);
        }
    }
}

}  // namespace

namespace {

// Joins times copies of part with sep between them, so repeat("d", 3, "\\") gives d\d\d. Zero
// copies give an empty string.
std::string repeat(const std::string& part, size_t times, const std::string& sep) {
    std::string out;
    for (size_t i = 0; i < times; ++i) out += (i ? sep : "") + part;
    return out;
}

// A name the file could not hold is refused, and what is stored stays readable.
TEST(Registry, RefusesNamesTheFileCannotHold) {
    vctest::TestEnv env;
    RegKey k = create("Names");
    ASSERT_EQ(regSetString(k, "kept", "1"), kRegOk);
    const std::string before = vctest::readFile(env.registry());
    // Newline, carriage return, tab, bell and delete are all refused.
    for (const char* bad : {"a\nb", "a\rb", "\n", "tab\there", "bell\x07", "del\x7f"}) {
        RegKey sub = 0;
        EXPECT_EQ(regCreateKey(k, bad, &sub), kRegInvalidParameter) << bad;
        // The same character is refused when it sits in the second level of a path.
        EXPECT_EQ(regCreateKey(k, std::string("x\\") + bad, &sub), kRegInvalidParameter) << bad;
        EXPECT_EQ(regSetString(k, bad, "v"), kRegInvalidParameter) << bad;
        EXPECT_EQ(regSetDword(k, bad, 1), kRegInvalidParameter) << bad;
    }
    // Key names: at most 255 characters, at most 512 levels below the root.
    struct Case {
        std::string path;
        int32_t result;
    } cases[] = {
        {std::string(255, 'n'), kRegOk},
        {std::string(256, 'n'), kRegInvalidParameter},
        {repeat("\xC3\xA9", 255, ""), kRegOk},  // characters, not bytes
        {repeat("\xC3\xA9", 256, ""), kRegInvalidParameter},
        {"deep\\" + repeat("d", 511, "\\"), kRegOk},
        {"deep\\" + repeat("d", 512, "\\"), kRegInvalidParameter},
    };
    for (const auto& c : cases) {
        RegKey sub = 0;
        EXPECT_EQ(regCreateKey(kRegLocalMachine, c.path, &sub), c.result) << c.path.size();
        if (c.result == kRegOk) regCloseKey(sub);
    }
    EXPECT_NE(vctest::readFile(env.registry()), before);  // the good keys were written
    RegKey again = 0;
    ASSERT_EQ(regOpenKey(kRegLocalMachine, "Names", &again), kRegOk);
    EXPECT_EQ(getString(again, "kept"), "1");
    // subKeys is preset to 9, so reading 0 proves the call wrote it. Names has no subkeys because
    // every create under it was refused.
    uint32_t subKeys = 9, values = 0;
    EXPECT_EQ(regQueryInfoKey(again, &subKeys, &values), kRegOk);
    EXPECT_EQ(subKeys, 0u);
    EXPECT_EQ(values, 1u);
    regCloseKey(again);
    regCloseKey(k);
}

// Large files read in one pass; files beyond the registry's limits are refused
// and left alone.
TEST(Registry, ReadsLargeFilesAndRefusesOnesBeyondItsLimits) {
    const std::string head = "Windows Registry Editor Version 5.00\n\n";
    // 1 MB of binary data wrapped as an export writes it: 25 bytes a line.
    std::string big(1 << 20, '\0');
    // Fills the megabyte with a changing byte pattern, narrowed to char.
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 + i / 251);
    std::string wrapped = "\"big\"=hex:";
    for (size_t i = 0; i < big.size(); ++i) {
        static const char* digits = "0123456789abcdef";
        auto b = static_cast<unsigned char>(big[i]);
        wrapped += digits[b >> 4];
        wrapped += digits[b & 15];
        // After every 25th byte (i % 25 == 24), a comma, backslash, newline and two spaces start
        // the next line. No separator follows the last byte.
        if (i + 1 < big.size()) wrapped += (i % 25 == 24) ? ",\\\n  " : ",";
    }
    // 511 levels of sixteen k's, then one of 255: 512 levels in all, with the last name at the
    // length limit.
    const std::string deepest = repeat(std::string(16, 'k'), 511, "\\") + "\\" + std::string(255, 'k');
    struct Case {
        const char* what;
        std::string text;
        std::string key;  // opened when the file is readable
        int32_t result;
    } cases[] = {
        {"wrapped 1 MB value", head + "[HKEY_LOCAL_MACHINE\\Big]\n" + wrapped + "\n", "Big", kRegOk},
        {"512 levels, the last of 255 characters", head + "[HKEY_LOCAL_MACHINE\\" + deepest + "]\n", deepest, kRegOk},
        {"513 levels", head + "[HKEY_LOCAL_MACHINE\\" + repeat("k", 513, "\\") + "]\n", "", kRegBadFile},
        {"60 KB of key path", head + "[HKEY_LOCAL_MACHINE\\" + repeat("k", 30000, "\\") + "]\n", "",
         kRegBadFile},
        {"a name of 256 characters", head + "[HKEY_LOCAL_MACHINE\\" + std::string(256, 'k') + "]\n", "",
         kRegBadFile},
        {"an empty name", head + "[HKEY_LOCAL_MACHINE\\a\\\\b]\n", "", kRegBadFile},
    };
    for (const auto& c : cases) {
        // Each case gets its own environment and file.
        vctest::TestEnv env;
        vctest::writeFile(env.registry(), c.text);
        RegKey k = 0;
        // A refused file is refused whole, so the key asked for there does not matter.
        EXPECT_EQ(regOpenKey(kRegLocalMachine, c.result == kRegOk ? c.key : "Any", &k), c.result) << c.what;
        if (c.result != kRegOk) {
            EXPECT_EQ(regCreateKey(kRegLocalMachine, "Other", &k), kRegBadFile) << c.what;
            EXPECT_EQ(vctest::readFile(env.registry()), c.text) << c.what;
            continue;
        }
        if (c.key == "Big") {
            uint32_t type = 0, size = 0;
            // A null buffer makes the call report the size needed, which sizes the buffer for the
            // second call.
            ASSERT_EQ(regQueryValue(k, "big", &type, nullptr, &size), kRegOk);
            std::string back(size, '\0');
            ASSERT_EQ(regQueryValue(k, "big", &type, back.data(), &size), kRegOk);
            EXPECT_EQ(type, kRegBinary);
            EXPECT_TRUE(back == big) << "the value comes back changed";
        }
        // A write keeps the file readable.
        EXPECT_EQ(regSetDword(k, "n", 1), kRegOk) << c.what;
        regCloseKey(k);
        ASSERT_EQ(regOpenKey(kRegLocalMachine, c.key, &k), kRegOk) << c.what;
        regCloseKey(k);
    }
}

// Makes the test's registry file a link to "real/target.reg" holding the key
// "Linked" with the value old=1; returns the target.
std::string linkRegistry(const vctest::TestEnv& env) {
    const std::string realDir = env.path("real");
    // The folder is only the owner's, as the permission checks require.
    EXPECT_EQ(mkdir(realDir.c_str(), 0700), 0);
    const std::string target = realDir + "/target.reg";
    vctest::writeFile(target, "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\Linked]\n\"old\"=\"1\"\n");
    // Leaves the target writable by no one but its owner, so it passes the permission checks.
    chmod(target.c_str(), 0644);
    // The test's registry path now names the link, not a regular file.
    EXPECT_EQ(symlink(target.c_str(), env.registry().c_str()), 0);
    return target;
}

// A registry file that is a symbolic link stands for its target: writers
// through the link and through the target share one file and one lock.
TEST(Registry, WritesThroughALinkToItsTarget) {
    vctest::TestEnv env;
    const std::string target = linkRegistry(env);

    constexpr int kValues = 40;
    // One writer goes through the link, the other through the target, 40 values each.
    writeFromChildren({{env.registry(), "l"}, {target, "t"}}, "Linked", kValues);
    struct stat st{};
    ASSERT_EQ(lstat(env.registry().c_str(), &st), 0);
    // Writing must not replace the link with a regular file.
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link was replaced";
    EXPECT_FALSE(std::filesystem::exists(env.registry() + ".lock"));
    // The lock file sits beside the target, not the link, so both writers contend for one lock.
    EXPECT_TRUE(std::filesystem::exists(target + ".lock"));
    RegKey k = 0;
    ASSERT_EQ(regOpenKey(kRegLocalMachine, "Linked", &k), kRegOk);
    uint32_t values = 0;
    EXPECT_EQ(regQueryInfoKey(k, nullptr, &values), kRegOk);
    // 2 × 40 written values plus the "old" value already in the target gives 81.
    EXPECT_EQ(values, uint32_t(2 * kValues + 1));
    EXPECT_EQ(getString(k, "old"), "1");
    EXPECT_EQ(getString(k, "t39"), "t39");
    EXPECT_EQ(getString(k, "l39"), "l39");
    regCloseKey(k);
}

// Both the link's folder and the target with its folder must be safe.
TEST(Registry, ChecksALinkAndItsTarget) {
    vctest::TestEnv env;
    const std::string target = linkRegistry(env);
    const std::string realDir = env.path("real");
    struct Case {
        const char* what;
        std::string path;
        mode_t mode;
    } cases[] = {
        {"target's folder writable by others", realDir, 0777},
        {"target's folder writable by the group", realDir, 0770},
        {"target writable by others", target, 0666},
        {"link's folder writable by others", env.dir(), 0777},
    };
    // Each mode is checked alone and then restored, so every case starts from the safe setup.
    for (const auto& c : cases) expectRefusedWithMode(c.path, c.mode, "Linked", c.what);
    RegKey k = 0;
    ASSERT_EQ(regOpenKey(kRegLocalMachine, "Linked", &k), kRegOk);
    regCloseKey(k);
    // A link to nothing is refused rather than replaced.
    ASSERT_EQ(unlink(target.c_str()), 0);
    EXPECT_EQ(regCreateKey(kRegLocalMachine, "Other", &k), kRegAccessDenied);
    struct stat st{};
    ASSERT_EQ(lstat(env.registry().c_str(), &st), 0);
    // The refused write left the link itself in place.
    EXPECT_TRUE(S_ISLNK(st.st_mode));
}

// A registry reached through another user's link is refused like one that
// user could write, even when the link leads to a folder only root can
// change: the link's owner could point it elsewhere at any time. Root's
// own link there is followed.
TEST(Registry, RefusesALinkOfAnotherUserOnThePath) {
    // Only root can give a link to another owner with lchown.
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give links to another user";
    vctest::TestEnv env;
    const std::string real = env.path("real"), sticky = env.path("sticky");
    ASSERT_EQ(mkdir(real.c_str(), 0700), 0);
    ASSERT_EQ(mkdir(sticky.c_str(), 0700), 0);
    // A sticky folder anyone may write in, but whose entries only their owners can change.
    ASSERT_EQ(chmod(sticky.c_str(), 01777), 0);
    const std::string text = "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\Linked]\n\"old\"=\"1\"\n";
    vctest::writeFile(real + "/registry.reg", text);
    ASSERT_EQ(chmod((real + "/registry.reg").c_str(), 0644), 0);
    ASSERT_EQ(symlink(real.c_str(), (sticky + "/dir").c_str()), 0);
    ASSERT_EQ(symlink((real + "/registry.reg").c_str(), (sticky + "/file.reg").c_str()), 0);
    // Both links are handed to user and group 65534, which are not root.
    for (const char* link : {"/dir", "/file.reg"}) ASSERT_EQ(lchown((sticky + link).c_str(), 65534, 65534), 0);
    // One path reaches the file through a linked folder, the other through a linked file.
    for (const std::string& path : {sticky + "/dir/registry.reg", sticky + "/file.reg"}) {
        SCOPED_TRACE(path);
        setenv("VC_REGISTRY", path.c_str(), 1);
        RegKey k = 0;
        EXPECT_EQ(regOpenKey(kRegLocalMachine, "Linked", &k), kRegAccessDenied);
        EXPECT_EQ(regCreateKey(kRegLocalMachine, "Other", &k), kRegAccessDenied);
    }
    // Neither refused attempt changed the real file.
    EXPECT_EQ(vctest::readFile(real + "/registry.reg"), text);
    // Root's own link to the folder leads to the file.
    ASSERT_EQ(lchown((sticky + "/dir").c_str(), 0, 0), 0);
    setenv("VC_REGISTRY", (sticky + "/dir/registry.reg").c_str(), 1);
    RegKey k = 0;
    EXPECT_EQ(regOpenKey(kRegLocalMachine, "Linked", &k), kRegOk);
    regCloseKey(k);
    // Points VC_REGISTRY back at the test environment's own registry file.
    setenv("VC_REGISTRY", env.registry().c_str(), 1);
}

// A writer killed mid-update leaves its temporary file; the next write removes
// it, and nothing else.
TEST(Registry, NextWriteRemovesTemporaryFilesOfDeadWriters) {
    vctest::TestEnv env;
    RegKey k = create("Temp");
    // The registry's name plus ".tmp-" plus exactly six characters marks a stale temporary file.
    const std::string stale[] = {env.registry() + ".tmp-Ab12Zx", env.registry() + ".tmp-000000"};
    // Seven characters, a different suffix, another file's name, and an empty suffix all fall
    // outside that pattern.
    const std::string kept[] = {env.registry() + ".tmp-Ab12Zxy", env.registry() + ".backup",
                                env.path("other.reg.tmp-Ab12Zx"), env.registry() + ".tmp-"};
    for (const auto& f : stale) vctest::writeFile(f, "half a registry");
    for (const auto& f : kept) vctest::writeFile(f, "not ours");
    // The write succeeds, removes both stale files, and leaves the four others untouched.
    EXPECT_EQ(regSetString(k, "v", "1"), kRegOk);
    for (const auto& f : stale) EXPECT_FALSE(std::filesystem::exists(f)) << f;
    for (const auto& f : kept) EXPECT_TRUE(std::filesystem::exists(f)) << f;
    EXPECT_EQ(getString(k, "v"), "1");
    regCloseKey(k);
}

}  // namespace
