#pragma once
// A client's speech instance: its user dictionaries, engine proxy, optional
// engines and last error.
#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "lce/udict_client.h"
#include "platform/sync.h"
#include "server/engine_module.h"
#include "server/error_info.h"
#include "server/named_semaphore.h"
#include "server/optional_engines.h"
#include "server/records.h"

class CModuleCache;
struct CEngineTableStore;

class CClientInst {
public:
    static constexpr int32_t kRuleTableSlots = 16;
    static constexpr int32_t kDictEngineCapacity = 16;

    // Throws an int32_t code when the instance cannot be made (-32: no user
    // dictionary engine).
    CClientInst(std::shared_ptr<CModuleCache> cache, std::shared_ptr<CEngineTableStore> engines, int32_t slot);
    virtual ~CClientInst();
    CClientInst(const CClientInst&) = delete;
    CClientInst& operator=(const CClientInst&) = delete;

    // Stores the id and makes the last-error record; 0.
    virtual int32_t TtsInstInitialize(int32_t id);
    virtual CUDctClient* GetDictEngine();
    // The selected engine's index; 0 = none.
    virtual int32_t TtsInstGetEngine();
    // The current voice; -41 while no engine is selected.
    virtual int32_t TtsInstGetCurrentVoiceInfo(TtsVoiceEntry* voice);

    // Rule tables through the text interpreter, made on first use: 0, -1
    // (no such file), -45 (unknown handle or a refused unload) or the
    // interpreter's code. A table loaded while all 16 slots are used stays
    // loaded but unrecorded.
    virtual int32_t TtsInstLoadRuleTable(int32_t* table, const char* path);
    virtual int32_t TtsInstUnloadRuleTable(int32_t table);
    virtual int32_t TtsInstUnloadAllRuleTables();
    virtual bool HasRuleTables();
    // Filters a text into `out`, which holds *length bytes; *length becomes
    // the filtered length. A failure drops the filter (the next call makes
    // it again); a text that does not fit gives -38 and writes nothing.
    virtual int32_t TtsInstFiltInputText(const char* text, char* out, int32_t mode, int32_t* length);
    // The language of a text into a 40-byte name (left as it came for a code
    // without a name); 0 or the recognizer's code. The recognizer is made on
    // first use from the engine table of that moment.
    virtual int32_t TtsInstGetLanguage(const char* text, int32_t length, int32_t codeFlag, char* name);

    int32_t Id() const { return m_id; }
    int32_t DictEngineA() const { return m_dictA; }
    int32_t DictEngineB() const { return m_dictB; }
    CErrorInfo* ErrorInfo() { return m_error.get(); }
    const std::string& StopEventName() const { return m_stopName; }
    const std::string& PcmEventName() const { return m_pcmName; }

private:
    std::shared_ptr<CModuleCache> m_cache;
    std::shared_ptr<CEngineTableStore> m_engines;
    int32_t m_slot;
    int32_t m_id = -1;
    int32_t m_freq = 10;
    int32_t m_cmdSymbol = 27;
    std::array<int32_t, kRuleTableSlots> m_ruleTables;
    std::array<std::unique_ptr<CNamedSemaphore>, 4> m_stages;
    std::unique_ptr<CUDctClient> m_dict;
    int32_t m_dictA = 0;
    int32_t m_dictB = 0;
    CEngineModule* m_module = nullptr;
    std::unique_ptr<CCoreObject> m_core;
    int32_t m_engineIndex = 0;
    int32_t m_voiceId = 1;
    std::unique_ptr<CErrorInfo> m_error;
    std::unique_ptr<CTextInterpreter> m_interpreter;
    int32_t m_interpreterHandle = 0;
    std::unique_ptr<CLangRecognizer> m_recognizer;
    int32_t m_recognizerHandle = 0;
    std::unique_ptr<CTextFilterEngine> m_filter;
    std::string m_stopName, m_pcmName;
    plat::Event m_stopEvent{true};
    plat::Event m_pcmEvent{true};
};
