// The bridge in a real web view: the page's calls, answers, errors and events,
// the key check, the navigation lock and the asset scheme.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "app/app_setup.h"
#include "app/asset_scope.h"
#include "app/intent.h"
#include "core/json.h"
#include "shell/bridge.h"
#include "shell/shell_app.h"
#include "support/test_support.h"

namespace velk::shell {
namespace {
using json = velk::Json;
using namespace std::chrono_literals;

// Spins the main loop until `done` or the deadline.
template <class F>
bool spin_until(F done, std::chrono::milliseconds limit = 20s) {
  // The deadline is fixed once, so `limit` bounds the whole wait however long each `done()` call
  // takes.
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    // The iteration does not block, so `done()` is checked again even when no source is ready. The
    // 1 ms sleep keeps this from spinning at full speed.
    g_main_context_iteration(nullptr, FALSE);
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// The suite shares one ShellApp, made in SetUpTestSuite and never deleted. Each test gets a new
// "preview" window, and the test body only runs once that window's page has loaded and exposes
// `window.__VELK__`.
class BridgeTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display";
    // The channel key made here is the one the page must never be able to read;
    // BridgeTest.BridgeObjectIsFrozenLabelledAndHidesTheKey looks for it in the page.
    shell_ = new ShellApp(make_channel_key());
    register_shared_states(shell_->app());
  }
  void SetUp() override {
    // Not "main": the main view takes intents itself as it starts.
    window_ = shell_->create_window(WindowConfig{"preview", "test", "/index.html", 800, 600, 0, 0});
    // page_ready needs all three facts at once: the view has stopped loading, the document is
    // complete, and the bridge object exists.
    ASSERT_TRUE(spin_until([&] { return page_ready(); })) << "the page did not load";
  }
  bool page_ready() {
    return !webkit_web_view_is_loading(window_->view()) && js("return document.readyState") == "complete" &&
           js("return typeof window.__VELK__") == "object";
  }

  // Runs an async function body in the page; its result as JSON. The page
  // writes the JSON text itself: values handed back to this process do not
  // keep the order of an object's keys.
  json js(const std::string& body) {
    // The callback below writes into this struct on js's own stack frame, and js spins until
    // `done` is set before it reads `value`.
    struct State {
      bool done = false;
      json value;
    } st;
    // The async arrow lets the body use await and return. The page stringifies the result, which
    // is parsed back here; for example `return 1` comes back as the text "1" and becomes the JSON
    // number 1.
    const std::string script = "return JSON.stringify(await (async () => {\n" + body + "\n})());";
    webkit_web_view_call_async_javascript_function(
        window_->view(), script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
        +[](GObject* view, GAsyncResult* res, gpointer p) {
          auto* st = static_cast<State*>(p);
          GError* e = nullptr;
          JSCValue* v = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), res, &e);
          if (v) {
            // A body that returns nothing stringifies to undefined, which is not a string, so the
            // result is a null JSON value.
            char* text = jsc_value_is_string(v) ? jsc_value_to_string(v) : nullptr;
            st->value = text ? json::parse(text) : json();
            g_free(text);
            g_object_unref(v);
          } else {
            // A failing script gives {"script-error": message} instead of failing the test here,
            // so the caller's comparison fails and shows the message.
            st->value = json{{"script-error", e ? e->message : "?"}};
            g_clear_error(&e);
          }
          st->done = true;
        },
        &st);
    EXPECT_TRUE(spin_until([&] { return st.done; })) << body;
    return st.value;
  }

  // {"ok": answer} or {"err": rejection, "type": typeof rejection}.
  json call(const std::string& kind, const std::string& name, const json& args) {
    // Dumping the name as JSON gives a quoted, escaped JS string literal, and the dumped args read
    // as a JS object literal. For example, call("invoke", "take_intent", {}) runs
    // `window.__VELK__.invoke("take_intent", {})`.
    return js("try { return {ok: await window.__VELK__." + kind + "(" + json(name).dump() + ", " + args.dump() +
              ")}; } catch (e) { return {err: e, type: typeof e}; }");
  }

  static ShellApp* shell_;
  WebWindow* window_ = nullptr;
};
ShellApp* BridgeTest::shell_ = nullptr;

// Runs a command through the dispatcher without the page, to get the reference answer the page's
// answer is compared to. It gives null when no answer comes before spin_until's limit.
json dispatch_directly(ShellApp& shell, const std::string& name, const json& args) {
  std::optional<json> answer;
  shell.dispatcher().dispatch(name, args, [&](bool ok, json v) { answer = ok ? json{{"ok", v}} : json{{"err", v}}; });
  EXPECT_TRUE(spin_until([&] { return answer.has_value(); }));
  return answer.value_or(json());
}

