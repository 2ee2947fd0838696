/*
 * Tests the command dispatcher at two levels: in-process, through a probe table whose handlers
 * only decode one argument and echo it, and end to end, by running velk-invoke and reading its
 * exit code and printed answer. Each in-process call goes through `call`, which turns the
 * dispatcher's callback into a blocking return, so the cases run one after another. The shell
 * cases check that the printed answer is the JSON of the value or of the error text, followed by a
 * newline. The last test checks the real program's table: its names, and its refusal of a name
 * added twice.
 */
#include "commands/dispatcher.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>

#include "core/json.h"
#include "engines/pdf/qpdf_fixtures.h"
#include "support/test_support.h"

namespace velk {
using json = velk::Json;

namespace {
// Drops every event, so the in-process tests need no listener.
class NullSink : public EventSink {
 public:
  void emit(std::string_view, const json&) override {}
};

struct Answer {
  bool ok;
  json value;
};

// Blocks until the dispatcher calls back, for sync and async commands alike. The promise is
// captured by reference, so the callback must run before `call` returns; `f.get()` waits for
// exactly that.
Answer call(Dispatcher& d, const std::string& name, json args) {
  std::promise<Answer> p;
  auto f = p.get_future();
  d.dispatch(name, std::move(args), [&p](bool ok, json v) { p.set_value({ok, std::move(v)}); });
  return f.get();
}

// A table with one command of each decoder kind, sync and async.
CommandTable probe_table() {
  CommandTable t;
  // Builds a handler that decodes `key` with `decode` and answers with the decoded value as JSON.
  // A decode failure is returned unchanged, so the dispatcher's wording of argument errors is what
  // the cases see.
  auto echo = [](const char* key, auto decode) {
    return [key, decode](const CommandArgs& a, AppContext&) -> Result<json> {
      auto r = decode(a, key);
      if (!r) return r.error();
      return json(*r);
    };
  };
  t.add("want_path", CommandKind::Sync, echo("path", [](const CommandArgs& a, const char* k) {
          auto r = a.path(k);
          // The path is turned into a string so that the JSON answer can hold it.
          return r ? Result<std::string>(r->string()) : Result<std::string>(r.error());
        }));
  t.add("want_bool", CommandKind::Async, echo("recursive", [](const CommandArgs& a, const char* k) { return a.boolean(k); }));
  t.add("want_u32", CommandKind::Sync, echo("index", [](const CommandArgs& a, const char* k) { return a.u32(k); }));
  t.add("want_paths", CommandKind::Sync, echo("paths", [](const CommandArgs& a, const char* k) {
          auto r = a.path_list(k);
          // Only the count of decoded paths is answered; the cases here check only refusals.
          return r ? Result<size_t>(r->size()) : Result<size_t>(r.error());
        }));
  t.add("want_text", CommandKind::Sync, echo("id", [](const CommandArgs& a, const char* k) { return a.text(k); }));
  // A handler that fails on its own, to show that an error from a command reaches the caller as
  // just its text.
  t.add("fails", CommandKind::Sync,
        [](const CommandArgs&, AppContext&) -> Result<json> { return AppError::not_a_folder("/x"); });
  // A handler that throws, to show that an exception on an async worker is answered as an error
  // rather than escaping.
  t.add("throws", CommandKind::Async,
        [](const CommandArgs&, AppContext&) -> Result<json> { throw std::runtime_error("boom"); });
  return t;
}
}  // namespace

TEST(Dispatcher, DecodeErrorsAndAnswers) {
  AppContext app(std::make_shared<NullSink>());
  const CommandTable table = probe_table();
  Dispatcher d(app, table);
  struct Case {
    std::string cmd;
    json args;
    bool ok;
    json want;
  } cases[] = {
      {"want_path", {{"path", "/a b"}}, true, "/a b"},
      {"want_path", json::object(), false,
       "invalid args `path` for command `want_path`: command want_path missing required key path"},
      {"want_path", {{"path", 5}}, false,
       "invalid args `path` for command `want_path`: invalid type: integer `5`, expected path string"},
      {"want_bool", {{"recursive", "yes"}}, false,
       "invalid args `recursive` for command `want_bool`: invalid type: string \"yes\", expected a boolean"},
      {"want_bool", {{"recursive", nullptr}}, false,
       "invalid args `recursive` for command `want_bool`: invalid type: null, expected a boolean"},
      {"want_bool", {{"recursive", true}, {"extra", 1}}, true, true},
      {"want_u32", {{"index", -1}}, false,
       "invalid args `index` for command `want_u32`: invalid value: integer `-1`, expected u32"},
      {"want_u32", {{"index", 1.5}}, false,
       "invalid args `index` for command `want_u32`: invalid type: floating point `1.5`, expected u32"},
      {"want_u32", {{"index", 7}}, true, 7},
      {"want_paths", {{"paths", {{"a", 1}}}}, false,
       "invalid args `paths` for command `want_paths`: invalid type: map, expected a sequence"},
      {"want_paths", {{"paths", {"a", false}}}, false,
       "invalid args `paths` for command `want_paths`: invalid type: boolean `false`, expected path string"},
      {"want_text", {{"id", json::array()}}, false,
       "invalid args `id` for command `want_text`: invalid type: sequence, expected a string"},
      {"want_text", {{"id", "q\"\n"}}, true, "q\"\n"},
      {"fails", json::object(), false, "Not a folder: /x"},
      {"throws", json::object(), false, "worker crashed: boom"},
      {"Want_path", json::object(), false, "Command Want_path not found"},
      {"want_pat", json::object(), false, "Command want_pat not found"},
  };
  // Each failure comes back with `ok` false and the error's text as a JSON string. A key the
  // command does not read ("extra") is ignored. Command names match only exactly: a different case
  // ("Want_path") or a prefix ("want_pat") is not found.
  for (const auto& c : cases) {
    auto a = call(d, c.cmd, c.args);
    EXPECT_EQ(a.ok, c.ok) << c.cmd << " " << c.args.dump();
    EXPECT_EQ(a.value, c.want) << c.cmd << " " << c.args.dump();
  }
}

TEST(Dispatcher, InvokeFromTheShell) {
  struct Case {
    std::vector<std::string> args;
    int exit_code;
    std::string out;
  } cases[] = {
      {{"file_size", "{}"}, 1,
       "\"invalid args `path` for command `file_size`: command file_size missing required key path\"\n"},
      {{"File_size"}, 1, "\"Command File_size not found\"\n"},
      {{"cancel_model_download", "{\"ignored\":1}"}, 0, "null\n"},
      {{"file_size", "{\"path\":\"/nonexistent/x.pdf\"}"}, 1, "\"File not found: /nonexistent/x.pdf\"\n"},
  };
  for (const auto& c : cases) {
    // `run_invoke` runs velk-invoke with these arguments. A failed command exits with 1 and prints
    // its error text as a JSON string; a command that ignores its arguments
    // (`cancel_model_download`) still answers null with exit code 0.
    auto r = test::run_invoke(c.args);
    EXPECT_EQ(r.exit_code, c.exit_code) << c.args[0] << r.err;
    EXPECT_EQ(r.out, c.out);
  }
}

// A relative path names a file in the caller's folder and reaches every
// engine as that file: "-o.pdf" is never read as an option.
TEST(Dispatcher, RelativePathsAreTheCallersFiles) {
  test::TempDir d;
  test::make_pdf(d / "-o.pdf", 2);
  // A prefix for the shell line: run from the temporary folder, so "-o.pdf" can only be found as a
  // relative name, with a private environment whose home is inside it.
  const std::string here = "cd " + test::shell_quote(d.path().string()) + " && " + test::private_env(d / "home");
  struct Case {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {{"pdf_page_count", R"({"path":"-o.pdf"})"}, "2\n"},
      {{"file_size", R"({"path":"-o.pdf"})"}, std::to_string(std::filesystem::file_size(d / "-o.pdf")) + "\n"},
      {{"expand_inputs", R"({"paths":["-o.pdf"],"recursive":false})"}, json::array({(d / "-o.pdf").string()}).dump() + "\n"},
  };
  for (const auto& c : cases) {
    auto r = test::run_invoke(c.args, here);
    EXPECT_EQ(r.exit_code, 0) << c.args[0] << r.out << r.err;
    EXPECT_EQ(r.out, c.out) << c.args[0];
  }
}

}  // namespace velk

