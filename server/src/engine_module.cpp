/*
 * Wraps engine modules loaded at run time and the calls made into them by export ordinal.
 * CEngineModule owns one loaded module, its procedures resolved by ordinal, a reference count, and
 * prev/next links that chain modules into a list searched by path. CCoreObject borrows a
 * CEngineModule along with an engine instance handle. Each of its methods looks up one ordinal and
 * calls it with the signature of the matching TtsCT declaration, returning kMissingExport when the
 * procedure is absent. CallEngineDescription finds the description export by name in the module's
 * exports table instead of using the ordinal table.
 */
#include "server/engine_module.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "server/trace.h"

CEngineModule::CEngineModule(CEngineModule* prev) : m_prev(prev) {}

// Frees the module if one was loaded. Neighbour links are not touched here.
CEngineModule::~CEngineModule() {
    if (m_module) plat::moduleFree(m_module);
}

// Resolves ordinals 1 to count and returns 1 on success, or 0 for a bad path or count, a failed
// load, or a missing ordinal.
int32_t CEngineModule::Load(const char* path, int32_t count) {
    if (!path || !*path || count < 1 || count > static_cast<int32_t>(kMaxOrdinal)) return 0;
    plat::ModuleHandle module = plat::moduleLoad(path);
    if (!module) {
        TraceOutput(("Module " + std::string(path) + " not loaded: " + plat::moduleError()).c_str(), kTraceCritical, -1);
        return 0;
    }
    // Indexed by ordinal, so slot 0 stays null.
    void* procs[kMaxOrdinal + 1] = {};
    for (uint32_t ordinal = 1; ordinal <= static_cast<uint32_t>(count); ++ordinal) {
        // With exactly kEngineOrdinals requested, ordinal 18 is not looked up and stays null, so
        // calls through it return kMissingExport.
        if (count == kEngineOrdinals && ordinal == 18) continue;
        procs[ordinal] = plat::moduleOrdinal(module, ordinal);
        // On any missing ordinal only the new module is freed, and the previously loaded module
        // and procedures stay in place.
        if (!procs[ordinal]) {
            plat::moduleFree(module);
            return 0;
        }
    }
    // Loading again replaces the earlier module, and each successful load adds a reference.
    if (m_module) plat::moduleFree(m_module);
    m_module = module;
    memcpy(m_procs, procs, sizeof procs);
    m_path = path;
    ++m_refs;
    return 1;
}

void CEngineModule::AddRef() { ++m_refs; }

// The count never goes below zero. true means no references remain, and it is also returned when
// Release is called at zero. The object does not delete itself.
bool CEngineModule::Release() {
    if (m_refs > 0) --m_refs;
    return m_refs == 0;
}

int32_t CEngineModule::GetRefCount() const { return m_refs; }

int32_t CEngineModule::SetNext(CEngineModule* next) {
    m_next = next;
    return 1;
}

CEngineModule* CEngineModule::GetNext() const { return m_next; }
CEngineModule* CEngineModule::GetPrev() const { return m_prev; }

CEngineModule* CEngineModule::FindByPath(const char* path) {
    // Walked, not recursed: a long list must not exhaust the stack.
    for (CEngineModule* m = this; m; m = m->m_next)
        if (path && m->m_path == path) return m;
    return nullptr;
}

// An ordinal past kMaxOrdinal yields null instead of reading outside the table.
void* CEngineModule::GetProc(uint32_t ordinal) const { return ordinal <= kMaxOrdinal ? m_procs[ordinal] : nullptr; }

// Holds a shared reference, so the object lives at least as long as this module keeps it.
void CEngineModule::Attach(std::shared_ptr<void> object) { m_attached = std::move(object); }

int32_t CEngineModule::SetPrev(CEngineModule* prev) {
    m_prev = prev;
    return 1;
}

// Needs the module to stay loaded and leaves freeing it to the caller. Returns false when the
// exports function is absent or no entry has ordinal 5, the expected name and an address.
bool CallEngineDescription(plat::ModuleHandle module, TtsEngineInfo* info) {
    if (!module || !info) return false;
    auto exports = reinterpret_cast<plat::ModuleExportsFn>(plat::moduleSymbol(module, plat::kModuleExportsSymbol));
    uint32_t n = 0;
    const plat::ModuleExport* table = exports ? exports(&n) : nullptr;
    for (uint32_t i = 0; table && i < n; ++i) {
        if (table[i].ordinal == 5 && table[i].name && strcmp(table[i].name, "TtsCTGetEngineInfo") == 0 &&
            table[i].address) {
            // The engine's own result is not checked; finding the export counts as success.
            reinterpret_cast<decltype(&TtsCTGetEngineInfo)>(table[i].address)(info);
            return true;
        }
    }
    return false;
}

