/*
 * Holds the process-wide manager object and its library instance, system info and table of live
 * modes. Each ttsMgrObject method forwards to the bound library function. VC_CALL returns
 * kMgrNotBound when nothing is bound; VC_CALL_ANSWER_0 always returns 0. CreateMgrSingleton builds
 * everything once and returns the same marker until DestroyMgrSingleton. Modes register in fixed
 * atomic slots so speaking threads can check that a mode still lives.
 */
#include "sapi/mgrobject.h"

#include <atomic>
#include <cstring>
#include <memory>

#include "sapi/modetable.h"

namespace sapi {

namespace {

// The instance handle the library takes for engine queries without an
// instance of their own.
constexpr int32_t kEngineQueryInstance = 6000;

ttsMgrObject* g_manager = nullptr;
CreatedMarker* g_marker = nullptr;
// Owns the marker; g_marker is only a plain pointer to it.
std::unique_ptr<CreatedMarker> g_markerHolder;  // deleted at process exit
int32_t g_instance = 0;
TtsSysInfo g_sysInfo;
// Atomic slots: modes come and go on client threads while speaking threads
// look them up.
std::atomic<CMode*> g_liveModes[kLiveModeSlots];

}  // namespace

// Must end a function body, since every path returns. It returns the library's code, or
// kMgrNotBound when the library is not bound.
#define VC_CALL(name, ...)                              \
    do {                                                \
        const MgrImports* lib = managerImports();       \
        if (!lib) return kMgrNotBound;                  \
        return lib->name(__VA_ARGS__);                  \
    } while (0)

// The library's result is dropped and 0 is returned, bound or not.
#define VC_CALL_ANSWER_0(name, ...)                     \
    do {                                                \
        if (const MgrImports* lib = managerImports())   \
            lib->name(__VA_ARGS__);                     \
        return 0;                                       \
    } while (0)

// Binding happens inside every call, so there is nothing to load here.
int32_t ttsMgrObject::Load() { return 0; }
int32_t ttsMgrObject::GetIdentity(char (*identity)[40]) { VC_CALL_ANSWER_0(TtsGetIdentity, identity); }
int32_t ttsMgrObject::InitGetSysInfo(TtsSysInfo* info) { VC_CALL_ANSWER_0(TtsInitGetSysInfo, info); }
int32_t ttsMgrObject::GetEngineInfo(int32_t engine, TtsEngineInfo* info) {
    // The engine query uses the fixed query instance, not a mode's instance.
    VC_CALL(TtsGetEngineInfo, kEngineQueryInstance, engine, info);
}
int32_t ttsMgrObject::Initialize(int32_t* inst, int32_t client, TtsSysInfo* info) {
    VC_CALL(TtsInitialize, inst, client, info);
}
int32_t ttsMgrObject::Uninitialize(int32_t inst) { VC_CALL(TtsUninitialize, inst); }
int32_t ttsMgrObject::SelectEngine(int32_t inst, int32_t engine, int32_t flag) {
    VC_CALL(TtsSelectEngine, inst, engine, flag);
}
int32_t ttsMgrObject::GetVoiceInfoEx(int32_t engine, TtsVoiceInfo* info) { VC_CALL(TtsGetVoiceInfoEx, engine, info); }
int32_t ttsMgrObject::SelectVoice(int32_t inst, int32_t voice) { VC_CALL_ANSWER_0(TtsSelectVoice, inst, voice); }
int32_t ttsMgrObject::SelectCtxModeEx(int32_t inst, int32_t context) { VC_CALL(TtsSelectCtxModeEx, inst, context); }
int32_t ttsMgrObject::GetCtxModeInfoEx(int32_t inst, int32_t engine, TtsCtxModeInfo* info) {
    VC_CALL(TtsGetCtxModeInfoEx, inst, engine, info);
}
int32_t ttsMgrObject::GetCurrentCtxModeInfo(int32_t inst, TtsCtxModeEntry* entry) {
    VC_CALL(TtsGetCurrentCtxModeInfo, inst, entry);
}
int32_t ttsMgrObject::SetSpeechMode(int32_t inst, int32_t reset, int32_t volume, int32_t speaker, int32_t speed,
                                    int32_t pitch, int32_t silence, int32_t readMode) {
    VC_CALL(TtsSetSpeechMode, inst, reset, volume, speaker, speed, pitch, silence, readMode);
}
int32_t ttsMgrObject::SetSpeechModeDefaults(int32_t inst, int32_t volume, int32_t speaker, int32_t speed,
                                            int32_t pitch, int32_t silence, int32_t readMode) {
    // Same library call as SetSpeechMode, with -1 passed as the reset argument.
    VC_CALL(TtsSetSpeechMode, inst, -1, volume, speaker, speed, pitch, silence, readMode);
}
int32_t ttsMgrObject::GetFreq(int32_t inst, int32_t* freq) { VC_CALL(TtsGetFreq, inst, freq); }
int32_t ttsMgrObject::SetFreq(int32_t inst, int32_t freq) { VC_CALL(TtsSetFreq, inst, freq); }
int32_t ttsMgrObject::SpeakText(int32_t inst, int32_t device, const void* text, int32_t length, int32_t textMode,
                                void* extra) {
    VC_CALL(TtsSpeakText, inst, device, text, length, textMode, extra);
}
int32_t ttsMgrObject::StopSpeech(int32_t inst, int32_t flag) { VC_CALL(TtsStopSpeech, inst, flag); }
int32_t ttsMgrObject::PauseSpeech(int32_t inst, int32_t flag) { VC_CALL(TtsPauseSpeech, inst, flag); }
int32_t ttsMgrObject::ResumeSpeech(int32_t inst, int32_t flag) { VC_CALL(TtsResumeSpeech, inst, flag); }
int32_t ttsMgrObject::SaveUsrDict(int32_t inst, int32_t dict, const char* path) {
    VC_CALL(TtsSaveUsrDict, inst, dict, path);
}
int32_t ttsMgrObject::UpdateUsrDictEntry(int32_t inst, int32_t dict, const char* word, const char* trans) {
    // Update and Delete pass -1 as the library's extra index argument.
    VC_CALL(TtsUpdateUsrDictEntry, inst, dict, -1, word, trans);
}
int32_t ttsMgrObject::DeleteUsrDictEntry(int32_t inst, int32_t dict, const char* word) {
    VC_CALL(TtsDeleteUsrDictEntry, inst, dict, -1, word);
}
int32_t ttsMgrObject::GetUsrDictEntry(int32_t inst, int32_t dict, int32_t index, char* word, char* trans) {
    VC_CALL(TtsGetUsrDictEntry, inst, dict, index, word, trans);
}
int32_t ttsMgrObject::AddUsrDictEntry(int32_t inst, int32_t dict, const char* word, const char* trans) {
    VC_CALL(TtsAddUsrDictEntry, inst, dict, word, trans);
}
int32_t ttsMgrObject::GetUsrDictInfo(int32_t inst, int32_t dict, TtsUsrDictInfo* info) {
    VC_CALL(TtsGetUsrDictInfo, inst, dict, info);
}
int32_t ttsMgrObject::UnloadUsrDict(int32_t inst, int32_t dict) { VC_CALL(TtsUnloadUsrDict, inst, dict); }
int32_t ttsMgrObject::LoadUsrDict(int32_t inst, int32_t* dict, const char* path) {
    VC_CALL(TtsLoadUsrDict, inst, dict, path);
}
int32_t ttsMgrObject::SetSystemMode(int32_t inst, int32_t flags) { VC_CALL_ANSWER_0(TtsSetSystemMode, inst, flags); }
int32_t ttsMgrObject::GenNextPcmBuf(int32_t inst, int32_t capacity, void* pcm, int32_t format, int32_t* bytes,
                                    int32_t* textFlag) {
    VC_CALL(TtsGenNextPcmBuf, inst, capacity, pcm, format, bytes, textFlag);
}
int32_t ttsMgrObject::GenPcmBuf(int32_t inst, const void* text, int32_t length, int32_t format, int32_t textMode,
                                int32_t capacity, void* pcm, int32_t* bytes, int32_t* /*ignored*/) {
    int32_t textOffset = 0;
    // The library's text offset is taken into a local and dropped; the last argument is never
    // read.
    VC_CALL(TtsGenPcmBuf, inst, text, length, format, textMode, capacity, pcm, bytes, &textOffset);
}
int32_t ttsMgrObject::GenPcmFile(int32_t inst, const char* text, int32_t length, const char* path, int32_t opt1,
                                 int32_t opt2, int32_t opt3) {
    int32_t outValue = 0;
    // The library's extra output value is dropped.
    VC_CALL(TtsGenPcmFile, inst, text, length, path, opt1, opt2, opt3, &outValue);
}
int32_t ttsMgrObject::GenUsrDict(int32_t inst, const char* source, int32_t flag, const char* target) {
    VC_CALL(TtsGenUsrDict, inst, source, flag, target);
}
int32_t ttsMgrObject::GetVisual(int32_t inst, int32_t frame, void* out) {
    // The frame is narrowed to 16 bits for the library.
    VC_CALL(TtsGetVisual, inst, static_cast<int16_t>(frame), out);
}
int32_t ttsMgrObject::GetMrkRecords(int32_t inst, void* block, int32_t* count, int32_t* total) {
    VC_CALL(TtsGetMrkRecords, inst, block, count, total);
}
int32_t ttsMgrObject::AppendText(int32_t inst, const void* text, int32_t bytes) {
    VC_CALL(TtsAppendText, inst, text, bytes);
}
int32_t ttsMgrObject::GetVoiceInfo(int32_t inst, TtsVoiceInfo* info) { VC_CALL(TtsGetVoiceInfo, inst, info); }
int32_t ttsMgrObject::GetCurrentEngineInfo(int32_t inst, TtsEngineInfo* info) {
    VC_CALL(TtsGetCurrentEngineInfo, inst, info);
}
int32_t ttsMgrObject::GetCurrentVoiceInfo(int32_t inst, TtsVoiceEntry* voice) {
    VC_CALL(TtsGetCurrentVoiceInfo, inst, voice);
}
int32_t ttsMgrObject::GetSpeechMode(int32_t inst, int32_t* volume, int32_t* speaker, int32_t* speed, int32_t* pitch,
                                    int32_t* silence, int32_t* readMode) {
    VC_CALL(TtsGetSpeechMode, inst, volume, speaker, speed, pitch, silence, readMode);
}
int32_t ttsMgrObject::GenPhonString(int32_t inst, const void* text, int32_t length, int32_t flags, void* out,
                                    int32_t kind, int32_t* size) {
    VC_CALL(TtsGenPhonString, inst, text, length, flags, out, kind, size);
}
int32_t ttsMgrObject::GetUsrDictList(int32_t inst, TtsUsrDictList* list) { VC_CALL(TtsGetUsrDictList, inst, list); }
int32_t ttsMgrObject::GetSysInfo(int32_t inst, TtsSysInfo* info) { VC_CALL(TtsGetSysInfo, inst, info); }
int32_t ttsMgrObject::ConvString(int32_t inst, TtsConvRequest* request, int32_t mode) {
    VC_CALL(TtsConvString, inst, request, mode);
}
int32_t ttsMgrObject::SetVoiceMode(int32_t inst, TtsVoiceMode* mode) { VC_CALL(TtsSetVoiceMode, inst, mode); }
int32_t ttsMgrObject::GetVoiceMode(int32_t inst, TtsVoiceMode* mode) { VC_CALL(TtsGetVoiceMode, inst, mode); }

#undef VC_CALL
#undef VC_CALL_ANSWER_0

CreatedMarker::~CreatedMarker() {
    // g_marker is cleared only if it still points here, so an older marker cannot clear a newer
    // one.
    if (g_marker == this) g_marker = nullptr;
}

CreatedMarker* CreateMgrSingleton() {
    // Later calls return the first marker without initializing again.
    if (g_marker) return g_marker;
    g_markerHolder = std::make_unique<CreatedMarker>();
    g_marker = g_markerHolder.get();
    g_manager = new ttsMgrObject();
    g_manager->Load();
    // Complete even when the library fails: each later call reports its own error.
    std::memset(&g_sysInfo, 0, sizeof g_sysInfo);
    // The result is not checked, and g_instance keeps whatever Initialize left in it.
    g_manager->Initialize(&g_instance, 0, &g_sysInfo);
    // Every live-mode slot starts empty.
    for (auto& slot : g_liveModes) slot.store(nullptr);
    BuildModeTable();
    return g_marker;
}

void DestroyMgrSingleton() {
    // g_marker is cleared, but g_markerHolder keeps the marker object until process exit.
    // g_sysInfo is left unchanged.
    if (!g_marker) return;
    g_marker = nullptr;
    if (g_manager) {
        g_manager->Uninitialize(g_instance);
        delete g_manager;
        g_manager = nullptr;
    }
    g_instance = 0;
}

ttsMgrObject* GetMgrSingleton() { return g_manager; }
int32_t MgrSingletonInstance() { return g_instance; }

// The mode takes the first empty slot. When all kLiveModeSlots are taken it is not registered, and
// IsLiveMode reports 0 for it.
void RegisterLiveMode(CMode* mode) {
    for (auto& slot : g_liveModes) {
        CMode* expected = nullptr;
        if (slot.compare_exchange_strong(expected, mode)) return;
    }
}

// Only the first slot holding this mode is cleared.
void UnregisterLiveMode(CMode* mode) {
    if (!mode) return;
    for (auto& slot : g_liveModes) {
        CMode* expected = mode;
        if (slot.compare_exchange_strong(expected, nullptr)) return;
    }
}

// Returns 1 when any slot holds the mode and 0 otherwise, including for null.
int32_t IsLiveMode(const CMode* mode) {
    if (!mode) return 0;
    for (auto& slot : g_liveModes)
        if (slot.load() == mode) return 1;
    return 0;
}

}  // namespace sapi
