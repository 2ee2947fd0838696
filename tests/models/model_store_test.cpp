// Model downloads against a loopback HTTPS server with a test certificate
// authority made by the test; the store gets a table of test addresses,
// sizes and digests.
#include "models/model_store.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <future>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "commands/dispatcher.h"
#include "commands/file_commands.h"
#include "core/json.h"
#include "core/run_record.h"
#include "sandbox/child_process.h"
#include "support/test_support.h"

namespace velk {
namespace fs = std::filesystem;
using json = velk::Json;
using test::list_dir;
using test::TempDir;

namespace {

// Hashes the data with SHA-256 through the OpenSSL digest call and spells each of the 32 result
// bytes as two lowercase hex digits, high half first, so a byte 0xa7 becomes "a7" and the whole
// result is 64 characters, the form the table check further down accepts.
std::string sha256_hex(const std::string& data) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(data.data(), data.size(), md, &len, EVP_sha256(), nullptr);
  std::string out;
  for (unsigned i = 0; i < len; ++i) {
    out += "0123456789abcdef"[md[i] >> 4];
    out += "0123456789abcdef"[md[i] & 15];
  }
  return out;
}

// Deterministic bytes that do not compress or repeat.
std::string model_bytes(size_t n) {
  // Fills the buffer one byte at a time from an xorshift state, so the same size always yields the
  // same bytes and the digest of the served file can be computed here without reading it back.
  std::string s(n, '\0');
  uint32_t x = 2463534242u;
  for (auto& c : s) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    // Only the low 8 bits of the 32-bit state are kept for each byte.
    c = static_cast<char>(x);
  }
  return s;
}

// The server, its certificate authority and the files it serves; shared by all tests.
struct Server {
  TempDir dir;
  // Optional so that the struct can be built before start launches the server script into it.
  std::optional<test::LoopbackServer> http;
  int port = 0;
  // The table entry takes its size from this body, which is why the expected status JSON says
  // 40000 bytes.
  std::string body = model_bytes(40000);
  std::string digest = sha256_hex(body);

  fs::path ca() const { return dir / "ca.pem"; }
  std::string url(const std::string& kind, const std::string& name = "model.bin") const {
    return "https://127.0.0.1:" + std::to_string(port) + "/" + kind + "/" + name;
  }

  // The model file is written under www before the server starts, so it is there from the first
  // request.
  void start() {
    test::write_file(dir / "www" / "model.bin", body);
    http.emplace(dir.path(), test::source_dir() / "tests/models/model_test_server.py",
                 std::vector<std::string>{(dir / "www").string()});
    // An assertion failing here only returns from start, leaving port at 0; SetUp then fails every
    // test instead of letting them dial port 0.
    ASSERT_EQ(http->failure(), "");
    port = http->port();
  }
};

// Created once in SetUpTestSuite and shared by every test of the fixture, so the server process
// starts only once.
Server* server = nullptr;

// Collects every (done, total) report under a mutex, since the download may report from another
// thread while the test reads; the promise lets a test block until the first report shows the
// transfer has begun.
struct Progress {
  std::mutex mu;
  std::vector<std::pair<uint64_t, uint64_t>> events;
  std::promise<void> first;
  bool seen = false;
  // The callback captures this, so the Progress object must outlive the download that calls it.
  ModelProgressFn fn() {
    return [this](uint64_t done, uint64_t total) {
      std::lock_guard lock(mu);
      events.emplace_back(done, total);
      // The seen flag keeps set_value from being called a second time, which would throw.
      if (!seen) first.set_value();
      seen = true;
    };
  }
};

}  // namespace

class ModelStoreTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server = new Server;
    server->start();
  }
  static void TearDownTestSuite() {
    delete server;
    server = nullptr;
  }
  void SetUp() override { ASSERT_GT(server->port, 0); }

  // A one-model table served by the test server.
  ModelEntry entry(const std::string& kind = "files") const {
    // Built with the served body's size and digest, so an unchanged entry describes the served
    // file exactly; tests alter one field to produce each failure.
    return ModelEntry{"faces", "face.onnx", server->body.size(), server->url(kind), server->digest};
  }
  // Stores trust the test server's certificate authority unless a tuning names another file, as
  // the untrusted case does with /dev/null; the models folder sits inside this test's own
  // temporary folder, so every test starts with an empty one.
  ModelStore store(std::vector<ModelEntry> table, DownloadTuning tuning = {}) const {
    if (tuning.ca_file.empty()) tuning.ca_file = server->ca();
    return ModelStore(std::move(table), [p = models.path()]() -> Result<fs::path> { return p / "models"; }, tuning);
  }

  TempDir models;
  // The cancel flag handed to every download; tests raise it from their own thread while a
  // download runs elsewhere.
  std::atomic<bool> cancel{false};
};

