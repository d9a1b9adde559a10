// Text values of the registry. POSIX keeps them as files under CORVANE_REGISTRY_DIR.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>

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

}  // namespace platform
