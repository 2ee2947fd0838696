// What an engine leaves is taken only as a plain file of its own folder: a
// link, a folder, a FIFO or a second name of another file is the engine's
// failure, read from nowhere and published nowhere.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <functional>

#include "core/engine_output.h"
#include "core/temp_file.h"
#include "sandbox/hand_off.h"
#include "support/test_support.h"

namespace velk {
namespace {
namespace fs = std::filesystem;

constexpr std::string_view kPrivate = "%PDF-1.4\nthe person's private lines\n%%EOF\n";

struct Left {
  const char* what;
  // Puts it at `at`; `other` is a file of the person's the engine may not read.
  std::function<bool(const fs::path& at, const fs::path& other)> make;
};

const std::vector<Left>& foreign_outputs() {
  static const std::vector<Left> rows = {
      {"a link to a private file", [](const fs::path& at, const fs::path& other) {
         return ::symlink(other.c_str(), at.c_str()) == 0;
       }},
      {"a second name of a private file", [](const fs::path& at, const fs::path& other) {
         return ::link(other.c_str(), at.c_str()) == 0;
       }},
      {"a FIFO", [](const fs::path& at, const fs::path&) { return ::mkfifo(at.c_str(), 0600) == 0; }},
      {"a folder", [](const fs::path& at, const fs::path&) { return ::mkdir(at.c_str(), 0700) == 0; }},
      {"a device", [](const fs::path& at, const fs::path&) {
         return ::mknod(at.c_str(), S_IFCHR | 0600, ::makedev(1, 3)) == 0;  // /dev/null's
       }},
  };
  return rows;
}

class EngineOutputDoor : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(work_);
    fs::create_directories(out_);
    test::write_file(secret_, std::string(kPrivate));
    ::chmod(secret_.c_str(), 0600);
  }
  mode_t secret_mode() const {
    struct stat st{};
    ::stat(secret_.c_str(), &st);
    return st.st_mode & 07777;
  }
  test::TempDir dir_;
  fs::path work_ = dir_ / "work", out_ = dir_ / "out", secret_ = dir_ / "private.pdf";
};

TEST_F(EngineOutputDoor, TakesAPlainFileOfItsOwn) {
  test::write_file(work_ / "made.pdf", "made");
  auto opened = EngineOutput::open(work_ / "made.pdf");
  ASSERT_TRUE(opened) << opened.error().text();
  ASSERT_TRUE(opened->has_value());
  EXPECT_EQ((*opened)->size(), 4u);
  EXPECT_EQ(*(*opened)->read(4), "made");
  ASSERT_TRUE((*opened)->copy_to(out_ / "copy.pdf"));
  EXPECT_EQ(test::read_file(out_ / "copy.pdf"), "made");
  // Nothing there is the caller's to word.
  auto nothing = EngineOutput::open(work_ / "none.pdf");
  ASSERT_TRUE(nothing);
  EXPECT_FALSE(nothing->has_value());
  EXPECT_TRUE(read_engine_output(work_ / "none.pdf", 1 << 20).error().is(AppError::Kind::FileNotFound));
}

// What the program reads of an engine's output is bounded by its kind: a
// file past the bound (a sparse one of any size) is the engine's failure,
// told before a byte of it is read.
TEST_F(EngineOutputDoor, ReadsNoMoreThanAnOutputOfItsKindMayHold) {
  const fs::path huge = work_ / "t001.jpg";
  test::write_file(huge, "");
  fs::resize_file(huge, uint64_t(1) << 40);  // sparse: a terabyte that takes no room
  auto read = read_engine_output(huge, uint64_t(16) << 20);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().text(), oversized_output_error(uint64_t(16) << 20).text());
  EXPECT_EQ(read.error().text(),
            "the engine's result is larger than 16 MB, more than one of its kind may be, so it was not taken");
  test::write_file(work_ / "small.srt", "1\n00:00:00,000 --> 00:00:01,000\nhello\n");
  auto small = read_engine_output(work_ / "small.srt", 64);
  ASSERT_TRUE(small) << small.error().text();
  EXPECT_FALSE(read_engine_output(work_ / "small.srt", 8));
}

