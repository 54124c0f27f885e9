#pragma once
// The per-utterance store of the engine's marker records: one node per text
// unit with the unit's place in the output PCM, the chunk planning of the
// synthesis loop (pauses and silences), the searches of playback control and
// the cursors that count sentences, words, units and bookmarks.
#include <cstdint>
#include <memory>
#include <vector>

#include "lce/markers.h"

class CTextInput;

// Eight 32-bit fields: the collected, notification and client records.
struct MarkerRecordEx {
    int32_t id = 0;
    int32_t type = 0;
    int32_t textPos = 0;
    int32_t textLen = 0;
    int32_t pcmPos = 0;
    int32_t pcmLen = 0;
    int32_t data = 0;
    int32_t extra = 0;  // alphabet index in client records
};
static_assert(sizeof(MarkerRecordEx) == 32);

// What NextNotification hands out; which fields it writes depends on the
// record type.
struct MarkerEvent {
    int32_t index = 0;
    int32_t message = 0;
    int32_t value = 0;
    const MarkerRecordEx* record = nullptr;
};

// Results of the list.
inline constexpr int32_t kMrkNoPosition = -14;
inline constexpr int32_t kMrkNotYet = -1;
inline constexpr int32_t kMrkNoMore = -200;
inline constexpr int32_t kMrkAtLimit = 1;
inline constexpr int32_t kMrkPauseChunk = 100;

// Samples of `ms` milliseconds at a frequency code's rate (truncated); -1
// for a code without a known rate.
int64_t PauseSamples(int32_t freqCode, int64_t ms);

// One text unit. Byte positions count 16-bit output bytes.
struct CMarkerNode {
    CMarkerNode* older = nullptr;
    CMarkerNode* newer = nullptr;
    int32_t unitPos = 0;
    int32_t unitSpan = 0;
    int32_t readIndex = 0;
    int32_t pcmLen = 0;
    int32_t correction = 0;
    int32_t wordIndex = 0;
    int32_t pcmStart = 0;
    int32_t pcmEnd = 0;
    bool first = false;
    int32_t group = 0;
    int32_t spanCopy = 0;
    int32_t groupEnd = 0;
    std::vector<lce::TtsMrkRecord> items;  // zeroed until the records arrive
    int32_t current = 0;
    int32_t limit = -1;

    int32_t Count() const { return static_cast<int32_t>(items.size()); }
    // index -1: the next item in sequence below the byte limit; otherwise
    // the item at that index. 0, kMrkAtLimit or kMrkNoMore.
    int32_t GetItem(int32_t byteLimit, int32_t index, lce::TtsMrkRecord* out);
};

class CMarkerListBase {
public:
    CMarkerListBase() = default;
    virtual ~CMarkerListBase();
    CMarkerListBase(const CMarkerListBase&) = delete;
    CMarkerListBase& operator=(const CMarkerListBase&) = delete;

    virtual int32_t Unused1() { return 0; }
    virtual int32_t MoveHead(int32_t count);
    virtual int32_t LocateBookmark(int32_t mode, int32_t value, int32_t* bytePos);
    virtual int32_t BeginUnit(int32_t count, int32_t unitPos, int32_t unitSpan, int32_t group, int32_t groupEnd,
                              int32_t ignored);
    virtual int32_t ContinueUnit(int32_t count, int32_t unitPos, int32_t unitSpan, int32_t group, int32_t groupEnd,
                                 int32_t ignored);
    virtual int32_t NextNotification(int32_t bytePos, MarkerEvent* event);
    virtual int32_t StepUnits(int32_t d, int32_t kind, int32_t count, int32_t bytePos, int32_t* target);
    virtual int32_t SetBreakPos(int32_t breakKind, int32_t unitKind, int32_t count, int32_t playPos, int32_t* bytePos);
    virtual int32_t SeekBookmark(int32_t value, int32_t* bytePos);
    virtual void Unused10() {}
    virtual CMarkerNode* GetNodeUnit(int32_t* unitPos, int32_t which);
    virtual int32_t AddUnitMarkers(bool store, const lce::TtsMrkRecord* records, int32_t freqCode, int32_t ignored,
                                   bool firstTime);
    virtual int32_t GetUnitSummary(lce::TtsMrkRecord* out);
    virtual void RewindCursor();
    virtual int32_t GetUnitPcmStart();
    virtual int32_t GetUnitPcmEnd();
    virtual void TrimToUnit(int32_t unitPos);

