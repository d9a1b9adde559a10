// Text values of the registry. POSIX keeps them as files under CORVANE_REGISTRY_DIR.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace platform {

enum class RegistryRoot { CurrentUser, LocalMachine };

class RegistryError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The REG_SZ (or REG_EXPAND_SZ, unexpanded) value; no value when the key or the value is missing
// or holds another type (a hand-edited DWORD is no text of ours). Any other failure, such as a
// denied access, throws RegistryError with a German text.
std::optional<std::string> registry_read_string(RegistryRoot root, const std::string& key,
                                                const std::string& name);
// Creates the key when needed. Throws RegistryError with a German text.
void registry_write_string(RegistryRoot root, const std::string& key, const std::string& name,
                           const std::string& value);

// Typed writes, for what Windows itself reads in those types (the event log's source registration)
// and for the machine policies of tests. Each creates the key when needed and throws RegistryError
// with a German text.
void registry_write_expand_string(RegistryRoot root, const std::string& key, const std::string& name,
                                  const std::string& value);
void registry_write_dword(RegistryRoot root, const std::string& key, const std::string& name,
                          std::uint32_t value);
void registry_write_multi_string(RegistryRoot root, const std::string& key, const std::string& name,
                                 const std::vector<std::string>& items);
// Raw bytes of type REG_BINARY: a value of a type nobody expects there.
void registry_write_binary(RegistryRoot root, const std::string& key, const std::string& name,
                           const std::string& bytes);

// Removes the value; a missing key or value is no failure. Any other failure throws RegistryError
// with a German text.
void registry_delete_value(RegistryRoot root, const std::string& key, const std::string& name);

// A value as read from a key: text (REG_SZ, REG_EXPAND_SZ unexpanded), a number (REG_DWORD,
// REG_QWORD) or a list (REG_MULTI_SZ, its empty strings left out). The POSIX stand-in keeps the
// type beside each value that was written with a typed write, and text otherwise.
struct RegistryValue {
  std::optional<std::string> text;
  std::optional<std::uint64_t> number;
  std::optional<std::vector<std::string>> list;
};
// Opens `key` for reading in the machine's native view (the 64-bit one, also for a 32-bit build)
// and reads the named values; a value that is missing, of another type or unreadable is left out.
// Throws RegistryError with a German text when the key itself cannot be opened.
std::map<std::string, RegistryValue> registry_read_values(RegistryRoot root, const std::string& key,
                                                          const std::vector<std::string>& names);

}  // namespace platform
