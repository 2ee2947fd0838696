// Pictures that embed an ICC profile (Adobe RGB photos, CMYK print work)
// are decoded to the sRGB colours a colour-managed viewer shows.
#include <avif/avif.h>
#include <gtest/gtest.h>
#include <jpeglib.h>
#include <lcms2.h>

#include <cmath>
#include <cstdio>

#include "engines/image/image_fixtures.h"
#include "engines/image/image_job.h"
#include "engines/picture/image_decode.h"

namespace velk::test {
namespace fs = std::filesystem;

namespace {

std::string saved(cmsHPROFILE p) {
  cmsUInt32Number size = 0;
  EXPECT_TRUE(cmsSaveProfileToMem(p, nullptr, &size));
  std::string bytes(size, '\0');
  EXPECT_TRUE(cmsSaveProfileToMem(p, bytes.data(), &size));
  cmsCloseProfile(p);
  return bytes;
}

std::string adobe_rgb_profile() {
  cmsCIExyY white;
  cmsWhitePointFromTemp(&white, 6504);
  const cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1}, {0.21, 0.71, 1}, {0.15, 0.06, 1}};
  cmsToneCurve* gamma = cmsBuildGamma(nullptr, 563.0 / 256.0);
  cmsToneCurve* curves[3] = {gamma, gamma, gamma};
  const std::string icc = saved(cmsCreateRGBProfile(&white, &primaries, curves));
  cmsFreeToneCurve(gamma);
  return icc;
}

// A press profile of its own making: inks that print warmer and duller than
// the plain arithmetic of CMYK would say, as real presses do.
int press_sample(const cmsUInt16Number in[], cmsUInt16Number out[], void* cargo) {
  const double c = in[0] / 65535.0, m = in[1] / 65535.0, y = in[2] / 65535.0, k = in[3] / 65535.0;
  const double rgb[3] = {(1 - 0.7 * c) * (1 - 0.15 * m) * (1 - 0.05 * y) * (1 - 0.85 * k),
                         (1 - 0.2 * c) * (1 - 0.75 * m) * (1 - 0.1 * y) * (1 - 0.85 * k),
                         (1 - 0.1 * c) * (1 - 0.3 * m) * (1 - 0.8 * y) * (1 - 0.85 * k)};
  cmsCIELab lab;
  cmsDoTransform(static_cast<cmsHTRANSFORM>(cargo), rgb, &lab, 1);
  cmsFloat2LabEncoded(out, &lab);
  return 1;
}

std::string press_cmyk_profile() {
  cmsHPROFILE srgb = cmsCreate_sRGBProfile(), lab = cmsCreateLab4Profile(nullptr);
  cmsHTRANSFORM to_lab = cmsCreateTransform(srgb, TYPE_RGB_DBL, lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC, 0);
  cmsHPROFILE p = cmsCreateProfilePlaceholder(nullptr);
  cmsSetProfileVersion(p, 4.3);
  cmsSetDeviceClass(p, cmsSigOutputClass);
  cmsSetColorSpace(p, cmsSigCmykData);
  cmsSetPCS(p, cmsSigLabData);
  cmsPipeline* lut = cmsPipelineAlloc(nullptr, 4, 3);
  cmsStage* grid = cmsStageAllocCLut16bit(nullptr, 9, 4, 3, nullptr);
  cmsStageSampleCLut16bit(grid, press_sample, to_lab, 0);
  // Stored as the A curves, the grid and the B curves a lutAtoB holds.
  cmsPipelineInsertStage(lut, cmsAT_END, cmsStageAllocToneCurves(nullptr, 4, nullptr));
  cmsPipelineInsertStage(lut, cmsAT_END, grid);
  cmsPipelineInsertStage(lut, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, nullptr));
  cmsWriteTag(p, cmsSigAToB0Tag, lut);
  cmsWriteTag(p, cmsSigMediaWhitePointTag, cmsD50_XYZ());
  cmsPipelineFree(lut);
  cmsDeleteTransform(to_lab);
  cmsCloseProfile(srgb);
  cmsCloseProfile(lab);
  return saved(p);
}

// What a colour-managed conversion of `pixel` through `icc` to sRGB gives.
std::array<uint8_t, 3> managed(const std::string& icc, cmsUInt32Number type, const std::vector<uint8_t>& pixel) {
  cmsHPROFILE from = cmsOpenProfileFromMem(icc.data(), cmsUInt32Number(icc.size())), to = cmsCreate_sRGBProfile();
  cmsHTRANSFORM t = cmsCreateTransform(from, type, to, TYPE_RGB_8, INTENT_RELATIVE_COLORIMETRIC, 0);
  std::array<uint8_t, 3> out{};
  cmsDoTransform(t, pixel.data(), out.data(), 1);
  cmsDeleteTransform(t);
  cmsCloseProfile(from);
  cmsCloseProfile(to);
  return out;
}

