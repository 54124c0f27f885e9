// Parse entries and the parser's actions: column readers, levels and
// alternatives.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "annotation/track_text.h"
#include "track_internal.h"
#include "track_parser.hh"
#include "tt_alloc.h"

// ttScan forwards to the scanner's yylex, so every value it hands back is a malloc'd copy.
// ttReport passes messages on to yyerror.
int ttparse(CTrackText* tt);
int ttScan(CTrackText* tt, char** value) { return tt->yylex(value); }
void ttReport(CTrackText* tt, const char* message) {
    // Two stock messages are reworded before they reach yyerror; any other message passes through
    // unchanged.
    if (std::strcmp(message, "syntax error") == 0) message = "parse error";
    else if (std::strcmp(message, "memory exhausted") == 0) message = "parser stack overflow";
    tt->yyerror(message);
}

namespace {

// A level's start stays unknown until addValue reads the first value at that level. resetLevel and
// runParse set it back to unknown.
constexpr int32_t kUnknown = -1;  // level start not yet known

// Indexed by a descriptor's alphabet minus ALPHA_ASCII, matching the codes 5 to 9. Index 1,
// "number", is the index that the numeric and index-pair checks test.
const char* const kAlphabetNames[5] = {"ASCII", "number", "H&T", "H&T+", "TTS"};

// Strict decimal with an optional sign; trailing bytes (a value
// terminator) are ignored.
bool readDecimal(const char* text, long lo, long hi, long* out) {
    // Cleared so that ERANGE can only come from this strtol call.
    errno = 0;
    char* end = nullptr;
    long v = std::strtol(text, &end, 10);
    // end == text rejects input with no digits. For example, "300" fails the 0..255 range, while
    // "12;" with ';' as the value terminator yields 12.
    if (end == text || errno == ERANGE || v < lo || v > hi) return false;
    *out = v;
    return true;
}

}  // namespace

int Parser::yyparse() {
    // This base version only reports that it ran and returns 0; CTrackText overrides it with the
    // grammar.
    yyerror("Parser::yyparse invoked i.o. derived one");
    return 0;
}

void Parser::yyerror(const char*) {}

// Runs the grammar on this object, which serves as both the token source and the target of the
// actions.
int CTrackText::yyparse() { return ttparse(this); }

// ---- Reader functions -------------------------------------------------

int32_t readText(CTrackText& t, ColumnReader& r, const char* text, bool special) {
    // The only special value a text track accepts is defaultValue_, which is "=0" unless it has
    // been changed.
    if (special && std::strcmp(text, t.defaultValue_) != 0) return TT_ERR_VALUE;
    size_t length = std::strlen(text);
    // The whole value must fit or nothing is written. The sum is done in size_t so it cannot
    // overflow: count 8, capacity 10 and "abc" gives 11 > 10, so the result is TT_ERR_NO_ROOM.
    if (static_cast<size_t>(*r.count) + length > static_cast<size_t>(r.capacity)) return TT_ERR_NO_ROOM;
    std::memcpy(static_cast<uint8_t*>(r.data) + *r.count, text, length);
    *r.count += static_cast<int32_t>(length);
    return 0;
}

int32_t readByte(CTrackText& t, ColumnReader& r, const char* text, bool special) {
    // A matching special value is accepted but stores nothing and leaves the count where it is.
    if (special) return std::strcmp(text, t.defaultValue_) == 0 ? 0 : TT_ERR_VALUE;
    if (*r.count >= r.capacity) return TT_ERR_NO_ROOM;
    long v;
    // Values must be in the unsigned byte range 0..255.
    if (!readDecimal(text, 0, 255, &v)) return TT_ERR_VALUE;
    static_cast<uint8_t*>(r.data)[(*r.count)++] = static_cast<uint8_t>(v);
    return 0;
}

int32_t readShort(CTrackText& t, ColumnReader& r, const char* text, bool special) {
    if (special) return std::strcmp(text, t.defaultValue_) == 0 ? 0 : TT_ERR_VALUE;
    if (*r.count >= r.capacity) return TT_ERR_NO_ROOM;
    long v;
    // Values must be in the int16_t range.
    if (!readDecimal(text, -32768, 32767, &v)) return TT_ERR_VALUE;
    static_cast<int16_t*>(r.data)[(*r.count)++] = static_cast<int16_t>(v);
    return 0;
}

