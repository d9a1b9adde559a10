#include "engine/windows_version.h"

#include <algorithm>
#include <charconv>
#include <tuple>
#include <exception>

#include "engine/addresses.h"
#include "engine/errors.h"
#include "engine/runner.h"
#include "platform/environment.h"
#include "platform/http.h"
#include "platform/text.h"

namespace engine {
namespace {

// The real page is a few hundred kilobytes; a server that sends far more is not Microsoft's.
constexpr std::size_t MAX_RELEASE_PAGE_BYTES = 32u << 20;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The leading decimal digits as a number; none, or too many for an int, count as 0.
int to_int(std::string_view text) {
  const auto begin = text.find_first_not_of(" \t");
  if (begin == std::string_view::npos) return 0;
  text.remove_prefix(begin);
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && value >= 0 ? value : 0;
}

int integer_value(const std::map<std::string, platform::RegistryValue>& values, const char* name) {
  const auto it = values.find(name);
  if (it == values.end()) return 0;
  if (it->second.number) {
    return *it->second.number > 0x7fffffffu ? 0 : static_cast<int>(*it->second.number);
  }
  return it->second.text ? to_int(*it->second.text) : 0;
}

std::string text_value(const std::map<std::string, platform::RegistryValue>& values,
                       const char* name, std::string fallback) {
  const auto it = values.find(name);
  return it != values.end() && it->second.text ? *it->second.text : fallback;
}

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string upper(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return s;
}

}  // namespace

namespace detail {

WindowsVersionInfo windows_version_from_values(
    const std::map<std::string, platform::RegistryValue>& values) {
  WindowsVersionInfo info;
  info.build = integer_value(values, "CurrentBuildNumber");
  info.product = text_value(values, "ProductName", "Windows");
  // Windows 11 still names itself Windows 10 in ProductName.
  if (info.build >= WIN11_FIRST_BUILD) info.product = replace_all(info.product, "Windows 10", "Windows 11");
  info.display_version = text_value(values, "DisplayVersion", "");
  if (info.display_version.empty()) info.display_version = text_value(values, "ReleaseId", "");
  info.ubr = integer_value(values, "UBR");
  return info;
}

// The scan "Version (\d{2}H\d)\s*\(OS build (\d{5})" by hand: libstdc++'s std::regex tries the
// pattern at every position of the page and is some eighty times slower over a page of megabytes.
std::vector<WindowsFeatureRelease> parse_windows_releases(std::string_view page) {
  constexpr std::string_view WORD = "Version ";
  constexpr std::string_view BUILD = "(OS build ";
  std::vector<WindowsFeatureRelease> kept;
  for (std::size_t at = page.find(WORD); at != std::string_view::npos; at = page.find(WORD, at + 1)) {
    std::size_t p = at + WORD.size();
    if (p + 4 > page.size() || !is_digit(page[p]) || !is_digit(page[p + 1]) || page[p + 2] != 'H' ||
        !is_digit(page[p + 3])) {
      continue;
    }
    const std::string name(page.substr(p, 4));
    p += 4;
    while (p < page.size() && is_space(page[p])) ++p;
    if (page.substr(p, BUILD.size()) != BUILD) continue;
    p += BUILD.size();
    if (p + 5 > page.size() ||
        !std::all_of(page.begin() + static_cast<std::ptrdiff_t>(p),
                     page.begin() + static_cast<std::ptrdiff_t>(p + 5), is_digit)) {
      continue;
    }
    const int build = to_int(page.substr(p, 5));
    if (std::find(NEW_HARDWARE_ONLY_VERSIONS.begin(), NEW_HARDWARE_ONLY_VERSIONS.end(), name) !=
        NEW_HARDWARE_ONLY_VERSIONS.end()) {
      continue;
    }
    const auto same = std::find_if(kept.begin(), kept.end(),
                                   [&](const auto& r) { return r.display_version == name; });
    if (same == kept.end()) {
      kept.push_back({name, build});
    } else if (build > same->build) {
      same->build = build;
    }
  }
  std::sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) {
    return std::tie(a.build, a.display_version) > std::tie(b.build, b.display_version);
  });
  return kept;
}

