// The Windows event log (Application log), and the program's own standard output as its caller
// gave it: the reports that management tools (Event Forwarding, Intune, RMM agents) collect.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace platform {

enum class EventType { Information, Warning, Error };

struct EventRecord {
  std::string source;
  EventType type = EventType::Information;
  std::uint32_t id = 0;
  std::vector<std::string> strings;  // the insertion strings of the message file's text

  bool operator==(const EventRecord&) const = default;
};

// One event through ReportEventW under `source` (RegisterEventSourceW on this computer). Best
// effort: a log that cannot be written loses the event, and nothing throws. The POSIX stand-in
// writes nowhere. Every insertion string is passed through event_insert_text first, also on its
// way to a recorder.
void report_event(const EventRecord& event);

// An insertion string as it may be written: the Event Viewer replaces "%%n" in insertion text by
// string n of the source's parameter message file, so a title from the update agent or winget
// holding "%%" would show something else than was written. A zero-width joiner (U+200D) goes
// between every two "%" that follow each other; nothing else changes.
std::string event_insert_text(const std::string& text);

// While a recorder is set, every event goes to it instead of the log: the seam the tests watch.
// An empty function ends the recording.
using EventRecorder = std::function<void(const EventRecord&)>;
void set_event_recorder(EventRecorder recorder);

// The key under HKEY_LOCAL_MACHINE by which the Event Viewer finds a source's message file.
std::string event_source_key(const std::string& source);

// Writes `bytes` to the standard output the process was started with: the pipe or file of its
// caller, or else, for a program started from a console window, that console (attached to for
// this). False when there is neither or the write failed.
bool write_standard_output(const std::string& bytes);

// The same for the standard error: the German message of a command line that cannot run.
bool write_standard_error(const std::string& bytes);

// The computer's name (NetBIOS name on Windows, the host name on POSIX); "" when unknown.
std::string computer_name();

}  // namespace platform
