#pragma once
// libcurl, opened when the program first goes online (a download, an update
// check, a crash report): the window starts without it and the dozen
// libraries under it.
#include <curl/curl.h>

#include "core/result.h"
#include "core/shared_library.h"

namespace velk {

#define VELK_CURL_FUNCTIONS(X)                                                                             \
  X(curl_global_init) X(curl_easy_init) X(curl_easy_setopt) X(curl_easy_perform) X(curl_easy_getinfo)     \
  X(curl_easy_cleanup) X(curl_easy_strerror) X(curl_slist_append) X(curl_slist_free_all) X(curl_url)      \
  X(curl_url_set) X(curl_url_get) X(curl_url_cleanup) X(curl_free)

struct CurlApi {
  VELK_CURL_FUNCTIONS(VELK_FUNCTION_FIELD)
};

// Loaded and initialised once for the run; the same failure every time when
// it cannot be.
const Result<const CurlApi*>& curl_api();

}  // namespace velk
