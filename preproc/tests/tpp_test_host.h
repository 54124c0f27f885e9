#pragma once
// A host for the preprocessor's resource functions: counts what is
// allocated, can make allocations fail, and hands out marker nodes.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "preproc/tpp_resources.h"
#include "preproc/tpp_tokens.h"

// Marker nodes come from an engine marker list's pool, as from the engine.
struct TppTestHost {
    TppResourceTable res;
    // The node pool; the host is found from it (the list is its first member).
    struct Pool {
        lce::TtsMrkList list;
        TppTestHost* host;
    } nodes;
    lce::TtsMrkList& pool = nodes.list;
    std::set<void*> live;
    int failAfter = -1;  // allocations left before they fail; -1 never
    uint32_t maxAlloc = 0;  // larger blocks are refused (0: none), as by the engine above 32000
    int allocs = 0;
    int nodeAllocs = 0;
    int lastFlag = -1;

    // Text the read-input function delivers; each entry is one answer.
    struct Answer {
        int32_t code;
        std::string text;
    };
    std::vector<Answer> input;
    size_t inputAt = 0;
    uint32_t maxChunk = 0xFFFFFFFFu;
    bool waiting = false;  // out of answers: "no input now" rather than the end

    static TppTestHost* self(TppUserData user) { return reinterpret_cast<TppTestHost*>(user); }
    TppUserData id() const { return reinterpret_cast<TppUserData>(this); }
    TppUserData poolId() const { return reinterpret_cast<TppUserData>(&pool); }

    TppTestHost() {
        nodes.host = this;
        lce::TtsMrkListInit(&pool);
        res.set(kTppResReadInput, &readInput, id());
        res.set(kTppResAlloc, &alloc, id());
        res.set(kTppResRealloc, &realloc, id());
        res.set(kTppResFree, &free, id());
        res.set(kTppResNodeAlloc, &nodeAlloc, poolId());
        res.set(kTppResNodeFree, &nodeFree, poolId());
        res.user[kTppResDictLookup] = id();
    }
    ~TppTestHost() {
        for (void* p : live) std::free(p);
        lce::TtsMrkListFreeBlocks(&pool);
    }
    TppTestHost(const TppTestHost&) = delete;
    TppTestHost& operator=(const TppTestHost&) = delete;

    static TppTestHost* ofPool(TppUserData user) { return reinterpret_cast<Pool*>(user)->host; }

    bool allowAlloc() {
        if (failAfter == 0) return false;
        if (failAfter > 0) --failAfter;
        return true;
    }

    static void* alloc(TppUserData user, uint32_t size, int32_t flag) {
        TppTestHost* h = self(user);
        h->lastFlag = flag;
        if (!h->allowAlloc() || (h->maxAlloc && size > h->maxAlloc)) return nullptr;
        void* p = std::malloc(size ? size : 1);
        std::memset(p, 0xCD, size);  // callers must not rely on zeroed memory
        h->live.insert(p);
        ++h->allocs;
        return p;
    }
    static void* realloc(TppUserData user, void* block, uint32_t size) {
        TppTestHost* h = self(user);
        if (!h->allowAlloc() || (h->maxAlloc && size > h->maxAlloc)) return nullptr;
        h->live.erase(block);
        void* p = std::realloc(block, size);
        h->live.insert(p);
        return p;
    }
    static void free(TppUserData user, void* block) {
        TppTestHost* h = self(user);
        if (h->live.erase(block)) std::free(block);
        else ADD_FAILURE() << "free of a block the host did not hand out";
    }
    static lce::TtsMrkNode* nodeAlloc(TppUserData user) {
        TppTestHost* h = ofPool(user);
        if (!h->allowAlloc()) return nullptr;
        ++h->nodeAllocs;
        return lce::TtsMrkPoolAlloc(&h->pool);
    }
    static void nodeFree(TppUserData user, lce::TtsMrkNode* chain) {
        TppTestHost* h = ofPool(user);
        lce::TtsMrkPoolFree(&h->pool, lce::TtsMrkHandleOf(&h->pool, chain));
    }
    // The chain after node n.
    lce::TtsMrkNode* next(const lce::TtsMrkNode* n) const {
        return n ? lce::TtsMrkNodeAt(&pool, n->next) : nullptr;
    }
    static int32_t readInput(TppUserData user, char* buffer, uint32_t* count) {
        TppTestHost* h = self(user);
        if (h->inputAt >= h->input.size()) {
            *count = 0;
            return h->waiting ? kTppReadNoInputNow : kTppReadEnd;
        }
        Answer& a = h->input[h->inputAt];
        uint32_t n = static_cast<uint32_t>(a.text.size());
        if (n > *count) n = *count;
        if (n > h->maxChunk) n = h->maxChunk;
        std::memcpy(buffer, a.text.data(), n);
        *count = n;
        int32_t code = a.code;
        a.text.erase(0, n);
        if (a.text.empty()) ++h->inputAt;
        return code;
    }
};

// Printable text: the in-band bytes shown as <XX>.
inline std::string shown(const std::string& s) {
    std::string out;
    for (unsigned char c : s) {
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            char b[8];
            std::snprintf(b, sizeof b, "<%02X>", c);
            out += b;
        }
    }
    return out;
}
