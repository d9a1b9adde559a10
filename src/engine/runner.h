// Starting child processes, waiting for them, cancelling them, and the conventions of the
// PowerShell scripts the program carries.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "engine/errors.h"

namespace engine {

using Command = std::vector<std::string>;
using LogCallback = std::function<void(const std::string&)>;

// Set by the user-interface thread, waited on by the runner together with the child: a cancel
// takes effect at once, without a polling tick. One is made anew for each cancellable scan.
class CancelFlag {
 public:
  void set();
  bool is_set() const;

  // For the runner: `fn` is called (under the flag's lock) when the flag gets set. Returns a token
  // for remove_listener; after remove_listener returns, `fn` is no longer running nor called.
  std::uint64_t add_listener(std::function<void()> fn);
  void remove_listener(std::uint64_t token);

 private:
  mutable std::mutex mutex_;
  bool set_ = false;
  std::uint64_t next_token_ = 1;
  std::vector<std::pair<std::uint64_t, std::function<void()>>> listeners_;
};
using CancelEvent = std::shared_ptr<CancelFlag>;

struct CompletedProcess {
  std::uint32_t returncode = 0;
  std::string stdout_text;
  std::string stderr_text;
};

namespace detail {
// "cp" and the OEM code page ("cp850"), or "utf-8" when unknown; fixed when the engine is loaded.
extern const std::string CONSOLE_OEM_ENCODING;
inline constexpr std::string_view PS_UTF8_PREAMBLE =
    "[Console]::OutputEncoding = [System.Text.UTF8Encoding]::new()\n";
}  // namespace detail

namespace detail {
// What one run keeps of a child's output. Far above any real output; a child past them (one that
// floods, a line without end) is ended with its whole tree and the call fails with a
// RuntimeFailure naming the program, instead of the program running out of memory.
struct OutputLimits {
  std::size_t stream_bytes = std::size_t{64} << 20;  // per collected stream
  std::size_t line_bytes = std::size_t{1} << 20;     // one line of a streaming run, before its end
};
OutputLimits output_limits();
// For tests and benchmarks: other limits for the lifetime of this object (process-wide).
class ScopedOutputLimits {
 public:
  explicit ScopedOutputLimits(OutputLimits limits);
  ~ScopedOutputLimits();
  ScopedOutputLimits(const ScopedOutputLimits&) = delete;
  ScopedOutputLimits& operator=(const ScopedOutputLimits&) = delete;

