#pragma once
// The test manager's synthesis (see fakesynth.cpp). One utterance at a time,
// for whichever instance asks.
#include <cstdint>

namespace fakesynth {

void reset();
void setPcmPerChar(int32_t bytes);
int32_t genPcmBuf(const void* text, int32_t length, int32_t capacity, void* pcm, int32_t* bytes);
int32_t appendText(const void* text, int32_t length);
int32_t genNextPcmBuf(int32_t capacity, void* pcm, int32_t* bytes, int32_t* textFlag);
void stop();
int32_t getMrkRecords(void* block, int32_t* count, int32_t* total);
// The next fetch of that form answers with these records (8 fields each),
// the reported count and the result, before the synthesis's own.
void scriptBlock(const int32_t* fields, int32_t records, int32_t reported, int32_t result, bool pending);
// All PCM the utterance's text makes; its length.
int32_t pcm(uint8_t* out, int32_t capacity);
// The utterance's text as it was given (every piece, in order); its length.
int32_t text(char* out, int32_t capacity);

}  // namespace fakesynth
