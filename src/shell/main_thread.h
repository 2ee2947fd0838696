#pragma once
// Work that must run on the GTK main thread, asked from any thread.
#include <functional>

namespace velk::shell {

// Runs `f` on the main thread: at once when already there.
void on_main_thread(std::function<void()> f);

// Runs `f` on the main thread and waits until it has run.
void on_main_thread_wait(const std::function<void()>& f);

}  // namespace velk::shell
