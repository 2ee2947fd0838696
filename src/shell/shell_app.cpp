#include "shell/shell_app.h"

#include <libsoup/soup.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "app/asset_scope.h"
#include "core/app_dirs.h"
#include "core/executor.h"
#include "core/json.h"
#include "shell/capture_windows.h"
#include "shell/gtk_clipboard.h"
#include "shell/scheme_handlers.h"

namespace velk::shell {
using json = velk::Json;

// Events may come from any thread; windows are touched on the main thread.
class ShellApp::Sink : public EventSink {
 public:
  explicit Sink(ShellApp* shell) : shell_(shell) {}
  void emit(std::string_view event, const json& payload) override {
    on_main_thread([shell = shell_, e = std::string(event), p = payload] { shell->emit_all(e, p); });
  }

 private:
  ShellApp* shell_;
};

class ShellApp::Host : public WindowHost {
 public:
  explicit Host(ShellApp* shell) : shell_(shell) {}
  bool present_main_window() override {
    const auto& config = main_window_config();
    WebWindow* w = shell_->window(config.label);
    if (!w) w = shell_->create_window(config);
    if (!w) {
      std::fprintf(stderr, "could not open the main window: %s\n", "the window could not be created");
      return false;
    }
    w->present();
    return true;
  }
  void emit_to(std::string_view label, std::string_view event, const json& payload) override {
    shell_->emit_to(label, event, payload);
  }

 private:
  ShellApp* shell_;
};

namespace {
void finish(WebKitURISchemeRequest* request, GInputStream* stream, gint64 length, int status, const std::string& mime,
            const Headers& headers) {
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, length);
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), nullptr);
  webkit_uri_scheme_response_set_content_type(response, mime.c_str());
  SoupMessageHeaders* h = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [k, v] : headers) soup_message_headers_append(h, k.c_str(), v.c_str());
  webkit_uri_scheme_response_set_http_headers(response, h);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

GInputStream* memory_stream(std::string body) {
  auto* heap = new std::string(std::move(body));
  GBytes* bytes = g_bytes_new_with_free_func(heap->data(), heap->size(),
                                             [](gpointer p) { delete static_cast<std::string*>(p); }, heap);
  GInputStream* s = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  return s;
}

void finish_text(WebKitURISchemeRequest* request, int status, const char* text) {
  GInputStream* s = memory_stream(text);
  finish(request, s, static_cast<gint64>(std::strlen(text)), status, "text/plain; charset=utf-8", {});
  g_object_unref(s);
}
}  // namespace

void ShellApp::serve_app_scheme(WebKitURISchemeRequest* request, gpointer) {
  PageReply r = serve_page(webkit_uri_scheme_request_get_uri(request));
  gint64 size = static_cast<gint64>(r.body.size());
  GInputStream* s = memory_stream(std::move(r.body));
  finish(request, s, size, r.status, r.mime, r.headers);
  g_object_unref(s);
}

void ShellApp::serve_asset_scheme(WebKitURISchemeRequest* request, gpointer self) {
  auto scope = static_cast<ShellApp*>(self)->app().state<AssetScope>();
  std::optional<std::string> range;
  if (SoupMessageHeaders* h = webkit_uri_scheme_request_get_http_headers(request)) {
    if (const char* v = soup_message_headers_get_one(h, "Range")) range = v;
  }
  AssetReply r;
  r.status = 403;
  if (scope) r = serve_asset(*scope, webkit_uri_scheme_request_get_uri(request), range);
  if (r.status == 0) {
    // A frozen picture still being written: asked again once it is, the
    // page's request left open meanwhile.
    g_object_ref(request);
    Executor::instance().spawn_blocking([request, self, written = std::move(r.wait)] {
      written.wait();
      on_main_thread([request, self] {
        serve_asset_scheme(request, self);
        g_object_unref(request);
      });
    });
    return;
  }
  if (r.status == 403) return finish_text(request, 403, "not allowed");
  if (r.status == 416) {
    GInputStream* s = memory_stream("");
    finish(request, s, 0, 416, r.mime, r.headers);
    g_object_unref(s);
    return;
  }
  GFile* file = g_file_new_for_path(r.file.c_str());
  GError* error = nullptr;
  GFileInputStream* in = g_file_read(file, nullptr, &error);
  g_object_unref(file);
  if (!in) {
    g_clear_error(&error);
    return finish_text(request, 404, "not found");
  }
  if (r.status == 206) {
    // A bounded piece is read whole; the stream would run on to the end.
    std::string piece(r.length, '\0');
    gsize got = 0;
    bool ok = g_seekable_seek(G_SEEKABLE(in), static_cast<goffset>(r.offset), G_SEEK_SET, nullptr, &error) &&
              g_input_stream_read_all(G_INPUT_STREAM(in), piece.data(), piece.size(), &got, nullptr, &error);
    g_object_unref(in);
    if (!ok || got != r.length) {
      g_clear_error(&error);
      return finish_text(request, 404, "not found");
    }
    GInputStream* s = memory_stream(std::move(piece));
    finish(request, s, static_cast<gint64>(r.length), 206, r.mime, r.headers);
    g_object_unref(s);
    return;
  }
  finish(request, G_INPUT_STREAM(in), static_cast<gint64>(r.total), 200, r.mime, r.headers);
  g_object_unref(in);
}