// The next engine is given the program's own copy of what the first left,
// in a folder of the program's: later changes where the first left it,
// even a link swapped in, do not reach it.
TEST_F(EngineOutputDoor, HandsOnOnlyTheProgramsOwnCopy) {
  test::write_file(work_ / "part-0001.pdf", "%PDF-1.4 part\n");
  auto handed = HandOff::make();
  ASSERT_TRUE(handed) << handed.error().text();
  auto copy = handed->take(work_ / "part-0001.pdf");
  ASSERT_TRUE(copy) << copy.error().text();
  EXPECT_TRUE(is_handed_on(*copy));
  EXPECT_FALSE(is_handed_on(work_ / "part-0001.pdf"));
  EXPECT_EQ(copy->parent_path(), handed->path());
  fs::remove(work_ / "part-0001.pdf");
  ASSERT_EQ(::symlink(secret_.c_str(), (work_ / "part-0001.pdf").c_str()), 0);
  EXPECT_EQ(test::read_file(*copy), "%PDF-1.4 part\n");
  // A link left where a part belongs is never copied; nor is a second copy
  // of one name made over the first.
  auto linked = handed->take(work_ / "part-0001.pdf");
  ASSERT_FALSE(linked);
  EXPECT_EQ(linked.error().text(), foreign_output_error().text());
  test::write_file(dir_ / "part-0001.pdf", "another");
  EXPECT_FALSE(handed->take(dir_ / "part-0001.pdf"));
  EXPECT_EQ(test::read_file(*copy), "%PDF-1.4 part\n");
  { HandOff gone = std::move(*handed); }
  EXPECT_FALSE(is_handed_on(*copy));
}

TEST_F(EngineOutputDoor, RefusesWhatIsNotAPlainFileOfItsOwn) {
  for (const auto& row : foreign_outputs()) {
    SCOPED_TRACE(row.what);
    const fs::path at = work_ / "made.pdf";
    if (!row.make(at, secret_)) {
      if (std::string_view(row.what) == "a device" && ::geteuid() != 0) continue;  // only root makes devices
      FAIL() << "cannot make it: " << std::strerror(errno);
    }
    auto opened = EngineOutput::open(at);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().text(), foreign_output_error().text());
    auto copied = copy_engine_output(at, out_ / "copy.pdf");
    ASSERT_FALSE(copied);
    EXPECT_EQ(copied.error().text(), foreign_output_error().text());
    EXPECT_FALSE(read_engine_output(at, 1 << 20));
    EXPECT_FALSE(fs::exists(out_ / "copy.pdf"));
    fs::remove_all(at);
  }
  // A link where its folder belongs is refused as well.
  fs::create_directories(dir_ / "elsewhere");
  test::write_file(dir_ / "elsewhere/made.pdf", "not the engine's");
  ASSERT_EQ(::symlink((dir_ / "elsewhere").c_str(), (work_ / "out").c_str()), 0);
  auto through = EngineOutput::open(work_ / "out/made.pdf");
  ASSERT_FALSE(through);
  EXPECT_EQ(through.error().text(), foreign_output_error().text());
}

// The one step that publishes a part file: what an engine put in its place
// is neither published nor given the published mode.
TEST_F(EngineOutputDoor, NothingButItsOwnPartFileIsPublished) {
  for (const auto& row : foreign_outputs()) {
    SCOPED_TRACE(row.what);
    TempFile part(out_, OutputStem("made"));
    if (!row.make(part.path(), secret_)) {
      if (std::string_view(row.what) == "a device" && ::geteuid() != 0) continue;
      FAIL() << "cannot make it: " << std::strerror(errno);
    }
    // Text, whose ends say nothing of whether it is whole.
    auto published = move_to_unique_output(std::move(part), out_, OutputStem("made"), "txt");
    ASSERT_FALSE(published) << published->string();
    EXPECT_EQ(published.error().text(), foreign_output_error().text());
    EXPECT_EQ(secret_mode(), 0600u);
    EXPECT_FALSE(fs::exists(out_ / "made.txt"));
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(out_)) fs::remove_all(e.path(), ec);
  }
}

}  // namespace
}  // namespace velk