TEST_F(BridgeTest, CommandsAnswerAndFailWithTheProgramsPlainText) {
  // take_intent empties the pending intent: the first call returns it, and the second returns
  // null.
  shell_->app().state<PendingIntent>()->put(Intent{"/settings", std::nullopt});
  EXPECT_EQ(call("invoke", "take_intent", json::object()), (json{{"ok", {{"route", "/settings"}, {"edit", nullptr}}}}));
  EXPECT_EQ(call("invoke", "take_intent", json::object()), (json{{"ok", nullptr}}));

  // Errors reach the page as the very sentence the dispatcher answers.
  for (const auto& [name, args] : std::vector<std::pair<std::string, json>>{
           {"no_such_command", json::object()},
           {"file_size", json::object()},
           {"file_size", {{"path", 42}}},
           {"file_size", {{"path", "/no/such/file"}}},
       }) {
    // The page must receive the dispatcher's own error value, as a plain string and not wrapped in
    // an Error.
    json expected = dispatch_directly(*shell_, name, args);
    ASSERT_TRUE(expected.contains("err")) << name << " " << args;
    EXPECT_EQ(call("invoke", name, args), (json{{"err", expected["err"]}, {"type", "string"}})) << name << args;
  }
}

// The web view reads an answer in the script context it keeps for the page's
// messages, and lets that context go once no message has come for a while: an
// answer that comes later (a dialog left open) reaches the page all the same.
TEST_F(BridgeTest, AnAnswerAfterTheWebViewLetItsScriptContextGoReachesThePage) {
  // The request is started but not awaited. Its outcome is stored in `window.__answer` whenever
  // the dialog is answered.
  js("window.__answer = null; window.__VELK__.service('dialog.open', {title: 'Late'}).then("
     "(v) => { window.__answer = {ok: v}; }, (e) => { window.__answer = {err: String(e)}; }); return 1;");
  GtkWidget* dialog = nullptr;
  ASSERT_TRUE(spin_until([&] {
    // gtk_window_list_toplevels returns a new list on each pass, so it is freed each time; only
    // the list is freed, not the windows.
    GList* all = gtk_window_list_toplevels();
    for (GList* w = all; w; w = w->next)
      if (GTK_IS_FILE_CHOOSER_DIALOG(w->data) && gtk_widget_get_visible(GTK_WIDGET(w->data)) &&
          g_strcmp0(gtk_window_get_title(GTK_WINDOW(w->data)), "Late") == 0)
        dialog = GTK_WIDGET(w->data);
    g_list_free(all);
    return dialog != nullptr;
  })) << "the open dialog did not show";

  // The context is the one a script's result is read in too; its end is what is waited for.
  struct Probe {
    JSCValue* value = nullptr;
    bool done = false;
    bool context_gone = false;
  } probe;
  // Evaluating "1" yields a JSCValue tied to the script context the page's answers are read in,
  // which gives a handle on that context's lifetime.
  webkit_web_view_evaluate_javascript(
      window_->view(), "1", -1, nullptr, nullptr, nullptr,
      +[](GObject* view, GAsyncResult* res, gpointer p) {
        auto* pr = static_cast<Probe*>(p);
        pr->value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), res, nullptr);
        pr->done = true;
      },
      &probe);
  ASSERT_TRUE(spin_until([&] { return probe.done; }));
  ASSERT_NE(probe.value, nullptr);
  // The weak reference sets `context_gone` when the context is finalized. Dropping the value
  // afterwards releases the only hold this test had on it.
  g_object_weak_ref(
      G_OBJECT(jsc_value_get_context(probe.value)),
      +[](gpointer p, GObject*) { static_cast<Probe*>(p)->context_gone = true; }, &probe);
  g_object_unref(probe.value);
  // The web view lets its context go only after a quiet period, hence the long limit.
  ASSERT_TRUE(spin_until([&] { return probe.context_gone; }, 120s)) << "the web view kept its script context";

  // Cancelling the file chooser must reach the page as a null answer through a context made anew.
  gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
  json answer;
  ASSERT_TRUE(spin_until([&] { return !(answer = js("return window.__answer")).is_null(); }));
  EXPECT_EQ(answer, (json{{"ok", nullptr}}));
  // And the answers after it too.
  EXPECT_EQ(call("service", "app.version", json::object()), (json{{"ok", "1.0.0"}}));
}

