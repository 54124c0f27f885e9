#pragma once
// Packed, read-only word lists: list 1 holds a language's abbreviations,
// list 2 the spoken names of the characters of the text code.
//
// Keys are grouped by length and first character; the other characters are
// mapped to codes of a fixed width and packed most significant bit first,
// and each group's keys are sorted by their packed bytes.
#include <cstdint>

enum TppWordListKind : uint8_t {
    kTppAbbrevList = 1,    // records: u16 shorter count, u16 block offset, counts
    kTppCharNameList = 2,  // records: u8 base index, u8 block offset, counts
};

struct TppWordList {
    uint8_t kind;
    uint8_t maxKeyLen;       // longest key in characters
    uint8_t codeBits;        // width of a packed code
    uint8_t groups;          // first-character groups
    uint8_t countBytes;      // width of a cumulative count (1 or 2, little-endian)
    uint8_t recordSize;      // bytes per group record (one record per key length)
    uint8_t nameOffsetBits;  // list 2: width of a name offset
    uint8_t plainMark;       // list 2: first byte of a plain character's pair entry
    const uint8_t* firstMap;  // 256 bytes: group of a first character, 0xFF none
    const uint8_t* codeMap;   // 256 bytes: code of a character, 0xFF none
    const uint8_t* keySizes;  // maxKeyLen bytes: packed key size per length
    const uint8_t* records;   // maxKeyLen records
    const uint8_t* keys;
    uint32_t keysSize;
    const uint16_t* nameOffsets;  // list 2: packed name offsets
    uint32_t nameOffsetWords;
    const uint8_t* pairs;         // list 2: 256 two-byte entries
    const uint8_t* names;         // list 2: names, each ending in kTppNameEnd
    uint32_t namesSize;
};

inline constexpr uint8_t kTppNameEnd = 0x05;
inline constexpr int kTppWorkKeyBytes = 39;
inline constexpr int kTppWorkCodes = 83;

// One per scanner (or spell step): the lookup's scratch space.
struct TppWordWork {
    uint8_t key[kTppWorkKeyBytes];
    uint8_t codes[kTppWorkCodes];
    uint16_t lastIndex;  // index of the key's last character
    char* text;          // the characters looked up
    bool found;
};

// Looks characters first..last (1-based, inclusive) of work.text up in an
// abbreviation list.
bool TppAbbrevLookup(const TppWordList& list, TppWordWork& work, uint16_t first,
                     uint16_t last);

// Looks the decimal code in characters first..last up in a character-name
// list and, when found, writes its name over the text from first on. room is
// the number of bytes that may be written there; a name that does not fit is
// not written and the lookup answers false. On success last becomes the
// index of the name's last character.
bool TppCharNameLookup(const TppWordList& list, TppWordWork& work, uint16_t first,
                       uint16_t& last, uint32_t room);

// Entry index of a key in its length's key block, or -1 (list 1 or 2).
int32_t TppWordListFind(const TppWordList& list, TppWordWork& work, const uint8_t* key,
                        uint32_t n);
// Expands the name of entry index of key length len into work.codes; its
// length, or -1 when the data is inconsistent.
int32_t TppWordListName(const TppWordList& list, TppWordWork& work, uint32_t len,
                        int32_t index);
