// The Windows package manager: whether it is there, which installed programs have an upgrade
// pending, a package's homepage, and the upgrade of one package.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/runner.h"
#include "platform/environment.h"

namespace engine {

// One pending upgrade as winget lists it.
struct WingetUpgrade {
  std::string id;         // the key for installing and for exclusions
  std::string name;       // the id when the table has no Name column
  std::string version;    // empty when the table has no such column
  std::string available;  // empty when the table has no such column
  std::string source;     // "winget" when the table shows none
  // The client cut the id short ("Vendor.Pack…") and the installed packages did not tell which
  // one it is: such a row is shown, but never installed or excluded.
  bool id_cut = false;
  // The type of the pin that holds the package, as the client prints it ("Pinning", "Blocking",
  // "Gating"); empty when none does. Only the window's listing marks it.
  std::string pin_type;

  bool operator==(const WingetUpgrade&) const = default;
};

// Upgrade done, Windows must restart to finish it.
inline constexpr std::uint32_t WINGET_REBOOT_REQUIRED_CODE = 3010;
// The installer started the restart itself (ERROR_SUCCESS_REBOOT_INITIATED): upgraded, restart due.
inline constexpr std::uint32_t WINGET_REBOOT_INITIATED_CODE = 1641;
// 0x8A15002B APPINSTALLER_CLI_ERROR_UPDATE_NOT_APPLICABLE: no applicable upgrade, the package is
// already current (what a second run over the same list meets).
inline constexpr std::uint32_t WINGET_UPDATE_NOT_APPLICABLE_CODE = 0x8A15002Bu;
// 0x8A150114: winget cannot upgrade this package unattended; its maker's own way must be used.
inline constexpr std::uint32_t WINGET_NOT_UPGRADABLE_CODE = 2316632340u;

// The winget.exe the program runs: the one of the App Installer package with the highest version
// under <ProgramFiles>\WindowsApps, a folder only the system can write. Never the user's
// WindowsApps alias or anything else on PATH: those the user can replace, and this program runs
// elevated. No value when there is none: winget counts as missing.
std::optional<std::string> find_winget();

// True when `winget --version` ends with exit code 0 within 15 seconds; false on anything else.
bool winget_available();

// The pending upgrades in the order winget lists them, the excluded ids and sources dropped.
// Throws ScanCancelled, TimeoutFailure ("Zeitueberschreitung nach 120s"), StartFailure.
std::vector<WingetUpgrade> list_winget_upgrades(
    const CancelEvent& cancel_event = nullptr, const std::vector<std::string>& excluded_ids = {},
    const std::vector<std::string>& excluded_sources = {});

// The reading half of list_winget_upgrades: every table in winget's upgrade output, its columns
// found from the header line in whatever language, then the exclusions (trimmed, lower-cased,
// exact). Text that holds no table gives an empty list; no input makes it fail.
std::vector<WingetUpgrade> parse_winget_upgrade_table(
    std::string_view text, const std::vector<std::string>& excluded_ids = {},
    const std::vector<std::string>& excluded_sources = {});

// True for an id that the client cut short to fit its column, marked by a trailing "…".
bool is_cut_winget_id(std::string_view id);

// A package held back by `winget pin add`: `winget upgrade` leaves it alone, and so does every
// unattended installation.
struct WingetPin {
  std::string id;
  std::string source;  // "winget" when the table shows none
  std::string type;    // "Pinning", "Blocking", "Gating" (as the client prints it)
  bool id_cut = false;

