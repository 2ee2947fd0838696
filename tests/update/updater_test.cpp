// Self-update against a loopback HTTPS download server: the manifest, the
// signature check over the downloaded bytes, the refused archives and the
// switch of "current". The tests make their own key pairs.
#include "app/updater.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/update_package.h"
#include "app/update_signature.h"
#include "support/test_support.h"

namespace velk {
namespace fs = std::filesystem;
using json = velk::Json;

namespace {

struct Server {
  test::TempDir dir;
  // The suite's shared state: one temp dir whose "www" folder the loopback server serves, plus the
  // key pair that signs every package unless a test passes another secret.
  KeyPair keys;  // one pair for the suite: deriving the sealing key is slow on purpose
  std::optional<test::LoopbackServer> http;
  fs::path www() const { return dir / "www"; }
  // Dereferences http, so this is only valid after SetUpTestSuite has emplaced the server.
  std::string files() const { return http->base_url() + "/files"; }
};
// Set in SetUpTestSuite and deleted in TearDownTestSuite; both the fixture and publish reach the
// server and keys through it.
Server* server = nullptr;

// Builds a package archive by running the helper script with the output path, the kind and the
// version. A non-zero exit is recorded as a test failure, but the path is still returned, so the
// caller goes on with whatever file exists.
fs::path make_tar(const fs::path& out, const std::string& kind, const std::string& version) {
  // kind and version are passed unquoted, so callers give only plain words such as "dotdot" and
  // "1.2.0".
  auto r = test::run_shell("python3 " + test::shell_quote((test::source_dir() / "tests/update/make_tar.py").string()) +
                           " " + test::shell_quote(out.string()) + " " + kind + " " + version);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  return out;
}

// What the window does after "process.restart": become the installed program.
void restart_into(const fs::path& root) {
  char a0[] = "velk-pdf-toolkit";
  char a1[] = "--again";
  // argv needs non-const char*, hence the separate arrays; the null entry ends the list.
  char* argv[] = {a0, a1, nullptr};
  auto e = exec_installed_program(root, argv);
  // Reached only when exec_installed_program returns. _Exit(3) then ends the child without
  // destructors or gtest's exit handlers, so the death test fails on code 3.
  std::fprintf(stderr, "%s\n", e.text().c_str());
  std::_Exit(3);
}

}  // namespace

// Each test gets fresh data and work dirs and endpoints aimed at the shared server; installs go
// under data/app.
class Updater : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server = new Server;
    // www must exist before the server is started on it.
    fs::create_directories(server->www());
    server->http.emplace(server->dir.path(), test::source_dir() / "tests/models/model_test_server.py",
                         std::vector<std::string>{server->www().string()});
    auto pair = make_key_pair("test passphrase");
    // An ASSERT failing here returns from SetUpTestSuite early, leaving keys default-constructed.
    ASSERT_TRUE(pair) << pair.error().text();
    server->keys = *pair;
  }
  static void TearDownTestSuite() { delete server; }

  void SetUp() override {
    // Stops the test if the shared server has reported a failure.
    ASSERT_EQ(server->http->failure(), "");
    const KeyPair& keys = server->keys;
    at.update_server_url = server->files();
    // The same base64 of the public key file that velk-sign keygen prints.
    at.update_public_key = to_base64(keys.public_file);
    // Lets the HTTPS client accept the loopback server's certificate.
    at.ca_file = server->http->ca_file();
  }

  // Serves a package of `kind` for `version`, signed with `secret`, and its manifest.
  UpdateOffer publish(const std::string& version, const std::string& kind = "good",
                      const std::string* secret = nullptr) {
    // Version and kind are both in the name, so packages coexist in www; publishing the same pair
    // again overwrites the archive.
    const std::string name = "pkg-" + version + "-" + kind + ".tar.gz";
    make_tar(server->www() / name, kind, version);
    auto sig = sign_package(test::read_file(server->www() / name), secret ? *secret : server->keys.secret_file,
                            "test passphrase", "file:" + name);
    EXPECT_TRUE(sig) << sig.error().text();
    // latest.json is rewritten on every publish, so only the last package is offered; offers
    // returned earlier keep their own url and signature.
    json manifest = {{"version", version},
                     {"notes", "fixes"},
                     {"pub_date", "2026-12-14T10:00:00Z"},
                     {"platforms", {{"linux-x86_64", {{"url", server->files() + "/" + name}, {"signature", to_base64(*sig)}}}}}};
    test::write_file(server->www() / "latest.json", manifest.dump());
    // Checked as if running 1.0.0, so every version published here is higher. The outer result
    // holds the error; the inner one is empty when nothing newer exists.
    auto offer = check_for_update(at, "1.0.0");
    EXPECT_TRUE(offer && *offer) << (offer ? "no update offered" : offer.error().text());
    // On failure a default offer is returned so the test can go on; the EXPECT above already
    // recorded it.
    return offer && *offer ? **offer : UpdateOffer{};
  }

  Status install(const UpdateOffer& offer) {
    // Cleared so each install's events can be checked on their own.
    events.clear();
    return download_and_install(at, offer, root(), work.path(), [this](const json& e) { events.push_back(e); });
  }

  fs::path root() const { return data / "app"; }

  ServiceEndpoints at;
  test::TempDir data, work;
  std::vector<json> events;
};

