/*
 * Checks plat module loading with the numbered test modules from VC_TEST_DIR. It covers resolving
 * exports by name and by ordinal, counting references across repeated loads of one path, and
 * reporting failures. It also checks refusal of paths that are relative or that someone other than
 * root and the loader could change. Each test reads moduleError right after the call whose failure
 * it expects.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/module.h"

namespace {

// Builds the absolute path of a test module; id 1 gives VC_TEST_DIR + "/vctestmod1.so".
std::string testModule(int id) { return std::string(VC_TEST_DIR) + "/vctestmod" + std::to_string(id) + ".so"; }

TEST(Module, BindsByOrdinalAndByName) {
    auto m = plat::moduleLoad(testModule(1));
    ASSERT_NE(m, nullptr) << plat::moduleError();
    auto byName = reinterpret_cast<int (*)(int)>(plat::moduleSymbol(m, "addOne"));
    // In vctestmod1, ordinal 7 must give the same address as the export addOne, and calling it
    // with 41 returns 42.
    auto byOrdinal = reinterpret_cast<int (*)(int)>(plat::moduleOrdinal(m, 7));
    ASSERT_NE(byName, nullptr);
    EXPECT_EQ(byName, byOrdinal);
    EXPECT_EQ(byOrdinal(41), 42);
    // Ordinal 8 has no entry, so the lookup gives null and the error message names "ordinal 8".
    EXPECT_EQ(plat::moduleOrdinal(m, 8), nullptr);
    EXPECT_NE(plat::moduleError().find("ordinal 8"), std::string::npos);
    EXPECT_EQ(plat::moduleSymbol(m, "noSuchExport"), nullptr);
    EXPECT_TRUE(plat::moduleFree(m));
}

TEST(Module, EachCopyCallsItsOwnCode) {
    auto a = plat::moduleLoad(testModule(1));
    auto b = plat::moduleLoad(testModule(2));
    ASSERT_TRUE(a && b);
    // Ordinal 1 in two different modules must reach each module's own function, returning 110 and
    // 220, so one copy's lookup is not answered from the other.
    auto whoA = reinterpret_cast<int (*)()>(plat::moduleOrdinal(a, 1));
    auto whoB = reinterpret_cast<int (*)()>(plat::moduleOrdinal(b, 1));
    EXPECT_EQ(whoA(), 110);
    EXPECT_EQ(whoB(), 220);
    plat::moduleFree(a);
    plat::moduleFree(b);
}

TEST(Module, KnowsItsOwnPathAndCountsReferences) {
    auto m1 = plat::moduleLoad(testModule(2));
    auto m2 = plat::moduleLoad(testModule(2));
    ASSERT_TRUE(m1 && m2);
    // Loading the same path twice yields the same handle; each load adds a reference that one
    // moduleFree takes back.
    EXPECT_EQ(m1, m2);
    auto ownPath = reinterpret_cast<const char* (*)()>(plat::moduleSymbol(m1, "ownPath"));
    EXPECT_NE(std::string(ownPath()).find("/vctestmod2.so"), std::string::npos);
    EXPECT_TRUE(plat::moduleFree(m1));
    // still loaded through the second reference
    EXPECT_NE(plat::moduleSymbol(m2, "whoAmI"), nullptr);
    EXPECT_TRUE(plat::moduleFree(m2));
    // A third free, after both references are gone, returns false.
    EXPECT_FALSE(plat::moduleFree(m2));
}

TEST(Module, ReportsLoadFailure) {
    EXPECT_EQ(plat::moduleLoad(std::string(VC_TEST_DIR) + "/missing.so"), nullptr);
    EXPECT_FALSE(plat::moduleError().empty());
}

// Code runs with the loader's rights, so it is loaded only by an absolute
// path and only from where nobody but root and the loader can change it:
// the file, its folder and every folder and link on the way. The refusal
// names the file.
TEST(Module, LoadsOnlyCodeNobodyElseCanChange) {
    namespace fs = std::filesystem;
    // Bare names, ./ forms and ../ forms are all refused, and the message starts with the path
    // exactly as given.
    for (const char* relative : {"vctestmod1.so", "./vctestmod1.so", "../tests/vctestmod1.so"}) {
        EXPECT_EQ(plat::moduleLoad(relative), nullptr) << relative;
        EXPECT_NE(plat::moduleError().find(std::string(relative) + ": not loaded: the path is not absolute"),
                  std::string::npos)
            << plat::moduleError();
    }

    char made[] = "/tmp/moduletrust-XXXXXX";
    ASSERT_TRUE(mkdtemp(made));
    const fs::path dir = made;
    // Cases that need another owner depend on chown, which only root may do; without root they are
    // left out and recorded as skipped.
    const bool root = geteuid() == 0;
    int copies = 0;
    // A copy of the test module of its own name; where is relative to dir.
    auto copy = [&](const fs::path& where, mode_t mode) {
        // Each copy gets a new name, m1.so, m2.so and so on, so every case is a distinct file and
        // not the same path loaded again.
        const fs::path p = dir / where / ("m" + std::to_string(++copies) + ".so");
        fs::copy_file(testModule(1), p);
        chmod(p.c_str(), mode);
        return p.string();
    };
    auto folder = [&](const char* name, mode_t mode, uid_t owner) {
        fs::create_directory(dir / name);
        chmod((dir / name).c_str(), mode);
        // chown is tried only as root; (void)! discards its result.
        if (root) (void)!chown((dir / name).c_str(), owner, owner);
        return fs::path(name);
    };

    struct Case {
        std::string path, refusal;  // an empty refusal: it loads
    };
    // A 0755 file in dir loads, and so does one in a sticky 01777 folder owned by root. A file
    // with the others-write bit (0757) is refused, as is one in a 0777 folder owned by the test
    // user. The refusal names either the file ("it") or the folder.
    std::vector<Case> cases = {
        {copy("", 0755), ""},
        {copy(folder("sticky", 01777, 0), 0755), ""},
        {copy("", 0757), "it can be written by every user"},
        {copy(folder("open", 0777, geteuid()), 0755), "open can be written by every user"},
    };
    // As root, four cases are refused: a file of another owner, a group-writable file of another
    // group, a folder of another owner, and a symlink of another owner pointing at a good file.
    // The last case shows that a link on the way is checked, not only its target.
    if (root) {
        const std::string theirs = copy("", 0755);
        (void)!chown(theirs.c_str(), 65534, 65534);
        cases.push_back({theirs, "it belongs to user 65534"});
        const std::string groupWritable = copy("", 0775);
        (void)!chown(groupWritable.c_str(), 0, 65534);
        cases.push_back({groupWritable, "it can be written by group 65534"});
        cases.push_back({copy(folder("theirs", 0755, 65534), 0755), "theirs belongs to user 65534"});
        const std::string good = copy("", 0755), link = (dir / "link.so").string();
        EXPECT_EQ(symlink(good.c_str(), link.c_str()), 0);
        EXPECT_EQ(lchown(link.c_str(), 65534, 65534), 0);
        cases.push_back({link, "link.so belongs to user 65534"});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        plat::ModuleHandle m = plat::moduleLoad(c.path);
        if (c.refusal.empty()) {
            ASSERT_NE(m, nullptr) << plat::moduleError();
            EXPECT_NE(plat::moduleSymbol(m, "addOne"), nullptr);
            plat::moduleFree(m);
            continue;
        }
        EXPECT_EQ(m, nullptr);
        // The message must begin with the path followed by ": not loaded: " and must contain the
        // case's reason.
        EXPECT_EQ(plat::moduleError().rfind(c.path + ": not loaded: ", 0), 0u) << plat::moduleError();
        EXPECT_NE(plat::moduleError().find(c.refusal), std::string::npos) << plat::moduleError();
    }
    if (!root) RecordProperty("skipped", "the cases of other users' files need root");
    fs::remove_all(dir);
}

}  // namespace
