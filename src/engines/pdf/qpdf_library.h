#pragma once
// libqpdf runs only inside the helper process ("velk-pdfium"), like PDFium:
// a file that makes it loop is stopped by the helper's time limit or a
// cancel, and nothing of it holds a thread of the program. What the
// encryption, picture and form-button steps share.
#include <filesystem>
#include <functional>

#include "core/json.h"
#include "core/result.h"
#include "engines/pdf/pdfium_worker.h"

class QPDF;

namespace velk {

// Runs `body`; libqpdf's exceptions become errors mapped like run_qpdf's.
Status qpdf_guarded(const std::function<void()>& body);

// Opens `input` with libqpdf's warnings kept quiet. Unless `keep_open`, the
// file is open only while libqpdf reads from it (for documents by the
// thousand).
void qpdf_open_quietly(QPDF& pdf, const std::filesystem::path& input, bool keep_open = true);

// Runs a libqpdf task in a helper within the qpdf program's time limit,
// killed as soon as `cancelled` answers true; the helper's answer.
Result<velk::Json> run_qpdf_helper(WorkerTask task, const std::function<bool()>& cancelled);
// The same with the helper's count, list and items passed through `cb`.
Result<velk::Json> run_qpdf_helper(WorkerTask task, const WorkerCallbacks& cb);

}  // namespace velk
