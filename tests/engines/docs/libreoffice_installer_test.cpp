// The LibreOffice installer against a loopback HTTPS release folder with a
// test certificate authority, a throwaway signing key made in a private
// GNUPGHOME, and tiny deb tarballs built with dpkg-deb.
#include "engines/office/libreoffice_installer.h"

#include <gtest/gtest.h>

#include <future>
#include <map>
#include <mutex>

#include "commands/dispatcher.h"
#include "core/app_dirs.h"
#include "core/json.h"
#include "core/sha256.h"
#include "engines/office/libreoffice.h"
#include "support/test_support.h"

namespace velk {
namespace {
namespace fs = std::filesystem;
using json = velk::Json;
using test::list_dir;
using test::TempDir;

// The file name every published folder gives its package; the checksum file, the signature and the
// "sumaway" redirect target are all named after it, and the checksum line repeats it.
const std::string kPackage = "LibreOffice_99.1.0_Linux_x86-64_deb.tar.gz";

// Hashes the whole string in one update and returns the digest as Sha256::hex writes it; publish
// upper-cases the result.
std::string sha256_hex(const std::string& data) {
  Sha256 sha;
  sha.update(data.data(), data.size());
  return sha.hex();
}

// The character goes through unsigned char because passing a negative char to std::toupper is
// undefined; on a hex digest only a to f change.
std::string upper(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// One published release folder per case under www/<case>/stable/.
struct Publication {
  // Chooses which tar-<kind>.tar.gz from start is copied; the kind must be one that start also
  // signed with the chosen signer, or the copy of the signature fails.
  std::string tarball = "good";  // make_lo_tarball.py's kind
  // Picks the signature tar-<kind>.tar.gz.<signer>.asc; only tar-good has an "other" signature, so
  // "other" is used with the good tarball alone.
  std::string signer = "signer";
  bool tamper = false;            // a byte changed after signing (the checksum follows it)
  // The published digest is taken over the bytes plus one extra "x", so it cannot match the
  // package that is sent.
  bool wrong_digest = false;
  // publish marks such a case with an empty .chunked file beside the package.
  bool no_length = false;         // the package is sent without a length
  std::string listing_redirect;   // the listing answers 302 to this
  std::string checksum_redirect;  // the checksum file answers 302 to this
};

// Keys, packages and the server: made once for the whole suite.
struct Release {
  // Holds both gpg homes, the built debs and tarballs, the www tree and the server folder for the
  // whole suite.
  TempDir dir;
  // Optional so the server is started only after every case is published, by the emplace at the
  // end of start.
  std::optional<test::LoopbackServer> http;
  // The signer key's fingerprint, with the newline from awk stripped.
  std::string fingerprint;
  // The exported public key of the signer home only; the "other" key is never exported, so its
  // signatures cannot verify against it.
  std::string keyring;
  // Empty on success; SetUp asserts it, so a broken fixture stops every LoInstallerRun test with
  // the recorded message.
  std::string failure;

  // Builds everything in one set -e shell script, so the first failing step ends it with its
  // stderr kept; then reads the fingerprint and keyring, publishes each case and starts the
  // loopback server.
  void start() {
    const std::string d = test::shell_quote(dir.path().string());
    const std::string src = test::shell_quote((test::source_dir() / "tests/engines/docs").string());
    const std::string control =
        "Version: 99.1\nArchitecture: all\nMaintainer: Test <t@example.invalid>\nDescription: test\n";
    // Each home gets an ed25519 signing key with an empty passphrase so --batch signing needs no
    // prompt; every tarball kind is signed by "signer", and tar-good alone also by "other".
    auto r = test::run_shell(
        "set -e; cd " + d +
        "; for h in signer other; do mkdir -m700 gpg-$h;"
        " gpg --homedir gpg-$h --batch --passphrase '' --quick-gen-key \"Test $h <$h@example.invalid>\" ed25519 sign"
        " never 2>/dev/null; done;"
        " gpg --homedir gpg-signer --export > keyring.gpg;"
        " gpg --homedir gpg-signer --with-colons --list-keys | awk -F: '/^fpr/{print $10; exit}' > fpr;"
        " for p in core extra; do mkdir -p $p/DEBIAN $p/opt/libreoffice99.1/program;"
        " printf 'Package: test-%s\\n" + control + "' $p > $p/DEBIAN/control; done;"
        " printf '#!/bin/sh\\necho LibreOffice 99.1\\n' > core/opt/libreoffice99.1/program/soffice;"
        " chmod 755 core/opt/libreoffice99.1/program/soffice;"
        " echo extra > extra/opt/libreoffice99.1/program/extra.txt;"
        " for p in core extra; do dpkg-deb --root-owner-group -Zgzip --build $p $p.deb >/dev/null; done;"
        " /usr/bin/python3 " + src + "/make_lo_tarball.py . core.deb extra.deb;"
        " for k in good nosoffice baddeb dotdot absolute escape; do"
        " gpg --homedir gpg-signer --batch --armor --detach-sign -o tar-$k.tar.gz.signer.asc tar-$k.tar.gz; done;"
        " gpg --homedir gpg-other --batch --armor --detach-sign -o tar-good.tar.gz.other.asc tar-good.tar.gz");
    // Returns before anything is published, so http stays empty and failure is all that SetUp
    // looks at.
    if (r.exit_code != 0) {
      failure = "fixture: " + r.err;
      return;
    }
    // awk printed the tenth colon field of the first fpr record, followed by a newline that the
    // next loop removes.
    fingerprint = test::read_file(dir / "fpr");
    while (!fingerprint.empty() && fingerprint.back() == '\n') fingerprint.pop_back();
    keyring = test::read_file(dir / "keyring.gpg");

    // operator[] default-constructs a Publication, so cases["good"] alone publishes the
    // all-default case; the map publishes each name once, in sorted order.
    std::map<std::string, Publication> cases;
    cases["good"];
    cases["hop"].no_length = true;
    cases["hop"].listing_redirect = "https://127.0.0.1:{port}/good/stable/";
    cases["away"].listing_redirect = "https://localhost:{port}/good/stable/";
    cases["sumaway"].checksum_redirect = "https://localhost:{port}/good/stable/99.1.0/deb/x86_64/" + kPackage + ".sha256";
    cases["digest"].wrong_digest = true;
    cases["otherkey"].signer = "other";
    cases["tampered"].tamper = true;
    // Each refused tarball kind is also its case name; "missing" is never published, so its
    // listing answers 404.
    for (const char* kind : {"dotdot", "absolute", "escape", "nosoffice", "baddeb"}) cases[kind].tarball = kind;
    for (const auto& [name, c] : cases) {
      publish(name, c);
    }
    // Serves the www tree; any start-up problem is taken from failure() into the fixture's
    // failure.
    http.emplace(dir / "server", test::source_dir() / "tests/engines/docs/lo_release_server.py",
                 std::vector<std::string>{(dir / "www").string()});
    failure = http->failure();
  }

  // Each listing links a parent, a sort query, an older 99.0.9/, the target 99.1.0/ and latest/,
  // so the version picker must skip the non-version links and compare numbers.
  void publish(const std::string& name, const Publication& c) {
    const fs::path stable = dir / "www" / name / "stable";
    const fs::path folder = stable / "99.1.0/deb/x86_64";
    fs::create_directories(folder);
    test::write_file(stable / "index.html",
                     "<a href=\"../\">Parent</a> <a href=\"?C=M;O=D\">Date</a> <a href=\"99.0.9/\">99.0.9/</a>"
                     " <a href=\"99.1.0/\">99.1.0/</a> <a href=\"latest/\">latest/</a>\n");
    const fs::path package = folder / kPackage;
    const std::string tarball = "tar-" + c.tarball + ".tar.gz";
    fs::copy_file(dir / tarball, package);
    fs::copy_file(dir / (tarball + "." + c.signer + ".asc"), package.string() + ".asc");
    // The bytes are read after the copy and hashed after tampering, so the tampered case passes
    // the checksum and fails only at the signature.
    std::string bytes = test::read_file(package);
    if (c.tamper) {
      // Flips bit 0x20 of the middle byte; the signature was made before, so it no longer matches.
      bytes[bytes.size() / 2] ^= 0x20;
      test::write_file(package, bytes);
    }
    // Upper-case digits, two blanks and the name, as some publishers write it.
    test::write_file(package.string() + ".sha256",
                     upper(sha256_hex(c.wrong_digest ? bytes + "x" : bytes)) + "  " + kPackage + "\n");
    // These marker files carry the behaviours described on the Publication fields.
    if (c.no_length) test::write_file(package.string() + ".chunked", "");
    if (!c.listing_redirect.empty()) test::write_file(stable.string() + ".redirect", c.listing_redirect);
    if (!c.checksum_redirect.empty())
      test::write_file(package.string() + ".sha256.redirect", c.checksum_redirect);
  }

  // Stops the gpg-agent each private home started; the destructor body runs before dir is
  // destroyed, so the agents are stopped while their folders still exist.
  ~Release() {
    for (const char* h : {"gpg-signer", "gpg-other"})
      test::run_shell("gpgconf --homedir " + test::shell_quote((dir / h).string()) + " --kill gpg-agent");
  }
};

// Set in SetUpTestSuite and deleted in TearDownTestSuite; the LoInstallerHelpers tests do not use
// it.
Release* release = nullptr;

// One progress report as the install callback gave it.
struct Event {
  LoInstallPhase phase;
  uint64_t done, total;
};

using test::RecordingSink;

}  // namespace

class LoInstallerRun : public ::testing::Test {
 protected:
  // The keys, packages and server are made once for all LoInstallerRun tests.
  static void SetUpTestSuite() {
    release = new Release;
    release->start();
  }
  static void TearDownTestSuite() {
    delete release;
    release = nullptr;
  }
  // tmp must exist because TMPDIR points into it, and the tests check it is empty afterwards.
  void SetUp() override {
    ASSERT_EQ(release->failure, "");
    fs::create_directories(home / "tmp");
  }

