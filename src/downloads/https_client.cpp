/*
 * Wraps a libcurl easy handle so every request starts from one https-only setup. On that setup it
 * builds a JSON POST that drops the reply and a size-bounded text GET that decides redirects one
 * hop at a time. finish turns a result code into an error carrying libcurl's message. url_host
 * parses with libcurl's URL parser.
 */
#include "downloads/https_client.h"

#include <cstdio>
#include <memory>

namespace velk {
namespace {

// curl_slist_append returns null on failure; the old list is then kept, so it is still freed.
struct CurlHeaders {
  const CurlApi& c;
  curl_slist* list = nullptr;
  ~CurlHeaders() { c.curl_slist_free_all(list); }
  void add(const char* line) {
    if (auto* l = c.curl_slist_append(list, line)) list = l;
  }
};

// Accepts and drops every byte; returning less than size*n would make libcurl abort the transfer.
size_t discard_body(char*, size_t size, size_t n, void*) { return size * n; }

struct TextBody {
  std::string text;
  size_t max;
  bool too_large = false;
};

// Returning 0 makes libcurl stop with a write error, and too_large records why. For example, with
// max 10 and 8 bytes held, a 4-byte piece gives 12 > 10 and fails.
size_t collect_text(char* data, size_t size, size_t n, void* user) {
  auto& b = *static_cast<TextBody*>(user);
  if (b.text.size() + size * n > b.max) {
    b.too_large = true;
    return 0;
  }
  b.text.append(data, size * n);
  return size * n;
}

}  // namespace

HttpsHandle::HttpsHandle(const std::string& url, const std::filesystem::path& ca_file, long max_redirects) {
  const auto& loaded = curl_api();
  if (!loaded) {
    unavailable_ = loaded.error().text();
    return;
  }
  api_ = *loaded;
  const CurlApi& c = *api_;
  h_ = c.curl_easy_init();
  if (!h_) {
    unavailable_ = "the network library could not start";
    return;
  }
  c.curl_easy_setopt(h_, CURLOPT_URL, url.c_str());
  c.curl_easy_setopt(h_, CURLOPT_PROTOCOLS_STR, "https");
  c.curl_easy_setopt(h_, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  c.curl_easy_setopt(h_, CURLOPT_FOLLOWLOCATION, 1L);
  c.curl_easy_setopt(h_, CURLOPT_MAXREDIRS, max_redirects);
  c.curl_easy_setopt(h_, CURLOPT_FAILONERROR, 1L);
  c.curl_easy_setopt(h_, CURLOPT_NOSIGNAL, 1L);
  // libcurl writes its detailed message here for a failed transfer, and failure() prefers it to
  // the generic text for the code.
  c.curl_easy_setopt(h_, CURLOPT_ERRORBUFFER, errbuf_);
  if (!ca_file.empty()) c.curl_easy_setopt(h_, CURLOPT_CAINFO, ca_file.c_str());
}

HttpsHandle::~HttpsHandle() {
  if (h_) api_->curl_easy_cleanup(h_);
}

std::string HttpsHandle::failure(int code) const {
  if (code == CURLE_OK) return {};
  return errbuf_[0] ? errbuf_ : api_->curl_easy_strerror(static_cast<CURLcode>(code));
}

namespace {
Status finish(const HttpsHandle& curl, CURLcode rc) {
  if (rc != CURLE_OK) return AppError::message(curl.failure(rc));
  return {};
}
}  // namespace

Status https_post_json(const std::string& url, const std::string& body, const HttpsOptions& options) {
  HttpsHandle curl(url, options.ca_file);
  CURL* h = curl.get();
  if (!h) return AppError::message(curl.unavailable());
  const CurlApi& c = curl.api();
  CurlHeaders headers{c};
  headers.add("Content-Type: application/json");
  headers.add("Accept:");  // the client's default, not ours: leave it out
  headers.add("Expect:");
  // Keeps the POST method and body when a redirect answers 301, 302 or 303.
  c.curl_easy_setopt(h, CURLOPT_POSTREDIR, CURL_REDIR_POST_ALL);
  c.curl_easy_setopt(h, CURLOPT_TIMEOUT, options.timeout_seconds);
  c.curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.list);
  // The body is passed by pointer, not copied, so `body` must outlive curl_easy_perform.
  c.curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.data());
  c.curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  c.curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, discard_body);
  return finish(curl, c.curl_easy_perform(h));
}

Result<std::string> https_get_text(const std::string& url, const HttpsOptions& options, size_t max_bytes,
                                   const RedirectPolicy& follow) {
  std::string next = url;
  // Each hop gets a fresh handle with libcurl's own redirect following turned off, so `follow`
  // sees every target.
  for (int hops = 0;; ++hops) {
    HttpsHandle curl(next, options.ca_file);
    CURL* h = curl.get();
    if (!h) return AppError::message(curl.unavailable());
    const CurlApi& c = curl.api();
    TextBody body{{}, max_bytes};
    c.curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    c.curl_easy_setopt(h, CURLOPT_TIMEOUT, options.timeout_seconds);
    c.curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, collect_text);
    c.curl_easy_setopt(h, CURLOPT_WRITEDATA, &body);
    CURLcode rc = c.curl_easy_perform(h);
    // This is checked before rc because an oversized body ends as a plain write error, and this
    // check gives the clearer message.
    if (body.too_large) return AppError::message("the answer of " + next + " is too large");
    VELK_TRY(finish(curl, rc));
    long status = 0;
    c.curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    const char* target = nullptr;
    c.curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &target);
    // A status outside 300..399, a missing target or a refused target returns the body as
    // received, for example a 302 whose target `follow` declines.
    if (status < 300 || status > 399 || !target || !follow(target)) return std::move(body.text);
    // hops counts redirects already taken: at most 5 are followed, and a sixth fails.
    if (hops == 5) return AppError::message("Maximum (5) redirects followed");
    next = target;
  }
}

Result<std::string> https_get_text(const std::string& url, const HttpsOptions& options, size_t max_bytes) {
  return https_get_text(url, options, max_bytes, [](const std::string&) { return true; });
}

std::optional<std::string> url_host(const std::string& url) {
  const auto& loaded = curl_api();
  if (!loaded) return std::nullopt;
  const CurlApi& c = **loaded;
  CURLU* u = c.curl_url();
  if (!u) return std::nullopt;
  std::optional<std::string> out;
  char* host = nullptr;
  if (c.curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
      c.curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK && host && *host)
    out = host;
  // Host names compare in lower case, as browsers and WHATWG URLs give them.
  if (out)
    for (auto& c : *out)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  // This runs on every path past curl_url(), whether or not the URL parsed.
  c.curl_free(host);
  c.curl_url_cleanup(u);
  return out;
}

}  // namespace velk