namespace {

// Serves both the O column and the PV column. The order of checks is: room in the entries, then
// the special path, then room for pairs, then the partner limit.
int32_t readPair(CTrackText& t, ColumnReader& r, const char* text, bool special, bool first,
                 ColumnReader* partner, const char* defaultValue) {
    (void)t;
    if (*r.count >= r.capacity) return TT_ERR_NO_ROOM;
    int16_t* entries = static_cast<int16_t*>(r.data);
    if (special) {
        // "=0" or the default marks a position with no pair. It advances the count and writes 0 at
        // the new position.
        if (std::strcmp(text, "=0") != 0 && std::strcmp(text, defaultValue) != 0) return TT_ERR_VALUE;
        entries[++*r.count] = 0;
        return 0;
    }
    PairCursor& c = *r.pairs;
    if (c.pairCount >= c.pairCapacity) return TT_ERR_NO_ROOM;
    // With a partner sharing the record, this reader may write pair k only after the partner has
    // written it. For example, if O holds 2 pairs and PV holds 2, a third PV value gives
    // TT_ERR_COLUMN.
    if (partner && c.pairCount >= partner->pairs->pairCount) return TT_ERR_COLUMN;
    long v;
    // The O value uses the 32-bit range and the PV value the 16-bit range.
    if (!readDecimal(text, first ? INT32_MIN : -32768, first ? INT32_MAX : 32767, &v)) return TT_ERR_VALUE;
    if (first) c.pairs[c.pairCount].first = static_cast<int32_t>(v);
    else c.pairs[c.pairCount].second = static_cast<int16_t>(v);
    ++c.pairCount;
    // Stores the 1-based number of pairs counted so far at the current position. Unlike the
    // special path, it does not advance the count.
    entries[*r.count] = static_cast<int16_t>(c.pairCount);
    return 0;
}

}  // namespace

int32_t readPairFirst(CTrackText& t, ColumnReader& r, const char* text, bool special) {
    // partner holds the reader index plus 1, with 0 meaning none; the same lookup is used for both
    // halves of the pair.
    ColumnReader* partner = r.pairs && r.pairs->partner ? t.readers_[r.pairs->partner - 1] : nullptr;
    return readPair(t, r, text, special, true, partner, t.defaultValue_);
}

int32_t readPairSecond(CTrackText& t, ColumnReader& r, const char* text, bool special) {
    ColumnReader* partner = r.pairs && r.pairs->partner ? t.readers_[r.pairs->partner - 1] : nullptr;
    return readPair(t, r, text, special, false, partner, t.defaultValue_);
}

// ---- Actions ----------------------------------------------------------

int32_t CTrackText::fillUp(ColumnReader& r, int32_t target) {
    // A binding without fill text fills with "", which fails as soon as any padding is needed.
    const char* fill = r.fillText ? r.fillText : "";
    while (*r.count < target) {
        int32_t before = *r.count;
        // Each round reads the fill text once, passing it as special when fillMode is 1. For
        // example, count 3, target 5 and fill "x" on a text reader take two rounds.
        int32_t rc = r.read(*this, r, fill, r.fillMode == 1);
        if (rc) return rc;
        // An empty fill text would never reach the target.
        if (*r.count == before) return TT_ERR_NO_ROOM;
    }
    return 0;
}

