// What a speech instance does around its synthesis loop: marker records in
// their wire form, the pending preprocessor markers, stop and pause at a
// later position, and resuming at a sentence, word or bookmark.
#include "server/marker_control.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "server/client_inst.h"
#include "server/trace.h"
#include "svrif/interface.h"

namespace {
constexpr int32_t kErrBadArg = -14;
constexpr int32_t kErrBadState = -22;
constexpr int32_t kErrInternal = -32;
constexpr int32_t kNoPending = -1;
constexpr int32_t kDropStep = 4000;
constexpr uint32_t kOpen = lce::kMrkOpenPos;
// Where a resume that runs out notes its place: the list's head node or its
// cursor node.

int32_t clamp32(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// The wire type of a real-time control record.
int32_t controlType(uint32_t data) {
    switch (data & 0xFFFF) {
    case lce::kCtlVolume: return 1024;
    case lce::kCtlSpeed: return 512;
    default: return 256;
    }
}

// The first record of a chunk fetches the chunk's records from the list.
void fetchChunk(CSynthState& s, CMarkerList* list) {
    s.chunk = list ? list->GetChunkRecords(&s.chunkBase, &s.chunkUnitPos, &s.chunkSpan) : nullptr;
    s.chunkCount = s.chunk ? list->GetChunkRecordCount() : 0;
    const CMarkerNode* head = list ? list->GetNode(0) : nullptr;
    s.chunkSkipped = head ? std::max(head->correction, 0) / 2 : 0;
}

// A word's text position in the text before the rule tables translated it.
void mapToSource(CClientInst& inst, TtsServMrkRecord* out) {
    int32_t sourcePos = 0, sourceLen = 0;
    if (!inst.TextTranslated() || inst.GetSourceTextPos(out->textPos, &sourcePos, &sourceLen) != 0) return;
    out->textPos = sourcePos;
    if (sourceLen != -1) out->textLen = sourceLen;
}
}  // namespace

// ---- the current call's client ----

namespace {
class CNoClient : public ICallClient {
public:
    int32_t StopOutput(int32_t) override { return kNoCallClient; }
    int32_t PauseOutput(int32_t) override { return kNoCallClient; }
    int32_t ResumeOutput(int32_t) override { return kNoCallClient; }
    int32_t Notify(const TtsNotifyTable&, const TtsNotifyTable&, int32_t, int32_t, int32_t, int32_t) override {
        return kNoCallClient;
    }
    int32_t SetBreakPos(int32_t, int32_t) override { return kNoCallClient; }
    int32_t GetPlayPos() override { return kNoCallClient; }
};
thread_local ICallClient* t_client = nullptr;
}  // namespace

CCallClientScope::CCallClientScope(ICallClient* client) : m_previous(t_client) { t_client = client; }
CCallClientScope::~CCallClientScope() { t_client = m_previous; }

ICallClient& CurrentCallClient() {
    static CNoClient none;
    return t_client ? *t_client : none;
}

CMarkerControl::CMarkerControl(CClientInst& inst, CSynthState& synth) : m_inst(inst), m_synth(synth) {}

// ---- the marker lock ----

CMarkerControl::CMarkerHold::CMarkerHold(CMarkerControl& control) : m_control(control) {
    if (control.m_markerOwner.load() == std::this_thread::get_id()) return;
    control.m_markerLock.lock();
    control.m_markerOwner.store(std::this_thread::get_id());
    m_took = true;
}

CMarkerControl::CMarkerHold::~CMarkerHold() {
    if (!m_took) return;
    m_control.m_markerOwner.store(std::thread::id{});
    m_control.m_markerLock.unlock();
}

CMarkerControl::CMarkerRelease::CMarkerRelease(CMarkerControl& control) : m_control(control) {
    if (control.m_markerOwner.load() != std::this_thread::get_id()) return;
    control.m_markerOwner.store(std::thread::id{});
    control.m_markerLock.unlock();
    m_released = true;
}

CMarkerControl::CMarkerRelease::~CMarkerRelease() {
    if (!m_released) return;
    m_control.m_markerLock.lock();
    m_control.m_markerOwner.store(std::this_thread::get_id());
}

// ---- wire records ----

void CMarkerControl::ConvertChunkRecord(TtsServMrkRecord* out, int32_t index, int32_t divisor) {
    if (!out) return;
    CMarkerHold hold(*this);
    *out = TtsServMrkRecord{};
    if (index == 0) fetchChunk(m_synth, m_inst.m_markers.get());
    if (!m_synth.chunk || index < 0 || index >= m_synth.chunkCount) return;
    const lce::TtsMrkRecord& r = m_synth.chunk[index];
    const int64_t d = std::max(divisor, 1);  // a client's divisor of 0 would divide by zero
    switch (r.type) {
    case lce::kMrkMessage:
    case lce::kMrkWord:
    case lce::kMrkPhoneme:
    case lce::kMrkBookmark:
    case lce::kMrkControl:
    case lce::kMrkPause:
    case lce::kMrkSilence:
        out->textPos = r.textPos;
        out->textLen = r.textLen;
        out->pcmPos = r.pcmPos == kOpen ? static_cast<int32_t>(kOpen)
                                        : clamp32((m_synth.chunkBase + 2 * static_cast<int64_t>(r.pcmPos)) / d);
        out->pcmLen = clamp32(2 * static_cast<int64_t>(r.pcmLen) / d);
        break;
    default: out->type = 4096; return;
    }
    switch (r.type) {
    case lce::kMrkWord:
        out->type = 2;
        mapToSource(m_inst, out);
        break;
    case lce::kMrkPhoneme:
        out->type = 4;
        out->data = static_cast<int32_t>(r.data & 0xFFFF);
        out->value2 = static_cast<int32_t>(r.data >> 16);
        break;
    case lce::kMrkBookmark:
        out->type = 8;
        out->data = static_cast<int32_t>(r.data);
        break;
    case lce::kMrkControl:
        out->type = controlType(r.data);
        out->data = static_cast<int32_t>(r.data);
        break;
    case lce::kMrkSilence: out->type = 16; break;
    default: out->type = static_cast<int32_t>(r.type); break;
    }
}

void CMarkerControl::ConvertPlayerRecord(TtsServMrkRecord* out, int32_t index) {
    if (!out) return;
    CMarkerHold hold(*this);
    *out = TtsServMrkRecord{};
    if (index == 0) fetchChunk(m_synth, m_inst.m_markers.get());
    if (!m_synth.chunk || index < 0 || index >= m_synth.chunkCount) return;
    const lce::TtsMrkRecord& r = m_synth.chunk[index];
    // After a resume inside the unit, a record of what was passed over is
    // not heard: it raises nothing (type 0, at once). The rest are heard
    // earlier by what was passed over.
    const uint32_t skipped = static_cast<uint32_t>(m_synth.chunkSkipped);
    if (skipped > 0 && r.pcmPos != kOpen && r.pcmPos < skipped) {
        if (index == m_synth.chunkCount - 1 && m_synth.chunk[0].pcmLen != 0 && m_synth.chunkLength < kDropStep)
            m_synth.textOffset = 0;
        return;
    }
    out->type = static_cast<int32_t>(r.type);
    out->textPos = r.textPos;
    out->textLen = r.textLen;
    out->pcmPos = r.pcmPos == kOpen ? static_cast<int32_t>(kOpen)
                                    : static_cast<int32_t>(std::min<uint32_t>(r.pcmPos - skipped, INT32_MAX));
    out->pcmLen = static_cast<int32_t>(std::min<uint32_t>(r.pcmLen, INT32_MAX));
    out->value2 = clamp32(static_cast<int64_t>(m_synth.chunkUnitPos) + m_synth.textOffset);
    if (index == m_synth.chunkCount - 1 && m_synth.chunk[0].pcmLen != 0 && m_synth.chunkLength < kDropStep)
        m_synth.textOffset = 0;
    switch (r.type) {
    case lce::kMrkWord: mapToSource(m_inst, out); break;
    case lce::kMrkPhoneme:
    case lce::kMrkControl:
    case lce::kMrkSilence: out->data = static_cast<int32_t>(r.data & 0xFFFF); break;
    case lce::kMrkBookmark: out->data = static_cast<int32_t>(r.data); break;
    default: break;
    }
}

void CMarkerControl::ConvertPendingRecord(TtsServMrkRecord* out, int32_t index) {
    if (!out) return;
    CMarkerHold hold(*this);
    *out = TtsServMrkRecord{4096, 0, 0, 0, 0, 0, 0};
    if (index < 0 || index >= m_synth.pendingCount) return;
    const lce::TtsMrkRecord& r = m_synth.pending[static_cast<size_t>(index)];
    if (r.type == lce::kMrkBookmark) {
        *out = TtsServMrkRecord{8,
                                r.textPos,
                                r.textLen,
                                static_cast<int32_t>(std::min<uint32_t>(r.pcmPos, INT32_MAX)),
                                static_cast<int32_t>(std::min<uint32_t>(r.pcmLen, INT32_MAX)),
                                static_cast<int32_t>(r.data),
                                0};
    } else if (r.type == lce::kMrkControl) {
        out->type = controlType(r.data);
        out->data = static_cast<int32_t>(r.data);
    }
}

int32_t CMarkerControl::TakePendingRecords(TtsServMrkRecord* out, int32_t capacity, int32_t* pcmBase) {
    CMarkerHold hold(*this);
    const int32_t n = m_synth.pendingCount;
    if (n <= 0) return kNoPending;
    for (int32_t i = 0; out && i < std::min(n, capacity); ++i) ConvertPendingRecord(out + i, i);
    if (pcmBase) *pcmBase = m_synth.mrkPcmBase;
    ResetMrkCount();
    return n;
}

void CMarkerControl::UpdateMrkCount() {
    if (m_inst.m_text) m_inst.m_text->TakePending(m_synth.pending.data(), &m_synth.pendingCount);
}

int32_t CMarkerControl::GetMrkCount() { return m_synth.pendingCount; }

void CMarkerControl::ResetMrkCount() { m_synth.pendingCount = 0; }

void CMarkerControl::CollectMrkItems(int32_t count) {
    if (!m_inst.m_text) return;
    m_inst.m_text->CollectPending(count);
    UpdateMrkCount();
}

int32_t CMarkerControl::GetChunkRecordCount() { return m_inst.m_markers ? m_inst.m_markers->GetChunkRecordCount() : 0; }

// ---- stop and pause at a later position ----

void CMarkerControl::ClearRequests() {
    m_synth.breakRequest = CBreakRequest{};
    m_synth.resume.pending = false;
}

int32_t CMarkerControl::placeBreak(int32_t breakType, int32_t unitKind, int32_t count) {
    CMarkerHold hold(*this);
    if (!m_inst.m_markers) return kErrBadArg;
    const int32_t play = CallClient([](ICallClient& c) { return c.GetPlayPos(); });
    if (play < 0) return kErrBadState;
    if (!m_inst.m_markers) return kErrBadArg;  // the utterance ended during the callback
    const bool stop = breakType == 1;
    TraceOutput(stop ? "StopSpeechEx-Before SetBreakPos" : "PauseSpeechEx-Before SetBreakPos", kTraceDebug, m_inst.m_id);
    int32_t position = -1;
    const int32_t r = m_inst.m_markers->SetBreakPos(breakType, unitKind, count, play, &position);
    TraceOutput(stop ? "StopSpeechEx-After SetBreakPos" : "PauseSpeechEx-After SetBreakPos", kTraceDebug, m_inst.m_id);
    CBreakRequest& pending = m_synth.breakRequest;
    if (r == kMrkNoPosition) return kErrBadArg;
    if (r == kMrkNotYet) {
        pending = CBreakRequest{breakType, unitKind, count};
        return 0;
    }
    if (r != 0) return kErrBadArg;
    if (position < 0) {
        // Nothing to place: a stop is done with, a pause waits on.
        pending = stop ? CBreakRequest{} : CBreakRequest{breakType, unitKind, count};
        return 0;
    }
    if (!stop && position < play) {
        m_inst.m_markers->ClearBreakPos();
        return 0;
    }
    pending = CBreakRequest{};
    m_inst.m_markers->ClearBreakPos();
    const int32_t handed = CallClient([&](ICallClient& c) { return c.SetBreakPos(breakType, position); });
    return handed < 0 ? handed : 0;
}

void CMarkerControl::RetryBreak(int32_t when) {
    CMarkerHold hold(*this);
    CBreakRequest& b = m_synth.breakRequest;
    if (b.type == 0) return;
    const bool unitOrMark = b.unitKind == kUnitKindSentence || b.unitKind == kUnitKindBookmark;
    if (when == 0) {
        if (!unitOrMark) return;
        b.count = std::max(b.count - 1, 0);
    } else if (when == 1 && b.unitKind != kUnitKindWord && b.unitKind != kUnitKindBookmark) {
        return;
    }
    // A client that has gone leaves the request pending; the loop goes on.
    placeBreak(b.type, b.unitKind, b.count);
}

int32_t CMarkerControl::StopSpeechEx(int32_t unitKind, int32_t count) {
    CTraceScope scope("CClientInst::StopSpeechEx", m_inst.m_id);
    return placeBreak(1, unitKind, count);
}

int32_t CMarkerControl::PauseSpeechEx(int32_t unitKind, int32_t count) {
    CTraceScope scope("CClientInst::PauseSpeechEx", m_inst.m_id);
    return placeBreak(2, unitKind, count);
}

int32_t CMarkerControl::TtsInstResumeSpeech() {
    CMarkerHold hold(*this);
    if (m_inst.m_markers) m_inst.m_markers->ClearBreakPos();
    return 0;
}

// ---- resume ----

namespace {
bool holdsBookmark(const CMarkerNode* node, int32_t mark) {
    if (!node) return false;
    for (const lce::TtsMrkRecord& r : node->items)
        if (r.type == lce::kMrkBookmark && static_cast<int32_t>(r.data) == mark) return true;
    return false;
}
}  // namespace

int32_t CMarkerControl::ResumeSpeechEx(int32_t type, int32_t unitKind, int32_t count) {
    CTraceScope scope("CClientInst::ResumeSpeechEx", m_inst.m_id);
    CMarkerHold hold(*this);
    CResumeRequest& q = m_synth.resume;
    q.jump = 0;
    q.type = type;
    if (const int32_t r = checkResume(type, unitKind, count); r != 0) return r;
    const int32_t play = CallClient([](ICallClient& c) { return c.GetPlayPos(); });
    if (play < 0) return kErrBadState;
    if (type == 1) {
        // The loop holds the lock for a whole chunk.
        CMarkerRelease released(*this);
        while (m_inst.m_loop.Generating()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    q.unitKind = unitKind;
    q.count = count;
    if (!m_inst.m_markers || !m_inst.m_text) return kErrBadArg;

    ResumePlace place;
    // Kept before a search reads on and adds later units to the list.
    m_heard = heardNode(play);
    m_heardPlay = play;
    int32_t r = 0;
    switch (unitKind) {
    case kUnitKindSentence: r = resumeAtSentence(type, count, play, &place); break;
    case kUnitKindWord: r = resumeAtWord(type, count, play, &place); break;
    case kUnitKindBookmark: r = resumeAtBookmark(type, count, play, &place); break;
    default: break;
    }
    if (r != 0) return r;

    if (place.outcome == ResumePlace::kRunOut && type == 2) place.outcome = ResumePlace::kNotFound;
    if (place.outcome == ResumePlace::kNotFound) {
        m_inst.m_markers->ClearBreakPos();
        return kErrBadArg;
    }
    if (place.outcome != ResumePlace::kRunOut) return startResume(unitKind, place);
    // The search has read the text on: the speech starts again where it
    // was heard, and the jump asked for is refused.
    place.target = notePlace(m_heard, play);
    const int32_t restarted = startResume(unitKind, place);
    return restarted < 0 && restarted != kErrBadArg ? restarted : kErrBadArg;
}

int32_t CMarkerControl::checkResume(int32_t type, int32_t unitKind, int32_t count) {
    if (count < 0 || unitKind < 0 || unitKind > 3 || type < 1 || type > 2) {
        m_inst.recordError(kErrBadArg, kErrModuleInstance);
        return kErrBadArg;
    }
    const int32_t status = m_inst.m_settings.Status().GetStatus();
    if (status != M_SYSTEM_SPEAK && status != M_SYSTEM_PAUSE) {
        m_inst.recordError(kErrBadState, kErrModuleInstance);
        return kErrBadState;
    }
    return 0;
}

namespace {
// Whether a position lies in the pause that opens a unit with words.
bool beforeFirstWord(const CMarkerNode& node, int32_t play) {
    for (const lce::TtsMrkRecord& r : node.items)
        if (r.type == lce::kMrkWord && r.pcmPos != lce::kMrkOpenPos)
            return static_cast<int64_t>(play) + node.correction < node.pcmStart + 2 * static_cast<int64_t>(r.pcmPos);
    return false;
}
}  // namespace

CMarkerNode* CMarkerControl::heardNode(int32_t play) {
    CMarkerNode* node = m_inst.m_markers->GetNode(1);
    while (node && node->older && node->pcmStart > play) node = node->older;
    while (node && node->newer && node->pcmEnd <= play && node->newer->pcmStart <= play) node = node->newer;
    return node && node->pcmStart <= play ? node : nullptr;
}

int32_t CMarkerControl::notePlace(CMarkerNode* heard, int32_t play) {
    if (!heard) {
        m_synth.resume.jump = 0;
        return m_synth.resumeUnit;
    }
    const int64_t bytes = static_cast<int64_t>(play) + heard->correction - heard->pcmStart;
    m_synth.resume.jump = static_cast<int32_t>(std::clamp<int64_t>(bytes / 2, 0, INT32_MAX));
    m_synth.resumeUnit = heard->unitPos;
    return heard->unitPos;
}

int32_t CMarkerControl::resumeAtSentence(int32_t type, int32_t count, int32_t play, ResumePlace* place) {
    int32_t a = 0, b = 0;
    if (type == 2) {
        CUnitCursor cursor(count, play, m_inst.m_markers.get());
        if (cursor.Next(&a, &b) == 1) place->target = a;
        else place->outcome = ResumePlace::kNotFound;
        return 0;
    }
    // Counted from the unit heard: the units read already come first, and
    // the text is read on only for those beyond them.
    int32_t left = count;
    CMarkerNode* heard = m_heard;
    // In the pause before a unit's first word that unit is not begun yet:
    // the next sentence is that one.
    if (heard && heard->older && beforeFirstWord(*heard, m_heardPlay)) heard = heard->older;
    if (CMarkerNode* n = heard) {
        for (; left > 0 && n->newer; --left) n = n->newer;
        if (left == 0) {
                    place->target = n->unitPos;
            return 0;
        }
    }
    if (!m_heard) {
        CTextUnitCursor cursor(left, play, m_inst.m_text.get());
        if (cursor.Next(&a, &b) == 1) place->target = a;
        else place->outcome = ResumePlace::kRunOut;
        return 0;
    }
    while (left > 0 && readUnit()) --left;
    if (left > 0) place->outcome = ResumePlace::kRunOut;
    else place->target = m_inst.m_markers->GetNode(0)->unitPos;
    return 0;
}

// Words are counted from the word heard at the play position, or between
// two words from the gap: forward the next word is the first that starts
// after it, backward the first is the word just heard. The search goes on
// into the units already in the list; a word beyond them is refused before
// anything has changed, so the speech goes on as it was.
int32_t CMarkerControl::resumeAtWord(int32_t type, int32_t count, int32_t, ResumePlace* place) {
    CMarkerNode* node = m_heard;
    place->outcome = ResumePlace::kNotFound;
    if (!node) return 0;
    bool inside = false;
    const int32_t at = WordHeardAt(node, m_heardPlay, &inside);
    auto isWord = [](const CMarkerNode* n, int32_t i) {
        return n->items[static_cast<size_t>(i)].type == lce::kMrkWord;
    };
    CMarkerNode* found = nullptr;
    int32_t index = -1;
    if (count == 0 && inside) {
        found = node, index = at;
    } else if (count == 0 || type == 1) {
        int32_t seen = 0;
        const int32_t need = std::max(count, 1);
        for (CMarkerNode* n = node; n && !found; n = n->newer)
            for (int32_t i = n == node ? at + 1 : 0; i < n->Count() && !found; ++i)
                if (isWord(n, i) && ++seen == need) found = n, index = i;
        // The next unit is read only once the one heard has played: the
        // text is read on for the words beyond the units in the list.
        if (!found && type == 1) {
            if (!readToWord(need - seen, &found, &index)) {
                place->outcome = ResumePlace::kRunOut;
                return 0;
            }
        }
    } else {
        int32_t seen = 0;
        for (CMarkerNode* n = node; n && !found; n = n->older)
            for (int32_t i = n == node ? (inside ? at - 1 : at) : n->Count() - 1; i >= 0 && !found; --i)
                if (isWord(n, i) && ++seen == count) found = n, index = i;
    }
    if (!found) return 0;
    if (found->items[static_cast<size_t>(index)].pcmPos == lce::kMrkOpenPos && found == m_inst.m_markers->GetNode(0)) {
        // The unit still being made: its words get their places as it is.
        if (const int32_t r = GenAllUnitPcm(); r != 0) return r;
    }
    const uint32_t pos = found->items[static_cast<size_t>(index)].pcmPos;
    if (pos == lce::kMrkOpenPos) return 0;
    found->current = index;
    place->outcome = ResumePlace::kFound;
    place->target = found->unitPos;
    place->skip = static_cast<int32_t>(pos);
    m_synth.resume.jump = 0;
    return 0;
}

bool CMarkerControl::readUnit() {
    if (m_inst.m_loop.GetTextUnit() != CTextInput::kUnitReady) return false;
    lce::TtsMrkRecord* records = m_inst.m_text->GetMrkInfo(true);
    if (!records || m_inst.m_text->RecordCount() == 0) return false;
    m_inst.m_text->AdjustMrkPositions(records);
    m_inst.m_markers->BeginUnit(m_inst.m_text->RecordCount(), m_inst.m_text->GetUnitStart(),
                                m_inst.m_text->GetUnitLength(), 0, 0, m_inst.m_text->GetUnitLength());
    m_inst.m_markers->AddUnitMarkers(true, records, m_inst.m_settings.Freq(), 0, false);
    return m_inst.m_markers->GetNode(0) != nullptr;
}

bool CMarkerControl::readToWord(int32_t left, CMarkerNode** found, int32_t* index) {
    for (;;) {
        if (!readUnit()) return false;
        CMarkerNode* n = m_inst.m_markers->GetNode(0);
        for (int32_t i = 0; i < n->Count(); ++i)
            if (n->items[static_cast<size_t>(i)].type == lce::kMrkWord && --left == 0) {
                *found = n;
                *index = i;
                return true;
            }
    }
}

int32_t CMarkerControl::resumeAtBookmark(int32_t type, int32_t count, int32_t play, ResumePlace* place) {
    int32_t a = 0, b = 0;
    if (type == 2) {
        CBookmarkCursor cursor(count, play, m_inst.m_markers.get());
        if (cursor.Next(&a, &b) == 1) {
            place->skip = a;
            place->target = b;
        } else {
            place->outcome = ResumePlace::kNotFound;
        }
        return 0;
    }
    CMarkerNode* head = m_inst.m_markers->GetNode(0);
    if (holdsBookmark(head, count)) {
        if (const int32_t r = GenAllUnitPcm(); r != 0) return r;
    }
    std::vector<const lce::TtsMrkRecord*> pointers;
    if (head)
        for (const lce::TtsMrkRecord& r : head->items) pointers.push_back(&r);
    CRecordBookmarkCursor cursor(count, 0, static_cast<int32_t>(pointers.size()),
                                 pointers.empty() ? nullptr : pointers.data());
    if (cursor.IsDone()) {
        place->outcome = ResumePlace::kRunOut;
    } else if (cursor.Next(&a, &b) == 1) {
        // The bookmark is in the head unit: the speech goes on in that unit,
        // not in the text's first.
        place->skip = a;
        if (head) place->target = head->unitPos;
    } else if (!readToBookmark(count, cursor, place)) {
        place->outcome = ResumePlace::kRunOut;
    }
    return 0;
}

// Reads the text on, unit by unit, for a bookmark not yet reached.
bool CMarkerControl::readToBookmark(int32_t count, CRecordBookmarkCursor& cursor, ResumePlace* place) {
    int32_t a = 0, b = 0;
    for (;;) {
        if (m_inst.m_loop.GetTextUnit() != CTextInput::kUnitReady) return false;
        lce::TtsMrkRecord* records = m_inst.m_text->GetMrkInfo(true);
        if (!records || m_inst.m_text->RecordCount() == 0) return false;
        m_inst.m_text->AdjustMrkPositions(records);
        m_inst.m_markers->BeginUnit(m_inst.m_text->RecordCount(), m_inst.m_text->GetUnitStart(), m_inst.m_text->GetUnitLength(), 0, 0,
                             m_inst.m_text->GetUnitLength());
        m_inst.m_markers->AddUnitMarkers(true, records, m_inst.m_settings.Freq(), 0, false);
        if (holdsBookmark(m_inst.m_markers->GetNode(0), count)) GenAllUnitPcm();
        lce::TtsMrkRecord* now = m_inst.m_text->GetMrkInfo(false);
        if (!now) return false;
        m_inst.m_text->AdjustMrkPositions(now);
        cursor.Reset(m_inst.m_text->RecordCount(), now);
        if (cursor.Next(&a, &b) == 1) {
            place->skip = a;
            place->target = m_inst.m_text->GetUnitStart();
            return true;
        }
    }
}

// The request is in place before the stop reaches the client, and the
// player's question whether to jump waits for the stop: it sees the
// request, never a stopped speech without one.
int32_t CMarkerControl::startResume(int32_t unitKind, const ResumePlace& place) {
    CResumeRequest& q = m_synth.resume;
    const CResumeRequest before = q;
    const int32_t unitBefore = m_synth.resumeUnit;
    q.pending = true;
    q.unitKind = unitKind;
    q.target = place.target;
    q.skip = place.skip;
    m_synth.resumeUnit = place.target;
    int32_t stopped = 0;
    {
        // The player asks whether to jump only once the notice is with its
        // process: it tells of the jump before the target's first event.
        ResumeBusy busy(*this);
        stopped = CallClient([&](ICallClient& c) { return c.StopOutput(m_inst.m_settings.Device()); });
        if (stopped < 0 && m_synth.resume.pending) {
            // Nothing was stopped, so nothing jumps.
            m_synth.resume = before;
            m_synth.resumeUnit = unitBefore;
        }
        if (stopped >= 0) {
            if (m_inst.m_markers) m_inst.m_markers->ClearBreakPos();
            // Going on where it was heard is no jump to tell of.
            if (place.outcome != ResumePlace::kRunOut) {
                TtsNotifyTable window{}, callback{};
                m_inst.GetNotifyTables(&window, &callback);
                // The jump is under way: a client that cannot take the
                // notice still hears the speech go on.
                if (CallClient([&](ICallClient& c) { return c.Notify(window, callback, 15, 7012, 0, 0); }) < 0)
                    TraceOutput("ResumeSpeechEx- the client did not take the jump notice", kTraceWarning, m_inst.m_id);
            }
        }
    }
    if (stopped < 0) return place.outcome == ResumePlace::kRunOut ? kErrBadArg : stopped;
    return 0;
}

CMarkerControl::ResumeBusy::ResumeBusy(CMarkerControl& control) : m_control(control) {
    std::lock_guard<std::mutex> g(control.m_resumeBusyLock);
    control.m_resumeBusy = true;
}

CMarkerControl::ResumeBusy::~ResumeBusy() {
    {
        std::lock_guard<std::mutex> g(m_control.m_resumeBusyLock);
        m_control.m_resumeBusy = false;
    }
    m_control.m_resumeSettled.notify_all();
}

int32_t CMarkerControl::IsJumpControlOn() {
    for (;;) {
        {
            CMarkerHold hold(*this);
            bool busy;
            {
                std::lock_guard<std::mutex> g(m_resumeBusyLock);
                busy = m_resumeBusy;
            }
            if (!busy) {
                if (!m_synth.resume.pending) return 1;
                if (!m_inst.m_text) {
                    m_inst.recordError(kErrInternal, kErrModuleInstance);
                    return kErrInternal;
                }
                m_inst.m_text->Rewind();
                m_synth.unitStart = m_synth.resume.target;
                if (FindBookmark(m_synth.resume.target) != 0) {
                    m_inst.recordError(kErrInternal, kErrModuleInstance);
                    return kErrInternal;
                }
                return 0;
            }
        }
        // The resume releases the marker lock while its stop is in the client.
        std::unique_lock<std::mutex> g(m_resumeBusyLock);
        m_resumeSettled.wait(g, [this] { return !m_resumeBusy; });
    }
}

int32_t CMarkerControl::FindBookmark(int32_t textPos) { return m_inst.m_text && m_inst.m_text->FindBookmark(textPos) ? 0 : -1; }

// Generates and drops samples (the whole rest of the unit, or a count),
// keeping the marker records they stamp.
int32_t CMarkerControl::dropPcm(int32_t samples, bool wholeUnit) {
    std::vector<int16_t>& work = m_synth.pcmWork;
    int32_t left = samples;
    while (wholeUnit || left > 0) {
        std::fill(work.begin(), work.end(), int16_t{0});
        const int32_t step = wholeUnit ? kDropStep : std::min(left, kDropStep);
        int32_t n = 0;
        const int32_t saved = m_synth.unitSamples;
        const int32_t r = m_inst.m_loop.EngineChunk(step, work.data(), &n);
        m_synth.unitSamples = saved;  // dropped samples are not handed out
        if (r != 0) return r;
        if (n == 0) return wholeUnit ? 0 : 1;
        left -= n;
    }
    return 0;
}

int32_t CMarkerControl::GenAllUnitPcm() {
    TraceOutput("ResumeSpeechEx-Generating all PCM data for the current text unit", kTraceDebug, m_inst.m_id);
    const int32_t r = dropPcm(0, true);
    if (r != 0) {
        TraceOutput("ResumeSpeechEx- Error while generating all PCM data for the current text unit", kTraceMajor,
                    m_inst.m_id);
        return r;
    }
    TraceOutput("ResumeSpeechEx- End generating all PCM data for the current text unit", kTraceDebug, m_inst.m_id);
    return 0;
}

int32_t CMarkerControl::SkipPcmData(int32_t samples) {
    TraceOutput("ResumeSpeechEx- Generating not used PCM data", kTraceDebug, m_inst.m_id);
    const int32_t r = dropPcm(samples, false);
    if (r != 0) {
        TraceOutput("ResumeSpeechEx-Error happens while generating not used PCM data", kTraceMajor, m_inst.m_id);
        return r < 0 ? r : 0;
    }
    TraceOutput("ResumeSpeechEx- End generating not used PCM data", kTraceDebug, m_inst.m_id);
    return 0;
}
