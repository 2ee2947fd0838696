#pragma once
// Layers (optional content) of pages copied into a new document: the
// catalog's /OCProperties of each source, its configurations with their
// on/off states, order, locked groups and radio groups, pruned to the groups
// the copied pages use. Without it a viewer shows every layer, hidden ones
// too. libqpdf does it, so only inside a helper.
#include <qpdf/QPDFObjectHandle.hh>

#include <vector>

class QPDF;

namespace velk {

class LayerCarry {
 public:
  explicit LayerCarry(QPDF& out) : out_(out) {}

  // The layers of `source` that `pages` (its pages, already copied into the
  // new document) draw or mark.
  void add(QPDF& source, const std::vector<QPDFObjectHandle>& pages);

  // Sets the new document's /OCProperties when any source brought a layer.
  void write();

 private:
  QPDF& out_;
  QPDFObjectHandle groups_ = QPDFObjectHandle::newArray();
  QPDFObjectHandle config_ = QPDFObjectHandle::newNull();  // the default configuration, once a source brings one
  std::vector<QPDFObjectHandle> configs_;
};

}  // namespace velk
