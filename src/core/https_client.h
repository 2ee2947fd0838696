#pragma once
// Small HTTPS requests with libcurl: https only, redirects only to https.
#include <filesystem>
#include <string>

#include "core/result.h"

namespace velk {

struct HttpsOptions {
  long timeout_seconds = 10;
  // A certificate authority file used instead of the system's (test builds).
  std::filesystem::path ca_file;
};

// POSTs `body` with the content type application/json and no other header
// of ours. A failure (no connection, time-out, status 400 or higher) is a
// Message with the client's description; the response body is not read.
Status https_post_json(const std::string& url, const std::string& body, const HttpsOptions& options);

}  // namespace velk
