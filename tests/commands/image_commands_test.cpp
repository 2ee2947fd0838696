// "image_data_url": the editor's picture loader, through velk-invoke.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/json.h"
#include "support/test_support.h"

namespace velk::test {
namespace fs = std::filesystem;

namespace {
// Whether the command answered, and the first 200 characters of its answer
// (a data URL of 60 MiB is only looked at that far).
std::pair<bool, std::string> data_url(const fs::path& path) {
  TempDir out;
  const auto r = run_shell(shell_quote((build_dir() / "velk-invoke").string()) + " image_data_url " +
                           shell_quote(velk::Json{{"path", path.string()}}.dump()) + " > " +
                           shell_quote((out / "answer").string()) + "; echo $?; head -c 202 " +
                           shell_quote((out / "answer").string()));
  const size_t nl = r.out.find('\n');
  std::string text = r.out.substr(nl + 1);
  if (text.size() > 1 && text.front() == '"') text = text.substr(1, text.find('"', 1) - 1);  // the JSON string's text
  return {r.out.substr(0, nl) == "0", text.substr(0, 200)};
}
}  // namespace

TEST(ImageDataUrl, MediaTypesRefusalsAndTheSizeLimit) {
  TempDir dir;
  write_file(dir / "Photo.JPG", "\xFF\xD8\xFF");
  write_file(dir / "notes.png", "just text");
  EXPECT_EQ(data_url(dir / "Photo.JPG"), std::make_pair(true, std::string("data:image/jpeg;base64,/9j/")));
  EXPECT_EQ(data_url(dir / "notes.png"), std::make_pair(true, std::string("data:image/png;base64,anVzdCB0ZXh0")));

  const std::string refused = "Unsupported or damaged file: the editor opens PNG, JPG, WebP, GIF and BMP pictures";
  for (const char* name : {"scan.tiff", "noext", ".png"}) {
    write_file(dir / name, "x");
    EXPECT_EQ(data_url(dir / name), std::make_pair(false, refused)) << name;
  }
  EXPECT_EQ(data_url(dir.path()), std::make_pair(false, "Not a file: " + dir.path().string()));
  EXPECT_EQ(data_url(dir / "gone.png"), std::make_pair(false, "File not found: " + (dir / "gone.png").string()));

  // 60 MiB is accepted, one byte more is not (sparse files: nothing is written).
  fs::resize_file((write_file(dir / "edge.png", ""), dir / "edge.png"), 62914560);
  fs::resize_file((write_file(dir / "over.png", ""), dir / "over.png"), 62914561);
  EXPECT_EQ(data_url(dir / "edge.png"), std::make_pair(true, "data:image/png;base64," + std::string(178, 'A')));
  EXPECT_EQ(data_url(dir / "over.png"), std::make_pair(false, std::string("Unsupported or damaged file: this picture is too large to edit")));
}

}  // namespace velk::test