// ---- CCoreObject ----

namespace {
constexpr int32_t kMissingExport = -32;
}

CCoreObject::CCoreObject(CEngineModule* module) : m_module(module) {}

// Ends the engine instance through ordinal 15 with whatever handle is current.
CCoreObject::~CCoreObject() { call<decltype(&TtsCTDeleteInstance)>(15, m_handle); }

// Returns kMissingExport when there is no module or the ordinal is not resolved. Otherwise it
// casts the procedure to Fn and forwards the arguments unchanged.
template <class Fn, class... A>
int32_t CCoreObject::call(uint32_t ordinal, A... args) {
    void* proc = m_module ? m_module->GetProc(ordinal) : nullptr;
    if (!proc) return kMissingExport;
    return reinterpret_cast<Fn>(proc)(args...);
}

// The signature comes from the named declaration, so the ordinal passed must belong to that
// function. __VA_OPT__ drops the comma for calls without arguments, such as UnInit.
#define VC_CT(name, ordinal, ...) call<decltype(&name)>(ordinal __VA_OPT__(, ) __VA_ARGS__)

int32_t CCoreObject::PassInfo(const TtsPassInfo* info) { return VC_CT(TtsCTPassInfo, 2, info); }

int32_t CCoreObject::CreateInstance(int32_t dictEngineA, int32_t dictEngineB) {
    // The engine writes the new instance handle into m_handle, which later calls pass back.
    return VC_CT(TtsCTCreateInstance, 14, &m_handle, dictEngineA, dictEngineB);
}

int32_t CCoreObject::GetTtsUnit(char* text, int32_t type, int32_t* length) {
    return VC_CT(TtsCTGetTtsUnit, 27, m_handle, text, type, length);
}

int32_t CCoreObject::LingProcess() { return VC_CT(TtsCTLingProcess, 35, m_handle); }
int32_t CCoreObject::ProsodyHndl() { return VC_CT(TtsCTProsodyHndl, 34, m_handle); }

int32_t CCoreObject::GetPcmData(int16_t* buffer, int32_t* samples) {
    CTraceScope scope("CCoreObject::GetPcmData", m_id);
    const int32_t r = VC_CT(TtsCTGetPcmData, 28, m_handle, buffer, samples);
    // Only a non-zero sample count is traced, under this object's instance id.
    if (samples && *samples != 0) {
        char line[64];
        snprintf(line, sizeof line, "Number of samples generated: %d", *samples);
        TraceOutput(line, kTraceDebug, m_id);
    }
    return r;
}

int32_t CCoreObject::SetFreq(int32_t khz) { return VC_CT(TtsCTSetFreq, 6, m_handle, khz); }
// Like the conversion and about calls, this passes no instance handle and works on the module as a
// whole.
int32_t CCoreObject::GetLipSync(int16_t phoneme, int16_t* mouth) { return VC_CT(TtsCTGetLipSync, 29, phoneme, mouth); }

int32_t CCoreObject::SetMode(int32_t volume, int32_t speaker, int32_t speed, int32_t pitch, int32_t silence,
                             int32_t readMode) {
    return VC_CT(TtsCTSetMode, 8, m_handle, volume, speaker, speed, pitch, silence, readMode);
}

int32_t CCoreObject::GetMode(int32_t* volume, int32_t* speaker, int32_t* speed, int32_t* pitch, int32_t* silence,
                             int32_t* readMode) {
    return VC_CT(TtsCTGetMode, 7, m_handle, volume, speaker, speed, pitch, silence, readMode);
}

int32_t CCoreObject::GetAboutText(char* text) { return VC_CT(TtsCTGetAboutText, 3, text); }
int32_t CCoreObject::GetEngineInfo(TtsEngineInfo* info) { return VC_CT(TtsCTGetEngineInfo, 5, info); }
int32_t CCoreObject::SetDefParm() { return VC_CT(TtsCTSetDefParm, 30, m_handle); }

int32_t CCoreObject::SetMrkMode(int32_t mask) {
    // Refreshes m_info from the engine description before the mark mask is set.
    GetEngineInfo(&m_info);
    return VC_CT(TtsCTSetMrkMode, 9, m_handle, mask);
}

