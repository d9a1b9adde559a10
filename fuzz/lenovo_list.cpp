// LSUClient's listing: packages, a RuntimeFailure (the script's message, no answer) or a JSON
// exception for a JSON line that is none, as the caller expects.
#include <nlohmann/json.hpp>

#include "engine/errors.h"
#include "engine/lenovo.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    for (const auto& p : engine::detail::parse_lsu_list(fuzz::text(data, size))) {
      if (p.id.empty()) fuzz::broken("a package without an id");
    }
  } catch (const engine::RuntimeFailure&) {
  } catch (const nlohmann::json::exception&) {
  }
  return 0;
}
