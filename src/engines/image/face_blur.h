#pragma once
// Face blurring: the face model (a single-shot detector on a 320 x 240 copy
// of the picture, answering 4,420 candidate rows) finds the faces, and each
// one, padded, gets a Gaussian blur.
#include <array>
#include <span>
#include <vector>

#include "core/result.h"
#include "engines/image/dnn_model.h"
#include "engines/picture/picture.h"

namespace velk {

struct FaceBox {
  float score;
  float x1, y1, x2, y2;  // fractions of the picture's width and height
};

using FaceRect = std::array<float, 4>;  // x1, y1, x2, y2

// Rows of the detector's outputs: one per prior box of its graph.
inline constexpr size_t kFaceRows = 4420;

struct FaceModel {
  DnnModel model;
};

// The model loaded with input 0 of [1, 3, 240, 320].
Result<FaceModel> load_face_model(const std::filesystem::path& file);

// Highest score first, stably, by the scores' total order.
void sort_faces_by_score(std::vector<FaceBox>& faces);

// The kept faces from the model's two outputs, as its graph already decodes
// them (scores: background and face probability per row; boxes: x1, y1, x2,
// y2 per row, fractions of the picture): boxes clamped to the picture,
// candidates of face probability 0.6 and more, sorted, then each kept while
// its overlap (IoU) with every face kept before is below 0.3.
std::vector<FaceRect> faces_from_outputs(std::span<const float> scores, std::span<const float> boxes);

Result<std::vector<FaceRect>> detect_faces(const Picture& picture, FaceModel& model);

// The picture with every kept face blurred (8-bit RGBA), or unchanged when no
// face is kept.
Result<Picture> blur_faces(Picture picture, FaceModel& model);

}  // namespace velk
