#pragma once
// Driver steps that the language builds without a phonetic-string scanner
// share: the empty-input check, the M(number) balance, UTF-16 input text.
#include <cstdint>

#include "g2p/framework.h"

inline constexpr G2pErrorCode kG2pBufferTooSmall = 0x800E0085;
inline constexpr G2pErrorCode kG2pTextTooSmall = 0x80320785;     // wide-text conversion
inline constexpr G2pErrorCode kG2pTextCharsDropped = 0x00320701;  // a status

// Track 6 all blank (or empty): retyped to 8 and the status 0x000E0002.
G2pErrorCode G2pSwsCheckEmptyInput(CTrackTable* table);

// countSum = the M(number) total over the span; after the rules a smaller
// total gives the difference to the span's last position, a larger one is
// an error (0x800E0003).
G2pErrorCode G2pSwsSumCounts(G2pModule* module);
G2pErrorCode G2pSwsBalanceCounts(G2pModule* module);

// 256 texts indexed by a Windows-1252 byte, null where the byte has none.
using G2pAnsiTextTable = const char* const*;

// U+0000..U+00FF and the Windows-1252 characters to their byte.
bool G2pWideCharToAnsi(char16_t code, uint8_t* out);

// The NUL-ended wide text into `buffer` (size bytes in; out: the size
// needed with the NUL). positionMap, when given, takes two values per code
// unit: the output position of its text, or -1, -1 when it made none.
G2pErrorCode G2pWideTextToInternal(G2pAnsiTextTable table, const char16_t* wideText, uint32_t* size,
                                   char* buffer, int32_t* positionMap);

// Replaces track sourceId (UTF-16) by its text in track targetId; 0 when
// the source is missing. A text that does not fit the target leaves both
// tracks as they were (0x800E0085).
G2pErrorCode G2pWideTextToTrack(G2pAnsiTextTable table, G2pModule* module, CTrackTable* tracks,
                                int32_t sourceId, int32_t targetId);