TEST_F(ModelStoreTest, MatchingDownloadInstallsAndReportsProgress) {
  auto e = entry("redirect");  // redirects to https are followed
  auto s = store({e});
  EXPECT_EQ(s.status(), json::parse(R"([{"id":"faces","bytes":40000,"installed":false}])"));
  cancel = true;  // a cancel raised before the download starts is undone by the start
  Progress p;
  auto r = s.download(e, p.fn(), cancel);
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(list_dir(models / "models"), std::vector<std::string>{"face.onnx"});
  EXPECT_EQ(test::read_file(models / "models/face.onnx"), server->body);
  EXPECT_EQ(s.status()[0]["installed"], true);
  ASSERT_FALSE(p.events.empty());
  EXPECT_EQ(p.events.back(), std::make_pair(uint64_t{40000}, uint64_t{40000}));
  // Byte counts must strictly grow from one report to the next, with no repeats.
  for (size_t i = 1; i < p.events.size(); ++i) EXPECT_LT(p.events[i - 1].first, p.events[i].first);

  // Installed: answered at once, no request, no event.
  Progress again;
  // The address differs, yet the call still succeeds because the file already on disk with the
  // right size counts as installed.
  ASSERT_TRUE(s.download(entry("nothing-here"), again.fn(), cancel));
  EXPECT_TRUE(again.events.empty());

  // Removal deletes the model only; removing a missing model is fine.
  test::write_file(models / "models/face.onnx.part", "x");
  ASSERT_TRUE(s.remove(e));
  ASSERT_TRUE(s.remove(e));
  EXPECT_EQ(list_dir(models / "models"), std::vector<std::string>{"face.onnx.part"});
}

TEST_F(ModelStoreTest, FileOfAnotherSizeIsNotInstalledAndIsReplaced) {
  auto e = entry();
  auto s = store({e});
  // Sizes one below and one above the table's are both rejected, so an installed file must match
  // the size exactly.
  for (size_t n : {e.bytes - 1, e.bytes + 1}) {
    test::write_file(models / "models/face.onnx", std::string(n, 'a'));
    EXPECT_FALSE(s.installed_path(e)) << n;
  }
  // A null progress callback is accepted.
  ASSERT_TRUE(s.download(e, nullptr, cancel));
  EXPECT_EQ(test::read_file(models / "models/face.onnx"), server->body);
}

