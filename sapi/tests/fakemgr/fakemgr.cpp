// A manager library for tests: the engine module's 47 imports with their
// ordinals, scripted engines and voices, a log of every call and failures on
// request. Its moveable memory is its own copy of the platform table.
#include "fakemgr.h"
#include "fakesynth.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/global_memory.h"
#include "platform/module.h"
#include "platform/window.h"
#include "sapi/mgrimport.h"

#ifndef FAKEMGR_DROP_ORDINAL
#define FAKEMGR_DROP_ORDINAL 0
#endif

namespace {

struct Voice {
    std::string name;
    int32_t gender, age;
};
struct Engine {
    std::string language, shortCode;
    std::vector<Voice> voices;
};

std::mutex g_lock;
std::vector<Engine> standardScene();
std::vector<Engine> g_engines = standardScene();
std::string g_log;
std::map<std::string, int32_t> g_failures;
int32_t g_reportEngines = -1, g_reportVoices = -1;
int32_t g_nextInstance = 6001;
std::vector<int32_t> g_open;
std::vector<int32_t> g_refusedFreqs;
int32_t g_nextDict = 8001;

std::vector<Engine> standardScene() {
    return {
        {"American English", "ENU", {{"Anna", 1, 16}, {"Bert", 2, 16}, {"Cleo", 1, 32}, {"Kid", 8, 4}, {"Baby", 4, 1}}},
        {"German", "GED", {{"Greta", 1, 16}, {"Hans", 2, 32}}},
        {"American English", "ENV", {{"Dora", 1, 8}, {"Neo", 16, 2}}},
    };
}

std::string arg(int32_t v) { return std::to_string(v); }
std::string arg(int16_t v) { return std::to_string(v); }
std::string arg(const char* s) { return s ? "\"" + std::string(s) + "\"" : "null"; }
std::string arg(const void* p) { return p ? "ptr" : "null"; }

template <class... A>
int32_t call(const char* name, A... args) {
    std::string line = name;
    ((line += " " + arg(args)), ...);
    std::lock_guard<std::mutex> g(g_lock);
    g_log += line + "\n";
    auto it = g_failures.find(name);
    return it == g_failures.end() ? 0 : it->second;
}

template <size_t N>
void put(char (&dst)[N], const std::string& s) {
    std::snprintf(dst, N, "%s", s.c_str());
}

void fillSysInfo(TtsSysInfo* info) {
    std::memset(info, 0, sizeof *info);
    put(info->product, "Fake speech manager");
    put(info->version, "1.00");
    info->maxInstances = 256;
    std::lock_guard<std::mutex> g(g_lock);
    info->instanceCount = static_cast<int32_t>(g_open.size());
    int32_t count = static_cast<int32_t>(g_engines.size());
    info->engineCount = g_reportEngines >= 0 ? g_reportEngines : count;
    for (int32_t k = 0; k < count && k < TTS_SYSINFO_ENGINE_ROWS; ++k) {
        info->engines[k].index = k + 1;
        put(info->engines[k].modulePath, "fake" + std::to_string(k + 1) + ".so");
        put(info->engines[k].language, g_engines[k].language);
        put(info->engines[k].version, g_engines[k].shortCode);
    }
}

const Engine* engineAt(int32_t index) {
    return index >= 1 && index <= static_cast<int32_t>(g_engines.size()) ? &g_engines[index - 1] : nullptr;
}

int32_t fillVoices(int32_t engine, TtsVoiceInfo* info) {
    std::lock_guard<std::mutex> g(g_lock);
    const Engine* e = engineAt(engine);
    if (!e) return -28;
    std::memset(info, 0, sizeof *info);
    put(info->language, e->language);
    int32_t count = static_cast<int32_t>(e->voices.size());
    info->count = g_reportVoices >= 0 ? g_reportVoices : count;
    for (int32_t i = 0; i < count && i < TTS_VOICES_PER_ENGINE; ++i) {
        TtsVoiceEntry& v = info->voices[i];
        v.number = i + 1;
        v.gender = e->voices[i].gender;
        v.age = e->voices[i].age;
        put(v.name, e->voices[i].name);
    }
    return 0;
}

// The instances' engine and voice (1-based), set by FakeMgrSetCurrent.
int32_t g_currentEngine = 1, g_currentVoice = 1;

int32_t currentEngine() {
    std::lock_guard<std::mutex> g(g_lock);
    return g_currentEngine;
}

int32_t fillCurrentVoice(TtsVoiceEntry* voice) {
    TtsVoiceInfo info;
    int32_t engine, index;
    {
        std::lock_guard<std::mutex> g(g_lock);
        engine = g_currentEngine;
        index = g_currentVoice - 1;
    }
    if (fillVoices(engine, &info) != 0 || index < 0 || index >= info.count || index >= TTS_VOICES_PER_ENGINE)
        return -40;
    *voice = info.voices[index];
    return 0;
}

// One user dictionary behind every handle, the voice mode and three text
// contexts of every engine.
std::vector<std::pair<std::string, std::string>> g_dictionary;
constexpr TtsVoiceMode kDefaultVoiceMode = {1, 0, 0, 1, -1, 0};
TtsVoiceMode g_voiceMode = kDefaultVoiceMode;

// Adding a word that is there, or deleting one that is not, changes
// nothing and answers 0, as every call did before the store existed.
int32_t addEntry(const char* word, const char* trans) {
    std::lock_guard<std::mutex> g(g_lock);
    if (!word) return 0;
    for (const auto& e : g_dictionary)
        if (e.first == word) return 0;
    g_dictionary.emplace_back(word, trans ? trans : "");
    return 0;
}

// The entry's place: by word for index -1; -1 when none.
int32_t entryAt(int32_t index, const char* word) {
    if (index != -1) return index >= 0 && index < static_cast<int32_t>(g_dictionary.size()) ? index : -1;
    for (size_t i = 0; word && i < g_dictionary.size(); ++i)
        if (g_dictionary[i].first == word) return static_cast<int32_t>(i);
    return -1;
}

int32_t getEntry(int32_t index, char* word, char* trans) {
    std::lock_guard<std::mutex> g(g_lock);
    const int32_t at = entryAt(index, word);
    if (at < 0 || !word || !trans) return -40;
    std::snprintf(word, 41, "%s", g_dictionary[static_cast<size_t>(at)].first.c_str());
    std::snprintf(trans, 1025, "%s", g_dictionary[static_cast<size_t>(at)].second.c_str());
    return 0;
}

int32_t deleteEntry(int32_t index, const char* word) {
    std::lock_guard<std::mutex> g(g_lock);
    const int32_t at = entryAt(index, word);
    if (at >= 0) g_dictionary.erase(g_dictionary.begin() + at);
    return 0;
}

int32_t fillContexts(int32_t engine, TtsCtxModeInfo* info) {
    std::lock_guard<std::mutex> g(g_lock);
    const Engine* e = engineAt(engine);
    if (!e || !info) return -28;
    std::memset(info, 0, sizeof *info);
    put(info->language, e->language);
    const char* names[] = {"spell", "text", "email"};
    info->count = 3;
    for (int32_t i = 0; i < 3; ++i) {
        info->contexts[i].number = i + 1;
        put(info->contexts[i].text2, names[i]);
    }
    return 0;
}

}  // namespace