  // Fields in declaration order: the case's listing URL, the allowed domains, the keyring, the
  // fingerprint and the loopback CA file.
  LoInstallerSettings settings(const std::string& name) const {
    return {release->http->base_url() + "/" + name + "/stable/",
            {"example.invalid", "127.0.0.1"},
            release->keyring,
            release->fingerprint,
            release->http->ca_file()};
  }

  // The run's temporary files and the private copy go to folders of the test.
  TempDir home;
  // Declared after home, so home exists when the paths are built; the scope sets TMPDIR and
  // XDG_DATA_HOME for each test.
  test::EnvScope env{{{"TMPDIR", (home / "tmp").string()}, {"XDG_DATA_HOME", (home / "data").string()}}};
  // Both read XDG_DATA_HOME at call time, so they resolve inside this test's home; the private
  // copy is the "libreoffice" folder that the checks at 200 and 296 expect.
  fs::path data() const { return local_data_dir(); }
  fs::path destination() const { return private_libreoffice_dir(local_data_dir()); }
};

// Goes through the dispatcher command rather than a direct call, and plants a 98.0 copy that must
// be gone afterwards.
TEST_F(LoInstallerRun, CommandInstallsReplacesTheOlderCopyAndAnswersTheNewSoffice) {
  // An older private copy is replaced only once the new one is complete.
  const fs::path old = destination() / "opt/libreoffice98.0/program/soffice";
  test::write_file(old, "#!/bin/sh\n");
  fs::permissions(old, fs::perms::owner_all);

  // The settings reach the command through AppContext::manage; the promise carries the reply out
  // of the callback, and get() at 192 blocks until it arrives.
  auto sink = std::make_shared<RecordingSink>();
  AppContext app(sink);
  app.manage(std::make_shared<LoInstallerSettings>(settings("good")));
  Dispatcher d(app);
  std::promise<std::pair<bool, json>> answer;
  d.dispatch("install_libreoffice", json::object(),
             [&answer](bool ok, json v) { answer.set_value({ok, std::move(v)}); });
  const auto [ok, value] = answer.get_future().get();

  const fs::path soffice = destination() / "opt/libreoffice99.1/program/soffice";
  ASSERT_TRUE(ok) << value.dump();
  EXPECT_EQ(value, json(soffice.string()));
  EXPECT_EQ(test::run_shell(test::shell_quote(soffice.string())).out, "LibreOffice 99.1\n");
  EXPECT_EQ(test::read_file(soffice.parent_path() / "extra.txt"), "extra\n");  // every package unpacked
  // Only libreoffice99.1 remains under opt, so the planted 98.0 copy was removed.
  EXPECT_EQ(list_dir(destination() / "opt"), std::vector<std::string>{"libreoffice99.1"});
  EXPECT_EQ(list_dir(data()), std::vector<std::string>{"libreoffice"});
  EXPECT_TRUE(list_dir(home / "tmp").empty());

  // Download reports with byte counts up to the announced length, then verify and install.
  const uint64_t size = fs::file_size(release->dir / "tar-good.tar.gz");
  // The sink's mutex is held while its events are read.
  std::lock_guard lock(sink->mu);
  ASSERT_GE(sink->events.size(), 3u);
  for (const auto& e : sink->events) EXPECT_EQ(e["event"], "libreoffice://progress");
  const auto n = sink->events.size();
  // dump() strings are compared so key order and number types count; for a tarball of 10240 bytes
  // the last download report is {download, 10240, 10240}.
  EXPECT_EQ(sink->events[n - 3]["payload"].dump(),
            json({{"phase", "download"}, {"done", size}, {"total", size}}).dump());
  EXPECT_EQ(sink->events[n - 2]["payload"].dump(), R"({"phase":"verify","done":0,"total":0})");
  EXPECT_EQ(sink->events[n - 1]["payload"].dump(), R"({"phase":"install","done":0,"total":0})");
  // n is at least 3 by the assertion above; every earlier report is a download with done above 0
  // and the full size as total.
  for (size_t i = 0; i + 3 < n; ++i) {
    EXPECT_EQ(sink->events[i]["payload"]["phase"], "download");
    EXPECT_GT(sink->events[i]["payload"]["done"].get<uint64_t>(), 0u);
    EXPECT_EQ(sink->events[i]["payload"]["total"], size);
  }
}

// Calls install_libreoffice directly with a callback that records each report.
TEST_F(LoInstallerRun, ListingRedirectedWithinTheDomainsAndAnUnannouncedLengthStillInstall) {
  std::vector<Event> events;
  auto r = install_libreoffice(settings("hop"), destination(),
                               [&](LoInstallPhase p, uint64_t done, uint64_t total) {
                                 events.push_back({p, done, total});
                               });
  ASSERT_TRUE(r) << r.error().text();
  // The search finds the new copy because XDG_DATA_HOME points at this test's data folder.
  EXPECT_EQ(find_soffice(std::nullopt), destination() / "opt/libreoffice99.1/program/soffice");
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events.back().phase, LoInstallPhase::Install);
  EXPECT_EQ(events[0].phase, LoInstallPhase::Download);
  uint64_t last = 0;
  // With no length sent, each download report has total 0 and a strictly rising done; the last two
  // reports are verify and install, and the last done equals the tarball size.
  for (size_t i = 0; i + 2 < events.size(); ++i) {
    EXPECT_EQ(events[i].total, 0u);
    EXPECT_GT(events[i].done, last);
    last = events[i].done;
  }
  EXPECT_EQ(last, fs::file_size(release->dir / "tar-good.tar.gz"));
}

TEST_F(LoInstallerRun, RefusalsGiveTheirMessageAndLeaveNothingBehind) {
  // Every case must fail with its exact message and leave tmp and the data folder empty.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"away", "could not find the current LibreOffice version"},
      {"sumaway", "the LibreOffice checksum could not be read"},
      {"missing", "could not download LibreOffice: The requested URL returned error: 404"},
      {"digest", "the LibreOffice download was damaged (checksum mismatch); please try again"},
      {"otherkey", "the LibreOffice installer is not signed by The Document Foundation; it was not installed"},
      {"tampered", "the LibreOffice installer is not signed by The Document Foundation; it was not installed"},
      {"dotdot", "the LibreOffice package is not safe to unpack (the name "
                 "LibreOffice_99.1.0.1_Linux_x86-64_deb/../evil leaves the folder); it was not installed"},
      {"absolute", "the LibreOffice package is not safe to unpack (the name /tmp/velk-evil leaves the folder); "
                   "it was not installed"},
      {"escape", "the LibreOffice package is not safe to unpack (the link "
                 "LibreOffice_99.1.0.1_Linux_x86-64_deb/DEBS/out.deb leaves the folder); it was not installed"},
      {"nosoffice", "the LibreOffice package holds no soffice program; it was not installed"},
      {"baddeb", "the LibreOffice installer stopped (code 2)"},
  };
  for (const auto& [name, message] : cases) {
    // A null progress callback is accepted.
    auto r = install_libreoffice(settings(name), destination(), nullptr);
    ASSERT_FALSE(r) << name;
    EXPECT_EQ(r.error().text(), message) << name;
    EXPECT_TRUE(list_dir(home / "tmp").empty()) << name;
    EXPECT_TRUE(list_dir(data()).empty()) << name;
  }

