/*
 * Routes named shell services from a window's page to native handlers and reports each result
 * through `done` as an ok flag plus a JSON value. run_service checks the calling window's label
 * first, then tries the names in a fixed order; the update and recorder-page handlers return false
 * for names that are not theirs, so the search goes on past them. Open and save dialogs are GTK
 * native file choosers held by a DialogCall that deletes itself and answers from an idle callback.
 * Openers hand file or web URIs to the default program through GIO. Reveal asks the FileManager1
 * D-Bus service and falls back to opening the parent folder.
 */
#include "shell/shell_services.h"

#include <gio/gio.h>
#include <gtk/gtk.h>

#include <filesystem>
#include <memory>
#include <optional>

#include "core/json.h"
#include "sandbox/confinement.h"
#include "shell/recorder_page_services.h"
#include "shell/shell_app.h"
#include "shell/update_services.h"

namespace velk::shell {
using json = velk::Json;
using Done = std::function<void(bool, json)>;
namespace fs = std::filesystem;

namespace {

// Gives an empty string when the key is absent or not a string, so callers treat empty as "not
// given".
std::string text_arg(const json& args, const char* key) {
  auto it = args.find(key);
  return it != args.end() && it->is_string() ? it->get<std::string>() : std::string();
}
// True only for a JSON boolean true; a missing key, the string "true" or the number 1 all give
// false.
bool flag_arg(const json& args, const char* key) {
  auto it = args.find(key);
  return it != args.end() && it->is_boolean() && it->get<bool>();
}

// "pdf" -> "*.[pP][dD][fF]": GTK 3 patterns are case-sensitive.
std::string pattern_for(const std::string& ext) {
  // A lone "*" means all files and passes through unchanged. An empty extension gives "*.". Digits
  // and dots are kept as they are, so "tar.gz" gives "*.[tT][aA][rR].[gG][zZ]".
  if (ext == "*") return "*";
  std::string p = "*.";
  // Iterating as unsigned char keeps bytes above 127 out of the negative range that std::isalpha
  // and std::tolower do not accept.
  for (unsigned char c : ext) {
    if (std::isalpha(c)) {
      p += '[';
      p += static_cast<char>(std::tolower(c));
      p += static_cast<char>(std::toupper(c));
      p += ']';
    } else if (c == '*' || c == '?' || c == '[' || c == ']') {
      // Not a plain extension character: left out.
    } else {
      p += static_cast<char>(c);
    }
  }
  return p;
}

// Each object in "filters" becomes one named filter, with one pattern per string extension.
// Non-object entries and non-string extensions are skipped. A filter with no extensions, or with
// no name (which gives an empty name), is still added.
void add_filters(GtkFileChooser* chooser, const json& args) {
  auto it = args.find("filters");
  if (it == args.end() || !it->is_array()) return;
  for (const auto& f : *it) {
    if (!f.is_object()) continue;
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, text_arg(f, "name").c_str());
    if (auto exts = f.find("extensions"); exts != f.end() && exts->is_array()) {
      for (const auto& e : *exts) {
        if (e.is_string()) gtk_file_filter_add_pattern(filter, pattern_for(e.get<std::string>()).c_str());
      }
    }
    gtk_file_chooser_add_filter(chooser, filter);  // takes the floating reference
  }
}

// Filesystem errors go into `ec`, so is_directory and exists report false instead of throwing. An
// existing directory is the start folder in every mode, and no file name is proposed.
void set_default_path(GtkFileChooser* chooser, const std::string& path, bool saving) {
  if (path.empty()) return;
  fs::path p(path);
  std::error_code ec;
  if (fs::is_directory(p, ec)) {
    gtk_file_chooser_set_current_folder(chooser, p.c_str());
  } else if (saving) {
    // For saving, the file need not exist: "out/report.pdf" opens in "out" and proposes
    // "report.pdf". A bare "report.pdf" only proposes the name.
    if (p.has_parent_path()) gtk_file_chooser_set_current_folder(chooser, p.parent_path().c_str());
    gtk_file_chooser_set_current_name(chooser, p.filename().c_str());
  } else if (fs::exists(p, ec)) {
    gtk_file_chooser_set_filename(chooser, p.c_str());
  } else if (p.has_parent_path()) {
    gtk_file_chooser_set_current_folder(chooser, p.parent_path().c_str());
  }
}

// One open or save dialog, from its showing until its answer is sent.
// The dialog is released, and the page answered, from the main loop once its
// "response" handler has returned: the chooser inside it is still handling the
// key or click that closed it then, and freeing it there (or running the
// page's reply there) pulls the widget out from under its own event.
class DialogCall {
 public:
  // Takes over the reference from gtk_file_chooser_native_new and drops it in the destructor. The
  // response handler receives `this`, so the object has to outlive the connection until the
  // destructor disconnects it.
  DialogCall(GtkFileChooserNative* native, Done done, bool multiple)
      : native_(native), done_(std::move(done)), multiple_(multiple) {
    g_signal_connect(native_, "response", G_CALLBACK(&DialogCall::on_response), this);
  }
  DialogCall(const DialogCall&) = delete;
  DialogCall& operator=(const DialogCall&) = delete;
  ~DialogCall() {
    // Disconnecting before the unref means a response emitted during teardown cannot reach this
    // object.
    g_signal_handlers_disconnect_by_data(native_, this);
    g_object_unref(native_);
  }

