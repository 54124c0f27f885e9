// Phonetic output of a speech instance: the transcription of a text, and
// speaking a phonetic string.
#include "server/synth_loop.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "server/client_inst.h"
#include "server/trace.h"

namespace {
constexpr int32_t kErrNoMemory = -4;
constexpr int32_t kErrNoEngineHere = -12;
constexpr int32_t kErrBadArg = -14;
constexpr int32_t kErrNoText = -21;
constexpr int32_t kErrBusy = -29;
constexpr int32_t kErrInternal = -32;
constexpr int32_t kErrNotTranscribed = -23;
constexpr int32_t kEndOfData = -100;
constexpr int32_t kPhonSpare = 2000;
constexpr int32_t kErrNoRoom = -38;
// Room for one unit's transcription in every form: a unit holds at most
// 1280 positions, and all its tracks take some tens of bytes a position.
constexpr int32_t kUnitTranscriptionRoom = 256 * 1024;
}  // namespace

int32_t CSynthLoop::TtsInstGenPhonString(const char* text, int32_t length, int32_t textType, char* out,
                                          int32_t mode, int32_t* capacity) {
    CTraceScope scope("CClientInst::TtsInstGenPhonString", m_inst.m_id);
    if (m_inst.m_settings.Status().GetStatus() != M_SYSTEM_IDLE) return kErrBusy;
    if (!out || !capacity || *capacity < 0) return kErrBadArg;
    m_inst.m_settings.Status().SetStatus(M_SYSTEM_GENPHON);
    m_textType = textType;
    // The units' room lasts one transcription: an idle instance holds none.
    struct RoomRelease {
        std::unique_ptr<char[]>& room;
        ~RoomRelease() { room.reset(); }
    } release{m_phonRoom};
    auto fail = [&](int32_t code) {
        m_inst.m_settings.Status().SetStatus(M_SYSTEM_IDLE);
        m_inst.TtsInstEndSpeak();
        if (m_inst.m_core) m_inst.m_core->SetMrkMode(511);
        return code;
    };
    if (m_inst.TtsInstInitSpeak(text, length) != 0) return fail(kErrNoEngineHere);
    m_inst.m_core->SetMrkMode(0);
    int32_t written = 0, remaining = *capacity;
    int32_t r = GenPhonUnit(out, &written, &remaining, mode);
    if (r != 0) return fail(r);
    while ((r = GenPhonUnit(out, &written, &remaining, mode)) == 0) {
    }
    if (r == kErrNoRoom) {
        // Read to the end unkept: an engine left inside its text refuses the
        // next transcription of this instance, the caller's retry with more
        // room included.
        int32_t rest = 0, unbounded = 0;
        while (GenPhonUnit(nullptr, &rest, &unbounded, mode) == 0) {
        }
    }
    // The end of the text ends the transcription; anything else failed it.
    if (r != kEndOfData) return fail(r);
    m_inst.TtsInstEndSpeak();
    *capacity = written;
    m_inst.m_settings.Status().SetStatus(M_SYSTEM_IDLE);
    m_inst.m_core->SetMrkMode(511);
    return 0;
}

int32_t CSynthLoop::GenPhonUnit(char* out, int32_t* written, int32_t* remaining, int32_t mode) {
    if (TakeStage(1) != 0) return kErrInternal;
    const int32_t r = GetTextUnit();
    ReleaseStage(1);
    // A change of preprocessor or language reads on, as the synthesis loop
    // does, so a tag inside the text does not cut the transcription short.
    if (r == CTextInput::kPpChanged || r == CTextInput::kLanguageTag) return 0;
    if (r != CTextInput::kUnitReady) return *written > 0 ? kEndOfData : kErrNoText;
    // Transcribed aside first: a unit that does not fit is told as such
    // (-38), never cut, and never mistaken for a refusal of the engine. The
    // room is taken once per transcription and never cleared: the engine
    // says how much of it it wrote.
    if (!m_phonRoom) m_phonRoom.reset(new (std::nothrow) char[kUnitTranscriptionRoom]);
    if (!m_phonRoom) return kErrNoMemory;
    if (TakeStage(2) != 0) return kErrInternal;
    int32_t n = kUnitTranscriptionRoom;
    const int32_t g = m_inst.m_core->LpGenG2PStr(mode, 1, m_phonRoom.get(), &n);
    ReleaseStage(2);
    if (g != 0) {
        // The engine could not transcribe the unit: the call fails with the
        // code that says so, and the trace names the unit.
        char line[128];
        snprintf(line, sizeof line, "The engine refused the text unit at %d (%d characters, code %d): no phonetic string",
                 m_inst.m_text->GetUnitStart(), m_inst.m_text->GetUnitLength(), g);
        TraceOutput(line, kTraceMajor, m_inst.m_id);
        return kErrNotTranscribed;
    }
    n = std::clamp(n, 0, kUnitTranscriptionRoom);
    if (!out) return 0;  // read past a unit that did not fit
    if (n > *remaining) return kErrNoRoom;
    std::copy_n(m_phonRoom.get(), n, out + *written);
    *written += n;
    *remaining -= n;
    return 0;
}