// Per the table: missing parts equal zero, parts compare numerically, text after "-" or "+" is
// ignored, and "v2" ranks below "0.1".
TEST(CompareVersions, Table) {
  struct Case {
    const char* a;
    const char* b;
    int expected;
  };
  for (const auto& c : std::vector<Case>{{"1.0", "1.0.0", 0},
                                         {"1.10", "1.9", 1},
                                         {"1.9", "1.10", -1},
                                         {"1.0.0-beta", "1.0.0", 0},
                                         {"2.0.0+7", "1.99", 1},
                                         {"v2", "0.1", -1}})
    EXPECT_EQ(compare_versions(c.a, c.b), c.expected) << c.a << " vs " << c.b;
}

TEST_F(Updater, CheckFindsOnlyAHigherVersion) {
  const auto offer = publish("1.2.0");
  EXPECT_EQ(offer.version, "1.2.0");
  // pub_date appears as pubDate; url and signature are left out.
  EXPECT_EQ(offer.to_json(), (json{{"version", "1.2.0"}, {"notes", "fixes"}, {"pubDate", "2026-12-14T10:00:00Z"}}));
  // None is strictly newer than 1.2.0: "1.2" equals it and "1.10.0" is lower than it.
  for (const char* running : {"1.2.0", "1.2", "1.10.0"}) {
    auto none = check_for_update(at, running);
    ASSERT_TRUE(none) << none.error().text();
    EXPECT_FALSE(none->has_value()) << running;
  }
  ServiceEndpoints unset;
  auto r = check_for_update(unset, "1.0.0");
  // Endpoints without a server URL give an error, not an empty offer.
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "updates are not configured in this build");
}

TEST_F(Updater, SignedPackageInstallsAndSwitchesCurrent) {
  auto first = install(publish("1.2.0"));
  ASSERT_TRUE(first) << first.error().text();
  EXPECT_EQ(fs::read_symlink(root() / "current"), "1.2.0");
  auto run = test::run_shell(test::shell_quote((root() / "current/velk-pdf-toolkit").string()));
  EXPECT_EQ(run.out, "1.2.0\n");
  // The restart: this process becomes the installed program, arguments kept.
  GTEST_FLAG_SET(death_test_style, "fast");
  // The installed program prints its version and the arguments after argv[0], then exits 0.
  EXPECT_EXIT(restart_into(root()), ::testing::ExitedWithCode(0), "^1.2.0 --again\n$");
  EXPECT_EQ(test::read_file(root() / "current/lib/link"), "data");
  EXPECT_TRUE(test::list_dir(work.path()).empty()) << "the download is removed";
  EXPECT_TRUE(runs_from_installed_copy(root(), root() / "1.2.0"));
  EXPECT_FALSE(runs_from_installed_copy(root(), test::build_dir()));

  // Started with the length, then chunks adding up to it, then Finished.
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events.front()["event"], "Started");
  uint64_t sum = 0;
  // Skips the first and last events; every event between them must be Progress.
  for (size_t i = 1; i + 1 < events.size(); ++i) {
    EXPECT_EQ(events[i]["event"], "Progress");
    sum += events[i]["chunkLength"].get<uint64_t>();
  }
  EXPECT_EQ(sum, events.front()["contentLength"].get<uint64_t>());
  EXPECT_EQ(sum, fs::file_size(server->www() / "pkg-1.2.0-good.tar.gz"));
  EXPECT_EQ(events.back()["event"], "Finished");

  // Two more: the one before the newest stays, older ones go.
  ASSERT_TRUE(install(publish("1.3.0")));
  ASSERT_TRUE(install(publish("1.4.0")));
  // 1.2.0 was removed when 1.4.0 came in.
  EXPECT_EQ(test::list_dir(root()), (std::vector<std::string>{"1.3.0", "1.4.0", "current"}));
  EXPECT_EQ(fs::read_symlink(root() / "current"), "1.4.0");
}

