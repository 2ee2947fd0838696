/*
 * Derives the RC4 key of an Excel 97-2003 FILEPASS record from the built-in default password, and
 * decrypts the workbook stream with it. xls_default_key parses either the binary or the CryptoAPI
 * header and derives a base hash from the password and salt. It keeps the key only if block 0's
 * key decrypts a verifier that matches its hash. decrypt_workbook then walks the records after
 * FILEPASS, building a fresh RC4 key stream for each 1024-byte block of stream position from the
 * base and the block number.
 */
#include "engines/office/xls_encryption.h"

#include <openssl/evp.h>

#include <array>
#include <cstdint>
#include <cstring>

#include "engines/office/binary_reader.h"

namespace velk {

namespace {

constexpr std::u16string_view kDefaultPassword = u"VelvetSweatshop";
constexpr size_t kBlock = 1024;  // the key changes every 1024 bytes of the stream

// Empty on failure; xls_default_key then finds an empty base and gives no key.
std::string digest(const EVP_MD* md, std::string_view data) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_Digest(data.data(), data.size(), out, &size, md, nullptr) != 1) return {};
  return std::string(reinterpret_cast<char*>(out), size);
}

std::string utf16le(std::u16string_view text) {
  std::string out;
  for (char16_t c : text) {
    out.push_back(char(c & 0xFF));
    out.push_back(char(c >> 8));
  }
  return out;
}

// The block number as four little-endian bytes, so block 1 gives 01 00 00 00.
std::string le32(uint32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[size_t(i)] = char(v >> (8 * i));
  return s;
}

// RC4: the constructor runs the key schedule with the key repeated to fill 256 bytes, next() gives
// one key-stream byte, and successive apply() calls continue the same stream.
class Rc4 {
 public:
  explicit Rc4(std::string_view key) {
    for (int i = 0; i < 256; ++i) s_[size_t(i)] = uint8_t(i);
    uint8_t j = 0;
    for (size_t i = 0; i < 256; ++i) {
      j = uint8_t(j + s_[i] + uint8_t(key[i % key.size()]));
      std::swap(s_[i], s_[j]);
    }
  }
  uint8_t next() {
    i_ = uint8_t(i_ + 1);
    j_ = uint8_t(j_ + s_[i_]);
    std::swap(s_[i_], s_[j_]);
    return s_[uint8_t(s_[i_] + s_[j_])];
  }
  std::string apply(std::string_view data) {
    std::string out(data);
    for (char& c : out) c = char(uint8_t(c) ^ next());
    return out;
  }

 private:
  std::array<uint8_t, 256> s_{};
  uint8_t i_ = 0, j_ = 0;
};

// The hash of the base plus the block number, cut to key_bytes: the binary kind keeps all 16 MD5
// bytes, and a 128-bit CryptoAPI key keeps the first 16 of SHA-1's 20.
std::string block_key(const XlsKey& key, uint32_t block) {
  std::string k = digest(key.cryptoapi ? EVP_sha1() : EVP_md5(), key.base + le32(block));
  k.resize(key.key_bytes);
  // A 40-bit CryptoAPI key is used as 128 bits, the rest zeros.
  if (key.cryptoapi && key.key_bytes == 5) k.resize(16, '\0');
  return k;
}

// Whether the verifier and its hash, decrypted with block 0's key, agree.
bool verifies(const XlsKey& key, std::string_view verifier, std::string_view hash) {
  Rc4 rc4(block_key(key, 0));
  const std::string plain = rc4.apply(verifier);
  // The hash is decrypted with the stream continuing after the 16 verifier bytes, not with a
  // restarted one.
  const std::string want = rc4.apply(hash);
  return digest(key.cryptoapi ? EVP_sha1() : EVP_md5(), plain) == want;
}

bool left_in_clear(uint16_t type) {
  switch (type) {
    case 0x0809:  // BOF
    case 0x002F:  // FILEPASS
    case 0x0194:  // USREXCL
    case 0x0195:  // FILELOCK
    case 0x00E1:  // INTERFACEHDR
    case 0x0196:  // RRDINFO
    case 0x0138:  // RRDHEAD
      return true;
    default: return false;
  }
}

}  // namespace

