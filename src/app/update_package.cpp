/*
 * Unpacks a gzip tar update package into a versioned folder under the app root and switches the
 * "current" link to it. unpack_package reads the archive twice: check_entries walks every header
 * and refuses the package before anything is written, then extract writes into a hidden sibling
 * folder that is renamed into place only when every entry succeeded. install_package calls it,
 * swaps "current" by renaming a fresh link over it and prunes older versions. installed_app_root,
 * exec_installed_program and runs_from_installed_copy rely on the same "<root>/current" layout.
 */
#include "app/update_package.h"

#include <archive.h>
#include <archive_entry.h>
#include <unistd.h>

#include <memory>
#include <set>

#include "core/app_dirs.h"
#include "core/archive_paths.h"
#include "core/uuid.h"

namespace velk {
namespace fs = std::filesystem;

namespace {

AppError refused(const std::string& why) {
  return AppError::message("the update package is not safe to unpack (" + why + "); it was not installed");
}

using Reader = std::unique_ptr<archive, int (*)(archive*)>;

Result<Reader> open_reader(const fs::path& file) {
  Reader r(archive_read_new(), archive_read_free);
  if (!r) return AppError::message("the archive library could not start");
  archive_read_support_filter_gzip(r.get());
  archive_read_support_format_tar(r.get());
  // Only the gzip filter and the tar format are enabled; 64 * 1024 is the block size the file is
  // read in.
  if (archive_read_open_filename(r.get(), file.c_str(), 64 * 1024) != ARCHIVE_OK)
    return AppError::message(std::string("the update package cannot be read: ") + archive_error_string(r.get()));
  return r;
}

Status check_entries(const fs::path& file) {
  VELK_TRY_ASSIGN(r, open_reader(file));
  archive_entry* e = nullptr;
  int rc;
  while ((rc = archive_read_next_header(r.get(), &e)) == ARCHIVE_OK) {
    if (auto why = archive_entry_escape(e)) return refused(*why);
    const auto type = archive_entry_filetype(e);
    // Regular files, folders and symbolic links pass; any other entry refuses the whole package,
    // named by its path.
    if (type != AE_IFREG && type != AE_IFDIR && type != AE_IFLNK)
      return refused(std::string(archive_entry_pathname(e)) + " is a device, pipe or socket");
  }
  // The loop stops on any code but ARCHIVE_OK, and only ARCHIVE_EOF means every header was read,
  // so a warning or a cut-off stream counts as damage.
  if (rc != ARCHIVE_EOF)
    return AppError::message(std::string("the update package is damaged: ") + archive_error_string(r.get()));
  return {};
}

Status extract(const fs::path& file, const fs::path& dest) {
  VELK_TRY_ASSIGN(r, open_reader(file));
  Reader w(archive_write_disk_new(), archive_write_free);
  if (!w) return AppError::message("the archive library could not start");
  // Names were checked to be relative; they are written under `dest` by
  // their absolute path, so only ".." and writing through links stay refused here.
  archive_write_disk_set_options(w.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_SECURE_NODOTDOT |
                                              ARCHIVE_EXTRACT_SECURE_SYMLINKS);
  archive_entry* e = nullptr;
  int rc;
  while ((rc = archive_read_next_header(r.get(), &e)) == ARCHIVE_OK) {
    // Each archive name is joined to `dest`, e.g. "bin/tool" becomes "<dest>/bin/tool".
    const fs::path target = dest / archive_entry_pathname(e);
    archive_entry_set_pathname(e, target.c_str());
    // A hard link's target is an archive name too, so it is moved under `dest` the same way.
    if (const char* hard = archive_entry_hardlink(e)) archive_entry_set_hardlink(e, (dest / hard).c_str());
    if (archive_write_header(w.get(), e) != ARCHIVE_OK)
      return AppError::message(std::string("could not unpack the update: ") + archive_error_string(w.get()));
    const void* buf;
    size_t size;
    la_int64_t offset;
    int d;
    while ((d = archive_read_data_block(r.get(), &buf, &size, &offset)) == ARCHIVE_OK)
      if (archive_write_data_block(w.get(), buf, size, offset) != ARCHIVE_OK)
        return AppError::message(std::string("could not unpack the update: ") + archive_error_string(w.get()));
    // Any end but ARCHIVE_EOF while reading an entry's data, warnings included, stops the
    // unpacking.
    if (d != ARCHIVE_EOF)
      return AppError::message(std::string("the update package is damaged: ") + archive_error_string(r.get()));
    if (archive_write_finish_entry(w.get()) != ARCHIVE_OK)
      return AppError::message(std::string("could not unpack the update: ") + archive_error_string(w.get()));
  }
  if (rc != ARCHIVE_EOF)
    return AppError::message(std::string("the update package is damaged: ") + archive_error_string(r.get()));
  return {};
}

}  // namespace

Status unpack_package(const fs::path& archive_file, const fs::path& dest) {
  VELK_TRY(check_entries(archive_file));
  std::error_code ec;
  if (fs::exists(dest, ec)) return AppError::message("the folder " + dest.string() + " exists already");
  // Unpacked beside its place and renamed, so a failure leaves no half version.
  const fs::path partial = dest.parent_path() / ("." + dest.filename().string() + ".partial-" + uuid_v4_simple());
  fs::create_directories(partial, ec);
  if (ec) return AppError::io(ec);
  auto r = extract(archive_file, partial);
  if (r) {
    fs::rename(partial, dest, ec);
    if (ec) r = AppError::io(ec);
  }
  // A failure in extracting or in renaming removes the partial folder; errors from that removal
  // are ignored.
  if (!r) fs::remove_all(partial, ec);
  return r;
}

Status install_package(const fs::path& archive_file, const fs::path& root, const std::string& version) {
  // The version becomes one folder name under `root`: it must pass archive_name_stays_inside, hold
  // no "/" and not be ".".
  if (!archive_name_stays_inside(version) || version.find('/') != std::string::npos || version == ".")
    return AppError::message("the update's version is malformed");
  std::error_code ec;
  fs::create_directories(root, ec);
  if (ec) return AppError::io(ec);
  const fs::path dest = root / version;
  // unpack_package refuses an existing `dest`, so this removal must come first; its error is
  // ignored, and a folder it could not delete is then refused there.
  fs::remove_all(dest, ec);  // a version unpacked before and never switched to
  VELK_TRY(unpack_package(archive_file, dest));

  const fs::path current = root / "current";
  // Empty when "current" is missing or not a link, as on a first install; then only the new
  // version is kept.
  const fs::path previous = fs::read_symlink(current, ec);
  const fs::path next = root / (".current-" + uuid_v4_simple());
  // The link's target is the bare version name, relative to `root`.
  fs::create_directory_symlink(version, next, ec);
  if (ec) return AppError::io(ec);
  // POSIX rename replaces "current" in one step, so it never goes missing; on failure the unused
  // link is removed and errno is reported.
  if (::rename(next.c_str(), current.c_str()) != 0) {
    int err = errno;
    fs::remove(next, ec);
    return AppError::io(err);
  }
  // Keep the new version and the one before it; the rest are older.
  std::set<fs::path> keep = {version};
  // The old target may be relative or absolute; only its last part is compared with folder names.
  if (!previous.empty()) keep.insert(previous.filename());
  for (const auto& entry : fs::directory_iterator(root, ec)) {
    const fs::path name = entry.path().filename();
    // is_directory follows links, so the is_symlink test keeps "current" and leftover ".current-"
    // links; hidden ".partial-" folders and every other version folder are removed, removal errors
    // ignored.
    if (name == "current" || keep.count(name) || !entry.is_directory() || entry.is_symlink()) continue;
    fs::remove_all(entry.path(), ec);
  }
  return {};
}

fs::path installed_app_root() {
  const fs::path local = local_data_dir();
  // An empty local data folder gives an empty root rather than a relative "app".
  return local.empty() ? local : local / "app";
}

AppError exec_installed_program(const fs::path& root, char* const argv[]) {
  const fs::path program = root / "current" / "velk-pdf-toolkit";
  ::execv(program.c_str(), argv);
  // execv comes back only when it failed, with errno set by it.
  return AppError::message("could not start the updated program: " + AppError::io(errno).text());
}

bool runs_from_installed_copy(const fs::path& root, const fs::path& program_dir) {
  std::error_code ec;
  // canonical resolves the "current" link, so equal resolved paths mean `program_dir` is that
  // version's folder; a path that cannot be resolved answers false.
  const fs::path current = fs::canonical(root / "current", ec);
  if (ec) return false;
  const fs::path here = fs::canonical(program_dir, ec);
  return !ec && here == current;
}

}  // namespace velk
