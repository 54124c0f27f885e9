/* UTF-8 to UTF-16, for the examples' command-line texts: the kit takes
 * UTF-16 as text mode TTS_TEXT_UTF16. Returns the number of UTF-16 units
 * written (at most room - 1, then a zero), or -1 for text that is not UTF-8. */
#ifndef VC_EXAMPLE_UTF16_H
#define VC_EXAMPLE_UTF16_H

#include <stddef.h>
#include <stdint.h>

static long utf8ToUtf16(const char* in, uint16_t* out, size_t room) {
    const unsigned char* s = (const unsigned char*)in;
    size_t n = 0;
    while (*s) {
        uint32_t c;
        int more, i;
        if (*s < 0x80) c = *s, more = 0;
        else if ((*s & 0xE0) == 0xC0) c = *s & 0x1F, more = 1;
        else if ((*s & 0xF0) == 0xE0) c = *s & 0x0F, more = 2;
        else if ((*s & 0xF8) == 0xF0) c = *s & 0x07, more = 3;
        else return -1;
        ++s;
        for (i = 0; i < more; ++i, ++s) {
            if ((*s & 0xC0) != 0x80) return -1;
            c = c << 6 | (*s & 0x3F);
        }
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return -1;
        if (n + (c >= 0x10000 ? 2 : 1) >= room) break;
        if (c >= 0x10000) {
            out[n++] = (uint16_t)(0xD800 + ((c - 0x10000) >> 10));
            out[n++] = (uint16_t)(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            out[n++] = (uint16_t)c;
        }
    }
    out[n] = 0;
    return (long)n;
}

#endif
