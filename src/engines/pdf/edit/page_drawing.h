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
#include <utility>
#include <vector>

#include "core/result.h"
#include "engines/pdf/helper/pdfium_api.h"
#include "engines/picture/picture.h"

namespace velk {

class PdfiumPage;

// A PDF matrix: x' = a x + c y + e, y' = b x + d y + f.
struct PdfMatrix {
  double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
};
// The point (x, y) moved by `m`.
std::pair<double, double> apply(const PdfMatrix& m, double x, double y);
// The matrix that undoes `m`; `m` must be invertible (a page frame's maps are).
PdfMatrix inverse(const PdfMatrix& m);

// A page as shown: its width and height as PDFium reports them, the map
// from shown points to user space, and its media box in user space (what
// any reader can show of the page).
struct PageFrame {
  float width = 0;
  float height = 0;
  PdfMatrix to_user;
  double media[4] = {0, 0, 0, 0};  // left, bottom, right, top
};
PageFrame page_frame(const pdfium::Api& api, const PdfiumPage& page);

struct Rgba {
  uint8_t r = 0, g = 0, b = 0, a = 255;
};

// Where new objects go: a page, the document that owns it and the two fonts
// loaded into that document.
struct Canvas {
  const pdfium::Api* api = nullptr;
  pdfium::Document doc = nullptr;
  pdfium::Page page = nullptr;
  pdfium::Font latin1 = nullptr;  // PDFium's standard Helvetica
  pdfium::Font text = nullptr;    // the font of the texts: latin1 or the system font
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
Result<PageObjectPtr> new_text_object(const Canvas& canvas, pdfium::Font font, float size, std::string_view utf8,
                                      Rgba color);

// Width and height of the object's bounding box.
Result<std::pair<double, double>> object_size(const pdfium::Api& api, pdfium::PageObject obj);

void transform(const pdfium::Api& api, pdfium::PageObject obj, const PdfMatrix& m);

// Maps the object from the shown frame into user space and puts it on the
// canvas's page.
void put_on_page(const Canvas& canvas, const PageFrame& frame, PageObjectPtr obj);

// An image object of the picture on a 1 x 1 unit square; pictures with an
// alpha channel keep it as a soft mask.
Result<PageObjectPtr> new_picture_object(const Canvas& canvas, const Picture& pic);

// The file of the first installed of "FreeSerif" (Latin, Greek, Cyrillic,
// Ethiopic), "DejaVu Sans" and "Liberation Sans"; nothing when none is.
std::optional<std::filesystem::path> find_text_font();

// The system font the texts are drawn in, read whole.
struct TextFont {
  std::filesystem::path path;
  std::string data;
};

// Nothing when every character of the texts lies within U+00FF (they are
// drawn in Helvetica); else the system font: UnsupportedFile "no font found
// for this text" without one.
Result<std::optional<TextFont>> text_font_for(const std::vector<std::string_view>& texts);

}  // namespace velk
