#pragma once
// The phonetic description file of a voice database: every recorded
// utterance as a phoneme sequence, little-endian, no padding.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "voicefont/phon_desc.h"

// Optional fields of an entry record, by id.
inline constexpr uint32_t kXptFieldTone = 0;
inline constexpr uint32_t kXptFieldDifferentiator = 1;

inline constexpr size_t kXptEntryBaseSize = 59;
inline constexpr size_t kXptSequenceHeaderSize = 6;  // uint16 count, float32 length

// Bytes of one entry record with the given optional fields.
size_t XptEntrySize(const std::vector<uint32_t>& fields);
// Whether a file's optional-field list fits the voice's (order aside).
bool XptFieldsMatch(const std::vector<uint32_t>& file, const std::vector<uint32_t>& voice);

// Appends the file's sequences to `out`, each marked as a database sequence
// of `sentenceType` (refined) and shared, since `out` owns them. 1, or 0 on
// a short or damaged file or an optional-field list other than the voice's;
// what was read before the failure stays in `out`.
int XptReadBytes(const uint8_t* data, size_t size, const std::vector<uint32_t>& voiceFields,
                 uint32_t sentenceType, std::vector<std::unique_ptr<CPhonSeq>>* out);
int XptReadFile(const char* path, const std::vector<uint32_t>& voiceFields, uint32_t sentenceType,
                std::vector<std::unique_ptr<CPhonSeq>>* out);
