/*
 * Encrypts a PDF under one password through libqpdf, in this process or in a helper. encrypt_task
 * writes the password to a file in a fresh work folder and runs the "qpdf_encrypt" helper; the
 * helper's qpdf_encrypt_body reads the three paths and the password file back and calls
 * qpdf_encrypt_file.
 */
#include "engines/pdf/qpdf/qpdf_encryption.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

#include "core/file_utils.h"
#include "core/work_dir.h"
#include "engines/pdf/helper/pdfium_helper_tasks.h"
#include "engines/pdf/qpdf/qpdf_library.h"

namespace velk {
namespace fs = std::filesystem;

Status qpdf_encrypt_file(const fs::path& input, const std::string& password, const fs::path& output) {
  return qpdf_guarded([&] {
    QPDF pdf;
    qpdf_open_quietly(pdf, input);
    QPDFWriter writer(pdf, output.c_str());
    // Every permission is granted, printing at full quality, and the metadata is encrypted too.
    writer.setR6EncryptionParameters(password.c_str(), password.c_str(), true, true, true, true, true, true,
                                     qpdf_r3p_full, true);
    writer.write();
  });
}

Status qpdf_encrypt_body(const HelperArgs& args, FrameWriter&) {
  VELK_TRY_ASSIGN(input, args.path("input"));
  VELK_TRY_ASSIGN(secret, args.path("password"));
  VELK_TRY_ASSIGN(output, args.path("output"));
  VELK_TRY_ASSIGN(password, read_whole_file(secret));
  return qpdf_encrypt_file(input, password, output);
}

Status encrypt_task(const fs::path& input, const std::string& password, const fs::path& output,
                    const std::function<bool()>& cancelled) {
  VELK_TRY_ASSIGN(work, make_work_dir());
  const fs::path secret = work / "password";
  VELK_TRY(write_whole_file(secret, password, 0600));
  // The argument keys must match the names qpdf_encrypt_body reads with args.path.
  VELK_TRY(run_qpdf_helper(
      {"qpdf_encrypt", {{"input", input.string()}, {"password", secret.string()}, {"output", output.string()}}},
      cancelled));
  return {};
}

}  // namespace velk
