/*
 * Opens libcurl by name on first use, binds the listed functions and runs global start-up once;
 * the outcome is cached for the run.
 */
#include "downloads/curl_library.h"

#include "core/shared_library.h"

namespace velk {
namespace {

Result<const CurlApi*> load_curl() {
  auto loaded = open_for_run<CurlApi>("libcurl.so.4", VELK_BIND_FUNCTIONS(VELK_CURL_FUNCTIONS));
  if (!loaded) return AppError::message("the network library cannot be loaded: " + loaded.error().text());
  if ((*loaded)->curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
    return AppError::message("the network library could not start");
  return loaded;
}

}  // namespace

const Result<const CurlApi*>& curl_api() {
  // A function-local static is initialised once, thread-safely, so a failed load is never retried.
  static const Result<const CurlApi*> api = load_curl();
  return api;
}

}  // namespace velk
