#pragma once
// A speech instance's synthesis loop: the engine's stages, text units read
// and opened, chunks of samples for the player and for buffers in their
// sample formats, and the phonetic output. It works on its instance's
// engine, text input and marker list.
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "server/named_semaphore.h"
#include "server/stage_turns.h"
#include "server/synth_state.h"

class CClientInst;

class CSynthLoop {
public:
    explicit CSynthLoop(CClientInst& inst);
    CSynthLoop(const CSynthLoop&) = delete;
    CSynthLoop& operator=(const CSynthLoop&) = delete;

    // The engine stages go before the engine does.
    void CloseStages();
    CSynthState& State() { return m_synth; }
    const CSynthState& State() const { return m_synth; }
    int32_t TextType() const { return m_textType; }

    // Stage n: 1 text, 2 linguistic, 3 prosody, 4 synthesis. Taking one
    // waits without limit; 0, or -32 recorded when the wait fails. After 3
    // and 4 the shared engine is set to the instance's rate.
    int32_t TakeStage(int32_t stage);
    void ReleaseStage(int32_t stage);
    // Returns 0 for a new unit, 8 when the preprocessor changes, -12 when the
    // language changes and -11 at the end of the text.
    int32_t GetTextUnit();
    // One engine call for PCM under the synthesis stage, which is given back
    // before the answer: 0 with *count samples, or the stage's or the
    // engine's code. The unit's records are refreshed and stored under the
    // same stage (the engine's marker calls keep its stage rules); when the
    // unit has ended (no samples), `ended` runs first.
    int32_t EngineChunk(int32_t wanted, int16_t* buffer, int32_t* count, const std::function<void()>& ended = {});
    // The unit's records as the engine has stamped them so far, into the list.
    void StoreRecords(bool firstTime);

    int32_t TtsInstGenPcmBuf(int32_t length, int32_t textType, int32_t wanted, int16_t* buffer,
                             int32_t* unitLength, int32_t resumeKind);
    int32_t TtsInstGenNextPcmBuf(int32_t wanted, int16_t* buffer, int32_t* value, int32_t* lastChunk);
    int32_t TtsInstSetSpeakInput(int32_t device, const char* text, int32_t length, int32_t textType);
    int32_t TtsInstGetPcmData(int32_t wanted, int16_t* elements, int32_t* count, int32_t width, int32_t type);
    int32_t TtsInstGetNextPcmData(int32_t wanted, int16_t* elements, int32_t* count, int32_t* lastChunk,
                                  int32_t width, int32_t type);
    // The output in bytes, or in elements of a reply that carry one byte each
    // (written in place, no copy between the two).
    int32_t TtsGenPcmBuf(const char* text, int32_t length, int32_t format, int32_t textType, int32_t capacity,
                         uint8_t* bytes, int32_t* outLength, int32_t* textPos, int32_t* lastChunk);
    int32_t TtsGenPcmBuf(const char* text, int32_t length, int32_t format, int32_t textType, int32_t capacity,
                         int16_t* elements, int32_t* outLength, int32_t* textPos, int32_t* lastChunk);
    int32_t TtsGenNextPcmBuf(int32_t capacity, uint8_t* bytes, int32_t format, int32_t* outLength,
                             int32_t* lastChunk);
    int32_t TtsGenNextPcmBuf(int32_t capacity, int16_t* elements, int32_t format, int32_t* outLength,
                             int32_t* lastChunk);
    int32_t GetSampleFormat();
    int32_t EndOfGeneration();
    void SetGenerating(bool on) { m_generating = on; }
    bool Generating() const { return m_generating; }

    // ---- phonetic output (client_phon.cpp) ----
    int32_t TtsInstGenPhonString(const char* text, int32_t length, int32_t textType, char* out, int32_t mode,
                                 int32_t* capacity);
    int32_t GenPhonUnit(char* out, int32_t* written, int32_t* remaining, int32_t mode);
    int32_t PrepareSpeakPhonString(int32_t device, int32_t textType, int32_t length, const char* text);
    int32_t TtsInstSpeakPhonString();
    int32_t GenPhonPcm(const char* text);
    int32_t TtsInstGetPhonPcmData(int32_t wanted, int16_t* buffer);
    int32_t GenPhonPcmFile(int32_t textType, int32_t length, const char* text, const char* fileName,
                           int32_t fileFormat, int32_t wave);
    int32_t OnPhonPcmError();

private:
    int32_t readUnit();
    int32_t openUnit(bool first, const char* traceText);
    void reportRefusal();
    int32_t endOfSpeech(int32_t end);
    // At the end of the text: what a long utterance left behind goes back.
    void releaseAfterText();
    int32_t passOver();
    // The phonetic unit's records as the engine has stamped them so far,
    // into the list.
    void storePhonRecords(bool opening);
    int32_t notifyEndOfText();
    void genBufCleanUp();
    template <class Out>
    int32_t genPcmBuf(const char* text, int32_t length, int32_t format, int32_t textType, int32_t capacity,
                      Out* bytes, int32_t* outLength, int32_t* textPos, int32_t* lastChunk);
    template <class Out>
    int32_t genNextPcmBuf(int32_t capacity, Out* bytes, int32_t format, int32_t* outLength, int32_t* lastChunk);

    CClientInst& m_inst;
    std::array<std::unique_ptr<CNamedSemaphore>, 4> m_stages;
    CStageTurns& m_synthTurns;
    CSynthState m_synth;
    int32_t m_releasedAt = 0;  // the text input's read position at the last release
    // Where a transcription puts each unit before it is copied out.
    std::unique_ptr<char[]> m_phonRoom;
    // Set by the procedures while they generate; polled by other calls.
    std::atomic<bool> m_generating{false};
    int32_t m_textType = 0;
};
