#include "app/asset_scope.h"

#include <gtest/gtest.h>

#include <future>

#include "support/test_support.h"

namespace velk {
namespace {
namespace fs = std::filesystem;
using test::TempDir;
using test::write_file;

TEST(AssetScope, AllowsOnlyTheAddedFilesByResolvedPath) {
  TempDir t;
  write_file(t / "shots/a.png", "a");
  write_file(t / "shots/b.png", "b");
  write_file(t / "secret.txt", "s");
  write_file(t / "videos/rec.mkv", "v");
  fs::create_symlink(t / "secret.txt", t / "shots/link.txt");
  fs::create_symlink(t / "shots/a.png", t / "shots/to-a.png");
  fs::create_directory_symlink(t.path(), t / "shots/up");

  AssetScope scope;
  EXPECT_TRUE(scope.resolve(t / "shots/a.png").empty()) << "empty at start";
  scope.allow_file(t / "shots/a.png");
  scope.allow_file(t / "videos/rec.mkv");

  struct Case {
    fs::path path;
    bool allowed;
  } cases[] = {
      {t / "shots/a.png", true},
      {t / "shots/to-a.png", true},           // a link to an added file is that file
      {t / "shots/b.png", false},             // its neighbour
      {t / "shots/../secret.txt", false},     // ".." leads to another file
      {t / "shots/link.txt", false},          // a link to a file never added
      {t / "shots/up/secret.txt", false},     // a linked folder
      {t / "videos/rec.mkv", true},
      {t / "videos", false},                  // folders are never served
      {t / "shots/missing.png", false},
      {"shots/a.png", false},                 // relative
  };
  for (const auto& c : cases) {
    EXPECT_EQ(!scope.resolve(c.path).empty(), c.allowed) << c.path;
  }
  EXPECT_EQ(scope.resolve(t / "shots/./a.png"), fs::canonical(t / "shots/a.png"));
}

TEST(AssetScope, FileAddedBeforeItIsWrittenMatchesOnceItExists) {
  TempDir t;
  AssetScope scope;
  scope.allow_file(t / "later/../later/a.png");
  EXPECT_TRUE(scope.resolve(t / "later/a.png").empty());
  write_file(t / "later/a.png", "a");
  EXPECT_EQ(scope.resolve(t / "later/a.png"), fs::canonical(t / "later/a.png"));
}

// A file still being written (partly there already) is held back until its
// write is done, and never served when the write failed.
TEST(AssetScope, FileBeingWrittenIsServedOnlyOnceItsWriteSucceeded) {
  TempDir t;
  AssetScope scope;
  for (bool ok : {true, false}) {
    const fs::path file = t / (ok ? "ok.png" : "failed.png");
    std::promise<Status> write;
    scope.allow_file(file, write.get_future().share());
    write_file(file, "half");
    EXPECT_TRUE(scope.resolve(file).empty()) << file;
    ASSERT_TRUE(scope.pending(t / "." / file.filename()).has_value()) << file;
    EXPECT_FALSE(scope.pending(t / "other.png").has_value());
    write.set_value(ok ? Status{} : Status(AppError::message("disk full")));
    EXPECT_FALSE(scope.pending(file).has_value()) << file;
    EXPECT_EQ(scope.resolve(file).empty(), !ok) << file;
  }
}

}  // namespace
}  // namespace velk
