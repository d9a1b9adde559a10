// The start: which mode, elevation, the single-instance lock and the boxes it shows.
#include <gtest/gtest.h>

#include "engine/elevation.h"
#include "engine/errors.h"
#include "engine/runner.h"
#include "gui/startup.h"
#include "gui/constants.h"
#include "platform/session.h"
#include "support/test_support.h"

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>

#include "platform/text.h"
#endif

namespace {

TEST(Startup, AStartThroughTheProtocolReadsNothingOfTheAddress) {
  using A = std::vector<std::string>;
  struct Case {
    A given, read;
  };
  for (const Case& c : std::vector<Case>{
           {{"corvane:open"}, {}},
           {{"CORVANE:open"}, {}},
           {{"corvane:"}, {}},
           // A quote in the address splits it: what follows is still the address's.
           {{"corvane:x", "--silent-check", "--json"}, {}},
           {{"corvane:x\" --install"}, {}},
           {{}, {}},
           {{"--silent-check"}, {"--silent-check"}},
           {{"corvane"}, {"corvane"}},
           {{"--silent-check", "corvane:open"}, {"--silent-check", "corvane:open"}},
       }) {
    EXPECT_EQ(gui::_program_arguments(c.given), c.read) << (c.given.empty() ? "" : c.given[0]);
    EXPECT_EQ(gui::_is_protocol_launch(c.given), c.read.empty() && !c.given.empty())
        << (c.given.empty() ? "" : c.given[0]);
  }
}

TEST(Startup, SilentCheckAnywhereAfterTheProgramName) {
  using A = std::vector<std::string>;
  EXPECT_TRUE(gui::_is_silent_check(A{"--silent-check"}));
  EXPECT_TRUE(gui::_is_silent_check(A{"x", "y", "--silent-check"}));
  EXPECT_FALSE(gui::_is_silent_check(A{}));
  EXPECT_FALSE(gui::_is_silent_check(A{"--silent-check=1", "-silent-check", "--SILENT-CHECK"}));
}

// What the interactive start did, with the system replaced.
struct Recorder {
  bool admin = true, first = true, window_found = false, relaunch_fails = false;
  std::vector<std::string> calls, infos, errors, relaunch_args;

