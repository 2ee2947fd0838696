// A file stamped before a job reads it counts as changed when its content
// may have: a write, a new file put in its place, its removal. A change of
// its mode or a new name for it (a hard link) leaves every byte as read.
#include "core/file_stamp.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <functional>

#include "support/test_support.h"

namespace velk {
namespace fs = std::filesystem;

TEST(FileStamp, AChangeIsAChangeOfContentNotOfModeOrLinks) {
  test::TempDir dir;
  const fs::path file = dir / "photo.jpg";
  struct Case {
    const char* what;
    std::function<void()> change;
    bool changed;
  };
  const auto set_mtime_back = [&](timespec when) {
    const timespec times[2] = {when, when};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  };
  const Case cases[] = {
      {"nothing", [] {}, false},
      {"chmod", [&] { fs::permissions(file, fs::perms::owner_read, fs::perm_options::replace); }, false},
      {"a hard link", [&] { fs::create_hard_link(file, dir / "again.jpg"); }, false},
      {"written longer", [&] { test::write_file(file, "0123456789 and more"); }, true},
      {"written again at the same size, its time set back",
       [&] {
         struct stat st{};
         ASSERT_EQ(::stat(file.c_str(), &st), 0);
         test::write_file(file, "9876543210");
         // Another second, so the time differs on any file system.
         set_mtime_back(timespec{st.st_mtim.tv_sec - 1, st.st_mtim.tv_nsec});
       },
       true},
      {"replaced by a new file of the same bytes",
       [&] {
         test::write_file(dir / "new.jpg", "0123456789");
         fs::rename(dir / "new.jpg", file);
       },
       true},
      {"removed", [&] { fs::remove(file); }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(dir / "again.jpg");
    fs::remove(file);
    test::write_file(file, "0123456789");
    const ReadStamp stamp = ReadStamp::take(file);
    c.change();
    const Status now = stamp.unchanged();
    EXPECT_EQ(!now.ok(), c.changed);
    if (!now.ok()) {
      EXPECT_EQ(now.error().text(), "photo.jpg changed while it was being read; try again once it is saved in full");
    }
  }
}

}  // namespace velk
