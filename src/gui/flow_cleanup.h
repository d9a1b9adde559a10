// What the cleanup tab needs from the rest of the program. The real program wires the engine in
// (real_cleanup_engine); tests put fakes in its place.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace gui {

// One cleanup target as the tab shows it.
struct CleanupTargetInfo {
  std::string key;
  std::string title;
  std::string path;  // the folder it empties; empty for targets that work out their own
};

struct CleanupEngine {
  using Log = std::function<void(const std::string&)>;
  // The targets in the order of measuring and cleaning.
  std::function<std::vector<CleanupTargetInfo>()> targets;
  // Bytes the target holds now.
  std::function<std::uint64_t(const std::string& key)> get_size;
  // Empties the target; the entries left undeleted. Throws when the cleaning cannot go on.
  std::function<int(const std::string& key, const Log& log)> clean;
};

// The engine's functions.
CleanupEngine real_cleanup_engine();

}  // namespace gui
