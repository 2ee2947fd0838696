// send_error_report and flush_crash_reports through the dispatcher, against
// a loopback HTTPS report service started here with its own test authority.
#include <gtest/gtest.h>

#include <future>
#include <nlohmann/json.hpp>
#include <thread>

#include "app/service_endpoints.h"
#include "commands/dispatcher.h"
#include "core/app_dirs.h"
#include "core/json.h"
#include "support/test_support.h"

namespace velk {
namespace fs = std::filesystem;
using json = velk::Json;

namespace {

class NullSink : public EventSink {
 public:
  void emit(std::string_view, const json&) override {}
};

// Holds the one loopback report server the whole suite shares, the folder it runs in, and the log
// it fills with one JSON line for each request it receives.
struct Service {
  test::TempDir dir;
  // Empty until start(), because the server is built from the folder path and the log path.
  std::optional<test::LoopbackServer> http;

  // The kind becomes the first part of the URL path: a send to base("ok") arrives as
  // "/ok/api/crash", and one to base("fail") is answered with status 500.
  std::string base(const std::string& kind) const { return http->base_url() + "/" + kind; }
  fs::path log() const { return dir / "requests.log"; }
  std::vector<json> requests() const {
    std::vector<json> out;
    std::istringstream in(test::read_file(log()));
    // Each log line holds one request's path, body and headers. The tests that remove the log
    // before calling this expect an empty list.
    for (std::string line; std::getline(in, line);) out.push_back(json::parse(line));
    return out;
  }

  void start() {
    http.emplace(dir.path(), test::source_dir() / "tests/reports/report_test_server.py",
                 std::vector<std::string>{log().string()});
    // An ASSERT in a void function only returns from start(); the port check in SetUp is what
    // stops each test when the server never came up.
    ASSERT_EQ(http->failure(), "");
  }
};

// Shared by every test: created in SetUpTestSuite, deleted in TearDownTestSuite.
Service* service = nullptr;
test::TempDir* data = nullptr;

}  // namespace

class ReportCommands : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    service = new Service;
    service->start();
    data = new test::TempDir;
    AppDirs dirs;
    // The crash folder is moved into a fresh temporary folder, so flush_crash_reports reads and
    // deletes only the files these tests write.
    dirs.crash_dir = *data / "crashes";
    set_app_dirs(dirs);
  }
  static void TearDownTestSuite() {
    delete service;
    delete data;
  }
  void SetUp() override {
    ASSERT_NE(service->http->port(), 0);
    // Each test starts with no crash folder and no request log, so its counts and listings see
    // only its own files and requests.
    fs::remove_all(crashes());
    fs::remove(service->log());
  }

  static fs::path crashes() { return app_dirs().crash_dir; }

  // A dispatcher whose report service is `base` ("" for none configured).
  std::pair<bool, json> call(const std::string& base, const std::string& name, json args) {
    AppContext app(std::make_shared<NullSink>());
    auto endpoints = std::make_shared<ServiceEndpoints>();
    endpoints->report_service_url = base;
    // The CA file is set even when base is empty or names a closed port, so any failure in those
    // cases is about the connection and not about trust.
    endpoints->ca_file = service->http->ca_file();
    app.manage(endpoints);
    Dispatcher d(app);
    std::promise<std::pair<bool, json>> p;
    auto f = p.get_future();
    // get() blocks until the callback has run, so call returns the dispatcher's final answer, and
    // the promise captured by reference is still alive when the callback sets it.
    d.dispatch(name, std::move(args), [&p](bool ok, json v) { p.set_value({ok, std::move(v)}); });
    return f.get();
  }

  // Twelve reports, one a second apart by name, oldest first.
  std::vector<std::string> write_reports(int n) {
    std::vector<std::string> names;
    for (int i = 0; i < n; ++i) {
      // The padding keeps the counter two digits wide, so name order matches creation order: i = 3
      // ends in "03.000.txt" and i = 11 in "11.000.txt".
      names.push_back("20260101-0000" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".000.txt");
      test::write_file(crashes() / names.back(), "panic at <signal>:0: SIGSEGV " + std::to_string(i));
    }
    return names;
  }
};