  // A build without the signing key refuses at once.
  auto no_key = settings("good");
  // With an empty keyring the run refuses before any download.
  no_key.signing_keyring.clear();
  auto r = install_libreoffice(no_key, destination(), nullptr);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "the LibreOffice installer is not available in this build");

  // The page asks first, so that it offers no installer such a build cannot run.
  for (const auto& [given, available] : {std::pair{no_key, false}, std::pair{settings("good"), true}}) {
    AppContext app(std::make_shared<RecordingSink>());
    app.manage(std::make_shared<LoInstallerSettings>(given));
    Dispatcher d(app);
    std::promise<json> answer;
    d.dispatch("libreoffice_installer_available", json::object(), [&answer](bool, json v) { answer.set_value(v); });
    EXPECT_EQ(answer.get_future().get(), json(available));
  }
}

// The second run starts inside the first run's first progress callback, while the first is still
// going; the "if (second)" guard makes that happen once.
TEST_F(LoInstallerRun, SecondRunIsRefusedBeforeFetchingAnything) {
  std::optional<Status> second;
  int second_reports = 0;
  auto r = install_libreoffice(settings("good"), destination(), [&](LoInstallPhase, uint64_t, uint64_t) {
    if (second) return;
    second = install_libreoffice(settings("good"), destination(),
                                 [&](LoInstallPhase, uint64_t, uint64_t) { ++second_reports; });
  });
  ASSERT_TRUE(r) << r.error().text();
  ASSERT_TRUE(second.has_value());
  ASSERT_FALSE(*second);
  EXPECT_EQ(second->error().text(), "another installation is running; try again when it has finished");
  // No report from the second run shows it was refused before fetching.
  EXPECT_EQ(second_reports, 0);
  EXPECT_EQ(list_dir(data()), std::vector<std::string>{"libreoffice"});
  EXPECT_TRUE(list_dir(home / "tmp").empty());

  // Once the first has finished, the next run may go ahead.
  EXPECT_TRUE(install_libreoffice(settings("good"), destination(), nullptr));
}