namespace velk {
TEST(Dispatcher, RecordsRefuseRepeatedFieldsFromRequestText) {
  test::TempDir config;
  const std::string env = test::private_env(config.path());
  // The duplicated key is inside the `prefs` record, and the refusal is reported against `prefs`.
  auto r = test::run_invoke({"set_app_prefs", R"({"prefs":{"parallelJobs":2,"parallelJobs":3}})"}, env);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "\"invalid args `prefs` for command `set_app_prefs`: duplicate field `parallelJobs`\"\n");
  // No settings file was written (the data folder holds the run's own record).
  EXPECT_FALSE(std::filesystem::exists(config.path() / "cfg"));
  // Job options keep the last value of a repeated key (checked on the tool name).
  r = test::run_invoke({"enqueue_jobs", R"({"tool":"pdf","tool":"nope","inputs":[],"options":{},"outputDir":"/tmp"})"},
                       env);
  // If the first `tool` were kept, "pdf" would decode and this error would not appear; finding
  // `nope` shows that the last value won.
  EXPECT_NE(r.out.find("unknown variant `nope`"), std::string::npos) << r.out;
}
}  // namespace velk

namespace velk {
TEST(CommandTable, ProgramTableNamesAreSnakeCaseAndOneNameIsNeverTakenTwice) {
  const auto names = command_table().names();
  // Every name may hold only lowercase ASCII letters and underscores.
  for (const auto& n : names) EXPECT_EQ(n.find_first_not_of("abcdefghijklmnopqrstuvwxyz_"), std::string::npos) << n;
  CommandTable t;
  t.add("x", CommandKind::Sync, [](const CommandArgs&, AppContext&) -> Result<velk::Json> { return velk::Json(); });
  // A second `add` under a taken name throws even when the command kind differs.
  EXPECT_THROW(t.add("x", CommandKind::Async, [](const CommandArgs&, AppContext&) -> Result<velk::Json> {
                 return velk::Json();
               }),
               std::logic_error);
}
}  // namespace velk
