#include "engines/office/soffice_instance.h"

#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <system_error>

#include "core/file_utils.h"
#include "engines/office/libreoffice.h"
#include "sandbox/engine_install.h"

namespace velk {
namespace fs = std::filesystem;

fs::path soffice_instance_socket(const fs::path& profile) {
  // "OSL_PIPE_<uid>_SingleOfficeIPC_" and the MD5 of the profile's URL in
  // UTF-16, each byte in hexadecimal without its leading zero. The URL is
  // ASCII (profile_url escapes the rest).
  const std::string url = profile_url(profile);
  std::string utf16;
  for (const char c : url) utf16 += {c, '\0'};
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  std::string hex;
  if (EVP_Digest(utf16.data(), utf16.size(), digest, &size, EVP_md5(), nullptr) == 1)
    for (unsigned int i = 0; i < size; ++i) hex += fmt::format("{:x}", digest[i]);
  return fs::path("/tmp") / fmt::format("OSL_PIPE_{}_SingleOfficeIPC_{}", ::getuid(), hex);
}

bool mark_profile_of_this_build(const fs::path& profile, const fs::path& soffice) {
  // The build is the "buildid" of versionrc beside the program soffice runs;
  // a profile whose extensions folder names another is emptied and started
  // again.
  const fs::path versionrc = real_program(soffice).program.parent_path() / "versionrc";
  auto text = read_file_head(versionrc, 64 << 10);
  if (!text) return false;
  std::string build;
  for (size_t at = 0; at < text->size();) {
    const size_t end = std::min(text->find('\n', at), text->size());
    std::string_view line(text->data() + at, end - at);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.starts_with("buildid=")) build = line.substr(8);
    at = end + 1;
  }
  if (build.empty()) return false;
  const fs::path extensions = profile / "user" / "extensions";
  std::error_code ec;
  fs::create_directories(extensions, ec);
  return !ec && write_whole_file(extensions / "buildid", build).ok();
}

bool remove_instance_socket(const fs::path& profile) {
  const fs::path socket = soffice_instance_socket(profile);
  struct stat st{};
  if (::lstat(socket.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode) || st.st_uid != ::getuid()) return false;
  return ::unlink(socket.c_str()) == 0;
}

}  // namespace velk
