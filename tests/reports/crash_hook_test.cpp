// The crash hook in child processes (death tests): each way of crashing
// leaves one report and ends the way it would without the hook.
#include "core/crash_hook.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <regex>
#include <thread>
#include <vector>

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

TEST_F(CrashHookDeathTest, NullDereference) {
  EXPECT_EXIT(
      {
        arm(crashes);
        *g_null = 1;
      },
      ::testing::KilledBySignal(SIGSEGV), "");
  EXPECT_EQ(only_report(crashes), "panic at <signal>:0: SIGSEGV");
}

// Every signal that ends a process with a core dump leaves its report: the
// web view's allocator ends the program with a breakpoint trap, a bad
// instruction or an abort, the program's own faults with the others.
TEST_F(CrashHookDeathTest, EveryFatalSignalLeavesAReport) {
  const std::pair<int, const char*> cases[] = {{SIGTRAP, "SIGTRAP"}, {SIGILL, "SIGILL"}, {SIGABRT, "SIGABRT"},
                                               {SIGBUS, "SIGBUS"},   {SIGFPE, "SIGFPE"}, {SIGSEGV, "SIGSEGV"},
                                               {SIGSYS, "SIGSYS"}};
  for (const auto& [sig, name] : cases) {
    SCOPED_TRACE(name);
    fs::remove_all(crashes);
    EXPECT_EXIT(
        {
          arm(crashes);
          ::raise(sig);
        },
        ::testing::KilledBySignal(sig), "");
    EXPECT_EQ(only_report(crashes), std::string("panic at <signal>:0: ") + name);
  }
}

TEST_F(CrashHookDeathTest, TwoReportsInOneMillisecondAreBothKept) {
  // The child's clock stands at one millisecond whose name is already taken.
  fs::create_directories(crashes);
  test::write_file(crashes / "20240229-235958.007.txt", "earlier");
  EXPECT_EXIT(
      {
        arm(crashes);
        set_crash_clock([] { return timespec{1709251198, 7900000}; });  // 2024-02-29 23:59:58.0079 UTC
        *g_null = 1;
      },
      ::testing::KilledBySignal(SIGSEGV), "");
  EXPECT_EQ(test::list_dir(crashes), (std::vector<std::string>{"20240229-235958.007-1.txt", "20240229-235958.007.txt"}));
  EXPECT_EQ(test::read_file(crashes / "20240229-235958.007.txt"), "earlier");
  EXPECT_EQ(test::read_file(crashes / "20240229-235958.007-1.txt"), "panic at <signal>:0: SIGSEGV");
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
