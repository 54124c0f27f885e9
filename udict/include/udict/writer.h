#pragma once
// The text source of a dictionary, its compiler and saving. Every file
// written here is written beside its target and renamed over it only once
// complete, so a failed write leaves the old file as it was.
#include <cstddef>
#include <cstdint>

#include "udict/edit.h"

// A source line is read in pieces of this many characters; the rest of a
// longer line is dropped.
inline constexpr size_t kUDctLineRoom = 1079;

// 1 or a code: -1, -3, -4, -5, -6, -7, -8, -9, -16. asText 0 saves a
// compiled file, other values the text source.
UDctError UDctSave(const UDctAllocatorSet* set, int16_t id, const char* path, int asText);
// maxEntries 0: no limit. With onlyUsable, an entry whose transcription an
// engine could not read whole (too long for its lookup, or cut by the line
// or transcription limits) is refused: -2, and UDctCompileRefusal() says
// which line and why. Without it such entries are skipped or kept as the
// file format allows (a dictionary's own entries on saving).
UDctError UDctCompile(const UDctAllocatorSet* set, const char* source, const char* target, int32_t maxEntries,
                      bool onlyUsable = true);
// One line on why the latest compile or parse refused its source: "line N:
// ..." with the entry's word in the source's bytes; "" when it did not.
const char* UDctCompileRefusal();
// 1, -4 (header marks missing, a record unreadable), -5.
UDctError UDctWriteSource(UDctWorkState* state, const char* path, bool inOrderOfAdding);
// Text form of a stored record: out needs n + 1 bytes. False when the text
// is longer than kUDctMaxTranscription.
bool UDctDecode(const char* in, size_t n, char* out, size_t* outLength);
// In place.
bool UDctDecodeTranscription(char* text);
UDctError UDctParseSource(UDctWorkState* state, const char* path, int32_t maxEntries, bool onlyUsable = false);
// Accepts a line that starts with a word of 1 to 40 characters and then a
// blank or tab; *position receives the offset just past that separator.
bool UDctSplitLine(const char* line, char word[41], int32_t* position);
void UDctSortEntries(UDctWorkState* state);
void UDctBuildBuckets(UDctWorkState* state);
// date null keeps the header's date line.
bool UDctWriteBinary(UDctWorkState* state, const char* date, const char* path);

void UDctCopyTables(UDctWorkState* state, int16_t id);
bool UDctAllocWork(UDctWorkState* state);
// Shrinks the buffers to the state's counters.
bool UDctShrinkWork(UDctWorkState* state);
void UDctFreeWork(UDctWorkState* state);
// The entries of a contiguous dictionary, in bucket order, with copies of
// its word and transcription blocks; false when a position leaves a block.
bool UDctCollectEntries(UDctWorkState* state, const UDctDictRecord* record);