// Called once for each track-list entry. A full parse gives every entry a reader slot in order; a
// header-only parse records "name(alphabet)" strings in entries_ instead.
int32_t CTrackText::declareColumn(int32_t level, int32_t entryIndex) {
    int32_t index = -1;
    if (!headerOnly_) {
        if (readerCount_ >= kMaxReaders) return TT_ERR_TOO_MANY;
        // Entries must arrive in order, so the slot index always equals the entry index.
        if (entryIndex != readerCount_) return TT_ERR_COLUMN;
        index = readerCount_++;
        // The slot's level is recorded before allocation, so it stays known even when the reader
        // is dropped later.
        readerLevel_[index] = level;
        ColumnReader* r = static_cast<ColumnReader*>(ttMalloc(sizeof(ColumnReader)));
        if (!r) return TT_ERR_MEMORY;
        *r = ColumnReader{};
        r->creationLevel = level;
        r->currentLevel = level;
        readers_[index] = r;
    }
    if (entryIndex < 0 || entryIndex >= kMaxColumns) return TT_ERR_COLUMN;
    const ColumnDescriptor& d = descriptor(entryIndex);
    // ALPHA_NONE, for an unknown name with no alphabet, gives -5 and is rejected.
    int32_t alphabet = d.alphabet - ALPHA_ASCII;
    if (alphabet < 0 || alphabet > 4) return TT_ERR_COLUMN;
    const char* alphabetName = kAlphabetNames[alphabet];

    if (headerOnly_) {
        // Entries beyond kMaxEntries are dropped without an error.
        if (entryCount_ >= kMaxEntries) return 0;
        // The extra 3 bytes hold "(", ")" and the NUL. For example, "D" with "number" needs 1 + 6
        // + 3 = 10 bytes for "D(number)".
        size_t size = d.name.size() + std::strlen(alphabetName) + 3;
        char* entry = static_cast<char*>(ttMalloc(size));
        if (!entry) return TT_ERR_MEMORY;
        std::memcpy(entry, d.name.data(), d.name.size());
        entry[d.name.size()] = '(';
        std::strcpy(entry + d.name.size() + 1, alphabetName);
        std::strcat(entry, ")");
        entries_[entryCount_++] = entry;
        return 0;
    }

    ColumnReader& r = *readers_[index];
    TrackKind kind;
    const char* fill;
    void* buffer;
    int32_t* count;
    uint32_t flags;
    // A column is read into a buffer only if getTrack finds the binding, the buffer is non-null
    // and TRACK_READ is set.
    bool bound = getTrack(d.name.c_str(), alphabetName, &kind, &fill, &buffer, &count, &flags) == 0 && buffer &&
                 (flags & TRACK_READ);
    if (bound && kind == TRACK_PAIRS) {
        const IndexPairRecord* rec = static_cast<const IndexPairRecord*>(buffer);
        // A pair record needs its entries array, plus a pairs array whenever it has pair capacity.
        bound = rec->entries && (rec->pairCapacity <= 0 || rec->pairs);
    }
    // For an unbound column, addValue later sees the null slot and discards its values with
    // success.
    if (!bound) {
        ttFree(readers_[index]);
        readers_[index] = nullptr;  // the column is read, its values go nowhere
        return 0;
    }
    r.count = count;
    // Every reader gets the object-wide capacity set through setCapacity, not a capacity per
    // binding.
    r.capacity = capacity_;
    r.data = buffer;
    r.fillText = fill;
    r.fillMode = 0;
    if (kind == TRACK_PAIRS) {
        // Index pairs need the number alphabet and the name O (first value) or PV (second value).
        if (alphabet != 1) return TT_ERR_ALPHABET;
        if (d.name == "O") r.read = readPairFirst;
        else if (d.name == "PV") r.read = readPairSecond;
        else return TT_ERR_ALPHABET;
        IndexPairRecord* rec = static_cast<IndexPairRecord*>(buffer);
        r.data = rec->entries;
        // Padding a pair reader writes one 0 entry per position, meaning no pair there.
        r.fillText = "=0";
        r.fillMode = 1;
        r.pairs = static_cast<PairCursor*>(ttMalloc(sizeof(PairCursor)));
        if (!r.pairs) return TT_ERR_MEMORY;
        *r.pairs = PairCursor{rec->pairs, 0, rec->pairCapacity, 0};
        // endLevel copies this counter into the record's pairCount. When both O and PV are bound,
        // the reader declared later is the one linked here.
        pairCountLink_ = &r.pairs->pairCount;
        pairRecordCount_ = &rec->pairCount;
    } else if (alphabet == 1) {
        // Number columns go to unsigned byte or signed short tracks; every other alphabet needs a
        // byte track.
        if (kind == TRACK_UBYTE) r.read = readByte;
        else if (kind == TRACK_SSHORT) r.read = readShort;
        else return TT_ERR_ALPHABET;
    } else {
        if (kind != TRACK_UBYTE) return TT_ERR_ALPHABET;
        r.read = readText;
    }

    // A new reader starts at the furthest count of the earlier readers, so a track declared later
    // lines up with those already filled.
    int32_t furthest = 0;
    for (int32_t i = 0; i < index; ++i)
        if (readers_[i]) furthest = std::max(furthest, *readers_[i]->count);
    *r.count = furthest;

    // Searches back for an earlier reader on the same buffer or count. Two plain readers on one
    // track give TT_ERR_SAME_TRACK; the nearest earlier pair reader on the same record becomes the
    // partner.
    for (int32_t i = index - 1; i >= 0; --i) {
        ColumnReader* other = readers_[i];
        if (!other || (other->data != r.data && other->count != r.count)) continue;
        if (!r.pairs || !other->pairs) return TT_ERR_SAME_TRACK;
        r.pairs->partner = i + 1;
        break;
    }
    return 0;
}

