#include "shell/web_window.h"

#include <cstring>
#include <memory>
#include <utility>

#include "core/json.h"
#include "shell/bridge.h"
#include "shell/main_thread.h"
#include "shell/shell_app.h"
#include "shell/shell_services.h"
// Last: Xlib defines macros (Status, None) that clash with names above.
#include <gdk/gdkx.h>

namespace velk::shell {
using json = velk::Json;

namespace {

// One answer to one bridge message, finished on the main thread however many
// threads the work crossed.
//
// The answer is a script value, and the web view reads it as a value of the
// script context it keeps for the page's messages: it is made there, on the
// main thread, and nowhere else. Answers made in another context (one of the
// program's own, or one the web view had let go of) ended the window with its
// heap found damaged, after a dialog answered late or during and after a batch
// of a thousand answers. The web view lets its context go once no message has
// come for a while, so the answer does not keep it: it looks it up when the
// answer is ready, and when it has gone, a round trip to the page has the web
// view make its new one.
class Responder {
 public:
  Responder(WebKitScriptMessageReply* reply, JSCValue* message, WebKitWebView* view)
      : reply_(webkit_script_message_reply_ref(reply)) {
    g_weak_ref_init(&context_, jsc_value_get_context(message));
    g_weak_ref_init(&view_, view);
  }
  // The web view's reply is let go of on the main thread only: a command that
  // drops its answer on a worker thread must not free it there.
  ~Responder() {
    g_weak_ref_clear(&context_);
    g_weak_ref_clear(&view_);
    on_main_thread([reply = reply_] { webkit_script_message_reply_unref(reply); });
  }
  Responder(const Responder&) = delete;
  Responder& operator=(const Responder&) = delete;

  // On the main thread.
  static void answer(std::shared_ptr<Responder> self, bool ok, const json& value) {
    std::string text = bridge_reply(ok, value);
    if (auto* context = static_cast<JSCContext*>(g_weak_ref_get(&self->context_))) {
      self->give(context, text);
      g_object_unref(context);
      return;
    }
    auto* view = static_cast<WebKitWebView*>(g_weak_ref_get(&self->view_));
    // A window that has gone takes no answer.
    if (!view) return;
    auto* pending = new std::pair<std::shared_ptr<Responder>, std::string>(std::move(self), std::move(text));
    webkit_web_view_evaluate_javascript(
        view, "0", -1, nullptr, nullptr, nullptr,
        +[](GObject* view, GAsyncResult* result, gpointer data) {
          std::unique_ptr<std::pair<std::shared_ptr<Responder>, std::string>> p(
              static_cast<std::pair<std::shared_ptr<Responder>, std::string>*>(data));
          JSCValue* made = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
          if (!made) return;
          p->first->give(jsc_value_get_context(made), p->second);
          g_object_unref(made);
        },
        pending);
    g_object_unref(view);
  }

 private:
  void give(JSCContext* context, const std::string& text) {
    JSCValue* v = jsc_value_new_string(context, text.c_str());
    webkit_script_message_reply_return_value(reply_, v);
    g_object_unref(v);
  }

