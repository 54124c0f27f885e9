/*
 * Routes the library's memory and file operations through a table of replaceable hooks, filled
 * with defaults built on malloc and stdio, plus a per-call allocator override that comes before
 * the table for allocating, freeing and resizing. UDctInstallHooks replaces slots and refills any
 * empty slot that has a default. The UDct wrappers add null checks and map negative stdio results
 * to 26. External-source reads and temporary files also go through hooks, and UDctReader lets
 * parsing code read an open file or a memory buffer with the same calls.
 */
#include "udict/hooks.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/sync.h"

namespace {

// All default hooks ignore the tag argument.
void* defaultAlloc(const char*, size_t size, int32_t) { return malloc(size); }
void defaultFree(const char*, void* block) { free(block); }
void* defaultResize(const char*, void* block, size_t size) { return realloc(block, size); }
void* defaultMove(void* d, const void* s, size_t n) { return memmove(d, s, n); }

// With the default hooks a UDctFile is a FILE pointer cast to the library's opaque type.
FILE* asFile(UDctFile* f) { return reinterpret_cast<FILE*>(f); }
UDctFile* defaultOpen(const char* path, const char* mode) { return reinterpret_cast<UDctFile*>(fopen(path, mode)); }
int defaultGetByte(UDctFile* f) { return fgetc(asFile(f)); }
int defaultUngetByte(int c, UDctFile* f) { return ungetc(c, asFile(f)); }
int defaultPutByte(int c, UDctFile* f) { return fputc(c, asFile(f)); }
char* defaultGetLine(char* b, int n, UDctFile* f) { return fgets(b, n, asFile(f)); }
int defaultPutString(const char* s, UDctFile* f) { return fputs(s, asFile(f)); }
size_t defaultReadBlock(void* b, size_t s, size_t n, UDctFile* f) { return fread(b, s, n, asFile(f)); }
size_t defaultWriteBlock(const void* b, size_t s, size_t n, UDctFile* f) { return fwrite(b, s, n, asFile(f)); }
int defaultClose(UDctFile* f) { return fclose(asFile(f)); }
int defaultError(UDctFile* f) { return ferror(asFile(f)); }

// Every hook is kept as one generic pointer type; slot casts it back, so a caller must use the
// function type that matches the index.
template <typename F>
UDctHookFn hook(F f) {
    return reinterpret_cast<UDctHookFn>(f);
}

// The nullptr entries have no default and stay empty unless installed; the order must follow the
// hook index constants.
const UDctHookFn kDefaults[kUDctHookCount] = {
    hook(&defaultAlloc),      hook(&defaultFree),       hook(&defaultResize),    hook(&defaultMove),
    nullptr,                  nullptr,                  nullptr,                 nullptr,
    hook(&defaultOpen),       hook(&defaultGetByte),    hook(&defaultUngetByte), hook(&defaultPutByte),
    hook(&defaultGetLine),    hook(&defaultPutString),  hook(&defaultReadBlock), hook(&defaultWriteBlock),
    hook(&defaultClose),      hook(&defaultError),      hook(&UDctMakeTempNames), hook(&UDctRemoveTempFiles),
};
// Passed as the first argument to the three default memory hooks, which ignore it.
const char* const kDefaultTags[3] = {"DEFAULT_malloc", "DEFAULT_free", "DEFAULT_realloc"};

UDctHookTable g_hooks = {
    {kDefaults[0], kDefaults[1], kDefaults[2], kDefaults[3], nullptr, nullptr, nullptr, nullptr, kDefaults[8],
     kDefaults[9], kDefaults[10], kDefaults[11], kDefaults[12], kDefaults[13], kDefaults[14], kDefaults[15],
     kDefaults[16], kDefaults[17], kDefaults[18], kDefaults[19]},
    {kDefaultTags[0], kDefaultTags[1], kDefaultTags[2]},
    {nullptr, nullptr},
};

// Per-call override; empty members fall back to the hook table.
UDctAllocatorSet g_call = {};

template <typename F>
F slot(int i) {
    return reinterpret_cast<F>(g_hooks.slot[i]);
}

}  // namespace

