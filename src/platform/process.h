// Child processes: started without a console window, output piped, waited for, killed.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace platform {

// The program could not be started (not found, not executable, denied). The text is German and
// names the program and the system's error code.
class StartError : public std::runtime_error {
 public:
  StartError(const std::string& text, std::uint32_t code) : std::runtime_error(text), code_(code) {}
  std::uint32_t code() const { return code_; }

 private:
  std::uint32_t code_;
};

// Reading a child's output failed with a system error other than the stream's end: a pipe broken
// under the reader while the child goes on. The text is German and names the system's error code.
class ReadError : public std::runtime_error {
 public:
  ReadError(const std::string& text, std::uint32_t code) : std::runtime_error(text), code_(code) {}
  std::uint32_t code() const { return code_; }

 private:
  std::uint32_t code_;
};

enum class Output {
  Separate,  // stdout and stderr on pipes of their own
  Merged,    // stderr written into the stdout pipe, in the child's own order
  None,      // nothing piped (detached start, programs whose output is not read)
};

enum class Stream { Out, Err };

struct SpawnOptions {
  // argv[0] is the program; without a folder it is looked up on the search path (PATH).
  std::vector<std::string> argv;
  Output output = Output::Separate;
  std::string working_dir;  // empty: the parent's
};

// A started child and the processes it starts in turn (its tree: a job object on Windows, a process
// group of its own natively). Reads on the two streams, wait, kill and exit_code may be called from
// different threads at the same time. Destroying it closes the handles and never kills anything.
class Child {
 public:
  // Throws StartError.
  static std::shared_ptr<Child> spawn(const SpawnOptions& options);

  // Starts a child that is neither waited for nor read: no window, no pipes, no inherited handles,
  // and outside every tree that a kill ends (on Windows it also breaks away from a job the program
  // itself runs in, where that job allows it).
  static void spawn_detached(const SpawnOptions& options);

  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // Blocks until bytes arrive, the stream ends, or abort_reads() is called; returns 0 for the
  // last two. Throws ReadError when the system reports any other failure.
  std::size_t read(Stream stream, char* buffer, std::size_t capacity);
  // Every blocked and every later read returns 0. For pipes that a grandchild still holds open.
  void abort_reads();

  // True once the child has ended; waits at most `timeout` (no value: without limit).
  bool wait(std::optional<std::chrono::milliseconds> timeout);
  // Ends the child and everything it started at once (not asking them to stop). Once the child has
  // ended, it and its exit code stay as they are, but what remains of its tree is still ended.
  void kill();
  // The exit code as the system reports it; only meaningful after wait() returned true.
  std::uint32_t exit_code() const;

  struct Impl;

 private:
  explicit Child(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// Builds one Windows command line from argv by the rules CommandLineToArgvW and the C runtime read
// back: an argument is quoted only when it is empty or holds a blank, tab, line break or quote;
// inside quotes, backslashes before a quote (or before the closing quote) are doubled and the
// quote is escaped. The program name (argv[0]) follows the simpler rule for it: quoted when it holds
// a blank or tab, never escaped.
std::string windows_command_line(const std::vector<std::string>& argv);
// The quoting of one argument (not the program name) by the rule above.
std::string quote_windows_argument(const std::string& argument);

}  // namespace platform
