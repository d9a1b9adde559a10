// The feature update script's protocol line by line, the outcome once it has ended, and the
// tasklist CSV that tells whether an upgrade still runs.
#include "engine/errors.h"
#include "engine/feature_upgrade.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::text(data, size);
  const std::vector<std::string> versions = {"24H2", "25H2"};
  engine::detail::FeatureUpdateState state;
  const engine::LogCallback log = [](const std::string&) {};
  const engine::FeatureProgress progress = [](const std::string&, int) {};
  const engine::FeatureFound found = [](const std::string&) {};
  try {
    for (const std::string& line : fuzz::lines(text)) {
      engine::detail::read_feature_update_line(line, versions, state, log, progress, found);
    }
    engine::detail::feature_update_outcome(state, versions);
  } catch (const engine::FeatureUpdateNotOffered&) {
  } catch (const engine::RuntimeFailure&) {
  }
  engine::detail::upgrade_in_tasklist(text);
  return 0;
}
