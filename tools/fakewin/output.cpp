/*
 * Sends bytes straight to the process's two output streams through the system's own write calls.
 * The platform's write_all loops until everything is delivered or the stream fails, and a failure
 * is not reported back to the caller. Error exits go through the same path before the process
 * ends.
 */
#include "output.h"

#include <string>

#include "process.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

#ifdef _WIN32
void write_all(DWORD which, std::string_view bytes) {
    const HANDLE handle = GetStdHandle(which);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return;
    while (!bytes.empty()) {
        // WriteFile takes a 32-bit length, so the cap keeps the cast from cutting off a larger
        // size; the loop sends the rest.
        const DWORD chunk = bytes.size() > 0x10000000 ? 0x10000000 : static_cast<DWORD>(bytes.size());
        DWORD written = 0;
        // A reader that went away ends the output; the caller decides what that means for it.
        if (!WriteFile(handle, bytes.data(), chunk, &written, nullptr) || written == 0) return;
        bytes.remove_prefix(written);
    }
}
#else
void write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            // A signal interrupted the call before any byte was written, so the same bytes are
            // tried again.
            if (errno == EINTR) continue;
            return;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}
#endif

}  // namespace

#ifdef _WIN32
void write_stdout(std::string_view bytes) { write_all(STD_OUTPUT_HANDLE, bytes); }
void write_stderr(std::string_view bytes) { write_all(STD_ERROR_HANDLE, bytes); }
#else
void write_stdout(std::string_view bytes) { write_all(STDOUT_FILENO, bytes); }
void write_stderr(std::string_view bytes) { write_all(STDERR_FILENO, bytes); }
#endif

#ifdef _WIN32
void close_output() {
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    const HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    // With the standard handles cleared, a later write_all stops at its null check instead of
    // using a closed handle.
    SetStdHandle(STD_OUTPUT_HANDLE, nullptr);
    SetStdHandle(STD_ERROR_HANDLE, nullptr);
    const auto usable = [](HANDLE h) { return h != nullptr && h != INVALID_HANDLE_VALUE; };
    if (usable(out)) CloseHandle(out);
    // Merged output hands the child one handle for both streams.
    if (usable(err) && err != out) CloseHandle(err);
}
#else
void close_output() {
    // /dev/null in their place, so that a file opened later cannot take over descriptor 1 or 2.
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null < 0) {
        ::close(STDOUT_FILENO);
        ::close(STDERR_FILENO);
        return;
    }
    ::dup2(null, STDOUT_FILENO);
    ::dup2(null, STDERR_FILENO);
    ::close(null);
}
#endif

void fail(std::uint32_t code, std::string_view message) {
    // The line is put together first so that it is handed over in one call and not in three
    // pieces.
    std::string line = "fakewin: ";
    line += message;
    line += '\n';
    write_stderr(line);
    exit_now(code);
}
