/*
 * Edits an ONNX model's protocol-buffer bytes directly: Reader walks the fields of one message,
 * put_varint and put_bytes write fields back, and every field left untouched is copied byte for
 * byte through Field::whole. fix_onnx_input reads the model to find the graph, walks the graph for
 * initializer and output names, copies the graph with the chosen input retyped, then copies the
 * model with the new graph in the old one's place.
 */
#include "engines/image/onnx_graph.h"

#include <set>

namespace velk {

namespace {

// Field numbers of the messages we walk.
constexpr uint32_t kModelGraph = 7;
constexpr uint32_t kGraphInitializer = 5, kGraphInput = 11, kGraphOutput = 12;
constexpr uint32_t kTensorName = 8;
constexpr uint32_t kValueInfoName = 1, kValueInfoType = 2;
// Protocol-buffer wire types; 3 and 4, the deprecated groups, are not accepted and make next()
// fail.
constexpr uint32_t kWireVarint = 0, kWire64 = 1, kWireBytes = 2, kWire32 = 5;

struct Field {
  uint32_t number = 0;
  uint32_t wire = 0;
  std::string_view bytes;  // the payload of a length-delimited field
  std::string_view whole;  // key and payload, as found
};

// A forward reader of one message's fields.
class Reader {
 public:
  explicit Reader(std::string_view data) : data_(data) {}
  bool done() const { return pos_ >= data_.size(); }
  bool failed() const { return failed_; }

  // On malformed input fail() sets the flag and jumps to the end, so done() turns true and each
  // caller's loop stops.
  std::optional<Field> next() {
    const size_t start = pos_;
    auto key = varint();
    // Field number 0 is not valid, and numbers above 2^29 - 1 do not fit the key.
    if (!key || *key >> 3 == 0 || *key >> 3 > 0x1fffffff) return fail();
    Field f;
    f.number = uint32_t(*key >> 3);
    f.wire = uint32_t(*key & 7);
    switch (f.wire) {
      case kWireVarint:
        if (!varint()) return fail();
        break;
      case kWire64:
        if (!skip(8)) return fail();
        break;
      case kWire32:
        if (!skip(4)) return fail();
        break;
      case kWireBytes: {
        auto len = varint();
        // The length is compared with the bytes left rather than added to pos_, so a huge length
        // cannot overflow.
        if (!len || *len > data_.size() - pos_) return fail();
        f.bytes = data_.substr(pos_, size_t(*len));
        pos_ += size_t(*len);
        break;
      }
      default: return fail();
    }
    f.whole = data_.substr(start, pos_ - start);
    return f;
  }

 private:
  // Seven bits per byte, lowest group first, at most ten bytes; nothing when the data ends before
  // a byte without the high bit.
  std::optional<uint64_t> varint() {
    uint64_t v = 0;
    for (int shift = 0; shift < 64 && pos_ < data_.size(); shift += 7) {
      const uint8_t b = uint8_t(data_[pos_++]);
      v |= uint64_t(b & 0x7f) << shift;
      if (!(b & 0x80)) return v;
    }
    return std::nullopt;
  }
  bool skip(size_t n) {
    if (n > data_.size() - pos_) return false;
    pos_ += n;
    return true;
  }
  std::nullopt_t fail() {
    failed_ = true;
    pos_ = data_.size();
    return std::nullopt;
  }

