// A client process for the tests: opens N instances through the library,
// says "ok <handles>" (or "fail <code>"), and closes them when its standard
// input ends.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "vctts.h"

int main(int argc, char** argv) {
    const int n = argc > 1 ? std::atoi(argv[1]) : 1;
    std::vector<int32_t> handles;
    std::string line = "ok";
    for (int i = 0; i < n; ++i) {
        int32_t h = 0;
        TtsSysInfo info{};
        int32_t rc = TtsInitialize(&h, 0, &info);
        if (rc != 0) {
            line += " fail " + std::to_string(rc);
            break;
        }
        handles.push_back(h);
        line += " " + std::to_string(h);
    }
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
    while (std::getchar() != EOF) {
    }
    int bad = 0;
    for (int32_t h : handles) bad += TtsUninitialize(h) != 0;
    std::printf("closed %d\n", bad);
    return 0;
}
