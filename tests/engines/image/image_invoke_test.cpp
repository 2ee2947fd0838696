// "image" jobs (and the PDF toolkit's "fromImages") through velk-invoke, on
// small pictures made by the tests.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>

#include "core/json.h"
#include "engines/image/image_fixtures.h"
#include "engines/image/image_invoke.h"
#include "engines/picture/exif_block.h"
#include "engines/picture/image_decode.h"

namespace velk::test {
namespace {
namespace fs = std::filesystem;
using json = velk::Json;

// Without --wait the answer is only the array of queued jobs, so the jobs are counted rather than
// run to the end: one per input for webp, one in all for a combined PDF.
TEST_F(ImageInvoke, OneJobPerPictureUnlessCombined) {
  std::vector<fs::path> inputs;
  for (int i = 0; i < 3; ++i) {
    inputs.push_back(dir_ / ("p" + std::to_string(i) + ".png"));
    magick("-size 3x2 xc:'#123456' PNG24:OUT", inputs.back());
  }
  json args = {{"tool", "image"}, {"options", {{"format", "webp"}}}, {"outputDir", out_.string()},
               {"inputs", {inputs[0].string(), inputs[1].string(), inputs[2].string()}}};
  auto r = run_invoke({"enqueue_jobs", args.dump()}, private_env(dir_.path()));
  EXPECT_EQ(json::parse(r.out).size(), 3u) << r.out;
  args["options"] = {{"format", "pdf"}, {"pdfMode", "combined"}};
  r = run_invoke({"enqueue_jobs", args.dump()}, private_env(dir_.path()));
  EXPECT_EQ(json::parse(r.out).size(), 1u) << r.out;
}

TEST_F(ImageInvoke, TransparencyIsFlattenedOrKeptByFormatAndDepthByLayout) {
  const fs::path red = dir_ / "red.png";
  magick("-size 2x2 xc:'rgba(255,0,0,0.50196)' PNG32:OUT", red);  // alpha 128
  struct Case {
    const char* format;
    uint32_t channels;  // as read back
  };
  // Formats that can hold alpha must return all four channels; BMP and JPEG come back as three,
  // with the alpha flattened.
  for (const Case& c : {Case{"png", 4}, Case{"webp", 4}, Case{"avif", 4}, Case{"tiff", 4}, Case{"ico", 4},
                        Case{"bmp", 3}, Case{"jpg", 3}}) {
    SCOPED_TRACE(c.format);
    const auto outs = outputs_of(run_job("image", {red}, {{"format", c.format}, {"quality", 100}}).job);
    ASSERT_EQ(outs.size(), 1u);
    EXPECT_EQ(outs[0], out_ / (std::string("red.") + c.format));
    const Picture p = decoded(outs[0]);
    ASSERT_EQ(p.channels, c.channels);
    // The tolerance of 2 allows for the lossy encoders (webp, avif) even at quality 100.
    if (c.channels == 4) EXPECT_NEAR(p.pixels[3], 128, 2);
    // Flattened over white: red stays 255, and green and blue become 255 × (255 − 128) / 255 =
    // 127.
    if (std::string(c.format) == "bmp")
      EXPECT_EQ((std::vector<uint8_t>(p.pixels.begin(), p.pixels.begin() + 3)), (std::vector<uint8_t>{255, 127, 127}));
  }
  // A 16-bit grey PNG or RGB TIFF stays 16-bit; an 8-bit grey one becomes 8-bit RGB.
  const fs::path deep = dir_ / "deep.png", grey = dir_ / "grey.png", tiff = dir_ / "deep.tif";
  magick("-size 2x2 xc:'gray(40.3%)' -depth 16 -define png:bit-depth=16 -define png:color-type=0 PNG:OUT", deep);
  magick("-size 2x2 xc:'gray(40%)' -define png:bit-depth=8 -define png:color-type=0 PNG:OUT", grey);
  magick("-size 2x2 xc:'#102030' -depth 16 -alpha off TIFF:OUT", tiff);
  for (auto [input, depth, channels] :
       {std::tuple{deep, 16u, 1u}, std::tuple{grey, 8u, 3u}, std::tuple{tiff, 16u, 3u}}) {
    const auto outs = outputs_of(run_job("image", {input}, {{"format", "png"}}).job);
    ASSERT_EQ(outs.size(), 1u);
    const Picture p = decoded(outs[0]);
    EXPECT_EQ(p.bit_depth, depth) << input;
    EXPECT_EQ(p.channels, channels) << input;
  }
}

TEST_F(ImageInvoke, ExifOrientationTurnsThePictureAndIsResetOrDropped) {
  const fs::path photo = dir_ / "photo.jpg";
  // Stored as 40 x 20 with orientation 6, the photo must come out turned to 20 x 40, with its EXIF
  // orientation reset to 1 so that the turn is not applied twice.
  auto jpeg = encode_jpeg(flat(40, 20, {200, 30, 30}), 90, exif_with_orientation(6));
  ASSERT_TRUE(jpeg);
  write_file(photo, *jpeg);
  const auto as_jpg = outputs_of(run_job("image", {photo}, {{"format", "jpg"}, {"keepMetadata", true}}).job);
  ASSERT_EQ(as_jpg.size(), 1u);
  auto back = decode_picture_full(read_file(as_jpg[0]), as_jpg[0], false);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->picture.width, 20u);
  EXPECT_EQ(back->picture.height, 40u);
  EXPECT_EQ(exif_orientation(back->exif), 1);
  // WebP output carries no EXIF even with keepMetadata; both spellings of the marker are searched
  // for.
  const auto as_webp = outputs_of(run_job("image", {photo}, {{"format", "webp"}, {"keepMetadata", true}}).job);
  ASSERT_EQ(as_webp.size(), 1u);
  EXPECT_EQ(read_file(as_webp[0]).find("EXIF"), std::string::npos);
  EXPECT_EQ(read_file(as_webp[0]).find("Exif"), std::string::npos);
  // Without autoOrient the picture stays as stored and so does its EXIF.
  const auto kept = outputs_of(
      run_job("image", {photo}, {{"format", "png"}, {"keepMetadata", true}, {"autoOrient", false}}).job);
  ASSERT_EQ(kept.size(), 1u);
  auto stored = decode_picture_full(read_file(kept[0]), kept[0], false);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->picture.width, 40u);
  EXPECT_EQ(exif_orientation(stored->exif), 6);

