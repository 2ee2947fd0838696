#include "app/asset_scope.h"

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace velk {
namespace {
namespace fs = std::filesystem;
using test::TempDir;
using test::write_file;

TEST(AssetScope, AllowsOnlyWhatWasAddedByResolvedPathComponents) {
  TempDir t;
  write_file(t / "shots/a.png", "a");
  write_file(t / "shots/deep/b.png", "b");
  write_file(t / "shots-other/c.png", "c");  // shares the text prefix "shots"
  write_file(t / "secret.txt", "s");
  write_file(t / "videos/rec.mkv", "v");
  write_file(t / "videos/other.mkv", "o");
  fs::create_symlink(t / "secret.txt", t / "shots/link.txt");
  fs::create_directory_symlink(t.path(), t / "shots/up");

  AssetScope scope;
  EXPECT_TRUE(scope.resolve(t / "shots/a.png").empty()) << "empty at start";
  scope.allow_directory(t / "shots", /*recursive=*/false);
  scope.allow_file(t / "videos/rec.mkv");

  struct Case {
    fs::path path;
    bool allowed;
  } cases[] = {
      {t / "shots/a.png", true},
      {t / "shots/deep/b.png", false},        // not recursive
      {t / "shots-other/c.png", false},       // a prefix of the text only
      {t / "shots/../secret.txt", false},     // ".." leads outside
      {t / "shots/link.txt", false},          // a link to a file outside
      {t / "shots/up/secret.txt", false},     // a linked folder outside
      {t / "videos/rec.mkv", true},
      {t / "videos/other.mkv", false},        // only the added file
      {t / "shots", false},                   // folders are never served
      {t / "shots/missing.png", false},
      {"shots/a.png", false},                 // relative
  };
  for (const auto& c : cases) {
    EXPECT_EQ(!scope.resolve(c.path).empty(), c.allowed) << c.path;
  }
  EXPECT_EQ(scope.resolve(t / "shots/./a.png"), fs::canonical(t / "shots/a.png"));

  scope.allow_directory(t / "shots", /*recursive=*/true);
  EXPECT_FALSE(scope.resolve(t / "shots/deep/b.png").empty());
  EXPECT_TRUE(scope.resolve(t / "shots/up/secret.txt").empty());
}

TEST(AssetScope, FolderAddedBeforeItExistsMatchesItsEntriesOnceMade) {
  TempDir t;
  AssetScope scope;
  // Written with a trailing separator, as a folder path often is.
  scope.allow_directory((t / "later").string() + "/", /*recursive=*/false);
  write_file(t / "later/a.png", "a");
  write_file(t / "later/deep/b.png", "b");
  EXPECT_FALSE(scope.resolve(t / "later/a.png").empty());
  EXPECT_TRUE(scope.resolve(t / "later/deep/b.png").empty()) << "not recursive";
}

}  // namespace
}  // namespace velk
