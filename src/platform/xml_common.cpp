#include "platform/xml.h"

#include "platform/files.h"

namespace platform {

namespace detail {

void check_references(std::string_view d) {
  std::size_t i = 0;
  auto skip_to = [&](std::string_view end) {
    const std::size_t at = d.find(end, i);
    i = at == std::string_view::npos ? d.size() : at + end.size();
  };
  while (i < d.size()) {
    if (d.substr(i, 9) == "<![CDATA[") {
      skip_to("]]>");
    } else if (d.substr(i, 4) == "<!--") {
      skip_to("-->");
    } else if (d.substr(i, 2) == "<?") {
      skip_to("?>");
    } else if (d[i] == '&') {
      const std::size_t end = d.find(';', i);
      const std::string_view name =
          end == std::string_view::npos ? std::string_view() : d.substr(i + 1, end - i - 1);
      bool known = name == "lt" || name == "gt" || name == "amp" || name == "apos" || name == "quot";
      if (!known && name.size() > 1 && name[0] == '#') {
        const bool hex = name[1] == 'x';
        const std::string_view digits = name.substr(hex ? 2 : 1);
        known = !digits.empty() &&
                digits.find_first_not_of(hex ? "0123456789abcdefABCDEF" : "0123456789") ==
                    std::string_view::npos;
      }
      if (!known) {
        throw XmlError("Die XML-Daten sind nicht wohlgeformt: unbekannter Verweis an Position " +
                       std::to_string(i) + ".");
      }
      i = end + 1;
    } else {
      ++i;
    }
  }
}

}  // namespace detail

const XmlElement* XmlElement::child(std::string_view child_name) const {
  for (const XmlElement& c : children) {
    if (c.name == child_name) return &c;
  }
  return nullptr;
}

XmlElement parse_xml_file(const std::string& path) {
  std::string bytes;
  if (read_file(path, bytes)) throw XmlError("Die XML-Datei \"" + path + "\" konnte nicht gelesen werden.");
  return parse_xml(bytes);
}

}  // namespace platform