 private:
  OutputLimits previous_;
};

// The program's file name as the failures name it ("winget.exe" of a full path).
std::string program_name(const Command& cmd);
// "Die Ausgabe von \"{program}\" ueberschreitet 64 MiB; das Programm wurde beendet."
std::string output_limit_text(const std::string& program, std::size_t limit);
// "Eine Zeile der Ausgabe von \"{program}\" ueberschreitet 1 MiB; das Programm wurde beendet."
std::string line_limit_text(const std::string& program, std::size_t limit);
std::string out_of_memory_text(const std::string& program);

// Thrown by stream_lines when a line outgrows OutputLimits::line_bytes.
class OutputLimitExceeded : public std::length_error {
 public:
  OutputLimitExceeded() : std::length_error("output limit exceeded") {}
};
}  // namespace detail

// Both streams captured separately and decoded; the exit code is returned, not judged.
// Throws TimeoutFailure after `timeout` seconds (the child's tree killed), StartFailure, and
// RuntimeFailure when a stream outgrows its limit.
CompletedProcess _run(const Command& cmd, std::optional<double> timeout = std::nullopt,
                      std::string_view encoding = "utf-8");

// stderr merged into stdout; returns the whole decoded text. Throws ScanCancelled when the flag
// gets set while the child runs, TimeoutFailure "Zeitueberschreitung nach {timeout}s",
// StartFailure, RuntimeFailure (output limit). A cancel or time-out ends the child's whole tree. A
// child that has ended is never killed and its output is returned, its exit code (not judged) in
// `exit_code` when given.
std::string _run_cancelable(const Command& cmd, const CancelEvent& cancel_event = nullptr,
                            std::optional<double> timeout = std::nullopt,
                            std::string_view encoding = "utf-8",
                            std::uint32_t* exit_code = nullptr);

// Told the system's text when reading a child's output fails other than by its end (a pipe that
// broke while the child goes on); reading stops there.
using ReadErrorHandler = std::function<void(const std::string& error_text)>;

// The line-streaming run of the installations: stderr merged into stdout, each line handed to
// `on_line` as it arrives with trailing white space stripped, empty lines skipped; returns the
// exit code once the stream has ended, or 2 s after the child's end when something it left behind
// still holds the pipe. No time-out and no cancel. Throws StartFailure, and RuntimeFailure after
// ending the child's tree when one line outgrows its limit. A read failure goes to
// `on_read_error`, and the run still waits for the child and returns its code; without a handler
// the platform::ReadError reaches the caller.
std::uint32_t _run_streaming(const Command& cmd, const LogCallback& on_line,
                             std::string_view encoding = "utf-8",
                             const ReadErrorHandler& on_read_error = nullptr);

namespace detail {
// The reading half of _run_streaming over any source of bytes: `read` returns 0 at the end and
// throws platform::ReadError on a failure. A line cut off by the failure is handed on first. A line
// longer than output_limits().line_bytes throws OutputLimitExceeded; it is not handed on.
using ByteSource = std::function<std::size_t(char* buffer, std::size_t capacity)>;
void stream_lines(const ByteSource& read, const LogCallback& on_line, std::string_view encoding,
                  const ReadErrorHandler& on_read_error);
}  // namespace detail

// Starts the child with nothing piped (its output is not read) and waits for its end without a
// time-out; returns the exit code. Throws StartFailure.
std::uint32_t _run_unread(const Command& cmd);

// Starts a child that is neither waited for nor read. Throws StartFailure.
void _start_detached(const Command& cmd, const std::string& working_dir = "");

// The decoding rule of all runners: `encoding`, invalid bytes as U+FFFD, CR LF / CR / LF each end a
// line and become "\n".
std::string decode_output(std::string_view bytes, std::string_view encoding);

// "Zeitueberschreitung nach {timeout}s" with the time-out as a whole number.
std::string timeout_text(double timeout);

// --- PowerShell ---

// The PowerShell single-quoted literal: apostrophes doubled, nothing else escaped.
std::string _ps_str(std::string_view s);
// "@(" literals joined by "," ")"; "@()" for none.
std::string _ps_list(const std::vector<std::string>& items);
// "$true" / "$false".
std::string _ps_bool(bool value);

enum class PsStyle {
  Standard,  // -NoProfile -NonInteractive -ExecutionPolicy Bypass -Command <script>
  OneLine,   // without -ExecutionPolicy Bypass, for the short one-line queries
  Hidden,    // Standard with -WindowStyle Hidden before -Command (the installer hand-off)
};
// The powershell command line; the script is the last argument, whole, line breaks included.
Command _powershell_command(const std::string& script, PsStyle style = PsStyle::Standard);

// The frame every script runs in: the UTF-8 preamble (unless `with_preamble` is false, for scripts
// whose output is not read), $ErrorActionPreference = 'Stop', and `body` inside a try block whose
// catch writes one "ERROR:" line with the exception's message.
std::string _ps_script_frame(std::string_view body, bool with_preamble = true);

// Replaces each placeholder (a name in capitals between double underscores, "__KB_ARRAY__") by its
// value, already written in its PowerShell form. Throws std::logic_error when a given placeholder
// is not in the text or the text keeps one that was not given: a script must never run half
// filled.
std::string _fill_placeholders(std::string_view script,
                               const std::map<std::string, std::string>& values);

// The text after "ERROR:", trimmed, of the first output line that begins with it; no value when
// there is none.
std::optional<std::string> _find_error_line(std::string_view output);

// Splits a protocol line at "|" into at most `fields` parts, the last one taking the rest of the
// line (so it may hold "|" itself). Fewer parts when the line has fewer separators.
std::vector<std::string> _split_protocol_line(std::string_view line, std::size_t fields);

}  // namespace engine
