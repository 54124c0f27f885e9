// A client process for the stress test: waits until its standard input
// ends, initialises and says "init <code>"; with "--hold" it then waits
// until descriptor 3 ends, so that its instance overlaps the others'. Then
// it generates a short text into buffers to its end; says "ok <bytes>" or
// "fail <step> <code>", and exits 0 only when all went well.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "vctts.h"

namespace {
void awaitEnd(int fd) {
    char c;
    while (read(fd, &c, 1) > 0) {
    }
}
}  // namespace

int main(int argc, char** argv) {
    const bool hold = argc > 1 && std::strcmp(argv[1], "--hold") == 0;
    awaitEnd(0);
    int32_t h = 0;
    TtsSysInfo info{};
    auto fail = [](const char* step, int32_t code) {
        std::printf("fail %s %d\n", step, code);
        return 1;
    };
    const int32_t init = TtsInitialize(&h, 0, &info);
    std::printf("init %d\n", init);
    std::fflush(stdout);
    if (init != 0) return fail("TtsInitialize", init);
    if (hold) awaitEnd(3);
    if (int32_t r = TtsSelectEngine(h, 1, 0); r != 0) return fail("TtsSelectEngine", r);
    std::vector<char> pcm(64000);
    int32_t bytes = 0, last = 0;
    const char text[] = "Hi.";
    if (int32_t r = TtsGenPcmBuf(h, text, 3, 0, 0, static_cast<int32_t>(pcm.size()), pcm.data(), &bytes, &last);
        r < 0)
        return fail("TtsGenPcmBuf", r);
    if (bytes <= 0) return fail("TtsGenPcmBuf", bytes);
    long total = bytes;
    int32_t r = 0;
    while ((r = TtsGenNextPcmBuf(h, static_cast<int32_t>(pcm.size()), pcm.data(), 0, &bytes, &last)) == 0) total += bytes;
    if (r != TTS_ERR_END_OF_PCM) return fail("TtsGenNextPcmBuf", r);
    if (int32_t r = TtsUninitialize(h); r != 0) return fail("TtsUninitialize", r);
    std::printf("ok %ld\n", total);
    return 0;
}
