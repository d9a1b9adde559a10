// The services of the real program: the settings store, the restart, files and the clock of
// Windows, and the engines the tab flows use.
#include <windows.h>

#include "engine/errors.h"
#include "engine/history.h"
#include "engine/restore_point.h"
#include "gui/app.h"
#include "gui/win32/main_window.h"
#include "platform/text.h"
#include "settings_store/settings_store.h"

namespace gui::win32 {
namespace {

std::wstring W(std::string_view s) { return platform::widen(s); }

}  // namespace

AppServices windows_app_services() {
  AppServices s = default_app_services();
  // A registry that cannot be read starts the window in its defaults rather than not at all.
  s.get_dark_mode = [] {
    try {
      return settings_store::get_dark_mode();
    } catch (const std::exception&) {
      return false;
    }
  };
  s.save_dark_mode = [](bool on) { settings_store::save_dark_mode(on); };
  s.get_saved_geometry = []() -> std::optional<std::string> {
    try {
      return settings_store::get_saved_geometry();
    } catch (const std::exception&) {
      return std::nullopt;
    }
  };
  s.save_geometry = [](const std::string& g) { settings_store::save_geometry(g); };
  s.get_log_lines = []() -> std::optional<int> {
    try {
      return settings_store::get_log_area_lines();
    } catch (const std::exception&) {
      return std::nullopt;
    }
  };
  s.save_log_lines = [](int lines) { settings_store::save_log_area_lines(lines); };
  s.restart_windows = [] { engine::restart_windows(); };
  s.operation_lock = machine_operation_lock();
  s.settings = store_settings();
  s.windows = real_windows_engine();
  s.record_history = engine::append_history;
  s.version = real_version_engine();
  s.programs = real_programs_engine();
  s.cleanup = real_cleanup_engine();
  s.settings_tab = real_settings_tab_engine();
  s.self_update = real_self_update_engine();
  s.history = real_history_engine();
  s.write_file = [](const std::string& path, const std::string& bytes) {
    HANDLE f = CreateFileW(W(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    auto fail = [] {
      const DWORD code = GetLastError();
      wchar_t* buf = nullptr;
      FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                         FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, code, 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
      std::string text = buf ? platform::narrow(buf) : "Fehler " + std::to_string(code);
      if (buf) LocalFree(buf);
      while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
        text.pop_back();
      }
      throw engine::RuntimeFailure(text);
    };
    if (f == INVALID_HANDLE_VALUE) fail();
    DWORD written = 0;
    const BOOL ok = WriteFile(f, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    const DWORD err = GetLastError();
    CloseHandle(f);
    if (!ok || written != bytes.size()) {
      SetLastError(err);
      fail();
    }
  };
  return s;
}

}  // namespace gui::win32
