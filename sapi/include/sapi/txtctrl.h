#pragma once
// The SAPI text of one utterance, handed to the engine in chunks through
// the tag scanners, with the anchors that map engine positions back to the
// caller's text. Everything lives on the private heap its creator gives.
#include <cstddef>
#include <cstdint>

#include "sapi/modedefaults.h"
#include "sapi/tag_scan.h"

namespace plat {
class PrivateHeap;
}

namespace sapi {

class CEngCommandTable;

inline constexpr int32_t kMaxUtteranceChars = 100000;
inline constexpr int32_t kChunkSlots = 1000;

// Filled by GetNextChunk.
struct TxtChunkInfo {
    int32_t reserved;  // 0
    int32_t chunkId;
    int32_t inputChars;
    int32_t outputChars;
    int32_t scanState;
};

// Text items by id over consecutive offsets; the text-control object keeps
// one but never adds to it.
class CTextItemTable {
public:
    CTextItemTable();
    // The new item's id, or -4 when the 20 slots are taken.
    int32_t Add(int32_t length);
    bool Contains(int32_t id) const;
    // 0, or -5 for an unknown id; later items close up.
    int32_t Remove(int32_t id);
    int32_t Count() const;
    int32_t EndOffset() const;
    // 0, or -5 for an unknown id.
    int32_t ItemById(int32_t id, int32_t& length, int32_t& first, int32_t& last) const;
    // The id holding the offset; -13 with no items, -14 when none holds it.
    int32_t ItemByOffset(int32_t offset) const;

private:
    struct Slot {
        int32_t id, length, first, last;
    };
    int32_t counter_;
    Slot slots_[20];
};

// Anchors of every chunk made so far, in chunk order.
class CChunkPosTable {
public:
    // On the heap; null when it cannot be had.
    static CChunkPosTable* Create(plat::PrivateHeap* heap);
    // Releases the anchor arrays and the table.
    static void Destroy(CChunkPosTable* table);

    // Takes the anchors over. The chunk's id, or -9 when every entry is used.
    int32_t Add(int32_t consumed, int32_t inputChars, int32_t outputChars, PosAnchor* anchors, int32_t anchorCount);
    bool Full() const;
    // Engine position over all chunks: 0, -14 or -16.
    int32_t MapPos(int32_t enginePos, int32_t& input) const;
    // A position of one chunk: 0, -14 or -16.
    int32_t MapChunkPos(int32_t chunkId, int32_t pos, int32_t& input) const;
    // A range of one chunk: 0, -14, -16, or -17 with the start delivered.
    int32_t MapChunkRange(int32_t chunkId, int32_t pos, int32_t length, int32_t& start, int32_t& outLength) const;

private:
    struct Entry {
        int32_t chunkId;  // -1 free
        int32_t inputChars, outputChars, reserved;
        int32_t firstInput, lastInput;
        PosAnchor* anchors;
        int32_t anchorCount;
    };
    CChunkPosTable() = default;
    const Entry* byId(int32_t chunkId) const;
    static int32_t mapThrough(const Entry& entry, int32_t rel, int32_t& input);

    int32_t lastChunkId_ = 0;
    Entry entries_[kChunkSlots];
    plat::PrivateHeap* heap_ = nullptr;
};

class CTxtCtrlBase {
public:
    virtual ~CTxtCtrlBase() = default;
    virtual int32_t RemoveText(int32_t) { return 0; }
};

class CTxtCtrl : public CTxtCtrlBase {
public:
    CTxtCtrl(plat::PrivateHeap* heap, ModeVoiceDefaults defaults);
    ~CTxtCtrl() override;
    CTxtCtrl(const CTxtCtrl&) = delete;
    CTxtCtrl& operator=(const CTxtCtrl&) = delete;

    // Always -5: no item is ever added.
    int32_t RemoveText(int32_t itemId) override;
    // Appends `length` characters: the text up to its terminator, padded
    // with blanks. 0; -99 beyond 100000 characters; -2 when memory fails.
    // Kind 0 ordinary text, 1 phonetic text.
    int32_t AppendText(const char* text, int32_t length, void* unused, int32_t kind);
    // One chunk of at most `maximum` input characters into `output`
    // (`capacity` bytes, not terminated). 0; -8 when nothing is left, the
    // scan fails or its first item does not fit; -9 when the position
    // table is full.
    int32_t GetNextChunk(int32_t maximum, char* output, size_t capacity, TxtChunkInfo& info, int32_t& chunkId,
                         int32_t instance, int32_t dataFlags);
    // Selector 0 only (else -10): an engine position over all chunks to an
    // input position. 0, -14, -16.
    int32_t MapPos(int32_t selector, int32_t enginePos, int32_t& reserved, int32_t& inputPos, void* unused);
    // Kinds 0 and 2 map one position of a chunk, kind 1 a range; else -10.
    int32_t QueryPos(int32_t kind, int32_t chunkId, int32_t pos, int32_t length, int32_t& reserved, int32_t& start,
                     int32_t& outLength);
    int32_t GetScanState(int32_t& state) const;

    int32_t total() const { return total_; }
    int32_t consumed() const { return consumed_; }
    const char* text() const { return text_; }

private:
    char* text_ = nullptr;
    int32_t scanState_ = 0;
    ModeVoiceDefaults defaults_;
    int32_t consumed_ = 0;
    int32_t total_ = 0;
    plat::PrivateHeap* heap_;
    int32_t kind_ = 0;
    CTextItemTable* items_;
    CChunkPosTable* positions_;
    CEngCommandTable* commands_;
};

}  // namespace sapi
