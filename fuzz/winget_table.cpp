// winget's upgrade listing in any language and width: no input may make the reader fail, and an
// excluded id or source never comes back.
#include <algorithm>
#include <cctype>

#include "engine/text.h"
#include "engine/winget.h"
#include "fuzz_input.h"

namespace {
std::string key(std::string_view s) {
  std::string out = engine::detail::trim_string(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::text(data, size);
  const auto all = engine::parse_winget_upgrade_table(text);
  const auto kept =
      engine::parse_winget_upgrade_table(text, {"  Notepad++.Notepad++ "}, {"MSStore"});
  if (kept.size() > all.size()) fuzz::broken("exclusions added rows");
  for (const auto& row : kept) {
    if (key(row.id) == "notepad++.notepad++" || key(row.source) == "msstore") {
      fuzz::broken("an excluded row came back");
    }
  }
  return 0;
}
