#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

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

// Root never writes through another user's link, wherever on the path it
// is and whatever the kernel's own link rules say of its folder: a link in
// a sticky folder, in a folder anyone may write, and in that user's own
// folder (which the kernel's rules would follow). The same links of root's
// are followed.
TEST(ReplacingFile, NoLinkOfAnotherUserIsFollowedAnywhereOnThePath) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give links to another user";
    const std::string dir = tempDir();
    ASSERT_FALSE(dir.empty());
    const std::string rootOnly = dir + "/rootonly", secret = rootOnly + "/t.dic";
    ASSERT_EQ(mkdir(rootOnly.c_str(), 0700), 0);
    std::ofstream(secret) << "secret";
    ASSERT_EQ(chmod(secret.c_str(), 0600), 0);
    struct Folder {
        const char* name;
        mode_t mode;
        uid_t owner;
    };
    for (const Folder& f : {Folder{"sticky", 01777, 0}, Folder{"open", 0777, 0}, Folder{"theirs", 0755, 65534}}) {
        const std::string d = dir + "/" + f.name;
        ASSERT_EQ(mkdir(d.c_str(), 0700), 0);
        ASSERT_EQ(chmod(d.c_str(), f.mode), 0);
        ASSERT_EQ(chown(d.c_str(), f.owner, f.owner), 0);
        // A link to the folder, and one to the file.
        for (const auto& [name, to] : {std::pair{"dl", rootOnly}, std::pair{"t.dic", secret}}) {
            const std::string link = d + "/" + name;
            ASSERT_EQ(symlink(to.c_str(), link.c_str()), 0);
            ASSERT_EQ(lchown(link.c_str(), 65534, 65534), 0);
        }
    }
    const char* paths[] = {"sticky/dl/t.dic", "sticky/t.dic", "open/dl/t.dic", "open/dl/new.dic", "open/t.dic",
                           "theirs/t.dic", "theirs/dl/t.dic", "theirs/../open/dl/t.dic"};
    for (const char* rel : paths) {
        SCOPED_TRACE(rel);
        plat::ReplacingFile f;
        EXPECT_EQ(f.open((dir + "/" + rel).c_str()), plat::ReplacingFile::kUntrustedLink);
        EXPECT_NE(f.why().find("belongs to user 65534"), std::string::npos) << f.why();
        EXPECT_EQ(f.why().find('\n'), std::string::npos);
    }
    // Relative to the working folder as well.
    char here[PATH_MAX];
    ASSERT_TRUE(getcwd(here, sizeof here));
    ASSERT_EQ(chdir(dir.c_str()), 0);
    plat::ReplacingFile relative;
    EXPECT_EQ(relative.open("sticky/dl/t.dic"), plat::ReplacingFile::kUntrustedLink);
    EXPECT_NE(relative.why().find("sticky/dl"), std::string::npos) << relative.why();
    ASSERT_EQ(chdir(here), 0);
    EXPECT_EQ(contentOf(secret), "secret");
    EXPECT_EQ(entries(rootOnly), 1);

    // Root's own link in the sticky folder leads where it says.
    ASSERT_EQ(lchown((dir + "/sticky/dl").c_str(), 0, 0), 0);
    plat::ReplacingFile ours;
    ASSERT_EQ(ours.open((dir + "/sticky/dl/t.dic").c_str()), plat::ReplacingFile::kOpened);
    EXPECT_EQ(ours.targetPath(), secret);
    ASSERT_TRUE(write(ours, "new"));
    ASSERT_TRUE(ours.commit());
    EXPECT_EQ(contentOf(secret), "new");
    std::filesystem::remove_all(dir);
}

}  // namespace

// A signal that ends the process while another thread makes the file never
// leaves it behind: the signal lands on a thread that is not making it, in
// the instant between the file's creation and its naming too.
TEST(ReplacingFile, ASignalOnAnotherThreadLeavesNothingOfAFileBeingMade) {
    const std::string dir = tempDir();
    ASSERT_FALSE(dir.empty());
    for (int trial = 0; trial < 200; ++trial) {
        const std::string folder = dir + "/" + std::to_string(trial);
        ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        const pid_t pid = fork();
        if (pid == 0) {
            close(ready[0]);
            // The signal can only land on this thread while the other makes a file.
            std::thread([&] {
                for (bool told = false;; told = true) {
                    plat::ReplacingFile f;
                    f.removeOnInterrupt();
                    if (f.open((folder + "/out.wav").c_str()) != plat::ReplacingFile::kOpened) _exit(3);
                    if (!told) (void)!::write(ready[1], "r", 1);
                }
            }).detach();
            for (;;) pause();
        }
        close(ready[1]);
        char c = 0;
        ASSERT_EQ(read(ready[0], &c, 1), 1);
        close(ready[0]);
        kill(pid, SIGTERM);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
        ASSERT_EQ(entries(folder), 0) << "trial " << trial;
    }
    std::filesystem::remove_all(dir);
}