// Versions are compared as numeric triples; a link needs exactly three numeric parts and the text
// kept as written.
TEST(LoInstallerHelpers, PickNewestVersion) {
  // Builds one lower-case, double-quoted href anchor per target.
  auto links = [](std::vector<std::string> targets) {
    std::string s = "<html>";
    for (const auto& t : targets) s += "<a href=\"" + t + "\">x</a>\n";
    return s;
  };
  // Expected from the cases: two or four parts, "x", a trailing dot and latest/ are skipped; a
  // part of 4294967296 is rejected while 4294967295 is kept; equal triples keep the first; an
  // upper-case HREF or single quotes are not read.
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {links({"../", "24.2.7/", "24.8.4/", "25.2.0/", "?C=M;O=D"}), "25.2.0"},
      {links({"24.8.9/", "24.8.10/"}), "24.8.10"},  // numbers, not text
      {links({"24.8/", "24.8.4.1/", "24.8.x/", "latest/", "24.8.4."}), std::nullopt},
      {links({"24.8.4//"}), "24.8.4"},
      {links({"24.08.4/", "24.8.4/"}), "24.08.4"},  // equal triples: the first stays
      {links({"1.2.4294967296/", "1.2.3/"}), "1.2.3"},
      {links({"4294967295.0.0/"}), "4294967295.0.0"},
      {links({"+7.1.2/", "++7.1.3/", "7..1/", "/abs/7.1.4/", "7.1.-5/"}), "+7.1.2"},
      {"no links at all 24.8.4/", std::nullopt},
      {"", std::nullopt},
      {"<a HREF=\"9.9.9/\">upper-case attribute</a><a href='9.9.8/'>", std::nullopt},
      {"<a href=\"3.2.1", "3.2.1"},  // a piece without a closing quote is taken whole
  };
  for (const auto& [listing, expected] : cases) {
    const auto r = pick_newest_version(listing);
    EXPECT_EQ(r ? std::optional<std::string>(r->text) : std::nullopt, expected) << listing;
  }
  // The text stays as written while the numbers are parsed: "24.08.4" gives 24, 8 and 4.
  const auto r = pick_newest_version(links({"24.08.4/"}));
  ASSERT_TRUE(r);
  EXPECT_EQ(std::tie(r->major, r->minor, r->patch), std::make_tuple(24u, 8u, 4u));
}

