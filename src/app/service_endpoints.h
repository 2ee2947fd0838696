#pragma once
// Where the maker's services are. The program uses the build settings; a
// test registers its own value as a shared state to reach a loopback server.
#include <filesystem>
#include <memory>
#include <string>

#include "app/app_context.h"

namespace velk {

struct ServiceEndpoints {
  std::string report_service_url;  // scheme and host, no trailing slash
  std::string update_server_url;
  std::string update_public_key;  // Base64 of the key file
  std::filesystem::path ca_file;   // empty: the system's authorities

  static const ServiceEndpoints& build();
};

// The registered endpoints, or the build's.
std::shared_ptr<const ServiceEndpoints> endpoints_of(const AppContext& app);

}  // namespace velk
