/*
 * Keeps the latest capture result as a JSON payload in the Capture state and shows it through the
 * CaptureHost's preview window. It also runs the toast's buttons. Each action reads the stored
 * payload again, so it acts on whatever was shown last.
 */
#include "app/preview.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "app/capture_host.h"
#include "app/clipboard.h"
#include "app/intent.h"
#include "engines/capture/capture_state.h"
#include "engines/capture/selection.h"
#include "engines/picture/image_decode.h"
#include "engines/picture/picture_convert.h"

namespace velk {
namespace fs = std::filesystem;
using json = velk::Json;

json preview_image(const fs::path& path, uint32_t width, uint32_t height, bool copied) {
  json j{{"kind", "image"}, {"path", path_display(path)}, {"width", width}, {"height", height}};
  if (!copied) j["copied"] = false;
  return j;
}
json preview_text(const std::string& text) { return json{{"kind", "text"}, {"text", text}}; }
json preview_color(const std::string& hex) { return json{{"kind", "color"}, {"hex", hex}}; }
json preview_video(const fs::path& path) { return json{{"kind", "video"}, {"path", path_display(path)}}; }
json preview_error(const std::string& message) { return json{{"kind", "error"}, {"message", message}}; }

void show_preview(AppContext& app, const json& payload) {
  if (auto cap = app.state<Capture>()) {
    // The payload is stored under preview_mu, so preview_info on another thread reads the old or
    // the new payload whole.
    std::lock_guard lock(cap->preview_mu);
    cap->preview = payload;
  }
  if (auto host = app.state<CaptureHost>()) host->present_preview(payload);
}

void close_preview(AppContext& app) {
  if (auto host = app.state<CaptureHost>()) host->close_windows("preview");
}

json preview_info(AppContext& app) {
  auto cap = app.state<Capture>();
  // This is null when there is no Capture state or nothing has been shown.
  if (!cap) return nullptr;
  std::lock_guard lock(cap->preview_mu);
  return cap->preview ? *cap->preview : json(nullptr);
}

Status preview_action(AppContext& app, const std::string& action) {
  const json p = preview_info(app);
  // A null payload gives an empty kind, so only "close" succeeds.
  const std::string kind = p.is_object() ? p.value("kind", "") : "";
  const auto unknown = [&] { return AppError::invalid_options(fmt::format("unknown preview action {}", action)); };
  if (action == "close") {
    close_preview(app);
    return {};
  }
  if (action == "copy") {
    if (kind == "text") return copy_text(app, p.value("text", ""));
    if (kind == "color") return copy_text(app, p.value("hex", ""));
    if (kind == "image") {
      // The picture is decoded again from its saved file. A file changed or removed since then
      // gives that decode error.
      auto pic = decode_picture_file(fs::path(p.value("path", "")));
      if (!pic) return AppError::message(pic.error().text());
      return copy_image(app, to_rgba8(*pic));
    }
    return unknown();
  }
  if (action == "edit" && (kind == "image" || kind == "video")) {
    // An image opens the screenshot route and a video the recorder, each with its file. The toast
    // closes even when the window could not be shown.
    show_main_window(app, Intent{kind == "image" ? "/screenshot" : "/recorder", fs::path(p.value("path", ""))});
    close_preview(app);
    return {};
  }
  if (action == "delete" && (kind == "image" || kind == "video")) {
    std::error_code ec;
    // remove() answers false without an error for a missing file: the
    // system's not-found text is what the user should read.
    if (!fs::remove(fs::path(p.value("path", "")), ec) && !ec) ec = std::make_error_code(std::errc::no_such_file_or_directory);
    if (ec) return AppError::io(ec);
    // The toast closes only after a successful remove.
    close_preview(app);
    return {};
  }
  return unknown();
}

}  // namespace velk
