#pragma once
// The manager library behind one process-wide object, the process globals of
// the engine module and the registry of live modes.
#include <cstdint>

#include "sapi/mgrimport.h"

namespace sapi {

class CMode;

// Forwards each call to the manager library's export; the differences are
// noted where they are. While the library cannot be bound every call that
// would reach it answers kMgrNotBound.
class ttsMgrObject {
public:
    ttsMgrObject() = default;
    virtual ~ttsMgrObject() = default;
    ttsMgrObject(const ttsMgrObject&) = delete;
    ttsMgrObject& operator=(const ttsMgrObject&) = delete;

    virtual int32_t Load();
    // Both answer 0 whatever the library does.
    virtual int32_t GetIdentity(char (*identity)[40]);
    virtual int32_t InitGetSysInfo(TtsSysInfo* info);
    // Asks with the instance handle 6000.
    virtual int32_t GetEngineInfo(int32_t engine, TtsEngineInfo* info);
    virtual int32_t Initialize(int32_t* inst, int32_t client, TtsSysInfo* info);
    virtual int32_t Uninitialize(int32_t inst);
    virtual int32_t SelectEngine(int32_t inst, int32_t engine, int32_t flag);
    virtual int32_t GetVoiceInfoEx(int32_t engine, TtsVoiceInfo* info);
    virtual int32_t SelectVoice(int32_t inst, int32_t voice);  // answers 0
    virtual int32_t SelectCtxModeEx(int32_t inst, int32_t context);
    virtual int32_t GetCtxModeInfoEx(int32_t inst, int32_t engine, TtsCtxModeInfo* info);
    virtual int32_t GetCurrentCtxModeInfo(int32_t inst, TtsCtxModeEntry* entry);
    virtual int32_t SetSpeechMode(int32_t inst, int32_t reset, int32_t volume, int32_t speaker, int32_t speed,
                                  int32_t pitch, int32_t silence, int32_t readMode);
    // Restores the defaults first (reset flag -1); -1 keeps a value.
    virtual int32_t SetSpeechModeDefaults(int32_t inst, int32_t volume, int32_t speaker, int32_t speed,
                                          int32_t pitch, int32_t silence, int32_t readMode);
    virtual int32_t GetFreq(int32_t inst, int32_t* freq);
    virtual int32_t SetFreq(int32_t inst, int32_t freq);
    virtual int32_t SpeakText(int32_t inst, int32_t device, const void* text, int32_t length, int32_t textMode,
                              void* extra);
    virtual int32_t StopSpeech(int32_t inst, int32_t flag);
    virtual int32_t PauseSpeech(int32_t inst, int32_t flag);
    virtual int32_t ResumeSpeech(int32_t inst, int32_t flag);
    virtual int32_t SaveUsrDict(int32_t inst, int32_t dict, const char* path);
    // Both find the entry by its word (index -1).
    virtual int32_t UpdateUsrDictEntry(int32_t inst, int32_t dict, const char* word, const char* trans);
    virtual int32_t DeleteUsrDictEntry(int32_t inst, int32_t dict, const char* word);
    virtual int32_t GetUsrDictEntry(int32_t inst, int32_t dict, int32_t index, char* word, char* trans);
    virtual int32_t AddUsrDictEntry(int32_t inst, int32_t dict, const char* word, const char* trans);
    virtual int32_t GetUsrDictInfo(int32_t inst, int32_t dict, TtsUsrDictInfo* info);
    virtual int32_t UnloadUsrDict(int32_t inst, int32_t dict);
    virtual int32_t LoadUsrDict(int32_t inst, int32_t* dict, const char* path);
    virtual int32_t SetSystemMode(int32_t inst, int32_t flags);  // answers 0
    virtual int32_t GenNextPcmBuf(int32_t inst, int32_t capacity, void* pcm, int32_t format, int32_t* bytes,
                                  int32_t* textFlag);
    // The library's text offset goes to a variable of the wrapper's own;
    // `ignored` is not touched.
    virtual int32_t GenPcmBuf(int32_t inst, const void* text, int32_t length, int32_t format, int32_t textMode,
                              int32_t capacity, void* pcm, int32_t* bytes, int32_t* ignored);
    // The library's out value is dropped.
    virtual int32_t GenPcmFile(int32_t inst, const char* text, int32_t length, const char* path, int32_t opt1,
                               int32_t opt2, int32_t opt3);
    virtual int32_t GenUsrDict(int32_t inst, const char* source, int32_t flag, const char* target);
    // The frame travels as a 16-bit value.
    virtual int32_t GetVisual(int32_t inst, int32_t frame, void* out);
    virtual int32_t GetMrkRecords(int32_t inst, void* block, int32_t* count, int32_t* total);
    virtual int32_t AppendText(int32_t inst, const void* text, int32_t bytes);
    virtual int32_t GetVoiceInfo(int32_t inst, TtsVoiceInfo* info);
    virtual int32_t GetCurrentEngineInfo(int32_t inst, TtsEngineInfo* info);
    virtual int32_t GetCurrentVoiceInfo(int32_t inst, TtsVoiceEntry* voice);
    virtual int32_t GetSpeechMode(int32_t inst, int32_t* volume, int32_t* speaker, int32_t* speed, int32_t* pitch,
                                  int32_t* silence, int32_t* readMode);
    virtual int32_t GenPhonString(int32_t inst, const void* text, int32_t length, int32_t flags, void* out,
                                  int32_t kind, int32_t* size);
    virtual int32_t GetUsrDictList(int32_t inst, TtsUsrDictList* list);
    virtual int32_t GetSysInfo(int32_t inst, TtsSysInfo* info);
    virtual int32_t ConvString(int32_t inst, TtsConvRequest* request, int32_t mode);
    virtual int32_t SetVoiceMode(int32_t inst, TtsVoiceMode* mode);
    virtual int32_t GetVoiceMode(int32_t inst, TtsVoiceMode* mode);
};

// Exists while the singleton is created.
class CreatedMarker {
public:
    virtual ~CreatedMarker();
};

// Makes the manager object, opens its speech instance and builds the mode
// table, once; later calls only return the marker.
CreatedMarker* CreateMgrSingleton();
// Closes the singleton's instance and deletes the manager object; harmless
// when nothing is created.
void DestroyMgrSingleton();
ttsMgrObject* GetMgrSingleton();
// The singleton's own instance handle (0 until the library opened one).
int32_t MgrSingletonInstance();

inline constexpr int kLiveModeSlots = 256;
// First free slot; nothing when all are taken.
void RegisterLiveMode(CMode* mode);
// Clears the first slot that holds the mode.
void UnregisterLiveMode(CMode* mode);
int32_t IsLiveMode(const CMode* mode);

}  // namespace sapi
