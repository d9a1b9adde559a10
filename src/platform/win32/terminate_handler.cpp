// What the program does when an exception escapes everything or a noexcept function throws. The
// runtime's own default names the exception's type through the C++ demangler, which alone weighs
// more than many of the program's features; the link wraps that default (--wrap in
// src/CMakeLists.txt), so this one stands in its place from the first instruction on. It says what
// it knows on the standard error (the caller of the daily check sees it) and in the debugger's
// output, and ends the process as the default does, through abort.
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <exception>

namespace {

void say(const char* text) {
  OutputDebugStringA(text);
  const HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  if (err != nullptr && err != INVALID_HANDLE_VALUE) {
    DWORD written = 0;
    WriteFile(err, text, static_cast<DWORD>(std::strlen(text)), &written, nullptr);
  }
}

}  // namespace

// The link redirects the runtime's references to __gnu_cxx::__verbose_terminate_handler() to
// "__wrap_" and its mangled name, which only an unmangled definition can carry.
extern "C" [[noreturn]] void __wrap__ZN9__gnu_cxx27__verbose_terminate_handlerEv() {
  static bool once = false;
  if (!once) {
    once = true;
    say("Corvane: unerwarteter Fehler, das Programm wird beendet");
    if (const std::exception_ptr failure = std::current_exception()) {
      try {
        std::rethrow_exception(failure);
      } catch (const std::exception& e) {
        say(": ");
        say(e.what());
      } catch (...) {
      }
    }
    say("\r\n");
  }
  std::abort();
}
