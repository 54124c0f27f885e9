// The text input reader of an utterance.
#include "server/text_input.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "lce/engine.h"
#include "server/engine_module.h"

using lce::TtsMrkRecord;

namespace {

// ASCII escape, the byte that command symbols are turned into.
constexpr char kEsc = 27;

// Bytes 128-255 in code page 437.
constexpr unsigned char kCp437[128] = {
    32,  32,  44,  159, 34,  32,  32,  32,  94,  32,  83,  60,  79,  32,  32,  32,   //
    32,  96,  39,  34,  34,  32,  32,  32,  126, 32,  115, 62,  111, 32,  32,  89,   //
    32,  173, 155, 156, 32,  157, 124, 21,  32,  32,  166, 174, 170, 45,  32,  32,   //
    248, 241, 253, 32,  39,  230, 32,  250, 32,  32,  167, 175, 172, 171, 32,  168,  //
    65,  65,  65,  65,  142, 143, 146, 128, 69,  144, 69,  69,  73,  73,  73,  73,   //
    68,  165, 79,  79,  79,  79,  153, 120, 32,  85,  85,  85,  154, 89,  32,  225,  //
    133, 160, 131, 97,  132, 134, 145, 135, 138, 130, 136, 137, 141, 161, 140, 139,  //
    100, 164, 149, 162, 147, 111, 148, 246, 32,  151, 163, 150, 129, 121, 32,  152,
};

// Rejecting 0 matters: strchr would find the set's own terminator, and `at` returns 0 past the
// end.
bool in(int c, const char* set) { return c > 0 && c < 256 && std::strchr(set, c) != nullptr; }
bool digit(int c) { return c >= '0' && c <= '9'; }

// A language tag is ESC, "[L=", a name and a closing "]".
const char kTag[] = "\x1b[L=";
constexpr int32_t kTagLen = 4;

// Offset of the next tag at or after `from`; -1 when none.
int32_t findTag(const char* block, int32_t length, int32_t from) {
    for (int32_t i = std::max(from, 0); i + kTagLen <= length; ++i)
        if (std::memcmp(block + i, kTag, kTagLen) == 0) return i;
    return -1;
}

// Offset of the "]" closing a tag that starts at `at`; -1 when none.
int32_t tagClose(const char* block, int32_t length, int32_t at) {
    // The search starts after the prefix. It needs at+kTagLen <= length, which findTag guarantees.
    const void* p = std::memchr(block + at + kTagLen, ']', static_cast<size_t>(length - at - kTagLen));
    return p ? static_cast<int32_t>(static_cast<const char*>(p) - block) : -1;
}

}  // namespace

// Scans up to length or the first zero byte and turns the command symbol into ESC when the bytes
// after it form a command. With a symbol of '#', for example, "#v5" has a digit two bytes on, so
// the key is 'v', which is in the list, and '#' becomes ESC.
void RewriteEscapes(char* block, int32_t length, int32_t symbol, int32_t textType, const int32_t* capacity) {
    if (!block) return;
    auto at = [&](int32_t i) { return i < length ? static_cast<unsigned char>(block[i]) : 0; };
    for (int32_t i = 0; i < length && block[i] != 0; ++i) {
        const int b = static_cast<unsigned char>(block[i]);
        const int c = at(i + 1);
        const bool dBeyond = i + 2 >= length;
        const int d = at(i + 2);
        // The key is the letter after the symbol only when the byte after that is a digit or past
        // the block end, or when the letter belongs to one of the listed patterns. A symbol as the
        // last byte gets key 0 and is rewritten too.
        int key = -1;
        if (dBeyond || digit(d) || in(c, "%/EeCcFf\"@") || (in(c, "Tt") && in(d, "ABCDEFabcdef")) ||
            (in(c, "Ss") && in(d, "MmFfCcBb") && digit(at(i + 3))))
            key = c;
        const bool isSymbol = b == (symbol & 0xFF);
        if (isSymbol && (key == 0 || in(key, "VvIiRrSsMmWwFfBbTtPpHhCcEe/Nn%@\""))) {
            block[i] = kEsc;
            continue;
        }
        // Code page conversion applies only to text type 1 when the first capacity value is 0.
        // Bytes already rewritten to ESC are skipped by the continue above.
        if (textType == 1 && capacity && capacity[0] == 0 && b >= 128) block[i] = static_cast<char>(kCp437[b - 128]);
        // Forms such as "Af", "Ap", "[" followed by A, backslash or L, and a backslash become ESC
        // regardless of the key rule.
        if (isSymbol && ((in(c, "Aa") && in(d, "FfPp")) || (c == '[' && in(d, "Aa\\Ll")) || c == '\\'))
            block[i] = kEsc;
    }
}

