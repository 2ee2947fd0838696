#pragma once
// Face blurring: the face model (a single-shot detector over 4,420 prior
// boxes on a 320 x 240 copy of the picture) finds the faces, and each one,
// padded, gets a Gaussian blur.
#include <array>
#include <span>
#include <vector>

#include "core/result.h"
#include "engines/image/dnn_model.h"
#include "engines/image/picture.h"

namespace velk {

// Centre and size as fractions of the model input's width and height.
struct FacePrior {
  float cx, cy, w, h;
};

struct FaceBox {
  float score;
  float x1, y1, x2, y2;  // fractions of the picture's width and height, not clamped
};

using FaceRect = std::array<float, 4>;  // x1, y1, x2, y2

struct FaceModel {
  DnnModel model;
  std::vector<FacePrior> priors;
};

// The detector's 4,420 priors, in the order of its outputs.
std::vector<FacePrior> face_priors();

// The model loaded with input 0 of [1, 3, 240, 320], and its priors.
Result<FaceModel> load_face_model(const std::filesystem::path& file);

// Highest score first, stably, by the scores' total order.
void sort_faces_by_score(std::vector<FaceBox>& faces);

// The kept faces from the model's two outputs (scores: 2 per prior, box
// offsets: 4 per prior): candidates of score 0.6 and more, sorted, then each
// kept while its overlap (IoU) with every face kept before is below 0.3.
std::vector<FaceRect> faces_from_outputs(std::span<const float> scores, std::span<const float> offsets,
                                         std::span<const FacePrior> priors);

Result<std::vector<FaceRect>> detect_faces(const Picture& picture, FaceModel& model);

// The picture with every kept face blurred (8-bit RGBA), or unchanged when no
// face is kept.
Result<Picture> blur_faces(Picture picture, FaceModel& model);

}  // namespace velk
