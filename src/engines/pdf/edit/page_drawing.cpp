/*
 * Builds the pieces the page editors draw with: matrix arithmetic, a page's shown frame, and new
 * text and image objects that stay owned by a PageObjectPtr until put_on_page hands them to a
 * page. page_frame reads the page's bounding box, media box and rotation once. Callers then lay
 * out objects in shown points, measured from the lower-left of the page as shown, and put_on_page
 * applies the frame's to_user map last. text_font_for decides, before any drawing, whether the
 * texts need a system font or can use Helvetica.
 */
#include "engines/pdf/edit/page_drawing.h"

#include <algorithm>
#include <array>
#include <fmt/format.h>

#include "core/file_utils.h"
#include "core/text_rules.h"
#include "engines/pdf/helper/pdfium_document.h"
#include "engines/picture/font_lookup.h"

namespace velk {

AppError edit_failed(const std::string& what) { return AppError::message("PDF edit failed: " + what); }

std::pair<double, double> apply(const PdfMatrix& m, double x, double y) {
  return {m.a * x + m.c * y + m.e, m.b * x + m.d * y + m.f};
}

// The 2x2 part is divided by its determinant, then the translation is solved so that (e, f) maps
// back to the origin. For the rotation-1 frame {0, 1, -1, 0, left + w, bottom}, det = 1, r = {0,
// -1, 1, 0, -bottom, left + w}.
PdfMatrix inverse(const PdfMatrix& m) {
  const double det = m.a * m.d - m.b * m.c;
  PdfMatrix r{m.d / det, -m.b / det, -m.c / det, m.a / det, 0, 0};
  r.e = -(r.a * m.e + r.c * m.f);
  r.f = -(r.b * m.e + r.d * m.f);
  return r;
}

PageFrame page_frame(const pdfium::Api& api, const PdfiumPage& page) {
  PageFrame f;
  f.width = page.width();
  f.height = page.height();
  // The box the shown size comes from, in user space.
  pdfium::RectF box{0, 0, 0, 0};
  // Without a bounding box from PDFium, the page's reported width and height from the origin stand
  // in.
  if (!api.FPDF_GetPageBoundingBox(page.handle(), &box)) box = {0, f.height, f.width, 0};
  // min and abs give the same left, bottom, width and height whichever order the box's corners are
  // written in.
  const double left = std::min(box.left, box.right), bottom = std::min(box.bottom, box.top);
  const double w = std::abs(double(box.right) - box.left), h = std::abs(double(box.top) - box.bottom);
  float ml = 0, mb = 0, mr = 0, mt = 0;
  if (api.FPDFPage_GetMediaBox(page.handle(), &ml, &mb, &mr, &mt)) {
    // The media box is normalised the same way, so media[0..3] is always left, bottom, right, top.
    f.media[0] = std::min(ml, mr), f.media[1] = std::min(mb, mt), f.media[2] = std::max(ml, mr), f.media[3] = std::max(mb, mt);
  } else {
    f.media[0] = left, f.media[1] = bottom, f.media[2] = left + w, f.media[3] = bottom + h;
  }
  // Shown a quarter turn clockwise per step: a shown point (X, Y) lies at
  // these user coordinates.
  switch (api.FPDFPage_GetRotation(page.handle())) {
    // One quarter turn: shown (X, Y) lands at (left + w - Y, bottom + X), so the shown origin is
    // the box's lower-right corner, and shown heights run along user x.
    case 1: f.to_user = {0, 1, -1, 0, left + w, bottom}; break;
    case 2: f.to_user = {-1, 0, 0, -1, left + w, bottom + h}; break;
    case 3: f.to_user = {0, -1, 1, 0, left, bottom + h}; break;
    // Rotation 0 and any other value PDFium returns are treated as unrotated.
    default: f.to_user = {1, 0, 0, 1, left, bottom}; break;
  }
  return f;
}

Result<PageObjectPtr> new_text_object(const Canvas& canvas, pdfium::Font font, float size, std::string_view utf8,
                                      Rgba color) {
  const auto& api = *canvas.api;
  // Owned from here on, so every early return below destroys the object; only put_on_page releases
  // it.
  PageObjectPtr obj(api.FPDFPageObj_CreateTextObj(canvas.doc, font, size), PageObjectDestroyer{&api});
  if (!obj) return edit_failed("PDFium could not create a text object");
  const auto wide = utf16_for_pdfium(utf8);
  if (!api.FPDFText_SetText(obj.get(), wide.data())) return edit_failed("PDFium could not set the text");
  if (!api.FPDFPageObj_SetFillColor(obj.get(), color.r, color.g, color.b, color.a))
    return edit_failed("PDFium could not set the text colour");
  return obj;
}

Result<std::pair<double, double>> object_size(const pdfium::Api& api, pdfium::PageObject obj) {
  pdfium::QuadPointsF q{};
  // The rotated bounds include the object's current matrix; taking min and max over the four
  // corners gives the axis-aligned width and height.
  if (!api.FPDFPageObj_GetRotatedBounds(obj, &q)) return edit_failed("PDFium could not measure a text");
  const auto [x0, x1] = std::minmax({q.x1, q.x2, q.x3, q.x4});
  const auto [y0, y1] = std::minmax({q.y1, q.y2, q.y3, q.y4});
  return std::pair<double, double>{double(x1) - x0, double(y1) - y0};
}

void transform(const pdfium::Api& api, pdfium::PageObject obj, const PdfMatrix& m) {
  api.FPDFPageObj_Transform(obj, m.a, m.b, m.c, m.d, m.e, m.f);
}

void put_on_page(const Canvas& canvas, const PageFrame& frame, PageObjectPtr obj) {
  // to_user comes after any layout transforms the caller applied, so those stay in shown points;
  // the pointer is released because the page then holds the object.
  transform(*canvas.api, obj.get(), frame.to_user);
  canvas.api->FPDFPage_InsertObject(canvas.page, obj.release());
}

Result<PageObjectPtr> new_picture_object(const Canvas& canvas, const Picture& pic) {
  const auto& api = *canvas.api;
  // Checked before the copy loop reads row_bytes() * height bytes from pixels.
  if (pic.width == 0 || pic.height == 0 || pic.pixels.size() < pic.row_bytes() * pic.height)
    return edit_failed("the picture is empty");
  // BGRA keeps the transparency (PDFium stores it as a soft mask); opaque
  // pictures go in as BGR.
  const bool alpha = pic.channels == 4;
  const int out_channels = alpha ? 4 : 3;
  const int w = int(pic.width), h = int(pic.height), stride = w * out_channels;
  std::vector<uint8_t> buf(size_t(stride) * size_t(h));
  for (int y = 0; y < h; ++y) {
    const uint8_t* src = pic.pixels.data() + size_t(y) * pic.row_bytes();
    uint8_t* dst = buf.data() + size_t(y) * size_t(stride);
    for (int x = 0; x < w; ++x, src += pic.channels, dst += out_channels) {
      // One- and two-channel pixels spread their first byte over B, G and R; three and four
      // channels are reversed from RGB order to BGR.
      if (pic.channels < 3) {
        dst[0] = dst[1] = dst[2] = src[0];
      } else {
        dst[0] = src[2], dst[1] = src[1], dst[2] = src[0];
      }
      if (alpha) dst[3] = src[3];
    }
  }
  // The bitmap is made over buf, which lives until this function returns, past the SetBitmap call
  // that stores the pixels.
  pdfium::Bitmap bmp =
      api.FPDFBitmap_CreateEx(w, h, alpha ? pdfium::kBitmapBgra : pdfium::kBitmapBgr, buf.data(), stride);
  if (!bmp) return edit_failed("PDFium could not take the picture");
  PageObjectPtr obj(api.FPDFPageObj_NewImageObj(canvas.doc), PageObjectDestroyer{&api});
  pdfium::Page handle = canvas.page;
  const bool set = obj && api.FPDFImageObj_SetBitmap(&handle, 1, obj.get(), bmp);
  // The bitmap is destroyed on every path, whether or not the object was created and filled,
  // before any error is returned.
  api.FPDFBitmap_Destroy(bmp);
  if (!obj) return edit_failed("PDFium could not create an image object");
  if (!set) return edit_failed("PDFium could not store the picture");
  return obj;
}

std::optional<std::filesystem::path> find_text_font() {
  // Listed in order of preference; the first one found installed is used.
  static constexpr std::array<std::string_view, 3> kCandidates = {"FreeSerif", "DejaVu Sans", "Liberation Sans"};
  const auto fonts = list_regular_fonts(kCandidates);
  if (fonts.empty()) return std::nullopt;
  return fonts.front().path;
}

Result<std::optional<TextFont>> text_font_for(const std::vector<std::string_view>& texts) {
  // Any code point above U+00FF needs the system font: "café" stays in Helvetica, while "Ω"
  // (U+03A9) does not.
  const bool beyond_latin1 = std::any_of(texts.begin(), texts.end(), [](std::string_view t) {
    const auto cps = code_points(t);
    return std::any_of(cps.begin(), cps.end(), [](char32_t c) { return c > 0xFF; });
  });
  // An empty optional means Helvetica, not an error.
  if (!beyond_latin1) return std::optional<TextFont>{};
  const auto path = find_text_font();
  if (!path) return AppError::unsupported_file("no font found for this text");
  auto read = read_whole_file(*path);
  if (!read) return edit_failed(fmt::format("the font {} cannot be read: {}", path_display(*path), read.error().text()));
  // An empty font file is refused here rather than handed to the font loader.
  if (read->empty()) return edit_failed(fmt::format("the font {} is empty", path_display(*path)));
  return std::optional<TextFont>{TextFont{*path, std::move(*read)}};
}

}  // namespace velk
