/*
 * Holds a growable byte buffer with a read cursor, allocated through the caller's resource table,
 * and adds case tests for the preprocessor's 8-bit character set. Writers append at the end and
 * readers take bytes from readPos. Each append first moves the unread tail to the front, which
 * drops the bytes already read. A TppText must come from TppTextCreate and go back through
 * TppTextFree, which both use the table stored in it.
 */
#include "preproc/tpp_text.h"

#include <cstring>

TppText* TppTextCreate(const TppResourceTable* res) {
    // All three of alloc, realloc and free must be present, because later calls use them without
    // checking.
    if (!res || !res->fn[kTppResAlloc] || !res->fn[kTppResRealloc] || !res->fn[kTppResFree])
        return nullptr;
    auto* t = static_cast<TppText*>(res->alloc(sizeof(TppText)));
    if (!t) return nullptr;
    t->text = nullptr;
    t->capacity = 0;
    t->readPos = 0;
    t->length = 0;
    t->resources = res;
    return t;
}

void TppTextFree(TppText** holder) {
    if (!holder || !*holder) return;
    TppText* t = *holder;
    const TppResourceTable* res = t->resources;
    res->free(t->text);
    res->free(t);
    *holder = nullptr;
}

bool TppTextAtEnd(const TppText* t) {
    return !t || !t->text || t->text[t->readPos] == '\0';
}

uint16_t TppTextRemaining(const TppText* t) {
    if (!t || !t->text) return 0;
    return static_cast<uint16_t>(t->length - t->readPos);
}

void TppTextCompact(TppText* t) {
    if (!t || !t->text || t->readPos == 0) return;
    const uint16_t n = TppTextRemaining(t);
    std::memmove(t->text, t->text + t->readPos, n + 1u);
    t->readPos = 0;
    t->length = n;
}

bool TppTextAppendN(TppText* t, const char* s, uint32_t n) {
    if (!t || (!s && n)) return false;
    // strnlen stops at a zero byte, so a NUL inside the first n bytes cuts the append short at
    // that point.
    if (n) n = static_cast<uint32_t>(strnlen(s, n));
    uint32_t have = TppTextRemaining(t);
    uint32_t needed = have + n;
    // Checked before anything moves, so a failed append leaves the buffer as it was.
    if (needed > kTppTextMax) return false;
    uint32_t want = t->capacity;
    if (t->capacity < needed + 1) {
        // Rounds up to a whole 256-byte block that leaves room for the terminator: needed 255
        // gives 256, needed 256 gives 512, and needed 300 gives 512.
        want = (needed / 256 + 1) * 256;
        if (want > 65535) want = 65535;
        void* p = t->text ? t->resources->realloc(t->text, want) : t->resources->alloc(want);
        if (!p) return false;
        if (!t->text) static_cast<char*>(p)[0] = '\0';
        t->text = static_cast<char*>(p);
        t->capacity = static_cast<uint16_t>(want);
    }
    // Runs after any resize, so the unread text starts at offset 0 and the new bytes land right
    // after it, at offset have.
    TppTextCompact(t);
    std::memcpy(t->text + have, s, n);
    t->text[have + n] = '\0';
    t->length = static_cast<uint16_t>(have + n);
    return true;
}

bool TppTextAppend(TppText* t, const char* s) {
    if (!s) return false;
    size_t n = std::strlen(s);
    if (n > kTppTextMax) return false;
    return TppTextAppendN(t, s, static_cast<uint32_t>(n));
}

uint16_t TppTextRead(TppText* t, char* dest, uint16_t max) {
    if (!t || !t->text || !dest) return 0;
    uint16_t n = TppTextRemaining(t);
    if (max < n) n = max;
    std::memcpy(dest, t->text + t->readPos, n);
    t->readPos = static_cast<uint16_t>(t->readPos + n);
    return n;
}

bool TppTextAppendText(TppText* dest, TppText* src) {
    if (!dest || !src) return false;
    uint16_t n = TppTextRemaining(src);
    // The unread text is copied out first, which drains src, and only then appended. This order
    // also works when dest and src are the same object.
    auto* tmp = static_cast<char*>(src->resources->alloc(n + 1u));
    if (!tmp) return false;
    uint16_t got = TppTextRead(src, tmp, n);
    tmp[got] = '\0';
    bool ok = TppTextAppendN(dest, tmp, got);
    src->resources->free(tmp);
    return ok;
}

bool TppIsLower(uint8_t c) {
    return (c >= 'a' && c <= 'z') || c == 0x83 || c == 0x9A || c == 0x9C || c == 0x9E ||
           (c >= 0xDF && c <= 0xF6) || c >= 0xF8;
}

bool TppIsUpper(uint8_t c) {
    return (c >= 'A' && c <= 'Z') || c == 0x8A || c == 0x8C || c == 0x8E || c == 0x9F ||
           (c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xDE);
}

bool TppIsWordChar(uint8_t c) {
    return TppIsLower(c) || TppIsUpper(c) || (c >= '0' && c <= '9') || c == '.' || c == '+';
}

// Maps upper to lower by fixed distances: the two upper ranges move by 32, 0x8A, 0x8C and 0x8E
// move by 16 (0x8A becomes 0x9A), and 0x9F becomes 0xFF. All other bytes come back unchanged.
uint8_t TppToLower(uint8_t c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xDE))
        return static_cast<uint8_t>(c + 32);
    if (c == 0x8A || c == 0x8C || c == 0x8E) return static_cast<uint8_t>(c + 16);
    if (c == 0x9F) return 0xFF;
    return c;
}

void TppStrToLower(char* s) {
    if (!s) return;
    for (; *s; ++s) *s = static_cast<char>(TppToLower(static_cast<uint8_t>(*s)));
}
