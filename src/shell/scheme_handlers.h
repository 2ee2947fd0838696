#pragma once
// What the two schemes answer, apart from the web view: the page's files
// under velk://app/ and in-scope local files under velk-asset://localhost/.
#include <cstdint>
#include <filesystem>
#include <future>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/asset_scope.h"

namespace velk::shell {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct PageReply {
  int status = 200;
  std::string mime;
  std::string body;
  Headers headers;
};

// A request for velk://app/<path> (any query or fragment ignored).
PageReply serve_page(std::string_view uri);

struct AssetReply {
  int status = 200;  // 200, 206, 403 (not in scope or missing), 416; 0: wait
  std::shared_future<Status> wait;  // status 0: the file's write, to ask again after
  std::filesystem::path file;
  uint64_t offset = 0;
  uint64_t length = 0;  // bytes to send
  uint64_t total = 0;   // size of the file
  std::string mime;
  Headers headers;
};

// Longest stretch answered to one range request.
inline constexpr uint64_t kMaxRangeBytes = 16u << 20;

// A request for velk-asset://localhost/<percent-encoded absolute path>, with
// the request's Range header if any.
AssetReply serve_asset(const AssetScope& scope, std::string_view uri, std::optional<std::string_view> range);

std::string mime_for(const std::filesystem::path& p);
// Percent-decoding; nothing for a malformed escape or an encoded NUL.
std::optional<std::string> percent_decode(std::string_view s);

}  // namespace velk::shell
