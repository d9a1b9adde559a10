#pragma once
// Raw byte output. Nothing is buffered and nothing is translated, so what a role writes is exactly
// what the caller's pipe receives, in the order written across both streams.

#include <cstdint>
#include <string_view>

void write_stdout(std::string_view bytes);
void write_stderr(std::string_view bytes);

// Closes stdout and stderr for good, as a process does whose output pipe breaks under it: the
// reader sees the end of the stream while this process goes on. Later writes are dropped.
void close_output();

// Exit code for a broken test set-up (unreadable scenario, journal that cannot be written, file name
// that is no known role). Kept apart from the codes the simulated tools use so that a test can tell
// a mistake in its own preparation from an answer of the simulated PC.
inline constexpr std::uint32_t setup_error_exit = 98;

// "fakewin: MESSAGE\n" on stderr, then exit with CODE.
[[noreturn]] void fail(std::uint32_t code, std::string_view message);
