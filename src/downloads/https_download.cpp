/*
 * Runs one download on a configured HttpsHandle. A Transfer shared by the body and progress
 * callbacks carries the part file, the running count and the hash, and records why a callback
 * stopped libcurl. https_download checks that record before libcurl's own code, so a cancel or
 * write error is reported as itself.
 */
#include "downloads/https_download.h"

#include "core/sha256.h"
#include "downloads/https_client.h"

namespace velk {
namespace {

struct Transfer {
  const CurlApi& c;
  CURL* h;
  PartFile& part;
  const DownloadRules& rules;
  const DownloadEvents& events;
  Sha256 sha;
  uint64_t count = 0;
  bool started = false;
  std::optional<AppError> failure;  // why a callback stopped the transfer
};

bool cancelled(const Transfer& t) { return t.rules.cancel && t.rules.cancel->load(); }

size_t on_body(char* data, size_t size, size_t n, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const size_t len = size * n;
  if (cancelled(t)) {
    t.failure = AppError::cancelled();
    return 0;
  }
  // The part file is created with the first piece, so nothing is created or replaced until a body
  // arrives.
  if (!t.part.created()) {
    if (auto r = t.part.create(); !r) {
      t.failure = r.error();
      return 0;
    }
  }
  if (!t.started) {
    t.started = true;
    // The value stays -1 when the server announces no length, and is then passed on as none.
    curl_off_t length = -1;
    t.c.curl_easy_getinfo(t.h, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    if (t.events.on_start) t.events.on_start(length >= 0 ? std::optional<uint64_t>(length) : std::nullopt);
  }
  // The cap is checked before counting or writing: with a max of 100 and 90 bytes written, a
  // 20-byte piece fails and none of it is stored.
  if (t.rules.max_bytes && t.count + len > *t.rules.max_bytes) {
    t.failure = AppError::message(t.rules.too_large);
    return 0;
  }
  t.count += len;
  t.sha.update(data, len);
  if (auto r = t.part.write(data, len); !r) {
    t.failure = r.error();
    return 0;
  }
  if (t.events.on_piece) t.events.on_piece(t.count, len);
  return len;
}

// This is installed only when a cancel flag exists; a non-zero return aborts the transfer.
int on_tick(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto& t = *static_cast<Transfer*>(user);
  if (!cancelled(t)) return 0;
  t.failure = AppError::cancelled();
  return 1;
}

}  // namespace

Result<Downloaded> https_download(const std::string& url, PartFile& part, const DownloadRules& rules,
                                  const DownloadEvents& events) {
  auto transport = [&rules](const std::string& why, bool timed_out) {
    return rules.transport_failure ? rules.transport_failure(why, timed_out) : AppError::message(why);
  };
  HttpsHandle curl(url, rules.ca_file, rules.max_redirects);
  CURL* h = curl.get();
  if (!h) return transport(curl.unavailable(), false);
  const CurlApi& c = curl.api();
  Transfer t{c, h, part, rules, events};
  c.curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
  c.curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
  if (rules.cancel) {
    c.curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    c.curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, on_tick);
    c.curl_easy_setopt(h, CURLOPT_XFERINFODATA, &t);
  }
  c.curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, rules.connect_timeout_seconds);
  c.curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, rules.low_speed_bytes);
  c.curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, rules.low_speed_seconds);
  const CURLcode rc = c.curl_easy_perform(h);
  // libcurl reports a callback's stop only as a write or abort code.
  if (t.failure) return *t.failure;
  if (rc != CURLE_OK) return transport(curl.failure(rc), rc == CURLE_OPERATION_TIMEDOUT);
  // An empty body never calls on_body, so the file is created here.
  if (!part.created()) VELK_TRY(part.create());  // an empty body
  VELK_TRY(part.finish());
  return Downloaded{t.count, t.sha.hex()};
}

}  // namespace velk
