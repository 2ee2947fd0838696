/*
 * Connects expat's C callbacks to the virtual handlers of XmlStream: the constructor registers
 * captureless lambdas that cast expat's user data back to the object. Impl owns the expat parser,
 * made with or without namespace processing. A handler ends a parse through fail or stop, and feed
 * reads those flags after each piece to build its Status, so a handler's error takes precedence
 * over the one expat reports for the stop.
 */
#include "engines/office/xml_stream.h"

#include <expat.h>
#include <fmt/format.h>

#include <cstring>

#include "engines/office/workbook.h"

namespace velk {

struct XmlStream::Impl {
  // With namespaces expat gives names as "uri|local", joined by the '|' separator passed here,
  // which split_xml_name takes apart.
  explicit Impl(bool local_only) : parser(local_only ? XML_ParserCreate(nullptr) : XML_ParserCreateNS(nullptr, '|')) {}
  ~Impl() { XML_ParserFree(parser); }
  XML_Parser parser;
};

std::pair<std::string_view, std::string_view> split_xml_name(std::string_view name) {
  const size_t bar = name.rfind('|');
  // A name with no '|' has no namespace and comes back whole as the local part.
  if (bar == std::string_view::npos) return {{}, name};
  return {name.substr(0, bar), name.substr(bar + 1)};
}

std::string_view local_name(std::string_view qualified) {
  const size_t colon = qualified.find(':');
  // The first colon splits: "x:sheet" gives "sheet", a name without a colon comes back as it is.
  return colon == std::string_view::npos ? qualified : qualified.substr(colon + 1);
}

const char* XmlStream::Attrs::get(std::string_view local, std::string_view ns) const {
  if (local_only) {
    for (const char** a = list; *a; a += 2) {
      const std::string_view name = a[0];
      // "xmlns" and "xmlns:x" are skipped, while a name such as "xmlnsa" is still an attribute.
      if (name.starts_with("xmlns") && (name.size() == 5 || name[5] == ':')) continue;
      if (local_name(name) == local) return a[1];
    }
    return nullptr;
  }
  for (const char** a = list; *a; a += 2) {
    const auto [uri, name] = split_xml_name(a[0]);
    // ns matches any part of the URI, not only the whole of it.
    if (name == local && (ns.empty() || uri.find(ns) != std::string_view::npos)) return a[1];
  }
  return nullptr;
}

XmlStream::XmlStream(Names names)
    : impl_(std::make_unique<Impl>(names == Names::LocalOnly)), local_only_(names == Names::LocalOnly) {
  // The object is the user data that each callback below casts back.
  XML_SetUserData(impl_->parser, this);
  if (local_only_) {
    XML_SetElementHandler(
        impl_->parser,
        [](void* self, const XML_Char* name, const XML_Char** attrs) {
          // Attrs carries local_only so that get knows attribute names still have their prefixes.
          static_cast<XmlStream*>(self)->on_start({}, local_name(name), Attrs{attrs, true});
        },
        [](void* self, const XML_Char* name) { static_cast<XmlStream*>(self)->on_end({}, local_name(name)); });
  } else {
    XML_SetElementHandler(
        impl_->parser,
        [](void* self, const XML_Char* name, const XML_Char** attrs) {
          const auto [ns, local] = split_xml_name(name);
          static_cast<XmlStream*>(self)->on_start(ns, local, Attrs{attrs});
        },
        [](void* self, const XML_Char* name) {
          const auto [ns, local] = split_xml_name(name);
          static_cast<XmlStream*>(self)->on_end(ns, local);
        });
  }
  XML_SetCharacterDataHandler(impl_->parser, [](void* self, const XML_Char* s, int len) {
    static_cast<XmlStream*>(self)->on_text(std::string_view(s, size_t(len)));
  });
  // Workbook parts declare no entities; one that does is refused.
  XML_SetEntityDeclHandler(impl_->parser, [](void* self, const XML_Char*, int, const XML_Char*, int,
                                             const XML_Char*, const XML_Char*, const XML_Char*, const XML_Char*) {
    static_cast<XmlStream*>(self)->fail("the part declares entities");
  });
}

XmlStream::~XmlStream() = default;

void XmlStream::fail(std::string text) {
  // Only the first failure's text is kept; later calls just stop the parser again.
  if (!failure_) failure_ = std::move(text);
  XML_StopParser(impl_->parser, XML_FALSE);
}

void XmlStream::stop() {
  stopped_ = true;
  XML_StopParser(impl_->parser, XML_FALSE);
}

Status XmlStream::feed(std::string_view piece, bool last) {
  // Once failed, each later feed returns the same error without parsing.
  if (failure_) return reader_error(*failure_);
  if (stopped_) return {};
  // Pieces come from 64 KiB reads, well inside expat's int length.
  const auto status = XML_Parse(impl_->parser, piece.data(), int(piece.size()), last ? XML_TRUE : XML_FALSE);
  // expat reports a stop as an aborted parse, so failure_ and stopped_ are checked before the
  // status to say why it ended.
  if (failure_) return reader_error(*failure_);
  if (stopped_) return {};
  if (status != XML_STATUS_OK)
    return reader_error(fmt::format("XML error at line {}: {}", XML_GetCurrentLineNumber(impl_->parser),
                                    XML_ErrorString(XML_GetErrorCode(impl_->parser))));
  return {};
}

}  // namespace velk
