#include "engines/pdf/ai_operations.h"

#include <algorithm>
#include <cctype>

#include "core/file_utils.h"
#include "core/work_dir.h"
#include "engines/pdf/ai/ai_prompts.h"
#include "engines/pdf/ai/llama_runner.h"
#include "engines/pdf/page/page_text.h"
#include "core/text_rules.h"
#include "models/models.h"

namespace velk {
namespace fs = std::filesystem;

namespace {
// One byte more than 600000 characters can take: a longer file is surely too
// long, and is not read whole to find that out.
constexpr size_t kTextFileBytes = 2'400'001;

constexpr size_t kSummaryChunk = 6000;
constexpr size_t kCombineGroup = 8;
constexpr unsigned kPartialLimit = 350;
constexpr unsigned kCombineLimit = 400;
constexpr unsigned kShortLimit = 400;
constexpr unsigned kDetailedLimit = 900;

constexpr size_t kTranslationChunk = 2500;
// A translation cut off at its limit is done again in halves, down to this size.
constexpr size_t kSmallestTranslationPiece = 625;
constexpr unsigned kTranslationLimit = 2000;

constexpr double kTextRead = 0.05;

std::string join(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += separator;
    out += parts[i];
  }
  return out;
}

// The llama runs of one flow: the installed model, the private work folder
// that holds the prompt file, and the job's stop token. The folder goes when
// the session does, at every end of the flow.
class ModelSession {
 public:
  static Result<ModelSession> open(const PdfRun& run) {
    VELK_TRY_ASSIGN(model, require_model(ModelId::Assistant));
    VELK_TRY_ASSIGN(work, make_work_dir());
    return ModelSession(std::move(model), std::move(work), run);
  }
  Result<LlamaAnswer> ask(const std::string& prompt, unsigned answer_limit) const {
    return run_llama(model_, prompt, answer_limit, work_.path(), run_.stop);
  }
  const PdfRun& run() const { return run_; }
  // The flow's own share of the job after the text was read (0..1).
  void report(double x) const {
    if (run_.progress) run_.progress(kTextRead + (1 - kTextRead) * x);
  }

 private:
  ModelSession(fs::path model, WorkDir work, const PdfRun& run)
      : model_(std::move(model)), work_(std::move(work)), run_(run) {}
  fs::path model_;
  WorkDir work_;
  const PdfRun& run_;
};

Result<std::string> summarize_text(const std::string& text, bool detailed, const ModelSession& session) {
  const unsigned final_limit = detailed ? kDetailedLimit : kShortLimit;
  const auto chunks = chunk_text(text, kSummaryChunk);
  if (chunks.size() == 1) {
    VELK_TRY_ASSIGN(answer, session.ask(build_summary_prompt(chunks.front(), detailed, std::nullopt), final_limit));
    return std::move(answer.text);
  }
  std::vector<std::string> summaries;
  for (size_t i = 0; i < chunks.size(); ++i) {
    VELK_TRY(session.run().check_cancel());
    VELK_TRY_ASSIGN(answer,
                    session.ask(build_summary_prompt(chunks[i], false, PartPosition{i + 1, chunks.size()}), kPartialLimit));
    summaries.push_back(std::move(answer.text));
    session.report(double(i + 1) / double(chunks.size() + 1));
  }
  // Groups of summaries are combined until they fit one prompt. One summary
  // left is never combined again: that could go on for ever.
  while (summaries.size() > 1 && char_count(join(summaries, "\n\n")) > kSummaryChunk) {
    std::vector<std::string> combined;
    for (size_t start = 0; start < summaries.size(); start += kCombineGroup) {
      const std::vector<std::string> group(summaries.begin() + long(start),
                                           summaries.begin() + long(std::min(start + kCombineGroup, summaries.size())));
      VELK_TRY_ASSIGN(answer, session.ask(combine_summaries(group, false), kCombineLimit));
      combined.push_back(std::move(answer.text));
    }
    summaries = std::move(combined);
  }
  VELK_TRY_ASSIGN(answer, session.ask(combine_summaries(summaries, detailed), final_limit));
  return std::move(answer.text);
}

AppError unfinished_translation() { return AppError::message("The AI engine could not finish the translation"); }

// One chunk's translation. An answer cut off at its token limit lacks the end
// of the chunk: the chunk is translated again as pieces of half its size.
Result<std::string> translate_piece(const std::string& piece, size_t size, const std::string& language,
                                    const ModelSession& session) {
  VELK_TRY_ASSIGN(answer, session.ask(build_translation_prompt(piece, language), kTranslationLimit));
  if (is_blank(answer.text)) return unfinished_translation();
  if (answer.finished) return std::move(answer.text);
  if (size <= kSmallestTranslationPiece) return unfinished_translation();
  std::vector<std::string> parts;
  for (const auto& half : chunk_text(piece, size / 2)) {
    VELK_TRY(session.run().check_cancel());
    VELK_TRY_ASSIGN(part, translate_piece(half, size / 2, language, session));
    parts.push_back(std::move(part));
  }
  return join(parts, "\n\n");
}
}  // namespace

