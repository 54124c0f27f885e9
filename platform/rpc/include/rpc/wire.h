/*
 * Writer appends fields as little-endian bytes to a growable buffer and remembers its first
 * failure, which the sender checks before anything goes out. Reader walks a fixed byte range; each
 * read checks the bytes left and a sticky ok flag, so after one failure every later read fails
 * too. Counts and arrays are checked against the bytes present before the caller sizes any
 * storage. Arrays of 2- or 4-byte integers are copied whole on a little-endian host and field by
 * field elsewhere.
 */
#pragma once
// Little-endian encoding of frame bodies, field by field. The reader checks
// every length against the bytes actually present before it allocates.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

#include "rpc/status.h"

namespace vcrpc {

// Only 1-, 2- and 4-byte integers qualify, because array and value have no 8-byte path.
template <class T>
concept WireElement = std::is_integral_v<T> && (sizeof(T) == 1 || sizeof(T) == 2 || sizeof(T) == 4);

class Writer {
public:
    Writer() = default;
    // Writes into room's storage (its contents dropped): a caller that
    // writes many bodies keeps one.
    explicit Writer(std::vector<uint8_t>&& room) : buf_(std::move(room)) { buf_.clear(); }
    void u8(uint8_t v) { buf_.push_back(v); }
    // The low byte goes first: 0x1234 becomes the bytes 34 12.
    void u16(uint16_t v) {
        u8(static_cast<uint8_t>(v));
        u8(static_cast<uint8_t>(v >> 8));
    }
    void u32(uint32_t v) {
        u16(static_cast<uint16_t>(v));
        u16(static_cast<uint16_t>(v >> 16));
    }
    void i16(int16_t v) { u16(static_cast<uint16_t>(v)); }
    void i32(int32_t v) { u32(static_cast<uint32_t>(v)); }
    // 16 bits on the wire; only 0..32767 can travel.
    bool enum16(int32_t v) {
        // A refused value writes nothing and only records BadArgument, so the caller must check
        // ok() before sending the body.
        if (v < 0 || v > 32767) {
            fail(Status::BadArgument);
            return false;
        }
        u16(static_cast<uint16_t>(v));
        return true;
    }
    void raw(const void* p, size_t n) {
        if (n == 0) return;
        const size_t at = buf_.size();
        buf_.resize(at + n);
        std::memcpy(buf_.data() + at, p, n);
    }
    template <WireElement T>
    void array(const T* p, size_t n) {
        if constexpr (sizeof(T) == 1) {
            raw(p, n);
        } else {
            // On a little-endian host, memory already holds the wire layout, so one copy serves
            // the whole array.
            if constexpr (std::endian::native == std::endian::little) {
                const size_t at = buf_.size();
                buf_.resize(at + n * sizeof(T));
                if (n) std::memcpy(buf_.data() + at, p, n * sizeof(T));
                return;
            }
            // Reserving once keeps the per-element pushes from reallocating.
            buf_.reserve(buf_.size() + n * sizeof(T));
            for (size_t i = 0; i < n; ++i) {
                if constexpr (sizeof(T) == 2)
                    u16(static_cast<uint16_t>(p[i]));
                else
                    u32(static_cast<uint32_t>(p[i]));
            }
        }
    }
    template <WireElement T>
    void value(T v) {
        array(&v, 1);
    }

    // The first failure sticks; the body is then not sent.
    void fail(Status s) {
        // Writes after a failure still append; only the first status is kept.
        if (status_ == Status::Ok) status_ = s;
    }
    bool ok() const { return status_ == Status::Ok; }
    Status status() const { return status_; }
    std::vector<uint8_t>& bytes() { return buf_; }
    size_t size() const { return buf_.size(); }

private:
    std::vector<uint8_t> buf_;
    Status status_ = Status::Ok;
};

class Reader {
public:
    Reader(const uint8_t* p, size_t n) : p_(p), end_(p + n) {}
    explicit Reader(const std::vector<uint8_t>& v) : Reader(v.data(), v.size()) {}

    bool u8(uint8_t& v) {
        if (!need(1)) return false;
        v = *p_++;
        return true;
    }
    bool u16(uint16_t& v) {
        if (!need(2)) return false;
        // Each byte is promoted to int before the shift, so p_[1] << 8 cannot lose bits.
        v = static_cast<uint16_t>(p_[0] | (p_[1] << 8));
        p_ += 2;
        return true;
    }
    bool u32(uint32_t& v) {
        if (!need(4)) return false;
        v = static_cast<uint32_t>(p_[0]) | (static_cast<uint32_t>(p_[1]) << 8) |
            (static_cast<uint32_t>(p_[2]) << 16) | (static_cast<uint32_t>(p_[3]) << 24);
        p_ += 4;
        return true;
    }
    bool i16(int16_t& v) {
        uint16_t u;
        if (!u16(u)) return false;
        v = static_cast<int16_t>(u);
        return true;
    }
    bool i32(int32_t& v) {
        uint32_t u;
        if (!u32(u)) return false;
        v = static_cast<int32_t>(u);
        return true;
    }
    bool enum16(int32_t& v) {
        uint16_t u;
        if (!u16(u)) return false;
        // Values 32768..65535 break the 16-bit rule the writer keeps and mark the reader bad.
        if (u > 32767) return bad();
        v = u;
        return true;
    }
    bool raw(void* dst, size_t n) {
        if (!need(n)) return false;
        if (n) std::memcpy(dst, p_, n);
        p_ += n;
        return true;
    }
    template <WireElement T>
    bool array(T* dst, size_t n) {
        // Dividing the bytes left, rather than multiplying n, avoids overflow: n = 2^62 four-byte
        // elements would wrap n * 4. Once this passes, the per-element reads below cannot run
        // short.
        if (n > remaining() / sizeof(T)) return bad();
        if constexpr (sizeof(T) == 1) {
            return raw(dst, n);
        } else if constexpr (std::endian::native == std::endian::little) {
            if (n) std::memcpy(dst, p_, n * sizeof(T));
            p_ += n * sizeof(T);
            return true;
        } else {
            for (size_t i = 0; i < n; ++i) {
                if constexpr (sizeof(T) == 2) {
                    uint16_t u = 0;
                    u16(u);
                    dst[i] = static_cast<T>(u);
                } else {
                    uint32_t u = 0;
                    u32(u);
                    dst[i] = static_cast<T>(u);
                }
            }
            return true;
        }
    }
    template <WireElement T>
    bool value(T& v) {
        return array(&v, 1);
    }
    // A count read from the wire for elements of elemSize bytes: it must not
    // exceed max nor promise more than the bytes left.
    bool count(uint32_t& n, uint32_t max, size_t elemSize) {
        if (!u32(n)) return false;
        // With 10 bytes left and elemSize 4, n = 3 fails (3 > 2). An elemSize of 0 skips the byte
        // check and keeps only max.
        if (n > max || (elemSize && n > remaining() / elemSize)) return bad();
        return true;
    }

    size_t remaining() const { return static_cast<size_t>(end_ - p_); }
    bool atEnd() const { return p_ == end_; }
    bool ok() const { return ok_; }
    bool bad() {
        ok_ = false;
        return false;
    }

private:
    bool need(size_t n) {
        // Once ok_ is false, every read fails even when bytes remain.
        if (!ok_ || remaining() < n) return bad();
        return true;
    }
    const uint8_t* p_;
    const uint8_t* end_;
    bool ok_ = true;
};

}  // namespace vcrpc