  WebKitScriptMessageReply* reply_;
  GWeakRef context_;
  GWeakRef view_;
};

bool app_uri(const char* uri) {
  std::string prefix = std::string(kAppOrigin) + "/";
  return uri && std::strncmp(uri, prefix.c_str(), prefix.size()) == 0;
}

json position(gint x, gint y) { return json{{"x", x}, {"y", y}}; }

GdkAtom uri_list_atom() { return gdk_atom_intern_static_string("text/uri-list"); }

// Drags started inside this program belong to the page itself.
bool from_this_program(GdkDragContext* c) { return gtk_drag_get_source_widget(c) != nullptr; }

}  // namespace

std::vector<std::string> paths_from_uris(char** uris) {
  std::vector<std::string> paths;
  for (char** u = uris; u && *u; ++u) {
    if (char* p = g_filename_from_uri(*u, nullptr, nullptr)) {
      paths.emplace_back(p);
      g_free(p);
    }
  }
  return paths;
}

WebWindow::WebWindow(ShellApp& shell, WindowConfig config, bool standby)
    : shell_(shell), config_(std::move(config)), standby_(standby) {
  content_ = webkit_user_content_manager_new();
  WebKitUserScript* script = webkit_user_script_new(bridge_script(config_.label, shell_.key()).c_str(),
                                                    WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content_, script);
  webkit_user_script_unref(script);
  webkit_user_content_manager_register_script_message_handler_with_reply(content_, "velk", nullptr);
  g_signal_connect(content_, "script-message-with-reply-received::velk", G_CALLBACK(&WebWindow::on_message), this);

  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", shell_.web_context(),
                                       "user-content-manager", content_, nullptr));
  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  webkit_settings_set_enable_developer_extras(settings, g_getenv("VELK_DEVTOOLS") != nullptr);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  // The main window paints on the CPU. With GL compositing its first frame
  // comes only after the map and the GL set-up: about half its start on
  // software GL. The page is forms, lists, thumbnails, one 2D canvas and one
  // video player, which the CPU paints well; nothing uses WebGL. Overlays
  // keep GL compositing: their page is see-through, and the CPU path of this
  // WebKitGTK blends each partial update over the previous frame (trails, a
  // shade that darkens as the selection moves); they are never blank, as the
  // window paints the frozen picture itself.
  if (config_.kind == WindowConfig::Kind::Normal)
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(&WebWindow::on_decide_policy), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(&WebWindow::on_load_changed), this);
  g_signal_connect(view_, "load-failed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent, char*, GError*, WebWindow* self) {
                     self->load_failed_ = true;
                     return FALSE;
                   }),
                   this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(&WebWindow::on_web_process_terminated), this);
  g_signal_connect(view_, "drag-motion", G_CALLBACK(&WebWindow::on_drag_motion), this);
  g_signal_connect(view_, "drag-leave", G_CALLBACK(&WebWindow::on_drag_leave), this);
  g_signal_connect(view_, "drag-drop", G_CALLBACK(&WebWindow::on_drag_drop), this);
  g_signal_connect(view_, "drag-data-received", G_CALLBACK(&WebWindow::on_drag_data_received), this);

  const bool overlay = config_.kind == WindowConfig::Kind::Overlay;
  const bool ring = config_.kind == WindowConfig::Kind::Ring;
  window_ = GTK_WINDOW(gtk_window_new(overlay || ring ? GTK_WINDOW_POPUP : GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(window_, config_.title.c_str());
  if (config_.kind == WindowConfig::Kind::Normal) fit_into_work_area();
  gtk_window_set_default_size(window_, config_.width, config_.height);
  if (config_.kind != WindowConfig::Kind::Normal) {
    gtk_window_set_decorated(window_, FALSE);
    gtk_window_set_resizable(window_, FALSE);
    gtk_window_set_keep_above(window_, TRUE);
    gtk_window_set_skip_taskbar_hint(window_, TRUE);
    gtk_window_set_skip_pager_hint(window_, TRUE);
    if (config_.kind == WindowConfig::Kind::Toast || config_.kind == WindowConfig::Kind::Bar || ring) {
      gtk_window_set_focus_on_map(window_, FALSE);
      gtk_window_set_accept_focus(window_, FALSE);
      gtk_widget_set_size_request(GTK_WIDGET(window_), config_.width, config_.height);
    }
  }
  if (overlay) {
    // The frozen picture is the window's own drawing, under the page, which is
    // see-through but for its shade, selection and hint. The web view copies
    // its pixels, alpha and all, into the window's buffer: the picture goes
    // in after it, beneath them, which needs a buffer with alpha (an RGBA
    // visual; no compositor is involved, every pixel ends up opaque).
    gtk_widget_set_app_paintable(GTK_WIDGET(window_), TRUE);
    if (GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(GTK_WIDGET(window_))))
      gtk_widget_set_visual(GTK_WIDGET(window_), rgba);
    const GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view_, &clear);
    g_signal_connect_after(window_, "draw", G_CALLBACK(&WebWindow::on_overlay_draw), this);
    // The keyboard follows the pointer from one overlay to the next.
    gtk_widget_add_events(GTK_WIDGET(window_), GDK_ENTER_NOTIFY_MASK);
    g_signal_connect(window_, "enter-notify-event", G_CALLBACK(+[](GtkWidget* w, GdkEvent*, WebWindow* self) -> gboolean {
                       if (self->keyboard_grabbed_ || !gtk_widget_get_visible(w)) return FALSE;
                       self->grab_keyboard();
                       return FALSE;
                     }),
                     this);
  }
  if (ring) make_see_through();
  if (config_.min_width > 0 || config_.min_height > 0) {
    GdkGeometry hints{};
    hints.min_width = config_.min_width;
    hints.min_height = config_.min_height;
    gtk_window_set_geometry_hints(window_, nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  gtk_widget_show(GTK_WIDGET(view_));
  g_signal_connect(window_, "destroy", G_CALLBACK(&WebWindow::on_destroy), this);

  std::string uri = std::string(kAppOrigin) + config_.page + (standby_ ? "?standby" : "");
  webkit_web_view_load_uri(view_, uri.c_str());
}

WebWindow::~WebWindow() {
  if (pending_leave_) g_source_remove(pending_leave_);
  if (window_) {
    g_signal_handlers_disconnect_by_data(window_, this);
    gtk_widget_destroy(GTK_WIDGET(window_));
  }
  g_signal_handlers_disconnect_by_data(content_, this);
  g_object_unref(content_);
}

void WebWindow::fit_into_work_area() {
  GdkDisplay* display = gdk_display_get_default();
  GdkMonitor* monitor = display ? gdk_display_get_primary_monitor(display) : nullptr;
  if (!monitor && display && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
  if (!monitor) return;
  GdkRectangle area{};
  gdk_monitor_get_workarea(monitor, &area);
  if (area.width <= 0 || area.height <= 0) return;
  const WindowFit fit = fit_to_work_area(config_, area.width, area.height);
  config_.width = fit.width;
  config_.height = fit.height;
  config_.min_width = fit.min_width;
  config_.min_height = fit.min_height;
  gtk_window_set_position(window_, GTK_WIN_POS_CENTER);
}

void WebWindow::make_see_through() {
  GtkWidget* w = GTK_WIDGET(window_);
  GdkScreen* screen = gtk_widget_get_screen(w);
  GdkVisual* rgba = gdk_screen_get_rgba_visual(screen);
  const bool composited = rgba && gdk_screen_is_composited(screen);
  if (composited) {
    gtk_widget_set_visual(w, rgba);
    gtk_widget_set_app_paintable(w, TRUE);
    const GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view_, &clear);
  }
  g_signal_connect(w, "realize", G_CALLBACK(&WebWindow::on_ring_realize), GINT_TO_POINTER(composited ? 1 : 0));
}

void WebWindow::on_ring_realize(GtkWidget* widget, gpointer composited) {
  // Clicks pass through: an empty input shape.
  cairo_region_t* none = cairo_region_create();
  gtk_widget_input_shape_combine_region(widget, none);
  cairo_region_destroy(none);
  if (composited) return;
  // Without a compositor nothing is see-through: the window is cut to the ring.
  int width = 0, height = 0;
  gtk_window_get_default_size(GTK_WINDOW(widget), &width, &height);
  const double cx = width / 2.0, cy = height / 2.0, outer = 26.0, inner = 17.0;
  cairo_region_t* shape = cairo_region_create();
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const double dx = x + 0.5 - cx, dy = y + 0.5 - cy, d = dx * dx + dy * dy;
      if (d <= outer * outer && d >= inner * inner) {
        const cairo_rectangle_int_t px{x, y, 1, 1};
        cairo_region_union_rectangle(shape, &px);
      }
    }
  gtk_widget_shape_combine_region(widget, shape);
  cairo_region_destroy(shape);
}

