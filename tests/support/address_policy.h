// Points one of the program's web addresses somewhere else for the length of a scope, through its
// machine policy: under Wine the prefix's real HKLM policy key (set, then removed), natively the
// registry stand-in in a folder of its own. Tests that use it share that one key: they run in an
// executable of their own under a ctest RESOURCE_LOCK.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace test_support {

class AddressPolicy {
 public:
  AddressPolicy();
  ~AddressPolicy();
  AddressPolicy(const AddressPolicy&) = delete;
  AddressPolicy& operator=(const AddressPolicy&) = delete;

  // `name` is the policy value (VersionUrl, Win11ReleaseInfoUrl, ...).
  void set(const std::string& name, const std::string& url);
  // The other types a machine policy may hold, rightly or not (a list where a text belongs, raw
  // bytes, a number out of range).
  void set_list(const std::string& name, const std::vector<std::string>& items);
  void set_dword(const std::string& name, std::uint32_t value);
  void set_binary(const std::string& name, const std::string& bytes);

 private:
  TempDir dir_;
  std::optional<std::string> saved_registry_dir_;
  std::vector<std::string> names_;
};

}  // namespace test_support