std::optional<XlsKey> xls_default_key(std::string_view file_pass) {
  ByteReader r(file_pass);
  uint16_t type = 0, major = 0, minor = 0;
  if (!r.read(type) || type != 1 || !r.read(major) || !r.read(minor)) return std::nullopt;
  const std::string password = utf16le(kDefaultPassword);
  std::string_view salt, verifier, hash;
  XlsKey key;
  // Binary RC4: the base is the first 5 bytes of MD5 over 16 copies of (the first 5 bytes of the
  // password's MD5, then the 16-byte salt), 336 bytes in all.
  if (major == 1 && minor == 1) {
    if (!r.bytes(16, salt) || !r.bytes(16, verifier) || !r.bytes(16, hash)) return std::nullopt;
    const std::string h0 = digest(EVP_md5(), password).substr(0, 5);
    std::string buffer;
    for (int i = 0; i < 16; ++i) buffer += h0 + std::string(salt);
    key.base = digest(EVP_md5(), buffer).substr(0, 5);
  } else if (major >= 2 && major <= 4 && minor == 2) {
    uint32_t flags = 0, header_size = 0, salt_size = 0, hash_size = 0;
    std::string_view header;
    if (!r.read(flags) || !r.read(header_size) || !r.bytes(header_size, header)) return std::nullopt;
    ByteReader h(header);
    uint32_t h_flags = 0, extra = 0, alg = 0, alg_hash = 0, bits = 0;
    if (!h.read(h_flags) || !h.read(extra) || !h.read(alg) || !h.read(alg_hash) || !h.read(bits)) return std::nullopt;
    // A size of 0 means 40 bits; whole bytes from 40 to 128 bits give key_bytes from 5 to 16.
    if (bits == 0) bits = 40;
    if (bits % 8 != 0 || bits < 40 || bits > 128) return std::nullopt;
    if (!r.read(salt_size) || salt_size != 16 || !r.bytes(16, salt) || !r.bytes(16, verifier) ||
        !r.read(hash_size) || hash_size != 20 || !r.bytes(20, hash))
      return std::nullopt;
    key.cryptoapi = true;
    key.key_bytes = bits / 8;
    // CryptoAPI: the base is SHA-1 of the salt followed by the password.
    key.base = digest(EVP_sha1(), std::string(salt) + password);
  } else {
    return std::nullopt;
  }
  if (key.base.empty() || !verifies(key, verifier, hash)) return std::nullopt;
  return key;
}

void decrypt_workbook(std::string& stream, size_t file_pass_offset, const XlsKey& key) {
  std::string pad;  // the current block's key stream
  // UINT32_MAX matches no block, so the first call always builds a pad.
  uint32_t block = UINT32_MAX;
  // The key-stream byte for an absolute stream position, rebuilding the 1024-byte pad only when
  // the block changes: position 2050 is byte 2 of block 2.
  const auto at = [&](size_t pos) -> uint8_t {
    if (pos / kBlock != block) {
      block = uint32_t(pos / kBlock);
      Rc4 fresh(block_key(key, block));
      pad.resize(kBlock);
      for (char& c : pad) c = char(fresh.next());
    }
    return uint8_t(pad[pos % kBlock]);
  };
  size_t pos = file_pass_offset;
  // The record at file_pass_offset is FILEPASS itself and is left as it is.
  bool first = true;
  while (pos + 4 <= stream.size()) {
    uint16_t type = 0, length = 0;
    std::memcpy(&type, stream.data() + pos, 2);
    std::memcpy(&length, stream.data() + pos + 2, 2);
    const size_t data = pos + 4, end = std::min(stream.size(), data + length);
    if (!first && !left_in_clear(type))
      for (size_t p = data + (type == 0x0085 ? 4 : 0); p < end; ++p) stream[p] = char(uint8_t(stream[p]) ^ at(p));
    first = false;
    // A length that runs past the stream moves pos beyond it and ends the loop.
    pos = data + length;
  }
}

}  // namespace velk
