#include "platform/machine_state.h"

#include <windows.h>
#include <netlistmgr.h>

#include "platform/text.h"

namespace platform {

namespace {
// netlistmgr.h's GUIDs, spelled here: libuuid, which holds them, clashes with the delay-loaded
// oleacc's import library.
constexpr GUID NETWORK_LIST_MANAGER_CLSID = {0xDCB00C01, 0x570F, 0x4A9B, {0x8D, 0x69, 0x19, 0x9F, 0xDB, 0xA5, 0x72, 0x3B}};
constexpr GUID NETWORK_COST_MANAGER_IID = {0xDCB00008, 0x570F, 0x4A9B, {0x8D, 0x69, 0x19, 0x9F, 0xDB, 0xA5, 0x72, 0x3B}};
}  // namespace

PowerStatus power_status() {
  SYSTEM_POWER_STATUS s{};
  PowerStatus out;
  if (!GetSystemPowerStatus(&s)) return out;
  // 255 is "unknown" for both the line and the charge; 128 in the flags is "no system battery".
  if (s.ACLineStatus == 0 || s.ACLineStatus == 1) {
    out.known = true;
    out.on_battery = s.ACLineStatus == 0;
  }
  if (s.BatteryLifePercent <= 100 && s.BatteryFlag != 128 && s.BatteryFlag != 255) {
    out.charge_percent = s.BatteryLifePercent;
  }
  return out;
}

ConnectionCost connection_cost() {
  const HRESULT init = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  ConnectionCost cost = ConnectionCost::Unknown;
  INetworkCostManager* manager = nullptr;
  if (SUCCEEDED(CoCreateInstance(NETWORK_LIST_MANAGER_CLSID, nullptr, CLSCTX_ALL,
                                 NETWORK_COST_MANAGER_IID, reinterpret_cast<void**>(&manager))) &&
      manager) {
    DWORD value = 0;
    if (SUCCEEDED(manager->GetCost(&value, nullptr))) {
      constexpr DWORD metered = NLM_CONNECTION_COST_FIXED | NLM_CONNECTION_COST_VARIABLE |
                                NLM_CONNECTION_COST_OVERDATALIMIT |
                                NLM_CONNECTION_COST_APPROACHINGDATALIMIT;
      if (value & metered) {
        cost = ConnectionCost::Metered;
      } else if (value & NLM_CONNECTION_COST_UNRESTRICTED) {
        cost = ConnectionCost::Unrestricted;
      }
    }
    manager->Release();
  }
  if (SUCCEEDED(init)) CoUninitialize();
  return cost;
}

namespace {
bool key_exists(const char* key) {
  HKEY handle = nullptr;
  const LSTATUS s = RegOpenKeyExW(HKEY_LOCAL_MACHINE, widen(key).c_str(), 0,
                                  KEY_QUERY_VALUE | KEY_WOW64_64KEY, &handle);
  if (s != ERROR_SUCCESS) return false;
  RegCloseKey(handle);
  return true;
}
}  // namespace

PendingRestart pending_restart() {
  return {key_exists(REBOOT_PENDING_KEY), key_exists(REBOOT_REQUIRED_KEY)};
}

}  // namespace platform
