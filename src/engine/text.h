// Small text helpers shared by the engine's readers of outside output.
#pragma once

#include <string>
#include <string_view>

namespace engine::detail {
// Without the ASCII white space (blank, tab, CR, LF, VT, FF) around it.
std::string_view trim(std::string_view s);
inline std::string trim_string(std::string_view s) { return std::string(trim(s)); }
}  // namespace engine::detail
