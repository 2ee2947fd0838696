/*
 * Puts the capture flow's windows on screen through GTK. Each CaptureHost method hands its window
 * work to the main thread, and all but emit_to wait for that work to finish. Positions come in
 * physical pixels and are divided by the first monitor's scale factor to get GTK's logical ones.
 * Overlays are built ahead of time, one per monitor, once the main page has loaded. On close a
 * standby overlay is put away and any other window is destroyed. The preview toast, recording bar
 * and cursor ring are made on first use, and the ring follows the pointer on a 16 ms timer.
 */
#include "shell/capture_windows.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "app/capture_flow.h"
#include "app/screen_freezer.h"
#include "core/executor.h"
#include "platform/x_connection.h"
#include "platform/x_screen.h"
#include "shell/app_config.h"
#include "shell/shell_app.h"

namespace velk::shell {
namespace {

// Truncated toward zero, saturating, NaN as 0.
int trunc_i32(double v) {
  // NaN fails every comparison below, so it must be caught first.
  if (std::isnan(v)) return 0;
  // Bounds are tested in double before the cast, since an out-of-range conversion to int is
  // undefined: 3e9 gives INT32_MAX.
  if (v >= double(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
  if (v <= double(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
  return int(std::trunc(v));
}

// The scale factor of monitor 0, at least 1, and 1 when there is no display or monitor.
int gdk_scale() {
  GdkDisplay* d = gdk_display_get_default();
  GdkMonitor* m = d ? gdk_display_get_monitor(d, 0) : nullptr;
  return m ? std::max(1, gdk_monitor_get_scale_factor(m)) : 1;
}

// The primary monitor's work area in physical pixels: _NET_WORKAREA cut to
// the monitor, else the whole monitor.
bool primary_work_area(int& x0, int& y0, int& w, int& h) {
  // A new X connection on each call; false when it or the monitor list cannot be had.
  auto x = platform::XConnection::open();
  if (!x) return false;
  auto monitors = platform::list_monitors(*x);
  if (!monitors || monitors->empty()) return false;
  const auto& m = (*monitors)[size_t(platform::primary_monitor(*monitors))];
  // The right and bottom edges are held in 64 bits so that x + width cannot overflow.
  int64_t l = m.x, t = m.y, r = int64_t(m.x) + m.width, b = int64_t(m.y) + m.height;
  auto area = x->property32(x->root(), x->atom("_NET_WORKAREA"), 6 /* CARDINAL */);
  if (area.size() >= 4) {
    // Only the first four values (x, y, width, height of the first desktop) are used. The origin
    // goes through int32_t to keep a negative sign.
    const int64_t al = int32_t(area[0]), at = int32_t(area[1]);
    const int64_t nl = std::max(l, al), nt = std::max(t, at);
    const int64_t nr = std::min(r, al + area[2]), nb = std::min(b, at + area[3]);
    // The area is cut to the monitor. Monitor 0,0 1920×1080 and area 0,32 1920×1048 give top 32
    // and height 1048. With no overlap the whole monitor stays.
    if (nr > nl && nb > nt) l = nl, t = nt, r = nr, b = nb;
  }
  x0 = int(l), y0 = int(t), w = int(r - l), h = int(b - t);
  return true;
}

// The "overlay-" prefix is what mid_capture_window_label looks for.
std::string overlay_label(uint32_t index) { return "overlay-" + std::to_string(index); }

WindowConfig overlay_config(uint32_t index, uint32_t width, uint32_t height) {
  // Sizes are made logical: 3840×2160 at scale 2 gives 1920×1080, with no least size.
  const int s = gdk_scale();
  return WindowConfig{overlay_label(index), "Velk capture", main_window_config().page, int(width) / s,
                      int(height) / s, 0, 0, WindowConfig::Kind::Overlay};
}

// Over the monitor's physical rectangle, in GTK's logical pixels.
void place_overlay(WebWindow* w, int32_t x, int32_t y, uint32_t width, uint32_t height) {
  // Integer division truncates toward zero, so odd or negative coordinates lose their fraction
  // that way.
  const int s = gdk_scale();
  gtk_window_move(w->window(), x / s, y / s);
  gtk_window_resize(w->window(), int(width) / s, int(height) / s);
}

class Host : public CaptureHost {
 public:
  explicit Host(ShellApp& shell) : shell_(shell) {}

  Status open_overlay(uint32_t index, int32_t x, int32_t y, uint32_t width, uint32_t height,
                      std::shared_ptr<const platform::ScreenPixels> frozen) override {
    // The backdrop and the answer are built on the calling thread, before any main-thread work.
    auto backdrop = std::make_unique<Backdrop>(std::move(frozen));
    if (!backdrop->ok()) return AppError::message("the capture window could not be created");
    // Handed to the page with the fill: it draws at once instead of asking.
    auto answer = capture_info(shell_.app(), index);
    bool ok = false;
    on_main_thread_wait([&] {
      const std::string label = overlay_label(index);
      WebWindow* w = shell_.window(label);
      // A ready window is reused: it is moved, given the backdrop and filled with the answer, or
      // null when there is none.
      if (w && w->ready() && w->window()) {
        place_overlay(w, x, y, width, height);
        w->set_backdrop(std::move(backdrop));
        w->fill(answer ? std::move(*answer) : velk::Json(nullptr));
      } else {
        // Otherwise a new window is made and placed, and it gets the backdrop but no fill.
        w = shell_.create_window(overlay_config(index, width, height));
        if (!w || !w->window()) return;
        place_overlay(w, x, y, width, height);
        w->set_backdrop(std::move(backdrop));
      }
      ok = true;
    });
    // ok stays false when no usable window exists, and the caller sees that as an error.
    if (!ok) return AppError::message("the capture window could not be created");
    return {};
  }

  void close_windows(std::string_view prefix) override {
    on_main_thread_wait([&] {
      std::vector<GtkWidget*> doomed;
      bool hidden = false;
      // Only held windows are visited, so an unfilled standby overlay is left alone.
      for (const auto& label : labels(prefix)) {
        WebWindow* w = shell_.window(label);
        if (!w || !w->window()) continue;
        if (w->standby()) {
          w->put_away();
          hidden = true;
        } else {
          doomed.push_back(GTK_WIDGET(w->window()));
        }
      }
      // Windows are destroyed after the walk, once every label has been looked up.
      for (GtkWidget* w : doomed) gtk_widget_destroy(w);
      // Back from here only once the server has unmapped them.
      if (!doomed.empty() || hidden) gdk_display_sync(gdk_display_get_default());
    });
  }

  bool has_window(std::string_view prefix) override {
    bool any = false;
    // This counts only the windows that labels() reports as held.
    on_main_thread_wait([&] { any = !labels(prefix).empty(); });
    return any;
  }

  // Gives nullopt when there is no main window. Otherwise it is true only when the window is shown
  // and not iconified.
  std::optional<bool> main_visible() override {
    std::optional<bool> v;
    on_main_thread_wait([&] {
      WebWindow* w = shell_.window(main_window_config().label);
      if (!w || !w->window()) return;
      GtkWidget* widget = GTK_WIDGET(w->window());
      GdkWindow* gdk = gtk_widget_get_window(widget);
      const bool iconified = gdk && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_ICONIFIED);
      v = gtk_widget_get_visible(widget) && !iconified;
    });
    return v;
  }

  void hide_main() override {
    on_main_thread_wait([&] {
      if (WebWindow* w = shell_.window(main_window_config().label); w && w->window()) {
        gtk_widget_hide(GTK_WIDGET(w->window()));
        // This waits until the server has processed the hide before the main-thread call ends.
        gdk_display_sync(gdk_display_get_default());
      }
    });
  }

  void show_main() override {
    on_main_thread_wait([&] {
      if (WebWindow* w = shell_.window(main_window_config().label); w && w->window())
        gtk_widget_show(GTK_WIDGET(w->window()));
    });
  }

  void present_preview(const velk::Json& payload) override {
    on_main_thread_wait([&] {
      // An existing preview gets the new payload as an event and is shown again.
      if (WebWindow* w = shell_.window("preview"); w && w->window()) {
        w->emit("preview://update", payload);
        gtk_widget_show(GTK_WIDGET(w->window()));
        return;
      }
      WindowConfig c{"preview", "Velk capture", main_window_config().page, 340, 250, 0, 0, WindowConfig::Kind::Toast};
      WebWindow* w = shell_.create_window(c);
      if (!w || !w->window()) return;
      int x0, y0, ww, wh;
      // A new toast goes to the primary work area's bottom-right corner; without a work area it
      // stays where GTK puts it.
      if (primary_work_area(x0, y0, ww, wh)) {
        const int s = gdk_scale();
        const Point p = toast_position(x0, y0, ww, wh, s);
        gtk_window_move(w->window(), p.x / s, p.y / s);
      }
      gtk_widget_show(GTK_WIDGET(w->window()));
    });
  }

  void open_recording_bar(int32_t mx, int32_t my, uint32_t mw) override {
    on_main_thread_wait([&] {
      // At most one bar: a second call does nothing while "recbar" exists.
      if (shell_.window("recbar")) return;
      WindowConfig c{"recbar", "Velk recording", main_window_config().page, 300, 52, 0, 0, WindowConfig::Kind::Bar};
      WebWindow* w = shell_.create_window(c);
      if (!w || !w->window()) return;
      const int s = gdk_scale();
      // Given the monitor's physical origin and width, the bar is centred on the monitor.
      const Point p = recording_bar_position(mx, my, int(mw), s);
      gtk_window_move(w->window(), p.x / s, p.y / s);
      gtk_widget_show(GTK_WIDGET(w->window()));
    });
  }

  void open_cursor_ring() override {
    on_main_thread_wait([&] {
      if (shell_.window("cursor-ring")) return;
      WindowConfig c{"cursor-ring", "Velk cursor", main_window_config().page, 56, 56, 0, 0, WindowConfig::Kind::Ring};
      WebWindow* w = shell_.create_window(c);
      if (!w || !w->window()) return;
      // The timer is started before the ring is first shown.
      follow_pointer();
      gtk_widget_show(GTK_WIDGET(w->window()));
    });
  }

  void emit_to(std::string_view label, std::string_view event, const velk::Json& payload) override {
    // Label, event and payload are copied because the call runs later and does not wait.
    on_main_thread([this, l = std::string(label), e = std::string(event), p = payload] { shell_.emit_to(l, e, p); });
  }

 private:
  // Windows a capture holds: standby overlays count only while filled.
  std::vector<std::string> labels(std::string_view prefix) const {
    std::vector<std::string> held;
    for (auto& label : shell_.labels_with_prefix(prefix))
      if (WebWindow* w = shell_.window(label); w && (!w->standby() || w->in_use())) held.push_back(std::move(label));
    return held;
  }

  // Every 16 ms on the main loop, until the ring window is gone: centres it
  // on the pointer when the pointer moved.
  void follow_pointer() {
    // Owned by the timeout source and deleted by its destroy function when the source is removed.
    struct Follow {
      Host* host;
      int last_x = INT32_MIN, last_y = INT32_MIN;
    };
    g_timeout_add_full(
        G_PRIORITY_DEFAULT, 16,
        +[](gpointer data) -> gboolean {
          auto* f = static_cast<Follow*>(data);
          WebWindow* w = f->host->shell_.window("cursor-ring");
          // Once the ring window is gone the timer removes itself, which frees Follow.
          if (!w || !w->window()) return G_SOURCE_REMOVE;
          GdkDisplay* d = gdk_display_get_default();
          GdkSeat* seat = d ? gdk_display_get_default_seat(d) : nullptr;
          GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
          // With no pointer device the timer keeps polling.
          if (!pointer) return G_SOURCE_CONTINUE;
          int x = 0, y = 0;
          gdk_device_get_position(pointer, nullptr, &x, &y);
          if (x != f->last_x || y != f->last_y) {
            // The ring is 56 logical pixels, so moving by 28 centres it on the pointer.
            const int half = 56 / 2;  // logical pixels, as GTK places windows
            gtk_window_move(w->window(), x - half, y - half);
            f->last_x = x, f->last_y = y;
          }
          return G_SOURCE_CONTINUE;
        },
        new Follow{this}, +[](gpointer data) { delete static_cast<Follow*>(data); });
  }
  ShellApp& shell_;
};

}  // namespace

void prepare_overlays_once_loaded(ShellApp& shell) {
  WebWindow* main = shell.window(main_window_config().label);
  const auto later = [](ShellApp* shell) {
    g_idle_add_full(
        G_PRIORITY_LOW,
        [](gpointer p) -> gboolean {
          prepare_overlays(*static_cast<ShellApp*>(p));
          return G_SOURCE_REMOVE;
        },
        shell, nullptr);
  };
  // When the main page is not loading, or there is no main view, overlay setup is queued at once
  // as a low-priority idle call.
  if (!main || !main->view() || !webkit_web_view_is_loading(main->view())) return later(&shell);
  struct Wait {
    ShellApp* shell;
    void (*later)(ShellApp*);
  };
  g_signal_connect_data(
      main->view(), "load-changed", G_CALLBACK(+[](WebKitWebView* view, WebKitLoadEvent event, Wait* wait) {
        if (event != WEBKIT_LOAD_FINISHED) return;
        wait->later(wait->shell);
        // Disconnecting runs the closure's destroy function, which deletes wait, so wait is not
        // touched after this.
        g_signal_handlers_disconnect_by_data(view, wait);
      }),
      new Wait{&shell, later}, +[](gpointer p, GClosure*) { delete static_cast<Wait*>(p); }, GConnectFlags(0));
}

void prepare_overlays(ShellApp& shell) {
  // The first press would otherwise set up the grabbing on its way.
  if (auto freezer = shell.app().state<ScreenFreezer>()) Executor::instance().spawn([freezer] { freezer->warm_up(); });
  auto x = platform::XConnection::open();
  if (!x) return;
  auto monitors = platform::list_monitors(*x);
  if (!monitors) return;
  for (uint32_t i = 0; i < monitors->size(); ++i) {
    const auto& m = (*monitors)[i];
    // A monitor that already has an overlay is skipped, so repeated calls add only the missing
    // ones.
    if (shell.window(overlay_label(i))) continue;
    WebWindow* w = shell.create_window(overlay_config(i, m.width, m.height), true);
    if (w && w->window()) place_overlay(w, m.x, m.y, m.width, m.height);
  }
}

// The toast sits 16 pixels in from the work area's bottom-right corner, in physical pixels. Area
// 0,32 1920×1048 at s=1 gives 1564,814. Area 0,0 3840×2160 at s=2 gives 3128,1628, which the
// caller divides by 2.
Point toast_position(int x0, int y0, int width, int height, double s) {
  return Point{x0 + width - (trunc_i32(340 * s) + trunc_i32(16 * s)),
               y0 + height - (trunc_i32(250 * s) + trunc_i32(16 * s))};
}

// Monitor 0,0 width 1920 at s=1 puts the bar at 810,12: centred across, 12·s pixels below the top.
Point recording_bar_position(int mx, int my, int mw, double s) {
  return Point{mx + (mw - trunc_i32(s * 300)) / 2, my + trunc_i32(s * 12)};
}

// The host keeps a reference to shell, so shell must outlive it.
std::shared_ptr<CaptureHost> make_capture_host(ShellApp& shell) { return std::make_shared<Host>(shell); }

}  // namespace velk::shell
