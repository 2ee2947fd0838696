// Engine children run within a memory and a file size limit, and a run that
// ends on one of them is answered in plain words. Node stands for the
// engines written in it (pandoc, typst, llama, whisper): it runs real
// allocations under a small limit.
#include "core/engine_limits.h"

#include <gtest/gtest.h>

#include "core/sidecar.h"
#include "support/test_support.h"

namespace velk {
namespace {
namespace fs = std::filesystem;

constexpr uint64_t kMiB = uint64_t(1) << 20;

Result<ProcessOutput> run_limited(std::vector<std::string> args, ChildLimits limits) {
  const auto program = args.front() == "node" ? find_on_path("node") : std::optional<fs::path>("/bin/sh");
  if (!program) return AppError::message("node is not on PATH");
  args.erase(args.begin());
  ProcessCommand cmd{*program, std::move(args), {}, {}};
  cmd.limits = limits;
  VELK_TRY_ASSIGN(ran, run_process(cmd));
  return std::move(ran.second);
}

TEST(EngineLimits, ARunEndedByALimitSaysWhichInPlainWords) {
  test::TempDir dir;
  const std::string big = (dir.path() / "big").string();
  const ChildLimits memory{256 * kMiB, 0};
  const ChildLimits file{0, kMiB};
  const std::string memory_text = "the file needs more memory than 256 MB allows";
  struct Case {
    std::vector<std::string> args;
    ChildLimits limits;
    std::optional<std::string> message;  // nothing: an ordinary end
  };
  const std::vector<Case> cases = {
      // Killed on writing past the file limit.
      {{"sh", "-c", "head -c 3000000 /dev/zero > \"$0\"", big}, file, "the output of this file grew past 1 MB and was stopped"},
      // V8's buffers and WebAssembly memory are refused past the limit.
      {{"node", "-e", "new ArrayBuffer(512 * 2 ** 20)"}, memory, memory_text},
      {{"node", "-e", "new WebAssembly.Memory({initial: 1, maximum: 65536}).grow(8192)"}, memory, memory_text},
      // Within the limit the same engines work.
      {{"node", "-e", "new Uint8Array(64 * 2 ** 20).fill(1)"}, memory, std::nullopt},
      {{"sh", "-c", "head -c 500000 /dev/zero > \"$0.small\"", big}, file, std::nullopt},
      // Failures of other kinds keep their own text.
      {{"sh", "-c", "echo 'cannot open display' >&2; exit 3"}, ChildLimits{256 * kMiB, kMiB}, std::nullopt},
  };
  for (const auto& c : cases) {
    auto out = run_limited(c.args, c.limits);
    ASSERT_TRUE(out.ok()) << c.args.back() << ": " << out.error().text();
    const auto failure = limit_failure(c.limits, *out);
    if (c.message) {
      ASSERT_TRUE(failure.has_value()) << c.args.back() << " ended " << out->exit_code << ": " << out->err;
      EXPECT_EQ(failure->text(), *c.message) << c.args.back();
    } else {
      EXPECT_FALSE(failure.has_value()) << c.args.back() << ": " << failure->text();
    }
  }
  // What was written stopped at the limit.
  EXPECT_LE(fs::file_size(big), kMiB);
}

TEST(EngineLimits, OutputLimitFollowsTheInputAndSizesReadAsWords) {
  test::TempDir dir;
  const fs::path small = dir.path() / "small.docx", large = dir.path() / "large.docx";
  test::write_file(small, "x");
  test::write_file(large, "");
  fs::resize_file(large, 16 * kMiB);  // sparse: no disk used
  EXPECT_EQ(converter_limits(small).file_bytes, kMinOutputLimit);
  EXPECT_EQ(converter_limits(large).file_bytes, 16 * kMiB * kOutputPerInput);
  EXPECT_EQ(converter_limits(dir.path() / "missing").file_bytes, kMinOutputLimit);
  EXPECT_EQ(converter_limits(small).data_bytes, kEngineMemoryLimit);
  for (const auto& [bytes, words] : std::vector<std::pair<uint64_t, std::string>>{
           {kEngineMemoryLimit, "1.5 GB"}, {2048 * kMiB, "2 GB"}, {512 * kMiB, "512 MB"}, {kMiB, "1 MB"}})
    EXPECT_EQ(size_words(bytes), words);
}

}  // namespace
}  // namespace velk
