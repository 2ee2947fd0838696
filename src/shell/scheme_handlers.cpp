/*
 * Turns request URIs into replies without the web view. Page files come decompressed from the
 * embedded table. Asset paths are percent-decoded and checked by the AssetScope, then a size, a
 * MIME type and an optional single byte range are worked out for the caller to read and send.
 */
#include "shell/scheme_handlers.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <map>

#include "shell/app_config.h"
#include "shell/embedded_page.h"

namespace velk::shell {
namespace fs = std::filesystem;

namespace {
std::string_view strip_query(std::string_view s) {
  // find gives npos when a character is absent, so the cut falls at whichever of '?' or '#' comes
  // first: "/a.js?v=1#x" gives "/a.js".
  return s.substr(0, std::min(s.find('?'), s.find('#')));
}

// "<origin>/rest" -> "/rest"; nothing for another origin.
std::optional<std::string_view> path_under(std::string_view uri, std::string_view origin) {
  if (uri.substr(0, origin.size()) != origin) return std::nullopt;
  uri.remove_prefix(origin.size());
  if (uri.empty()) return "/";
  // Rejects a URI whose origin is followed by anything other than '/', such as "<origin>x/a".
  if (uri.front() != '/') return std::nullopt;
  return strip_query(uri);
}

std::optional<uint64_t> number(std::string_view s) {
  uint64_t v = 0;
  if (s.empty()) return std::nullopt;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return v;
}
}  // namespace

std::string mime_for(const fs::path& p) {
  static const std::map<std::string, std::string, std::less<>> types = {
      {".html", "text/html; charset=utf-8"}, {".js", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},   {".json", "application/json"},
      {".svg", "image/svg+xml"},             {".woff2", "font/woff2"},
      {".woff", "font/woff"},                {".ttf", "font/ttf"},
      {".png", "image/png"},                 {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},               {".gif", "image/gif"},
      {".webp", "image/webp"},               {".bmp", "image/bmp"},
      {".avif", "image/avif"},               {".ico", "image/x-icon"},
      {".tif", "image/tiff"},                {".tiff", "image/tiff"},
      {".mp4", "video/mp4"},                 {".webm", "video/webm"},
      {".mkv", "video/x-matroska"},          {".mov", "video/quicktime"},
      {".mp3", "audio/mpeg"},                {".wav", "audio/wav"},
      {".pdf", "application/pdf"},           {".txt", "text/plain; charset=utf-8"},
      {".wasm", "application/wasm"}};
  std::string ext = p.extension().string();
  // The extension is lowercased, so ".PNG" finds ".png". A name without an extension gives "",
  // which falls to application/octet-stream.
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  auto it = types.find(ext);
  return it == types.end() ? "application/octet-stream" : it->second;
}

std::optional<std::string> percent_decode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out += s[i];
      continue;
    }
    // Two characters must follow '%': "ab%4" ends too soon and is rejected.
    if (i + 2 >= s.size()) return std::nullopt;
    unsigned v = 0;
    auto [p, ec] = std::from_chars(s.data() + i + 1, s.data() + i + 3, v, 16);
    // Exactly two hex digits must parse ("%4G" stops after "4"), and "%00" is refused.
    if (ec != std::errc() || p != s.data() + i + 3 || v == 0) return std::nullopt;
    out += static_cast<char>(v);
    i += 2;
  }
  return out;
}

PageReply serve_page(std::string_view uri) {
  PageReply r;
  auto path = path_under(uri, kAppOrigin);
  const EmbeddedFile* file = nullptr;
  // The bare origin or "/" serves index.html. Another origin, an unknown path or a failed decode
  // all end in the 404 below.
  if (path) file = find_embedded(*path == "/" ? std::string_view("/index.html") : *path);
  std::optional<std::string> body;
  if (file) body = decompress(*file);
  if (!body) {
    r.status = 404;
    r.mime = "text/plain; charset=utf-8";
    r.body = "not found";
    return r;
  }
  const bool index = file->path == "/index.html";
  r.mime = mime_for(fs::path(std::string(file->path)));
  r.body = std::move(*body);
  r.headers.emplace_back("Content-Security-Policy",
                         content_security_policy(index ? embedded_script_hash() : std::string_view()));
  return r;
}

AssetReply serve_asset(const AssetScope& scope, std::string_view uri, std::optional<std::string_view> range) {
  AssetReply r;
  // Every early return below therefore refuses with 403.
  r.status = 403;
  auto encoded = path_under(uri, kAssetOrigin);
  if (!encoded) return r;
  // The leading '/' is dropped before decoding, so "%2Fhome%2Fa.png" gives "/home/a.png". The
  // query was cut before decoding, so an encoded "%3F" stays part of the name.
  auto decoded = percent_decode(encoded->substr(1));
  if (!decoded) return r;
  // A file still being written gets status 0 and the write's future, so it can be asked for again
  // once the write completes.
  if (auto written = scope.pending(fs::path(*decoded))) {
    r.status = 0;
    r.wait = std::move(*written);
    return r;
  }
  r.file = scope.resolve(fs::path(*decoded));
  if (r.file.empty()) return r;
  std::error_code ec;
  r.total = fs::file_size(r.file, ec);
  if (ec) {
    r.file.clear();
    return r;
  }
  r.mime = mime_for(r.file);
  // A person's file can change under the same address: never reused from the page's cache.
  r.headers.emplace_back("Cache-Control", "no-store");
  r.headers.emplace_back("Accept-Ranges", "bytes");
  r.status = 200;
  r.length = r.total;
  if (!range) return r;

  // One range: "bytes=a-b", "bytes=a-" or "bytes=-n"; anything else is ignored.
  std::string_view spec = *range;
  // Several ranges, or another unit, fall back to the whole file with status 200.
  if (spec.substr(0, 6) != "bytes=" || spec.find(',') != std::string_view::npos) return r;
  spec.remove_prefix(6);
  auto dash = spec.find('-');
  if (dash == std::string_view::npos) return r;
  auto first = number(spec.substr(0, dash)), last = number(spec.substr(dash + 1));
  uint64_t start, end;
  if (first) {
    // "bytes=5-x" is ignored, while "bytes=5-" runs to the last byte. With a total of 1000,
    // "bytes=100-5000" is cut to 100-999.
    if (!last && dash + 1 != spec.size()) return r;
    start = *first;
    end = last ? std::min(*last, r.total ? r.total - 1 : 0) : (r.total ? r.total - 1 : 0);
    // A reversed range such as "bytes=9-2" is ignored, not refused.
    if (last && *last < *first) return r;
  } else {
    if (!last || *last == 0) return r;
    // This is a suffix of n bytes. With a total of 1000, "bytes=-100" gives 900-999 and
    // "bytes=-5000" gives 0-999.
    start = r.total - std::min(*last, r.total);
    end = r.total ? r.total - 1 : 0;
  }
  // A start at or past the end gets 416 with the total. An empty file gets 416 for any range.
  if (start >= r.total) {
    r.status = 416;
    r.length = 0;
    r.headers.emplace_back("Content-Range", fmt::format("bytes */{}", r.total));
    return r;
  }
  // "bytes=0-" on a 100 MiB file ends at 16777215, so the reply is 16 MiB long.
  end = std::min(end, start + kMaxRangeBytes - 1);
  r.status = 206;
  r.offset = start;
  r.length = end - start + 1;
  r.headers.emplace_back("Content-Range", fmt::format("bytes {}-{}/{}", start, end, r.total));
  return r;
}

}  // namespace velk::shell
