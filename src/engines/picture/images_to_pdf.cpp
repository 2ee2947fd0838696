/*
 * Builds a PDF 1.4 file in one string from JPEG pages. jpeg_page flattens a picture onto a
 * background and encodes it, and images_to_pdf writes the objects. Each write numbers its object
 * offsets.size() + 1 and records its byte offset for the cross-reference table. The write order
 * therefore fixes every reference: objects 1 and 2 are the catalog and page tree, and page p uses
 * 3 + 3p, its image 4 + 3p and its content 5 + 3p.
 */
#include "engines/picture/images_to_pdf.h"

#include <fmt/format.h>

#include <initializer_list>

#include "engines/picture/image_encode.h"
#include "engines/picture/picture_convert.h"

namespace velk {

namespace {
// An object whose body is the parts one after the other (the JPEG bytes are
// appended once, straight into the file).
void write_object_parts(std::vector<size_t>& offsets, std::string& out, std::initializer_list<std::string_view> body) {
  // The offset is taken before the "N 0 obj" line, which is the byte the cross-reference entry
  // must point at.
  offsets.push_back(out.size());
  out += fmt::format("{} 0 obj\n", offsets.size());
  for (auto part : body) out += part;
  out += "\nendobj\n";
}
}  // namespace

Result<JpegPage> jpeg_page(const Picture& picture, int quality, RgbColor background,
                           std::optional<PixelDensity> density) {
  const Picture rgb = flatten_alpha(picture, background);
  VELK_TRY_ASSIGN(jpeg, encode_jpeg(rgb, quality));
  return JpegPage{std::move(jpeg), rgb.width, rgb.height, density.value_or(kDefaultDensity)};
}

void write_pdf_object(std::vector<size_t>& offsets, std::string& out, std::string_view body) {
  write_object_parts(offsets, out, {body});
}

std::string images_to_pdf(const std::vector<JpegPage>& pages) {
  size_t total = 1024;
  for (const auto& p : pages) total += p.jpeg.size() + 512;
  std::string out;
  out.reserve(total);
  out += "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
  std::vector<size_t> offsets;
  write_pdf_object(offsets, out, "<< /Type /Catalog /Pages 2 0 R >>");
  std::string kids;
  // Two pages give "3 0 R 6 0 R".
  for (size_t p = 0; p < pages.size(); ++p) kids += fmt::format("{}{} 0 R", p ? " " : "", 3 + 3 * p);
  write_pdf_object(offsets, out, fmt::format("<< /Type /Pages /Kids [{}] /Count {} >>", kids, pages.size()));
  for (size_t p = 0; p < pages.size(); ++p) {
    const auto& page = pages[p];
    // Points: 72 to the inch.
    const double w = page.width * 72.0 / page.density.x, h = page.height * 72.0 / page.density.y;
    write_pdf_object(offsets, out,
                     fmt::format("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 {:.2f} {:.2f}] /Resources << /XObject "
                                 "<< /Im0 {} 0 R >> >> /Contents {} 0 R >>",
                                 w, h, 4 + 3 * p, 5 + 3 * p));
    const std::string dict = fmt::format(
        "<< /Type /XObject /Subtype /Image /Width {} /Height {} /ColorSpace /DeviceRGB /BitsPerComponent 8 "
        "/Filter /DCTDecode /Length {} >>\nstream\n",
        page.width, page.height, page.jpeg.size());
    write_object_parts(offsets, out, {dict, page.jpeg, "\nendstream"});
    // The cm matrix stretches the image's unit square to the full page size.
    const std::string draw = fmt::format("q {:.2f} 0 0 {:.2f} 0 0 cm /Im0 Do Q", w, h);
    write_pdf_object(offsets, out, fmt::format("<< /Length {} >>\nstream\n{}\nendstream", draw.size(), draw));
  }
  const size_t xref = out.size();
  // Entry 0 is the required free head, so the count is one more than the number of objects.
  out += fmt::format("xref\n0 {}\n0000000000 65535 f \n", offsets.size() + 1);
  // Each entry is exactly 20 bytes: a ten-digit offset, the generation, "n" and a space plus
  // newline.
  for (size_t off : offsets) out += fmt::format("{:010} 00000 n \n", off);
  out += fmt::format("trailer\n<< /Size {} /Root 1 0 R >>\nstartxref\n{}\n%%EOF\n", offsets.size() + 1, xref);
  return out;
}

}  // namespace velk
