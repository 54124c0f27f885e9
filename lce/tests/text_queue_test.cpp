/*
 * Tests an SdkLibTextQueue through a small wrapper that initialises and frees the queue, adds text
 * with a kind, and reads into a buffer of a chosen room. The wrapper counts how often the queue
 * calls its reset callback. The tests check the open, append, end and start-over kinds, the
 * queue's state value, and the read results -2 (open, nothing left yet) and -5 (ended and
 * drained).
 */
#include <gtest/gtest.h>

#include <string>

#include "lce/text_queue.h"

namespace {

struct Queue {
    Queue() { SdkLibQueueInit(&q); }
    ~Queue() { SdkLibQueueFree(&q); }
    int32_t add(const std::string& s, int32_t kind) {
        // The lambda receives &resets as its user pointer, so each reset callback raised by this
        // add increments the wrapper's counter.
        return SdkLibQueueTextInto(&q, s.data(), static_cast<int32_t>(s.size()), kind,
                                   [](void* u) { ++*static_cast<int*>(u); }, &resets);
    }
    // room goes in as the buffer size and comes back as the byte count written; the buffer is then
    // resized to it, so the returned string holds only what was read.
    std::string read(uint32_t room, int32_t* result) {
        std::string buf(room, '\0');
        *result = SdkLibTppReadInput(&q, buf.data(), &room);
        buf.resize(room);
        return buf;
    }
    SdkLibTextQueue q;
    int resets = 0;
};

TEST(TextQueue, KindsOpenAppendAndEndTheText) {
    Queue t;
    int32_t r = 0;
    EXPECT_EQ(t.add("Hello ", kQueueMore), 0);  // after an ended text: a new one
    EXPECT_EQ(t.resets, 1);
    EXPECT_EQ(t.q.state, 1);
    EXPECT_EQ(t.add("world", kQueueMore), 0);
    EXPECT_EQ(t.q.state, 0);
    EXPECT_EQ(t.resets, 1);
    // A room of 4 takes "Hell"; the next read resumes at "o", showing that reads consume from a
    // position kept between calls.
    EXPECT_EQ(t.read(4, &r), "Hell");
    EXPECT_EQ(t.read(100, &r), "o world");
    t.read(100, &r);
    EXPECT_EQ(r, -2);  // open: more may come
    EXPECT_EQ(t.add("", kQueueEnd), 0);
    // An end kind with empty text still moves the queue to state 2, and reads then give -5 instead
    // of -2.
    EXPECT_EQ(t.q.state, 2);
    t.read(100, &r);
    EXPECT_EQ(r, -5);
    EXPECT_EQ(t.add("", kQueueEnd), -4);  // already ended
    EXPECT_EQ(t.add("x", kQueueEnd), 0);  // ignored while ended
    t.read(100, &r);
    EXPECT_EQ(r, -5);
}

TEST(TextQueue, CompleteAndNewTextsStartOver) {
    Queue t;
    int32_t r = 0;
    t.add("old text", kQueueNew);
    t.read(3, &r);
    EXPECT_EQ(t.add("fresh", kQueueComplete), 0);
    EXPECT_EQ(t.resets, 2);
    EXPECT_EQ(t.q.state, 2);
    EXPECT_EQ(t.read(100, &r), "fresh");
    t.read(100, &r);
    EXPECT_EQ(r, -5);
    EXPECT_EQ(t.add("again", kQueueNew), 0);
    EXPECT_EQ(t.read(100, &r), "again");
}

// Each append of five or more bytes is followed by a 7-byte read, so unread text and the read
// position both advance over 500 rounds, exercising growth and compaction; the final loop drains
// 64 bytes at a time until a non-zero result, which must be -5.
TEST(TextQueue, GrowsAndCompactsAcrossManyAppends) {
    Queue t;
    std::string all, got;
    int32_t r = 0;
    t.add("start.", kQueueNew);
    all = "start.";
    for (int i = 0; i < 500; ++i) {
        std::string piece = " word" + std::to_string(i);
        ASSERT_EQ(t.add(piece, kQueueMore), 0);
        all += piece;
        got += t.read(7, &r);
    }
    t.add("", kQueueEnd);
    for (;;) {
        std::string s = t.read(64, &r);
        if (r != 0) break;
        got += s;
    }
    EXPECT_EQ(got, all);
    EXPECT_EQ(r, -5);
}

}  // namespace
