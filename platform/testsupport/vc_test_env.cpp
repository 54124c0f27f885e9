/*
 * Gives each test a fresh temporary folder and points VC_REGISTRY, VC_RUNTIME_DIR and VC_WINDIR
 * into it; the destructor deletes the folder and unsets them. readFile and writeFile read and
 * replace whole files byte for byte.
 */
#include "vc_test_env.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace vctest {

TestEnv::TestEnv() {
    std::string tmpl = std::filesystem::temp_directory_path().string() + "/vctest-XXXXXX";
    // mkdtemp replaces the XXXXXX in place and creates the folder with mode 0700; the run folder
    // is not created here.
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    dir_ = tmpl;
    registry_ = dir_ + "/registry.reg";
    runtime_ = dir_ + "/run";
    setenv("VC_REGISTRY", registry_.c_str(), 1);
    setenv("VC_RUNTIME_DIR", runtime_.c_str(), 1);
    setenv("VC_WINDIR", dir_.c_str(), 1);
}

TestEnv::~TestEnv() {
    std::error_code ec;
    // The error_code overload reports a failed removal in ec instead of throwing.
    std::filesystem::remove_all(dir_, ec);
    unsetenv("VC_REGISTRY");
    unsetenv("VC_RUNTIME_DIR");
    unsetenv("VC_WINDIR");
}

// A missing file gives an empty string.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeFile(const std::string& path, const std::string& data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << data;
}

}  // namespace vctest
