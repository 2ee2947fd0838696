#pragma once
// libqpdf runs only inside the helper process ("velk-pdfium"), like PDFium:
// a file that makes it loop is stopped by the helper's time limit or a
// cancel, and nothing of it holds a thread of the program. What the
// encryption, picture and form-button steps share.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "core/json.h"
#include "core/result.h"
#include "engines/pdf/helper/pdfium_worker.h"

class QPDF;

namespace velk {

class QpdfInputFile;

// Runs `body`; libqpdf's exceptions become errors mapped like run_qpdf's,
// the file named by its name.
Status qpdf_guarded(const std::function<void()>& body);

// Opens `input` with libqpdf's warnings kept quiet (they are kept for
// qpdf_check_read). Unless `keep_open`, the file is open only while libqpdf
// reads from it (for documents by the thousand).
std::shared_ptr<QpdfInputFile> qpdf_open_quietly(QPDF& pdf, const std::filesystem::path& input,
                                                 bool keep_open = true);

// Throws when libqpdf, while writing `written`, found the stream data of a
// source ending before its length: what it wrote in its place is not the
// file's. Data libqpdf recovers (a wrong length, a filter it cannot undo,
// copied as stored) passes.
void qpdf_check_stream_data(QPDF& written);

// After the work on a file opened with qpdf_open_quietly: an error naming it
// when its size or modification time differ from when it was opened.
Status qpdf_check_unchanged(const QpdfInputFile& file);

// Runs a libqpdf task in a helper, within a time limit that grows with the
// size of the files it reads, killed as soon as `cancelled` answers true;
// the helper's answer.
Result<velk::Json> run_qpdf_helper(WorkerTask task, const std::function<bool()>& cancelled);
// The same with the helper's count, list and items passed through `cb`.
Result<velk::Json> run_qpdf_helper(WorkerTask task, const WorkerCallbacks& cb);

// The time a libqpdf task may take over files of `bytes` in all.
std::chrono::milliseconds qpdf_time_limit(uintmax_t bytes);

// The time a libqpdf task over what engines made of `given`, the person's
// file, may take: as over the most an engine's output of it may hold, never
// more for what an engine wrote.
std::chrono::milliseconds qpdf_time_limit_from(const std::filesystem::path& given);

}  // namespace velk
