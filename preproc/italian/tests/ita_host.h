/*
 * Gives the module host-side resources that tests can steer and inspect. Read answers are queued
 * and handed out piece by piece, and every allocated block is tracked so a test can show that
 * nothing leaked. A countdown makes allocations fail on demand, and each dictionary lookup is
 * recorded. ItaModule loads the library and fills a function table from fixed ordinals. Tests open
 * an instance with ItaHost's funcs and user arrays, then pull messages whose marker chains must
 * come from ItaHost's pool.
 */
#pragma once
// Plays the engine for the Italian preprocessor module: loads it, binds its
// entry points by ordinal and hands it an 11-entry resource table whose node
// entries allocate from an engine marker list.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "lce/markers.h"
#include "lce/module_tables.h"
#include "platform/module.h"

struct ItaHost {
    // Only the first seven entries get functions; the rest stay null, and tests pass counts up to
    // this size.
    static constexpr int kEntries = 11;

    // One read answer: a code and the characters it delivers.
    struct Answer {
        int32_t code;
        std::string text;
    };
    // Answers are used in order; inputAt indexes the first one not yet fully delivered.
    std::vector<Answer> input;
    size_t inputAt = 0;
    // Every block from alloc or realloc not yet released; tests expect it to be empty once the
    // instance is closed and its parts are dropped.
    std::set<void*> live;
    int failAfter = -1;  // allocations left before they fail; -1 never
    std::map<std::string, std::string> dictionary;
    // Each word passed to dictLookup, in order, whether it was found or not.
    std::vector<std::string> asked;
    // Marker nodes come from this engine list; the node entries get the pool, not the host, as
    // their user value.
    lce::TtsMrkList pool;

    TppResourceFn funcs[kEntries] = {};
    TppUserData user[kEntries] = {};

    ItaHost() {
        lce::TtsMrkListInit(&pool);
        const auto me = reinterpret_cast<TppUserData>(this);
        funcs[0] = reinterpret_cast<TppResourceFn>(&readInput);
        funcs[1] = reinterpret_cast<TppResourceFn>(&alloc);
        funcs[2] = reinterpret_cast<TppResourceFn>(&realloc);
        funcs[3] = reinterpret_cast<TppResourceFn>(&release);
        funcs[4] = reinterpret_cast<TppResourceFn>(&nodeAlloc);
        funcs[5] = reinterpret_cast<TppResourceFn>(&nodeFree);
        funcs[6] = reinterpret_cast<TppResourceFn>(&dictLookup);
        // Entries 0 to 3 and 6 receive the host itself, while 4 and 5 receive the pool, because
        // the node functions work on the pool directly.
        for (int i = 0; i < 4; ++i) user[i] = me;
        user[4] = user[5] = reinterpret_cast<TppUserData>(&pool);
        user[6] = me;
    }
    ~ItaHost() {
        // Blocks the module still holds are freed here so a failing test does not leak into the
        // next one.
        for (void* p : live) std::free(p);
        lce::TtsMrkListFreeBlocks(&pool);
    }
    ItaHost(const ItaHost&) = delete;
    ItaHost& operator=(const ItaHost&) = delete;

    void queue(const std::string& text, int32_t code = 0) { input.push_back({code, text}); }

