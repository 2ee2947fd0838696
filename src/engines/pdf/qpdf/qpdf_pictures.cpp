/*
 * Rewrites the pictures of a PDF through libqpdf in three steps: re-encoding plain 8-bit grey or
 * RGB pictures as JPEG, scanning which pictures carry masks or changed decoding, and putting in
 * pictures shrunk elsewhere. Each step has a library function over a QPDF document, a helper-side
 * body that reads its arguments (and any list or keep file) and calls it, and a parent-side task
 * that writes those files and runs the helper through run_qpdf_helper. Across processes a picture
 * is known by its width, height and an FNV-1a digest of its stored, still-encoded stream bytes, so
 * the scan, the keep set and the replacement list all match by the same key.
 */
#include "engines/pdf/qpdf/qpdf_pictures.h"

#include <qpdf/Buffer.hh>
#include <qpdf/Pl_Buffer.hh>
#include <qpdf/Pl_DCT.hh>
#include <qpdf/Pl_Flate.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <cstring>
#include <exception>
#include <fmt/format.h>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>

#include "core/file_utils.h"
#include "core/work_dir.h"
#include "engines/pdf/helper/pdfium_helper_tasks.h"
#include "engines/pdf/qpdf/qpdf_library.h"

namespace velk {
namespace fs = std::filesystem;

namespace {

// Pictures smaller than this are left alone: JPEG headers would eat the gain.
constexpr long long kMinSide = 128;
constexpr long long kMinArea = 16384;

// Hands the quality to libjpeg when Pl_DCT sets up compression; TRUE asks jpeg_set_quality to keep
// the quantization tables within baseline limits.
class Quality : public Pl_DCT::CompressConfig {
 public:
  explicit Quality(int q) : q_(q) {}
  void apply(jpeg_compress_struct* cinfo) override { jpeg_set_quality(cinfo, q_, TRUE); }

 private:
  int q_;
};

// A stream's decoded bytes, up to the size its picture declares: a stream
// that decodes to more is no picture we rewrite, and its excess is never held.
class DeclaredSize : public Pipeline {
 public:
  // The reserved capacity is the limit write enforces; capacity may come out larger than asked,
  // which is why recompress still checks the exact size afterwards.
  explicit DeclaredSize(size_t size) : Pipeline("declared size", nullptr) { bytes_.reserve(size); }
  void write(unsigned char const* data, size_t len) override {
    // Written as a subtraction so size plus len cannot overflow: with capacity 300 and 290 held, a
    // write of 20 is refused since 20 > 10.
    if (len > bytes_.capacity() - bytes_.size()) throw std::length_error("more data than the picture declares");
    bytes_.insert(bytes_.end(), data, data + len);
  }
  // Nothing follows this pipeline (its next is null), so there is nothing to pass the finish on
  // to.
  void finish() override {}
  const std::vector<unsigned char>& bytes() const { return bytes_; }

