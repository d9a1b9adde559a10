// Windows Update's history as the script prints it, DISM's package list and the program's own
// record lines: records or a RuntimeFailure, nothing else; a package name the reader passes on is
// one the command line may carry; the quick line reader agrees with the general parser.
#include "engine/errors.h"
#include "engine/history.h"
#include "engine/update_history.h"
#include "engine/update_uninstall.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(fuzz::text(data, size));
  try {
    const auto h = engine::detail::parse_windows_update_history(text);
    if (h.total < 0 || h.skipped < 0) fuzz::broken("a negative count");
    for (const auto& r : h.records) {
      if (!r.support_url.empty() && r.support_url.rfind("http", 0) != 0) {
        fuzz::broken("a support address that is no web address");
      }
    }
  } catch (const engine::RuntimeFailure&) {
  }
  bool exact = false;
  for (const auto& name : engine::detail::dism_candidates(engine::detail::parse_dism_packages(text),
                                                          "5034441", exact)) {
    if (!engine::detail::is_valid_dism_package_name(name)) fuzz::broken("an unchecked package name");
  }
  if (engine::detail::parse_history_line(text) != engine::detail::parse_history_line_general(text)) {
    fuzz::broken("the quick line reader and the general parser disagree");
  }
  return 0;
}