    CMarkerNode* Head() const { return m_head; }
    CMarkerNode* Cursor() const { return m_cursor; }
    CMarkerNode* Oldest() const { return m_oldest; }
    int32_t BreakKind() const { return m_breakKind; }

protected:
    CMarkerNode* newNode(int32_t count, int32_t unitPos, int32_t unitSpan, int32_t group, int32_t groupEnd);
    // Finds the bookmark with the value in a node; -1 when it holds none.
    static int32_t findBookmark(const CMarkerNode* node, int32_t value);

    // The list owns every node of the utterance, replaced and trimmed ones
    // included, until it goes.
    std::vector<std::unique_ptr<CMarkerNode>> m_store;
    CMarkerNode* m_oldest = nullptr;
    CMarkerNode* m_oldest2 = nullptr;
    CMarkerNode* m_head = nullptr;
    CMarkerNode* m_cursor = nullptr;
    CMarkerNode* m_savedHead = nullptr;
    CMarkerNode* m_stepNode = nullptr;
    CMarkerNode* m_sentence = nullptr;
    MarkerRecordEx m_notify;
    int32_t m_breakKind = 0;
    lce::TtsMrkRecord m_lastRead{};
    MarkerRecordEx m_message;
};

class CMarkerList : public CMarkerListBase {
public:
    static constexpr int32_t kMaxCollected = 50;

    CMarkerList() = default;
    ~CMarkerList() override;

    int32_t BeginUnit(int32_t count, int32_t unitPos, int32_t unitSpan, int32_t group, int32_t groupEnd,
                      int32_t ignored) override;
    int32_t ContinueUnit(int32_t count, int32_t unitPos, int32_t unitSpan, int32_t group, int32_t groupEnd,
                         int32_t ignored) override;

    virtual int32_t PlanChunk(int32_t freqCode, int32_t wanted, int32_t* samples, int32_t ignored);
    virtual void ClearBreakPos();
    virtual int32_t GetCurrentItemPos(int32_t which, int32_t* pcmPos, int32_t* samples);
    virtual void ConsumeSamples(int32_t samples);
    virtual void SkipSamples(int32_t samples, int32_t unitBytes);
    virtual const lce::TtsMrkRecord* RestartUnit();
    virtual int32_t SeekBookmarkInUnit(int32_t value);
    virtual void ResetCursors();
    // The destination holds one record per item of the head node.
    virtual int32_t BuildClientRecords(MarkerRecordEx* dest, int32_t textOffset, int32_t offsetMode, uint32_t divisor);
    virtual const lce::TtsMrkRecord* GetChunkRecords(int32_t* pcmStart, int32_t* unitPos, int32_t* unitSpan);
    virtual void SetPlayerMode(int32_t flag);
    virtual int32_t GetChunkRecordCount();
    virtual CMarkerNode* GetNode(int32_t which);
    virtual void SetHeadNode(CMarkerNode* node);
    virtual void GetCollected(MarkerRecordEx* dest, int32_t* count);
    virtual void ResetUnitPcm();
    virtual int32_t GetCollectedRecord(int32_t index, MarkerRecordEx* dest);
    virtual int32_t SamplesSinceUnit(int32_t unitPos, int32_t a, int32_t b);
    virtual int32_t GetHeadUnit();
    virtual void DropUnitsAfter(int32_t unitPos);
    virtual int32_t FillPause(int32_t freqCode, int32_t unitSamples, int32_t wanted, int32_t* samples, int16_t* buffer);
    virtual int32_t PausePending(int32_t samples);
    virtual int32_t FinishUnit();

    int32_t CollectedCount() const { return m_collectedCount; }
    const MarkerRecordEx* Collected() const { return m_collected; }
    int32_t PendingPhonemeSamples() const { return m_pendPhon; }
    int32_t PendingPauseSamples() const { return m_pendPause; }

private:
    void clearChunkState(bool keepPhonemeWalk);
    void collect(const lce::TtsMrkRecord& r);
    void clearCollected();
    // The message record's span rule shared by PlanChunk and FinishUnit.
    void spanFromMessage(CMarkerNode* node, const lce::TtsMrkRecord& r);

