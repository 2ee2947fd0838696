#include "engines/office/libreoffice_installer.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fmt/format.h>
#include <memory>
#include <tuple>

#include "core/archive_paths.h"
#include "core/text_rules.h"
#include "core/uuid.h"
#include "core/work_dir.h"
#include "downloads/https_client.h"
#include "downloads/https_download.h"
#include "downloads/part_file.h"
#include "engines/office/libreoffice_installer_settings.h"
#include "sandbox/child_process.h"
#include "sandbox/engine_limits.h"

namespace velk {
namespace fs = std::filesystem;

namespace {

// The listing and the checksum are small pages; the cap only bounds memory.
constexpr size_t kListingMax = 8u << 20;
constexpr size_t kChecksumMax = 1u << 20;
// An armoured signature file is plain text; this cap bounds what get_text holds in memory before
// it is written for gpgv.
constexpr size_t kSignatureMax = 64u << 10;
// Each dpkg-deb run has its own ten minutes; the timeout sentence in unpack_debs states the same
// 10 minutes.
constexpr std::chrono::seconds kUnpackTimeLimit{600};
constexpr std::chrono::seconds kVerifyTimeLimit{600};

// The transport's reason follows the prefix as given, e.g. "could not download LibreOffice:
// <reason>".
AppError download_failure(const std::string& why) { return AppError::message("could not download LibreOffice: " + why); }

AppError not_signed() {
  return AppError::message("the LibreOffice installer is not signed by The Document Foundation; it was not installed");
}

AppError unsafe_package(const std::string& why) {
  return AppError::message("the LibreOffice package is not safe to unpack (" + why + "); it was not installed");
}

// Turns each pair of hex digits into one byte, e.g. "4f1a" gives the bytes 0x4F and 0x1A; the loop
// needs both characters of a pair, so an odd final digit is dropped.
std::string decode_hex(std::string_view hex) {
  auto nibble = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return c - 'A' + 10;
  };
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(nibble(hex[i]) * 16 + nibble(hex[i + 1]));
  return out;
}

// One or more ASCII digits, after at most one "+", that fit in 32 bits.
std::optional<uint32_t> version_number(std::string_view part) {
  // Traces: "+7" gives 7, "12a" and "+" give none, and "4294967296" gives none. The check after
  // every digit keeps n below 10 * 0xFFFFFFFF + 9, so the 64-bit sum never overflows.
  if (!part.empty() && part.front() == '+') part.remove_prefix(1);
  if (part.empty()) return std::nullopt;
  uint64_t n = 0;
  for (char c : part) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<uint64_t>(c - '0');
    if (n > 0xFFFFFFFFu) return std::nullopt;
  }
  return static_cast<uint32_t>(n);
}

std::optional<LoRelease> release_of(std::string_view text) {
  std::array<uint32_t, 3> nums{};
  size_t start = 0;
  for (int i = 0; i < 3; ++i) {
    const size_t dot = text.find('.', start);
    if ((i < 2) != (dot != std::string_view::npos)) return std::nullopt;
    // The last part runs to the end of the text, so "24.8.3/" would fail here; pick_newest_version
    // strips trailing slashes first.
    auto n = version_number(text.substr(start, i < 2 ? dot - start : std::string_view::npos));
    if (!n) return std::nullopt;
    nums[i] = *n;
    // When dot is npos, start wraps to 0, but that only happens after the third part, where the
    // loop ends.
    start = dot + 1;
  }
  // The text is kept as linked, so "24.08.3" compares as 24, 8, 3 but is still fetched as
  // "24.08.3".
  return LoRelease{nums[0], nums[1], nums[2], std::string(text)};
}

// Holding one means this process runs the only installation into the
// destination's folder; other processes are kept out too (flock).
class InstallTurn {
 public:
  explicit InstallTurn(int fd) : fd_(fd) {}
  // The moved-from turn keeps -1, so only one destructor closes the descriptor and releases the
  // lock.
  InstallTurn(InstallTurn&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  InstallTurn& operator=(InstallTurn&&) = delete;
  ~InstallTurn() {
    if (fd_ >= 0) ::close(fd_);  // closing the last descriptor releases the lock
  }

 private:
  int fd_;
};

// The lock is on the parent folder itself, so no lock file is left behind. LOCK_NB makes a second
// run fail at once with a sentence instead of waiting. The turn is built before flock, so every
// failing return still closes the descriptor.
Result<InstallTurn> take_install_turn(const fs::path& destination) {
  const fs::path parent = destination.parent_path();
  std::error_code ec;
  fs::create_directories(parent, ec);
  if (ec) return AppError::io(ec);
  // O_CLOEXEC keeps the locked descriptor out of the gpgv and dpkg-deb children started later in
  // the run.
  const int fd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return AppError::io(errno);
  InstallTurn turn(fd);
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK)
      return AppError::message("another installation is running; try again when it has finished");
    return AppError::io(errno);
  }
  return turn;
}

