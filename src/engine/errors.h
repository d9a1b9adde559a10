// The kinds of failure the engine raises. Each names its kind, so that a log line can show a failure
// in its diagnostic form "Kind: text" while a message box shows the text alone. The kind names are
// German like every other line of the log (Laufzeitfehler, Zeitueberschreitung, Startfehler, ...):
// an exported log is read by the people who look after the PC, not by the program's developers.
#pragma once

#include <exception>
#include <stdexcept>
#include <string>
#include <utility>

namespace engine {

class Failure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
  virtual const char* kind() const noexcept = 0;
};

// The user stopped the scan with its cancel button. Carries no text.
class ScanCancelled : public Failure {
 public:
  ScanCancelled() : Failure("") {}
  const char* kind() const noexcept override { return "Abbruch"; }
};

// A child outlived its time-out and was killed: "Zeitueberschreitung nach {timeout}s".
class TimeoutFailure : public Failure {
 public:
  using Failure::Failure;
  const char* kind() const noexcept override { return "Zeitueberschreitung"; }
};

// A child process could not be started.
class StartFailure : public Failure {
 public:
  StartFailure(const std::string& text, unsigned long code) : Failure(text), code_(code) {}
  const char* kind() const noexcept override { return "Startfehler"; }
  unsigned long code() const noexcept { return code_; }

 private:
  unsigned long code_;
};

// A German text of the program's own, or the message of a script's "ERROR:" line.
class RuntimeFailure : public Failure {
 public:
  using Failure::Failure;
  const char* kind() const noexcept override { return "Laufzeitfehler"; }
};

// Windows Update offers none of the wanted feature releases to this PC: an expected outcome, since
// Microsoft hands them out gradually. The text is the wanted versions joined by ", ".
class FeatureUpdateNotOffered : public Failure {
 public:
  using Failure::Failure;
  const char* kind() const noexcept override { return "Nicht angeboten"; }
};

// The version file of the maker's site was not obtained or not readable. The text is the
// underlying failure's; that failure stays attached as the cause.
class UpdateCheckUnavailable : public Failure {
 public:
  UpdateCheckUnavailable(const std::string& text, std::exception_ptr cause = nullptr)
      : Failure(text), cause_(std::move(cause)) {}
  const char* kind() const noexcept override { return "Updatepruefung nicht moeglich"; }
  const std::exception_ptr& cause() const noexcept { return cause_; }

 private:
  std::exception_ptr cause_;
};

// "Kind: text" for an engine failure, "Kind" alone when the text is empty; other exceptions are
// named by what they are as far as the program can tell.
std::string diagnostic_form(const std::exception& error);

}  // namespace engine