int32_t CTrackText::addValue(int32_t level, int32_t column, char* text, bool special) {
    if (headerOnly_) return TT_ERR_COLUMN;
    // The column number is the reader slot index, so it must refer to a declared entry.
    if (column < 0 || column >= readerCount_) return TT_ERR_COLUMN;
    ColumnReader* r = readers_[column];
    // A dropped column consumes the value and reports success.
    if (!r) return 0;
    if (level < 0 || level > kMaxLevel) return TT_ERR_TOO_DEEP;
    // Mode 2 is refused. Mode 1 maps the value's bytes in place through inputCodeMap; every other
    // mode passes them through as they are.
    if (inputCharMode_ == 2) return TT_ERR_CHARMODE;
    if (inputCharMode_ == 1)
        for (char* p = text; *p; ++p) *p = static_cast<char>(inputCodeMap(static_cast<uint8_t>(*p)));
    if (levelStart_[level] == kUnknown) {
        // A group starts no earlier than the group around it: a track that
        // was idle in earlier groups must not start a nested one at its
        // stale count.
        int32_t start = *r->count;
        for (int32_t l = level - 1; l >= 0; --l)
            if (levelStart_[l] != kUnknown) {
                start = std::max(start, levelStart_[l]);
                break;
            }
        // Every unknown level from this one down to 0 takes the same start. For example, with
        // levels 0 to 2 unknown and a count of 4, all three start at 4.
        for (int32_t l = level; l >= 0; --l)
            if (levelStart_[l] == kUnknown) levelStart_[l] = start;
    }
    // The reader is padded up to the group's start before the value is stored.
    if (int32_t rc = fillUp(*r, levelStart_[level])) return rc;
    // Records the level this reader last wrote at, which endLevel, openAlternatives and the
    // alternative closing all use.
    r->currentLevel = level;
    // With a terminator, the reader gets a copy with the terminator appended. For example, "12"
    // becomes "12;", which readDecimal accepts; a text track stores the terminator as well.
    if (!valueTerminator_) return r->read(*this, *r, text, special);
    size_t length = std::strlen(text);
    char* terminated = static_cast<char*>(ttMalloc(length + 2));
    if (!terminated) return TT_ERR_MEMORY;
    std::memcpy(terminated, text, length);
    terminated[length] = valueTerminator_;
    terminated[length + 1] = 0;
    int32_t rc = r->read(*this, *r, terminated, special);
    ttFree(terminated);
    return rc;
}

int32_t CTrackText::resetLevel(int32_t level) {
    if (headerOnly_) return 0;
    if (level < 0 || level > kMaxLevel) return TT_ERR_TOO_DEEP;
    // Clears the level's maximum and its alternative flag, and makes its start unknown again.
    levelMax_[level] = 0;
    levelAlt_[level] = 0;
    levelStart_[level] = kUnknown;
    return 0;
}

// A group's own level is reset when it opens, also when the token after
// its "(" opens a nested group before the grammar resets a level.
void CTrackText::groupOpened(int32_t depth) {
    // Groups deeper than kMaxLevel are not reset here; addValue rejects values at those levels
    // with TT_ERR_TOO_DEEP.
    if (!headerOnly_ && depth <= kMaxLevel) resetLevel(depth);
}

namespace {
// Alternatives are spelled into byte tracks; 16-bit tracks are left alone.
bool takesAlternatives(const ColumnReader* r) { return r && (r->read == readText || r->read == readByte); }
}  // namespace