 private:
  std::vector<unsigned char> bytes_;
};

// Re-encodes one picture; false when it is not a plain 8-bit grey or RGB
// picture, is too large to hold (`budget`), cannot be decoded, or would not
// get smaller.
bool recompress(QPDFObjectHandle image, Quality& quality, uint64_t budget) {
  QPDFObjectHandle dict = image.getDict();
  auto w_obj = dict.getKey("/Width");
  auto h_obj = dict.getKey("/Height");
  auto bpc = dict.getKey("/BitsPerComponent");
  auto cs = dict.getKey("/ColorSpace");
  // Only pictures with integer sizes and 8 bits per component are re-encoded, since the JPEG
  // encoder here is fed 8-bit samples.
  if (!w_obj.isInteger() || !h_obj.isInteger() || !bpc.isInteger() || bpc.getIntValue() != 8) return false;
  if (dict.getKey("/ImageMask").isBool() && dict.getKey("/ImageMask").getBoolValue()) return false;
  if (dict.hasKey("/Decode")) return false;
  const long long w = w_obj.getIntValue();
  const long long h = h_obj.getIntValue();
  // 65500 is libjpeg's largest side; smaller pictures are skipped as kMinSide says.
  if (w < kMinSide || h < kMinSide || w * h < kMinArea || w > 65500 || h > 65500) return false;
  // Grey and RGB pictures, named or through an ICC profile of 1 or 3 components.
  int components = 0;
  if (cs.isName()) {
    // Any other named colour space leaves components at 0 and the picture alone.
    components = cs.getName() == "/DeviceRGB" ? 3 : cs.getName() == "/DeviceGray" ? 1 : 0;
  } else if (cs.isArray() && cs.getArrayNItems() == 2 && cs.getArrayItem(0).isNameAndEquals("/ICCBased") &&
             cs.getArrayItem(1).isStream()) {
    auto n = cs.getArrayItem(1).getDict().getKey("/N");
    components = n.isInteger() && (n.getIntValue() == 1 || n.getIntValue() == 3) ? static_cast<int>(n.getIntValue()) : 0;
  }
  if (components == 0) return false;
  // For example 1000 by 800 RGB is 2,400,000 bytes, so the budget must be at least 4,800,000 for
  // the picture to be tried.
  const uint64_t size = uint64_t(w) * uint64_t(h) * uint64_t(components);
  // The pixels and the JPEG encoder's copy of them, known before decoding.
  if (size > budget / 2) return false;
  const J_COLOR_SPACE space = components == 3 ? JCS_RGB : JCS_GRAYSCALE;
  // Held in an optional so the decoded pixels can be freed as soon as the encoder has its copy,
  // halving the peak.
  std::optional<DeclaredSize> pixels(std::in_place, size_t(size));
  try {
    // Decodes through every filter with warnings suppressed; false means libqpdf could not decode
    // it, and the overflow thrown by DeclaredSize lands in the catch.
    if (!image.pipeStreamData(&*pixels, 0, qpdf_dl_all, true)) return false;
  } catch (const std::exception&) {
    return false;
  }
  // Data that decoded to fewer bytes than width times height times components is not rewritten.
  if (pixels->bytes().size() != size) return false;
  Pl_Buffer out("jpeg");
  Pl_DCT dct("jpeg", &out, static_cast<JDIMENSION>(w), static_cast<JDIMENSION>(h), components, space, &quality);
  dct.write(pixels->bytes().data(), pixels->bytes().size());
  pixels.reset();  // the encoder holds its own copy
  dct.finish();
  std::shared_ptr<Buffer> jpeg(out.getBuffer());
  // The JPEG must be strictly smaller than the stored, still-compressed bytes; at equal size the
  // original stays.
  if (jpeg->getSize() >= image.getRawStreamData()->getSize()) return false;
  // Only the data, filter and decode parameters change; the other dictionary keys, such as
  // /ColorSpace, still describe the JPEG's samples.
  image.replaceStreamData(jpeg, QPDFObjectHandle::newName("/DCTDecode"), QPDFObjectHandle::newNull());
  return true;
}

uint64_t bytes_digest(std::string_view bytes) { return picture_digest(bytes); }

std::string_view buffer_view(const std::shared_ptr<Buffer>& b) {
  return {reinterpret_cast<const char*>(b->getBuffer()), b->getSize()};
}

// A picture counts as masked when it is a stencil mask, has a soft or explicit mask, or uses JPEG
// 2000 alpha.
bool is_masked(QPDFObjectHandle dict) {
  auto image_mask = dict.getKey("/ImageMask");
  if (image_mask.isBool() && image_mask.getBoolValue()) return true;
  if (dict.hasKey("/SMask") || dict.hasKey("/Mask")) return true;
  // JPEG 2000 alpha: 1 or 2 use it, 0 (the default) ignores it.
  auto in_data = dict.getKey("/SMaskInData");
  // A /SMaskInData that is neither an integer nor absent counts as masked.
  return in_data.isInteger() ? in_data.getIntValue() != 0 : !in_data.isNull();
}

}  // namespace

// Equal stored bytes always give equal digests; different bytes may share one, so matching also
// compares width and height.
uint64_t picture_digest(std::string_view bytes) {
  uint64_t h = 14695981039346656037ull;  // FNV-1a
  for (unsigned char c : bytes) h = (h ^ c) * 1099511628211ull;
  return h;
}

// False whenever the scan gave up (all) or this picture's decoding is changed by /Decode or
// /DecodeParms.
bool MaskedPictures::plain_jpeg(long long width, long long height, std::string_view stored_bytes) const {
  return !all && decode_changed.count({width, height, bytes_digest(stored_bytes)}) == 0;
}

// One entry per line, "all" first when set; a masked picture of 640 by 480 becomes "m 640 480 "
// and its digest.
std::string MaskedPictures::to_text() const {
  std::string out = all ? "all\n" : "";
  for (const auto& [w, h, d] : stored) out += fmt::format("m {} {} {}\n", w, h, d);
  for (const auto& [w, h] : sizes) out += fmt::format("s {} {}\n", w, h);
  for (const auto& [w, h, d] : decode_changed) out += fmt::format("d {} {} {}\n", w, h, d);
  return out;
}

MaskedPictures MaskedPictures::from_text(std::string_view text) {
  MaskedPictures m;
  std::istringstream in{std::string(text)};
  std::string kind;
  // Each entry is a kind token followed by its numbers; an unknown kind or missing numbers stop
  // the reading.
  while (in >> kind) {
    long long w = 0, h = 0;
    uint64_t d = 0;
    if (kind == "all") {
      m.all = true;
    } else if (kind == "s" && in >> w >> h) {
      m.sizes.insert({w, h});
    } else if ((kind == "m" || kind == "d") && in >> w >> h >> d) {
      (kind == "m" ? m.stored : m.decode_changed).insert({w, h, d});
    } else {
      m.all = true;  // unreadable: the careful answer
      break;
    }
  }
  return m;
}

// A size-only entry covers every picture of that size, whatever its bytes.
bool MaskedPictures::contains(long long width, long long height, std::string_view stored_bytes) const {
  return all || sizes.count({width, height}) > 0 || stored.count({width, height, bytes_digest(stored_bytes)}) > 0;
}

// Walks every stream object of the document, not only those a page names, so pictures in forms or
// annotations count too.
MaskedPictures qpdf_masked_pictures(const fs::path& input) {
  MaskedPictures found;
  try {
    QPDF pdf;
    qpdf_open_quietly(pdf, input);
    for (auto& obj : pdf.getAllObjects()) {
      if (!obj.isStream()) continue;
      QPDFObjectHandle dict = obj.getDict();
      if (!dict.getKey("/Subtype").isNameAndEquals("/Image")) continue;
      auto w = dict.getKey("/Width"), h = dict.getKey("/Height");
      if (!w.isInteger() || !h.isInteger()) continue;  // no size: PDFium cannot draw it either
      if (!is_masked(dict)) {
        // Unmasked pictures whose decoding is changed are noted by digest; if their data cannot be
        // read they are simply left out.
        if (dict.hasKey("/Decode") || dict.hasKey("/DecodeParms")) {
          try {
            found.decode_changed.insert(
                {w.getIntValue(), h.getIntValue(), bytes_digest(buffer_view(obj.getRawStreamData()))});
          } catch (const std::exception&) {
          }
        }
        continue;
      }
      try {
        // When the stored data cannot be read, the masked picture falls back to a size-only entry,
        // so any picture of that size counts as masked.
        auto raw = obj.getRawStreamData();
        found.stored.insert({w.getIntValue(), h.getIntValue(),
                             bytes_digest({reinterpret_cast<const char*>(raw->getBuffer()), raw->getSize()})});
      } catch (const std::exception&) {
        found.sizes.insert({w.getIntValue(), h.getIntValue()});
      }
    }
  } catch (const std::exception&) {
    // A file that cannot be opened or walked gives "all", so every picture counts as masked.
    found.all = true;
  }
  return found;
}

Status qpdf_recompress_images(const fs::path& input, int quality_value, const fs::path& output,
                              const std::set<uint64_t>& keep, uint64_t picture_budget) {
  return qpdf_guarded([&] {
    QPDF pdf;
    qpdf_open_quietly(pdf, input);
    Quality quality(quality_value);
    // A picture shared by several pages or names is rewritten once.
    std::set<QPDFObjGen> seen;
    for (auto& page : QPDFPageDocumentHelper(pdf).getAllPages()) {
      for (auto& [name, image] : page.getImages()) {
        if (!seen.insert(image.getObjGen()).second) continue;
        if (!keep.empty()) {
          try {
            // A picture whose stored digest is in `keep` is left as it is; when its data cannot be
            // read it is tried anyway, and recompress then declines it on its own.
            if (keep.count(bytes_digest(buffer_view(image.getRawStreamData())))) continue;
          } catch (const std::exception&) {
          }
        }
        // Whether this picture changed does not matter; each one is independent of the others.
        recompress(image, quality, picture_budget);
      }
    }
    QPDFWriter writer(pdf, output.c_str());
    writer.write();
  });
}

namespace {

std::shared_ptr<Buffer> read_whole(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Reading to the end sets eof and fail together, so only a failure without eof is an error.
  if (!in.good() && !in.eof()) throw std::runtime_error("cannot read a shrunk picture");
  auto b = std::make_shared<Buffer>(bytes.size());
  std::memcpy(b->getBuffer(), bytes.data(), bytes.size());
  return b;
}

// Compresses with Flate into a fresh buffer for use as stream data.
std::shared_ptr<Buffer> deflate(const uint8_t* data, size_t size) {
  Pl_Buffer out("flate");
  Pl_Flate flate("flate", &out, Pl_Flate::a_deflate);
  flate.write(data, size);
  flate.finish();
  return std::shared_ptr<Buffer>(out.getBuffer());
}

// Puts a replacement's picture into `image`'s stream and dictionary.
void put_picture(QPDF& pdf, QPDFObjectHandle image, const PictureReplacement& r) {
  QPDFObjectHandle dict = image.getDict();
  // These keys described the old samples and would misdraw the new 8-bit RGB data.
  for (const char* key : {"/Decode", "/DecodeParms", "/SMask", "/Mask", "/SMaskInData", "/Alternates"})
    dict.removeKey(key);
  dict.replaceKey("/Width", QPDFObjectHandle::newInteger(r.new_width));
  dict.replaceKey("/Height", QPDFObjectHandle::newInteger(r.new_height));
  dict.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(8));
  dict.replaceKey("/ColorSpace", QPDFObjectHandle::newName("/DeviceRGB"));
  auto bytes = read_whole(r.file);
  // JPEG bytes are stored as they are, their size taken from new_width and new_height.
  if (r.jpeg) {
    image.replaceStreamData(bytes, QPDFObjectHandle::newName("/DCTDecode"), QPDFObjectHandle::newNull());
    return;
  }
  // The file must hold exactly the samples declared: 200 by 100 with 4 channels is 80,000 bytes.
  const size_t pixels = size_t(r.new_width) * r.new_height;
  if (bytes->getSize() != pixels * r.channels) throw std::runtime_error("a shrunk picture has the wrong size");
  std::vector<uint8_t> rgb(pixels * 3), alpha;
  const uint8_t* s = bytes->getBuffer();
  if (r.channels == 4) alpha.resize(pixels);
  // Samples are interleaved; the first three of each pixel are taken as RGB and, with 4 channels,
  // the fourth goes into the alpha plane.
  for (size_t i = 0; i < pixels; ++i, s += r.channels) {
    rgb[i * 3] = s[0], rgb[i * 3 + 1] = s[1], rgb[i * 3 + 2] = s[2];
    if (r.channels == 4) alpha[i] = s[3];
  }
  image.replaceStreamData(deflate(rgb.data(), rgb.size()), QPDFObjectHandle::newName("/FlateDecode"),
                          QPDFObjectHandle::newNull());
  if (r.channels == 4) {
    // The alpha plane becomes a new soft-mask picture of the same size in DeviceGray.
    auto mask = QPDFObjectHandle::newStream(&pdf);
    mask.replaceStreamData(deflate(alpha.data(), alpha.size()), QPDFObjectHandle::newName("/FlateDecode"),
                           QPDFObjectHandle::newNull());
    QPDFObjectHandle md = mask.getDict();
    md.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
    md.replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
    md.replaceKey("/Width", QPDFObjectHandle::newInteger(r.new_width));
    md.replaceKey("/Height", QPDFObjectHandle::newInteger(r.new_height));
    md.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(8));
    md.replaceKey("/ColorSpace", QPDFObjectHandle::newName("/DeviceGray"));
    dict.replaceKey("/SMask", mask);
  }
}

}  // namespace