// USER is set and USERNAME cleared, so the scrubber's user name comes from USER. The body is
// compared as one exact string.
TEST_F(ReportCommands, ErrorReportPostsExactlyTheScrubbedReport) {
  ::setenv("USER", "annika", 1);
  ::unsetenv("USERNAME");
  auto [ok, answer] = call(service->base("ok"), "send_error_report",
                           json{{"message", "annika could not open /home/annika/a.pdf"}});
  ASSERT_TRUE(ok) << answer;
  EXPECT_EQ(answer, json(nullptr));
  auto reqs = service->requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0]["path"], "/ok/api/crash");
  EXPECT_EQ(reqs[0]["body"],
            R"({"app":"pdf","kind":"error","message":"<user> could not open <path>","os":"linux","version":"1.0.0"})");
  std::map<std::string, std::string> headers;
  for (const auto& h : reqs[0]["headers"]) headers[h[0].get<std::string>()] = h[1].get<std::string>();
  EXPECT_EQ(headers["Content-Type"], "application/json");
  // Only what HTTP itself needs besides the content type.
  for (const auto& [k, v] : headers)
    EXPECT_TRUE(k == "Host" || k == "Content-Type" || k == "Content-Length") << k << ": " << v;
}

// A report fails in three ways: a 500 from the server, a refused connection on port 1, and no
// configured service, which sends nothing.
TEST_F(ReportCommands, ErrorReportFailures) {
  auto [ok, answer] = call(service->base("fail"), "send_error_report", json{{"message", "x"}});
  EXPECT_FALSE(ok);
  EXPECT_NE(answer.get<std::string>().find("500"), std::string::npos) << answer;

  std::tie(ok, answer) = call("https://127.0.0.1:1", "send_error_report", json{{"message", "x"}});
  EXPECT_FALSE(ok);
  EXPECT_FALSE(answer.get<std::string>().empty());

  fs::remove(service->log());
  std::tie(ok, answer) = call("", "send_error_report", json{{"message", "x"}});
  EXPECT_FALSE(ok);
  EXPECT_EQ(answer, "reports are not configured in this build");
  EXPECT_TRUE(service->requests().empty());
}

TEST_F(ReportCommands, FlushSendsTheTenOldestAndKeepsTheRest) {
  auto names = write_reports(12);
  test::write_file(crashes() / "x.TXT", "upper");
  test::write_file(crashes() / ".txt", "hidden");
  test::write_file(crashes() / "notes.log", "other");
  // With twelve reports and ten sent per flush, the answer is the number sent. The ten oldest are
  // removed, and the newest two stay with the files that are not reports.
  auto [ok, answer] = call(service->base("ok"), "flush_crash_reports", json{{"send", true}});
  ASSERT_TRUE(ok) << answer;
  EXPECT_EQ(answer, 10);
  EXPECT_EQ(test::list_dir(crashes()), (std::vector<std::string>{".txt", names[10], names[11], "notes.log", "x.TXT"}));
  auto reqs = service->requests();
  ASSERT_EQ(reqs.size(), 10u);
  for (int i = 0; i < 10; ++i)
    EXPECT_EQ(json::parse(reqs[i]["body"].get<std::string>())["message"],
              "panic at <signal>:0: SIGSEGV " + std::to_string(i));
  EXPECT_EQ(json::parse(reqs[0]["body"].get<std::string>())["kind"], "crash");
}

// Unlike send_error_report, a flush that cannot send still succeeds with 0 and leaves every report
// on disk.
TEST_F(ReportCommands, FlushWithTheServiceDownDeletesNothing) {
  auto names = write_reports(3);
  for (const auto* base : {"https://127.0.0.1:1", ""}) {
    auto [ok, answer] = call(base, "flush_crash_reports", json{{"send", true}});
    ASSERT_TRUE(ok) << answer;
    EXPECT_EQ(answer, 0);
    EXPECT_EQ(test::list_dir(crashes()), names);
  }
  // A refused status stops at the first report too.
  auto [ok, answer] = call(service->base("fail"), "flush_crash_reports", json{{"send", true}});
  EXPECT_EQ(answer, 0);
  EXPECT_EQ(test::list_dir(crashes()), names);
}

// When send is false, the ten oldest reports are deleted without any request being made, and the
// answer is 0 because nothing was sent.
TEST_F(ReportCommands, FlushWithoutConsentDeletesTheTenOldestUnsent) {
  auto names = write_reports(12);
  auto [ok, answer] = call(service->base("ok"), "flush_crash_reports", json{{"send", false}});
  ASSERT_TRUE(ok) << answer;
  EXPECT_EQ(answer, 0);
  EXPECT_EQ(test::list_dir(crashes()), (std::vector<std::string>{names[10], names[11]}));
  EXPECT_TRUE(service->requests().empty());
}

TEST_F(ReportCommands, FlushWithNoFolderAnswersZero) {
  auto [ok, answer] = call(service->base("ok"), "flush_crash_reports", json{{"send", true}});
  ASSERT_TRUE(ok) << answer;
  EXPECT_EQ(answer, 0);
}

}  // namespace velk
