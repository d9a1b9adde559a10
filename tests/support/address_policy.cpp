/*
 * Keeps a set of values under the machine policy key for as long as the object lives. Natively the
 * constructor has to run before any write, because it points the registry at this object's own
 * folder. Each setter writes its value and then notes the name in names_, the list the Windows
 * destructor works through.
 */
#include "support/address_policy.h"

#ifdef _WIN32
#include <windows.h>
#endif

#include "engine/addresses.h"
#include "platform/environment.h"
#include "platform/registry.h"
#include "platform/text.h"

namespace test_support {

AddressPolicy::AddressPolicy() {
#ifndef _WIN32
  // Read before the next line overwrites it. A variable that was unset stays nullopt, and the
  // destructor hands back "" for it.
  saved_registry_dir_ = platform::get_env("CORVANE_REGISTRY_DIR");
  platform::set_env("CORVANE_REGISTRY_DIR", dir_.path());
#endif
}

AddressPolicy::~AddressPolicy() {
#ifdef _WIN32
  const std::wstring key = platform::widen(engine::ADDRESS_POLICY_KEY);
  // A name set twice is listed twice; the second delete finds nothing and its result is ignored.
  for (const auto& name : names_) {
    RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, key.c_str(), platform::widen(name).c_str());
  }
#else
  platform::set_env("CORVANE_REGISTRY_DIR", saved_registry_dir_.value_or(""));
#endif
}

void AddressPolicy::set(const std::string& name, const std::string& url) {
  platform::registry_write_string(platform::RegistryRoot::LocalMachine,
                                  std::string(engine::ADDRESS_POLICY_KEY), name, url);
  names_.push_back(name);
}

void AddressPolicy::set_list(const std::string& name, const std::vector<std::string>& items) {
  platform::registry_write_multi_string(platform::RegistryRoot::LocalMachine,
                                        std::string(engine::ADDRESS_POLICY_KEY), name, items);
  names_.push_back(name);
}

void AddressPolicy::set_dword(const std::string& name, std::uint32_t value) {
  platform::registry_write_dword(platform::RegistryRoot::LocalMachine,
                                 std::string(engine::ADDRESS_POLICY_KEY), name, value);
  names_.push_back(name);
}

void AddressPolicy::set_binary(const std::string& name, const std::string& bytes) {
  platform::registry_write_binary(platform::RegistryRoot::LocalMachine,
                                  std::string(engine::ADDRESS_POLICY_KEY), name, bytes);
  names_.push_back(name);
}

}  // namespace test_support
