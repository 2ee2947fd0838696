#include "engines/pdf/qpdf_library.h"

#include <qpdf/Buffer.hh>
#include <qpdf/Pl_Buffer.hh>
#include <qpdf/Pl_DCT.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <exception>
#include <set>

#include "engines/pdf/qpdf_runner.h"

namespace velk {
namespace fs = std::filesystem;

namespace {

// Pictures smaller than this are left alone: JPEG headers would eat the gain.
constexpr long long kMinSide = 128;
constexpr long long kMinArea = 16384;

template <class F>
Status guarded(F&& body) {
  try {
    body();
    return {};
  } catch (const std::exception& e) {
    return map_qpdf_error(AppError::message(std::string("qpdf failed: ") + e.what()));
  }
}

void open_quietly(QPDF& pdf, const fs::path& input) {
  pdf.setSuppressWarnings(true);
  pdf.processFile(input.c_str());
}

class Quality : public Pl_DCT::CompressConfig {
 public:
  explicit Quality(int q) : q_(q) {}
  void apply(jpeg_compress_struct* cinfo) override { jpeg_set_quality(cinfo, q_, TRUE); }

 private:
  int q_;
};

// Re-encodes one picture; false when it is not a plain 8-bit grey or RGB
// picture, cannot be decoded, or would not get smaller.
bool recompress(QPDFObjectHandle image, Quality& quality) {
  QPDFObjectHandle dict = image.getDict();
  auto w_obj = dict.getKey("/Width");
  auto h_obj = dict.getKey("/Height");
  auto bpc = dict.getKey("/BitsPerComponent");
  auto cs = dict.getKey("/ColorSpace");
  if (!w_obj.isInteger() || !h_obj.isInteger() || !bpc.isInteger() || bpc.getIntValue() != 8) return false;
  if (dict.getKey("/ImageMask").isBool() && dict.getKey("/ImageMask").getBoolValue()) return false;
  if (dict.hasKey("/Decode")) return false;
  const long long w = w_obj.getIntValue();
  const long long h = h_obj.getIntValue();
  if (w < kMinSide || h < kMinSide || w * h < kMinArea || w > 65500 || h > 65500) return false;
  // Grey and RGB pictures, named or through an ICC profile of 1 or 3 components.
  int components = 0;
  if (cs.isName()) {
    components = cs.getName() == "/DeviceRGB" ? 3 : cs.getName() == "/DeviceGray" ? 1 : 0;
  } else if (cs.isArray() && cs.getArrayNItems() == 2 && cs.getArrayItem(0).isNameAndEquals("/ICCBased") &&
             cs.getArrayItem(1).isStream()) {
    auto n = cs.getArrayItem(1).getDict().getKey("/N");
    components = n.isInteger() && (n.getIntValue() == 1 || n.getIntValue() == 3) ? static_cast<int>(n.getIntValue()) : 0;
  }
  if (components == 0) return false;
  const J_COLOR_SPACE space = components == 3 ? JCS_RGB : JCS_GRAYSCALE;
  std::shared_ptr<Buffer> pixels;
  try {
    pixels = image.getStreamData(qpdf_dl_all);
  } catch (const std::exception&) {
    return false;
  }
  if (!pixels || pixels->getSize() != static_cast<size_t>(w * h * components)) return false;
  Pl_Buffer out("jpeg");
  Pl_DCT dct("jpeg", &out, static_cast<JDIMENSION>(w), static_cast<JDIMENSION>(h), components, space, &quality);
  dct.write(pixels->getBuffer(), pixels->getSize());
  dct.finish();
  std::shared_ptr<Buffer> jpeg(out.getBuffer());
  if (jpeg->getSize() >= image.getRawStreamData()->getSize()) return false;
  image.replaceStreamData(jpeg, QPDFObjectHandle::newName("/DCTDecode"), QPDFObjectHandle::newNull());
  return true;
}

uint64_t bytes_digest(std::string_view bytes) {
  uint64_t h = 14695981039346656037ull;  // FNV-1a
  for (unsigned char c : bytes) h = (h ^ c) * 1099511628211ull;
  return h;
}

bool is_masked(QPDFObjectHandle dict) {
  auto image_mask = dict.getKey("/ImageMask");
  if (image_mask.isBool() && image_mask.getBoolValue()) return true;
  if (dict.hasKey("/SMask") || dict.hasKey("/Mask")) return true;
  // JPEG 2000 alpha: 1 or 2 use it, 0 (the default) ignores it.
  auto in_data = dict.getKey("/SMaskInData");
  return in_data.isInteger() ? in_data.getIntValue() != 0 : !in_data.isNull();
}

}  // namespace

bool MaskedPictures::contains(long long width, long long height, std::string_view stored_bytes) const {
  return all || sizes.count({width, height}) > 0 || stored.count({width, height, bytes_digest(stored_bytes)}) > 0;
}

MaskedPictures qpdf_masked_pictures(const fs::path& input) {
  MaskedPictures found;
  try {
    QPDF pdf;
    open_quietly(pdf, input);
    for (auto& obj : pdf.getAllObjects()) {
      if (!obj.isStream()) continue;
      QPDFObjectHandle dict = obj.getDict();
      if (!dict.getKey("/Subtype").isNameAndEquals("/Image") || !is_masked(dict)) continue;
      auto w = dict.getKey("/Width"), h = dict.getKey("/Height");
      if (!w.isInteger() || !h.isInteger()) continue;  // no size: PDFium cannot draw it either
      try {
        auto raw = obj.getRawStreamData();
        found.stored.insert({w.getIntValue(), h.getIntValue(),
                             bytes_digest({reinterpret_cast<const char*>(raw->getBuffer()), raw->getSize()})});
      } catch (const std::exception&) {
        found.sizes.insert({w.getIntValue(), h.getIntValue()});
      }
    }
  } catch (const std::exception&) {
    found.all = true;
  }
  return found;
}

Status qpdf_encrypt_file(const fs::path& input, const std::string& password, const fs::path& output) {
  return guarded([&] {
    QPDF pdf;
    open_quietly(pdf, input);
    QPDFWriter writer(pdf, output.c_str());
    writer.setR6EncryptionParameters(password.c_str(), password.c_str(), true, true, true, true, true, true,
                                     qpdf_r3p_full, true);
    writer.write();
  });
}

Status qpdf_recompress_images(const fs::path& input, int quality_value, const fs::path& output) {
  return guarded([&] {
    QPDF pdf;
    open_quietly(pdf, input);
    Quality quality(quality_value);
    std::set<QPDFObjGen> seen;
    for (auto& page : QPDFPageDocumentHelper(pdf).getAllPages()) {
      for (auto& [name, image] : page.getImages()) {
        if (!seen.insert(image.getObjGen()).second) continue;
        recompress(image, quality);
      }
    }
    QPDFWriter writer(pdf, output.c_str());
    writer.write();
  });
}

}  // namespace velk
