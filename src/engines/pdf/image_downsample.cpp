/*
 * Shrinks pictures in a PDF that are much wider than a target dpi needs, then saves the result as
 * a copy. downsample_images_task first asks qpdf_masked_pictures for the input's masked pictures,
 * then opens the file with PDFium and walks every image object on every page. For each one it
 * measures the width shown on the page from the rotated bounds and skips pictures kept by
 * keeps_mask or unreadable by read_image. It resizes the rest with resize_lanczos3 and writes them
 * back through set_image. A page whose pictures changed gets its content regenerated, and the copy
 * is saved only after every page has gone through without error.
 */
#include "engines/pdf/image_downsample.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fmt/format.h>
#include <limits>
#include <string>

#include "engines/image/image_resample.h"
#include "engines/pdf/pdfium_document.h"
#include "engines/pdf/qpdf_library.h"

namespace velk {

namespace {

// Rounds, then clamps into uint32 range: NaN and non-positive values become 0 and are then raised
// to 1. For example, 0.3 rounds to 0 and gives 1, and 1e10 gives UINT32_MAX.
uint32_t to_u32_at_least_1(float v) {
  float r = std::round(v);
  uint32_t u;
  if (!(r > 0)) {
    u = 0;
  } else if (r >= float(std::numeric_limits<uint32_t>::max())) {
    u = std::numeric_limits<uint32_t>::max();
  } else {
    u = uint32_t(r);
  }
  return std::max(1u, u);
}

// Pictures whose transparency lives beside their pixels stay as they are:
// PDFium's bitmap of them is opaque and a replacement would carry no mask.
bool keeps_mask(const pdfium::Api& api, pdfium::Page page, pdfium::PageObject obj, const MaskedPictures& masked) {
  pdfium::ImageMetadata meta{};
  // When the metadata cannot be read, the picture is kept as it is rather than risk losing a mask.
  if (!api.FPDFImageObj_GetImageMetadata(obj, page, &meta)) return true;
  // A stencil, painted in the fill colour; inline ones are not in the scan.
  if (meta.colorspace == pdfium::kColorspaceUnknown && meta.bits_per_pixel == 1) return true;
  // If the scan found no masked pictures at all, nothing needs comparing, so the raw stream is
  // never fetched.
  if (!masked.all && masked.stored.empty() && masked.sizes.empty()) return false;
  // The first call, with no buffer, only asks for the size of the raw data; the second fills it. A
  // short read keeps the picture.
  const unsigned long n = api.FPDFImageObj_GetImageDataRaw(obj, nullptr, 0);
  std::string raw(n, '\0');
  if (n > 0 && api.FPDFImageObj_GetImageDataRaw(obj, raw.data(), n) != n) return true;
  // The scan is asked with the picture's width, its height and its raw stream bytes.
  return masked.contains(meta.width, meta.height, raw);
}

// The picture of an image object as gray, RGB or RGBA pixels; nothing when
// its format is not one we read.
std::optional<Picture> read_image(const pdfium::Api& api, pdfium::PageObject obj) {
  // The bitmap is destroyed at the end on every path once it has been obtained, including when its
  // format is refused.
  pdfium::Bitmap bmp = api.FPDFImageObj_GetBitmap(obj);
  if (!bmp) return std::nullopt;
  std::optional<Picture> out;
  const int w = api.FPDFBitmap_GetWidth(bmp), h = api.FPDFBitmap_GetHeight(bmp);
  const int stride = api.FPDFBitmap_GetStride(bmp), format = api.FPDFBitmap_GetFormat(bmp);
  const auto* buf = static_cast<const uint8_t*>(api.FPDFBitmap_GetBuffer(bmp));
  // Bytes per pixel: gray 1, BGR 3, and 4 for both BGRx and BGRA.
  const int bpp = format == pdfium::kBitmapGray ? 1 : format == pdfium::kBitmapBgr ? 3 : 4;
  // The stride must be at least the pixel bytes of a row, so each row read stays inside its row of
  // the buffer.
  if (buf && w > 0 && h > 0 && format >= pdfium::kBitmapGray && format <= pdfium::kBitmapBgra &&
      stride >= w * bpp) {
    Picture pic;
    pic.width = uint32_t(w);
    pic.height = uint32_t(h);
    // Only BGRA carries real alpha; gray, BGR and BGRx pictures are opaque.
    pic.channels = format == pdfium::kBitmapGray ? 1 : format == pdfium::kBitmapBgra ? 4 : 3;
    pic.pixels.resize(pic.row_bytes() * pic.height);
    for (int y = 0; y < h; ++y) {
      const uint8_t* s = buf + size_t(y) * stride;
      uint8_t* d = pic.pixels.data() + size_t(y) * pic.row_bytes();
      if (format == pdfium::kBitmapGray) {
        // Gray rows need no reordering and are copied as they are.
        std::memcpy(d, s, size_t(w));
        continue;
      }
      for (int x = 0; x < w; ++x, s += bpp, d += pic.channels) {
        // Swaps the first and third bytes to turn BGR order into RGB; alpha is copied only for
        // BGRA, and BGRx's fourth byte is dropped.
        d[0] = s[2], d[1] = s[1], d[2] = s[0];
        if (pic.channels == 4) d[3] = s[3];
      }
    }
    out = std::move(pic);
  }
  api.FPDFBitmap_Destroy(bmp);
  return out;
}

// Puts the pixels on the object as a BGRA bitmap, or BGRx when there is no
// alpha so the picture is stored as plain RGB without a soft mask.
bool set_image(const pdfium::Api& api, pdfium::Page page, pdfium::PageObject obj, const Picture& pic) {
  const bool alpha = pic.channels == 4;
  const int w = int(pic.width), h = int(pic.height);
  // Every pixel is widened to 4 bytes: gray is repeated into all three colour bytes, and alpha is
  // 255 when the picture has none.
  std::vector<uint8_t> bgra(size_t(w) * h * 4);
  const uint8_t* s = pic.pixels.data();
  uint8_t* d = bgra.data();
  for (size_t i = 0; i < size_t(w) * h; ++i, s += pic.channels, d += 4) {
    if (pic.channels == 1) {
      d[0] = d[1] = d[2] = s[0];
    } else {
      d[0] = s[2], d[1] = s[1], d[2] = s[0];
    }
    d[3] = alpha ? s[3] : 255;
  }
  pdfium::Bitmap bmp =
      api.FPDFBitmap_CreateEx(w, h, alpha ? pdfium::kBitmapBgra : pdfium::kBitmapBgrx, bgra.data(), w * 4);
  if (!bmp) return false;
  // FPDFImageObj_SetBitmap takes an array of pages, so the single page is wrapped in one.
  pdfium::Page pages[1] = {page};
  const bool ok = api.FPDFImageObj_SetBitmap(pages, 1, obj, bmp) != 0;
  api.FPDFBitmap_Destroy(bmp);
  return ok;
}

}  // namespace

// Pixel width = points / 72 * dpi. For example, 144 pt shown at 150 dpi gives 300.
uint32_t downsample_target_width(float shown_pt, uint32_t dpi) {
  return to_u32_at_least_1(shown_pt / 72.0f * float(dpi));
}

Status downsample_images_task(const std::filesystem::path& input, const std::filesystem::path& output, uint32_t dpi) {
  // The mask scan reads the input file before PDFium opens it.
  const MaskedPictures masked = qpdf_masked_pictures(input);
  VELK_TRY_ASSIGN(doc, PdfiumDoc::open(input));
  const auto& api = doc.api();
  const int n = doc.page_count();
  for (int i = 0; i < n; ++i) {
    auto page = doc.page(i);
    if (!page) return AppError::message(fmt::format("PDF image resize failed: {}", page.error().text()));
    bool changed = false;
    const int count = api.FPDFPage_CountObjects(page->handle());
    for (int k = 0; k < count; ++k) {
      pdfium::PageObject obj = api.FPDFPage_GetObject(page->handle(), k);
      if (!obj || api.FPDFPageObj_GetType(obj) != pdfium::kPageObjImage) continue;
      pdfium::QuadPointsF q{};
      if (!api.FPDFPageObj_GetRotatedBounds(obj, &q)) continue;
      // The shown width is the horizontal extent of the rotated bounds, in points.
      const float shown = std::max({q.x1, q.x2, q.x3, q.x4}) - std::min({q.x1, q.x2, q.x3, q.x4});
      if (!(shown > 0) || keeps_mask(api, page->handle(), obj, masked)) continue;
      auto pic = read_image(api, obj);
      if (!pic) continue;
      const uint32_t t = downsample_target_width(shown, dpi);
      // Only pictures more than 20% wider than the target are shrunk. For example, with a target
      // of 300, only widths above 360 change.
      if (!(float(t) * 1.2f < float(pic->width))) continue;
      // The height keeps the aspect ratio: a target of 300 for a 1200x900 picture gives 225.
      const uint32_t th = to_u32_at_least_1(float(t) * float(pic->height) / float(pic->width));
      Picture small = resize_lanczos3(*pic, t, th);
      if (!set_image(api, page->handle(), obj, small))
        return AppError::message(
            fmt::format("PDF image resize failed: PDFium could not replace a picture on page {}", i + 1));
      changed = true;
    }
    // Content is regenerated once per page, after all of its pictures are replaced.
    if (changed && !page->generate_content())
      return AppError::message(fmt::format("PDF image resize failed: {}", pdfium_error_text(pdfium::kErrUnknown)));
  }
  // Saving runs only after all pages, so any earlier error leaves the output unwritten.
  auto saved = doc.save_copy(output);
  if (!saved) return AppError::message(fmt::format("could not save the PDF: {}", saved.error().text()));
  return {};
}

}  // namespace velk