Result<std::string> document_text(const fs::path& input, std::stop_token stop) {
  std::string ext = input.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  if (ext == ".txt" || ext == ".md") {
    VELK_TRY_ASSIGN(bytes, read_file_head(input, kTextFileBytes));
    return lossy_utf8(bytes);
  }
  VELK_TRY_ASSIGN(pages, relay_progress<std::vector<std::string>>(
                             [input, stop](const ProgressFn&) { return page_texts(input, stop); }, {}, 1.0, stop));
  return join(pages, "\n\n");
}

Result<fs::path> write_text_output(const fs::path& dir, const OutputStem& name, const std::string& ext,
                                   std::string_view text) {
  TempFile temp = temp_output_path(dir, name);
  VELK_TRY(write_whole_file(temp.path(), text));
  return move_to_unique_output(std::move(temp), dir, name, ext);
}

Result<JobOutputs> run_summarize(const PdfRun& run, const pdfop::Summarize& op) {
  VELK_TRY_ASSIGN(text, document_text(run.first(), run.stop));
  if (run.progress) run.progress(kTextRead);
  VELK_TRY(check_summary_input(text));
  std::string summary;
  {
    VELK_TRY_ASSIGN(session, ModelSession::open(run));
    VELK_TRY_ASSIGN(answer, summarize_text(text, op.length == SummaryLength::Detailed, session));
    summary = std::move(answer);
  }
  if (is_blank(summary)) return AppError::message("The AI engine gave no answer");
  VELK_TRY_ASSIGN(out, write_text_output(run.output_dir, OutputStem{run.stem, " (summary)"}, "md", summary));
  return JobOutputs{out};
}

Result<JobOutputs> run_translate(const PdfRun& run, const pdfop::Translate& op) {
  VELK_TRY_ASSIGN(text, document_text(run.first(), run.stop));
  if (run.progress) run.progress(kTextRead);
  VELK_TRY(check_summary_input(text));
  if (!is_translate_language(op.to)) return AppError::invalid_options("choose a language from the list");
  std::vector<std::string> translations;
  {
    VELK_TRY_ASSIGN(session, ModelSession::open(run));
    const auto chunks = chunk_text(text, kTranslationChunk);
    for (size_t i = 0; i < chunks.size(); ++i) {
      VELK_TRY(run.check_cancel());
      VELK_TRY_ASSIGN(translation, translate_piece(chunks[i], kTranslationChunk, op.to, session));
      translations.push_back(std::move(translation));
      session.report(double(i + 1) / double(chunks.size()));
    }
  }
  VELK_TRY_ASSIGN(out, write_text_output(run.output_dir, OutputStem{run.stem, " (" + op.to + ")"}, "txt",
                                         join(translations, "\n\n")));
  return JobOutputs{out};
}

}  // namespace velk
