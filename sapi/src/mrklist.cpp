/*
 * Reads marker records out of a block that the library hands over by handle, and stamps caller
 * identifiers back into them. Each record is eight little-endian 32-bit integers, and the first is
 * the identifier field. CMrkList locks the block through the MrkBlockMemory functions and limits
 * the reported record count to what the block can hold. GetNextMrk walks the records with a cursor
 * and stamps identifiers into them, and GetTagInfo later finds a placed record by that identifier.
 * ReplaceBlock swaps in a refreshed block and carries the stamped identifiers across. Lists and
 * text chunks chain through next_ and are freed iteratively.
 */
#include "sapi/mrklist.h"

#include <cstring>

#include "sapi/mgrimport.h"

namespace sapi {

namespace {

// Builds the value byte by byte, so the result does not depend on host byte order. For example,
// the bytes 01 02 00 00 read as 513.
int32_t readInt(const unsigned char* at) {
    uint32_t v = static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 | static_cast<uint32_t>(at[2]) << 16 |
                 static_cast<uint32_t>(at[3]) << 24;
    return static_cast<int32_t>(v);
}

// Only word, phoneme and bookmark records count as placed, so only they can match or stop a search
// in GetTagInfo.
bool placed(int32_t type) { return type == kMrkWord || type == kMrkPhoneme || type == kMrkBookmark; }

}  // namespace

// Fields come from the eight consecutive integers at offsets 0 to 28, in order. The first one is
// the identifier that writeMrkId overwrites and GetTagInfo compares.
TtsMrkRecordEx readMrkRecord(const unsigned char* at) {
    return {readInt(at),      readInt(at + 4),  readInt(at + 8),  readInt(at + 12),
            readInt(at + 16), readInt(at + 20), readInt(at + 24), readInt(at + 28)};
}

// This is the inverse of readInt: the identifier 513 is written as 01 02 00 00, lowest byte first.
void writeMrkId(unsigned char* at, int32_t id) {
    uint32_t v = static_cast<uint32_t>(id);
    for (int i = 0; i < 4; ++i) at[i] = static_cast<unsigned char>(v >> (8 * i));
}

// Each row is 10 bytes, so a symbol holds at most nine characters plus its terminator. The first
// entry is empty.
const char kPhonemeSymbols[kPhonemeSymbolCount][10] = {
    "",     "#",     "$",    "'n~",  "n~",   "?",     "@",     "A",     "A%~",  "A&u",  "A+",   "B",    "C",
    "D",    "E",     "E%~",  "E&$",  "E&i",  "E&u",   "E+",    "E+%~",  "E0",   "E:",   "G",    "I",    "I&$",
    "J",    "O",     "O%~",  "O&I",  "O&i",  "O&u",   "O&y",   "R",     "R+",   "S",    "T",    "U",    "U&$",
    "V",    "Y",     "Z",    "^",    "^&y",  "a",     "a&I",   "a&U",   "a&i",  "a&u",  "a:",   "b",    "c",
    "c`",   "c{",    "d",    "d&Z",  "d&z",  "e",     "e&I",   "e&i",   "e&u",  "e+",   "e:",   "f",    "g",
    "h",    "h6",    "h\\",  "i",    "i&i",  "i&u",   "i:",    "j",     "j-",   "k",    "k`",   "k{",   "l",
    "l%",   "l~",    "m",    "n",    "n%)",  "nK",    "n~",    "o",     "o&U",  "o&i",  "o&u",  "o:",   "p",
    "p&f",  "p`",    "p{",   "r",    "r6",   "s",     "s`",    "t",     "t&S",  "t&s",  "t`",   "t{",   "u",
    "u&i",  "u&u",   "u-",   "u-&i", "u:",   "v",     "w",     "x",     "y",    "y:",   "z",    ":",    "H",
    "N",    "P",     "S%j",  "Z%j",  "b%j",  "c~",    "d%j",   "d&Z%j", "d&z~", "f%j",  "g%j",  "i%>",  "i0",
    "k%j",  "l%j",   "m%j",  "n%j",  "o-",   "p%j",   "r%j",   "s%j",   "t%j",  "t&S%j", "t&c~", "u-%>", "v%j",
    "x%j",  "z%j",   "z~",
};

// When managerImports() yields null, all four functions stay null. take then leaves any list built
// with this memory empty, because it has no lock function.
MrkBlockMemory managerBlockMemory() {
    MrkBlockMemory m;
    if (const MgrImports* imports = managerImports()) {
        m.lock = imports->VcGlobalLock;
        m.unlock = imports->VcGlobalUnlock;
        m.free = imports->VcGlobalFree;
        m.size = imports->VcGlobalSize;
    }
    return m;
}

// The reported count is kept in reported_ so that take can clamp it again for each block
// ReplaceBlock brings in.
CMrkList::CMrkList(const MrkBlockMemory& memory, int32_t handle, int32_t firstIndex, int32_t count, int32_t total)
    : memory_(memory), reported_(count), firstIndex_(firstIndex), total_(total) {
    take(handle);
}

// Nodes after this one are deleted in a loop. Each one's next_ is cleared first, so its own
// destructor frees only its block and does not recurse down the chain.
CMrkList::~CMrkList() {
    giveBack();
    // The chain may be long: unlink it iteratively.
    CMrkList* next = next_;
    while (next) {
        CMrkList* after = next->next_;
        next->next_ = nullptr;
        delete next;
        next = after;
    }
}

// handle_ is recorded even when locking fails, so giveBack still frees the handle. Only bytes_ and
// count_ stay empty in that case.
void CMrkList::take(int32_t handle) {
    handle_ = handle;
    bytes_ = nullptr;
    count_ = 0;
    if (!memory_.lock || handle == 0) return;
    bytes_ = static_cast<unsigned char*>(memory_.lock(handle));
    if (!bytes_) return;
    // The library's count is believed only as far as the block reaches.
    int64_t room = memory_.size ? memory_.size(handle) / kMrkRecordBytes : 0;
    // If the block holds six records' worth of bytes, a reported 10 gives 6 and a reported 4 gives
    // 4. A negative report, or a missing size function (room 0), gives 0.
    count_ = reported_ < 0 ? 0 : static_cast<int32_t>(reported_ < room ? reported_ : room);
}

// The block is unlocked only if it was locked, but freed either way. Zeroing handle_ makes a
// second call do nothing.
void CMrkList::giveBack() {
    if (handle_ == 0) return;
    if (bytes_ && memory_.unlock) memory_.unlock(handle_);
    if (memory_.free) memory_.free(handle_);
    handle_ = 0;
    bytes_ = nullptr;
}

// Swaps in a refreshed block for the same records. Identifiers already stamped into the old
// records are copied to the same indexes of the new one, up to the smaller of the two counts.
void CMrkList::ReplaceBlock(int32_t handle) {
    unsigned char* old = bytes_;
    int32_t oldCount = count_;
    int32_t oldHandle = handle_;
    bool oldLocked = bytes_ != nullptr;
    take(handle);
    // The copy must run before the old block is unlocked and freed, because old points into it.
    // Zero identifiers are skipped, so records never stamped keep whatever the new block holds.
    for (int32_t i = 0; i < count_ && i < oldCount && old; ++i) {
        int32_t id = readInt(old + static_cast<size_t>(i) * kMrkRecordBytes);
        if (id != 0) writeMrkId(recordPtr(i), id);
    }
    if (oldHandle != 0) {
        if (oldLocked && memory_.unlock) memory_.unlock(oldHandle);
        if (memory_.free) memory_.free(oldHandle);
    }
    // A refreshed block may hold fewer records than were read.
    if (cursor_ > count_) cursor_ = count_;
    if (current_ > count_) current_ = count_;
    next_ = nullptr;
}

// Returns the next reportable record from the cursor onward and stamps id into it, except for
// message and attribute records. It gives kMrkNoMore once the records run out.
int32_t CMrkList::GetNextMrk(int32_t id, MrkStep& out) {
    out = MrkStep{};
    for (;;) {
        if (cursor_ >= count_) return kMrkNoMore;
        unsigned char* at = recordPtr(cursor_);
        TtsMrkRecordEx r = readMrkRecord(at);
        ++cursor_;
        // Lengths from the library are never negative here.
        int32_t length = r.pcmLen > 0 ? r.pcmLen : 0;
        switch (r.type) {
        case kMrkMessage:
            out.type = kMrkMessage;
            // A message record reports its length only when it is the list's single record.
            // Otherwise its length is 0.
            out.pcmLen = count_ == 1 ? length : 0;
            return 0;
        case kMrkWord:
        case kMrkBookmark:
            writeMrkId(at, id);
            out.type = r.type;
            out.data = r.type == kMrkBookmark ? r.data : 0;
            return 0;
        case kMrkPhoneme:
            writeMrkId(at, id);
            out.type = kMrkPhoneme;
            out.pcmLen = length;
            out.data = r.data;
            out.phoneme2 = r.value2;
            // A phoneme whose length is still zero is handed back again on the next call. The
            // cursor is stepped back and kMrkPhonemeGrowing is returned.
            if (length == 0) {
                --cursor_;
                return kMrkPhonemeGrowing;
            }
            return 0;
        case kMrkSilence:
        case kMrkPause:
            writeMrkId(at, id);
            out.type = r.type;
            out.pcmLen = length;
            return 0;
        // Pitch, rate and volume records are reported by type only; no identifier is stamped into
        // them.
        case kMrkPitch:
        case kMrkRate:
        case kMrkVolume:
            out.type = r.type;
            return 0;
        // Records of any other type are skipped. When such a record is the last one, a
        // single-record list reports it as a message with its length and stamps it; a longer list
        // ends there.
        default:
            if (cursor_ == count_) {
                if (count_ != 1) return kMrkNoMore;
                writeMrkId(at, id);
                out.type = kMrkMessage;
                out.pcmLen = length;
                return 0;
            }
            break;
        }
    }
}

// Searches from current_ and remembers the match, so that later lookups for larger identifiers
// resume there. For example, with placed ids 3, 0, 5, a search for 4 reaches 5 and returns -1
// instead of scanning on.
int32_t CMrkList::GetTagInfo(int32_t id, TtsMrkRecordEx& out) {
    for (int32_t i = current_; i < count_; ++i) {
        TtsMrkRecordEx r = readMrkRecord(recordPtr(i));
        if (r.id == id && placed(r.type)) {
            current_ = i;
            out = r;
            return 0;
        }
        // A record with the right identifier but an unplaced type is passed over without the early
        // stop.
        if (r.id == id) continue;
        // Identifiers grow along the list; 0 is a record not yet placed.
        if (r.id > id && placed(r.type)) return -1;
    }
    return kMrkNoMore;
}

// This is the bounds-checked read: it returns false for a negative index, an index past the count,
// or a block that was never locked.
bool CMrkList::recordAt(int32_t index, TtsMrkRecordEx& out) const {
    if (index < 0 || index >= count_ || !bytes_) return false;
    out = readMrkRecord(recordPtr(index));
    return true;
}

// Deletes the rest of the chain in a loop, as CMrkList does, so a long chain cannot exhaust the
// stack.
CTextChunkNode::~CTextChunkNode() {
    CTextChunkNode* next = next_;
    while (next) {
        CTextChunkNode* after = next->next_;
        next->next_ = nullptr;
        delete next;
        next = after;
    }
}

}  // namespace sapi