void UDctInstallHooks(const UDctHookFn* functions, const UDctHookValue* values, int count) {
    // Clamped to 0..kUDctHookCount, so a longer array is read only up to the table size.
    count = std::clamp(count, 0, static_cast<int>(kUDctHookCount));
    for (int i = 0; i < count; ++i) {
        // The first count slots are replaced, with null when no functions are given; only the
        // first three carry tags and only the two external slots carry user values.
        g_hooks.slot[i] = functions ? functions[i] : nullptr;
        if (i < 3) g_hooks.tag[i] = values ? values[i].tag : nullptr;
        if (i == kUDctHookExtDescriptor || i == kUDctHookExtRead)
            g_hooks.user[i - kUDctHookExtDescriptor] = values ? values[i].user : nullptr;
    }
    // Any empty slot with a default gets it back, so a default hook can be swapped but never left
    // empty: a null allocator entry restores malloc.
    for (int i = 0; i < kUDctHookCount; ++i) {
        if (g_hooks.slot[i] || !kDefaults[i]) continue;
        g_hooks.slot[i] = kDefaults[i];
        if (i < 3) g_hooks.tag[i] = kDefaultTags[i];
    }
}

const UDctHookTable& UDctHooks() { return g_hooks; }

void UDctSetAllocator(const UDctAllocatorSet* set) {
    // Only the members given replace the override; earlier ones for the rest stay until
    // UDctClearAllocator, and a null set changes nothing.
    if (!set) return;
    if (set->alloc) g_call.alloc = set->alloc, g_call.allocTag = set->allocTag;
    if (set->free) g_call.free = set->free, g_call.freeTag = set->freeTag;
    if (set->resize) g_call.resize = set->resize, g_call.resizeTag = set->resizeTag;
}

void UDctClearAllocator() { g_call = {}; }

void* UDctAlloc(size_t size) {
    // A zero-byte request becomes one byte, so the hook never receives 0.
    size = std::max<size_t>(size, 1);
    if (g_call.alloc) return g_call.alloc(g_call.allocTag, size, 1);
    return slot<UDctAllocFn>(kUDctHookAlloc)(g_hooks.tag[0], size, 1);
}

int32_t UDctFree(void* block) {
    // Freeing null does nothing, and the result is always 0.
    if (!block) return 0;
    if (g_call.free)
        g_call.free(g_call.freeTag, block);
    else
        slot<UDctFreeFn>(kUDctHookFree)(g_hooks.tag[1], block);
    return 0;
}

void* UDctResize(void* block, size_t size) {
    size = std::max<size_t>(size, 1);
    if (g_call.resize) return g_call.resize(g_call.resizeTag, block, size);
    return slot<UDctResizeFn>(kUDctHookResize)(g_hooks.tag[2], block, size);
}

void* UDctMove(void* destination, const void* source, size_t count) {
    // A zero count returns at once without calling the hook.
    if (count == 0) return destination;
    return slot<UDctMoveFn>(kUDctHookMove)(destination, source, count);
}

UDctFile* UDctOpen(const char* path, const char* mode) {
    if (!path || !*path || !mode) return nullptr;
    return slot<UDctOpenFn>(kUDctHookOpen)(path, mode);
}

UDctFile* UDctOpenForWriting(int fd, const char* path) {
    // With a replaced open hook the descriptor is ignored and the path is opened by name;
    // otherwise it is duplicated, so closing the returned stream leaves the caller's descriptor
    // open.
    if (g_hooks.slot[kUDctHookOpen] != kDefaults[kUDctHookOpen]) return UDctOpen(path, "wb");
    const int own = dup(fd);
    if (own < 0) return nullptr;
    FILE* f = fdopen(own, "wb");
    // When fdopen fails no stream owns the duplicate, so it is closed here.
    if (!f) close(own);
    return reinterpret_cast<UDctFile*>(f);
}

int UDctGetByte(UDctFile* file) {
    // A null file gives 0, and a negative hook result, end of file or error, gives 26, the value
    // UDctReadChar treats as end of data.
    if (!file) return 0;
    int c = slot<UDctGetByteFn>(kUDctHookGetByte)(file);
    return c < 0 ? 26 : c;
}

int UDctUngetByte(int byte, UDctFile* file) {
    if (!file) return 0;
    int c = slot<UDctUngetByteFn>(kUDctHookUngetByte)(byte, file);
    return c < 0 ? 26 : c;
}

int UDctPutByte(int byte, UDctFile* file) {
    if (!file) return 0;
    int c = slot<UDctPutByteFn>(kUDctHookPutByte)(byte, file);
    return c < 0 ? 26 : c;
}

int UDctPutString(const char* text, UDctFile* file) {
    if (!file || !text) return 0;
    int c = slot<UDctPutStringFn>(kUDctHookPutString)(text, file);
    return c < 0 ? 26 : c;
}

char* UDctGetLine(char* buffer, int size, UDctFile* file) {
    if (!file || !buffer) return nullptr;
    return slot<UDctGetLineFn>(kUDctHookGetLine)(buffer, size, file);
}

