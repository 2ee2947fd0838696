/*
 * Packs page pictures into a PowerPoint file by writing each package part as an XML string into a
 * zip archive. write_pptx writes the fixed parts (content types, package and presentation
 * relationships, one master, one blank layout, one theme), then a slide, its relationships and its
 * JPEG for every picture. slide_height_emu sizes all slides from the first picture, and
 * slide_picture_place fits each picture onto that slide. The parts find each other through
 * relationship ids: the presentation's rId1 is the master, rId2 to rId(n+1) the slides and
 * rId(n+2) the theme, while each slide's rId1 is the layout and rId2 its picture.
 */
#include "engines/pdf/convert/pptx_writer.h"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>
#include <string>

#include "engines/office/zip_writer.h"

namespace velk {

namespace {

constexpr std::string_view kXmlHead = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>";
constexpr std::string_view kRelNs = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
// Namespace prefixes shared by the presentation, master, layout and slide parts, each of which
// uses a:, r: or p: elements.
constexpr std::string_view kDecls =
    "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
    "xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\"";
// A shape tree holding only its group root, shared by the master and the blank layout, which place
// nothing of their own.
constexpr std::string_view kEmptyTree =
    "<p:cSld><p:spTree><p:nvGrpSpPr><p:cNvPr id=\"1\" name=\"\"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr>"
    "<p:grpSpPr/></p:spTree></p:cSld>";

struct Rel {
  std::string id, type, target;
};

// Each Type is the relationships namespace, a slash and the short type, so "slide" becomes
// ".../relationships/slide".
std::string relationships(const std::vector<Rel>& rels) {
  std::string out(kXmlHead);
  out += "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
  for (const auto& r : rels)
    out += fmt::format("<Relationship Id=\"{}\" Type=\"{}/{}\" Target=\"{}\"/>", r.id, kRelNs, r.type, r.target);
  out += "</Relationships>";
  return out;
}

// The per-slide overrides must name the same slide1.xml to slide{n}.xml files write_pptx adds; the
// jpeg default covers every media picture.
std::string content_types(size_t n) {
  std::string out(kXmlHead);
  out +=
      "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
      "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
      "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
      "<Default Extension=\"jpeg\" ContentType=\"image/jpeg\"/>"
      "<Override PartName=\"/ppt/presentation.xml\" "
      "ContentType=\"application/vnd.openxmlformats-officedocument.presentationml.presentation.main+xml\"/>"
      "<Override PartName=\"/ppt/slideMasters/slideMaster1.xml\" "
      "ContentType=\"application/vnd.openxmlformats-officedocument.presentationml.slideMaster+xml\"/>"
      "<Override PartName=\"/ppt/slideLayouts/slideLayout1.xml\" "
      "ContentType=\"application/vnd.openxmlformats-officedocument.presentationml.slideLayout+xml\"/>"
      "<Override PartName=\"/ppt/theme/theme1.xml\" "
      "ContentType=\"application/vnd.openxmlformats-officedocument.theme+xml\"/>";
  for (size_t k = 1; k <= n; ++k)
    out += fmt::format(
        "<Override PartName=\"/ppt/slides/slide{}.xml\" "
        "ContentType=\"application/vnd.openxmlformats-officedocument.presentationml.slide+xml\"/>",
        k);
  out += "</Types>";
  return out;
}

// Slide k gets id 255 + k and rId k + 1, leaving rId1 to the master; for n = 2 that is ids 256 and
// 257 with rId2 and rId3, matching the relationships write_pptx builds.
std::string presentation(size_t n, uint64_t cx, uint64_t cy) {
  std::string out(kXmlHead);
  out += fmt::format("<p:presentation {}><p:sldMasterIdLst><p:sldMasterId id=\"2147483648\" r:id=\"rId1\"/>"
                     "</p:sldMasterIdLst><p:sldIdLst>",
                     kDecls);
  for (size_t k = 1; k <= n; ++k) out += fmt::format("<p:sldId id=\"{}\" r:id=\"rId{}\"/>", 255 + k, k + 1);
  out += fmt::format("</p:sldIdLst><p:sldSz cx=\"{}\" cy=\"{}\"/><p:notesSz cx=\"6858000\" cy=\"9144000\"/>"
                     "</p:presentation>",
                     cx, cy);
  return out;
}

// The layout id continues after the master's id, and rId1 here is the layout in the master's
// relationships file.
std::string slide_master() {
  return fmt::format(
      "{}<p:sldMaster {}>{}<p:clrMap bg1=\"lt1\" tx1=\"dk1\" bg2=\"lt2\" tx2=\"dk2\" accent1=\"accent1\" "
      "accent2=\"accent2\" accent3=\"accent3\" accent4=\"accent4\" accent5=\"accent5\" accent6=\"accent6\" "
      "hlink=\"hlink\" folHlink=\"folHlink\"/><p:sldLayoutIdLst><p:sldLayoutId id=\"2147483649\" r:id=\"rId1\"/>"
      "</p:sldLayoutIdLst></p:sldMaster>",
      kXmlHead, kDecls, kEmptyTree);
}

std::string slide_layout() {
  return fmt::format("{}<p:sldLayout {} type=\"blank\">{}<p:clrMapOvr><a:masterClrMapping/></p:clrMapOvr></p:sldLayout>",
                     kXmlHead, kDecls, kEmptyTree);
}

// A fixed theme: each fill, line and background fill list gets three identical entries from
// `thrice`.
std::string theme() {
  static constexpr std::pair<std::string_view, std::string_view> kColours[] = {
      {"dk1", "000000"},     {"lt1", "FFFFFF"},     {"dk2", "1F2937"},     {"lt2", "F3F4F6"},
      {"accent1", "2563EB"}, {"accent2", "16A34A"}, {"accent3", "D97706"}, {"accent4", "DC2626"},
      {"accent5", "7C3AED"}, {"accent6", "0891B2"}, {"hlink", "2563EB"},   {"folHlink", "7C3AED"}};
  constexpr std::string_view fonts = "<a:latin typeface=\"Arial\"/><a:ea typeface=\"\"/><a:cs typeface=\"\"/>";
  constexpr std::string_view fill = "<a:solidFill><a:schemeClr val=\"phClr\"/></a:solidFill>";
  constexpr std::string_view line = "<a:ln w=\"9525\"><a:solidFill><a:schemeClr val=\"phClr\"/></a:solidFill></a:ln>";
  auto thrice = [](std::string_view s) { return std::string(s) + std::string(s) + std::string(s); };
  std::string out(kXmlHead);
  out += "<a:theme xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" name=\"Velk\">"
         "<a:themeElements><a:clrScheme name=\"Velk\">";
  for (const auto& [name, colour] : kColours) out += fmt::format("<a:{0}><a:srgbClr val=\"{1}\"/></a:{0}>", name, colour);
  out += "</a:clrScheme><a:fontScheme name=\"Velk\"><a:majorFont>";
  out += fonts;
  out += "</a:majorFont><a:minorFont>";
  out += fonts;
  out += "</a:minorFont></a:fontScheme><a:fmtScheme name=\"Velk\"><a:fillStyleLst>";
  out += thrice(fill);
  out += "</a:fillStyleLst><a:lnStyleLst>";
  out += thrice(line);
  out += "</a:lnStyleLst><a:effectStyleLst><a:effectStyle><a:effectLst/></a:effectStyle><a:effectStyle><a:effectLst/>"
         "</a:effectStyle><a:effectStyle><a:effectLst/></a:effectStyle></a:effectStyleLst><a:bgFillStyleLst>";
  out += thrice(fill);
  out += "</a:bgFillStyleLst></a:fmtScheme></a:themeElements></a:theme>";
  return out;
}

// The picture refers to rId2, which the slide's relationships file points at
// ../media/image{k}.jpeg; `at` gives its offset and size in EMU.
std::string slide(size_t k, const SlidePlace& at) {
  return fmt::format(
      "{}<p:sld {}><p:cSld><p:spTree><p:nvGrpSpPr><p:cNvPr id=\"1\" name=\"\"/><p:cNvGrpSpPr/><p:nvPr/>"
      "</p:nvGrpSpPr><p:grpSpPr/><p:pic><p:nvPicPr><p:cNvPr id=\"2\" name=\"Page {}\"/><p:cNvPicPr>"
      "<a:picLocks noChangeAspect=\"1\"/></p:cNvPicPr><p:nvPr/></p:nvPicPr><p:blipFill><a:blip r:embed=\"rId2\"/>"
      "<a:stretch><a:fillRect/></a:stretch></p:blipFill><p:spPr><a:xfrm><a:off x=\"{}\" y=\"{}\"/>"
      "<a:ext cx=\"{}\" cy=\"{}\"/></a:xfrm><a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></p:spPr></p:pic>"
      "</p:spTree></p:cSld><p:clrMapOvr><a:masterClrMapping/></p:clrMapOvr></p:sld>",
      kXmlHead, kDecls, k, at.x, at.y, at.cx, at.cy);
}

}  // namespace

// Height is trunc(h * 9144000 / w), clamped to 1 to 56 inches at 914400 EMU each; zero sides count
// as 1. For 1000 x 1414 pixels: 1414 * 9144000 / 1000 = 12929616 EMU.
uint64_t slide_height_emu(uint32_t width, uint32_t height) {
  const double w = std::max<uint32_t>(width, 1), h = std::max<uint32_t>(height, 1);
  const double cy = std::max(0.0, std::trunc(h * double(kSlideWidthEmu) / w));
  return uint64_t(std::clamp(cy, 914'400.0, 51'206'400.0));
}

SlidePlace slide_picture_place(uint32_t width, uint32_t height, uint64_t slide_cx, uint64_t slide_cy) {
  // Pixel sides below 2^32 and slide sides below 2^26 EMU: the products fit.
  const uint64_t w = std::max<uint32_t>(width, 1), h = std::max<uint32_t>(height, 1);
  SlidePlace at;
  // Compares w/h with slide_cx/slide_cy by cross-multiplying, without dividing: a picture at least
  // as tall, relative to its width, as the slide takes the full height. For 1000 x 1000 pixels on
  // 9144000 x 5143500 EMU, 5143500000 <= 9144000000, so cx = cy = 5143500.
  if (w * slide_cy <= h * slide_cx) {  // as tall as the slide
    at.cy = slide_cy;
    // Adding h / 2 rounds the width to the nearest EMU; the min keeps that rounding from passing
    // the slide's width.
    at.cx = std::min(slide_cx, (w * slide_cy + h / 2) / h);
  } else {  // as wide as the slide
    at.cx = slide_cx;
    at.cy = std::min(slide_cy, (h * slide_cx + w / 2) / w);
  }
  // Centres the picture; halving in integers leaves any odd EMU on the right or bottom. In the
  // example above, x = (9144000 - 5143500) / 2 = 2000250 and y = 0.
  at.x = (slide_cx - at.cx) / 2;
  at.y = (slide_cy - at.cy) / 2;
  return at;
}

// The empty check comes before ZipWriter::create, so no pictures leaves no file behind.
Status write_pptx(const std::vector<SlidePicture>& pictures, const std::filesystem::path& path) {
  if (pictures.empty()) return AppError::message("the PDF has no pages");
  const uint64_t cx = kSlideWidthEmu;
  // Every slide takes the first picture's proportions; later pictures of other shapes are fitted
  // inside it with margins.
  const uint64_t cy = slide_height_emu(pictures.front().width, pictures.front().height);
  const size_t n = pictures.size();
  VELK_TRY_ASSIGN(zip, ZipWriter::create(path, "could not write the PowerPoint file: {}"));
  VELK_TRY(zip.add_owned("[Content_Types].xml", content_types(n), false));
  VELK_TRY(zip.add_owned("_rels/.rels", relationships({{"rId1", "officeDocument", "ppt/presentation.xml"}}), false));
  VELK_TRY(zip.add_owned("ppt/presentation.xml", presentation(n, cx, cy), false));
  // The order sets the ids: master rId1, slides rId2 to rId(n+1), theme rId(n+2), as
  // presentation() expects.
  std::vector<Rel> rels{{"rId1", "slideMaster", "slideMasters/slideMaster1.xml"}};
  for (size_t k = 1; k <= n; ++k)
    rels.push_back({fmt::format("rId{}", k + 1), "slide", fmt::format("slides/slide{}.xml", k)});
  rels.push_back({fmt::format("rId{}", n + 2), "theme", "theme/theme1.xml"});
  VELK_TRY(zip.add_owned("ppt/_rels/presentation.xml.rels", relationships(rels), false));
  VELK_TRY(zip.add_owned("ppt/slideMasters/slideMaster1.xml", slide_master(), false));
  VELK_TRY(zip.add_owned("ppt/slideMasters/_rels/slideMaster1.xml.rels",
                         relationships({{"rId1", "slideLayout", "../slideLayouts/slideLayout1.xml"},
                                        {"rId2", "theme", "../theme/theme1.xml"}}),
                         false));
  VELK_TRY(zip.add_owned("ppt/slideLayouts/slideLayout1.xml", slide_layout(), false));
  VELK_TRY(zip.add_owned("ppt/slideLayouts/_rels/slideLayout1.xml.rels",
                         relationships({{"rId1", "slideMaster", "../slideMasters/slideMaster1.xml"}}), false));
  VELK_TRY(zip.add_owned("ppt/theme/theme1.xml", theme(), false));
  // Slide k uses pictures[k - 1]; its XML, relationships and image names all carry the same k.
  for (size_t k = 1; k <= n; ++k) {
    const auto& picture = pictures[k - 1];
    VELK_TRY(zip.add_owned(fmt::format("ppt/slides/slide{}.xml", k),
                           slide(k, slide_picture_place(picture.width, picture.height, cx, cy)), false));
    VELK_TRY(zip.add_owned(fmt::format("ppt/slides/_rels/slide{}.xml.rels", k),
                           relationships({{"rId1", "slideLayout", "../slideLayouts/slideLayout1.xml"},
                                          {"rId2", "image", fmt::format("../media/image{}.jpeg", k)}}),
                           false));
    // Pictures go in as they are: the archive points at the caller's bytes.
    VELK_TRY(zip.add(fmt::format("ppt/media/image{}.jpeg", k), picture.jpeg, true));
  }
  // Any failing add above returns early through VELK_TRY, so finish is reached only when every
  // part was added.
  return zip.finish();
}

}  // namespace velk
