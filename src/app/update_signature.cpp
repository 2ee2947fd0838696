/*
 * Makes, reads and checks Ed25519 key and signature files with libsodium. Each file is a comment
 * line followed by a Base64 line whose bytes start with "Ed" and an 8-byte key id; lines_of splits
 * the text and from_base64 decodes a line. make_key_pair seals the secret key in a secretbox keyed
 * by Argon2id over the passphrase, and sign_package opens it to sign the data and then the first
 * signature plus a trusted comment. verify_package_signature checks the key id and both
 * signatures. The key, sign and verify calls first run sodium_ready.
 */
#include "app/update_signature.h"

#include <sodium.h>

#include <cstring>
#include <vector>

namespace velk {
namespace {

constexpr std::string_view kAlgorithm = "Ed";
// The id lets verify_package_signature refuse a signature from another key before checking any
// signature bytes.
constexpr size_t kIdBytes = 8;
constexpr size_t kSaltBytes = crypto_pwhash_SALTBYTES;

AppError not_signed() { return AppError::message("the update is not signed by the publisher; it was not installed"); }

bool sodium_ready() {
  // The function-local static runs sodium_init once, even across threads; it answers 0 or 1 on
  // success and -1 on failure, so a failed start is kept and not retried.
  static const bool ok = sodium_init() >= 0;
  return ok;
}

// The lines of a key or signature file, without their line ends.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> out;
  // E.g. "a\r\nb\n" gives "a" and "b": the CR is dropped and a final line end adds no empty line;
  // empty text gives no lines, blank lines in between are kept.
  while (!text.empty()) {
    auto nl = text.find('\n');
    auto line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return out;
}

// A secret key: "Ed", key id, salt, nonce, then the sealed 64-byte secret.
struct SecretParts {
  // In the secret line these take 8, 16 and 24 bytes, then 80 sealed bytes: a 16-byte MAC and the
  // 64-byte secret.
  std::string id;
  std::string salt;
  std::string nonce;
  std::string sealed;
};

// The box key from the passphrase; wiped when dropped.
struct BoxKey {
  unsigned char bytes[crypto_secretbox_KEYBYTES];
  ~BoxKey() { sodium_memzero(bytes, sizeof bytes); }
};

Status derive(BoxKey& k, std::string_view passphrase, std::string_view salt) {
  // Argon2id at libsodium's interactive limits turns passphrase and salt into the 32-byte box key;
  // the salt must be crypto_pwhash_SALTBYTES long, which both callers give. A nonzero answer is
  // reported as lack of memory.
  if (crypto_pwhash(k.bytes, sizeof k.bytes, passphrase.data(), passphrase.size(),
                    reinterpret_cast<const unsigned char*>(salt.data()), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                    crypto_pwhash_MEMLIMIT_INTERACTIVE, crypto_pwhash_ALG_ARGON2ID13) != 0)
    return AppError::message("not enough memory to derive the key");
  return {};
}

}  // namespace

std::string to_base64(std::string_view bytes) {
  // ENCODED_LEN counts the closing NUL, so the string is cut back to its text length; e.g. 3 bytes
  // take 5 places, 4 kept.
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(std::strlen(out.c_str()));
  return out;
}

Result<std::string> from_base64(std::string_view text) {
  // Decoding never yields more bytes than characters, so the text's size is enough room; spaces,
  // CR and LF are skipped, and len gives the decoded size.
  std::string out(text.size(), '\0');
  size_t len = 0;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), " \r\n",
                        &len, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
    return AppError::message("not valid Base64");
  out.resize(len);
  return out;
}

