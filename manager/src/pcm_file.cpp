// Speech into a sound file: raw samples or codes, or WAV, written buffer by
// buffer on the caller's thread.
#include <fcntl.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "notify.h"
#include "platform/replacing_file.h"
#include "pcm_common.h"
#include "shape.h"
#include "wavefmt/wave_format.h"

using namespace svrif;
using namespace vcmgr::shape;

namespace vcmgr {

namespace {

constexpr int32_t kPiece = kTtsPcmPiece;

// The client's WAV header: the library's header writer, counting the data
// bytes it appends.
using CWavFileHeader = CWaveHeader;

// The sound file being written. It is made beside the path and renamed over
// it once whole, so a failure never destroys a file that was there; its
// header is kept right after every chunk, so that even a file left by a
// killed process says how long it is.
class SoundFile {
public:
    SoundFile(const char* path, int32_t format, int32_t byteSwap, uint32_t rate)
        : format_(format), byteSwap_(byteSwap), rate_(rate) {
        if (file_.open(path) != plat::ReplacingFile::kOpened) fail(TTS_ERR_NO_FILE);
    }
    SoundFile(const SoundFile&) = delete;
    SoundFile& operator=(const SoundFile&) = delete;

    uint32_t dataBytes() const { return header_.DataBytes(); }
    bool isWav() const { return format_ == kWaveWav8 || format_ == kWaveWav16; }
    uint32_t bytesPerSample() const { return format_ == kWaveWav8 ? 1 : 2; }
    // Whether something was at the path before: it is never replaced by
    // the remains of a failed generation.
    bool replacesAFile() const { return file_.replacesAFile(); }

    void writeHeader() {
        if (isWav() && header_.WriteHeader(file_.fd(), rate_, bytesPerSample()) != 0) fail(TTS_ERR_WRITE_FILE);
    }
    void append(uint8_t* bytes, int32_t count) {
        if (format_ < 0 || format_ > kWaveWav16) fail(TTS_ERR_BAD_FORMAT);
        if (byteSwap_ == 1) SwapBytePairs(bytes, static_cast<size_t>(count));
        // Counted one byte at a time: the header holds the data bytes.
        if (::lseek(file_.fd(), 0, SEEK_END) < 0 ||
            header_.AppendData(file_.fd(), bytes, kWaveWav8, static_cast<size_t>(count)) != 0)
            fail(TTS_ERR_WRITE_FILE);
        writeHeader();
    }
    void commit() {
        if (!file_.commit()) fail(TTS_ERR_WRITE_FILE);
    }
    void abandon() { file_.abandon(); }

private:
    int32_t format_, byteSwap_;
    uint32_t rate_;
    plat::ReplacingFile file_;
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
            file->commit();
        } catch (const Failure& f) {
            if (file) {
                // A new file keeps what was written, under a header that
                // says so, unless there was no speech at all; a file that was
                // at the path stays as it was. A sentence the engine could
                // not read leaves the rest of the speech whole: it is kept.
                const bool unread = f.code == TTS_ERR_NOT_TRANSCRIBED;
                const bool silent = (f.code == TTS_ERR_NO_TEXT || unread) && file->dataBytes() == 0;
                if ((file->replacesAFile() && !unread) || silent) {
                    file->abandon();
                } else {
                    try {
                        file->commit();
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
