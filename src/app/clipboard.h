#pragma once
// The desktop clipboard. The program stays the owner of what it copies (no
// clipboard manager is assumed), so the owner is a shared state registered by
// a process with a display: the window program and velk-invoke --stdio.
#include <cstdint>
#include <string>
#include <vector>

#include "app/app_context.h"
#include "core/result.h"
#include "engines/picture/picture.h"

namespace velk {

class ClipboardOwner {
 public:
  virtual ~ClipboardOwner() = default;
  // The reason as plain text on failure.
  virtual Status set_text(const std::string& utf8) = 0;
  virtual Status set_image(const Picture& rgba) = 0;
};

// "could not copy the text: {}" on failure.
Status copy_text(const AppContext& app, const std::string& text);
// "could not copy the image: {}" on failure; the picture is 8-bit RGBA.
Status copy_image(const AppContext& app, const Picture& rgba);

}  // namespace velk