Result<std::set<uint64_t>> qpdf_replace_pictures(const fs::path& input,
                                                 const std::vector<PictureReplacement>& replacements,
                                                 const fs::path& output) {
  std::set<uint64_t> kept;
  // Per page, the replacements by stored picture.
  std::map<int, std::vector<const PictureReplacement*>> by_page;
  // Pointers into `replacements`, which outlives the guarded body.
  for (const auto& r : replacements) by_page[r.page].push_back(&r);
  auto status = qpdf_guarded([&] {
    QPDF pdf;
    qpdf_open_quietly(pdf, input);
    // A picture drawn more than once (or on several pages) takes the largest
    // of its replacements, so every use keeps the resolution it needs.
    std::map<QPDFObjGen, std::pair<QPDFObjectHandle, const PictureReplacement*>> chosen;
    int index = 0;
    for (auto& page : QPDFPageDocumentHelper(pdf).getAllPages()) {
      // Pages count from 0, and the index moves on for pages with no replacements too.
      auto found = by_page.find(index++);
      if (found == by_page.end()) continue;
      for (auto& [name, image] : page.getImages()) {
        QPDFObjectHandle dict = image.getDict();
        auto w = dict.getKey("/Width"), h = dict.getKey("/Height");
        if (!w.isInteger() || !h.isInteger()) continue;
        uint64_t digest = 0;
        try {
          digest = bytes_digest(buffer_view(image.getRawStreamData()));
        } catch (const std::exception&) {
          continue;
        }
        for (const auto* r : found->second) {
          // A replacement applies only to the picture whose digest and original size it was made
          // from.
          if (r->digest != digest || r->width != w.getIntValue() || r->height != h.getIntValue()) continue;
          auto& slot = chosen[image.getObjGen()];
          // Of 300 and 600 pixel wide replacements for one picture, the 600 one is kept.
          if (!slot.second || r->new_width > slot.second->new_width) slot = {image, r};
        }
      }
    }
    for (auto& [og, pick] : chosen) {
      put_picture(pdf, pick.first, *pick.second);
      // For JPEGs put in, the digest of their new stored bytes is returned, the same key a later
      // recompression's keep set uses.
      if (pick.second->jpeg) kept.insert(bytes_digest(buffer_view(pick.first.getRawStreamData())));
    }
    QPDFWriter writer(pdf, output.c_str());
    writer.write();
  });
  if (!status) return status.error();
  return kept;
}


