#include <gtest/gtest.h>

#include <fmt/format.h>

#include <filesystem>

#include "shell/embedded_page.h"
#include "shell/scheme_handlers.h"
#include "support/test_support.h"

namespace velk::shell {
namespace {
namespace fs = std::filesystem;

// Exact, case-sensitive match on the first header of that name; an absent header gives an empty
// string, which the range cases compare against their empty Content-Range.
std::string header(const Headers& h, const std::string& name) {
  for (const auto& [k, v] : h) {
    if (k == name) return v;
  }
  return "";
}

TEST(PageServing, EveryFileOfThePageBuildIsServedByteForByte) {
  const fs::path dist = VELK_PAGE_DIR;
  size_t count = 0;
  // Every regular file of the built page folder is requested with a query string, which serving
  // must ignore; the count then shows the embedded table holds nothing beyond the build.
  for (auto& e : fs::recursive_directory_iterator(dist)) {
    if (!e.is_regular_file()) continue;
    ++count;
    std::string path = "/" + fs::relative(e.path(), dist).generic_string();
    PageReply r = serve_page("velk://app" + path + "?v=1");
    ASSERT_EQ(r.status, 200) << path;
    EXPECT_EQ(r.body, test::read_file(e.path())) << path;
    EXPECT_EQ(r.mime, mime_for(e.path())) << path;
    const EmbeddedFile* f = find_embedded(path);
    ASSERT_NE(f, nullptr);
    EXPECT_LT(f->stored_size, f->size + 64) << path << " is stored compressed";
  }
  EXPECT_EQ(embedded_files().size(), count) << "nothing embedded beyond the build";
  EXPECT_EQ(serve_page("velk://app/").body, test::read_file(dist / "index.html"));
}

TEST(PageServing, ContentSecurityPolicyHasTheTenDirectivesInOrder) {
  const std::string hash(embedded_script_hash());
  // The 51 characters are the 7-character "sha256-" prefix plus 44 of base64 for a 32-byte digest.
  ASSERT_EQ(hash.size(), 51u);
  EXPECT_EQ(hash.substr(0, 7), "sha256-");
  const std::vector<std::string> expected = {
      "default-src 'self'",
      "script-src 'self' '" + hash + "'",
      "style-src 'self' 'unsafe-inline'",
      "img-src 'self' asset: velk-asset://localhost data: blob:",
      "media-src 'self' asset: velk-asset://localhost blob:",
      "font-src 'self' data:",
      "connect-src 'self' ipc:",
      "object-src 'none'",
      "base-uri 'self'",
      "frame-ancestors 'none'",
  };
  std::string joined;
  // Directives are joined by "; " with no trailing separator, so order and spacing must match
  // exactly.
  for (const auto& d : expected) joined += (joined.empty() ? "" : "; ") + d;
  EXPECT_EQ(header(serve_page("velk://app/index.html").headers, "Content-Security-Policy"), joined);

  // Other files carry the policy without the page's hash.
  for (const auto& f : embedded_files()) {
    if (f.path == "/index.html") continue;
    auto csp = header(serve_page("velk://app" + std::string(f.path)).headers, "Content-Security-Policy");
    // script-src followed directly by "; " means no hash comes after 'self'.
    EXPECT_NE(csp.find("script-src 'self'; "), std::string::npos) << f.path;
  }
}

// Traversal, a bare folder, another host, a host starting with app and the asset scheme all get
// 404 with no headers, so a miss carries no policy.
TEST(PageServing, UnknownPathsAndOtherOriginsAreNotFound) {
  for (const char* uri : {"velk://app/nope.js", "velk://app/assets/", "velk://app/../index.html",
                          "velk://other/index.html", "velk://app.evil/index.html", "velk-asset://localhost/index.html"}) {
    PageReply r = serve_page(uri);
    EXPECT_EQ(r.status, 404) << uri;
    EXPECT_TRUE(r.headers.empty()) << uri;
  }
}

// Every byte but letters, digits and -_.~ is percent-encoded, so slashes become %2F and the space
// %20.
std::string asset_uri(const fs::path& p) {
  std::string encoded;
  for (unsigned char c : p.string()) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') encoded += static_cast<char>(c);
    else encoded += fmt::format("%{:02X}", c);
  }
  return "velk-asset://localhost/" + encoded;
}

TEST(AssetServing, ServesOnlyFilesInScope) {
  test::TempDir t;
  test::write_file(t / "shots/monitor 0.png", "PNGDATA");
  test::write_file(t / "secret.txt", "secret");
  fs::create_symlink(t / "secret.txt", t / "shots/link.png");
  AssetScope scope;
  scope.allow_file(t / "shots/monitor 0.png");

  AssetReply ok = serve_asset(scope, asset_uri(t / "shots/monitor 0.png"), std::nullopt);
  EXPECT_EQ(ok.status, 200);
  EXPECT_EQ(ok.total, 7u);
  EXPECT_EQ(ok.mime, "image/png");
  // The file may be rewritten under the same address while the page shows it.
  EXPECT_EQ(header(ok.headers, "Cache-Control"), "no-store");

  // Each URI reaches past the one allowed file: another file, a .. step, a symlink, raw slashes
  // mixed with encoded ones, a NUL, a bad escape or another host; each gets 403.
  for (const std::string& uri : {
           asset_uri(t / "secret.txt"),
           asset_uri(t / "shots/../secret.txt"),
           asset_uri(t / "shots/link.png"),
           "velk-asset://localhost/" + (t / "shots/..%2Fsecret.txt").string(),  // half-encoded
           asset_uri(t / "shots/monitor 0.png") + "%00",                        // encoded NUL
           asset_uri(t / "shots/monitor 0.png") + "%G1",                        // broken escape
           "velk-asset://evil" + asset_uri(t / "shots/monitor 0.png").substr(22),
       }) {
    EXPECT_EQ(serve_asset(scope, uri, std::nullopt).status, 403) << uri;
  }
}

TEST(AssetServing, ByteRanges) {
  test::TempDir t;
  test::write_file(t / "v.mp4", "0123456789");
  AssetScope scope;
  scope.allow_file(t / "v.mp4");
  const auto uri = asset_uri(t / "v.mp4");
  struct Case {
    const char* range;
    int status;
    uint64_t offset, length;
    const char* content_range;
  } cases[] = {
      {"bytes=0-", 206, 0, 10, "bytes 0-9/10"},
      {"bytes=2-4", 206, 2, 3, "bytes 2-4/10"},
      {"bytes=8-100", 206, 8, 2, "bytes 8-9/10"},
      {"bytes=-3", 206, 7, 3, "bytes 7-9/10"},
      {"bytes=10-", 416, 0, 0, "bytes */10"},
      {"bytes=5-2", 200, 0, 10, ""},  // malformed ranges are ignored
      {"bytes=0-1,4-5", 200, 0, 10, ""},
      {"items=0-1", 200, 0, 10, ""},
  };
  for (const auto& c : cases) {
    AssetReply r = serve_asset(scope, uri, std::string_view(c.range));
    EXPECT_EQ(r.status, c.status) << c.range;
    EXPECT_EQ(r.offset, c.offset) << c.range;
    EXPECT_EQ(r.length, c.length) << c.range;
    EXPECT_EQ(header(r.headers, "Content-Range"), c.content_range) << c.range;
  }
}

}  // namespace
}  // namespace velk::shell
