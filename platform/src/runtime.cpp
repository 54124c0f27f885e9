/*
 * Picks and checks a per-user folder for runtime files, then builds file paths inside it.
 * runtimeDir takes VC_RUNTIME_DIR as given, else XDG_RUNTIME_DIR plus "vocantra", else a
 * "vocantra" folder under /run/user/<euid> or, failing that, /tmp/vocantra-<euid>. It creates the
 * folder with mode 0700 and accepts it only as a real folder owned by the effective user and not
 * writable by group or others. objectPath joins that folder with a kind prefix, an escaped name
 * and a suffix. Both return an empty string on failure, with the reason in *why when given.
 */
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/sync.h"

namespace plat {

std::string runtimeDir(std::string* why) {
    std::string dir;
    bool chosen = true;  // named by the user, not our default
    // An empty variable counts as unset, so the next source is tried.
    if (const char* env = getenv("VC_RUNTIME_DIR"); env && *env) {
        dir = env;
    } else if (const char* xdg = getenv("XDG_RUNTIME_DIR"); xdg && *xdg) {
        dir = std::string(xdg) + "/vocantra";
    } else {
        chosen = false;
        // The user's own run folder when the system keeps one: nobody else
        // can make names there, as anyone can in /tmp.
        const std::string run = "/run/user/" + std::to_string(geteuid());
        struct stat rs {};
        // The run folder is used only when lstat shows a real folder of this user that group and
        // others cannot write.
        if (lstat(run.c_str(), &rs) == 0 && S_ISDIR(rs.st_mode) && rs.st_uid == geteuid() &&
            (rs.st_mode & (S_IWGRP | S_IWOTH)) == 0)
            dir = run + "/vocantra";
        else
            dir = "/tmp/vocantra-" + std::to_string(geteuid());
    }
    // A trailing "/" or "/." would make the checks below follow a link.
    dir = std::filesystem::path(dir).lexically_normal().string();
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    auto fail = [&](const std::string& msg) {
        if (why)
            *why = "runtime folder " + dir + ": " + msg +
                   (chosen ? "" : "; set VC_RUNTIME_DIR to a folder of your own");
        return std::string();
    };
    // EEXIST is accepted here; the checks that follow decide whether the existing entry may be
    // used.
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return fail(strerror(errno));
    struct stat st{};
    // lstat: a link planted in a shared folder must not redirect us.
    if (lstat(dir.c_str(), &st) != 0) return fail(strerror(errno));
    if (!S_ISDIR(st.st_mode)) return fail("not a folder");
    // The effective user must own the folder, so a folder made in advance by someone else in /tmp
    // is refused.
    if (st.st_uid != geteuid()) return fail("owned by another user");
    if (st.st_mode & (S_IWGRP | S_IWOTH)) return fail("writable by other users");
    return dir;
}

// For example, kind "mutex", name "a b" and suffix ".slots" give "<dir>/mutex-a%20b.slots": every
// byte outside letters, digits, '_', '-' and '.' becomes '%' and two uppercase hex digits, so '/'
// can never add a folder level.
std::string objectPath(const std::string& kind, const std::string& name, std::string* why,
                       const std::string& suffix) {
    std::string dir = runtimeDir(why);
    if (dir.empty()) return {};
    static const char* hex = "0123456789ABCDEF";
    std::string file = kind.empty() ? "" : kind + "-";
    for (unsigned char c : name) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
            c == '-' || c == '.') {
            file.push_back(static_cast<char>(c));
        } else {
            file.push_back('%');
            file.push_back(hex[c >> 4]);
            file.push_back(hex[c & 15]);
        }
    }
    file += suffix;
    // The limit applies to the one file name, and an escaped byte costs three characters of it.
    if (file.size() > NAME_MAX) {
        if (why)
            *why = (kind.empty() ? "object" : kind) + " \"" + name + "\": name too long for the runtime folder (" +
                   std::to_string(file.size()) + " bytes as a file name, at most " + std::to_string(NAME_MAX) + ")";
        return {};
    }
    return dir + "/" + file;
}

}  // namespace plat
