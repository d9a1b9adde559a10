// Microsoft's Windows 11 release information page: every release it names, in order, each once.
#include <set>

#include "engine/windows_version.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto releases = engine::detail::parse_windows_releases(fuzz::text(data, size));
  std::set<std::string> names;
  for (std::size_t i = 0; i < releases.size(); ++i) {
    if (!names.insert(releases[i].display_version).second) fuzz::broken("a release named twice");
    if (i > 0 && releases[i - 1].build < releases[i].build) fuzz::broken("releases out of order");
  }
  return 0;
}