// Only the file's name is written; from_text rebuilds the path under the folder the list lies in.
std::string PictureReplacement::to_text() const {
  return fmt::format("{} {} {} {} {} {} {} {}", digest, width, height, new_width, new_height, channels, jpeg ? 1 : 0,
                     file.filename().string());
}

std::optional<PictureReplacement> PictureReplacement::from_text(int page, std::string_view text,
                                                                const fs::path& folder) {
  std::istringstream in{std::string(text)};
  PictureReplacement r;
  int jpeg = 0;
  std::string name;
  // The eight fields in to_text's order; any missing or unreadable field makes the whole line
  // unreadable.
  if (!(in >> r.digest >> r.width >> r.height >> r.new_width >> r.new_height >> r.channels >> jpeg >> name))
    return std::nullopt;
  r.page = page;
  r.jpeg = jpeg != 0;
  r.file = folder / name;
  return r;
}

// The helper's side of each step.

Status qpdf_recompress_body(const HelperArgs& args, FrameWriter&) {
  VELK_TRY_ASSIGN(input, args.path("input"));
  VELK_TRY_ASSIGN(quality, args.u32("quality"));
  VELK_TRY_ASSIGN(output, args.path("output"));
  std::set<uint64_t> keep;
  // The keep file is optional; its digests are read one per whitespace-separated number until the
  // first that does not parse.
  if (auto keep_file = args.path("keep")) {
    VELK_TRY_ASSIGN(text, read_whole_file(*keep_file));
    std::istringstream in(text);
    for (uint64_t d = 0; in >> d;) keep.insert(d);
  }
  return qpdf_recompress_images(input, int(quality), output, keep, args.picture_budget());
}

