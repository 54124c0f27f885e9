#pragma once
// The manager library's exports that the engine module binds, by ordinal,
// and the four it binds by name. One list drives the function types, the
// binding and the test library's ordinal table.
#include <cstdint>
#include <string>

#include "platform/module.h"
#include "platform/window.h"
#include "vctts.h"

// X(ordinal, name, parameters)
#define VC_MGR_IMPORTS(X)                                                                               \
    X(1, TtsAddUsrDictEntry, (int32_t inst, int32_t dict, const char* word, const char* trans))        \
    X(2, TtsAppendText, (int32_t inst, const void* text, int32_t bytes))                                \
    X(3, TtsDeleteUsrDictEntry, (int32_t inst, int32_t dict, int32_t index, const char* word))          \
    X(5, TtsEnableUsrDict, (int32_t inst, int32_t dict, int32_t enable))                                \
    X(6, TtsGenUsrDict, (int32_t inst, const char* source, int32_t flag, const char* target))           \
    X(7, TtsGenNextPcmBuf,                                                                              \
      (int32_t inst, int32_t capacity, void* pcm, int32_t format, int32_t* bytes, int32_t* textFlag))   \
    X(8, TtsGenPcmBuf,                                                                                  \
      (int32_t inst, const void* text, int32_t length, int32_t format, int32_t textMode,                \
       int32_t capacity, void* pcm, int32_t* bytes, int32_t* textOffset))                               \
    X(10, TtsGenPcmFile,                                                                                \
      (int32_t inst, const char* text, int32_t length, const char* path, int32_t opt1, int32_t opt2,    \
       int32_t opt3, int32_t* outValue))                                                                \
    X(13, TtsGetCtxModeInfoEx, (int32_t inst, int32_t engine, TtsCtxModeInfo* info))                    \
    X(14, TtsGetEngineInfo, (int32_t inst, int32_t engine, TtsEngineInfo* info))                        \
    X(15, TtsGetFreq, (int32_t inst, int32_t* freq))                                                    \
    X(16, TtsGetIdentity, (char (*identity)[40]))                                                       \
    X(18, TtsGetSpeechMode,                                                                             \
      (int32_t inst, int32_t* volume, int32_t* speaker, int32_t* speed, int32_t* pitch,                 \
       int32_t* silence, int32_t* readMode))                                                            \
    X(19, TtsGetUsrDictEntry, (int32_t inst, int32_t dict, int32_t index, char* word, char* trans))     \
    X(20, TtsGetUsrDictInfo, (int32_t inst, int32_t dict, TtsUsrDictInfo* info))                        \
    X(21, TtsGetVoiceInfo, (int32_t inst, TtsVoiceInfo* info))                                          \
    X(22, TtsInitialize, (int32_t* inst, int32_t client, TtsSysInfo* info))                             \
    X(23, TtsLoadUsrDict, (int32_t inst, int32_t* dict, const char* path))                              \
    X(24, TtsPauseSpeech, (int32_t inst, int32_t flag))                                                 \
    X(26, TtsResumeSpeech, (int32_t inst, int32_t flag))                                                \
    X(28, TtsSaveUsrDict, (int32_t inst, int32_t dict, const char* path))                               \
    X(29, TtsSelectCtxModeEx, (int32_t inst, int32_t context))                                          \
    X(30, TtsSelectEngine, (int32_t inst, int32_t engine, int32_t flag))                                \
    X(31, TtsSelectVoice, (int32_t inst, int32_t voice))                                                \
    X(33, TtsSetFreq, (int32_t inst, int32_t freq))                                                     \
    X(34, TtsSetSpeechMode,                                                                             \
      (int32_t inst, int32_t reset, int32_t volume, int32_t speaker, int32_t speed, int32_t pitch,      \
       int32_t silence, int32_t readMode))                                                              \
    X(36, TtsSetSystemMode, (int32_t inst, int32_t flags))                                              \
    X(37, TtsSpeakText,                                                                                 \
      (int32_t inst, int32_t device, const void* text, int32_t length, int32_t textMode, void* extra))  \
    X(38, TtsStopSpeech, (int32_t inst, int32_t flag))                                                  \
    X(40, TtsUninitialize, (int32_t inst))                                                              \
    X(41, TtsUnloadAllUsrDict, (int32_t inst))                                                          \
    X(42, TtsUnloadUsrDict, (int32_t inst, int32_t dict))                                               \
    X(43, TtsUpdateUsrDictEntry,                                                                        \
      (int32_t inst, int32_t dict, int32_t index, const char* word, const char* trans))                 \
    X(44, TtsGenPhonString,                                                                             \
      (int32_t inst, const void* text, int32_t length, int32_t flags, void* out, int32_t kind,          \
       int32_t* size))                                                                                  \
    X(45, TtsGetCurrentCtxModeInfo, (int32_t inst, TtsCtxModeEntry* entry))                             \
    X(46, TtsGetCurrentEngineInfo, (int32_t inst, TtsEngineInfo* info))                                 \
    X(47, TtsGetCurrentVoiceInfo, (int32_t inst, TtsVoiceEntry* voice))                                 \
    X(49, TtsGetUsrDictList, (int32_t inst, TtsUsrDictList* list))                                      \
    X(50, TtsGetVoiceMode, (int32_t inst, TtsVoiceMode* mode))                                          \
    X(51, TtsGetVoiceUuid, (int32_t engine, int32_t voice, const char* language, char* out))            \
    X(52, TtsGetVisual, (int32_t inst, int16_t frame, void* out))                                       \
    X(53, TtsGetVoiceInfoEx, (int32_t engine, TtsVoiceInfo* info))                                      \
    X(54, TtsInitGetSysInfo, (TtsSysInfo * info))                                                       \
    X(55, TtsSetVoiceMode, (int32_t inst, TtsVoiceMode* mode))                                          \
    X(56, TtsGetSysInfo, (int32_t inst, TtsSysInfo* info))                                              \
    X(59, TtsGetMrkRecords, (int32_t inst, void* block, int32_t* count, int32_t* total))                \
    X(60, TtsConvString, (int32_t inst, TtsConvRequest* request, int32_t mode))

