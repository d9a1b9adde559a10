#include "engine/system_tools.h"

#include "platform/environment.h"
#include "platform/files.h"

namespace engine {

std::string system_tool(std::string_view name) {
  std::string path = platform::known_folder(platform::KnownFolder::System32);
  for (std::size_t start = 0;;) {
    const std::size_t slash = name.find('/', start);
    path = platform::join_path(path, name.substr(start, slash - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
#ifdef _WIN32
  path += ".exe";
#endif
  return path;
}

}  // namespace engine
