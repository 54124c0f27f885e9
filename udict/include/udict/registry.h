#pragma once
// The process-wide registry of loaded dictionaries and their in-memory
// blocks. Engines hold only dictionary handles (ids); a dictionary held by
// several engines is one record with a reference count.
#include <cstdint>

#include "udict/error.h"

inline constexpr int kUDctBuckets = 40;  // word lengths 1..40
inline constexpr int kUDctMaxWord = 40;

struct UDctHeader {
    char text[1024];  // the composed header lines
    char name[40];
    char language[40];
    char algorithm[40];
    char dataType[40];
    char description[256];
    char date[40];
};

// Bucket L holds the words of exactly L characters, back to back, sorted.
// Contiguous layout: positions into the record's single blocks. Split layout:
// the bucket's own arrays (an end is where its allocation stops).
struct UDctBucket {
    int32_t count;
    int32_t wordPos;    // 1-based byte position of the first word
    int32_t indexSlot;  // 1-based first index slot
    uint8_t* words;
    uint8_t* wordsEnd;
    int32_t* index;
    int32_t* indexEnd;
};

template <typename T>
struct UDctBlock {
    T* start;
    T* used;  // end of the used part
    T* end;   // end of the allocation
};

enum UDctBlockKind : int {
    kUDctWords = 0,
    kUDctTranscriptions = 1,
    kUDctIndex = 2,
    kUDctBucketTable = 3,
};

// Set in splitKinds for a block that is split per bucket.
inline constexpr int16_t kUDctSplitWords = 1;
inline constexpr int16_t kUDctSplitIndex = 2;

struct UDctDictRecord {
    UDctHeader* header;
    int32_t bucketCount;
    int32_t maxLength;
    int32_t entryCount;
    int32_t wordBytes;
    int32_t transBytes;
    UDctBlock<uint8_t> words;
    UDctBlock<uint8_t> transcriptions;  // records: uint16 length, then the bytes
    UDctBlock<int32_t> index;           // 1-based transcription positions
    UDctBlock<UDctBucket> buckets;      // 40 records
    int32_t extWords;
    int32_t extTranscriptions;
    int32_t extIndex;
    int16_t external;    // blocks stay in the external store
    int16_t readOnly;
    int16_t contiguous;  // 0 once a block is split per bucket
    int16_t id;          // negative: the same handle, disabled
    int16_t refCount;
    int16_t splitKinds;  // kUDctSplitWords | kUDctSplitIndex
    UDctDictRecord* next;
};

// A working copy of a record with a header of its own.
struct UDctWorkCopy {
    UDctDictRecord rec;
    UDctHeader header;
    UDctWorkCopy();
};

// Registry operations. Ids are int16; id 0 stands for the first loaded
// record; a record matches d when its id is d or -d.
int16_t UDctRegFind(int16_t d);
int16_t UDctRegGet(int16_t d, UDctWorkCopy* copy, bool withHeader);
int16_t UDctRegPut(int16_t d, const UDctWorkCopy& copy);
// 0 with *id set when a loaded record has the header's name; otherwise the
// id a new record would get.
int16_t UDctRegNameCheck(const UDctHeader& header, int16_t* id);
// 1 registered (the record heads the loaded list), 0 a record of that name
// is loaded (*id its id), -3 no memory.
UDctError UDctRegister(const UDctWorkCopy& copy, int16_t* id);
int16_t UDctRegSetStatus(int16_t d, int status, int refChange);
int16_t UDctRegGetRefCount(int16_t d, int16_t* count);
int16_t UDctRegMoveToFront(int16_t d);
void UDctRegRetire(int16_t d);
// Frees the record (its blocks too); d = 0 frees every record. Freeing the
// last loaded record also frees the retired ones.
void UDctRegFree(int16_t d);
struct UDctRegLists {
    UDctDictRecord* loaded;
    UDctDictRecord* retired;
};
UDctRegLists UDctRegGetLists();
void UDctRegSetLists(const UDctRegLists& lists);
// The registered record itself (null when none matches); for the block
// operations and the tests.
UDctDictRecord* UDctRegRecord(int16_t d);

// Block operations.
bool UDctBlockAlloc(int16_t d, int kind, int32_t n);
bool UDctBlockStore(UDctDictRecord* record, int kind, int32_t i, const void* value);
void UDctBlockFreeAll(UDctDictRecord* record);
bool UDctSplitBlocks(int16_t d, int kind);
bool UDctGrowBlock(int16_t d, int kind, int32_t length);
bool UDctJoinBlocks(int16_t d, int kind);
