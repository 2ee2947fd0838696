/*
 * Checks whether a text is fit for summarising, cuts it into chunks of paragraphs or words, wraps
 * system and user messages in the "<|im_start|>" chat layout, and cleans the model's raw reply.
 * Chunking runs through ChunkBuilder, which collects pieces with a separator and a character count
 * and pushes a trimmed chunk on each flush. Every document or earlier answer passes through
 * neutralize_chat_markers before it goes into a prompt, so only chat_prompt writes real markers.
 */
#include "engines/pdf/ai/ai_prompts.h"

#include <fmt/format.h>

#include "core/app_error.h"
#include "core/text_rules.h"

namespace velk {

namespace {
constexpr size_t kMinChars = 20;
constexpr size_t kMaxChars = 600000;
// Only shown to the user in the "too long" message; no check uses it.
constexpr int kMaxPagesShown = 300;

constexpr std::string_view kImEnd = "<|im_end|>";
constexpr std::string_view kEndOfText = "[end of text]";

// Copies the text between hits and appends `to` for each one, then resumes after the hit, so the
// inserted text is never searched again: "a<|b" with "<|" to "< |" gives "a< |b".
std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(text.size());
  for (size_t pos = 0;;) {
    const size_t hit = text.find(from, pos);
    if (hit == std::string_view::npos) {
      out.append(text.substr(pos));
      return out;
    }
    out.append(text.substr(pos, hit - pos));
    out.append(to);
    pos = hit + from.size();
  }
}

// A chunk being gathered, with its length in characters.
class ChunkBuilder {
 public:
  explicit ChunkBuilder(std::vector<std::string>& out) : out_(out) {}
  size_t length() const { return chars_; }
  void add(std::string_view piece, size_t piece_chars, std::string_view separator) {
    text_.append(piece);
    text_.append(separator);
    // The separator's bytes count as characters, which holds for the ASCII separators chunk_text
    // passes.
    chars_ += piece_chars + separator.size();
  }
  // The chunk, trimmed, when it holds anything; then start a new one.
  void flush() {
    // Trimming drops the separator that the last add left at the end.
    if (!is_blank(text_)) out_.emplace_back(trim_white(text_));
    text_.clear();
    chars_ = 0;
  }

 private:
  std::vector<std::string>& out_;
  std::string text_;
  size_t chars_ = 0;
};
}  // namespace

Status check_summary_input(std::string_view text) {
  // Only the minimum is measured after trimming; the maximum counts the whole text, white space
  // included.
  if (char_count(trim_white(text)) < kMinChars)
    return AppError::unsupported_file(
        "there is (almost) no text to work with. A scanned PDF needs Make searchable (OCR) first.");
  if (char_count(text) > kMaxChars)
    return AppError::unsupported_file(
        fmt::format("this document is too long for the on-device AI (up to about {} pages)", kMaxPagesShown));
  return {};
}

std::vector<std::string> chunk_text(std::string_view text, size_t size) {
  std::vector<std::string> chunks;
  ChunkBuilder chunk(chunks);
  for (size_t start = 0;;) {
    const size_t end = text.find("\n\n", start);
    // With no blank line left, the length is npos, so the paragraph runs to the end of the text.
    const std::string_view paragraph = text.substr(start, end == std::string_view::npos ? end : end - start);
    const size_t length = char_count(paragraph);
    // The 2 counts the "\n\n" that add appends. With size 6000, a chunk of 5000 and a paragraph of
    // 1500: 6502 > 6000, so the chunk is flushed first.
    if (size < chunk.length() + length + 2) chunk.flush();
    if (size < length) {
      // Each word also costs 1 for its space. After a flush the length is 0, so a word longer than
      // `size` still goes in and fills a chunk of its own.
      for (std::string_view word : split_words(paragraph)) {
        const size_t word_length = char_count(word);
        if (size < chunk.length() + word_length + 1) chunk.flush();
        chunk.add(word, word_length, " ");
      }
    } else {
      chunk.add(paragraph, length, "\n\n");
    }
    if (end == std::string_view::npos) break;
    // Skips the two newlines; any further newlines stay at the start of the next paragraph.
    start = end + 2;
  }
  chunk.flush();
  return chunks;
}

std::string neutralize_chat_markers(std::string_view text) { return replace_all(text, "<|", "< |"); }

std::string chat_prompt(std::string_view system, std::string_view user) {
  return fmt::format("<|im_start|>system\n{}<|im_end|>\n<|im_start|>user\n{}<|im_end|>\n<|im_start|>assistant\n", system,
                     user);
}

std::string build_summary_prompt(std::string_view chunk, bool detailed, std::optional<PartPosition> part) {
  std::string system =
      "You summarise documents accurately. Use only facts from the text. Answer in the same language as the text, in "
      "Markdown.";
  // `index` counts from 1, so the model reads "part 1 of 3" rather than "part 0".
  if (part) system += fmt::format(" This is part {} of {} of a longer document.", part->index, part->count);
  const std::string_view instruction =
      detailed ? "Write a detailed summary that follows the document's sections, with a heading per section and bullet "
                 "points for the important facts, numbers, names and dates."
               : "Write a short summary (3-5 sentences), then the key points as a bulleted list of at most 7 items.";
  const std::string user =
      fmt::format("{}\n\nText:\n\"\"\"\n{}\n\"\"\"", instruction, neutralize_chat_markers(chunk));
  return chat_prompt(system, user);
}

std::string combine_summaries(const std::vector<std::string>& summaries, bool detailed) {
  std::string joined;
  for (size_t i = 0; i < summaries.size(); ++i) {
    if (i) joined += "\n\n";
    // Parts are numbered from 1 in the order given; only the summaries are neutralised, since the
    // labels are fixed text.
    joined += fmt::format("Part {}:\n{}", i + 1, neutralize_chat_markers(summaries[i]));
  }
  const std::string_view instruction =
      detailed ? "Combine these partial summaries into one detailed, well-organised summary with headings and bullet "
                 "points. Remove repetition."
               : "Combine these partial summaries into one short summary (3-5 sentences) and at most 7 key points.";
  return chat_prompt(
      "You summarise documents accurately. Use only the facts given. Answer in Markdown, in the same language as the "
      "summaries.",
      fmt::format("{}\n\n{}", instruction, joined));
}

std::string build_translation_prompt(std::string_view chunk, std::string_view language) {
  return chat_prompt(fmt::format("You are a professional translator. Translate the user's text into {}. Keep the "
                                 "meaning, names, numbers and paragraph breaks. Reply with the translation only.",
                                 language),
                     neutralize_chat_markers(chunk));
}

LlamaAnswer clean_llama_output(std::string_view raw) {
  const std::string text = lossy_utf8(raw);
  const size_t im_end = text.find(kImEnd);
  LlamaAnswer answer;
  // An answer counts as finished when it reached its end-of-turn marker or the " [end of text]"
  // note.
  answer.finished = im_end != std::string::npos || text.find(" " + std::string(kEndOfText)) != std::string::npos;
  // When there is no marker, substr(0, npos) keeps the whole text.
  const std::string_view before = std::string_view(text).substr(0, im_end);
  answer.text = std::string(trim_white(replace_all(before, kEndOfText, "")));
  return answer;
}

}  // namespace velk
