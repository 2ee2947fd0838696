// The PDF page's quick commands: "pdf_thumbnails" and "pdf_form_fields" for the page editor,
// "pdf_page_count" for checking typed page ranges.

#include <limits>

#include "commands/command_table.h"
#include "core/decode_error.h"
#include "core/executor.h"
#include "core/file_utils.h"
#include "core/json.h"
#include "engines/pdf/edit/form_fields.h"
#include "engines/pdf/page/page_thumbnails.h"
#include "engines/pdf/pdf_operations.h"
#include "engines/pdf/qpdf/qpdf_runner.h"
#include "jobs/worker_crash.h"

namespace velk {
namespace {

Result<uint16_t> decode_u16(const velk::Json& v) {
  if (v.is_number_unsigned() || v.is_number_integer()) {
    if (v.is_number_integer() && v.get<int64_t>() < 0) return AppError::message(invalid_value(v, "u16"));
    if (v.get<uint64_t>() > std::numeric_limits<uint16_t>::max()) return AppError::message(invalid_value(v, "u16"));
    return static_cast<uint16_t>(v.get<uint64_t>());
  }
  return AppError::message(invalid_type(v, "u16"));
}

// Runs PDFium work on the blocking pool and waits for it; a task that throws
// becomes "worker crashed: ...".
template <class F>
auto run_on_blocking_pool(F work) -> decltype(work()) {
  auto fut = Executor::instance().run_blocking(std::move(work));
  try {
    return fut.get();
  } catch (...) {
    return worker_crashed_error(std::current_exception());
  }
}

}  // namespace

void register_pdf_commands(CommandTable& t) {
  t.add("pdf_thumbnails", CommandKind::Async, [](const CommandArgs& args, AppContext&) -> Result<velk::Json> {
    VELK_TRY_ASSIGN(path, args.path("path"));
    VELK_TRY_ASSIGN(width, args.decode<uint16_t>("width", decode_u16));
    VELK_TRY(check_input_file(path));
    const uint32_t w = clamp_thumbnail_width(width);
    VELK_TRY_ASSIGN(urls, run_on_blocking_pool([path, w] { return pdf_thumbnails_task(path, w); }));
    return velk::Json(std::move(urls));
  });
  t.add("pdf_form_fields", CommandKind::Async, [](const CommandArgs& args, AppContext&) -> Result<velk::Json> {
    VELK_TRY_ASSIGN(path, args.path("path"));
    VELK_TRY(check_input_file(path));
    VELK_TRY_ASSIGN(fields, run_on_blocking_pool([path] { return read_form_fields_task(path); }));
    auto out = velk::Json::array();
    for (const auto& f : fields) out.push_back(to_json(f));
    return out;
  });
  t.add("pdf_page_count", CommandKind::Async, [](const CommandArgs& args, AppContext&) -> Result<velk::Json> {
    VELK_TRY_ASSIGN(path, args.path("path"));
    VELK_TRY(check_input_file(path));
    // Counted as the operations count, in a helper that holds the thread
    // only while it waits.
    VELK_TRY_ASSIGN(count, Executor::instance().run_blocking([path] { return pdf_page_count_task(path); }).get());
    return velk::Json(count);
  });
}

}  // namespace velk
