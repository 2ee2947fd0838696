#pragma once
// Small PDFs written by the tests themselves, and helpers to look at results.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/test_support.h"

namespace velk::test {

// A PDF of `objects` (object i+1 each) with a cross-reference table, its
// trailer's /Root being `root` as written (a reference or a dictionary).
inline void write_pdf_objects(const std::filesystem::path& path, const std::vector<std::string>& objects,
                              const std::string& root = "1 0 R") {
  std::string out = "%PDF-1.4\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const size_t xref = out.size();
  out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t off : offsets) {
    char line[32];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", off);
    out += line;
  }
  out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + (root.empty() ? "" : " /Root " + root) +
         " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  write_file(path, out);
}

// A PDF of `pages` pages, each showing its number; with `jpeg`, every page
// also shows that JPEG picture (width x height pixels, RGB).
inline void make_pdf(const std::filesystem::path& path, int pages, const std::string& jpeg = {}, int width = 0,
                     int height = 0) {
  std::vector<std::string> objects;  // object i+1
  std::string kids;
  const int first_page = 4;
  for (int p = 0; p < pages; ++p) kids += std::to_string(first_page + 2 * p) + " 0 R ";
  objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
  objects.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>");
  objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  const int image_obj = first_page + 2 * pages;
  for (int p = 0; p < pages; ++p) {
    std::string resources = "/Font << /F1 3 0 R >>";
    std::string content = "BT /F1 24 Tf 72 720 Td (Page " + std::to_string(p + 1) + ") Tj ET";
    if (!jpeg.empty()) {
      resources += " /XObject << /Im1 " + std::to_string(image_obj) + " 0 R >>";
      content = "q 500 0 0 375 50 300 cm /Im1 Do Q " + content;
    }
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << " + resources +
                      " >> /Contents " + std::to_string(first_page + 2 * p + 1) + " 0 R >>");
    objects.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
  }
  if (!jpeg.empty()) {
    objects.push_back("<< /Type /XObject /Subtype /Image /Width " + std::to_string(width) + " /Height " +
                      std::to_string(height) + " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode /Length " +
                      std::to_string(jpeg.size()) + " >>\nstream\n" + jpeg + "\nendstream");
  }
  write_pdf_objects(path, objects);
}

// A readable PDF whose trailer claims too few objects: qpdf repairs it on
// the fly and warns (exit status 3 without its quiet arguments).
inline void make_pdf_with_wrong_size(const std::filesystem::path& path, int pages) {
  make_pdf(path, pages);
  std::string bytes = read_file(path);
  const size_t at = bytes.rfind("/Size ");
  const size_t end = bytes.find(' ', at + 6);
  bytes.replace(at, end - at, "/Size 3");
  write_file(path, bytes);
}

// Pages of a PDF as qpdf counts them; -1 when qpdf cannot read it.
inline int page_count(const std::filesystem::path& pdf, const std::string& password = {}) {
  std::string cmd = "qpdf --show-npages ";
  if (!password.empty()) cmd += shell_quote("--password=" + password) + " ";
  auto r = run_shell(cmd + shell_quote(pdf.string()));
  if (r.exit_code != 0) return -1;
  return std::atoi(r.out.c_str());
}

// Entries named "velk-work-*" in a folder.
inline int work_dirs_in(const std::filesystem::path& dir) {
  int n = 0;
  if (!std::filesystem::exists(dir)) return 0;
  for (auto& e : std::filesystem::directory_iterator(dir))
    if (e.path().filename().string().rfind("velk-work-", 0) == 0) ++n;
  return n;
}

// Hidden ".part" files in a folder.
inline int part_files_in(const std::filesystem::path& dir) {
  int n = 0;
  if (!std::filesystem::exists(dir)) return 0;
  for (auto& e : std::filesystem::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    if (name.size() > 5 && name.compare(name.size() - 5, 5, ".part") == 0) ++n;
  }
  return n;
}

// A bookmark as qpdf's JSON view shows it: depth, title and page (from 1; 0
// for none).
struct Mark {
  int depth;
  std::string title;
  int page;
  bool operator==(const Mark&) const = default;
};
inline std::ostream& operator<<(std::ostream& o, const Mark& m) {
  return o << "{" << m.depth << ", " << m.title << ", " << m.page << "}";
}

// The bookmarks of a PDF, depth first; with `dests`, each one's destination.
inline std::vector<Mark> bookmarks(const std::filesystem::path& pdf, std::vector<nlohmann::json>* dests = nullptr) {
  auto r = run_shell("qpdf --json --json-key=outlines " + shell_quote(pdf.string()));
  EXPECT_EQ(r.exit_code, 0) << r.err;
  std::vector<Mark> out;
  const auto walk = [&](const auto& self, const nlohmann::json& items, int depth) -> void {
    for (const auto& item : items) {
      const auto& page = item.at("destpageposfrom1");
      out.push_back({depth, item.at("title").get<std::string>(), page.is_number() ? page.get<int>() : 0});
      if (dests) dests->push_back(item.at("dest"));
      self(self, item.at("kids"), depth + 1);
    }
  };
  walk(walk, nlohmann::json::parse(r.out).at("outlines"), 0);
  return out;
}

}  // namespace velk::test
