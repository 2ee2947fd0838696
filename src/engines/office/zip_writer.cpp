/*
 * Writes new ZIP files through libzip: create makes the target first, the add methods register
 * entries whose bytes libzip reads only when finish closes the archive, and finish or the
 * destructor ends it. State keeps the path, the message format for ZIP failures, the open archive
 * and the strings held for add_owned. replace_zip_entries opens an existing package and swaps
 * named entries in a single close.
 */
#include "engines/office/zip_writer.h"

#include <fcntl.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <fmt/format.h>
#include <system_error>

namespace velk {
namespace fs = std::filesystem;

struct ZipWriter::State {
  fs::path path;
  std::string failure;
  zip_t* zip = nullptr;
  // A deque keeps each string at its place as more are added, so the views given to libzip stay
  // valid until finish.
  std::deque<std::string> owned;

  AppError error_of(zip_error_t* e) const {
    if (zip_error_code_zip(e) == ZIP_ER_WRITE && zip_error_code_system(e) != 0)
      return AppError::io(zip_error_code_system(e));
    return AppError::message(fmt::format(fmt::runtime(failure), zip_error_strerror(e)));
  }
  // libzip writes "<name>.XXXXXX" beside the target and renames it at the
  // end; a failed or discarded write may leave that file behind.
  void remove_leftovers() const {
    std::error_code ec;
    const std::string prefix = path.filename().string() + ".";
    for (fs::directory_iterator it(path.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
      const std::string name = it->path().filename().string();
      // Only names of the prefix plus exactly six characters are removed: for "out.ods",
      // "out.ods.a1b2c3". Directory and removal errors are ignored.
      if (name.size() == prefix.size() + 6 && name.compare(0, prefix.size(), prefix) == 0) {
        std::error_code rm;
        fs::remove(it->path(), rm);
      }
    }
  }
};

ZipWriter::ZipWriter(std::unique_ptr<State> s) : s_(std::move(s)) {}
ZipWriter::ZipWriter(ZipWriter&&) noexcept = default;

ZipWriter::~ZipWriter() {
  // A moved-from writer has no state and a finished one has a null archive; only an open archive
  // is discarded.
  if (s_ && s_->zip) {
    zip_discard(s_->zip);
    s_->remove_leftovers();
  }
}

Result<ZipWriter> ZipWriter::create(const fs::path& path, std::string failure) {
  // Made here so an unwritable folder is the system's error, at once.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  // errno is read straight after open fails, before any other call can change it.
  if (fd < 0) return AppError::io(errno);
  ::close(fd);
  auto s = std::make_unique<State>();
  s->path = path;
  s->failure = std::move(failure);
  int code = 0;
  // ZIP_TRUNCATE makes libzip ignore any contents of the file just made.
  s->zip = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  if (!s->zip) {
    zip_error_t e;
    zip_error_init_with_code(&e, code);
    AppError err = s->error_of(&e);
    zip_error_fini(&e);
    return err;
  }
  return ZipWriter(std::move(s));
}

Status ZipWriter::add(const std::string& name, std::string_view bytes, bool store) {
  // Flag 0: the bytes are neither copied nor freed, hence the rule that they live until finish.
  return add_source(name, zip_source_buffer(s_->zip, bytes.data(), bytes.size(), 0), store);
}

Status ZipWriter::add_file(const std::string& name, const std::filesystem::path& file, bool store) {
  // Start 0 and length -1 take the file from its beginning to its end when the archive is written.
  return add_source(name, zip_source_file(s_->zip, file.c_str(), 0, -1), store);
}

Status ZipWriter::add_source(const std::string& name, void* source, bool store) {
  auto* src = static_cast<zip_source_t*>(source);
  // A null source means it could not be made; the archive's error says why.
  if (!src) return s_->error_of(zip_get_error(s_->zip));
  const zip_int64_t index = zip_file_add(s_->zip, name.c_str(), src, ZIP_FL_ENC_UTF_8);
  if (index < 0) {
    // libzip does not take the source when the add fails, so it is freed here.
    zip_source_free(src);
    return s_->error_of(zip_get_error(s_->zip));
  }
  // Stored entries use level 0, deflated ones level 6.
  if (zip_set_file_compression(s_->zip, zip_uint64_t(index), store ? ZIP_CM_STORE : ZIP_CM_DEFLATE, store ? 0 : 6) != 0)
    return s_->error_of(zip_get_error(s_->zip));
  return {};
}

Status ZipWriter::add_owned(const std::string& name, std::string bytes, bool store) {
  s_->owned.push_back(std::move(bytes));
  // The view refers to the string inside owned, not to the moved-from argument.
  return add(name, s_->owned.back(), store);
}

Status ZipWriter::finish() {
  // Entries are read and written during zip_close; on success the pointer is cleared so the
  // destructor does nothing, and the owned bytes can go.
  if (zip_close(s_->zip) == 0) {
    s_->zip = nullptr;
    s_->owned.clear();
    return {};
  }
  // The error is read before zip_discard frees the archive it belongs to.
  AppError err = s_->error_of(zip_get_error(s_->zip));
  zip_discard(s_->zip);
  s_->zip = nullptr;
  s_->remove_leftovers();
  return err;
}

Status replace_zip_entries(const fs::path& path, const std::map<std::string, std::string>& entries) {
  int code = 0;
  // Flags 0: the file must already exist as a ZIP archive.
  zip_t* zip = zip_open(path.c_str(), 0, &code);
  if (!zip) return AppError::unsupported_file("could not read the document");
  for (const auto& [name, bytes] : entries) {
    // std::map gives entries in name order; each name must already be in the package.
    const zip_int64_t index = zip_name_locate(zip, name.c_str(), 0);
    zip_source_t* src = zip_source_buffer(zip, bytes.data(), bytes.size(), 0);
    // On any failure the archive is discarded unwritten, so the file on disk is left unchanged.
    if (index < 0 || !src || zip_file_replace(zip, zip_uint64_t(index), src, 0) < 0) {
      if (src) zip_source_free(src);
      zip_discard(zip);
      return AppError::unsupported_file("could not rewrite the document");
    }
  }
  if (zip_close(zip) < 0) {
    // As in finish, the text is taken before zip_discard frees the archive.
    AppError err = AppError::io_text(zip_error_strerror(zip_get_error(zip)));
    zip_discard(zip);
    return err;
  }
  return {};
}

}  // namespace velk