Status qpdf_masked_pictures_body(const HelperArgs& args, FrameWriter&) {
  VELK_TRY_ASSIGN(input, args.path("input"));
  VELK_TRY_ASSIGN(scan, args.path("scan"));
  return write_whole_file(scan, qpdf_masked_pictures(input).to_text());
}

Status qpdf_replace_pictures_body(const HelperArgs& args, FrameWriter& out) {
  VELK_TRY_ASSIGN(input, args.path("input"));
  VELK_TRY_ASSIGN(list, args.path("list"));
  VELK_TRY_ASSIGN(output, args.path("output"));
  VELK_TRY_ASSIGN(text, read_whole_file(list));
  std::vector<PictureReplacement> replacements;
  std::istringstream lines(text);
  // The leading number of each line is the page; everything after the first space is the
  // replacement.
  for (std::string line; std::getline(lines, line);) {
    // "<page> <replacement>"
    const auto space = line.find(' ');
    auto r = space == std::string::npos
                 ? std::nullopt
                 : PictureReplacement::from_text(std::atoi(line.c_str()), std::string_view(line).substr(space + 1),
                                                 list.parent_path());
    // One unreadable line refuses the whole list rather than replacing only part of it.
    if (!r) return damaged_answer_error();
    replacements.push_back(std::move(*r));
  }
  VELK_TRY_ASSIGN(kept, qpdf_replace_pictures(input, replacements, output));
  // The kept digests go back to the parent as a JSON array of numbers.
  out.answer(velk::Json(kept).dump());
  return {};
}