  // A damaged EXIF block (its directory past the end) is read safely and not written.
  std::string damaged = exif_with_orientation(6);
  // An offset of 0x70 (112) points past the end of the 26-byte block (8 header, 2 count, 12 entry,
  // 4 next-directory bytes).
  damaged[4] = char(0x70);
  const fs::path bad = dir_ / "bad.jpg";
  // The result is dereferenced unchecked, so encode_jpeg is relied on to accept and embed the
  // damaged block.
  write_file(bad, *encode_jpeg(flat(40, 20, {1, 2, 3}), 90, damaged));
  const auto outs = outputs_of(run_job("image", {bad}, {{"format", "jpg"}, {"keepMetadata", true}}).job);
  ASSERT_EQ(outs.size(), 1u);
  auto plain = decode_picture_full(read_file(outs[0]), outs[0], false);
  ASSERT_TRUE(plain);
  // The block is dropped, and its orientation is not applied either, so the width stays 40.
  EXPECT_TRUE(plain->exif.empty());
  EXPECT_EQ(plain->picture.width, 40u);
}

// A real HEIC, an AVIF with alpha made by the image tool itself, a JPEG named .heic and a PNG
// named only ".avif" must each decode, so the reader cannot go by the file name alone.
TEST_F(ImageInvoke, HeifAndAvifAreReadByContentAndNameTogether) {
  const fs::path png = dir_ / "src.png";
  magick("-size 16x8 xc:'#3366cc' PNG24:OUT", png);
  const fs::path heic = dir_ / "made.heic";
  ASSERT_EQ(run_shell("heif-enc -q 60 -o " + shell_quote(heic.string()) + " " + shell_quote(png.string())).exit_code, 0);
  const fs::path red = dir_ / "alpha.png";
  magick("-size 4x4 xc:'rgba(255,0,0,0.50196)' PNG32:OUT", red);
  const auto avif = outputs_of(run_job("image", {red}, {{"format", "avif"}}).job);
  ASSERT_EQ(avif.size(), 1u);
  const fs::path jpeg_named_heic = dir_ / "x.heic";
  magick("-size 5x3 xc:'#00ff00' JPEG:OUT", jpeg_named_heic);
  const fs::path dot_avif = dir_ / ".avif";
  magick("-size 6x2 xc:'#ffffff' PNG24:OUT", dot_avif);

  for (const fs::path& input : {heic, avif[0], jpeg_named_heic, dot_avif}) {
    const auto outs = outputs_of(run_job("image", {input}, {{"format", "png"}}).job);
    ASSERT_EQ(outs.size(), 1u) << input;
    const Picture p = decoded(outs[0]);
    EXPECT_GT(p.width, 0u) << input;
    // The AVIF made from the half-transparent red must still carry alpha close to 128 after a
    // second conversion.
    if (input == avif[0]) {
      EXPECT_EQ(p.channels, 4u);
      EXPECT_NEAR(p.pixels[3], 128, 3);
    }
  }
  // Named by the file's name alone, a junk file and one cut in half alike.
  const fs::path junk = dir_ / "junk.heic", cut = dir_ / "cut.heic";
  write_file(junk, "this is not a picture at all");
  const std::string whole = read_file(heic);
  write_file(cut, whole.substr(0, whole.size() / 2));
  // A junk file and a half-cut HEIC both fail with the same message, which names only the file.
  for (const fs::path& bad : {junk, cut})
    EXPECT_EQ(error_of(run_job("image", {bad}, {{"format", "png"}}).job),
              "Unsupported or damaged file: could not read " + bad.filename().string());
}

