/*
 * Opens the C library by soname, binds strlen into a typed function pointer and calls it, then
 * checks the error text for a missing symbol and for a missing library.
 */
#include "core/shared_library.h"

#include <gtest/gtest.h>

#include <cstring>

namespace velk {
namespace {

TEST(SharedLibrary, OpensBindsAndSaysWhatIsMissing) {
  auto libc = SharedLibrary::open("libc.so.6");
  ASSERT_TRUE(libc) << libc.error().text();
  decltype(&std::strlen) length = nullptr;
  ASSERT_TRUE(libc->bind(length, "strlen"));
  EXPECT_EQ(length("seven c"), 7u);

  decltype(&std::strlen) none = nullptr;
  Status missing = libc->bind(none, "velk_no_such_function");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(), "libc.so.6 has no velk_no_such_function");
  // A failed bind leaves the pointer null.
  EXPECT_EQ(none, nullptr);

  auto absent = SharedLibrary::open("libvelk-no-such-library.so.0");
  ASSERT_FALSE(absent);
  EXPECT_NE(absent.error().text().find("libvelk-no-such-library.so.0"), std::string::npos) << absent.error().text();
}

}  // namespace
}  // namespace velk
