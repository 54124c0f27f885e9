/*
 * Appends unsigned integers and floats to a byte vector the caller owns, least significant byte
 * first; each wider write is made of two narrower ones.
 */
#pragma once
// Little-endian fields of a voice data file being written.
#include <cstdint>
#include <cstring>
#include <vector>

namespace vcvoice {

class Writer {
public:
    explicit Writer(std::vector<uint8_t>* out) : out_(out) {}
    void u8(uint8_t v) { out_->push_back(v); }
    void u16(uint16_t v) {
        u8(uint8_t(v));
        u8(uint8_t(v >> 8));
    }
    void u32(uint32_t v) {
        u16(uint16_t(v));
        u16(uint16_t(v >> 16));
    }
    void f32(float v) {
        uint32_t u;
        // Copies the float's bits unchanged, so the file holds its raw four-byte pattern.
        std::memcpy(&u, &v, 4);
        u32(u);
    }

private:
    std::vector<uint8_t>* out_;
};

}  // namespace vcvoice
