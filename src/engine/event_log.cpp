#include "engine/event_log.h"

#include "engine/explanations.h"

#include "engine/elevation.h"
#include "platform/environment.h"
#include "platform/registry.h"

#include <cctype>
#include <string_view>
#include <utility>

namespace engine {

namespace {

// Where the explanations of a failed item's code are looked up; nothing for sources without codes
// of a maker's table (the cleaning, the self-update's own texts).
std::optional<Explanation> explain_item(const FailedItem& f) {
  if (f.code.empty()) return std::nullopt;
  if (f.source == "windows_update") return explain_text(CodeSource::WindowsUpdate, f.code);
  if (f.source == "winget") return explain_text(CodeSource::Winget, f.code);
  return std::nullopt;
}

}  // namespace

std::string compose_event_text(const std::string& text, const std::vector<FailedItem>& failed) {
  std::string out = text;
  if (failed.empty()) return out;
  out += "\n\nFehlgeschlagen:";
  for (const auto& f : failed) {
    out += "\n- " + (f.item.empty() ? f.source : f.item);
    if (!f.source.empty() && !f.item.empty()) out += " (" + f.source + ")";
    if (!f.code.empty()) out += ": Code " + f.code;
    out += explanation_log_suffix(explain_item(f));
  }
  return out;
}

void write_event(EventKind kind, platform::EventType type, const std::string& text,
                 const std::vector<FailedItem>& failed) {
  try {
    platform::report_event({std::string(EVENT_SOURCE), type, event_id(kind),
                            {compose_event_text(text, failed)}});
  } catch (...) {
  }
}

void ensure_event_source_registered() {
  try {
    detail::ensure_event_source_registered_as(std::string(EVENT_SOURCE),
                                              platform::own_executable_path(),
                                              system_admins_only_check());
  } catch (...) {
  }
}

std::optional<std::string> detail::expand_message_file(const std::string& value) {
  using platform::KnownFolder;
  static const std::pair<std::string_view, KnownFolder> VARIABLES[] = {
      {"%systemroot%", KnownFolder::SystemRoot},
      {"%windir%", KnownFolder::SystemRoot},
      {"%programfiles%", KnownFolder::ProgramFiles},
      {"%programfiles(x86)%", KnownFolder::ProgramFilesX86},
      {"%programdata%", KnownFolder::ProgramData},
      {"%systemdrive%", KnownFolder::SystemDrive},
  };
  std::string out;
  std::size_t i = 0;
  while (i < value.size()) {
    if (value[i] != '%') {
      out += value[i++];
      continue;
    }
    bool replaced = false;
    for (const auto& [name, folder] : VARIABLES) {
      if (value.size() - i < name.size()) continue;
      std::string candidate = value.substr(i, name.size());
      for (auto& c : candidate) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (candidate != name) continue;
      const std::string path = platform::known_folder(folder);
      if (path.empty()) return std::nullopt;
      out += path;
      i += name.size();
      replaced = true;
      break;
    }
    if (!replaced) return std::nullopt;
  }
  return out;
}

namespace {

bool same_path(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto fold = [](char c) {
      if (c == '/') return '\\';
      return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    };
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

}  // namespace

void detail::ensure_event_source_registered_as(const std::string& source,
                                               const std::string& message_file,
                                               const AdminsOnlyCheck& check) {
  try {
    // A copy in Downloads neither registers itself nor touches what stands.
    if (admins_only_failure(message_file, 2, check)) return;
    const std::string key = platform::event_source_key(source);
    try {
      const auto values = platform::registry_read_values(platform::RegistryRoot::LocalMachine, key,
                                                         {"EventMessageFile"});
      const auto found = values.find("EventMessageFile");
      if (found != values.end() && found->second.text && !found->second.text->empty()) {
        const std::string& registered = *found->second.text;
        if (same_path(registered, message_file)) return;
        // The installer's value, or another installed copy's: kept while it is as safe as ours.
        const std::optional<std::string> path = expand_message_file(registered);
        // A file that is gone cannot be examined and so counts as not safe.
        if (path && !admins_only_failure(*path, 2, check)) return;
      }
    } catch (const platform::RegistryError&) {
      // no key yet
    }
    if (!is_admin()) return;
    platform::registry_write_expand_string(platform::RegistryRoot::LocalMachine, key,
                                           "EventMessageFile", message_file);
    platform::registry_write_dword(platform::RegistryRoot::LocalMachine, key, "TypesSupported", 7);
  } catch (...) {
  }
}

}  // namespace engine
