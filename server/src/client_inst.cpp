/*
 * Runs one speech client's text side. The constructor opens two user-dictionary engines and names
 * the instance's events. TtsInstInitSpeak starts an utterance, and TtsInstAppendText feeds it
 * text, run first through any loaded rule tables. TtsInstEndSpeak and TtsInstExitGenBuf drop the
 * utterance. The utterance text, its markers and the rule-table slots are shared under
 * m_appendSection. The optional filter and language recognizer are made on first use under
 * m_optionalLock.
 */
#include "server/client_inst.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "server/trace.h"

#include "server/module_cache.h"

namespace {
constexpr int32_t kErrNotFound = -1;
constexpr int32_t kErrBadArg = -14;
constexpr int32_t kErrNoEngine = -41;
// Extra bytes beyond the source length for the first translation buffer, and the step the buffer
// grows by each time the interpreter reports the destination too short.
constexpr int32_t kTranslationRoom = 1000;
// An interpreter that never has room would have the buffer grow for ever:
// after this many retries the text goes in untranslated.
constexpr int32_t kMaxTranslationRetries = 1000;
constexpr int32_t kErrInternal = -32;
constexpr int32_t kErrNoSpace = -38;
// An utterance holds at most as much text as one speak call may send.
constexpr int32_t kUtteranceTextMax = 8 << 20;
constexpr int32_t kErrBadRuleTable = -45;
}

CClientInst::CClientInst(std::shared_ptr<CModuleCache> cache, std::shared_ptr<CEngineTableStore> engines,
                         int32_t slot)
    : m_cache(std::move(cache)), m_engines(std::move(engines)), m_slot(slot) {
    // A slot holding -1 is free; HasRuleTables, load and unload all test for this mark.
    m_ruleTables.fill(-1);
    m_dict = std::make_unique<CUDctClient>();  // throws -32 without a dictionary engine
    m_dictA = m_dict->OpenUDctEngine(kDictEngineCapacity);
    m_dictB = m_dict->OpenUDctEngine(kDictEngineCapacity);
    m_dict->SetEngines(m_dictA, m_dictB);
    // Event names are unique per process: its id is the base.
    const long unique = static_cast<long>(getpid()) * kInstanceSlots + slot;
    // The name stays unique within a process only while slot is below kInstanceSlots.
    m_stopName = "Stop " + std::to_string(unique);
    m_pcmName = "Pcm Data " + std::to_string(unique);
}

// Teardown runs in a fixed order: dictionary engines close while m_dict still exists, loop stages
// close before the core goes, the module returns to the cache after the core is gone, and each
// engine is uninitialised with its handle before it is freed.
CClientInst::~CClientInst() {
    if (m_dict) {
        if (m_dictA > 0) m_dict->CloseUDctEngine(static_cast<int16_t>(m_dictA));
        if (m_dictB > 0) m_dict->CloseUDctEngine(static_cast<int16_t>(m_dictB));
    }
    m_loop.CloseStages();
    m_core.reset();
    if (m_module && m_cache) m_cache->ReleaseEngineModule(2, m_module);
    m_dict.reset();
    if (m_interpreter) m_interpreter->Uninit(m_interpreterHandle);
    m_interpreter.reset();
    if (m_recognizer) m_recognizer->Uninit(m_recognizerHandle);
    m_recognizer.reset();
    if (m_filter) m_filter->Uninit();
    m_filter.reset();
    if (m_utterancePending) TtsInstEndSpeak();
}

int32_t CClientInst::TtsInstInitialize(int32_t id) {
    m_id = id;
    m_settings.Status().SetId(id);
    // The error info is made once: a later call with another id keeps the first CErrorInfo.
    if (!m_error) m_error = std::make_unique<CErrorInfo>(id);
    return 0;
}

CUDctClient* CClientInst::GetDictEngine() { return m_dict.get(); }

int32_t CClientInst::TtsInstInitSpeak(const char* text, int32_t length) {
    CTraceScope scope("CClientInst::TtsInstInitSpeak", m_id);
    // With no core nothing changes, not even a pending utterance.
    if (!m_core) return kErrNoEngine;
    // Drops the previous utterance's text and markers before new ones are made.
    if (m_utterancePending) TtsInstEndSpeak();
    m_control.ClearRequests();
    m_core->SetMrkMode(511);
    {
        // The text object is replaced under the append section, so a concurrent append sees either
        // the old object or the new one.
        std::lock_guard<std::mutex> g(m_appendSection);
        m_text = std::make_unique<CTextInput>(m_core.get(), m_loop.TextType(), m_settings.CmdSymbol());
        m_utterancePending = true;
        m_genBufEnded = false;
    }
    // The append's result is not passed on: the call returns 0 even when this first text is
    // refused.
    TtsInstAppendText(text, length);
    return 0;
}

