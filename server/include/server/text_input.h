#pragma once
// The text of one utterance as the client hands it over in pieces: cut into
// blocks for the language control engine, with the client's command symbol
// rewritten to ESC and embedded language tags found, and the marker records
// of each unit the engine returns.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

#include "lce/markers.h"

class CCoreObject;

// Rewrites the command symbol of a block into ESC where it starts a
// command, or maps bytes 128-255 to code page 437 for text type 1 when the
// engine's capacity record asks for it. Stops at a zero byte.
void RewriteEscapes(char* block, int32_t length, int32_t symbol, int32_t textType, const int32_t* capacity);

// Where ESC "[L=" tags lie in a block.
struct LanguageTag {
    int32_t found = 0;     // 0 none, 1 after the block start, 2 a group at the start
    int32_t length = 0;    // bytes before the tag, or up to the tag after the group
    int32_t groupLength = 0;
    char language[40] = {};
    bool nameTooLong = false;
};
LanguageTag FindLanguageTag(const char* block, int32_t length);

class CTextInput {
public:
    static constexpr int32_t kBlockSize = 6000;
    static constexpr int32_t kBlockSpare = 100;
    static constexpr int32_t kMaxRecords = 1000;
    static constexpr int32_t kMaxPending = 100;
    static constexpr int32_t kLanguageNameSize = 40;
    static constexpr int32_t kCapacityWords = 52;
    static constexpr int32_t kNoText = -1000;

    // Answers of ReadUnit.
    static constexpr int32_t kUnitReady = 0;
    static constexpr int32_t kPpChanged = 8;
    static constexpr int32_t kLanguageTag = -12;
    static constexpr int32_t kEndOfText = -11;

    CTextInput(CCoreObject* core, int32_t textType, int32_t commandSymbol);
    virtual ~CTextInput();
    CTextInput(const CTextInput&) = delete;
    CTextInput& operator=(const CTextInput&) = delete;

    // 0, or -1 for a missing text or one that would pass 2 GB in total.
    virtual int32_t SetText(const char* text, int32_t length);
    // `language` holds kLanguageNameSize bytes.
    virtual int32_t ReadUnit(int32_t* ppIndex, char* language);
    // The unit's records (RecordCount of them), null when the engine gave
    // none. With runStages, a unit rejected by the linguistic or prosody
    // stage is merged into the one after it.
    virtual lce::TtsMrkRecord* GetMrkInfo(bool runStages);
    virtual int32_t GetMrkCount();
    virtual void AdjustMrkPositions(lce::TtsMrkRecord* records);
    virtual void CollectPending(int32_t count);
    virtual int32_t TakePending(lce::TtsMrkRecord* dest, int32_t* count);
    virtual int32_t GetUnitStart();
    virtual int32_t GetUnitLength();
    virtual void SetCore(CCoreObject* core);
    virtual void Rewind();
    // True when a piece of the text covers the position.
    virtual bool FindBookmark(int32_t textPos);

    // Bytes of text given so far, appended pieces included.
    int32_t TextLength();

    int32_t RecordCount() const { return m_recordCount; }
    const lce::TtsMrkRecord* Records() const { return m_records.data(); }
    // A unit that a stage refused since the last call: its code (0 when
    // none), text position and length; the report is cleared.
    struct Refusal {
        int32_t code = 0, start = 0, length = 0;
    };
    Refusal TakeRefusal() { return std::exchange(m_refusal, Refusal{}); }
    int32_t PendingCount() const { return m_pendingCount; }
    int32_t ReadPosition() const { return m_readPos; }
    int32_t State() const { return m_state; }

private:
    struct Chunk {
        std::vector<char> bytes;  // with 10 spare zero bytes
        int32_t length = 0;
        int32_t readOffset = 0;
        int32_t start = 0;
    };
    enum BlockResult { kBlock, kTagAfter, kTagGroup, kEmpty };

    int32_t readBlock(char* buffer, int32_t size, int32_t position);
    // Reads, rewrites and scans the next block at the read position.
    // A tag group at the block start is entered only by enterTagGroup.
    BlockResult nextBlock(char* language);
    void enterTagGroup(char* language);
    int32_t fetchRecords();
    int32_t switchedPp(int32_t consumed, int32_t* ppIndex);
    int32_t unitFromEngine(int32_t consumed);

    std::vector<Chunk> m_chunks;  // under m_chunkLock
    std::mutex m_chunkLock;
    int32_t m_state = 1;
    std::atomic<bool> m_appended{false};
    int32_t m_readPos = 0;
    int32_t m_blockSize = kBlockSize;
    std::vector<char> m_block;
    int32_t m_blockLen = 0;
    int32_t m_offer = 0;  // bytes of the block the engine has not been given yet
    bool m_newQueue = true;
    int32_t m_blockBase = 0;
    int32_t m_unitEnd = 0;
    int32_t m_unitLength = 0;
    int32_t m_prevEnd = 0;
    int32_t m_join = 0;
    Refusal m_refusal;
    LanguageTag m_tag;
    int32_t m_tagStart = 0;
    int32_t m_capacity[kCapacityWords] = {};
    std::vector<lce::TtsMrkRecord> m_records;
    int32_t m_recordCount = 0;
    lce::TtsMrkRecord m_pending[kMaxPending] = {};
    int32_t m_pendingCount = 0;
    CCoreObject* m_core;
    int32_t m_textType;
    int32_t m_symbol;
};
