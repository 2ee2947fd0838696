#pragma once
// One-click LibreOffice: the newest stable release's Linux deb tarball is
// fetched from the publisher, checked by its SHA-256 file and its OpenPGP
// signature against the pinned key, and its packages are unpacked without
// root into our private copy, where `find_soffice` looks right after the
// user's own choice.
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace velk {

// Where releases come from and who must have signed them: build settings
// (`build()`); tests pass their own.
struct LoInstallerSettings {
  std::string release_folder_url;                      // ".../libreoffice/stable/", ending in "/"
  std::array<std::string, 2> allowed_download_domains;  // the listing's and the checksum's hosts
  std::string signing_keyring;                          // the key file's bytes (binary keyring); empty: none
  std::string signing_fingerprint;                      // the primary key's, 40 upper-case hex digits
  std::filesystem::path ca_file;                        // empty: the system's authorities (test builds set it)

  static const LoInstallerSettings& build();
  // A build without a release folder or a pinned key cannot install.
  bool available() const { return !release_folder_url.empty() && !signing_keyring.empty() && !signing_fingerprint.empty(); }
};

enum class LoInstallPhase { Download, Verify, Install };
// "download", "verify", "install": the event's text.
std::string_view lo_phase_name(LoInstallPhase phase);

using LoProgressFn = std::function<void(LoInstallPhase phase, uint64_t done, uint64_t total)>;

// The release a listing names: its numbers and its version text as linked.
struct LoRelease {
  uint32_t major = 0, minor = 0, patch = 0;
  std::string text;
};

// The newest "X.Y.Z/" link of the release folder's listing.
std::optional<LoRelease> pick_newest_version(std::string_view listing);

// The first word of a checksum file as 64 lower-case hex digits, or none.
std::optional<std::string> parse_sha256_file(std::string_view text);

// True when `host` is one of the two domains or a subdomain of one.
bool is_allowed_download_host(const LoInstallerSettings& settings, std::string_view host);

// Whether the listing's client follows a redirect to `target`.
bool lo_redirect_policy(const LoInstallerSettings& settings, const std::string& target);

// Whether gpgv's run proves a good signature by the pinned key: exit 0 and
// a "[GNUPG:] VALIDSIG" status line whose last field (the primary key's
// fingerprint) is `fingerprint`.
bool gpgv_accepts(int exit_code, std::string_view status_output, std::string_view fingerprint);

// The run: download, verify and unpack into `destination` (replacing an
// older copy only once the new one is complete). One run at a time per
// destination; a second is refused before anything is fetched.
Status install_libreoffice(const LoInstallerSettings& settings, const std::filesystem::path& destination,
                           const LoProgressFn& progress);

}  // namespace velk
