/*
 * Loads libcrypto on first use and resolves every function listed in VC_CRYPTO_FUNCTIONS, handing
 * out either all of them or none. Beside it sit a wipe of secret bytes and a byte comparison that
 * takes the same time wherever the bytes differ.
 */
#include "crypto_lib.h"

#include <dlfcn.h>
#include <string.h>

#include <cstdint>

namespace vcrpc::detail {

const Crypto* crypto() {
    // The static initialiser runs once, even with threads; a failed load is kept as null and never
    // retried.
    static const Crypto* const loaded = []() -> const Crypto* {
        // The ABI the functions above belong to.
        void* lib = dlopen("libcrypto.so.3", RTLD_NOW | RTLD_LOCAL);
        if (!lib) return nullptr;
        static Crypto c;
        bool all = true;
// Once a symbol is missing, `all` short-circuits the later lookups. The static Crypto and the
// library handle stay alive for the whole process.
#define VC_CRYPTO_FIND(name) all = all && (c.name = reinterpret_cast<decltype(c.name)>(dlsym(lib, #name))) != nullptr;
        VC_CRYPTO_FUNCTIONS(VC_CRYPTO_FIND)
#undef VC_CRYPTO_FIND
        return all ? &c : nullptr;
    }();
    return loaded;
}

void wipe(void* p, size_t n) {
    if (p && n) explicit_bzero(p, n);
}

bool sameBytes(const void* a, const void* b, size_t n) {
    const auto* x = static_cast<const volatile uint8_t*>(a);
    const auto* y = static_cast<const volatile uint8_t*>(b);
    uint8_t d = 0;
    // Every byte is read and its difference ORed in, with no early exit; n of 0 compares equal.
    for (size_t i = 0; i < n; ++i) d = static_cast<uint8_t>(d | (x[i] ^ y[i]));
    return d == 0;
}

}  // namespace vcrpc::detail
