#include "server/client_inst.h"

#include <unistd.h>

#include "server/system.h"

namespace {
const char* const kStageNames[4] = {kSemTextEngine, kSemLingEngine, kSemProsodyEngine, kSemSynthEngine};
}

CClientInst::CClientInst(std::shared_ptr<CModuleCache> cache, int32_t slot)
    : m_cache(std::move(cache)), m_slot(slot) {
    m_ruleTables.fill(-1);
    for (size_t i = 0; i < m_stages.size(); ++i)
        m_stages[i] = std::make_unique<CNamedSemaphore>(kStageNames[i], 0x1F0003u, false);
    m_dict = std::make_unique<CUDctClient>();  // throws -32 without a dictionary engine
    m_dictA = m_dict->OpenUDctEngine(kDictEngineCapacity);
    m_dictB = m_dict->OpenUDctEngine(kDictEngineCapacity);
    m_dict->SetEngines(m_dictA, m_dictB);
    // Event names are unique per process: its id is the base.
    const long unique = static_cast<long>(getpid()) * CTtsSystem::kSlots + slot;
    m_stopName = "Stop " + std::to_string(unique);
    m_pcmName = "Pcm Data " + std::to_string(unique);
}

CClientInst::~CClientInst() {
    if (m_dict) {
        if (m_dictA > 0) m_dict->CloseUDctEngine(static_cast<int16_t>(m_dictA));
        if (m_dictB > 0) m_dict->CloseUDctEngine(static_cast<int16_t>(m_dictB));
    }
    for (auto& s : m_stages) s.reset();
    m_core.reset();
    if (m_module && m_cache) m_cache->ReleaseEngineModule(2, m_module);
    m_dict.reset();
    if (m_interpreter) m_interpreter->Uninit(m_interpreterHandle);
    m_interpreter.reset();
    if (m_recognizer) m_recognizer->Uninit(m_recognizerHandle);
    m_recognizer.reset();
    if (m_filter) m_filter->Uninit();
    m_filter.reset();
}

int32_t CClientInst::TtsInstInitialize(int32_t id) {
    m_id = id;
    if (!m_error) m_error = std::make_unique<CErrorInfo>(id);
    return 0;
}

CUDctClient* CClientInst::GetDictEngine() { return m_dict.get(); }

int32_t CClientInst::TtsInstGetEngine() { return m_engineIndex; }

int32_t CClientInst::TtsInstGetCurrentVoiceInfo(TtsVoiceEntry*) {
    // No engine can be selected yet.
    return -41;
}
