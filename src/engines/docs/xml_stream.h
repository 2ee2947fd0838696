#pragma once
// A streaming XML reader over expat for the workbook parts: subclasses get
// elements as (namespace URI, local name) and their text in pieces. Entity
// declarations are refused, so a part cannot grow by expansion.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace velk {

class XmlStream {
 public:
  XmlStream();
  virtual ~XmlStream();
  XmlStream(const XmlStream&) = delete;
  XmlStream& operator=(const XmlStream&) = delete;

  // Feeds the next piece of the document; `last` with the final one.
  Status feed(std::string_view piece, bool last);

  struct Attrs {
    const char** list;
    // The value of the attribute with this local name, whose namespace URI
    // contains `ns` (any namespace when empty); null when absent.
    const char* get(std::string_view local, std::string_view ns = {}) const;
  };

 protected:
  virtual void on_start(std::string_view ns, std::string_view local, Attrs attrs) = 0;
  virtual void on_end(std::string_view ns, std::string_view local) = 0;
  virtual void on_text(std::string_view) {}
  // Ends the parse with this error text.
  void fail(std::string text);
  // Ends the parse early without an error: later pieces are ignored.
  void stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::optional<std::string> failure_;
  bool stopped_ = false;
};

// Splits an expat name "uri|local" into its parts.
std::pair<std::string_view, std::string_view> split_xml_name(std::string_view name);

}  // namespace velk
