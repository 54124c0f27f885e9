#include <gtest/gtest.h>
#include <chrono>
#include <cstdio>
#include "g2penu/enu.h"
using namespace g2penu;
TEST(Scratch, Show) {
    for (const char* t : {"I want to record it.", "Play the record again.", "na\xEFve caf\xE9 \x80 5 r\xE9sum\xE9", "The quick brown fox can't jump; it's 10:30 am, 50% off & more...", "I read it yesterday. I read it every day.", "Hello \x11/+'hE.lo&U\x11/+ and \x11/'hE-loU\x11/ x"}) {
        UnitTranscription r;
        ASSERT_EQ(Transcribe(t, {}, {}, &r), Status::Ok);
        printf("[%s]\n htp %s\n tts %s\n g   %s\n", t, r.htp.text.c_str(), r.tts.text.c_str(), r.graphemes.c_str());
    }
    std::string big;
    while (big.size() < 1270) big += "the cat sat on the mat and ";
    auto t0 = std::chrono::steady_clock::now();
    UnitTranscription r;
    ASSERT_EQ(Transcribe(big, {}, {}, &r), Status::Ok);
    printf("big %zu -> %zu trunc %d %lld ms\n", big.size(), r.tts.text.size(), r.truncated, (long long)std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now()-t0).count());
    big.clear();
    while (big.size() < 1270) big += "1234567 ";
    t0 = std::chrono::steady_clock::now();
    ASSERT_EQ(Transcribe(big, {}, {}, &r), Status::Ok);
    printf("digits %zu -> %zu trunc %d %lld ms\n", big.size(), r.tts.text.size(), r.truncated, (long long)std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now()-t0).count());
}
