#pragma once
// The texts of the on-device AI: the input check, how a document is cut into
// chunks, every prompt in the model's chat layout, and how an answer is
// cleaned. Pure text work, no engine.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace velk {

// Under 20 characters once trimmed: "(almost) no text"; over 600000 in all:
// "too long". Both UnsupportedFile.
Status check_summary_input(std::string_view text);

// Paragraphs (split at blank lines) gathered into chunks of about `size`
// characters; a paragraph longer than that is cut between words. Chunks are
// trimmed and never blank; a single word longer than `size` is a chunk alone.
std::vector<std::string> chunk_text(std::string_view text, size_t size);

// Text from the document or from earlier answers may hold the chat markers;
// "<|" becomes "< |" so that the layout's own markers are the only ones.
std::string neutralize_chat_markers(std::string_view text);

// The chat layout with its system and user messages, taken as they are.
std::string chat_prompt(std::string_view system, std::string_view user);

struct PartPosition {
  size_t index = 0;  // from 1
  size_t count = 0;
};
std::string build_summary_prompt(std::string_view chunk, bool detailed, std::optional<PartPosition> part);
std::string combine_summaries(const std::vector<std::string>& summaries, bool detailed);
std::string build_translation_prompt(std::string_view chunk, std::string_view language);

// What the model said: the text before its first end-of-turn marker, without
// the "[end of text]" notes, trimmed. `finished` is false when the answer
// stopped at its token limit (no end marker at all): it is then incomplete.
struct LlamaAnswer {
  std::string text;
  bool finished = false;
};
LlamaAnswer clean_llama_output(std::string_view raw);

}  // namespace velk
