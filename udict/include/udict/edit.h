#pragma once
// Lookup and editing of one loaded dictionary, and the working state that
// information, header changes, saving and compiling use.
#include <cstddef>
#include <cstdint>

#include "udict/hooks.h"
#include "udict/registry.h"

// What a caller learns of a dictionary.
struct UDctInfo {
    char language[40];
    char name[40];
    char date[40];
    char description[80];  // the first 79 characters
    int32_t entryCount;
    int16_t maxLength;
    int16_t refCount;
};

// The longest transcription text the encoder keeps, and the longest form it
// stores (a marked text gains a leading 0x11 and three closing bytes).
inline constexpr size_t kUDctMaxTranscription = 1024;
inline constexpr size_t kUDctMaxEncoded = kUDctMaxTranscription + 4;
// The longest stored transcription that an engine's lookup hands on: its
// answer buffer holds 256 bytes with the NUL. A longer record is kept and
// listed, but the word is read by rule.
inline constexpr size_t kUDctMaxUsableRecord = 255;
// Room a transcription buffer of a lookup needs: any stored record and its NUL.
inline constexpr size_t kUDctTranscriptionRoom = 1029;

// One entry of a working state's entry list; a zero length ends the list.
struct UDctEntryRef {
    int32_t transPos;  // 0-based byte position of the record in the transcription buffer
    int32_t wordPos;   // 0-based byte position of the word in the word text
    int32_t wordLen;
};

struct UDctWorkState {
    UDctWorkCopy copy;
    int32_t bucketCount;
    int32_t maxLength;
    int32_t entryCount;
    int32_t wordBytes;
    int32_t transBytes;
    int32_t lenCount[kUDctBuckets + 1];  // element 0 unused
    int32_t lenWordPos[kUDctBuckets + 1];
    int32_t lenIndexSlot[kUDctBuckets + 1];
    UDctBucket* bucketTable;
    int32_t* index;
    UDctEntryRef* entries;
    uint8_t* words;   // word text in the order read
    uint8_t* sorted;  // words in bucket order
    uint8_t* trans;   // records: uint16 length, then the bytes
    // What the buffers hold room for.
    int32_t indexRoom;
    int32_t entryRoom;
    int32_t wordRoom;
    int32_t transRoom;
};

// Null when there is no memory.
UDctWorkState* UDctMakeWorkState();
// Frees the buffers, then the state.
void UDctFreeWorkState(UDctWorkState* state);

// Entry numbers run from 1 over the buckets in order of length. A positive
// entry selects by number; otherwise word is looked up (caseless when exact
// is 0) and replaced by the stored spelling. word needs 41 bytes,
// transcription kUDctTranscriptionRoom. 1, -1, -2, -4.
UDctError UDctLookup(const UDctAllocatorSet* set, int16_t id, int32_t entry, int32_t* wordLength, int exact,
                     char* word, char* transcription);
// 1 with *position the 1-based place of the word in its bucket, or -2 with
// *position where it would go; -4 when an external read fails.
UDctError UDctFindWord(int16_t id, const UDctDictRecord* record, const char* word, bool caseless, int32_t* wordLength,
                       int32_t* position);
// 0-based index of the match in a bucket of count words of L bytes, -1 when
// none, -4 when an external read fails. bucketWords is the bucket's first
// word (unused for external dictionaries, whose words come through the
// reader at wordPos, the bucket's 1-based position). *place gets the exact
// search's insertion place (0-based).
int32_t UDctFindInBucket(int16_t id, const UDctDictRecord* record, const uint8_t* bucketWords, int32_t count,
                         int32_t L, int32_t wordPos, const char* word, bool caseless, int32_t* place);
// 1 with *length the bucket and *number the 1-based place in it, or -2.
UDctError UDctEntryByNumber(const UDctDictRecord* record, int32_t* length, int32_t* number);
// length: bytes of transcription to take (up to a NUL). 1, -1, -2, -3, -7,
// -8, -9, -10, -16.
UDctError UDctAddEntry(const UDctAllocatorSet* set, int16_t id, const char* word, const char* transcription,
                       int32_t length);
// By number when entry is 1 or more, else by word. 1, -1, -2, -16.
UDctError UDctDeleteEntry(const UDctAllocatorSet* set, int16_t id, int32_t entry, int32_t wordLength,
                          const char* word);

// Stored form of a transcription: out (kUDctMaxEncoded + 1 bytes) gets at
// most kUDctMaxEncoded bytes and a NUL. False when the trimmed text is longer
// than kUDctMaxTranscription (out then holds it cut).
bool UDctEncode(const char* text, size_t n, char* out, size_t* outLength);
// Bytes an engine's lookup makes of a stored record: a transcription given
// in IPA gets three bytes of marks more.
size_t UDctLookupLength(const char* stored, size_t n);
// Whether an engine's lookup can hand the stored record on whole.
inline bool UDctRecordUsable(const char* stored, size_t n) { return UDctLookupLength(stored, n) <= kUDctMaxUsableRecord; }
// In place; text needs kUDctMaxEncoded + 1 bytes.
bool UDctEncodeTranscription(char* text);
// Makes room in bucket L for another word, its index entry and `bytes` more
// transcription bytes, growing the bucket if it must; false if it cannot.
bool UDctEnsureRoom(int16_t id, int32_t L, int32_t bytes);
// The local time in the 24 characters of asctime.
void UDctNow(char date[40]);
// Replaces the text from "Date=" up to "Description=" (or "[Data]") by the
// date line; false without those marks (the text stays).
bool UDctReplaceDateLine(char* text, size_t room, const char* date);
void UDctStampDate(UDctDictRecord* record);
UDctError UDctGetInfo(const UDctAllocatorSet* set, int16_t id, UDctInfo* info);
UDctError UDctSetInfo(const UDctAllocatorSet* set, int16_t id, const UDctInfo* info);
void UDctComposeHeader(UDctDictRecord* record);