int32_t CClientInst::TtsInstAppendText(const char* text, int32_t length) {
    std::lock_guard<std::mutex> g(m_appendSection);
    if (!m_text) return kErrInternal;
    if (!text || length < 0) return kErrBadArg;
    // Refused whole: the speech under way goes on as it was.
    if (length > kUtteranceTextMax - m_text->TextLength()) {
        recordError(kErrNoSpace, kErrModuleInstance);
        return kErrNoSpace;
    }
    std::vector<char> translated;
    int32_t translatedLength = 0;
    if (HasRuleTables()) {
        // For 50 bytes of text, the first buffer holds 1060 bytes.
        int32_t capacity = length + kTranslationRoom + 10;
        translated.assign(static_cast<size_t>(capacity), 0);
        TtsInstGetVoiceInfo(&m_voiceInfo);
        TraceOutput("TtsInstAppendText: TtsInstTranslateInputText", kTraceDebug, m_id);
        int32_t r = 0;
        // Each too-short result grows the buffer by 1000 bytes. The retry counter allows at most
        // 1001 calls before the text is taken untranslated.
        for (int32_t retries = 0;; ++retries) {
            int32_t room = static_cast<int32_t>(translated.size());
            // On input, room is the buffer size; the interpreter writes the translated length back
            // into it.
            r = TtsInstTranslateInputText(text, translated.data(), length, &room, &m_voiceInfo, 1);
            if (r == 0) m_translated = true;
            if (r != CTextInterpreter::kDestinationTooShort) {
                translatedLength = room;
                break;
            }
            if (retries == kMaxTranslationRetries) {
                TraceOutput("TtsInstAppendText: the translation never had room, the text goes untranslated",
                            kTraceWarning, m_id);
                break;
            }
            capacity += kTranslationRoom;
            translated.resize(static_cast<size_t>(capacity));
            TraceOutput("TtsInstAppendText:Before TtsInstTranslateInputText(Dst2Short)", kTraceDebug, m_id);
        }
        // If the translation failed, or its length does not fit the buffer, the source text is
        // used instead and the text is marked untranslated.
        if (r < 0 || !m_translated || translatedLength < 0 ||
            translatedLength > static_cast<int32_t>(translated.size())) {
            translated.clear();
            m_translated = false;
        }
    }
    TraceOutput("TtsInstAppendText: Before SetText", kTraceDebug, m_id);
    const int32_t r = translated.empty() ? m_text->SetText(text, length)
                                         : m_text->SetText(translated.data(), translatedLength);
    if (r != 0) {
        recordError(kErrInternal, kErrModuleInstance);
        return kErrInternal;
    }
    // The first accepted text moves the status from no-text to generating.
    if (m_settings.Status().GetStatus() == M_SYSTEM_GENNOTEXT) m_settings.Status().SetStatus(M_SYSTEM_GENBUF);
    return 0;
}

int32_t CClientInst::TtsInstEndSpeak() {
    // The marker hold is taken before the append section, the same order TtsInstExitGenBuf uses.
    CMarkerHold hold(m_control);
    std::lock_guard<std::mutex> g(m_appendSection);
    m_text.reset();
    m_markers.reset();
    m_utterancePending = false;
    return 0;
}

int32_t CClientInst::TtsInstExitGenBuf() {
    CMarkerHold hold(m_control);
    {
        std::lock_guard<std::mutex> g(m_appendSection);
        m_markers.reset();
    }
    TtsInstEndSpeak();
    // Cleared again only by TtsInstInitSpeak.
    m_genBufEnded = true;
    return 0;
}

int32_t CClientInst::TtsInstTranslateInputText(const char* source, char* destination, int32_t length,
                                               int32_t* capacity, const TtsVoiceInfo* voices, int32_t mode) {
    if (!m_interpreter) return CTextInterpreter::kNotTranslated;
    // Without an interpreter this returns kNotTranslated, which the append loop takes as a final
    // result rather than a retry.
    return m_interpreter->Translate(m_interpreterHandle, source, length, destination, capacity, voices, mode);
}

int32_t CClientInst::GetSourceTextPos(int32_t position, int32_t* sourcePosition, int32_t* sourceLength) {
    if (!m_interpreter) return CTextInterpreter::kNotTranslated;
    // Maps a position in the translated text back to the source position and length, so marker
    // records can point into the client's own text.
    return m_interpreter->GetTextIndex(m_interpreterHandle, position, sourcePosition, sourceLength);
}

int32_t CClientInst::TtsInstGetEngine() { return m_engineIndex; }


