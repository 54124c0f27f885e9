// A client of the real server for the rundown tests.
//   live SECONDS  opens an instance, selects the first engine, transcribes a
//                 word and closes it, again and again for SECONDS; says "bad
//                 <step> <code>" for a failure of its own instance (-27 or
//                 -32) and "done <rounds>" at the end.
//   die           opens and closes instances until a thread of its own kills
//                 the process with SIGKILL 0 to 30 ms after the first open,
//                 most often inside TtsUninitialize.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>

#include "vctts.h"

namespace {

using Clock = std::chrono::steady_clock;

bool ownFailure(int32_t r) { return r == TTS_ERR_BAD_INSTANCE || r == TTS_ERR_INTERNAL; }

int live(int seconds) {
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    long rounds = 0;
    while (Clock::now() < end) {
        int32_t h = 0;
        TtsSysInfo info{};
        int32_t r = TtsInitialize(&h, 0, &info);
        if (r != 0) {
            if (ownFailure(r)) std::printf("bad TtsInitialize %d\n", r);
            continue;
        }
        if (ownFailure(r = TtsSelectEngine(h, 1, 0))) std::printf("bad TtsSelectEngine %d\n", r);
        char out[2048];
        int32_t size = sizeof out;
        if (ownFailure(r = TtsGenPhonString(h, "hello", 5, 0, out, 1, &size)))
            std::printf("bad TtsGenPhonString %d\n", r);
        if (ownFailure(r = TtsUninitialize(h))) std::printf("bad TtsUninitialize %d\n", r);
        ++rounds;
        std::fflush(stdout);
    }
    std::printf("done %ld\n", rounds);
    return 0;
}

int die() {
    std::random_device seed;
    std::mt19937 pick(seed());
    const auto delay = std::chrono::microseconds(std::uniform_int_distribution<int>(0, 30000)(pick));
    bool armed = false;
    // Whatever becomes of the opens, the process ends.
    std::thread([] {
        std::this_thread::sleep_for(std::chrono::seconds(10));
        ::kill(::getpid(), SIGKILL);
    }).detach();
    for (;;) {
        int32_t h = 0;
        TtsSysInfo info{};
        if (TtsInitialize(&h, 0, &info) != 0) continue;
        TtsSelectEngine(h, 1, 0);
        if (!armed) {
            armed = true;
            std::thread([delay] {
                std::this_thread::sleep_for(delay);
                ::kill(::getpid(), SIGKILL);
            }).detach();
        }
        TtsUninitialize(h);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "live" && argc > 2) return live(std::atoi(argv[2]));
    if (mode == "die") return die();
    std::fprintf(stderr, "usage: vcmgr_kit_churn live SECONDS | die\n");
    return 2;
}
