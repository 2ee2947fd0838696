// What the desktop program loads before its window: a library only one
// engine uses is opened by that engine on first use, not at every start.
#include <gtest/gtest.h>

#include "support/test_support.h"

namespace velk {
namespace {

TEST(AppStart, TheProgramLoadsNoLibraryOnlyOneEngineUses) {
  const auto program = test::build_dir() / "velk-pdf-toolkit";
  const auto r = test::run_shell("ldd " + test::shell_quote(program.string()));
  ASSERT_EQ(r.exit_code, 0) << r.out;
  ASSERT_NE(r.out.find("libwebkit2gtk"), std::string::npos) << r.out;
  for (const char* lib : {"libopencv_", "libpulse", "libcurl", "libheif"}) EXPECT_EQ(r.out.find(lib), std::string::npos) << lib << " in\n" << r.out;
}

}  // namespace
}  // namespace velk