int32_t CSynthLoop::PrepareSpeakPhonString(int32_t device, int32_t textType, int32_t length, const char* text) {
    CTraceScope scope("CClientInst::PrepareSpeakPhonString", m_inst.m_id);
    CMarkerHold hold(m_inst.m_control);
    if (m_inst.m_settings.Status().GetStatus() != M_SYSTEM_IDLE) return kErrBusy;
    if (!text || length < 0) return kErrBadArg;
    m_textType = textType;
    if (m_inst.TtsInstInitSpeak(text, length) != 0 || !m_inst.m_core) return kErrInternal;
    m_synth.phonMode = true;
    m_synth.phonReadPos = 0;
    m_inst.m_settings.SetDevice(device);
    try {
        m_synth.phonString.assign(static_cast<size_t>(length) + kPhonSpare, 0);
    } catch (const std::bad_alloc&) {
        m_synth.phonString.clear();
        return kErrNoMemory;
    }
    std::copy_n(text, length, m_synth.phonString.data());
    m_synth.phonLength = length;
    m_synth.phonPcmBytes = 0;
    m_synth.mrkPcmBase = 0;
    {
        std::lock_guard<std::mutex> g(m_inst.m_appendSection);
        m_inst.m_markers = std::make_unique<CMarkerList>();
    }
    m_inst.m_control.ClearRequests();
    m_inst.m_settings.Status().SetStatus(M_SYSTEM_READYSPEAK);
    return 0;
}

int32_t CSynthLoop::TtsInstSpeakPhonString() {
    if (m_synth.phonString.empty()) return kErrNoText;
    return GenPhonPcm(m_synth.phonString.data());
}

int32_t CSynthLoop::GenPhonPcm(const char* text) {
    CTraceScope scope("CClientInst::GenPhonPcm", m_inst.m_id);
    CMarkerHold hold(m_inst.m_control);
    if (!text || !m_inst.m_core || !m_inst.m_markers || m_synth.phonReadPos >= m_synth.phonLength) return kErrNoText;
    if (TakeStage(2) != 0) return kErrInternal;
    const int32_t left = m_synth.phonLength - m_synth.phonReadPos;
    int32_t consumed = left;
    const int32_t r = m_inst.m_core->SpeakPhonetic(text + m_synth.phonReadPos, &consumed);
    ReleaseStage(2);
    if (r < 0) return kErrNoText;
    // Always forward, never past the string.
    m_synth.phonReadPos += std::clamp(consumed, 1, left);
    if (TakeStage(3) != 0) return kErrInternal;
    const int32_t p = m_inst.m_core->ProsodyHndl();
    ReleaseStage(3);
    if (p != 0) return p;
    storePhonRecords(true);
    return 0;
}

int32_t CSynthLoop::TtsInstGetPhonPcmData(int32_t wanted, int16_t* buffer) {
    CMarkerHold hold(m_inst.m_control);
    if (!buffer || !m_inst.m_core || !m_inst.m_markers) return kErrInternal;
    wanted = std::max(wanted, 0);
    int32_t planned = 0;
    if (m_inst.m_markers->PlanChunk(m_inst.m_settings.Freq(), wanted, &planned, 0) != 0) OnPhonPcmError();
    planned = std::clamp(planned, 0, wanted);
    // A phonetic unit's records get their positions only as its samples
    // are made, so the planner has no boundary to give yet: the chunk is
    // what was asked for (a chunk of 0 would end the unit unheard).
    if (planned == 0) planned = wanted;
    if (TakeStage(4) != 0) return kErrInternal;
    int32_t n = planned;
    const int32_t r = m_inst.m_core->GetPcmData(buffer, &n);
    if (r != 0) {
        ReleaseStage(4);
        return r;
    }
    n = std::clamp(n, 0, planned);
    m_synth.phonPcmBytes = static_cast<int32_t>(std::min<int64_t>(m_synth.phonPcmBytes + 2 * int64_t{n}, INT32_MAX));
    // The engine stamps the unit's records as it makes their samples: the
    // player's next fetch sees where the phonemes of this chunk lie.
    storePhonRecords(false);
    ReleaseStage(4);
    return n > 0 ? n : kEndOfData;
}

void CSynthLoop::storePhonRecords(bool opening) {
    int32_t count = 0;
    m_inst.m_core->GetMrkNo(&count);
    count = std::clamp(count, 0, kPhonRecordsMax);
    m_synth.phonRecords.assign(kPhonRecordsMax, lce::TtsMrkRecord{});
    TtsMrkRequest request{0, m_synth.phonRecords.data()};
    int32_t fetched = kPhonRecordsMax;
    if (m_inst.m_core->GetMrkRecords(&request, &fetched) != 0) fetched = 0;
    count = std::clamp(std::min(count, fetched), 0, kPhonRecordsMax);
    if (opening) {
        m_inst.m_markers->BeginUnit(count, 0, 0, 0, 0, 0);
        // Each unit's records count samples from its own start; the unit
        // starts where the string's output so far ends.
        if (CMarkerNode* node = m_inst.m_markers->Head()) node->pcmStart = node->pcmEnd = m_synth.phonPcmBytes;
        m_synth.mrkPcmBase = m_synth.phonPcmBytes;
    }
    m_inst.m_markers->AddUnitMarkers(count > 0, m_synth.phonRecords.data(), m_inst.m_settings.Freq(), 0, false);
}

int32_t CSynthLoop::GenPhonPcmFile(int32_t, int32_t, const char*, const char*, int32_t, int32_t) { return 0; }

int32_t CSynthLoop::OnPhonPcmError() { return 0; }
