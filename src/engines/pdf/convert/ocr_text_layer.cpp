#include "engines/pdf/convert/ocr_text_layer.h"

#include <fmt/format.h>

#include <cmath>
#include <fstream>
#include <set>
#include <string>
#include <utility>

#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include "core/file_utils.h"
#include "core/text_rules.h"
#include "engines/pdf/convert/ocr_letters.h"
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
  WordFitter(std::set<std::string> fonts, std::vector<OcrWord> words)
      : fonts_(std::move(fonts)), words_(std::move(words)) {}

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
      if (operands_.size() == 2 && operands_[1].isNumber()) state_.size = operands_[1].getNumericValue();
    } else if (op == "Tm" && operands_.size() == 6 && operands_[0].isNumber() && operands_[1].isNumber()) {
      state_.along = {operands_[0].getNumericValue(), operands_[1].getNumericValue()};
    } else if (op == "q") {
      saved_.push_back(state_);
    } else if (op == "Q" && !saved_.empty()) {
      state_ = saved_.back();
      saved_.pop_back();
    } else if (op == "TJ" || op == "Tj" || op == "'" || op == "\"") {
      double scale = state_.wanted;
      if (state_.glyphless) {
        if (draw_letters(op)) {
          changed_ = true;
          operands_.clear();
          return;
        }
        scale *= word_stretch(op);
      }
      set_scale(scale);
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

  void set_scale(double scale) {
    if (scale == state_.written) return;
    out_ += number_text(scale) + " Tz\n";
    state_.written = scale;
  }

  // Draws the word of the run in `operands_` letter by letter, each letter
  // as wide as the picture shows it (its own horizontal scaling), then the
  // space after it, when the next recognised word is this one. The run's
  // length is the width Tesseract gave the word's box.
  bool draw_letters(const std::string& op) {
    if (words_.empty() || op != "TJ" || operands_.size() != 1 || !operands_[0].isArray() ||
        operands_[0].getArrayNItems() != 1 || !operands_[0].getArrayItem(0).isString())
      return false;
    const std::string codes = operands_[0].getArrayItem(0).getStringValue();
    if (codes.size() < 2 || codes.size() % 2 != 0) return false;
    std::u16string units;
    for (size_t i = 0; i + 1 < codes.size(); i += 2) units += char16_t(uint8_t(codes[i]) << 8 | uint8_t(codes[i + 1]));
    const bool space = units.back() == u' ';
    if (space) units.pop_back();
    if (units.empty()) return false;
    std::string text;
    for (size_t i = 0; i < units.size(); ++i) {
      char32_t c = units[i];
      if (c >= 0xD800 && c < 0xDC00 && i + 1 < units.size()) c = 0x10000 + ((c - 0xD800) << 10) + (units[++i] - 0xDC00);
      append_utf8(text, c);
    }
    // Tesseract may leave a word out of one output and not the other: the
    // next few are looked at.
    const OcrWord* word = nullptr;
    for (size_t k = next_word_; k < words_.size() && k < next_word_ + 4; ++k)
      if (words_[k].text == text) {
        word = &words_[k];
        next_word_ = k + 1;
        break;
      }
    if (!word || word->boxes.empty()) return false;
    size_t total = 0;
    for (size_t u : word->units) total += u;
    if (total != units.size() || state_.size <= 0) return false;
    // Along the baseline (the text matrix's first row, the picture's rows
    // running down): where the word's box and each letter's box begin.
    double ux = state_.along.first, uy = -state_.along.second;
    const double norm = std::hypot(ux, uy);
    if (norm == 0) return false;
    ux /= norm, uy /= norm;
    // Only text read across the picture, left to right (upright or askew):
    // the letters' boxes of a page read turned are not where its ink is.
    if (ux < 0.9) return false;
    const auto from = [&](const PixelBox& b) {
      return std::min({b.x0 * ux + b.y0 * uy, b.x1 * ux + b.y0 * uy, b.x0 * ux + b.y1 * uy, b.x1 * ux + b.y1 * uy});
    };
    const auto to = [&](const PixelBox& b) {
      return std::max({b.x0 * ux + b.y0 * uy, b.x1 * ux + b.y0 * uy, b.x0 * ux + b.y1 * uy, b.x1 * ux + b.y1 * uy});
    };
    const double start = from(word->box), span = to(word->box) - start;
    if (span <= 0) return false;
    size_t code_points = 0;
    for (size_t i = 0; i < units.size(); ++i) code_points += (units[i] & 0xFC00) == 0xDC00 ? 0 : 1;
    const double length = double(code_points + (space ? 1 : 0)) * 0.5 * state_.size * state_.wanted / 100;
    // The letters may begin before or end after the box Tesseract gave the
    // word (and the text layer's run): they go where the ink is.
    const size_t n = word->boxes.size();
    std::vector<double> advance(n);
    const double lead = (from(word->boxes[0]) - start) / span * length;
    for (size_t i = 0; i < n; ++i) {
      const double begin = (from(word->boxes[i]) - start) / span;
      const double end = (i + 1 < n ? from(word->boxes[i + 1]) - start : to(word->boxes[i]) - start) / span;
      advance[i] = (end - begin) * length;
      if (advance[i] <= 0 || word->units[i] == 0) return false;
    }
    if (std::abs(lead) > 0.005 * length) {
      // Moved along the line, in thousandths of the font size at the scaling in force.
      out_ += fmt::format("[{}] TJ\n", number_text(-lead / (state_.size * state_.written / 100) * 1000));
    }
    size_t at = 0;
    for (size_t i = 0; i < n; ++i) {
      set_scale(advance[i] / (double(word->units[i]) * 0.5 * state_.size) * 100);
      out_ += "[<";
      for (size_t k = 0; k < word->units[i]; ++k, ++at) out_ += fmt::format("{:04X}", unsigned(units[at]));
      out_ += ">] TJ\n";
    }
    // The space after the word, as wide as a letter on average, beyond it.
    if (space) {
      set_scale(state_.wanted * double(code_points + 1) / double(units.size()));
      out_ += "[<0020>] TJ\n";
    }
    return true;
  }

  struct State {
    double wanted = 100, written = 100;
    double size = 0;                      // the font size
    std::pair<double, double> along{1, 0};  // the text matrix's first row
    bool glyphless = false;
  };
  std::set<std::string> fonts_;
  std::vector<OcrWord> words_;
  size_t next_word_ = 0;
  std::vector<QPDFObjectHandle> operands_;
  State state_;
  std::vector<State> saved_;
  std::string out_;
  bool unreadable_ = false, changed_ = false;
};

}  // namespace

