#pragma once
// A client's speech instance: the engine proxy with the selected language,
// context and voice, the utterance, user dictionaries, optional engines and
// last error. It holds its settings (inst_settings.h), its synthesis loop
// (synth_loop.h) and its markers with the stop, pause and resume control
// (marker_control.h), and hands their calls on.
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>

#include "lce/udict_client.h"
#include "platform/sync.h"
#include "server/config.h"
#include "server/engine_module.h"
#include "server/error_info.h"
#include "server/inst_settings.h"
#include "server/marker_control.h"
#include "server/marker_list.h"
#include "server/optional_engines.h"
#include "server/records.h"
#include "server/synth_loop.h"
#include "server/text_input.h"

class CModuleCache;
struct CEngineTableStore;
struct TtsServMrkRecord;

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

    // ---- status and settings ----
    virtual int32_t TtsInstGetStatus();
    virtual void SetStatus(int32_t status);
    // 1 when the application function may run in the current status, else 0.
    virtual int32_t TtsInstVerifyFunc(int32_t function);
    // 0 or -14 (fields before the bad one stay stored); then handed to the
    // engine when one is selected, whose refusal is returned.
    virtual int32_t TtsInstSetSpeechMode(int32_t reset, const TtsSpeechMode* mode);
    // Read back from the engine and stored: 0, -41 without an engine, or the
    // engine's code.
    virtual int32_t TtsInstGetSpeechMode(TtsSpeechMode* mode);
    virtual int32_t ApplySpeechMode();
    // -29 while speaking, -13 for a code other than 7, 8, 10, 11 or 22 or
    // one the engine refuses; without an engine the code is kept unchecked.
    virtual int32_t TtsInstSetFreq(int32_t code);
    virtual int32_t TtsInstGetFreq(int32_t* code);
    virtual int32_t TtsInstGetDevice(int32_t* device);
    virtual int32_t TtsInstSetCmdSymbol(int32_t code);
    virtual int32_t TtsInstGetLastErrMsg(TtsErrInfo* out);
    virtual int32_t TtsInstGetAppInfo(TtsAppInfo* out);
    virtual int32_t TtsInstEnableNotify(int32_t mask, int32_t window);
    virtual int32_t TtsInstSetCallback(int32_t mask, int32_t address);
    virtual int32_t TtsInstGetAboutText(char* text);
    virtual int32_t SupportsPhonString();
    virtual int32_t TtsInstSetSystemMode(int32_t flags);
    virtual int32_t TtsInstCheckSystemMode(int32_t flag);
    virtual int32_t TtsInstSetRealTextMode(int32_t mode);
    virtual int32_t TtsInstGetRealTextMode();
    // -2222 reads the engine's voice mode into *mode, -1111 writes it; -14
    // for another value; -41 without an engine.
    virtual int32_t TtsInstVoiceMode(int32_t value, TtsVoiceMode* mode);
    virtual int32_t TtsInstGetVisual(int16_t phoneme, int16_t* mouth);

    // ---- the utterance ----
    // Ends a pending utterance, starts a new text input on the engine and
    // appends the text: 0, or -41 without an engine.
    virtual int32_t TtsInstInitSpeak(const char* text, int32_t length);
    // Appends to the utterance, translated through the rule tables when some
    // are loaded: 0, -32 before TtsInstInitSpeak, -14 without a text.
    virtual int32_t TtsInstAppendText(const char* text, int32_t length);
    virtual int32_t TtsInstEndSpeak();
    // Ends a buffer generation: the marker list and the utterance go.
    virtual int32_t TtsInstExitGenBuf();
    // The interpreter's translation; -215 without the interpreter.
    virtual int32_t TtsInstTranslateInputText(const char* source, char* destination, int32_t length,
                                              int32_t* capacity, const TtsVoiceInfo* voices, int32_t mode);
    virtual int32_t GetSourceTextPos(int32_t position, int32_t* sourcePosition, int32_t* sourceLength);
    CTextInput* TextInput() { return m_text.get(); }
    CMarkerList* MarkerList() { return m_markers.get(); }
    bool TextTranslated() const { return m_translated; }
    bool GenBufEnded() const { return m_genBufEnded; }

    // ---- sections ----
    // The instance section is held across a client's whole speak call and
    // may be left by another thread (the context rundown).
    virtual void EnterSection();
    // False when another holder kept it for the whole wait, when the
    // instance was closed, or when giveUp() says so (asked again at every
    // WakeSectionWaiters): a call that waits gives up rather than hold its
    // server slot for good.
    bool EnterSectionWithin(std::chrono::milliseconds wait, const std::function<bool()>& giveUp = {});
    void WakeSectionWaiters();
    // The instance goes: every caller waiting for the section gives up, and
    // no one enters it again.
    void CloseSection();
    virtual void LeaveSection();
    virtual void EnterAppendSection();
    virtual void LeaveCriticalSection();
    bool SectionHeld() const { return m_sectionHeld; }
    // Held for the whole of one call that generates or reads the utterance,
    // and of one call that replaces what a generation reads (engine, voice,
    // context, frequency): never the two at once. Never held across calls.
    std::timed_mutex& WorkLock() { return m_work; }
    // Held by a call that reads the engine outside a generation (the
    // conversions, information and settings): the engine it found stays
    // until it returns, even when another thread selects a new one.
    std::shared_lock<std::shared_mutex> ShareCore() { return std::shared_lock<std::shared_mutex>(m_coreLock); }

    // ---- user dictionaries (the client's identifiers) ----
    virtual int32_t TtsInstLoadUsrDict(int32_t* handle, const char* path, int32_t kind);
    virtual int32_t TtsInstUnloadUsrDict(int32_t handle);
    virtual int32_t TtsInstEnableUsrDict(int32_t handle, int32_t on);
    virtual int32_t TtsInstSaveUsrDict(int32_t handle, const char* path);
    // Words hold at most 40 characters, transcriptions 1024 (else -35).
    virtual int32_t TtsInstAddUsrDictEntry(int32_t handle, const char* word, const char* transcription);
    virtual int32_t TtsInstUpdateUsrDictEntry(int32_t handle, int32_t entry, const char* word,
                                              const char* transcription);
    virtual int32_t TtsInstDeleteUsrDictEntry(int32_t handle, int32_t entry, const char* word);
    // word: 41 bytes (the input word for entry -1), transcription: 1024.
    virtual int32_t TtsInstGetUsrDictEntry(int32_t handle, int32_t entry, char* word, char* transcription);
    virtual int32_t TtsInstGetUsrDictInfo(int32_t handle, TtsUsrDictInfo* info);
    virtual int32_t TtsInstGetUsrDictList(TtsUsrDictList* list);
    // The client code of a dictionary engine code, recorded unless 0.
    virtual int32_t MapDictEngineError(int32_t code);

    // ---- conversions through the engine; -41 without one ----
    virtual int32_t TtsInstConvHT2HTP(const char* text, int32_t* length, char* result, int32_t* resultLength,
                                      int32_t flag);
    // ipa holds `maximum` code points; the engine gets one more for its end.
    virtual int32_t TtsInstHTP2IPA(const char* htp, int16_t* ipa, int32_t maximum, int32_t* count);
    virtual int32_t TtsInstIPA2HTP(const int16_t* ipa, char* htp, int32_t maximum, int32_t* length);
    virtual int32_t TtsInstConvEscCmd(int32_t a, int32_t b, int32_t c);
    virtual int32_t TtsInstConvertUnicode(const char16_t* text, int32_t length, char* out, int32_t mode,
                                          lce::TtsSegMap* map);
    virtual int32_t TtsInstConvertTtsCode(const char* text, int32_t length, char16_t* out, int32_t mode,
                                          lce::TtsSegMap* map);
    virtual int32_t TtsInstGetIPASymbol(lce::TtsIpaSymbols* summary, int16_t* ipa, char* texts);
    virtual int32_t TtsInstGenG2PStr(int32_t mode, int32_t sevenBit, char* out, int32_t* length);

    // ---- engine, context and voice ----
    // 0, -28 (bad index), -32 (no table, module, context or voice row), -25
    // (no engine instance) or the engine's code; a failure keeps the engine
    // selected before.
    virtual int32_t SelectEngine(int32_t index, int32_t flag);
    // The voice font paths of the engine's language into the pass info: 0 or
    // -40.
    virtual int32_t BuildVoiceList(int32_t index, TtsPassInfo* info);
    virtual int32_t TtsInstSelectCtxModeEx(int32_t context);
    // A nonzero low byte of the flag selects without storing the voice.
    virtual int32_t TtsInstSelectVoice(int32_t voice, int32_t flag);
    // The list index (variants counted) of a listed voice number.
    virtual int32_t MapVoiceId(int32_t number, int32_t* index);
    // The record of the current voice that offers the frequency code.
    virtual int32_t FindVoiceForFreq(int32_t code, int32_t* index);
    // The n-th voice of a class (1 male, 2 female, 4 child, 8 baby); -1 none.
    virtual int32_t SelectVoiceByGender(int32_t voiceClass, int32_t n);
    // Moves to the first engine of the language, keeping the context's short
    // name when the new engine offers it; the engine count when none has it.
    virtual int32_t ChangeLanguage(const char* language);
    virtual int32_t TtsInstGetVoiceInfo(TtsVoiceInfo* info);
    virtual int32_t TtsInstGetCurrentVoiceInfo(TtsVoiceEntry* voice);
    // The class identifier of the current voice into 256 bytes.
    virtual int32_t TtsInstGetCurrentVoiceUuid(char* uuid);
    virtual int32_t TtsInstGetCtxModeInfo(int32_t engine, void* info);
    virtual int32_t TtsInstGetCtxModeInfoEx(int32_t engine, TtsCtxModeInfo* info);
    virtual int32_t TtsInstGetCurrentCtxModeInfo(TtsCtxModeEntry* entry);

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

    // ---- synthesis loop and PCM output (synth_loop.h) ----
    int32_t TakeStage(int32_t stage) { return m_loop.TakeStage(stage); }
    void ReleaseStage(int32_t stage) { m_loop.ReleaseStage(stage); }
    int32_t GetTextUnit() { return m_loop.GetTextUnit(); }
    // First chunk of an utterance: samples, -21 (no unit left), -32, -700
    // (a unit without PCM: go on with the next) or the engine's code.
    // resumeKind: the pending resume's unit kind (player) or -1 (buffers).
    int32_t TtsInstGenPcmBuf(int32_t length, int32_t textType, int32_t wanted, int16_t* buffer, int32_t* unitLength,
                             int32_t resumeKind) {
        return m_loop.TtsInstGenPcmBuf(length, textType, wanted, buffer, unitLength, resumeKind);
    }
    // Following chunks: samples, -100 (end of data), -32, -700 or the
    // engine's code. *lastChunk becomes 7777 after a unit's last samples.
    int32_t TtsInstGenNextPcmBuf(int32_t wanted, int16_t* buffer, int32_t* value, int32_t* lastChunk) {
        return m_loop.TtsInstGenNextPcmBuf(wanted, buffer, value, lastChunk);
    }
    int32_t TtsInstSetSpeakInput(int32_t device, const char* text, int32_t length, int32_t textType) {
        return m_loop.TtsInstSetSpeakInput(device, text, length, textType);
    }
    // Player path: the samples as 16-bit elements (width 2) or one 8-bit,
    // A-law (type 6) or mu-law (type 7) code per element.
    int32_t TtsInstGetPcmData(int32_t wanted, int16_t* elements, int32_t* count, int32_t width, int32_t type) {
        return m_loop.TtsInstGetPcmData(wanted, elements, count, width, type);
    }
    int32_t TtsInstGetNextPcmData(int32_t wanted, int16_t* elements, int32_t* count, int32_t* lastChunk,
                                  int32_t width, int32_t type) {
        return m_loop.TtsInstGetNextPcmData(wanted, elements, count, lastChunk, width, type);
    }
    // Buffer path: `bytes` holds capacity bytes of sample format 0..5, as
    // bytes (uint8_t) or as reply elements of one byte each (int16_t).
    template <class Out>
    int32_t TtsGenPcmBuf(const char* text, int32_t length, int32_t format, int32_t textType, int32_t capacity,
                         Out* bytes, int32_t* outLength, int32_t* textPos, int32_t* lastChunk) {
        return m_loop.TtsGenPcmBuf(text, length, format, textType, capacity, bytes, outLength, textPos, lastChunk);
    }
    template <class Out>
    int32_t TtsGenNextPcmBuf(int32_t capacity, Out* bytes, int32_t format, int32_t* outLength, int32_t* lastChunk) {
        return m_loop.TtsGenNextPcmBuf(capacity, bytes, format, outLength, lastChunk);
    }
    int32_t GetSampleFormat() { return m_loop.GetSampleFormat(); }
    // What a call after the end of the generation answers: -100, or -23
    // while the utterance had a unit the engine refused.
    int32_t EndOfGeneration() { return m_loop.EndOfGeneration(); }
    void SetGenerating(bool on) { m_loop.SetGenerating(on); }
    bool Generating() const { return m_loop.Generating(); }
    void RequestStop(bool on) { m_loop.State().stopRequested = on; }
    bool StopRequested() const { return m_loop.State().stopRequested; }

    // ---- markers, stop, pause and resume (marker_control.h) ----
    void ConvertChunkRecord(TtsServMrkRecord* out, int32_t index, int32_t divisor) {
        m_control.ConvertChunkRecord(out, index, divisor);
    }
    void ConvertPlayerRecord(TtsServMrkRecord* out, int32_t index) { m_control.ConvertPlayerRecord(out, index); }
    void ConvertPendingRecord(TtsServMrkRecord* out, int32_t index) { m_control.ConvertPendingRecord(out, index); }
    int32_t TakePendingRecords(TtsServMrkRecord* out, int32_t capacity, int32_t* pcmBase) {
        return m_control.TakePendingRecords(out, capacity, pcmBase);
    }
    void UpdateMrkCount() { m_control.UpdateMrkCount(); }
    int32_t GetMrkCount() { return m_control.GetMrkCount(); }
    void ResetMrkCount() { m_control.ResetMrkCount(); }
    void CollectMrkItems(int32_t count) { m_control.CollectMrkItems(count); }
    int32_t GetChunkRecordCount() { return m_control.GetChunkRecordCount(); }
    int32_t GetMrkPcmBase() const { return m_loop.State().mrkPcmBase; }
    int32_t GetPcmPos() const { return m_loop.State().unitStart; }
    bool GetLastMrkBlock() const { return m_loop.State().lastMrkBlock; }
    void ClearLastMrkBlock() { m_loop.State().lastMrkBlock = false; }
    int32_t StopSpeechEx(int32_t unitKind, int32_t count) { return m_control.StopSpeechEx(unitKind, count); }
    int32_t PauseSpeechEx(int32_t unitKind, int32_t count) { return m_control.PauseSpeechEx(unitKind, count); }
    int32_t TtsInstResumeSpeech() { return m_control.TtsInstResumeSpeech(); }
    int32_t ResumeSpeechEx(int32_t type, int32_t unitKind, int32_t count) {
        return m_control.ResumeSpeechEx(type, unitKind, count);
    }
    int32_t IsJumpControlOn() { return m_control.IsJumpControlOn(); }
    int32_t FindBookmark(int32_t textPos) { return m_control.FindBookmark(textPos); }
    int32_t GenAllUnitPcm() { return m_control.GenAllUnitPcm(); }
    int32_t SkipPcmData(int32_t samples) { return m_control.SkipPcmData(samples); }
    const CBreakRequest& BreakRequest() const { return m_loop.State().breakRequest; }
    const CResumeRequest& ResumeRequest() const { return m_loop.State().resume; }

    // ---- phonetic output (synth_loop.h) ----
    int32_t TtsInstGenPhonString(const char* text, int32_t length, int32_t textType, char* out, int32_t mode,
                                 int32_t* capacity) {
        return m_loop.TtsInstGenPhonString(text, length, textType, out, mode, capacity);
    }
    int32_t GenPhonUnit(char* out, int32_t* written, int32_t* remaining, int32_t mode) {
        return m_loop.GenPhonUnit(out, written, remaining, mode);
    }
    int32_t PrepareSpeakPhonString(int32_t device, int32_t textType, int32_t length, const char* text) {
        return m_loop.PrepareSpeakPhonString(device, textType, length, text);
    }
    int32_t TtsInstSpeakPhonString() { return m_loop.TtsInstSpeakPhonString(); }
    int32_t GenPhonPcm(const char* text) { return m_loop.GenPhonPcm(text); }
    int32_t TtsInstGetPhonPcmData(int32_t wanted, int16_t* buffer) { return m_loop.TtsInstGetPhonPcmData(wanted, buffer); }
    int32_t GenPhonPcmFile(int32_t textType, int32_t length, const char* text, const char* fileName,
                           int32_t fileFormat, int32_t wave) {
        return m_loop.GenPhonPcmFile(textType, length, text, fileName, fileFormat, wave);
    }
    int32_t OnPhonPcmError() { return m_loop.OnPhonPcmError(); }

    int32_t Id() const { return m_id; }
    void SetClientValue(int32_t value) { m_settings.SetClientValue(value); }
    void SetDevice(int32_t device) { m_settings.SetDevice(device); }
    int32_t Context() const { return m_context; }
    int32_t Voice() const { return m_voiceId; }
    const char* Language() const { return m_language; }
    CCoreObject* Core() { return m_core.get(); }
    int32_t CmdSymbol() const { return m_settings.CmdSymbol(); }
    int32_t SpeakType() const { return m_settings.SpeakType(); }
    CClientInstStatus& StatusGuard() { return m_settings.Status(); }
    void GetNotifyTables(TtsNotifyTable* window, TtsNotifyTable* callback) const {
        m_settings.GetNotifyTables(window, callback);
    }
    plat::Event& StopEvent() { return m_stopEvent; }
    plat::Event& PcmEvent() { return m_pcmEvent; }
    // The client resets the PCM-generation event around its own generation
    // loops; the flag says so while it is reset.
    void SetPcmGenEvent() {
        m_pcmEventReset = false;
        m_pcmEvent.set();
    }
    void ResetPcmGenEvent() {
        m_pcmEvent.reset();
        m_pcmEventReset = true;
    }
    bool PcmGenEventReset() const { return m_pcmEventReset; }
    int32_t DictEngineA() const { return m_dictA; }
    int32_t DictEngineB() const { return m_dictB; }
    CErrorInfo* ErrorInfo() { return m_error.get(); }
    // The cause of the failure with this code that the call just met, to
    // record in place of the code's own text; "" when there is none. It is
    // given out once.
    std::string TakeFailureCause(int32_t code);
    const std::string& StopEventName() const { return m_stopName; }
    const std::string& PcmEventName() const { return m_pcmName; }

