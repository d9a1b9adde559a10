// The stand-in: mains power of unknown charge, a connection of unknown cost, and the two restart
// keys in the registry stand-in (a key is there when its folder is).
#include "platform/machine_state.h"

#include "platform/registry.h"

namespace platform {

PowerStatus power_status() { return {true, false, std::nullopt}; }

ConnectionCost connection_cost() { return ConnectionCost::Unknown; }

namespace {
bool key_exists(const char* key) {
  try {
    registry_read_values(RegistryRoot::LocalMachine, key, {});
    return true;
  } catch (const RegistryError&) {
    return false;
  }
}
}  // namespace

PendingRestart pending_restart() {
  return {key_exists(REBOOT_PENDING_KEY), key_exists(REBOOT_REQUIRED_KEY)};
}

}  // namespace platform
