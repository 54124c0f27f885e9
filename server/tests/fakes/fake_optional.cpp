// Fake outside engines: a text filter, a language recognizer and a text
// interpreter in one module, recording their calls. Built with FAKE_PARTIAL
// it lacks one entry point of each.
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/module.h"

namespace {
// Every fake entry point appends one line here through note; FakeOptLog returns a pointer into it,
// which the next note or FakeOptReset may move or empty.
std::string g_log;
// Filled by TtsILR_Init with exactly 20 bytes from the caller and zeroed by FakeOptReset;
// FakeOptCodes returns it so a test can check the codes the server passed in.
uint8_t g_codes[20];
// The language that TtsILR_GetLanguage reports, set by FakeOptSetCode; 0 after reset.
int32_t g_code = 0;
// Compared with the caller's capacity in translate; at 0, any non-negative capacity passes.
int32_t g_needed = 0;  // capacity the translation needs
// The next handle TtsTI_LoadTIT hands out, so successive loads give 100, 101, 102 until
// FakeOptReset starts over at 100.
int32_t g_nextTable = 100;
// Uppercased copy of the last FilterInputBuf text, returned by GetFilteredText.
std::string g_filtered;

void note(const std::string& s) { g_log += s + "\n"; }
}  // namespace

extern "C" {

VC_EXPORT const char* FakeOptLog() { return g_log.c_str(); }
// Puts the log, codes, language, needed capacity and table counter back to their start; the
// filtered text survives a reset.
VC_EXPORT void FakeOptReset() {
    g_log.clear();
    memset(g_codes, 0, sizeof g_codes);
    g_code = 0;
    g_needed = 0;
    g_nextTable = 100;
}
VC_EXPORT const uint8_t* FakeOptCodes() { return g_codes; }
VC_EXPORT void FakeOptSetCode(int32_t code) { g_code = code; }
VC_EXPORT void FakeOptSetNeeded(int32_t capacity) { g_needed = capacity; }

// ---- text filter ----
VC_EXPORT int32_t TtsInitFilter(int32_t* handle) {
    *handle = 7;
    note("init");
    return 0;
}
VC_EXPORT int32_t TtsUninitFilter(int32_t handle) {
    note("uninit " + std::to_string(handle));
    return 0;
}
VC_EXPORT int32_t FilterInputBuf(int32_t handle, const char* text, int32_t length, int32_t mode) {
    note("input " + std::to_string(handle) + " " + std::string(text, static_cast<size_t>(length)) + " " +
         std::to_string(mode));
    g_filtered.assign(text, static_cast<size_t>(length));
    // The cast to unsigned char keeps toupper defined for bytes above 127.
    for (char& c : g_filtered) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    return 0;
}
VC_EXPORT int32_t FilterInputFile(int32_t handle, const char* path, int32_t mode) {
    note("file " + std::to_string(handle) + " " + path + " " + std::to_string(mode));
    return 0;
}
#ifndef FAKE_PARTIAL
// The returned pointer stays valid only until the next FilterInputBuf reassigns g_filtered.
VC_EXPORT const char* GetFilteredText(int32_t handle, int32_t* length) {
    note("get " + std::to_string(handle));
    *length = static_cast<int32_t>(g_filtered.size());
    return g_filtered.c_str();
}
#endif
VC_EXPORT int32_t TtsResetFilter(int32_t handle) {
    note("reset " + std::to_string(handle));
    return 0;
}

// ---- language recognizer ----
VC_EXPORT int32_t TtsILR_Init(int32_t* handle, const uint8_t* codes) {
    // codes must point at 20 readable bytes, the size of g_codes.
    memcpy(g_codes, codes, sizeof g_codes);
    *handle = 3;
    note("ilr init");
    return 0;
}
VC_EXPORT int32_t TtsILR_UnInit(int32_t handle) {
    note("ilr uninit " + std::to_string(handle));
    return 0;
}
#ifndef FAKE_PARTIAL
VC_EXPORT int32_t TtsILR_GetLanguage(int32_t handle, const char* text, int32_t length, int32_t flag, int32_t* code) {
    note("ilr get " + std::to_string(handle) + " " + std::string(text, static_cast<size_t>(length)) + " " +
         std::to_string(flag));
    *code = g_code;
    return 0;
}
#endif

// ---- text interpreter ----
VC_EXPORT int32_t TtsTI_Init(int32_t* handle) {
    *handle = 5;
    note("ti init");
    return 0;
}
VC_EXPORT int32_t TtsTI_UnInit(int32_t handle) {
    note("ti uninit " + std::to_string(handle));
    return 0;
}
VC_EXPORT int32_t TtsTI_LoadTIT(int32_t handle, int32_t* table, void*, char*, const char* path, void*, void*, void*,
                                void*) {
    *table = g_nextTable++;
    note("ti load " + std::to_string(handle) + " " + path + " -> " + std::to_string(*table));
    return 0;
}
VC_EXPORT int32_t TtsTI_UnLoadTIT(int32_t handle, int32_t table) {
    note("ti unload " + std::to_string(handle) + " " + std::to_string(table));
    return 0;
}
#ifndef FAKE_PARTIAL
VC_EXPORT int32_t TtsTI_SetTITActive(int32_t handle, int32_t table, int32_t flag) {
    note("ti active " + std::to_string(handle) + " " + std::to_string(table) + " " + std::to_string(flag));
    return 0;
}
#endif
// Shared by both translate entry points; the log line shows the capacity as the caller gave it,
// before the check.
static int32_t translate(const char* what, int32_t handle, const char* text, int32_t length, char* dst,
                         int32_t* capacity, const void*, int32_t mode) {
    note(std::string(what) + " " + std::to_string(handle) + " " + std::to_string(*capacity) + " " +
         std::to_string(mode));
    // A buffer that is too small fails the call and leaves *capacity unchanged.
    if (*capacity < g_needed) return -213;
    // The text comes back wrapped in angle brackets: "ab" becomes "<ab>", 5 bytes are copied with
    // the terminator, and *capacity is set to 4.
    const std::string out = "<" + std::string(text, static_cast<size_t>(length)) + ">";
    memcpy(dst, out.c_str(), out.size() + 1);
    *capacity = static_cast<int32_t>(out.size());
    return 0;
}
VC_EXPORT int32_t TtsTI_Translate(int32_t h, const char* t, int32_t l, char* d, int32_t* c, const void* v, int32_t m) {
    return translate("ti translate", h, t, l, d, c, v, m);
}
VC_EXPORT int32_t TtsTI_TranslateSentence(int32_t h, const char* t, int32_t l, char* d, int32_t* c, const void* v,
                                          int32_t m) {
    return translate("ti sentence", h, t, l, d, c, v, m);
}
// Answers a fixed map: position 4 gives source position 8 with length 1.
VC_EXPORT int32_t TtsTI_GetTextIndex(int32_t handle, int32_t position, int32_t* sourcePos, int32_t* sourceLen) {
    note("ti index " + std::to_string(handle) + " " + std::to_string(position));
    *sourcePos = position * 2;
    *sourceLen = 1;
    return 0;
}
VC_EXPORT int32_t TtsTI_ResetTextIndex(int32_t handle) {
    note("ti resetindex " + std::to_string(handle));
    return 0;
}

}  // extern "C"

VC_MODULE_EXPORTS({1, "TtsInitFilter", reinterpret_cast<void*>(&TtsInitFilter)})