int32_t CTrackText::endLevel(int32_t level) {
    if (headerOnly_) return 0;
    if (level < 0 || level > kMaxLevel) return TT_ERR_TOO_DEEP;
    // If alternatives were opened at this level, each byte track last written here gets a closing
    // ") ".
    if (levelAlt_[level]) {
        levelAlt_[level] = 0;
        for (int32_t i = 0; i < readerCount_; ++i) {
            ColumnReader* r = readers_[i];
            if (!takesAlternatives(r) || r->currentLevel != level) continue;
            if (*r->count + 2 > r->capacity) return TT_ERR_NO_ROOM;
            uint8_t* d = static_cast<uint8_t*>(r->data);
            d[(*r->count)++] = ')';
            d[(*r->count)++] = ' ';
        }
    }
    // The level's end is the largest count among the recorded maximum and every reader at this
    // level.
    int32_t maximum = levelMax_[level];
    for (int32_t i = 0; i < readerCount_; ++i)
        if (readers_[i] && readers_[i]->currentLevel == level) maximum = std::max(maximum, *readers_[i]->count);
    levelMax_[level] = maximum;
    // Readers at this level move up one level and are padded to that end, so every track of the
    // group ends at the same position. For example, D at 5 and G at 3 leave G padded to 5.
    for (int32_t i = 0; i < readerCount_; ++i) {
        ColumnReader* r = readers_[i];
        if (!r || r->currentLevel != level) continue;
        r->currentLevel = level - 1;
        if (int32_t rc = fillUp(*r, maximum)) return rc;
    }
    // The parent level learns this end, so its own endLevel pads at least this far.
    if (level > 0) levelMax_[level - 1] = std::max(levelMax_[level - 1], maximum);
    // The text length follows the level ended last, normally the outermost one.
    length_ = maximum;
    if (pairCountLink_) *pairRecordCount_ = *pairCountLink_;
    freeReadersFrom(level);
    return 0;
}

int32_t CTrackText::openAlternatives(int32_t level, int32_t column) {
    if (headerOnly_) return TT_ERR_COLUMN;
    if (column < 0 || column >= readerCount_ || !readers_[column]) return 0;
    if (level < 0 || level > kMaxLevel) return TT_ERR_TOO_DEEP;
    if (levelStart_[level] == kUnknown) return TT_ERR_COLUMN;
    const int32_t start = levelStart_[level];
    // The first "|" at a level inserts "( " at the level start in every byte track of this level,
    // shifting the group's bytes right, and then appends "| ". Later "|"s only append "| ". For
    // example, "abXYZ" with start 2 becomes "ab( XYZ| ".
    for (int32_t i = 0; i < readerCount_; ++i) {
        ColumnReader* r = readers_[i];
        if (!takesAlternatives(r) || r->currentLevel != level) continue;
        uint8_t* d = static_cast<uint8_t*>(r->data);
        int32_t& count = *r->count;
        if (levelAlt_[level]) {
            // The checks need room for the markers plus one more position. For example, count 6
            // and capacity 10 fail the first-alternative check, since 6 + 4 >= 10.
            if (count + 2 >= r->capacity) return TT_ERR_NO_ROOM;
        } else {
            if (count + 4 >= r->capacity) return TT_ERR_NO_ROOM;
            // A track whose count is still below the level start gets its "( " inserted at its
            // count.
            int32_t from = std::min(start, count);
            std::memmove(d + from + 2, d + from, static_cast<size_t>(count - from));
            d[from] = '(';
            d[from + 1] = ' ';
            count += 2;
        }
        d[count++] = '|';
        d[count++] = ' ';
    }
    levelAlt_[level] = 1;
    return 0;
}

// ---- Parse entries ----------------------------------------------------

char* CTrackText::withDefaultHeader(const char* text, int32_t* result) {
    *result = 0;
    // A text starting with "[" or "([", or the text "(" alone, counts as having a header; it is
    // then used unchanged, with result 0.
    bool hasHeader = text[0] == '[' || (text[0] == '(' && text[1] == '[') || std::strcmp(text, "(") == 0;
    if (hasHeader) return nullptr;
    if (!defaultHeader_) {
        *result = TT_ERR_NO_TEXT;
        return nullptr;
    }
    // Always in front: a leading "(" may open the first segment of a text
    // written without outer parentheses, and a header inside it would
    // leave the other segments without columns. In front, a leading
    // group reads the same either way.
    size_t textLength = std::strlen(text), headerLength = std::strlen(defaultHeader_);
    // The extra 3 bytes hold "[", "]" and the NUL.
    char* built = static_cast<char*>(ttMalloc(textLength + headerLength + 3));
    if (!built) {
        *result = TT_ERR_MEMORY;
        return nullptr;
    }
    size_t k = 0;
    built[k++] = '[';
    std::memcpy(built + k, defaultHeader_, headerLength);
    k += headerLength;
    built[k++] = ']';
    // Copies the text with its NUL. For example, default T="G;D" and text (a;1) give
    // [T="G;D"](a;1).
    std::memcpy(built + k, text, textLength + 1);
    return built;
}

