#pragma once
// Growable text buffers and the character classes of the 8-bit text code
// (Windows-1252).
#include <cstdint>

#include "preproc/tpp_resources.h"

struct TppText {
    char* text;                       // null until the first append
    uint16_t capacity;                // bytes allocated, terminator included
    uint16_t readPos;                 // first character not yet read
    uint16_t length;                  // characters held (read ones included)
    const TppResourceTable* resources;
};

// The largest text a buffer holds, without its terminator.
inline constexpr uint32_t kTppTextMax = 65534;

TppText* TppTextCreate(const TppResourceTable* resources);
void TppTextFree(TppText** holder);
bool TppTextAtEnd(const TppText* t);
uint16_t TppTextRemaining(const TppText* t);
bool TppTextAppend(TppText* t, const char* s);
// Appends n bytes of s (which need not be terminated), up to a zero byte.
bool TppTextAppendN(TppText* t, const char* s, uint32_t n);
void TppTextCompact(TppText* t);
uint16_t TppTextRead(TppText* t, char* dest, uint16_t max);
bool TppTextAppendText(TppText* dest, TppText* src);

bool TppIsLower(uint8_t c);
bool TppIsUpper(uint8_t c);
bool TppIsWordChar(uint8_t c);
uint8_t TppToLower(uint8_t c);
void TppStrToLower(char* s);