// The rule tables change only between two appends: an append translates
// through them under the same section.
int32_t CClientInst::TtsInstLoadRuleTable(int32_t* table, const char* path) {
    std::lock_guard<std::mutex> g(m_appendSection);
    // The interpreter is made on the first load. If its Init fails, nothing is kept and the next
    // load tries again.
    if (!m_interpreter) {
        auto ti = std::make_unique<CTextInterpreter>();
        if (const int32_t r = ti->Init(&m_interpreterHandle); r != 0) return r;
        m_interpreter = std::move(ti);
    }
    struct stat st;
    // The path must name an existing regular file.
    if (!path || !*path || stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return kErrNotFound;
    // The engine writes these; the server reads only the table handle.
    char area[1024] = {};
    char byte = 0;
    char out1[1024] = {}, out2[1024] = {}, out3[1024] = {}, out4[1024] = {};
    int32_t handle = 0;
    if (const int32_t r = m_interpreter->LoadTable(m_interpreterHandle, &handle, area, &byte, path, out1, out2, out3,
                                                   out4);
        r != 0)
        return r;
    if (const int32_t r = m_interpreter->SetTableActive(m_interpreterHandle, handle, 1); r != 0) return r;
    // The handle goes into the first free slot. With every slot taken it is loaded and active but
    // not recorded.
    for (int32_t& slot : m_ruleTables)
        if (slot == -1) {
            slot = handle;
            break;
        }
    if (table) *table = handle;
    return 0;
}

int32_t CClientInst::TtsInstUnloadRuleTable(int32_t table) {
    std::lock_guard<std::mutex> g(m_appendSection);
    if (!m_interpreter) return kErrBadRuleTable;
    if (m_interpreter->UnloadTable(m_interpreterHandle, table) != 0) return kErrBadRuleTable;
    // The interpreter unloads first; the slot is cleared only if the handle was recorded, else
    // kErrBadRuleTable is returned.
    for (int32_t& slot : m_ruleTables)
        if (slot == table && table != -1) {
            slot = -1;
            return 0;
        }
    return kErrBadRuleTable;
}

int32_t CClientInst::TtsInstUnloadAllRuleTables() {
    std::lock_guard<std::mutex> g(m_appendSection);
    // The interpreter's result is ignored: every recorded slot is freed regardless.
    for (int32_t& slot : m_ruleTables) {
        if (slot == -1) continue;
        if (m_interpreter) m_interpreter->UnloadTable(m_interpreterHandle, slot);
        slot = -1;
    }
    return 0;
}

// Takes no lock itself; TtsInstAppendText calls it while holding the append section.
bool CClientInst::HasRuleTables() {
    for (int32_t slot : m_ruleTables)
        if (slot != -1) return true;
    return false;
}

// *length is the out buffer's size on entry and the filtered length, without the terminator, on
// success. Filtered "abc" needs *length of at least 4 and leaves it at 3.
int32_t CClientInst::TtsInstFiltInputText(const char* text, char* out, int32_t mode, int32_t* length) {
    if (!text || !out || !length) return kErrInternal;
    // Made on first use and fed in steps: one call at a time.
    std::lock_guard<std::mutex> g(m_optionalLock);
    int32_t r = 0;
    if (!m_filter) {
        m_filter = std::make_unique<CTextFilterEngine>();
        r = m_filter->Init();
    }
    // The input length comes from strlen, so text must be NUL-terminated.
    if (r == 0) r = m_filter->InputBuf(text, static_cast<int32_t>(strlen(text)), mode);
    if (r == 0) {
        int32_t n = 0;
        const char* filtered = m_filter->GetFiltered(&n);
        if (!filtered) {
            r = kErrInternal;
        } else {
            const size_t size = strlen(filtered);
            if (*length < 0 || size + 1 > static_cast<size_t>(*length)) {
                r = kErrNoSpace;
            } else {
                memcpy(out, filtered, size + 1);
                *length = static_cast<int32_t>(size);
                m_filter->Reset();
                return 0;
            }
        }
    }
    // Any failure drops the filter, so the next call starts with a fresh one.
    m_filter->Uninit();
    m_filter.reset();
    return r;
}

int32_t CClientInst::TtsInstGetLanguage(const char* text, int32_t length, int32_t codeFlag, char* name) {
    if (!text || !name || length < 0) return kErrInternal;
    std::lock_guard<std::mutex> g(m_optionalLock);
    if (!m_recognizer) {
        // The recognizer gets a copy of the engine table taken at first use, or an empty table
        // with no store.
        const TtsEngineTable table = m_engines ? m_engines->Copy() : TtsEngineTable{};
        m_recognizer = std::make_unique<CLangRecognizer>();
        m_recognizer->Init(&m_recognizerHandle, &table);
    }
    int32_t code = 0;
    if (const int32_t r = m_recognizer->GetLanguage(m_recognizerHandle, text, length, codeFlag, &code); r != 0)
        return r;
    m_recognizer->CodeToName(code, name);
    return 0;
}