// BMP files as common programs write them (RLE8, RGB565) convert; RLE
// codes cut short fail plainly.
TEST_F(ImageInvoke, CommonBmpFormsConvert) {
  // Two 3 x 1 rows stacked give a 3 x 2 picture: red on top, blue below, so the first pixel must
  // be red.
  const std::string two_rows = "-size 3x1 xc:'#FF0000' -size 3x1 xc:'#0000FF' -append ";
  const fs::path rle = dir_ / "rle.bmp", rgb565 = dir_ / "565.bmp";
  magick(two_rows + "-type Palette -compress RLE BMP3:OUT", rle);
  magick(two_rows + "-define bmp:subtype=RGB565 BMP:OUT", rgb565);
  for (const fs::path& input : {rle, rgb565}) {
    const auto outs = outputs_of(run_job("image", {input}, {{"format", "png"}}).job);
    ASSERT_EQ(outs.size(), 1u) << input;
    const Picture p = decoded(outs[0]);
    ASSERT_EQ(p.width * p.height, 6u) << input;
    EXPECT_EQ(std::vector<uint8_t>(p.pixels.begin(), p.pixels.begin() + 3), (std::vector<uint8_t>{255, 0, 0})) << input;
  }
  const std::string bytes = read_file(rle);
  const fs::path cut = dir_ / "cut.bmp";
  // Dropping the last 6 bytes cuts the RLE codes short.
  write_file(cut, bytes.substr(0, bytes.size() - 6));
  EXPECT_EQ(error_of(run_job("image", {cut}, {{"format", "png"}}).job),
            "Unsupported or damaged file: could not read the BMP picture: its compressed pixels are cut off");
  // The cut BMP leaves no output; only the two good conversions are in the folder.
  EXPECT_EQ(leftovers(), (std::vector<std::string>{"565.png", "rle.png"}));
}