  void show() { gtk_native_dialog_show(GTK_NATIVE_DIALOG(native_)); }

 private:
  static void on_response(GtkNativeDialog* d, gint response, DialogCall* self) {
    // A second response would queue a second finish and delete the object twice, so only the first
    // one counts.
    if (self->answered_) return;
    self->answered_ = true;
    // Any other response, such as cancel or closing the dialog, leaves answer_ null. With
    // `multiple` the answer is the array of paths; otherwise it is the first path, or null if none
    // came back.
    if (response == GTK_RESPONSE_ACCEPT) {
      GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(d));
      json list = json::array();
      for (GSList* f = files; f; f = f->next) list.push_back(static_cast<char*>(f->data));
      g_slist_free_full(files, g_free);
      if (self->multiple_) self->answer_ = std::move(list);
      else if (!list.empty()) self->answer_ = list[0];
    }
    // Ownership of self passes to finish, which runs from the main loop after this signal handler
    // has returned.
    g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, &DialogCall::finish, self, nullptr);
  }

  // Always reports ok, so a cancelled dialog reaches the page as a true result with a null value.
  static gboolean finish(gpointer p) {
    Done done;
    json answer;
    {
      std::unique_ptr<DialogCall> self(static_cast<DialogCall*>(p));
      done = std::move(self->done_);
      answer = std::move(self->answer_);
    }  // the dialog is gone before the page hears of it
    done(true, std::move(answer));
    return G_SOURCE_REMOVE;
  }

  GtkFileChooserNative* native_;
  Done done_;
  bool multiple_;
  bool answered_ = false;
  json answer_ = nullptr;
};

void dialog(ShellApp& shell, const std::string& label, const json& args, bool saving, Done done) {
  // Folder choice and multiple selection apply only to opening; a save dialog always returns one
  // path.
  const bool directory = !saving && flag_arg(args, "directory");
  const bool multiple = !saving && flag_arg(args, "multiple");
  std::string title = text_arg(args, "title");
  if (title.empty()) title = saving ? "Save" : directory ? "Choose a folder" : "Open";
  // If the calling window is already gone, the dialog opens without a parent.
  WebWindow* parent = shell.window(label);
  GtkFileChooserNative* native = gtk_file_chooser_native_new(
      title.c_str(), parent ? parent->window() : nullptr,
      saving ? GTK_FILE_CHOOSER_ACTION_SAVE : directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                        : GTK_FILE_CHOOSER_ACTION_OPEN,
      nullptr, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(native);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(native), TRUE);
  gtk_file_chooser_set_select_multiple(chooser, multiple);
  if (saving) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  // Filters are not added when choosing a folder.
  if (!directory) add_filters(chooser, args);
  set_default_path(chooser, text_arg(args, "defaultPath"), saving);
  // Owned by itself until its answer is sent.
  (new DialogCall(native, std::move(done), multiple))->show();
}

// `error` must not be null. It receives GLib's message, or a fixed text when the launch failed
// without a GError.
bool launch_uri(const std::string& uri, std::string* error) {
  GError* e = nullptr;
  if (g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &e)) return true;
  *error = e ? e->message : "no program is set to open it";
  g_clear_error(&e);
  return false;
}

// Going through GFile escapes the path into a valid file URI. Both the string and the GFile are
// released before the copy is returned.
std::string file_uri(const fs::path& p) {
  GFile* f = g_file_new_for_path(p.c_str());
  char* u = g_file_get_uri(f);
  std::string uri = u;
  g_free(u);
  g_object_unref(f);
  return uri;
}

void open_path(const json& args, Done done) {
  fs::path p = text_arg(args, "path");
  std::error_code ec;
  // An empty path or one that does not exist fails before any launch is tried. On success the
  // value is null.
  if (p.empty() || !fs::exists(p, ec)) return done(false, "File not found: " + p.string());
  std::string error;
  if (!launch_uri(file_uri(fs::absolute(p, ec)), &error)) return done(false, "could not open " + p.string() + ": " + error);
  done(true, nullptr);
}

