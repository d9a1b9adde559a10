#include "engine/event_log.h"

#include "engine/explanations.h"

#include "engine/elevation.h"
#include "platform/environment.h"
#include "platform/registry.h"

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
                                              platform::own_executable_path());
  } catch (...) {
  }
}

void detail::ensure_event_source_registered_as(const std::string& source,
                                               const std::string& message_file) {
  try {
    const std::string key = platform::event_source_key(source);
    try {
      const auto values = platform::registry_read_values(platform::RegistryRoot::LocalMachine, key,
                                                         {"EventMessageFile"});
      if (values.count("EventMessageFile") && values.at("EventMessageFile").text &&
          !values.at("EventMessageFile").text->empty()) {
        return;  // the installer's (or an earlier run's) registration stands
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
