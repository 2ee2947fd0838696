// velk-sign: the key pair and the signatures of update packages.
//
//   velk-sign keygen PUBLIC-FILE SECRET-FILE   prints the public key setting
//   velk-sign sign SECRET-FILE PACKAGE         writes PACKAGE.sig, prints the
//                                              manifest's "signature" value
//
// The passphrase that seals the secret key comes from VELK_SIGN_PASSPHRASE.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "app/update_signature.h"

namespace {

int usage() {
  // Exit code 2 marks bad usage, apart from the 1 that fail returns.
  std::fprintf(stderr,
               "usage: velk-sign keygen PUBLIC-FILE SECRET-FILE\n"
               "       velk-sign sign SECRET-FILE PACKAGE\n"
               "The passphrase is read from VELK_SIGN_PASSPHRASE.\n");
  return 2;
}

int fail(const std::string& why) {
  // Returns 1 so that callers can write "return fail(...)".
  std::fprintf(stderr, "velk-sign: %s\n", why.c_str());
  return 1;
}

// Creates a new file (never replaces one) readable by `mode`.
bool write_new(const std::filesystem::path& p, const std::string& text, mode_t mode) {
  // O_EXCL makes open fail when the path exists. mode applies only to a newly created file,
  // reduced by the umask.
  int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) return false;
  // A single write call: a short or failed write, or a failing close, gives false.
  bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  return ::close(fd) == 0 && ok;
}

bool read_all(const std::filesystem::path& p, std::string& out) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return false;
  // Binary read of the whole file; an empty file yields true with an empty out.
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

}  // namespace

int main(int argc, char** argv) {
  // Both commands take exactly two paths, so argc must be 4.
  if (argc != 4) return usage();
  const char* pass = std::getenv("VELK_SIGN_PASSPHRASE");
  // An empty passphrase counts as unset.
  if (!pass || !*pass) return fail("set VELK_SIGN_PASSPHRASE to the passphrase of the secret key");
  const std::string cmd = argv[1];

  if (cmd == "keygen") {
    auto pair = velk::make_key_pair(pass);
    if (!pair) return fail(pair.error().text());
    // The secret is created first, with mode 0600 so only the owner can read it; an existing file
    // at either path makes keygen fail rather than overwrite it.
    if (!write_new(argv[3], pair->secret_file, 0600)) return fail(std::string("cannot create ") + argv[3]);
    if (!write_new(argv[2], pair->public_file, 0644)) return fail(std::string("cannot create ") + argv[2]);
    std::printf("%s\n", velk::to_base64(pair->public_file).c_str());
    return 0;
  }
  if (cmd == "sign") {
    std::string secret, package;
    if (!read_all(argv[2], secret)) return fail(std::string("cannot read ") + argv[2]);
    if (!read_all(argv[3], package)) return fail(std::string("cannot read ") + argv[3]);
    // Only the package's base name is used: signing dir/pkg.tar.gz at time 1700000000 gives
    // "timestamp:1700000000\tfile:pkg.tar.gz".
    const std::string comment = "timestamp:" + std::to_string(std::time(nullptr)) + "\tfile:" +
                                std::filesystem::path(argv[3]).filename().string();
    auto sig = velk::sign_package(package, secret, pass, comment);
    if (!sig) return fail(sig.error().text());
    const std::string sig_path = std::string(argv[3]) + ".sig";
    // An earlier .sig must go first because write_new refuses existing files; without an
    // error_code, remove throws when it cannot delete.
    std::filesystem::remove(sig_path);
    if (!write_new(sig_path, *sig, 0644)) return fail("cannot create " + sig_path);
    std::printf("%s\n", velk::to_base64(*sig).c_str());
    return 0;
  }
  // Any other command word.
  return usage();
}