// Display P3 as phone cameras store it: the primaries of SMPTE EG 432-1,
// D65 and sRGB's tone curve.
std::string display_p3_profile() {
  const cmsCIExyY white{0.3127, 0.3290, 1};
  const cmsCIExyYTRIPLE primaries = {{0.680, 0.320, 1}, {0.265, 0.690, 1}, {0.150, 0.060, 1}};
  const cmsFloat64Number srgb[5] = {2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045};
  cmsToneCurve* curve = cmsBuildParametricToneCurve(nullptr, 4, srgb);
  cmsToneCurve* curves[3] = {curve, curve, curve};
  const std::string icc = saved(cmsCreateRGBProfile(&white, &primaries, curves));
  cmsFreeToneCurve(curve);
  return icc;
}

// A lossless AVIF (RGB stored as is, no chroma subsampling) carrying an ICC
// profile, or, without one, an nclx box of the given primaries and transfer.
std::string lossless_avif(const Picture& pic, const std::string& icc, avifColorPrimaries primaries,
                          avifTransferCharacteristics transfer) {
  avifImage* image = avifImageCreate(pic.width, pic.height, 8, AVIF_PIXEL_FORMAT_YUV444);
  image->matrixCoefficients = AVIF_MATRIX_COEFFICIENTS_IDENTITY;
  image->colorPrimaries = primaries;
  image->transferCharacteristics = transfer;
  image->yuvRange = AVIF_RANGE_FULL;
  if (!icc.empty()) avifImageSetProfileICC(image, reinterpret_cast<const uint8_t*>(icc.data()), icc.size());
  avifRGBImage rgb;
  avifRGBImageSetDefaults(&rgb, image);
  rgb.format = AVIF_RGB_FORMAT_RGB;
  rgb.pixels = const_cast<uint8_t*>(pic.pixels.data());
  rgb.rowBytes = uint32_t(pic.row_bytes());
  EXPECT_EQ(avifImageRGBToYUV(image, &rgb), AVIF_RESULT_OK);
  avifEncoder* encoder = avifEncoderCreate();
  encoder->codecChoice = AVIF_CODEC_CHOICE_AOM;
  encoder->speed = 10;
  encoder->minQuantizer = encoder->maxQuantizer = AVIF_QUANTIZER_LOSSLESS;
  avifRWData out = AVIF_DATA_EMPTY;
  EXPECT_EQ(avifEncoderWrite(encoder, image, &out), AVIF_RESULT_OK);
  std::string bytes(reinterpret_cast<const char*>(out.data), out.size);
  avifRWDataFree(&out);
  avifEncoderDestroy(encoder);
  avifImageDestroy(image);
  return bytes;
}

// A JPEG of 3 (RGB) or 4 (CMYK, stored inverted as Adobe's writers do)
// samples a pixel, at full quality, carrying `icc`.
std::string jpeg_with_profile(const Picture& pic, const std::string& icc) {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr err;
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  unsigned char* buf = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &buf, &size);
  cinfo.image_width = pic.width, cinfo.image_height = pic.height;
  cinfo.input_components = int(pic.channels);
  cinfo.in_color_space = pic.channels == 4 ? JCS_CMYK : JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 100, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  jpeg_write_icc_profile(&cinfo, reinterpret_cast<const JOCTET*>(icc.data()), unsigned(icc.size()));
  std::vector<uint8_t> row(pic.row_bytes());
  while (cinfo.next_scanline < cinfo.image_height) {
    std::copy_n(&pic.pixels[cinfo.next_scanline * pic.row_bytes()], row.size(), row.begin());
    if (pic.channels == 4)
      for (auto& v : row) v = uint8_t(255 - v);
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&cinfo, &r, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::string out(reinterpret_cast<char*>(buf), size);
  std::free(buf);
  return out;
}

// Two patches side by side, each 16 x 16.
Picture patches(const std::vector<uint8_t>& left, const std::vector<uint8_t>& right) {
  const uint32_t n = uint32_t(left.size());
  Picture p{32, 16, n, std::vector<uint8_t>(32 * 16 * n)};
  for (uint32_t y = 0; y < 16; ++y)
    for (uint32_t x = 0; x < 32; ++x) {
      const auto& c = x < 16 ? left : right;
      std::copy(c.begin(), c.end(), &p.pixels[(size_t(y) * 32 + x) * n]);
    }
  return p;
}

}  // namespace

