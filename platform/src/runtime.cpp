#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/sync.h"

namespace plat {

std::string runtimeDir(std::string* why) {
    std::string dir;
    if (const char* env = getenv("VC_RUNTIME_DIR"); env && *env) {
        dir = env;
    } else if (const char* xdg = getenv("XDG_RUNTIME_DIR"); xdg && *xdg) {
        dir = std::string(xdg) + "/vocantra";
    } else {
        dir = "/tmp/vocantra-" + std::to_string(geteuid());
    }
    auto fail = [&](const std::string& msg) {
        if (why) *why = "runtime folder " + dir + ": " + msg;
        return std::string();
    };
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return fail(strerror(errno));
    struct stat st{};
    // lstat: a link planted in a shared folder must not redirect us.
    if (lstat(dir.c_str(), &st) != 0) return fail(strerror(errno));
    if (!S_ISDIR(st.st_mode)) return fail("not a folder");
    if (st.st_uid != geteuid()) return fail("owned by another user");
    if (st.st_mode & (S_IWGRP | S_IWOTH)) return fail("writable by other users");
    return dir;
}

std::string objectPath(const std::string& kind, const std::string& name) {
    std::string dir = runtimeDir();
    if (dir.empty()) return {};
    static const char* hex = "0123456789ABCDEF";
    std::string file = kind + "-";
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
    return dir + "/" + file;
}

}  // namespace plat
