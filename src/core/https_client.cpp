#include "core/https_client.h"

#include <curl/curl.h>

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
  void add(const char* line) {
    if (auto* l = curl_slist_append(list, line)) list = l;
  }
};

size_t discard_body(char*, size_t size, size_t n, void*) { return size * n; }

}  // namespace

Status https_post_json(const std::string& url, const std::string& body, const HttpsOptions& options) {
  init_curl_once();
  CurlEasy curl;
  if (!curl.h) return AppError::message("the network library could not start");
  CurlHeaders headers;
  headers.add("Content-Type: application/json");
  headers.add("Accept:");  // the client's default, not ours: leave it out
  headers.add("Expect:");
  char errbuf[CURL_ERROR_SIZE] = {0};
  CURL* h = curl.h;
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_POSTREDIR, CURL_REDIR_POST_ALL);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(h, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_TIMEOUT, options.timeout_seconds);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.list);
  curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.data());
  curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, discard_body);
  if (!options.ca_file.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, options.ca_file.c_str());
  CURLcode rc = curl_easy_perform(h);
  if (rc != CURLE_OK) return AppError::message(errbuf[0] ? errbuf : curl_easy_strerror(rc));
  return {};
}

}  // namespace velk
