#pragma once
// Small HTTPS requests with libcurl: https only, redirects only to https.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "core/result.h"

#include "downloads/curl_library.h"

namespace velk {

struct HttpsOptions {
  long timeout_seconds = 10;
  // A certificate authority file used instead of the system's (test builds).
  std::filesystem::path ca_file;
};

// One libcurl transfer set up the way every request of the program is:
// https only (also after redirects), a status of 400 or more fails, no
// signals, a private certificate authority when `ca_file` is given (test
// builds). libcurl is loaded and initialised once per process.
class HttpsHandle {
 public:
  HttpsHandle(const std::string& url, const std::filesystem::path& ca_file, long max_redirects = 5);
  ~HttpsHandle();
  HttpsHandle(const HttpsHandle&) = delete;
  HttpsHandle& operator=(const HttpsHandle&) = delete;
  // Null when libcurl could not start; `unavailable` says why.
  CURL* get() const { return h_; }
  const std::string& unavailable() const { return unavailable_; }
  // libcurl's functions; only while get() is not null.
  const CurlApi& api() const { return *api_; }
  // The failure of a finished transfer: libcurl's description of `code`,
  // or "" when it succeeded.
  std::string failure(int code) const;

 private:
  const CurlApi* api_ = nullptr;
  CURL* h_ = nullptr;
  std::string unavailable_;
  char errbuf_[CURL_ERROR_SIZE] = {0};
};

// POSTs `body` with the content type application/json and no other header
// of ours. A failure (no connection, time-out, status 400 or higher) is a
// Message with the client's description; the response body is not read.
Status https_post_json(const std::string& url, const std::string& body, const HttpsOptions& options);

// GETs a small text (at most `max_bytes`), following redirects to https;
// a status of 400 or higher fails.
Result<std::string> https_get_text(const std::string& url, const HttpsOptions& options, size_t max_bytes);

// GETs a small text, deciding each redirect itself: `follow` gets the
// target address and says whether to go on (at most 5 times). A redirect
// not followed is the answer: its status is no failure and its body is the text.
using RedirectPolicy = std::function<bool(const std::string& target)>;
Result<std::string> https_get_text(const std::string& url, const HttpsOptions& options, size_t max_bytes,
                                   const RedirectPolicy& follow);

// The host of an absolute URL as the URL parser gives it (lower-cased);
// none when it has none or does not parse.
std::optional<std::string> url_host(const std::string& url);

}  // namespace velk