// The parent's side.

Status recompress_images_task(const fs::path& input, int quality, const fs::path& output,
                              const std::set<uint64_t>& keep, const std::function<bool()>& cancelled) {
  WorkerTask task{"qpdf_recompress",
                  {{"input", input.string()}, {"quality", std::to_string(quality)}, {"output", output.string()}}};
  // A document may hold more pictures than a command line has room for.
  std::optional<WorkDir> work;
  if (!keep.empty()) {
    VELK_TRY_ASSIGN(made, make_work_dir());
    work.emplace(std::move(made));
    std::string text;
    for (uint64_t d : keep) text += std::to_string(d) + "\n";
    // The keep file lives in a work directory held by `work` until the helper has finished.
    VELK_TRY(write_whole_file(*work / "keep.txt", text));
    task.args.push_back({"keep", (*work / "keep.txt").string()});
  }
  VELK_TRY(run_qpdf_helper(std::move(task), cancelled));
  return {};
}

Status masked_pictures_task(const fs::path& input, const fs::path& scan, const std::function<bool()>& cancelled) {
  // The helper writes its scan to `scan`; the parent reads it back with MaskedPictures::from_text.
  VELK_TRY(run_qpdf_helper({"qpdf_masked_pictures", {{"input", input.string()}, {"scan", scan.string()}}}, cancelled));
  return {};
}

Result<std::set<uint64_t>> replace_pictures_task(const fs::path& input,
                                                 const std::vector<PictureReplacement>& replacements,
                                                 const fs::path& folder, const fs::path& output,
                                                 const std::function<bool()>& cancelled) {
  std::string text;
  // Each line is "<page> <replacement>", the form qpdf_replace_pictures_body splits on its first
  // space.
  for (const auto& r : replacements) text += fmt::format("{} {}\n", r.page, r.to_text());
  const fs::path list = folder / "replacements.txt";
  VELK_TRY(write_whole_file(list, text));
  WorkerTask task{"qpdf_replace_pictures",
                  {{"input", input.string()}, {"list", list.string()}, {"output", output.string()}}};
  task.reads.push_back(folder);  // the pictures the list names
  VELK_TRY_ASSIGN(answer, run_qpdf_helper(std::move(task), cancelled));
  // Anything but an array of unsigned numbers is taken as a damaged answer.
  if (!answer.is_array()) return damaged_answer_error();
  std::set<uint64_t> kept;
  for (const auto& d : answer) {
    if (!d.is_number_unsigned()) return damaged_answer_error();
    kept.insert(d.get<uint64_t>());
  }
  return kept;
}

}  // namespace velk