TEST_F(Updater, UnsignedOrUnsafePackagesAreNotUnpacked) {
  auto other = make_key_pair("test passphrase");
  ASSERT_TRUE(other);
  // Published first, so this offer holds the signature over the unchanged bytes; the later cases
  // use other names and do not overwrite this archive.
  auto tampered = publish("1.2.0");
  {
    // One byte changed after signing.
    std::string bytes = test::read_file(server->www() / "pkg-1.2.0-good.tar.gz");
    // Flips the lowest bit of the middle byte; the size is unchanged, so only the signature check
    // can catch it.
    bytes[bytes.size() / 2] ^= 1;
    test::write_file(server->www() / "pkg-1.2.0-good.tar.gz", bytes);
  }
  struct Case {
    const char* name;
    UpdateOffer offer;
    std::string error;
  };
  // Signature failures must contain this whole message; archive failures are matched by a
  // fragment.
  const std::string not_signed = "the update is not signed by the publisher; it was not installed";
  std::vector<Case> cases = {
      {"tampered", tampered, not_signed},
      {"another key", publish("1.2.1", "good", &other->secret_file), not_signed},
      {"..", publish("1.2.0", "dotdot"), "leaves the folder"},
      {"absolute", publish("1.2.0", "absolute"), "leaves the folder"},
      {"link out", publish("1.2.0", "escape"), "leaves the folder"},
      {"device", publish("1.2.0", "device"), "device"},
  };
  for (const auto& c : cases) {
    auto r = install(c.offer);
    ASSERT_FALSE(r) << c.name;
    EXPECT_NE(r.error().text().find(c.error), std::string::npos) << c.name << ": " << r.error().text();
    EXPECT_FALSE(fs::exists(root() / "current")) << c.name;
    // root may not exist when an install fails before creating it.
    EXPECT_TRUE(!fs::exists(root()) || test::list_dir(root()).empty()) << c.name;
    EXPECT_TRUE(test::list_dir(work.path()).empty()) << c.name << ": the download is removed";
  }
  // Nothing named evil or outside appeared beside app in the data folder.
  EXPECT_FALSE(fs::exists(data / "evil"));
  EXPECT_FALSE(fs::exists(data / "outside"));
}

TEST(SigningTool, KeyPairAndSignatureVerify) {
  test::TempDir dir;
  const std::string env = "VELK_SIGN_PASSPHRASE='tool pass' ";
  const std::string tool = test::shell_quote((test::build_dir() / "velk-sign").string());
  auto keygen = test::run_shell("cd " + test::shell_quote(dir.path().string()) + " && " + env + tool +
                                " keygen key.pub key.secret");
  ASSERT_EQ(keygen.exit_code, 0) << keygen.err;
  // The secret file must not be readable by others.
  EXPECT_EQ((fs::status(dir / "key.secret").permissions() & fs::perms::others_read), fs::perms::none);
  EXPECT_EQ(test::read_file(dir / "key.secret").find("tool pass"), std::string::npos);
  test::write_file(dir / "pkg.tar.gz", "package bytes");
  auto sign = test::run_shell("cd " + test::shell_quote(dir.path().string()) + " && " + env + tool +
                              " sign key.secret pkg.tar.gz");
  ASSERT_EQ(sign.exit_code, 0) << sign.err;

  // pop_back drops the newline printf adds after each base64 value.
  std::string setting = keygen.out, signature = sign.out;
  setting.pop_back();
  signature.pop_back();
  auto key = parse_public_key(setting);
  ASSERT_TRUE(key) << key.error().text();
  EXPECT_TRUE(verify_package_signature("package bytes", signature, *key));
  EXPECT_FALSE(verify_package_signature("package bytez", signature, *key));
  // The .sig file holds the raw signature; standard output holds its base64.
  EXPECT_EQ(test::read_file(dir / "pkg.tar.gz.sig"), *from_base64(signature));

  auto wrong = test::run_shell("cd " + test::shell_quote(dir.path().string()) +
                               " && VELK_SIGN_PASSPHRASE=wrong " + tool + " sign key.secret pkg.tar.gz");
  EXPECT_NE(wrong.exit_code, 0);
  EXPECT_NE(wrong.err.find("wrong passphrase"), std::string::npos) << wrong.err;
}

}  // namespace velk
