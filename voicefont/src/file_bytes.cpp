/*
 * Reads a whole file in binary and appends its bytes to out, 64 KiB at a time; the unique_ptr
 * closes the file on every return, and a failed allocation or read error gives false with out
 * possibly holding part of the file.
 */
#include "voicefont/file_bytes.h"

#include <cstdio>
#include <memory>
#include <new>

namespace voicefont {

bool ReadFileBytes(const std::string& path, std::vector<uint8_t>* out) {
    struct Closer {
        void operator()(FILE* f) const { std::fclose(f); }
    };
    std::unique_ptr<FILE, Closer> f(std::fopen(path.c_str(), "rb"));
    if (!f) return false;
    try {
        uint8_t chunk[65536];
        size_t got;
        while ((got = std::fread(chunk, 1, sizeof chunk, f.get())) > 0) out->insert(out->end(), chunk, chunk + got);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return !std::ferror(f.get());
}

}  // namespace voicefont