gboolean WebWindow::on_overlay_draw(GtkWidget* widget, cairo_t* cr, WebWindow* self) {
  if (self->backdrop_) {
    self->backdrop_->paint_under(cr, gtk_widget_get_scale_factor(widget));
  } else {
    cairo_save(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_DEST_OVER);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_paint(cr);
    cairo_restore(cr);
  }
  return FALSE;
}

void WebWindow::set_backdrop(std::unique_ptr<Backdrop> backdrop) {
  backdrop_ = std::move(backdrop);
  if (window_) gtk_widget_queue_draw(GTK_WIDGET(window_));
}

void WebWindow::present() {
  if (!window_) return;
  gtk_widget_show(GTK_WIDGET(window_));
  gtk_window_deiconify(window_);
  // A fresh server time lets the window manager grant the focus.
  guint32 time = GDK_CURRENT_TIME;
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
  if (gdk && GDK_IS_X11_WINDOW(gdk)) time = gdk_x11_get_server_time(gdk);
  gtk_window_present_with_time(window_, time);
}

void WebWindow::grab_keyboard() {
  GdkWindow* gdk = window_ ? gtk_widget_get_window(GTK_WIDGET(window_)) : nullptr;
  if (!gdk) return;
  GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(gdk));
  if (!seat) return;
  // Any other overlay that held the keyboard gives it up with this grab.
  keyboard_grabbed_ = gdk_seat_grab(seat, gdk, GDK_SEAT_CAPABILITY_KEYBOARD, TRUE, nullptr, nullptr, nullptr,
                                    nullptr) == GDK_GRAB_SUCCESS;
  shell_.keyboard_taken_by(this);
}

