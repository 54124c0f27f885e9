/*
 * Splits a transcription into parenthesised units and takes one field from each.
 * ReadTranscriptionUnit copies one balanced unit into memory from the given allocator, ignoring
 * parentheses inside double-quoted strings, where a backslash escapes the next character.
 * ExtractPhonemeColumn feeds the transcription through it unit by unit. It finds the "Pm(H&T+)"
 * marker in each unit and appends the text running from the next '#' up to, but not including, the
 * following ')'.
 */
#include "sapi/phoneme_column.h"

#include <cstdlib>
#include <cstring>

namespace sapi {

// The unit runs from at to the ')' that brings the depth back to zero after a '(' has opened, so
// any text before the first '(' is included. For example, "(a(b)c)x" yields "(a(b)c)" and taken 7.
// It returns null on a stray ')', on reaching end or a NUL, or on allocation failure.
char* ReadTranscriptionUnit(const char* at, const char* end, int32_t* taken, UnitAllocFn alloc) {
    if (!at || !end || at >= end || !alloc) return nullptr;
    int32_t depth = 0;
    bool quoted = false, opened = false;
    const char* p = at;
    for (; p < end && *p; ++p) {
        const char c = *p;
        if (quoted) {
            if (c == '\\' && p + 1 < end && p[1]) ++p;
            else if (c == '"') quoted = false;
            continue;
        }
        if (c == '"') {
            quoted = true;
        } else if (c == '(') {
            ++depth;
            opened = true;
        } else if (c == ')') {
            if (depth == 0) return nullptr;
            if (--depth == 0 && opened) break;
        }
    }
    // The loop reaches end or a NUL only when the unit never closed, or never opened.
    if (p >= end || !*p || !opened) return nullptr;
    const size_t n = static_cast<size_t>(p + 1 - at);
    char* text = static_cast<char*>(alloc(n + 1));
    if (!text) return nullptr;
    std::memcpy(text, at, n);
    text[n] = '\0';
    if (taken) *taken = static_cast<int32_t>(n);
    return text;
}

// Returns 0 or -1. out starts as an empty string and stays terminated after each append, so on a
// failure it holds the fields appended so far.
int32_t ExtractPhonemeColumn(const char* transcription, int32_t length, char* out, int32_t capacity) {
    if (!transcription || !out || capacity <= 0 || length < 0) return -1;
    static constexpr char kTrack[] = "Pm(H&T+)";
    out[0] = '\0';
    int32_t used = 0;
    const char* at = transcription;
    const char* end = transcription + length;
    while (at < end && *at) {
        int32_t taken = 0;
        char* unit = ReadTranscriptionUnit(at, end, &taken, std::malloc);
        if (!unit) return -1;
        at += taken;
        const char* track = std::strstr(unit, kTrack);
        // The '#' search starts just past the marker text; sizeof minus one leaves out the
        // literal's terminator.
        const char* hash = track ? std::strchr(track + sizeof kTrack - 1, '#') : nullptr;
        const char* close = hash ? std::strchr(hash, ')') : nullptr;
        if (!close) {
            std::free(unit);
            return -1;
        }
        const int32_t n = static_cast<int32_t>(close - hash);
        // Capacity must also hold the terminator. With used 5 and n 3, a capacity of 9 fits and a
        // capacity of 8 fails.
        if (static_cast<int64_t>(used) + n + 1 > capacity) {
            std::free(unit);
            return -1;
        }
        std::memcpy(out + used, hash, static_cast<size_t>(n));
        used += n;
        out[used] = '\0';
        std::free(unit);
    }
    return 0;
}

}  // namespace sapi