TEST(ColourProfile, EmbeddedProfilesGiveTheColoursOfAColourManagedConversion) {
  TempDir dir;
  const std::string adobe = adobe_rgb_profile(), press = press_cmyk_profile();
  write_file(dir / "adobe.icc", adobe);
  const std::vector<uint8_t> teal = {0, 128, 128}, green = {40, 200, 60};
  const Picture rgb = patches(teal, green);
  write_file(dir / "plain.png", *encode_png(rgb));
  write_file(dir / "adobe.jpg", jpeg_with_profile(rgb, adobe));
  magick(shell_quote((dir / "plain.png").string()) + " -profile " + shell_quote((dir / "adobe.icc").string()) + " OUT",
         dir / "adobe.png");
  magick(shell_quote((dir / "plain.png").string()) + " -profile " + shell_quote((dir / "adobe.icc").string()) +
             " -compress none OUT",
         dir / "adobe.tiff");
  const std::vector<uint8_t> ink = {80, 10, 0, 20}, rust = {5, 70, 90, 10};
  write_file(dir / "press.jpg", jpeg_with_profile(patches(ink, rust), press));
  // HEIC and AVIF hold their colour in a colr box: an ICC profile, or the
  // primaries and transfer of an nclx box (Display P3, as phones write).
  const auto heif_enc = run_shell("heif-enc -L -p chroma=444 -o " + shell_quote((dir / "adobe.heic").string()) +
                                  " " + shell_quote((dir / "adobe.jpg").string()));
  ASSERT_EQ(heif_enc.exit_code, 0) << heif_enc.err;
  write_file(dir / "adobe.avif", lossless_avif(rgb, adobe, AVIF_COLOR_PRIMARIES_UNSPECIFIED,
                                               AVIF_TRANSFER_CHARACTERISTICS_UNSPECIFIED));
  write_file(dir / "p3.avif",
             lossless_avif(rgb, "", AVIF_COLOR_PRIMARIES_SMPTE432, AVIF_TRANSFER_CHARACTERISTICS_SRGB));
  const std::string p3 = display_p3_profile();

  struct Case {
    std::string file;
    std::array<uint8_t, 3> left, right;  // as the profile means them, in sRGB
  };
  const std::vector<Case> cases = {
      {"adobe.jpg", managed(adobe, TYPE_RGB_8, teal), managed(adobe, TYPE_RGB_8, green)},
      {"adobe.png", managed(adobe, TYPE_RGB_8, teal), managed(adobe, TYPE_RGB_8, green)},
      {"adobe.tiff", managed(adobe, TYPE_RGB_8, teal), managed(adobe, TYPE_RGB_8, green)},
      {"press.jpg", managed(press, TYPE_CMYK_8, ink), managed(press, TYPE_CMYK_8, rust)},
      {"adobe.heic", managed(adobe, TYPE_RGB_8, teal), managed(adobe, TYPE_RGB_8, green)},
      {"adobe.avif", managed(adobe, TYPE_RGB_8, teal), managed(adobe, TYPE_RGB_8, green)},
      {"p3.avif", managed(p3, TYPE_RGB_8, teal), managed(p3, TYPE_RGB_8, green)},
  };
  // The profiles move these colours well away from their plain values
  // (plain CMYK arithmetic gives the ink patch (161, 226, 235)).
  EXPECT_FALSE(near_colour(cases[0].right, green, 12));
  EXPECT_FALSE(near_colour(cases[3].left, std::array<int, 3>{161, 226, 235}, 12));
  EXPECT_FALSE(near_colour(cases[6].right, green, 12));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    auto pic = decode_picture_file(dir / c.file);
    ASSERT_TRUE(pic) << pic.error().text();
    EXPECT_TRUE(near_colour(colour_at(*pic, 8, 8), c.left, 3)) << colour_at(*pic, 8, 8)[0] << "," << colour_at(*pic, 8, 8)[1] << ","
                                                        << colour_at(*pic, 8, 8)[2];
    EXPECT_TRUE(near_colour(colour_at(*pic, 24, 8), c.right, 3)) << colour_at(*pic, 24, 8)[0] << "," << colour_at(*pic, 24, 8)[1] << ","
                                                          << colour_at(*pic, 24, 8)[2];
  }

  // Through the image tool the output holds the managed colours; a picture
  // without a profile keeps its own.
  fs::create_directories(dir / "out");
  auto out = run_image_job({dir / "press.jpg", dir / "plain.png", dir / "adobe.heic", dir / "p3.avif"}, dir / "out",
                           ImageOptions{.format = ImageFormat::Png}, {}, {});
  ASSERT_TRUE(out) << out.error().text();
  auto converted = decode_picture_file(out->at(0));
  ASSERT_TRUE(converted);
  EXPECT_TRUE(near_colour(colour_at(*converted, 8, 8), cases[3].left, 3));
  auto plain = decode_picture_file(out->at(1));
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->pixels, rgb.pixels);
  for (const auto& [k, c] : {std::pair{2, cases[4]}, std::pair{3, cases[6]}}) {
    auto heif = decode_picture_file(out->at(size_t(k)));
    ASSERT_TRUE(heif);
    EXPECT_TRUE(near_colour(colour_at(*heif, 24, 8), c.right, 3)) << c.file;
  }
}

}  // namespace velk::test
