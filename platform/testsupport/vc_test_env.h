#pragma once
// Gives each test a private registry file and runtime folder, so that tests
// never meet when CTest runs them in parallel.
#include <string>

namespace vctest {

class TestEnv {
public:
    TestEnv();
    ~TestEnv();
    TestEnv(const TestEnv&) = delete;
    TestEnv& operator=(const TestEnv&) = delete;

    const std::string& dir() const { return dir_; }           // private temp folder
    const std::string& registry() const { return registry_; } // VC_REGISTRY
    const std::string& runtime() const { return runtime_; }   // VC_RUNTIME_DIR
    std::string path(const std::string& name) const { return dir_ + "/" + name; }

private:
    std::string dir_, registry_, runtime_;
};

// Reads a whole file; empty when it does not exist.
std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& data);

}  // namespace vctest