namespace sapi {

inline constexpr int kMgrImportCount = 47;
// TtsGetVoiceUuid writes at most this many bytes.
inline constexpr int kVoiceUuidBytes = 256;
// What every wrapped call answers while the library could not be bound.
inline constexpr int32_t kMgrNotBound = -46;

namespace mgrfn {
#define VC_MGR_FN_TYPE(ord, name, params) using name = int32_t(*) params;
VC_MGR_IMPORTS(VC_MGR_FN_TYPE)
#undef VC_MGR_FN_TYPE
// Moveable memory of the library's own table: marker blocks are freed there.
using VcGlobalLock = void* (*)(int32_t handle);
using VcGlobalUnlock = int32_t (*)(int32_t handle);
using VcGlobalFree = int32_t (*)(int32_t handle);
using VcGlobalSize = uint32_t (*)(int32_t handle);
}  // namespace mgrfn

struct MgrImports {
#define VC_MGR_FN_FIELD(ord, name, params) mgrfn::name name = nullptr;
    VC_MGR_IMPORTS(VC_MGR_FN_FIELD)
#undef VC_MGR_FN_FIELD
    mgrfn::VcGlobalLock VcGlobalLock = nullptr;
    mgrfn::VcGlobalUnlock VcGlobalUnlock = nullptr;
    mgrfn::VcGlobalFree VcGlobalFree = nullptr;
    mgrfn::VcGlobalSize VcGlobalSize = nullptr;
    // The process's window layer, for the mode window.
    const plat::WindowApi* VcWindowApi = nullptr;
};

// Binds every import from the library at `path`: all or none. On failure
// `*out` is left empty, the library is not kept and `*why` tells what is
// missing. On success the library's handle goes to `*kept` (the caller
// frees it), or without `kept` stays loaded for the life of the process.
bool bindManagerLibrary(const std::string& path, MgrImports* out, std::string* why,
                        plat::ModuleHandle* kept = nullptr);

// The process's binding, made on first use (never while the module loads:
// the library may start the server): VC_SAPI_MANAGER when set, else
// "libVCMGR10.so" beside this module. Null when it cannot be bound; a failure
// stands until the binding is released. While bound, this module's windows
// live in the library's window layer.
const MgrImports* managerImports();
std::string managerImportError();
// Gives the library back (the next use binds again). Only when nothing of
// the module uses the imports any more.
void releaseManagerImports();

}  // namespace sapi