TEST_F(ModelStoreTest, FailuresLeaveNoPartFile) {
  const std::string damaged = "the model download was damaged (checksum mismatch); please try again";
  const std::string prefix = "could not download the model: ";
  struct Case {
    const char* what;
    std::function<void(ModelEntry&, DownloadTuning&)> change;
    std::string text;  // exact, or the beginning when it ends with ": "
  };
  // Each case starts from a correct entry and changes one thing, so each expected message belongs
  // to that change alone.
  const std::vector<Case> cases = {
      {"wrong digest", [](ModelEntry& e, DownloadTuning&) { e.sha256 = std::string(64, '0'); }, damaged},
      {"one byte short", [](ModelEntry& e, DownloadTuning&) { e.bytes += 1; }, damaged},
      {"larger than the table", [](ModelEntry& e, DownloadTuning&) { e.bytes -= 1; },
       "the model download is larger than expected; it was not kept"},
      {"not found", [](ModelEntry& e, DownloadTuning&) { e.url = server->url("files", "missing.bin"); }, prefix},
      {"plain http", [](ModelEntry& e, DownloadTuning&) {
         e.url = "http://127.0.0.1:" + std::to_string(server->port) + "/files/model.bin";
       }, prefix + "only https addresses are allowed"},
      {"redirect to http", [](ModelEntry& e, DownloadTuning&) { e.url = server->url("redirect-http"); }, prefix},
      {"untrusted certificate", [](ModelEntry&, DownloadTuning& t) { t.ca_file = "/dev/null"; }, prefix},
      {"no address configured", [](ModelEntry& e, DownloadTuning&) { e.url.clear(); },
       prefix + "no download address is configured for this model"},
      {"no digest configured", [](ModelEntry& e, DownloadTuning&) { e.sha256.clear(); },
       prefix + "no checksum is configured for this model"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ModelEntry e = entry();
    DownloadTuning t;
    // Changes are applied to fresh copies, so no case sees an earlier case's edits.
    c.change(e, t);
    auto s = store({e}, t);
    Progress p;
    auto r = s.download(e, p.fn(), cancel);
    ASSERT_FALSE(r);
    if (c.text.ends_with(": ")) EXPECT_TRUE(r.error().text().starts_with(c.text)) << r.error().text();
    else EXPECT_EQ(r.error().text(), c.text);
    // Whatever the failure, the models folder must end empty, with neither model nor part file.
    EXPECT_EQ(list_dir(models / "models"), std::vector<std::string>{});
    EXPECT_FALSE(s.installed_path(e));
  }
}

TEST_F(ModelStoreTest, CancelStopsATransferThatIsMovingOrStalled) {
  // Drip keeps sending slowly, while stall sends a little and then nothing, so cancel is checked
  // both while bytes flow and while none arrive.
  for (const char* kind : {"drip", "stall"}) {
    SCOPED_TRACE(kind);
    auto e = entry(kind);
    auto s = store({e});
    Progress p;
    auto run = std::async(std::launch::async, [&] { return s.download(e, p.fn(), cancel); });
    // Waiting for the first report ensures the transfer is running and its part file exists before
    // cancel is raised.
    p.first.get_future().wait();
    EXPECT_TRUE(fs::exists(models / "models/face.onnx.part"));
    cancel = true;
    // The bounded wait turns a download that ignores cancel into a test failure rather than a
    // hang.
    ASSERT_EQ(run.wait_for(test::kHangLimit), std::future_status::ready);
    auto r = run.get();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "Cancelled");
    EXPECT_EQ(list_dir(models / "models"), std::vector<std::string>{});
  }
}

TEST_F(ModelStoreTest, StalledTransferTimesOut) {
  auto e = entry("stall");
  DownloadTuning t;
  t.low_speed_bytes = 100000;  // the first KiB arrives, then nothing: far below this for a second
  t.low_speed_seconds = 1;
  auto s = store({e}, t);
  auto r = s.download(e, nullptr, cancel);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "could not download the model: the transfer stalled and timed out");
  EXPECT_EQ(list_dir(models / "models"), std::vector<std::string>{});
}

TEST_F(ModelStoreTest, SecondDownloadOfTheSameModelIsRefused) {
  auto e = entry("drip");
  auto s = store({e});
  Progress p;
  auto first = std::async(std::launch::async, [&] { return s.download(e, p.fn(), cancel); });
  p.first.get_future().wait();
  // Same model with another address, started while the first still runs, so the refusal comes from
  // the model being busy and not from the address.
  auto second = s.download(entry(), nullptr, cancel);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().text(), "this model is already being downloaded");
  // The refusal did not touch the running download, which still completes.
  auto r = first.get();
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(test::read_file(models / "models/face.onnx"), server->body);
}

