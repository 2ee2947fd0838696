/*
 * Puts text or an RGBA picture on the GTK clipboard. Each GTK call runs on the main thread through
 * on_main_thread_wait, so callers on any thread get the outcome back as a Status.
 */
#include "shell/gtk_clipboard.h"

#include <gtk/gtk.h>

#include <cstring>

#include "shell/main_thread.h"

namespace velk::shell {

Status GtkClipboardOwner::set_text(const std::string& utf8) {
  bool ok = false;
  on_main_thread_wait([&] {
    GtkClipboard* cb = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    if (!cb) return;
    gtk_clipboard_set_text(cb, utf8.data(), gint(utf8.size()));
    ok = true;
  });
  // ok stays false only when no clipboard object was found.
  if (!ok) return AppError::message("the clipboard is not available");
  return {};
}

Status GtkClipboardOwner::set_image(const Picture& rgba) {
  // Only 4-channel pictures with at least width × height × 4 bytes pass, so the row copies below
  // never read past the buffer.
  if (rgba.channels != 4 || rgba.width == 0 || rgba.height == 0 ||
      rgba.pixels.size() < size_t(rgba.width) * rgba.height * 4)
    return AppError::message("the picture is empty");
  std::string error;
  on_main_thread_wait([&] {
    GdkPixbuf* pb = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, int(rgba.width), int(rgba.height));
    if (!pb) {
      error = "not enough memory for the picture";
      return;
    }
    const int stride = gdk_pixbuf_get_rowstride(pb);
    guchar* dst = gdk_pixbuf_get_pixels(pb);
    // The copy goes row by row because the pixbuf's row stride may be larger than width × 4.
    for (uint32_t y = 0; y < rgba.height; ++y)
      std::memcpy(dst + size_t(y) * stride, rgba.pixels.data() + size_t(y) * rgba.width * 4, size_t(rgba.width) * 4);
    GtkClipboard* cb = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    if (cb) gtk_clipboard_set_image(cb, pb);
    else error = "the clipboard is not available";
    g_object_unref(pb);
  });
  if (!error.empty()) return AppError::message(error);
  return {};
}

}  // namespace velk::shell
