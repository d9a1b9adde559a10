// The LSUClient install script's STEP and RESULT lines, line by line; an "ERROR:" line ends the run
// with a RuntimeFailure.
#include "engine/errors.h"
#include "engine/lenovo.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  engine::LenovoInstallResult outcome;
  const engine::LogCallback log = [](const std::string&) {};
  const engine::ProgressCallback progress = [](int, int) {};
  try {
    for (const std::string& line : fuzz::lines(fuzz::text(data, size))) {
      engine::detail::read_lsu_install_line(line, outcome, log, progress);
    }
  } catch (const engine::RuntimeFailure&) {
  }
  return 0;
}
