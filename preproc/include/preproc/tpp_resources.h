#pragma once
// The host's resource functions through which the text preprocessor reads
// text, allocates memory and marker nodes and consults the dictionaries.
#include <cstdint>

struct TppMarkerNode;

// Every function gets the user data of its own entry as its first argument.
using TppReadInputFn = int32_t (*)(uint32_t user, char* buffer, uint32_t* count);
using TppAllocFn = void* (*)(uint32_t user, uint32_t size, int32_t flag);
using TppReallocFn = void* (*)(uint32_t user, void* block, uint32_t size);
using TppFreeFn = void (*)(uint32_t user, void* block);
using TppNodeAllocFn = TppMarkerNode* (*)(uint32_t user);
using TppNodeFreeFn = void (*)(uint32_t user, TppMarkerNode* chain);
using TppDictLookupFn = int32_t (*)(uint32_t user, const char* word, char* answer,
                                    int32_t* answerLength);

using TppResourceFn = void (*)();

enum : int {
    kTppResReadInput = 0,
    kTppResAlloc = 1,
    kTppResRealloc = 2,
    kTppResFree = 3,
    kTppResNodeAlloc = 4,
    kTppResNodeFree = 5,
    kTppResDictLookup = 6,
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
    uint32_t user[kTppResourceSlots] = {};

    template <class F>
    F get(int i) const { return reinterpret_cast<F>(fn[i]); }

    template <class F>
    void set(int i, F f, uint32_t u = 0) {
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
