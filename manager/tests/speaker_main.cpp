// A speaking client process for the tests: opens an instance, speaks a text
// on the channel given (synchronously unless the server says otherwise),
// says "spoke <code>" and closes the instance. With "hold" it then waits for
// its standard input to end before closing.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "vctts.h"

int main(int argc, char** argv) {
    const int channel = argc > 1 ? std::atoi(argv[1]) : 1;
    const bool hold = argc > 2 && std::strcmp(argv[2], "hold") == 0;
    int32_t h = 0;
    TtsSysInfo info{};
    if (int32_t rc = TtsInitialize(&h, 0, &info); rc != 0) {
        std::printf("fail %d\n", rc);
        return 1;
    }
    std::printf("ok %d\n", h);
    std::fflush(stdout);
    const char text[] = "Hello from another process";
    int32_t reserved = 0;
    const int32_t rc = TtsSpeakText(h, channel, text, static_cast<int32_t>(sizeof text - 1), 0, &reserved);
    std::printf("spoke %d\n", rc);
    std::fflush(stdout);
    if (hold)
        while (std::getchar() != EOF) {
        }
    TtsUninitialize(h);
    return 0;
}