// Asks the file manager to show the item selected; opens its folder when no
// file manager answers on the session bus.
void reveal(const json& args, Done done) {
  fs::path p = text_arg(args, "path");
  std::error_code ec;
  if (p.empty() || !fs::exists(p, ec)) return done(false, "File not found: " + p.string());
  // Made absolute so that both the D-Bus URI and the fallback's parent folder name a full
  // location.
  p = fs::absolute(p, ec);
  // Without a session bus the fallback runs at once; the connection error itself is discarded.
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  // Captures `p` by value because a copy of the lambda outlives this function inside the heap
  // pair.
  auto fallback = [p](Done& done) {
    std::string error;
    if (launch_uri(file_uri(p.parent_path()), &error)) done(true, nullptr);
    else done(false, "could not show " + p.string() + " in its folder: " + error);
  };
  if (!bus) return fallback(done);
  GVariantBuilder uris;
  g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
  g_variant_builder_add(&uris, "s", file_uri(p).c_str());
  // The heap pair carries `done` and the fallback into the captureless async callback, which
  // deletes it after use.
  auto* call = new std::pair<Done, decltype(fallback)>(std::move(done), fallback);
  // Sends one URI with an empty startup id and a 5000 ms timeout. Any error, including no program
  // owning the name, runs the fallback.
  g_dbus_connection_call(
      bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
      "ShowItems", g_variant_new("(ass)", &uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
      +[](GObject* source, GAsyncResult* res, gpointer data) {
        auto* call = static_cast<std::pair<Done, decltype(fallback)>*>(data);
        GError* e = nullptr;
        GVariant* r = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), res, &e);
        if (r) {
          g_variant_unref(r);
          call->first(true, nullptr);
        } else {
          g_clear_error(&e);
          call->second(call->first);
        }
        delete call;
      },
      call);
  g_object_unref(bus);
}

}  // namespace

bool openable_url(const std::string& url) {
  // A string with no valid scheme, such as a bare path or host, gives null and is refused.
  char* scheme = g_uri_parse_scheme(url.c_str());
  if (!scheme) return false;
  char* lower = g_ascii_strdown(scheme, -1);
  std::string s = lower;
  g_free(lower);
  g_free(scheme);
  return s == "http" || s == "https" || s == "mailto" || s == "tel";
}

// Each path through here calls `done` once before returning or hands it to a handler that does.
// Names that no branch claims end in "unknown shell service".
void run_service(ShellApp& shell, const std::string& label, const std::string& name, const json& args, Done done) {
  // The cursor ring may use no shell service at all.
  if (label == "cursor-ring") return done(false, "this window may not use " + name);
  if (name == "app.version") return done(true, std::string(kVersion));
  // What engines may reach beyond their files on this system, for the About
  // section; empty when they are fully confined.
  if (name == "app.confinement") return done(true, velk::confinement_notice());
  // Updating and restarting belong to the main window only.
  if (name.rfind("updater.", 0) == 0 || name == "process.restart") {
    // Non-main windows are refused before the update handler sees the name. Update-like names the
    // handler does not claim fall through to the checks below.
    if (label != "main") return done(false, "this window may not use " + name);
    if (run_update_service(shell, name, done)) return;
  }
  if (name == "dialog.open") return dialog(shell, label, args, false, std::move(done));
  if (name == "dialog.save") return dialog(shell, label, args, true, std::move(done));
  if (name == "opener.openUrl") {
    std::string url = text_arg(args, "url"), error;
    if (!openable_url(url)) return done(false, "only web, mail and telephone addresses can be opened: " + url);
    if (!launch_uri(url, &error)) return done(false, "could not open " + url + ": " + error);
    return done(true, nullptr);
  }
  if (name == "opener.openPath") return open_path(args, std::move(done));
  if (name == "opener.revealItemInDir") return reveal(args, std::move(done));
  // The recorder-page handler also gets the label and returns true when it has taken the name.
  if (run_recorder_page_service(shell, label, name, args, done)) return;
  if (name.rfind("window.", 0) == 0) {
    // Window services act only on the caller's own window, found by its label.
    WebWindow* w = shell.window(label);
    GtkWindow* gw = w ? w->window() : nullptr;
    if (!gw) return done(false, "the window is gone");
    if (name == "window.show") gtk_widget_show(GTK_WIDGET(gw));
    else if (name == "window.setFocus") w->focus();
    else if (name == "window.minimize") gtk_window_iconify(gw);
    else if (name == "window.unminimize") gtk_window_deiconify(gw);
    else if (name == "window.close") gtk_window_close(gw);
    else if (name == "window.setZoom") {
      // The level must be a JSON number; if it is missing or of any other type, the call fails.
      const auto level = args.is_object() && args.contains("level") && args["level"].is_number()
                             ? std::optional<double>(args["level"].get<double>())
                             : std::nullopt;
      if (!level) return done(false, "window.setZoom needs a level");
      webkit_web_view_set_zoom_level(w->view(), clamp_zoom(*level));
    }
    else return done(false, "unknown shell service: " + name);
    // Every window service that matched reports ok with a null value once the GTK call has been
    // made.
    return done(true, nullptr);
  }
  done(false, "unknown shell service: " + name);
}

}  // namespace velk::shell