TEST_F(ImageInvoke, DamagedInputsFailPlainlyAndLeaveNothing) {
  const fs::path good = dir_ / "good.png";
  magick("-size 64x64 xc:'#336699' PNG24:OUT", good);
  const std::string bytes = read_file(good);
  const fs::path cut = dir_ / "cut.png", junk = dir_ / "junk.webp", huge = dir_ / "huge.png";
  write_file(cut, bytes.substr(0, bytes.size() / 2));
  write_file(junk, "RIFF\x10\0\0\0WEBPVP8 junkjunkjunk");
  // A PNG header declaring 60000 x 60000 pixels.
  std::string header = bytes.substr(0, 33);
  // The first 33 bytes are the PNG signature and the IHDR chunk; bytes 16 to 23 hold the width and
  // height, each 0xEA60 = 60000 here.
  header.replace(16, 8, std::string("\0\0\xEA\x60\0\0\xEA\x60", 8));
  write_file(huge, header + bytes.substr(33));
  for (const fs::path& input : {cut, junk, huge}) {
    const std::string error = error_of(run_job("image", {input}, {{"format", "jpg"}}).job);
    EXPECT_EQ(error.rfind("Unsupported or damaged file: ", 0), 0u) << error;
    // Each failed job leaves the output folder empty.
    EXPECT_EQ(leftovers(), std::vector<std::string>{}) << input;
  }
}

