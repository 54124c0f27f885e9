#pragma once
// Entry-point tables of the modules a language engine drives, and the
// configuration record the host hands over once.
#include <cstddef>
#include <cstdint>

namespace lce {
struct TtsMrkNode;
struct TtsMrkList;
struct VfPhonInput;
}  // namespace lce

// Voice font, bound by name.
using VfOpenFn = int32_t (*)();
using VfCloseFn = int32_t (*)(int32_t handle);
using VfP2TicFn = int32_t (*)(int32_t handle, lce::VfPhonInput* input, lce::TtsMrkList* markers);
using VfGenPcmFn = int32_t (*)(int32_t handle, int16_t* buffer, int32_t samples, int32_t* written);
using VfSetSynthRangeFn = int32_t (*)(int32_t handle, int32_t start, int32_t end);
using VfSetSegDbFn = int32_t (*)(int32_t a, int32_t b);
using VfSetSpkrFn = int32_t (*)(int32_t handle, int32_t speaker);
using VfTuneSpkrFn = int32_t (*)(int32_t handle, int32_t speed, int32_t pitch);
using VfGetSpkrFn = int32_t (*)(int32_t handle, int32_t* speaker, int32_t* speed, int32_t* pitch);
using VfSetValueFn = int32_t (*)(int32_t handle, int32_t value);
using VfGetValueFn = int32_t (*)(int32_t handle, int32_t* value);
using VfGetCapsFn = int32_t (*)(int32_t code, void* record);

struct VfFuncTable {
    VfOpenFn vfOpen;
    VfCloseFn vfClose;
    VfP2TicFn vfP2Tic;
    VfGenPcmFn vfGenPcm;
    VfSetSynthRangeFn vfSetSynthRange;
    VfSetSegDbFn vfSetSegDb;
    VfSetSpkrFn vfSetSpkr;
    VfTuneSpkrFn vfTuneSpkr;
    VfGetSpkrFn vfGetSpkr;
    VfSetValueFn vfSetSil;
    VfSetValueFn vfSetVol;
    VfGetValueFn vfGetSil;
    VfGetValueFn vfGetVol;
    VfGetCapsFn vfGetCaps;
};

// One preprocessor message: a unit of text in parts (part 0 the text, part 1
// its marker counts), allocated through the resource table.
struct TppMessagePart {
    uint32_t length;  // in: the buffer's size; out: the text's length
    char* data;       // null for the preprocessor to allocate
};
struct TppMessage {
    int16_t count;  // parts that hold a buffer
    int16_t slots;  // part records that follow; at least 2
    TppMessagePart parts[1];
};

// Text preprocessor, bound by ordinal. Resource user data is pointer-sized.
using TppResourceFn = void*;
using TppUserData = intptr_t;
using StdOpenFn = int32_t (*)(int32_t* parts, TppResourceFn const* funcs, const TppUserData* userData,
                              int32_t count, int32_t reserved1, int32_t reserved2);
using StdCloseFn = int32_t (*)(int32_t handle);
using StdGetMessageFn = int32_t (*)(int32_t handle, TppMessage* message, lce::TtsMrkNode** markers);
using StdCommandFn = int32_t (*)(int32_t handle, int32_t argc, const char** argv, int32_t answerSize,
                                 char* answer);
using StdSetResourcesFn = int32_t (*)(int32_t handle, TppResourceFn const* funcs, const TppUserData* userData,
                                      int32_t count);
using StdVersFn = const char* (*)();

struct TppFuncTable {
    StdOpenFn stdOpen;                // ordinal 4
    StdCloseFn stdClose;              // ordinal 1
    StdGetMessageFn stdGetMessage;    // ordinal 3
    StdCommandFn stdCommand;          // ordinal 2
    StdSetResourcesFn stdSetResources;  // ordinal 5
    StdVersFn stdVers;                // ordinal 6
};

// Grapheme-to-phoneme module, bound by name. Results are 8-bit codes widened.
using G2pAllocFn = void* (*)(uint32_t size, void* user);
using G2pOpenFn = int32_t (*)(int32_t udict, int32_t inMode, int32_t outMode, void* reserved,
                              const char* outputMode, G2pAllocFn alloc, void* user);
using G2pCloseFn = int32_t (*)(int32_t handle);
using G2pGetTranscriptionFn = int32_t (*)(int32_t handle, const char* input, int32_t reserved1,
                                          int32_t reserved2, char** out, int32_t* outLength);
using G2pGetVersionFn = int32_t (*)(int32_t* major, int32_t* minor, int32_t* build, char* path,
                                    int32_t pathSize);
using G2pGetCapsFn = int32_t (*)(int32_t a, int32_t b, int32_t c);
using G2pSetOutputModeFn = int32_t (*)(int32_t handle, const char* outputMode);
using G2pConfigUtfFn = int32_t (*)(int32_t handle, const char* header, int32_t flags);

// The host's configuration record: 10904 bytes, texts zero-terminated.
struct TtsPassInfo {
    char g2pPath[256];
    char vfPaths[20][256];
    char ppNames[20][20];
    char ppPaths[20][256];
    int32_t vfCount;
    int32_t ppCount;
};
static_assert(sizeof(TtsPassInfo) == 10904);
static_assert(offsetof(TtsPassInfo, vfPaths) == 256);
static_assert(offsetof(TtsPassInfo, ppNames) == 5376);
static_assert(offsetof(TtsPassInfo, ppPaths) == 5776);
static_assert(offsetof(TtsPassInfo, vfCount) == 10896);
static_assert(offsetof(TtsPassInfo, ppCount) == 10900);
