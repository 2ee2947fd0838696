// App preferences: the counts of parallel jobs, the file's exact form and
// its safe replacement, and the two commands end to end.
#include "app/prefs.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/app_context.h"
#include "core/json.h"
#include "jobs/job_queue.h"
#include "support/test_support.h"

namespace velk {
namespace {
namespace fs = std::filesystem;
using json = velk::Json;

// Maps a CPU count to a job count: 1 for 0 to 3 CPUs, 2 for 4 and 5, 4 for 8 and above.
TEST(Prefs, AutomaticAndEffectiveCounts) {
  const std::pair<size_t, size_t> automatic[] = {{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 2}, {5, 2}, {8, 4}, {16, 4}, {64, 4}};
  for (auto [cpus, n] : automatic) EXPECT_EQ(automatic_parallel_jobs(cpus), n) << cpus;

  struct Case {
    std::optional<size_t> stored;
    size_t cpus, effective;
  };
  // In each case the result is the stored count clamped to between 1 and the automatic count, or
  // the automatic count when nothing is stored. For example, 40 on 16 CPUs gives 4, and 0 gives 1.
  const Case cases[] = {{8, 16, 4}, {2, 16, 2}, {std::nullopt, 16, 4}, {40, 16, 4}, {0, 16, 1},
                        {std::nullopt, 2, 1}, {16, 2, 1}, {1, 2, 1}};
  for (const auto& c : cases)
    EXPECT_EQ(effective_parallel_jobs(AppPrefs{c.stored, true}, automatic_parallel_jobs(c.cpus)), c.effective)
        << c.stored.value_or(99) << " on " << c.cpus;
}

TEST(Prefs, FileTextAndDecoding) {
  // The file text has a fixed key order, two-space indentation, null for each unset optional, and
  // no final newline.
  EXPECT_EQ(app_prefs_text(AppPrefs{2, true, 3000}),
            "{\n  \"parallelJobs\": 2,\n  \"hardwareEncoding\": true,\n  \"memoryLimitMb\": 3000\n}");
  EXPECT_EQ(app_prefs_text(AppPrefs{}),
            "{\n  \"parallelJobs\": null,\n  \"hardwareEncoding\": true,\n  \"memoryLimitMb\": null\n}");

  struct Case {
    const char* text;
    std::optional<AppPrefs> prefs;  // nothing: refused
  };
  // Missing keys take defaults and unknown keys are ignored. Duplicates, negative numbers, a null
  // hardwareEncoding and truncated text are refused. An array is accepted as well: [null] gives
  // the defaults, while [] is refused.
  const Case cases[] = {
      {R"({})", AppPrefs{}},
      {R"({"parallelJobs": 40})", AppPrefs{40, true}},
      {R"({"parallelJobs": 2, "hardwareEncoding": true})", AppPrefs{2, true}},  // a file from before the memory limit
      {R"({"memoryLimitMb": 3000})", AppPrefs{std::nullopt, true, 3000}},
      {R"({"memoryLimitMb": null})", AppPrefs{}},
      {R"({"memoryLimitMb": -5})", std::nullopt},
      {R"({"hardwareEncoding": false, "other": [1]})", AppPrefs{std::nullopt, false}},
      {R"({"parallelJobs": 2, "parallelJobs": 3})", std::nullopt},
      {R"({"parallelJobs": -1})", std::nullopt},
      {R"({"hardwareEncoding": null})", std::nullopt},
      {R"({"parallelJobs": 2,)", std::nullopt},
      {R"([null])", AppPrefs{}},
      {R"([])", std::nullopt},  // an optional value may not be left off in the array form
  };
  // Success must match whether a result is expected; the values are compared only when both are
  // present.
  for (const auto& c : cases) {
    auto r = parse_app_prefs_text(c.text);
    EXPECT_EQ(r.ok(), c.prefs.has_value()) << c.text;
    if (r && c.prefs) EXPECT_EQ(*r, *c.prefs) << c.text;
  }
  EXPECT_EQ(parse_app_prefs_text(R"({"parallelJobs": 2, "parallelJobs": 3})").error().text(),
            "Invalid options: duplicate field `parallelJobs`");
}

// The first write creates the missing cfg folder, and the second replaces the file whole. Below, a
// regular file where a folder must go makes the write fail with an Io error.
TEST(Prefs, WritingReplacesTheFileWhole) {
  test::TempDir dir;
  const fs::path file = dir / "cfg" / "app.json";
  ASSERT_TRUE(write_app_prefs(file, AppPrefs{3, false}));
  ASSERT_TRUE(write_app_prefs(file, AppPrefs{4, true}));
  EXPECT_EQ(test::read_file(file), app_prefs_text(AppPrefs{4, true}));
  EXPECT_EQ(test::list_dir(dir / "cfg"), std::vector<std::string>{"app.json"});  // no temporary left

  test::write_file(dir / "blocker", "x");
  auto r = write_app_prefs(dir / "blocker" / "app.json", AppPrefs{});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), AppError::Kind::Io);
}