// found is 0 when there is no tag, and length is then the whole block. It is 1 when the first tag
// is not at the start, and length is then the text before it. It is 2 for a group of tags at the
// start.
LanguageTag FindLanguageTag(const char* block, int32_t length) {
    LanguageTag t;
    t.length = length;
    const int32_t first = block ? findTag(block, length, 0) : -1;
    if (first < 0) return t;
    if (first > 0) {
        t.found = 1;
        t.length = first;
        return t;
    }
    // A tag at the start: the group runs over tags separated by spaces only.
    int32_t at = 0, close = -1, last = -1;
    while (at >= 0) {
        const int32_t c = tagClose(block, length, at);
        if (c < 0) break;
        // The last complete tag of the group names the language. For example, a group of tags for
        // "de" and then "fr", separated by a space, sets the language to "fr".
        last = at;
        close = c;
        int32_t next = c + 1;
        while (next < length && block[next] == ' ') ++next;
        at = findTag(block, length, next) == next ? next : -1;
    }
    // A tag without "]" is no tag: its bytes go to the engine as text.
    if (close < 0) return t;
    t.found = 2;
    t.groupLength = close + 1;
    // The text after the group runs to the next tag, or to the end of the block.
    const int32_t next = findTag(block, length, t.groupLength);
    t.length = next < 0 ? length : next;
    const int32_t nameLen = close - (last + kTagLen);
    // The name must fit with room for its terminating zero. When it does not fit, the language
    // field is not written.
    if (nameLen >= static_cast<int32_t>(sizeof t.language)) {
        t.nameTooLong = true;
    } else {
        std::memcpy(t.language, block + last + kTagLen, static_cast<size_t>(nameLen));
    }
    return t;
}

CTextInput::CTextInput(CCoreObject* core, int32_t textType, int32_t commandSymbol)
    : m_block(kBlockSize + kBlockSpare, 0),
      m_records(kMaxRecords),
      m_core(core),
      m_textType(textType),
      m_symbol(commandSymbol) {}

CTextInput::~CTextInput() = default;

// Each text becomes a new chunk with 10 extra zero bytes, placed at the end of the previous one. A
// length that would push the end past INT32_MAX is rejected.
int32_t CTextInput::SetText(const char* text, int32_t length) {
    if (!text || length < 0) return -1;
    // Text may be appended from another call while a generation reads.
    std::lock_guard<std::mutex> g(m_chunkLock);
    const int32_t start = m_chunks.empty() ? 0 : m_chunks.back().start + m_chunks.back().length;
    if (length > INT32_MAX - start) return -1;
    Chunk c;
    c.bytes.assign(static_cast<size_t>(length) + 10, 0);
    std::memcpy(c.bytes.data(), text, static_cast<size_t>(length));
    c.length = length;
    c.start = start;
    m_chunks.push_back(std::move(c));
    // State 3 means the reader ran out of text; the flag lets ReadUnit resume instead of ending.
    if (m_state == 3) m_appended = true;
    return 0;
}

int32_t CTextInput::TextLength() {
    std::lock_guard<std::mutex> g(m_chunkLock);
    return m_chunks.empty() ? 0 : m_chunks.back().start + m_chunks.back().length;
}

// The caller holds m_chunkLock. Copies from position across consecutive chunks up to size bytes
// and writes a zero after them, which relies on the buffer's spare bytes. A position at or past
// the end gives kNoText.
int32_t CTextInput::readBlock(char* buffer, int32_t size, int32_t position) {
    if (m_chunks.empty()) return kNoText;
    int32_t got = 0;
    bool started = false;
    for (Chunk& c : m_chunks) {
        if (got >= size) break;
        int32_t from;
        if (started) {
            from = 0;
        } else {
            if (position < c.start || position >= c.start + c.length) continue;
            from = position - c.start;
            started = true;
        }
        const int32_t n = std::min(size - got, c.length - from);
        std::memcpy(buffer + got, c.bytes.data() + from, static_cast<size_t>(n));
        c.readOffset = from + n;
        got += n;
    }
    if (!started) return kNoText;
    buffer[got] = 0;
    return got;
}

