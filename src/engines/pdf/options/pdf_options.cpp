// How the "pdf" job's options are read from JSON.
#include "engines/pdf/options/pdf_options.h"

#include "core/json.h"
#include "jobs/options_decoder.h"

namespace velk {

// Types declared in velk are described here, found through their tag.
inline const auto& describe(opts::Tag<PdfCompressLevel>) {
  // Each describe builds its descriptor once, as a function-local static set up on first call, and
  // returns it by reference. Here the JSON strings "high", "medium" and "low" map onto the three
  // compress levels.
  static const auto d = opts::enumeration<PdfCompressLevel>(
      {{"high", PdfCompressLevel::High}, {"medium", PdfCompressLevel::Medium}, {"low", PdfCompressLevel::Low}});
  return d;
}
inline const auto& describe(opts::Tag<PageImageFormat>) {
  // Page images are written as "png" or "jpg"; no other spelling appears in this table.
  static const auto d = opts::enumeration<PageImageFormat>({{"png", PageImageFormat::Png}, {"jpg", PageImageFormat::Jpg}});
  return d;
}
inline const auto& describe(opts::Tag<OcrLanguage>) {
  // OCR languages take the three-letter codes listed, "eng" and "amh".
  static const auto d = opts::enumeration<OcrLanguage>({{"eng", OcrLanguage::Eng}, {"amh", OcrLanguage::Amh}});
  return d;
}
inline const auto& describe(opts::Tag<SummaryLength>) {
  // The summary length chooses between "short" and "detailed".
  static const auto d =
      opts::enumeration<SummaryLength>({{"short", SummaryLength::Short}, {"detailed", SummaryLength::Detailed}});
  return d;
}
inline const auto& describe(opts::Tag<StampPosition>) {
  // The six stamp positions use camelCase JSON strings, three along the top and three along the
  // bottom.
  static const auto d = opts::enumeration<StampPosition>(
      {{"topLeft", StampPosition::TopLeft}, {"topCenter", StampPosition::TopCenter},
       {"topRight", StampPosition::TopRight}, {"bottomLeft", StampPosition::BottomLeft},
       {"bottomCenter", StampPosition::BottomCenter}, {"bottomRight", StampPosition::BottomRight}});
  return d;
}
inline const auto& describe(opts::Tag<ShapeKind>) {
  // A shape takes one of four kinds, and each JSON string is the lowercase name of its kind.
  static const auto d = opts::enumeration<ShapeKind>({{"rect", ShapeKind::Rect}, {"ellipse", ShapeKind::Ellipse},
                                                      {"line", ShapeKind::Line}, {"highlight", ShapeKind::Highlight}});
  return d;
}
inline const auto& describe(opts::Tag<SplitEveryN>) {
  // The record name "EveryN" matches the second string given to its opts::alt in the SplitMode
  // table below, just as "Ranges" does.
  static const auto d = opts::record<SplitEveryN>("EveryN", opts::field("n", &SplitEveryN::n));
  return d;
}
inline const auto& describe(opts::Tag<SplitRanges>) {
  // ranges holds the typed text, which parse_page_ranges later splits at commas and checks against
  // the page count.
  static const auto d = opts::record<SplitRanges>("Ranges", opts::field("ranges", &SplitRanges::ranges));
  return d;
}
inline const auto& describe(opts::Tag<SplitMode>) {
  // The "kind" key chooses the split mode: "every", "everyN" or "ranges".
  static const auto d = opts::tagged<SplitMode>("SplitMode", "kind", opts::alt<SplitEvery>("every", "Every"),
                                                opts::alt<SplitEveryN>("everyN", "EveryN"),
                                                opts::alt<SplitRanges>("ranges", "Ranges"));
  return d;
}
inline const auto& describe(opts::Tag<PageEdit>) {
  // A page edit must name its page; rotate carries opts::with_default and page does not.
  static const auto d = opts::record<PageEdit>("PageEdit", opts::field("page", &PageEdit::page),
                                               opts::field("rotate", &PageEdit::rotate, opts::with_default));
  return d;
}
inline const auto& describe(opts::Tag<PageNumbers>) {
  // JSON keys are camelCase while the members are snake_case, as with "skipFirst" for skip_first.
  // All four fields carry opts::with_default.
  static const auto d = opts::record<PageNumbers>(
      "PageNumbers", opts::field("position", &PageNumbers::position, opts::with_default),
      opts::field("format", &PageNumbers::format, opts::with_default),
      opts::field("start", &PageNumbers::start, opts::with_default),
      opts::field("skipFirst", &PageNumbers::skip_first, opts::with_default));
  return d;
}
inline const auto& describe(opts::Tag<TextWatermark>) {
  // A text watermark requires its text; opacity carries opts::with_default.
  static const auto d = opts::record<TextWatermark>("TextWatermark", opts::field("text", &TextWatermark::text),
                                                    opts::field("opacity", &TextWatermark::opacity, opts::with_default));
  return d;
}
inline const auto& describe(opts::Tag<Signature>) {
  // A signature's image, x and y have no with_default mark; page and width do.
  static const auto d = opts::record<Signature>(
      "Signature", opts::field("image", &Signature::image), opts::field("page", &Signature::page, opts::with_default),
      opts::field("x", &Signature::x), opts::field("y", &Signature::y),
      opts::field("width", &Signature::width, opts::with_default));
  return d;
}
inline const auto& describe(opts::Tag<StampSpec>) {
  // A stamp spec groups page numbers, header, footer, watermark and signature, each under its own
  // key, and none carries with_default.
  static const auto d = opts::record<StampSpec>(
      "StampSpec", opts::field("pageNumbers", &StampSpec::page_numbers), opts::field("header", &StampSpec::header),
      opts::field("footer", &StampSpec::footer), opts::field("watermark", &StampSpec::watermark),
      opts::field("signature", &StampSpec::signature));
  return d;
}
inline const auto& describe(opts::Tag<TextBox>) {
  // A text box's size and color carry with_default; its page, position and text do not.
  static const auto d = opts::record<TextBox>(
      "TextBox", opts::field("page", &TextBox::page), opts::field("x", &TextBox::x), opts::field("y", &TextBox::y),
      opts::field("text", &TextBox::text), opts::field("size", &TextBox::size, opts::with_default),
      opts::field("color", &TextBox::color, opts::with_default));
  return d;
}
inline const auto& describe(opts::Tag<ImageBox>) {
  // No image box field carries with_default, path included.
  static const auto d = opts::record<ImageBox>(
      "ImageBox", opts::field("page", &ImageBox::page), opts::field("x", &ImageBox::x),
      opts::field("y", &ImageBox::y), opts::field("width", &ImageBox::width), opts::field("path", &ImageBox::path));
  return d;
}
inline const auto& describe(opts::Tag<ShapeBox>) {
  // Of a shape box's fields, color, filled and stroke carry with_default; kind is decoded through
  // the ShapeKind table above.
  static const auto d = opts::record<ShapeBox>(
      "ShapeBox", opts::field("page", &ShapeBox::page), opts::field("kind", &ShapeBox::kind),
      opts::field("x", &ShapeBox::x), opts::field("y", &ShapeBox::y), opts::field("w", &ShapeBox::w),
      opts::field("h", &ShapeBox::h), opts::field("color", &ShapeBox::color, opts::with_default),
      opts::field("filled", &ShapeBox::filled, opts::with_default),
      opts::field("stroke", &ShapeBox::stroke, opts::with_default));
  return d;
}
inline const auto& describe(opts::Tag<FillSpec>) {
  // Each of the fill spec's four lists carries with_default.
  static const auto d = opts::record<FillSpec>(
      "FillSpec", opts::field("values", &FillSpec::values, opts::with_default),
      opts::field("texts", &FillSpec::texts, opts::with_default),
      opts::field("images", &FillSpec::images, opts::with_default),
      opts::field("shapes", &FillSpec::shapes, opts::with_default));
  return d;
}

namespace pdfop {
// The operation records are described inside namespace pdfop so that argument-dependent lookup on
// opts::Tag<T> finds them in T's own namespace.
inline const auto& describe(opts::Tag<Split>) {
  static const auto d = opts::record<Split>("Split", opts::field("mode", &Split::mode));
  return d;
}
inline const auto& describe(opts::Tag<Compress>) {
  // Compress takes a level, read through the compress-level table, together with a dpi.
  static const auto d = opts::record<Compress>("Compress", opts::field("level", &Compress::level),
                                               opts::field("dpi", &Compress::dpi));
  return d;
}
inline const auto& describe(opts::Tag<Pages>) {
  static const auto d = opts::record<Pages>("Pages", opts::field("pages", &Pages::pages));
  return d;
}
inline const auto& describe(opts::Tag<ToImages>) {
  // ToImages pairs a page image format with a dpi.
  static const auto d = opts::record<ToImages>("ToImages", opts::field("format", &ToImages::format),
                                               opts::field("dpi", &ToImages::dpi));
  return d;
}
inline const auto& describe(opts::Tag<Protect>) {
  // Protect reads a single password field, and so does Unlock below.
  static const auto d = opts::record<Protect>("Protect", opts::field("password", &Protect::password));
  return d;
}
inline const auto& describe(opts::Tag<Unlock>) {
  static const auto d = opts::record<Unlock>("Unlock", opts::field("password", &Unlock::password));
  return d;
}
inline const auto& describe(opts::Tag<Fill>) {
  static const auto d = opts::record<Fill>("Fill", opts::field("spec", &Fill::spec));
  return d;
}
inline const auto& describe(opts::Tag<Stamp>) {
  static const auto d = opts::record<Stamp>("Stamp", opts::field("spec", &Stamp::spec));
  return d;
}
inline const auto& describe(opts::Tag<ToOffice>) {
  // The JSON key libreofficePath fills libreoffice_path; format carries with_default.
  static const auto d =
      opts::record<ToOffice>("ToOffice", opts::field("format", &ToOffice::format, opts::with_default),
                             opts::field("libreofficePath", &ToOffice::libreoffice_path));
  return d;
}
inline const auto& describe(opts::Tag<Redact>) {
  static const auto d = opts::record<Redact>("Redact", opts::field("terms", &Redact::terms));
  return d;
}
inline const auto& describe(opts::Tag<Crop>) {
  static const auto d = opts::record<Crop>("Crop", opts::field("margins", &Crop::margins));
  return d;
}
inline const auto& describe(opts::Tag<ToSheet>) {
  static const auto d = opts::record<ToSheet>("ToSheet", opts::field("format", &ToSheet::format, opts::with_default));
  return d;
}
inline const auto& describe(opts::Tag<Summarize>) {
  static const auto d =
      opts::record<Summarize>("Summarize", opts::field("length", &Summarize::length, opts::with_default));
  return d;
}
inline const auto& describe(opts::Tag<Translate>) {
  static const auto d = opts::record<Translate>("Translate", opts::field("to", &Translate::to));
  return d;
}
inline const auto& describe(opts::Tag<Scan>) {
  static const auto d = opts::record<Scan>("Scan", opts::field("languages", &Scan::languages));
  return d;
}
inline const auto& describe(opts::Tag<Ocr>) {
  static const auto d = opts::record<Ocr>("Ocr", opts::field("languages", &Ocr::languages),
                                          opts::field("alsoText", &Ocr::also_text, opts::with_default));
  return d;
}
inline const auto& describe(opts::Tag<PdfOptions>) {
  // The "op" key chooses which operation the options hold. Each alt pairs the JSON value with the
  // name given to that operation's record.
  static const auto d = opts::tagged<PdfOptions>(
      "PdfOptions", "op", opts::alt<Merge>("merge", "Merge"), opts::alt<Split>("split", "Split"),
      opts::alt<Compress>("compress", "Compress"), opts::alt<Pages>("pages", "Pages"),
      opts::alt<ToImages>("toImages", "ToImages"), opts::alt<FromImages>("fromImages", "FromImages"),
      opts::alt<Protect>("protect", "Protect"), opts::alt<Unlock>("unlock", "Unlock"), opts::alt<Fill>("fill", "Fill"),
      opts::alt<Stamp>("stamp", "Stamp"), opts::alt<ToOffice>("toOffice", "ToOffice"),
      opts::alt<Redact>("redact", "Redact"), opts::alt<Repair>("repair", "Repair"), opts::alt<Crop>("crop", "Crop"),
      opts::alt<ToSheet>("toSheet", "ToSheet"), opts::alt<Summarize>("summarize", "Summarize"),
      opts::alt<Translate>("translate", "Translate"), opts::alt<ToPdfa>("toPdfa", "ToPdfa"),
      opts::alt<ToSlides>("toSlides", "ToSlides"), opts::alt<Compare>("compare", "Compare"),
      opts::alt<Scan>("scan", "Scan"), opts::alt<Ocr>("ocr", "Ocr"));
  return d;
}
}  // namespace pdfop

// Decoding starts from the PdfOptions descriptor and reaches each nested descriptor through the
// types it names.
Result<PdfOptions> deserialize_pdf_options(const velk::Json& v) { return opts::decode_value<PdfOptions>(v); }

// The schema is built from the PdfOptions type through the opts library, just as decoding is.
Result<velk::Json> pdf_options_schema() { return opts::schema_document<PdfOptions>(); }

bool pdf_takes_all_inputs(const PdfOptions& o) {
  // Merge, FromImages, Compare and Scan answer true; every other operation falls to the default
  // and answers false.
  switch (pdf_operation(o)) {
    case PdfOperation::Merge:
    case PdfOperation::FromImages:
    case PdfOperation::Compare:
    case PdfOperation::Scan: return true;
    default: return false;
  }
}

}  // namespace velk
