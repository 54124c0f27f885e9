#pragma once
// The compiled dictionary file and its loader.
#include <cstdint>

#include "udict/hooks.h"
#include "udict/registry.h"

inline constexpr const char* kUDctCurrentVersion = "UDCT-ALGO010400";
// What the compiler accepts, and so what a loaded file may claim.
inline constexpr int32_t kUDctMaxEntries = 100000;
inline constexpr int32_t kUDctMaxBlock = 1500000;
// The longest stored transcription record the encoder makes (from the 1024
// characters it keeps); a lookup's result always fits 1029 bytes.
inline constexpr int32_t kUDctMaxRecord = 1028;
inline constexpr int kUDctMaxPath = 84;

// The empty dictionary that mode -1 loads (kUDctTemplateSize bytes; the
// zero after them is not part of it).
inline constexpr int kUDctTemplateSize = 123;
extern const uint8_t kUDctTemplate[kUDctTemplateSize + 1];

// Set on a character that follows a line end.
inline constexpr int kUDctLineEnd = 0x100;
// Next text character (with kUDctLineEnd when a line end came before it);
// sets *end at 0x1A or the end of the data.
int UDctReadChar(UDctReader& reader, bool* end);
bool UDctReadHeader(UDctReader& reader, bool* end, UDctWorkCopy* copy, char version[40]);
int32_t UDctReadInt(UDctReader& reader, bool* end, const char* version);
// True when b sorts before a on their first 13 characters.
bool UDctVersionBefore(const char* a, const char* b);

// 1 loaded (*id the new handle), 0 a dictionary of that name is loaded (*id
// its handle), or a negative code. mode 0: compiled file; -1: a new empty
// dictionary; with an external store installed, path and mode are ignored.
UDctError UDctLoad(const UDctAllocatorSet* set, const char* path, int mode, int16_t* id);
UDctError UDctLoadBinary(const char* path, int mode, int16_t* id);
UDctError UDctOpenBinary(const char* path, UDctFile** file, int16_t* id, char version[40]);
// 1, or -1 when id is not loaded; id 0 frees every loaded dictionary.
UDctError UDctFreeDict(const UDctAllocatorSet* set, int16_t id);
UDctError UDctRegGetStatus(const UDctAllocatorSet* set, int16_t id, int16_t* enabled, int16_t* refCount);
