// The image engine called directly: progress of a many-picture job, and
// cancelling in the middle of one.
#include <gtest/gtest.h>

#include <functional>

#include "engines/image/image_fixtures.h"
#include "engines/image/image_job.h"
#include "engines/picture/exif_block.h"
#include "engines/picture/image_decode.h"
#include "engines/picture/image_encode.h"

namespace velk::test {
namespace fs = std::filesystem;

namespace {
std::vector<fs::path> pictures(const TempDir& dir, int n) {
  std::vector<fs::path> inputs;
  for (int i = 0; i < n; ++i) {
    inputs.push_back(dir / ("p" + std::to_string(n - 1 - i) + ".png"));
    write_file(inputs.back(), *encode_png(flat(4, 3, {uint8_t(i * 20), 50, 60})));
  }
  return inputs;
}
}  // namespace

TEST(ImageJob, TenPicturesReportHalfStepsAndKeepInputOrder) {
  TempDir dir;
  const auto inputs = pictures(dir, 10);
  std::vector<float> progress;
  const ImageOptions options{.format = ImageFormat::Png};
  fs::create_directories(dir / "out");
  auto outs = run_image_job(
      inputs, dir / "out", options, [&](float f) { progress.push_back(f); }, [] { return false; });
  ASSERT_TRUE(outs) << outs.error().text();
  ASSERT_EQ(outs->size(), 10u);
  for (int i = 0; i < 10; ++i) EXPECT_EQ((*outs)[i], dir / "out" / ("p" + std::to_string(9 - i) + ".png"));
  std::vector<float> expected;
  for (int i = 1; i <= 20; ++i) expected.push_back(float(i) / 20.f);
  EXPECT_EQ(progress, expected);
}

TEST(ImageJob, CancellingDuringTheThirdOfFiveKeepsTwoOutputsAndNoPart) {
  TempDir dir;
  const auto inputs = pictures(dir, 5);
  fs::create_directories(dir / "out");
  float last = 0;
  const ImageOptions options{.format = ImageFormat::Jpg};
  auto r = run_image_job(
      inputs, dir / "out", options, [&](float f) { last = f; }, [&] { return last >= 2.5f / 5; });
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is(AppError::Kind::Cancelled));
  EXPECT_EQ(list_dir(dir / "out"), (std::vector<std::string>{"p3.jpg", "p4.jpg"}));
}

// Kept metadata tells the truth about the picture written: once it is cut,
// turned or resized, the camera's MakerNote (with the previews cameras keep
// in it) goes and the recorded size is the new one.
TEST(ImageJob, KeptExifRecordsTheNewSizeAndNoMakerNote) {
  TempDir dir;
  fs::create_directories(dir / "out");
  const std::string note = "MAKERNOTE-PREVIEW-OF-THE-WHOLE-PICTURE";
  const fs::path input = dir / "photo.jpg";
  write_file(input, *encode_jpeg(flat(160, 80, {20, 20, 200}), 90, exif_with_maker_note(160, 80, note)));
  struct Case {
    const char* what;
    ImageOptions options;
    long width, height;
    bool note;
  };
  const Case cases[] = {
      {"cropped", {.format = ImageFormat::Jpg, .crop = CropBox{0.5f, 0, 0.5f, 1}}, 80, 80, false},
      {"turned", {.format = ImageFormat::Jpg, .rotate = 90}, 80, 160, false},
      {"resized to png", {.format = ImageFormat::Png, .resize = resize::Percent{50}}, 80, 40, false},
      {"as it is", {.format = ImageFormat::Jpg}, 160, 80, true},
  };
  for (Case c : cases) {
    SCOPED_TRACE(c.what);
    c.options.keep_metadata = true;
    auto out = run_image_job({input}, dir / "out", c.options, {}, {});
    ASSERT_TRUE(out) << out.error().text();
    const std::string bytes = read_file(out->front());
    EXPECT_NE(bytes.find("VelkCam"), std::string::npos);
    EXPECT_EQ(bytes.find(note) != std::string::npos, c.note);
    auto back = decode_picture_full(bytes, out->front(), false);
    ASSERT_TRUE(back) << back.error().text();
    ASSERT_TRUE(exif_block_sound(back->exif));
    EXPECT_EQ(exif_directory_value(back->exif, 0xA002), c.width);
    EXPECT_EQ(exif_directory_value(back->exif, 0xA003), c.height);
    EXPECT_EQ(exif_directory_value(back->exif, 0x9000), 0x30333230);  // the rest of the Exif directory stays
    fs::remove(out->front());
  }
}

