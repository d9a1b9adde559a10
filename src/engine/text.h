// Small text helpers shared by the engine's readers of outside output.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace engine::detail {
// Without the ASCII white space (blank, tab, CR, LF, VT, FF) around it.
std::string_view trim(std::string_view s);
inline std::string trim_string(std::string_view s) { return std::string(trim(s)); }
// The text's lines, each trimmed, the empty ones left out.
std::vector<std::string> trimmed_lines(std::string_view text);
// The first "0x" followed by eight hex digits (an HRESULT as messages quote it), those ten
// characters only, even where more digits follow; empty when there is none.
std::string_view find_hresult(std::string_view text);
// True when `text` begins with a GUID of the 8-4-4-4-12 hex digits form (either case); what
// follows the 36 characters does not count.
bool starts_with_guid(std::string_view text);
}  // namespace engine::detail