extern "C" {

// ---- the imports --------------------------------------------------------

int32_t TtsAddUsrDictEntry(int32_t inst, int32_t dict, const char* word, const char* trans) {
    int32_t rc = call("TtsAddUsrDictEntry", inst, dict, word, trans);
    return rc != 0 ? rc : addEntry(word, trans);
}
int32_t TtsAppendText(int32_t inst, const void* text, int32_t bytes) {
    int32_t rc = call("TtsAppendText", inst, text, bytes);
    return rc != 0 ? rc : fakesynth::appendText(text, bytes);
}
int32_t TtsDeleteUsrDictEntry(int32_t inst, int32_t dict, int32_t index, const char* word) {
    int32_t rc = call("TtsDeleteUsrDictEntry", inst, dict, index, word);
    return rc != 0 ? rc : deleteEntry(index, word);
}
int32_t TtsEnableUsrDict(int32_t inst, int32_t dict, int32_t enable) {
    return call("TtsEnableUsrDict", inst, dict, enable);
}
int32_t TtsGenUsrDict(int32_t inst, const char* source, int32_t flag, const char* target) {
    return call("TtsGenUsrDict", inst, source, flag, target);
}
int32_t TtsGenNextPcmBuf(int32_t inst, int32_t capacity, void* pcm, int32_t format, int32_t* bytes,
                         int32_t* textFlag) {
    int32_t rc = call("TtsGenNextPcmBuf", inst, capacity, pcm, format, static_cast<void*>(bytes),
                      static_cast<void*>(textFlag));
    return rc != 0 ? rc : fakesynth::genNextPcmBuf(capacity, pcm, bytes, textFlag);
}
int32_t TtsGenPcmBuf(int32_t inst, const void* text, int32_t length, int32_t format, int32_t textMode,
                     int32_t capacity, void* pcm, int32_t* bytes, int32_t* textOffset) {
    int32_t rc = call("TtsGenPcmBuf", inst, text, length, format, textMode, capacity, pcm,
                      static_cast<void*>(bytes), static_cast<void*>(textOffset));
    if (textOffset) *textOffset = 77;  // the wrapper must keep this to itself
    return rc != 0 ? rc : fakesynth::genPcmBuf(text, length, capacity, pcm, bytes);
}
int32_t TtsGenPcmFile(int32_t inst, const char* text, int32_t length, const char* path, int32_t opt1,
                      int32_t opt2, int32_t opt3, int32_t* outValue) {
    int32_t rc = call("TtsGenPcmFile", inst, text, length, path, opt1, opt2, opt3, static_cast<void*>(outValue));
    if (outValue) *outValue = 1;
    return rc;
}
int32_t TtsGetCtxModeInfoEx(int32_t inst, int32_t engine, TtsCtxModeInfo* info) {
    int32_t rc = call("TtsGetCtxModeInfoEx", inst, engine, static_cast<void*>(info));
    return rc != 0 ? rc : fillContexts(engine, info);
}
int32_t TtsGetEngineInfo(int32_t inst, int32_t engine, TtsEngineInfo* info) {
    return call("TtsGetEngineInfo", inst, engine, static_cast<void*>(info));
}
int32_t TtsGetFreq(int32_t inst, int32_t* freq) { return call("TtsGetFreq", inst, static_cast<void*>(freq)); }
int32_t TtsGetIdentity(char (*identity)[40]) { return call("TtsGetIdentity", static_cast<void*>(identity)); }
int32_t TtsGetSpeechMode(int32_t inst, int32_t* volume, int32_t* speaker, int32_t* speed, int32_t* pitch,
                         int32_t* silence, int32_t* readMode) {
    return call("TtsGetSpeechMode", inst, static_cast<void*>(volume), static_cast<void*>(speaker),
                static_cast<void*>(speed), static_cast<void*>(pitch), static_cast<void*>(silence),
                static_cast<void*>(readMode));
}
int32_t TtsGetUsrDictEntry(int32_t inst, int32_t dict, int32_t index, char* word, char* trans) {
    int32_t rc = call("TtsGetUsrDictEntry", inst, dict, index, static_cast<void*>(word), static_cast<void*>(trans));
    return rc != 0 ? rc : getEntry(index, word, trans);
}
int32_t TtsGetUsrDictInfo(int32_t inst, int32_t dict, TtsUsrDictInfo* info) {
    return call("TtsGetUsrDictInfo", inst, dict, static_cast<void*>(info));
}
int32_t TtsGetVoiceInfo(int32_t inst, TtsVoiceInfo* info) {
    int32_t rc = call("TtsGetVoiceInfo", inst, static_cast<void*>(info));
    return rc != 0 ? rc : fillVoices(currentEngine(), info);
}
int32_t TtsInitialize(int32_t* inst, int32_t client, TtsSysInfo* info) {
    int32_t rc = call("TtsInitialize", static_cast<void*>(inst), client, static_cast<void*>(info));
    if (rc != 0 || !inst || !info) return rc ? rc : -39;
    fillSysInfo(info);
    std::lock_guard<std::mutex> g(g_lock);
    *inst = g_nextInstance++;
    g_open.push_back(*inst);
    return 0;
}
int32_t TtsLoadUsrDict(int32_t inst, int32_t* dict, const char* path) {
    int32_t rc = call("TtsLoadUsrDict", inst, static_cast<void*>(dict), path);
    if (rc != 0 || !dict || !path) return rc ? rc : -39;
    std::lock_guard<std::mutex> g(g_lock);
    *dict = g_nextDict++;
    return 0;
}
int32_t TtsPauseSpeech(int32_t inst, int32_t flag) { return call("TtsPauseSpeech", inst, flag); }
int32_t TtsResumeSpeech(int32_t inst, int32_t flag) { return call("TtsResumeSpeech", inst, flag); }
int32_t TtsSaveUsrDict(int32_t inst, int32_t dict, const char* path) {
    return call("TtsSaveUsrDict", inst, dict, path);
}
int32_t TtsSelectCtxModeEx(int32_t inst, int32_t context) { return call("TtsSelectCtxModeEx", inst, context); }
int32_t TtsSelectEngine(int32_t inst, int32_t engine, int32_t flag) {
    return call("TtsSelectEngine", inst, engine, flag);
}
int32_t TtsSelectVoice(int32_t inst, int32_t voice) { return call("TtsSelectVoice", inst, voice); }
int32_t TtsSetFreq(int32_t inst, int32_t freq) {
    int32_t rc = call("TtsSetFreq", inst, freq);
    std::lock_guard<std::mutex> g(g_lock);
    for (int32_t refused : g_refusedFreqs)
        if (refused == freq) return -13;
    return rc;
}
int32_t TtsSetSpeechMode(int32_t inst, int32_t reset, int32_t volume, int32_t speaker, int32_t speed,
                         int32_t pitch, int32_t silence, int32_t readMode) {
    return call("TtsSetSpeechMode", inst, reset, volume, speaker, speed, pitch, silence, readMode);
}
int32_t TtsSetSystemMode(int32_t inst, int32_t flags) { return call("TtsSetSystemMode", inst, flags); }
int32_t TtsSpeakText(int32_t inst, int32_t device, const void* text, int32_t length, int32_t textMode,
                     void* extra) {
    return call("TtsSpeakText", inst, device, text, length, textMode, extra);
}
int32_t TtsStopSpeech(int32_t inst, int32_t flag) {
    int32_t rc = call("TtsStopSpeech", inst, flag);
    if (rc == 0) fakesynth::stop();
    return rc;
}
int32_t TtsUninitialize(int32_t inst) {
    int32_t rc = call("TtsUninitialize", inst);
    std::lock_guard<std::mutex> g(g_lock);
    for (auto it = g_open.begin(); it != g_open.end(); ++it)
        if (*it == inst) return g_open.erase(it), rc;
    return rc ? rc : -12;
}
int32_t TtsUnloadAllUsrDict(int32_t inst) { return call("TtsUnloadAllUsrDict", inst); }
int32_t TtsUnloadUsrDict(int32_t inst, int32_t dict) { return call("TtsUnloadUsrDict", inst, dict); }
int32_t TtsUpdateUsrDictEntry(int32_t inst, int32_t dict, int32_t index, const char* word, const char* trans) {
    return call("TtsUpdateUsrDictEntry", inst, dict, index, word, trans);
}
int32_t TtsGenPhonString(int32_t inst, const void* text, int32_t length, int32_t flags, void* out, int32_t kind,
                         int32_t* size) {
    return call("TtsGenPhonString", inst, text, length, flags, out, kind, static_cast<void*>(size));
}
int32_t TtsGetCurrentCtxModeInfo(int32_t inst, TtsCtxModeEntry* entry) {
    return call("TtsGetCurrentCtxModeInfo", inst, static_cast<void*>(entry));
}
int32_t TtsGetCurrentEngineInfo(int32_t inst, TtsEngineInfo* info) {
    int32_t rc = call("TtsGetCurrentEngineInfo", inst, static_cast<void*>(info));
    if (rc != 0) return rc;
    TtsVoiceEntry voice;
    const int32_t voiceRc = fillCurrentVoice(&voice);
    std::lock_guard<std::mutex> g(g_lock);
    const Engine* e = engineAt(g_currentEngine);
    if (!e) return -28;
    std::memset(info, 0, sizeof *info);
    put(info->product, "Fake engine");
    put(info->version, e->shortCode);
    info->engineIndex = g_currentEngine;
    put(info->language, e->language);
    put(info->variant, "Standard");
    info->one = 1;
    info->currentVoice = voiceRc == 0 ? voice.gender : 0;
    return 0;
}
int32_t TtsGetCurrentVoiceInfo(int32_t inst, TtsVoiceEntry* voice) {
    int32_t rc = call("TtsGetCurrentVoiceInfo", inst, static_cast<void*>(voice));
    return rc != 0 ? rc : fillCurrentVoice(voice);
}
int32_t TtsGetUsrDictList(int32_t inst, TtsUsrDictList* list) {
    return call("TtsGetUsrDictList", inst, static_cast<void*>(list));
}
int32_t TtsGetVoiceMode(int32_t inst, TtsVoiceMode* mode) {
    int32_t rc = call("TtsGetVoiceMode", inst, static_cast<void*>(mode));
    if (rc != 0 || !mode) return rc;
    std::lock_guard<std::mutex> g(g_lock);
    *mode = g_voiceMode;
    return 0;
}
int32_t TtsGetVoiceUuid(int32_t engine, int32_t voice, const char* language, char* out) {
    int32_t rc = call("TtsGetVoiceUuid", engine, voice, language, static_cast<void*>(out));
    if (rc != 0) return rc;
    std::lock_guard<std::mutex> g(g_lock);
    const Engine* e = engineAt(engine);
    if (!e || voice < 1 || voice > static_cast<int32_t>(e->voices.size())) return -40;
    fakemgr::voiceGuidText(engine, voice, out);
    return 0;
}
int32_t TtsGetVisual(int32_t inst, int16_t frame, void* out) {
    int32_t rc = call("TtsGetVisual", inst, frame, out);
    if (rc != 0 || !out) return rc ? rc : -39;
    // Value i of a frame: 16 * i + the frame's low four bits.
    auto* values = static_cast<int16_t*>(out);
    for (int i = 0; i < 8; ++i) values[i] = static_cast<int16_t>(16 * i + (frame & 15));
    return 0;
}
int32_t TtsGetVoiceInfoEx(int32_t engine, TtsVoiceInfo* info) {
    int32_t rc = call("TtsGetVoiceInfoEx", engine, static_cast<void*>(info));
    return rc != 0 ? rc : fillVoices(engine, info);
}
int32_t TtsInitGetSysInfo(TtsSysInfo* info) {
    int32_t rc = call("TtsInitGetSysInfo", static_cast<void*>(info));
    if (rc != 0) return rc;
    fillSysInfo(info);
    return info->engineCount;
}
int32_t TtsSetVoiceMode(int32_t inst, TtsVoiceMode* mode) {
    int32_t rc = call("TtsSetVoiceMode", inst, static_cast<void*>(mode));
    if (rc != 0 || !mode) return rc;
    std::lock_guard<std::mutex> g(g_lock);
    g_voiceMode = *mode;
    return 0;
}
int32_t TtsGetSysInfo(int32_t inst, TtsSysInfo* info) {
    int32_t rc = call("TtsGetSysInfo", inst, static_cast<void*>(info));
    if (rc == 0 && info) fillSysInfo(info);
    return rc;
}
int32_t TtsGetMrkRecords(int32_t inst, void* block, int32_t* count, int32_t* total) {
    int32_t rc = call("TtsGetMrkRecords", inst, block, static_cast<void*>(count), static_cast<void*>(total));
    return rc != 0 ? rc : fakesynth::getMrkRecords(block, count, total);
}
int32_t TtsConvString(int32_t inst, TtsConvRequest* request, int32_t mode) {
    int32_t rc = call("TtsConvString", inst, static_cast<void*>(request), mode);
    if (rc != 0 || !request || mode != -777) return rc;
    // An HTP symbol becomes one code point per character, from U+0250 on.
    const auto* htp = static_cast<const char*>(request->field[1].ptr);
    const int32_t htpLength = request->field[6].value;
    if (!htp || !request->field[0].ptr || htpLength > 2048) return -39;
    auto* out = static_cast<char16_t*>(request->field[0].ptr);
    for (int32_t i = 0; i < htpLength; ++i)
        out[i] = static_cast<char16_t>(0x250 + (static_cast<unsigned char>(htp[i]) & 0x3F));
    request->field[5].value = htpLength;
    return 0;
}

// ---- moveable memory and the window layer -------------------------------

VC_EXPORT int32_t VcGlobalAlloc(uint32_t bytes) { return plat::globalAlloc(bytes); }
VC_EXPORT void* VcGlobalLock(int32_t handle) { return plat::globalLock(handle); }
VC_EXPORT int32_t VcGlobalUnlock(int32_t handle) { return plat::globalUnlock(handle); }
VC_EXPORT int32_t VcGlobalFree(int32_t handle) { return plat::globalFree(handle) ? 1 : 0; }
VC_EXPORT uint32_t VcGlobalSize(int32_t handle) { return plat::globalSize(handle); }
// The process's window layer is this copy's table, the data symbol
// "VcWindowApi" of the platform code; referring to it keeps it linked in.
[[maybe_unused]] static const plat::WindowApi* const keepWindowApi = plat::windowApi();

// ---- control ------------------------------------------------------------

VC_EXPORT void FakeMgrReset() {
    std::lock_guard<std::mutex> g(g_lock);
    g_engines = standardScene();
    g_currentEngine = g_currentVoice = 1;
    g_dictionary.clear();
    g_voiceMode = kDefaultVoiceMode;
    g_log.clear();
    g_failures.clear();
    g_reportEngines = g_reportVoices = -1;
    g_open.clear();
    g_nextInstance = 6001;
    g_refusedFreqs.clear();
    g_nextDict = 8001;
    fakesynth::reset();
}
VC_EXPORT void FakeMgrSetPcmPerChar(int32_t bytes) { fakesynth::setPcmPerChar(bytes); }
VC_EXPORT int32_t FakeMgrPcm(uint8_t* out, int32_t capacity) { return fakesynth::pcm(out, capacity); }
VC_EXPORT void FakeMgrScriptMarkers(const int32_t* fields, int32_t records, int32_t reported, int32_t result,
                                    int32_t pending) {
    fakesynth::scriptBlock(fields, records, reported, result, pending != 0);
}
VC_EXPORT void FakeMgrRefuseFreq(int32_t freq) {
    std::lock_guard<std::mutex> g(g_lock);
    g_refusedFreqs.push_back(freq);
}
VC_EXPORT int32_t FakeMgrLog(char* out, int32_t capacity) {
    std::lock_guard<std::mutex> g(g_lock);
    if (out && capacity > 0) std::snprintf(out, static_cast<size_t>(capacity), "%s", g_log.c_str());
    return static_cast<int32_t>(g_log.size());
}
VC_EXPORT void FakeMgrFail(const char* exportName, int32_t code) {
    std::lock_guard<std::mutex> g(g_lock);
    if (code) g_failures[exportName] = code;
    else g_failures.erase(exportName);
}
VC_EXPORT void FakeMgrClearEngines() {
    std::lock_guard<std::mutex> g(g_lock);
    g_engines.clear();
}
VC_EXPORT int32_t FakeMgrAddEngine(const char* language, const char* shortCode) {
    std::lock_guard<std::mutex> g(g_lock);
    g_engines.push_back({language, shortCode, {}});
    return static_cast<int32_t>(g_engines.size());
}
VC_EXPORT void FakeMgrAddVoice(int32_t engine, const char* name, int32_t gender, int32_t age) {
    std::lock_guard<std::mutex> g(g_lock);
    if (engine >= 1 && engine <= static_cast<int32_t>(g_engines.size()))
        g_engines[engine - 1].voices.push_back({name, gender, age});
}
VC_EXPORT void FakeMgrReportCounts(int32_t engines, int32_t voicesPerEngine) {
    std::lock_guard<std::mutex> g(g_lock);
    g_reportEngines = engines;
    g_reportVoices = voicesPerEngine;
}
VC_EXPORT int32_t FakeMgrOpenInstances() {
    std::lock_guard<std::mutex> g(g_lock);
    return static_cast<int32_t>(g_open.size());
}
VC_EXPORT void FakeMgrSetCurrent(int32_t engine, int32_t voice) {
    std::lock_guard<std::mutex> g(g_lock);
    g_currentEngine = engine;
    g_currentVoice = voice;
}

}  // extern "C"

// A copy built without one ordinal lists it under 0, which nobody asks for.
#define FAKEMGR_ORD(o) ((o) == FAKEMGR_DROP_ORDINAL ? 0u : (o))
#define FAKEMGR_ROW(ord, name, params) {FAKEMGR_ORD(ord), #name, reinterpret_cast<void*>(&name)},
VC_MODULE_EXPORTS(VC_MGR_IMPORTS(FAKEMGR_ROW))
