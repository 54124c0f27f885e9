/*
 * Loads the access key from an owner-only regular file, decides whether an address is loopback,
 * and builds the handshake's material. That material is random nonces, an HMAC-SHA256 proof per
 * side over both nonces and the association, and two HKDF-SHA256 session keys, one per direction.
 * Both sides call makeProof and sessionKeys with the same nonces and association, so their results
 * agree only when the keys do.
 */
#include "rpc/access_key.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <random>

#include "crypto_lib.h"

namespace vcrpc {

Status loadAccessKey(const std::string& path, AccessKey& key, std::string& why) {
    key.clear();
    if (path.empty()) {
        why = "no access key file is configured";
        return Status::Refused;
    }
    // O_NOFOLLOW refuses a symbolic link. O_NONBLOCK keeps the open from waiting on a FIFO, which
    // the regular-file check below then refuses.
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        why = "access key file " + path + ": " + strerror(errno);
        return Status::Refused;
    }
    struct stat sb{};
    std::string fault;
    // The size cap allows two bytes more than the key, so that a trailing "\r\n" still fits.
    if (fstat(fd, &sb) != 0)
        fault = strerror(errno);
    else if (!S_ISREG(sb.st_mode))
        fault = "not a regular file";
    else if (sb.st_uid != geteuid())
        fault = "owned by user " + std::to_string(sb.st_uid) + ", not by this process's user " +
                std::to_string(geteuid());
    else if (sb.st_mode & 077)
        fault = "readable or writable by others (its mode must allow only its owner)";
    else if (sb.st_size > static_cast<off_t>(kMaxAccessKeyBytes + 2))
        fault = "longer than " + std::to_string(kMaxAccessKeyBytes) + " bytes";
    if (fault.empty()) {
        // Reading stops early if the file shrank after fstat, and resize(got) then keeps only what
        // was read.
        key.resize(static_cast<size_t>(sb.st_size));
        size_t got = 0;
        while (got < key.size()) {
            const ssize_t r = read(fd, key.data() + got, key.size() - got);
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) break;
            got += static_cast<size_t>(r);
        }
        key.resize(got);
        // At most one '\n' and then one '\r' are stripped, so a key ending in "\r\n" loses both.
        // The length check applies to what remains.
        if (!key.empty() && key.back() == '\n') key.pop_back();
        if (!key.empty() && key.back() == '\r') key.pop_back();
        if (key.size() < kMinAccessKeyBytes || key.size() > kMaxAccessKeyBytes)
            fault = "the key must hold " + std::to_string(kMinAccessKeyBytes) + " to " +
                    std::to_string(kMaxAccessKeyBytes) + " bytes";
    }
    close(fd);
    if (!fault.empty()) {
        // On any failure, the bytes already read are wiped before the key is cleared.
        detail::wipe(key.data(), key.size());
        key.clear();
        why = "access key file " + path + ": " + fault;
        return Status::Refused;
    }
    return Status::Ok;
}

bool isLoopbackAddress(const std::string& address) {
    // An empty address counts as loopback because listening on an empty address means loopback.
    if (address.empty() || address == "localhost") return true;
    in_addr v4{};
    if (inet_pton(AF_INET, address.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    if (inet_pton(AF_INET6, address.c_str(), &v6) == 1) {
        if (IN6_IS_ADDR_LOOPBACK(&v6)) return true;
        // In a v4-mapped address (::ffff:a.b.c.d), byte 12 holds the IPv4 address's first octet.
        return IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127;
    }
    return false;
}

namespace detail {

Nonce freshNonce() {
    Nonce n{};
    size_t got = 0;
    while (got < n.size()) {
        // getrandom may return fewer bytes than asked, so the loop continues until the nonce is
        // full and retries on EINTR.
        const ssize_t r = getrandom(n.data() + got, n.size() - got, 0);
        if (r > 0) {
            got += static_cast<size_t>(r);
        } else if (r < 0 && errno != EINTR) {
            // No getrandom (very old kernel): the library's device source.
            std::random_device rd;
            // The fallback refills every byte, replacing any that getrandom had already delivered.
            for (auto& b : n) b = static_cast<uint8_t>(rd());
            break;
        }
    }
    return n;
}

Proof makeProof(const AccessKey& key, ProofSide side, const Nonce& server, const Nonce& client,
                const AssociationId& assoc) {
    static const char kLabel[] = "vcrpc access proof";
    // sizeof counts the terminating zero, so that byte is part of the message too. The side byte
    // makes client and server proofs differ for the same nonces.
    std::vector<uint8_t> msg(kLabel, kLabel + sizeof kLabel);
    msg.push_back(static_cast<uint8_t>(side));
    msg.insert(msg.end(), server.begin(), server.end());
    msg.insert(msg.end(), client.begin(), client.end());
    msg.insert(msg.end(), assoc.begin(), assoc.end());
    Proof p{};
    unsigned int len = 0;
    const Crypto* c = crypto();
    if (!c || !c->HMAC(c->EVP_sha256(), key.data(), static_cast<int>(key.size()), msg.data(), msg.size(), p.data(), &len) ||
        len != p.size())
        p = freshNonce();  // matches nothing
    return p;
}

bool sessionKeys(const AccessKey& key, const Nonce& server, const Nonce& client, const AssociationId& assoc,
                 std::array<uint8_t, 32>& toServer, std::array<uint8_t, 32>& toClient) {
    static const char kLabel[] = "vcrpc session keys";
    std::vector<uint8_t> salt(server.begin(), server.end());
    salt.insert(salt.end(), client.begin(), client.end());
    std::vector<uint8_t> info(kLabel, kLabel + sizeof kLabel);
    info.insert(info.end(), assoc.begin(), assoc.end());
    std::array<uint8_t, 64> out{};
    const Crypto* c = crypto();
    if (!c) return false;
    // HKDF gets the access key, a salt made of the server nonce and then the client nonce, and the
    // label and association as info. It derives 64 bytes: the first 32 for traffic to the server,
    // the next 32 for traffic to the client.
    EVP_KDF* kdf = c->EVP_KDF_fetch(nullptr, "HKDF", nullptr);
    EVP_KDF_CTX* ctx = kdf ? c->EVP_KDF_CTX_new(kdf) : nullptr;
    char digest[] = "SHA256";
    OSSL_PARAM params[] = {
        c->OSSL_PARAM_construct_utf8_string("digest", digest, 0),
        c->OSSL_PARAM_construct_octet_string("key", const_cast<uint8_t*>(key.data()), key.size()),
        c->OSSL_PARAM_construct_octet_string("salt", salt.data(), salt.size()),
        c->OSSL_PARAM_construct_octet_string("info", info.data(), info.size()),
        c->OSSL_PARAM_construct_end(),
    };
    const bool ok = ctx && c->EVP_KDF_derive(ctx, out.data(), out.size(), params) == 1;
    c->EVP_KDF_CTX_free(ctx);
    c->EVP_KDF_free(kdf);
    if (ok) {
        std::copy_n(out.begin(), 32, toServer.begin());
        std::copy_n(out.begin() + 32, 32, toClient.begin());
    }
    // The derived bytes are wiped whether or not the derivation succeeded. On failure, the output
    // keys are left untouched.
    wipe(out.data(), out.size());
    return ok;
}

bool proofMatches(const Proof& expected, const uint8_t* got) {
    // got must hold at least expected.size() bytes.
    return sameBytes(expected.data(), got, expected.size());
}

}  // namespace detail
}  // namespace vcrpc
