#include "engines/pdf/edit/image_downsample.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fmt/format.h>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>

#include "core/file_utils.h"
#include "core/work_dir.h"
#include "engines/pdf/helper/pdfium_document.h"
#include "engines/pdf/helper/pdfium_helper_tasks.h"
#include "engines/pdf/helper/pdfium_worker.h"
#include "engines/pdf/qpdf/qpdf_pictures.h"
#include "engines/picture/decode_limits.h"
#include "engines/picture/image_decode.h"
#include "engines/picture/image_encode.h"
#include "engines/picture/image_resample.h"
#include "engines/picture/picture_readers.h"

namespace velk {
namespace fs = std::filesystem;

namespace {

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

std::string stored_bytes(const pdfium::Api& api, pdfium::PageObject obj) {
  const unsigned long n = api.FPDFImageObj_GetImageDataRaw(obj, nullptr, 0);
  std::string raw(n, '\0');
  if (n > 0 && api.FPDFImageObj_GetImageDataRaw(obj, raw.data(), n) != n) return {};
  return raw;
}

std::vector<std::string> filters(const pdfium::Api& api, pdfium::PageObject obj) {
  std::vector<std::string> out;
  const int n = api.FPDFImageObj_GetImageFilterCount(obj);
  for (int i = 0; i < n; ++i) {
    const unsigned long len = api.FPDFImageObj_GetImageFilter(obj, i, nullptr, 0);
    std::string name(len, '\0');
    if (len > 0) api.FPDFImageObj_GetImageFilter(obj, i, name.data(), len);
    while (!name.empty() && name.back() == '\0') name.pop_back();
    out.push_back(std::move(name));
  }
  return out;
}

// Pictures whose transparency lives beside their pixels stay as they are:
// PDFium's bitmap of them is opaque and a replacement would carry no mask.
bool keeps_mask(const pdfium::ImageMetadata& meta, const std::string& raw, const MaskedPictures& masked) {
  // A stencil, painted in the fill colour; inline ones are not in the scan.
  if (meta.colorspace == pdfium::kColorspaceUnknown && meta.bits_per_pixel == 1) return true;
  if (!masked.all && masked.stored.empty() && masked.sizes.empty()) return false;
  return masked.contains(meta.width, meta.height, raw);
}

// The pixels of a PDFium bitmap as gray, RGB or RGBA; `opaque` drops the
// alpha of a BGRA one. Nothing when its format is not one we read. Takes
// the bitmap.
std::optional<Picture> picture_of(const pdfium::Api& api, pdfium::Bitmap bmp, bool opaque) {
  if (!bmp) return std::nullopt;
  std::optional<Picture> out;
  const int w = api.FPDFBitmap_GetWidth(bmp), h = api.FPDFBitmap_GetHeight(bmp);
  const int stride = api.FPDFBitmap_GetStride(bmp), format = api.FPDFBitmap_GetFormat(bmp);
  const auto* buf = static_cast<const uint8_t*>(api.FPDFBitmap_GetBuffer(bmp));
  const int bpp = format == pdfium::kBitmapGray ? 1 : format == pdfium::kBitmapBgr ? 3 : 4;
  if (buf && w > 0 && h > 0 && format >= pdfium::kBitmapGray && format <= pdfium::kBitmapBgra &&
      stride >= w * bpp) {
    Picture pic;
    pic.width = uint32_t(w);
    pic.height = uint32_t(h);
    // Only BGRA carries real alpha; gray, BGR and BGRx pictures are opaque.
    pic.channels = format == pdfium::kBitmapGray ? 1 : format == pdfium::kBitmapBgra && !opaque ? 4 : 3;
    pic.pixels.resize(pic.row_bytes() * pic.height);
    for (int y = 0; y < h; ++y) {
      const uint8_t* s = buf + size_t(y) * stride;
      uint8_t* d = pic.pixels.data() + size_t(y) * pic.row_bytes();
      if (format == pdfium::kBitmapGray) {
        std::memcpy(d, s, size_t(w));
        continue;
      }
      for (int x = 0; x < w; ++x, s += bpp, d += pic.channels) {
        d[0] = s[2], d[1] = s[1], d[2] = s[0];
        if (pic.channels == 4) d[3] = s[3];
      }
    }
    out = std::move(pic);
  }
  api.FPDFBitmap_Destroy(bmp);
  return out;
}

// The picture of an image object decoded whole by PDFium.
std::optional<Picture> read_image(const pdfium::Api& api, pdfium::PageObject obj) {
  return picture_of(api, api.FPDFImageObj_GetBitmap(obj), false);
}

// The picture of an image object drawn by PDFium at width x height: its
// decoder hands the stored rows to the scaler as it reads them, so a picture
// far larger than memory is read at the size the output needs. The object's
// placement is set for the drawing and put back after it.
std::optional<Picture> read_image_scaled(const PdfiumDoc& doc, pdfium::Page page, pdfium::PageObject obj,
                                         uint32_t width, uint32_t height) {
  const auto& api = doc.api();
  pdfium::Matrix placed{};
  if (!api.FPDFPageObj_GetMatrix(obj, &placed)) return std::nullopt;
  const pdfium::Matrix drawn{float(width), 0, 0, float(height), 0, 0};
  if (!api.FPDFPageObj_SetMatrix(obj, &drawn)) return std::nullopt;
  pdfium::Bitmap bmp = api.FPDFImageObj_GetRenderedBitmap(doc.handle(), page, obj);
  api.FPDFPageObj_SetMatrix(obj, &placed);
  // Masked pictures never come here (keeps_mask): the result is opaque.
  auto pic = picture_of(api, bmp, true);
  if (pic && (pic->width != width || pic->height != height)) return std::nullopt;
  return pic;
}

Picture gray_to_rgb(const Picture& g) {
  Picture rgb{g.width, g.height, 3, std::vector<uint8_t>(size_t(g.width) * g.height * 3)};
  for (size_t i = 0; i < size_t(g.width) * g.height; ++i)
    rgb.pixels[i * 3] = rgb.pixels[i * 3 + 1] = rgb.pixels[i * 3 + 2] = g.pixels[i];
  return rgb;
}

struct ScanSettings {
  uint32_t dpi;
  int quality;
  fs::path folder;
  MaskedPictures masked;
  // Decoded picture bytes the helper may hold at once, and its sentence
  // for a picture that needs more.
  uint64_t budget;
  AppError too_large;
};

// The bytes a picture of w x h pixels takes while it is read and shrunk: a
// decoder's or PDFium's bitmap (up to 4 bytes a pixel) and our copy of it
// (up to 3).
uint64_t held_while_shrinking(uint64_t w, uint64_t h) { return w * h * 7; }

// One picture object: shrunk and written to the folder when it is stored
// larger than needed; nothing otherwise.
const std::optional<PictureReplacement> kUnchanged;

Result<std::optional<PictureReplacement>> shrink_picture(const PdfiumDoc& doc, pdfium::Page page,
                                                         pdfium::PageObject obj, int page_index, int k,
                                                         const ScanSettings& s) {
  const auto& api = doc.api();
  pdfium::QuadPointsF q{};
  if (!api.FPDFPageObj_GetRotatedBounds(obj, &q)) return kUnchanged;
  const float shown = std::max({q.x1, q.x2, q.x3, q.x4}) - std::min({q.x1, q.x2, q.x3, q.x4});
  if (!(shown > 0)) return kUnchanged;
  pdfium::ImageMetadata meta{};
  if (!api.FPDFImageObj_GetImageMetadata(obj, page, &meta)) return kUnchanged;
  const uint32_t t = downsample_target_width(shown, s.dpi);
  // The stored width is the picture's own; only larger ones are decoded.
  if (meta.width == 0 || !(float(t) * 1.2f < float(meta.width))) return kUnchanged;
  const std::string raw = stored_bytes(api, obj);
  if (keeps_mask(meta, raw, s.masked)) return kUnchanged;

  const auto names = filters(api, obj);
  const bool lossy = !names.empty() && (names.back() == "DCTDecode" || names.back() == "JPXDecode");
  std::optional<Picture> pic;
  uint32_t src_w = meta.width, src_h = meta.height;
  // The sizes the picture is known to have before anything is decoded: a
  // picture too large to hold whole is drawn at the target size instead.
  const uint32_t target_h = to_u32_at_least_1(float(t) * float(meta.height) / float(meta.width));
  const uint32_t jpeg_shrink = shrink_denominator(meta.width, meta.height, MinSize(t));
  const bool jpeg_fits = held_while_shrinking((uint64_t(meta.width) + jpeg_shrink - 1) / jpeg_shrink,
                                              (uint64_t(meta.height) + jpeg_shrink - 1) / jpeg_shrink) <= s.budget;
  const bool whole_fits = held_while_shrinking(meta.width, meta.height) <= s.budget;
  // A plain JPEG in device colours is decoded here, at the coarsest of the
  // decoder's scales that keeps the target width: far faster than PDFium
  // decoding it whole. Anything else goes through PDFium's decoding.
  if (jpeg_fits && names.size() == 1 && names[0] == "DCTDecode" && !raw.empty() &&
      (meta.colorspace == pdfium::kColorspaceDeviceGray || meta.colorspace == pdfium::kColorspaceDeviceRgb) &&
      s.masked.plain_jpeg(meta.width, meta.height, raw)) {
    uint32_t full_w = 0, full_h = 0;
    auto decoded = decode_jpeg(raw, t, &full_w, &full_h);
    const uint32_t want_channels = meta.colorspace == pdfium::kColorspaceDeviceGray ? 1 : 3;
    if (decoded && full_w == meta.width && full_h == meta.height && decoded->channels == want_channels)
      pic = std::move(*decoded);
  }
  if (!pic && !whole_fits) {
    if (held_while_shrinking(t, target_h) > s.budget) return s.too_large;
    pic = read_image_scaled(doc, page, obj, t, target_h);
    if (!pic) return kUnchanged;
  } else if (!pic) {
    pic = read_image(api, obj);
    if (!pic) return kUnchanged;
    src_w = pic->width, src_h = pic->height;
    if (!(float(t) * 1.2f < float(src_w))) return kUnchanged;
  }
  const uint32_t th = to_u32_at_least_1(float(t) * float(src_h) / float(src_w));
  Picture small = pic->width == t && pic->height == th ? std::move(*pic) : resize_lanczos3(*pic, t, th);
  pic.reset();

  PictureReplacement r;
  r.page = page_index;
  r.width = meta.width;
  r.height = meta.height;
  r.digest = picture_digest(raw);
  r.new_width = small.width;
  r.new_height = small.height;
  // Grey pictures from a lossless source (scanned text, line art) and ones
  // with transparency keep exact pixels; the rest become JPEG at the
  // quality the compression would give them anyway.
  r.jpeg = small.channels == 3 || (small.channels == 1 && lossy && meta.bits_per_pixel >= 8);
  if (small.channels == 1) small = gray_to_rgb(small);
  r.channels = small.channels;
  r.file = s.folder / fmt::format("p{}-o{}.{}", page_index, k, r.jpeg ? "jpg" : "raw");
  if (r.jpeg) {
    VELK_TRY_ASSIGN(jpeg, encode_jpeg(small, s.quality));
    VELK_TRY(write_whole_file(r.file, jpeg));
  } else {
    VELK_TRY(write_whole_file(r.file, std::string_view(reinterpret_cast<const char*>(small.pixels.data()), small.pixels.size())));
  }
  return std::optional<PictureReplacement>(std::move(r));
}

}  // namespace

uint32_t downsample_target_width(float shown_pt, uint32_t dpi) {
  return to_u32_at_least_1(shown_pt / 72.0f * float(dpi));
}

Status downsample_scan_body(const HelperArgs& args, FrameWriter& out) {
  VELK_TRY_ASSIGN(pdf, args.path("path"));
  VELK_TRY_ASSIGN(dpi, args.u32("dpi"));
  VELK_TRY_ASSIGN(quality, args.u32("quality"));
  VELK_TRY_ASSIGN(folder, args.path("folder"));
  VELK_TRY_ASSIGN(scan_file, args.path("scan"));
  std::ifstream scan_in(scan_file, std::ios::binary);
  std::string scan_text((std::istreambuf_iterator<char>(scan_in)), std::istreambuf_iterator<char>());
  const ScanSettings settings{dpi, int(std::clamp<uint32_t>(quality, 1, 100)), folder,
                              MaskedPictures::from_text(scan_text), args.picture_budget(), args.memory_error()};
  return for_each_shard_page(
      pdf, args.shard(), out, {},
      [&](PdfiumDoc& doc, int i, int) -> Status {
        auto page = doc.page(i);
        if (!page) return AppError::message(fmt::format("PDF image resize failed: {}", page.error().text()));
        const auto& api = doc.api();
        const int count = api.FPDFPage_CountObjects(page->handle());
        for (int k = 0; k < count; ++k) {
          pdfium::PageObject obj = api.FPDFPage_GetObject(page->handle(), k);
          if (!obj || api.FPDFPageObj_GetType(obj) != pdfium::kPageObjImage) continue;
          VELK_TRY_ASSIGN(shrunk, shrink_picture(doc, page->handle(), obj, i, k, settings));
          if (shrunk) out.item(uint32_t(i), shrunk->to_text());
        }
        return {};
      },
      // Each page's pictures are the bulk of what PDFium keeps parsed.
      1);
}

Result<std::set<uint64_t>> downsample_images_task(const fs::path& input, const fs::path& output, uint32_t dpi,
                                                  int jpeg_quality, const std::function<bool()>& cancelled) {
  VELK_TRY_ASSIGN(work, make_work_dir());
  const fs::path scan = work / "scan.txt";
  VELK_TRY(masked_pictures_task(input, scan, cancelled));
  std::vector<PictureReplacement> replacements;
  WorkerCallbacks cb;
  cb.cancelled = cancelled;
  cb.on_item = [&](const WorkerItem& item) -> Status {
    auto r = PictureReplacement::from_text(int(item.index), item.bytes, work.path());
    if (!r) return damaged_answer_error();
    replacements.push_back(std::move(*r));
    return {};
  };
  VELK_TRY(run_pdfium_worker({"downsample_scan",
                              {{"path", input.string()},
                               {"dpi", std::to_string(dpi)},
                               {"quality", std::to_string(jpeg_quality)},
                               {"folder", work.path().string()},
                               {"scan", scan.string()}}},
                             cb, pdfium_parallelism()));
  if (cancelled && cancelled()) return AppError::cancelled();
  // libqpdf writes the result: it reads each picture from the file as it
  // writes, where PDFium would hold the whole document in memory.
  auto kept = replace_pictures_task(input, replacements, work.path(), output, cancelled);
  if (!kept && kept.error().is(AppError::Kind::Cancelled)) return kept.error();
  if (!kept) return AppError::message(fmt::format("could not save the PDF: {}", kept.error().text()));
  return kept;
}

}  // namespace velk
