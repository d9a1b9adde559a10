// Implemented by each platform: a Windows code page (850, 1252, 932, ...) into UTF-8, with U+FFFD
// for bytes the code page does not map. A code page the system does not know is read as UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace platform {
std::string decode_code_page(std::string_view bytes, unsigned code_page);
}
