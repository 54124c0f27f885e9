#pragma once
// Engine instances: each an ordered list of loaded dictionaries that is
// searched first hit first. Dictionaries stay in the registry; an engine
// holds handles, and one dictionary in several engines is shared through its
// reference count (no edits while shared).
#include <cstdint>

#include "udict/edit.h"
#include "udict/error.h"
#include "udict/hooks.h"

inline constexpr int kUDctEngineSlots = 128;  // handles 1..128
inline constexpr int kUDctEngineList = 16;
// The information record as clients read it, byte by byte.
inline constexpr int kUDctInfoRecordSize = 208;

struct CUDctEngine {
    int16_t dictionaries[kUDctEngineList];  // search order; slots past count hold 0
    int16_t enabled[kUDctEngineList];
    int16_t count;
    int16_t capacity;
    UDctAllocatorSet allocator;  // empty for engines opened through the exports
};

// A capacity outside 1..16 becomes 16. Engine handle, -12 or -3.
UDctError UDctOpenEngine(int16_t capacity, const UDctAllocatorSet* set);
UDctError UDctCloseEngine(int16_t engine);
// Dictionary handle (positive) or a code; a failure leaves the list as it was.
UDctError UDctLoadIntoEngine(int16_t engine, const char* path, int16_t mode);
UDctError UDctUnloadFromEngine(int16_t engine, int16_t dict);
UDctError UDctSetEngineStatus(int16_t engine, int16_t dict, int16_t on);
UDctError UDctGetEngineStatus(int16_t engine, int16_t dict, int16_t* status);
UDctError UDctSetMaster(int16_t engine, int16_t dict);
// word needs 41 bytes and gets the stored spelling; *length is always set.
UDctError UDctRetrieve(int16_t engine, int16_t dict, int16_t entry, int16_t exact, char* word, char* transcription,
                       int16_t* length);
UDctError UDctSearch(int16_t engine, int16_t* dict, int16_t exact, char* word, char* transcription,
                     int16_t* length);
UDctError UDctEngineDelete(int16_t engine, int16_t dict, const char* word);
UDctError UDctEngineAdd(int16_t engine, int16_t dict, const char* word, const char* transcription, int16_t length);
UDctError UDctEngineSave(int16_t engine, int16_t dict, const char* path, int16_t asText);
// out: kUDctInfoRecordSize bytes in the record's layout.
UDctError UDctEngineGetInfo(int16_t engine, int16_t dict, char* out);
UDctError UDctEngineSetInfo(int16_t engine, int16_t dict, const UDctInfo* info);
UDctError UDctGenerate(const char* source, const char* target, int16_t maxEntries);

// The information record's bytes: text fields at 0, 40, 80 and 120, the
// entry count at 200, then the longest word and the reference count.
void UDctWriteInfoRecord(const UDctInfo& info, char* out);
void UDctReadInfoRecord(const char* in, UDctInfo* info);

// Closes every engine and frees every loaded dictionary; the next open
// starts from an empty table.
void UDctEngineShutdown();
// The engine behind a handle, or null (for tests).
const CUDctEngine* UDctEngineAt(int16_t engine);