CTextInput::BlockResult CTextInput::nextBlock(char* language) {
    // The buffer is zeroed and sized to the current block size, which a tag may have shortened.
    m_block.assign(static_cast<size_t>(m_blockSize) + kBlockSpare, 0);
    const int32_t before = m_readPos;
    int32_t n = 0;
    {
        // Ran out with nothing appended in between: SetText sees state 3.
        std::lock_guard<std::mutex> g(m_chunkLock);
        n = readBlock(m_block.data(), m_blockSize, m_readPos);
        if (n < 0) m_state = 3;
    }
    if (n < 0) {
        m_blockLen = m_offer = 0;
        return kEmpty;
    }
    m_readPos += n;
    // The capacity array is zeroed first, so entries the engine does not fill read as 0.
    std::fill(std::begin(m_capacity), std::end(m_capacity), 0);
    if (m_core) m_core->GetCapacity(m_capacity);
    if (m_capacity[8] == 7777) {
        // The engine rewrites the symbol itself; its entry takes 32-bit
        // values, so the block is not among them.
        if (m_core) m_core->ConvEscCmdToEsc(0, n, m_symbol);
    } else {
        RewriteEscapes(m_block.data(), n, m_symbol, m_textType, m_capacity);
    }
    m_tag = FindLanguageTag(m_block.data(), n);
    m_tagStart = before;
    // The read position is rewound and the next block is cut to end just before the tag. The text
    // before the tag is thus offered alone, and the tag starts the following block.
    if (m_tag.found == 1) {
        m_readPos = before;
        m_blockSize = m_tag.length;
        if (language) language[0] = 0;
        m_blockLen = m_offer = 0;
        return kTagAfter;
    }
    if (m_tag.found == 2) {
        m_blockLen = m_offer = 0;
        return kTagGroup;
    }
    // The block base moves only when a new queue starts, so the engine's offsets stay relative to
    // the first block of the queue.
    if (m_newQueue) m_blockBase = before;
    m_blockLen = m_offer = n;
    m_newQueue = false;
    m_blockSize = kBlockSize;
    return kBlock;
}

// Moves reading past the tag group and starts a new queue. When another tag follows inside the
// bytes already read, the next block is cut to end at it. For example, with 100 bytes read, a
// group of 8 and the next tag at 40, the block size becomes 32 and reading resumes 8 bytes after
// the tag start.
void CTextInput::enterTagGroup(char* language) {
    // A name longer than the field names no engine: the language stays.
    if (language) std::memcpy(language, m_tag.language, sizeof m_tag.language);
    const int32_t n = m_readPos - m_tagStart;
    m_readPos = m_tagStart + m_tag.groupLength;
    m_blockSize = m_tag.length > m_tag.groupLength && m_tag.length < n ? m_tag.length - m_tag.groupLength : kBlockSize;
    m_prevEnd = m_unitEnd = m_blockBase = m_readPos;
    m_state = 1;
    m_newQueue = true;
}

int32_t CTextInput::fetchRecords() {
    m_recordCount = 0;
    if (!m_core) return -1;
    int32_t count = 0;
    // The count from GetMrkNo is only a check; it is replaced by kMaxRecords as the room passed to
    // GetMrkRecords.
    if (int32_t rc = m_core->GetMrkNo(&count); rc != 0) return rc;
    TtsMrkRequest request{0, m_records.data()};
    count = kMaxRecords;
    if (int32_t rc = m_core->GetMrkRecords(&request, &count); rc != 0) return rc;
    // The count reported back is clamped to the record buffer.
    m_recordCount = std::clamp(count, 0, kMaxRecords);
    return 0;
}

// Markers gathered so far are collected before the restart. Reading then resumes at the byte the
// engine consumed up to, relative to the block base, in state 1, so a fresh block is read. The
// loaded index is returned through ppIndex.
int32_t CTextInput::switchedPp(int32_t consumed, int32_t* ppIndex) {
    if (fetchRecords() == 0) {
        AdjustMrkPositions(m_records.data());
        CollectPending(m_recordCount);
    }
    // 64-bit arithmetic avoids overflow, and the result is clamped to INT32_MAX.
    const int64_t pos = static_cast<int64_t>(m_blockBase) + std::max(consumed, 0);
    m_readPos = static_cast<int32_t>(std::min<int64_t>(pos, INT32_MAX));
    m_state = 1;
    m_newQueue = true;
    m_blockSize = kBlockSize;
    int32_t index = 0;
    if (m_core) m_core->GetLoadedPP(&index);
    if (ppIndex) *ppIndex = index;
    return kPpChanged;
}

