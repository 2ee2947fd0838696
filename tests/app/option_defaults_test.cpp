// Every tool's options record: a field left out takes its documented default,
// through the same parse function the submission and the job call.
#include <gtest/gtest.h>

#include <functional>
#include <variant>
#include <vector>

#include "core/json.h"
#include "engines/capture/export_options.h"
#include "engines/docs/doc_options.h"
#include "engines/image/image_options.h"
#include "engines/pdf/options/pdf_options.h"
#include "engines/video/compress_options.h"
#include "engines/video/video_options.h"

namespace velk {
namespace {
using json = velk::Json;

// One case per default: the options text is parsed exactly as written, so it must already lack the
// key named in field, which only labels failure messages. holds receives the parsed record and
// returns true when the default is in place.
template <class T>
struct DefaultCase {
  const char* field;    // the key left out
  const char* options;  // the smallest object holding the other required keys
  std::function<bool(const T&)> holds;
};

// Runs every case through the same parse function. A failed parse stops check_defaults at once
// with the field, the input and the error text, so holds never reads a record that is not there. A
// wrong default only records a failure, and the later cases still run.
template <class T>
void check_defaults(Result<T> (*parse)(const json&), const std::vector<DefaultCase<T>>& cases) {
  for (const auto& c : cases) {
    // Each case parses its own text afresh, so no case can see another's result.
    auto r = parse(json::parse(c.options));
    ASSERT_TRUE(r.ok()) << c.field << " left out of " << c.options << ": " << r.error().text();
    EXPECT_TRUE(c.holds(*r)) << c.field << " left out of " << c.options;
  }
}

// mp4 gives only the format, so every top-level field below is absent from it. subs adds an
// autoSubtitles object with its model and mode, because its nested language and translate defaults
// exist only once that object is present.
TEST(OptionDefaults, Video) {
  constexpr const char* mp4 = R"({"format":"mp4"})";
  constexpr const char* subs = R"({"format":"mp4","autoSubtitles":{"model":"standard","mode":"file"}})";
  using V = VideoOptions;
  check_defaults<V>(parse_video_options,
                    {
                        {"resolution", mp4, [](const V& o) { return o.resolution == Resolution::Keep; }},
                        {"fps", mp4, [](const V& o) { return !o.fps; }},
                        {"quality", mp4,
                         [](const V& o) {
                           // quality is a variant. get_if yields null unless the Level alternative
                           // was chosen, so a parse that picks another alternative fails this case
                           // instead of throwing.
                           const auto* l = std::get_if<quality::Level>(&o.quality);
                           return l && l->level == QualityLevel::Medium;
                         }},
                        {"audioKbps", mp4, [](const V& o) { return o.audio_kbps == 192; }},
                        {"trim", mp4, [](const V& o) { return !o.trim.start && !o.trim.end; }},
                        {"removeAudio", mp4, [](const V& o) { return !o.remove_audio; }},
                        {"merge", mp4, [](const V& o) { return !o.merge; }},
                        {"subtitles", mp4, [](const V& o) { return !o.subtitles; }},
                        {"normalize", mp4, [](const V& o) { return !o.normalize; }},
                        {"autoSubtitles", mp4, [](const V& o) { return !o.auto_subtitles; }},
                        {"codec", mp4, [](const V& o) { return o.codec == Codec::H264; }},
                        {"autoSubtitles.language", subs,
                         [](const V& o) { return o.auto_subtitles && o.auto_subtitles->language == "auto"; }},
                        {"autoSubtitles.translate", subs,
                         [](const V& o) { return o.auto_subtitles && !o.auto_subtitles->translate; }},
                    });
}

// The target mode with 5 MB is the only key given. The audio default checked here is 128, unlike
// the 192 checked for video.
TEST(OptionDefaults, Compress) {
  constexpr const char* target = R"({"mode":{"kind":"target","mb":5}})";
  using C = CompressOptions;
  check_defaults<C>(parse_compress_options, {
                                                {"maxHeight", target, [](const C& o) { return !o.max_height; }},
                                                {"maxFps", target, [](const C& o) { return !o.max_fps; }},
                                                {"audioKbps", target, [](const C& o) { return o.audio_kbps == 128; }},
                                                {"codec", target, [](const C& o) { return o.codec == Codec::H264; }},
                                            });
}

// png alone checks the plain fields. text and picture each add one watermark of the named kind, so
// the defaults of that kind can be read from it.
TEST(OptionDefaults, Image) {
  constexpr const char* png = R"({"format":"png"})";
  constexpr const char* text = R"({"format":"png","watermark":{"kind":"text","text":"A"}})";
  constexpr const char* picture = R"({"format":"png","watermark":{"kind":"image","path":"/mark.png"}})";
  using I = ImageOptions;
  // Yields the Text alternative, or null when there is no watermark or it is the picture kind. The
  // cases below test it for null before reading a field, so a wrong kind fails instead of
  // dereferencing null.
  const auto text_mark = [](const I& o) { return o.watermark ? std::get_if<watermark::Text>(&*o.watermark) : nullptr; };
  const auto picture_mark = [](const I& o) {
    return o.watermark ? std::get_if<watermark::Image>(&*o.watermark) : nullptr;
  };
  check_defaults<I>(
      parse_image_options,
      {
          {"quality", png, [](const I& o) { return o.quality == 85; }},
          {"resize", png, [](const I& o) { return std::holds_alternative<resize::None>(o.resize); }},
          {"background", png, [](const I& o) { return o.background == "#ffffff"; }},
          {"pdfMode", png, [](const I& o) { return o.pdf_mode == PdfMode::PerImage; }},
          {"autoOrient", png, [](const I& o) { return o.auto_orient; }},
          {"keepMetadata", png, [](const I& o) { return !o.keep_metadata; }},
          {"watermark", png, [](const I& o) { return !o.watermark; }},
          {"rename", png, [](const I& o) { return !o.rename; }},
          {"crop", png, [](const I& o) { return !o.crop; }},
          {"rotate", png, [](const I& o) { return o.rotate == 0; }},
          {"flipH", png, [](const I& o) { return !o.flip_h; }},
          {"flipV", png, [](const I& o) { return !o.flip_v; }},
          {"blurFaces", png, [](const I& o) { return !o.blur_faces; }},
          {"upscale", png, [](const I& o) { return !o.upscale; }},
          {"removeBackground", png, [](const I& o) { return !o.remove_background; }},
          {"watermark.size", text, [&](const I& o) { return text_mark(o) && text_mark(o)->size == 4; }},
          {"watermark.opacity", text, [&](const I& o) { return text_mark(o) && text_mark(o)->opacity == 0.6f; }},
          {"watermark.position", text,
           [&](const I& o) { return text_mark(o) && text_mark(o)->position == WatermarkPosition::BottomRight; }},
          {"watermark.color", text, [&](const I& o) { return text_mark(o) && text_mark(o)->color == "#ffffff"; }},
          {"watermark.size (picture)", picture, [&](const I& o) { return picture_mark(o) && picture_mark(o)->size == 20; }},
          {"watermark.opacity (picture)", picture,
           [&](const I& o) { return picture_mark(o) && picture_mark(o)->opacity == 0.6f; }},
          {"watermark.position (picture)", picture,
           [&](const I& o) { return picture_mark(o) && picture_mark(o)->position == WatermarkPosition::BottomRight; }},
      });
}

// Only libreofficePath is checked; the pdf format supplies the one other key the parse needs.
TEST(OptionDefaults, Documents) {
  using D = DocOptions;
  check_defaults<D>(parse_doc_options,
                    {{"libreofficePath", R"({"format":"pdf"})", [](const D& o) { return !o.libreoffice_path; }}});
}

// Here the parse function is validate_export_options. One segment from 0 to 5 covers the
// per-segment defaults, and cards adds an intro with only its text, so its seconds must come out
// as 3.0.
TEST(OptionDefaults, Recording) {
  constexpr const char* one = R"({"segments":[{"start":0,"end":5}]})";
  constexpr const char* cards = R"({"segments":[{"start":0,"end":5}],"intro":{"text":"Hi"}})";
  using E = ExportOptions;
  check_defaults<E>(validate_export_options,
                    {
                        {"quality", one, [](const E& o) { return o.quality == QualityLevel::Medium; }},
                        {"intro", one, [](const E& o) { return !o.intro; }},
                        {"outro", one, [](const E& o) { return !o.outro; }},
                        {"segments.speed", one, [](const E& o) { return o.segments.at(0).speed == 1.0; }},
                        {"segments.muted", one, [](const E& o) { return !o.segments.at(0).muted; }},
                        {"intro.seconds", cards, [](const E& o) { return o.intro && o.intro->seconds == 3.0; }},
                    });
}

// Each case picks one operation by op and gives only the keys that operation needs, so the rest
// decode to their defaults.
TEST(OptionDefaults, Pdf) {
  using P = PdfOptions;
  // op takes an explicit template argument, so it is called as op.operator()<T>(o, check). It
  // returns false when o holds a different operation, and otherwise the result of check on that
  // operation.
  const auto op = []<class T>(const P& o, auto check) {
    const auto* v = std::get_if<T>(&o);
    return v && check(*v);
  };
  using namespace pdfop;
  // Decoding only: the signature's picture need not exist for its defaults.
  check_defaults<P>(
      deserialize_pdf_options,
      {
          {"compress.dpi", R"({"op":"compress","level":"low"})",
           [&](const P& o) { return op.operator()<Compress>(o, [](const Compress& c) { return !c.dpi; }); }},
          {"pages.rotate", R"({"op":"pages","pages":[{"page":3}]})",
           [&](const P& o) {
             // The whole entry is compared with PageEdit{3, 0}, so the given page must survive as
             // 3 and the omitted field must decode as 0.
             return op.operator()<Pages>(o, [](const Pages& p) { return p.pages.at(0) == PageEdit{3, 0}; });
           }},
          {"toOffice.format, libreofficePath", R"({"op":"toOffice"})",
           [&](const P& o) {
             return op.operator()<ToOffice>(
                 o, [](const ToOffice& t) { return t.format == DocFormat::Docx && !t.libreoffice_path; });
           }},
          {"toSheet.format", R"({"op":"toSheet"})",
           [&](const P& o) {
             return op.operator()<ToSheet>(o, [](const ToSheet& t) { return t.format == DocFormat::Xlsx; });
           }},
          {"summarize.length", R"({"op":"summarize"})",
           [&](const P& o) {
             return op.operator()<Summarize>(o,
                                             [](const Summarize& s) { return s.length == SummaryLength::Short; });
           }},
          {"ocr.alsoText", R"({"op":"ocr","languages":["amh"]})",
           [&](const P& o) { return op.operator()<Ocr>(o, [](const Ocr& c) { return !c.also_text; }); }},
          {"stamp.pageNumbers.*", R"({"op":"stamp","spec":{"pageNumbers":{}}})",
           [&](const P& o) {
             // An empty pageNumbers object must decode with every page-number default. The header,
             // footer, watermark and signature must stay absent, since only pageNumbers was given.
             return op.operator()<Stamp>(o, [](const Stamp& s) {
               const auto& n = s.spec.page_numbers;
               return n && n->position == StampPosition::BottomCenter && n->format == "{n}" && n->start == 1 &&
                      !n->skip_first && !s.spec.header && !s.spec.footer && !s.spec.watermark && !s.spec.signature;
             });
           }},
          {"stamp.watermark.opacity", R"({"op":"stamp","spec":{"watermark":{"text":"A"}}})",
           [&](const P& o) {
             // A stamp watermark defaults to an opacity of 0.15, not the 0.6 of an image
             // watermark.
             return op.operator()<Stamp>(
                 o, [](const Stamp& s) { return s.spec.watermark && s.spec.watermark->opacity == 0.15f; });
           }},
          {"stamp.signature.page, width", R"({"op":"stamp","spec":{"signature":{"image":"/s.png","x":1,"y":2}}})",
           [&](const P& o) {
             // The signature gives its image and position only, so page 0 and width 0.25 come from
             // the defaults.
             return op.operator()<Stamp>(o, [](const Stamp& s) {
               return s.spec.signature && s.spec.signature->page == 0 && s.spec.signature->width == 0.25f;
             });
           }},
          {"fill.*", R"({"op":"fill","spec":{}})",
           [&](const P& o) {
             // An empty spec decodes to four empty lists and not to an error.
             return op.operator()<Fill>(o, [](const Fill& f) {
               return f.spec.values.empty() && f.spec.texts.empty() && f.spec.images.empty() && f.spec.shapes.empty();
             });
           }},
          {"fill.texts.size, color", R"({"op":"fill","spec":{"texts":[{"page":1,"x":0,"y":0,"text":"A"}]}})",
           [&](const P& o) {
             return op.operator()<Fill>(o, [](const Fill& f) {
               // The size check comes first, and && stops there, so texts[0] is read only when
               // exactly one text was decoded.
               return f.spec.texts.size() == 1 && f.spec.texts[0].size == 12 && f.spec.texts[0].color == "#000000";
             });
           }},
          {"fill.shapes.color, filled, stroke",
           R"({"op":"fill","spec":{"shapes":[{"page":1,"kind":"rect","x":0,"y":0,"w":1,"h":1}]}})",
           [&](const P& o) {
             return op.operator()<Fill>(o, [](const Fill& f) {
               // The shape gives neither color, filled nor stroke, so all three come from the
               // defaults: red outline colour, not filled, stroke 2.
               return f.spec.shapes.size() == 1 && f.spec.shapes[0].color == "#dc2626" && !f.spec.shapes[0].filled &&
                      f.spec.shapes[0].stroke == 2;
             });
           }},
      });
}

}  // namespace
}  // namespace velk
