#pragma once
// The language control engine's exported table: the records the host and the
// engine exchange, the instance record, and the exported functions. Every
// language module is built from this one interface; only its language table
// differs.
#include <cstddef>
#include <cstdint>

#include "lce/codepage.h"
#include "lce/core.h"
#include "lce/ipa.h"
#include "lce/markers.h"
#include "lce/module_tables.h"
#include "platform/module.h"
#include "vcrecords.h"

// The request of TtsCTGetMrkRecords: its second field is the caller's record
// array. It stays in the caller's process, so the field is a plain pointer.
struct TtsMrkRequest {
    int32_t reserved;
    lce::TtsMrkRecord* records;
};

// One engine handle.
class CLceInstance {
public:
    CLceInstance() = default;
    virtual ~CLceInstance() = default;
    CLceInstance(const CLceInstance&) = delete;
    CLceInstance& operator=(const CLceInstance&) = delete;

    SdkLibInst* core = nullptr;
    int32_t voiceIndex = -1;
    int32_t ppIndex = -1;
    int32_t dictEngineA = -1;  // kept, not used
    int32_t dictEngineB = -1;  // lookups and dictionary edits go here
    bool holdsG2p = false;     // a grapheme-to-phoneme reference is held
};

constexpr int32_t kLceAboutSize = 300;

// Result codes of the exports.
constexpr int32_t kLceNoRecord = -1;  // GetLipSync: phoneme not in the table
constexpr int32_t kLceNoMemory = -4;
constexpr int32_t kLceBadRate = -13;
constexpr int32_t kLceBadHandle = -14;
constexpr int32_t kLceNoPhonetic = -21;
constexpr int32_t kLceNoInstance = -22;
constexpr int32_t kLceNoSlot = -26;
constexpr int32_t kLceRefused = -32;
constexpr int32_t kLceNullPointer = -39;
constexpr int32_t kLceBadPp = -898;
constexpr int32_t kLceBadVoice = -899;

extern "C" {
// Ordinal order.
VC_EXPORT int32_t TtsCTUnInit();
VC_EXPORT int32_t TtsCTPassInfo(const TtsPassInfo* info);
VC_EXPORT int32_t TtsCTGetAboutText(char* out);
VC_EXPORT int32_t TtsCTGetCapacity(int32_t* out);
VC_EXPORT int32_t TtsCTGetEngineInfo(TtsEngineInfo* out);
VC_EXPORT int32_t TtsCTSetFreq(int32_t handle, int32_t khz);
VC_EXPORT int32_t TtsCTGetMode(int32_t handle, int32_t* volume, int32_t* speaker, int32_t* speed, int32_t* pitch,
                               int32_t* silence, int32_t* readMode);
VC_EXPORT int32_t TtsCTSetMode(int32_t handle, int32_t volume, int32_t speaker, int32_t speed, int32_t pitch,
                               int32_t silence, int32_t readMode);
VC_EXPORT int32_t TtsCTSetMrkMode(int32_t handle, int32_t mask);
// *count: in the capacity of the request's array, out the records written.
VC_EXPORT int32_t TtsCTGetMrkRecords(int32_t handle, TtsMrkRequest* request, int32_t* count);
VC_EXPORT int32_t TtsCTGetMrkNo(int32_t handle, int32_t* count);
VC_EXPORT int32_t TtsCTSelectVoiceFont(int32_t handle, int32_t index);
VC_EXPORT int32_t TtsCTSelectPP(int32_t handle, int32_t index);
VC_EXPORT int32_t TtsCTCreateInstance(int32_t* handle, int32_t dictEngineA, int32_t dictEngineB);
VC_EXPORT int32_t TtsCTDeleteInstance(int32_t handle);
VC_EXPORT int32_t TtsCTSetSynthRange(int32_t handle, int32_t start, int32_t end);
VC_EXPORT int32_t TtsCTTsCheckWord(const char* word, char* out, int32_t* length);
VC_EXPORT int32_t TtsCTGetIPASymbols(lce::TtsIpaSymbols* out, int16_t* ipa, char* text);
VC_EXPORT int32_t TtsCTHT2HTP(int32_t handle, const char* text, int32_t* textLength, char* out, int32_t* length,
                              int32_t flag);
VC_EXPORT int32_t TtsCTHTP2IPA(const char* htp, int16_t* ipa, int32_t maximum, int32_t* count);
VC_EXPORT int32_t TtsCTIPA2HTP(const int16_t* ipa, char* htp, int32_t maximum, int32_t* length);
VC_EXPORT int32_t TtsCTConvEscCmdToEsc(int32_t a, int32_t b, int32_t c);
VC_EXPORT int32_t TtsCTLpGenG2PStr(int32_t handle, int32_t mode, int32_t unused, char* out, int32_t* length);
// `out` holds `length` code bytes (one per character in this engine's code).
VC_EXPORT int32_t TtsCTUnicodeToTtsCode(const char16_t* text, int32_t length, char* out, int32_t mode,
                                        lce::TtsSegMap* map, int32_t unused);
// `out` holds `length` units.
VC_EXPORT int32_t TtsCTTtsCodeToUnicode(const char* text, int32_t length, char16_t* out, int32_t mode,
                                        lce::TtsSegMap* map, int32_t unused);
VC_EXPORT int32_t TtsCTGetTtsUnit(int32_t handle, char* text, int32_t type, int32_t* length);
VC_EXPORT int32_t TtsCTGetPcmData(int32_t handle, int16_t* buffer, int32_t* samples);
VC_EXPORT int32_t TtsCTGetLipSync(int16_t phoneme, int16_t* out);
VC_EXPORT int32_t TtsCTSetDefParm(int32_t handle);
VC_EXPORT int32_t TtsCTSetVoiceMode(int32_t handle, TtsVoiceMode* mode);
VC_EXPORT int32_t TtsCTGetVoiceMode(int32_t handle, TtsVoiceMode* mode);
VC_EXPORT int32_t TtsCTSpeakPhonetic(int32_t handle, const char* text, int32_t* length);
VC_EXPORT int32_t TtsCTProsodyHndl(int32_t handle);
VC_EXPORT int32_t TtsCTLingProcess(int32_t handle);
VC_EXPORT int32_t TtsCTRemoveAllDctEntries();
VC_EXPORT int32_t TtsCTGetLoadedPP(int32_t handle, int32_t* index);
}
