// Helpers shared by the tests: where the simulated PC's programs are, temporary folders.
#pragma once

#include <string>
#include <vector>

namespace test_support {

// The generic child of the simulated PC (tools/fakewin), by full path.
std::string fakewin();
// The folder with one fakewin copy per outside program (powershell, winget, ...).
std::string fakewin_roles_dir();
// Natively: the stand-in machine with those copies at the places the program starts them from
// (Windows/System32/..., Program Files/WindowsApps/...).
std::string fakewin_machine_dir();
// The program under test.
std::string corvane_exe();
// A sibling executable of the test binary (e.g. "startup_probe").
std::string test_tool(const std::string& name);

// `path` and `name` joined with the platform's separator.
std::string join(const std::string& path, const std::string& name);

// A fresh folder in the temporary folder, removed with everything in it at the end of the scope.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return join(path_, name); }

 private:
  std::string path_;
};

std::string read_file(const std::string& path);
// The journal's lines, each one JSON object as text.
std::vector<std::string> read_lines(const std::string& path);

#ifndef _WIN32
// `path` made immutable until the end of the scope: nobody, root included, can rename or remove
// it, as a folder in use or on another volume cannot be moved on Windows. Needs root and a file
// system that keeps the flag; `held()` says whether it was set (a test skips when not).
class Immovable {
 public:
  explicit Immovable(const std::string& path);
  ~Immovable();
  Immovable(const Immovable&) = delete;
  Immovable& operator=(const Immovable&) = delete;
  bool held() const { return held_; }

 private:
  std::string path_;
  bool held_ = false;
};
#endif

}  // namespace test_support
