#pragma once
// All memory and file calls of the dictionary engine go through this table,
// so that tests can swap in failing or counting versions. The defaults (C
// runtime) are in force from load; tests install their own.
#include <cstddef>
#include <cstdint>

struct UDctFile;  // what the open hook hands out (a FILE* by default)

using UDctHookFn = void (*)();

using UDctAllocFn = void* (*)(const char* tag, size_t size, int32_t one);
using UDctFreeFn = void (*)(const char* tag, void* block);
using UDctResizeFn = void* (*)(const char* tag, void* block, size_t size);
using UDctMoveFn = void* (*)(void* destination, const void* source, size_t count);

// Where an external store keeps a dictionary; filled by hook slot 6.
// Locations are opaque values handed back to the reader (slot 7).
struct UDctExternalDescriptor {
    uint8_t flag;  // must be 0
    int32_t headerLocation;
    int32_t counterLocation;
    int32_t bucketLocation;
    int32_t indexLocation;
    int32_t wordLocation;
    int32_t transcriptionLocation;
    int32_t headerSize;
    int32_t reserved;
    int32_t bucketSize;
};
// Non-zero when the descriptor was filled.
using UDctExtDescriptorFn = int32_t (*)(void* user, UDctExternalDescriptor* out);
// Delivers up to *size bytes at offset of location; sets *size to the count
// delivered, 0 on failure.
using UDctExtReadFn = void (*)(void* user, int32_t location, int32_t offset, void* buffer, int32_t* size);

using UDctOpenFn = UDctFile* (*)(const char* path, const char* mode);
using UDctGetByteFn = int (*)(UDctFile* file);
using UDctUngetByteFn = int (*)(int byte, UDctFile* file);
using UDctPutByteFn = int (*)(int byte, UDctFile* file);
using UDctGetLineFn = char* (*)(char* buffer, int size, UDctFile* file);
using UDctPutStringFn = int (*)(const char* text, UDctFile* file);
using UDctReadBlockFn = size_t (*)(void* buffer, size_t size, size_t count, UDctFile* file);
using UDctWriteBlockFn = size_t (*)(const void* buffer, size_t size, size_t count, UDctFile* file);
using UDctCloseFn = int (*)(UDctFile* file);
using UDctErrorFn = int (*)(UDctFile* file);

// Room of one temporary file name.
inline constexpr size_t kUDctTempNameRoom = 4096;
// Fills a and b (kUDctTempNameRoom bytes each) with the names of two fresh
// files; 1, or -5 when they cannot be made.
using UDctMakeTempFn = int32_t (*)(char* a, char* b);
// Removes both files and clears both names.
using UDctRemoveTempFn = void (*)(char* a, char* b);

enum UDctHookSlot : int {
    kUDctHookAlloc = 0,
    kUDctHookFree = 1,
    kUDctHookResize = 2,
    kUDctHookMove = 3,
    kUDctHookExtDescriptor = 6,
    kUDctHookExtRead = 7,
    kUDctHookOpen = 8,
    kUDctHookGetByte = 9,
    kUDctHookUngetByte = 10,
    kUDctHookPutByte = 11,
    kUDctHookGetLine = 12,
    kUDctHookPutString = 13,
    kUDctHookReadBlock = 14,
    kUDctHookWriteBlock = 15,
    kUDctHookClose = 16,
    kUDctHookError = 17,
    kUDctHookMakeTemp = 18,
    kUDctHookRemoveTemp = 19,
    kUDctHookCount = 20,
};

struct UDctHookTable {
    UDctHookFn slot[kUDctHookCount];
    const char* tag[3];  // of slots 0-2
    void* user[2];       // of slots 6 and 7
};

// A value of the installer's list: the tag of slots 0-2, the user value of
// slots 6 and 7; unused for the other slots.
union UDctHookValue {
    const char* tag;
    void* user;
};

// Installs the first `count` (20 at most) functions, with their values when
// given; slots 0-3 and 8-19 left empty fall back to the defaults. Slots 4 and 5 are stored and never called.
void UDctInstallHooks(const UDctHookFn* functions, const UDctHookValue* values, int count);
const UDctHookTable& UDctHooks();

// Overrides for a single call: a function given here wins over the table's
// and is called with its own tag.
struct UDctAllocatorSet {
    UDctAllocFn alloc;
    UDctFreeFn free;
    UDctResizeFn resize;
    const char* allocTag;
    const char* freeTag;
    const char* resizeTag;
};
// Each function set in *set replaces the per-call allocator of its role;
// null leaves everything as it was.
void UDctSetAllocator(const UDctAllocatorSet* set);
// Forgets the per-call allocator (the table's is used again).
void UDctClearAllocator();

// Wrappers: the rest of the engine calls only these.
void* UDctAlloc(size_t size);
int32_t UDctFree(void* block);
void* UDctResize(void* block, size_t size);
void* UDctMove(void* destination, const void* source, size_t count);
UDctFile* UDctOpen(const char* path, const char* mode);
// A file to write through the open descriptor fd (which stays the caller's).
// An installed open hook is given `path` instead: its files are its own.
UDctFile* UDctOpenForWriting(int fd, const char* path);
// The byte functions give 0 for a missing file and 26 (0x1A) for end of file
// or failure.
int UDctGetByte(UDctFile* file);
int UDctUngetByte(int byte, UDctFile* file);
int UDctPutByte(int byte, UDctFile* file);
int UDctPutString(const char* text, UDctFile* file);
// These give 0 for a missing file or buffer.
char* UDctGetLine(char* buffer, int size, UDctFile* file);
size_t UDctReadBlock(void* buffer, size_t size, size_t count, UDctFile* file);
size_t UDctWriteBlock(const void* buffer, size_t size, size_t count, UDctFile* file);
int UDctClose(UDctFile* file);
int UDctFileError(UDctFile* file);
int32_t UDctExtDescriptor(UDctExternalDescriptor* out);  // 0 when no getter is installed
// Reads exactly size bytes; false on a short read or with no reader.
bool UDctExtRead(int32_t location, int32_t offset, void* buffer, int32_t size);
bool UDctExternalInstalled();

// Default of slot 18: two files made with mkstemp in the runtime folder.
int32_t UDctMakeTempNames(char* a, char* b);
// Default of slot 19.
void UDctRemoveTempFiles(char* a, char* b);
// The hook-table forms.
int32_t UDctMakeTemp(char* a, char* b);
void UDctRemoveTemp(char* a, char* b);

// A byte source for the dictionary readers: a file through the wrappers, or
// a block of memory with its own bounds.
struct UDctReader {
    UDctFile* file = nullptr;
    const uint8_t* mem = nullptr;
    size_t size = 0;
    size_t pos = 0;
    bool ended = false;  // the last get() met the end of memory
    int32_t lineEnds = 0;  // line ends UDctReadChar has passed

    int get();  // next byte, 26 at the end
    void unget(int byte);
    size_t read(void* buffer, size_t count);  // raw bytes; the count delivered
};
UDctReader UDctFileReader(UDctFile* file);
UDctReader UDctMemReader(const void* data, size_t size);
