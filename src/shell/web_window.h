#pragma once
// One window of the program: a GTK window holding a web view that shows the
// embedded page, with the bridge injected under the window's label.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/json.h"
#include "shell/app_config.h"
#include "shell/overlay_backdrop.h"

namespace velk::shell {

class ShellApp;

class WebWindow {
 public:
  // Created hidden; the page starts loading at once. A standby window is an
  // overlay made ahead of a capture: its page waits to be filled, and it is
  // hidden again, not destroyed, when the capture ends.
  WebWindow(ShellApp& shell, WindowConfig config, bool standby = false);
  ~WebWindow();
  WebWindow(const WebWindow&) = delete;
  WebWindow& operator=(const WebWindow&) = delete;

  const std::string& label() const { return config_.label; }
  GtkWindow* window() const { return window_; }
  WebKitWebView* view() const { return view_; }

  // Shown, restored if minimised, focused.
  void present();
  // As present; an overlay also takes the keyboard (released when it closes).
  void focus();
  void grab_keyboard();
  void keyboard_lost() { keyboard_grabbed_ = false; }
  const WindowConfig& config() const { return config_; }
  bool standby() const { return standby_; }
  // A standby window that no capture holds.
  bool ready() const { return standby_ && !in_use_; }
  bool in_use() const { return in_use_; }
  // A ready standby window starts its capture: the page draws `answer` (the
  // capture's [mode, shot]; when null it asks for it) and shows the window
  // once it has drawn it (the window itself paints the picture, see
  // set_backdrop). A page still loading is filled as soon as it has loaded.
  void fill(velk::Json answer);
  // Hidden, without the keyboard, its page emptied for the next capture.
  void put_away();
  // An overlay's frozen picture, painted by the window under its see-through
  // page from the first frame the window shows.
  void set_backdrop(std::unique_ptr<Backdrop> backdrop);
  void run_script(const std::string& js);
  void emit(std::string_view event, const velk::Json& payload);

 private:
  // A normal window's size and least size, brought within the work area of
  // the primary monitor.
  void fit_into_work_area();
  // The cursor ring: transparent where a compositor allows it, else cut to
  // the ring; never takes a click.
  void make_see_through();
  static void on_ring_realize(GtkWidget* widget, gpointer composited);
  static gboolean on_overlay_draw(GtkWidget* widget, cairo_t* cr, WebWindow* self);
  static gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                             WebWindow* self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* d, WebKitPolicyDecisionType type,
                                   WebWindow* self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, WebWindow* self);
  void tell_page_where_pointer_rests();
  static void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, WebWindow*);
  static void on_destroy(GtkWidget*, WebWindow* self);
  // Files dropped from other programs (the page's own drags pass through).
  static gboolean on_drag_motion(GtkWidget* w, GdkDragContext* c, gint x, gint y, guint time, WebWindow* self);
  static void on_drag_leave(GtkWidget* w, GdkDragContext* c, guint time, WebWindow* self);
  static gboolean on_drag_drop(GtkWidget* w, GdkDragContext* c, gint x, gint y, guint time, WebWindow* self);
  static void on_drag_data_received(GtkWidget* w, GdkDragContext* c, gint x, gint y, GtkSelectionData* data,
                                    guint info, guint time, WebWindow* self);

  ShellApp& shell_;
  WindowConfig config_;
  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  WebKitUserContentManager* content_ = nullptr;
  std::unique_ptr<Backdrop> backdrop_;
  velk::Json fill_;

  enum class DragPhase { Idle, Entering, Inside, Dropping };
  DragPhase drag_ = DragPhase::Idle;
  guint pending_leave_ = 0;
  bool keyboard_grabbed_ = false;
  bool standby_ = false;
  bool loaded_ = false;
  bool load_failed_ = false;
  bool in_use_ = false;
};

// The local paths of a text/uri-list (non-file addresses are left out).
std::vector<std::string> paths_from_uris(char** uris);

}  // namespace velk::shell
