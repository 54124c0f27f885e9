#pragma once
// Files a process keeps writing in place (the server's logs), opened the
// way dictionary saves walk their targets: a link of another user anywhere
// on the path is not followed, and only a plain file of the caller's own,
// with no other name, is emptied or written. Otherwise a user who can put a
// link or a file where root logs could have root empty or fill any file.
// Header only, as path_walk.h.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/path_walk.h"

namespace plat {

// Why a file the caller would write in place is not its own to write: ""
// when it is.
inline std::string notOwnFile(const struct stat& st) {
    if (!S_ISREG(st.st_mode)) return "not a regular file";
    if (st.st_uid != geteuid()) return "belongs to user " + std::to_string(st.st_uid);
    // Another name of the file may be anybody's way to it.
    if (st.st_nlink > 1) return "has " + std::to_string(st.st_nlink) + " names";
    return "";
}

// Opens the file at `path` with `access` (O_WRONLY or O_RDWR, with
// O_APPEND if wanted), made with mode 0600 when missing and emptied when
// `empty`. -1 with errno and *why (one line naming the file) when the path
// holds another user's link, the file itself is a link, or it is not a
// regular file of the caller's with one name; nothing is then made,
// emptied or written.
inline int openOwnFile(const std::string& path, int access, bool empty, std::string* why) {
    auto refuse = [&](int err, const std::string& reason) {
        if (why) *why = path + ": " + reason;
        errno = err;
        return -1;
    };
    PathWalk walk;
    const PathWalk::Result walked = walk.walk(path);
    if (walked == PathWalk::kUntrustedLink) return refuse(EACCES, walk.why());
    if (walked != PathWalk::kOk) return refuse(errno ? errno : ENOENT, walk.why());
    const int dir = walk.dir();
    const char* name = walk.name().c_str();
    struct stat st {};
    if (fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
        // Never opened, so no FIFO blocks and no device acts.
        if (const std::string bad = notOwnFile(st); !bad.empty()) return refuse(EACCES, bad);
    } else if (errno != ENOENT) {
        return refuse(errno, std::strerror(errno));
    }
    // As before the walk: the file itself is never reached through a link.
    if (walk.throughLink()) return refuse(ELOOP, "a symbolic link: not followed");
    // Whatever took the name meanwhile is seen by the checks on the open file.
    const int fd = openat(dir, name, access | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
    if (fd < 0) return refuse(errno, std::strerror(errno));
    const int flags = fcntl(fd, F_GETFL);
    std::string bad;
    if (fstat(fd, &st) != 0)
        bad = std::strerror(errno);
    else
        bad = notOwnFile(st);
    if (bad.empty() && (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)) bad = std::strerror(errno);
    if (bad.empty() && empty && ftruncate(fd, 0) != 0) bad = std::strerror(errno);
    if (!bad.empty()) {
        const int err = errno ? errno : EACCES;
        ::close(fd);
        return refuse(err, bad);
    }
    return fd;
}

// Makes each missing folder of `path` in turn (mode 0700), walking to it as
// openOwnFile does. False with *why at a link of another user on the way, a
// name that is not a folder, or a folder that cannot be made.
inline bool makeOwnFolders(const std::string& path, std::string* why) {
    for (size_t at = path.find('/', 1);; at = path.find('/', at + 1)) {
        const std::string part = at == std::string::npos ? path : path.substr(0, at);
        if (!part.empty() && part.back() != '/') {
            PathWalk walk;
            if (walk.walk(part) != PathWalk::kOk) {
                if (why) *why = walk.why();
                return false;
            }
            struct stat st {};
            if (fstatat(walk.dir(), walk.name().c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
                if (!S_ISDIR(st.st_mode)) {
                    if (why) *why = part + ": not a folder";
                    return false;
                }
            } else if (mkdirat(walk.dir(), walk.name().c_str(), 0700) != 0 && errno != EEXIST) {
                if (why) *why = part + ": " + std::strerror(errno);
                return false;
            }
        }
        if (at == std::string::npos) return true;
    }
}

}  // namespace plat
