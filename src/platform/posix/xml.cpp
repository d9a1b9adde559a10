// pugixml stands in for XmlLite.
#include <pugixml.hpp>

#include "platform/xml.h"

namespace platform {
namespace {

std::string trimmed(const std::string& s) {
  constexpr const char* blanks = " \t\r\n";
  const auto begin = s.find_first_not_of(blanks);
  if (begin == std::string::npos) return {};
  return s.substr(begin, s.find_last_not_of(blanks) - begin + 1);
}

XmlElement convert(const pugi::xml_node& node) {
  XmlElement element;
  element.name = node.name();
  std::string text;
  for (const pugi::xml_node& c : node.children()) {
    if (c.type() == pugi::node_element) {
      element.children.push_back(convert(c));
    } else if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) {
      text += c.value();
    }
  }
  element.text = trimmed(text);
  return element;
}

}  // namespace

XmlElement parse_xml(std::string_view document) {
  detail::check_references(document);
  pugi::xml_document doc;
  // parse_doctype off is pugixml's default for entities: it never expands or fetches them. A
  // declaration is refused outright, as XmlLite refuses it.
  const pugi::xml_parse_result result = doc.load_buffer(
      document.data(), document.size(), pugi::parse_default | pugi::parse_doctype,
      pugi::encoding_auto);
  if (!result) {
    throw XmlError(std::string("Die XML-Daten sind nicht wohlgeformt: ") + result.description() +
                   " (Position " + std::to_string(result.offset) + ")");
  }
  pugi::xml_node root;
  for (const pugi::xml_node& c : doc.children()) {
    if (c.type() == pugi::node_doctype) {
      throw XmlError("Die XML-Daten enthalten eine Dokumenttyp-Deklaration, die nicht erlaubt ist.");
    }
    if ((c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) &&
        !trimmed(c.value()).empty()) {
      throw XmlError("Die XML-Daten sind nicht wohlgeformt: Text ausserhalb des Wurzelelements.");
    }
    if (c.type() == pugi::node_element) {
      if (root) throw XmlError("Die XML-Daten sind nicht wohlgeformt: mehr als ein Wurzelelement.");
      root = c;
    }
  }
  if (!root) throw XmlError("Die XML-Daten sind nicht wohlgeformt: kein Wurzelelement.");
  return convert(root);
}

}  // namespace platform