  bool operator==(const WingetPin&) const = default;
};

struct WingetPins {
  bool supported = true;  // false: a client before 1.5, which has no pins
  std::vector<WingetPin> pins;
  std::string note;  // why there are no pins, for the log
};

// The table of `winget pin list`, read as the upgrade table is: same column rules in any
// language, same cell widths and decoding, ids cut with "…" marked.
std::vector<WingetPin> parse_winget_pin_table(std::string_view text);

// True when the client's `--version` output ("v1.7.10861") names 1.5 or later.
bool winget_has_pins(std::string_view version_output);

// The client's pins; a cut id is resolved as the upgrade listing's are. A client before 1.5 gives
// none with `supported` false and a note. Throws StartFailure, TimeoutFailure, RuntimeFailure (a
// failed listing).
WingetPins list_winget_pins();

// True when a pin of the upgrade's source names its id; a pin whose id stayed cut holds back
// every id it is the start of.
bool is_pinned(const WingetUpgrade& upgrade, const std::vector<WingetPin>& pins);

// The window's listing: the pending upgrades as list_winget_upgrades gives them and, from a
// client with pins, the pinned ones with them, each marked with its pin's type. `winget upgrade`
// leaves pinned packages out unless asked with `--include-pinned`, which brings those of a
// Pinning pin (and those a Gating pin lets through to a version inside its range); a Blocking pin
// hides its package from every listing, so its package is added from the pin list with the version
// pinned and nothing under `available`, which the client does not tell. Excluded ids and sources
// are dropped from both. When the pin list cannot be read, the listing is asked without
// `--include-pinned`, so that no pinned package comes back unmarked, and `note` says why.
struct WingetListing {
  std::vector<WingetUpgrade> upgrades;
  bool pins_supported = true;  // false: a client before 1.5
  std::string note;            // for the log: why pins are not shown, or empty
};

// Throws ScanCancelled, TimeoutFailure ("Zeitueberschreitung nach 120s"), StartFailure.
WingetListing list_winget_upgrades_with_pins(const CancelEvent& cancel_event = nullptr,
                                             const std::vector<std::string>& excluded_ids = {},
                                             const std::vector<std::string>& excluded_sources = {});

// An id the program hands to winget as the value of `--id`: 1 to 128 characters, none of them a
// blank, a control character, a double quote or a cut id's "…", and no "-" first (the client
// would read it as an option). The ids come from winget's own output, which a manifest's author
// and, through the package's name in the installed programs, others shape: anything else is refused
// before winget is started.
bool is_valid_winget_id(std::string_view id);

// What `winget pin add` or `winget pin remove` answered: its exit code and what it printed.
struct WingetPinChange {
  std::uint32_t code = 0;
  std::vector<std::string> lines;  // the client's output, blank lines and progress left out
};

// Pins the installed version of one package (`winget pin add --id ID --exact`), or removes its pin
// (`winget pin remove --id ID --exact`), of the given source when one is known. Within 60 seconds.
// Throws RuntimeFailure for an id that is_valid_winget_id refuses or a client before 1.5,
// StartFailure, TimeoutFailure.
WingetPinChange set_winget_pin(const std::string& package_id, const std::string& source, bool pin);

// The homepage `winget show` prints for the package, or no value. Never throws.
std::optional<std::string> get_winget_homepage(const std::string& package_id, double timeout = 20);

// Upgrades one package unattended and returns winget's exit code (0, WINGET_REBOOT_REQUIRED_CODE,
// WINGET_NOT_UPGRADABLE_CODE or a failure). Each output line goes to `log_cb` as it arrives. No
// time-out, no cancel. Throws StartFailure.
std::uint32_t run_winget_upgrade(const std::string& package_id,
                                 const LogCallback& log_cb = nullptr);

namespace detail {
// Puts the exact id in place of each cut one: the one package of the row's source in `export_json`
// (what `winget export` writes) whose PackageIdentifier begins with the cut text and goes on for
// at least two cells more (the client cuts to one cell less than the column). A row with no
// or several such packages, or an export that cannot be read, keeps its cut id and `id_cut`.
void resolve_cut_ids(std::vector<WingetUpgrade>& upgrades, std::string_view export_json);

// find_winget below the given Program Files folder on a machine of the `native` architecture:
// among its WindowsApps\ folders named Microsoft.DesktopAppInstaller_<version>_<arch>__8wekyb3d8bbwe
// (real folders, no links) the highest version, compared number by number (1.10 is above 1.9), and
// winget.exe in it when that is a plain file; a version that is not all numbers does not count.
// <arch> is "arm64" on an ARM64 machine and, when that package has no winget, "x64" (which ARM64
// Windows runs emulated); "x64" alone on every other machine.
std::optional<std::string> find_winget_in(const std::string& program_files,
                                          platform::Architecture native);

// What run_winget_upgrade runs its command line with; _run_streaming outside of tests.
using StreamingRun = std::function<std::uint32_t(const Command&, const LogCallback&,
                                                 std::string_view, const ReadErrorHandler&)>;
std::uint32_t run_winget_upgrade(const std::string& package_id, const LogCallback& log_cb,
                                 const StreamingRun& run);
}  // namespace detail

}  // namespace engine
