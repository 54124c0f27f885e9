#pragma once
// The on-disk form of the voice configuration file, shared by the voice font
// that reads it and the tool that writes it. The scrambling only keeps the
// text from being read at a glance: it is no secret.
#include <cstddef>
#include <cstdint>

namespace voicefont {

// Bytes before the scrambled text; never interpreted.
inline constexpr size_t kVoiceIniHeaderSize = 4;
inline constexpr uint8_t kVoiceIniHeader[kVoiceIniHeaderSize] = {'V', 'C', 'V', 'I'};

// The key byte of text position i is kVoiceIniKeyStart + i * kVoiceIniKeyStep.
inline constexpr uint8_t kVoiceIniKeyStart = 0x5A;
inline constexpr uint8_t kVoiceIniKeyStep = 0x9D;

inline uint8_t VoiceIniKey(size_t i) {
    return uint8_t(kVoiceIniKeyStart + uint8_t(i) * kVoiceIniKeyStep);
}

inline void VoiceIniScramble(uint8_t* text, size_t n) {
    for (size_t i = 0; i < n; ++i) text[i] = uint8_t(text[i] + VoiceIniKey(i));
}

inline void VoiceIniDescramble(uint8_t* text, size_t n) {
    for (size_t i = 0; i < n; ++i) text[i] = uint8_t(text[i] - VoiceIniKey(i));
}

}  // namespace voicefont
