// A program for the process tests. "report FILE ARGS...": writes what it was
// started with to FILE. "detach NAME": forks away a process that holds
// ProcessLock(NAME) until killed; the first process exits once it does.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/process.h"

int main(int argc, char** argv) {
    if (argc >= 3 && strcmp(argv[1], "report") == 0) {
        FILE* out = fopen(argv[2], "w");
        if (!out) return 2;
        for (int i = 3; i < argc; ++i) fprintf(out, "arg:%s\n", argv[i]);
        fprintf(out, "session:%d\n", getsid(0) == getpid() ? 1 : 0);
        int tty = open("/dev/tty", O_RDWR);
        fprintf(out, "tty:%d\n", tty >= 0 ? 1 : 0);
        std::string fds;
        if (DIR* d = opendir("/proc/self/fd")) {
            while (dirent* e = readdir(d)) {
                if (e->d_name[0] == '.') continue;
                int fd = atoi(e->d_name);
                if (fd == dirfd(d) || fd == fileno(out) || fd == tty) continue;
                fds += std::string(fds.empty() ? "" : ",") + e->d_name;
            }
            closedir(d);
        }
        fprintf(out, "fds:%s\n", fds.c_str());
        return fclose(out) == 0 ? 0 : 2;
    }
    if (argc == 3 && strcmp(argv[1], "detach") == 0) {
        int ready[2];
        if (pipe(ready) != 0) return 1;
        pid_t pid = fork();
        if (pid < 0) return 1;
        if (pid == 0) {
            plat::ProcessLock lock(argv[2]);
            char c = lock.held() ? 'y' : 'n';
            (void)!write(ready[1], &c, 1);
            if (lock.held()) pause();
            _exit(1);
        }
        char c = 0;
        return read(ready[0], &c, 1) == 1 && c == 'y' ? 0 : 1;
    }
    return 2;
}
