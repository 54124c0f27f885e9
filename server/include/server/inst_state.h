#pragma once
// The small state objects a speech instance owns: its status with the gate
// of allowed application calls, its speech settings, its notification tables
// and its system-mode flags.
#include <cstdint>
#include <mutex>

#include "server/records.h"

// Instance status values.
enum : int32_t {
    M_SYSTEM_IDLE = 0,
    M_SYSTEM_SPEAK = 1,
    M_SYSTEM_PAUSE = 2,
    M_SYSTEM_GENERATE = 3,
    M_SYSTEM_GENBUF = 4,
    M_SYSTEM_GENPHON = 5,
    M_SYSTEM_SPEAKEND = 8,
    M_SYSTEM_STOPPED = 9,
    M_SYSTEM_STOPEND = 10,
    M_SYSTEM_READYSPEAK = 13,
    M_SYSTEM_GENNOTEXT = 16,
};

// The name a status prints as ("UNKOWN" for any other value: clients and
// log readers match that spelling).
const char* StatusName(int32_t status);

class CClientInstStatus {
public:
    explicit CClientInstStatus(int32_t instanceId) : m_id(instanceId) {}
    virtual ~CClientInstStatus() = default;

    // Traces "Status set to: <name>" unless the value is unchanged.
    virtual void SetStatus(int32_t status);
    virtual int32_t GetStatus() const;
    // Whether the application function of that export number may run now:
    // 1 or 0. Traces the current status.
    virtual int32_t IsFuncAllowed(int32_t function) const;

    void SetId(int32_t id) { m_id = id; }

    // Speaking and paused belong to one speech: once its end has been told
    // neither is taken again until the next speech begins. Pause and resume
    // note the speech they began in and take their status only while that
    // speech still plays (a status set to idle begins a new count too).
    // They also note how often the status had been set: the playing client
    // reports its own pause and resume before it answers, and may pause or
    // resume again before that answer comes, so a status set meanwhile is
    // newer than theirs and stays.
    struct Moment {
        uint32_t speech = 0;
        uint64_t sets = 0;
    };
    Moment Now() const;
    void BeginSpeech();
    void EndSpeech();
    // SPEAK or PAUSE set by the playing client: refused after the end.
    bool SetPlaying(int32_t status);
    // SPEAK or PAUSE for the speech noted: refused when it has ended, left
    // as it is when the status was set since.
    bool SetPlayingFor(int32_t status, const Moment& noted);

private:
    void setLocked(int32_t status);

    mutable std::mutex m_lock;
    int32_t m_status = M_SYSTEM_IDLE;
    int32_t m_id;
    uint32_t m_speech = 0;
    uint64_t m_sets = 0;
    bool m_ended = false;
};

class CSpeechMode {
public:
    static constexpr TtsSpeechMode kDefaults{8, 5, 5, 1, 2, 2};

    virtual ~CSpeechMode() = default;
    // A nonzero reset restores the defaults first; -1 keeps a field. Fields
    // are stored in the order volume, speaker, speed, pitch, silence, read
    // mode until the first one out of range (-14).
    virtual int32_t Set(int32_t reset, const TtsSpeechMode& mode);
    virtual void Get(TtsSpeechMode* out) const;

private:
    TtsSpeechMode m_mode = kDefaults;
};

class CNotifyState {
public:
    static constexpr int32_t kWindow = 1;
    static constexpr int32_t kCallback = 2;

    CNotifyState();
    virtual ~CNotifyState() = default;
    // Every bit of the low 13 of the mask sets its entry's value; a window
    // entry is enabled, a callback entry only with a nonzero value. 0, or
    // -14 for another type.
    virtual int32_t Set(int32_t mask, int32_t value, int32_t type);
    virtual void Get(TtsNotifyTable* window, TtsNotifyTable* callback) const;

    // The table index of a mask bit; -1 for a bit outside the map.
    static int32_t IndexOfBit(uint32_t bit);

private:
    TtsNotifyTable m_window{};
    TtsNotifyTable m_callback{};
};

class COutputFlags {
public:
    virtual ~COutputFlags() = default;
    // Stores the word; 0x1, 0x2 or 0x4 (the first present) sets the speak
    // type.
    virtual void Set(int32_t flags);
    // 1 when the flag's bits meet the stored word.
    virtual int32_t Test(int32_t flag) const;
    virtual int32_t GetSpeakType() const { return m_speakType; }
    virtual int32_t GetFlags() const { return m_flags; }

private:
    int32_t m_flags = 256;
    int32_t m_speakType = 1;
};