int32_t CTrackText::runParse(const char* text, bool headerOnlyMode, bool startInHeader) {
    int32_t result;
    try {
        // startInHeader begins the scan in the header state, so bare header items such as T="..."
        // need no "[".
        resetScanner(startInHeader, text, std::strlen(text));
        headerOnly_ = headerOnlyMode;
        // Readers of an earlier parse are released and all level state is reset before the grammar
        // runs.
        freeReadersFrom(0);
        readerCount_ = 0;
        length_ = 0;
        for (int32_t l = 0; l <= kMaxLevel; ++l) {
            levelMax_[l] = 0;
            levelAlt_[l] = 0;
            levelStart_[l] = kUnknown;
        }
        pairCountLink_ = nullptr;
        pairRecordCount_ = nullptr;
        actionResult_ = 0;
        result = yyparse();
        // An action's failure code takes precedence over the grammar's result; a scanner
        // out-of-memory failure becomes TT_ERR_MEMORY.
        if (actionResult_) result = actionResult_;
        else if (scannerFailed()) result = TT_ERR_MEMORY;
    } catch (const std::bad_alloc&) {
        // Allocation failures inside the scanner's std::string work end up here.
        result = TT_ERR_MEMORY;
    }
    // lastError_ keeps the first error reported since the entry cleared it.
    if (result && !lastError_) lastError_ = result;
    // Readers and the pair links are released on every path, including failures.
    freeReadersFrom(0);
    pairCountLink_ = nullptr;
    pairRecordCount_ = nullptr;
    return result;
}

int32_t CTrackText::parse(const char* text) {
    fullParse_ = 1;
    lastError_ = 0;
    if (!text) return lastError_ = TT_ERR_NO_TEXT;
    int32_t result;
    char* built = withDefaultHeader(text, &result);
    if (result) return lastError_ = result;
    // Every registry entry's count goes back to 0, so every bound track is filled from position 0.
    for (int32_t i = 0; i < tracks_.allocated; ++i) tracks_.entries[i].count = 0;
    result = runParse(built ? built : text, false, false);
    ttFree(built);
    return result;
}

int32_t CTrackText::parseTrackSpec(int32_t* entryCount, char*** entries, const char* text, int32_t mode) {
    fullParse_ = 1;
    lastError_ = 0;
    // entries_ is the array handed back through *entries, so strings returned by an earlier call
    // are released here.
    freeEntries();
    int32_t result = 0;
    if (!text) {
        result = lastError_ = TT_ERR_NO_TEXT;
    } else {
        char* built = nullptr;
        // Mode 0 takes a whole text, with the default header put in front when it has none; any
        // other mode scans text as bare header items.
        if (mode == 0) built = withDefaultHeader(text, &result);
        if (result) lastError_ = result;
        else result = runParse(built ? built : text, true, mode != 0);
        ttFree(built);
    }
    // The outputs are set even on failure and then show the entries gathered so far.
    if (entryCount) *entryCount = entryCount_;
    if (entries) *entries = entries_;
    return result;
}

int32_t CTrackText::setDefaultHeader(const char* trackSpec) {
    if (!trackSpec || std::strncmp(trackSpec, "T=", 2) != 0) return TT_ERR_NO_TEXT;
    // The old header is dropped before validation, so a failed call leaves no default header.
    ttFree(defaultHeader_);
    defaultHeader_ = nullptr;
    // Failure returns -1; the parse's own code stays in lastError_.
    if (parseTrackSpec(nullptr, nullptr, trackSpec, 1) != 0) return -1;
    defaultHeader_ = ttStrdup(trackSpec);
    return defaultHeader_ ? 0 : -1;
}

