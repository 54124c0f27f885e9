#pragma once
// On-disk layouts of the segment database files, shared by the voice font
// that reads them and the tool that writes them. All little-endian, no
// padding. The sample scrambling only keeps the PCM from being played at a
// glance: it is no secret.
#include <cstddef>
#include <cstdint>

namespace voicefont {

inline constexpr size_t kLookupHeaderSize = 8;      // uint16 pairs, uint16 reserved, uint32 records
inline constexpr size_t kLookupRecordSize = 14;     // uint32, uint16, float32, float32
inline constexpr size_t kPlLookupHeaderSize = 8;    // uint32 n, uint32 records
inline constexpr size_t kPlLookupRecordSize = 16;   // uint32, uint16, uint16, float32, float32
inline constexpr size_t kSpeechHeaderSize = 12;     // uint32 entries, total samples, rate
inline constexpr uint32_t kSpeechNoSamples = 0xFFFFFFFFu;
inline constexpr size_t kScrambleStateSize = 4;     // ring bytes before the scrambled samples
inline constexpr size_t kVqTableSlots = 256;

// The scrambled sample stream: a ring of the last four stored bytes. The key
// of the byte at stream position p comes from the stored bytes at p - 4 and
// p - 2 and from p itself, so reading may start at any sample whose four
// preceding stored bytes are at hand.
struct ScrambleRing {
    uint8_t bytes[kScrambleStateSize] = {0, 0, 0, 0};
    unsigned oldest = 0;
};

inline constexpr unsigned kScrambleRotate = 3;

inline uint8_t ScrambleKey(const ScrambleRing& r, uint32_t p) {
    uint8_t back4 = r.bytes[r.oldest];
    uint8_t back2 = r.bytes[(r.oldest + 2) & 3u];
    return uint8_t((back4 * 0x2Du) ^ (back2 + 0x6Bu) ^ (p * 0x3Bu + (p >> 8) * 0x11u + 0xA5u));
}

inline void ScrambleRingPush(ScrambleRing* r, uint8_t stored) {
    r->bytes[r->oldest] = stored;
    r->oldest = (r->oldest + 1) & 3u;
}

inline uint8_t RotateLeft8(uint8_t v, unsigned n) { return uint8_t((v << n) | (v >> (8 - n))); }
inline uint8_t RotateRight8(uint8_t v, unsigned n) { return uint8_t((v >> n) | (v << (8 - n))); }

// The ring starts from the four stored bytes before position p.
inline void DescrambleInit(ScrambleRing* r, const uint8_t state[kScrambleStateSize]) {
    for (size_t i = 0; i < kScrambleStateSize; ++i) r->bytes[i] = state[i];
    r->oldest = 0;
}

// Stored bytes at stream positions p, p + 1, ... to clear bytes, in place.
inline void DescrambleSamples(ScrambleRing* r, uint8_t* bytes, size_t n, uint32_t p) {
    for (size_t i = 0; i < n; ++i, ++p) {
        uint8_t stored = bytes[i];
        uint8_t key = ScrambleKey(*r, p);
        ScrambleRingPush(r, stored);
        bytes[i] = RotateLeft8(uint8_t(stored ^ key), kScrambleRotate);
    }
}

// The writer's side: clear bytes to stored bytes.
inline void ScrambleSamples(ScrambleRing* r, uint8_t* bytes, size_t n, uint32_t p) {
    for (size_t i = 0; i < n; ++i, ++p) {
        uint8_t key = ScrambleKey(*r, p);
        uint8_t stored = uint8_t(RotateRight8(bytes[i], kScrambleRotate) ^ key);
        ScrambleRingPush(r, stored);
        bytes[i] = stored;
    }
}

}  // namespace voicefont
