// The window's half of the machine-wide operation lock: each operation holds it while the window
// is busy, and an operation is refused while the unattended installation holds it.
#include <memory>

#include "engine/unattended.h"
#include "gui/app.h"

namespace gui {

OperationLockPort machine_operation_lock() {
  auto lock = std::make_shared<platform::OperationLock>();
  OperationLockPort port;
  port.try_acquire = [lock] { return lock->try_acquire(); };
  port.release = [lock] { lock->release(); };
  port.running_since = [] { return engine::read_install_running_since(); };
  return port;
}

std::string _unattended_run_refusal_text(const std::optional<std::string>& since) {
  // Without the run's time the holder is another Corvane window (another session), or a run in
  // its first moment: busy all the same.
  return since ? "Automatische Installation laeuft seit " + *since + "."
               : std::string("Es laeuft bereits ein Vorgang - bitte warten.");
}

std::optional<std::string> App::_operation_lock_refusal() {
  const OperationLockPort& port = services_.operation_lock;
  if (!port.try_acquire || _operation_lock_held) return std::nullopt;
  switch (port.try_acquire()) {
    case platform::LockAttempt::Acquired:
      // Only asked here: the operation takes it when it goes busy, so that a flow that ends at a
      // question or a hint never keeps the installation waiting.
      port.release();
      return std::nullopt;
    case platform::LockAttempt::Busy:
      return _unattended_run_refusal_text(port.running_since ? port.running_since() : std::nullopt);
    case platform::LockAttempt::Untrusted:
      // Someone without administrator rights made the name first: it must not stop the window,
      // and the installation refuses to run beside it by itself.
      if (!_operation_lock_untrusted_said) {
        _log("Hinweis: Die Sperre Global\\Corvane.Operation wurde nicht von Administratoren "
             "angelegt; die automatische Installation laeuft nicht, solange sie besteht.");
        _operation_lock_untrusted_said = true;
      }
      return std::nullopt;
    case platform::LockAttempt::Failed:
      return std::nullopt;
  }
  return std::nullopt;
}

void App::_hold_operation_lock(bool busy) {
  const OperationLockPort& port = services_.operation_lock;
  if (!port.try_acquire) return;
  if (busy && !_operation_lock_held) {
    const platform::LockAttempt got = port.try_acquire();
    _operation_lock_held = got == platform::LockAttempt::Acquired;
    if (got == platform::LockAttempt::Busy) {
      // The installation started while a question of this operation was open, after the check.
      _log("Hinweis: " + _unattended_run_refusal_text(port.running_since ? port.running_since() : std::nullopt) +
           " Dieser Vorgang wurde vorher bestaetigt und laeuft trotzdem.");
    }
  } else if (!busy && _operation_lock_held) {
    port.release();
    _operation_lock_held = false;
  }
}

void App::_watch_unattended_run(const std::string& shown) {
  if (_watching_unattended_run) return;
  _watching_unattended_run = true;
  ui_.after(UNATTENDED_WATCH_MS, [this, shown] {
    _watching_unattended_run = false;
    // An operation of the window's own has begun meanwhile: its status stands, and it holds the lock.
    if (_busy || ui_.text(Role::status_label) != shown) return;
    if (_operation_lock_refusal()) {
      _watch_unattended_run(shown);
      return;
    }
    ui_.set_text(Role::status_label, "Bereit.");
  });
}

}  // namespace gui
