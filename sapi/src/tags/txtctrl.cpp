/*
 * Keeps the bookkeeping for one utterance's text: CTxtCtrl gathers appended text in one heap
 * buffer, cuts it into engine chunks with the text or phonetic scanner, and records each chunk in
 * CChunkPosTable so engine output positions can be mapped back to input positions. AppendText must
 * come before GetNextChunk, which moves consumed_ through the buffer and stops once all text is
 * consumed or the position table is full. CTextItemTable numbers items of given lengths and lays
 * them end to end from offset 0, but CTxtCtrl itself never adds to it. Both tables mark a free
 * slot with the id -1.
 */
#include "sapi/txtctrl.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/heap.h"
#include "sapi/eng_command.h"

namespace sapi {

// ---- text items ---------------------------------------------------------

CTextItemTable::CTextItemTable() : counter_(std::rand()) {
    // Every slot starts free, and ids handed out later continue from the random starting counter.
    for (Slot& s : slots_) s = {-1, 0, 0, 0};
}

// Takes the first free slot and places the item right after the previous slot's range; because
// Remove keeps occupied slots packed, that is the end of the text. From empty, Add(5) gives range
// 0..4 and a following Add(3) gives 5..7. Returns -4 when all 20 slots are taken.
int32_t CTextItemTable::Add(int32_t length) {
    for (int32_t i = 0; i < 20; ++i) {
        if (slots_[i].id != -1) continue;
        const int32_t first = i == 0 ? 0 : slots_[i - 1].last + 1;
        // The counter wraps from INT32_MAX to 0, so ids stay non-negative and never equal the free
        // marker -1.
        counter_ = counter_ == INT32_MAX ? 0 : counter_ + 1;
        slots_[i] = {counter_, length, first, first + length - 1};
        return counter_;
    }
    return -4;
}

bool CTextItemTable::Contains(int32_t id) const {
    for (const Slot& s : slots_)
        if (s.id != -1 && s.id == id) return true;
    return false;
}

// Returns -5 for an unknown id.
int32_t CTextItemTable::Remove(int32_t id) {
    int32_t at = -1;
    for (int32_t i = 0; i < 20 && at < 0; ++i)
        if (slots_[i].id != -1 && slots_[i].id == id) at = i;
    if (at < 0) return -5;
    int32_t i = at;
    // Each later occupied slot moves down one place, then the last position is freed, so occupied
    // slots stay packed at the front.
    for (; i < 19 && slots_[i + 1].id != -1; ++i) slots_[i] = slots_[i + 1];
    slots_[i] = {-1, 0, 0, 0};
    // Ranges from the removed place on are rebuilt end to end: lengths 5, 3, 4 at 0..4, 5..7,
    // 8..11 become 5, 4 at 0..4, 5..8 after the middle item goes.
    for (i = at; i < 20 && slots_[i].id != -1; ++i) {
        slots_[i].first = i == 0 ? 0 : slots_[i - 1].last + 1;
        slots_[i].last = slots_[i].first + slots_[i].length - 1;
    }
    return 0;
}

int32_t CTextItemTable::Count() const {
    int32_t n = 0;
    for (const Slot& s : slots_)
        if (s.id != -1) ++n;
    return n;
}

// With packed slots the last occupied range ends the text, so this is the total length, and 0 when
// empty.
int32_t CTextItemTable::EndOffset() const {
    int32_t end = 0;
    for (const Slot& s : slots_)
        if (s.id != -1) end = s.last + 1;
    return end;
}

int32_t CTextItemTable::ItemById(int32_t id, int32_t& length, int32_t& first, int32_t& last) const {
    for (const Slot& s : slots_)
        if (s.id != -1 && s.id == id) {
            length = s.length;
            first = s.first;
            last = s.last;
            return 0;
        }
    return -5;
}

// Gives the id of the item whose range covers offset, -13 for an empty table and -14 when no range
// holds the offset.
int32_t CTextItemTable::ItemByOffset(int32_t offset) const {
    if (Count() == 0) return -13;
    for (const Slot& s : slots_)
        if (s.id != -1 && offset >= s.first && offset <= s.last) return s.id;
    return -14;
}

// ---- chunk positions ----------------------------------------------------

CChunkPosTable* CChunkPosTable::Create(plat::PrivateHeap* heap) {
    // A null heap yields no table; the object is built in heap memory with placement new, so
    // Destroy, not delete, must end it.
    void* block = heap ? heap->alloc(sizeof(CChunkPosTable), true) : nullptr;
    if (!block) return nullptr;
    auto* table = new (block) CChunkPosTable();
    table->heap_ = heap;
    for (Entry& e : table->entries_) e = {-1, 0, 0, 0, 0, 0, nullptr, 0};
    return table;
}

void CChunkPosTable::Destroy(CChunkPosTable* table) {
    if (!table) return;
    plat::PrivateHeap* heap = table->heap_;
    // Anchors handed to Add belong to the table and are freed here; the heap saved in the table
    // then frees the table itself after its destructor runs.
    for (Entry& e : table->entries_)
        if (e.chunkId != -1 && e.anchors) heap->free(e.anchors);
    table->~CChunkPosTable();
    heap->free(table);
}

bool CChunkPosTable::Full() const {
    for (const Entry& e : entries_)
        if (e.chunkId == -1) return false;
    return true;
}

// Takes the first free entry, stamps it with the next chunk id and records its input span from
// consumed to consumed + inputChars - 1; from then on the table owns anchors. Returns -9 when
// full.
int32_t CChunkPosTable::Add(int32_t consumed, int32_t inputChars, int32_t outputChars, PosAnchor* anchors,
                            int32_t anchorCount) {
    for (Entry& e : entries_) {
        if (e.chunkId != -1) continue;
        e = {++lastChunkId_, inputChars, outputChars, 0, consumed, consumed + inputChars - 1, anchors, anchorCount};
        return e.chunkId;
    }
    return -9;
}

// Anchors pair output offsets with input offsets in rising output order; the last anchor at or
// before rel governs, and the distance past it carries over. With anchors (input 10, output 0) and
// (15, 3), rel 4 maps to 16 and rel 2 to 12. A rel beyond the last anchor's output gives -14.
int32_t CChunkPosTable::mapThrough(const Entry& entry, int32_t rel, int32_t& input) {
    if (entry.anchorCount <= 0 || !entry.anchors || rel < 0 || rel > entry.anchors[entry.anchorCount - 1].output)
        return -14;
    int32_t i = 0;
    while (i < entry.anchorCount && rel >= entry.anchors[i].output) ++i;
    // Before the first anchor (the bracket of a phonetic chunk): its input.
    if (i == 0) {
        input = entry.anchors[0].input;
        return 0;
    }
    const PosAnchor& governing = entry.anchors[i - 1];
    input = governing.input + (rel - governing.output);
    return 0;
}

// Chunks lie end to end in engine output and are walked in slot order while their output sizes are
// summed in 64 bits. With output sizes 10 and 20, position 15 falls in the second chunk at
// relative 5. Negative or past-the-end positions give -16.
int32_t CChunkPosTable::MapPos(int32_t enginePos, int32_t& input) const {
    if (enginePos < 0) return -16;
    int64_t before = 0;
    for (int32_t slot = 0; slot < kChunkSlots && slot < lastChunkId_; ++slot) {
        const Entry& e = entries_[slot];
        if (enginePos < before + e.outputChars)
            return mapThrough(e, static_cast<int32_t>(enginePos - before), input);
        before += e.outputChars;
    }
    return -16;
}

const CChunkPosTable::Entry* CChunkPosTable::byId(int32_t chunkId) const {
    // Guarding -1 keeps a free entry from matching.
    if (chunkId == -1) return nullptr;
    for (const Entry& e : entries_)
        if (e.chunkId == chunkId) return &e;
    return nullptr;
}

int32_t CChunkPosTable::MapChunkPos(int32_t chunkId, int32_t pos, int32_t& input) const {
    const Entry* e = byId(chunkId);
    return e ? mapThrough(*e, pos, input) : -16;
}

// Maps the first and last output positions of the range separately: with the anchors above, pos 2
// and length 3 give start 12 and outLength 16 - 12 + 1 = 5. A length of 0 or less gives only
// start, with outLength 0, and a range reaching past the last anchor gives -17.
int32_t CChunkPosTable::MapChunkRange(int32_t chunkId, int32_t pos, int32_t length, int32_t& start,
                                      int32_t& outLength) const {
    const Entry* e = byId(chunkId);
    if (!e) return -16;
    if (e->anchorCount <= 0 || pos > e->anchors[e->anchorCount - 1].output) return -14;
    int32_t first = 0;
    const int32_t rc = mapThrough(*e, pos, first);
    if (rc != 0) return rc;
    start = first;
    if (length <= 0) {
        outLength = 0;
        return 0;
    }
    // Summed in 64 bits so a large length cannot overflow before the bound check.
    const int64_t last = int64_t{pos} + length - 1;
    if (last > e->anchors[e->anchorCount - 1].output) return -17;
    int32_t lastInput = 0;
    mapThrough(*e, static_cast<int32_t>(last), lastInput);
    outLength = lastInput - first + 1;
    return 0;
}

// ---- the text-control object --------------------------------------------

CTxtCtrl::CTxtCtrl(plat::PrivateHeap* heap, ModeVoiceDefaults defaults)
    : defaults_(defaults),
      heap_(heap),
      items_(new CTextItemTable()),
      positions_(CChunkPosTable::Create(heap)),
      commands_(new CEngCommandTable('*', heap)) {}

CTxtCtrl::~CTxtCtrl() {
    delete items_;
    // Destroy accepts a null table, so a failed Create in the constructor is handled here too.
    CChunkPosTable::Destroy(positions_);
    delete commands_;
    if (text_) heap_->free(text_);
}

int32_t CTxtCtrl::RemoveText(int32_t) {
    // Nothing adds text items, so the table never knows the id.
    return -5;
}

// Grows one heap buffer for all appended text, with 100 spare bytes, and keeps it terminated. Text
// shorter than length, or null, is padded with blanks: appending "ab" with length 5 adds "ab" and
// three blanks. Returns -2 for a negative length, a missing heap or a failed allocation, leaving
// the earlier text in place, and -99 past kMaxUtteranceChars. The latest call's kind decides how
// every later chunk is scanned.
int32_t CTxtCtrl::AppendText(const char* text, int32_t length, void*, int32_t kind) {
    if (length < 0 || !heap_) return -2;
    if (int64_t{total_} + length > kMaxUtteranceChars) return -99;
    const size_t size = static_cast<size_t>(total_) + static_cast<size_t>(length) + 100;
    char* buffer = text_ ? static_cast<char*>(heap_->realloc(text_, size, true))
                         : static_cast<char*>(heap_->alloc(size, true));
    if (!buffer) return -2;
    text_ = buffer;
    const size_t given = text ? strnlen(text, static_cast<size_t>(length)) : 0;
    if (given) std::memcpy(text_ + total_, text, given);
    std::memset(text_ + total_ + given, ' ', static_cast<size_t>(length) - given);
    total_ += length;
    text_[total_] = 0;
    kind_ = kind;
    return 0;
}

// Scans the next chunk from consumed_, with the text scanner for kind 0 and the phonetic scanner
// for kind 1. A failed scan frees its anchors and gives -8; a successful one hands them to the
// position table and moves consumed_ past the input it used. Fullness is checked before scanning,
// so the Add below cannot fail.
int32_t CTxtCtrl::GetNextChunk(int32_t maximum, char* output, size_t capacity, TxtChunkInfo& info, int32_t& chunkId,
                               int32_t instance, int32_t dataFlags) {
    if (!positions_ || !text_ || !output) return -8;
    if (kind_ != 0 && kind_ != 1) return -8;
    if (consumed_ >= total_) return -8;
    if (positions_->Full()) return -9;
    const ScanArgs args{text_, total_, consumed_, maximum, output, capacity, instance, commands_,
                        heap_, dataFlags, defaults_};
    ScanResult result;
    const int32_t rc = kind_ == 0 ? ScanTextChunk(args, result) : ScanPhoneticChunk(args, result);
    if (rc != 0) {
        if (result.anchors) heap_->free(result.anchors);
        return -8;
    }
    const int32_t id =
        positions_->Add(consumed_, result.inputConsumed, result.outputChars, result.anchors, result.anchorCount);
    info = {0, id, result.inputConsumed, result.outputChars, result.scanState};
    scanState_ = result.scanState;
    consumed_ += result.inputConsumed;
    chunkId = id;
    return 0;
}

int32_t CTxtCtrl::MapPos(int32_t selector, int32_t enginePos, int32_t& reserved, int32_t& inputPos, void*) {
    // Only selector 0 is known; any other gives -10.
    if (selector != 0) return -10;
    if (!positions_) return -16;
    reserved = 0;
    return positions_->MapPos(enginePos, inputPos);
}

// Kind 1 maps a range into start and outLength; kinds 0 and 2 map a single position into start and
// leave outLength unset.
int32_t CTxtCtrl::QueryPos(int32_t kind, int32_t chunkId, int32_t pos, int32_t length, int32_t& reserved,
                           int32_t& start, int32_t& outLength) {
    if (kind != 0 && kind != 1 && kind != 2) return -10;
    if (!positions_) return -16;
    reserved = 0;
    if (kind == 1) return positions_->MapChunkRange(chunkId, pos, length, start, outLength);
    return positions_->MapChunkPos(chunkId, pos, start);
}

// Reports the scanner state saved by the last successful GetNextChunk.
int32_t CTxtCtrl::GetScanState(int32_t& state) const {
    state = scanState_;
    return 0;
}

}  // namespace sapi
