/*
 * Builds paths to test modules, writes string and DWORD values under local-machine registry keys,
 * and manages the test dictionary engine. The constructor records the module's path as the Core
 * key's "Dictionary Engine", loads the module, binds its three control exports and resets it, and
 * the destructor frees the module. write assembles dictionary text in the format the engine parses
 * and stores it in the test environment's folder.
 */
#include "testdict_fixture.h"

#include <stdexcept>

#include "platform/registry.h"

namespace lcetest {

// A name "lcetestdict" becomes VC_TEST_DIR followed by "/lcetestdict.so".
std::string testModule(const std::string& name) { return std::string(VC_TEST_DIR) + "/" + name + ".so"; }

void setString(const char* key, const char* name, const std::string& value) {
    plat::RegKey k = 0;
    // Only a failure to create or open the key throws; the result of setting the value is not
    // checked.
    if (plat::regCreateKey(plat::kRegLocalMachine, key, &k) != plat::kRegOk) throw std::runtime_error("registry");
    plat::regSetString(k, name, value);
    plat::regCloseKey(k);
}

void setDword(const char* key, const char* name, uint32_t value) {
    plat::RegKey k = 0;
    if (plat::regCreateKey(plat::kRegLocalMachine, key, &k) != plat::kRegOk) throw std::runtime_error("registry");
    plat::regSetDword(k, name, value);
    plat::regCloseKey(k);
}

TestDict::TestDict(const std::string& module) {
    const std::string path = testModule(module);
    setString(kCoreKey, "Dictionary Engine", path);
    mod_ = plat::moduleLoad(path);
    if (!mod_) throw std::runtime_error(plat::moduleError());
    fail_ = reinterpret_cast<void (*)(int32_t, int32_t, int32_t)>(plat::moduleSymbol(mod_, "TestDictFail"));
    calls_ = reinterpret_cast<int32_t (*)(int32_t)>(plat::moduleSymbol(mod_, "TestDictCalls"));
    auto reset = reinterpret_cast<void (*)()>(plat::moduleSymbol(mod_, "TestDictReset"));
    // Any missing control throws; the reset makes the engine start with no dictionaries, injected
    // failures or call counts.
    if (!fail_ || !calls_ || !reset) throw std::runtime_error("test dictionary controls missing");
    reset();
}

TestDict::~TestDict() { plat::moduleFree(mod_); }

std::string TestDict::write(const std::string& file, const Entries& entries, const Header& h) {
    std::string text = "[Header]\nLanguage=" + h.language + "\nName=" + h.name + "\nDate=" + h.date +
                       "\nDescription=" + h.description + "\n[Data]\n";
    // Entries are written as given, so a word containing a tab, or longer than 40 bytes, yields a
    // file the engine rejects with -6.
    for (const auto& [w, t] : entries) text += w + "\t" + t + "\n";
    const std::string path = env.path(file);
    vctest::writeFile(path, text);
    return path;
}

}  // namespace lcetest
