#pragma once
// libcrypto, loaded at the first keyed connection: local connections, all a
// one-shot client makes, never key their frames, and loading the library
// cost each such client about a tenth of its start-up. Its headers give the
// types; its functions are reached through crypto().
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/kdf.h>
#include <openssl/params.h>

#include <cstddef>

namespace vcrpc::detail {

#define VC_CRYPTO_FUNCTIONS(X)          \
    X(EVP_sha256)                       \
    X(HMAC)                             \
    X(EVP_KDF_fetch)                    \
    X(EVP_KDF_free)                     \
    X(EVP_KDF_CTX_new)                  \
    X(EVP_KDF_CTX_free)                 \
    X(EVP_KDF_derive)                   \
    X(EVP_MAC_fetch)                    \
    X(EVP_MAC_CTX_new)                  \
    X(EVP_MAC_CTX_free)                 \
    X(EVP_MAC_init)                     \
    X(EVP_MAC_update)                   \
    X(EVP_MAC_final)                    \
    X(OSSL_PARAM_construct_utf8_string) \
    X(OSSL_PARAM_construct_octet_string) \
    X(OSSL_PARAM_construct_end)

struct Crypto {
#define VC_CRYPTO_POINTER(name) decltype(&::name) name = nullptr;
    VC_CRYPTO_FUNCTIONS(VC_CRYPTO_POINTER)
#undef VC_CRYPTO_POINTER
};

// The library's functions, loaded at the first call and kept; null where
// libcrypto does not load or lacks one of them.
const Crypto* crypto();

// Clears secret bytes in a way the compiler does not drop.
void wipe(void* p, size_t n);
// Compares in a time that does not depend on where the bytes differ.
bool sameBytes(const void* a, const void* b, size_t n);

}  // namespace vcrpc::detail
