/*
 * Posts work to GLib's default main context, where the source's destroy callback frees each posted
 * function. It also lets a caller block until that work has run.
 */
#include "shell/main_thread.h"

#include <glib.h>

#include <future>

namespace velk::shell {

void on_main_thread(std::function<void()> f) {
  auto* heap = new std::function<void()>(std::move(f));
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer d) -> gboolean {
        (*static_cast<std::function<void()>*>(d))();
        return G_SOURCE_REMOVE;
      },
      heap, [](gpointer d) { delete static_cast<std::function<void()>*>(d); });
}

void on_main_thread_wait(const std::function<void()>& f) {
  if (g_main_context_is_owner(g_main_context_default())) return f();
  // The promise sits in a shared_ptr so the posted lambda stays copyable, as std::function
  // requires. Capturing f by reference holds because fut.wait() keeps this frame alive until f has
  // run.
  auto done = std::make_shared<std::promise<void>>();
  auto fut = done->get_future();
  on_main_thread([&f, done] {
    f();
    done->set_value();
  });
  fut.wait();
}

}  // namespace velk::shell
