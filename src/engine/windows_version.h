// The running Windows version, the Windows 11 feature releases Microsoft publishes for existing
// PCs, and the essential Windows 11 hardware requirements.
#pragma once

#include <array>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry.h"

namespace engine {

struct WindowsVersionInfo {
  std::string product;
  std::string display_version;  // 23H2, or on older Windows 10 the four-digit release ID; may be empty
  int build = 0;
  int ubr = 0;
};

struct WindowsFeatureRelease {
  std::string display_version;  // two digits, "H", one digit: 24H2
  int build = 0;                // the release's five-digit base OS build
  bool operator==(const WindowsFeatureRelease&) const = default;
};

// Every build from here on is Windows 11.
inline constexpr int WIN11_FIRST_BUILD = 22000;

namespace detail {
// Shipped only on new hardware, never offered to existing PCs.
inline constexpr std::array<std::string_view, 1> NEW_HARDWARE_ONLY_VERSIONS = {"26H1"};
inline constexpr std::string_view CURRENT_VERSION_KEY = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
inline constexpr int REQUIREMENTS_TIMEOUT_SECONDS = 60;

// The record from the values of CURRENT_VERSION_KEY, each missing one at its default.
WindowsVersionInfo windows_version_from_values(
    const std::map<std::string, platform::RegistryValue>& values);
// Every "Version 24H2 (OS build 26100)" of the page, one per name with its highest build, without
// the new-hardware-only ones, by (build, name) descending.
std::vector<WindowsFeatureRelease> parse_windows_releases(std::string_view page);

// The one-line PowerShell command that prints "TPM=" and "SB=".
extern const std::string WIN11_REQUIREMENTS_COMMAND;
// The problems the command's output and the two architecture variables show, in the order TPM,
// Secure Boot, 64-bit.
std::vector<std::string> win11_problems(std::string_view output, std::string_view architew6432,
                                        std::string_view architecture);
std::vector<std::string> check_win11_requirements(double timeout_seconds);
}  // namespace detail

// Throws platform::RegistryError when the key cannot be opened.
WindowsVersionInfo get_windows_version_info();

// Throws platform::HttpError (network, status, time-out) unchanged, RuntimeFailure for a page too
// large to be the real one. Empty when the page names no release.
std::vector<WindowsFeatureRelease> get_windows_releases(int timeout = 30);

// The releases newer than `info`, in the order of `releases`.
std::vector<WindowsFeatureRelease> newer_windows_releases(
    const WindowsVersionInfo& info, const std::vector<WindowsFeatureRelease>& releases);

// German problem texts, empty when all requirements are met or the check could not run.
std::vector<std::string> check_win11_requirements();

}  // namespace engine
