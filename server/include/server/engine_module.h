#pragma once
// The proxy of one loaded language control engine module, and the engine
// instance a speech instance drives through it.
#include <cstdint>
#include <memory>
#include <string>

#include "lce/engine.h"
#include "platform/module.h"

// One loaded module with its entry points bound by ordinal. Modules of one
// kind form a list in the system's module cache, which alone creates,
// links and deletes them.
class CEngineModule {
public:
    static constexpr uint32_t kMaxOrdinal = 40;
    // Ordinal counts the cache binds: 37 for a language control engine
    // (ordinal 18 is not bound), 15 for the other kind.
    static constexpr int32_t kEngineOrdinals = 37;
    static constexpr int32_t kSmallOrdinals = 15;

    explicit CEngineModule(CEngineModule* prev);
    virtual ~CEngineModule();
    CEngineModule(const CEngineModule&) = delete;
    CEngineModule& operator=(const CEngineModule&) = delete;

    // Loads the module and binds its ordinals; the first one missing unloads
    // it again. 1 loaded (with one reference), 0 failed.
    virtual int32_t Load(const char* path, int32_t count);
    virtual void AddRef();
    // True when the count reached 0.
    virtual bool Release();
    virtual int32_t GetRefCount() const;
    virtual int32_t SetNext(CEngineModule* next);
    virtual CEngineModule* GetNext() const;
    virtual CEngineModule* GetPrev() const;
    // This module or a successor whose path equals `path` exactly.
    virtual CEngineModule* FindByPath(const char* path);
    virtual void* GetProc(uint32_t ordinal) const;
    virtual void Attach(std::shared_ptr<void> object);
    virtual int32_t SetPrev(CEngineModule* prev);

    const std::string& Path() const { return m_path; }
    bool IsLoaded() const { return m_module != nullptr; }

private:
    void* m_procs[kMaxOrdinal + 1] = {};
    CEngineModule* m_next = nullptr;
    CEngineModule* m_prev;
    std::string m_path;
    int32_t m_refs = 0;
    plat::ModuleHandle m_module = nullptr;
    std::shared_ptr<void> m_attached;
};

// One engine instance in a module; every operation calls one export and
// returns its result unchanged. An export the module lacks answers -32.
class CCoreObject {
public:
    explicit CCoreObject(CEngineModule* module);
    // Deletes the engine instance (an engine takes -1 as none).
    virtual ~CCoreObject();
    CCoreObject(const CCoreObject&) = delete;
    CCoreObject& operator=(const CCoreObject&) = delete;

    virtual int32_t PassInfo(const TtsPassInfo* info);
    virtual int32_t CreateInstance(int32_t dictEngineA, int32_t dictEngineB);
    virtual int32_t GetTtsUnit(char* text, int32_t type, int32_t* length);
    virtual int32_t LingProcess();
    virtual int32_t ProsodyHndl();
    virtual int32_t GetPcmData(int16_t* buffer, int32_t* samples);
    virtual int32_t SetFreq(int32_t khz);
    virtual int32_t GetLipSync(int16_t phoneme, int16_t* mouth);
    virtual int32_t SetMode(int32_t volume, int32_t speaker, int32_t speed, int32_t pitch, int32_t silence,
                            int32_t readMode);
    virtual int32_t GetMode(int32_t* volume, int32_t* speaker, int32_t* speed, int32_t* pitch, int32_t* silence,
                            int32_t* readMode);
    virtual int32_t GetAboutText(char* text);
    virtual int32_t GetEngineInfo(TtsEngineInfo* info);
    virtual int32_t SetDefParm();
    // Refreshes the kept engine description first.
    virtual int32_t SetMrkMode(int32_t mask);
    virtual int32_t GetMrkNo(int32_t* count);
    virtual int32_t GetMrkRecords(TtsMrkRequest* request, int32_t* count);
    virtual int32_t SetSynthRange(int32_t start, int32_t end);
    virtual int32_t UnInit();
    virtual int32_t HT2HTP(const char* text, int32_t* length, char* result, int32_t* resultLength, int32_t flag);
    virtual int32_t HTP2IPA(const char* htp, int16_t* ipa, int32_t maximum, int32_t* count);
    virtual int32_t GetLoadedPP(int32_t* index);
    virtual int32_t IPA2HTP(const int16_t* ipa, char* htp, int32_t maximum, int32_t* length);
    virtual int32_t ConvEscCmdToEsc(int32_t a, int32_t b, int32_t c);
    virtual int32_t UnicodeToTtsCode(const char16_t* text, int32_t length, char* out, int32_t mode,
                                     lce::TtsSegMap* map, int32_t unused);
    virtual int32_t TtsCodeToUnicode(const char* text, int32_t length, char16_t* out, int32_t mode,
                                     lce::TtsSegMap* map, int32_t unused);
    virtual int32_t SetVoiceMode(TtsVoiceMode* mode);
    virtual int32_t GetVoiceMode(TtsVoiceMode* mode);
    virtual int32_t GetIPASymbols(lce::TtsIpaSymbols* summary, int16_t* ipa, char* texts);
    virtual int32_t LpGenG2PStr(int32_t mode, int32_t sevenBit, char* out, int32_t* length);
    virtual int32_t SpeakPhonetic(const char* text, int32_t* length);
    virtual int32_t GetCapacity(int32_t* values);
    // A deleted engine instance is forgotten, so the destructor cannot
    // delete a handle the engine has since given to another instance.
    virtual int32_t DeleteInstance();
    virtual int32_t SelectVoiceFont(int32_t index);
    virtual int32_t SelectPP(int32_t index);
    virtual int32_t TsCheckWord(const char* word, char* out, int32_t* length);
    virtual void SetInstanceId(int32_t id);

    int32_t Handle() const { return m_handle; }
    const TtsEngineInfo& EngineInfo() const { return m_info; }
    CEngineModule* Module() const { return m_module; }

private:
    template <class Fn, class... A>
    int32_t call(uint32_t ordinal, A... args);

    CEngineModule* m_module;
    TtsEngineInfo m_info{};
    int32_t m_handle = -1;
    int32_t m_id = -1;
};

// Calls ordinal 5 of a module only when its export table names it
// TtsCTGetEngineInfo (ordinal 5 of other modules is another function).
// False when the module has no such export.
bool CallEngineDescription(plat::ModuleHandle module, TtsEngineInfo* info);
