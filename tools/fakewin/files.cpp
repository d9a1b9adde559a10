/*
 * Reads, appends to and replaces whole files, once with Windows handles and once with POSIX
 * descriptors, behind the same functions. Paths come in as UTF-8 and failures go out as false.
 * append_once puts its bytes down in a single write, so that processes sharing a file do not mix
 * their entries, while replace_file fills a temporary file beside the target and then renames it
 * over the target.
 */
#include "files.h"

#include <filesystem>
#include <system_error>

#include "process.h"
#include "text.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#endif

// With an error code exists() does not throw; a path that cannot be examined counts as missing.
bool file_exists(const std::string& path) {
    std::error_code error;
    return std::filesystem::exists(path_from_utf8(path), error);
}

#ifdef _WIN32

namespace {

bool write_whole(HANDLE file, std::string_view bytes) {
    while (!bytes.empty()) {
        DWORD written = 0;
        // WriteFile takes a 32-bit length, so larger contents go out in pieces of at most 256 MiB.
        // A write of 0 bytes counts as failure, or the loop might never end.
        const DWORD chunk = bytes.size() > 0x10000000 ? 0x10000000 : static_cast<DWORD>(bytes.size());
        if (!WriteFile(file, bytes.data(), chunk, &written, nullptr) || written == 0) return false;
        bytes.remove_prefix(written);
    }
    return true;
}

}  // namespace

bool read_file(const std::string& path, std::string& contents) {
    // Sharing everything lets other processes append to, rename or delete the file while it is
    // being read.
    const HANDLE file = CreateFileW(wide_from_utf8(path).c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    // When opening fails, `contents` keeps its old value; when a later read fails, it holds the
    // part read so far.
    contents.clear();
    char buffer[65536];
    bool ok = true;
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(file, buffer, sizeof buffer, &got, nullptr)) {
            ok = false;
            break;
        }
        if (got == 0) break;
        contents.append(buffer, got);
    }
    CloseHandle(file);
    return ok;
}

bool append_once(const std::string& path, std::string_view bytes) {
    // FILE_APPEND_DATA without FILE_WRITE_DATA makes every write land at the end of the file.
    // FILE_READ_DATA is only there because LockFileEx needs read or write access.
    const HANDLE file = CreateFileW(wide_from_utf8(path).c_str(), FILE_APPEND_DATA | FILE_READ_DATA | SYNCHRONIZE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    // Windows places each append whole, but under Wine parallel appends overwrite parts of each
    // other. Appenders therefore take turns on a lock of one byte far beyond any journal's data,
    // which never blocks anyone reading the journal itself.
    OVERLAPPED turn{};
    // The high half of the offset: 0x40000000 * 2^32 puts the locked byte at 2^62.
    turn.OffsetHigh = 0x40000000;
    // Without LOCKFILE_FAIL_IMMEDIATELY this call waits for its turn.
    const bool locked = LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &turn) != FALSE;
    DWORD written = 0;
    // A short write is a failure and is not continued, since the rest could land behind another
    // process's entry.
    const bool ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
                    written == bytes.size();
    if (locked) UnlockFileEx(file, 0, 1, 0, &turn);
    CloseHandle(file);
    // Without the lock the bytes are still written, so false does not prove that the file is
    // unchanged.
    return ok && locked;
}

bool replace_file(const std::string& path, std::string_view bytes) {
    // The temporary file lies in the target's folder, so the move stays on one volume; the process
    // id keeps parallel processes from sharing it.
    const std::string temp = path + ".tmp-" + std::to_string(current_pid());
    const std::wstring wide_temp = wide_from_utf8(temp);
    const HANDLE file = CreateFileW(wide_temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    const bool written = write_whole(file, bytes);
    // The handle was opened without sharing, so it must be closed before the file can be moved or
    // deleted.
    CloseHandle(file);
    if (!written || !MoveFileExW(wide_temp.c_str(), wide_from_utf8(path).c_str(),
                                 MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        DeleteFileW(wide_temp.c_str());
        return false;
    }
    return true;
}

#else

namespace {

bool write_whole(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        // write() may take only part of the bytes; the loop goes on with the rest, and repeats a
        // call that a signal interrupted.
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

}  // namespace

bool read_file(const std::string& path, std::string& contents) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    contents.clear();
    char buffer[65536];
    bool ok = true;
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0) {
            // A signal before any data arrived is not an error, so the read is repeated.
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        if (got == 0) break;
        contents.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return ok;
}

bool append_once(const std::string& path, std::string_view bytes) {
    // With O_APPEND the system moves to the end of the file as part of each write, so no lock is
    // taken here.
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    ssize_t written = 0;
    do {
        // Repeated only when a signal came before anything was written, so no bytes can land
        // twice.
        written = ::write(fd, bytes.data(), bytes.size());
    } while (written < 0 && errno == EINTR);
    ::close(fd);
    return written == static_cast<ssize_t>(bytes.size());
}

bool replace_file(const std::string& path, std::string_view bytes) {
    const std::string temp = path + ".tmp-" + std::to_string(current_pid());
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    const bool written = write_whole(fd, bytes);
    ::close(fd);
    // rename() swaps the name in one step: whoever opens the path gets either the old contents or
    // the complete new ones. If writing or renaming fails, the target stays as it was and the
    // temporary file is removed.
    if (!written || ::rename(temp.c_str(), path.c_str()) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

#endif