  std::string_view data_;
  size_t pos_ = 0;
  bool failed_ = false;
};

// For example 300 is written as 0xAC 0x02.
void put_varint(std::string& out, uint64_t v) {
  while (v >= 0x80) {
    out += char(uint8_t(v) | 0x80);
    v >>= 7;
  }
  out += char(uint8_t(v));
}

void put_bytes(std::string& out, uint32_t number, std::string_view payload) {
  // The key is the field number shifted left by 3 with wire type 2, so field 11 gives 90.
  put_varint(out, uint64_t(number) << 3 | kWireBytes);
  put_varint(out, payload.size());
  out += payload;
}

// The string of field `number` in a message, or nothing.
std::optional<std::string_view> string_field(std::string_view message, uint32_t number) {
  Reader r(message);
  // The first matching field wins; an unreadable field ends the search with nothing.
  while (!r.done())
    if (auto f = r.next(); f && f->number == number && f->wire == kWireBytes) return f->bytes;
  return std::nullopt;
}

// TypeProto { tensor_type = 1: { elem_type = 1: FLOAT, shape = 2: { dim = 1: { dim_value = 1 } ... } } }
std::string float_tensor_type(const std::vector<int64_t>& dims) {
  std::string shape;
  for (int64_t d : dims) {
    std::string dim;
    put_varint(dim, 1 << 3 | kWireVarint);
    put_varint(dim, uint64_t(d));
    put_bytes(shape, 1, dim);
  }
  std::string tensor;
  put_varint(tensor, 1 << 3 | kWireVarint);
  put_varint(tensor, 1);  // TensorProto.FLOAT
  put_bytes(tensor, 2, shape);
  std::string type;
  put_bytes(type, 1, tensor);
  return type;
}

// The value info with its type replaced.
std::string retyped(std::string_view value_info, const std::string& type) {
  // Other fields keep their order and bytes; the first type field is replaced where it stands,
  // later ones are dropped, and a missing one is appended.
  std::string out;
  Reader r(value_info);
  bool typed = false;
  while (!r.done()) {
    auto f = r.next();
    if (!f) break;
    if (f->number == kValueInfoType) {
      if (!typed) put_bytes(out, kValueInfoType, type);
      typed = true;
    } else {
      out += f->whole;
    }
  }
  if (!typed) put_bytes(out, kValueInfoType, type);
  return out;
}

}  // namespace

std::optional<OnnxGraph> fix_onnx_input(std::string_view model, const std::vector<int64_t>& dims) {
  // Find the graph.
  std::optional<std::string_view> graph;
  {
    Reader r(model);
    while (!r.done())
      if (auto f = r.next(); f && f->number == kModelGraph && f->wire == kWireBytes) graph = f->bytes;
    // When the graph field appears more than once the last one is used; any unreadable byte gives
    // nothing.
    if (r.failed() || !graph) return std::nullopt;
  }

  // Initializers may also be listed as inputs (older exporters): they are not input 0.
  std::set<std::string_view> initializers;
  OnnxGraph out;
  {
    Reader r(*graph);
    while (!r.done()) {
      auto f = r.next();
      if (!f) return std::nullopt;
      if (f->wire != kWireBytes) continue;
      if (f->number == kGraphInitializer) {
        if (auto name = string_field(f->bytes, kTensorName)) initializers.insert(*name);
      } else if (f->number == kGraphOutput) {
        // An output without a name is kept as an empty string so positions still match the
        // declared order.
        out.outputs.emplace_back(string_field(f->bytes, kValueInfoName).value_or(""));
      }
    }
  }

  // Copy the graph, retyping the first input that is not an initializer.
  const std::string type = float_tensor_type(dims);
  std::string new_graph;
  new_graph.reserve(graph->size() + 64);
  bool found = false;
  Reader r(*graph);
  while (!r.done()) {
    auto f = r.next();
    if (!f) return std::nullopt;
    if (!found && f->number == kGraphInput && f->wire == kWireBytes) {
      const auto name = string_field(f->bytes, kValueInfoName);
      // A nameless input, or one that is an initializer, is copied unchanged and the search goes
      // on.
      if (name && !initializers.count(*name)) {
        found = true;
        out.input = std::string(*name);
        // The retyped input takes the original's position, so the order of graph inputs is
        // unchanged.
        put_bytes(new_graph, kGraphInput, retyped(f->bytes, type));
        continue;
      }
    }
    new_graph += f->whole;
  }
  if (!found) return std::nullopt;

  // Copy the model with the new graph in place of the old one.
  out.model.reserve(model.size() + 64);
  Reader m(model);
  bool written = false;
  while (!m.done()) {
    auto f = m.next();
    if (!f) return std::nullopt;
    // Only the first graph field receives the new graph; any further ones are left out.
    if (f->number != kModelGraph || f->wire != kWireBytes) out.model += f->whole;
    else if (!written) put_bytes(out.model, kModelGraph, new_graph), written = true;
  }
  return out;
}

}  // namespace velk
