#include <windows.h>

#include <string>
#include <vector>

#include "platform/event_log.h"
#include "platform/text.h"

namespace platform {

namespace detail {

void write_event_to_system(const EventRecord& event) {
  HANDLE log = RegisterEventSourceW(nullptr, widen(event.source).c_str());
  if (!log) return;
  std::vector<std::wstring> wide;
  for (const auto& s : event.strings) wide.push_back(widen(s));
  std::vector<LPCWSTR> pointers;
  for (const auto& w : wide) pointers.push_back(w.c_str());
  const WORD type = event.type == EventType::Error     ? EVENTLOG_ERROR_TYPE
                    : event.type == EventType::Warning ? EVENTLOG_WARNING_TYPE
                                                       : EVENTLOG_INFORMATION_TYPE;
  ReportEventW(log, type, 0, event.id, nullptr, static_cast<WORD>(pointers.size()), 0,
               pointers.empty() ? nullptr : pointers.data(), nullptr);
  DeregisterEventSource(log);
}

}  // namespace detail

namespace {

bool write_all(HANDLE h, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    DWORD wrote = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1 << 20));
    if (!WriteFile(h, bytes.data() + done, chunk, &wrote, nullptr) || wrote == 0) return false;
    done += wrote;
  }
  return true;
}

bool usable(HANDLE h) {
  return h && h != INVALID_HANDLE_VALUE && GetFileType(h) != FILE_TYPE_UNKNOWN;
}

// To a console as UTF-16, which a console shows whatever its code page; to anything else the
// bytes as they are.
bool write_to(HANDLE out, const std::string& bytes) {
  DWORD mode = 0;
  if (GetConsoleMode(out, &mode)) {
    const std::wstring wide = widen(bytes);
    DWORD wrote = 0;
    return WriteConsoleW(out, wide.data(), static_cast<DWORD>(wide.size()), &wrote, nullptr) &&
           wrote == wide.size();
  }
  const bool ok = write_all(out, bytes);
  FlushFileBuffers(out);
  return ok;
}

}  // namespace

bool write_standard_output(const std::string& bytes) {
  // A GUI program has standard handles only when its caller handed it some (a pipe of an agent, a
  // file of a redirection); those come first, as the caller asked for them.
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  if (usable(out) && write_to(out, bytes)) return true;
  // Started from a console window without a redirection: that console, attached to for this.
  if (!AttachConsole(ATTACH_PARENT_PROCESS)) return false;
  HANDLE console = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (console == INVALID_HANDLE_VALUE) return false;
  const bool ok = write_to(console, bytes);
  CloseHandle(console);
  return ok;
}

bool write_standard_error(const std::string& bytes) {
  HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  if (usable(err) && write_to(err, bytes)) return true;
  if (!AttachConsole(ATTACH_PARENT_PROCESS) && GetLastError() != ERROR_ACCESS_DENIED) return false;
  HANDLE console = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (console == INVALID_HANDLE_VALUE) return false;
  const bool ok = write_to(console, bytes);
  CloseHandle(console);
  return ok;
}

std::string computer_name() {
  wchar_t name[MAX_COMPUTERNAME_LENGTH + 1] = {};
  DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
  if (!GetComputerNameW(name, &size)) return {};
  return narrow(std::wstring(name, size));
}

}  // namespace platform
