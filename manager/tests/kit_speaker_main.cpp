// A speaking client of the real server for the tests, with the first
// engine selected and asynchronous speaking.
//   exit N CH  speaks a long text on channel CH; N 0: stops and
//              uninitialises, 1: only uninitialises, 2: neither; then
//              returns from main.
//   hold CH [interruptible]
//              speaks a long text on channel CH (interruptible only when
//              asked), pauses it once its first buffer is queued, so that it
//              holds the channel until it ends, and says "speaking <code>
//              <pause code>"; then answers each line "status" with
//              "status <TtsGetInstanceStatus>"; at the end of its input
//              stops, uninitialises and ends.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <mutex>
#include <string>

#include "vctts.h"

namespace {
const char kText[] =
    "This process speaks a long text that goes on for a good while. It has several sentences, and each of "
    "them takes some seconds to say. Nobody should cut it short while it holds its channel. The last "
    "sentence is here at the end.";
constexpr int32_t kAsync = 512;
constexpr int32_t kInterruptible = 8;

std::mutex g_lock;
std::condition_variable g_changed;
bool g_firstBuffer = false;
void onEvent(int32_t, uint32_t message, uintptr_t, intptr_t) {
    if (message != TTS_MSG_FIRST_BUFFER) return;
    std::lock_guard<std::mutex> g(g_lock);
    g_firstBuffer = true;
    g_changed.notify_all();
}
}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    const std::string mode = argv[1];
    const int arg = std::atoi(argv[2]);
    int32_t h = 0;
    TtsSysInfo info{};
    if (int32_t r = TtsInitialize(&h, 0, &info); r != 0) {
        std::printf("fail init %d\n", r);
        return 1;
    }
    if (int32_t r = TtsSelectEngine(h, 1, 0); r != 0) {
        std::printf("fail select %d\n", r);
        return 1;
    }
    const bool interruptible = argc > 3 && std::strcmp(argv[3], "interruptible") == 0;
    TtsSetSystemMode(h, kAsync | (interruptible ? kInterruptible : 0));
    TtsSetCallback(h, 0x200, &onEvent);
    int32_t reserved = 0;
    const int32_t channel = mode == "hold" ? arg : argc > 3 ? std::atoi(argv[3]) : 1;
    const int32_t spoke = TtsSpeakText(h, channel, kText, static_cast<int32_t>(sizeof kText - 1), 0, &reserved);
    if (mode == "exit") {
        const int32_t stopped = arg == 0 ? TtsStopSpeech(h, 0) : 0;
        const int32_t closed = arg <= 1 ? TtsUninitialize(h) : 0;
        if (spoke != 0 || stopped != 0 || closed != 0) {
            std::fprintf(stderr, "speak %d, stop %d, uninitialise %d\n", spoke, stopped, closed);
            return 1;
        }
        return 0;
    }
    bool started;
    {
        std::unique_lock<std::mutex> g(g_lock);
        started = g_changed.wait_for(g, std::chrono::seconds(120), [] { return g_firstBuffer; });
    }
    std::printf("speaking %d %d\n", spoke, started ? TtsPauseSpeech(h, 0) : -1);
    std::fflush(stdout);
    std::string line;
    while (std::getline(std::cin, line)) {
        if (line == "status") std::printf("status %d\n", TtsGetInstanceStatus(h));
        std::fflush(stdout);
    }
    TtsStopSpeech(h, 0);
    TtsUninitialize(h);
    return 0;
}
