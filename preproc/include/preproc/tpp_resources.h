#pragma once
// The host's resource functions through which the text preprocessor reads
// text, allocates memory and marker nodes and consults the dictionaries.
//
// The entry and user-data types are the engine's (lce/module_tables.h): user
// data is pointer-sized. Marker nodes come from the engine's node pool; the
// user data of the node-allocation entry must be the lce::TtsMrkList that owns
// that pool, since the nodes handed back are linked by its node handles.
#include <cstdint>

#include "lce/markers.h"
#include "lce/module_tables.h"

// Every function gets the user data of its own entry as its first argument.
using TppReadInputFn = int32_t (*)(TppUserData user, char* buffer, uint32_t* count);
using TppAllocFn = void* (*)(TppUserData user, uint32_t size, int32_t flag);
using TppReallocFn = void* (*)(TppUserData user, void* block, uint32_t size);
using TppFreeFn = void (*)(TppUserData user, void* block);
using TppNodeAllocFn = lce::TtsMrkNode* (*)(TppUserData user);
using TppNodeFreeFn = void (*)(TppUserData user, lce::TtsMrkNode* chain);
// Read input that may bring the host's marker records along: as read input,
// and with answers 0 and -5 *chain may name a chain of nodes of the engine
// list's pool (the user data of the node-allocation entry).
using TppReadMarkedFn = int32_t (*)(TppUserData user, char* buffer, uint32_t* count,
                                    lce::TtsMrkNode** chain);
using TppDictLookupFn = int32_t (*)(TppUserData user, const char* word, char* answer,
                                    int32_t* answerLength);

enum : int {
    kTppResReadInput = 0,
    kTppResAlloc = 1,
    kTppResRealloc = 2,
    kTppResFree = 3,
    kTppResNodeAlloc = 4,
    kTppResNodeFree = 5,
    kTppResDictLookup = 6,
    kTppResReadMarked = 8,
    kTppResourceSlots = 15,
};

// Read-input answers.
enum : int32_t {
    kTppReadData = 0,
    kTppReadNoInputNow = -2,
    kTppReadEnd = -5,
};

// Flag passed with every allocation of the module's own records.
inline constexpr int32_t kTppAllocFlag = 2;

// Size of the answer buffer handed to the dictionary lookup.
inline constexpr uint32_t kTppDictAnswerSize = 1024;

struct TppResourceTable {
    TppResourceFn fn[kTppResourceSlots] = {};
    TppUserData user[kTppResourceSlots] = {};

    template <class F>
    F get(int i) const { return reinterpret_cast<F>(fn[i]); }
    bool has(int i) const { return fn[i] != nullptr; }

    template <class F>
    void set(int i, F f, TppUserData u = 0) {
        fn[i] = reinterpret_cast<TppResourceFn>(f);
        user[i] = u;
    }

    void* alloc(uint32_t size) const {
        auto f = get<TppAllocFn>(kTppResAlloc);
        return f ? f(user[kTppResAlloc], size, kTppAllocFlag) : nullptr;
    }
    void* realloc(void* block, uint32_t size) const {
        auto f = get<TppReallocFn>(kTppResRealloc);
        return f ? f(user[kTppResRealloc], block, size) : nullptr;
    }
    void free(void* block) const {
        auto f = get<TppFreeFn>(kTppResFree);
        if (f && block) f(user[kTppResFree], block);
    }
};
