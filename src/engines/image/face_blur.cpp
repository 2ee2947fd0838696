/*
 * Finds faces with the face model and blurs each one. detect_faces shrinks the picture to 320 x
 * 240, normalises it into planar floats and runs the model for its two outputs. faces_from_outputs
 * filters, sorts and thins the rows by overlap. blur_faces then cuts a padded region around each
 * face from an RGBA copy, blurs it with a separable Gaussian, and pastes it back at the same spot.
 */
#include "engines/image/face_blur.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "engines/picture/image_resample.h"
#include "engines/picture/picture_convert.h"

namespace velk {

namespace {

constexpr int kInputW = 320, kInputH = 240;
constexpr float kScoreThreshold = 0.6f, kIouLimit = 0.3f;
constexpr float kPadding = 0.15f;
constexpr double kMinSigma = 6.0;

// A key whose integer order is the IEEE total order of the float.
int32_t total_order_key(float f) {
  // Positive floats already order by their bit patterns. For negative ones, flipping the 31
  // magnitude bits reverses their order, so more negative values get smaller keys and every
  // negative stays below every positive.
  const int32_t bits = std::bit_cast<int32_t>(f);
  return bits < 0 ? bits ^ 0x7fffffff : bits;
}

float iou(const FaceRect& a, const FaceRect& b) {
  const float inter = std::max(0.f, std::min(a[2], b[2]) - std::max(a[0], b[0])) *
                      std::max(0.f, std::min(a[3], b[3]) - std::max(a[1], b[1]));
  const auto area = [](const FaceRect& r) { return std::max(0.f, r[2] - r[0]) * std::max(0.f, r[3] - r[1]); };
  const float uni = area(a) + area(b) - inter;
  // The floor on the union keeps two empty boxes from dividing by zero; they score 0.
  return inter / std::max(uni, 0.000001f);
}

// The Gaussian blur of an 8-bit RGBA picture in place: the kernel length
// follows sigma as n = 2 ((sigma - 0.8) / 0.3 + 1) + 1, made odd; edges
// repeat; one rounding at the end.
void gaussian_blur(Picture& pic, double sigma) {
  // For sigma 6: (6 - 0.8) / 0.3 + 1 = 18.33; doubled plus 1 gives 37.67, truncated to 37, which
  // is already odd, so half is 18. The floor of 3 keeps any sigma to a kernel of at least three
  // taps.
  int n = int(std::max(2.0 * ((sigma - 0.8) / 0.3 + 1.0) + 1.0, 3.0));
  n |= 1;
  const int half = n / 2;
  std::vector<float> kernel(static_cast<size_t>(n));
  double sum = 0;
  for (int k = 0; k < n; ++k) {
    const double t = (k - half) / sigma;
    kernel[size_t(k)] = float(std::exp(-0.5 * t * t));
    sum += kernel[size_t(k)];
  }
  // Normalised so the weights sum to 1 and flat areas keep their value.
  for (float& w : kernel) w = float(w / sum);

  const int W = int(pic.width), H = int(pic.height);
  // The horizontal pass keeps floats, so the only rounding happens after the vertical pass.
  std::vector<float> rows(size_t(W) * H * 4);
  for (int y = 0; y < H; ++y) {
    const uint8_t* src = pic.pixels.data() + size_t(y) * W * 4;
    float* dst = &rows[size_t(y) * W * 4];
    for (int x = 0; x < W; ++x) {
      float acc[4] = {0, 0, 0, 0};
      for (int k = 0; k < n; ++k) {
        // Columns past either edge read the edge pixel. Alpha is blurred like the colours.
        const uint8_t* p = src + size_t(std::clamp(x + k - half, 0, W - 1)) * 4;
        for (int c = 0; c < 4; ++c) acc[c] += kernel[size_t(k)] * p[c];
      }
      std::memcpy(dst + size_t(x) * 4, acc, sizeof acc);
    }
  }
  const size_t row_len = size_t(W) * 4;
  std::vector<float> acc(row_len);
  for (int y = 0; y < H; ++y) {
    std::fill(acc.begin(), acc.end(), 0.f);
    for (int k = 0; k < n; ++k) {
      // Rows past the top or bottom read the edge row of the horizontal result.
      const float* src = &rows[size_t(std::clamp(y + k - half, 0, H - 1)) * row_len];
      const float w = kernel[size_t(k)];
      for (size_t i = 0; i < row_len; ++i) acc[i] += w * src[i];
    }
    uint8_t* dst = pic.pixels.data() + size_t(y) * row_len;
    // Adding 0.5 before truncation rounds to nearest, and the clamp keeps float error inside
    // 0..255.
    for (size_t i = 0; i < row_len; ++i) dst[i] = uint8_t(std::clamp(acc[i] + 0.5f, 0.f, 255.f));
  }
}

Picture cut(const Picture& pic, uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
  Picture out{w, h, 4, {}};
  out.pixels.resize(size_t(w) * h * 4);
  for (uint32_t r = 0; r < h; ++r)
    std::memcpy(&out.pixels[size_t(r) * w * 4], &pic.pixels[(size_t(y + r) * pic.width + x) * 4], size_t(w) * 4);
  return out;
}

void paste(Picture& pic, const Picture& part, uint32_t x, uint32_t y) {
  for (uint32_t r = 0; r < part.height; ++r)
    std::memcpy(&pic.pixels[(size_t(y + r) * pic.width + x) * 4], &part.pixels[size_t(r) * part.width * 4],
                size_t(part.width) * 4);
}

}  // namespace

Result<FaceModel> load_face_model(const std::filesystem::path& file) {
  VELK_TRY_ASSIGN(model, DnnModel::load(file, {1, 3, kInputH, kInputW}, "face blurring"));
  return FaceModel{std::move(model)};
}

void sort_faces_by_score(std::vector<FaceBox>& faces) {
  std::stable_sort(faces.begin(), faces.end(), [](const FaceBox& a, const FaceBox& b) {
    return total_order_key(a.score) > total_order_key(b.score);
  });
}

std::vector<FaceRect> faces_from_outputs(std::span<const float> scores, std::span<const float> boxes) {
  std::vector<FaceBox> candidates;
  // Rows beyond the shorter output are ignored. Column 1 of each score row is the face
  // probability.
  const size_t rows = std::min(scores.size() / 2, boxes.size() / 4);
  for (size_t i = 0; i < rows; ++i) {
    const float score = scores[2 * i + 1];
    const float* b = &boxes[4 * i];
    // A score or corner that is not a number gives no face (and no box to cut out).
    if (!(score >= kScoreThreshold) || std::any_of(b, b + 4, [](float v) { return std::isnan(v); })) continue;
    const auto unit = [](float v) { return std::clamp(v, 0.f, 1.f); };
    candidates.push_back({score, unit(b[0]), unit(b[1]), unit(b[2]), unit(b[3])});
  }
  sort_faces_by_score(candidates);
  std::vector<FaceRect> kept;
  for (const FaceBox& c : candidates) {
    const FaceRect r{c.x1, c.y1, c.x2, c.y2};
    // Greedy suppression: because candidates come highest score first, a box is dropped when it
    // overlaps any better face by 0.3 or more.
    if (std::all_of(kept.begin(), kept.end(), [&](const FaceRect& k) { return iou(r, k) < kIouLimit; }))
      kept.push_back(r);
  }
  return kept;
}

Result<std::vector<FaceRect>> detect_faces(const Picture& picture, FaceModel& model) {
  const Picture small = resize_triangle(to_rgb8(picture), kInputW, kInputH);
  const size_t plane = size_t(kInputW) * kInputH;
  std::vector<float> input(plane * 3);
  for (size_t p = 0; p < plane; ++p)
    for (size_t c = 0; c < 3; ++c) input[c * plane + p] = (float(small.pixels[p * 3 + c]) - 127.f) * 0.0078125f;
  VELK_TRY_ASSIGN(outs, model.model.run(input, 2));
  // The sizes must match the 4,420 rows exactly, with 2 scores and 4 corners each.
  if (outs[0].size() != 2 * kFaceRows || outs[1].size() != 4 * kFaceRows) return model.model.unexpected_output();
  return faces_from_outputs(outs[0], outs[1]);
}

Result<Picture> blur_faces(Picture picture, FaceModel& model) {
  VELK_TRY_ASSIGN(faces, detect_faces(picture, model));
  if (faces.empty()) return picture;
  Picture rgba = to_rgba8(picture);
  // Releases the caller's picture; from here on only the RGBA copy is edited.
  picture = {};
  const float W = float(rgba.width), H = float(rgba.height);
  for (const FaceRect& f : faces) {
    const float s = std::max(f[2] - f[0], f[3] - f[1]);
    // The pad is a share of the longer side, applied to every edge. A face 0.2 wide and 0.3 high
    // is widened by 0.045 on each edge of both axes.
    const float pad = kPadding * s;
    const auto whole = [](float v) { return uint32_t(v); };  // toward zero; the value is within 0..side
    const uint32_t X1 = whole(std::max(W * (f[0] - pad), 0.f)), Y1 = whole(std::max(H * (f[1] - pad), 0.f));
    const uint32_t X2 = whole(std::clamp(W * (f[2] + pad), 0.f, W)), Y2 = whole(std::clamp(H * (f[3] + pad), 0.f, H));
    // A region needs at least two pixels on each side; smaller or empty regions are left
    // unblurred.
    if (!(X1 + 1 < X2 && Y1 + 1 < Y2)) continue;
    Picture part = cut(rgba, X1, Y1, X2 - X1, Y2 - Y1);
    // Sigma is an eighth of the longer side, with a floor of 6. A 200 x 160 region gets 25.
    gaussian_blur(part, std::max(0.125 * double(std::max(X2 - X1, Y2 - Y1)), kMinSigma));
    paste(rgba, part, X1, Y1);
  }
  return rgba;
}

}  // namespace velk
