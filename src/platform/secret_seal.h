// Per-user protection of short secrets kept in files: a secret sealed here
// can be unsealed only by the same user on the same machine.
//
// The key is 32 random bytes in the user's configuration folder
// ($XDG_CONFIG_HOME or ~/.config, then "vornbsl/seal.key"), created 0600 in
// a 0700 folder; it is bound to the machine id and the user id through a
// keyed hash. A secret is sealed with XChaCha20-Poly1305 under a random
// nonce, with the field name as associated data, and comes out as the
// marker plus hexadecimal digits: no quote, blank or line end.
#pragma once

#include <cstddef>

#include "platform/vorn_status.h"

namespace plat {

constexpr const char* kSealMarker = "vseal1:";
// Longest secret that can be sealed, in bytes.
constexpr size_t kSealSecretMax = 255;
// Longest sealed text that is accepted, without its terminator.
constexpr size_t kSealedTextMax = 7 + 2 * (24 + kSealSecretMax + 16);

// Buffer size (terminator included) that a sealed text of a secret of
// secretLen bytes needs.
size_t SealedTextSize(size_t secretLen);

// True when text carries the seal marker (the reader's test of a sealed
// value against a plain one).
bool IsSealedText(const char* text);

// Seals secret for field into out. 1 sealed; -10 a NULL or empty argument,
// a secret too long or an out too small; -105 the key folder or key file
// belongs to someone else or is open to others; -1 no machine id or the
// crypto library failed; a system error code from reading or creating the
// key. out is empty on failure.
StatusCode SealSecret(const char* field, const char* secret, char* out, size_t outSize);

// Unseals a sealed text of field into out. 1 unsealed; -11 not a sealed
// text, tampered, another field, another key or another machine; -10 a
// NULL argument or an out too small for the secret; the key errors as for
// SealSecret (a missing key is never created here). out is empty on
// failure, never partly filled.
StatusCode UnsealSecret(const char* field, const char* sealed, char* out, size_t outSize);

// Points the key folder and the machine id file elsewhere (tests); NULL
// restores the default of each.
void SealRedirect(const char* keyFolder, const char* machineIdPath);

}  // namespace plat
