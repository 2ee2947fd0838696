#pragma once
// The bodies that run inside the helper process, one per task name.
// Each sends its pages, items and answer through `out`; the parent side of
// each task lives beside its body (page_thumbnails.cpp, page_render.cpp...).
#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.h"
#include "engines/pdf/pdfium_frames.h"
#include "engines/pdf/pdfium_shards.h"

namespace velk {

// The key=value words of a helper's command line.
class HelperArgs {
 public:
  // Words without "=" are refused.
  static Result<HelperArgs> parse(int argc, char** argv, int first);
  Result<std::string> text(const std::string& key) const;
  Result<std::filesystem::path> path(const std::string& key) const;
  Result<uint32_t> u32(const std::string& key) const;
  Result<float> f32(const std::string& key) const;
  // A list of paths given as "<key>=<count>" and "<key>0=...", "<key>1=...".
  Result<std::vector<std::filesystem::path>> paths(const std::string& key) const;
  Shard shard() const;

 private:
  std::map<std::string, std::string> values_;
};

// The words of a list of paths as HelperArgs::paths reads them.
std::vector<std::pair<std::string, std::string>> path_list_args(const std::string& key,
                                                                const std::vector<std::filesystem::path>& paths);

// Runs the named task; an unknown name is a Message.
Status run_helper_task(std::string_view name, const HelperArgs& args, FrameWriter& out);

// The bodies, each in the file of its operation.
Status thumbnails_body(const HelperArgs& args, FrameWriter& out);
Status form_fields_body(const HelperArgs& args, FrameWriter& out);
Status page_images_body(const HelperArgs& args, FrameWriter& out);
Status crop_body(const HelperArgs& args, FrameWriter& out);
Status page_texts_body(const HelperArgs& args, FrameWriter& out);
Status page_chars_body(const HelperArgs& args, FrameWriter& out);
Status has_text_body(const HelperArgs& args, FrameWriter& out);
Status downsample_scan_body(const HelperArgs& args, FrameWriter& out);
Status redact_body(const HelperArgs& args, FrameWriter& out);
Status stamp_body(const HelperArgs& args, FrameWriter& out);
Status fill_body(const HelperArgs& args, FrameWriter& out);
Status pdfa_pages_body(const HelperArgs& args, FrameWriter& out);
Status pdfa_join_body(const HelperArgs& args, FrameWriter& out);
Status qpdf_encrypt_body(const HelperArgs& args, FrameWriter& out);
Status qpdf_recompress_body(const HelperArgs& args, FrameWriter& out);
Status qpdf_masked_pictures_body(const HelperArgs& args, FrameWriter& out);
Status qpdf_replace_pictures_body(const HelperArgs& args, FrameWriter& out);
Status qpdf_split_body(const HelperArgs& args, FrameWriter& out);
Status qpdf_merge_outline_body(const HelperArgs& args, FrameWriter& out);

}  // namespace velk
