#include "engines/pdf/qpdf/qpdf_input_file.h"

#include <cstring>
#include <gtest/gtest.h>
#include <qpdf/QPDFExc.hh>
#include <qpdf/FileInputSource.hh>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace velk {
namespace {
namespace fs = std::filesystem;

// Bytes with line ends of every kind, runs of them across the 64 KiB block
// edges and at the very end, where finding the next line end is most easily
// got wrong.
std::string lines_of_every_kind(size_t size) {
  std::string bytes(size, 'x');
  uint32_t seed = 11;
  for (auto& c : bytes) {
    seed = seed * 1664525u + 1013904223u;
    const uint32_t r = seed >> 24;
    c = r < 6 ? '\r' : r < 14 ? '\n' : char('a' + r % 26);
  }
  for (size_t edge = 65536; edge < size; edge += 65536) bytes.replace(edge - 2, 5, "\r\n\r\n\n");
  bytes.replace(size - 3, 3, "\n\r\n");
  return bytes;
}

// The same calls on libqpdf's own file source and on ours give the same
// answers, and leave both at the same place.
void expect_same_as_libqpdf(const fs::path& file, size_t size, bool keep_open) {
  FileInputSource theirs(file.c_str());
  QpdfInputFile ours(file, keep_open);
  uint32_t seed = 5;
  auto next = [&](uint32_t below) {
    seed = seed * 1664525u + 1013904223u;
    return (seed >> 8) % below;
  };
  for (int step = 0; step < 4000; ++step) {
    const uint32_t op = next(8);
    SCOPED_TRACE("step " + std::to_string(step) + ", op " + std::to_string(op) + ", at " + std::to_string(theirs.tell()));
    switch (op) {
      case 0: {
        const qpdf_offset_t to = next(uint32_t(size + 10));
        theirs.seek(to, SEEK_SET), ours.seek(to, SEEK_SET);
        break;
      }
      case 1: {
        const qpdf_offset_t back = next(uint32_t(std::min<size_t>(size, 2000)));
        theirs.seek(-back, SEEK_END), ours.seek(-back, SEEK_END);
        break;
      }
      case 2: {
        const qpdf_offset_t by = qpdf_offset_t(next(4000)) - std::min<qpdf_offset_t>(theirs.tell(), 2000);
        theirs.seek(by, SEEK_CUR), ours.seek(by, SEEK_CUR);
        break;
      }
      case 3:
      case 4: {
        // Mostly short reads, as the parser makes; now and then stream data
        // longer than a block.
        const size_t n = next(10) == 0 ? 65536 + next(70000) : next(300);
        std::vector<char> a(n), b(n);
        const size_t got = theirs.read(a.data(), n);
        ASSERT_EQ(ours.read(b.data(), n), got);
        ASSERT_EQ(std::string(b.data(), got), std::string(a.data(), got));
        ASSERT_EQ(ours.getLastOffset(), theirs.getLastOffset());
        break;
      }
      case 5:
      case 6: ASSERT_EQ(ours.findAndSkipNextEOL(), theirs.findAndSkipNextEOL()); break;
      case 7:
        if (theirs.tell() > 0 && theirs.tell() < qpdf_offset_t(size)) {
          char c = 0;
          theirs.read(&c, 1), ours.read(&c, 1);
          theirs.unreadCh(c), ours.unreadCh(c);
        } else {
          theirs.rewind(), ours.rewind();
        }
        break;
    }
    ASSERT_EQ(ours.tell(), theirs.tell());
  }
}

TEST(QpdfInputFile, AnswersAsLibqpdfsOwnFileSource) {
  test::TempDir dir;
  for (size_t size : {size_t(700), size_t(65536), size_t(3 * 65536 + 123)}) {
    SCOPED_TRACE("a file of " + std::to_string(size) + " bytes");
    const fs::path file = dir / ("lines-" + std::to_string(size));
    std::ofstream(file, std::ios::binary) << lines_of_every_kind(size);
    for (bool keep_open : {true, false}) {
      SCOPED_TRACE(keep_open ? "kept open" : "opened for each read");
      expect_same_as_libqpdf(file, size, keep_open);
    }
  }
}

TEST(QpdfInputFile, AMissingFileFailsAsInLibqpdf) {
  test::TempDir dir;
  const fs::path missing = dir / "gone.pdf";
  std::string theirs, ours;
  try {
    FileInputSource source(missing.c_str());
  } catch (const std::exception& e) {
    theirs = e.what();
  }
  // Ours is libqpdf's own kind of error about a file, so that a refusal is
  // told by the file it names; the system's reason is the same.
  int kind = -1;
  try {
    QpdfInputFile source(missing, true);
  } catch (const QPDFExc& e) {
    ours = e.what();
    kind = e.getErrorCode();
  }
  EXPECT_FALSE(theirs.empty());
  EXPECT_EQ(kind, qpdf_e_system);
  const std::string reason = std::strerror(ENOENT);
  EXPECT_NE(theirs.find(reason), std::string::npos) << theirs;
  EXPECT_NE(ours.find(missing.string()), std::string::npos) << ours;
  EXPECT_NE(ours.find(reason), std::string::npos) << ours;
}

}  // namespace
}  // namespace velk
