#pragma once
// Ed25519 signatures of update packages (libsodium). Key and signature files
// are text: a comment line, then one Base64 line holding the algorithm id
// "Ed", an 8-byte key id and the key or signature; a signature file also
// carries a trusted comment and a second signature over the first signature
// and that comment. The build setting and the manifest carry each file as one
// Base64 text.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/result.h"

namespace velk {

struct PublicKey {
  std::array<unsigned char, 8> key_id{};
  std::array<unsigned char, 32> key{};
};

struct KeyPair {
  std::string public_file;  // the public key file's text
  std::string secret_file;  // the secret key file's text, encrypted with the passphrase
};

// From the Base64 of a public key file.
Result<PublicKey> parse_public_key(std::string_view base64_file);

// Checks `signature_base64` (the Base64 of a signature file) over exactly `data`.
Status verify_package_signature(std::string_view data, std::string_view signature_base64, const PublicKey& key);

// For the signing tool and the tests.
Result<KeyPair> make_key_pair(std::string_view passphrase);
// The signature file's text for `data`.
Result<std::string> sign_package(std::string_view data, std::string_view secret_file, std::string_view passphrase,
                                 std::string_view trusted_comment);

std::string to_base64(std::string_view bytes);
Result<std::string> from_base64(std::string_view text);

}  // namespace velk
