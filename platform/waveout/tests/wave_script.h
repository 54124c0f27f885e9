/*
 * Tests play through a scripted wave-out back end whose sinks all share one WaveScript through a
 * shared_ptr, so a test can watch and steer playback from outside. open copies the format's
 * blockAlign into the script and hands out a sink over it. Each write appends the frames' bytes
 * and advances the written count; with autoPlay the played count follows at once, otherwise it
 * moves only through playTo. drop pulls written back to played, and pause counts only pause(true).
 * Every access to the shared state takes the script's mutex.
 */
#pragma once
// A wave-out back end that tests drive: it takes everything written and
// plays it at once, or only when told.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/waveout.h"

namespace vctest {

struct WaveScript {
    std::mutex m;
    std::vector<uint8_t> bytes;  // everything the sink took
    // Both count frames, not bytes; played is what the sink's played() reports.
    uint64_t written = 0, played = 0;
    bool autoPlay = true;
    int pauses = 0, drops = 0;
    // Bytes per frame: each write copies frames × frame bytes. It starts at 2 and is replaced by
    // blockAlign on each open.
    uint32_t frame = 2;

    // Lets the sink play up to `frames` (with autoPlay off).
    void playTo(uint64_t frames) {
        std::lock_guard<std::mutex> g(m);
        // Sets played outright, with no check against written.
        played = frames;
    }
};

class WaveScriptSink : public plat::WaveSink {
public:
    explicit WaveScriptSink(std::shared_ptr<WaveScript> s) : s_(std::move(s)) {}
    uint32_t writable() override { return 100000; }
    int32_t write(const uint8_t* d, uint32_t frames) override {
        std::lock_guard<std::mutex> g(s_->m);
        s_->bytes.insert(s_->bytes.end(), d, d + frames * s_->frame);
        s_->written += frames;
        // With autoPlay, every frame counts as played the moment it is written.
        if (s_->autoPlay) s_->played = s_->written;
        return static_cast<int32_t>(frames);
    }
    uint64_t played() override {
        std::lock_guard<std::mutex> g(s_->m);
        return s_->played;
    }
    void pause(bool on) override {
        std::lock_guard<std::mutex> g(s_->m);
        s_->pauses += on ? 1 : 0;
    }
    void drop() override {
        std::lock_guard<std::mutex> g(s_->m);
        ++s_->drops;
        // Discards whatever was written but not yet played by pulling written back to played.
        s_->written = s_->played;
    }
    uint32_t pollMs() override { return 1; }

private:
    std::shared_ptr<WaveScript> s_;
};

class WaveScriptBackend : public plat::WaveBackend {
public:
    std::shared_ptr<WaveScript> script = std::make_shared<WaveScript>();
    uint32_t devices = plat::kWaveDeviceCount;
    // Takes every format unless a test replaces it.
    std::function<bool(const plat::WaveFormat&)> accepts = [](const plat::WaveFormat&) { return true; };

    uint32_t deviceCount() override { return devices; }
    int32_t query(uint32_t, const plat::WaveFormat& f) override {
        return accepts(f) ? plat::kWaveOk : plat::kWaveBadFormat;
    }
    int32_t open(uint32_t, const plat::WaveFormat& f, std::unique_ptr<plat::WaveSink>* sink) override {
        if (!accepts(f)) return plat::kWaveBadFormat;
        // Set before the sink exists, on the shared script, so all sinks of this back end use the
        // last opened format's frame size.
        script->frame = f.blockAlign;
        *sink = std::make_unique<WaveScriptSink>(script);
        return plat::kWaveOk;
    }
};

}  // namespace vctest
