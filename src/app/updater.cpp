/*
 * Looks up a manifest on the update server for a newer version and installs its package for this
 * platform. check_for_update fetches the manifest over HTTPS, answers an empty optional when its
 * version is not newer than the running one, and otherwise takes this platform's package URL and
 * signature. download_and_install then downloads that URL to a work file, checks its bytes against
 * the offer's signature with the build's public key and hands the file to install_package,
 * reporting progress through `on_event`. check_for_update needs the server URL and the key,
 * download_and_install the key.
 */
#include "app/updater.h"

#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <vector>

#include "app/update_package.h"
#include "app/update_signature.h"
#include "core/json_text.h"
#include "downloads/https_client.h"
#include "downloads/https_download.h"

namespace velk {
namespace fs = std::filesystem;

namespace {

// Splits at '.', '+' and '-' and keeps each piece's leading digits, 0 when it has none; e.g.
// "1.10.2-rc1" gives 1, 10, 2, 0.
std::vector<uint64_t> version_pieces(std::string_view v) {
  std::vector<uint64_t> out;
  size_t start = 0;
  for (size_t i = 0; i <= v.size(); ++i) {
    if (i < v.size() && v[i] != '.' && v[i] != '+' && v[i] != '-') continue;
    uint64_t n = 0;
    for (size_t k = start; k < i && v[k] >= '0' && v[k] <= '9'; ++k) n = n * 10 + static_cast<uint64_t>(v[k] - '0');
    out.push_back(n);
    start = i + 1;
  }
  return out;
}

AppError not_configured() { return AppError::message("updates are not configured in this build"); }

HttpsOptions options_for(const ServiceEndpoints& at) {
  HttpsOptions o;
  o.timeout_seconds = 30;
  o.ca_file = at.ca_file;
  return o;
}

std::string text_field(const velk::Json& j, const char* key) {
  auto it = j.find(key);
  // Missing keys and non-string values read as empty; only an empty version, url or signature is
  // then refused as malformed.
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

int compare_versions(std::string_view a, std::string_view b) {
  const auto x = version_pieces(a), y = version_pieces(b);
  // Missing pieces count as 0 and pieces compare as numbers: "1.2" equals "1.2.0", "1.10" is newer
  // than "1.9", and "2.0-rc1" equals "2.0".
  for (size_t i = 0; i < std::max(x.size(), y.size()); ++i) {
    const uint64_t p = i < x.size() ? x[i] : 0, q = i < y.size() ? y[i] : 0;
    if (p != q) return p < q ? -1 : 1;
  }
  return 0;
}

velk::Json UpdateOffer::to_json() const { return {{"version", version}, {"notes", notes}, {"pubDate", pub_date}}; }

Result<std::optional<UpdateOffer>> check_for_update(const ServiceEndpoints& at, std::string_view running) {
  if (at.update_server_url.empty() || at.update_public_key.empty()) return not_configured();
  VELK_TRY_ASSIGN(text, https_get_text(at.update_server_url + kManifestPath, options_for(at), 1 << 20));
  auto parsed = parse_json_text(text);
  auto malformed = [] { return AppError::message("the update manifest is malformed"); };
  if (!parsed || !parsed->value.is_object()) return malformed();
  const velk::Json& m = parsed->value;
  // The manifest's "pub_date" fills pub_date; url and signature come later from the platform
  // entry.
  UpdateOffer offer{text_field(m, "version"), text_field(m, "notes"), text_field(m, "pub_date"), {}, {}};
  if (offer.version.empty()) return malformed();
  // A version not newer than the running one means no update and is decided before the platform
  // entry is read, so such a manifest needs none.
  if (compare_versions(offer.version, running) <= 0) return std::optional<UpdateOffer>();
  auto platforms = m.find("platforms");
  if (platforms == m.end() || !platforms->is_object() || !platforms->contains(kPlatform))
    return AppError::message("the update has no package for this system");
  const velk::Json& p = (*platforms)[kPlatform];
  if (!p.is_object()) return malformed();
  offer.url = text_field(p, "url");
  offer.signature = text_field(p, "signature");
  if (offer.url.empty() || offer.signature.empty()) return malformed();
  return std::optional<UpdateOffer>(std::move(offer));
}

Status download_and_install(const ServiceEndpoints& at, const UpdateOffer& offer, const fs::path& app_root,
                            const fs::path& work_dir, const UpdateEventFn& on_event) {
  if (at.update_public_key.empty()) return not_configured();
  // The key is parsed before any download, so a malformed build key fails without fetching.
  VELK_TRY_ASSIGN(key, parse_public_key(at.update_public_key));
  const fs::path package = work_dir / "update.tar.gz";
  // The download goes whatever happens next: installed, refused or failed.
  struct Remove {
    fs::path p;
    ~Remove() {
      std::error_code ec;
      fs::remove(p, ec);
    }
  } remove{package};
  DownloadEvents events;
  events.on_start = [&](std::optional<uint64_t> length) {
    // contentLength is null when the download's length is not known.
    if (on_event) on_event({{"event", "Started"}, {"contentLength", length ? velk::Json(*length) : velk::Json()}});
  };
  events.on_piece = [&](uint64_t, uint64_t piece) {
    if (on_event) on_event({{"event", "Progress"}, {"chunkLength", piece}});
  };
  {
    DownloadRules rules;
    rules.ca_file = at.ca_file;
    PartFile part(package);
    VELK_TRY(https_download(offer.url, part, rules, events));
    part.keep();  // `remove` takes it once it is checked
  }

  std::ifstream in(package, std::ios::binary);
  // The whole package is read into memory, since the signature covers exactly these bytes.
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A stream that failed without reaching end of file, as when the file could not be opened, is an
  // error.
  if (!in.eof() && in.fail()) return AppError::message("the downloaded update cannot be read");
  // Nothing is unpacked until the signature over these bytes checks out; install_package then
  // reads the same file from disk.
  VELK_TRY(verify_package_signature(bytes, offer.signature, key));
  VELK_TRY(install_package(package, app_root, offer.version));
  // Finished is sent only after the new version is unpacked and "current" points at it.
  if (on_event) on_event({{"event", "Finished"}});
  return {};
}

}  // namespace velk
