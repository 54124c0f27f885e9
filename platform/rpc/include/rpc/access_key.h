#pragma once
// The access key of the network transport: read from a file of the user's
// own that no one else may read, proved by each side of a connection with
// HMAC-SHA-256 over fresh nonces, never sent.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "rpc/context.h"
#include "rpc/status.h"

namespace vcrpc {

using AccessKey = std::vector<uint8_t>;

inline constexpr size_t kMinAccessKeyBytes = 16;
inline constexpr size_t kMaxAccessKeyBytes = 4096;

// Reads the key file: a regular file owned by this process's user with no
// access for group or others, holding 16 to 4096 bytes (a final line end is
// not part of the key). Refused with the reason in why.
Status loadAccessKey(const std::string& path, AccessKey& key, std::string& why);

// Whether a listen address stays on this machine (127.0.0.0/8, ::1, or the
// empty text that means loopback). Anything else, the wildcard included,
// reaches beyond it.
bool isLoopbackAddress(const std::string& address);

namespace detail {

inline constexpr size_t kNonceBytes = 32;
inline constexpr size_t kProofBytes = 32;
using Nonce = std::array<uint8_t, kNonceBytes>;
using Proof = std::array<uint8_t, kProofBytes>;

enum class ProofSide : uint8_t { Client = 1, Server = 2 };

Nonce freshNonce();
// HMAC-SHA-256 of the key over the side, both nonces and the association.
Proof makeProof(const AccessKey& key, ProofSide side, const Nonce& server, const Nonce& client,
                const AssociationId& assoc);
// The keys that tag every frame after a keyed handshake (HKDF-SHA-256 of
// the access key, salted with both nonces, bound to the association): one
// for frames to the server, one for frames to the client. False when
// libcrypto fails.
bool sessionKeys(const AccessKey& key, const Nonce& server, const Nonce& client, const AssociationId& assoc,
                 std::array<uint8_t, 32>& toServer, std::array<uint8_t, 32>& toClient);
// Constant-time comparison of a received proof with the expected one.
bool proofMatches(const Proof& expected, const uint8_t* got);

}  // namespace detail
}  // namespace vcrpc
