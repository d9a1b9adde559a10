// pugixml stands in for XmlLite.
#include <pugixml.hpp>

#include <cstddef>

#include "platform/xml.h"

namespace platform {
namespace {

std::string trimmed(const std::string& s) {
  constexpr const char* blanks = " \t\r\n";
  const auto begin = s.find_first_not_of(blanks);
  if (begin == std::string::npos) return {};
  return s.substr(begin, s.find_last_not_of(blanks) - begin + 1);
}

// XmlLite's default (XmlReaderProperty_MaxElementDepth). XmlLite (Wine's, as the Windows build's
// tests see it) reads an element on level 256 only when it is empty: what stands inside it would
// be level 257. The same here; it also bounds the recursion of convert below.
constexpr int MAX_ELEMENT_DEPTH = 256;

[[noreturn]] void too_deep(const pugi::xml_node& node) {
  throw XmlError("Die XML-Daten sind zu tief verschachtelt: mehr als " +
                 std::to_string(MAX_ELEMENT_DEPTH) + " Ebenen (Position " +
                 std::to_string(node.offset_debug()) + ").");
}

bool is_element(const pugi::xml_node& node) { return node.type() == pugi::node_element; }

// Walks the elements under `root` (level 1) without recursion and gives up at once past the limit.
void check_depth(const pugi::xml_node& root) {
  int depth = 1;
  pugi::xml_node node = root;
  for (;;) {
    if (depth == MAX_ELEMENT_DEPTH && node.first_child()) too_deep(node.first_child());
    if (const pugi::xml_node first = node.find_child(is_element)) {
      node = first;
      ++depth;
      continue;
    }
    // No child element: on to the next element sibling of this node or of an ancestor.
    for (;;) {
      if (node == root) return;
      pugi::xml_node next = node.next_sibling();
      while (next && !is_element(next)) next = next.next_sibling();
      if (next) {
        node = next;
        break;
      }
      node = node.parent();
      --depth;
    }
  }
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
  check_depth(root);
  return convert(root);
}

}  // namespace platform