// Used for the listing, the checksum and the signature. Each request has a 60-second limit and
// follows a redirect only to a host lo_redirect_policy allows.
Result<std::string> get_text(const LoInstallerSettings& s, const std::string& url, size_t max_bytes) {
  HttpsOptions options;
  options.timeout_seconds = 60;
  options.ca_file = s.ca_file;
  auto text = https_get_text(url, options, max_bytes,
                             [&s](const std::string& target) { return lo_redirect_policy(s, target); });
  if (!text) return download_failure(text.error().text());
  return text;
}

// Streams the package into `to` while hashing it; the digest's hex digits.
Result<std::string> download_package(const LoInstallerSettings& s, const std::string& url, const fs::path& to,
                                     const LoProgressFn& progress) {
  // The package may come from any mirror: it is trusted through its checksum and signature.
  DownloadRules rules;
  rules.ca_file = s.ca_file;
  rules.max_redirects = 10;
  rules.transport_failure = [](const std::string& why, bool) { return download_failure(why); };
  uint64_t total = 0;
  DownloadEvents events;
  // When the server sends no length, total stays 0 and every progress call reports done against a
  // total of 0.
  events.on_start = [&total](std::optional<uint64_t> length) { total = length ? *length : 0; };
  events.on_piece = [&](uint64_t done, uint64_t) {
    if (progress) progress(LoInstallPhase::Download, done, total);
  };
  PartFile file(to);
  VELK_TRY_ASSIGN(got, https_download(url, file, rules, events));
  file.keep();  // it lives in the run's work folder, which goes at the end
  // The digest is computed over the bytes as they were written, so the caller compares it with the
  // checksum file without reading the package again.
  return std::move(got.sha256);
}

Status verify_signature(const LoInstallerSettings& s, const WorkDir& work, const fs::path& package,
                        const std::string& signature) {
  // Both files go in the work folder beside the package, the only folder the gpgv child may read.
  const fs::path keyring = work / "signing-key.gpg";
  const fs::path sig = work / (package.filename().string() + ".asc");
  // Each file is created, written in full and finished before gpgv runs. keep() leaves the files
  // for the work folder's own removal.
  for (const auto& [path, bytes] : {std::pair{keyring, &s.signing_keyring}, std::pair{sig, &signature}}) {
    PartFile f(path);
    VELK_TRY(f.create());
    VELK_TRY(f.write(bytes->data(), bytes->size()));
    VELK_TRY(f.finish());
    f.keep();
  }
  // "--status-fd 1" sends gpgv's machine-readable status lines to its output, where gpgv_accepts
  // looks for VALIDSIG.
  ProcessCommand cmd(Engine::Gpgv, std::string(engine_entry(Engine::Gpgv).program),
                     {"--status-fd", "1", "--keyring", keyring.string(), sig.string(), package.string()});
  cmd.confine.read(work.path()).input(package);
  RunLimits limits;
  limits.timeout = kVerifyTimeLimit;
  // Its status lines: a few for each signature of a signature file.
  limits.max_out_bytes = kShortAnswer;
  VELK_TRY_ASSIGN(run, run_process(cmd, limits));
  // A timeout, a stall or any other end that is not a normal exit counts as unsigned, just as a
  // wrong key does.
  if (run.first != RunEnd::Exited || !gpgv_accepts(run.second.exit_code, run.second.out, s.signing_fingerprint))
    return not_signed();
  return {};
}

using ArchiveReader = std::unique_ptr<archive, int (*)(archive*)>;

