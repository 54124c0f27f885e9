#pragma once
// Marker records of the PCM the manager library generates, kept in lists
// over the library's moveable memory blocks, and the chunk records that map
// engine positions back to the queued texts.
#include <cstddef>
#include <cstdint>

#include "vctts.h"

namespace sapi {

// One record as the library lays it out: eight 32-bit fields (the id is 0
// from the library, the mode's bookmark identifier once placed).
using TtsMrkRecordEx = ::TtsMrkRecordEx;
inline constexpr int32_t kMrkRecordBytes = 32;

enum MrkType : int32_t {
    kMrkMessage = 1,
    kMrkWord = 2,
    kMrkPhoneme = 4,
    kMrkBookmark = 8,
    kMrkSilence = 16,
    kMrkPause = 32,
    kMrkPitch = 256,
    kMrkRate = 512,
    kMrkVolume = 1024,
    kMrkReset = 2048,
};

// Records read and written field by field; `at` must lie inside the block.
TtsMrkRecordEx readMrkRecord(const unsigned char* at);
void writeMrkId(unsigned char* at, int32_t id);

// The block of the all-pending form: a count, 100 records, a closing word.
inline constexpr int32_t kPendingRecords = 100;
inline constexpr size_t kPendingBlockBytes = 4 + kPendingRecords * kMrkRecordBytes + 4;

inline constexpr int32_t kPhonemeSymbolCount = 146;
// Symbol text of each engine phoneme index (0 empty).
extern const char kPhonemeSymbols[kPhonemeSymbolCount][10];

// How marker blocks are locked and freed: the manager library's moveable
// memory.
struct MrkBlockMemory {
    void* (*lock)(int32_t handle) = nullptr;
    int32_t (*unlock)(int32_t handle) = nullptr;
    int32_t (*free)(int32_t handle) = nullptr;
    uint32_t (*size)(int32_t handle) = nullptr;
};
// The bound library's, or all null when it is not bound.
MrkBlockMemory managerBlockMemory();

enum : int32_t {
    kMrkNoMore = -1000,
    kMrkPhonemeGrowing = -2000,
};

// What GetNextMrk hands out.
struct MrkStep {
    int32_t type = 0;
    int32_t pcmLen = 0;
    int32_t data = 0;
    int32_t phoneme2 = 0;
};

class CMrkList {
public:
    // The count the library reported is held to what the block can hold.
    CMrkList(const MrkBlockMemory& memory, int32_t handle, int32_t firstIndex, int32_t count, int32_t total);
    virtual ~CMrkList();  // deletes the lists after it
    CMrkList(const CMrkList&) = delete;
    CMrkList& operator=(const CMrkList&) = delete;

    // Takes a refreshed block; identifiers placed so far carry over.
    virtual void ReplaceBlock(int32_t handle);
    // 0, kMrkNoMore or kMrkPhonemeGrowing.
    virtual int32_t GetNextMrk(int32_t id, MrkStep& out);
    virtual CMrkList* GetNext() const { return next_; }
    // 0 found, -1 behind the search point, kMrkNoMore not here.
    virtual int32_t GetTagInfo(int32_t id, TtsMrkRecordEx& out);
    virtual void SetNext(CMrkList* next) { next_ = next; }

    int32_t count() const { return count_; }
    int32_t firstIndex() const { return firstIndex_; }
    int32_t total() const { return total_; }
    // The record at an index of this list (0-based); false outside.
    bool recordAt(int32_t index, TtsMrkRecordEx& out) const;

private:
    void take(int32_t handle);
    void giveBack();
    unsigned char* recordPtr(int32_t index) const { return bytes_ + static_cast<size_t>(index) * kMrkRecordBytes; }

    MrkBlockMemory memory_;
    int32_t reported_;  // the count as the library gave it
    int32_t count_ = 0;
    int32_t firstIndex_;
    int32_t current_ = 0;  // 0-based, where GetTagInfo starts
    CMrkList* next_ = nullptr;
    int32_t handle_ = 0;
    unsigned char* bytes_ = nullptr;
    int32_t cursor_ = 0;
    int32_t total_;
};

// One chunk handed to the engine: its input characters and where they
// start in the utterance's input.
class CTextChunkNode {
public:
    CTextChunkNode(int32_t chunkId, int32_t length, int32_t start)
        : length_(length), start_(start), chunkId_(chunkId) {}
    virtual ~CTextChunkNode();  // deletes the nodes after it
    CTextChunkNode(const CTextChunkNode&) = delete;
    CTextChunkNode& operator=(const CTextChunkNode&) = delete;
    virtual void SetNext(CTextChunkNode* next) { next_ = next; }
    virtual CTextChunkNode* GetNext() const { return next_; }
    virtual int32_t GetStart() const { return start_; }
    virtual int32_t GetEnd() const { return start_ + length_; }
    virtual int32_t GetChunkId() const { return chunkId_; }

private:
    CTextChunkNode* next_ = nullptr;
    int32_t length_;
    int32_t start_;
    int32_t chunkId_;
};

}  // namespace sapi
