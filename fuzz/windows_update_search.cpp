// The Windows Update search script's output: records, or a RuntimeFailure with the script's
// message; nothing else may come out of the reader.
#include "engine/errors.h"
#include "engine/windows_update.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    for (const auto& u : engine::detail::parse_windows_update_search(fuzz::text(data, size))) {
      if (u.kb.empty()) fuzz::broken("an update without a key");
    }
  } catch (const engine::RuntimeFailure&) {
  }
  return 0;
}