void WebWindow::focus() {
  present();
  if (config_.kind == WindowConfig::Kind::Overlay) grab_keyboard();
}

void WebWindow::fill(json answer) {
  in_use_ = true;
  fill_ = std::move(answer);
  if (loaded_) emit("overlay://fill", fill_);
}

void WebWindow::put_away() {
  if (keyboard_grabbed_) {
    if (GdkDisplay* d = gdk_display_get_default()) gdk_seat_ungrab(gdk_display_get_default_seat(d));
    keyboard_grabbed_ = false;
  }
  if (window_) gtk_widget_hide(GTK_WIDGET(window_));
  backdrop_.reset();
  fill_ = nullptr;
  emit("overlay://clear", nullptr);
  in_use_ = false;
}

void WebWindow::run_script(const std::string& js) {
  webkit_web_view_evaluate_javascript(view_, js.c_str(), static_cast<gssize>(js.size()), nullptr, nullptr, nullptr,
                                      nullptr, nullptr);
}

void WebWindow::emit(std::string_view event, const json& payload) { run_script(event_script(event, payload)); }

gboolean WebWindow::on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                               WebWindow* self) {
  auto responder = std::make_shared<Responder>(reply, value, self->view_);
  char* text = jsc_value_to_json(value, 0);
  json msg = text ? json::parse(text, nullptr, false) : json();
  g_free(text);
  auto parsed = parse_bridge_message(msg, self->shell_.key());
  if (auto* refused = std::get_if<std::string>(&parsed)) {
    Responder::answer(std::move(responder), false, *refused);
    return TRUE;
  }
  auto& call = std::get<BridgeCall>(parsed);
  // The reply is released on the main thread, whichever thread answers.
  auto done = [holder = std::make_shared<std::shared_ptr<Responder>>(responder)](bool ok, json v) {
    on_main_thread([r = std::move(*holder), ok, v = std::move(v)] {
      if (r) Responder::answer(r, ok, v);
    });
  };
  if (call.kind == BridgeCall::Kind::Invoke) {
    self->shell_.dispatcher().dispatch(call.name, std::move(call.args), done);
  } else {
    run_service(self->shell_, self->label(), call.name, call.args, done);
  }
  return TRUE;
}

gboolean WebWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* d, WebKitPolicyDecisionType type,
                                     WebWindow*) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(d);
    return TRUE;
  }
  // The bridge carries no origin, so nothing but the page may ever load here.
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(d));
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  if (app_uri(webkit_uri_request_get_uri(request))) webkit_policy_decision_use(d);
  else webkit_policy_decision_ignore(d);
  return TRUE;
}

void WebWindow::on_load_changed(WebKitWebView*, WebKitLoadEvent event, WebWindow* self) {
  // A reload after a crash empties the page again until it has loaded.
  if (event == WEBKIT_LOAD_STARTED) self->loaded_ = self->load_failed_ = false;
  if (event == WEBKIT_LOAD_FINISHED) self->loaded_ = !self->load_failed_;
  // Also a page reloaded after a crash in the middle of a capture.
  if (event == WEBKIT_LOAD_FINISHED && self->loaded_ && self->in_use_) self->emit("overlay://fill", self->fill_);
  if (event == WEBKIT_LOAD_FINISHED && self->config_.kind == WindowConfig::Kind::Toast)
    self->tell_page_where_pointer_rests();
}

