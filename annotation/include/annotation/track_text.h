#pragma once
// Multi-track annotation text: a text unit held as parallel tracks in
// caller-owned buffers, written as and read back from MultiTrackText.
#include <cstddef>
#include <cstdint>

#include "annotation/track_scanner.h"


// Kinds of a bound buffer.
enum TrackKind : int32_t {
    TRACK_UBYTE = 0,
    TRACK_SBYTE = 1,
    TRACK_USHORT = 2,
    TRACK_SSHORT = 3,
    TRACK_PAIRS = 4,  // index pairs: the buffer is an IndexPairRecord
};

enum TrackClass : int32_t {
    TRACK_CLASS_NONE = 0,  // never written
    TRACK_CLASS_NUMBER = 1,
    TRACK_CLASS_CHAR = 2,
    TRACK_CLASS_TTS = 3,
};

// Binding flags; the other bits belong to the caller.
enum : uint32_t {
    TRACK_WRITE = 1,
    TRACK_READ = 2,
};

// Writer flags.
enum : uint32_t {
    TT_COMPACT_HEADER = 1,
    TT_NO_HEADER = 2,   // when the tracks match the preset trackSpec
    TT_NO_PARENS = 4,
};

// Results of the parse entries (also kept as the last error). Out of
// memory is TT_ERR_MEMORY everywhere.
enum : int32_t {
    TT_ERR_SYNTAX = 1,
    TT_ERR_COLUMN = 2,
    TT_ERR_NO_ROOM = 3,
    TT_ERR_CHARMODE = 4,
    TT_ERR_MEMORY = 5,
    TT_ERR_TOO_DEEP = 6,
    TT_ERR_TOO_MANY = 7,
    TT_ERR_ALPHABET = 8,
    TT_ERR_VALUE = 9,
    TT_ERR_NO_TEXT = 10,
    TT_ERR_SAME_TRACK = 11,
};

struct IndexPair {
    int32_t first;   // the O value
    int16_t second;  // the PV value
};

// Buffer of a kind-4 binding.
struct IndexPairRecord {
    // capacity + 1 entries: 0 where no pair starts, otherwise how many pairs
    // have been counted up to and including this position.
    int16_t* entries;
    int32_t pairCapacity;
    int32_t pairCount;
    IndexPair* pairs;
};

struct TrackBinding {
    char* name;            // owned; null marks a free entry
    TrackKind kind;
    const char* fillText;  // the caller's; must outlive the binding
    void* buffer;
    uint32_t flags;
    int32_t count;         // positions filled by the last parse
    int32_t fillValue;     // first fill character, or the decimal fill
    TrackClass trackClass;
    int32_t cursor;        // next index pair to write
};

// Growable binding registry.
struct CTrackList {
    TrackBinding* entries = nullptr;
    int32_t allocated = 0;
    int32_t used = 0;
};

// One of the predefined sets of written tracks behind "[F=x]".
struct CompactLayout {
    char letter;
    const char* trackSpec;
    uint32_t mask;
    const char* lists[3][8];  // character, TTS, number; null-terminated
};

const CompactLayout* compactLayouts();  // 13 rows, 'a' to 'm'
const CompactLayout* compactLayout(char letter);  // null when none

// Character mode 1: text side Windows-1252, track side code page 437.
uint8_t inputCodeMap(uint8_t textByte);
uint8_t outputCodeMap(uint8_t trackByte);

class CTrackText;

// One reader per track-list entry of the text being parsed.
struct ColumnReader;
using ColumnReadFn = int32_t (*)(CTrackText&, ColumnReader&, const char*, bool special);

struct PairCursor {
    IndexPair* pairs;
    int32_t pairCount;
    int32_t pairCapacity;
    int32_t partner;  // reader index + 1 of the partner, 0 = none
};

struct ColumnReader {
    int32_t creationLevel;
    int32_t currentLevel;
    int32_t* count;
    int32_t capacity;
    void* data;
    const char* fillText;
    uint8_t fillMode;  // 0 plain, 1 special
    ColumnReadFn read;
    PairCursor* pairs;  // owned, index pairs only
};

// Parser base: the annotation grammar lives in the derived class.
class Parser : public CTrackScanner {
public:
    virtual int yyparse();
    // Receives the parser's diagnostics; does nothing with them.
    virtual void yyerror(const char* message);
};

class CTrackText : public Parser {
public:
    static constexpr int32_t kMaxReaders = 32;
    static constexpr int32_t kMaxLevel = 32;
    static constexpr int32_t kMaxWritten = 16;
    static constexpr int32_t kMaxEntries = 32;

    CTrackText(const char* language, const char* country, int32_t capacity,
               int32_t inputCharMode, char valueTerminator);
    ~CTrackText() override;
    CTrackText(const CTrackText&) = delete;
    CTrackText& operator=(const CTrackText&) = delete;

