#include "app/option_schemas.h"

#include <array>
#include <nlohmann/json.hpp>

#include "engines/capture/export_options.h"
#include "engines/docs/doc_options.h"
#include "engines/image/image_options.h"
#include "engines/pdf/pdf_options.h"
#include "engines/video/compress_options.h"
#include "engines/video/video_options.h"

namespace velk {

std::span<const OptionSchema> option_schemas() {
  static constexpr std::array<OptionSchema, 6> all = {{{"pdf", pdf_options_schema},
                                                        {"image", image_options_schema},
                                                        {"video", video_options_schema},
                                                        {"compress", compress_options_schema},
                                                        {"docs", doc_options_schema},
                                                        {"recorder", export_options_schema}}};
  return all;
}

std::string option_schema_file(std::string_view tool) { return std::string(tool) + ".schema.json"; }

Result<std::string> option_schema_text(const OptionSchema& schema) {
  VELK_TRY_ASSIGN(doc, schema.print());
  return doc.dump(2) + "\n";
}

}  // namespace velk