// A window shown under a pointer that then stays still gets its one enter
// event while its page is still loading, and the page never learns the
// pointer is there: the toast would close itself under it. The loaded page
// is told where the pointer rests as a motion of its own.
void WebWindow::tell_page_where_pointer_rests() {
  GtkWidget* view = GTK_WIDGET(view_);
  GdkWindow* target = gtk_widget_get_window(view);
  if (!target || !gtk_widget_get_mapped(view)) return;
  GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(target));
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer) return;
  int x = 0, y = 0;
  GdkWindow* under = gdk_device_get_window_at_position(pointer, &x, &y);
  if (under != target) return;
  int rx = 0, ry = 0;
  GdkModifierType state{};
  gdk_device_get_position(pointer, nullptr, &rx, &ry);
  gdk_window_get_device_position(target, pointer, nullptr, nullptr, &state);
  GdkEvent* motion = gdk_event_new(GDK_MOTION_NOTIFY);
  motion->motion.window = GDK_WINDOW(g_object_ref(target));
  motion->motion.send_event = TRUE;
  motion->motion.time = GDK_CURRENT_TIME;
  motion->motion.x = x;
  motion->motion.y = y;
  motion->motion.x_root = rx;
  motion->motion.y_root = ry;
  motion->motion.state = state;
  gdk_event_set_device(motion, pointer);
  gtk_widget_event(view, motion);
  gdk_event_free(motion);
}

void WebWindow::on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, WebWindow*) {
  // Otherwise the window stays blank.
  if (reason != WEBKIT_WEB_PROCESS_TERMINATED_BY_API) webkit_web_view_reload(view);
}

void WebWindow::on_destroy(GtkWidget*, WebWindow* self) {
  self->window_ = nullptr;
  self->shell_.window_destroyed(self->config_.label);
}

gboolean WebWindow::on_drag_motion(GtkWidget* w, GdkDragContext* c, gint x, gint y, guint time, WebWindow* self) {
  if (from_this_program(c)) return FALSE;
  if (self->pending_leave_) {
    g_source_remove(self->pending_leave_);
    self->pending_leave_ = 0;
  }
  if (self->drag_ == DragPhase::Idle) {
    // The paths arrive with the data; drag-enter is sent then.
    self->drag_ = DragPhase::Entering;
    gtk_drag_get_data(w, c, uri_list_atom(), time);
  } else if (self->drag_ == DragPhase::Inside) {
    self->emit("velk://drag-over", json{{"position", position(x, y)}});
  }
  gdk_drag_status(c, GDK_ACTION_COPY, time);
  return TRUE;
}

void WebWindow::on_drag_leave(GtkWidget* w, GdkDragContext* c, guint, WebWindow* self) {
  if (from_this_program(c) || self->drag_ == DragPhase::Idle) return;
  g_signal_stop_emission_by_name(w, "drag-leave");
  // GTK sends a leave just before every drop: wait a turn to tell them apart.
  if (self->pending_leave_) g_source_remove(self->pending_leave_);
  self->pending_leave_ = g_idle_add(
      [](gpointer p) -> gboolean {
        auto* s = static_cast<WebWindow*>(p);
        s->pending_leave_ = 0;
        if (s->drag_ == DragPhase::Dropping) return G_SOURCE_REMOVE;
        s->drag_ = DragPhase::Idle;
        s->emit("velk://drag-leave", nullptr);
        return G_SOURCE_REMOVE;
      },
      self);
}

gboolean WebWindow::on_drag_drop(GtkWidget* w, GdkDragContext* c, gint, gint, guint time, WebWindow* self) {
  if (from_this_program(c)) return FALSE;
  self->drag_ = DragPhase::Dropping;
  gtk_drag_get_data(w, c, uri_list_atom(), time);
  return TRUE;
}

void WebWindow::on_drag_data_received(GtkWidget* w, GdkDragContext* c, gint x, gint y, GtkSelectionData* data,
                                      guint, guint time, WebWindow* self) {
  if (from_this_program(c) || self->drag_ == DragPhase::Idle || self->drag_ == DragPhase::Inside) return;
  g_signal_stop_emission_by_name(w, "drag-data-received");
  char** uris = gtk_selection_data_get_uris(data);
  json paths = paths_from_uris(uris);
  g_strfreev(uris);
  if (self->drag_ == DragPhase::Entering) {
    self->drag_ = DragPhase::Inside;
    self->emit("velk://drag-enter", json{{"paths", paths}, {"position", position(x, y)}});
    return;
  }
  self->drag_ = DragPhase::Idle;
  self->emit("velk://drag-drop", json{{"paths", paths}, {"position", position(x, y)}});
  gtk_drag_finish(c, !paths.empty(), FALSE, time);
}

}  // namespace velk::shell