int32_t CCoreObject::GetMrkNo(int32_t* count) { return VC_CT(TtsCTGetMrkNo, 11, m_handle, count); }

int32_t CCoreObject::GetMrkRecords(TtsMrkRequest* request, int32_t* count) {
    return VC_CT(TtsCTGetMrkRecords, 10, m_handle, request, count);
}

int32_t CCoreObject::SetSynthRange(int32_t start, int32_t end) {
    return VC_CT(TtsCTSetSynthRange, 16, m_handle, start, end);
}

int32_t CCoreObject::UnInit() { return VC_CT(TtsCTUnInit, 1); }

int32_t CCoreObject::HT2HTP(const char* text, int32_t* length, char* result, int32_t* resultLength, int32_t flag) {
    return VC_CT(TtsCTHT2HTP, 20, m_handle, text, length, result, resultLength, flag);
}

int32_t CCoreObject::HTP2IPA(const char* htp, int16_t* ipa, int32_t maximum, int32_t* count) {
    return VC_CT(TtsCTHTP2IPA, 21, htp, ipa, maximum, count);
}

int32_t CCoreObject::GetLoadedPP(int32_t* index) { return VC_CT(TtsCTGetLoadedPP, 37, m_handle, index); }

int32_t CCoreObject::IPA2HTP(const int16_t* ipa, char* htp, int32_t maximum, int32_t* length) {
    return VC_CT(TtsCTIPA2HTP, 22, ipa, htp, maximum, length);
}

int32_t CCoreObject::ConvEscCmdToEsc(int32_t a, int32_t b, int32_t c) {
    return VC_CT(TtsCTConvEscCmdToEsc, 23, a, b, c);
}

int32_t CCoreObject::UnicodeToTtsCode(const char16_t* text, int32_t length, char* out, int32_t mode,
                                      lce::TtsSegMap* map, int32_t unused) {
    return VC_CT(TtsCTUnicodeToTtsCode, 25, text, length, out, mode, map, unused);
}

int32_t CCoreObject::TtsCodeToUnicode(const char* text, int32_t length, char16_t* out, int32_t mode,
                                      lce::TtsSegMap* map, int32_t unused) {
    return VC_CT(TtsCTTtsCodeToUnicode, 26, text, length, out, mode, map, unused);
}

int32_t CCoreObject::SetVoiceMode(TtsVoiceMode* mode) { return VC_CT(TtsCTSetVoiceMode, 31, m_handle, mode); }
int32_t CCoreObject::GetVoiceMode(TtsVoiceMode* mode) { return VC_CT(TtsCTGetVoiceMode, 32, m_handle, mode); }

int32_t CCoreObject::GetIPASymbols(lce::TtsIpaSymbols* summary, int16_t* ipa, char* texts) {
    return VC_CT(TtsCTGetIPASymbols, 19, summary, ipa, texts);
}

int32_t CCoreObject::LpGenG2PStr(int32_t mode, int32_t sevenBit, char* out, int32_t* length) {
    return VC_CT(TtsCTLpGenG2PStr, 24, m_handle, mode, sevenBit, out, length);
}

int32_t CCoreObject::SpeakPhonetic(const char* text, int32_t* length) {
    return VC_CT(TtsCTSpeakPhonetic, 33, m_handle, text, length);
}

int32_t CCoreObject::GetCapacity(int32_t* values) { return VC_CT(TtsCTGetCapacity, 4, values); }

int32_t CCoreObject::DeleteInstance() {
    const int32_t r = VC_CT(TtsCTDeleteInstance, 15, m_handle);
    // Only a zero result marks the handle as -1, meaning there is no instance; on any other result
    // the old handle stays.
    if (r == 0) m_handle = -1;
    return r;
}

int32_t CCoreObject::SelectVoiceFont(int32_t index) { return VC_CT(TtsCTSelectVoiceFont, 12, m_handle, index); }
int32_t CCoreObject::SelectPP(int32_t index) { return VC_CT(TtsCTSelectPP, 13, m_handle, index); }

int32_t CCoreObject::TsCheckWord(const char* word, char* out, int32_t* length) {
    return VC_CT(TtsCTTsCheckWord, 17, word, out, length);
}

// The id tags this object's trace lines, such as those from GetPcmData.
void CCoreObject::SetInstanceId(int32_t id) { m_id = id; }
