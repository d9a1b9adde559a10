#pragma once
// The process-level services the roles need: time, exit, identity and starting a copy of itself.

#include <cstdint>
#include <string>
#include <vector>

void sleep_ms(std::uint64_t milliseconds);
[[noreturn]] void hang_forever();

// Ends the process at once. On Windows the full 32-bit code reaches the parent; POSIX keeps only the
// low 8 bits, as for any program.
[[noreturn]] void exit_now(std::uint32_t code);

std::uint64_t current_pid();

#ifdef _WIN32
// Full path of the running executable.
std::wstring own_executable();
#endif

// Starts this same executable with ARGS and does not wait for it. The copy shares this process's
// stdout and stderr, so a pipe on them stays open until the copy ends too. Each argument must be a
// plain token (no white space, no quotes): fakewin only ever passes its own action words, and so it
// needs no command-line quoting of its own. PROGRAM is this process's argv[0] on POSIX, passed on so
// the copy resolves to the same role. Returns false if the copy could not be started.
bool start_copy_of_self(const std::string& program, const std::vector<std::string>& args);

// POSIX: SIGTERM is ignored while IGNORE is true. Windows has nothing to ignore, since
// TerminateProcess cannot be refused.
void ignore_sigterm(bool ignore);
