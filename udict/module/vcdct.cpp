// The user dictionary engine module: the engine operations behind 14
// ordinal exports, and its self-registration as the kit's dictionary
// engine. Engines of several languages and the server's call threads reach
// one module state from their own threads, so every export holds the
// module lock.
#include <mutex>
#include <type_traits>

#include "common/selfreg.h"
#include "lce/udict_entry_points.h"
#include "platform/module.h"
#include "udict/engine.h"

namespace {

// One mutex serializes every export and the unload hook, so no two calls into the engine ever run
// at once. std::mutex is not recursive: code holding it must not call another export.
std::mutex g_lock;

using Guard = std::lock_guard<std::mutex>;

// The one value written under the key below when the module registers itself.
const RegValueEntry kDictValue[] = {{"Dictionary Engine", "<CurFile>"}};
// The count 1 matches the single entry in kDictValue; adding a value means raising it.
const RegKeyEntry kKeys[] = {
    {plat::kRegLocalMachine, "SOFTWARE\\H&T\\TTS\\Vocantra\\V1.0\\Core", 1, kDictValue},
};

// Nothing outlives the module: dictionaries a client left open are freed
// when it is unloaded, and a reload starts from an empty table.
__attribute__((destructor)) void shutdown() {
    // Shutdown waits here for any export still running on another thread, so it never frees
    // dictionaries that a call is using.
    Guard g(g_lock);
    UDctEngineShutdown();
}

}  // namespace

// Each export only takes the lock and forwards its arguments unchanged; its return code comes
// straight from the engine call.
VC_EXPORT int16_t OpenUDctEngine(int16_t capacity) {
    Guard g(g_lock);
    return UDctOpenEngine(capacity, nullptr);
}
VC_EXPORT int16_t LoadUDct(int16_t engine, const char* path, int16_t mode) {
    Guard g(g_lock);
    return UDctLoadIntoEngine(engine, path, mode);
}
VC_EXPORT int16_t SetUDctStatus(int16_t engine, int16_t dict, int16_t on) {
    Guard g(g_lock);
    return UDctSetEngineStatus(engine, dict, on);
}
VC_EXPORT int16_t GetUDctStatus(int16_t engine, int16_t dict, int16_t* status) {
    Guard g(g_lock);
    return UDctGetEngineStatus(engine, dict, status);
}
VC_EXPORT int16_t SetMasterUDct(int16_t engine, int16_t dict) {
    Guard g(g_lock);
    return UDctSetMaster(engine, dict);
}
VC_EXPORT int16_t UnloadUDct(int16_t engine, int16_t dict) {
    Guard g(g_lock);
    return UDctUnloadFromEngine(engine, dict);
}
VC_EXPORT int16_t RetrieveUDctEntry(int16_t engine, int16_t dict, int16_t entry, int16_t exact, char* word,
                                    char* transcription, int16_t* length) {
    Guard g(g_lock);
    return UDctRetrieve(engine, dict, entry, exact, word, transcription, length);
}
VC_EXPORT int16_t SearchUDctEntry(int16_t engine, int16_t* dict, int16_t exact, char* word, char* transcription,
                                  int16_t* length) {
    Guard g(g_lock);
    return UDctSearch(engine, dict, exact, word, transcription, length);
}
VC_EXPORT int16_t DeleteUDctEntry(int16_t engine, int16_t dict, const char* word) {
    Guard g(g_lock);
    return UDctEngineDelete(engine, dict, word);
}
VC_EXPORT int16_t AddUDctEntry(int16_t engine, int16_t dict, const char* word, const char* transcription,
                               int16_t length) {
    Guard g(g_lock);
    return UDctEngineAdd(engine, dict, word, transcription, length);
}
VC_EXPORT int16_t SaveUDct(int16_t engine, int16_t dict, const char* path, int16_t asText) {
    Guard g(g_lock);
    return UDctEngineSave(engine, dict, path, asText);
}
VC_EXPORT int16_t GetUDctInfo(int16_t engine, int16_t dict, char* info) {
    Guard g(g_lock);
    return UDctEngineGetInfo(engine, dict, info);
}
// Takes the lock like the rest even though it names no engine, so a compile never overlaps the
// other calls.
VC_EXPORT int16_t GenerateUDct(const char* source, const char* target, int16_t maxEntries) {
    Guard g(g_lock);
    return UDctGenerate(source, target, maxEntries);
}
VC_EXPORT int16_t CloseUDctEngine(int16_t engine) {
    Guard g(g_lock);
    return UDctCloseEngine(engine);
}

// The 1 is kKeys' entry count and has to follow the array if keys are added.
VC_SELFREG_EXPORTS(kKeys, 1)

// The client binds these by ordinal through its own pointer types: a
// mismatch would pass arguments wrongly without a word.
static_assert(std::is_same_v<decltype(&OpenUDctEngine), udct::FnOpen>);
static_assert(std::is_same_v<decltype(&LoadUDct), udct::FnLoad>);
static_assert(std::is_same_v<decltype(&SetUDctStatus), udct::FnSetStatus>);
static_assert(std::is_same_v<decltype(&GetUDctStatus), udct::FnGetStatus>);
static_assert(std::is_same_v<decltype(&SetMasterUDct), udct::FnSetMaster>);
static_assert(std::is_same_v<decltype(&UnloadUDct), udct::FnUnload>);
static_assert(std::is_same_v<decltype(&RetrieveUDctEntry), udct::FnRetrieve>);
static_assert(std::is_same_v<decltype(&SearchUDctEntry), udct::FnSearch>);
static_assert(std::is_same_v<decltype(&DeleteUDctEntry), udct::FnDelete>);
static_assert(std::is_same_v<decltype(&AddUDctEntry), udct::FnAdd>);
static_assert(std::is_same_v<decltype(&SaveUDct), udct::FnSave>);
static_assert(std::is_same_v<decltype(&GetUDctInfo), udct::FnInfo>);
static_assert(std::is_same_v<decltype(&GenerateUDct), udct::FnGenerate>);
static_assert(std::is_same_v<decltype(&CloseUDctEngine), udct::FnClose>);

// #fn makes the exported name the function's own spelling, so the name and the address in an entry
// always agree.
#define VCDCT_EXPORT(n, fn) {n, #fn, reinterpret_cast<void*>(&fn)}
// Clients bind by these ordinals, so renumbering an entry breaks every existing client even though
// it still builds. 200 and 201 carry the self-registration pair.
VC_MODULE_EXPORTS(VCDCT_EXPORT(1, OpenUDctEngine), VCDCT_EXPORT(2, LoadUDct), VCDCT_EXPORT(3, SetUDctStatus),
                  VCDCT_EXPORT(4, GetUDctStatus), VCDCT_EXPORT(5, SetMasterUDct), VCDCT_EXPORT(6, UnloadUDct),
                  VCDCT_EXPORT(7, RetrieveUDctEntry), VCDCT_EXPORT(8, SearchUDctEntry),
                  VCDCT_EXPORT(9, DeleteUDctEntry), VCDCT_EXPORT(10, AddUDctEntry), VCDCT_EXPORT(11, SaveUDct),
                  VCDCT_EXPORT(12, GetUDctInfo), VCDCT_EXPORT(13, GenerateUDct), VCDCT_EXPORT(14, CloseUDctEngine),
                  VCDCT_EXPORT(200, DllRegisterServer), VCDCT_EXPORT(201, DllUnregisterServer))
