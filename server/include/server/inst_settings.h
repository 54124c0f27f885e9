#pragma once
// A speech instance's state and settings: its status, speech mode, rate
// code, command symbol, output device, notification tables and system-mode
// flags. The engine, where a setting reaches it, is handed in: the instance
// owns it.
#include <cstdint>

#include "server/inst_state.h"
#include "server/records.h"

class CCoreObject;

class CInstSettings {
public:
    CClientInstStatus& Status() { return m_status; }
    const CClientInstStatus& Status() const { return m_status; }
    int32_t Freq() const { return m_freq; }
    // A code the engine has already accepted.
    void KeepFreq(int32_t code) { m_freq = code; }
    int32_t Device() const { return m_device; }
    void SetDevice(int32_t device) { m_device = device; }
    int32_t CmdSymbol() const { return m_cmdSymbol; }
    int32_t ClientValue() const { return m_clientValue; }
    void SetClientValue(int32_t value) { m_clientValue = value; }
    int32_t SystemFlags() const { return m_outputFlags.GetFlags(); }
    int32_t SpeakType() const { return m_outputFlags.GetSpeakType(); }
    void GetSpeechMode(TtsSpeechMode* out) const { m_speech.Get(out); }
    void GetNotifyTables(TtsNotifyTable* window, TtsNotifyTable* callback) const { m_notify.Get(window, callback); }

    // 0 or -14 (fields before the bad one stay stored); then handed to the
    // engine when there is one, whose refusal is returned.
    int32_t SetSpeechMode(CCoreObject* core, int32_t reset, const TtsSpeechMode* mode);
    // Read back from the engine and stored: 0, -41 without an engine, or the
    // engine's code.
    int32_t ReadSpeechMode(CCoreObject* core, TtsSpeechMode* mode);
    int32_t ApplySpeechMode(CCoreObject* core);
    // -29 while speaking, -13 for a code other than 7, 8, 10, 11 or 22 or
    // one the engine refuses; without an engine the code is kept unchecked.
    int32_t SetFreq(CCoreObject* core, int32_t id, int32_t code);
    int32_t GetFreq(int32_t* code) const;
    int32_t GetDevice(int32_t* device) const;
    int32_t SetCmdSymbol(int32_t code);
    int32_t EnableNotify(int32_t mask, int32_t window);
    int32_t SetCallback(int32_t mask, int32_t address);
    int32_t SetSystemMode(int32_t flags);
    int32_t CheckSystemMode(int32_t flag) const { return m_outputFlags.Test(flag); }
    int32_t SetRealTextMode(int32_t mode);
    int32_t GetRealTextMode() const { return m_realTextMode; }

private:
    int32_t m_freq = 10;
    int32_t m_cmdSymbol = 27;
    int32_t m_clientValue = 0;
    int32_t m_device = 1;
    int32_t m_realTextMode = 0;
    CClientInstStatus m_status{-1};
    CSpeechMode m_speech;
    CNotifyState m_notify;
    COutputFlags m_outputFlags;
};
