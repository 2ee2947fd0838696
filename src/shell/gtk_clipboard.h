#pragma once
// The clipboard through GTK on the main thread; this process stays the owner
// of what it puts there. Used by the window program and velk-invoke --stdio.
#include "app/clipboard.h"

namespace velk::shell {

class GtkClipboardOwner : public ClipboardOwner {
 public:
  Status set_text(const std::string& utf8) override;
  // Offered as image/png (and GTK's other picture types).
  Status set_image(const Picture& rgba) override;
};

}  // namespace velk::shell
