/*
 * Keeps one client instance's run state: its status with counters used to reject stale status
 * changes, which function numbers each status allows, the speech mode with range checks, two
 * notification tables and the output flags. Status writers go through setLocked under m_lock. Now
 * takes a snapshot {speech, sets} that SetPlayingFor later compares, so a change noted before a
 * newer speech or another status set has no effect. EndSpeech and BeginSpeech open and close the
 * window in which SetPlaying is accepted.
 */
#include "server/inst_state.h"

#include <string>

#include "server/trace.h"

const char* StatusName(int32_t status) {
    switch (status) {
        case M_SYSTEM_IDLE: return "M_SYSTEM_IDLE";
        case M_SYSTEM_SPEAK: return "M_SYSTEM_SPEAK";
        case M_SYSTEM_PAUSE: return "M_SYSTEM_PAUSE";
        case M_SYSTEM_GENERATE: return "M_SYSTEM_GENERATE";
        case M_SYSTEM_GENBUF: return "M_SYSTEM_GENBUF";
        case M_SYSTEM_GENPHON: return "M_SYSTEM_GENPHON";
        case M_SYSTEM_SPEAKEND: return "M_SYSTEM_SPEAKEND";
        case M_SYSTEM_STOPPED: return "M_SYSTEM_STOPPED";
        case M_SYSTEM_STOPEND: return "M_SYSTEM_STOPEND";
        case M_SYSTEM_READYSPEAK: return "M_SYSTEM_READYSPEAK";
        case M_SYSTEM_GENNOTEXT: return "M_SYSTEM_GENNOTEXT";
        default: return "UNKOWN";
    }
}

// The caller must hold m_lock. Every call counts a set, even when the status is unchanged; IDLE
// also starts a new speech count, and READYSPEAK reopens playing.
void CClientInstStatus::setLocked(int32_t status) {
    ++m_sets;
    if (status == M_SYSTEM_IDLE) ++m_speech;
    if (status == M_SYSTEM_READYSPEAK) m_ended = false;
    // The trace line and the store happen only on a real change.
    if (status == m_status) return;
    TraceOutput((std::string("Status set to: ") + StatusName(status)).c_str(), kTraceDebug, m_id);
    m_status = status;
}

void CClientInstStatus::SetStatus(int32_t status) {
    std::lock_guard<std::mutex> g(m_lock);
    setLocked(status);
}

int32_t CClientInstStatus::GetStatus() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_status;
}

CClientInstStatus::Moment CClientInstStatus::Now() const {
    std::lock_guard<std::mutex> g(m_lock);
    return {m_speech, m_sets};
}

void CClientInstStatus::BeginSpeech() {
    std::lock_guard<std::mutex> g(m_lock);
    m_ended = false;
}

// Raising the speech count makes every earlier Moment stale for SetPlayingFor.
void CClientInstStatus::EndSpeech() {
    std::lock_guard<std::mutex> g(m_lock);
    m_ended = true;
    ++m_speech;
}

// Refused after EndSpeech until BeginSpeech or a READYSPEAK status clears m_ended.
bool CClientInstStatus::SetPlaying(int32_t status) {
    std::lock_guard<std::mutex> g(m_lock);
    if (m_ended) return false;
    setLocked(status);
    return true;
}

// Refused after EndSpeech, after a newer speech, or outside SPEAK and PAUSE. Accepted but left
// unchanged when another set came after the snapshot: with a snapshot of {3, 10}, one SetStatus
// raises sets to 11 and this returns true without a change.
bool CClientInstStatus::SetPlayingFor(int32_t status, const Moment& noted) {
    std::lock_guard<std::mutex> g(m_lock);
    if (m_ended || noted.speech != m_speech || (m_status != M_SYSTEM_SPEAK && m_status != M_SYSTEM_PAUSE))
        return false;
    if (noted.sets == m_sets) setLocked(status);
    return true;
}