// The first word after leading whitespace must be exactly 64 hex digits and comes back
// lower-cased; 63 or 65 characters, a non-hex digit, or only whitespace give nullopt.
TEST(LoInstallerHelpers, Sha256File) {
  const std::string hex(64, 'a');
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {std::string(32, 'A') + std::string(32, 'f') + "  LibreOffice.tar.gz\n", std::string(32, 'a') + std::string(32, 'f')},
      {"\n\t " + hex, hex},
      {hex + "\u00a0name", hex},  // a no-break space ends the word too
      {hex.substr(1), std::nullopt},
      {hex + "a", std::nullopt},
      {hex.substr(1) + "g", std::nullopt},
      {"", std::nullopt},
      {" \n ", std::nullopt},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(parse_sha256_file(text), expected) << text;
}

// A host passes if it equals an allowed domain or ends with a dot and that domain; matching is
// case-sensitive, so "LibreOffice.org" fails while "evillibreoffice.org" fails for lack of the
// dot.
TEST(LoInstallerHelpers, AllowedHostsAndRedirects) {
  LoInstallerSettings s;
  s.allowed_download_domains = {"documentfoundation.org", "libreoffice.org"};
  const std::vector<std::pair<std::string, bool>> hosts = {
      {"documentfoundation.org", true},       {"download.documentfoundation.org", true},
      {"a.b.libreoffice.org", true},          {"libreoffice.org", true},
      {"evillibreoffice.org", false},         {"libreoffice.org.evil.example", false},
      {"LibreOffice.org", false},             {"", false},
      {"org", false},                         {".libreoffice.org", true},
  };
  for (const auto& [host, expected] : hosts) EXPECT_EQ(is_allowed_download_host(s, host), expected) << host;

  // Redirects are judged by the host of an absolute URL; relative paths and text that does not
  // parse are refused.
  const std::vector<std::pair<std::string, bool>> targets = {
      {"https://download.documentfoundation.org/libreoffice/stable/", true},
      {"https://DOWNLOAD.LibreOffice.org/x", true},  // the URL parser lower-cases the host
      {"https://mirror.example.com/libreoffice/stable/", false},
      {"https://libreoffice.org.example.com/", false},
      {"/relative/path", false},
      {"not a url", false},
  };
  for (const auto& [target, expected] : targets) EXPECT_EQ(lo_redirect_policy(s, target), expected) << target;
}