// The queue's permits follow the stored count. With nothing stored, they follow the machine's
// automatic count, taken from the no-argument automatic_parallel_jobs().
TEST(Prefs, ParallelismFollowsThePreferences) {
  auto queue = JobQueue::create(nullptr);
  Prefs prefs(AppPrefs{1, true});
  set_parallelism(prefs, *queue);
  EXPECT_EQ(queue->permits(), 1u);
  prefs.set(AppPrefs{std::nullopt, true});
  set_parallelism(prefs, *queue);
  EXPECT_EQ(queue->permits(), automatic_parallel_jobs());
}

// The commands through velk-invoke, with the settings in a private folder.
class PrefsCommands : public ::testing::Test {
 protected:
  std::string env() const { return test::private_env(dir_.path()); }
  fs::path file() const { return dir_ / "cfg" / "com.zurozovad.pdf" / "app.json"; }
  test::ShellResult invoke(const std::string& cmd, const std::string& args = "{}") {
    return test::run_invoke({cmd, args}, env());
  }
  test::TempDir dir_;
};

// Out-of-range job counts (17 and 0) and a 100 MB memory limit each exit with 1 and a quoted
// message, and no settings folder is created. A prefs value of the wrong type gives a decode error
// instead.
TEST_F(PrefsCommands, OutOfRangeWritesNothing) {
  for (const char* args : {R"({"prefs":{"parallelJobs":17}})", R"({"prefs":{"parallelJobs":0}})"}) {
    auto r = invoke("set_app_prefs", args);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "\"Invalid options: parallel jobs must be between 1 and 16\"\n");
  }
  auto low = invoke("set_app_prefs", R"({"prefs":{"memoryLimitMb":100}})");
  EXPECT_EQ(low.exit_code, 1);
  EXPECT_EQ(low.out, "\"Invalid options: the memory limit must be at least 256 MB\"\n");
  EXPECT_FALSE(fs::exists(dir_ / "cfg"));
  auto bad = invoke("set_app_prefs", R"({"prefs":"x"})");
  EXPECT_EQ(bad.out, "\"invalid args `prefs` for command `set_app_prefs`: invalid type: string \\\"x\\\", expected struct AppPrefs\"\n");
}

TEST_F(PrefsCommands, StoredPreferencesAreWrittenAndRead) {
  // The reply to set_app_prefs is the full preferences, with unset fields as null, and the file
  // holds the same exact text that app_prefs_text produces.
  auto r = invoke("set_app_prefs", R"({"prefs":{"parallelJobs":2}})");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(json::parse(r.out), json::parse(R"({"parallelJobs": 2, "hardwareEncoding": true, "memoryLimitMb": null})"));
  EXPECT_EQ(test::read_file(file()),
            "{\n  \"parallelJobs\": 2,\n  \"hardwareEncoding\": true,\n  \"memoryLimitMb\": null\n}");

  r = invoke("set_app_prefs", R"({"prefs":{"parallelJobs":16,"hardwareEncoding":false,"memoryLimitMb":4000}})");
  EXPECT_EQ(json::parse(r.out),
            json::parse(R"({"parallelJobs": 16, "hardwareEncoding": false, "memoryLimitMb": 4000})"));
  EXPECT_EQ(json::parse(invoke("app_prefs").out), json::parse(r.out));

  // A value written by hand is taken as it is.
  test::write_file(file(), R"({"parallelJobs": 40})");
  EXPECT_EQ(json::parse(invoke("app_prefs").out),
            json::parse(R"({"parallelJobs": 40, "hardwareEncoding": true, "memoryLimitMb": null})"));
  // A damaged file means the defaults.
  test::write_file(file(), R"({"parallelJobs": 4)");
  EXPECT_EQ(json::parse(invoke("app_prefs").out),
            json::parse(R"({"parallelJobs": null, "hardwareEncoding": true, "memoryLimitMb": null})"));
}

}  // namespace
}  // namespace velk
