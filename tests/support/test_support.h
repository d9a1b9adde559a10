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

}  // namespace test_support