// A run killed mid-download leaves its part file behind; its record names
// it, so the next start removes it, but never while a live download writes it.
TEST_F(ModelStoreTest, APartFileOfADeadRunIsRemovedByTheNextStart) {
  const fs::path runs = models / "runs", dead = models / "dead", part = models / "models/face.onnx.part";
  // Opens this process's run record in the runs folder; the check below expects exactly one record
  // there.
  open_run_record(runs);
  auto e = entry("drip");
  auto s = store({e});
  Progress p;
  auto run = std::async(std::launch::async, [&] { return s.download(e, p.fn(), cancel); });
  p.first.get_future().wait();
  ASSERT_TRUE(fs::exists(part));
  // This run's record as a run killed now would leave it: unlocked.
  const auto records = list_dir(runs);
  ASSERT_EQ(records.size(), 1u);
  fs::create_directories(dead);
  // Without its engine groups: one of them is this test's own live server,
  // which a sweep of a dead run's record would rightly end.
  std::string kept;
  const std::string record = test::read_file(runs / records[0]);
  // Record entries each end in a NUL byte; the loop copies each entry with its NUL except those
  // starting with 'g', so a record "gA\0pB\0" keeps "pB\0".
  for (size_t at = 0, end; (end = record.find('\0', at)) != std::string::npos; at = end + 1)
    if (record[at] != 'g') kept += record.substr(at, end - at + 1);
  // Two copies, because a sweep removes the record it processes, as the final check of the dead
  // folder shows.
  for (const char* copy : {"1-swept-while-live.run", "2-swept-later.run"}) test::write_file(dead / copy, kept);

  // The live download holds its part file: a sweep now spares it.
  EXPECT_TRUE(sweep_run_record(dead / "1-swept-while-live.run"));
  EXPECT_TRUE(fs::exists(part));
  cancel = true;
  const auto r = run.get();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "Cancelled");

  // What the killed run left: the part file stays until a start sweeps its record.
  test::write_file(part, "half a model");
  EXPECT_TRUE(sweep_run_record(dead / "2-swept-later.run"));
  EXPECT_FALSE(fs::exists(part));
  EXPECT_EQ(list_dir(dead), std::vector<std::string>{});
}

TEST(ModelProgressThrottle, FirstAndFinalAlwaysOthersEvery100ms) {
  using namespace std::chrono_literals;
  // Trace: the first call at t0 is due; 50ms and 99ms fall inside the 100ms window; 100ms is due
  // and becomes the last event; t0+10ms lies before it and counts as no time elapsed; done equal
  // to total is due although only 1ms has passed.
  const auto t0 = ModelProgressThrottle::Clock::time_point{} + 1h;
  ModelProgressThrottle th(t0);
  EXPECT_TRUE(th.due(1, 10, t0));
  EXPECT_FALSE(th.due(2, 10, t0 + 50ms));
  EXPECT_FALSE(th.due(3, 10, t0 + 99ms));
  EXPECT_TRUE(th.due(4, 10, t0 + 100ms));
  EXPECT_FALSE(th.due(5, 10, t0 + 10ms));  // a clock reading before the last event counts as no time
  EXPECT_TRUE(th.due(10, 10, t0 + 101ms));
}

// The commands, through the dispatcher, with a registered test store.
namespace {
using test::RecordingSink;

// Turns the dispatcher's callback into a blocking call: the promise is captured by reference,
// which holds because f.get waits here until the callback has filled it.
std::pair<bool, json> call(Dispatcher& d, const std::string& name, json args) {
  std::promise<std::pair<bool, json>> p;
  auto f = p.get_future();
  d.dispatch(name, std::move(args), [&p](bool ok, json v) { p.set_value({ok, std::move(v)}); });
  return f.get();
}
}  // namespace

TEST_F(ModelStoreTest, CommandsAnswerAndEmitProgress) {
  auto sink = std::make_shared<RecordingSink>();
  AppContext app(sink);
  // Registers the test store so the commands use it rather than the program's own table.
  app.manage(std::make_shared<ModelStore>(store({entry()})));
  Dispatcher d(app);

  EXPECT_EQ(call(d, "model_status", json::object()),
            std::make_pair(true, json::parse(R"([{"id":"faces","bytes":40000,"installed":false}])")));
  // Raised before the command to show that starting a download clears it, as the next check
  // confirms.
  model_download_cancelled() = true;
  EXPECT_EQ(call(d, "download_model", {{"id", "faces"}}), std::make_pair(true, json(nullptr)));
  EXPECT_FALSE(model_download_cancelled());
  ASSERT_FALSE(sink->events.empty());
  // The final progress event reports done equal to total under the model's id.
  EXPECT_EQ(sink->events.back(), json::parse(R"({"event":"model://progress",
            "payload":{"id":"faces","done":40000,"total":40000}})"));
  EXPECT_EQ(call(d, "model_status", json::object()).second[0]["installed"], true);
  EXPECT_EQ(call(d, "remove_model", {{"id", "faces"}}), std::make_pair(true, json(nullptr)));
  EXPECT_EQ(call(d, "model_status", json::object()).second[0]["installed"], false);

  // Ids are matched exactly, so a different capital letter gives the unknown-variant error listing
  // every valid id.
  EXPECT_EQ(call(d, "download_model", {{"id", "Faces"}}),
            std::make_pair(false, json("invalid args `id` for command `download_model`: unknown variant `Faces`, "
                                       "expected one of `speechStandard`, `speechBetter`, `background`, `faces`, "
                                       "`upscale`, `assistant`")));
  EXPECT_EQ(call(d, "remove_model", {{"id", 5}}),
            std::make_pair(false, json("invalid args `id` for command `remove_model`: invalid type: integer `5`, "
                                       "expected string or map")));
  EXPECT_EQ(call(d, "remove_model", json::object()),
            std::make_pair(false, json("invalid args `id` for command `remove_model`: command remove_model missing required key id")));
}

