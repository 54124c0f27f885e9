/*
 * Walks a byte buffer with a cursor and a count of bytes left. Every wider read goes through
 * bytes(), which checks the count before copying, so a short read returns false and leaves the
 * cursor, the count and the output untouched. The signed and float reads reinterpret the bits of
 * the unsigned ones.
 */
#pragma once
// Little-endian fields of a voice data file, each read only when the bytes
// are there.
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace voicefont {

class ByteReader {
public:
    ByteReader(const uint8_t* data, size_t size) : p_(data), left_(size) {}
    size_t left() const { return left_; }
    bool u8(uint8_t* v) {
        if (left_ < 1) return false;
        *v = *p_++;
        --left_;
        return true;
    }
    bool u16(uint16_t* v) {
        uint8_t b[2];
        if (!bytes(b, 2)) return false;
        *v = uint16_t(b[0] | b[1] << 8);
        return true;
    }
    bool u32(uint32_t* v) {
        uint8_t b[4];
        if (!bytes(b, 4)) return false;
        *v = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
        return true;
    }
    bool i16(int16_t* v) {
        uint16_t u;
        if (!u16(&u)) return false;
        *v = int16_t(u);
        return true;
    }
    bool f32(float* v) {
        uint32_t u;
        if (!u32(&u)) return false;
        // Copies the bit pattern, so the float gets exactly the bits of the 32-bit value.
        std::memcpy(v, &u, 4);
        return true;
    }

    bool bytes(uint8_t* b, size_t n) {
        if (left_ < n) return false;
        std::memcpy(b, p_, n);
        p_ += n;
        left_ -= n;
        return true;
    }
private:
    const uint8_t* p_;
    size_t left_;
};

}  // namespace voicefont
