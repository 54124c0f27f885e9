#pragma once
// Conversion between UTF-16 text and the engine's 8-bit text code, with a map
// of where the byte width of the converted text changes.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "vcrecords.h"

namespace lce {

// One node of a position map: from byte `position` on, characters are `width`
// bytes wide (1 or 2); width 3 ends a string, `position` being its length.
// A node of width 0 is reserved and not yet written.
struct PosSegment {
    int32_t position = 0;
    int32_t width = 0;
};

class CPosMap {
public:
    static constexpr int32_t kEndOfString = 3;

    // Appends n empty nodes and puts the write cursor on the first of them.
    void Reserve(int32_t n);
    // Overwrites the node under the cursor and advances; once the reserved
    // nodes are used up nothing more is recorded.
    void Record(int32_t position, int32_t width);
    // Adds a node at the end; ignored when either value is negative.
    void Append(int32_t position, int32_t width);
    // Removes every node and forgets the strings.
    void Clear();
    // Keeps nodes 0..index and removes the rest (index -1 removes all).
    void TruncateAfter(int32_t index);

    int32_t NodeCount() const { return static_cast<int32_t>(nodes_.size()); }
    const PosSegment* NodeAt(int32_t index) const;
    // Nodes before the write cursor: the ones recorded since the reservation
    // began (together with any nodes before it).
    int32_t RecordedCount() const { return static_cast<int32_t>(cursor_); }

    // Number of strings converted into the map.
    int32_t Count() const { return count_; }
    void CountString() { ++count_; }

    // Queries over the strings the map holds, delimited by their end nodes;
    // k counts from 1.
    int32_t EndNodeCount() const;
    int32_t FirstNodeOfString(int32_t k) const;  // node index, -1 when none
    // Byte offset of character i of string k, with its width; -1 when the
    // string or the character does not exist.
    int32_t ByteOffset(int32_t charIndex, int32_t* width = nullptr, int32_t k = 1) const;
    // Character index at byte offset b of string k; 0 for an offset inside a
    // two-byte character, -1 when the offset lies outside the string.
    int32_t CharIndex(int32_t byteOffset, int32_t k = 1) const;
    // Removes string k's nodes; false when there is no such string.
    bool RemoveString(int32_t k);

private:
    bool StringRange(int32_t k, size_t* first, size_t* end) const;

    std::vector<PosSegment> nodes_;
    size_t cursor_ = 0;       // node that the next Record overwrites
    size_t reservedEnd_ = 0;  // one past the last node of the latest reservation
    int32_t count_ = 0;
};

// Results of CCodePageConv::UnicodeToCode.
enum : int {
    kConvFailed = 0,
    kConvOneByte = 1,
    kConvTwoBytes = 2,
    kConvSkip = 4,
};
// Result of CCodePageConv::CodeToUnicode on success.
constexpr int kConvToUnicodeOk = 2;

class CCodePageConv {
public:
    CCodePageConv();
    virtual ~CCodePageConv() = default;
    CCodePageConv(const CCodePageConv&) = delete;
    CCodePageConv& operator=(const CCodePageConv&) = delete;

    // One code of the 8-bit text (a two-byte code high byte first) to one
    // UTF-16 unit: kConvToUnicodeOk, or 0 on failure.
    virtual int CodeToUnicode(uint32_t code, char16_t* unit, bool convert);
    // One UTF-16 unit to a code: kConvOneByte or kConvTwoBytes with the code
    // (written only when `convert` is set), kConvSkip for a unit that yields
    // nothing, kConvFailed for a unit that has no code.
    virtual int UnicodeToCode(char16_t unit, uint16_t* code, bool convert);

    // Mode 0 checks that all `count` units convert, writes one NUL and returns
    // `count`; a positive mode converts (a letter followed by a combining
    // mark as the one character the pair composes, where there is one:
    // vcComposeCp1252), writes a NUL after the output,
    // records width changes and the string's end in the position map and
    // returns the output length in bytes. 0 on failure or a negative count or
    // mode. `out` must hold count * BytesPerChar() + 1 bytes.
    int32_t UnicodeToCodeStr(const char16_t* text, int32_t count, char* out, int32_t mode);
    // Converts the string up to its NUL or `maximum` bytes, whichever comes
    // first. Mode 0 checks and returns the byte count, writing one 0 unit; a
    // positive mode converts and returns the number of units written before
    // the terminating 0. 0 on failure. `out` must hold length + 1 units.
    int32_t CodeToUnicodeStr(const char* text, int32_t maximum, char16_t* out, int32_t mode);

    // The map that conversions record into: the converter's own unless a
    // caller lent it another with UsePosMap (nullptr returns to the own map).
    CPosMap& PosMap() { return *map_; }
    void UsePosMap(CPosMap* map) { map_ = map ? map : &ownMap_; }

    uint8_t BytesPerChar() const { return bytesPerChar_; }
    uint8_t DefaultChar() const { return defaultChar_; }

protected:
    CCodePageConv(uint8_t bytesPerChar, uint8_t defaultChar);

private:
    CPosMap ownMap_;
    CPosMap* map_;
    uint8_t bytesPerChar_ = 0;
    uint8_t defaultChar_ = 0;
};

// The engine's text code, Windows-1252.
class CAnsiCodePageConv : public CCodePageConv {
public:
    CAnsiCodePageConv();
    int CodeToUnicode(uint32_t code, char16_t* unit, bool convert) override;
    int UnicodeToCode(char16_t unit, uint16_t* code, bool convert) override;
};

// The character-width map handed across module boundaries.
constexpr int32_t kSegMapSegments = TTS_SEGMAP_SEGMENTS;
using ::TtsSegMap;

// Copies the map's recorded segments (at most 50) and string count; the
// unused entries become 0.
void FillSegMap(const CPosMap& map, TtsSegMap* out);

}  // namespace lce