// A picture saved again while the job works on it (here between its
// decoding and its encoding, at the job's first report) was read half old,
// half new: the job fails naming it and leaves no output, on every route.
TEST(ImageJob, APictureChangedWhileTheJobReadsItFailsTheJob) {
  TempDir dir;
  const fs::path input = dir / "scan.bmp";
  const std::string red = *encode_bmp(flat(64, 48, {200, 20, 20})), blue = *encode_bmp(flat(64, 48, {20, 20, 200}));
  struct Case {
    const char* what;
    ImageOptions options;
  };
  const Case cases[] = {
      {"png", {.format = ImageFormat::Png}},
      {"a pdf of its own", {.format = ImageFormat::Pdf, .pdf_mode = PdfMode::PerImage}},
      {"one pdf", {.format = ImageFormat::Pdf, .pdf_mode = PdfMode::Combined}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::create_directories(dir / "out");
    write_file(input, red);
    bool overwritten = false;
    auto r = run_image_job(
        {input}, dir / "out", c.options,
        [&](float) {
          if (overwritten) return;
          overwritten = true;
          write_file(input, blue);  // the same size: only its times and bytes differ
        },
        {});
    ASSERT_TRUE(overwritten);
    ASSERT_FALSE(r) << "done: " << r->front();
    EXPECT_EQ(r.error().text(), "scan.bmp changed while it was being read; try again once it is saved in full");
    EXPECT_TRUE(list_dir(dir / "out").empty());
  }
}

// The watermark picture is read once for the whole job and stamped like the
// inputs: one saved again partway never gives the pictures two logos, it
// fails the job. A change of mode or a new hard link, during the job, to an
// input or to the logo changes no byte and the job is done.
TEST(ImageJob, TheWatermarkPictureIsReadOnceAndOnlyContentChangesFailTheJob) {
  TempDir dir;
  const std::vector<fs::path> inputs = pictures(dir, 4);
  const fs::path logo = dir / "logo.png";
  const std::string red = *encode_png(flat(8, 8, {255, 0, 0})), blue = *encode_png(flat(16, 16, {0, 0, 255}));
  struct Case {
    const char* what;
    std::function<void()> change;
    const char* error;  // empty: done
  };
  const Case cases[] = {
      {"the logo saved again", [&] { write_file(logo, blue); },
       "logo.png changed while it was being read; try again once it is saved in full"},
      {"the logo made read-only", [&] { fs::permissions(logo, fs::perms::owner_read, fs::perm_options::replace); },
       ""},
      {"an input made read-only",
       [&] { fs::permissions(inputs[0], fs::perms::owner_read, fs::perm_options::replace); }, ""},
      {"a hard link to an input", [&] { fs::create_hard_link(inputs[1], dir / "link.png"); }, ""},
  };
  const std::pair<const char*, ImageOptions> routes[] = {
      {"png", {.format = ImageFormat::Png}},
      {"one pdf", {.format = ImageFormat::Pdf, .pdf_mode = PdfMode::Combined}},
  };
  for (const auto& [route, base] : routes) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(route) + ": " + c.what);
      for (const auto& p : inputs) fs::permissions(p, fs::perms::owner_all);
      fs::remove(dir / "link.png");
      fs::remove(logo);
      write_file(logo, red);
      fs::remove_all(dir / "out");
      fs::create_directories(dir / "out");
      ImageOptions o = base;
      o.watermark = watermark::Image{logo, 100, 1.0f, WatermarkPosition::Center};
      int reports = 0;
      // After the first picture is made, before the second is read.
      auto r = run_image_job(
          inputs, dir / "out", o, [&](float) {
            if (++reports == 2) c.change();
          },
          {});
      ASSERT_GE(reports, 2);
      if (*c.error) {
        ASSERT_FALSE(r) << "done: " << r->front();
        EXPECT_EQ(r.error().text(), c.error);
        EXPECT_TRUE(list_dir(dir / "out").empty());
        continue;
      }
      ASSERT_TRUE(r) << r.error().text();
      if (base.format != ImageFormat::Png) continue;
      // Every picture carries the logo as it was first read.
      ASSERT_EQ(r->size(), inputs.size());
      for (const auto& out : *r) {
        auto pic = decode_picture_file(out);
        ASSERT_TRUE(pic) << pic.error().text();
        EXPECT_EQ(colour_at(*pic, pic->width / 2, pic->height / 2), (std::array<int, 3>{255, 0, 0})) << out;
      }
    }
  }
}

