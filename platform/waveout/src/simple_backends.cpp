// The back ends that need no sound hardware: the paced null device, the WAV
// file writer and the absent device.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <mutex>
#include <vector>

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

// What the file back end keeps of each device's latest file: the file put
// in place, so that a stream that goes on with it can start from it.
struct FileRecords {
    struct Kept {
        std::string path;
        dev_t dev = 0;
        ino_t ino = 0;
        off_t size = 0;
        WaveFormat format;
    };
    std::mutex lock;
    std::map<uint32_t, Kept> kept;
};

bool sameFormat(const WaveFormat& a, const WaveFormat& b) {
    return a.tag == b.tag && a.samplesPerSec == b.samplesPerSec && a.blockAlign == b.blockAlign;
}

// Writes what is played, as fast as it comes, beside the path: the header
// is brought up to date after every chunk, so that the file is a whole WAV
// at any moment, and the file is renamed over the path when the stream
// ends. Until then the path keeps what it held. A write that fails (a full
// disk) removes the new file at once and fails the stream.
class FileSink : public WaveSink {
public:
    FileSink(std::unique_ptr<ReplacingFile> file, const WaveFormat& format, uint32_t device,
             std::shared_ptr<FileRecords> records, uint64_t kept)
        : file_(std::move(file)), format_(format), device_(device), records_(std::move(records)), bytes_(kept) {}

    ~FileSink() override {
        if (failed_) return;
        const std::string path = file_->targetPath();
        if (!file_->commit()) {
            fprintf(stderr, "waveout: cannot put \"%s\" in place: %s\n", path.c_str(), strerror(errno));
            return;
        }
        struct stat st {};
        if (stat(path.c_str(), &st) != 0) return;
        std::lock_guard<std::mutex> g(records_->lock);
        records_->kept[device_] = {path, st.st_dev, st.st_ino, st.st_size, format_};
    }

    uint32_t writable() override { return failed_ ? 0 : format_.samplesPerSec; }

    int32_t write(const uint8_t* data, uint32_t frames) override {
        if (failed_) return -1;
        size_t bytes = static_cast<size_t>(frames) * format_.blockAlign;
        // The header counts data in 32 bits.
        if (bytes_ + bytes > 0xFFFFFFFFull - 36) {
            if (!saidTooLong_)
                fprintf(stderr, "waveout: the speech is longer than a WAV file can hold (4 GiB): \"%s\" ends here\n",
                        file_->targetPath().c_str());
            saidTooLong_ = true;
            return -1;
        }
        errno = 0;
        if (!writeAll(file_->fd(), data, bytes)) return fail();
        bytes_ += bytes;
        played_ += frames;
        uint8_t h[44];
        wavHeader(h, format_, static_cast<uint32_t>(bytes_));
        errno = 0;
        if (pwrite(file_->fd(), h, sizeof h, 0) != static_cast<ssize_t>(sizeof h)) return fail();
        return static_cast<int32_t>(frames);
    }

    uint64_t played() override { return played_; }
    void pause(bool) override {}
    void drop() override {}
    bool failed() override { return failed_; }

private:
    // Nothing half written is left behind, and the disk gets its room back.
    int32_t fail() {
        const int err = errno ? errno : EIO;
        fprintf(stderr, "waveout: cannot write \"%s\": %s\n", file_->targetPath().c_str(), strerror(err));
        file_->abandon();
        failed_ = true;
        return -1;
    }

    std::unique_ptr<ReplacingFile> file_;
    const WaveFormat format_;
    const uint32_t device_;
    std::shared_ptr<FileRecords> records_;
    uint64_t bytes_ = 0;   // data bytes in the file
    uint64_t played_ = 0;  // frames since the open
    bool saidTooLong_ = false;
    bool failed_ = false;
};

class FileBackend : public WaveBackend {
public:
    explicit FileBackend(std::string path) : path_(std::move(path)), records_(std::make_shared<FileRecords>()) {}
    uint32_t deviceCount() override { return kWaveDeviceCount; }
    int32_t query(uint32_t, const WaveFormat&) override { return kWaveOk; }
    int32_t open(uint32_t device, const WaveFormat& format, std::unique_ptr<WaveSink>* sink) override {
        return openFile(device, format, false, sink);
    }
    int32_t openContinuing(uint32_t device, const WaveFormat& format, std::unique_ptr<WaveSink>* sink) override {
        return openFile(device, format, true, sink);
    }

private:
    int32_t openFile(uint32_t device, const WaveFormat& format, bool continuing, std::unique_ptr<WaveSink>* sink) {
        std::string path = devicePath(path_, device);
        auto file = std::make_unique<ReplacingFile>();
        file->removeOnInterrupt();
        const ReplacingFile::Result opened = file->open(path.c_str());
        uint8_t h[44];
        wavHeader(h, format, 0);
        errno = 0;
        uint64_t kept = 0;
        bool ok = opened == ReplacingFile::kOpened && writeAll(file->fd(), h, sizeof h) &&
                  (!continuing || keepEarlier(device, format, file->targetPath(), file->fd(), &kept));
        if (ok && kept > 0) {
            wavHeader(h, format, static_cast<uint32_t>(kept));
            ok = pwrite(file->fd(), h, sizeof h, 0) == static_cast<ssize_t>(sizeof h);
        }
        if (!ok) {
            const int err = errno ? errno : EIO;
            const char* why = opened == ReplacingFile::kNotRegular     ? "not a regular file"
                              : opened == ReplacingFile::kReadOnly     ? "it is read-only"
                              : opened == ReplacingFile::kUntrustedLink ? "a link of another user, not followed"
                                                                        : strerror(err);
            fprintf(stderr, "waveout: cannot create \"%s\": %s\n", path.c_str(), why);
            return kWaveError;
        }
        *sink = std::make_unique<FileSink>(std::move(file), format, device, records_, kept);
        return kWaveOk;
    }

    // The data of the device's latest file, when it is still the file at the
    // path as it was put there, copied into the new one; false when the copy
    // fails.
    bool keepEarlier(uint32_t device, const WaveFormat& format, const std::string& target, int fd, uint64_t* kept) {
        FileRecords::Kept k;
        {
            std::lock_guard<std::mutex> g(records_->lock);
            const auto it = records_->kept.find(device);
            if (it == records_->kept.end()) return true;
            k = it->second;
        }
        if (k.path != target || !sameFormat(k.format, format) || k.size < 44) return true;
        const int in = ::open(k.path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (in < 0) return true;
        struct stat st {};
        bool ok = true;
        if (fstat(in, &st) == 0 && st.st_dev == k.dev && st.st_ino == k.ino && st.st_size == k.size) {
            std::vector<uint8_t> buffer(64 << 10);
            off_t at = 44;
            while (ok && at < st.st_size) {
                const ssize_t n = pread(in, buffer.data(), buffer.size(), at);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) break;
                ok = writeAll(fd, buffer.data(), static_cast<size_t>(n));
                at += n;
                *kept += static_cast<uint64_t>(n);
            }
        }
        ::close(in);
        return ok;
    }

    const std::string path_;
    std::shared_ptr<FileRecords> records_;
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