    int32_t bindTrack(const char* name, TrackKind kind, const char* fillText, void* buffer,
                      uint32_t flags);
    int32_t getTrack(const char* name, const char* alphabet, TrackKind* kind,
                     const char** fillText, void** buffer, int32_t** count, uint32_t* flags);
    int32_t getTrackByName(const char* nameList, TrackKind* kind, const char** fillText,
                           void** buffer, uint32_t* flags);
    int32_t getTrackLength(const char* nameList);
    int32_t setTrackFlags(const char* nameList, uint32_t bits);
    int32_t clearTrackFlags(const char* nameList, uint32_t bits);
    void setAllTrackFlags(uint32_t bits);
    void clearAllTrackFlags(uint32_t bits);

    int32_t setInputCharMode(int32_t mode);
    int32_t setOutputCharMode(int32_t mode);
    int32_t setCapacity(int32_t positions);
    int32_t getLength() const { return length_; }
    int32_t getLastError() const { return lastError_; }
    void setFlags(uint32_t writerFlags) { writerFlags_ = writerFlags; }
    void setValueTerminator(char terminator);
    void setLanguage(const char* language, const char* country);
    void getLanguage(char* language, char* country) const;

    // Writes the written tracks as MultiTrackText into a block allocated
    // with malloc (*out; the caller frees it with free). outputLength -1
    // keeps the previous length. trackSpec must be null.
    int32_t serialize(char** out, int32_t outputLength, const char* trackSpec);

    int32_t parse(const char* text);
    int32_t parseTrackSpec(int32_t* entryCount, char*** entries, const char* text, int32_t mode);
    int32_t setDefaultHeader(const char* trackSpec);
    int32_t setTrackSpec(const char* trackSpec);

    int yyparse() override;

    // Parser actions.
    int32_t declareColumn(int32_t level, int32_t entryIndex);
    int32_t addValue(int32_t level, int32_t column, char* text, bool special);
    int32_t resetLevel(int32_t level);
    int32_t endLevel(int32_t level);
    int32_t openAlternatives(int32_t level, int32_t column);
    bool fullParse() const { return fullParse_ != 0; }
    bool headerOnly() const { return headerOnly_ != 0; }
    void actionFailed(int32_t code) { actionResult_ = code; }

private:
    friend struct TrackWriter;
    friend int32_t readText(CTrackText&, ColumnReader&, const char*, bool);
    friend int32_t readByte(CTrackText&, ColumnReader&, const char*, bool);
    friend int32_t readShort(CTrackText&, ColumnReader&, const char*, bool);
    friend int32_t readPairFirst(CTrackText&, ColumnReader&, const char*, bool);
    friend int32_t readPairSecond(CTrackText&, ColumnReader&, const char*, bool);

    TrackBinding* findExact(const char* nameList);
    void groupOpened(int32_t depth) override;
    int32_t runParse(const char* text, bool headerOnlyMode, bool startInHeader);
    char* withDefaultHeader(const char* text, int32_t* result);
    int32_t fillUp(ColumnReader& reader, int32_t target);
    void freeReadersFrom(int32_t level);
    void freeEntries();
    void clearPreset();

    uint32_t writerFlags_ = 0;

    char* presetSpec_ = nullptr;
    char* presetSorted_ = nullptr;
    char** presetLists_[3] = {nullptr, nullptr, nullptr};
    int32_t presetCounts_[3] = {0, 0, 0};

    char* defaultHeader_ = nullptr;

    CTrackList tracks_;

    char language_[4] = {};
    char country_[4] = {};

    bool mapOutput_ = false;  // byte copy through the output code table

    int32_t written_[3][kMaxWritten] = {};  // number, character, TTS: registry indices
    int32_t writtenCount_[3] = {0, 0, 0};

    int32_t entryCount_ = 0;
    char* entries_[kMaxEntries] = {};

    int32_t inputCharMode_ = 3;
    int32_t outputCharMode_ = 3;
    char valueTerminator_ = 0;
    int32_t capacity_ = 0;
    int32_t length_ = 0;
    int32_t outputLength_ = 0;
    int32_t lastError_ = 0;
    uint8_t fullParse_ = 0;
    uint8_t headerOnly_ = 0;
    char defaultValue_[10] = "=0";

    // Parse state.
    int32_t* pairCountLink_ = nullptr;
    int32_t* pairRecordCount_ = nullptr;
    ColumnReader* readers_[kMaxReaders] = {};
    int32_t readerCount_ = 0;
    int32_t readerLevel_[kMaxReaders] = {};  // creation level, also of slots without a reader
    int32_t levelMax_[kMaxLevel + 1] = {};
    int32_t levelStart_[kMaxLevel + 1] = {};
    uint8_t levelAlt_[kMaxLevel + 1] = {};
    int32_t actionResult_ = 0;  // set by a failing action before the parse aborts
};
