/*
 * Renders every page of a PDF as a small JPEG and returns each one as a base64 data URL, in page
 * order, together with the width clamp and the encoder it uses.
 */
#include "engines/pdf/page_thumbnails.h"

#include <algorithm>
#include <fmt/format.h>

#include "engines/image/image_encode.h"
#include "engines/pdf/pdfium_document.h"

namespace velk {

uint32_t clamp_thumbnail_width(uint32_t width) { return std::clamp(width, kThumbnailMinWidth, kThumbnailMaxWidth); }

std::string base64_encode(std::string_view bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Four output characters per three input bytes, rounded up, so 4 bytes reserve 8.
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    const uint32_t v = uint8_t(bytes[i]) << 16 | uint8_t(bytes[i + 1]) << 8 | uint8_t(bytes[i + 2]);
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  // Leftover bytes are padded: one leftover byte gives two characters and "==", and two give three
  // characters and "=".
  if (i < bytes.size()) {
    uint32_t v = uint8_t(bytes[i]) << 16;
    if (i + 1 < bytes.size()) v |= uint8_t(bytes[i + 1]) << 8;
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += i + 1 < bytes.size() ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

Result<std::vector<std::string>> pdf_thumbnails_task(const std::filesystem::path& pdf, uint32_t width) {
  VELK_TRY_ASSIGN(doc, PdfiumDoc::open(pdf));
  const int n = doc.page_count();
  // A document over the page limit is rejected before any page renders.
  if (n > kThumbnailMaxPages)
    return AppError::unsupported_file(
        fmt::format("this PDF has {} pages; the page editor handles up to {}", n, kThumbnailMaxPages));
  std::vector<std::string> urls;
  urls.reserve(size_t(n));
  for (int i = 0; i < n; ++i) {
    VELK_TRY_ASSIGN(page, doc.page(i));
    const double page_w = page.width();
    // A page without width cannot be scaled to the thumbnail width.
    const double scale = page_w > 0 ? double(width) / page_w : 0.0;
    VELK_TRY_ASSIGN(pic, render_page(doc, page, scale));
    // Encodes at quality 75, then prefixes the JPEG data URL header to the base64 text.
    VELK_TRY_ASSIGN(jpeg, encode_jpeg(pic, 75));
    urls.push_back("data:image/jpeg;base64," + base64_encode(jpeg));
  }
  return urls;
}

}  // namespace velk
