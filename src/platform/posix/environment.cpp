#include <limits.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/environment.h"
#include "platform/environment_detail.h"

namespace platform {

std::optional<std::string> get_env(const std::string& name) {
  const char* v = std::getenv(name.c_str());
  if (!v) return std::nullopt;
  return std::string(v);
}

void set_env(const std::string& name, const std::string& value) {
  ::setenv(name.c_str(), value.c_str(), 1);
}

namespace detail {
std::string system_temp_folder() {
  if (auto v = get_env("TMPDIR"); v && !v->empty()) return *v;
  return "/tmp";
}
}  // namespace detail

namespace {

std::string from_environment(const char* variable, const char* standard) {
  if (auto v = get_env(variable); v && !v->empty()) return *v;
  return standard;
}

}  // namespace

std::string known_folder(KnownFolder folder) {
  if (auto overridden = detail::known_folder_override(folder)) return *overridden;
  switch (folder) {
    case KnownFolder::SystemRoot:
      return from_environment("SystemRoot", "C:\\Windows");
    case KnownFolder::System32:
      if (auto v = get_env("CORVANE_SYSTEM32"); v && !v->empty()) return *v;
      return known_folder(KnownFolder::SystemRoot) + "/System32";
    case KnownFolder::ProgramFiles:
      return from_environment("ProgramFiles", "C:\\Program Files");
    case KnownFolder::ProgramFilesX86:
      return from_environment("ProgramFiles(x86)", "C:\\Program Files (x86)");
    case KnownFolder::CommonProgramFiles:
      return from_environment("CommonProgramFiles", "C:\\Program Files\\Common Files");
    case KnownFolder::CommonProgramFilesX86:
      return from_environment("CommonProgramFiles(x86)", "C:\\Program Files (x86)\\Common Files");
    case KnownFolder::ProgramData:
      return from_environment("ProgramData", "C:\\ProgramData");
    case KnownFolder::LocalAppData:
      return from_environment("LOCALAPPDATA", "");
    case KnownFolder::Temp:
      return detail::temp_folder();
    case KnownFolder::Profile:
      return from_environment("USERPROFILE", "");
    case KnownFolder::CommonPrograms:
      return known_folder(KnownFolder::ProgramData) + "/Microsoft/Windows/Start Menu/Programs";
    case KnownFolder::Documents: {
      const std::string profile = from_environment("USERPROFILE", "");
      return profile.empty() ? profile : profile + "/Documents";
    }
    case KnownFolder::SystemDrive:
      return from_environment("SystemDrive", "C:");
  }
  return {};
}

std::string own_executable_path() {
  char buffer[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
}

Architecture native_architecture() {
  utsname name{};
  if (::uname(&name) != 0) return Architecture::Other;
  const std::string machine = name.machine;
  if (machine == "x86_64") return Architecture::X64;
  if (machine == "aarch64" || machine == "arm64") return Architecture::Arm64;
  return Architecture::Other;
}

}  // namespace platform
