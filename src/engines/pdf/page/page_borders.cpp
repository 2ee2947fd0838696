#include "engines/pdf/page/page_borders.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engines/pdf/edit/page_drawing.h"
#include "engines/pdf/helper/pdfium_document.h"
#include "engines/pdf/page/page_text.h"

namespace velk {

namespace {

// Page object and path segment kinds as PDFium numbers them.
constexpr int kPageObjPath = 2;
constexpr int kPageObjForm = 5;
constexpr int kSegmentLineTo = 0;
constexpr int kSegmentMoveTo = 2;
// A line this far or less off level (or upright) over its length is level.
constexpr double kSlant = 0.5;
// A line shorter than this is a dot or a tick, not a border.
constexpr double kLeastLength = 2.0;
// A filled rectangle this thin or thinner, and longer than this many times
// its width, is a rule.
constexpr double kThinRule = 2.0;
constexpr double kRuleShape = 3.0;
// A colour this light in every channel does not show on paper.
constexpr unsigned kPaper = 250;
// Forms inside forms deeper than this are not looked into.
constexpr int kDeepestForm = 8;

// `first` then `second`.
PdfMatrix then(const PdfMatrix& first, const PdfMatrix& second) {
  return {first.a * second.a + first.b * second.c, first.a * second.b + first.b * second.d,
          first.c * second.a + first.d * second.c, first.c * second.b + first.d * second.d,
          first.e * second.a + first.f * second.c + second.e, first.e * second.b + first.f * second.d + second.f};
}

PdfMatrix object_matrix(const pdfium::Api& api, pdfium::PageObject object) {
  pdfium::Matrix m{1, 0, 0, 1, 0, 0};
  if (!api.FPDFPageObj_GetMatrix(object, &m)) return {};
  return {m.a, m.b, m.c, m.d, m.e, m.f};
}

struct Segment {
  double x0, y0, x1, y1;
};

// The border a segment (in shown points) draws, when it is level or upright.
void add_border(std::vector<Border>& out, const Segment& s) {
  const double dx = std::fabs(s.x1 - s.x0), dy = std::fabs(s.y1 - s.y0);
  if (std::max(dx, dy) < kLeastLength) return;
  if (dy <= kSlant) out.push_back({true, float((s.y0 + s.y1) / 2), float(std::min(s.x0, s.x1)), float(std::max(s.x0, s.x1))});
  else if (dx <= kSlant) out.push_back({false, float((s.x0 + s.x1) / 2), float(std::min(s.y0, s.y1)), float(std::max(s.y0, s.y1))});
}

bool shows(bool got, unsigned r, unsigned g, unsigned b, unsigned a) {
  return !got || (a > 0 && !(r >= kPaper && g >= kPaper && b >= kPaper));
}

// The segments a path object draws, in shown points.
void path_borders(const pdfium::Api& api, pdfium::PageObject path, const PdfMatrix& to_shown, std::vector<Border>& out) {
  int fill = 0;
  pdfium::Bool stroke = 0;
  if (!api.FPDFPath_GetDrawMode(path, &fill, &stroke)) return;
  unsigned r = 0, g = 0, b = 0, a = 255;
  const bool stroked = stroke && shows(api.FPDFPageObj_GetStrokeColor(path, &r, &g, &b, &a), r, g, b, a);
  const bool filled = fill != 0 && shows(api.FPDFPageObj_GetFillColor(path, &r, &g, &b, &a), r, g, b, a);
  if (!stroked && !filled) return;
  const PdfMatrix m = then(object_matrix(api, path), to_shown);
  const int n = api.FPDFPath_CountSegments(path);
  constexpr double kInf = std::numeric_limits<double>::infinity();
  double left = kInf, right = -kInf, bottom = kInf, top = -kInf;
  double x = 0, y = 0, start_x = 0, start_y = 0;
  for (int k = 0; k < n; ++k) {
    const auto segment = api.FPDFPath_GetPathSegment(path, k);
    float px = 0, py = 0;
    if (!segment || !api.FPDFPathSegment_GetPoint(segment, &px, &py)) continue;
    const auto [sx, sy] = apply(m, px, py);
    left = std::min(left, sx), right = std::max(right, sx), bottom = std::min(bottom, sy), top = std::max(top, sy);
    const int type = api.FPDFPathSegment_GetType(segment);
    if (type == kSegmentMoveTo) {
      start_x = sx, start_y = sy;
    } else if (type == kSegmentLineTo && stroked) {
      add_border(out, {x, y, sx, sy});
    }
    x = sx, y = sy;
    if (api.FPDFPathSegment_GetClose(segment) && stroked) {
      add_border(out, {x, y, start_x, start_y});
      x = start_x, y = start_y;
    }
  }
  if (!filled || !(left <= right)) return;
  // A thin filled box is a rule drawn as a rectangle: its middle line.
  const double w = right - left, h = top - bottom;
  if (h <= kThinRule && w >= kRuleShape * h) add_border(out, {left, (bottom + top) / 2, right, (bottom + top) / 2});
  else if (w <= kThinRule && h >= kRuleShape * w) add_border(out, {(left + right) / 2, bottom, (left + right) / 2, top});
}

void object_borders(const pdfium::Api& api, pdfium::PageObject object, const PdfMatrix& to_shown,
                    std::vector<Border>& out, int depth) {
  const int type = api.FPDFPageObj_GetType(object);
  if (type == kPageObjPath) return path_borders(api, object, to_shown, out);
  if (type != kPageObjForm || depth >= kDeepestForm) return;
  const PdfMatrix inner = then(object_matrix(api, object), to_shown);
  for (int k = 0, n = api.FPDFFormObj_CountObjects(object); k < n; ++k)
    if (const auto child = api.FPDFFormObj_GetObject(object, static_cast<unsigned long>(k)))
      object_borders(api, child, inner, out, depth + 1);
}

}  // namespace

ShownBorders page_shown_borders(const PdfiumDoc& doc, const PdfiumPage& page) {
  const auto& api = doc.api();
  const PageFrame frame = page_frame(api, page);
  const PdfMatrix to_shown = inverse(frame.to_user);
  std::vector<Border> shown;
  for (int k = 0, n = api.FPDFPage_CountObjects(page.handle()); k < n; ++k)
    if (const auto object = api.FPDFPage_GetObject(page.handle(), k)) object_borders(api, object, to_shown, shown, 0);
  ShownBorders out;
  for (int q = 0; q < 4; ++q) {
    const PdfMatrix turn = reading_frame(q, frame.width, frame.height);
    auto& list = out[size_t(q)];
    list.reserve(shown.size());
    for (const auto& b : shown) {
      const auto [x0, y0] = apply(turn, b.across ? b.from : b.at, b.across ? b.at : b.from);
      const auto [x1, y1] = apply(turn, b.across ? b.to : b.at, b.across ? b.at : b.to);
      add_border(list, {x0, y0, x1, y1});
    }
  }
  return out;
}

}  // namespace velk
