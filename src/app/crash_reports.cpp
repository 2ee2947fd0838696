/*
 * Builds small JSON crash reports and posts them to the configured service. It also sends or
 * discards waiting report files in name order, up to ten per call, and deletes each file it
 * handles.
 */
#include "app/crash_reports.h"

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>

#include "core/app_error.h"
#include "core/json.h"
#include "downloads/https_client.h"

namespace velk {
namespace fs = std::filesystem;

std::string report_body(std::string_view kind, std::string_view message) {
  velk::Json j;
  j["app"] = "pdf";
  j["kind"] = std::string(kind);
  j["message"] = std::string(message);
  j["os"] = "linux";
  j["version"] = VELK_VERSION;
  // error_handler_t::replace puts replacement characters in place of invalid UTF-8 rather than
  // letting dump throw.
  return j.dump(-1, ' ', false, velk::Json::error_handler_t::replace);
}

Status post_report(const ServiceEndpoints& to, std::string_view kind, std::string_view message) {
  // An empty URL means the build has no report service, so nothing is posted.
  if (to.report_service_url.empty()) return AppError::message("reports are not configured in this build");
  HttpsOptions options;
  options.timeout_seconds = 10;
  options.ca_file = to.ca_file;
  return https_post_json(to.report_service_url + "/api/crash", report_body(kind, message), options);
}

std::vector<fs::path> crash_report_files(const fs::path& dir) {
  std::vector<fs::path> out;
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return out;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    if (!it->is_regular_file(ec)) continue;
    const fs::path& p = it->path();
    const std::string name = p.filename().string();
    // ".txt" alone is a hidden name without an extension.
    if (name.size() > 4 && name.ends_with(".txt")) out.push_back(p);
  }
  std::sort(out.begin(), out.end(), [](const fs::path& a, const fs::path& b) {
    return a.filename().native() < b.filename().native();
  });
  return out;
}

namespace {
std::string read_report(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return {};
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A read error gives an empty text, and so does text that lossy_utf8 would alter. The report is
  // then posted with an empty message.
  if (!in.eof() && in.fail()) return {};
  return lossy_utf8(text) == text ? text : std::string();
}
}  // namespace

int flush_crash_reports(const ServiceEndpoints& to, const fs::path& dir, bool send) {
  if (dir.empty()) return 0;
  auto files = crash_report_files(dir);
  // Only the first ten names are handled; the rest wait for a later call.
  if (files.size() > 10) files.resize(10);
  int sent = 0;
  for (const auto& p : files) {
    if (send) {
      // The loop stops before unlink, so this file and those after it stay for another try.
      if (!post_report(to, "crash", read_report(p))) break;
      ++sent;
    }
    ::unlink(p.c_str());
  }
  return sent;
}

}  // namespace velk
