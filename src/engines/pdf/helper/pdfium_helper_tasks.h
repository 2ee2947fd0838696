#pragma once
// The bodies that run inside the helper process, one per task name.
// Each sends its pages, items and answer through `out`; the parent side of
// each task lives beside its body (page_thumbnails.cpp, page_render.cpp...).
#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.h"
#include "engines/pdf/helper/pdfium_frames.h"
#include "engines/pdf/helper/pdfium_shards.h"

namespace velk {

class HelperArgs;

// What a task does with a file or folder one of its arguments names.
enum class PathUse {
  Reads,   // an input: read only
  Writes,  // its output file or a work folder: written
};

struct HelperPathArg {
  std::string_view key;
  PathUse use;
  // A list (path_list_args): "<key>" holds the count, "<key>0", "<key>1",
  // ... the paths.
  bool list = false;
};

// The declaration `key` falls under in `paths`; null when none.
const HelperPathArg* declared_path(std::span<const HelperPathArg> paths, std::string_view key);

// One task the helper runs: its name, its body, and every argument that
// names a file or folder, with what the task does with it. The helper's
// confinement is derived from this declaration (helper_confinement), and a
// body reads a path only through a key declared here.
struct HelperTask {
  std::string_view name;
  Status (*body)(const HelperArgs&, FrameWriter&);
  std::span<const HelperPathArg> paths;
};

// Every task, in one table.
std::span<const HelperTask> helper_tasks();
// The task of that name; null when there is none.
const HelperTask* find_helper_task(std::string_view name);

// The key=value words of a helper's command line.
class HelperArgs {
 public:
  // Words without "=" are refused.
  static Result<HelperArgs> parse(int argc, char** argv, int first);
  Result<std::string> text(const std::string& key) const;
  // Only a key the task declares as a path (see HelperTask).
  Result<std::filesystem::path> path(const std::string& key) const;
  Result<uint32_t> u32(const std::string& key) const;
  Result<float> f32(const std::string& key) const;
  // A list of paths given as "<key>=<count>" and "<key>0=...", "<key>1=...".
  Result<std::vector<std::filesystem::path>> paths(const std::string& key) const;
  Shard shard() const;
  // The memory the helper's process group may hold: "memory", which the
  // parent sets to the limit it starts the helper under, else the engines'
  // limit.
  uint64_t memory_limit() const;
  // What a task may hold of decoded pictures at once: half the limit, the
  // rest being the engine's own and the document's.
  uint64_t picture_budget() const;
  // "the file needs more memory than 1.5 GB allows", for the limit above.
  AppError memory_error() const;

 private:
  friend Status run_helper_task(std::string_view name, HelperArgs args, FrameWriter& out);
  std::map<std::string, std::string> values_;
  const HelperTask* task_ = nullptr;
};

// The words of a list of paths as HelperArgs::paths reads them.
std::vector<std::pair<std::string, std::string>> path_list_args(const std::string& key,
                                                                const std::vector<std::filesystem::path>& paths);

// Runs the named task; an unknown name is a Message.
Status run_helper_task(std::string_view name, HelperArgs args, FrameWriter& out);

// The bodies, each in the file of its operation.
Status thumbnails_body(const HelperArgs& args, FrameWriter& out);
Status form_fields_body(const HelperArgs& args, FrameWriter& out);
Status page_images_body(const HelperArgs& args, FrameWriter& out);
Status crop_body(const HelperArgs& args, FrameWriter& out);
Status page_texts_body(const HelperArgs& args, FrameWriter& out);
Status page_tables_body(const HelperArgs& args, FrameWriter& out);
Status page_chars_body(const HelperArgs& args, FrameWriter& out);
Status has_text_body(const HelperArgs& args, FrameWriter& out);
Status text_and_sizes_body(const HelperArgs& args, FrameWriter& out);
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
Status qpdf_merge_body(const HelperArgs& args, FrameWriter& out);
Status qpdf_pages_body(const HelperArgs& args, FrameWriter& out);
Status qpdf_page_count_body(const HelperArgs& args, FrameWriter& out);
Status ocr_text_layer_body(const HelperArgs& args, FrameWriter& out);

}  // namespace velk