// "<top>/DEBS/<name>.deb", a leading "./" allowed.
bool is_deb_member(const fs::path& name) {
  // Empty and "." components are dropped, so "./Top/DEBS/a.deb" and "Top/DEBS/a.deb" both give
  // three parts. The last part must be longer than four characters, so a bare ".deb" fails.
  std::vector<std::string> parts;
  for (const auto& p : name)
    if (p != "." && !p.empty()) parts.push_back(p.string());
  return parts.size() == 3 && parts[1] == "DEBS" && parts[2].size() > 4 &&
         parts[2].compare(parts[2].size() - 4, 4, ".deb") == 0;
}

// Copies the tarball's "*/DEBS/*.deb" files into `into`. Every member's
// name is checked: absolute names, ".." and links leading out refuse it all.
Result<std::vector<fs::path>> extract_debs(const fs::path& tarball, const fs::path& into) {
  ArchiveReader r(archive_read_new(), archive_read_free);
  if (!r) return AppError::message("the archive library could not start");
  archive_read_support_filter_gzip(r.get());
  archive_read_support_format_tar(r.get());
  auto damaged = [&r] {
    return AppError::message(std::string("the LibreOffice package is damaged: ") + archive_error_string(r.get()));
  };
  // Only gzip-compressed tar is enabled, so any other package form fails here as damaged.
  if (archive_read_open_filename(r.get(), tarball.c_str(), 64 * 1024) != ARCHIVE_OK) return damaged();
  std::error_code ec;
  fs::create_directories(into, ec);
  if (ec) return AppError::io(ec);
  std::vector<fs::path> debs;
  archive_entry* e = nullptr;
  int rc;
  while ((rc = archive_read_next_header(r.get(), &e)) == ARCHIVE_OK) {
    // The escape check runs on every entry before the filter below, so even an entry that would be
    // skipped refuses the whole package.
    if (auto why = archive_entry_escape(e)) return unsafe_package(*why);
    const char* raw = archive_entry_pathname(e);
    const fs::path name = raw ? raw : "";
    if (archive_entry_filetype(e) != AE_IFREG || archive_entry_hardlink(e) || !is_deb_member(name)) continue;

    // Only the final name is kept, so every deb lands directly in `into`. O_EXCL makes two members
    // with one name, even under different top folders, refuse the package instead of overwriting.
    const fs::path out = into / name.filename();
    const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
      if (errno == EEXIST) return unsafe_package("the package " + name.filename().string() + " appears twice");
      return AppError::io(errno);
    }
    // The descriptor is closed on every path out of this iteration, including the early returns
    // inside the write loop.
    struct Closer {
      int fd;
      ~Closer() { ::close(fd); }
    } closer{fd};
    char buf[64 * 1024];
    la_ssize_t n;
    while ((n = archive_read_data(r.get(), buf, sizeof buf)) > 0) {
      // A short write continues from `off`, and an interrupted write is retried, until all n bytes
      // are written.
      for (la_ssize_t off = 0; off < n;) {
        const ssize_t w = ::write(fd, buf + off, static_cast<size_t>(n - off));
        if (w < 0 && errno == EINTR) continue;
        if (w < 0) return AppError::io(errno);
        off += w;
      }
    }
    if (n < 0) return damaged();
    debs.push_back(out);
  }
  // The header loop stops on anything but ARCHIVE_OK, and only a clean end is success, so a
  // warning also counts as damage.
  if (rc != ARCHIVE_EOF) return damaged();
  return debs;
}

// The unpacked "opt/libreoffice*/program/soffice", as a regular file.
bool holds_soffice(const fs::path& root) {
  // An iteration error ends the search with false. symlink_status makes a link named soffice not
  // count, since only a regular file is accepted.
  std::error_code ec;
  for (fs::directory_iterator it(root / "opt", ec), end; !ec && it != end; it.increment(ec)) {
    // Keeps only folders whose names start with "libreoffice" (rfind at 0 is a prefix test).
    if (it->path().filename().string().rfind("libreoffice", 0) != 0) continue;
    if (fs::symlink_status(it->path() / "program" / "soffice", ec).type() == fs::file_type::regular) return true;
  }
  return false;
}