namespace {

// Maps an entry to class 0 for number, 2 for TTS or 1 for character, and gives -1 when the entry
// has no "(alphabet)".
int32_t classOfEntry(const char* entry) {
    const char* alphabet;
    size_t length;
    if (!nameAlphabet(entry, &alphabet, &length)) return -1;
    if (isNumberAlphabet(alphabet, length)) return 0;
    if (length == 3 && std::memcmp(alphabet, "TTS", 3) == 0) return 2;
    return 1;
}

// "T=" and the lists in class order character, TTS, number, quoted.
char* buildSpec(char** const lists[3], const int32_t counts[3]) {
    // The lists are written in the order character, TTS, number. For example, {"G(ASCII)"} with
    // {"D(number)"} gives T="G(ASCII);D(number)".
    static const int kOrder[3] = {1, 2, 0};
    // One more byte is counted for each entry's ";".
    size_t size = 5;  // T=" and " and the NUL
    for (int c = 0; c < 3; ++c)
        for (int32_t i = 0; i < counts[c]; ++i) size += std::strlen(lists[c][i]) + 1;
    char* spec = static_cast<char*>(ttMalloc(size));
    if (!spec) return nullptr;
    std::strcpy(spec, "T=\"");
    size_t k = 3;
    for (int c : kOrder)
        for (int32_t i = 0; i < counts[c]; ++i) {
            size_t length = std::strlen(lists[c][i]);
            std::memcpy(spec + k, lists[c][i], length);
            k += length;
            spec[k++] = ';';
        }
    // The last ";" is dropped; with no entries the result is T="".
    if (k > 3) --k;
    spec[k++] = '"';
    spec[k] = 0;
    return spec;
}

}  // namespace

int32_t CTrackText::setTrackSpec(const char* trackSpec) {
    if (!trackSpec || std::strncmp(trackSpec, "T=", 2) != 0) return TT_ERR_NO_TEXT;
    // The old preset is discarded before the new spec is checked.
    clearPreset();
    int32_t count = 0;
    char** entries = nullptr;
    if (parseTrackSpec(&count, &entries, trackSpec, 1) != 0) return -1;
    for (int c = 0; c < 3; ++c) {
        // Each class list is sized for every entry, the most any one class could receive.
        presetLists_[c] = static_cast<char**>(ttMalloc(sizeof(char*) * static_cast<size_t>(count)));
        if (!presetLists_[c]) {
            clearPreset();
            return lastError_ = TT_ERR_MEMORY;
        }
    }
    for (int32_t i = 0; i < count; ++i) {
        int32_t cls = classOfEntry(entries[i]);
        if (cls < 0) {
            clearPreset();
            return -1;
        }
        char* entry;
        // An O entry directly followed by a PV entry is joined into one number-class entry such as
        // "O(number);PV(number)", so sorting keeps the pair together.
        if (std::strncmp(entries[i], "O(", 2) == 0 && i + 1 < count && std::strncmp(entries[i + 1], "PV(", 3) == 0) {
            size_t size = std::strlen(entries[i]) + std::strlen(entries[i + 1]) + 2;
            entry = static_cast<char*>(ttMalloc(size));
            if (entry) std::snprintf(entry, size, "%s;%s", entries[i], entries[i + 1]);
            cls = 0;
            ++i;
        } else {
            entry = ttStrdup(entries[i]);
        }
        if (!entry) {
            clearPreset();
            return lastError_ = TT_ERR_MEMORY;
        }
        presetLists_[cls][presetCounts_[cls]++] = entry;
    }
    // presetSpec_ keeps each class in the given order; presetSorted_ sorts each class by strcmp.
    presetSpec_ = buildSpec(presetLists_, presetCounts_);
    char** sorted[3] = {nullptr, nullptr, nullptr};
    bool ok = presetSpec_ != nullptr;
    for (int c = 0; c < 3 && ok; ++c) {
        sorted[c] = static_cast<char**>(ttMalloc(sizeof(char*) * static_cast<size_t>(count)));
        if (!sorted[c]) {
            ok = false;
            break;
        }
        std::copy(presetLists_[c], presetLists_[c] + presetCounts_[c], sorted[c]);
        std::sort(sorted[c], sorted[c] + presetCounts_[c],
                  [](const char* a, const char* b) { return std::strcmp(a, b) < 0; });
    }
    if (ok) presetSorted_ = buildSpec(sorted, presetCounts_);
    // Only the temporary arrays are freed; the strings stay owned by presetLists_.
    for (char** s : sorted) ttFree(s);
    if (!presetSorted_) {
        clearPreset();
        return lastError_ = TT_ERR_MEMORY;
    }
    return 0;
}
