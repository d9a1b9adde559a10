#include "process.h"

#include <chrono>
#include <thread>

#include "output.h"

#ifdef _WIN32
#include <windows.h>

#include "text.h"
#else
#include <csignal>
#include <spawn.h>
#include <unistd.h>

extern char** environ;
#endif

void sleep_ms(std::uint64_t milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

void hang_forever() {
    for (;;) sleep_ms(3'600'000);
}

void exit_now(std::uint32_t code) {
#ifdef _WIN32
    ExitProcess(code);
#else
    // All output is unbuffered, so nothing is lost by skipping the C runtime's exit handlers.
    _exit(static_cast<int>(code));
#endif
}

std::uint64_t current_pid() {
#ifdef _WIN32
    return GetCurrentProcessId();
#else
    return static_cast<std::uint64_t>(getpid());
#endif
}

namespace {

bool is_plain_token(const std::string& arg) {
    if (arg.empty()) return false;
    for (const char c : arg) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '"' || c == '\'' || c == '\\') {
            return false;
        }
    }
    return true;
}

}  // namespace

#ifdef _WIN32

std::wstring own_executable() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) return {};
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

namespace {

// The handles may have reached this process without the inherit flag (a parent that passes an
// explicit handle list, for instance); the copy must get them all the same.
HANDLE inheritable_std_handle(DWORD which) {
    const HANDLE handle = GetStdHandle(which);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return nullptr;
    SetHandleInformation(handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    return handle;
}

}  // namespace

bool start_copy_of_self(const std::string& /*program*/, const std::vector<std::string>& args) {
    const std::wstring exe = own_executable();
    if (exe.empty()) return false;
    // Executable paths cannot contain '"', so plain quoting of the path is exact.
    std::wstring command_line = L"\"" + exe + L"\"";
    for (const std::string& arg : args) {
        if (!is_plain_token(arg)) fail(setup_error_exit, "start_copy_of_self: argument needs quoting");
        command_line += L' ';
        command_line += wide_from_utf8(arg);
    }

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = inheritable_std_handle(STD_INPUT_HANDLE);
    startup.hStdOutput = inheritable_std_handle(STD_OUTPUT_HANDLE);
    startup.hStdError = inheritable_std_handle(STD_ERROR_HANDLE);

    PROCESS_INFORMATION info{};
    if (!CreateProcessW(exe.c_str(), command_line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                        &startup, &info)) {
        return false;
    }
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    return true;
}

void ignore_sigterm(bool /*ignore*/) {}

#else

bool start_copy_of_self(const std::string& program, const std::vector<std::string>& args) {
    std::vector<std::string> argv_text;
    argv_text.push_back(program);
    for (const std::string& arg : args) {
        if (!is_plain_token(arg)) fail(setup_error_exit, "start_copy_of_self: argument needs quoting");
        argv_text.push_back(arg);
    }
    std::vector<char*> argv;
    for (std::string& arg : argv_text) argv.push_back(arg.data());
    argv.push_back(nullptr);

    // /proc/self/exe is the file actually running, whatever PATH or argv[0] say; argv[0] stays as
    // this process received it so that the copy takes the same role.
    pid_t pid = 0;
    return posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv.data(), environ) == 0;
}

void ignore_sigterm(bool ignore) {
    std::signal(SIGTERM, ignore ? SIG_IGN : SIG_DFL);
}

#endif