Status unpack_debs(const std::vector<fs::path>& debs, const fs::path& staging) {
  // All debs unpack into the same staging folder in tarball order. Each child may read only its
  // deb and write only the staging folder.
  for (const auto& deb : debs) {
    RunLimits limits;
    limits.timeout = kUnpackTimeLimit;
    limits.max_out_bytes = 0;  // it unpacks to files and prints nothing we read
    ProcessCommand cmd(Engine::DpkgDeb, std::string(engine_entry(Engine::DpkgDeb).program),
                       {"-x", deb.string(), staging.string()});
    cmd.confine.input(deb).write(staging);
    VELK_TRY_ASSIGN(run, run_process(cmd, limits));
    if (run.first == RunEnd::TimedOut)
      return AppError::message("the LibreOffice installer took longer than 10 minutes and was stopped");
    if (run.first == RunEnd::Stalled) return stall_error("the LibreOffice installer");
    if (run.second.exit_code != 0)
      return AppError::message(fmt::format("the LibreOffice installer stopped (code {})", run.second.exit_code));
  }
  // The soffice check runs only after every deb has unpacked, since any one of them may hold the
  // program.
  if (!holds_soffice(staging))
    return AppError::message("the LibreOffice package holds no soffice program; it was not installed");
  return {};
}

// Renames the complete copy into place; an older copy goes only after that.
Status put_in_place(const fs::path& staging, const fs::path& destination) {
  // The old copy is renamed aside under a hidden, random name in the same folder. If the second
  // rename fails, it is renamed back, so the destination is never left empty by this step.
  const fs::path old = destination.parent_path() / ("." + destination.filename().string() + ".old-" + uuid_v4_simple());
  std::error_code ec;
  const bool had_old = fs::symlink_status(destination, ec).type() != fs::file_type::not_found;
  if (had_old && ::rename(destination.c_str(), old.c_str()) != 0) return AppError::io(errno);
  if (::rename(staging.c_str(), destination.c_str()) != 0) {
    const int err = errno;
    if (had_old) ::rename(old.c_str(), destination.c_str());
    return AppError::io(err);
  }
  // A failure to delete the old copy is not reported; the new copy is already in place.
  if (had_old) fs::remove_all(old, ec);
  return {};
}

}  // namespace

// Built once on first call; the keyring reaches gpgv as binary bytes decoded from the build's hex
// text.
const LoInstallerSettings& LoInstallerSettings::build() {
  namespace b = libreoffice_installer_settings;
  static const LoInstallerSettings s{b::kReleaseFolderUrl,
                                     {b::kAllowedDomain1, b::kAllowedDomain2},
                                     decode_hex(b::kSigningKeyringHex),
                                     b::kSigningFingerprint,
                                     b::kTestCaFile};
  return s;
}

std::string_view lo_phase_name(LoInstallPhase phase) {
  switch (phase) {
    case LoInstallPhase::Download:
      return "download";
    case LoInstallPhase::Verify:
      return "verify";
    case LoInstallPhase::Install:
      return "install";
  }
  // Reached only for a value outside the three enumerators.
  return "download";
}

std::optional<LoRelease> pick_newest_version(std::string_view listing) {
  static constexpr std::string_view kHref = "href=\"";
  std::optional<LoRelease> best;
  size_t at = listing.find(kHref);
  while (at != std::string_view::npos) {
    const size_t start = at + kHref.size();
    const size_t next = listing.find(kHref, start);
    // Each piece runs from one href's value to the next href, and is then cut at the closing
    // quote.
    std::string_view piece = listing.substr(start, next == std::string_view::npos ? next : next - start);
    piece = piece.substr(0, piece.find('"'));
    while (!piece.empty() && piece.back() == '/') piece.remove_suffix(1);
    if (auto r = release_of(piece)) {
      // Numbers are compared, not text, so "24.8.10" beats "24.8.9". On a tie, the first link
      // stays.
      if (!best || std::tie(r->major, r->minor, r->patch) > std::tie(best->major, best->minor, best->patch))
        best = std::move(r);
    }
    at = next;
  }
  return best;
}

std::optional<std::string> parse_sha256_file(std::string_view text) {
  // Only the first word counts; the file name that usually follows it is ignored.
  const auto words = split_words(text);
  if (words.empty()) return std::nullopt;
  std::string digest(words.front());
  if (digest.size() != 64) return std::nullopt;
  for (auto& c : digest) {
    // Upper-case digits are lowered before the check, so the result matches the lower-case digest
    // download_package returns.
    if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return std::nullopt;
  }
  return digest;
}

