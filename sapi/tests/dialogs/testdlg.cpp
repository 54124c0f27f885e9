// A dialog library for tests: its procedures record their arguments and
// return the change flags a test sets. Built as a settings library (ordinals
// 1 to 4, or without one of them) or as a lexicon library (ordinal 1).
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

#include "platform/module.h"
#include "vctts.h"

#ifndef TESTDLG_DROP_ORDINAL
#define TESTDLG_DROP_ORDINAL 0
#endif

namespace {

std::mutex g_lock;
std::string g_log;
int32_t g_flags = 0;

int32_t note(const std::string& line) {
    std::lock_guard<std::mutex> g(g_lock);
    g_log += line + "\n";
    return g_flags;
}

std::string quoted(const char* s) { return s ? "\"" + std::string(s) + "\"" : "null"; }

[[maybe_unused]] int32_t About(uint32_t owner, const char* title, int32_t instance) {
    note("About " + std::to_string(owner) + " " + quoted(title) + " " + std::to_string(instance));
    return 0;
}
[[maybe_unused]] int32_t General(uint32_t owner, const char* title, int32_t instance) {
    return note("General " + std::to_string(owner) + " " + quoted(title) + " " + std::to_string(instance));
}
[[maybe_unused]] int32_t Third() { return note("Third"); }
[[maybe_unused]] int32_t Fourth() { return note("Fourth"); }
[[maybe_unused]] int32_t Lexicon(uint32_t owner, int32_t instance, const char* language, TtsUsrDictList* list) {
    return note("Lexicon " + std::to_string(owner) + " " + std::to_string(instance) + " " + quoted(language) + " " +
                (list ? "list" : "null"));
}

}  // namespace

VC_EXPORT void DlgTestSetFlags(int32_t flags) {
    std::lock_guard<std::mutex> g(g_lock);
    g_flags = flags;
}

// The calls so far; the full length.
VC_EXPORT int32_t DlgTestLog(char* out, int32_t capacity) {
    std::lock_guard<std::mutex> g(g_lock);
    if (out && capacity > 0) std::snprintf(out, static_cast<size_t>(capacity), "%s", g_log.c_str());
    return static_cast<int32_t>(g_log.size());
}

#define TESTDLG_ORD(o) ((o) == TESTDLG_DROP_ORDINAL ? 0u : (o))
#ifdef TESTDLG_LEXICON
VC_MODULE_EXPORTS({1, "Lexicon", reinterpret_cast<void*>(&Lexicon)})
#else
VC_MODULE_EXPORTS({TESTDLG_ORD(1), "About", reinterpret_cast<void*>(&About)},
                  {TESTDLG_ORD(2), "General", reinterpret_cast<void*>(&General)},
                  {TESTDLG_ORD(3), "Third", reinterpret_cast<void*>(&Third)},
                  {TESTDLG_ORD(4), "Fourth", reinterpret_cast<void*>(&Fourth)})
#endif
