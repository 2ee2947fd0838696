#pragma once
// In a build with AddressSanitizer or ThreadSanitizer our own helpers are
// built with it too, and a helper's report goes to its stderr, which its
// runner keeps to itself (at most a failure message's last lines). Such a
// build also writes what a child writes to stderr to the program's own, so
// that a helper's report reaches the test log whole. Other builds do
// nothing here.
#include <unistd.h>

#include <string_view>

namespace velk {

inline void echo_child_stderr([[maybe_unused]] std::string_view data) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  while (!data.empty()) {
    const ssize_t n = ::write(STDERR_FILENO, data.data(), data.size());
    if (n <= 0) return;
    data.remove_prefix(size_t(n));
  }
#endif
}

}  // namespace velk
