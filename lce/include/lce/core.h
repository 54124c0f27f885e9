#pragma once
// The synthesis core of one engine instance: the columns of the current text
// unit, the bound modules, the input queue, the current preprocessor message
// with its marker list, and the unit's state.
#include <cstdint>

#include "lce/markers.h"
#include "lce/module_tables.h"
#include "lce/resample.h"
#include "lce/text_queue.h"
#include "lce/tones.h"
#include "vcrecords.h"

class CTrackText;

constexpr int32_t kSdkColumn = 1280;
constexpr int16_t kSdkMagic = static_cast<int16_t>(0x9B39);
constexpr uint32_t kSdkWorkSize = 8192;
constexpr uint32_t kSdkAllocLimit = 32000;

// Core results.
enum SdkLibError : int32_t {
    kSdkNullInstance = -1,
    kSdkBadInstance = -2,
    kSdkMessageError = -3,
    kSdkNullArgument = -4,
    kSdkVfOpenFailed = -5,
    kSdkTppOpenFailed = -6,
    kSdkNoTpp = -7,
    kSdkNotText = -9,
    kSdkTooSmall = -10,
    kSdkG2pFailed = -101,
    kSdkProsodyFailed = -200,
    kSdkNoVoiceFont = -202,
    kSdkRatePair = -301,
};

// Pump results that are not errors.
enum : int32_t { kPumpSwitchTpp = 8, kPumpMoreInput = 9, kPumpNoMoreInput = 10 };

// Unit states.
enum : uint8_t {
    kUnitNone = 0,
    kUnitRead = 1,
    kUnitTranscribed = 2,
    kUnitReady = 3,
    kUnitTone = 4,
    kUnitToneStarted = 5,
};

struct SdkLibInst {
    int16_t first;
    int16_t last;
    char mColumn[kSdkColumn];
    char pmColumn[kSdkColumn];
    char gColumn[kSdkColumn];
    char posColumn[kSdkColumn];
    char morphColumn[kSdkColumn];
    CTrackText* trackText;
    char intonColumn[kSdkColumn];
    char speL6Column[kSdkColumn];  // Spanish only
    int32_t g2pHandle;
    char* annotated;
    int32_t annotatedLength;
    int32_t vfHandle;
    VfFuncTable vf;
    int16_t voiceRate;
    int16_t outputRate;
    char articulation;
    int32_t tppHandle;
    TppFuncTable tpp;
    SdkLibTextQueue queue;
    TppMessage* message;
    lce::TtsMrkList markers;
    int16_t magic;
    uint8_t unitState;
    lce::ToneState tones;
    lce::ResampleState resample;
    int32_t converterMode;
    uint32_t workSize;
    void* work;
    // The name a preprocessor-switch message asks for; kept here rather than
    // in a node's 32-bit PCM field.
    char* switchName;
};

// Sets the record up once its grapheme-to-phoneme instance is open.
void SdkLibInitRecord(SdkLibInst* inst);

int32_t SdkLibCreate(SdkLibInst** out, const VfFuncTable* vf, const TppFuncTable* tpp);
int32_t SdkLibDestroy(SdkLibInst* inst);
int32_t SdkLibCloseModules(SdkLibInst* inst);
bool SdkLibIsOpen(const SdkLibInst* inst);
int32_t SdkLibSetFreq(SdkLibInst* inst, int32_t rate);
int32_t SdkLibGetFreq(const SdkLibInst* inst);
int32_t SdkLibReinit(SdkLibInst* inst);
const char* SdkLibGetVersionText();

int32_t SdkLibBindVoiceFont(SdkLibInst* inst, const VfFuncTable* vf);
int32_t SdkLibReopenVoiceFont(SdkLibInst* inst);
int32_t SdkLibOpenTpp(SdkLibInst* inst, const TppFuncTable* tpp);

int32_t SdkLibInitTppMessage(SdkLibInst* inst, int32_t parts);
void SdkLibFreeTppMessage(SdkLibInst* inst);
void SdkLibDeleteTppMessage(SdkLibInst* inst);

int32_t SdkLibQueueText(SdkLibInst* inst, const char* text, int32_t length, int32_t kind);
int32_t SdkLibPumpTppMessage(SdkLibInst* inst);
int32_t SdkLibGetUnitInfo(SdkLibInst* inst, uint8_t** kind, int32_t* textPos, int32_t* textLen, char** name);

int32_t SdkLibSetReadMode(SdkLibInst* inst, int32_t mode);
int32_t SdkLibGetReadMode(SdkLibInst* inst);
int32_t SdkLibSetHeuristics(SdkLibInst* inst, int32_t a, int32_t b);
int32_t SdkLibSetMrkMode(SdkLibInst* inst, uint32_t mask);
int32_t SdkLibGetMrkMode(SdkLibInst* inst, int32_t* mask);
int32_t SdkLibGetMrkNo(SdkLibInst* inst, int32_t* count);

// The engine's side of the preprocessor resource table (11 entries).
constexpr int32_t kSdkResourceCount = 11;
void SdkLibBuildResources(SdkLibInst* inst, TppResourceFn funcs[kSdkResourceCount],
                          TppUserData user[kSdkResourceCount]);
void* SdkLibTppAlloc(TppUserData user, uint32_t size, int32_t flag);
void* SdkLibTppRealloc(TppUserData user, void* block, uint32_t size);
void SdkLibTppFree(TppUserData user, void* block);

// Voice settings.
int32_t SdkLibSetSpeaker(SdkLibInst* inst, int32_t speaker);
int32_t SdkLibGetSpeaker(SdkLibInst* inst, int16_t* speed, int16_t* pitch);
int32_t SdkLibTuneSpeaker(SdkLibInst* inst, int32_t speed, int32_t pitch);
int32_t SdkLibSetSilence(SdkLibInst* inst, int32_t step);
int32_t SdkLibGetSilence(SdkLibInst* inst);
int32_t SdkLibSetVolume(SdkLibInst* inst, int32_t volume);
int32_t SdkLibGetVolume(SdkLibInst* inst);
int32_t SdkLibSetDefaults(SdkLibInst* inst);

int32_t SdkLibSetVoiceMode(SdkLibInst* inst, const TtsVoiceMode* mode);
int32_t SdkLibGetVoiceMode(SdkLibInst* inst, TtsVoiceMode* mode);
int32_t SdkLibSetSynthRange(SdkLibInst* inst, uint32_t start, uint32_t end);

// Prosody and PCM of the current unit.
int32_t SdkLibProsody(SdkLibInst* inst);
// Up to `samples` samples at the output rate; 0 when the unit is finished.
int32_t SdkLibGetPcm(SdkLibInst* inst, int16_t* buffer, int32_t samples);
