/*
 * Sends small HTTPS requests through libcurl: a JSON POST whose answer is dropped, a GET whose
 * body is collected up to a byte cap, and a download streamed into a file with progress callbacks.
 * Each request starts the library once per process, takes its own easy handle freed on return, and
 * applies common_options before its own settings. Body callbacks get their state through
 * CURLOPT_WRITEDATA and stop a transfer by taking fewer bytes than offered; finish turns the curl
 * code into a Status.
 */
#include "core/https_client.h"

#include <curl/curl.h>

#include <cstdio>
#include <memory>
#include <mutex>

namespace velk {
namespace {

void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct CurlEasy {
  CURL* h = curl_easy_init();
  ~CurlEasy() {
    if (h) curl_easy_cleanup(h);
  }
};

struct CurlHeaders {
  curl_slist* list = nullptr;
  ~CurlHeaders() { curl_slist_free_all(list); }
  // curl_slist_append returns null on failure, so the old list is kept whole and still freed by
  // the destructor.
  void add(const char* line) {
    if (auto* l = curl_slist_append(list, line)) list = l;
  }
};

// Taking every byte counts as success; returning fewer would abort the transfer with a write
// error.
size_t discard_body(char*, size_t size, size_t n, void*) { return size * n; }

// The settings every request shares: https only, also after a redirect.
void common_options(CURL* h, const std::string& url, const HttpsOptions& options, char* errbuf) {
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, 5L);
  // Makes an answer with status 400 or higher fail the transfer instead of counting as a success.
  curl_easy_setopt(h, CURLOPT_FAILONERROR, 1L);
  // Keeps libcurl from using signals for its timeouts, which would disturb a multi-threaded
  // process.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
  if (!options.ca_file.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, options.ca_file.c_str());
}

Status finish(CURLcode rc, const char* errbuf) {
  // The error buffer holds libcurl's more detailed text when it filled it; otherwise the generic
  // text for the code is used.
  if (rc != CURLE_OK) return AppError::message(errbuf[0] ? errbuf : curl_easy_strerror(rc));
  return {};
}

struct TextBody {
  std::string text;
  size_t max;
  bool too_large = false;
};

size_t collect_text(char* data, size_t size, size_t n, void* user) {
  auto& b = *static_cast<TextBody*>(user);
  // Example: with max 1000 and 900 bytes held, a 200-byte chunk gives 1100 and aborts the transfer
  // before anything is appended.
  if (b.text.size() + size * n > b.max) {
    b.too_large = true;
    return 0;
  }
  b.text.append(data, size * n);
  return size * n;
}

struct FileBody {
  FILE* f;
  CURL* h;
  const DownloadEvents& events;
  bool started = false;
};

size_t write_file_body(char* data, size_t size, size_t n, void* user) {
  auto& b = *static_cast<FileBody*>(user);
  if (!b.started) {
    b.started = true;
    curl_off_t length = -1;
    curl_easy_getinfo(b.h, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    // Runs once, on the first chunk; a length of -1 means the server gave none. A body with no
    // bytes never calls on_start.
    if (b.events.on_start) b.events.on_start(length >= 0 ? std::optional<uint64_t>(length) : std::nullopt);
  }
  // A short write to the file aborts the transfer rather than leaving a gap in it.
  if (std::fwrite(data, 1, size * n, b.f) != size * n) return 0;
  if (b.events.on_chunk) b.events.on_chunk(size * n);
  return size * n;
}

}  // namespace

Status https_post_json(const std::string& url, const std::string& body, const HttpsOptions& options) {
  init_curl_once();
  CurlEasy curl;
  if (!curl.h) return AppError::message("the network library could not start");
  CurlHeaders headers;
  headers.add("Content-Type: application/json");
  headers.add("Accept:");  // the client's default, not ours: leave it out
  // Drops the Expect header libcurl may add to a POST, so the body is sent without waiting for a
  // 100 Continue answer.
  headers.add("Expect:");
  char errbuf[CURL_ERROR_SIZE] = {0};
  CURL* h = curl.h;
  common_options(h, url, options, errbuf);
  // Keeps the request a POST through 301, 302 and 303 redirects instead of switching to GET.
  curl_easy_setopt(h, CURLOPT_POSTREDIR, CURL_REDIR_POST_ALL);
  curl_easy_setopt(h, CURLOPT_TIMEOUT, options.timeout_seconds);
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.list);
  curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.data());
  // The explicit size sends the body's bytes exactly, without libcurl measuring it as a C string.
  curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, discard_body);
  return finish(curl_easy_perform(h), errbuf);
}

Result<std::string> https_get_text(const std::string& url, const HttpsOptions& options, size_t max_bytes) {
  init_curl_once();
  CurlEasy curl;
  if (!curl.h) return AppError::message("the network library could not start");
  char errbuf[CURL_ERROR_SIZE] = {0};
  TextBody body{{}, max_bytes};
  common_options(curl.h, url, options, errbuf);
  curl_easy_setopt(curl.h, CURLOPT_TIMEOUT, options.timeout_seconds);
  curl_easy_setopt(curl.h, CURLOPT_WRITEFUNCTION, collect_text);
  curl_easy_setopt(curl.h, CURLOPT_WRITEDATA, &body);
  CURLcode rc = curl_easy_perform(curl.h);
  // Checked before finish, because the aborted transfer would otherwise surface only as a write
  // error.
  if (body.too_large) return AppError::message("the answer of " + url + " is too large");
  VELK_TRY(finish(rc, errbuf));
  return std::move(body.text);
}

Status https_download(const std::string& url, const std::filesystem::path& to, const HttpsOptions& options,
                      const DownloadEvents& events) {
  init_curl_once();
  CurlEasy curl;
  if (!curl.h) return AppError::message("the network library could not start");
  std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(to.c_str(), "wbe"), &std::fclose);
  if (!f) return AppError::io(errno);
  char errbuf[CURL_ERROR_SIZE] = {0};
  FileBody body{f.get(), curl.h, events};
  common_options(curl.h, url, options, errbuf);
  // A large package may take long; give up only when the transfer stalls.
  curl_easy_setopt(curl.h, CURLOPT_CONNECTTIMEOUT, 30L);
  curl_easy_setopt(curl.h, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(curl.h, CURLOPT_LOW_SPEED_TIME, 60L);
  curl_easy_setopt(curl.h, CURLOPT_WRITEFUNCTION, write_file_body);
  curl_easy_setopt(curl.h, CURLOPT_WRITEDATA, &body);
  VELK_TRY(finish(curl_easy_perform(curl.h), errbuf));
  // Flushing here reports a failed write of buffered bytes; the close at scope end discards its
  // result.
  if (std::fflush(f.get()) != 0) return AppError::io(errno);
  return {};
}

}  // namespace velk
