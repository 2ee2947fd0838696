/*
 * Loads the system's libcurl once, on first use. It binds each function named by
 * VELK_CURL_FUNCTIONS into a CurlApi and starts libcurl's global state. Every later curl_api call
 * answers that same result, a failure included.
 */
#include "core/curl_library.h"

#include "core/shared_library.h"

namespace velk {
namespace {

struct LoadedCurl {
  SharedLibrary library;
  CurlApi api;
};

Result<const CurlApi*> load_curl() {
  auto fail = [](const AppError& e) { return AppError::message("the network library cannot be loaded: " + e.text()); };
  auto library = SharedLibrary::open("libcurl.so.4");
  if (!library) return fail(library.error());
  CurlApi api;
  Status bound;
// Once a bind fails, the remaining binds are skipped, so the reported error is the first one.
#define VELK_CURL_BIND(name) \
  if (bound) bound = library->bind(api.name, #name);
  VELK_CURL_FUNCTIONS(VELK_CURL_BIND)
#undef VELK_CURL_BIND
  if (!bound) return fail(bound.error());
  // Transfers may run on any thread until the process ends: never unloaded.
  auto* loaded = new LoadedCurl{std::move(*library), api};
  if (loaded->api.curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
    return AppError::message("the network library could not start");
  return &loaded->api;
}

}  // namespace

const Result<const CurlApi*>& curl_api() {
  static const Result<const CurlApi*> api = load_curl();
  return api;
}

}  // namespace velk
