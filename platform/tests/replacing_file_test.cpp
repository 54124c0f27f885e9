#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/replacing_file.h"

namespace {

std::string tempDir() {
    char dir[] = "/tmp/replacingfile-XXXXXX";
    return mkdtemp(dir) ? dir : "";
}

std::string contentOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

int entries(const std::string& dir) {
    int n = 0;
    if (DIR* d = opendir(dir.c_str())) {
        while (const dirent* e = readdir(d)) n += e->d_name[0] != '.';
        closedir(d);
    }
    return n;
}

bool write(plat::ReplacingFile& f, const std::string& text) { return plat::writeAll(f.fd(), text.data(), text.size()); }

// A new file and a file replaced (the one flushed before its rename, the
// other not) end the same way: the content whole under the name, the old
// file's permission bits kept, nothing left beside it; an abandoned file
// leaves the target as it was.
TEST(ReplacingFile, NewAndReplacedFilesAreWholeAndAbandonedOnesLeaveTheTarget) {
    const std::string dir = tempDir();
    ASSERT_FALSE(dir.empty());
    const std::string path = dir + "/out.wav";

    plat::ReplacingFile fresh;
    ASSERT_EQ(fresh.open(path.c_str()), plat::ReplacingFile::kOpened);
    EXPECT_FALSE(fresh.replacesAFile());
    ASSERT_TRUE(write(fresh, "first"));
    ASSERT_TRUE(fresh.commit());
    EXPECT_EQ(contentOf(path), "first");
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);

    plat::ReplacingFile again;
    ASSERT_EQ(again.open(path.c_str()), plat::ReplacingFile::kOpened);
    EXPECT_TRUE(again.replacesAFile());
    ASSERT_TRUE(write(again, "second"));
    ASSERT_TRUE(again.commit());
    EXPECT_EQ(contentOf(path), "second");
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);

    {
        plat::ReplacingFile dropped;
        ASSERT_EQ(dropped.open(path.c_str()), plat::ReplacingFile::kOpened);
        ASSERT_TRUE(write(dropped, "third"));
    }
    EXPECT_EQ(contentOf(path), "second");
    EXPECT_EQ(entries(dir), 1);

    // A file put at a path that was free when the new one was opened is
    // replaced as any other.
    const std::string late = dir + "/late.wav";
    plat::ReplacingFile racing;
    ASSERT_EQ(racing.open(late.c_str()), plat::ReplacingFile::kOpened);
    std::ofstream(late) << "theirs";
    ASSERT_TRUE(write(racing, "ours"));
    ASSERT_TRUE(racing.commit());
    EXPECT_EQ(contentOf(late), "ours");
    EXPECT_EQ(entries(dir), 2);

    unlink(path.c_str());
    unlink(late.c_str());
    rmdir(dir.c_str());
}

}  // namespace