  gui::LaunchServices services() {
    gui::LaunchServices s;
    s.is_admin = [this] { return admin; };
    s.relaunch_as_admin = [this](const std::vector<std::string>& a) {
      calls.push_back("relaunch");
      relaunch_args = a;
      if (relaunch_fails) {
        throw engine::RuntimeFailure(
            "Start mit Administratorrechten wurde abgebrochen oder ist fehlgeschlagen "
            "(ShellExecuteW-Code 5).");
      }
    };
    s.acquire_single_instance_lock = [this] {
      calls.push_back("lock");
      return first;
    };
    s.focus_existing_instance = [this] {
      calls.push_back("focus");
      return window_found;
    };
    s.show_info = [this](const std::string& t) { infos.push_back(t); };
    s.show_error = [this](const std::string& t) { errors.push_back(t); };
    s.run_main_window = [this] {
      calls.push_back("window");
      return 0;
    };
    return s;
  }
};

TEST(Startup, ElevatedFirstInstanceOpensTheWindow) {
  Recorder r;
  EXPECT_EQ(gui::_ensure_admin_and_launch({}, r.services()), 0);
  EXPECT_EQ(r.calls, (std::vector<std::string>{"lock", "window"}));
}

TEST(Startup, SecondInstanceBringsTheFirstForwardOrSaysItRuns) {
  Recorder found;
  found.first = false;
  found.window_found = true;
  gui::_ensure_admin_and_launch({}, found.services());
  EXPECT_EQ(found.calls, (std::vector<std::string>{"lock", "focus"}));
  EXPECT_TRUE(found.infos.empty());

  Recorder hidden;
  hidden.first = false;
  gui::_ensure_admin_and_launch({}, hidden.services());
  EXPECT_EQ(hidden.infos, (std::vector<std::string>{"Corvane läuft bereits."}));
}

TEST(Startup, UnelevatedRestartsWithTheSameArgumentsOrExplainsWhyNot) {
  Recorder ok;
  ok.admin = false;
  EXPECT_EQ(gui::_ensure_admin_and_launch({"a b", "--x"}, ok.services()), 0);
  EXPECT_EQ(ok.calls, (std::vector<std::string>{"relaunch"}));
  EXPECT_EQ(ok.relaunch_args, (std::vector<std::string>{"a b", "--x"}));

  Recorder declined;
  declined.admin = false;
  declined.relaunch_fails = true;
  EXPECT_NE(gui::_ensure_admin_and_launch({}, declined.services()), 0);
  EXPECT_EQ(declined.calls, (std::vector<std::string>{"relaunch"}));
  ASSERT_EQ(declined.errors.size(), 1u);
  EXPECT_EQ(declined.errors[0],
            "Konnte nicht mit Administratorrechten gestartet werden:\n"
            "Start mit Administratorrechten wurde abgebrochen oder ist fehlgeschlagen "
            "(ShellExecuteW-Code 5).\n"
            "\n"
            "Corvane benoetigt Administratorrechte, um Windows-Updates installieren zu koennen.");
}

TEST(Startup, ElevatedParametersAreQuotedOnlyWhereNeeded) {
  EXPECT_EQ(engine::_elevated_parameters({}), "");
  EXPECT_EQ(engine::_elevated_parameters({"a", "b c", "d\"e", "f\\"}),
            "a \"b c\" \"d\\\"e\" f\\");
}

#ifdef _WIN32
TEST(Startup, ElevatedParametersSurviveTheRoundTrip) {
  const std::vector<std::string> args = {"a b", "", "quote\"d", "C:\\dir with blank\\", "x\\\\\"y",
                                         "--silent-check", "äöü"};
  const std::wstring line =
      platform::widen("\"C:\\Program Files\\Corvane\\corvane.exe\" " + engine::_elevated_parameters(args));
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(line.c_str(), &argc);
  ASSERT_NE(argv, nullptr);
  std::vector<std::string> got;
  for (int i = 1; i < argc; ++i) got.push_back(platform::narrow(argv[i]));
  LocalFree(argv);
  EXPECT_EQ(got, args);
}
#endif

// Any process may create the plain name of earlier versions; holding it blocks no start. The lock
// itself lives where only an elevated administrator reaches (a private namespace on Windows).
// Before the test below, whose lock this process keeps.
TEST(Startup, WhoeverHoldsTheOldMutexNameBlocksNoStart) {
  const std::string probe = test_support::test_tool("startup_probe");
  ASSERT_NE(platform::create_session_mutex(std::string(gui::SINGLE_INSTANCE_MUTEX_NAME)),
            platform::MutexResult::Failed);
  EXPECT_EQ(engine::_run({probe}, 60).stdout_text, "first\n");
}

TEST(Startup, SecondProcessSeesTheLock) {
  const std::string probe = test_support::test_tool("startup_probe");
  // Alone, the probe is the first instance.
  EXPECT_EQ(engine::_run({probe}, 60).stdout_text, "first\n");
  ASSERT_TRUE(gui::_acquire_single_instance_lock());
  EXPECT_EQ(engine::_run({probe}, 60).stdout_text, "second\n");
}

TEST(Startup, SilentCheckTakesNoLockAndOpensNoWindow) {
  // The lock of this process stands for an open interactive instance: an interactive start would
  // now look for its window or show a box; the silent check just runs and ends.
  gui::_acquire_single_instance_lock();
  for (const auto& args : {std::vector<std::string>{"--silent-check"},
                           std::vector<std::string>{"x", "--silent-check"},
                           std::vector<std::string>{"a b", "c", "--silent-check"}}) {
    engine::Command cmd = {test_support::corvane_exe()};
    cmd.insert(cmd.end(), args.begin(), args.end());
    const auto r = engine::_run(cmd, 60);
    EXPECT_EQ(r.returncode, 0u) << r.stderr_text;
  }
#ifndef _WIN32
  EXPECT_EQ(engine::_run({test_support::corvane_exe()}, 60).returncode, 2u);
#endif
}

}  // namespace
