#pragma once
// The capture's shared state, registered empty at start: the capture in
// progress and the preview window's current result.
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>

#include "core/json.h"

namespace velk {

struct CaptureSession;  // the capture engine's record of an open capture

struct Capture {
  std::mutex session_mu;
  std::shared_ptr<CaptureSession> session;
  bool starting = false;  // a start is between its first check and its store
  std::mutex preview_mu;
  std::optional<velk::Json> preview;  // the preview window's current result
};

}  // namespace velk