TEST_F(BridgeTest, EventsSentFromWorkerThreadsReachThePage) {
  js("window.__heard = []; window.__VELK_EVENT__ = (e, p) => window.__heard.push([e, p]);");
  // Each emit comes from a thread other than the main loop's, and the page must still receive them
  // in the order they were sent.
  std::thread worker([&] { shell_->app().emit("job://progress", {{"id", "a"}, {"progress", 0.5}}); });
  worker.join();
  std::thread([&] { shell_->app().emit("app://intent", nullptr); }).join();
  json heard;
  ASSERT_TRUE(spin_until([&] { return (heard = js("return window.__heard")).size() == 2; }));
  EXPECT_EQ(heard, json::parse(R"([["job://progress",{"id":"a","progress":0.5}],["app://intent",null]])"));
}

// WebKit may call a page loaded before its scripts have run: events sent
// then wait, in order, for the page's script to take them.
TEST_F(BridgeTest, EventsSentBeforeThePageListensWaitForIt) {
  // With the listener removed, events go to the queue the page keeps in `__VELK_EARLY__`, in their
  // order.
  js("delete window.__VELK_EVENT__; window.__VELK_EARLY__ = undefined;");
  shell_->app().emit("overlay://fill", nullptr);
  shell_->app().emit("job://progress", {{"id", "a"}});
  json early;
  ASSERT_TRUE(spin_until([&] { return (early = js("return window.__VELK_EARLY__ ?? []")).size() == 2; }));
  EXPECT_EQ(early, json::parse(R"([["overlay://fill",null],["job://progress",{"id":"a"}]])"));
}

TEST_F(BridgeTest, BridgeObjectIsFrozenLabelledAndHidesTheKey) {
  // The script tries to overwrite the bridge object. It then gathers the object's JSON, its
  // functions' source and the whole page HTML into `text`, which is searched for the key.
  json facts = js(R"(
    const v = window.__VELK__;
    let replaced = true;
    try { window.__VELK__ = {}; replaced = window.__VELK__ !== v; } catch (e) { replaced = false; }
    return {label: v.label, frozen: Object.isFrozen(v), replaced, keys: Object.keys(v).sort(),
            text: JSON.stringify(v) + String(v.invoke) + String(v.service) + document.documentElement.outerHTML};)");
  EXPECT_EQ(facts["label"], "preview");
  EXPECT_EQ(facts["frozen"], true);
  EXPECT_EQ(facts["replaced"], false);
  EXPECT_EQ(facts["keys"], json::parse(R"(["invoke","label","service"])"));
  EXPECT_EQ(facts["text"].get<std::string>().find(shell_->key()), std::string::npos);
}

TEST_F(BridgeTest, MessagesWithoutTheKeyAreRefused) {
  // Each message either lacks the key, carries a wrong one, or is a bare string instead of an
  // object.
  for (const char* forged : {"{kind: 'invoke', name: 'take_intent', args: {}}",
                             "{key: 'guess', kind: 'invoke', name: 'take_intent', args: {}}",
                             "{key: '0'.repeat(64), kind: 'invoke', name: 'take_intent', args: {}}",
                             "'take_intent'"}) {
    // An intent is put before each message, so a successful take() afterwards shows that the
    // message did not consume it.
    shell_->app().state<PendingIntent>()->put(Intent{"/recorder", "/secret.mkv"});
    // Posting straight to the WebKit handler skips `__VELK__`, which is what adds the key. The
    // handler's reply is JSON text.
    json r = js(std::string("return await window.webkit.messageHandlers.velk.postMessage(") + forged + ")");
    ASSERT_TRUE(r.is_string()) << forged;
    json answer = json::parse(r.get<std::string>());
    EXPECT_TRUE(answer.contains("err")) << forged;
    EXPECT_FALSE(answer.contains("ok")) << forged;
    // The forged call did not reach the command.
    EXPECT_TRUE(shell_->app().state<PendingIntent>()->take().has_value());
  }
}

TEST_F(BridgeTest, ShellServicesAnswerAndRefuseOtherLinks) {
  EXPECT_EQ(call("service", "app.version", json::object()), (json{{"ok", "1.0.0"}}));
  // Every one of these links must be refused with a string error, never an answer.
  for (const char* url : {"file:///etc/passwd", "javascript:alert(1)", "velk://app/index.html", "", "smb://host/x"}) {
    json r = call("service", "opener.openUrl", {{"url", url}});
    EXPECT_EQ(r.value("type", ""), "string") << url;
  }
  EXPECT_EQ(call("service", "no.such.service", json::object()).value("type", ""), "string");
  EXPECT_EQ(call("service", "opener.revealItemInDir", {{"path", "/no/such/file"}}),
            (json{{"err", "File not found: /no/such/file"}, {"type", "string"}}));
}

TEST_F(BridgeTest, NavigationStaysOnThePage) {
  for (const char* target : {"https://example.org/", "file:///etc/hostname", "about:blank", "velk-asset://localhost/x"}) {
    js(std::string("location.href = ") + json(target).dump() + "; return 1;");
    // Since the condition is always false, this just runs the main loop for 300 ms so that a
    // navigation would have time to happen.
    spin_until([] { return false; }, 300ms);
    std::string uri = webkit_web_view_get_uri(window_->view());
    // The fragment is cut off before comparing, so only a move away from the app page counts.
    EXPECT_EQ(uri.substr(0, uri.find('#')), "velk://app/index.html") << target;
  }
  EXPECT_EQ(js("return typeof window.__VELK__"), "object");
}

TEST_F(BridgeTest, LocalPicturesLoadOnlyFromTheAssetScope) {
  // A 1x1 PNG.
  static const unsigned char png[] = {
      0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
      0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0x1f, 0x15, 0xc4, 0x89, 0x00, 0x00, 0x00,
      0x0d, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0xf8, 0xcf, 0xc0, 0xf0, 0x1f, 0x00, 0x05, 0x00, 0x01, 0xff,
      0x89, 0x99, 0x3d, 0x1d, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};
  test::TempDir t;
  std::string bytes(reinterpret_cast<const char*>(png), sizeof png);
  test::write_file(t / "shown/pic one.png", bytes);
  test::write_file(t / "hidden/pic.png", bytes);
  // Only this exact file is allowed. Its space is percent-encoded by encodeURIComponent, and the
  // "../" path that resolves to the hidden file must still be refused.
  shell_->app().state<AssetScope>()->allow_file(t / "shown/pic one.png");

  auto load = [&](const std::filesystem::path& p) {
    return js("return await new Promise((ok) => { const i = new Image(); i.onload = () => ok('loaded'); "
              "i.onerror = () => ok('refused'); i.src = 'velk-asset://localhost/' + encodeURIComponent(" +
              json(p.string()).dump() + "); })");
  };
  EXPECT_EQ(load(t / "shown/pic one.png"), "loaded");
  EXPECT_EQ(load(t / "hidden/pic.png"), "refused");
  EXPECT_EQ(load(t / "shown/../hidden/pic.png"), "refused");
}

// The web process of our views: children of this process named WebKitWebProcess.
std::vector<pid_t> web_processes() {
  // Each numeric /proc entry's stat line is read. rfind(')') finds the end of the command name
  // even if the name contains ')', and the state and parent pid follow after ") ".
  std::vector<pid_t> pids;
  DIR* d = opendir("/proc");
  while (dirent* e = d ? readdir(d) : nullptr) {
    pid_t pid = atoi(e->d_name);
    if (pid <= 0) continue;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    auto close = line.rfind(')');
    // The name in stat is cut short, so the match is on a prefix of the process name.
    if (close == std::string::npos || line.find("(WebKitWebProces") == std::string::npos) continue;
    int ppid = 0;
    char state;
    if (sscanf(line.c_str() + close + 2, "%c %d", &state, &ppid) == 2 && ppid == getpid()) pids.push_back(pid);
  }
  if (d) closedir(d);
  return pids;
}

// All of this process's web processes are killed. The wait ends when the page is loaded again: the
// marker set before is gone and the bridge object is back.
TEST_F(BridgeTest, ACrashedWebProcessIsReplacedAndThePageReloaded) {
  auto pids = web_processes();
  ASSERT_FALSE(pids.empty());
  js("window.__before = true; return 1;");
  for (pid_t p : pids) kill(p, SIGKILL);
  ASSERT_TRUE(spin_until([&] {
    return !webkit_web_view_is_loading(window_->view()) && js("return window.__before === undefined && "
                                                              "typeof window.__VELK__ === 'object'") == true;
  }));
  EXPECT_EQ(call("service", "app.version", json::object()), (json{{"ok", "1.0.0"}}));
}

}  // namespace
}  // namespace velk::shell
