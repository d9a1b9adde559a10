// The Windows Update install script's protocol, line by line as the streaming run hands it on; an
// "ERROR:" line ends the run with a RuntimeFailure.
#include "engine/errors.h"
#include "engine/windows_update.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  engine::WindowsUpdateInstallResult outcome;
  std::size_t logged = 0;
  const engine::LogCallback log = [&](const std::string&) { ++logged; };
  const engine::WindowsUpdateProgress progress = [](const std::string&, int, int) {};
  try {
    for (const std::string& line : fuzz::lines(fuzz::text(data, size))) {
      engine::detail::read_install_line(line, outcome, log, progress);
    }
  } catch (const engine::RuntimeFailure&) {
  }
  return 0;
}
