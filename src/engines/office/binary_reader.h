#pragma once
// Bounds-checked little-endian reading for the binary workbook formats (the
// compound file, legacy and binary Open XML records), and the value codings
// those formats share. Every read past the end fails instead of reading on.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>

namespace velk {

class ByteReader {
 public:
  explicit ByteReader(std::string_view bytes) : b_(bytes) {}

  size_t left() const { return b_.size() - pos_; }
  size_t pos() const { return pos_; }
  bool skip(size_t n) {
    if (n > left()) return false;
    pos_ += n;
    return true;
  }
  bool bytes(size_t n, std::string_view& out) {
    if (n > left()) return false;
    out = b_.substr(pos_, n);
    pos_ += n;
    return true;
  }
  template <class T>
  bool read(T& out) {
    static_assert(std::is_trivially_copyable_v<T>);
    if (sizeof(T) > left()) return false;
    std::memcpy(&out, b_.data() + pos_, sizeof(T));  // the formats and this machine are little-endian
    pos_ += sizeof(T);
    return true;
  }

 private:
  std::string_view b_;
  size_t pos_ = 0;
};

// An RK number: a 30-bit integer or the high bits of a double, possibly
// scaled by 100.
double decode_rk(uint32_t rk);

// Appends UTF-16LE code units as UTF-8; unpaired surrogates become U+FFFD.
void append_utf16le(std::string& out, std::string_view units);
// Appends 8-bit characters (each byte its own code point) as UTF-8.
void append_latin1(std::string& out, std::string_view bytes);

}  // namespace velk
