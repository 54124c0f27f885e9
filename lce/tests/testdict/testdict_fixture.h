#pragma once
// Points the registry at the in-memory test dictionary engine and gives tests
// its controls and dictionary files written from readable entries.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/module.h"
#include "vc_test_env.h"

namespace lcetest {

using Entries = std::vector<std::pair<std::string, std::string>>;

inline constexpr const char* kCoreKey = "SOFTWARE\\H&T\\TTS\\VOCANTRA\\v1.0\\Core";
inline constexpr const char* kSystemKey = "SOFTWARE\\H&T\\TTS\\VOCANTRA\\v1.0\\System";
inline constexpr const char* kCommonKey = "SOFTWARE\\H&T\\Common";

std::string testModule(const std::string& name);  // full path of NAME.so in the tests folder
void setString(const char* key, const char* name, const std::string& value);
void setDword(const char* key, const char* name, uint32_t value);

class TestDict {
public:
    // Registers the module as the Core key's "Dictionary Engine".
    explicit TestDict(const std::string& module = "lcetestdict");
    ~TestDict();
    TestDict(const TestDict&) = delete;
    TestDict& operator=(const TestDict&) = delete;

    void fail(int32_t ordinal, int32_t code, int32_t times = -1) { fail_(ordinal, code, times); }
    int32_t calls(int32_t ordinal) { return calls_(ordinal); }

    struct Header {
        std::string language = "American English", name, date = "2026-12-12 10:00:00", description;
    };
    // Writes a dictionary file into the test's folder and returns its path.
    std::string write(const std::string& file, const Entries& entries, const Header& header);
    std::string write(const std::string& file, const Entries& entries) { return write(file, entries, Header{}); }

    vctest::TestEnv env;

private:
    plat::ModuleHandle mod_ = nullptr;
    void (*fail_)(int32_t, int32_t, int32_t) = nullptr;
    int32_t (*calls_)(int32_t) = nullptr;
};

}  // namespace lcetest
