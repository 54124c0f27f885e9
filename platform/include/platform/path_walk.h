#pragma once
// Walking a path one name at a time from / (or the working folder), each
// folder opened with O_NOFOLLOW, so that a symbolic link anywhere on the
// way is seen and followed only when it belongs to root or to this
// process's user. Another user's link, whatever the kernel's own link
// rules, would let that user send our writes and loads wherever they like.
// Header only, as replacing_file.h, which walks its target with it.
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <deque>
#include <string>
#include <utility>
#include <vector>

namespace plat {

// Root or this process's user: nobody else may decide where our names lead.
inline bool trustedOwner(uid_t uid) { return uid == 0 || uid == geteuid(); }

// The group named as the caller's user with no other member: the group
// that a umask of 002 lets write our own files on many systems.
inline bool callersOwnGroup(gid_t gid) {
    if (gid != getegid()) return false;
    long room = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> pwBuf(room > 0 ? static_cast<size_t>(room) : 16384);
    passwd pw {};
    passwd* me = nullptr;
    if (getpwuid_r(geteuid(), &pw, pwBuf.data(), pwBuf.size(), &me) != 0 || !me) return false;
    room = sysconf(_SC_GETGR_R_SIZE_MAX);
    std::vector<char> grBuf(room > 0 ? static_cast<size_t>(room) : 16384);
    group gr {};
    group* g = nullptr;
    if (getgrgid_r(gid, &gr, grBuf.data(), grBuf.size(), &g) != 0 || !g) return false;
    if (std::strcmp(g->gr_name, me->pw_name) != 0) return false;
    for (char** m = g->gr_mem; m && *m; ++m)
        if (std::strcmp(*m, me->pw_name) != 0) return false;
    return true;
}

// Why nobody but root and the caller can change the file or folder `st`
// describes: empty when so, else a reason. A sticky folder may be
// writable by all, as its entries of ours stay ours.
inline std::string untrustedBecause(const struct stat& st) {
    if (!trustedOwner(st.st_uid)) return "belongs to user " + std::to_string(st.st_uid);
    const bool sticky = S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX);
    if ((st.st_mode & S_IWOTH) && !sticky) return "can be written by every user";
    if ((st.st_mode & S_IWGRP) && !sticky && !callersOwnGroup(st.st_gid))
        return "can be written by group " + std::to_string(st.st_gid);
    return "";
}

class PathWalk {
public:
    enum Result {
        kOk = 0,
        kUntrustedLink,    // a link of another user on the way
        kUntrustedFolder,  // a folder that another user can change (checked only when asked)
        kFailed,           // a folder missing, not a folder, or too many links (errno says)
    };

    PathWalk() = default;
    PathWalk(const PathWalk&) = delete;
    PathWalk& operator=(const PathWalk&) = delete;
    ~PathWalk() { reset(); }

