#pragma once
// XCB replies are malloc'd by the library and freed by their reader.
#include <cstdlib>
#include <memory>

namespace velk::platform {

struct XReplyFree {
  void operator()(void* p) const { std::free(p); }
};
template <class T>
using Reply = std::unique_ptr<T, XReplyFree>;

}  // namespace velk::platform