    static ItaHost* self(TppUserData u) { return reinterpret_cast<ItaHost*>(u); }
    // With failAfter at 3, three allocations succeed and the fourth and all later ones fail; -1 is
    // never decremented, so every allocation succeeds.
    bool allow() {
        if (failAfter == 0) return false;
        if (failAfter > 0) --failAfter;
        return true;
    }
    // With nothing queued, answers -5 with zero characters. Otherwise it copies at most *count
    // characters of the front answer, leaves the rest for the next call and returns that answer's
    // code with every piece. An empty answer delivers zero characters with its code and is then
    // dropped.
    static int32_t readInput(TppUserData u, char* buffer, uint32_t* count) {
        ItaHost* h = self(u);
        if (h->inputAt >= h->input.size()) {
            *count = 0;
            return -5;
        }
        Answer& a = h->input[h->inputAt];
        uint32_t n = static_cast<uint32_t>(a.text.size());
        if (n > *count) n = *count;
        std::memcpy(buffer, a.text.data(), n);
        *count = n;
        a.text.erase(0, n);
        if (a.text.empty()) ++h->inputAt;
        return a.code;
    }
    static void* alloc(TppUserData u, uint32_t size, int32_t) {
        ItaHost* h = self(u);
        if (!h->allow()) return nullptr;
        // A zero-size request still gets its own block; the fixed fill byte keeps unwritten memory
        // from reading as zeros.
        void* p = std::malloc(size ? size : 1);
        std::memset(p, 0xCD, size);
        h->live.insert(p);
        return p;
    }
    static void* realloc(TppUserData u, void* block, uint32_t size) {
        ItaHost* h = self(u);
        if (!h->allow()) return nullptr;
        // The old address leaves the set before the call, since realloc may move the block; the
        // returned address is recorded in its place.
        h->live.erase(block);
        void* p = std::realloc(block, size);
        h->live.insert(p);
        return p;
    }
    static void release(TppUserData u, void* block) {
        ItaHost* h = self(u);
        if (!block) return;
        // Only blocks the host handed out are freed; any other pointer is reported as a test
        // failure instead of being passed to free. A null block is ignored.
        if (h->live.erase(block))
            std::free(block);
        else
            ADD_FAILURE() << "free of a block the host did not hand out";
    }
    static lce::TtsMrkNode* nodeAlloc(TppUserData u) {
        return lce::TtsMrkPoolAlloc(reinterpret_cast<lce::TtsMrkList*>(u));
    }
    static void nodeFree(TppUserData u, lce::TtsMrkNode* chain) {
        auto* list = reinterpret_cast<lce::TtsMrkList*>(u);
        // The pool frees by handle, so the chain pointer is first turned into its handle.
        lce::TtsMrkPoolFree(list, lce::TtsMrkHandleOf(list, chain));
    }
    // Records the word first. A known word's answer is copied without a terminator, its length is
    // set and 1 is returned; an unknown word gives -1.
    static int32_t dictLookup(TppUserData u, const char* word, char* answer, int32_t* length) {
        ItaHost* h = self(u);
        h->asked.push_back(word);
        auto it = h->dictionary.find(word);
        if (it == h->dictionary.end()) return -1;
        std::memcpy(answer, it->second.data(), it->second.size());
        *length = static_cast<int32_t>(it->second.size());
        return 1;
    }
};

// The module, bound by ordinal as the engine binds it.
struct ItaModule {
    plat::ModuleHandle module = nullptr;
    TppFuncTable f{};
    using RegFn = int32_t (*)();
    RegFn registerServer = nullptr;
    RegFn unregisterServer = nullptr;

    ItaModule() {
        module = plat::moduleLoad(std::string(VC_BIN_DIR) + "/VCITIT10.so");
        if (!module) {
            ADD_FAILURE() << plat::moduleError();
            return;
        }
        // Ordinals 1 to 6 give close, command, get-message, open, set-resources and version; 97
        // and 98 are the registration entries.
        f.stdClose = reinterpret_cast<StdCloseFn>(plat::moduleOrdinal(module, 1));
        f.stdCommand = reinterpret_cast<StdCommandFn>(plat::moduleOrdinal(module, 2));
        f.stdGetMessage = reinterpret_cast<StdGetMessageFn>(plat::moduleOrdinal(module, 3));
        f.stdOpen = reinterpret_cast<StdOpenFn>(plat::moduleOrdinal(module, 4));
        f.stdSetResources = reinterpret_cast<StdSetResourcesFn>(plat::moduleOrdinal(module, 5));
        f.stdVers = reinterpret_cast<StdVersFn>(plat::moduleOrdinal(module, 6));
        registerServer = reinterpret_cast<RegFn>(plat::moduleOrdinal(module, 97));
        unregisterServer = reinterpret_cast<RegFn>(plat::moduleOrdinal(module, 98));
    }
    ~ItaModule() {
        if (module) plat::moduleFree(module);
    }
    ItaModule(const ItaModule&) = delete;
    ItaModule& operator=(const ItaModule&) = delete;
};