int32_t CTextInput::unitFromEngine(int32_t consumed) {
    m_unitEnd = static_cast<int32_t>(std::min<int64_t>(static_cast<int64_t>(m_blockBase) + std::max(consumed, 0),
                                                       INT32_MAX));
    // The unit length includes the m_join bytes of units refused before it, so their markers fall
    // inside this unit.
    m_unitLength = m_unitEnd - m_prevEnd + m_join;
    m_join = 0;
    return kUnitReady;
}

// m_state is 1 when a new block must be read, 2 while the engine holds text, and 3 when no text is
// left. The result is kLanguageTag, kPpChanged, kUnitReady, kEndOfText or an engine error.
int32_t CTextInput::ReadUnit(int32_t* ppIndex, char* language) {
    if (!m_core) return kEndOfText;
    if (m_state == 1) {
        m_core->SetMrkMode(511);
        m_newQueue = true;
        switch (nextBlock(language)) {
        case kTagAfter: return kLanguageTag;
        case kTagGroup: enterTagGroup(language); return kLanguageTag;
        default: break;
        }
    }
    auto ask = [&](int32_t* consumed) {
        *consumed = m_state == 3 ? 0 : m_offer;
        m_offer = 0;
        return m_core->GetTtsUnit(m_block.data(), m_state, consumed);
    };
    int32_t consumed = 0;
    int32_t rc = ask(&consumed);
    if (rc < 0) return m_state == 3 ? kEndOfText : rc;
    if (m_state != 3) m_state = 2;
    if (rc == kPpChanged) return switchedPp(consumed, ppIndex);
    if (rc == 10 && m_state == 3) {
        // exchange clears the flag, so a single append resumes reading only once.
        if (!m_appended.exchange(false)) return kEndOfText;
        m_newQueue = true;
        m_state = 2;
    }
    // More text wanted: each round either hands the engine new bytes or
    // ends the text, so the loop stops.
    while (rc == 9 || rc == 10) {
        if (m_state == 3) return kEndOfText;
        const BlockResult block = nextBlock(language);
        if (block == kTagAfter) return kLanguageTag;
        if (block == kTagGroup) {
            // The engine still holds text it wanted more of: it ends that
            // text as a unit first, so no text before the tag is lost. The
            // tag is read again by the next call.
            consumed = 0;
            if (m_core->GetTtsUnit(m_block.data(), 3, &consumed) == 0) {
                m_readPos = m_tagStart;
                m_state = 1;
                m_blockSize = kBlockSize;
                return unitFromEngine(consumed);
            }
            enterTagGroup(language);
            return kLanguageTag;
        }
        rc = ask(&consumed);
        // After a new block has been offered, 10 means the text is finished.
        if (rc == 10) return kEndOfText;
        if (rc < 0) return m_state == 3 ? kEndOfText : rc;
        if (rc == kPpChanged) return switchedPp(consumed, ppIndex);
    }
    return unitFromEngine(consumed);
}

TtsMrkRecord* CTextInput::GetMrkInfo(bool runStages) {
    if (!m_core) return nullptr;
    // When a stage refuses the unit, the next unit is read and the stages run again until one
    // succeeds, a tag is reached or the text ends.
    while (runStages) {
        int32_t rc = m_core->LingProcess();
        if (rc == 0) rc = m_core->ProsodyHndl();
        if (rc == 0) break;
        // The refused unit's text goes unspoken: the caller reports it. Its
        // markers are joined to the next unit.
        if (m_refusal.code == 0) m_refusal = {rc, GetUnitStart(), m_unitLength};
        m_join += m_unitLength;
        if (fetchRecords() == 0) {
            AdjustMrkPositions(m_records.data());
            CollectPending(m_recordCount);
        }
        // Reading positions are saved before ReadUnit, so a tag found there can be read again by
        // the next call.
        const int32_t readPos = m_readPos, blockSize = m_blockSize, blockBase = m_blockBase;
        const int32_t unitEnd = m_unitEnd, prevEnd = m_prevEnd;
        const int32_t state = m_state;
        int32_t pp = 0;
        char name[kLanguageNameSize] = {};
        const int32_t r = ReadUnit(&pp, name);
        if (r == kLanguageTag) {
            // The tag is read again by the next ReadUnit.
            m_readPos = readPos;
            // A block size that state 1 had cut for a later tag is kept; otherwise the full size
            // is restored.
            m_blockSize = state == 1 ? blockSize : kBlockSize;
            m_blockBase = blockBase;
            m_unitEnd = unitEnd;
            m_prevEnd = prevEnd;
            m_state = 1;
            m_newQueue = true;
            m_recordCount = 0;
            return nullptr;
        }
        // At the end of the text, or on an error, no records are returned.
        if (r != kUnitReady) {
            m_recordCount = 0;
            return nullptr;
        }
    }
    m_join = 0;
    // m_join is cleared because the joined bytes now belong to the unit that the stages accepted.
    return fetchRecords() == 0 ? m_records.data() : nullptr;
}

