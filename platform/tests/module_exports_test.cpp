// Every module exports exactly its interface (the names its version script
// lists), and an unloaded module leaves the process.
#include <dlfcn.h>
#include <elf.h>

#include <cstring>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/module.h"
#include "vc_test_env.h"

namespace fs = std::filesystem;

namespace {

// The names after "global:" in a version script.
std::set<std::string> interfaceOf(const std::string& map) {
    std::ifstream in(map);
    std::set<std::string> names;
    std::string word;
    bool global = false;
    while (in >> word) {
        if (word == "global:") {
            global = true;
        } else if (word == "local:") {
            global = false;
        } else if (global) {
            while (!word.empty() && word.back() == ';') word.pop_back();
            if (!word.empty()) names.insert(word);
        }
    }
    return names;
}

struct DynSymbol {
    std::string name;
    unsigned binding;
};

template <class T>
bool readAt(std::ifstream& in, uint64_t offset, T* out) {
    in.seekg(static_cast<std::streamoff>(offset));
    in.read(reinterpret_cast<char*>(out), sizeof(T));
    return bool(in);
}

// The defined symbols of a 64-bit ELF file's dynamic symbol table: what
// `nm -D --defined-only` lists.
bool definedDynamicSymbols(const std::string& path, std::vector<DynSymbol>* out) {
    std::ifstream in(path, std::ios::binary);
    Elf64_Ehdr eh{};
    if (!readAt(in, 0, &eh) || std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 ||
        eh.e_ident[EI_CLASS] != ELFCLASS64 || eh.e_shentsize != sizeof(Elf64_Shdr))
        return false;
    auto section = [&](uint32_t i, Elf64_Shdr* sh) {
        return readAt(in, eh.e_shoff + uint64_t(i) * sizeof(Elf64_Shdr), sh);
    };
    for (uint32_t i = 0; i < eh.e_shnum; ++i) {
        Elf64_Shdr sh{}, strtab{};
        if (!section(i, &sh)) return false;
        if (sh.sh_type != SHT_DYNSYM) continue;
        if (!section(sh.sh_link, &strtab)) return false;
        std::string strings(strtab.sh_size, '\0');
        in.seekg(static_cast<std::streamoff>(strtab.sh_offset));
        if (!in.read(strings.data(), static_cast<std::streamsize>(strings.size()))) return false;
        for (uint64_t at = sizeof(Elf64_Sym); at + sizeof(Elf64_Sym) <= sh.sh_size; at += sizeof(Elf64_Sym)) {
            Elf64_Sym sym{};
            if (!readAt(in, sh.sh_offset + at, &sym)) return false;
            if (sym.st_shndx == SHN_UNDEF || sym.st_name >= strings.size()) continue;
            out->push_back({std::string(strings.c_str() + sym.st_name), unsigned(ELF64_ST_BIND(sym.st_info))});
        }
        return true;
    }
    return false;
}

// Plug-in modules of a folder and its sub-folders, and the kit's shared
// libraries ("lib...") that were built with an export list.
std::vector<fs::path> modulesIn(const std::string& dir) {
    std::vector<fs::path> out;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        const auto& p = e.path();
        if (!e.is_regular_file() || p.extension() != ".so") continue;
        if (p.filename().string().rfind("lib", 0) == 0 &&
            !fs::exists(std::string(VC_EXPORTS_DIR) + "/" + p.stem().string() + ".map"))
            continue;
        out.push_back(p);
    }
    return out;
}

TEST(ModuleExports, EachModuleExportsExactlyItsInterface) {
    std::vector<fs::path> modules = modulesIn(VC_BIN_DIR);
    const size_t kitModules = modules.size();
    for (const auto& p : modulesIn(VC_TEST_DIR)) modules.push_back(p);
    ASSERT_GT(kitModules, 0u);
    for (const auto& module : modules) {
        const std::string map = std::string(VC_EXPORTS_DIR) + "/" + module.stem().string() + ".map";
        ASSERT_TRUE(fs::exists(map)) << module << " has no export list: build it with vc_add_module";
        const std::set<std::string> allowed = interfaceOf(map);
        ASSERT_FALSE(allowed.empty()) << map;
        std::vector<DynSymbol> symbols;
        ASSERT_TRUE(definedDynamicSymbols(module.string(), &symbols)) << module;
        size_t exported = 0;
        for (const auto& s : symbols) {
            // A unique symbol would keep the module mapped after its last unload.
            EXPECT_NE(s.binding, unsigned(STB_GNU_UNIQUE)) << module << ": " << s.name;
            EXPECT_TRUE(allowed.count(s.name)) << module << " exports " << s.name << ", outside its interface";
            exported += allowed.count(s.name);
        }
        EXPECT_GT(exported, 0u) << module;
    }
}

// VCENUG10 keeps itself loaded on purpose: its phonemizer library cannot be
// shut down and started again.
TEST(ModuleExports, AnUnloadedModuleIsUnmapped) {
    vctest::TestEnv env;
    for (const auto& module : modulesIn(VC_BIN_DIR)) {
        if (module.stem() == "VCENUG10") continue;
        const std::string path = module.string();
        plat::ModuleHandle h = plat::moduleLoad(path);
        ASSERT_NE(h, nullptr) << plat::moduleError();
        ASSERT_TRUE(plat::moduleFree(h)) << path;
        void* still = dlopen(path.c_str(), RTLD_LAZY | RTLD_NOLOAD);
        EXPECT_EQ(still, nullptr) << path << " stays mapped after its last unload";
        if (still) dlclose(still);
    }
}

}  // namespace
