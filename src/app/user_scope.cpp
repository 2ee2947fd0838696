#include "app/user_scope.h"

#include <gio/gio.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/app_dirs.h"
#include "sandbox/run_group.h"

namespace velk {
namespace {

constexpr const char* kManager = "org.freedesktop.systemd1";
constexpr const char* kManagerPath = "/org/freedesktop/systemd1";
constexpr const char* kManagerInterface = "org.freedesktop.systemd1.Manager";
// A manager that does not answer within this does not hold up the start.
constexpr int kAnswerMs = 10000;

// The session bus's address. None is started for the asking, as GIO's own
// lookup would on an X11 display with no bus.
std::string session_bus_address() {
  if (const char* a = std::getenv("DBUS_SESSION_BUS_ADDRESS"); a && *a) return a;
  const char* run = std::getenv("XDG_RUNTIME_DIR");
  if (!run || !*run) return {};
  const std::string path = std::string(run) + "/bus";
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) return {};
  gchar* escaped = g_dbus_address_escape_value(path.c_str());
  std::string address = std::string("unix:path=") + escaped;
  g_free(escaped);
  return address;
}

std::string error_text(GError* e) {
  if (!e) return "no reason given";
  g_dbus_error_strip_remote_error(e);
  std::string text = e->message;
  g_error_free(e);
  return text;
}

// A name no other scope of the person's has: the program's pid and a
// random part, as a program restarted under the same pid may find its old
// scope still being stopped.
std::string scope_name() {
  unsigned char random[6] = {};
  if (::getrandom(random, sizeof random, 0) != ssize_t(sizeof random)) std::fill(std::begin(random), std::end(random), 0);
  std::string name = "app-velk-" + std::to_string(::getpid()) + "-";
  for (unsigned char b : random) {
    static constexpr char hex[] = "0123456789abcdef";
    name += hex[b >> 4];
    name += hex[b & 15];
  }
  return name + ".scope";
}

// The manager's JobRemoved signals, (job, result), as they arrive.
struct JobsRemoved {
  std::vector<std::pair<std::string, std::string>> seen;
  bool waited_out = false;
};

void on_job_removed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* params,
                    gpointer data) {
  if (!g_variant_is_of_type(params, G_VARIANT_TYPE("(uoss)"))) return;
  guint32 id = 0;
  const gchar *job = nullptr, *unit = nullptr, *result = nullptr;
  g_variant_get(params, "(u&o&s&s)", &id, &job, &unit, &result);
  static_cast<JobsRemoved*>(data)->seen.emplace_back(job, result);
}

GVariant* scope_request(const std::string& name) {
  GVariantBuilder props;
  g_variant_builder_init(&props, G_VARIANT_TYPE("a(sv)"));
  const guint32 pid = guint32(::getpid());
  g_variant_builder_add(&props, "(sv)", "PIDs",
                        g_variant_new_fixed_array(G_VARIANT_TYPE_UINT32, &pid, 1, sizeof pid));
  // The subtree is the program's to manage: its runs' groups go in it.
  g_variant_builder_add(&props, "(sv)", "Delegate", g_variant_new_boolean(TRUE));
  // Gone once empty, also where something in it failed.
  g_variant_builder_add(&props, "(sv)", "CollectMode", g_variant_new_string("inactive-or-failed"));
  g_variant_builder_add(&props, "(sv)", "Description", g_variant_new_string(kProductName));
  return g_variant_new("(ss@a(sv)@a(sa(sv)))", name.c_str(), "fail", g_variant_builder_end(&props),
                       g_variant_new_array(G_VARIANT_TYPE("(sa(sv))"), nullptr, 0));
}

// The scope asked for and the program in it; otherwise why not, in words
// for the confinement notice.
std::string ask_for_scope() {
  const std::string address = session_bus_address();
  if (address.empty()) return "no session bus to ask your service manager for one";

  // The manager's signals come to a context of this call's own.
  GMainContext* context = g_main_context_new();
  g_main_context_push_thread_default(context);
  const auto done = std::unique_ptr<GMainContext, void (*)(GMainContext*)>(context, [](GMainContext* c) {
    g_main_context_pop_thread_default(c);
    g_main_context_unref(c);
  });

  GError* error = nullptr;
  GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
      address.c_str(),
      GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  if (!bus) return "the session bus could not be reached: " + error_text(error);
  const auto closed = std::unique_ptr<GDBusConnection, void (*)(GDBusConnection*)>(bus, [](GDBusConnection* b) {
    g_dbus_connection_close_sync(b, nullptr, nullptr);
    g_object_unref(b);
  });

  // Listening before asking: the job may end before the answer arrives.
  JobsRemoved removed;
  const guint subscription =
      g_dbus_connection_signal_subscribe(bus, kManager, kManagerInterface, "JobRemoved", kManagerPath, nullptr,
                                         G_DBUS_SIGNAL_FLAGS_NONE, on_job_removed, &removed, nullptr);
  const auto unsubscribed = std::unique_ptr<GDBusConnection, std::function<void(GDBusConnection*)>>(
      bus, [subscription](GDBusConnection* b) { g_dbus_connection_signal_unsubscribe(b, subscription); });
  // The manager sends its signals only once a client has asked for them.
  if (GVariant* r = g_dbus_connection_call_sync(bus, kManager, kManagerPath, kManagerInterface, "Subscribe", nullptr,
                                                nullptr, G_DBUS_CALL_FLAGS_NONE, kAnswerMs, nullptr, &error))
    g_variant_unref(r);
  else
    return "your service manager could not be asked for one: " + error_text(error);

  const std::string name = scope_name();
  GVariant* answer = g_dbus_connection_call_sync(bus, kManager, kManagerPath, kManagerInterface, "StartTransientUnit",
                                                 scope_request(name), G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE,
                                                 kAnswerMs, nullptr, &error);
  if (!answer) return "your service manager refused one: " + error_text(error);
  const gchar* job_path = nullptr;
  g_variant_get(answer, "(&o)", &job_path);
  const std::string job = job_path;
  g_variant_unref(answer);

  // Until the job has ended, or the manager has not said so in time.
  GSource* timeout = g_timeout_source_new(kAnswerMs);
  g_source_set_callback(
      timeout,
      [](gpointer data) -> gboolean {
        static_cast<JobsRemoved*>(data)->waited_out = true;
        return G_SOURCE_REMOVE;
      },
      &removed, nullptr);
  g_source_attach(timeout, context);
  std::string result;
  for (;;) {
    for (const auto& [path, end] : removed.seen)
      if (path == job) result = end;
    if (!result.empty() || removed.waited_out) break;
    g_main_context_iteration(context, TRUE);
  }
  g_source_destroy(timeout);
  g_source_unref(timeout);
  if (result.empty()) return "your service manager did not say whether it made one";
  if (result != "done") return "your service manager could not make one: its job ended \"" + result + "\"";
  if (!settle_in_delegated_group()) return "the scope your service manager made is not the program's to manage";
  return {};
}

}  // namespace

void settle_in_user_scope() {
  if (!needs_delegated_group()) return;
  if (std::string why = ask_for_scope(); !why.empty()) note_why_no_run_groups(std::move(why));
}

}  // namespace velk
