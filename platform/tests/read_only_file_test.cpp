#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

#include "platform/read_only_file.h"

namespace {

std::string tempDir() {
    char dir[] = "/tmp/readonlyfile-XXXXXX";
    return mkdtemp(dir) ? dir : "";
}

TEST(ReadOnlyFile, ReadsWhatTheFileHoldsAndRefusesWhatLiesBeyond) {
    const std::string dir = tempDir();
    ASSERT_FALSE(dir.empty());
    const std::string path = dir + "/bytes", empty = dir + "/empty";
    std::ofstream(path, std::ios::binary) << "0123456789";
    std::ofstream(empty, std::ios::binary).flush();

    plat::ReadOnlyFile f(path);
    ASSERT_TRUE(f.valid());
    EXPECT_EQ(f.size(), 10u);
    char got[4] = {};
    EXPECT_TRUE(f.read(6, got, 4));
    EXPECT_EQ(std::string(got, 4), "6789");
    // Ranges running past the end, or starting beyond it, copy nothing.
    got[0] = 'x';
    for (auto [pos, n] : {std::pair<uint64_t, size_t>{7, 4}, {11, 0}, {UINT64_MAX, 1}, {1, SIZE_MAX}}) {
        EXPECT_FALSE(f.read(pos, got, n)) << pos << " " << n;
        EXPECT_EQ(got[0], 'x');
    }
    EXPECT_TRUE(f.read(10, got, 0));

    // Moving hands the file over; it can go once it is open.
    plat::ReadOnlyFile moved(std::move(f));
    EXPECT_FALSE(f.valid());
    ASSERT_EQ(unlink(path.c_str()), 0);
    ASSERT_TRUE(moved.read(0, got, 2));
    EXPECT_EQ(std::string(got, 2), "01");

    plat::ReadOnlyFile none(empty);
    EXPECT_TRUE(none.valid());
    EXPECT_EQ(none.size(), 0u);
    EXPECT_FALSE(none.read(0, got, 1));

    plat::ReadOnlyFile missing(dir + "/missing"), directory(dir);
    EXPECT_FALSE(missing.valid());
    EXPECT_FALSE(directory.valid());
    unlink(empty.c_str());
    rmdir(dir.c_str());
}

// A file cut short under an open reader fails the reads past its new end
// (a mapping would fault there).
TEST(ReadOnlyFile, ATruncatedFileFailsTheReadsItNoLongerHolds) {
    const std::string dir = tempDir();
    ASSERT_FALSE(dir.empty());
    const std::string path = dir + "/bytes";
    std::ofstream(path, std::ios::binary) << std::string(20000, 'a');
    plat::ReadOnlyFile f(path);
    ASSERT_TRUE(f.valid());
    ASSERT_EQ(truncate(path.c_str(), 100), 0);
    char got[16];
    EXPECT_TRUE(f.read(0, got, sizeof got));
    EXPECT_FALSE(f.read(12000, got, sizeof got));
    EXPECT_FALSE(f.read(90, got, sizeof got));
    unlink(path.c_str());
    rmdir(dir.c_str());
}

}  // namespace
