#include "support/test_support.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#ifndef _WIN32
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>
#endif

#include "platform/environment.h"
#include "platform/text.h"

namespace fs = std::filesystem;

namespace test_support {
namespace {

#ifdef _WIN32
constexpr const char* EXE = ".exe";
constexpr char SEP = '\\';
#else
constexpr const char* EXE = "";
constexpr char SEP = '/';
#endif

std::string native(std::string p) {
  for (auto& c : p) {
    if (c == '/' || c == '\\') c = SEP;
  }
  return p;
}

std::string test_dir() {
  const std::string self = platform::own_executable_path();
  const auto slash = self.find_last_of("\\/");
  return self.substr(0, slash);
}

fs::path to_path(const std::string& utf8) {
#ifdef _WIN32
  return fs::path(platform::widen(utf8));
#else
  return fs::path(utf8);
#endif
}

}  // namespace

std::string join(const std::string& path, const std::string& name) {
  return native(path + SEP + name);
}

std::string fakewin() { return join(join(test_dir(), FAKEWIN_REL), std::string("fakewin") + EXE); }
std::string fakewin_roles_dir() { return join(join(test_dir(), FAKEWIN_REL), "roles"); }
std::string fakewin_machine_dir() { return join(join(test_dir(), FAKEWIN_REL), "machine"); }
std::string corvane_exe() {
  return join(join(test_dir(), CORVANE_EXE_REL), std::string("corvane") + EXE);
}
std::string test_tool(const std::string& name) { return join(test_dir(), name + EXE); }

TempDir::TempDir() {
  static std::atomic<unsigned> serial{0};
  const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
  path_ = join(platform::known_folder(platform::KnownFolder::Temp),
               "corvane-test-" + std::to_string(stamp) + "-" + std::to_string(serial++));
  fs::create_directories(to_path(path_));
}

TempDir::~TempDir() {
  std::error_code ec;
  fs::remove_all(to_path(path_), ec);
}

std::string read_file(const std::string& path) {
  std::ifstream in(to_path(path), std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> read_lines(const std::string& path) {
  std::vector<std::string> lines;
  std::istringstream in(read_file(path));
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

#ifndef _WIN32
namespace {
bool set_immutable(const std::string& path, bool on) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (done) {
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  ::close(fd);
  return done;
}
}  // namespace

Immovable::Immovable(const std::string& path) : path_(path), held_(set_immutable(path, true)) {}

Immovable::~Immovable() {
  if (held_) set_immutable(path_, false);
}
#endif

}  // namespace test_support
