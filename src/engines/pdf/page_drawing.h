#pragma once
// New objects drawn on PDF pages where the user sees them. Positions are
// given in the page as shown (turned by its /Rotate, measured from the
// lower-left corner of its box) and mapped into the page's user space, so
// marks read upright and sit on the page whatever its rotation and box.
// Include only from .cpp files that talk to PDFium.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "engines/pdf/pdfium_api.h"
#include "engines/picture/picture.h"

namespace velk {

class PdfiumDoc;
class PdfiumPage;

// A PDF matrix: x' = a x + c y + e, y' = b x + d y + f.
struct PdfMatrix {
  double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
};

// A page as shown: its width and height as PDFium reports them, and the map
// from shown points to user space.
struct PageFrame {
  float width = 0;
  float height = 0;
  PdfMatrix to_user;
};
PageFrame page_frame(const pdfium::Api& api, const PdfiumPage& page);

struct Rgba {
  uint8_t r = 0, g = 0, b = 0, a = 255;
};

// Destroys a page object that never reached a page.
struct PageObjectDestroyer {
  const pdfium::Api* api;
  void operator()(pdfium::PageObjectT* o) const { api->FPDFPageObj_Destroy(o); }
};
using PageObjectPtr = std::unique_ptr<pdfium::PageObjectT, PageObjectDestroyer>;

// "PDF edit failed: {}".
AppError edit_failed(const std::string& what);

// A text object in `font` at `size` points, identity matrix, filled with `color`.
Result<PageObjectPtr> new_text_object(const PdfiumDoc& doc, pdfium::Font font, float size, std::string_view utf8,
                                      Rgba color);

// Width and height of the object's bounding box.
Result<std::pair<double, double>> object_size(const pdfium::Api& api, pdfium::PageObject obj);

void transform(const pdfium::Api& api, pdfium::PageObject obj, const PdfMatrix& m);

// Maps the object from the shown frame into user space and puts it on the
// page; the page's content is written again when it closes.
void put_on_page(const pdfium::Api& api, PdfiumPage& page, const PageFrame& frame, PageObjectPtr obj);

// An image object of the picture on a 1 x 1 unit square; pictures with an
// alpha channel keep it as a soft mask.
Result<PageObjectPtr> new_picture_object(const PdfiumDoc& doc, const PdfiumPage& page, const Picture& pic);

// The file of the first installed of "FreeSerif" (Latin, Greek, Cyrillic,
// Ethiopic), "DejaVu Sans" and "Liberation Sans"; nothing when none is.
std::optional<std::filesystem::path> find_text_font();

// `latin1` (Helvetica), or the system font when a character of the texts
// lies beyond U+00FF: UnsupportedFile "no font found for this text" without
// one. The font is closed with the document.
Result<pdfium::Font> choose_text_font(PdfiumDoc& doc, const std::vector<std::string_view>& texts,
                                      pdfium::Font latin1);

// PDFium's standard Helvetica, closed with the document.
Result<pdfium::Font> helvetica(PdfiumDoc& doc);

}  // namespace velk
