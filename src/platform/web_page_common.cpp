#include <cctype>
#include <string_view>

#include "platform/web_page.h"

namespace platform {

bool is_web_address(const std::string& url) {
  std::string lower;
  for (char c : url) {
    const auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u == 0x7f) return false;
    lower += static_cast<char>(u < 0x80 ? std::tolower(u) : u);
  }
  for (std::string_view scheme : {"http://", "https://"}) {
    if (lower.size() > scheme.size() && lower.compare(0, scheme.size(), scheme) == 0) return true;
  }
  return false;
}

}  // namespace platform
