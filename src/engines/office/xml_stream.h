#pragma once
// A streaming XML reader over expat for the workbook parts: subclasses get
// elements as (namespace URI, local name) and their text in pieces. Entity
// declarations are refused, so a part cannot grow by expansion.
// A reader that looks at local names only can skip namespace processing,
// which costs expat about a third of its time on a large worksheet: it then
// gets the names without their prefixes and an empty namespace.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace velk {

class XmlStream {
 public:
  enum class Names { Namespaced, LocalOnly };
  explicit XmlStream(Names names = Names::Namespaced);
  virtual ~XmlStream();
  XmlStream(const XmlStream&) = delete;
  XmlStream& operator=(const XmlStream&) = delete;

  // Feeds the next piece of the document; `last` with the final one.
  Status feed(std::string_view piece, bool last);

  struct Attrs {
    const char** list;
    // The value of the attribute with this local name, whose namespace URI
    // contains `ns` (any namespace when empty); null when absent. Without
    // namespace processing `ns` must be empty, and declarations (xmlns,
    // xmlns:x) are no attributes.
    const char* get(std::string_view local, std::string_view ns = {}) const;
    bool local_only = false;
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
  bool local_only_;
  std::optional<std::string> failure_;
  bool stopped_ = false;
};

// Splits an expat name "uri|local" into its parts.
std::pair<std::string_view, std::string_view> split_xml_name(std::string_view name);
// The local part of a name as written ("x:sheet" -> "sheet"): parts may use
// any prefix for their namespace.
std::string_view local_name(std::string_view qualified);

}  // namespace velk
