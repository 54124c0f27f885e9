/*
 * Checks plat::MappedFile against real files in a fresh temporary folder. A ten-byte file is
 * mapped and read inside and outside its range, moved, and unlinked while still mapped. Then an
 * empty file, a missing path and a folder are opened.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

#include "platform/mapped_file.h"

namespace {

std::string tempDir() {
    char dir[] = "/tmp/mappedfile-XXXXXX";
    // mkdtemp rewrites the XXXXXX in place and returns null on failure; the empty string then
    // stops the test at the ASSERT.
    return mkdtemp(dir) ? dir : "";
}

TEST(MappedFile, ReadsWhatTheFileHoldsAndRefusesWhatLiesBeyond) {
    const std::string dir = tempDir();
    ASSERT_FALSE(dir.empty());
    const std::string path = dir + "/bytes", empty = dir + "/empty";
    std::ofstream(path, std::ios::binary) << "0123456789";
    std::ofstream(empty, std::ios::binary).flush();

    plat::MappedFile f(path);
    ASSERT_TRUE(f.valid());
    EXPECT_EQ(f.size(), 10u);
    char got[4] = {};
    EXPECT_TRUE(f.read(6, got, 4));
    EXPECT_EQ(std::string(got, 4), "6789");
    // Ranges running past the end, or starting beyond it, copy nothing.
    got[0] = 'x';
    // Each pair is a position and a length. {7,4} runs one byte past the end, and {11,0} starts
    // past the end even with no bytes. The UINT64_MAX and SIZE_MAX cases are ones where a plain
    // pos + n would wrap.
    for (auto [pos, n] : {std::pair<uint64_t, size_t>{7, 4}, {11, 0}, {UINT64_MAX, 1}, {1, SIZE_MAX}}) {
        EXPECT_FALSE(f.read(pos, got, n)) << pos << " " << n;
        EXPECT_EQ(got[0], 'x');
    }
    // A zero-length read at exactly the end (position 10 of 10) is accepted, unlike one at
    // position 11.
    EXPECT_TRUE(f.read(10, got, 0));

    // Moving hands the view over; the file can go once it is mapped.
    plat::MappedFile moved(std::move(f));
    EXPECT_FALSE(f.valid());
    // Unlinking the path after mapping leaves the moved view readable; it still yields "01".
    ASSERT_EQ(unlink(path.c_str()), 0);
    ASSERT_TRUE(moved.read(0, got, 2));
    EXPECT_EQ(std::string(got, 2), "01");

    plat::MappedFile none(empty);
    EXPECT_TRUE(none.valid());
    EXPECT_EQ(none.size(), 0u);
    EXPECT_FALSE(none.read(0, got, 1));

    plat::MappedFile missing(dir + "/missing"), directory(dir);
    EXPECT_FALSE(missing.valid());
    EXPECT_FALSE(directory.valid());
    unlink(empty.c_str());
    rmdir(dir.c_str());
}

}  // namespace
