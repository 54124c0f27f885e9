// Speech into a sound file: raw samples or codes, or WAV, written buffer by
// buffer on the caller's thread.
#include <fcntl.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "notify.h"
#include "pcm_common.h"
#include "shape.h"
#include "wavefmt/wave_format.h"

using namespace svrif;
using namespace vcmgr::shape;

namespace vcmgr {

namespace {

constexpr int32_t kPiece = 4000;

// The client's WAV header: the library's header writer, counting the data
// bytes it appends.
using CWavFileHeader = CWaveHeader;

// The sound file being written; closed when it goes, and removed when the
// generation produced no speech.
class SoundFile {
public:
    SoundFile(const char* path, int32_t format, int32_t byteSwap, uint32_t rate)
        : path_(path), format_(format), byteSwap_(byteSwap), rate_(rate) {
        fd_ = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd_ < 0) fail(TTS_ERR_NO_FILE);
    }
    ~SoundFile() {
        if (fd_ >= 0) ::close(fd_);
    }
    SoundFile(const SoundFile&) = delete;
    SoundFile& operator=(const SoundFile&) = delete;

    uint32_t dataBytes() const { return header_.DataBytes(); }
    bool isWav() const { return format_ == kWaveWav8 || format_ == kWaveWav16; }
    uint32_t bytesPerSample() const { return format_ == kWaveWav8 ? 1 : 2; }

    void writeHeader() {
        if (isWav() && header_.WriteHeader(fd_, rate_, bytesPerSample()) != 0) fail(TTS_ERR_WRITE_FILE);
    }
    void append(uint8_t* bytes, int32_t count) {
        if (format_ < 0 || format_ > kWaveWav16) fail(TTS_ERR_BAD_FORMAT);
        if (byteSwap_ == 1) SwapBytePairs(bytes, static_cast<size_t>(count));
        // Counted one byte at a time: the header holds the data bytes.
        if (::lseek(fd_, 0, SEEK_END) < 0 ||
            header_.AppendData(fd_, bytes, kWaveWav8, static_cast<size_t>(count)) != 0)
            fail(TTS_ERR_WRITE_FILE);
    }
    void close() {
        const int fd = std::exchange(fd_, -1);
        if (::close(fd) != 0) fail(TTS_ERR_WRITE_FILE);
    }
    void remove() {
        if (fd_ >= 0) ::close(std::exchange(fd_, -1));
        ::unlink(path_.c_str());
    }

private:
    std::string path_;
    int32_t format_, byteSwap_;
    uint32_t rate_;
    int fd_ = -1;
    CWavFileHeader header_;
};

}  // namespace

}  // namespace vcmgr

using namespace vcmgr;

extern "C" {

int32_t TtsGenPcmFile(int32_t h, const char* text, int32_t length, const char* path, int32_t format, int32_t type,
                      int32_t byteSwap, int32_t* flag) {
    return run(h, Report::Yes, [&]() -> int32_t {
        needPointer(text);
        needPointer(path);
        needPointer(flag);
        needConnection();
        gate(h, 10, TTS_ERR_NOT_IN_STATUS);
        int32_t code = 0;
        rpc<TtsServGetFreq>(h, &code);
        // The file is touched only once the request is known to be sound.
        const uint32_t rate = FrequencyRate(code);
        if (rate == 0) fail(TTS_ERR_BAD_FORMAT);
        if (byteSwap != 0 && byteSwap != 1) fail(TTS_ERR_BAD_ARGUMENT);
        rpc<TtsServResetPcmGenEvent>(h);
        std::unique_ptr<SoundFile> file;
        try {
            file = std::make_unique<SoundFile>(path, format, byteSwap, rate);
            file->writeHeader();
            std::vector<uint8_t> chunk(2 * kPiece + 100);
            int32_t count = 0, last = 0;
            // The gate above holds for the whole generation.
            firstFill(h, text, length, format, type, kPiece, chunk.data(), &count, &last);
            file->append(chunk.data(), count);
            for (;;) {
                pumpOneMessage();
                std::fill(chunk.begin(), chunk.end(), uint8_t{0});
                int32_t r;
                try {
                    r = nextFill(h, kPiece, chunk.data(), format, &count, flag);
                } catch (const Failure& f) {
                    // A stop ends the file early, as the end of the speech does.
                    if (stoppedAfterRefusal(h, f.code)) break;
                    throw;
                }
                if (r == TTS_ERR_END_OF_PCM) break;
                file->append(chunk.data(), count);
            }
            file->writeHeader();
            file->close();
        } catch (const Failure& f) {
            if (file) {
                // A file without speech goes; another keeps what was written,
                // under a header that says so.
                if (f.code == TTS_ERR_NO_TEXT && file->dataBytes() == 0) {
                    file->remove();
                } else {
                    try {
                        file->writeHeader();
                    } catch (const Failure&) {
                    }
                }
                file.reset();
            }
            rpc<TtsServSetPcmGenEvent>(h);
            rpc<TtsServSetStatus>(h, 0);
            rpc<TtsServEndSpeak>(h);
            throw;
        }
        rpc<TtsServSetPcmGenEvent>(h);
        TtsNotifyTable windows{}, callbacks{};
        if (rpc<TtsServGetNotifyInfo>(h, &windows, &callbacks) == 0)
            TtsNotifyDeliver(h, windows, callbacks, kEventFile, TTS_MSG_FILE, 1, 0);
        rpc<TtsServEndSpeak>(h);
        rpc<TtsServSetStatus>(h, 0);
        return 0;
    });
}

}  // extern "C"