    // Opens the folder that holds the path's last name. A link on the way,
    // and in the last place too, is followed only when it belongs to root or
    // the caller. With checkFolders every folder reached (the first too)
    // must be one that only root and the caller can change.
    Result walk(const std::string& path, bool checkFolders = false) {
        reset();
        if (path.empty()) return fail(ENOENT, "empty path");
        std::deque<std::string> names;
        push(path, &names);
        if (!start(path[0] == '/', checkFolders)) return kFailed;
        int links = 0;
        bool lastFromLink = false;
        while (!names.empty()) {
            std::string name = std::move(names.front());
            names.pop_front();
            const bool last = names.empty();
            if (name == "." && !last) continue;
            struct stat st {};
            if (fstatat(dir_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
                if (errno == ENOENT && last) return finish(name, lastFromLink);
                return fail(errno, shown(name) + ": " + std::strerror(errno));
            }
            if (S_ISLNK(st.st_mode)) {
                if (!trustedOwner(st.st_uid)) {
                    why_ = "the symbolic link " + shown(name) + " belongs to user " + std::to_string(st.st_uid) +
                           ": not followed";
                    return kUntrustedLink;
                }
                if (++links > 40) return fail(ELOOP, shown(name) + ": too many symbolic links");
                std::string text(PATH_MAX, '\0');
                const ssize_t n = readlinkat(dir_, name.c_str(), text.data(), text.size());
                if (n <= 0 || static_cast<size_t>(n) >= text.size())
                    return fail(n < 0 ? errno : ENAMETOOLONG, shown(name) + ": the link cannot be read");
                text.resize(static_cast<size_t>(n));
                // What the last link names is the last name from here on.
                lastFromLink = lastFromLink || last;
                push(text, &names, true);
                if (text[0] == '/' && !start(true, checkFolders)) return kFailed;
                continue;
            }
            if (last) return finish(name, lastFromLink);
            const int next = openat(dir_, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (next < 0) return fail(errno, shown(name) + ": " + std::strerror(errno));
            ::close(dir_);
            dir_ = next;
            dirPath_ = shown(name);
            if (checkFolders && !checkFolder()) return kUntrustedFolder;
        }
        // Only "/" or "" names nothing in a folder.
        return fail(EISDIR, path + ": names a folder");
    }

    // After kOk: the folder (an O_PATH descriptor), its path as walked and
    // the last name, which may not exist yet.
    int dir() const { return dir_; }
    const std::string& dirPath() const { return dirPath_; }
    const std::string& name() const { return name_; }
    std::string path() const { return shown(name_); }
    // Whether the last name was reached through a link (one to nothing
    // then names no file to make).
    bool throughLink() const { return throughLink_; }
    // One line on why the walk failed.
    const std::string& why() const { return why_; }

    void reset() {
        if (dir_ >= 0) ::close(dir_);
        dir_ = -1;
        dirPath_.clear();
        name_.clear();
        why_.clear();
        throughLink_ = false;
    }

private:
    static void push(const std::string& text, std::deque<std::string>* names, bool front = false) {
        std::vector<std::string> parts;
        size_t at = 0;
        while (at <= text.size()) {
            size_t slash = text.find('/', at);
            if (slash == std::string::npos) slash = text.size();
            if (slash > at) parts.push_back(text.substr(at, slash - at));
            at = slash + 1;
        }
        // "dir/" names the folder itself.
        if (!text.empty() && text.back() == '/' && !parts.empty()) parts.push_back(".");
        if (front)
            names->insert(names->begin(), parts.begin(), parts.end());
        else
            names->insert(names->end(), parts.begin(), parts.end());
    }

    bool start(bool fromRoot, bool checkFolders) {
        if (dir_ >= 0) ::close(dir_);
        dir_ = ::open(fromRoot ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
        dirPath_ = fromRoot ? "/" : ".";
        if (dir_ < 0) return fail(errno, dirPath_ + ": " + std::strerror(errno)), false;
        return !checkFolders || checkFolder();
    }

    bool checkFolder() {
        struct stat st {};
        if (fstat(dir_, &st) != 0) return fail(errno, dirPath_ + ": " + std::strerror(errno)), false;
        if (const std::string why = untrustedBecause(st); !why.empty()) {
            why_ = "the folder " + dirPath_ + " " + why;
            return false;
        }
        return true;
    }

    std::string shown(const std::string& name) const {
        if (dirPath_ == "/") return "/" + name;
        if (dirPath_ == ".") return name;
        return dirPath_ + "/" + name;
    }

    Result finish(const std::string& name, bool throughLink) {
        name_ = name;
        throughLink_ = throughLink;
        return kOk;
    }

    Result fail(int err, std::string why) {
        why_ = std::move(why);
        errno = err;
        return kFailed;
    }

    int dir_ = -1;
    std::string dirPath_, name_, why_;
    bool throughLink_ = false;
};

// Whether a program or module at `path` may be run by this process: named
// by an absolute path, reached through no other user's link, and neither
// it nor any folder on the way can be changed by anyone but root and the
// caller. Empty when so, else one line naming the file, `refused` and the
// reason.
inline std::string untrustedCode(const std::string& path, const char* refused = "not loaded") {
    const std::string head = path + ": " + refused + ": ";
    if (path.empty() || path[0] != '/') return head + "the path is not absolute";
    PathWalk w;
    const PathWalk::Result r = w.walk(path, true);
    if (r != PathWalk::kOk) {
        const int err = errno;
        std::string line = head + w.why();
        errno = err;
        return line;
    }
    struct stat st {};
    if (fstatat(w.dir(), w.name().c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        const int err = errno;
        std::string line = head + std::strerror(err);
        errno = err;
        return line;
    }
    if (!S_ISREG(st.st_mode)) return head + "not a regular file";
    if (const std::string why = untrustedBecause(st); !why.empty()) return head + "it " + why;
    return "";
}

}  // namespace plat