const std::string WIN11_REQUIREMENTS_COMMAND =
    "$t = Get-CimInstance -Namespace 'root/cimv2/Security/MicrosoftTpm' -ClassName 'Win32_Tpm' "
    "-ErrorAction SilentlyContinue | Select-Object -First 1; "
    "$v = if ($t) { ([string]$t.SpecVersion).Split(',')[0].Trim() } else { '' }; "
    "try { $sb = [bool](Confirm-SecureBootUEFI -ErrorAction Stop) } catch { $sb = $false }; "
    "Write-Output ('TPM=' + $v); Write-Output ('SB=' + $sb)";

std::vector<std::string> win11_problems(std::string_view output, std::string_view architew6432,
                                        std::string_view architecture) {
  std::vector<std::string> problems;
  // "TPM=([\d.]*)": the first "TPM=" decides, whatever follows it.
  const auto tpm = output.find("TPM=");
  if (tpm == std::string_view::npos || output.substr(tpm + 4, 1) != "2") {
    problems.emplace_back("Kein TPM 2.0 gefunden");
  }
  if (output.find("SB=True") == std::string_view::npos) {
    problems.emplace_back("Secure Boot ist nicht aktiv");
  }
  const std::string arch = upper(std::string(architecture));
  if (architew6432.empty() && arch != "AMD64" && arch != "ARM64") {
    problems.emplace_back("Kein 64-Bit-System");
  }
  return problems;
}

std::vector<std::string> check_win11_requirements(double timeout_seconds) {
  std::string output;
  try {
    output = _run(_powershell_command(WIN11_REQUIREMENTS_COMMAND, PsStyle::OneLine), timeout_seconds)
                 .stdout_text;
  } catch (const std::exception&) {
    // The upgrade itself decides on a machine that cannot be asked.
    return {};
  }
  return win11_problems(output, platform::get_env("PROCESSOR_ARCHITEW6432").value_or(""),
                        platform::get_env("PROCESSOR_ARCHITECTURE").value_or(""));
}

}  // namespace detail

WindowsVersionInfo get_windows_version_info() {
  return detail::windows_version_from_values(platform::registry_read_values(
      platform::RegistryRoot::LocalMachine, std::string(detail::CURRENT_VERSION_KEY),
      {"CurrentBuildNumber", "ProductName", "DisplayVersion", "ReleaseId", "UBR"}));
}

std::vector<WindowsFeatureRelease> get_windows_releases(int timeout) {
  platform::HttpRequest request;
  request.url = detail::WIN11_RELEASE_INFO_URL.value();
  request.headers = {{"User-Agent", "Corvane"}};
  request.timeout_seconds = timeout;
  request.max_bytes = MAX_RELEASE_PAGE_BYTES;
  std::string body;
  platform::http_get(request, nullptr, [&](const char* data, std::size_t size) {
    if (body.size() + size > MAX_RELEASE_PAGE_BYTES) {
      throw RuntimeFailure("Die Seite " + request.url + " ist zu gross.");
    }
    body.append(data, size);
  });
  return detail::parse_windows_releases(platform::decode_utf8(body));
}

std::vector<WindowsFeatureRelease> newer_windows_releases(
    const WindowsVersionInfo& info, const std::vector<WindowsFeatureRelease>& releases) {
  const std::string running = upper(info.display_version);
  std::vector<WindowsFeatureRelease> newer;
  for (const auto& r : releases) {
    if (r.build > info.build || (r.build == info.build && r.display_version > running)) {
      newer.push_back(r);
    }
  }
  return newer;
}

std::vector<std::string> check_win11_requirements() {
  return detail::check_win11_requirements(detail::REQUIREMENTS_TIMEOUT_SECONDS);
}

}  // namespace engine
