#pragma once
// A tiny language model for the AI tests, written as a GGUF file: llama
// architecture, one block with zero attention and feed-forward weights, so
// the next token depends only on the current one through the output matrix.
// Its 384-wide embeddings are one-hot over a 356-token SPM vocabulary (5
// special tokens with the chat markers, the 256 byte tokens, the 95 printable
// ASCII characters). The output matrix chains "after a line feed write O, then
// K, then <|im_end|>": every chat prompt (which ends "assistant\n") gets the
// answer "OK". The looping variant writes a line feed after K and never ends.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace velk::test {

enum class TinyModel { Answers, Loops };

inline void write_tiny_gguf(const std::filesystem::path& path, TinyModel kind = TinyModel::Answers) {
  constexpr uint64_t kEmbd = 384, kFf = 32, kAlign = 32;
  std::vector<std::string> tokens = {"<unk>", "<s>", "</s>", "<|im_start|>", "<|im_end|>"};
  std::vector<int32_t> types = {2, 3, 3, 3, 3};  // unknown, control
  for (int b = 0; b < 256; ++b) {
    char name[8];
    std::snprintf(name, sizeof name, "<0x%02X>", b);
    tokens.push_back(name);
    types.push_back(6);  // byte
  }
  const auto first_char = tokens.size();
  for (int c = 0x20; c < 0x7f; ++c) {
    tokens.push_back(c == ' ' ? "\xe2\x96\x81" : std::string(1, char(c)));
    types.push_back(1);  // normal
  }
  const uint64_t vocab = tokens.size();  // 356
  const auto ch = [&](char c) { return uint64_t(first_char + uint64_t(c - 0x20)); };
  const uint64_t lf = 5 + '\n', im_end = 4;

  std::string out;
  auto u32 = [&](uint32_t v) { out.append(reinterpret_cast<const char*>(&v), 4); };
  auto u64 = [&](uint64_t v) { out.append(reinterpret_cast<const char*>(&v), 8); };
  auto str = [&](const std::string& s) { u64(s.size()); out += s; };
  auto kv_str = [&](const std::string& k, const std::string& v) { str(k); u32(8); str(v); };
  auto kv_u32 = [&](const std::string& k, uint32_t v) { str(k); u32(4); u32(v); };
  auto kv_f32 = [&](const std::string& k, float v) { str(k); u32(6); out.append(reinterpret_cast<const char*>(&v), 4); };
  auto kv_bool = [&](const std::string& k, bool v) { str(k); u32(7); out += char(v ? 1 : 0); };

  struct Tensor { std::string name; std::vector<uint64_t> dims; std::vector<float> data; };
  std::vector<Tensor> t;
  auto zeros = [](uint64_t n) { return std::vector<float>(n, 0.0f); };
  auto ones = [](uint64_t n) { return std::vector<float>(n, 1.0f); };
  std::vector<float> embd = zeros(kEmbd * vocab), output = zeros(kEmbd * vocab);
  for (uint64_t i = 0; i < vocab; ++i) embd[i * kEmbd + i] = 1.0f;
  // Row r of the output matrix scores token r; column c reads the current token c.
  auto chain = [&](uint64_t from, uint64_t to) { output[to * kEmbd + from] = 1.0f; };
  chain(lf, ch('O'));
  chain(ch('O'), ch('K'));
  chain(ch('K'), kind == TinyModel::Loops ? lf : im_end);
  t.push_back({"token_embd.weight", {kEmbd, vocab}, embd});
  t.push_back({"output_norm.weight", {kEmbd}, ones(kEmbd)});
  t.push_back({"output.weight", {kEmbd, vocab}, output});
  t.push_back({"blk.0.attn_norm.weight", {kEmbd}, ones(kEmbd)});
  for (const char* w : {"attn_q", "attn_k", "attn_v", "attn_output"})
    t.push_back({std::string("blk.0.") + w + ".weight", {kEmbd, kEmbd}, zeros(kEmbd * kEmbd)});
  t.push_back({"blk.0.ffn_norm.weight", {kEmbd}, ones(kEmbd)});
  t.push_back({"blk.0.ffn_gate.weight", {kEmbd, kFf}, zeros(kEmbd * kFf)});
  t.push_back({"blk.0.ffn_up.weight", {kEmbd, kFf}, zeros(kEmbd * kFf)});
  t.push_back({"blk.0.ffn_down.weight", {kFf, kEmbd}, zeros(kEmbd * kFf)});

  out += "GGUF";
  u32(3);
  u64(t.size());
  u64(20);  // metadata entries below
  kv_str("general.architecture", "llama");
  kv_str("general.name", "velk tiny test model");
  kv_u32("llama.context_length", 8192);
  kv_u32("llama.embedding_length", kEmbd);
  kv_u32("llama.block_count", 1);
  kv_u32("llama.feed_forward_length", kFf);
  kv_u32("llama.attention.head_count", 6);
  kv_u32("llama.attention.head_count_kv", 6);
  kv_u32("llama.rope.dimension_count", 64);
  kv_f32("llama.attention.layer_norm_rms_epsilon", 1e-5f);
  kv_str("tokenizer.ggml.model", "llama");
  str("tokenizer.ggml.tokens"); u32(9); u32(8); u64(vocab);
  for (const auto& s : tokens) str(s);
  str("tokenizer.ggml.scores"); u32(9); u32(6); u64(vocab);
  for (uint64_t i = 0; i < vocab; ++i) { float s = -float(i); out.append(reinterpret_cast<const char*>(&s), 4); }
  str("tokenizer.ggml.token_type"); u32(9); u32(5); u64(vocab);
  for (int32_t ty : types) out.append(reinterpret_cast<const char*>(&ty), 4);
  kv_u32("tokenizer.ggml.bos_token_id", 1);
  kv_u32("tokenizer.ggml.eos_token_id", uint32_t(im_end));
  kv_u32("tokenizer.ggml.unknown_token_id", 0);
  kv_bool("tokenizer.ggml.add_bos_token", false);
  kv_bool("tokenizer.ggml.add_eos_token", false);
  kv_bool("tokenizer.ggml.add_space_prefix", false);
  uint64_t offset = 0;
  for (const auto& x : t) {
    str(x.name);
    u32(uint32_t(x.dims.size()));
    for (auto d : x.dims) u64(d);
    u32(0);  // F32
    u64(offset);
    offset += (x.data.size() * 4 + kAlign - 1) / kAlign * kAlign;
  }
  out.resize((out.size() + kAlign - 1) / kAlign * kAlign, '\0');
  for (const auto& x : t) {
    out.append(reinterpret_cast<const char*>(x.data.data()), x.data.size() * 4);
    out.resize((out.size() + kAlign - 1) / kAlign * kAlign, '\0');
  }
  std::ofstream(path, std::ios::binary).write(out.data(), std::streamsize(out.size()));
}

}  // namespace velk::test