bool is_allowed_download_host(const LoInstallerSettings& settings, std::string_view host) {
  for (const auto& domain : settings.allowed_download_domains) {
    // An empty slot matches nothing, so a build may set one domain.
    if (domain.empty()) continue;
    if (host == domain) return true;
    // A subdomain needs a dot before the domain, so with "example.org", "dl.example.org" passes
    // but "badexample.org" does not.
    if (host.size() > domain.size() && host.substr(host.size() - domain.size()) == domain &&
        host[host.size() - domain.size() - 1] == '.')
      return true;
  }
  return false;
}

bool lo_redirect_policy(const LoInstallerSettings& settings, const std::string& target) {
  // A target whose host cannot be read is never followed.
  const auto host = url_host(target);
  return host && is_allowed_download_host(settings, *host);
}

bool gpgv_accepts(int exit_code, std::string_view status_output, std::string_view fingerprint) {
  if (exit_code != 0 || fingerprint.empty()) return false;
  static constexpr std::string_view kValid = "[GNUPG:] VALIDSIG ";
  size_t start = 0;
  while (start < status_output.size()) {
    size_t end = status_output.find('\n', start);
    if (end == std::string_view::npos) end = status_output.size();
    std::string_view line = status_output.substr(start, end - start);
    start = end + 1;
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
    if (line.rfind(kValid, 0) != 0) continue;
    // A line past the prefix check still holds the space after "VALIDSIG", so rfind never returns
    // npos here. The comparison is case-sensitive.
    const size_t last = line.rfind(' ');
    if (line.substr(last + 1) == fingerprint) return true;
  }
  return false;
}

Status install_libreoffice(const LoInstallerSettings& s, const fs::path& destination, const LoProgressFn& progress) {
  if (!s.available()) return AppError::message("the LibreOffice installer is not available in this build");
  if (destination.empty() || destination.parent_path().empty())
    return AppError::message("no local data folder is known (HOME is not set); LibreOffice was not installed");
  // Held until return, so the lock covers every step through the final rename.
  VELK_TRY_ASSIGN(turn, take_install_turn(destination));

  // The three small texts are all fetched before the large download, so a missing checksum or
  // signature stops the run first.
  VELK_TRY_ASSIGN(listing, get_text(s, s.release_folder_url, kListingMax));
  const auto release = pick_newest_version(listing);
  if (!release) return AppError::message("could not find the current LibreOffice version");
  const std::string& v = release->text;
  // For v "24.8.3" this gives "LibreOffice_24.8.3_Linux_x86-64_deb.tar.gz", under
  // release_folder_url + "24.8.3/deb/x86_64/".
  const std::string file_name = "LibreOffice_" + v + "_Linux_x86-64_deb.tar.gz";
  const std::string package_url = s.release_folder_url + v + "/deb/x86_64/" + file_name;
  VELK_TRY_ASSIGN(checksum, get_text(s, package_url + ".sha256", kChecksumMax));
  const auto expected = parse_sha256_file(checksum);
  if (!expected) return AppError::message("the LibreOffice checksum could not be read");
  VELK_TRY_ASSIGN(signature, get_text(s, package_url + ".asc", kSignatureMax));

  VELK_TRY_ASSIGN(work, make_work_dir());
  const fs::path package = work / file_name;
  VELK_TRY_ASSIGN(digest, download_package(s, package_url, package, progress));
  if (progress) progress(LoInstallPhase::Verify, 0, 0);
  // The digest is compared before the signature runs, so a damaged download gets its own "try
  // again" sentence.
  if (digest != *expected)
    return AppError::message("the LibreOffice download was damaged (checksum mismatch); please try again");
  VELK_TRY(verify_signature(s, work, package, signature));
  if (progress) progress(LoInstallPhase::Install, 0, 0);

  VELK_TRY_ASSIGN(debs, extract_debs(package, work / "debs"));
  // Staging sits beside the destination, so the final renames in put_in_place stay in one folder.
  // The parent already exists from take_install_turn, so create_directory is enough.
  const fs::path staging_path =
      destination.parent_path() / ("." + destination.filename().string() + ".staging-" + uuid_v4_simple());
  std::error_code ec;
  fs::create_directory(staging_path, ec);
  if (ec) return AppError::io(ec);
  WorkDir staging(staging_path);  // removed unless it was renamed into place
  VELK_TRY(unpack_debs(debs, staging.path()));
  return put_in_place(staging.path(), destination);
}

}  // namespace velk