ShellApp::ShellApp(std::string key)
    : key_(std::move(key)), app_(std::make_shared<AppContext>(std::make_shared<Sink>(this))), dispatcher_(*app_) {
  // The page's storage lives with the program's local data, like its other data.
  WebKitWebsiteDataManager* data = nullptr;
  if (auto local = local_data_dir(); !local.empty()) {
    auto cache = std::string(g_get_user_cache_dir()) + "/" + kAppIdentifier + "/webview";
    data = webkit_website_data_manager_new("base-data-directory", (local / "webview").c_str(), "base-cache-directory",
                                           cache.c_str(), nullptr);
  } else {
    data = webkit_website_data_manager_new_ephemeral();
  }
  context_ = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  // Without a memory cache the page's module preloads are thrown away and
  // every chunk of the start page is fetched a second time by its import.
  webkit_web_context_set_cache_model(context_, WEBKIT_CACHE_MODEL_DOCUMENT_BROWSER);

  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
  for (auto scheme : {kAppScheme, kAssetScheme}) {
    std::string s(scheme);
    webkit_security_manager_register_uri_scheme_as_secure(security, s.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, s.c_str());
  }
  webkit_web_context_register_uri_scheme(context_, std::string(kAppScheme).c_str(), &ShellApp::serve_app_scheme, this,
                                         nullptr);
  webkit_web_context_register_uri_scheme(context_, std::string(kAssetScheme).c_str(), &ShellApp::serve_asset_scheme,
                                         this, nullptr);
  app_->manage<WindowHost>(std::make_shared<Host>(this));
  app_->manage<CaptureHost>(make_capture_host(*this));
  app_->manage<ClipboardOwner>(std::make_shared<GtkClipboardOwner>());
}

ShellApp::~ShellApp() {
  windows_.clear();
  if (context_) g_object_unref(context_);
}

WebWindow* ShellApp::window(const std::string& label) const {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second.get();
}

std::vector<std::string> ShellApp::labels_with_prefix(std::string_view prefix) const {
  std::vector<std::string> out;
  for (const auto& [label, w] : windows_)
    if (label.rfind(prefix, 0) == 0) out.push_back(label);
  return out;
}

WebWindow* ShellApp::create_window(const WindowConfig& config, bool standby) {
  if (auto* w = window(config.label)) return w;
  auto w = std::make_unique<WebWindow>(*this, config, standby);
  auto* raw = w.get();
  windows_.emplace(config.label, std::move(w));
  return raw;
}

void ShellApp::window_destroyed(const std::string& label) {
  auto it = windows_.find(label);
  if (it == windows_.end()) return;
  // The window object goes once GTK has finished with the widget.
  auto* doomed = it->second.release();
  windows_.erase(it);
  g_idle_add(
      [](gpointer p) -> gboolean {
        delete static_cast<WebWindow*>(p);
        return G_SOURCE_REMOVE;
      },
      doomed);
  // The loop ends with the last window the person can see, whichever it is
  // (the main window, or the preview toast left open after it): overlays
  // waiting hidden for a shortcut do not count. A window a capture closes on
  // its way (an overlay, the recording bar) does not end it: the capture goes
  // on to its toast.
  const bool held = std::ranges::any_of(windows_, [](const auto& e) { return !e.second->ready(); });
  if (held || mid_capture_window_label(label) || gtk_main_level() == 0) return;
  // Nothing is left to capture for: the standby windows and their web
  // processes go before the loop ends.
  std::vector<GtkWidget*> standby;
  for (const auto& [l, w] : windows_)
    if (w->window()) standby.push_back(GTK_WIDGET(w->window()));
  for (GtkWidget* w : standby) gtk_widget_destroy(w);
  gtk_main_quit();
}

void ShellApp::keyboard_taken_by(WebWindow* w) {
  for (auto& [label, other] : windows_)
    if (other.get() != w) other->keyboard_lost();
}

void ShellApp::emit_all(std::string_view event, const json& payload) {
  for (auto& [label, w] : windows_) w->emit(event, payload);
}

void ShellApp::emit_to(std::string_view label, std::string_view event, const json& payload) {
  if (auto it = windows_.find(label); it != windows_.end()) it->second->emit(event, payload);
}

}  // namespace velk::shell
