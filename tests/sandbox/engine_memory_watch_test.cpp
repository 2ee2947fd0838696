// Engines of one job that share a memory limit: past it together, the one
// holding the most is stopped and told apart from one that passed the limit
// alone, and the others go on. Node stands for the engines, with real
// allocations under a small limit.
#include "sandbox/engine_memory_watch.h"

#include <gtest/gtest.h>

#include <future>

#include "sandbox/child_process.h"
#include "support/test_support.h"

namespace velk {
namespace {
namespace fs = std::filesystem;

constexpr uint64_t kMiB = uint64_t(1) << 20;

// Runs Node on `script` (`folder` as process.argv[1], then `extra`) within
// the limit it shares.
std::future<Result<std::pair<RunEnd, ProcessOutput>>> run_node(const std::string& script, const fs::path& folder,
                                                                 const SharedEngineMemory& shared,
                                                                 const std::string& extra = "") {
  const auto node = find_on_path("node");
  std::vector<std::string> args = {"-e", script, folder.string()};
  if (!extra.empty()) args.push_back(extra);
  ProcessCommand cmd = test::NotAnEngine::command(node.value_or("node"), std::move(args), ChildLimits{shared.bytes(), 0});
  cmd.confine = Confinement{}.write(folder);
  cmd.shared_memory = &shared;
  return std::async(std::launch::async, [cmd = std::move(cmd)] {
    RunLimits bound;  // only so that a watch that fails to act ends the test
    bound.timeout = test::kHangLimit;
    return run_process(cmd, bound);
  });
}

// Holds 64 MB, says so with a file, and ends once a file tells it to.
const std::string kSmall =
    "const fs = require('fs'); const held = new Uint8Array(64 * 2 ** 20).fill(1);"
    "fs.writeFileSync(process.argv[1] + '/holding', '');"
    "setInterval(() => { if (fs.existsSync(process.argv[1] + '/end')) process.exit(held[0] - 1); }, 20)";
// Grows by 8 MB steps to 512 MB and keeps it; with "wait", only once the
// other holds its share.
const std::string kGrowing =
    "const fs = require('fs'); const held = []; const wait = process.argv[2] === 'wait';"
    "const t = setInterval(() => {"
    "  if (wait && !fs.existsSync(process.argv[1] + '/holding')) return;"
    "  if (held.length < 64) held.push(new Uint8Array(8 * 2 ** 20).fill(1));"
    "}, 10)";

TEST(EngineMemoryWatch, EnginesSharingALimitStayWithinItTogether) {
  if (!find_on_path("node")) GTEST_SKIP() << "node is not on PATH";
  test::TempDir dir;
  const SharedEngineMemory shared(256 * kMiB);

  // Beside one holding its share, the growing one passes the shared limit
  // first and alone is stopped: it might have fitted alone.
  auto small = run_node(kSmall, dir.path(), shared);
  auto growing = run_node(kGrowing, dir.path(), shared, "wait");
  auto grown = growing.get();
  ASSERT_TRUE(grown) << grown.error().text();
  EXPECT_TRUE(grown->second.over_memory_limit);
  EXPECT_TRUE(grown->second.over_shared_memory);
  test::write_file(dir / "end", "");
  auto held = small.get();
  ASSERT_TRUE(held) << held.error().text();
  EXPECT_EQ(held->second.exit_code, 0) << held->second.err;
  EXPECT_FALSE(held->second.over_memory_limit);

  // Alone, passing the same limit is its own.
  auto alone = run_node(kGrowing, dir.path(), shared).get();
  ASSERT_TRUE(alone) << alone.error().text();
  EXPECT_TRUE(alone->second.over_memory_limit);
  EXPECT_FALSE(alone->second.over_shared_memory);
}

}  // namespace
}  // namespace velk