    MarkerRecordEx m_collected[kMaxCollected];
    int32_t m_phonWalk = 0;
    int32_t m_planIndex = 0;
    int32_t m_pendPause = 0;
    int32_t m_fillPause = 0;
    int32_t m_pendSilence = 0;
    int32_t m_remaining = 0;
    int32_t m_planFlag = 0;
    int32_t m_playerMode = 0;
    int32_t m_collectedCount = 0;
    int32_t m_pendPhon = 0;
};

// Searches a node for a word record around a byte position (see
// CWordCursor); the record's index, or -1.
int32_t FindWordRecord(const CMarkerNode* node, int32_t count, int32_t direction, int32_t bytePos);

// The word of a node heard at a byte position: the index of the word that
// holds it (*inside true), else of the last word that began before it (-1
// when none did). Words after it are still to come.
int32_t WordHeardAt(const CMarkerNode* node, int32_t bytePos, bool* inside);

// The cursors of the stop, pause and resume logic. Next runs its search
// once: 1 with an answer, 0 without.
class CMarkerCursor {
public:
    CMarkerCursor() = default;
    virtual ~CMarkerCursor() = default;
    CMarkerCursor(const CMarkerCursor&) = delete;
    CMarkerCursor& operator=(const CMarkerCursor&) = delete;
    virtual int32_t IsDone() { return m_done ? 1 : 0; }
    virtual int32_t Next(int32_t* first, int32_t* second) = 0;

protected:
    bool m_done = false;
    bool m_started = false;
};

class CBookmarkCursor : public CMarkerCursor {
public:
    CBookmarkCursor(int32_t value, int32_t bytePos, CMarkerListBase* list);
    // PCM position (samples within its unit) and the unit's text position.
    int32_t Next(int32_t* pcmPos, int32_t* unitPos) override;

private:
    int32_t m_value;
    CMarkerNode* m_node = nullptr;
};

// Reads records either through an array of record pointers or, after
// Reset, from a plain array; both through one view.
class CRecordBookmarkCursor : public CMarkerCursor {
public:
    CRecordBookmarkCursor(int32_t value, int32_t ignored, int32_t count, const lce::TtsMrkRecord* const* records);
    int32_t Next(int32_t* pcmPos, int32_t* unused) override;
    virtual void Reset(int32_t count, const lce::TtsMrkRecord* records);

private:
    struct View {
        const lce::TtsMrkRecord* const* pointers = nullptr;
        const lce::TtsMrkRecord* plain = nullptr;
        int32_t count = 0;
        const lce::TtsMrkRecord* at(int32_t i) const { return pointers ? pointers[i] : plain + i; }
        bool present() const { return pointers || plain; }
    };
    int32_t m_value;
    View m_view;
    int32_t m_answer = 0;
    bool m_found = false;
};

class CUnitCursor : public CMarkerCursor {
public:
    CUnitCursor(int32_t count, int32_t bytePos, CMarkerListBase* list);
    int32_t Next(int32_t* unitPos, int32_t* unused) override;

private:
    int32_t m_count;
    CMarkerNode* m_node = nullptr;
};

class CTextUnitCursor : public CMarkerCursor {
public:
    CTextUnitCursor(int32_t count, int32_t ignored, CTextInput* input);
    // The text position where the last unit read starts.
    int32_t Next(int32_t* unitStart, int32_t* unused) override;

private:
    int32_t m_count;
    CTextInput* m_input;
};

class CWordCursor : public CMarkerCursor {
public:
    CWordCursor(int32_t count, int32_t direction, int32_t bytePos, CMarkerNode* node);
    int32_t Next(int32_t* pcmPos, int32_t* unused) override;

private:
    int32_t m_count;
    int32_t m_direction;
    int32_t m_pos;
    CMarkerNode* m_node;
};

// (position, width) nodes; a node of width 3 closes a segment.
class CTextPosMap {
public:
    void AddNode(int32_t position, int32_t width) { m_nodes.push_back({position, width}); }
    // 0 with the number of characters of the segment before the position;
    // -1 (index unchanged) when no node of the segment covers it. Segments
    // below 1 or negative positions give index 0.
    int32_t MapPosition(int32_t segment, int32_t position, int32_t* index) const;

private:
    struct Node {
        int32_t position;
        int32_t width;
    };
    std::vector<Node> m_nodes;
};
