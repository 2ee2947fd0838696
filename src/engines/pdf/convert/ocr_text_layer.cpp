#include "engines/pdf/convert/ocr_text_layer.h"

#include <fmt/format.h>

#include <fstream>
#include <set>
#include <string>
#include <utility>

#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include "engines/pdf/helper/pdfium_helper_tasks.h"
#include "engines/pdf/helper/pdfium_worker.h"
#include "engines/pdf/qpdf/qpdf_library.h"

namespace velk {
namespace fs = std::filesystem;

namespace {

// Tesseract's own font for the text layer: every glyph 500 units wide, none drawn.
constexpr const char* kGlyphLessFont = "/GlyphLessFont";

std::string number_text(double v) {
  std::string s = fmt::format("{:.4f}", v);
  while (s.back() == '0') s.pop_back();
  if (s.back() == '.') s.pop_back();
  return s;
}

// The page's font resource names that stand for the glyph-less font.
std::set<std::string> glyphless_fonts(QPDFPageObjectHelper& page) {
  std::set<std::string> names;
  QPDFObjectHandle fonts = page.getAttribute("/Resources", false);
  if (!fonts.isDictionary()) return names;
  fonts = fonts.getKey("/Font");
  if (!fonts.isDictionary()) return names;
  for (auto [name, font] : fonts.ditems()) {
    if (!font.isDictionary()) continue;
    QPDFObjectHandle base = font.getKey("/BaseFont");
    if (base.isName() && base.getName() == kGlyphLessFont) names.insert(name);
  }
  return names;
}

// Re-writes a page's content, each operator as it was, with the horizontal
// scaling of glyph-less runs ending in a space set so the letters before the
// space fill the width Tesseract gave the run.
class WordFitter : public QPDFObjectHandle::ParserCallbacks {
 public:
  explicit WordFitter(std::set<std::string> fonts) : fonts_(std::move(fonts)) {}

  void handleObject(QPDFObjectHandle obj) override {
    if (!obj.isOperator()) {
      if (obj.isInlineImage()) unreadable_ = true;
      operands_.push_back(obj);
      return;
    }
    const std::string op = obj.getOperatorValue();
    if (op == "BI" || op == "ID" || op == "EI") unreadable_ = true;
    if (op == "Tz") {
      // Set where the next run is drawn, once its width is known.
      if (operands_.size() == 1 && operands_[0].isNumber()) {
        state_.wanted = operands_[0].getNumericValue();
        operands_.clear();
        return;
      }
      unreadable_ = true;
    } else if (op == "Tf" && !operands_.empty() && operands_[0].isName()) {
      state_.glyphless = fonts_.count(operands_[0].getName()) > 0;
    } else if (op == "q") {
      saved_.push_back(state_);
    } else if (op == "Q" && !saved_.empty()) {
      state_ = saved_.back();
      saved_.pop_back();
    } else if (op == "TJ" || op == "Tj" || op == "'" || op == "\"") {
      double scale = state_.wanted;
      if (state_.glyphless) scale *= word_stretch(op);
      if (scale != state_.written) {
        out_ += number_text(scale) + " Tz\n";
        state_.written = scale;
      }
    }
    for (auto& o : operands_) out_ += o.unparse() + " ";
    operands_.clear();
    out_ += op + "\n";
  }
  void handleEOF() override {
    if (!operands_.empty()) unreadable_ = true;
  }

  bool changed() const { return !unreadable_ && changed_; }
  const std::string& content() const { return out_; }

 private:
  // How much wider the letters of a run are drawn: Tesseract sized the run
  // so its code points, the space after the word among them, fill the word;
  // the letters alone now do. 1 for a run with no space at its end.
  double word_stretch(const std::string& op) {
    if (op != "TJ" || operands_.size() != 1 || !operands_[0].isArray()) return 1;
    std::string codes;
    for (auto item : operands_[0].aitems()) {
      if (item.isString()) {
        if (!codes.empty()) return 1;  // Tesseract writes one string a word
        codes = item.getStringValue();
      }
    }
    const size_t units = codes.size() / 2;
    if (codes.size() % 2 != 0 || units < 2 || codes[codes.size() - 2] != '\0' || codes.back() != ' ') return 1;
    size_t code_points = units;
    for (size_t i = 0; i + 1 < codes.size(); i += 2)
      if ((uint8_t(codes[i]) & 0xFC) == 0xD8) --code_points;  // a high surrogate: one code point with the next
    changed_ = true;
    return double(code_points) / double(units - 1);
  }

  struct State {
    double wanted = 100, written = 100;
    bool glyphless = false;
  };
  std::set<std::string> fonts_;
  std::vector<QPDFObjectHandle> operands_;
  State state_;
  std::vector<State> saved_;
  std::string out_;
  bool unreadable_ = false, changed_ = false;
};

}  // namespace

void fit_ocr_words(QPDF& pdf) {
  for (QPDFObjectHandle page_object : pdf.getAllPages()) {
    QPDFPageObjectHelper page(page_object);
    auto fonts = glyphless_fonts(page);
    if (fonts.empty()) continue;
    WordFitter fitter(std::move(fonts));
    try {
      page.parseContents(&fitter);
    } catch (const std::exception&) {
      continue;  // kept as Tesseract wrote it
    }
    if (!fitter.changed()) continue;
    page_object.replaceKey("/Contents", QPDFObjectHandle::newStream(&pdf, fitter.content()));
  }
}

Status ocr_text_layer_body(const HelperArgs& args, FrameWriter& out) {
  VELK_TRY_ASSIGN(parts, args.paths("part"));
  for (const auto& part : parts) {
    std::shared_ptr<Buffer> written;
    VELK_TRY(qpdf_guarded([&] {
      QPDF pdf;
      qpdf_open_quietly(pdf, part);
      fit_ocr_words(pdf);
      QPDFWriter writer(pdf);
      writer.setOutputMemory();
      writer.write();
      written = writer.getBufferSharedPointer();
    }));
    std::ofstream file(part, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(written->getBuffer()), std::streamsize(written->getSize()));
    if (!file.flush()) return AppError::message(fmt::format("could not write {}", part.filename().string()));
  }
  out.answer("{}");
  return {};
}

Status fit_ocr_text_layers(const std::vector<fs::path>& page_pdfs, const fs::path& source, std::stop_token stop) {
  if (page_pdfs.empty()) return {};
  WorkerTask task{"ocr_text_layer", path_list_args("part", page_pdfs)};
  // Its time grows with the document the person gave, never with the pages
  // Tesseract wrote.
  task.limit = qpdf_time_limit_from(source);
  VELK_TRY(run_qpdf_helper(std::move(task), [stop] { return stop.stop_requested(); }));
  return {};
}

}  // namespace velk