// Returns 1 when the current status permits the function number, 0 otherwise; each call traces the
// status.
int32_t CClientInstStatus::IsFuncAllowed(int32_t function) const {
    std::lock_guard<std::mutex> g(m_lock);
    TraceOutput((std::string("Current status: ") + StatusName(m_status)).c_str(), kTraceDebug, m_id);
    const int32_t s = m_status;
    auto in = [s](std::initializer_list<int32_t> allowed) {
        for (int32_t a : allowed)
            if (a == s) return 1;
        return 0;
    };
    switch (function) {
        case 2:  // append text
            return in({M_SYSTEM_SPEAK, M_SYSTEM_PAUSE, M_SYSTEM_GENERATE, M_SYSTEM_GENBUF, M_SYSTEM_GENNOTEXT});
        case 7:  // next buffer
            return in({M_SYSTEM_GENERATE, M_SYSTEM_GENBUF, M_SYSTEM_GENNOTEXT});
        case 8: case 9: case 10: case 29: case 30: case 31: case 33: case 37: case 40: case 44: case 78:
            return in({M_SYSTEM_IDLE, M_SYSTEM_GENNOTEXT});
        case 24: case 25: case 39:  // pause, stop at a break
            return in({M_SYSTEM_SPEAK});
        case 26:
            return in({M_SYSTEM_PAUSE});
        case 27:
            return in({M_SYSTEM_PAUSE, M_SYSTEM_SPEAK});
        case 36: case 61:
            return in({M_SYSTEM_IDLE});
        case 38:  // stop
            return in({M_SYSTEM_IDLE, M_SYSTEM_SPEAK, M_SYSTEM_PAUSE, M_SYSTEM_GENERATE, M_SYSTEM_GENBUF,
                       M_SYSTEM_GENNOTEXT});
        // Function numbers not listed are allowed in every status.
        default:
            return 1;
    }
}

// Fields are checked in the order of kOrder and stored one by one. If volume is 5 and speaker is
// 12, volume is kept and -14 is returned, the code whose table text reads "Specified parameter is
// out of range!".
int32_t CSpeechMode::Set(int32_t reset, const TtsSpeechMode& mode) {
    if (reset) m_mode = kDefaults;
    struct Field {
        int32_t TtsSpeechMode::*field;
        int32_t low, high;
    };
    static constexpr Field kOrder[] = {
        {&TtsSpeechMode::volume, 0, 9}, {&TtsSpeechMode::speaker, 1, 9}, {&TtsSpeechMode::speed, 1, 9},
        {&TtsSpeechMode::pitch, 1, 9},  {&TtsSpeechMode::silence, 0, 9}, {&TtsSpeechMode::readMode, 0, 3},
    };
    for (const Field& f : kOrder) {
        const int32_t v = mode.*f.field;
        // -1 leaves that field as it is, or at its default after a reset.
        if (v == -1) continue;
        if (v < f.low || v > f.high) return -14;
        m_mode.*f.field = v;
    }
    return 0;
}

void CSpeechMode::Get(TtsSpeechMode* out) const {
    if (out) *out = m_mode;
}

CNotifyState::CNotifyState() { m_window.markerMask = m_callback.markerMask = 255; }

// Only single bits 0 to 12 map, to kIndex[b]; bit 4 gives 5 and bit 5 gives 4. Any other value
// gives -1.
int32_t CNotifyState::IndexOfBit(uint32_t bit) {
    static constexpr int32_t kIndex[13] = {0, 1, 2, 3, 5, 4, 6, 8, 9, 13, 14, 15, 10};
    for (int32_t b = 0; b < 13; ++b)
        if (bit == (1u << b)) return kIndex[b];
    return -1;
}

// Mask bits above 12 are ignored. In the window table every chosen entry is enabled; in the
// callback table only those given a non-zero value.
int32_t CNotifyState::Set(int32_t mask, int32_t value, int32_t type) {
    if (type != kWindow && type != kCallback) return -14;
    TtsNotifyTable& t = type == kWindow ? m_window : m_callback;
    for (int32_t b = 0; b < 13; ++b) {
        const uint32_t bit = 1u << b;
        if (!(static_cast<uint32_t>(mask) & bit)) continue;
        const int32_t i = IndexOfBit(bit);
        t.value[i] = value;
        t.enabled[i] = type == kWindow || value != 0 ? 1 : 0;
    }
    return 0;
}

void CNotifyState::Get(TtsNotifyTable* window, TtsNotifyTable* callback) const {
    if (window) *window = m_window;
    if (callback) *callback = m_callback;
}

// Bit 0x1 wins over 0x2, and 0x2 over 0x4; with none of them set, the speak type keeps its earlier
// value.
void COutputFlags::Set(int32_t flags) {
    m_flags = flags;
    if (flags & 0x1)
        m_speakType = 1;
    else if (flags & 0x2)
        m_speakType = 2;
    else if (flags & 0x4)
        m_speakType = 4;
}

// 1 when any bit of flag is set in the stored flags.
int32_t COutputFlags::Test(int32_t flag) const { return (m_flags & flag) != 0 ? 1 : 0; }