private:
    friend class CSynthLoop;
    friend class CMarkerControl;

    void recordError(int32_t code, const char* module);
    int32_t dictFailure(int32_t code);
    // Sets the stored frequency code on the engine, else the first of 11, 8
    // and 22 it accepts.
    void applyFreq();
    // The engine's language and version; false for a bad index or no table.
    bool engineRecord(int32_t index, TtsEngineRecord* out);
    // The first voice record of the selected engine's row (null for an empty
    // row) and the selected voice's record; the list holds them. 0, -14 (no
    // engine, or one refused by version) or -32.
    int32_t voiceRow(std::shared_ptr<const VoiceLanguageList>* list, const CVoiceInfoReader** first);
    int32_t currentVoice(std::shared_ptr<const VoiceLanguageList>* list, const CVoiceInfoReader** voice);

    std::shared_ptr<CModuleCache> m_cache;
    std::shared_ptr<CEngineTableStore> m_engines;
    int32_t m_slot;
    int32_t m_id = -1;
    std::array<int32_t, kRuleTableSlots> m_ruleTables;
    std::unique_ptr<CUDctClient> m_dict;
    int32_t m_dictA = 0;
    int32_t m_dictB = 0;
    CEngineModule* m_module = nullptr;
    std::unique_ptr<CCoreObject> m_core;
    int32_t m_engineIndex = 0;
    int32_t m_voiceId = 1;
    int32_t m_context = 0;
    char m_language[40] = {};
    std::string m_engineVersion;
    TtsCtxModeEntry m_ctxEntry{};
    TtsCtxModeInfo m_ctxInfo{};
    TtsVoiceInfo m_voiceInfo{};
    std::unique_ptr<CTextInput> m_text;
    std::unique_ptr<CMarkerList> m_markers;
    bool m_utterancePending = false;
    bool m_translated = false;
    bool m_genBufEnded = false;
    std::mutex m_sectionLock;
    std::condition_variable m_sectionCv;
    bool m_sectionTaken = false;   // under m_sectionLock
    bool m_sectionClosed = false;  // under m_sectionLock
    std::atomic<bool> m_sectionHeld{false};  // read by the thread that may leave it
    std::mutex m_appendSection;
    std::timed_mutex m_work;
    std::shared_mutex m_coreLock;  // exclusive only while the engine is replaced
    std::mutex m_optionalLock;     // the text filter and the language recognizer
    std::unique_ptr<CErrorInfo> m_error;
    int32_t m_causeCode = 0;  // with m_cause: see TakeFailureCause
    std::string m_cause;
    std::unique_ptr<CTextInterpreter> m_interpreter;
    int32_t m_interpreterHandle = 0;
    std::unique_ptr<CLangRecognizer> m_recognizer;
    int32_t m_recognizerHandle = 0;
    std::unique_ptr<CTextFilterEngine> m_filter;
    std::string m_stopName, m_pcmName;
    plat::Event m_stopEvent{true};
    plat::Event m_pcmEvent{true};
    std::atomic<bool> m_pcmEventReset{false};
    CInstSettings m_settings;
    CSynthLoop m_loop{*this};
    CMarkerControl m_control{*this, m_loop.State()};
};
