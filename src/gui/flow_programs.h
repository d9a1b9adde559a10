// What the program updates tab (winget) needs from the rest of the program. The real program wires
// the engine in (real_programs_engine); tests put fakes in its place.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <map>

#include "engine/explanations.h"
#include "engine/runner.h"
#include "engine/winget.h"

namespace gui {

struct ProgramsEngine {
  using List = std::vector<std::string>;
  // Whether winget answers at all (at most 15 seconds); never throws.
  std::function<bool()> winget_available;
  // The pending upgrades without the excluded IDs and sources. Throws ScanCancelled when the flag
  // gets set, TimeoutFailure, StartFailure.
  std::function<std::vector<engine::WingetUpgrade>(const engine::CancelEvent& cancel_event,
                                                   const List& excluded_ids,
                                                   const List& excluded_sources)>
      list_winget_upgrades;
  // The window's listing with the pinned packages marked (engine::list_winget_upgrades_with_pins);
  // when not given, list_winget_upgrades is asked and no pins are shown. Throws as that does.
  std::function<engine::WingetListing(const engine::CancelEvent& cancel_event,
                                      const List& excluded_ids, const List& excluded_sources)>
      list_winget_upgrades_with_pins;
  // `winget pin add` (true) or `winget pin remove` for one package of a source; throws
  // RuntimeFailure (an id winget must not be given, a client without pins), StartFailure,
  // TimeoutFailure.
  std::function<engine::WingetPinChange(const std::string& package_id, const std::string& source,
                                        bool pin)>
      set_winget_pin;
  // winget's exit code for the upgrade of one package; each output line to `log_cb` as it comes.
  // Throws StartFailure.
  std::function<std::uint32_t(const std::string& package_id, const engine::LogCallback& log_cb)>
      run_winget_upgrade;
  // The package's homepage, or none; never throws.
  std::function<std::optional<std::string>(const std::string& package_id)> get_winget_homepage;
  // A restore point before the installation: success flag and the message; never throws.
  std::function<std::pair<bool, std::string>(const std::string& description)>
      create_restore_point;
};

// What ended a failed package, for the result box: "Exit-Code 1603", or the failure's text; its
// code for the event log, winget's exit code in hex ("0x8A150011") or the failure's kind when
// winget could not be run; and what that code means when the table of known codes has it.
struct WingetFailureNote {
  std::string what;
  std::optional<engine::Explanation> explanation;
  std::string code;
};

// What an installation run hands back to the user-interface thread.
struct WingetInstallResult {
  bool restart_needed = false;
  std::vector<std::string> manual;    // ended with WINGET_NOT_UPGRADABLE_CODE
  // ended with 0, WINGET_REBOOT_REQUIRED_CODE or WINGET_REBOOT_INITIATED_CODE
  std::vector<std::string> upgraded;
  std::vector<std::string> current;   // ended with WINGET_UPDATE_NOT_APPLICABLE_CODE: nothing to do
  std::vector<std::string> failed;    // any other code, or winget could not be run
  std::map<std::string, WingetFailureNote> failure_notes;  // by failed id
  std::map<std::string, std::string> names;  // the list's name of each id asked for
  std::size_t asked = 0;                     // how many packages were to be upgraded
};

// The engine's functions.
ProgramsEngine real_programs_engine();

}  // namespace gui
