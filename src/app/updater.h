#pragma once
// The self-update service: reads the edition's manifest, downloads the
// package for this platform, checks its signature over the exact bytes and
// only then installs it (see update_package.h).
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/service_endpoints.h"
#include "core/json.h"
#include "core/result.h"

namespace velk {

// −1, 0 or 1: pieces split at ".", "+" and "-", each read from its leading
// digits (0 without), missing pieces 0. "1.0" = "1.0.0", "1.10" > "1.9".
int compare_versions(std::string_view a, std::string_view b);

inline constexpr const char* kManifestPath = "/pdf-toolkit/latest.json";
inline constexpr const char* kPlatform = "linux-x86_64";

struct UpdateOffer {
  std::string version;
  std::string notes;
  std::string pub_date;
  std::string url;        // the package for this platform
  std::string signature;  // Base64 of its signature file

  // {"version", "notes", "pubDate"}: what the page is told.
  velk::Json to_json() const;
};

// The update offered for `running`, or none when the manifest's version is
// not above it.
Result<std::optional<UpdateOffer>> check_for_update(const ServiceEndpoints& at, std::string_view running);

// Download events: "Started" with the length, then "Progress" per chunk.
using UpdateEventFn = std::function<void(const velk::Json& event)>;

// Downloads the package into `work_dir`, verifies it, installs it under
// `app_root`. A package that fails verification is deleted and nothing is unpacked.
Status download_and_install(const ServiceEndpoints& at, const UpdateOffer& offer, const std::filesystem::path& app_root,
                            const std::filesystem::path& work_dir, const UpdateEventFn& on_event);

}  // namespace velk
