#pragma once
// Field-by-field reading of little-endian files: a read past the end fails
// once and every later read gives nothing.
#include <cstddef>
#include <cstdint>

struct G2pByteReader {
    const uint8_t* p;
    size_t left;
    bool ok = true;
    const uint8_t* bytes(uint64_t n) {
        if (!ok || n > left) {
            ok = false;
            return nullptr;
        }
        const uint8_t* r = p;
        p += n;
        left -= size_t(n);
        return r;
    }
    uint32_t uint(int width) {
        const uint8_t* b = bytes(size_t(width));
        if (!b) return 0;
        uint32_t v = 0;
        for (int i = width - 1; i >= 0; --i) v = v << 8 | b[i];
        return v;
    }
};
