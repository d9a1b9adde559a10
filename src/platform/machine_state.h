// What the machine itself says about the moment: its power source and charge, the cost of its
// network connection, and whether Windows waits for a restart. Each answer that cannot be had is
// "unknown", never a failure.
#pragma once

#include <optional>

namespace platform {

struct PowerStatus {
  bool known = false;       // false: the system gave no answer, or did not know its power line
  bool on_battery = false;  // running from the battery, the charger unplugged
  std::optional<int> charge_percent;  // 0..100; none without a battery or when unknown
};
// GetSystemPowerStatus.
PowerStatus power_status();

enum class ConnectionCost { Unknown, Unrestricted, Metered };
// The network list manager's cost of the machine's connections (INetworkCostManager::GetCost):
// fixed or variable cost, or over or near a data limit, is metered.
ConnectionCost connection_cost();

struct PendingRestart {
  bool servicing = false;       // Component Based Servicing\RebootPending
  bool windows_update = false;  // WindowsUpdate\Auto Update\RebootRequired
  bool any() const { return servicing || windows_update; }
};
// The two keys whose presence means Windows waits for a restart. PendingFileRenameOperations is
// left out on purpose: antivirus and drivers fill it every day.
PendingRestart pending_restart();

inline constexpr const char* REBOOT_PENDING_KEY =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Component Based Servicing\\RebootPending";
inline constexpr const char* REBOOT_REQUIRED_KEY =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\WindowsUpdate\\Auto Update\\RebootRequired";

}  // namespace platform