TEST_F(ImageInvoke, CombinedPdfAndFromImages) {
  std::vector<fs::path> inputs;
  for (const char* colour : {"#ff0000", "#00ff00", "#0000ff", "gray(50%)"}) {
    inputs.push_back(dir_ / ("in" + std::to_string(inputs.size()) + ".png"));
    magick(std::string("-size 8x6 xc:'") + colour + "' PNG:OUT", inputs.back());
  }
  const Run run = run_job("image", inputs, {{"format", "pdf"}, {"pdfMode", "combined"}});
  const auto outs = outputs_of(run.job);
  ASSERT_EQ(outs.size(), 1u);
  // The combined PDF is named after the first input.
  EXPECT_EQ(outs[0], out_ / "in0.pdf");
  // Each of the four pictures adds 0.95 / 4 = 0.2375, giving 0.2375, 0.475, 0.7125 and 0.95; the
  // final 1.0 comes when the job finishes.
  const std::vector<double> expected = {0.2375, 0.475, 0.7125, 0.95, 1.0};
  ASSERT_GE(run.progress.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(run.progress[i], expected[i], 1e-6);
  EXPECT_EQ(run_shell("qpdf --check " + shell_quote(outs[0].string())).exit_code, 0);
  // Every page, the grey one included, is an RGB image.
  const auto images = run_shell("pdfimages -list " + shell_quote(outs[0].string())).out;
  // pdfimages -list prints two header lines and then one line per image, so four pages give four
  // lines.
  EXPECT_EQ(std::count(images.begin(), images.end(), '\n') - 2, 4);
  EXPECT_EQ(images.find("gray"), std::string::npos) << images;

  const auto pdf = outputs_of(
      run_job("pdf", {inputs[0], inputs[1], inputs[2]}, {{"op", "fromImages"}}).job);
  ASSERT_EQ(pdf.size(), 1u);
  // in0.pdf already exists from the combined run, so this output gets the " (1)" suffix.
  EXPECT_EQ(pdf[0], out_ / "in0 (1).pdf");
  EXPECT_EQ(run_shell("qpdf --show-npages " + shell_quote(pdf[0].string())).out, "3\n");

  // A picture of several that cannot be read is named, and nothing is written.
  const fs::path cut = dir_ / "cut.png";
  // 40 bytes keep the signature, the IHDR chunk and 7 bytes more, so the header reads but the
  // picture data is cut off.
  write_file(cut, read_file(inputs[1]).substr(0, 40));
  const auto listed = list_dir(out_);
  EXPECT_EQ(error_of(run_job("image", {inputs[0], cut}, {{"format", "pdf"}, {"pdfMode", "combined"}}).job),
            "Unsupported or damaged file: cut.png: could not read the PNG picture: the file is cut off");
  // The readable first picture must not leave a partial PDF behind: the folder is unchanged.
  EXPECT_EQ(list_dir(out_), listed);
}

TEST_F(ImageInvoke, ModelStagesAndMissingLogoFailBeforeAnyPicture) {
  const fs::path in = dir_ / "in.png";
  magick("-size 4x4 xc:white PNG:OUT", in);
  // Both are refused at enqueue time; the message concerns the missing background model, so no job
  // is created.
  EXPECT_EQ(refused({{"format", "png"}, {"blurFaces", true}, {"removeBackground", true}}, {in}),
            "Invalid options: download the background model first (it is needed once)");
  // Only "jpg" is accepted as the JPEG format name; the error lists the accepted names in order.
  EXPECT_EQ(refused({{"format", "jpeg"}}, {in}),
            "Invalid options: unknown variant `jpeg`, expected one of `jpg`, `png`, `webp`, `avif`, `bmp`, `tiff`, "
            "`ico`, `pdf`");
  // A model file of the right size that holds nothing of a model.
  fs::create_directories(dir_ / "models");
  write_file(dir_ / "models" / "ultraface-rfb-320.onnx", "");
  // resize_file pads the empty file with zero bytes up to this size. The job is then accepted,
  // fails when it runs with the face-blurring prefix, and writes nothing.
  fs::resize_file(dir_ / "models" / "ultraface-rfb-320.onnx", 1270727);
  EXPECT_EQ(error_of(run_job("image", {in}, {{"format", "png"}, {"blurFaces", true}}).job).rfind(
                "face blurring failed: ", 0),
            0u);
  EXPECT_EQ(leftovers(), std::vector<std::string>{});

  const fs::path logo = dir_ / "logo.png";
  magick("-size 4x4 xc:black PNG:OUT", logo);
  // Only args["options"] is used; run_job builds its own command from it.
  json args = {{"tool", "image"},
               {"options", {{"format", "png"}, {"watermark", {{"kind", "image"}, {"path", logo.string()}}}}},
               {"outputDir", out_.string()},
               {"inputs", {in.string()}}};
  // Queued with the logo present, run after it is gone.
  fs::remove(logo);
  const auto job = run_job("image", {in}, args["options"]).job;
  // The missing logo is reported by its full path.
  EXPECT_EQ(error_of(job), "File not found: " + logo.string());
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

TEST_F(ImageInvoke, HugeTextWatermarkStaysWithinMemory) {
  // 200 characters at 100 % of a 4000-pixel width would be a canvas of
  // billions of pixels; only the part on the picture is built.
  const fs::path in = dir_ / "wide.png";
  magick("-size 4000x3000 xc:'#203040' PNG24:OUT", in);
  FontconfigScope fonts({"/usr/share/fonts/truetype/liberation2"});
  json args = {{"tool", "image"},
               {"options", {{"format", "jpg"},
                            {"watermark", {{"kind", "text"}, {"text", std::string(200, 'W')}, {"size", 100},
                                           {"position", "center"}}}}},
               {"outputDir", out_.string()},
               {"inputs", {in.string()}}};
  const fs::path peak = dir_ / "peak";
  // GNU time with %M writes the peak resident set size, in kilobytes, to the peak file.
  const auto r = run_shell("FONTCONFIG_FILE=" + shell_quote(fonts.file().string()) + " " + private_env(dir_.path()) +
                           "/usr/bin/time -f %M -o " + shell_quote(peak.string()) + " " +
                           shell_quote((build_dir() / "velk-invoke").string()) + " --wait enqueue_jobs " +
                           shell_quote(args.dump()));
  // Without --events, the job records on stdout are searched for the done state.
  EXPECT_NE(r.out.find("\"done\""), std::string::npos) << r.out << r.err;
  // The leading "0" keeps std::stol from throwing if the peak file is empty.
  const long kib = std::stol("0" + read_file(peak));
  EXPECT_GT(kib, 0);
  // 1024 × 1024 KiB is 1 GiB, the bound the peak must stay under.
  EXPECT_LT(kib, 1024L * 1024) << "peak " << kib << " KiB";
  std::printf("peak memory %ld KiB\n", kib);
}

}  // namespace
}  // namespace velk::test