// With "keep metadata", the camera's thumbnail goes only where the output
// is the picture it shows: never a thumbnail of what was cut away or changed.
TEST(ImageJob, KeptExifCarriesNoThumbnailOfAnotherPicture) {
  TempDir dir;
  fs::create_directories(dir / "out");
  // A photo whose halves differ, with the camera's thumbnail of all of it.
  Picture photo = flat(160, 80, {20, 20, 200});
  for (uint32_t y = 0; y < 80; ++y)
    for (uint32_t x = 80; x < 160; ++x) std::copy_n("\xC8\x14\x14", 3, &photo.pixels[(size_t(y) * 160 + x) * 3]);
  const std::string thumb = *encode_jpeg(flat(16, 8, {90, 20, 120}), 80);
  const fs::path input = dir / "photo.jpg";
  write_file(input, *encode_jpeg(photo, 90, exif_with_thumbnail(thumb)));
  struct Case {
    const char* what;
    ImageOptions options;
    bool thumbnail;
  };
  const CropBox right_half{0.5f, 0, 0.5f, 1};
  const Case cases[] = {
      {"jpg cropped", {.format = ImageFormat::Jpg, .crop = right_half}, false},
      {"png cropped", {.format = ImageFormat::Png, .crop = right_half}, false},
      {"avif cropped", {.format = ImageFormat::Avif, .crop = right_half}, false},
      {"jpg resized", {.format = ImageFormat::Jpg, .resize = resize::Percent{50}}, false},
      {"jpg turned", {.format = ImageFormat::Jpg, .rotate = 90}, false},
      {"jpg mirrored", {.format = ImageFormat::Jpg, .flip_h = true}, false},
      {"jpg with a watermark", {.format = ImageFormat::Jpg, .watermark = watermark::Text{.text = "DRAFT"}}, false},
      {"jpg as it is", {.format = ImageFormat::Jpg}, true},
  };
  for (Case c : cases) {
    SCOPED_TRACE(c.what);
    c.options.keep_metadata = true;
    auto out = run_image_job({input}, dir / "out", c.options, {}, {});
    ASSERT_TRUE(out) << out.error().text();
    const std::string bytes = read_file(out->front());
    // The rest of the camera's EXIF stays.
    EXPECT_NE(bytes.find("VelkCam"), std::string::npos);
    EXPECT_EQ(bytes.find(thumb) != std::string::npos, c.thumbnail);
    if (c.options.format != ImageFormat::Avif) {
      auto back = decode_picture_full(bytes, out->front(), false);
      ASSERT_TRUE(back) << back.error().text();
      EXPECT_TRUE(exif_block_sound(back->exif));
      EXPECT_EQ(exif_has_thumbnail(back->exif), c.thumbnail);
    }
  }
}

}  // namespace velk::test