Result<PublicKey> parse_public_key(std::string_view base64_file) {
  if (!sodium_ready()) return AppError::message("the signature library could not start");
  auto bad = [] { return AppError::message("the update key of this build is malformed"); };
  // The setting carries the whole key file as Base64, so it is decoded once for the file and again
  // for its second line; the comment line is not read.
  auto file = from_base64(base64_file);
  if (!file) return bad();
  auto lines = lines_of(*file);
  if (lines.size() < 2) return bad();
  auto raw = from_base64(lines[1]);
  // A public line decodes to 42 bytes: "Ed", the 8-byte id and the 32-byte key.
  if (!raw || raw->size() != 2 + kIdBytes + 32 || raw->substr(0, 2) != kAlgorithm) return bad();
  PublicKey k;
  std::memcpy(k.key_id.data(), raw->data() + 2, kIdBytes);
  std::memcpy(k.key.data(), raw->data() + 2 + kIdBytes, 32);
  return k;
}

Status verify_package_signature(std::string_view data, std::string_view signature_base64, const PublicKey& key) {
  if (!sodium_ready()) return AppError::message("the signature library could not start");
  auto file = from_base64(signature_base64);
  if (!file) return not_signed();
  auto lines = lines_of(*file);
  constexpr std::string_view kTrusted = "trusted comment: ";
  // The lines are untrusted comment (not read), signature, trusted comment and global signature; a
  // third line that is shorter than or differs from the prefix fails.
  if (lines.size() < 4 || lines[2].substr(0, kTrusted.size()) != kTrusted) return not_signed();
  auto sig = from_base64(lines[1]);
  auto global = from_base64(lines[3]);
  // The signature line decodes to 74 bytes ("Ed", id, 64 signature bytes); the global line is a
  // bare 64-byte signature.
  if (!sig || !global || sig->size() != 2 + kIdBytes + crypto_sign_BYTES || sig->substr(0, 2) != kAlgorithm ||
      global->size() != crypto_sign_BYTES)
    return not_signed();
  if (std::memcmp(sig->data() + 2, key.key_id.data(), kIdBytes) != 0) return not_signed();
  const auto* sig_bytes = reinterpret_cast<const unsigned char*>(sig->data() + 2 + kIdBytes);
  if (crypto_sign_verify_detached(sig_bytes, reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                                  key.key.data()) != 0)
    return not_signed();
  // The trusted comment is signed together with the signature.
  std::string signed_comment(reinterpret_cast<const char*>(sig_bytes), crypto_sign_BYTES);
  // The second message is the 64 signature bytes followed by the comment text after its prefix, as
  // sign_package builds it.
  signed_comment += lines[2].substr(kTrusted.size());
  if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(global->data()),
                                  reinterpret_cast<const unsigned char*>(signed_comment.data()), signed_comment.size(),
                                  key.key.data()) != 0)
    return not_signed();
  return {};
}

Result<KeyPair> make_key_pair(std::string_view passphrase) {
  if (!sodium_ready()) return AppError::message("the signature library could not start");
  unsigned char pk[crypto_sign_PUBLICKEYBYTES];
  unsigned char sk[crypto_sign_SECRETKEYBYTES];
  crypto_sign_keypair(pk, sk);
  std::string id(kIdBytes, '\0');
  randombytes_buf(id.data(), id.size());
  std::string salt(kSaltBytes, '\0');
  randombytes_buf(salt.data(), salt.size());
  std::string nonce(crypto_secretbox_NONCEBYTES, '\0');
  randombytes_buf(nonce.data(), nonce.size());

  BoxKey box;
  // On failure the secret key is wiped before returning; `box` wipes itself.
  if (auto r = derive(box, passphrase, salt); !r) {
    sodium_memzero(sk, sizeof sk);
    return r.error();
  }
  // 16 MAC bytes plus the 64 secret bytes make 80; the random nonce is used for this one sealing.
  std::string sealed(crypto_secretbox_MACBYTES + sizeof sk, '\0');
  crypto_secretbox_easy(reinterpret_cast<unsigned char*>(sealed.data()), sk, sizeof sk,
                        reinterpret_cast<const unsigned char*>(nonce.data()), box.bytes);
  sodium_memzero(sk, sizeof sk);

  // sodium_bin2hex writes 16 hex digits and a NUL into 17 bytes; pop_back drops the NUL.
  std::string hex_id(kIdBytes * 2 + 1, '\0');
  sodium_bin2hex(hex_id.data(), hex_id.size(), reinterpret_cast<const unsigned char*>(id.data()), id.size());
  hex_id.pop_back();
  KeyPair out;
  out.public_file = "untrusted comment: velk public key " + hex_id + "\n" +
                    to_base64(std::string(kAlgorithm) + id + std::string(reinterpret_cast<char*>(pk), sizeof pk)) + "\n";
  out.secret_file = "untrusted comment: velk secret key " + hex_id + " (encrypted)\n" +
                    to_base64(std::string(kAlgorithm) + id + salt + nonce + sealed) + "\n";
  return out;
}