// A signature counts only with exit code 0 and a line starting with "[GNUPG:] VALIDSIG" whose last
// field is the expected fingerprint; GOODSIG alone, a prefixed line or the fingerprint in the
// first field fail, and a trailing CR is tolerated.
TEST(LoInstallerHelpers, GpgvStatus) {
  const std::string fpr = "C2839ECAD9408FBE9531C3E9F434A1EFAFEEAEA3";
  const std::string sub = "1111111111111111111111111111111111111111";
  const std::string good = "[GNUPG:] NEWSIG\n[GNUPG:] GOODSIG F434A1EFAFEEAEA3 LibreOffice Build Team\n"
                           "[GNUPG:] VALIDSIG " + sub + " 2024-01-01 1704067200 0 4 0 1 10 00 " + fpr + "\n";
  const std::vector<std::tuple<int, std::string, bool>> cases = {
      {0, good, true},
      {1, good, false},  // gpgv's verdict counts too
      {0, "[GNUPG:] VALIDSIG " + fpr + " 2024-01-01 1704067200 0 4 0 1 10 00 " + sub + "\n", false},
      {0, "[GNUPG:] GOODSIG F434A1EFAFEEAEA3 x\n", false},
      {0, "[GNUPG:] BADSIG F434A1EFAFEEAEA3 x\n", false},
      {0, "", false},
      {0, "note: [GNUPG:] VALIDSIG " + fpr + "\n", false},
      {0, "[GNUPG:] VALIDSIG x 0 0 0 4 0 1 10 00 " + fpr + "\r\n", true},
  };
  for (const auto& [code, out, expected] : cases) EXPECT_EQ(gpgv_accepts(code, out, fpr), expected) << out;
}

}  // namespace velk