int32_t CTextInput::GetMrkCount() {
    int32_t n = 0;
    if (!m_core || m_core->GetMrkNo(&n) != 0) return 0;
    return n;
}

void CTextInput::AdjustMrkPositions(TtsMrkRecord* records) {
    if (records) {
        for (int32_t i = 0; i < m_recordCount; ++i) {
            TtsMrkRecord& r = records[i];
            // Only message, word and bookmark records carry text positions to adjust.
            if (r.type != lce::kMrkMessage && r.type != lce::kMrkWord && r.type != lce::kMrkBookmark) continue;
            // A position that looks block-relative, or any position once the unit began before the
            // block base, is shifted by the block base.
            if (r.textPos < m_prevEnd || r.textLen > m_unitLength || m_prevEnd < m_blockBase)
                r.textPos = static_cast<int32_t>(
                    std::clamp<int64_t>(static_cast<int64_t>(r.textPos) + m_blockBase, INT32_MIN, INT32_MAX));
        }
    }
    // The next unit starts where this one ended, even when records is null.
    m_prevEnd = m_unitEnd;
}

void CTextInput::CollectPending(int32_t count) {
    // Counts outside 1..95 are ignored.
    if (count < 1 || count > 95) return;
    auto keep = [&](const TtsMrkRecord& r) {
        if (m_pendingCount < kMaxPending) m_pending[m_pendingCount++] = r;
    };
    for (int32_t i = 0; i < std::min(count, m_recordCount); ++i) {
        const TtsMrkRecord& r = m_records[static_cast<size_t>(i)];
        if (r.type == lce::kMrkBookmark || r.type == lce::kMrkControl) keep(r);
        // A message record whose low 16 bits are 128 expands into three control records, for
        // volume, pitch and speed.
        if (r.type == lce::kMrkMessage && (r.data & 0xFFFF) == 128)
            for (uint32_t sub : {lce::kCtlVolume, lce::kCtlPitch, lce::kCtlSpeed}) {
                TtsMrkRecord c{};
                c.type = lce::kMrkControl;
                c.data = sub;
                keep(c);
            }
    }
}

// Appends the pending records at index *count (a negative count is taken as 0) up to kMaxPending
// and updates *count. All pending records are then cleared, including any that did not fit. With
// nothing pending, it returns -1.
int32_t CTextInput::TakePending(TtsMrkRecord* dest, int32_t* count) {
    if (m_pendingCount == 0 || !dest || !count) return -1;
    int32_t index = std::max(*count, 0);
    for (int32_t i = 0; i < m_pendingCount && index < kMaxPending; ++i) dest[index++] = m_pending[i];
    *count = index;
    m_pendingCount = 0;
    return 0;
}

// The start is derived from the end, so it covers any bytes joined from refused units.
int32_t CTextInput::GetUnitStart() { return m_unitEnd - m_unitLength; }

int32_t CTextInput::GetUnitLength() { return m_unitLength; }

void CTextInput::SetCore(CCoreObject* core) { m_core = core; }

// Reading restarts at position 0, and the appended text is kept.
void CTextInput::Rewind() {
    m_blockSize = kBlockSize;
    m_state = 1;
    m_readPos = m_blockBase = m_unitEnd = m_unitLength = m_prevEnd = m_join = 0;
    m_blockLen = m_offer = 0;
    m_newQueue = true;
    m_appended = false;
    std::lock_guard<std::mutex> g(m_chunkLock);
    for (Chunk& c : m_chunks) c.readOffset = 0;
}

// True when the position lies inside any stored chunk.
bool CTextInput::FindBookmark(int32_t textPos) {
    std::lock_guard<std::mutex> g(m_chunkLock);
    for (const Chunk& c : m_chunks)
        if (textPos >= c.start && textPos < c.start + c.length) return true;
    return false;
}