void fit_ocr_words(QPDF& pdf, const std::vector<OcrWord>& words) {
  for (QPDFObjectHandle page_object : pdf.getAllPages()) {
    QPDFPageObjectHelper page(page_object);
    auto fonts = glyphless_fonts(page);
    if (fonts.empty()) continue;
    WordFitter fitter(std::move(fonts), words);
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
  VELK_TRY_ASSIGN(letter_files, args.paths("letters"));
  const std::set<fs::path> letters_given(letter_files.begin(), letter_files.end());
  for (const auto& part : parts) {
    std::shared_ptr<Buffer> written;
    VELK_TRY(qpdf_guarded([&] {
      QPDF pdf;
      qpdf_open_quietly(pdf, part);
      // The letters found on the page's picture, when there are any.
      fs::path letters = part;
      letters.replace_extension(".letters");
      std::vector<OcrWord> words;
      if (letters_given.count(letters))
        if (auto text = read_whole_file(letters)) words = parse_letters_file(*text);
      fit_ocr_words(pdf, words);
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
  // The letters files the pages have (ocr_letters.h).
  std::vector<fs::path> letters;
  for (fs::path part : page_pdfs)
    if (part.replace_extension(".letters"); fs::is_regular_file(part)) letters.push_back(part);
  auto args = path_list_args("part", page_pdfs);
  for (auto& a : path_list_args("letters", letters)) args.push_back(std::move(a));
  WorkerTask task{"ocr_text_layer", std::move(args)};
  // Its time grows with the document the person gave, never with the pages
  // Tesseract wrote.
  task.limit = qpdf_time_limit_from(source);
  VELK_TRY(run_qpdf_helper(std::move(task), [stop] { return stop.stop_requested(); }));
  return {};
}

}  // namespace velk
