// The back ends that need no sound hardware: the paced null device, the WAV
// file writer and the absent device.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include <unistd.h>

#include "platform/replacing_file.h"

#include "backends.h"

namespace plat::wave {

namespace {

using Clock = std::chrono::steady_clock;

// Plays nothing, at the pace of a real device with a 20 ms buffer.
class NullSink : public WaveSink {
public:
    NullSink(uint32_t rate, uint32_t speed)
        : perSecond_(static_cast<double>(rate) * speed),
          capacity_(std::max<uint32_t>(1, static_cast<uint32_t>(perSecond_ / 50))) {}

    uint32_t writable() override {
        uint64_t queued = written_ - played();
        return queued >= capacity_ ? 0 : static_cast<uint32_t>(capacity_ - queued);
    }

    int32_t write(const uint8_t*, uint32_t frames) override {
        uint64_t now = played();
        if (now == written_) anchor(now);  // ran dry: the clock restarts here
        written_ += frames;
        return static_cast<int32_t>(frames);
    }

    uint64_t played() override {
        if (paused_) return anchorFrames_;
        double elapsed = std::chrono::duration<double>(Clock::now() - anchorTime_).count();
        uint64_t p = anchorFrames_ + static_cast<uint64_t>(elapsed * perSecond_);
        return std::min(p, written_);
    }

    void pause(bool on) override {
        if (on == paused_) return;
        if (on) {
            anchorFrames_ = played();
            paused_ = true;
        } else {
            paused_ = false;
            anchor(anchorFrames_);
        }
    }

    void drop() override {
        written_ = played();
        anchor(written_);
    }

private:
    void anchor(uint64_t frames) {
        anchorFrames_ = frames;
        anchorTime_ = Clock::now();
    }

    const double perSecond_;
    const uint32_t capacity_;
    uint64_t written_ = 0;
    uint64_t anchorFrames_ = 0;
    Clock::time_point anchorTime_ = Clock::now();
    bool paused_ = false;
};

class NullBackend : public WaveBackend {
public:
    explicit NullBackend(uint32_t speed) : speed_(speed) {}
    uint32_t deviceCount() override { return kWaveDeviceCount; }
    int32_t query(uint32_t, const WaveFormat&) override { return kWaveOk; }
    int32_t open(uint32_t, const WaveFormat& f, std::unique_ptr<WaveSink>* sink) override {
        *sink = std::make_unique<NullSink>(f.samplesPerSec, speed_);
        return kWaveOk;
    }

private:
    const uint32_t speed_;
};

// Writes what is played, as fast as it comes, beside the path: the header
// is brought up to date after every chunk, so that the file is a whole WAV
// at any moment, and the file is renamed over the path when the stream
// ends. Until then the path keeps what it held.
class FileSink : public WaveSink {
public:
    FileSink(std::unique_ptr<ReplacingFile> file, const WaveFormat& format)
        : file_(std::move(file)), format_(format) {}

    ~FileSink() override {
        if (!file_->commit())
            fprintf(stderr, "waveout: cannot put \"%s\" in place: %s\n", file_->targetPath().c_str(),
                    strerror(errno));
    }

    uint32_t writable() override { return format_.samplesPerSec; }

    int32_t write(const uint8_t* data, uint32_t frames) override {
        size_t bytes = static_cast<size_t>(frames) * format_.blockAlign;
        // The header counts data in 32 bits.
        if (bytes_ + bytes > 0xFFFFFFFFull - 36) {
            if (!saidTooLong_)
                fprintf(stderr, "waveout: the speech is longer than a WAV file can hold (4 GiB): \"%s\" ends here\n",
                        file_->targetPath().c_str());
            saidTooLong_ = true;
            return -1;
        }
        if (!writeAll(file_->fd(), data, bytes)) return -1;
        bytes_ += bytes;
        played_ += frames;
        uint8_t h[44];
        wavHeader(h, format_, static_cast<uint32_t>(bytes_));
        if (pwrite(file_->fd(), h, sizeof h, 0) != static_cast<ssize_t>(sizeof h)) return -1;
        return static_cast<int32_t>(frames);
    }

    uint64_t played() override { return played_; }
    void pause(bool) override {}
    void drop() override {}

private:
    std::unique_ptr<ReplacingFile> file_;
    const WaveFormat format_;
    uint64_t bytes_ = 0;
    uint64_t played_ = 0;
    bool saidTooLong_ = false;
};

class FileBackend : public WaveBackend {
public:
    explicit FileBackend(std::string path) : path_(std::move(path)) {}
    uint32_t deviceCount() override { return kWaveDeviceCount; }
    int32_t query(uint32_t, const WaveFormat&) override { return kWaveOk; }
    int32_t open(uint32_t device, const WaveFormat& format,
                 std::unique_ptr<WaveSink>* sink) override {
        std::string path = devicePath(path_, device);
        auto file = std::make_unique<ReplacingFile>();
        const ReplacingFile::Result opened = file->open(path.c_str());
        uint8_t h[44];
        wavHeader(h, format, 0);
        if (opened != ReplacingFile::kOpened || !writeAll(file->fd(), h, sizeof h)) {
            const char* why = opened == ReplacingFile::kNotRegular     ? "not a regular file"
                              : opened == ReplacingFile::kReadOnly     ? "it is read-only"
                              : opened == ReplacingFile::kUntrustedLink ? "a link of another user, not followed"
                                                                        : strerror(errno);
            fprintf(stderr, "waveout: cannot create \"%s\": %s\n", path.c_str(), why);
            return kWaveError;
        }
        *sink = std::make_unique<FileSink>(std::move(file), format);
        return kWaveOk;
    }

private:
    const std::string path_;
};

class NoBackend : public WaveBackend {
public:
    uint32_t deviceCount() override { return 0; }
    int32_t query(uint32_t, const WaveFormat&) override { return kWaveBadDevice; }
    int32_t open(uint32_t, const WaveFormat&, std::unique_ptr<WaveSink>*) override {
        return kWaveBadDevice;
    }
};

}  // namespace

std::shared_ptr<WaveBackend> nullBackend(uint32_t speed) {
    return std::make_shared<NullBackend>(speed);
}

std::shared_ptr<WaveBackend> fileBackend(const std::string& path) {
    return std::make_shared<FileBackend>(path);
}

std::shared_ptr<WaveBackend> noBackend() { return std::make_shared<NoBackend>(); }

}  // namespace plat::wave
