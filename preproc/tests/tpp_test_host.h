#pragma once
// A host for the preprocessor's resource functions: counts what is
// allocated, can make allocations fail, and hands out marker nodes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "preproc/tpp_resources.h"
#include "preproc/tpp_tokens.h"

struct TppTestHost {
    TppResourceTable res;
    std::set<void*> live;
    int failAfter = -1;  // allocations left before they fail; -1 never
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

    static TppTestHost* self(uint32_t user);
    static std::vector<TppTestHost*>& hosts() {
        static std::vector<TppTestHost*> h;
        return h;
    }

    uint32_t id;

    TppTestHost() {
        hosts().push_back(this);
        id = static_cast<uint32_t>(hosts().size() - 1);
        for (int i = 0; i < 7; ++i) res.user[i] = id;
        res.set(kTppResReadInput, &readInput, id);
        res.set(kTppResAlloc, &alloc, id);
        res.set(kTppResRealloc, &realloc, id);
        res.set(kTppResFree, &free, id);
        res.set(kTppResNodeAlloc, &nodeAlloc, id);
        res.set(kTppResNodeFree, &nodeFree, id);
    }
    ~TppTestHost() {
        for (void* p : live) std::free(p);
        hosts()[id] = nullptr;
    }
    TppTestHost(const TppTestHost&) = delete;
    TppTestHost& operator=(const TppTestHost&) = delete;

    bool allowAlloc() {
        if (failAfter == 0) return false;
        if (failAfter > 0) --failAfter;
        return true;
    }

    static void* alloc(uint32_t user, uint32_t size, int32_t flag) {
        TppTestHost* h = self(user);
        h->lastFlag = flag;
        if (!h->allowAlloc()) return nullptr;
        void* p = std::malloc(size ? size : 1);
        std::memset(p, 0xCD, size);  // callers must not rely on zeroed memory
        h->live.insert(p);
        ++h->allocs;
        return p;
    }
    static void* realloc(uint32_t user, void* block, uint32_t size) {
        TppTestHost* h = self(user);
        if (!h->allowAlloc()) return nullptr;
        h->live.erase(block);
        void* p = std::realloc(block, size);
        h->live.insert(p);
        return p;
    }
    static void free(uint32_t user, void* block) {
        TppTestHost* h = self(user);
        if (h->live.erase(block)) std::free(block);
        else ADD_FAILURE() << "free of a block the host did not hand out";
    }
    static TppMarkerNode* nodeAlloc(uint32_t user) {
        TppTestHost* h = self(user);
        if (!h->allowAlloc()) return nullptr;
        ++h->nodeAllocs;
        auto* n = static_cast<TppMarkerNode*>(std::calloc(1, sizeof(TppMarkerNode)));
        h->live.insert(n);
        return n;
    }
    static void nodeFree(uint32_t user, TppMarkerNode* chain) {
        TppTestHost* h = self(user);
        while (chain) {
            TppMarkerNode* next = static_cast<TppMarkerNode*>(TppRefTake(chain->next));
            free(h->id, chain);
            chain = next;
        }
    }
    static int32_t readInput(uint32_t user, char* buffer, uint32_t* count) {
        TppTestHost* h = self(user);
        if (h->inputAt >= h->input.size()) {
            *count = 0;
            return kTppReadEnd;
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

inline TppTestHost* TppTestHost::self(uint32_t user) { return hosts()[user]; }
