/*
 * Applies a FillSpec to a PDF in a helper process. fill_pages_task writes the spec as JSON into a
 * work directory and runs the "fill" worker, whose fill_body reads it back and calls
 * fill_in_process. fill_in_process first opens the input with PDFium to check page numbers, decode
 * every picture, choose the text font, record each page's frame and save a base copy. Then
 * PageOverlays draws shapes, pictures and texts over that copy, page by page in ascending order,
 * and form values are set with qpdf as the output is written. Page numbers in the spec start at 1.
 */
#include "engines/pdf/edit/page_fill.h"

#include <algorithm>
#include <fmt/format.h>
#include <map>

#include "core/file_utils.h"
#include "core/text_rules.h"
#include "core/work_dir.h"
#include "engines/pdf/edit/page_drawing.h"
#include "engines/pdf/edit/page_overlay.h"
#include "engines/pdf/helper/pdfium_document.h"
#include "engines/pdf/helper/pdfium_helper_tasks.h"
#include "engines/pdf/helper/pdfium_worker.h"
#include "engines/pdf/qpdf/qpdf_form_values.h"
#include "engines/picture/hex_color.h"
#include "engines/picture/image_decode.h"

namespace velk {

namespace {

// Each quarter of the ellipse is one cubic Bézier whose control points lie this fraction of the
// radius from its ends; with rx = 100, kx ≈ 55.19.
constexpr double kEllipseControl = 0.55191499;
// Highlight fill opacity out of 255, about 35 %.
constexpr uint8_t kHighlightAlpha = 90;

std::string_view shape_name(ShapeKind k) {
  switch (k) {
    case ShapeKind::Rect: return "rect";
    case ShapeKind::Ellipse: return "ellipse";
    case ShapeKind::Line: return "line";
    case ShapeKind::Highlight: return "highlight";
  }
  // Reached only for values outside the enumerators.
  return "rect";
}

struct Box {
  double left, bottom, right, top;
};

// Spec x, y, w, h are fractions of the shown width and height, with y measured down from the top.
// For a 600 x 800 frame and x = 0.1, y = 0.25, w = 0.5, h = 0.1, this gives l = 60, r = 360, t =
// 600, b = 520. min and max keep the box ordered even for a negative w or h.
Box shape_box(const ShapeBox& s, const PageFrame& f) {
  const double w = f.width, h = f.height;
  const double l = w * s.x, r = w * (double(s.x) + s.w), t = h - h * s.y, b = h - h * (double(s.y) + s.h);
  return {std::min(l, r), std::min(b, t), std::max(l, r), std::max(b, t)};
}

Status draw_shape(const Canvas& canvas, const PageFrame& frame, const ShapeBox& s) {
  const auto& api = *canvas.api;
  VELK_TRY_ASSIGN(color, parse_hex_color(s.color));
  const Box b = shape_box(s, frame);
  // Highlights are filled and never outlined, lines are never filled, and rectangles and ellipses
  // are filled only when asked.
  const bool outline = s.kind != ShapeKind::Highlight;
  const bool fill = s.kind == ShapeKind::Highlight || (s.filled && s.kind != ShapeKind::Line);
  // A new path object starting at (x, y), owned until put_on_page takes it.
  auto start = [&](double x, double y) -> Result<PageObjectPtr> {
    PageObjectPtr path(api.FPDFPageObj_CreateNewPath(float(x), float(y)), PageObjectDestroyer{&api});
    if (!path || !api.FPDFPath_MoveTo(path.get(), float(x), float(y)))
      return edit_failed("PDFium could not create a path");
    return path;
  };
  bool ok = true;
  PageObjectPtr path{nullptr, PageObjectDestroyer{&api}};
  // Lines use the raw endpoints rather than shape_box, so a negative w or h draws the other
  // diagonal.
  if (s.kind == ShapeKind::Line) {
    const double w = frame.width, h = frame.height;
    VELK_TRY_ASSIGN(p, start(w * s.x, h - h * s.y));
    ok = api.FPDFPath_LineTo(p.get(), float(w * (double(s.x) + s.w)), float(h - h * (double(s.y) + s.h)));
    path = std::move(p);
  } else if (s.kind == ShapeKind::Ellipse) {
    // The ellipse is inscribed in the box; it starts at the rightmost point and runs
    // counter-clockwise through top, left and bottom.
    const double cx = (b.left + b.right) / 2, cy = (b.bottom + b.top) / 2;
    const double rx = (b.right - b.left) / 2, ry = (b.top - b.bottom) / 2;
    const double kx = rx * kEllipseControl, ky = ry * kEllipseControl;
    VELK_TRY_ASSIGN(p, start(cx + rx, cy));
    // ok is chained, so no further arc is added after one fails.
    auto arc = [&](double x1, double y1, double x2, double y2, double x3, double y3) {
      ok = ok && api.FPDFPath_BezierTo(p.get(), float(x1), float(y1), float(x2), float(y2), float(x3), float(y3));
    };
    arc(cx + rx, cy + ky, cx + kx, cy + ry, cx, cy + ry);
    arc(cx - kx, cy + ry, cx - rx, cy + ky, cx - rx, cy);
    arc(cx - rx, cy - ky, cx - kx, cy - ry, cx, cy - ry);
    arc(cx + kx, cy - ry, cx + rx, cy - ky, cx + rx, cy);
    ok = ok && api.FPDFPath_Close(p.get());
    path = std::move(p);
  } else {
    // Lower-left, upper-left, upper-right, lower-right, then closed.
    VELK_TRY_ASSIGN(p, start(b.left, b.bottom));
    ok = api.FPDFPath_LineTo(p.get(), float(b.left), float(b.top)) &&
         api.FPDFPath_LineTo(p.get(), float(b.right), float(b.top)) &&
         api.FPDFPath_LineTo(p.get(), float(b.right), float(b.bottom)) && api.FPDFPath_Close(p.get());
    path = std::move(p);
  }
  if (!ok) return edit_failed("PDFium could not draw a path");
  // Outlines are always opaque; s.stroke is in shown points, which to_user (a turn plus a shift)
  // does not scale.
  if (outline && !(api.FPDFPageObj_SetStrokeColor(path.get(), color.r, color.g, color.b, 255) &&
                   api.FPDFPageObj_SetStrokeWidth(path.get(), s.stroke)))
    return edit_failed("PDFium could not set a line");
  const unsigned int alpha = s.kind == ShapeKind::Highlight ? kHighlightAlpha : 255;
  if (fill && !api.FPDFPageObj_SetFillColor(path.get(), color.r, color.g, color.b, alpha))
    return edit_failed("PDFium could not set a fill");
  // Filled shapes use the nonzero winding rule; the last argument turns stroking on or off.
  if (!api.FPDFPath_SetDrawMode(path.get(), fill ? pdfium::kFillWinding : pdfium::kFillNone, outline ? 1 : 0))
    return edit_failed("PDFium could not set how a path is drawn");
  put_on_page(canvas, frame, std::move(path));
  return {};
}

// The picture's width is a fraction of the shown width, and its height follows its pixel aspect
// ratio.
Status draw_picture(const Canvas& canvas, const PageFrame& frame, const ImageBox& box, const Picture& pic) {
  const auto& api = *canvas.api;
  const double sw = frame.width * double(box.width);
  // For a 600-wide frame, box.width 0.5 and a 400 x 200 picture: sw = 300, sh = 150.
  const double sh = sw * pic.height / std::max<double>(pic.width, 1);
  VELK_TRY_ASSIGN(obj, new_picture_object(canvas, pic));
  // The unit square is scaled first; applied in the other order, the translation would be scaled
  // too.
  transform(api, obj.get(), {sw, 0, 0, sh, 0, 0});
  // box.y marks the picture's top edge: x = 0.1, y = 0.1 on 600 x 800 puts its lower-left at (60,
  // 570).
  transform(api, obj.get(), {1, 0, 0, 1, frame.width * double(box.x), frame.height - frame.height * double(box.y) - sh});
  put_on_page(canvas, frame, std::move(obj));
  return {};
}

Status draw_text_box(const Canvas& canvas, const PageFrame& frame, const TextBox& box) {
  const auto& api = *canvas.api;
  VELK_TRY_ASSIGN(color, parse_hex_color(box.color));
  const auto lines = text_box_lines(box.text);
  for (size_t i = 0; i < lines.size(); ++i) {
    // Blank lines draw nothing but still advance i, so the lines after them keep their places.
    if (is_blank(lines[i])) continue;
    VELK_TRY_ASSIGN(obj, new_text_object(canvas, canvas.text, box.size, lines[i], Rgba{color.r, color.g, color.b, 255}));
    const double x = frame.width * double(box.x);
    const double y = frame.height - frame.height * double(box.y) - 0.8 * box.size - 1.25 * box.size * double(i);
    transform(api, obj.get(), {1, 0, 0, 1, x, y});
    put_on_page(canvas, frame, std::move(obj));
  }
  return {};
}

Status fill_in_process(const std::filesystem::path& input, const std::filesystem::path& output, const FillSpec& spec,
                       const std::filesystem::path& work, FrameWriter& frames) {
  // First the frame of every page and a full copy as PDFium holds it, which
  // the drawings are laid over.
  const auto base = work / "base.pdf";
  std::vector<PageFrame> page_frames;
  std::vector<Picture> pictures;
  std::optional<TextFont> font;
  {
    // The PDFium document lives only in this block, so it is closed before PageOverlays opens the
    // base copy and makes its own PDFium documents.
    VELK_TRY_ASSIGN(doc, PdfiumDoc::open(input));
    const auto& api = doc.api();
    const int n = doc.page_count();
    frames.page_count(n);
    uint64_t last = 0;
    for (const auto& t : spec.texts) last = std::max(last, t.page);
    for (const auto& i : spec.images) last = std::max(last, i.page);
    for (const auto& s : spec.shapes) last = std::max(last, s.page);
    // Pages count from 1, so last == n is still valid.
    if (last > uint64_t(n))
      return AppError::invalid_options(fmt::format("page {} does not exist; this PDF has {} pages", last, n));

    // Every picture is decoded before drawing starts, so a bad one fails the job before any output
    // exists; pictures[k] belongs to spec.images[k].
    for (const auto& box : spec.images) {
      auto pic = decode_picture_file(box.path);
      if (!pic) {
        // A missing file keeps its FileNotFound kind; other decode errors become UnsupportedFile,
        // naming the picture.
        if (pic.error().is(AppError::Kind::FileNotFound)) return pic.error();
        return AppError::unsupported_file(fmt::format("picture {}: {}", path_display(box.path), pic.error().detail()));
      }
      pictures.push_back(std::move(*pic));
    }
    std::vector<std::string_view> texts;
    for (const auto& t : spec.texts) texts.push_back(t.text);
    // One font is chosen from all texts together and serves every page.
    VELK_TRY_ASSIGN(chosen, text_font_for(texts));
    font = std::move(chosen);

    for (int i = 0; i < n; ++i) {
      auto page = doc.page(i);
      if (!page) return edit_failed(page.error().text());
      page_frames.push_back(page_frame(api, *page));
    }
    auto saved = doc.save_copy(base);
    if (!saved) return edit_failed(saved.error().text());
  }

  const int n = int(page_frames.size());
  VELK_TRY_ASSIGN(overlays, PageOverlays::open(base, n, std::move(font)));
  // Pages without an item are left as they are.
  std::vector<bool> drawn(size_t(n) + 1, false);
  for (const auto& t : spec.texts) drawn[t.page] = true;
  for (const auto& i : spec.images) drawn[i.page] = true;
  for (const auto& s : spec.shapes) drawn[s.page] = true;
  // begin_page accepts only ascending indices, which this loop supplies.
  for (int i = 0; i < n; ++i) {
    if (!drawn[size_t(i) + 1]) continue;
    const PageFrame& frame = page_frames[size_t(i)];
    VELK_TRY_ASSIGN(canvas, overlays.begin_page(i, frame));
    const uint64_t p = uint64_t(i) + 1;
    // Items are added in this order (shapes, then pictures, then texts), which the page's
    // generated content follows.
    for (const auto& s : spec.shapes)
      if (s.page == p) VELK_TRY(draw_shape(canvas, frame, s));
    for (size_t k = 0; k < spec.images.size(); ++k)
      if (spec.images[k].page == p) VELK_TRY(draw_picture(canvas, frame, spec.images[k], pictures[k]));
    for (const auto& t : spec.texts)
      if (t.page == p) VELK_TRY(draw_text_box(canvas, frame, t));
    VELK_TRY(overlays.end_page());
  }
  // Form values go on the fields that hold them, with appearances that show them.
  return overlays.write(output, [&](QPDF& pdf) { return qpdf_set_form_values(pdf, spec.values); });
}

}  // namespace

// "a\r\nb\n" gives "a", "b" and a final empty line; a "\r" not followed by a line feed is kept.
// The views point into text, which must outlive them.
std::vector<std::string_view> text_box_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  for (;;) {
    const size_t end = text.find('\n', start);
    std::string_view line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (end != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return lines;
}

// fill_body reads this JSON back through deserialize_pdf_options, so the key names here must match
// what it reads.
velk::Json fill_spec_json(const FillSpec& spec) {
  velk::Json texts = velk::Json::array(), images = velk::Json::array(), shapes = velk::Json::array();
  for (const auto& t : spec.texts)
    texts.push_back({{"page", t.page}, {"x", t.x}, {"y", t.y}, {"text", t.text}, {"size", t.size}, {"color", t.color}});
  for (const auto& i : spec.images)
    images.push_back({{"page", i.page}, {"x", i.x}, {"y", i.y}, {"width", i.width}, {"path", i.path}});
  for (const auto& s : spec.shapes)
    shapes.push_back({{"page", s.page}, {"kind", shape_name(s.kind)}, {"x", s.x}, {"y", s.y}, {"w", s.w},
                      {"h", s.h}, {"color", s.color}, {"filled", s.filled}, {"stroke", s.stroke}});
  return {{"values", spec.values}, {"texts", texts}, {"images", images}, {"shapes", shapes}};
}

Status fill_body(const HelperArgs& args, FrameWriter& out) {
  VELK_TRY_ASSIGN(input, args.path("input"));
  VELK_TRY_ASSIGN(output, args.path("output"));
  VELK_TRY_ASSIGN(work, args.path("work"));
  VELK_TRY_ASSIGN(text, read_whole_file(work / "spec.json"));
  // Parsed without exceptions; a parse failure yields a discarded value.
  auto spec_json = velk::Json::parse(text, nullptr, false);
  if (spec_json.is_discarded()) return damaged_answer_error();
  auto options = deserialize_pdf_options({{"op", "fill"}, {"spec", spec_json}});
  if (!options) return options.error();
  return fill_in_process(input, output, std::get<pdfop::Fill>(*options).spec, work, out);
}

Status fill_pages_task(const std::filesystem::path& input, const std::filesystem::path& output, const FillSpec& spec,
                       const std::function<bool()>& cancelled) {
  // The fill request goes in a file: thousands of field values do not fit a command line.
  VELK_TRY_ASSIGN(work, make_work_dir());
  // Invalid UTF-8 in strings is replaced on dump rather than throwing.
  VELK_TRY(write_whole_file(work / "spec.json",
                            fill_spec_json(spec).dump(-1, ' ', false, velk::Json::error_handler_t::replace)));
  // The helper reads spec.json from the work directory and also writes base.pdf there.
  WorkerTask task{"fill", {{"input", input.string()}, {"output", output.string()}, {"work", work.path().string()}}};
  for (const auto& image : spec.images) task.reads.emplace_back(image.path);
  WorkerCallbacks cb;
  cb.cancelled = cancelled;
  VELK_TRY(run_pdfium_worker(task, cb));
  return {};
}

}  // namespace velk
