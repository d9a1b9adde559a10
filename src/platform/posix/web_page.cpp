// POSIX stand-in: there is no desktop shell to hand a page to.
#include "platform/web_page.h"

namespace platform {

std::optional<std::string> open_web_page(const std::string& url) {
  if (!is_web_address(url)) return std::string("keine http- oder https-Adresse");
  return std::string("kein Desktop des angemeldeten Benutzers gefunden, der die Seite oeffnen koennte");
}

}  // namespace platform
