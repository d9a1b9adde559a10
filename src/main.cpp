#include <string>
#include <vector>

#include "gui/constants.h"
#include "gui/startup.h"
#include "platform/session.h"

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>

#include "platform/text.h"
#include "resource_ids.h"
#include "corvane_events.h"
#include "engine/event_log.h"

// The version resource and the version the program shows and compares must not drift apart.
static_assert(gui::APP_VERSION == CORVANE_VERSION_STR);
// Nor the events' IDs and the message table compiled into the program.
static_assert(engine::event_id(engine::EventKind::SilentCheck) == CORVANE_EVENT_SILENT_CHECK &&
              engine::event_id(engine::EventKind::WindowsScan) == CORVANE_EVENT_WINDOWS_SCAN &&
              engine::event_id(engine::EventKind::WindowsInstall) == CORVANE_EVENT_WINDOWS_INSTALL &&
              engine::event_id(engine::EventKind::WindowsUninstall) ==
                  CORVANE_EVENT_WINDOWS_UNINSTALL &&
              engine::event_id(engine::EventKind::WindowsHide) == CORVANE_EVENT_WINDOWS_HIDE &&
              engine::event_id(engine::EventKind::ProgramScan) == CORVANE_EVENT_PROGRAM_SCAN &&
              engine::event_id(engine::EventKind::ProgramInstall) == CORVANE_EVENT_PROGRAM_INSTALL &&
              engine::event_id(engine::EventKind::ProgramPin) == CORVANE_EVENT_PROGRAM_PIN &&
              engine::event_id(engine::EventKind::FeatureUpgradeStart) ==
                  CORVANE_EVENT_FEATURE_UPGRADE_START &&
              engine::event_id(engine::EventKind::Cleaning) == CORVANE_EVENT_CLEANING &&
              engine::event_id(engine::EventKind::SelfUpdateHandoff) ==
                  CORVANE_EVENT_SELF_UPDATE_HANDOFF &&
              engine::event_id(engine::EventKind::UnattendedInstall) ==
                  CORVANE_EVENT_UNATTENDED_INSTALL);

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  platform::harden_dll_search();
  // The arguments as CommandLineToArgvW reads them, the same rule the elevated restart quotes by.
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  std::vector<std::string> arguments;
  for (int i = 1; argv && i < argc; ++i) arguments.push_back(platform::narrow(argv[i]));
  if (argv) LocalFree(argv);
  return gui::run(arguments);
}
#else
int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  return gui::run(arguments);
}
#endif
