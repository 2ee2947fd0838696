// The crash hook in child processes (death tests): each way of crashing
// leaves one report and ends the way it would without the hook.
#include "core/crash_hook.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <time.h>

#include <regex>
#include <thread>

#include "support/test_support.h"

namespace velk {
namespace fs = std::filesystem;

namespace {

const std::regex kReportName(R"(\d{8}-\d{6}\.\d{3}(-\d+)?\.txt)");

// The child: no core file, then the hook into a folder that does not exist yet.
void arm(const fs::path& crashes) {
  rlimit none{0, 0};
  ::setrlimit(RLIMIT_CORE, &none);
  ::setenv("USER", "annika", 1);
  ::unsetenv("USERNAME");
  install_crash_hook(crashes);
}

int* volatile g_null = nullptr;

std::string only_report(const fs::path& crashes) {
  auto names = test::list_dir(crashes);
  EXPECT_EQ(names.size(), 1u);
  if (names.size() != 1) return {};
  EXPECT_TRUE(std::regex_match(names[0], kReportName)) << names[0];
  return test::read_file(crashes / names[0]);
}

}  // namespace

class CrashHookDeathTest : public ::testing::Test {
 protected:
  // Forked without exec, so the child writes into this fixture's folder.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "fast"); }
  test::TempDir dir;
  fs::path crashes = dir / "data/crashes";
};

TEST_F(CrashHookDeathTest, ExceptionLeavingAThread) {
  EXPECT_EXIT(
      {
        arm(crashes);
        std::thread([] { throw std::runtime_error("lost /home/annika/My Files/a.pdf"); }).join();
      },
      ::testing::KilledBySignal(SIGABRT), "");
  EXPECT_EQ(only_report(crashes), "panic at <terminate>:0: lost <path>");
}

TEST_F(CrashHookDeathTest, PanicOfOurOwnScrubsAndAborts) {
  EXPECT_EXIT(
      {
        arm(crashes);
        velk_panic("queue lost a job of annika at ann@example.com");
      },
      ::testing::KilledBySignal(SIGABRT), "panic at .*crash_hook_test.cpp:[0-9]+: queue lost");
  const std::string text = only_report(crashes);
  EXPECT_TRUE(std::regex_match(text, std::regex(R"(panic at (\S*crash_hook_test\.cpp:\d+|<path>): queue lost a job of <user> at <email>)")))
      << text;
  EXPECT_EQ(text.find('\n'), std::string::npos);
}

TEST_F(CrashHookDeathTest, NullDereference) {
  EXPECT_EXIT(
      {
        arm(crashes);
        *g_null = 1;
      },
      ::testing::KilledBySignal(SIGSEGV), "");
  EXPECT_EQ(only_report(crashes), "panic at <signal>:0: SIGSEGV");
}

TEST_F(CrashHookDeathTest, TwoReportsInOneMillisecondAreBothKept) {
  // Every name of the next three seconds is taken, so the crash lands on one.
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  fs::create_directories(crashes);
  for (long ms = 0; ms < 3000; ++ms) {
    long long ns = static_cast<long long>(now.tv_nsec) + ms * 1000000LL;
    char name[64];
    ASSERT_GT(crash_file_name(now.tv_sec + ns / 1000000000, static_cast<long>(ns % 1000000000), 0, name, sizeof name), 0u);
    test::write_file(crashes / name, "earlier");
  }
  EXPECT_EXIT(
      {
        arm(crashes);
        *g_null = 1;
      },
      ::testing::KilledBySignal(SIGSEGV), "");
  int earlier = 0, kept = 0;
  for (const auto& n : test::list_dir(crashes)) {
    const auto text = test::read_file(crashes / n);
    if (text == "earlier") ++earlier;
    if (text == "panic at <signal>:0: SIGSEGV") {
      ++kept;
      EXPECT_TRUE(n.ends_with("-1.txt")) << n;
    }
  }
  EXPECT_EQ(earlier, 3000);
  EXPECT_EQ(kept, 1);
}

TEST(CrashFileName, FormatsUtcWithMillisecondsAndSerial) {
  char name[64];
  // 2024-02-29 23:59:58.0079 UTC
  ASSERT_GT(crash_file_name(1709251198, 7900000, 0, name, sizeof name), 0u);
  EXPECT_STREQ(name, "20240229-235958.007.txt");
  ASSERT_GT(crash_file_name(0, 999999999, 2, name, sizeof name), 0u);
  EXPECT_STREQ(name, "19700101-000000.999-2.txt");
  EXPECT_EQ(crash_file_name(0, 0, 0, name, 10), 0u);  // does not fit
}

}  // namespace velk
