// Reading small XML documents (reports of outside programs) into a tree of elements.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// One element: its name, its own text (text and CDATA directly inside it, joined, surrounding white
// space removed) and its child elements in document order. Attributes are not kept.
struct XmlElement {
  std::string name;
  std::string text;
  std::vector<XmlElement> children;

  // The first direct child of that name, or null.
  const XmlElement* child(std::string_view child_name) const;
};

// A document that is not well-formed, or a file that cannot be read. German text.
class XmlError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The root element of the document. Document type declarations are refused, so that no entity can
// be expanded or fetched. Throws XmlError.
XmlElement parse_xml(std::string_view document);
XmlElement parse_xml_file(const std::string& path);

namespace detail {
// Without a DTD only the five predefined entities and character references are well-formed; both
// readers keep others as text (pugixml by design, Wine's XmlLite too), so both builds check first.
// Throws XmlError.
void check_references(std::string_view document);
}  // namespace detail

}  // namespace platform
