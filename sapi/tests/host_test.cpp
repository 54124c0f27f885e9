// The recording audio destination the engine tests speak into.
#include <gtest/gtest.h>

#include "host.h"
#include "platform/sync.h"

using namespace sapihost;

namespace {

// Holds one reference to each object and connects the sink before any test step, so every report
// the destination makes lands in sink->log. The destructor drops both references.
struct Held {
    RecordingAudio* audio = new RecordingAudio();
    RecordingDestSink* sink = new RecordingDestSink();
    Held() {
        audio->AddRef();
        sink->AddRef();
        audio->PassNotify(sink, sapi::IID_IAudioDestNotifySink);
    }
    ~Held() {
        audio->Release();
        sink->Release();
    }
};

// A bookmark's position is the byte count written when it is set: here 0, 100 and 150. Playing 100
// bytes reports both the mark at 0 and the one at exactly 100.
TEST(SapiHostAudio, BookmarksAreReportedWhenPlayReachesTheirBytes) {
    Held h;
    char pcm[100] = {};
    h.audio->BookMark(1);
    h.audio->DataSet(pcm, 100);
    h.audio->BookMark(2);
    h.audio->DataSet(pcm, 50);
    h.audio->BookMark(3);
    ASSERT_EQ(h.audio->bookmarks().size(), 3u);
    EXPECT_EQ(h.audio->bookmarks()[1].position, 100u);
    EXPECT_EQ(h.audio->bookmarks()[2].position, 150u);

    h.audio->play(100);
    ASSERT_TRUE(h.audio->waitPlayed(5000));
    EXPECT_EQ(h.sink->log.joined(), "AudioStart\nBookMark 1 0\nBookMark 2 0\nFreeSpace 63950 0\n");
    h.sink->log.clear();
    // Playback stops at the 150 written bytes, so mark 3 is reported and the free space returns to
    // 64000.
    h.audio->play(1000);  // no further than what was written
    ASSERT_TRUE(h.audio->waitPlayed(5000));
    EXPECT_EQ(h.audio->bytesPlayed(), 150u);
    EXPECT_EQ(h.sink->log.joined(), "BookMark 3 0\nFreeSpace 64000 0\n");
}

// The sink blocks inside AudioStart while Stop and Flush run, and both must still return. Flush
// discards the 15 unplayed bytes, leaving 5. Mark 7 is then reported with 1 instead of 0.
TEST(SapiHostAudio, StopAndFlushNeverWaitForAReportInProgress) {
    Held h;
    plat::Event entered, leave;
    h.sink->during = [&] {
        entered.set();
        leave.wait(10000);
    };
    char pcm[10] = {};
    h.audio->DataSet(pcm, 10);
    h.audio->BookMark(7);
    h.audio->DataSet(pcm, 10);
    h.audio->play(5);
    ASSERT_TRUE(entered.wait(5000));  // the play thread is inside AudioStart
    EXPECT_EQ(h.audio->Stop(), plat::S_OK);
    EXPECT_EQ(h.audio->Flush(), plat::S_OK);
    EXPECT_EQ(h.audio->bytesWritten(), 5u);  // the unplayed rest is gone
    h.sink->during = nullptr;
    leave.set();
    ASSERT_TRUE(h.audio->waitPlayed(5000));
    EXPECT_EQ(h.sink->log.joined(), "AudioStart\nFreeSpace 63985 0\nAudioStop 0\nBookMark 7 1\n");
}

}  // namespace