Result<std::string> sign_package(std::string_view data, std::string_view secret_file, std::string_view passphrase,
                                 std::string_view trusted_comment) {
  if (!sodium_ready()) return AppError::message("the signature library could not start");
  // A line end would shift the signature file's lines, and the verifier would read the wrong line
  // as the global signature.
  if (trusted_comment.find('\n') != std::string_view::npos)
    return AppError::message("the trusted comment must be one line");
  // Unlike parse_public_key this takes the key file's plain text; with fewer than two lines the
  // empty placeholder error ends in the malformed answer below.
  auto lines = lines_of(secret_file);
  auto raw = lines.size() >= 2 ? from_base64(lines[1]) : Result<std::string>(AppError::message(""));
  const size_t want = 2 + kIdBytes + kSaltBytes + crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES +
                      crypto_sign_SECRETKEYBYTES;
  if (!raw || raw->size() != want || raw->substr(0, 2) != kAlgorithm)
    return AppError::message("the secret key file is malformed");
  const std::string id = raw->substr(2, kIdBytes);
  const std::string salt = raw->substr(2 + kIdBytes, kSaltBytes);
  const std::string nonce = raw->substr(2 + kIdBytes + kSaltBytes, crypto_secretbox_NONCEBYTES);
  const std::string sealed = raw->substr(2 + kIdBytes + kSaltBytes + crypto_secretbox_NONCEBYTES);

  BoxKey box;
  VELK_TRY(derive(box, passphrase, salt));
  unsigned char sk[crypto_sign_SECRETKEYBYTES];
  // Opening checks the MAC, so a wrong passphrase fails here instead of yielding a wrong secret
  // key.
  if (crypto_secretbox_open_easy(sk, reinterpret_cast<const unsigned char*>(sealed.data()), sealed.size(),
                                 reinterpret_cast<const unsigned char*>(nonce.data()), box.bytes) != 0)
    return AppError::message("wrong passphrase for the secret key");

  unsigned char sig[crypto_sign_BYTES];
  crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(data.data()), data.size(), sk);
  std::string signed_comment(reinterpret_cast<char*>(sig), sizeof sig);
  signed_comment += trusted_comment;
  // The global signature signs the 64 signature bytes followed by the trusted comment, the message
  // verify_package_signature rebuilds.
  unsigned char global[crypto_sign_BYTES];
  crypto_sign_detached(global, nullptr, reinterpret_cast<const unsigned char*>(signed_comment.data()),
                       signed_comment.size(), sk);
  sodium_memzero(sk, sizeof sk);
  // Four lines: comment, Base64 of "Ed", id and signature, the trusted comment, and the Base64
  // global signature.
  return "untrusted comment: signature from velk secret key\n" +
         to_base64(std::string(kAlgorithm) + id + std::string(reinterpret_cast<char*>(sig), sizeof sig)) + "\n" +
         "trusted comment: " + std::string(trusted_comment) + "\n" +
         to_base64(std::string(reinterpret_cast<char*>(global), sizeof global)) + "\n";
}

}  // namespace velk