// What a default build can download: every model but upscaling, whose
// digest is not known; the face model from its authors' repository.
TEST(ModelCommands, ProgramTableDownloadsEveryModelButUpscaling) {
  const auto store = ModelStore::standard();
  std::vector<std::string> downloadable;
  for (const auto& e : store->table()) {
    // A usable digest is exactly 64 lowercase hex characters, the form sha256_hex above produces.
    const bool hex = e.sha256.size() == 64 &&
                     e.sha256.find_first_not_of("0123456789abcdef") == std::string::npos;
    if (e.url.rfind("https://", 0) == 0 && hex) downloadable.push_back(e.id);
  }
  EXPECT_EQ(downloadable,
            (std::vector<std::string>{"speechStandard", "speechBetter", "background", "faces", "assistant"}));
  // The face model's file name, size, address and digest are pinned exactly.
  const ModelEntry* faces = store->find("faces");
  ASSERT_NE(faces, nullptr);
  EXPECT_EQ(faces->file_name, "ultraface-rfb-320.onnx");
  EXPECT_EQ(faces->bytes, 1270727u);
  EXPECT_EQ(faces->url,
            "https://raw.githubusercontent.com/Linzaer/Ultra-Light-Fast-Generic-Face-Detector-1MB/master/models/onnx/"
            "version-RFB-320.onnx");
  EXPECT_EQ(faces->sha256, "34cd7e60aeff28744c657de7a3dc64e872d506741de66987f3426f2b79f88017");
}

TEST(ModelCommands, ProgramTableWithoutAndWithAModelsFolder) {
  auto sink = std::make_shared<RecordingSink>();
  AppContext app(sink);
  Dispatcher d(app);
  const auto all_missing = json::parse(R"([
    {"id":"speechStandard","bytes":147951465,"installed":false},
    {"id":"speechBetter","bytes":487601967,"installed":false},
    {"id":"background","bytes":4574861,"installed":false},
    {"id":"faces","bytes":1270727,"installed":false},
    {"id":"upscale","bytes":4866417,"installed":false},
    {"id":"assistant","bytes":1117320736,"installed":false}])");

  // This test program records no start-up folders.
  ::unsetenv("VELK_MODELS_DIR");
  // Without a models folder the status still lists every model as not installed, while download
  // and remove both fail.
  EXPECT_EQ(call(d, "model_status", json::object()), std::make_pair(true, all_missing));
  EXPECT_EQ(call(d, "download_model", {{"id", "faces"}}), std::make_pair(false, json("the models folder is not set")));
  EXPECT_EQ(call(d, "remove_model", {{"id", "faces"}}), std::make_pair(false, json("the models folder is not set")));

  TempDir dir;
  ::setenv("VELK_MODELS_DIR", (dir / "not/yet").c_str(), 1);
  EXPECT_EQ(call(d, "model_status", json::object()), std::make_pair(true, all_missing));
  // Once a folder is set, even one that does not exist, removing a model that is not installed
  // succeeds.
  EXPECT_EQ(call(d, "remove_model", {{"id", "assistant"}}), std::make_pair(true, json(nullptr)));
  ::unsetenv("VELK_MODELS_DIR");
  // No download ran in this test, so no event was sent.
  EXPECT_TRUE(sink->events.empty());
}

}  // namespace velk
