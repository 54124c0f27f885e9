// The marker list of an utterance, its searches and cursors.
#include "server/marker_list.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "platform/wav_header.h"
#include "server/text_input.h"

using lce::TtsMrkRecord;

namespace {

// Byte positions are computed wide and refused when they leave int32.
bool fitsInt32(int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; }

// Saturates instead of wrapping; for example 3,000,000,000 becomes INT32_MAX and -3,000,000,000
// becomes INT32_MIN.
int32_t clampInt32(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// Converts a pause given in milliseconds to samples; when the frequency code has no known rate,
// the millisecond value itself is returned unchanged as the length.
int64_t pauseOrMs(int32_t code, int64_t ms) {
    const int64_t s = PauseSamples(code, ms);
    return s < 0 ? ms : s;
}

}  // namespace

// Truncating conversion, for example 250 ms at a rate of 16000 gives 250 * 16000 / 1000 = 4000
// samples; a rate of 0 means the code is unknown and is reported as -1, which callers treat as "no
// length".
int64_t PauseSamples(int32_t freqCode, int64_t ms) {
    const int64_t rate = plat::FrequencyCodeRate(freqCode);
    if (rate == 0) return -1;
    return ms * rate / 1000;
}

// Two read modes: an index of 0 or more reads that record directly, and is refused with
// kMrkAtLimit at or past a set limit (-1 means none); an index of -1 reads the next record in
// sequence from readIndex. Even a direct read gives kMrkNoMore once readIndex has passed the last
// record.
int32_t CMarkerNode::GetItem(int32_t byteLimit, int32_t index, TtsMrkRecord* out) {
    const int32_t n = Count();
    if (index >= 0 && limit != -1 && index >= limit) return kMrkAtLimit;
    if (index >= n || index < -1) return kMrkNoMore;
    if (readIndex >= n) return kMrkNoMore;
    if (index >= 0) {
        if (out) *out = items[static_cast<size_t>(index)];
        return 0;
    }
    const TtsMrkRecord& r = items[static_cast<size_t>(readIndex)];
    // A sequential record is only handed out once playback has reached it, at pcmStart plus two
    // bytes per sample; for example pcmStart 1000 and pcmPos 300 give byte 1600, so a byteLimit of
    // 1600 still returns kMrkNoMore and readIndex does not move.
    if (static_cast<int64_t>(pcmStart) + 2 * static_cast<int64_t>(r.pcmPos) >= byteLimit) return kMrkNoMore;
    if (out) *out = r;
    ++readIndex;
    return 0;
}

// ---- base ----

CMarkerListBase::~CMarkerListBase() = default;

// m_store owns every node ever created, so the raw pointers handed out and kept in the links stay
// valid for the list's lifetime, even after a node is unlinked; a negative count gives a node with
// no records.
CMarkerNode* CMarkerListBase::newNode(int32_t count, int32_t unitPos, int32_t unitSpan, int32_t group,
                                      int32_t groupEnd) {
    auto node = std::make_unique<CMarkerNode>();
    node->items.assign(static_cast<size_t>(std::max(count, 0)), TtsMrkRecord{});
    node->unitPos = unitPos;
    node->unitSpan = unitSpan;
    node->spanCopy = unitSpan;
    node->group = group;
    node->groupEnd = groupEnd;
    m_store.push_back(std::move(node));
    return m_store.back().get();
}

// Gives the index of the first bookmark whose data equals value; a node whose first record has
// type 0 counts as holding no records at all.
int32_t CMarkerListBase::findBookmark(const CMarkerNode* node, int32_t value) {
    if (!node || node->items.empty() || node->items[0].type == 0) return -1;
    for (int32_t i = 0; i < node->Count(); ++i) {
        const TtsMrkRecord& r = node->items[static_cast<size_t>(i)];
        if (r.type == lce::kMrkBookmark && static_cast<int32_t>(r.data) == value) return i;
    }
    return -1;
}

// A positive count steps towards newer nodes, a negative one towards older ones, and 0 leaves the
// head as it is; stepping past either end leaves the head unchanged and returns kMrkNoPosition.
int32_t CMarkerListBase::MoveHead(int32_t count) {
    CMarkerNode* node = m_head;
    for (int32_t i = 0; node && i < count; ++i) node = node->newer;
    for (int32_t i = 0; node && i > count; --i) node = node->older;
    if (!node) return kMrkNoPosition;
    m_head = node;
    return 0;
}

// Mode 1 checks only the cursor node, mode 2 also walks every older node; any other mode returns 0
// without writing bytePos. A hit moves the head to the node holding the bookmark.
int32_t CMarkerListBase::LocateBookmark(int32_t mode, int32_t value, int32_t* bytePos) {
    if (mode != 1 && mode != 2) return 0;
    for (CMarkerNode* node = m_cursor; node; node = mode == 2 ? node->older : nullptr) {
        const int32_t i = findBookmark(node, value);
        if (i < 0) continue;
        // The reported byte position is relative to the bookmark's own unit: pcmStart is not
        // added.
        if (bytePos) *bytePos = clampInt32(2 * static_cast<int64_t>(node->items[static_cast<size_t>(i)].pcmPos));
        m_head = node;
        return 0;
    }
    return mode == 1 ? kMrkNotYet : kMrkNoPosition;
}

// The first node of an empty list becomes oldest, head and cursor at once and is marked first;
// each later node is linked in as the newest and moves only the head, so the cursor stays where
// notifications have read up to.
int32_t CMarkerListBase::BeginUnit(int32_t count, int32_t unitPos, int32_t unitSpan, int32_t group, int32_t groupEnd,
                                   int32_t) {
    CMarkerNode* node = newNode(count, unitPos, unitSpan, group, groupEnd);
    if (!m_head) {
        node->first = true;
        m_oldest = m_oldest2 = m_head = m_cursor = node;
        return 0;
    }
    node->older = m_head;
    m_head->newer = node;
    m_head = node;
    return 0;
}

// Puts a fresh node in the head's place in the chain instead of appending; with an empty list it
// behaves as BeginUnit. The new node is marked first, so spanFromMessage does not chain its start
// from the older node's end.
int32_t CMarkerListBase::ContinueUnit(int32_t count, int32_t unitPos, int32_t unitSpan, int32_t group,
                                      int32_t groupEnd, int32_t ignored) {
    if (!m_head) return BeginUnit(count, unitPos, unitSpan, group, groupEnd, ignored);
    CMarkerNode* old = m_head;
    CMarkerNode* node = newNode(count, unitPos, unitSpan, group, groupEnd);
    node->first = true;
    node->older = old->older;
    node->newer = old->newer;
    // Both neighbours link to the new node, so no walk reaches the old one.
    if (node->older) node->older->newer = node;
    if (node->newer) node->newer->older = node;
    // Every stored pointer still naming the replaced node is redirected; the old node itself stays
    // alive in m_store.
    auto replace = [&](CMarkerNode*& p) {
        if (p == old) p = node;
    };
    replace(m_oldest);
    replace(m_oldest2);
    replace(m_sentence);
    replace(m_savedHead);
    replace(m_stepNode);
    // Both head and cursor move to the new node, so notifications resume from the restarted unit.
    m_head = m_cursor = node;
    return 0;
}

// Moves the cursor over nodes that ended before bytePos, then reads the next record heard by then
// and turns it into a notification whose text and PCM positions have the node's unitPos and
// pcmStart added.
int32_t CMarkerListBase::NextNotification(int32_t bytePos, MarkerEvent* event) {
    CMarkerNode* node = m_cursor;
    if (!node) return kMrkNoMore;
    bool moved = false;
    while (node->pcmEnd < bytePos) {
        // With no newer node the call fails before the cursor is stored, so the cursor stays on
        // the old node.
        if (!node->newer) return kMrkNoMore;
        node = node->newer;
        // A node whose length is still 0 has not been sized yet; the walk stops on it without
        // counting it as a move.
        if (node->pcmLen == 0) break;
        moved = true;
    }
    m_cursor = node;
    TtsMrkRecord r{};
    if (int32_t rc = node->GetItem(bytePos, -1, &r); rc != 0) return rc;
    m_lastRead = r;
    int32_t data = 0;
    if (r.type == lce::kMrkBookmark) data = static_cast<int32_t>(r.data);
    // Phonemes and silences report only the low 16 bits of their data; bookmarks report all of it.
    if (r.type == lce::kMrkPhoneme || r.type == lce::kMrkSilence) data = static_cast<int32_t>(r.data & 0xFFFF);
    m_notify = {0,
                static_cast<int32_t>(r.type),
                clampInt32(static_cast<int64_t>(r.textPos) + node->unitPos),
                r.textLen,
                clampInt32(static_cast<int64_t>(r.pcmPos) + node->pcmStart),
                static_cast<int32_t>(r.pcmLen),
                data,
                0};
    // Without an event only m_lastRead and m_notify are updated.
    if (!event) return 0;
    switch (r.type) {
    case lce::kMrkMessage:
        // A message at the start of the first heard node, reached without moving, raises no event
        // and leaves event untouched; otherwise the event carries 7002 and the unit span and
        // points at m_message, which holds the message's text span.
        if (node->pcmStart <= 0 && !moved) return 0;
        m_message = {0, 1, r.textPos, r.textLen, 0, 0, 0, 0};
        *event = {0, 7002, node->unitSpan, &m_message};
        break;
    case lce::kMrkWord: event->index = 5, event->message = 7004, event->record = &m_notify; break;
    case lce::kMrkPhoneme: event->index = 4, event->message = 7005, event->record = &m_notify; break;
    case lce::kMrkBookmark: event->index = 3, event->message = 7003, event->record = &m_notify; break;
    case lce::kMrkSilence: event->index = 12, event->message = 7009, event->record = &m_notify; break;
    // Control records set only index and value, leaving the event's message and record fields as
    // the caller had them; unknown types set index -1.
    case lce::kMrkControl: event->index = 16, event->value = static_cast<int32_t>(r.data & 0xFFFF); break;
    default: event->index = -1; break;
    }
    return 0;
}

// Saves head and cursor into m_savedHead and m_stepNode before anything else, so ResetCursors can
// undo a step even when it fails. target must hold at least five values, since results go into
// target[4].
int32_t CMarkerListBase::StepUnits(int32_t d, int32_t kind, int32_t count, int32_t bytePos, int32_t* target) {
    m_savedHead = m_head;
    m_stepNode = m_cursor;
    if (!m_cursor) return kMrkNoPosition;
    // A byte position past the cursor's span steps to the newer neighbour and one before it to the
    // older; with no such neighbour the call fails.
    if (bytePos > m_cursor->pcmEnd) m_stepNode = m_cursor->newer;
    else if (bytePos < m_cursor->pcmStart) m_stepNode = m_cursor->older;
    if (!m_stepNode) return kMrkNoPosition;
    // Word steps search the cursor node, not the step node, and store the found index in current
    // so GetCurrentItemPos can resume there.
    if (kind == 2) {
        const int32_t i = FindWordRecord(m_cursor, count, d, bytePos);
        if (i < 0) return kMrkNoPosition;
        m_cursor->current = i;
        if (target) target[4] = static_cast<int32_t>(m_cursor->items[static_cast<size_t>(i)].pcmPos);
        return 0;
    }
    // Bookmark steps pass d as the LocateBookmark mode and count as the bookmark value.
    if (kind == 3) {
        int32_t pos = 0;
        const int32_t rc = LocateBookmark(d, count, &pos);
        if (target) target[4] = pos;
        return rc;
    }
    // Unit steps go count nodes older from the step node and move the head there; a count of 0
    // only makes the step node the saved head. Other kind and direction pairs return 0 and do
    // nothing.
    if (kind == 1 && d == 2) {
        if (count == 0) {
            m_savedHead = m_stepNode;
            return 0;
        }
        CMarkerNode* node = m_stepNode;
        for (int32_t i = 0; node && i < count; ++i) node = node->older;
        if (!node) return kMrkNoPosition;
        m_head = node;
        if (target) target[4] = 0;
    }
    return 0;
}

// Negative counts count as 0. unitKind 1 breaks after sentences (nodes), 2 after words, 3 at a
// bookmark whose value is count; any other kind returns 0.
int32_t CMarkerListBase::SetBreakPos(int32_t breakKind, int32_t unitKind, int32_t count, int32_t playPos,
                                     int32_t* bytePos) {
    m_breakKind = breakKind;
    count = std::max(count, 0);
    if (unitKind == 1) {
        // The sentence anchor is found once, as the first node from the cursor that has not ended
        // before playPos; it survives a kMrkNotYet so that a repeated call counts from the same
        // node.
        if (!m_sentence) {
            CMarkerNode* node = m_cursor;
            while (node && node->pcmEnd < playPos) node = node->newer;
            if (!node) return kMrkNotYet;
            m_sentence = m_cursor = node;
        }
        CMarkerNode* node = m_sentence;
        for (int32_t i = 0; node && i < count; ++i) node = node->newer;
        if (!node) return kMrkNotYet;
        if (bytePos) *bytePos = node->pcmEnd;
        // A limit of Count lets direct reads run through the whole node and report kMrkAtLimit
        // only after its last record.
        node->limit = node->Count();
        m_sentence = nullptr;
        return 0;
    }
    if (unitKind == 2) {
        // The loop sets the cursor back to each new unit it opens, while the
        // word being played often lies in an older one; searching the newest
        // unit would keep a request for a later word pending for good.
        CMarkerNode* node = m_cursor;
        while (node && node->older && node->pcmStart > playPos) node = node->older;
        while (node && node->newer && node->pcmEnd <= playPos && node->newer->pcmStart <= playPos)
            node = node->newer;
        if (!node) return kMrkNotYet;
        const int32_t n = node->Count();
        auto isWord = [&](int32_t i) { return node->items[static_cast<size_t>(i)].type == lce::kMrkWord; };
        // A negative wordIndex is treated as 0, and only 0 triggers a fresh search, so a nonzero
        // value from an earlier call is reused as the word heard.
        if (node->wordIndex < 0) node->wordIndex = 0;
        if (node->wordIndex == 0) {
            // The words still to come are those after the word heard (or
            // just heard, between two words).
            node->wordIndex = std::max(WordHeardAt(node, playPos, nullptr), 0);
            int32_t after = 0;
            // For example with words at records 2, 5 and 8 and word 2 heard, after is 2: a count
            // of 3 gives kMrkNoPosition.
            for (int32_t i = node->wordIndex + 1; i < n; ++i) after += isWord(i) ? 1 : 0;

            // The start of a word after the unit's last is not known yet;
            // the end of its last word is.
            if (after == count && count == 0) return kMrkNotYet;
            if (after < count) return kMrkNoPosition;
        }
        int32_t found = -1;
        int64_t pos = 0;
        // A count of 0 breaks at the start of the next word; a larger count breaks at the end of
        // the count-th later word that has a length, and words of length 0 are neither counted nor
        // chosen.
        if (count == 0) {
            for (int32_t i = node->wordIndex + 1; i < n && found < 0; ++i)
                if (isWord(i)) found = i;
            if (found < 0) return kMrkNoPosition;
            pos = node->pcmStart + 2 * static_cast<int64_t>(node->items[static_cast<size_t>(found)].pcmPos);
        } else {
            int32_t seen = 0;
            for (int32_t i = node->wordIndex + 1; i < n && found < 0; ++i)
                if (isWord(i) && node->items[static_cast<size_t>(i)].pcmLen != 0 && ++seen == count) found = i;
            if (found < 0) return kMrkNotYet;
            const TtsMrkRecord& r = node->items[static_cast<size_t>(found)];
            // For example pcmStart 4000, pcmPos 1000 and pcmLen 500 give 4000 + 2 * 1500 = 7000
            // bytes.
            pos = node->pcmStart + 2 * (static_cast<int64_t>(r.pcmPos) + r.pcmLen);
        }
        if (!fitsInt32(pos)) return kMrkNotYet;
        if (bytePos) *bytePos = static_cast<int32_t>(pos);
        // The limit at the chosen record makes direct reads in this node, and so chunk planning,
        // stop there with kMrkAtLimit.
        node->limit = found;
        return 0;
    }
    if (unitKind == 3) return SeekBookmark(count, bytePos);
    return 0;
}

// Walks from the cursor towards newer nodes and takes the first node holding the bookmark; a
// bookmark whose position is still open, or a position outside int32, gives kMrkNotYet so the
// caller retries later.
int32_t CMarkerListBase::SeekBookmark(int32_t value, int32_t* bytePos) {
    for (CMarkerNode* node = m_cursor; node; node = node->newer) {
        const int32_t i = findBookmark(node, value);
        if (i < 0) continue;
        const uint32_t p = node->items[static_cast<size_t>(i)].pcmPos;
        if (p == lce::kMrkOpenPos) return kMrkNotYet;
        // A bookmark at position 0 breaks at the node's start and sets no limit; any other
        // position also sets the node's limit to the bookmark's record.
        if (p == 0) {
            if (bytePos) *bytePos = node->pcmStart;
        } else {
            const int64_t pos = node->pcmStart + 2 * static_cast<int64_t>(p);
            if (pos < 0 || !fitsInt32(pos)) return kMrkNotYet;
            if (bytePos) *bytePos = static_cast<int32_t>(pos);
            node->limit = i;
        }
        m_head = node;
        return 0;
    }
    return kMrkNotYet;
}

// which 2 selects the cursor, 1 or 3 the head, anything else nothing; unitPos is written only when
// a node is found.
CMarkerNode* CMarkerListBase::GetNodeUnit(int32_t* unitPos, int32_t which) {
    CMarkerNode* node = which == 2 ? m_cursor : (which == 1 || which == 3) ? m_head : nullptr;
    if (node && unitPos) *unitPos = node->unitPos;
    return node;
}

// Fills the head node from records, which must hold at least as many entries as the node was
// created with; store false, no head or no records changes nothing.
int32_t CMarkerListBase::AddUnitMarkers(bool store, const TtsMrkRecord* records, int32_t freqCode, int32_t,
                                        bool firstTime) {
    CMarkerNode* node = m_head;
    if (!store || !node || !records) return 0;
    for (size_t i = 0; i < node->items.size(); ++i) {
        node->items[i] = records[i];
        // The node's byte length comes from the message record, at two bytes per sample; with
        // several messages the last one wins.
        if (records[i].type == lce::kMrkMessage) node->pcmLen = clampInt32(2 * static_cast<int64_t>(records[i].pcmLen));
    }
    // On a first pass every record's length is zeroed, though the node length taken from the
    // message stays.
    if (firstTime)
        for (TtsMrkRecord& r : node->items) r.pcmLen = 0;
    // In a group, the spans of older nodes of the same group are taken off the first record's text
    // position, never below 0, so the position is counted from the group's start.
    if (node->group > 0 && !node->items.empty()) {
        int64_t sum = 0;
        // Nodes of other groups are skipped, and the walk stops after the first same-group node
        // that has groupEnd set; for example older same-group spans of 7 and then 10 give a sum of
        // 17.
        for (CMarkerNode* o = node->older; o; o = o->older) {
            if (o->group != node->group) continue;
            sum += o->unitSpan;
            if (o->groupEnd) break;
        }
        TtsMrkRecord& f = node->items[0];
        f.textPos = static_cast<int32_t>(std::max<int64_t>(f.textPos - sum, 0));
    }
    // Each pause shifts every later record by its length in samples; for example pauses of 800 and
    // 400 samples shift the records after the first by 800 and after the second by 1200, and the
    // node grows by 2 * 1200 bytes. A pause whose rate is unknown shifts nothing.
    int64_t p = 0;
    for (TtsMrkRecord& r : node->items) {
        // An open position stays open.
        if (r.pcmPos != lce::kMrkOpenPos) r.pcmPos = static_cast<uint32_t>(std::min<int64_t>(r.pcmPos + p, UINT32_MAX));
        if (r.type != lce::kMrkPause) continue;
        const int64_t s = PauseSamples(freqCode, r.data);
        if (s < 0) continue;
        r.pcmLen = static_cast<uint32_t>(std::min<int64_t>(s, UINT32_MAX));
        p += s;
    }
    node->pcmLen = clampInt32(node->pcmLen + 2 * p);
    return 0;
}

// With no head, or a head without records, a zeroed record is written.
int32_t CMarkerListBase::GetUnitSummary(TtsMrkRecord* out) {
    if (out) *out = m_head && !m_head->items.empty() ? m_head->items[0] : TtsMrkRecord{};
    return 0;
}

// Notifications then resume from the newest unit instead of where they had read up to.
void CMarkerListBase::RewindCursor() { m_cursor = m_head; }

int32_t CMarkerListBase::GetUnitPcmStart() { return m_head ? m_head->pcmStart : 0; }

int32_t CMarkerListBase::GetUnitPcmEnd() { return m_head ? m_head->pcmEnd : 0; }

// Moves the head back to the newest node whose unitPos is at most unitPos and cuts off everything
// newer; the dropped nodes stay owned by m_store but are no longer reachable.
void CMarkerListBase::TrimToUnit(int32_t unitPos) {
    while (m_head && m_head->unitPos > unitPos) m_head = m_head->older;
    if (m_head) m_head->newer = nullptr;
    else m_oldest = m_oldest2 = nullptr;
    // Pointers into the dropped part fall back to the new head.
    auto inList = [&](CMarkerNode* p) {
        for (CMarkerNode* n = m_head; n; n = n->older)
            if (n == p) return true;
        return false;
    };
    // inList walks from the new head towards older nodes, so each check is linear in the list
    // length.
    for (CMarkerNode** p : {&m_cursor, &m_savedHead, &m_stepNode})
        if (*p && !inList(*p)) *p = m_head;
    if (m_sentence && !inList(m_sentence)) m_sentence = nullptr;
}

// ---- list ----

CMarkerList::~CMarkerList() = default;

// Resets chunk planning to the start of a unit; ContinueUnit keeps the phoneme walk so FillPause
// carries on at the same record index.
void CMarkerList::clearChunkState(bool keepPhonemeWalk) {
    if (!keepPhonemeWalk) m_phonWalk = 0;
    m_planIndex = 0;
    m_pendPause = m_fillPause = m_pendSilence = m_pendPhon = 0;
}

int32_t CMarkerList::BeginUnit(int32_t count, int32_t unitPos, int32_t unitSpan, int32_t group, int32_t groupEnd,
                               int32_t ignored) {
    clearChunkState(false);
    return CMarkerListBase::BeginUnit(count, unitPos, unitSpan, group, groupEnd, ignored);
}

int32_t CMarkerList::ContinueUnit(int32_t count, int32_t unitPos, int32_t unitSpan, int32_t group, int32_t groupEnd,
                                  int32_t ignored) {
    clearChunkState(true);
    return CMarkerListBase::ContinueUnit(count, unitPos, unitSpan, group, groupEnd, ignored);
}

void CMarkerList::clearCollected() {
    m_collectedCount = 0;
    std::fill(std::begin(m_collected), std::end(m_collected), MarkerRecordEx{});
}

// Records beyond kMaxCollected are dropped silently. Phonemes become type 4 with the low 16 bits
// of data, bookmarks 8 and controls 512 with all their data; other types keep the default type,
// but positions are copied for every record.
void CMarkerList::collect(const TtsMrkRecord& r) {
    if (m_collectedCount >= kMaxCollected) return;
    MarkerRecordEx& c = m_collected[m_collectedCount++];
    c = MarkerRecordEx{};
    switch (r.type) {
    case lce::kMrkMessage:
    case lce::kMrkWord: c.type = static_cast<int32_t>(r.type); break;
    case lce::kMrkPhoneme:
        c.type = 4;
        c.data = static_cast<int32_t>(r.data & 0xFFFF);
        break;
    case lce::kMrkBookmark:
        c.type = 8;
        c.data = static_cast<int32_t>(r.data);
        break;
    case lce::kMrkControl:
        c.type = 512;
        c.data = static_cast<int32_t>(r.data);
        break;
    default: break;
    }
    c.textPos = r.textPos;
    c.textLen = r.textLen;
    c.pcmPos = static_cast<int32_t>(r.pcmPos);
    c.pcmLen = static_cast<int32_t>(r.pcmLen);
}

// For example an older node ending at byte 32000 and a message of 8000 samples give start 32000,
// length 16000 and end 48000; a node marked first keeps its own start.
void CMarkerList::spanFromMessage(CMarkerNode* node, const TtsMrkRecord& r) {
    node->pcmLen = clampInt32(2 * static_cast<int64_t>(r.pcmLen));
    if (!node->first && node->older) node->pcmStart = node->older->pcmEnd;
    node->pcmEnd = clampInt32(static_cast<int64_t>(node->pcmStart) + node->pcmLen);
}

// Decides how many samples the next chunk of at most wanted samples covers, by reading the head's
// records from m_planIndex; the parts that do not fit are carried to later calls in m_pendPhon,
// m_pendSilence and m_pendPause, which are handed out first and in that order. The count goes to
// samples, or nowhere when that is null.
int32_t CMarkerList::PlanChunk(int32_t freqCode, int32_t wanted, int32_t* samples, int32_t) {
    clearCollected();
    const int64_t w = wanted;
    int32_t dummy = 0;
    int32_t& n = samples ? *samples : dummy;
    int64_t b = 0;
    // For example m_pendPhon 300 with wanted 200 gives a chunk of 200 and leaves 100; with wanted
    // 500 the 300 is counted in and the records are read on.
    if (m_pendPhon > 0) {
        if (w < m_pendPhon) {
            n = wanted;
            m_pendPhon -= wanted;
            return 0;
        }
        b = m_pendPhon;
        m_pendPhon = 0;
    }
    if (m_pendSilence > 0) {
        n = std::min(wanted, m_pendSilence);
        m_pendSilence -= n;
        return 0;
    }
    if (m_pendPause > 0) {
        n = std::min(wanted, m_pendPause);
        m_pendPause -= n;
        return kMrkPauseChunk;
    }
    CMarkerNode* node = m_head;
    if (!node) return kMrkNoMore;
    m_planFlag = 0;
    // r is the message's sample count, returned with chunks that contain speech; last keeps the
    // code that ended the read.
    int32_t r = 0, bigR = 0, last = kMrkNoMore;
    TtsMrkRecord it{};
    for (;;) {
        // Direct reads stop with kMrkAtLimit at a break position set by SetBreakPos.
        const int32_t rc = node->GetItem(0, m_planIndex, &it);
        if (rc != 0) {
            last = rc;
            break;
        }
        switch (it.type) {
        case lce::kMrkMessage:
            // A unit resumed through ConsumeSamples or SkipSamples has a correction, keeps the
            // span set there and leaves r at 0.
            if (node->correction == 0) {
                r = clampInt32(it.pcmLen);
                spanFromMessage(node, it);
            }
            m_remaining = node->pcmEnd;
            collect(it);
            break;
        case lce::kMrkWord:
        case lce::kMrkBookmark: collect(it); break;
        case lce::kMrkPhoneme: {
            const int64_t f = it.pcmLen;
            // A phoneme that does not fit fills the chunk to wanted and carries the rest; for
            // example wanted 1000, 700 gathered and a phoneme of 500 give a chunk of 1000 and 200
            // pending.
            if (w < b + f) {
                m_pendPhon = clampInt32(b + f - w);
                n = wanted;
                ++m_planIndex;
                return r;
            }
            b += f;
            collect(it);
            break;
        }
        case lce::kMrkPause: {
            // With more than 80 samples gathered the chunk ends before the pause, whose index is
            // not advanced so the next call meets it again; otherwise the pause's length becomes
            // pending, and only the part beyond the room left is kept when it does not fit.
            if (b > 80) {
                n = clampInt32(b);
                return r;
            }
            const int64_t z = pauseOrMs(freqCode, it.data);
            m_pendPause = clampInt32(z);
            if (z > w - b) {
                n = wanted;
                m_pendPause = clampInt32(z - (w - b));
            }
            ++m_planIndex;
            return kMrkPauseChunk;
        }
        case lce::kMrkSilence: {
            // Silences add to the pending silence; the part that fits is taken into the chunk, and
            // whatever exceeds the room left stays pending while the chunk is filled to wanted.
            m_pendSilence = clampInt32(m_pendSilence + static_cast<int64_t>(it.pcmLen));
            if (m_planIndex == 1 && m_pendSilence == 0) bigR = r;
            if (m_pendSilence > w - b) {
                n = wanted;
                m_pendSilence = clampInt32(m_pendSilence - (w - b));
                ++m_planIndex;
                return r;
            }
            b += m_pendSilence;
            m_pendSilence = 0;
            break;
        }
        default: break;
        }
        ++m_planIndex;
    }
    // A zero-length silence right after the message with nothing gathered makes the chunk the
    // message's length, and the rest of it is carried in m_pendPhon.
    if (bigR >= 1 && b == 0) {
        n = std::min(wanted, bigR);
        m_pendPhon = bigR - n;
        return bigR;
    }
    // When only the message was read, the chunk comes from m_remaining, set to the node's end when
    // the message was read.
    if (m_planIndex == 1 && m_remaining > 0) {
        n = std::min(wanted, m_remaining);
        m_remaining -= n;
        return r;
    }
    // Otherwise the chunk is what was gathered, plus 80 when the read stopped at a break limit;
    // with nothing gathered the stop code is returned instead of r.
    n = clampInt32(b + (last == kMrkAtLimit ? 80 : 0));
    return n > 0 ? r : last;
}

// Only the head's limit is cleared; limits set on other nodes stay.
void CMarkerList::ClearBreakPos() {
    if (m_head) m_head->limit = -1;
}

// which 2 selects the cursor and anything else the head. Both readIndex and m_planIndex restart at
// current, so notifications and chunk planning resume from the found record; samples receives the
// node's end byte divided by 2.
int32_t CMarkerList::GetCurrentItemPos(int32_t which, int32_t* pcmPos, int32_t* samples) {
    CMarkerNode* node = which == 2 ? m_cursor : m_head;
    if (!node) return kMrkNotYet;
    if (node->current < 0 || node->current >= node->Count()) return kMrkNoMore;
    if (pcmPos) *pcmPos = static_cast<int32_t>(node->items[static_cast<size_t>(node->current)].pcmPos);
    if (samples) *samples = node->pcmEnd / 2;
    node->readIndex = node->current;
    m_planIndex = node->current;
    return 0;
}

// For example a length of 16000 bytes and 3000 samples give correction 6000 and length and end
// 10000; negative samples make the correction 0 but still change the length.
void CMarkerList::ConsumeSamples(int32_t samples) {
    if (!m_head) return;
    const int64_t c = 2 * static_cast<int64_t>(samples);
    m_head->correction = clampInt32(std::max<int64_t>(c, 0));
    m_head->pcmLen = m_head->pcmEnd = clampInt32(m_head->pcmLen - c);
}

// Unlike ConsumeSamples, the remaining length and the end are set directly to unitBytes.
void CMarkerList::SkipSamples(int32_t samples, int32_t unitBytes) {
    if (!m_head) return;
    m_head->correction = clampInt32(std::max<int64_t>(2 * static_cast<int64_t>(samples), 0));
    m_head->pcmLen = m_head->pcmEnd = unitBytes;
}

// The unit restarts at its first record and byte 0, and ends at twice the first record's sample
// length; the records are returned, or null when there are none.
const TtsMrkRecord* CMarkerList::RestartUnit() {
    if (!m_head) return nullptr;
    m_head->readIndex = m_head->current = m_head->pcmStart = 0;
    m_head->pcmEnd = m_head->items.empty() ? 0 : clampInt32(2 * static_cast<int64_t>(m_head->items[0].pcmLen));
    m_planFlag = 0;
    return m_head->items.empty() ? nullptr : m_head->items.data();
}

// The nearest message before the bookmark gives the unit's length; reading resumes at the
// bookmark, and the node spans the bytes left after it. For example a message of 8000 samples and
// a bookmark at 3000 give an end of 10000; with no earlier message the end is 0.
int32_t CMarkerList::SeekBookmarkInUnit(int32_t value) {
    const int32_t i = findBookmark(m_head, value);
    if (i < 0) return kMrkNoPosition;
    int64_t unitSamples = 0;
    for (int32_t k = i - 1; k >= 0; --k)
        if (m_head->items[static_cast<size_t>(k)].type == lce::kMrkMessage) {
            unitSamples = m_head->items[static_cast<size_t>(k)].pcmLen;
            break;
        }
    m_head->readIndex = m_head->current = i;
    m_head->pcmStart = 0;
    const int64_t end = 2 * (unitSamples - m_head->items[static_cast<size_t>(i)].pcmPos);
    m_head->pcmEnd = clampInt32(std::max<int64_t>(end, 0));
    return 0;
}

// Restores the head saved by StepUnits for both head and cursor; a null saved head leaves both
// null.
void CMarkerList::ResetCursors() { m_head = m_cursor = m_savedHead; }

// Writes each readable record of the head into dest, which needs room for all of them, in client
// form; unknown types are skipped. Every path returns kMrkNoMore, and a null dest, no head or a
// divisor of 0 writes nothing.
int32_t CMarkerList::BuildClientRecords(MarkerRecordEx* dest, int32_t textOffset, int32_t offsetMode,
                                        uint32_t divisor) {
    CMarkerNode* node = m_head;
    // A divisor of 0 would divide by zero: nothing is written.
    if (!node || !dest || divisor == 0) return kMrkNoMore;
    TtsMrkRecord it{};
    for (int32_t i = 0; node->GetItem(0, i, &it) == 0; ++i) {
        MarkerRecordEx c;
        switch (it.type) {
        case lce::kMrkMessage:
        case lce::kMrkWord:
        case lce::kMrkPause: c.type = static_cast<int32_t>(it.type); break;
        case lce::kMrkPhoneme:
            c.type = 4;
            c.data = static_cast<int32_t>(it.data & 0xFFFF);
            c.extra = static_cast<int32_t>(it.data >> 16);
            break;
        case lce::kMrkBookmark:
            c.type = 8;
            c.data = static_cast<int32_t>(it.data);
            break;
        case lce::kMrkControl:
            // Other control codes keep the record's default type, and data is copied only when a
            // type was chosen.
            switch (it.data & 0xFFFF) {
            case lce::kCtlVolume: c.type = 1024; break;
            case lce::kCtlPitch: c.type = 256; break;
            case lce::kCtlSpeed: c.type = 512; break;
            default: break;
            }
            c.data = c.type ? static_cast<int32_t>(it.data) : 0;
            break;
        case lce::kMrkSilence: c.type = 16; break;
        default: continue;
        }
        // offsetMode nonzero makes text positions absolute with the node's unitPos; otherwise
        // textOffset is added.
        c.textPos = clampInt32(static_cast<int64_t>(it.textPos) + (offsetMode != 0 ? node->unitPos : textOffset));
        c.textLen = it.textLen;
        // The arithmetic is unsigned; for example pcmStart 4000 plus pcmPos 1000 with divisor 2
        // gives 2500, and a pcmLen of 300 gives 2 * 300 / 2 = 300.
        c.pcmPos = static_cast<int32_t>((static_cast<uint32_t>(node->pcmStart) + it.pcmPos) / divisor);
        c.pcmLen = static_cast<int32_t>((2u * it.pcmLen) / divisor);
        *dest++ = c;
    }
    return kMrkNoMore;
}

// Any of the out pointers may be null; a head without records gives null.
const TtsMrkRecord* CMarkerList::GetChunkRecords(int32_t* pcmStart, int32_t* unitPos, int32_t* unitSpan) {
    if (!m_head) return nullptr;
    if (pcmStart) *pcmStart = m_head->pcmStart;
    if (unitPos) *unitPos = m_head->unitPos;
    if (unitSpan) *unitSpan = m_head->unitSpan;
    return m_head->items.empty() ? nullptr : m_head->items.data();
}

void CMarkerList::SetPlayerMode(int32_t flag) { m_playerMode = flag; }

int32_t CMarkerList::GetChunkRecordCount() { return m_head ? m_head->Count() : 0; }

// Here which 1 selects the cursor, while GetNodeUnit uses 2 for the cursor.
CMarkerNode* CMarkerList::GetNode(int32_t which) { return which == 1 ? m_cursor : m_head; }

// The node must belong to this list, as every walk and TrimToUnit follow its links.
void CMarkerList::SetHeadNode(CMarkerNode* node) { m_head = m_cursor = node; }

// The whole array of kMaxCollected entries is copied whatever the count, so dest must hold that
// many.
void CMarkerList::GetCollected(MarkerRecordEx* dest, int32_t* count) {
    if (dest) std::copy(std::begin(m_collected), std::end(m_collected), dest);
    if (count) *count = m_collectedCount;
}

void CMarkerList::ResetUnitPcm() {
    if (!m_head) return;
    for (TtsMrkRecord& r : m_head->items) r.pcmLen = 0;
    m_head->pcmLen = 0;
    m_head->pcmEnd = m_head->pcmStart;
}

int32_t CMarkerList::GetCollectedRecord(int32_t index, MarkerRecordEx* dest) {
    if (index < 0 || index >= m_collectedCount) return kMrkNotYet;
    if (dest) *dest = m_collected[index];
    return 0;
}

// Sums the bytes heard in the older nodes down to the first one before unitPos, less their
// corrections; for example head correction 4000, a of 10000 and one such node of 6000 bytes
// without correction give (14000 - 6000) / 2 = 4000 samples.
int32_t CMarkerList::SamplesSinceUnit(int32_t unitPos, int32_t a, int32_t) {
    if (!m_head) return 0;
    int64_t sum = 0;
    for (CMarkerNode* n = m_head->older; n && n->unitPos >= unitPos; n = n->older)
        sum += static_cast<int64_t>(n->pcmLen) - n->correction;
    return clampInt32((m_head->correction + static_cast<int64_t>(a) - sum) / 2);
}

int32_t CMarkerList::GetHeadUnit() { return m_head ? m_head->unitPos : 0; }

void CMarkerList::DropUnitsAfter(int32_t unitPos) { TrimToUnit(unitPos); }

// Hands out silence for the pauses in the head node, walking its records from m_phonWalk; a walk
// at 0 drops any leftover pause, and a leftover is handed out before the walk goes on.
int32_t CMarkerList::FillPause(int32_t freqCode, int32_t unitSamples, int32_t wanted, int32_t* samples,
                               int16_t* buffer) {
    int32_t dummy = 0;
    int32_t& n = samples ? *samples : dummy;
    auto give = [&] {
        n = std::min(wanted, m_fillPause);
        m_fillPause -= n;
        // All wanted samples are zeroed, so buffer needs room for wanted even when fewer are
        // reported.
        if (buffer && wanted > 0) std::fill_n(buffer, wanted, int16_t{0});
        return n;
    };
    if (m_phonWalk == 0) m_fillPause = 0;
    if (m_fillPause > 0) return give();
    CMarkerNode* node = m_head;
    if (!node) return kMrkNoMore;
    int64_t e = 0;
    TtsMrkRecord it{};
    for (;;) {
        // A phoneme of length 0 ends the call with 0 without advancing, and a pause after a
        // phoneme ending beyond unitSamples is not handed out yet.
        const int32_t rc = node->GetItem(0, m_phonWalk, &it);
        if (rc == kMrkNoMore) return kMrkNoMore;
        if (rc == kMrkAtLimit) return n;
        if (it.type == lce::kMrkPhoneme) {
            if (it.pcmLen == 0) return 0;
            e = static_cast<int64_t>(it.pcmPos) + it.pcmLen;
        } else if (it.type == lce::kMrkPause) {
            if (e > unitSamples) return 0;
            m_fillPause = clampInt32(pauseOrMs(freqCode, it.data));
            ++m_phonWalk;
            return give();
        }
        ++m_phonWalk;
    }
}

// Reports 1 when the next pause from m_phonWalk has been reached, without moving the walk; for
// example a last phoneme at 2000 of length 500 and 2600 samples give 1.
int32_t CMarkerList::PausePending(int32_t samples) {
    CMarkerNode* node = m_head;
    if (!node) return 0;
    int64_t e = 0;
    TtsMrkRecord it{};
    for (int32_t i = m_phonWalk; node->GetItem(0, i, &it) == 0; ++i) {
        if (it.type == lce::kMrkPhoneme) {
            if (it.pcmLen == 0) return 0;
            e = static_cast<int64_t>(it.pcmPos) + it.pcmLen;
        } else if (it.type == lce::kMrkPause) {
            return samples >= e ? 1 : 0;
        }
    }
    return 0;
}

// Rebuilds the collected records from the head's messages and recomputes its span; it always
// returns kMrkNoMore, or kMrkNoMore at once without a head.
int32_t CMarkerList::FinishUnit() {
    clearCollected();
    CMarkerNode* node = m_head;
    if (!node) return kMrkNoMore;
    TtsMrkRecord it{};
    for (int32_t i = 0; node->GetItem(0, i, &it) == 0; ++i) {
        if (it.type != lce::kMrkMessage) continue;
        if (node->correction != 0) {
            // A unit resumed inside opens what is heard after the jump: the
            // older nodes' places belong to the playback before it.
            if (!node->first && node->older) node->pcmStart = node->older->pcmEnd;
            // For example a start of 32000, a correction of 6000 and a length of 10000 give an end
            // of 36000.
            node->pcmEnd = clampInt32(static_cast<int64_t>(node->pcmStart) - node->correction + node->pcmLen);
        } else {
            spanFromMessage(node, it);
        }
        m_remaining = node->pcmEnd;
        collect(it);
    }
    return kMrkNoMore;
}

// ---- cursors ----

namespace {
// Where a word stops being heard (samples from its unit's start): a word
// that ends a sentence carries the pause after it, whose phonemes are the
// pause phoneme.
int64_t heardEnd(const CMarkerNode* node, int32_t word) {
    // For example a word at 1000 of length 300 ends at 1300; a pause phoneme at 1200 of length 400
    // covers that end and pulls it back to 1200, while other phonemes after the word push it
    // later. Phonemes with an open position are skipped.
    const TtsMrkRecord& w = node->items[static_cast<size_t>(word)];
    int64_t end = static_cast<int64_t>(w.pcmPos) + w.pcmLen;
    for (int32_t i = word + 1; i < node->Count(); ++i) {
        const TtsMrkRecord& r = node->items[static_cast<size_t>(i)];
        if (r.type == lce::kMrkWord || r.type == lce::kMrkMessage) break;
        if (r.type != lce::kMrkPhoneme || r.pcmPos == lce::kMrkOpenPos) continue;
        if ((r.data & 0xFFFF) == '#') {
            if (r.pcmPos + static_cast<int64_t>(r.pcmLen) >= end) end = std::min<int64_t>(end, r.pcmPos);
        } else {
            end = std::max<int64_t>(end, r.pcmPos + static_cast<int64_t>(r.pcmLen));
        }
    }
    return end;
}
}  // namespace

// Gives the last word starting before the position, corrected by the node's correction, and sets
// inside when the position still lies within that word's heard end; -1 when no word has started.
// For example pcmStart 0, words at samples 100 and 500 and the first heard until 300: byte 700
// gives word 0, not inside.
int32_t WordHeardAt(const CMarkerNode* node, int32_t bytePos, bool* inside) {
    if (inside) *inside = false;
    if (!node) return -1;
    const int64_t q = static_cast<int64_t>(bytePos) + node->correction;
    int32_t at = -1;
    for (int32_t i = 0; i < node->Count(); ++i) {
        const TtsMrkRecord& r = node->items[static_cast<size_t>(i)];
        if (r.type != lce::kMrkWord || r.pcmPos == lce::kMrkOpenPos) continue;
        const int64_t from = node->pcmStart + 2 * static_cast<int64_t>(r.pcmPos);
        if (from >= q) break;
        at = i;
        if (q < node->pcmStart + 2 * heardEnd(node, i)) {
            if (inside) *inside = true;
            break;
        }
    }
    return at;
}

// Between words the next word is the first that starts after the position,
// the word before it the one just heard: no search goes the wrong way.
int32_t FindWordRecord(const CMarkerNode* node, int32_t count, int32_t direction, int32_t bytePos) {
    // Counts 0 within a word return that word. Otherwise words are counted forward from the one
    // heard, a count of 0 meaning the next; backwards the word being heard is not counted. For
    // example with words at records 2, 5 and 8 and record 5 being heard, one word back is 2;
    // between 5 and 8 it is 5.
    if (!node || count < 0 || (direction != 1 && direction != 2)) return -1;
    const int32_t n = node->Count();
    auto isWord = [&](int32_t i) { return node->items[static_cast<size_t>(i)].type == lce::kMrkWord; };
    bool inside = false;
    const int32_t at = WordHeardAt(node, bytePos, &inside);
    if (count == 0 && inside) return at;
    if (count == 0 || direction == 1) {
        int32_t seen = 0;
        for (int32_t i = at + 1; i < n; ++i)
            if (isWord(i) && ++seen == std::max(count, 1)) return i;
        return -1;
    }
    int32_t seen = 0;
    for (int32_t i = inside ? at - 1 : at; i >= 0; --i)
        if (isWord(i) && ++seen == count) return i;
    return -1;
}

namespace {
// The first node, from the list's cursor towards older nodes, starting at
// or before the byte position.
CMarkerNode* startNode(CMarkerListBase* list, int32_t bytePos) {
    // A null list gives no start node.
    CMarkerNode* node = list ? list->Cursor() : nullptr;
    while (node && node->pcmStart > bytePos) node = node->older;
    return node;
}
}  // namespace

CBookmarkCursor::CBookmarkCursor(int32_t value, int32_t bytePos, CMarkerListBase* list)
    : m_value(value), m_node(startNode(list, bytePos)) {
    // Without a start node the cursor is finished before its first Next.
    m_done = m_node == nullptr;
}

// Searches only on its first call and reports 0 on every later one; the position is the bookmark's
// own sample position within its unit, searched from the start node towards older nodes.
int32_t CBookmarkCursor::Next(int32_t* pcmPos, int32_t* unitPos) {
    if (m_done || m_started) return 0;
    m_started = true;
    for (CMarkerNode* node = m_node; node; node = node->older) {
        bool found = false;
        if (!node->items.empty() && node->items[0].type != 0)
            for (const TtsMrkRecord& r : node->items)
                if (r.type == lce::kMrkBookmark && static_cast<int32_t>(r.data) == m_value) {
                    if (pcmPos) *pcmPos = static_cast<int32_t>(r.pcmPos);
                    found = true;
                    break;
                }
        if (found) {
            if (unitPos) *unitPos = node->unitPos;
            return 1;
        }
    }
    m_done = true;
    return 0;
}

CRecordBookmarkCursor::CRecordBookmarkCursor(int32_t value, int32_t, int32_t count,
                                             const TtsMrkRecord* const* records)
    : m_value(value) {
    // The cursor reads through an array of record pointers; Reset switches it to a plain record
    // array instead.
    m_view.pointers = records;
    m_view.count = count;
    m_done = count < 0 || !records;
}

void CRecordBookmarkCursor::Reset(int32_t count, const TtsMrkRecord* records) {
    m_view = View{};
    m_view.plain = records;
    m_view.count = count;
    m_done = count < 0 || !records;
    m_started = m_found = false;
}

// Searches once, like the other cursors, but returns 1 and the same answer on every later call
// once found; a null or type-0 first record means nothing is searched.
int32_t CRecordBookmarkCursor::Next(int32_t* pcmPos, int32_t*) {
    if (!m_started && !m_done) {
        m_started = true;
        if (m_view.count > 0 && m_view.at(0) && m_view.at(0)->type != 0)
            for (int32_t i = 0; i < m_view.count && !m_found; ++i) {
                const TtsMrkRecord* r = m_view.at(i);
                if (r && r->type == lce::kMrkBookmark && static_cast<int32_t>(r->data) == m_value) {
                    m_answer = static_cast<int32_t>(r->pcmPos);
                    m_found = true;
                }
            }
        if (!m_found) m_done = true;
    }
    if (!m_found) return 0;
    if (pcmPos) *pcmPos = m_answer;
    return 1;
}

CUnitCursor::CUnitCursor(int32_t count, int32_t bytePos, CMarkerListBase* list)
    : m_count(count), m_node(startNode(list, bytePos)) {
    // A negative count or no start node finishes the cursor at once.
    m_done = count < 0 || !m_node;
}

// Goes count nodes older from the start node once and reports that node's unitPos.
int32_t CUnitCursor::Next(int32_t* unitPos, int32_t*) {
    if (m_done || m_started) return 0;
    m_started = true;
    CMarkerNode* node = m_node;
    for (int32_t i = 0; node && i < m_count; ++i) node = node->older;
    if (!node) {
        m_done = true;
        return 0;
    }
    if (unitPos) *unitPos = node->unitPos;
    return 1;
}

CTextUnitCursor::CTextUnitCursor(int32_t count, int32_t, CTextInput* input) : m_count(count), m_input(input) {
    m_done = count < 0 || !input;
}

// Reads count units from the input, adjusting each one's marker positions, then reports the start
// of the current unit; a count of 0 reports it without reading. A failed read or missing marker
// info finishes the cursor.
int32_t CTextUnitCursor::Next(int32_t* unitStart, int32_t*) {
    if (m_done || m_started) return 0;
    m_started = true;
    for (int32_t i = 0; i < m_count; ++i) {
        int32_t pp = 0;
        char name[CTextInput::kLanguageNameSize] = {};
        TtsMrkRecord* records = nullptr;
        if (m_input->ReadUnit(&pp, name) != 0 || !(records = m_input->GetMrkInfo(true))) {
            m_done = true;
            return 0;
        }
        m_input->AdjustMrkPositions(records);
    }
    if (unitStart) *unitStart = m_input->GetUnitStart();
    return 1;
}

CWordCursor::CWordCursor(int32_t count, int32_t direction, int32_t bytePos, CMarkerNode* node)
    : m_count(count), m_direction(direction), m_pos(bytePos), m_node(node) {
    // A negative count, a direction other than 1 or 2, or no node finishes the cursor at once.
    m_done = count < 0 || (direction != 1 && direction != 2) || !node;
}

// The found word's index is stored in the node's current record, so GetCurrentItemPos can resume
// reading from it.
int32_t CWordCursor::Next(int32_t* pcmPos, int32_t*) {
    if (m_done || m_started) return 0;
    m_started = true;
    const int32_t i = FindWordRecord(m_node, m_count, m_direction, m_pos);
    if (i < 0) {
        m_done = true;
        return 0;
    }
    m_node->current = i;
    if (pcmPos) *pcmPos = static_cast<int32_t>(m_node->items[static_cast<size_t>(i)].pcmPos);
    return 1;
}

// Segments are numbered from 1 and each ends at a node of width 3; every other node of positive
// width begins a run up to the next node, each character taking width positions. For example nodes
// at 0 with width 1, at 10 with width 2 and a closing node at 30 map position 14 to 10 + 4 / 2 =
// 12.
int32_t CTextPosMap::MapPosition(int32_t segment, int32_t position, int32_t* index) const {
    if (segment < 1 || position < 0) {
        if (index) *index = 0;
        return -1;
    }
    int32_t seg = 1;
    int64_t chars = 0;
    for (size_t i = 0; i < m_nodes.size(); ++i) {
        const Node& node = m_nodes[i];
        const bool closes = node.width == 3;
        if (seg == segment && !closes && i + 1 < m_nodes.size() && node.width > 0) {
            const Node& next = m_nodes[i + 1];
            if (position >= node.position && position < next.position) {
                if (index) *index = clampInt32(chars + (position - node.position) / node.width);
                return 0;
            }
            chars += (static_cast<int64_t>(next.position) - node.position) / node.width;
        }
        if (closes) {
            if (seg == segment) break;
            ++seg;
            chars = 0;
        }
    }
    // A position that no run covers gives -1 and leaves index unwritten, unlike invalid arguments,
    // which set it to 0.
    return -1;
}