size_t UDctReadBlock(void* buffer, size_t size, size_t count, UDctFile* file) {
    if (!file || !buffer) return 0;
    return slot<UDctReadBlockFn>(kUDctHookReadBlock)(buffer, size, count, file);
}

size_t UDctWriteBlock(const void* buffer, size_t size, size_t count, UDctFile* file) {
    if (!file || !buffer) return 0;
    return slot<UDctWriteBlockFn>(kUDctHookWriteBlock)(buffer, size, count, file);
}

int UDctClose(UDctFile* file) {
    if (!file) return 0;
    return slot<UDctCloseFn>(kUDctHookClose)(file);
}

int UDctFileError(UDctFile* file) {
    if (!file) return 0;
    return slot<UDctErrorFn>(kUDctHookError)(file);
}

bool UDctExternalInstalled() { return g_hooks.slot[kUDctHookExtDescriptor] != nullptr; }

int32_t UDctExtDescriptor(UDctExternalDescriptor* out) {
    auto get = slot<UDctExtDescriptorFn>(kUDctHookExtDescriptor);
    return get ? get(g_hooks.user[0], out) : 0;
}

bool UDctExtRead(int32_t location, int32_t offset, void* buffer, int32_t size) {
    auto read = slot<UDctExtReadFn>(kUDctHookExtRead);
    if (!read || size < 0) return false;
    // got starts at the requested size and the hook may lower it; the read counts only when
    // exactly size bytes are reported.
    int32_t got = size;
    read(g_hooks.user[1], location, offset, buffer, &got);
    return got == size;
}

int32_t UDctMakeTempNames(char* a, char* b) {
    if (!a || !b) return -5;
    a[0] = b[0] = '\0';
    std::string dir = plat::runtimeDir();
    if (dir.empty()) return -5;
    // mkstemp replaces the six trailing X characters, and the whole name with its terminator must
    // fit in kUDctTempNameRoom.
    std::string pattern = dir + "/udct-XXXXXX";
    if (pattern.size() >= kUDctTempNameRoom) return -5;
    char* names[2] = {a, b};
    for (char* name : names) {
        memcpy(name, pattern.c_str(), pattern.size() + 1);
        int fd = mkstemp(name);
        // When the second file fails, the first is removed again, so failure leaves no file behind
        // and both names empty.
        if (fd < 0) {
            name[0] = '\0';
            UDctRemoveTempFiles(a, b);
            return -5;
        }
        // Only the name is needed, so the descriptor is closed while the empty file stays on disk.
        close(fd);
    }
    // 1 on success, -5 on any failure.
    return 1;
}

void UDctRemoveTempFiles(char* a, char* b) {
    for (char* name : {a, b}) {
        if (!name) continue;
        // Empty names are skipped, and every non-null name is cleared afterwards, so a second call
        // does nothing.
        if (*name) unlink(name);
        *name = '\0';
    }
}

// These call their hooks without a null check; both slots have defaults that UDctInstallHooks
// refills.
int32_t UDctMakeTemp(char* a, char* b) { return slot<UDctMakeTempFn>(kUDctHookMakeTemp)(a, b); }

void UDctRemoveTemp(char* a, char* b) { slot<UDctRemoveTempFn>(kUDctHookRemoveTemp)(a, b); }

int UDctReader::get() {
    if (file) return UDctGetByte(file);
    // In memory mode ended records whether this get ran past the data.
    ended = !mem || pos >= size;
    return ended ? 26 : mem[pos++];
}

void UDctReader::unget(int byte) {
    // In memory mode the byte is not written back; the position steps back one, but not after a
    // get that hit the end, since that consumed nothing.
    if (file)
        UDctUngetByte(byte, file);
    else if (!ended && pos > 0)
        --pos;
}

size_t UDctReader::read(void* buffer, size_t count) {
    if (file) return UDctReadBlock(buffer, 1, count, file);
    if (!mem || pos >= size) return 0;
    // Copies only what remains when fewer than count bytes are left, and clears ended so a later
    // unget steps back again.
    size_t n = std::min(count, size - pos);
    UDctMove(buffer, mem + pos, n);
    pos += n;
    ended = false;
    return n;
}

UDctReader UDctFileReader(UDctFile* file) {
    UDctReader r;
    r.file = file;
    return r;
}

UDctReader UDctMemReader(const void* data, size_t size) {
    UDctReader r;
    r.mem = static_cast<const uint8_t*>(data);
    // Null data gives size 0, so every read from it ends at once.
    r.size = data ? size : 0;
    return r;
}
