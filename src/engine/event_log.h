// The program's events in the Windows Application log, under the source "Corvane": one event per
// silent check, scan and installation of the two update tabs, uninstallation and hiding or unhiding
// of a Windows update, pinning or unpinning a program, feature-upgrade start, cleaning and
// self-update hand-off. The IDs are stable (Event Forwarding and SIEM rules filter by them) and the
// same as those of the message file compiled into corvane.exe (assets/corvane_events.mc).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/program_folder.h"
#include "platform/event_log.h"

namespace engine {

inline constexpr std::string_view EVENT_SOURCE = "Corvane";

enum class EventKind {
  SilentCheck,
  WindowsScan,
  WindowsInstall,
  WindowsUninstall,
  WindowsHide,
  ProgramScan,
  ProgramInstall,
  ProgramPin,
  FeatureUpgradeStart,
  Cleaning,
  SelfUpdateHandoff,
  UnattendedInstall,
};

struct EventKindInfo {
  EventKind kind;
  std::uint32_t id;
  std::string_view name;  // for the README's table and the tests
};

inline constexpr std::array<EventKindInfo, 12> EVENT_KINDS{{
    {EventKind::SilentCheck, 1000, "Taegliche Pruefung"},
    {EventKind::WindowsScan, 1100, "Suche nach Windows-Updates"},
    {EventKind::WindowsInstall, 1101, "Installation von Windows-Updates"},
    {EventKind::WindowsUninstall, 1102, "Deinstallation eines Windows-Updates"},
    {EventKind::WindowsHide, 1103, "Aus- oder Einblenden eines Windows-Updates"},
    {EventKind::ProgramScan, 1200, "Suche nach Programm-Updates"},
    {EventKind::ProgramInstall, 1201, "Installation von Programm-Updates"},
    {EventKind::ProgramPin, 1202, "Anheften oder Loesen eines Programms"},
    {EventKind::FeatureUpgradeStart, 1300, "Start eines Funktionsupdates"},
    {EventKind::Cleaning, 1400, "Bereinigung"},
    {EventKind::SelfUpdateHandoff, 1500, "Uebergabe an den Corvane-Installer"},
    {EventKind::UnattendedInstall, 1600, "Automatische Installation"},
}};

constexpr std::uint32_t event_id(EventKind kind) {
  for (const auto& k : EVENT_KINDS) {
    if (k.kind == kind) return k.id;
  }
  return 0;
}

// One item that failed, as the event names it: where it came from ("windows_update", "winget",
// "dell", "lenovo", "office", ...), its code as the source gives it (an HRESULT in hex, an exit
// code, a result name) and what it is (a KB, a package ID, a title).
struct FailedItem {
  std::string source;
  std::string code;
  std::string item;

  bool operator==(const FailedItem&) const = default;
};

// The event's text: `text`, the German text the activity log or the message box shows, followed by
// one line per failed item with its code. Every event's text is made here and nowhere else, so
// that what is added to it (such as an explanation of a code) reaches every kind of event.
std::string compose_event_text(const std::string& text, const std::vector<FailedItem>& failed);

// Writes the event; never throws and never blocks the caller for long (the log is local).
void write_event(EventKind kind, platform::EventType type, const std::string& text,
                 const std::vector<FailedItem>& failed = {});

// Registers the source with the Application log: EventMessageFile the running program's full path
// (REG_EXPAND_SZ), TypesSupported 7 (REG_DWORD); the installers write the same. The Event Viewer,
// and whoever reads the log as administrator, loads the file that value names, so only a program
// whose file and folder administrators alone can change (an installed one) registers the source,
// and it also corrects a registration naming a file that others can change or that is gone (one
// left by a copy in Downloads). A registration naming another admins-only file stays. Only an
// elevated process can write; otherwise, and on any failure, nothing happens.
void ensure_event_source_registered();

namespace detail {
// ensure_event_source_registered for any source and message file (tests use a source of their own)
// and the admins-only check given.
void ensure_event_source_registered_as(const std::string& source, const std::string& message_file,
                                       const AdminsOnlyCheck& check);
// A registered EventMessageFile as a path to judge: the system folders' variables (%SystemRoot%,
// %windir%, %ProgramFiles%, %ProgramFiles(x86)%, %ProgramData%, %SystemDrive%, any case) replaced
// by the folders the system names, not by this process's environment; no value for any other
// "%" in it.
std::optional<std::string> expand_message_file(const std::string& value);
}  // namespace detail

}  // namespace engine
