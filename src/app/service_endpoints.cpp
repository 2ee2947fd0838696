/*
 * Gives the service endpoints: a state registered on the context if present, else one static built
 * once from the build settings.
 */
#include "app/service_endpoints.h"

#include "app/service_settings.h"

namespace velk {

const ServiceEndpoints& ServiceEndpoints::build() {
  static const ServiceEndpoints e{service_settings::kReportServiceUrl, service_settings::kUpdateServerUrl,
                                  service_settings::kUpdatePublicKey, service_settings::kTestCaFile};
  return e;
}

std::shared_ptr<const ServiceEndpoints> endpoints_of(const AppContext& app) {
  if (auto e = app.state<ServiceEndpoints>()) return e;
  // The deleter does nothing because the pointer refers to the static, which must not be freed.
  return std::shared_ptr<const ServiceEndpoints>(&ServiceEndpoints::build(), [](const ServiceEndpoints*) {});
}

}  // namespace velk
